// The platform window: an SDL window with an OpenGL ES 3.0 context, and its
// events turned into pointers (touch and mouse alike), keys and lifecycle. In a
// browser page it is the page's canvas (view/WindowWeb.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/Key.h"

namespace view {

struct PointerEvent {
  enum Kind { Down, Move, Up } kind;
  int64_t id;    // each finger its own; the mouse is one more pointer
  float x, y;    // drawable pixels, y down
};

struct KeyEvent {
  engine::Key key;
  bool down;
};

struct WindowEvents {
  std::vector<PointerEvent> pointers;
  std::vector<KeyEvent> keys;
  bool quit = false;
  bool background = false;  // minimised or sent to the background: pause
  bool foreground = false;  // back again: resume
  bool saveReplay = false;  // F9: keep the recording of this session in a file
};

// The game reads no text, yet SDL opens X's input method, and Xlib parses the
// locale's table of compose sequences for it (5,700 lines for UTF-8 locales, a
// fifth of the video system's start). While one of these lives, XCOMPOSEFILE is
// empty, naming no table, unless the user set it. Changing the environment is
// not safe while another thread reads it: a caller that starts threads before
// opening the window makes one first and lets it go once they have ended
// (Window::Open makes its own otherwise).
class ComposeTableOff {
 public:
  ComposeTableOff();
  ~ComposeTableOff() { Restore(); }
  ComposeTableOff(const ComposeTableOff&) = delete;
  ComposeTableOff& operator=(const ComposeTableOff&) = delete;
  void Restore();

 private:
  bool set_ = false;
};

class Window {
 public:
  ~Window();
  // Portrait by default; `hidden` for screenshots. False with one line in *error
  // (no display, no GL ES 3.0).
  bool Open(int width, int height, bool hidden, bool vsync, std::string* error);
  // Called by the next Open once the window and its GL context are made (and
  // current), before the window shows: what else the first frame needs can be
  // made meanwhile, and a false from it closes the window unseen (with no
  // error of the window's own).
  void SetBeforeShowing(std::function<bool()> f) { beforeShowing_ = std::move(f); }
  void Close();
  void Poll(WindowEvents* out);
  // The picture at the screen's full resolution, in pixels: what layout and
  // pointer positions use.
  void DrawableSize(int* w, int* h) const;
  // What drawing lands in: smaller than DrawableSize while a browser canvas
  // draws at a fraction of the full resolution.
  void BufferSize(int* w, int* h) const;
  // Pixels per window point (CSS pixel) at the full resolution.
  float pixelRatio() const;
  // Draws at `fraction` (0 to 1) of the full resolution where the drawing
  // buffer can change size (a browser canvas); false where it cannot.
  bool SetBufferFraction(float fraction);
  void Swap();
  // The frame just drawn (before Swap), top row first, RGBA.
  bool ReadPixels(std::vector<uint8_t>* rgba, int* w, int* h) const;
  bool open() const { return window_ != nullptr; }
  std::string glVersion() const { return glVersion_; }
  std::string title() const;
  bool iconSet() const { return iconSet_; }

 private:
  std::function<bool()> beforeShowing_;
  void* window_ = nullptr;
  void* context_ = nullptr;
  std::string glVersion_;
  bool iconSet_ = false;
};

}  // namespace view
