/*
 * Drains a value while catch events arrive and puts it back to full when the catch ends. Start
 * derives the rate from the parent Catchable's timer, and the two handlers drive the bar.
 */
#include "game/ui/CatchableUI.h"

#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "game/humans/Catchable.h"
#include "game/ui/FillProgress.h"

namespace game {

void CatchableUI::Fields(engine::FieldVisitor& v) { v("fillProgress", fillProgress, engine::kRequired); }

void CatchableUI::Start() {
  catchable = gameObject()->GetComponentInParent<Catchable>();
  maxValue = currentValue;
  if (catchable) {
    duration = catchable->catchTimer;
    // Units per second: 100 over a catchTimer of 4 s gives 25, so a deathSpeed of 2 empties the
    // bar in 2 s.
    timeMultiplier = currentValue / catchable->catchTimer;
    catchable->onCatchingStart.Subscribe(this, &CatchableUI::CatchingStart);
    catchable->onCatchingUIEnd.Subscribe(this, &CatchableUI::CatchingUIEnd);
  }
  if (fillProgress) fillProgress->gameObject()->SetActive(false);
}

void CatchableUI::CatchingStart(float deathSpeed) {
  if (fillProgress) fillProgress->gameObject()->SetActive(true);
  // Each call takes off one frame's worth, so the event has to come once a frame to keep time.
  currentValue = currentValue - scene().time().deltaTime() * timeMultiplier * deathSpeed;
  if (currentValue <= 0.0f) currentValue = 0.0f;
  if (fillProgress) fillProgress->FillBarAmount(currentValue, maxValue);
}

void CatchableUI::CatchingUIEnd(float) {
  currentValue = maxValue;
  if (fillProgress) {
    fillProgress->FillBarDirectly(maxValue);
    fillProgress->gameObject()->SetActive(false);
  }
}

}  // namespace game
