// The world pass drawn into a smaller framebuffer and stretched over the
// screen, so the town can be drawn softer than the HUD on top of it.
#pragma once

#include "view/GL.h"

namespace view {

class WorldTarget {
 public:
  WorldTarget() = default;
  WorldTarget(const WorldTarget&) = delete;
  WorldTarget& operator=(const WorldTarget&) = delete;
  ~WorldTarget();

  // Binds a framebuffer of `fraction` of width x height and returns true, or
  // returns false with nothing bound when the fraction is the whole (or the
  // driver offers no such framebuffer): then draw straight to the screen.
  bool Begin(int width, int height, float fraction);
  // Stretches what was drawn over the default framebuffer's width x height.
  void End(int width, int height);
  int width() const { return w_; }
  int height() const { return h_; }

 private:
  void Release();

  GLuint fbo_ = 0, color_ = 0, depth_ = 0;
  int w_ = 0, h_ = 0;
  bool broken_ = false;
};

}  // namespace view
