// Files a build carries inside itself (the browser build has no file system):
// the town, the client settings and the baked font.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace app {

struct EmbeddedFile {
  const uint8_t* data;
  size_t size;
  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Null when the build carries no such file (a native build carries none).
const EmbeddedFile* FindEmbedded(std::string_view name);

}  // namespace app
