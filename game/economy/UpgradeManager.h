// The five upgrade tracks: loads their levels, sets the reaper's stats from
// their tables, sells the next level for currency, keeps the menu's buttons
// enabled only while affordable, and prices the rewarded advertisement.
#pragma once

#include "engine/Component.h"
#include "engine/Event.h"

namespace game {

class CurrencyManager;
class Death;
class UpgradeView;
class UpgradesSO;

class UpgradeManager final : public engine::Component {
  SR_COMPONENT(UpgradeManager)

 public:
  using MaximumValueDelegate = engine::Event<>;
  MaximumValueDelegate onReachMax;

  void Fields(engine::FieldVisitor& v) override;
  void Awake() override;
  void Start() override;

  // Two fifths of the sum of the five current prices (a maxed track counts its last row).
  float GetRewardedCost() const;

  int capacity() const { return capacityLevel; }
  int movement() const { return movementLevel; }
  int radius() const { return radiusLevel; }
  int catchingSpeed() const { return catchingSpeedLevel; }
  int rope() const { return ropeLevel; }
  // The radius table, whose largest value is the farthest the reaper can ever reach.
  const UpgradesSO* radiusTable() const { return radiusSO; }

 private:
  void CapacityUpgHandler();
  void MovementUpgHandler();
  void CatchSpeedUpgHandler();
  void CatchRadiusUpgHandler();
  void CatchingRopeUpgHandler();
  void CurrencyChangedHandler();
  void SetCapacity(int level);
  void SetRadius(int level);
  void SetMovementSpeed(int level);
  void SetCatchingSpeed(int level);
  void SetCatchingRope(int level);
  void UpdateUI(int capacity, int movement, int catchingSpeed, int rope, int radius);
  void UpdateUI() { UpdateUI(capacityLevel, movementLevel, catchingSpeedLevel, ropeLevel, radiusLevel); }
  void SaveLevels();
  // A stored track level, read as 1 when it is below 1.
  int LoadLevel(const char* key);
  // Buys the next level of one track; false when it is at its maximum.
  bool Purchase(UpgradesSO* table, int& level, void (UpgradeManager::*apply)(int));
  static size_t Rows(const UpgradesSO* t);

  UpgradesSO* capacitySO = nullptr;
  UpgradesSO* movementSO = nullptr;
  UpgradesSO* radiusSO = nullptr;
  UpgradesSO* catchingSpeedSO = nullptr;
  UpgradesSO* ropeSO = nullptr;
  Death* death = nullptr;
  CurrencyManager* currencyManager = nullptr;
  UpgradeView* upgradeView = nullptr;
  int capacityLevel = 1;
  int movementLevel = 1;
  int radiusLevel = 1;
  int catchingSpeedLevel = 1;
  int ropeLevel = 1;
};

}  // namespace game
