// The soul house: plays the soul effect when the reaper arrives with souls and
// hides the home pointer while the reaper is inside. The delivery itself is
// the reaper's own handler of the same contact.
#pragma once

#include "engine/Collider.h"
#include "engine/Component.h"
#include "engine/ParticleEffect.h"

namespace game {

class HomeNavigator;

class Base final : public engine::Component {
  SR_COMPONENT(Base)

 public:
  HomeNavigator* navigator = nullptr;
  engine::ParticleEffect* soulParticle = nullptr;

  void Fields(engine::FieldVisitor& v) override;
  // The reaper delivers when it enters the trigger on the soul house's own object.
  std::string Validate() const override;
  void Start() override;
  void OnTriggerEnter(engine::Collider& other) override;
  void OnTriggerExit(engine::Collider& other) override;
};

}  // namespace game
