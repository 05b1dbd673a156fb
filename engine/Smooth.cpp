#include "engine/Smooth.h"

#include <algorithm>

namespace engine {

Vec3 SmoothDamp(Vec3 current, Vec3 target, Vec3& velocity, float smoothTime, float deltaTime) {
  if (deltaTime <= 0.0f) return current;
  smoothTime = std::max(0.0001f, smoothTime);
  float omega = 2.0f / smoothTime;
  float x = omega * deltaTime;
  // Polynomial fit of exp(-x), accurate for the step sizes a game uses.
  float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
  Vec3 change = current - target;
  Vec3 temp = (velocity + change * omega) * deltaTime;
  velocity = (velocity - temp * omega) * decay;
  Vec3 out = target + (change + temp) * decay;
  // Land exactly on the target instead of passing it.
  if (Dot(target - current, out - target) > 0.0f) {
    out = target;
    velocity = (out - target) / deltaTime;
  }
  return out;
}

}  // namespace engine
