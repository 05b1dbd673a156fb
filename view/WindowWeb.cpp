// The window in a browser page: the page's canvas with a WebGL 2 context, and the
// page's touch, mouse, key and visibility events, straight from the browser. The
// native build's SDL window (view/Window.cpp) is not used here: SDL's video code
// would more than double the download for what these few calls do.
#ifdef __EMSCRIPTEN__

#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "view/GL.h"
#include "view/Window.h"

namespace view {

namespace {

constexpr const char* kCanvas = "#canvas";

// A pointer as the page reported it, in CSS pixels of the canvas; turned into
// drawable pixels when polled, at the size the canvas has then.
struct RawPointer {
  PointerEvent::Kind kind;
  int64_t id;
  double x, y;
};

struct Page {
  std::vector<RawPointer> pointers;
  std::vector<KeyEvent> keys;
  bool background = false, foreground = false;
  bool resized = true;
};

Page gPage;

bool MapKey(const EmscriptenKeyboardEvent& e, engine::Key* out) {
  const char* k = e.key;
  if (std::strcmp(k, "ArrowUp") == 0) *out = engine::Key::UpArrow;
  else if (std::strcmp(k, "ArrowDown") == 0) *out = engine::Key::DownArrow;
  else if (std::strcmp(k, "ArrowLeft") == 0) *out = engine::Key::LeftArrow;
  else if (std::strcmp(k, "ArrowRight") == 0) *out = engine::Key::RightArrow;
  else if (std::strcmp(k, " ") == 0) *out = engine::Key::Space;
  else if (std::strcmp(k, "Escape") == 0) *out = engine::Key::Escape;
  else if (std::strcmp(k, "Enter") == 0) *out = engine::Key::Return;
  else if (k[0] != 0 && k[1] == 0 && ((k[0] >= 'a' && k[0] <= 'z') || (k[0] >= 'A' && k[0] <= 'Z'))) {
    const int letter = (k[0] | 0x20) - 'a';
    *out = static_cast<engine::Key>(static_cast<int>(engine::Key::A) + letter);
  } else {
    return false;
  }
  return true;
}

EM_BOOL OnKey(int type, const EmscriptenKeyboardEvent* e, void*) {
  engine::Key k;
  if (e->ctrlKey || e->metaKey || e->altKey || !MapKey(*e, &k)) return EM_FALSE;  // the browser's own shortcuts
  if (!e->repeat) gPage.keys.push_back({k, type == EMSCRIPTEN_EVENT_KEYDOWN});
  return EM_TRUE;
}

EM_BOOL OnTouch(int type, const EmscriptenTouchEvent* e, void*) {
  const PointerEvent::Kind kind = type == EMSCRIPTEN_EVENT_TOUCHSTART  ? PointerEvent::Down
                                  : type == EMSCRIPTEN_EVENT_TOUCHMOVE ? PointerEvent::Move
                                                                       : PointerEvent::Up;
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    // Fingers count from 1: the mouse is pointer 0.
    if (t.isChanged) gPage.pointers.push_back({kind, static_cast<int64_t>(t.identifier) + 1,
                                               static_cast<double>(t.targetX), static_cast<double>(t.targetY)});
  }
  return EM_TRUE;  // no scrolling, and no mouse events made up from the touch
}

EM_BOOL OnMouse(int type, const EmscriptenMouseEvent* e, void*) {
  if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) {
    if (!(e->buttons & 1)) return EM_FALSE;
    gPage.pointers.push_back({PointerEvent::Move, 0, static_cast<double>(e->targetX), static_cast<double>(e->targetY)});
    return EM_TRUE;
  }
  if (e->button != 0) return EM_FALSE;
  gPage.pointers.push_back({type == EMSCRIPTEN_EVENT_MOUSEDOWN ? PointerEvent::Down : PointerEvent::Up, 0,
                            static_cast<double>(e->targetX), static_cast<double>(e->targetY)});
  return EM_TRUE;
}

EM_BOOL OnVisibility(int, const EmscriptenVisibilityChangeEvent* e, void*) {
  if (e->hidden) gPage.background = true;
  else gPage.foreground = true;
  return EM_FALSE;
}

EM_BOOL OnResize(int, const EmscriptenUiEvent*, void*) {
  gPage.resized = true;
  return EM_FALSE;
}

struct WebWindow {
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = 0;
  double cssWidth = 1, cssHeight = 1;
  float ratio = 1;      // device pixels per CSS pixel
  float fraction = 1;   // of the full resolution the canvas draws at
  int fullWidth = 1, fullHeight = 1;
  int bufferWidth = 0, bufferHeight = 0;

  // Measures the canvas (only after a resize: it makes the browser lay out).
  void Measure() {
    if (gPage.resized) {
      gPage.resized = false;
      emscripten_get_element_css_size(kCanvas, &cssWidth, &cssHeight);
      cssWidth = std::max(1.0, cssWidth);
      cssHeight = std::max(1.0, cssHeight);
      ratio = static_cast<float>(std::max(1.0, emscripten_get_device_pixel_ratio()));
      fullWidth = std::max(1, static_cast<int>(std::lround(cssWidth * ratio)));
      fullHeight = std::max(1, static_cast<int>(std::lround(cssHeight * ratio)));
    }
  }

