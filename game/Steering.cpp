#include "game/Steering.h"

#include <cmath>

namespace game {

using engine::Vec3;

namespace {
// Quat::AngleAxis(degrees, Vec3::Up()) to the bit: the same sums, without
// normalising an axis that is a unit one already (its zeros still multiply,
// for the signs they give).
engine::Quat TurnAboutUp(float degrees) {
  const float half = degrees * engine::kDeg2Rad * 0.5f;
  const float s = std::sin(half);
  return {0.0f * s, s, 0.0f * s, std::cos(half)};
}
}  // namespace

void TurnTowards(engine::Transform& t, Vec3 direction, float deltaTime, float rotationSpeed) {
  // The world rotation is read once: forward() would work it out again.
  const engine::Quat q = t.rotation();
  float s = engine::SignedAngle(q * Vec3::Forward(), direction, Vec3::Up());
  float g = deltaTime * rotationSpeed;
  float step = (s >= 0.0f ? s : -s) >= g ? (s >= 0.0f ? g : -g) : s;
  t.SetRotation(q * TurnAboutUp(step));
}

}  // namespace game
