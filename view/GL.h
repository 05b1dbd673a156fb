// OpenGL ES 3.0, and nothing beyond it, so that WebGL 2 runs the same code.
// Natively the functions are looked up through SDL once a context exists.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
// Keeps gl3.h from declaring the GL functions as ordinary prototypes, while it still supplies the
// constants and the PFNGL...PROC pointer types used below. The names must stay free because this
// header declares variables such as glClear itself, and a function and a variable of the same name
// in one scope do not compile. The define has to come before the include to have any effect. For
// the same reason, a source file that includes gl3.h with prototypes on ahead of this header would
// fail to build. The browser branch wants the prototypes and leaves them on.
#define GL_GLES_PROTOTYPES 0
#include <GLES3/gl3.h>

// One entry per GL function, as pointer type and name; X is whatever macro the user passes in. The
// list is expanded three times: declared below, then defined and loaded in view/GL.cpp, so a new
// function needs only one line here. The type must belong to the name, because the loader casts
// the looked-up address to it without a check. The name is also the lookup string, so its spelling
// matters. Every entry is required: one failed lookup makes LoadGL return false. A call to an
// unlisted function can still compile in the browser but not natively. A // comment between
// entries would swallow the rest.
#define SR_GL_FUNCTIONS(X)                                                                                    \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                                 \
  X(PFNGLATTACHSHADERPROC, glAttachShader)                                                                   \
  X(PFNGLBINDATTRIBLOCATIONPROC, glBindAttribLocation)                                                       \
  X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                                       \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                             \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                           \
  X(PFNGLBINDTEXTUREPROC, glBindTexture)                                                                     \
  X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                             \
  X(PFNGLBLENDFUNCPROC, glBlendFunc)                                                                         \
  X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                             \
  X(PFNGLBUFFERDATAPROC, glBufferData)                                                                       \
  X(PFNGLBUFFERSUBDATAPROC, glBufferSubData)                                                                 \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                               \
  X(PFNGLCLEARPROC, glClear)                                                                                 \
  X(PFNGLCLEARCOLORPROC, glClearColor)                                                                       \
  X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                                 \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                                 \
  X(PFNGLCREATESHADERPROC, glCreateShader)                                                                   \
  X(PFNGLCULLFACEPROC, glCullFace)                                                                           \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                                 \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                                       \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                                 \
  X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                                     \
  X(PFNGLDELETESHADERPROC, glDeleteShader)                                                                   \
  X(PFNGLDELETETEXTURESPROC, glDeleteTextures)                                                               \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                                       \
  X(PFNGLDEPTHFUNCPROC, glDepthFunc)                                                                         \
  X(PFNGLDEPTHMASKPROC, glDepthMask)                                                                         \
  X(PFNGLDISABLEPROC, glDisable)                                                                             \
  X(PFNGLDRAWARRAYSPROC, glDrawArrays)                                                                       \
  X(PFNGLDRAWARRAYSINSTANCEDPROC, glDrawArraysInstanced)                                                     \
  X(PFNGLENABLEPROC, glEnable)                                                                               \
  X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                             \
  X(PFNGLFINISHPROC, glFinish)                                                                               \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)                                             \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                                       \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                             \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                           \
  X(PFNGLGENTEXTURESPROC, glGenTextures)                                                                     \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                             \
  X(PFNGLGETERRORPROC, glGetError)                                                                           \
  X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                                         \
  X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                                   \
  X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                           \
  X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                                     \
  X(PFNGLGETSTRINGPROC, glGetString)                                                                         \
  X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                                       \
  X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                                     \
  X(PFNGLPIXELSTOREIPROC, glPixelStorei)                                                                     \
  X(PFNGLREADPIXELSPROC, glReadPixels)                                                                       \
  X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                                     \
  X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                                   \
  X(PFNGLTEXIMAGE2DPROC, glTexImage2D)                                                                       \
  X(PFNGLTEXPARAMETERIPROC, glTexParameteri)                                                                 \
  X(PFNGLUNIFORM1FPROC, glUniform1f)                                                                         \
  X(PFNGLUNIFORM1IPROC, glUniform1i)                                                                         \
  X(PFNGLUNIFORM3FPROC, glUniform3f)                                                                         \
  X(PFNGLUNIFORMMATRIX4FVPROC, glUniformMatrix4fv)                                                           \
  X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                                       \
  X(PFNGLVERTEXATTRIBDIVISORPROC, glVertexAttribDivisor)                                                     \
  X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                                     \
  X(PFNGLVIEWPORTPROC, glViewport)

// Turns an entry into a declaration: X(PFNGLCLEARPROC, glClear) becomes "extern PFNGLCLEARPROC
// glClear;". Without extern, each source file including this header would define its own glClear
// and the program would fail to link; the single definition, starting at nullptr, is in
// view/GL.cpp. A call through a function pointer is written like a plain call, so glClear(mask)
// reads the same in both builds. The variables sit outside namespace view, where the browser's
// prototypes also are, so drawing code finds the same names either way.
#define SR_GL_DECLARE(type, name) extern type name;
// Declares the whole list; the macro supplies the semicolons, so none follows here. There is one
// set of pointers for the program: LoadGL writes them and every GL call reads them, so natively no
// GL call may run before LoadGL has returned true. It fills them in list order and stops at the
// first failure. If glClear is not found, glBufferData is already set, glClear is null and
// glClearColor keeps its earlier value, which is null on a first load. The helper macro is dropped
// afterwards, but SR_GL_FUNCTIONS must stay defined because view/GL.cpp expands it again.
SR_GL_FUNCTIONS(SR_GL_DECLARE)
#undef SR_GL_DECLARE
#endif

namespace view {

// Looks up every function the view uses; false with the first missing name in *missing.
bool LoadGL(void* (*lookup)(const char*), std::string* missing);

// The bound framebuffer's w x h pixels as RGBA rows from the top down.
void ReadRgba(int w, int h, std::vector<uint8_t>* rgba);

}  // namespace view