  // Gives the drawing buffer the size the fraction asks for.
  void Fit() {
    Measure();
    const int w = std::max(1, static_cast<int>(std::lround(fullWidth * fraction)));
    const int h = std::max(1, static_cast<int>(std::lround(fullHeight * fraction)));
    if (w != bufferWidth || h != bufferHeight) {
      emscripten_set_canvas_element_size(kCanvas, w, h);
      bufferWidth = w;
      bufferHeight = h;
    }
  }
};

}  // namespace

Window::~Window() { Close(); }

bool Window::Open(int, int, bool, bool, std::string* error) {
  EmscriptenWebGLContextAttributes a;
  emscripten_webgl_init_context_attributes(&a);
  a.majorVersion = 2;
  a.minorVersion = 0;
  a.alpha = EM_FALSE;
  a.depth = EM_TRUE;
  a.stencil = EM_FALSE;
  a.antialias = EM_FALSE;
  a.premultipliedAlpha = EM_TRUE;
  a.preserveDrawingBuffer = EM_FALSE;
  // WebGL 2 itself has all the game draws with; asking for every extension
  // takes longer than the rest of opening the window.
  a.enableExtensionsByDefault = EM_FALSE;
  EMSCRIPTEN_WEBGL_CONTEXT_HANDLE ctx = emscripten_webgl_create_context(kCanvas, &a);
  if (ctx <= 0) {
    *error = "this browser gives the page no WebGL 2";
    return false;
  }
  emscripten_webgl_make_context_current(ctx);
  auto* w = new WebWindow();
  w->context = ctx;
  window_ = w;
  context_ = reinterpret_cast<void*>(static_cast<intptr_t>(ctx));
  // Sized at the first frame or scale: a full-size buffer now would be thrown
  // away at once on a page that starts smaller.
  w->Measure();
  emscripten_set_touchstart_callback(kCanvas, nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchmove_callback(kCanvas, nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchend_callback(kCanvas, nullptr, EM_TRUE, OnTouch);
  emscripten_set_touchcancel_callback(kCanvas, nullptr, EM_TRUE, OnTouch);
  emscripten_set_mousedown_callback(kCanvas, nullptr, EM_TRUE, OnMouse);
  emscripten_set_mouseup_callback(kCanvas, nullptr, EM_TRUE, OnMouse);
  emscripten_set_mousemove_callback(kCanvas, nullptr, EM_TRUE, OnMouse);
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
  emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnKey);
  emscripten_set_visibilitychange_callback(nullptr, EM_TRUE, OnVisibility);
  emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_TRUE, OnResize);
  const GLubyte* v = glGetString(GL_VERSION);
  glVersion_ = v ? reinterpret_cast<const char*>(v) : "";
  return true;
}

void Window::Close() {
  auto* w = static_cast<WebWindow*>(window_);
  if (!w) return;
  emscripten_webgl_destroy_context(w->context);
  delete w;
  window_ = nullptr;
  context_ = nullptr;
}

void Window::Poll(WindowEvents* out) {
  *out = WindowEvents{};
  auto* w = static_cast<WebWindow*>(window_);
  if (!w) return;
  w->Fit();
  // Pointers in pixels of the full resolution, whatever the canvas draws at.
  const double sx = w->fullWidth / w->cssWidth, sy = w->fullHeight / w->cssHeight;
  for (const RawPointer& p : gPage.pointers)
    out->pointers.push_back({p.kind, p.id, static_cast<float>(p.x * sx), static_cast<float>(p.y * sy)});
  out->keys = gPage.keys;
  out->background = gPage.background;
  out->foreground = gPage.foreground;
  gPage.pointers.clear();
  gPage.keys.clear();
  gPage.background = gPage.foreground = false;
}

void Window::DrawableSize(int* w, int* h) const {
  auto* win = static_cast<WebWindow*>(window_);
  *w = win ? win->fullWidth : 1;
  *h = win ? win->fullHeight : 1;
}

void Window::BufferSize(int* w, int* h) const {
  auto* win = static_cast<WebWindow*>(window_);
  *w = win ? win->bufferWidth : 1;
  *h = win ? win->bufferHeight : 1;
}

float Window::pixelRatio() const {
  auto* win = static_cast<WebWindow*>(window_);
  return win ? win->ratio : 1.0f;
}

bool Window::SetBufferFraction(float fraction) {
  auto* win = static_cast<WebWindow*>(window_);
  if (!win) return false;
  win->fraction = std::clamp(fraction, 0.05f, 1.0f);
  win->Fit();
  return true;
}

// The browser shows what was drawn when the frame's callback returns.
void Window::Swap() {}

bool Window::ReadPixels(std::vector<uint8_t>* rgba, int* w, int* h) const {
  BufferSize(w, h);
  if (*w <= 0 || *h <= 0) return false;
  ReadRgba(*w, *h, rgba);
  return true;
}

}  // namespace view

#endif  // __EMSCRIPTEN__
