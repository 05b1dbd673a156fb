// An upgrade track's table: row 0 belongs to level 1.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "game/economy/Upgrade.h"

namespace game {

class UpgradesSO final : public engine::Component {
  SR_COMPONENT(UpgradesSO)

 public:
  std::vector<Upgrade> upgrades;

  void Fields(engine::FieldVisitor& v) override { v("upgrades", upgrades, engine::AtMost(1000)); }
  std::string Validate() const override { return upgrades.empty() ? "upgrades: a track needs at least one row" : ""; }
};

}  // namespace game
