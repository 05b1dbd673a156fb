// The platform window: an SDL window with an OpenGL ES 3.0 context, and its
// events turned into pointers (touch and mouse alike), keys and lifecycle.
#pragma once

#include <cstdint>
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

class Window {
 public:
  ~Window();
  // Portrait by default; `hidden` for screenshots. False with one line in *error
  // (no display, no GL ES 3.0).
  bool Open(int width, int height, bool hidden, bool vsync, std::string* error);
  void Close();
  void Poll(WindowEvents* out);
  void DrawableSize(int* w, int* h) const;
  void Swap();
  // The frame just drawn (before Swap), top row first, RGBA.
  bool ReadPixels(std::vector<uint8_t>* rgba, int* w, int* h) const;
  bool open() const { return window_ != nullptr; }
  std::string glVersion() const { return glVersion_; }
  std::string title() const;
  bool iconSet() const { return iconSet_; }

 private:
  void* window_ = nullptr;
  void* context_ = nullptr;
  std::string glVersion_;
  bool iconSet_ = false;
};

}  // namespace view
