// The soul house: plays the soul effect when the reaper arrives with souls.
// The delivery itself is the reaper's own handler of the same contact.
#pragma once

#include "engine/Collider.h"
#include "engine/Component.h"
#include "engine/ParticleEffect.h"

namespace game {

class Base : public engine::Component {
  SR_COMPONENT(Base)

 public:
  engine::ParticleEffect* soulParticle = nullptr;

  void Fields(engine::FieldVisitor& v) override { v("soulParticle", soulParticle); }
  void OnTriggerEnter(engine::Collider& other) override;
};

}  // namespace game
