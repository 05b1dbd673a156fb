#include "view/Png.h"

#ifndef __EMSCRIPTEN__
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>
#endif

namespace view {

bool WritePng(const std::string& path, const std::vector<uint8_t>& rgba, int width, int height) {
  if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return false;
#ifdef __EMSCRIPTEN__
  // A page has no files to write to: its pictures are the browser's own screenshots.
  (void)path;
  return false;
#else
  return stbi_write_png(path.c_str(), width, height, 4, rgba.data(), width * 4) != 0;
#endif
}

}  // namespace view
