// The heads-up display and the wiring behind it: the four labels after start,
// after catches, deliveries, level-ups and purchases; the experience target
// past level 4; the no-capacity notice and its 3 s; switching to the menu and back.
#include <gtest/gtest.h>

#include <string>

#include "engine/Text.h"
#include "tests/UiScene.h"
#include "tests/CaseName.h"

namespace hud_test {

using test::operator<<;

using uitest::kGateReqExp;
using uitest::UiScene;

std::string Fmt(float v) { return engine::FormatFloat(v); }

TEST(Hud, FreshDeviceLabels) {
  UiScene s;
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  EXPECT_EQ(s.views->current(), s.hud);
  EXPECT_EQ(s.HudText("Experience"), "0/" + Fmt(kGateReqExp[0]));
  EXPECT_EQ(s.HudText("Level"), "0");
  EXPECT_EQ(s.HudText("Souls"), "0");
  // The maximum is the capacity table's first value, not the reaper's configured 10.
  EXPECT_EQ(s.HudText("Capacity"), "0/" + Fmt(s.tables[uitest::kCapacity][0].value));
  EXPECT_FALSE(s.Notice()->activeSelf());
}

// Handlers run inside the raising call: a subscriber that joins after the
// wiring sees the labels already refreshed.
TEST(Hud, CatchThenDeliveryRefreshLoadExperienceAndBalance) {
  UiScene s;
  s.AddHuman("H", {2, 0, 0}, {{"catchTimer", 0.04}, {"capacity", 2}, {"soul", 3}, {"experience", 10}});
  ASSERT_TRUE(s.Build());
  s.Steps(1);  // the wiring subscribes at start
  std::string capacityAtCatch, experienceAtCatch, soulsAtCatch;
  s.death->OnCatchEvent.Subscribe([&] {
    capacityAtCatch = s.HudText("Capacity");
    experienceAtCatch = s.HudText("Experience");
    soulsAtCatch = s.HudText("Souls");
  });
  ASSERT_TRUE(s.StepUntil([&] { return s.Human("H")->isCatched; }, 60));
  EXPECT_EQ(capacityAtCatch, "2/12");
  EXPECT_EQ(experienceAtCatch, "10/150");
  EXPECT_EQ(soulsAtCatch, "0");  // nothing delivered yet

  std::string capacityAtDelivery, soulsAtDelivery;
  s.death->onDeliverEvent.Subscribe([&] {
    capacityAtDelivery = s.HudText("Capacity");
    soulsAtDelivery = s.HudText("Souls");
  });
  s.Place("Reaper", uitest::kHouse);
  s.Steps(3);
  EXPECT_EQ(capacityAtDelivery, "0/12");
  EXPECT_EQ(soulsAtDelivery, "3");
  EXPECT_EQ(s.HudText("Capacity"), "0/12");
  EXPECT_EQ(s.HudText("Souls"), "3");
  EXPECT_EQ(s.HudText("Experience"), "10/150");
}

struct TargetCase {
  const char* name;
  int level;
  float target;
};

class ExperienceTarget : public ::testing::TestWithParam<TargetCase> {};

// The current gate's requirement, plus 50000 on screen from level 4 on; past
// the last gate the last requirement stays.
const TargetCase kTargets[] = {
    {"Level0", 0, 150},
    {"Level3", 3, 12000},
    {"Level4", 4, 20000 + 50000},
    {"PastTheLastGate", 7, 20000 + 50000},
};

TEST_P(ExperienceTarget, AtStart) {
  const TargetCase& c = GetParam();
  UiScene s;
  s.prefs.SetInt("CharLevel", c.level);
  s.prefs.SetFloat("Experience", 42);
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  EXPECT_EQ(s.HudText("Experience"), "42/" + Fmt(c.target));
  EXPECT_EQ(s.HudText("Level"), std::to_string(c.level));
}

INSTANTIATE_TEST_SUITE_P(Table, ExperienceTarget, ::testing::ValuesIn(kTargets),
                         [](const auto& info) { return std::string(info.param.name); });

// Rising from 3 to 4 moves the shown target to the next gate's plus 50000 at once.
TEST(Hud, LevelUpRefreshesLevelAndTarget) {
  UiScene s;
  s.prefs.SetInt("CharLevel", 3);
  s.prefs.SetFloat("Experience", 11995);
  s.AddHuman("H", {2, 0, 0}, {{"catchTimer", 0.04}, {"experience", 10}});
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  EXPECT_EQ(s.HudText("Experience"), "11995/12000");
  std::string levelAtLevelUp, experienceAtLevelUp;
  s.death->OnLevelUp.Subscribe([&] {
    levelAtLevelUp = s.HudText("Level");
    experienceAtLevelUp = s.HudText("Experience");
  });
  ASSERT_TRUE(s.StepUntil([&] { return s.death->GetLevel() == 4; }, 60));
  EXPECT_EQ(levelAtLevelUp, "4");
  EXPECT_EQ(experienceAtLevelUp, "12005/70000");
}

// The purchase handler runs before the wiring's refresh of the capacity text,
// so the HUD already shows the new maximum while the menu is still open.
TEST(Hud, CapacityPurchaseShowsTheNewMaximumAtOnce) {
  UiScene s;
  s.prefs.SetFloat("Currency", 20);
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  ASSERT_TRUE(s.OpenMenu());
  ASSERT_TRUE(s.Buy(uitest::kCapacity)->Click());
  EXPECT_EQ(s.views->current(), s.menu);
  EXPECT_FALSE(s.hud->IsShown());
  EXPECT_EQ(s.HudText("Capacity"), "0/15");
  EXPECT_EQ(s.HudText("Souls"), "0");
}

// A rope dropped because the soul would not fit raises the notice.
TEST(NoCapacityNotice, ShownWhenASoulDoesNotFit) {
  UiScene s;
  s.AddHuman("Big", {2, 0, 0}, {{"catchTimer", 5}, {"capacity", 20}});
  ASSERT_TRUE(s.Build());
  ASSERT_TRUE(s.StepUntil([&] { return s.rec.Count("onFullCapacity") > 0; }, 60));
  EXPECT_TRUE(s.Notice()->activeInHierarchy());
}

// Shown for 3 s from the first event; a second one 2 s in neither restarts nor
// prolongs it, nor leaves a timer of its own that would cut short the next notice.
TEST(NoCapacityNotice, ShownForThreeSecondsFromTheFirstEvent) {
  UiScene s;
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  s.death->onFullCapacity.Raise();
  EXPECT_TRUE(s.Notice()->activeInHierarchy());
  s.Steps(100);  // 2 s
  s.death->onFullCapacity.Raise();
  s.Steps(45);  // 2.9 s
  EXPECT_TRUE(s.Notice()->activeInHierarchy());
  s.Steps(10);  // 3.1 s
  EXPECT_FALSE(s.Notice()->activeSelf());
  s.Steps(20);  // 3.5 s
  s.death->onFullCapacity.Raise();
  s.Steps(145);  // 6.4 s, past the 5 s a timer of the second event would end at
  EXPECT_TRUE(s.Notice()->activeInHierarchy());
  s.Steps(10);
  EXPECT_FALSE(s.Notice()->activeSelf());
}

// The notice's routine belongs to the HUD and keeps running while the HUD is
// hidden: leaving for the menu does not leave the notice up for good, and an
// event while the menu is open starts a notice that is gone 3 s later.
TEST(NoCapacityNotice, RunsOnWhileTheHudIsHidden) {
  UiScene s;
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  s.death->onFullCapacity.Raise();
  s.Steps(50);
  ASSERT_TRUE(s.OpenMenu());
  s.Steps(104);  // 3.1 s after the event
  EXPECT_FALSE(s.Notice()->activeSelf());
  ASSERT_TRUE(s.CloseMenu());
  EXPECT_FALSE(s.Notice()->activeInHierarchy());

  ASSERT_TRUE(s.OpenMenu());
  s.death->onFullCapacity.Raise();
  EXPECT_TRUE(s.Notice()->activeSelf());
  EXPECT_FALSE(s.Notice()->activeInHierarchy());
  s.Steps(50);
  ASSERT_TRUE(s.CloseMenu());
  EXPECT_TRUE(s.Notice()->activeInHierarchy());
  s.Steps(104);  // 3.1 s after the event
  EXPECT_FALSE(s.Notice()->activeSelf());
}

// HUD current -> menu current (HUD pushed and hidden) -> HUD current (menu
// pushed and hidden); labels written meanwhile are there when the HUD returns.
TEST(ScreenWiring, MenuAndBack) {
  UiScene s;
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  EXPECT_EQ(s.views->historySize(), 0u);

  ASSERT_TRUE(s.OpenMenu());
  EXPECT_FALSE(s.hud->IsShown());
  EXPECT_TRUE(s.menu->IsShown());
  EXPECT_EQ(s.views->historySize(), 1u);
  EXPECT_EQ(s.views->historyTop(), s.hud);

  s.currency->AddCurrency(7);
  s.experience->AddExp(30);  // shown at the next catch or level-up, not now
  EXPECT_EQ(s.HudText("Souls"), "7");

  ASSERT_TRUE(s.CloseMenu());
  EXPECT_TRUE(s.hud->IsShown());
  EXPECT_FALSE(s.menu->IsShown());
  EXPECT_EQ(s.views->historySize(), 2u);
  EXPECT_EQ(s.views->historyTop(), s.menu);
  EXPECT_EQ(s.HudText("Souls"), "7");
  EXPECT_EQ(s.HudText("Experience"), "0/150");

  ASSERT_TRUE(s.OpenMenu());
  EXPECT_EQ(s.views->historySize(), 3u);
}

}  // namespace hud_test
