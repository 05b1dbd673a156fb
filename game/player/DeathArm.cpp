#include "game/player/DeathArm.h"

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Scene.h"

namespace game {

using engine::Vec3;

void DeathArm::Fields(engine::FieldVisitor& v) {
  v("lineRenderer", lineRenderer, engine::kRequired);
  v("vertexCount", vertexCount, engine::AtMost(1000));
}

void DeathArm::Awake() {
  // A step of zero or less would never reach the end of the curve.
  if (vertexCount < 1) {
    SR_LOG(scene().log(), "rope ", gameObject()->name(), ": vertexCount ", vertexCount, " is below 1; using 1");
    vertexCount = 1;
  }
}

void DeathArm::SetPositions(Vec3 startPos, Vec3 endPos) {
  point1 = startPos;
  point3 = endPos;
  point2 = startPos + (endPos - startPos) * 0.5f + Vec3{0.0f, 1.0f, 0.0f};
}

void DeathArm::BuildCurve(std::vector<Vec3>& out) const {
  out.clear();
  const int steps = vertexCount < 1 ? 1 : vertexCount;
  // The step is added in single precision, so where the sum meets 1 decides
  // whether the last point lands on the human.
  const float step = 1.0f / static_cast<float>(steps);
  for (float t = 0.0f; t <= 1.0f; t += step) {
    float c = engine::Clamp01(t);
    Vec3 a = point1 + (point2 - point1) * c;
    Vec3 b = point2 + (point3 - point2) * c;
    out.push_back(a + (b - a) * c);
  }
}

void DeathArm::Update() {
  BuildCurve(points_);
  if (lineRenderer) lineRenderer->SetPositions(points_.data(), points_.size());
}

}  // namespace game
