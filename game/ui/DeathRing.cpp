/*
 * Hides the ring at Start, then shows and hides it on the range events of the Death component
 * found in its root.
 */
#include "game/ui/DeathRing.h"

#include "engine/GameObject.h"
#include "engine/RectTransform.h"
#include "game/player/Death.h"

namespace game {

void DeathRing::Start() {
  if (deathRingImage) deathRingImage->gameObject()->SetActive(false);
  death = gameObject()->GetComponentInRoot<Death>();
  // Resize does nothing without `death`, so the lookup has to come first.
  Resize();
  if (death) {
    death->onRange.Subscribe(this, &DeathRing::OnRangeHandler);
    death->outOfRange.Subscribe(this, &DeathRing::OutRangeHandler);
  }
}

void DeathRing::Resize() {
  if (!deathRingImage || !death) return;
  if (auto* rect = deathRingImage->rect()) {
    // A radius of 10 gives a square of 15.5 by 15.5.
    float side = death->GetDetectRadius() * 1.55f;
    rect->SetSize(side, side);
  }
}

void DeathRing::OnRangeHandler() {
  if (deathRingImage) deathRingImage->gameObject()->SetActive(true);
  // Follows a radius bought since the last catch.
  Resize();
}

void DeathRing::OutRangeHandler() {
  if (deathRingImage) deathRingImage->gameObject()->SetActive(false);
}

}  // namespace game
