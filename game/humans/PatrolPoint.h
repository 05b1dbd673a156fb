// A patrol centre (its position) and the half side of the square kept by the
// humans assigned to it.
#pragma once

#include "engine/Component.h"

namespace game {

class PatrolPoint final : public engine::Component {
  SR_COMPONENT(PatrolPoint)

 public:
  float radius = 5.0f;

  void Fields(engine::FieldVisitor& v) override { v("radius", radius, engine::Range(0, 10000)); }
  float GetRadius() const { return radius; }
};

}  // namespace game
