// Saved progress and the two running totals: defaults and loading, the order of
// change event and store write, the debug shortcuts, and "ReqExp".
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "engine/Key.h"
#include "engine/Prefs.h"
#include "tests/CatchScene.h"
#include "tests/CaseName.h"

namespace economy_test {

using test::operator<<;

using catchtest::CatchScene;

// The keys owned by the reaper and the two managers. The upgrade tracks' keys
// belong to the upgrade component, which this scene does not carry.
TEST(SavedProgress, FreshStoreHoldsTheReaperAndManagerKeys) {
  CatchScene s;
  ASSERT_TRUE(s.Build());
  EXPECT_EQ(s.currency->GetCurrency(), 0.0f);
  EXPECT_EQ(s.experience->GetExp(), 0.0f);
  EXPECT_EQ(s.experience->GetReqExp(), 500.0f);
  EXPECT_EQ(s.death->GetLevel(), 0);
  for (const char* key : {"Currency", "Experience", "ReqExp", "CharLevel"}) EXPECT_TRUE(s.prefs.HasKey(key)) << key;
  // Each kind as read: the floats are not readable as integers and the level is
  // not readable as a float (the other kind gives the default).
  EXPECT_EQ(s.prefs.GetFloat("Currency", -1), 0.0f);
  EXPECT_EQ(s.prefs.GetInt("Currency", -1), -1);
  EXPECT_EQ(s.prefs.GetFloat("Experience", -1), 0.0f);
  EXPECT_EQ(s.prefs.GetFloat("ReqExp", -1), 500.0f);
  EXPECT_EQ(s.prefs.GetInt("CharLevel", -1), 0);
  EXPECT_EQ(s.prefs.GetFloat("CharLevel", -1), -1.0f);
}

// Stored values win over the defaults and over the values set on the scene objects.
TEST(SavedProgress, StoredValuesAreLoaded) {
  CatchScene s;
  s.prefs.SetFloat("Currency", 12.5f);
  s.prefs.SetFloat("Experience", 40.0f);
  s.prefs.SetFloat("ReqExp", 900.0f);
  s.prefs.SetInt("CharLevel", 3);
  s.doc["objects"][1]["components"][0]["currency"] = 77;
  s.doc["objects"][1]["components"][1]["experience"] = 66;
  s.doc["objects"][1]["components"][1]["reqExp"] = 55;
  s.DeathData()["level"] = 9;
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  EXPECT_EQ(s.currency->GetCurrency(), 12.5f);
  EXPECT_EQ(s.experience->GetExp(), 40.0f);
  EXPECT_EQ(s.experience->GetReqExp(), 900.0f);
  EXPECT_EQ(s.death->GetLevel(), 3);
  EXPECT_EQ(s.prefs.GetFloat("Currency"), 12.5f);
  EXPECT_EQ(s.prefs.GetInt("CharLevel"), 3);
}

// Each manager raises its change event once at start, even with nothing changed.
TEST(Totals, ChangeEventOnceAtStart) {
  CatchScene s;
  ASSERT_TRUE(s.Build());
  int currencyEvents = 0, expEvents = 0;
  s.currency->OnCurrencyChangedEvent.Subscribe([&] { ++currencyEvents; });
  s.experience->OnExpChangedEvent.Subscribe([&] { ++expEvents; });
  s.Steps(10);
  EXPECT_EQ(currencyEvents, 1);
  EXPECT_EQ(expEvents, 1);
}

struct ChangeCase {
  const char* name;
  const char* key;
  float before;
  float amount;
  float after;
  bool currency;  // else experience
  bool spend;
};

class TotalChange : public ::testing::TestWithParam<ChangeCase> {};

// Field, event, store: a subscriber sees the new total through the getter and
// the old one in the store, and the store is written after it, also for 0 and
// for spending past the balance (which stores the negative value).
const ChangeCase kChanges[] = {
    {"AddCurrencyZero", "Currency", 5, 0, 5, true, false},
    {"AddCurrency", "Currency", 5, 3, 8, true, false},
    {"SpendCurrencyPastTheBalance", "Currency", 5, 8, -3, true, true},
    {"AddExp", "Experience", 10, 2.5f, 12.5f, false, false},
    {"SpendExpPastTheTotal", "Experience", 10, 20, -10, false, true},
};

TEST_P(TotalChange, EventRunsBeforeTheStoreWrite) {
  const ChangeCase& c = GetParam();
  CatchScene s;
  s.prefs.SetFloat(c.key, c.before);
  ASSERT_TRUE(s.Build());
  s.Steps(1);  // past the start-time event
  std::function<float()> get = [&] { return c.currency ? s.currency->GetCurrency() : s.experience->GetExp(); };
  int events = 0;
  float seenTotal = 0, seenStored = 0;
  auto probe = [&] {
    ++events;
    seenTotal = get();
    seenStored = s.prefs.GetFloat(c.key);
    // Anything left here must be overwritten by the operation's own write.
    s.prefs.SetFloat(c.key, 999.0f);
  };
  if (c.currency)
    s.currency->OnCurrencyChangedEvent.Subscribe(probe);
  else
    s.experience->OnExpChangedEvent.Subscribe(probe);

  if (c.currency)
    c.spend ? s.currency->SpendCurrency(c.amount) : s.currency->AddCurrency(c.amount);
  else
    c.spend ? s.experience->SpendExp(c.amount) : s.experience->AddExp(c.amount);

  EXPECT_EQ(events, 1);
  EXPECT_EQ(seenTotal, c.after);
  EXPECT_EQ(seenStored, c.before);
  EXPECT_EQ(s.prefs.GetFloat(c.key), c.after);
  EXPECT_EQ(get(), c.after);
}

INSTANTIATE_TEST_SUITE_P(Table, TotalChange, ::testing::ValuesIn(kChanges),
                         [](const auto& info) { return std::string(info.param.name); });

struct ShortcutCase {
  const char* name;
  engine::Key key;
  const char* storeKey;
  bool currency;
};

class DebugShortcut : public ::testing::TestWithParam<ShortcutCase> {};

const ShortcutCase kShortcuts[] = {{"C", engine::Key::C, "Currency", true},
                                   {"L", engine::Key::L, "Experience", false}};

// A press adds exactly 1000 once, however long the key is held; the next press adds again.
TEST_P(DebugShortcut, AddsOncePerPress) {
  const ShortcutCase& c = GetParam();
  CatchScene s;
  s.prefs.SetFloat(c.storeKey, 0.5f);
  ASSERT_TRUE(s.Build());
  auto total = [&] { return c.currency ? s.currency->GetCurrency() : s.experience->GetExp(); };
  s.Steps(2);
  s.scene->input().SetKey(c.key, true);
  s.Steps(5);
  EXPECT_EQ(total(), 1000.5f);
  EXPECT_EQ(s.prefs.GetFloat(c.storeKey), 1000.5f);
  s.scene->input().SetKey(c.key, false);
  s.Steps(1);
  s.scene->input().SetKey(c.key, true);
  s.Steps(1);
  s.scene->input().SetKey(c.key, false);
  s.Steps(3);
  EXPECT_EQ(total(), 2000.5f);
  EXPECT_EQ(s.prefs.GetFloat(c.storeKey), 2000.5f);
}

INSTANTIATE_TEST_SUITE_P(Table, DebugShortcut, ::testing::ValuesIn(kShortcuts),
                         [](const auto& info) { return std::string(info.param.name); });

// "ReqExp" keeps its first value whatever happens to the experience.
TEST(SavedProgress, ReqExpIsNeverRewritten) {
  CatchScene s;
  s.prefs.SetFloat("ReqExp", 750.0f);
  s.AddHuman("H", {2, 0, 0}, {{"catchTimer", 0.04}, {"experience", 600}});
  ASSERT_TRUE(s.Build());
  ASSERT_TRUE(s.StepUntil([&] { return s.Human("H")->isCatched; }, 30));
  s.experience->SpendExp(100);
  s.scene->input().SetKey(engine::Key::L, true);
  s.Steps(2);
  EXPECT_EQ(s.experience->GetExp(), 1500.0f);
  EXPECT_EQ(s.prefs.GetFloat("ReqExp"), 750.0f);
  EXPECT_EQ(s.experience->GetReqExp(), 750.0f);
}

// A fractional balance is stored and comes back with its fraction in the next run.
TEST(SavedProgress, FractionalBalanceRoundTrips) {
  CatchScene s;
  ASSERT_TRUE(s.Build());
  s.currency->AddCurrency(0.1f);
  s.currency->AddCurrency(12.3f);
  const float balance = s.currency->GetCurrency();
  ASSERT_NE(balance, static_cast<float>(static_cast<int>(balance)));

  s.scene = std::make_unique<engine::Scene>(s.log, s.prefs, 2);
  ASSERT_TRUE(s.Build());
  EXPECT_EQ(s.currency->GetCurrency(), balance);
  EXPECT_EQ(s.prefs.GetFloat("Currency"), balance);
}

}  // namespace economy_test
