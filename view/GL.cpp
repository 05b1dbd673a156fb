#include "view/GL.h"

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

}  // namespace view
