// A human's catch bar: counts down while the reaper catches the human and
// refills and hides when the rope breaks.
#pragma once

#include "engine/Component.h"

namespace game {

class Catchable;
class FillProgress;

class CatchableUI final : public engine::Component {
  SR_COMPONENT(CatchableUI)

 public:
  float duration = 0.0f;
  float maxValue = 100.0f;
  float currentValue = 100.0f;
  FillProgress* fillProgress = nullptr;
  Catchable* catchable = nullptr;
  float timeMultiplier = 0.0f;

  void Fields(engine::FieldVisitor& v) override;
  void Start() override;

  void CatchingStart(float deathSpeed);
  void CatchingUIEnd(float speed);
};

}  // namespace game
