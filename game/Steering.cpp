#include "game/Steering.h"

namespace game {

using engine::Vec3;

void TurnTowards(engine::Transform& t, Vec3 direction, float deltaTime, float rotationSpeed) {
  float s = engine::SignedAngle(t.forward(), direction, Vec3::Up());
  float g = deltaTime * rotationSpeed;
  float step = (s >= 0.0f ? s : -s) >= g ? (s >= 0.0f ? g : -g) : s;
  t.SetRotation(t.rotation() * engine::Quat::AngleAxis(step, Vec3::Up()));
}

}  // namespace game
