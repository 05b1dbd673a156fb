// The on-screen joystick: two axis values in [-1, 1], fed by touch in the view
// or by a script in headless runs. Its object is shown and hidden with it.
#pragma once

#include <cmath>

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

class Joystick : public Component {
  SR_COMPONENT(Joystick)

 public:
  // Fraction of the knob's range below which the stick reads zero.
  float deadZone = 0.0f;
  // Knob travel in reference screen units, for the view.
  float handleRange = 80.0f;

  void Fields(FieldVisitor& v) override {
    v("deadZone", deadZone);
    v("handleRange", handleRange);
  }

  float Horizontal() const { return value_.x; }
  float Vertical() const { return value_.y; }
  Vec2 value() const { return value_; }
  // Clamped to the unit circle; a value inside the dead zone reads zero.
  void SetInput(Vec2 v) {
    float m = v.Magnitude();
    if (m > 1.0f) v = v * (1.0f / m);
    value_ = (m <= deadZone) ? Vec2{} : v;
  }
  void ResetInput() { value_ = {}; }
  // Puts back a value exactly as it was read (a replay), without clamping again.
  void RestoreValue(Vec2 v) { value_ = v; }

 private:
  Vec2 value_{};
};

}  // namespace engine
