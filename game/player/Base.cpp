#include "game/player/Base.h"

#include "engine/GameObject.h"
#include "game/camera/HomeNavigator.h"
#include "game/player/Controller.h"
#include "game/player/Death.h"

namespace game {

std::string Base::Validate() const {
  for (const auto& c : gameObject()->components())
    if (auto* col = dynamic_cast<const engine::Collider*>(c.get()); col && col->isTrigger) return {};
  return "the soul house needs a trigger collider on its own object";
}

void Base::Fields(engine::FieldVisitor& v) {
  v("navigator", navigator, engine::kRequired);
  v("soulParticle", soulParticle);
}

void Base::Start() {
  if (navigator) navigator->gameObject()->SetActive(true);
}

// Runs before the reaper's delivery of the same contact (the trigger's object
// hears of it first), so the souls are still there to be seen.
void Base::OnTriggerEnter(engine::Collider& other) {
  Death* death = other.gameObject()->GetComponent<Death>();
  if (!death) return;
  if (death->GetSoul() > 0.0f && soulParticle) soulParticle->Play();
  if (navigator) navigator->gameObject()->SetActive(false);
}

void Base::OnTriggerExit(engine::Collider& other) {
  if (navigator && other.gameObject()->GetComponent<Controller>()) navigator->gameObject()->SetActive(true);
}

}  // namespace game
