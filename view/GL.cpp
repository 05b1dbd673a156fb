/*
 * Holds the native build's GL function pointers, fills them by name through the caller's lookup,
 * and reads back the bound framebuffer's pixels. Natively LoadGL must succeed before ReadRgba,
 * since the pointers start null. In the browser nothing is looked up and LoadGL just returns true.
 */
#include "view/GL.h"

#include <cstring>

#ifndef __EMSCRIPTEN__
#define SR_GL_DEFINE(type, name) type name = nullptr;
SR_GL_FUNCTIONS(SR_GL_DEFINE)
#undef SR_GL_DEFINE
#endif

namespace view {

bool LoadGL(void* (*lookup)(const char*), std::string* missing) {
#ifndef __EMSCRIPTEN__
#define SR_GL_LOAD(type, name)                           \
  name = reinterpret_cast<type>(lookup(#name));          \
  if (!name) {                                           \
    if (missing) *missing = #name;                       \
    return false;                                        \
  }
  SR_GL_FUNCTIONS(SR_GL_LOAD)
#undef SR_GL_LOAD
#endif
  (void)lookup;
  (void)missing;
  return true;
}

void ReadRgba(int w, int h, std::vector<uint8_t>* rgba) {
  std::vector<uint8_t> raw(static_cast<size_t>(w) * h * 4);
  // A larger alignment could pad rows past the end of raw: at 8, a 3-pixel row of 12 bytes would
  // take 16.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
  // GL reads from the bottom row up.
  rgba->resize(raw.size());
  const size_t row = static_cast<size_t>(w) * 4;
  for (int y = 0; y < h; ++y) std::memcpy(rgba->data() + (h - 1 - y) * row, raw.data() + y * row, row);
}

}  // namespace view
