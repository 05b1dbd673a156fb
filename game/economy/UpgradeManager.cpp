/*
 * Ties each track's saved level to a table row, a stat on the reaper and a row in the menu. Awake
 * loads the levels, applies the stats and subscribes to the menu and the balance; Start then draws
 * the menu. A buy event runs Purchase, which spends, raises the level, applies the new row,
 * redraws and saves. A level one past the table's last row means the track is at its maximum, and
 * Row returning null is how the rest of the code recognises that.
 */
#include "game/economy/UpgradeManager.h"

#include <algorithm>

#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/PrefsKeys.h"
#include "game/economy/UpgradesSO.h"
#include "game/player/Death.h"
#include "game/ui/UpgradeView.h"

namespace game {

void UpgradeManager::Fields(engine::FieldVisitor& v) {
  v("capacitySO", capacitySO, engine::kRequired);
  v("movementSO", movementSO, engine::kRequired);
  v("radiusSO", radiusSO, engine::kRequired);
  v("catchingSpeedSO", catchingSpeedSO, engine::kRequired);
  v("ropeSO", ropeSO, engine::kRequired);
  v("death", death, engine::kRequired);
  v("currencyManager", currencyManager, engine::kRequired);
  v("upgradeView", upgradeView, engine::kRequired);
}

// A missing table counts as empty, so callers need no null check of their own.
size_t UpgradeManager::Rows(const UpgradesSO* t) { return t ? t->upgrades.size() : 0; }

int UpgradeManager::LoadLevel(const char* key) {
  const int stored = LoadOrInitInt(scene().prefs(), key, keys::kDefaultTrackLevel);
  if (stored >= 1) return stored;
  // Only a damaged or hand-edited store holds this; the game never writes it.
  SR_LOG(scene().log(), "stored ", key, " ", stored, " is below 1; read as 1");
  // The store keeps the bad number until the next SaveLevels overwrites it.
  return 1;
}

void UpgradeManager::Awake() {
  // Levels must be loaded before the setters below read them and before any handler can redraw the
  // menu or sell from them.
  capacityLevel = LoadLevel(keys::kCapacityUpg);
  movementLevel = LoadLevel(keys::kMovementUpg);
  radiusLevel = LoadLevel(keys::kRadiusUpg);
  catchingSpeedLevel = LoadLevel(keys::kCatchingSpeedUpg);
  ropeLevel = LoadLevel(keys::kRopeUpg);

  // A track that starts the game at its maximum keeps the stat that was paid
  // for: its last row, not the reaper's configured value.
  auto atStart = [](int level, const UpgradesSO* t) {
    // With three rows, level 4 gives 3 and so the last row's value, while level 2 stays 2. Only
    // the stat uses this result; the level fields keep 4, which marks the maximum.
    size_t n = Rows(t);
    return (n > 0 && level >= 1 && static_cast<size_t>(level - 1) >= n) ? static_cast<int>(n) : level;
  };
  SetCapacity(atStart(capacityLevel, capacitySO));
  SetCatchingRope(atStart(ropeLevel, ropeSO));
  SetCatchingSpeed(atStart(catchingSpeedLevel, catchingSpeedSO));
  SetMovementSpeed(atStart(movementLevel, movementSO));
  // The adjusted level always finds a row when the track is maxed, so SetRadius below would not
  // announce the maximum itself.
  if (atStart(radiusLevel, radiusSO) != radiusLevel) onReachMax.Raise();
  SetRadius(atStart(radiusLevel, radiusSO));

  // Subscribed at creation, ahead of everyone who joins at start.
  if (upgradeView) {
    upgradeView->onCapacityUpgEvent.Subscribe(this, &UpgradeManager::CapacityUpgHandler);
    upgradeView->onCatchSpeedUpgEvent.Subscribe(this, &UpgradeManager::CatchSpeedUpgHandler);
    upgradeView->onMovementUpgEvent.Subscribe(this, &UpgradeManager::MovementUpgHandler);
    upgradeView->onRadiusUpgEvent.Subscribe(this, &UpgradeManager::CatchRadiusUpgHandler);
    upgradeView->onRopeUpgEvent.Subscribe(this, &UpgradeManager::CatchingRopeUpgHandler);
  }
  if (currencyManager) currencyManager->OnCurrencyChangedEvent.Subscribe(this, &UpgradeManager::CurrencyChangedHandler);
}

void UpgradeManager::Start() {
  UpdateUI();
  if (!upgradeView) return;
  // The maximum display never writes the level label; show the last level that had a price.
  struct {
    int level;
    const UpgradesSO* table;
    UpgradeView::Track track;
  } tracks[] = {{capacityLevel, capacitySO, UpgradeView::Track::Capacity},
                {movementLevel, movementSO, UpgradeView::Track::Movement},
                {radiusLevel, radiusSO, UpgradeView::Track::Radius},
                {catchingSpeedLevel, catchingSpeedSO, UpgradeView::Track::CatchingSpeed},
                {ropeLevel, ropeSO, UpgradeView::Track::Rope}};
  for (const auto& t : tracks) {
    size_t n = Rows(t.table);
    // Level 6 on a five-row table is past the end, so its label reads 5.
    if (n > 0 && t.level >= 1 && static_cast<size_t>(t.level - 1) >= n)
      upgradeView->SetLevelLabel(t.track, static_cast<int>(n));
  }
}

namespace {
// The row in force at `level`, or null past the table.
const Upgrade* Row(const UpgradesSO* t, int level) {
  // Level 1 reads index 0. On a five-row table level 5 is still for sale, and level 6 yields null.
  if (!t || level < 1 || static_cast<size_t>(level - 1) >= t->upgrades.size()) return nullptr;
  return &t->upgrades[static_cast<size_t>(level - 1)];
}
}  // namespace

void UpgradeManager::SetCapacity(int level) {
  // Buying out of the last row leads to a level without a row; the reaper then simply keeps the
  // value it has. The other setters behave the same way.
  if (const Upgrade* r = Row(capacitySO, level); r && death) death->SetCapacity(r->value);
}
void UpgradeManager::SetRadius(int level) {
  const Upgrade* r = Row(radiusSO, level);
  if (!r) {
    // Reached when a purchase leaves the last radius row.
    onReachMax.Raise();
    return;
  }
  if (death) death->SetRadius(r->value);
}
void UpgradeManager::SetMovementSpeed(int level) {
  if (const Upgrade* r = Row(movementSO, level); r && death) death->SetMovementSpeed(r->value);
}
void UpgradeManager::SetCatchingSpeed(int level) {
  if (const Upgrade* r = Row(catchingSpeedSO, level); r && death) death->SetCatchingSpeed(r->value);
}
void UpgradeManager::SetCatchingRope(int level) {
  if (const Upgrade* r = Row(ropeSO, level); r && death) death->SetCatchingRope(r->value);
}

namespace {
// One track's menu row: its price, or the maximum. True when at the maximum.
bool ShowTrack(UpgradeView& view, const UpgradesSO* table, int level, float balance,
               void (UpgradeView::*price)(float, int, bool), void (UpgradeView::*max)()) {
  // A balance equal to the cost is enough to enable the button.
  if (const Upgrade* r = Row(table, level)) {
    (view.*price)(r->cost, level, r->cost <= balance);
    return false;
  }
  (view.*max)();
  return true;
}
}  // namespace

void UpgradeManager::UpdateUI(int capacity, int movement, int catchingSpeed, int rope, int radius) {
  if (!upgradeView) return;
  UpgradeView& v = *upgradeView;
  // Without a currency manager only rows that cost nothing show as affordable.
  const float balance = currencyManager ? currencyManager->GetCurrency() : 0.0f;
  ShowTrack(v, capacitySO, capacity, balance, &UpgradeView::UpgradeCapacity, &UpgradeView::ReachMaxCapacity);
  ShowTrack(v, movementSO, movement, balance, &UpgradeView::UpgradeMovement, &UpgradeView::ReachMaxMovement);
  ShowTrack(v, catchingSpeedSO, catchingSpeed, balance, &UpgradeView::UpgradeCatchingSpeed,
            &UpgradeView::ReachMaxCatchingSpeed);
  ShowTrack(v, ropeSO, rope, balance, &UpgradeView::UpgradeRope, &UpgradeView::ReachMaxRope);
  // Runs on every refresh, so while the radius is maxed each balance change raises onReachMax
  // again; subscribers must cope with repeats.
  if (ShowTrack(v, radiusSO, radius, balance, &UpgradeView::UpgradeRadius, &UpgradeView::ReachMaxRadius))
    onReachMax.Raise();
}

// The level parameter refers to the track's own field, so raising it here changes what UpdateUI
// and SaveLevels read. At level 2 with a price of 300, a balance of 1000 drops to 700, the level
// becomes 3 and the third row's value is applied.
bool UpgradeManager::Purchase(UpgradesSO* table, int& level, void (UpgradeManager::*apply)(int)) {
  const Upgrade* r = Row(table, level);
  if (!r) return false;
  // The price and the new level are saved together or not at all.
  engine::PrefsBatch step(scene().prefs());
  // Spending refreshes the menu and the HUD at once, still at the old level.
  if (currencyManager) currencyManager->SpendCurrency(r->cost);
  level = level + 1;
  (this->*apply)(level);
  // A second refresh is needed because the one triggered by spending showed the old level and its
  // price.
  UpdateUI();
  SaveLevels();
  return true;
}

void UpgradeManager::CapacityUpgHandler() { Purchase(capacitySO, capacityLevel, &UpgradeManager::SetCapacity); }
void UpgradeManager::MovementUpgHandler() { Purchase(movementSO, movementLevel, &UpgradeManager::SetMovementSpeed); }
void UpgradeManager::CatchSpeedUpgHandler() {
  Purchase(catchingSpeedSO, catchingSpeedLevel, &UpgradeManager::SetCatchingSpeed);
}
void UpgradeManager::CatchRadiusUpgHandler() {
  // False means nothing was sold because no radius row was left, so the maximum is announced
  // again.
  if (!Purchase(radiusSO, radiusLevel, &UpgradeManager::SetRadius)) onReachMax.Raise();
}
void UpgradeManager::CatchingRopeUpgHandler() { Purchase(ropeSO, ropeLevel, &UpgradeManager::SetCatchingRope); }

void UpgradeManager::CurrencyChangedHandler() { UpdateUI(); }

// Writes all five levels, not just the one bought, which also replaces a stored level that was
// read as 1.
void UpgradeManager::SaveLevels() {
  engine::Prefs& prefs = scene().prefs();
  prefs.SetInt(keys::kCapacityUpg, capacityLevel);
  prefs.SetInt(keys::kMovementUpg, movementLevel);
  prefs.SetInt(keys::kRadiusUpg, radiusLevel);
  prefs.SetInt(keys::kCatchingSpeedUpg, catchingSpeedLevel);
  prefs.SetInt(keys::kRopeUpg, ropeLevel);
}

float UpgradeManager::GetRewardedCost() const {
  auto price = [](const UpgradesSO* t, int level) {
    size_t n = Rows(t);
    if (n == 0) return 0.0f;
    // Level 6 on five rows gives index 5, cut back to 4, the last row.
    size_t i = std::min(static_cast<size_t>(std::max(level - 1, 0)), n - 1);
    return t->upgrades[i].cost;
  };
  float sum = 0.0f;
  sum += price(capacitySO, capacityLevel);
  sum += price(movementSO, movementLevel);
  sum += price(catchingSpeedSO, catchingSpeedLevel);
  sum += price(radiusSO, radiusLevel);
  sum += price(ropeSO, ropeLevel);
  // Prices of 100, 200, 300, 400 and 500 sum to 1500 and give 600. A track without rows adds 0 but
  // still counts in the division by five.
  return sum / 5.0f * 2.0f;
}

}  // namespace game
