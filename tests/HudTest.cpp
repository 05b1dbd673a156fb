// The heads-up display and the wiring behind it: the four labels after start,
// after catches, deliveries, level-ups and purchases; the experience target
// past the last gate; the no-capacity notice and its 3 s; switching to the menu and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/Animator.h"
#include "engine/ComponentRegistry.h"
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

// The current gate's requirement; past the last gate (the fifth, left at
// level 4) that requirement plus 50000 for each level beyond it.
const TargetCase kTargets[] = {
    {"Level0", 0, 150},
    {"Level3", 3, 12000},
    {"TheLastGate", 4, 20000},
    {"PastTheLastGate", 5, 20000 + 50000},
    {"ThreeLevelsPast", 7, 20000 + 3 * 50000},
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

// A level-up moves the shown target at once: to the next gate's requirement,
// and past the last gate 50000 further.
TEST(Hud, LevelUpRefreshesLevelAndTarget) {
  struct Case {
    int level;
    float experience;
    const char* before;
    const char* atLevelUp;
  } cases[] = {
      {3, 11995, "11995/12000", "12005/20000"},
      {4, 19995, "19995/20000", "20005/70000"},
      {5, 69995, "69995/70000", "70005/120000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "from level " << c.level);
    UiScene s;
    s.prefs.SetInt("CharLevel", c.level);
    s.prefs.SetFloat("Experience", c.experience);
    s.AddHuman("H", {2, 0, 0}, {{"catchTimer", 0.04}, {"experience", 10}});
    ASSERT_TRUE(s.Build());
    s.Steps(1);
    EXPECT_EQ(s.HudText("Experience"), c.before);
    std::string levelAtLevelUp, experienceAtLevelUp;
    s.death->OnLevelUp.Subscribe([&] {
      levelAtLevelUp = s.HudText("Level");
      experienceAtLevelUp = s.HudText("Experience");
    });
    ASSERT_TRUE(s.StepUntil([&] { return s.death->GetLevel() == c.level + 1; }, 60));
    EXPECT_EQ(levelAtLevelUp, std::to_string(c.level + 1));
    EXPECT_EQ(experienceAtLevelUp, c.atLevelUp);
  }
}

// Past the last gate the level rises when the experience reaches the target the
// HUD shows, and not before: one catch short of it, then one onto it.
TEST(Hud, PastTheLastGateTheLevelRisesAtTheShownTarget) {
  UiScene s;
  s.prefs.SetInt("CharLevel", 6);
  s.prefs.SetFloat("Experience", 119990);
  s.AddHuman("A", {1.5f, 0, 0}, {{"catchTimer", 0.04}, {"experience", 5}});
  s.AddHuman("B", {0, 0, 2.5f}, {{"catchTimer", 0.04}, {"experience", 5}});
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  EXPECT_EQ(s.HudText("Experience"), "119990/120000");
  ASSERT_TRUE(s.StepUntil([&] { return s.Human("A")->isCatched; }, 60));
  EXPECT_EQ(s.death->GetLevel(), 6);
  EXPECT_EQ(s.HudText("Experience"), "119995/120000");
  ASSERT_TRUE(s.StepUntil([&] { return s.Human("B")->isCatched; }, 60));
  EXPECT_EQ(s.death->GetLevel(), 7);
  EXPECT_EQ(s.HudText("Level"), "7");
  EXPECT_EQ(s.HudText("Experience"), "120000/170000");
}

// Joins OnLevelUp at start, wherever its object stands in the scene file, and
// tells the test what it sees when its turn comes.
class LevelUpProbe : public engine::Component {
  SR_COMPONENT(LevelUpProbe)

 public:
  game::Death* death = nullptr;
  std::function<void()> onLevelUp;
  void Fields(engine::FieldVisitor& v) override { v("death", death); }
  void Start() override {
    if (death) death->OnLevelUp.Subscribe([this] { onLevelUp(); });
  }
};

// The reaper's level-up sequence hears OnLevelUp before the HUD does, whatever
// the order of their objects in the scene file: a probe that joins at start
// between them (or anywhere else) never finds the HUD written before the
// sequence has begun.
TEST(Hud, LevelUpReachesTheReapersSequenceBeforeTheHud) {
  engine::ComponentRegistry::Global().Register<LevelUpProbe>();
  struct Case {
    const char* name;
    std::vector<std::string> order;  // the first objects of the file
  } cases[] = {
      {"probe, reaper, managers", {"Probe", "Reaper", "Managers"}},
      {"reaper, probe, managers", {"Reaper", "Probe", "Managers"}},
      {"managers, probe, reaper", {"Managers", "Probe", "Reaper"}},
      {"probe, managers, reaper", {"Probe", "Managers", "Reaper"}},
      {"managers, reaper, probe", {"Managers", "Reaper", "Probe"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UiScene s;
    // The reaper's sequence plays its clip on an animator: that shows it began.
    for (uitest::json& comp : s.Object("Reaper")["components"])
      if (comp["type"] == "Controller") comp.update({{"charAnimator", "."}, {"death", "."}});
    s.Object("Reaper")["components"].push_back({{"type", "Animator"}});
    s.doc["objects"].push_back(uitest::Obj("Probe", uitest::json::array({{{"type", "LevelUpProbe"}, {"death", "Reaper"}}})));
    uitest::json objects = uitest::json::array();
    for (const std::string& n : c.order) objects.push_back(s.Object(n));
    for (const uitest::json& o : s.doc["objects"])
      if (std::find(c.order.begin(), c.order.end(), o["name"].get<std::string>()) == c.order.end()) objects.push_back(o);
    s.doc["objects"] = objects;
    ASSERT_TRUE(s.Build());
    auto* animator = s.Get<engine::Animator>("Reaper");
    auto* probe = s.Get<LevelUpProbe>("Probe");
    ASSERT_NE(animator, nullptr);
    ASSERT_NE(probe, nullptr);
    bool sequenceBegun = false, hudWritten = false;
    probe->onLevelUp = [&] {
      sequenceBegun = animator->TriggerCount("Level1") == 1;
      hudWritten = s.HudText("Level") == "1";
    };
    s.Steps(1);
    ASSERT_EQ(s.HudText("Level"), "0");
    s.death->LevelUp();
    EXPECT_TRUE(sequenceBegun || !hudWritten) << "the HUD heard of the level-up before the reaper's sequence";
    EXPECT_EQ(animator->TriggerCount("Level1"), 1);
    EXPECT_EQ(s.HudText("Level"), "1");
  }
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
