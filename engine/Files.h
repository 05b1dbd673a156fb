// Whole files read through the C library: iostreams would bring their locale
// machinery into every build, some 50 KB of the browser's download.
#pragma once

#include <string>

namespace engine {

// The whole of a regular file, or false when it cannot be opened or read.
bool ReadWholeFile(const std::string& path, std::string* out);

}  // namespace engine
