#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace view {

// Writes RGBA pixels, top row first, as a PNG; false when the file cannot be
// written (always in the browser build, which has no files).
bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height);

}  // namespace view
