// What the upgrade menu shows besides its prices: the balance, and per track
// the value in force and the one the next level brings ("6 -> 14"). It reads
// the upgrade tables, the track levels and the balance, and writes only its
// own labels; it refreshes when the menu first shows, on every change of the
// balance and after every purchase.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Label.h"

namespace game {

class CurrencyManager;
class UpgradeManager;
class UpgradeView;
class UpgradesSO;

class UpgradeMenuInfo final : public engine::Component {
  SR_COMPONENT(UpgradeMenuInfo)

 public:
  UpgradeManager* upgradeManager = nullptr;
  CurrencyManager* currencyManager = nullptr;
  engine::Label* balance = nullptr;
  UpgradesSO* capacityTable = nullptr;
  UpgradesSO* movementTable = nullptr;
  UpgradesSO* radiusTable = nullptr;
  UpgradesSO* catchSpeedTable = nullptr;
  UpgradesSO* ropeTable = nullptr;
  engine::Label* capacityValue = nullptr;
  engine::Label* movementValue = nullptr;
  engine::Label* radiusValue = nullptr;
  engine::Label* catchSpeedValue = nullptr;
  engine::Label* ropeValue = nullptr;

  void Fields(engine::FieldVisitor& v) override;
  void Start() override;
  void Refresh();

  // "6 -> 14" at a level with a next row, the value alone at the last row or
  // past it; a level below 1 reads as level 1. Empty for an empty table.
  static std::string ValueText(const UpgradesSO* table, int level);

 private:
  void Listen(UpgradeView* view);
};

}  // namespace game
