// The native window. The browser build has its own (view/WindowWeb.cpp).
#ifndef __EMSCRIPTEN__
#include "view/Window.h"

#include <SDL.h>

#if defined(__linux__) && !defined(__ANDROID__)
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif
#endif

#include "view/GL.h"
#include "view/Icon.h"

namespace view {

namespace {

bool MapKey(SDL_Keycode k, engine::Key* out) {
  switch (k) {
    case SDLK_UP: *out = engine::Key::UpArrow; return true;
    case SDLK_DOWN: *out = engine::Key::DownArrow; return true;
    case SDLK_LEFT: *out = engine::Key::LeftArrow; return true;
    case SDLK_RIGHT: *out = engine::Key::RightArrow; return true;
    case SDLK_SPACE: *out = engine::Key::Space; return true;
    case SDLK_ESCAPE: *out = engine::Key::Escape; return true;
    case SDLK_RETURN: *out = engine::Key::Return; return true;
    default: break;
  }
  if (k >= SDLK_a && k <= SDLK_z) {
    *out = static_cast<engine::Key>(static_cast<int>(engine::Key::A) + (k - SDLK_a));
    return true;
  }
  return false;
}

// A window and its ES 3.0 context, or neither.
bool CreateGlWindow(int width, int height, Uint32 flags, SDL_Window** window, SDL_GLContext* context,
                    std::string* error) {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_Window* w = SDL_CreateWindow("Soulrope", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
  if (!w) {
    *error = std::string("cannot open a window (") + SDL_GetError() + "); run with --headless instead";
    return false;
  }
  SDL_GLContext ctx = SDL_GL_CreateContext(w);
  if (!ctx) {
    *error = std::string("no OpenGL ES 3.0 here (") + SDL_GetError() + "); run with --headless instead";
    SDL_DestroyWindow(w);
    return false;
  }
  *window = w;
  *context = ctx;
  return true;
}

#if defined(__linux__) && !defined(__ANDROID__)
// Loading the GL driver is most of a window's start: Mesa's comes with LLVM,
// tens of milliseconds of mapping and relocating. A display of EGL's own that
// needs no window loads it on a worker while the video system starts; SDL's
// display then finds it loaded. The worker goes on to make a context and
// compile a shader there while SDL makes the window's: what a driver sets up
// once for every context (its compiler's types and tables) is then ready for
// the window's programs. Best effort: where anything is missing, SDL loads
// and sets up the driver itself as before.
class DriverWarmup {
 public:
  DriverWarmup() : worker_([this] { Run(); }) {}
  // Once the window's context is current. EGL hands out one display for the
  // same platform and device: one that turned out to be the window's own is
  // not ended.
  ~DriverWarmup() {
    Join();
    if (context_ != EGL_NO_CONTEXT) destroyContext_(display_, context_);
    if (display_ != EGL_NO_DISPLAY && display_ != currentDisplay_()) terminate_(display_);
    if (lib_) dlclose(lib_);
  }
  void Join() {
    if (worker_.joinable()) worker_.join();
  }
  // Until the driver is loaded: SDL's EGL calls start after that.
  void WaitLoaded() {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return loaded_; });
  }

 private:
  void Run() {
#if defined(__SANITIZE_ADDRESS__)
    // The driver keeps allocations of its own until the process ends, in
    // modules it has unloaded by then: not the game's leaks.
    __lsan_disable();
#endif
    Load();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      loaded_ = true;
    }
    cv_.notify_all();
    if (display_ != EGL_NO_DISPLAY) SetUp();
  }

