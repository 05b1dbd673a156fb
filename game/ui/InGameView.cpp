/*
 * Turns values pushed in by callers into label text, and passes a click on the upgrade button on
 * as the view's own event. It keeps no copy of the numbers, so a label shows the last value it was
 * given. The no-capacity notice starts hidden; a routine shows it, waits and hides it again.
 */
#include "game/ui/InGameView.h"

#include "engine/Text.h"

namespace game {

void InGameView::Fields(engine::FieldVisitor& v) {
  View::Fields(v);
  v("experience", experience, engine::kRequired);
  v("level", level, engine::kRequired);
  v("souls", souls, engine::kRequired);
  v("capacity", capacity, engine::kRequired);
  v("upgradeButton", upgradeButton, engine::kRequired);
  v("noCapacity", noCapacity, engine::kRequired);
  v("settingsButton", settingsButton);
}

void InGameView::Start() {
  if (upgradeButton) upgradeButton->onClick.Subscribe(this, &InGameView::OnClickHandler);
  if (noCapacity) noCapacity->SetActive(false);
}

void InGameView::SetExperience(float currExperience, float reqExp) {
  if (experience) experience->text = engine::FormatFloat(currExperience) + "/" + engine::FormatFloat(reqExp);
}

void InGameView::SetLevel(int l) {
  if (level) level->text = engine::FormatInt(l);
}

void InGameView::SetSouls(float s) {
  if (souls) souls->text = engine::FormatFloat(s);
}

void InGameView::SetCapacity(float remainingCapacity, float totalCapacity) {
  if (capacity) capacity->text = engine::FormatFloat(remainingCapacity) + "/" + engine::FormatFloat(totalCapacity);
}

void InGameView::NoCapUI() {
  // The null check here also covers the routine, which uses noCapacity without a check of its own.
  if (!noCapacity || noCapacity->activeInHierarchy()) return;
  StartRoutine(NoCapacityCoroutine());
}

// Runs on while the HUD is hidden (routines of hidden screens keep going), so a
// notice never stays up for good because its screen was left.
engine::Routine InGameView::NoCapacityCoroutine() {
  noCapacity->SetActive(true);
  co_await engine::WaitSeconds{kNoticeSeconds};
  noCapacity->SetActive(false);
}

}  // namespace game
