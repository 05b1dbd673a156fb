// The upgrade menu's display operations and the five upgrade tracks behind it:
// stats and prices on a fresh device, affordability, purchases up to and past
// the maximum, levels stored beyond the table, the rewarded price, the store
// writes of a purchase and the refresh nested inside the spending.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "engine/Prefs.h"
#include "engine/Text.h"
#include "tests/UiScene.h"
#include "tests/CaseName.h"

namespace upgrade_test {

using test::operator<<;

using game::UpgradeView;
using uitest::kCapacity;
using uitest::kCatchingSpeed;
using uitest::kMovement;
using uitest::kRadius;
using uitest::kRope;
using uitest::kTrackCount;
using uitest::kTracks;
using uitest::Row;
using uitest::UiScene;

std::string Fmt(float v) { return engine::FormatFloat(v); }
std::string TrackName(const ::testing::TestParamInfo<int>& info) { return kTracks[info.param].name; }

// --- The menu's display operations -------------------------------------------

using PriceOp = void (UpgradeView::*)(float, int, bool);
using MaxOp = void (UpgradeView::*)();
const PriceOp kPriceOps[kTrackCount] = {&UpgradeView::UpgradeCapacity, &UpgradeView::UpgradeMovement,
                                        &UpgradeView::UpgradeRadius, &UpgradeView::UpgradeCatchingSpeed,
                                        &UpgradeView::UpgradeRope};
const MaxOp kMaxOps[kTrackCount] = {&UpgradeView::ReachMaxCapacity, &UpgradeView::ReachMaxMovement,
                                    &UpgradeView::ReachMaxRadius, &UpgradeView::ReachMaxCatchingSpeed,
                                    &UpgradeView::ReachMaxRope};

class MenuDisplay : public ::testing::TestWithParam<int> {};

// Each track's operations write that track's labels and button and no other's.
TEST_P(MenuDisplay, PriceThenMaximum) {
  const int t = GetParam();
  UiScene s;
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  auto others = [&] {
    std::vector<std::string> out;
    for (int o = 0; o < kTrackCount; ++o)
      if (o != t) out.insert(out.end(), {s.CostText(o), s.LevelText(o), s.Buy(o)->interactable ? "on" : "off"});
    return out;
  };
  const std::vector<std::string> before = others();

  struct Case {
    float cost;
    int level;
    bool enabled;
    const char* costText;
    const char* levelText;
  };
  // The general number format: no decimal point for whole prices, the
  // fraction when there is one, seven digits at most, exponent form from 1E+07.
  const Case cases[] = {{250, 3, true, "250", "Lv.3"},
                        {12.5f, 1, false, "12.5", "Lv.1"},
                        {1234.5678f, 7, true, "1234.568", "Lv.7"},
                        {1e7f, 12, false, "1E+07", "Lv.12"},
                        {0, 2, true, "0", "Lv.2"}};
  for (const Case& c : cases) {
    (s.menu->*kPriceOps[t])(c.cost, c.level, c.enabled);
    EXPECT_EQ(s.CostText(t), c.costText);
    EXPECT_EQ(s.LevelText(t), c.levelText);
    EXPECT_EQ(s.Buy(t)->interactable, c.enabled) << c.costText;
  }
  (s.menu->*kMaxOps[t])();
  EXPECT_EQ(s.CostText(t), "MAX!");
  EXPECT_EQ(s.LevelText(t), "Lv.2");  // left at the last level that had a price
  EXPECT_FALSE(s.Buy(t)->interactable);
  EXPECT_EQ(others(), before);
}

INSTANTIATE_TEST_SUITE_P(Tracks, MenuDisplay, ::testing::Range(0, static_cast<int>(kTrackCount)), TrackName);

// --- The tracks ----------------------------------------------------------------

// Fresh device: row 0 of every table is in force and priced, and the store
// holds all nine keys of saved progress with their defaults.
TEST(Upgrades, FreshDevice) {
  UiScene s;
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  for (int t = 0; t < kTrackCount; ++t) {
    SCOPED_TRACE(kTracks[t].name);
    const Row& r0 = s.tables[t][0];
    EXPECT_EQ(s.TrackLevel(t), 1);
    EXPECT_EQ(s.Stat(t), r0.value);
    EXPECT_EQ(s.CostText(t), Fmt(r0.cost));
    EXPECT_EQ(s.LevelText(t), "Lv.1");
    // Balance 0: only the free catching-speed row can be bought.
    EXPECT_EQ(s.Buy(t)->interactable, r0.cost == 0);
    EXPECT_EQ(s.prefs.GetInt(kTracks[t].key, -1), 1);
  }
  EXPECT_EQ(s.prefs.GetFloat("Currency", -1), 0.0f);
  EXPECT_EQ(s.prefs.GetFloat("Experience", -1), 0.0f);
  EXPECT_EQ(s.prefs.GetFloat("ReqExp", -1), 500.0f);
  EXPECT_EQ(s.prefs.GetInt("CharLevel", -1), 0);
}

struct AffordCase {
  const char* name;
  float balance;
  bool enabled[kTrackCount];  // row 0 costs 20, 25, 30, 0, 40
};

class Affordability : public ::testing::TestWithParam<AffordCase> {};

const AffordCase kAfford[] = {
    {"Zero", 0, {false, false, false, true, false}},
    {"JustShort", 24.5f, {true, false, false, true, false}},
    {"EqualCountsAsAffordable", 25, {true, true, false, true, false}},
    {"All", 40, {true, true, true, true, true}},
    {"NegativeBalanceNotEvenTheFreeRow", -5, {false, false, false, false, false}},
};

// The same at start and after any change of the balance.
TEST_P(Affordability, ButtonsEnabledExactlyWhenTheCostIsCovered) {
  const AffordCase& c = GetParam();
  for (bool atStart : {true, false}) {
    SCOPED_TRACE(atStart ? "stored balance" : "balance changed in play");
    UiScene s;
    if (atStart) s.prefs.SetFloat("Currency", c.balance);
    ASSERT_TRUE(s.Build());
    s.Steps(1);
    if (!atStart) s.currency->AddCurrency(c.balance);
    for (int t = 0; t < kTrackCount; ++t) EXPECT_EQ(s.Buy(t)->interactable, c.enabled[t]) << kTracks[t].name;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Affordability, ::testing::ValuesIn(kAfford),
                         [](const auto& info) { return std::string(info.param.name); });

// A purchase at exactly the balance leaves 0, applies row 1 and prices the next
// level, which is then out of reach; the disabled button buys nothing more.
TEST(Upgrades, PurchaseAtExactlyTheBalance) {
  UiScene s;
  s.prefs.SetFloat("Currency", 20);
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  ASSERT_TRUE(s.OpenMenu());
  ASSERT_TRUE(s.Buy(kCapacity)->Click());
  EXPECT_EQ(s.currency->GetCurrency(), 0.0f);
  EXPECT_EQ(s.prefs.GetFloat("Currency"), 0.0f);
  EXPECT_EQ(s.TrackLevel(kCapacity), 2);
  EXPECT_EQ(s.prefs.GetInt("CapacityUpg"), 2);
  EXPECT_EQ(s.Stat(kCapacity), 15.0f);
  EXPECT_EQ(s.CostText(kCapacity), "45");
  EXPECT_EQ(s.LevelText(kCapacity), "Lv.2");
  EXPECT_FALSE(s.Buy(kCapacity)->interactable);

  EXPECT_FALSE(s.Buy(kCapacity)->Click());
  EXPECT_EQ(s.TrackLevel(kCapacity), 2);
  EXPECT_EQ(s.currency->GetCurrency(), 0.0f);
}

class LastPurchase : public ::testing::TestWithParam<int> {};

// At the last row (level N) the purchase still costs row N - 1's price, but
// no row follows: the stat stays, the price turns to "MAX!" and the button
// goes off while the level label keeps "Lv.N". (Catching speed has one row:
// its fresh level is already the last.)
TEST_P(LastPurchase, PaysTheLastRowAndMaxesTheTrack) {
  const int t = GetParam();
  UiScene s;
  const int n = static_cast<int>(s.tables[t].size());
  const Row last = s.tables[t].back();
  s.prefs.SetInt(kTracks[t].key, n);
  s.prefs.SetFloat("Currency", 1000);
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  EXPECT_EQ(s.Stat(t), last.value);
  EXPECT_EQ(s.CostText(t), Fmt(last.cost));
  EXPECT_EQ(s.LevelText(t), "Lv." + std::to_string(n));
  ASSERT_TRUE(s.OpenMenu());
  ASSERT_TRUE(s.Buy(t)->Click());
  EXPECT_EQ(s.currency->GetCurrency(), 1000 - last.cost);
  EXPECT_EQ(s.TrackLevel(t), n + 1);
  EXPECT_EQ(s.prefs.GetInt(kTracks[t].key), n + 1);
  EXPECT_EQ(s.Stat(t), last.value);
  EXPECT_EQ(s.CostText(t), "MAX!");
  EXPECT_EQ(s.LevelText(t), "Lv." + std::to_string(n));
  EXPECT_FALSE(s.Buy(t)->interactable);
  // Later balance changes keep the track at its maximum.
  s.currency->AddCurrency(5000);
  EXPECT_EQ(s.CostText(t), "MAX!");
  EXPECT_FALSE(s.Buy(t)->interactable);
}

INSTANTIATE_TEST_SUITE_P(Tracks, LastPurchase, ::testing::Range(0, static_cast<int>(kTrackCount)), TrackName);

// A single free row is buyable on a fresh device with nothing in hand, and one
// purchase maxes the track without changing the stat.
TEST(Upgrades, SingleFreeRowOnAFreshDevice) {
  UiScene s;
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  ASSERT_TRUE(s.OpenMenu());
  ASSERT_TRUE(s.Buy(kCatchingSpeed)->Click());
  EXPECT_EQ(s.currency->GetCurrency(), 0.0f);
  EXPECT_EQ(s.TrackLevel(kCatchingSpeed), 2);
  EXPECT_EQ(s.Stat(kCatchingSpeed), 1.25f);
  EXPECT_EQ(s.CostText(kCatchingSpeed), "MAX!");
  EXPECT_EQ(s.LevelText(kCatchingSpeed), "Lv.1");
  EXPECT_FALSE(s.Buy(kCatchingSpeed)->interactable);
}

class MaxedAtStart : public ::testing::TestWithParam<int> {};

// A stored level past the table is the maximum. The restarted game keeps the
// stat that was paid for (the last row, not the reaper's configured value),
// labels the level with the last one that had a price instead of the scene's
// text, prices the rewarded ad with the last row, and ignores purchase events:
// nothing spent, nothing stored; only the radius track reports onReachMax.
TEST_P(MaxedAtStart, LastRowInForceAndPurchasesIgnored) {
  const int t = GetParam();
  for (int past : {1, 4}) {
    SCOPED_TRACE("stored level N + " + std::to_string(past));
    UiScene s;
    const int n = static_cast<int>(s.tables[t].size());
    const Row last = s.tables[t].back();
    s.prefs.SetInt(kTracks[t].key, n + past);
    s.prefs.SetFloat("Currency", 1000);
    ASSERT_TRUE(s.Build());
    s.Steps(1);
    EXPECT_EQ(s.Stat(t), last.value);
    EXPECT_EQ(s.CostText(t), "MAX!");
    EXPECT_EQ(s.LevelText(t), "Lv." + std::to_string(n));
    EXPECT_FALSE(s.Buy(t)->interactable);
    float prices = 0;
    for (int o = 0; o < kTrackCount; ++o) prices += o == t ? last.cost : s.tables[o][0].cost;
    EXPECT_FLOAT_EQ(s.upgrades->GetRewardedCost(), prices / 5 * 2);
    // The other tracks are as on a fresh device.
    for (int o = 0; o < kTrackCount; ++o)
      if (o != t) {
        EXPECT_EQ(s.Stat(o), s.tables[o][0].value) << kTracks[o].name;
      }

    int reachMax = 0;
    s.upgrades->onReachMax.Subscribe([&] { ++reachMax; });
    s.prefs.SetInt(kTracks[t].key, -7);  // a save would overwrite this
    ASSERT_TRUE(s.OpenMenu());
    game::UpgradeView::ActionDelegate* events[kTrackCount] = {
        &s.menu->onCapacityUpgEvent, &s.menu->onMovementUpgEvent, &s.menu->onRadiusUpgEvent,
        &s.menu->onCatchSpeedUpgEvent, &s.menu->onRopeUpgEvent};
    events[t]->Raise();
    EXPECT_EQ(s.currency->GetCurrency(), 1000.0f);
    EXPECT_EQ(s.TrackLevel(t), n + past);
    EXPECT_EQ(s.prefs.GetInt(kTracks[t].key), -7);
    EXPECT_EQ(s.Stat(t), last.value);
    EXPECT_EQ(reachMax, t == kRadius ? 1 : 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Tracks, MaxedAtStart, ::testing::Range(0, static_cast<int>(kTrackCount)), TrackName);

struct BelowOneCase {
  const char* name;
  int stored;
};

class StoredBelowOne : public ::testing::TestWithParam<BelowOneCase> {};

// A stored level below 1 (a damaged or hand-edited store) is level 1 for the
// stat, the menu and the rewarded price alike, even the lowest integer, with
// one log line that names the key; the next purchase goes on from 1 to 2.
const BelowOneCase kBelowOne[] = {{"Zero", 0}, {"MinusOne", -1}, {"Lowest", std::numeric_limits<int>::min()}};

TEST_P(StoredBelowOne, ReadAsLevelOne) {
  const BelowOneCase& c = GetParam();
  for (int t = 0; t < kTrackCount; ++t) {
    SCOPED_TRACE(kTracks[t].name);
    UiScene s;
    s.prefs.SetInt(kTracks[t].key, c.stored);
    s.prefs.SetFloat("Currency", 1000);
    ASSERT_TRUE(s.Build());
    s.Steps(1);
    const Row& r0 = s.tables[t][0];
    EXPECT_EQ(s.TrackLevel(t), 1);
    EXPECT_EQ(s.Stat(t), r0.value);
    EXPECT_EQ(s.CostText(t), Fmt(r0.cost));
    EXPECT_EQ(s.LevelText(t), "Lv.1");
    EXPECT_TRUE(s.Buy(t)->interactable);
    float prices = 0;
    for (int o = 0; o < kTrackCount; ++o) prices += s.tables[o][0].cost;
    EXPECT_FLOAT_EQ(s.upgrades->GetRewardedCost(), prices / 5 * 2);
    int lines = 0;
    const std::string expected =
        std::string("stored ") + kTracks[t].key + " " + std::to_string(c.stored) + " is below 1; read as 1";
    for (const std::string& l : s.log.Lines()) lines += l == expected;
    EXPECT_EQ(lines, 1) << expected;

    ASSERT_TRUE(s.OpenMenu());
    ASSERT_TRUE(s.Buy(t)->Click());
    EXPECT_EQ(s.TrackLevel(t), 2);
    EXPECT_EQ(s.prefs.GetInt(kTracks[t].key, -1), 2);
    EXPECT_EQ(s.currency->GetCurrency(), 1000 - r0.cost);
    if (s.tables[t].size() > 1) {
      EXPECT_EQ(s.Stat(t), s.tables[t][1].value);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, StoredBelowOne, ::testing::ValuesIn(kBelowOne),
                         [](const auto& info) { return std::string(info.param.name); });

struct RewardCase {
  const char* name;
  int levels[kTrackCount];
  float reward;
};

class RewardedCost : public ::testing::TestWithParam<RewardCase> {};

// Row 0 costs 100, 150, 250, 200, 300 and row 1 costs 10, 20, 30, 40, 50 (menu
// order: capacity, movement, radius, catching speed, ropes); a maxed track
// counts its last row.
const RewardCase kRewards[] = {
    {"CurrentPrices", {1, 1, 1, 1, 1}, 400},
    {"AllMaxed", {3, 3, 9, 3, 3}, 60},
    {"Mixed", {2, 1, 3, 1, 2}, (10 + 150 + 30 + 200 + 50) / 5.0f * 2},
};

TEST_P(RewardedCost, TwoFifthsOfTheCurrentPrices) {
  const RewardCase& c = GetParam();
  UiScene s;
  const float row0[kTrackCount] = {100, 150, 250, 200, 300};
  const float row1[kTrackCount] = {10, 20, 30, 40, 50};
  for (int t = 0; t < kTrackCount; ++t) {
    s.tables[t] = {{1, row0[t]}, {2, row1[t]}};
    s.prefs.SetInt(kTracks[t].key, c.levels[t]);
  }
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  EXPECT_FLOAT_EQ(s.upgrades->GetRewardedCost(), c.reward);
}

INSTANTIATE_TEST_SUITE_P(Table, RewardedCost, ::testing::ValuesIn(kRewards),
                         [](const auto& info) { return std::string(info.param.name); });

// Records every write to the store, in order.
class RecordingPrefs : public engine::MemoryPrefs {
 public:
  std::vector<std::pair<std::string, float>> writes;
  void SetInt(const std::string& key, int value) override {
    writes.emplace_back(key, static_cast<float>(value));
    MemoryPrefs::SetInt(key, value);
  }
  void SetFloat(const std::string& key, float value) override {
    writes.emplace_back(key, value);
    MemoryPrefs::SetFloat(key, value);
  }
};

// A purchase stores the balance, then all five levels in key order, the ones
// that did not change included.
TEST(Upgrades, PurchaseRewritesAllFiveLevelsInOrder) {
  RecordingPrefs store;  // outlives the scene
  UiScene s;
  store.SetInt("RadiusUpg", 2);
  store.SetFloat("Currency", 25);
  s.scene = std::make_unique<engine::Scene>(s.log, store, 1);
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  ASSERT_TRUE(s.OpenMenu());
  store.writes.clear();
  ASSERT_TRUE(s.Buy(kMovement)->Click());
  const std::vector<std::pair<std::string, float>> expected = {
      {"Currency", 0}, {"CapacityUpg", 1}, {"MovementUpg", 2}, {"RadiusUpg", 2}, {"CatchingSpeedUpg", 1}, {"RopeUpg", 1}};
  EXPECT_EQ(store.writes, expected);
}

// Spending raises the currency event inside the purchase: the menu is
// refreshed for the new balance while the track is still at its old level,
// and only then does the level rise.
TEST(Upgrades, SpendingRefreshesTheMenuBeforeTheLevelRises) {
  UiScene s;
  s.prefs.SetFloat("Currency", 45);
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  ASSERT_TRUE(s.OpenMenu());
  for (int t = 0; t < kTrackCount; ++t) ASSERT_TRUE(s.Buy(t)->interactable) << kTracks[t].name;

  struct Seen {
    int level;
    float stat;
    std::string cost, levelText, souls;
    bool enabled[kTrackCount];
  };
  std::vector<Seen> seen;
  s.currency->OnCurrencyChangedEvent.Subscribe([&] {
    Seen v{s.TrackLevel(kCapacity), s.Stat(kCapacity), s.CostText(kCapacity), s.LevelText(kCapacity),
           s.HudText("Souls"), {}};
    for (int t = 0; t < kTrackCount; ++t) v.enabled[t] = s.Buy(t)->interactable;
    seen.push_back(v);
  });
  ASSERT_TRUE(s.Buy(kCapacity)->Click());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].level, 1);
  EXPECT_EQ(seen[0].stat, 12.0f);
  EXPECT_EQ(seen[0].cost, "20");
  EXPECT_EQ(seen[0].levelText, "Lv.1");
  EXPECT_EQ(seen[0].souls, "25");
  // Balance 25 now: capacity (still 20) and movement (25) stay on, radius (30) and ropes (40) go off.
  const bool expected[kTrackCount] = {true, true, false, true, false};
  for (int t = 0; t < kTrackCount; ++t) EXPECT_EQ(seen[0].enabled[t], expected[t]) << kTracks[t].name;

  EXPECT_EQ(s.TrackLevel(kCapacity), 2);
  EXPECT_EQ(s.Stat(kCapacity), 15.0f);
  EXPECT_EQ(s.CostText(kCapacity), "45");
  EXPECT_EQ(s.LevelText(kCapacity), "Lv.2");
  EXPECT_FALSE(s.Buy(kCapacity)->interactable);
}

}  // namespace upgrade_test
