// The floating joystick: it appears where a finger goes down (away from any
// button) and reads how far and which way the finger has moved since.
#pragma once

#include <cstdint>

#include "engine/Math.h"

namespace view {

class TouchJoystick {
 public:
  // `radius`: how far the knob travels, in pixels.
  void Down(int64_t pointer, engine::Vec2 at, float radius) {
    if (active_) return;
    active_ = true;
    pointer_ = pointer;
    center_ = knob_ = at;
    radius_ = radius > 1.0f ? radius : 1.0f;
  }
  void Move(int64_t pointer, engine::Vec2 at) {
    if (!active_ || pointer != pointer_) return;
    engine::Vec2 d = at - center_;
    float m = d.Magnitude();
    if (m > radius_) d = d * (radius_ / m);
    knob_ = center_ + d;
  }
  void Up(int64_t pointer) {
    if (active_ && pointer == pointer_) Cancel();
  }
  void Cancel() {
    active_ = false;
    knob_ = center_;
  }

  bool active() const { return active_; }
  int64_t pointer() const { return pointer_; }
  // Stick value: right and up positive (screen y grows downward), length up to 1.
  engine::Vec2 value() const {
    if (!active_) return {};
    engine::Vec2 d = knob_ - center_;
    return {d.x / radius_, -d.y / radius_};
  }
  engine::Vec2 center() const { return center_; }
  engine::Vec2 knob() const { return knob_; }
  float radius() const { return radius_; }

 private:
  bool active_ = false;
  int64_t pointer_ = -1;
  engine::Vec2 center_{}, knob_{};
  float radius_ = 100.0f;
};

}  // namespace view
