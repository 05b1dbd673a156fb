// The ring on the ground around the reaper, sized from its detection radius,
// shown while ropes hold.
#pragma once

#include "engine/Component.h"
#include "engine/Image.h"

namespace game {

class Death;

class DeathRing final : public engine::Component {
  SR_COMPONENT(DeathRing)

 public:
  engine::Image* deathRingImage = nullptr;
  Death* death = nullptr;

  void Fields(engine::FieldVisitor& v) override { v("deathRingImage", deathRingImage, engine::kRequired); }
  void Start() override;

  void OnRangeHandler();
  void OutRangeHandler();

 private:
  void Resize();
};

}  // namespace game
