// The pointer that travels with the reaper and points to the soul house, with
// the distance in whole units followed by "M". Works only while shown.
#pragma once

#include "engine/Component.h"
#include "engine/Label.h"
#include "engine/Math.h"
#include "engine/Transform.h"

namespace game {

class HomeNavigator final : public engine::Component {
  SR_COMPONENT(HomeNavigator)

 public:
  engine::Label* distanceText = nullptr;
  engine::Transform* player = nullptr;
  engine::Vec3 velocity{};

  void Fields(engine::FieldVisitor& v) override;
  void Start() override;

  // One physics step of the pointer.
  void Step();

  static constexpr float kSmoothTime = 0.3f;

 private:
  engine::Routine AfterEachStep();
};

}  // namespace game