  void Load() {
    lib_ = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!lib_) return;
    getProc_ = reinterpret_cast<PFNEGLGETPROCADDRESSPROC>(dlsym(lib_, "eglGetProcAddress"));
    if (!getProc_) return;
    auto query = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(getProc_("eglQueryString"));
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(getProc_("eglGetPlatformDisplayEXT"));
    auto initialize = reinterpret_cast<PFNEGLINITIALIZEPROC>(getProc_("eglInitialize"));
    terminate_ = reinterpret_cast<PFNEGLTERMINATEPROC>(getProc_("eglTerminate"));
    destroyContext_ = reinterpret_cast<PFNEGLDESTROYCONTEXTPROC>(getProc_("eglDestroyContext"));
    currentDisplay_ = reinterpret_cast<PFNEGLGETCURRENTDISPLAYPROC>(getProc_("eglGetCurrentDisplay"));
    if (!query || !getDisplay || !initialize || !terminate_ || !destroyContext_ || !currentDisplay_) return;
    const char* ext = query(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!ext || !SDL_strstr(ext, "EGL_MESA_platform_surfaceless")) return;
    EGLDisplay d = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (d != EGL_NO_DISPLAY && initialize(d, &major, &minor)) display_ = d;
  }

  // An ES 3.0 context with no surface and one small shader compiled in it.
  void SetUp() {
    auto query = reinterpret_cast<PFNEGLQUERYSTRINGPROC>(getProc_("eglQueryString"));
    auto bindApi = reinterpret_cast<PFNEGLBINDAPIPROC>(getProc_("eglBindAPI"));
    auto createContext = reinterpret_cast<PFNEGLCREATECONTEXTPROC>(getProc_("eglCreateContext"));
    auto makeCurrent = reinterpret_cast<PFNEGLMAKECURRENTPROC>(getProc_("eglMakeCurrent"));
    auto createShader = reinterpret_cast<PFNGLCREATESHADERPROC>(getProc_("glCreateShader"));
    auto shaderSource = reinterpret_cast<PFNGLSHADERSOURCEPROC>(getProc_("glShaderSource"));
    auto compileShader = reinterpret_cast<PFNGLCOMPILESHADERPROC>(getProc_("glCompileShader"));
    auto deleteShader = reinterpret_cast<PFNGLDELETESHADERPROC>(getProc_("glDeleteShader"));
    const char* ext = query(display_, EGL_EXTENSIONS);
    if (!bindApi || !createContext || !makeCurrent || !createShader || !shaderSource || !compileShader ||
        !deleteShader || !ext || !SDL_strstr(ext, "EGL_KHR_surfaceless_context") ||
        !SDL_strstr(ext, "EGL_KHR_no_config_context") || !bindApi(EGL_OPENGL_ES_API))
      return;
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    context_ = createContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context_ == EGL_NO_CONTEXT || !makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_)) return;
    const char* source = "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";
    const GLuint shader = createShader(GL_FRAGMENT_SHADER);
    shaderSource(shader, 1, &source, nullptr);
    compileShader(shader);
    deleteShader(shader);
    makeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  }

  void* lib_ = nullptr;
  PFNEGLGETPROCADDRESSPROC getProc_ = nullptr;
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
  PFNEGLTERMINATEPROC terminate_ = nullptr;
  PFNEGLDESTROYCONTEXTPROC destroyContext_ = nullptr;
  PFNEGLGETCURRENTDISPLAYPROC currentDisplay_ = nullptr;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool loaded_ = false;
  std::thread worker_;  // last: it starts once the rest is set
};
#endif

}  // namespace

ComposeTableOff::ComposeTableOff() {
#if defined(__linux__) && !defined(__ANDROID__)
  set_ = !SDL_getenv("XCOMPOSEFILE") && setenv("XCOMPOSEFILE", "", 0) == 0;
#endif
}

void ComposeTableOff::Restore() {
#if defined(__linux__) && !defined(__ANDROID__)
  if (set_) unsetenv("XCOMPOSEFILE");
#endif
  set_ = false;
}

Window::~Window() { Close(); }

bool Window::Open(int width, int height, bool hidden, bool vsync, std::string* error) {
  std::function<bool()> started;
  started.swap(beforeShowing_);
  // A finger is not also a mouse, and the mouse arrives as the mouse.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
#if defined(__linux__) && !defined(__ANDROID__)
  // Nothing to show a window on: say so before the platform libraries do.
  const char* requested = SDL_getenv("SDL_VIDEODRIVER");
  if (!hidden && !(requested && *requested) && !SDL_getenv("DISPLAY") && !SDL_getenv("WAYLAND_DISPLAY")) {
    *error = "no display to open a window on; run with --headless instead";
    return false;
  }
#endif
  // On X11, EGL gets an ES context without GLX's probe window and context: the
  // first frame comes about 30 ms sooner, drawn as the offscreen driver draws
  // it. The video subsystem picks one of the two as it starts, so the hint
  // comes first; a SDL_VIDEO_X11_FORCE_EGL of the user's own wins over it.
  const bool eglHinted = SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
  ComposeTableOff compose;  // before the driver's worker starts; it goes after it
#if defined(__linux__) && !defined(__ANDROID__)
  DriverWarmup warmup;
#endif
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    *error = std::string("no display to open a window on (") + SDL_GetError() + "); run with --headless instead";
    return false;
  }
  // SDL falls back to drivers that show nothing; without a display, say so
  // rather than play to nobody, unless such a driver was asked for.
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_getenv("SDL_VIDEODRIVER");
  const bool invisible = driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0 ||
                                    SDL_strcmp(driver, "evdev") == 0);
  if (invisible && !hidden && !(asked && *asked)) {
    *error = "no display to open a window on; run with --headless instead";
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
#if defined(__linux__) && !defined(__ANDROID__)
  warmup.WaitLoaded();
#endif
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  // Hidden while what the first frame needs is still being made: it shows
  // once that is done.
  if (hidden || started) flags |= SDL_WINDOW_HIDDEN;
  SDL_Window* w = nullptr;
  SDL_GLContext ctx = nullptr;
  if (!CreateGlWindow(width, height, flags, &w, &ctx, error) && eglHinted && driver &&
      SDL_strcmp(driver, "x11") == 0) {
    // No EGL here: GLX, as before.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      *error = std::string("no display to open a window on (") + SDL_GetError() + "); run with --headless instead";
      return false;
    }
    CreateGlWindow(width, height, flags, &w, &ctx, error);
  }
  if (!ctx) {
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    return false;
  }
  window_ = w;
  context_ = ctx;
  // The game's own icon in the title bar and the task switcher.
  std::vector<uint8_t> icon = DrawIcon(64);
  if (SDL_Surface* surface =
          SDL_CreateRGBSurfaceWithFormatFrom(icon.data(), 64, 64, 32, 64 * 4, SDL_PIXELFORMAT_RGBA32)) {
    SDL_SetWindowIcon(w, surface);
    SDL_FreeSurface(surface);
    iconSet_ = true;
  }
  std::string missing;
  if (!LoadGL(SDL_GL_GetProcAddress, &missing)) {
    *error = "the OpenGL ES driver lacks " + missing;
    Close();
    return false;
  }
  const GLubyte* v = glGetString(GL_VERSION);
  glVersion_ = v ? reinterpret_cast<const char*>(v) : "";
  SDL_GL_SetSwapInterval(vsync ? 1 : 0);
  if (started && !started()) {
    Close();
    return false;
  }
