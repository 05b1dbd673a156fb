#include "game/Steering.h"

namespace game {

using engine::Vec3;

void TurnTowards(engine::Transform& t, Vec3 direction, float deltaTime, float rotationSpeed) {
  // The world rotation is read once: forward() would work it out again.
  const engine::Quat q = t.rotation();
  float s = engine::SignedAngle(q * Vec3::Forward(), direction, Vec3::Up());
  float g = deltaTime * rotationSpeed;
  float step = (s >= 0.0f ? s : -s) >= g ? (s >= 0.0f ? g : -g) : s;
  t.SetRotation(q * engine::Quat::AngleAxis(step, Vec3::Up()));
}

}  // namespace game
