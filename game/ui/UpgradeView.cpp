/*
 * Passes button clicks on as one event per upgrade track plus one for the exit, and writes prices,
 * levels and the maximum state onto the controls. It decides nothing about cost: the caller of
 * Price says whether the button is enabled, and Max locks it. Three lookups map a Track to its
 * button, cost label and level label, so the controls can be picked by track.
 */
#include "game/ui/UpgradeView.h"

#include "engine/Text.h"

namespace game {

void UpgradeView::Fields(engine::FieldVisitor& v) {
  View::Fields(v);
  v("upgCapacity", upgCapacity, engine::kRequired);
  v("upgMovement", upgMovement, engine::kRequired);
  v("upgRadius", upgRadius, engine::kRequired);
  v("upgCatchSpeed", upgCatchSpeed, engine::kRequired);
  v("upgRope", upgRope, engine::kRequired);
  v("exitBttn", exitBttn, engine::kRequired);
  v("capacityCost", capacityCost, engine::kRequired);
  v("movementCost", movementCost, engine::kRequired);
  v("radiusCost", radiusCost, engine::kRequired);
  v("catchSpeedCost", catchSpeedCost, engine::kRequired);
  v("ropeCost", ropeCost, engine::kRequired);
  v("capacityLevel", capacityLevel, engine::kRequired);
  v("movementLevel", movementLevel, engine::kRequired);
  v("radiusLevel", radiusLevel, engine::kRequired);
  v("catchSpeedLevel", catchSpeedLevel, engine::kRequired);
  v("ropeLevel", ropeLevel, engine::kRequired);
}

void UpgradeView::Start() {
  auto listen = [this](engine::Button* b, ActionDelegate& e) {
    // Capturing `e` by reference holds after `listen` returns, because it refers to an event that
    // is a member of this view, not to a local.
    if (b) b->onClick.Subscribe(this, [&e]() { e.Raise(); });
  };
  listen(upgCapacity, onCapacityUpgEvent);
  listen(upgMovement, onMovementUpgEvent);
  listen(upgRadius, onRadiusUpgEvent);
  listen(upgCatchSpeed, onCatchSpeedUpgEvent);
  listen(upgRope, onRopeUpgEvent);
  listen(exitBttn, onExitEvent);
}

void UpgradeView::Price(engine::Button* b, engine::Label* costText, engine::Label* levelText, float cost, int level,
                        bool enabled) {
  if (costText) costText->text = engine::FormatFloat(cost);
  if (levelText) levelText->text = "Lv." + engine::FormatInt(level);
  if (b) b->interactable = enabled;
}

// Leaves the level text as it was; SetLevelLabel can bring it up to date for a track at its
// maximum. A later Price call with `enabled` true unlocks the button again.
void UpgradeView::Max(engine::Button* b, engine::Label* costText) {
  if (costText) costText->text = "MAX!";
  if (b) b->interactable = false;
}

void UpgradeView::SetLevelLabel(Track track, int level) {
  if (engine::Label* l = levelLabel(track)) l->text = "Lv." + engine::FormatInt(level);
}

engine::Button* UpgradeView::button(Track t) const {
  switch (t) {
    case Track::Capacity: return upgCapacity;
    case Track::Movement: return upgMovement;
    case Track::Radius: return upgRadius;
    case Track::CatchingSpeed: return upgCatchSpeed;
    case Track::Rope: return upgRope;
  }
  // Reached only by a value outside the cases above. With no default case, a compiler can warn
  // when a new Track is left out of the switch.
  return nullptr;
}

engine::Label* UpgradeView::costLabel(Track t) const {
  switch (t) {
    case Track::Capacity: return capacityCost;
    case Track::Movement: return movementCost;
    case Track::Radius: return radiusCost;
    case Track::CatchingSpeed: return catchSpeedCost;
    case Track::Rope: return ropeCost;
  }
  return nullptr;
}

engine::Label* UpgradeView::levelLabel(Track t) const {
  switch (t) {
    case Track::Capacity: return capacityLevel;
    case Track::Movement: return movementLevel;
    case Track::Radius: return radiusLevel;
    case Track::CatchingSpeed: return catchSpeedLevel;
    case Track::Rope: return ropeLevel;
  }
  return nullptr;
}

}  // namespace game
