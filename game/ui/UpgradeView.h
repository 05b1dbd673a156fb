// The upgrade menu: per track a buy button, its price and its level, and an
// exit button. It only raises events; the upgrade component fills it.
#pragma once

#include "engine/Button.h"
#include "engine/Event.h"
#include "engine/Label.h"
#include "game/ui/View.h"

namespace game {

// Each track owns a button, a cost label and a level label, and the public calls differ only in
// which of these they hand to Price or Max. How a priced or a finished track looks is therefore
// decided once for all five. Presses leave through the events, which carry no arguments; cost,
// level and enabled state come back through the Upgrade calls, so the caller must know all three.
// A track at its limit gets its ReachMax call instead.
class UpgradeView final : public View {
  SR_COMPONENT(UpgradeView)

 public:
  using ActionDelegate = engine::Event<>;
  // ViewManager also listens here to redraw the HUD's capacity, and relies on the handler that
  // applies the purchase having subscribed earlier.
  ActionDelegate onCapacityUpgEvent;
  ActionDelegate onMovementUpgEvent;
  ActionDelegate onRadiusUpgEvent;
  ActionDelegate onCatchSpeedUpgEvent;
  ActionDelegate onRopeUpgEvent;
  // ViewManager answers by showing the HUD, and the controller hides this menu as part of that
  // switch.
  ActionDelegate onExitEvent;

  void Fields(engine::FieldVisitor& v) override;
  // ViewController calls this from Awake, just before hiding the screen; View declares it pure
  // virtual, so a body is required even with nothing to do.
  void Initialize() override {}
  void Start() override;

  void UpgradeCapacity(float cost, int level, bool enabled) { Price(upgCapacity, capacityCost, capacityLevel, cost, level, enabled); }
  void UpgradeMovement(float cost, int level, bool enabled) { Price(upgMovement, movementCost, movementLevel, cost, level, enabled); }
  void UpgradeRadius(float cost, int level, bool enabled) { Price(upgRadius, radiusCost, radiusLevel, cost, level, enabled); }
  void UpgradeCatchingSpeed(float cost, int level, bool enabled) { Price(upgCatchSpeed, catchSpeedCost, catchSpeedLevel, cost, level, enabled); }
  void UpgradeRope(float cost, int level, bool enabled) { Price(upgRope, ropeCost, ropeLevel, cost, level, enabled); }
  // Max is not given the level label, so the level last written stays as it was.
  void ReachMaxCapacity() { Max(upgCapacity, capacityCost); }
  void ReachMaxMovement() { Max(upgMovement, movementCost); }
  void ReachMaxRadius() { Max(upgRadius, radiusCost); }
  void ReachMaxCatchingSpeed() { Max(upgCatchSpeed, catchSpeedCost); }
  void ReachMaxRope() { Max(upgRope, ropeCost); }

  // A new track needs an entry here as well as its own event, three widgets and two forwarding
  // calls.
  enum class Track { Capacity, Movement, Radius, CatchingSpeed, Rope };
  // The level label alone, for a track that starts the game at its maximum.
  void SetLevelLabel(Track track, int level);
  engine::Button* button(Track track) const;
  engine::Label* costLabel(Track track) const;
  engine::Label* levelLabel(Track track) const;
  engine::Button* exitButton() const { return exitBttn; }

 private:
  void Price(engine::Button* b, engine::Label* costText, engine::Label* levelText, float cost, int level, bool enabled);
  void Max(engine::Button* b, engine::Label* costText);

  engine::Button* upgCapacity = nullptr;
  engine::Button* upgMovement = nullptr;
  engine::Button* upgRadius = nullptr;
  engine::Button* upgCatchSpeed = nullptr;
  engine::Button* upgRope = nullptr;
  engine::Button* exitBttn = nullptr;
  engine::Label* capacityCost = nullptr;
  engine::Label* movementCost = nullptr;
  engine::Label* radiusCost = nullptr;
  engine::Label* catchSpeedCost = nullptr;
  engine::Label* ropeCost = nullptr;
  engine::Label* capacityLevel = nullptr;
  engine::Label* movementLevel = nullptr;
  engine::Label* radiusLevel = nullptr;
  engine::Label* catchSpeedLevel = nullptr;
  engine::Label* ropeLevel = nullptr;
};

}  // namespace game
