/*
 * Fills the menu's balance and value labels from the managers and tables. Start subscribes Refresh
 * to balance changes and to the purchase events of the UpgradeView on the same object, then calls
 * it once for the first display. Refresh rewrites all the labels it can, so it need not know which
 * event came, and ValueText turns a table and a level into the text.
 */
#include "game/ui/UpgradeMenuInfo.h"

#include <algorithm>

#include "engine/Text.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/UpgradeManager.h"
#include "game/economy/UpgradesSO.h"
#include "game/ui/UpgradeView.h"

namespace game {

void UpgradeMenuInfo::Fields(engine::FieldVisitor& v) {
  v("upgradeManager", upgradeManager);
  v("currencyManager", currencyManager);
  v("balance", balance);
  v("capacityTable", capacityTable);
  v("movementTable", movementTable);
  v("radiusTable", radiusTable);
  v("catchSpeedTable", catchSpeedTable);
  v("ropeTable", ropeTable);
  v("capacityValue", capacityValue);
  v("movementValue", movementValue);
  v("radiusValue", radiusValue);
  v("catchSpeedValue", catchSpeedValue);
  v("ropeValue", ropeValue);
}

void UpgradeMenuInfo::Start() {
  // The upgrade component subscribed at creation, so by the time these run
  // the level has risen and the balance has been spent.
  if (currencyManager) currencyManager->OnCurrencyChangedEvent.Subscribe(this, &UpgradeMenuInfo::Refresh);
  Listen(GetComponent<UpgradeView>());
  Refresh();
}

void UpgradeMenuInfo::Listen(UpgradeView* view) {
  if (!view) return;
  for (UpgradeView::ActionDelegate* e : {&view->onCapacityUpgEvent, &view->onMovementUpgEvent,
                                         &view->onRadiusUpgEvent, &view->onCatchSpeedUpgEvent,
                                         &view->onRopeUpgEvent})
    e->Subscribe(this, &UpgradeMenuInfo::Refresh);
}

std::string UpgradeMenuInfo::ValueText(const UpgradesSO* table, int level) {
  if (!table || table->upgrades.empty()) return {};
  const auto& rows = table->upgrades;
  const size_t n = rows.size();
  // Levels count from 1 and rows from 0, so `at` is also the index of the next row. With rows 6,
  // 14 and 20, level 2 gives "14 -> 20", level 3 or more gives "20", and level 0 gives "6 -> 14".
  const size_t at = static_cast<size_t>(std::max(level, 1));  // rows[at - 1] is in force
  std::string text = engine::FormatFloat(rows[std::min(at, n) - 1].value);
  if (at < n) {
    text += " -> ";
    text += engine::FormatFloat(rows[at].value);
  }
  return text;
}

void UpgradeMenuInfo::Refresh() {
  if (balance && currencyManager) {
    std::string text = "SOULS ";
    text += engine::FormatFloat(currencyManager->GetCurrency());
    balance->text = text;
  }
  // The balance is written before this check, so it stays current without an upgrade manager.
  if (!upgradeManager) return;
  const UpgradeManager& u = *upgradeManager;
  const struct {
    engine::Label* label;
    const UpgradesSO* table;
    int level;
  } rows[] = {{capacityValue, capacityTable, u.capacity()},
              {movementValue, movementTable, u.movement()},
              {radiusValue, radiusTable, u.radius()},
              {catchSpeedValue, catchSpeedTable, u.catchingSpeed()},
              {ropeValue, ropeTable, u.rope()}};
  // A label whose table is missing is cleared, because ValueText then returns an empty string.
  for (const auto& r : rows)
    if (r.label) r.label->text = ValueText(r.table, r.level);
}

}  // namespace game
