// A rope from the reaper to a human: a curve that arches one unit above the
// midpoint, redrawn every frame through the polyline.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Spares.h"
#include "engine/Polyline.h"

namespace game {

class DeathArm final : public engine::Component {
  SR_COMPONENT(DeathArm)

 public:
  engine::Vec3 point1{};
  engine::Vec3 point2{};
  engine::Vec3 point3{};
  engine::Polyline* lineRenderer = nullptr;
  // Steps along the curve; at least 1.
  int vertexCount = 12;

  // The curve's buffer passes from one rope to the next.
  DeathArm() { engine::SpareBuffers<engine::Vec3>::Take(points_); }
  ~DeathArm() override { engine::SpareBuffers<engine::Vec3>::Leave(points_); }

  void Fields(engine::FieldVisitor& v) override;
  void Awake() override;
  void Update() override;

  void SetPositions(engine::Vec3 startPos, engine::Vec3 endPos);
  // Fills `out` with the curve's points (kept for reuse by the caller).
  void BuildCurve(std::vector<engine::Vec3>& out) const;

 private:
  std::vector<engine::Vec3> points_;
};

}  // namespace game