#if defined(__linux__) && !defined(__ANDROID__)
  warmup.Join();
#endif
  compose.Restore();  // the driver's worker has ended (a failed opening restores it as the worker goes)
  if (started && !hidden) SDL_ShowWindow(w);
  return true;
}

void Window::Close() {
  if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
  if (window_) SDL_DestroyWindow(static_cast<SDL_Window*>(window_));
  if (window_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  context_ = nullptr;
  window_ = nullptr;
}

std::string Window::title() const {
  const char* t = window_ ? SDL_GetWindowTitle(static_cast<SDL_Window*>(window_)) : nullptr;
  return t ? t : "";
}

void Window::DrawableSize(int* w, int* h) const {
  SDL_GL_GetDrawableSize(static_cast<SDL_Window*>(window_), w, h);
}

void Window::BufferSize(int* w, int* h) const { DrawableSize(w, h); }

float Window::pixelRatio() const {
  int dw = 1, dh = 1, ww = 1, wh = 1;
  DrawableSize(&dw, &dh);
  SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &ww, &wh);
  return ww > 0 ? static_cast<float>(dw) / static_cast<float>(ww) : 1.0f;
}

// A window's drawable is the window's: only the world pass can draw smaller.
bool Window::SetBufferFraction(float) { return false; }

void Window::Swap() { SDL_GL_SwapWindow(static_cast<SDL_Window*>(window_)); }

void Window::Poll(WindowEvents* out) {
  *out = WindowEvents{};
  int dw = 1, dh = 1, ww = 1, wh = 1;
  DrawableSize(&dw, &dh);
  SDL_GetWindowSize(static_cast<SDL_Window*>(window_), &ww, &wh);
  const float sx = static_cast<float>(dw) / static_cast<float>(std::max(1, ww));
  const float sy = static_cast<float>(dh) / static_cast<float>(std::max(1, wh));
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT: out->quit = true; break;
      case SDL_APP_WILLENTERBACKGROUND:
      case SDL_APP_DIDENTERBACKGROUND: out->background = true; break;
      case SDL_APP_DIDENTERFOREGROUND: out->foreground = true; break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_MINIMIZED || e.window.event == SDL_WINDOWEVENT_HIDDEN)
          out->background = true;
        if (e.window.event == SDL_WINDOWEVENT_RESTORED || e.window.event == SDL_WINDOWEVENT_SHOWN)
          out->foreground = true;
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERMOTION:
      case SDL_FINGERUP: {
        PointerEvent::Kind k = e.type == SDL_FINGERDOWN ? PointerEvent::Down
                               : e.type == SDL_FINGERUP ? PointerEvent::Up
                                                        : PointerEvent::Move;
        out->pointers.push_back({k, static_cast<int64_t>(e.tfinger.fingerId) + 1, e.tfinger.x * static_cast<float>(dw),
                                 e.tfinger.y * static_cast<float>(dh)});
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
        if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
        out->pointers.push_back({e.type == SDL_MOUSEBUTTONDOWN ? PointerEvent::Down : PointerEvent::Up, 0,
                                 static_cast<float>(e.button.x) * sx, static_cast<float>(e.button.y) * sy});
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which == SDL_TOUCH_MOUSEID || !(e.motion.state & SDL_BUTTON_LMASK)) break;
        out->pointers.push_back({PointerEvent::Move, 0, static_cast<float>(e.motion.x) * sx,
                                 static_cast<float>(e.motion.y) * sy});
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        if (e.key.repeat) break;
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F9) out->saveReplay = true;
        engine::Key k;
        if (MapKey(e.key.keysym.sym, &k)) out->keys.push_back({k, e.type == SDL_KEYDOWN});
        break;
      }
      default: break;
    }
  }
}

bool Window::ReadPixels(std::vector<uint8_t>* rgba, int* w, int* h) const {
  DrawableSize(w, h);
  if (*w <= 0 || *h <= 0) return false;
  ReadRgba(*w, *h, rgba);
  return true;
}

}  // namespace view

#endif  // __EMSCRIPTEN__
