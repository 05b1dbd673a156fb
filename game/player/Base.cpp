#include "game/player/Base.h"

#include "engine/GameObject.h"
#include "game/player/Death.h"

namespace game {

// Runs before the reaper's delivery of the same contact (the trigger's object
// hears of it first), so the souls are still there to be seen.
void Base::OnTriggerEnter(engine::Collider& other) {
  Death* death = other.gameObject()->GetComponent<Death>();
  if (!death) return;
  if (death->GetSoul() > 0.0f && soulParticle) soulParticle->Play();
}

}  // namespace game
