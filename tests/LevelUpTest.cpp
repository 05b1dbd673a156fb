// The reaper's level: the test after every catch, the two level-up events and
// the gate each one opens, the joystick pause of the level-up sequence,
// bumping into gates, and the gates a saved level opens at start.
#include "game/player/Death.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/Key.h"
#include "tests/TownScene.h"

namespace level_up_test {

using engine::Quat;
using engine::Vec2;
using engine::Vec3;
using towntest::PlainHuman;
using towntest::TownScene;

constexpr float kDt = 0.02f;

// Distinct distances from the reaper (nearest is roped first), none touching another.
const Vec3 kSpots[] = {{1.0f, 0, 0}, {0, 0, 1.3f}, {-1.6f, 0, 0}, {0, 0, -1.9f}, {1.6f, 0, 1.6f}, {-1.8f, 0, -1.8f}};

float Heading(const engine::Transform& t) {
  Vec3 f = t.forward();
  return std::atan2(f.x, f.z) * engine::kRad2Deg;
}
float Yaw(Quat q) {
  Vec3 f = q * Vec3::Forward();
  return std::atan2(f.x, f.z) * engine::kRad2Deg;
}

int CountLines(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  for (const std::string& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

// What the two level-up events saw, in the order they came.
struct LevelEvents {
  std::vector<int> doorOpenAt;  // the reaper's level when OnDoorOpen came
  std::vector<int> levelUpAt;   // and when OnLevelUp came
  std::vector<int> storedAt;    // "CharLevel" as OnLevelUp's first subscriber reads it

  // Subscribed before the scene starts, so ahead of every subscriber of the game.
  void Watch(TownScene& t) {
    t.death->OnDoorOpen.Subscribe([this, &t] { doorOpenAt.push_back(t.death->level); });
    t.death->OnLevelUp.Subscribe([this, &t] {
      levelUpAt.push_back(t.death->level);
      storedAt.push_back(t.prefs.GetInt("CharLevel", -1));
    });
  }
};

TEST(LevelUp, EachCatchTestsTheCurrentGateAndRisesAtMostOneLevel) {
  // Gates need 30, 60 and 100 in all; past the last gate each level needs
  // 50000 more than the one before (50100, 100100...).
  struct Case {
    const char* name;
    std::vector<float> experience;  // of each human, nearest first
    std::vector<int> levels;        // the reaper's level after each catch
  } cases[] = {
      {"small steps, equal counts", {10, 10, 10, 10, 10, 10}, {0, 0, 1, 1, 1, 2}},
      {"past two thresholds at once", {5, 200, 5, 5}, {0, 1, 2, 3}},
      {"past the last gate each level needs 50000 more", {70, 70, 70, 49880, 10, 50000}, {1, 2, 3, 3, 4, 5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TownScene t;
    for (size_t i = 0; i < c.experience.size(); ++i)
      t.extraObjects.push_back(PlainHuman("Human" + std::to_string(i), kSpots[i], c.experience[i]));
    ASSERT_TRUE(t.Build());
    LevelEvents ev;
    ev.Watch(t);

    std::vector<int> levels;
    for (int i = 0; i < 1000 && levels.size() < c.experience.size(); ++i) {
      const int before = t.death->catchCount();
      t.Steps(1);
      if (t.death->catchCount() > before) {
        ASSERT_EQ(t.death->catchCount(), before + 1);
        levels.push_back(t.death->level);
      }
    }
    EXPECT_EQ(levels, c.levels);

    // One pair of events per level, the door first while the level was still the old one.
    std::vector<int> oldLevels, newLevels;
    for (int l = 0; l < c.levels.back(); ++l) {
      oldLevels.push_back(l);
      newLevels.push_back(l + 1);
    }
    EXPECT_EQ(ev.doorOpenAt, oldLevels);
    EXPECT_EQ(ev.levelUpAt, newLevels);
    EXPECT_EQ(ev.storedAt, newLevels) << "stored before OnLevelUp's subscribers run";
    EXPECT_EQ(t.prefs.GetInt("CharLevel", -1), c.levels.back());
    for (size_t g = 0; g < t.gates.size(); ++g)
      EXPECT_EQ(t.Gate(g)->IsOpen(), static_cast<int>(g) < c.levels.back()) << "gate " << g;
  }
}

TEST(LevelUp, TheOldLevelsGateOpensWithItsSwing) {
  for (int saved : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "from level " << saved);
    TownScene t;
    t.prefs.SetInt("CharLevel", saved);
    // Exactly the requirement of the current gate after this catch.
    t.prefs.SetFloat("Experience", saved == 0 ? 20.0f : 50.0f);
    t.extraObjects.push_back(PlainHuman("Human", kSpots[0], 10));
    ASSERT_TRUE(t.Build());
    for (int i = 0; i < 200 && t.death->catchCount() == 0; ++i) t.Steps(1);
    ASSERT_EQ(t.death->catchCount(), 1);
    EXPECT_EQ(t.death->level, saved + 1);
    game::Level* gate = t.Gate(saved);
    EXPECT_TRUE(gate->IsOpen()) << "the way is free at once";
    const Quat closed = t.Leaf(saved, "LeftDoor").localRotation();
    EXPECT_TRUE(closed == Quat::Identity());
    for (size_t g = saved + 1; g < t.gates.size(); ++g) EXPECT_FALSE(t.Gate(g)->IsOpen()) << "gate " << g;

    t.log.Clear();
    t.Steps(95);  // 1.9 s: still closed
    EXPECT_TRUE(t.Leaf(saved, "LeftDoor").localRotation() == closed);
    t.Steps(70);  // past 3 s: swung
    EXPECT_EQ(CountLines(t.log.Lines(), "ondooropen"), 1);
    EXPECT_GT(CountLines(t.log.Lines(), "time: "), 40);
    EXPECT_NEAR(Yaw(t.Leaf(saved, "LeftDoor").localRotation()), 90.0f, 0.01f);
    EXPECT_NEAR(Yaw(t.Leaf(saved, "RightDoor").localRotation()), -90.0f, 0.01f);
  }
}

TEST(LevelUp, DebugExperienceCountsOnlyAtTheNextCatch) {
  TownScene t;
  // Out of reach until the test brings them in.
  t.extraObjects.push_back(PlainHuman("First", {20, 0, 0}, 1));
  t.extraObjects.push_back(PlainHuman("Second", {-20, 0, 0}, 1));
  ASSERT_TRUE(t.Build());
  t.Steps(5);
  t.scene->input().SetKey(engine::Key::L, true);
  t.Steps(1);
  t.scene->input().SetKey(engine::Key::L, false);
  EXPECT_EQ(t.experience->GetExp(), 1000.0f);
  t.Steps(100);
  EXPECT_EQ(t.death->level, 0) << "no catch, no level";

  // Far past every gate's need, yet one level per catch.
  t.Find("First")->transform().SetPosition(kSpots[0]);
  for (int i = 0; i < 200 && t.death->catchCount() == 0; ++i) t.Steps(1);
  ASSERT_EQ(t.death->catchCount(), 1);
  EXPECT_EQ(t.death->level, 1);
  t.Find("Second")->transform().SetPosition(kSpots[1]);
  for (int i = 0; i < 200 && t.death->catchCount() == 1; ++i) t.Steps(1);
  ASSERT_EQ(t.death->catchCount(), 2);
  EXPECT_EQ(t.death->level, 2);
}

// ---- the level-up sequence -------------------------------------------------

struct Sequence {
  TownScene t;
  bool Build() {
    if (!t.Build()) return false;
    t.Steps(1);
    return true;
  }
  int Trigger(const std::string& name) const { return t.animator->TriggerCount(name); }
  bool Suspended() { return !t.inputManager->isActive && !t.stick->gameObject()->activeSelf(); }
  bool Shown() { return t.inputManager->isActive && t.stick->gameObject()->activeSelf(); }
};

TEST(LevelUpSequence, LevelsOneToFourPlayTheirClipAndPauseTheJoystickForFourSeconds) {
  for (int level = 1; level <= 6; ++level) {
    SCOPED_TRACE(testing::Message() << "to level " << level);
    Sequence s;
    ASSERT_TRUE(s.Build());
    TownScene& t = s.t;
    t.death->level = level - 1;
    t.death->LevelUp();
    ASSERT_EQ(t.death->level, level);
    for (int n = 1; n <= 4; ++n) {
      EXPECT_EQ(s.Trigger("Level" + std::to_string(n)), n == level ? 1 : 0) << "Level" << n;
    }
    const bool pauses = level <= 4;
    EXPECT_EQ(s.Suspended(), pauses);

    // The player pushes the stick throughout (west, where nothing is in the way).
    t.stick->SetInput({-1, 0});
    const Vec3 at = t.death->transform().position();
    const float heading = Heading(t.death->transform());
    t.Steps(199);
    if (pauses) {
      EXPECT_TRUE(s.Suspended());
      EXPECT_EQ(t.inputManager->GetInput(), Vec2{});
      EXPECT_EQ(t.death->transform().position(), at) << "stands";
      EXPECT_EQ(Heading(t.death->transform()), heading) << "does not turn";
      EXPECT_FALSE(t.animator->GetBool("isRunning"));
      EXPECT_EQ(s.Trigger("Idle"), 0);
    } else {
      EXPECT_TRUE(s.Shown());
      EXPECT_LT(t.death->transform().position().x, at.x - 10.0f) << "steers as ever";
      EXPECT_TRUE(t.animator->GetBool("isRunning"));
    }
    t.Steps(2);
    EXPECT_EQ(s.Trigger("Idle"), pauses ? 1 : 0);
    EXPECT_TRUE(s.Shown());
    if (pauses) {
      EXPECT_EQ(t.stick->value(), Vec2{}) << "shown from rest";
      EXPECT_EQ(t.controller->input, Vec2{});
      t.stick->SetInput({0, 1});
      t.Steps(5);
      EXPECT_GT(t.death->transform().position().z, at.z + 0.4f) << "steers again";
    }
  }
}

TEST(LevelUpSequence, TheFirstOfTwoOverlappingSequencesShowsTheJoystickAgain) {
  Sequence s;
  ASSERT_TRUE(s.Build());
  TownScene& t = s.t;
  t.death->LevelUp();
  t.Steps(100);  // 2 s
  t.death->LevelUp();
  EXPECT_EQ(s.Trigger("Level1"), 1);
  EXPECT_EQ(s.Trigger("Level2"), 1);
  EXPECT_TRUE(s.Suspended());
  t.Steps(101);  // past 4 s from the first
  EXPECT_EQ(s.Trigger("Idle"), 1);
  EXPECT_TRUE(s.Shown()) << "while the second still waits";
  t.stick->SetInput({-1, 0});
  t.Steps(50);
  EXPECT_TRUE(s.Shown());
  EXPECT_LT(t.death->transform().position().x, -4.0f);
  t.Steps(60);  // past 4 s from the second
  EXPECT_EQ(s.Trigger("Idle"), 2);
  EXPECT_TRUE(s.Shown());
}

// ---- gates at the reaper -----------------------------------------------------

TEST(LevelUpGates, BumpingALockedGateShowsItsNoticeAndAnOpenOneLetsThrough) {
  for (int saved : {0, 1}) {
    SCOPED_TRACE(testing::Message() << "saved level " << saved);
    TownScene t;
    t.prefs.SetInt("CharLevel", saved);
    ASSERT_TRUE(t.Build());
    t.Steps(1);
    // Straight north into gate 0 (level 1), whose face is 5.5 ahead.
    t.stick->SetInput({0, 1});
    t.Steps(100);
    const float z = t.death->transform().position().z;
    if (saved == 0) {
      EXPECT_NEAR(z, 5.0f, 0.05f) << "held at the gate";
      EXPECT_TRUE(t.Notice(0)->activeSelf());
      t.Steps(160);
      EXPECT_FALSE(t.Notice(0)->activeSelf()) << "shown for 3 s";
    } else {
      EXPECT_GT(z, 9.0f) << "through the open gate";
      EXPECT_FALSE(t.Notice(0)->activeSelf());
    }
    for (size_t g = 1; g < t.gates.size(); ++g) EXPECT_FALSE(t.Notice(g)->activeSelf());
  }
}

TEST(LevelUpGates, ASavedLevelOpensItsGatesAtStartWithoutTheSwing) {
  for (int saved : {0, 1, 2, 3, 7}) {
    SCOPED_TRACE(testing::Message() << "saved level " << saved);
    TownScene t;
    t.prefs.SetInt("CharLevel", saved);
    ASSERT_TRUE(t.Build());
    EXPECT_EQ(t.death->level, saved);
    t.Steps(1);
    for (size_t g = 0; g < t.gates.size(); ++g) {
      SCOPED_TRACE(testing::Message() << "gate " << g);
      const bool open = static_cast<int>(g) < saved;
      EXPECT_EQ(t.Gate(g)->IsOpen(), open);
      EXPECT_TRUE(t.Leaf(g, "LeftDoor").localRotation() == (open ? Quat::Euler(0, 90, 0) : Quat::Identity()));
      EXPECT_TRUE(t.Leaf(g, "RightDoor").localRotation() == (open ? Quat::Euler(0, -90, 0) : Quat::Identity()));
    }
    EXPECT_EQ(t.manager->GetLevel(), t.Gate(std::min<size_t>(saved, t.gates.size() - 1)));
    t.Steps(200);
    EXPECT_EQ(CountLines(t.log.Lines(), "time: "), 0);
    EXPECT_EQ(CountLines(t.log.Lines(), "ondooropen"), 0);
    EXPECT_EQ(t.death->level, saved);
  }
}

}  // namespace level_up_test
