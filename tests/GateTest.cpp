// A gate on its own: its start log line, opening at once for a reached level,
// the delayed door swing of a level-up, and the level-required notice.
#include "game/levels/Level.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Collider.h"
#include "tests/TestScene.h"

namespace gate_test {

using engine::Quat;
using engine::Vec3;
using nlohmann::json;

json Deg(Vec3 v) { return json::array({v.x, v.y, v.z}); }

// Degrees about the vertical axis of a rotation that has no other part.
float Yaw(Quat q) {
  Vec3 f = q * Vec3::Forward();
  return std::atan2(f.x, f.z) * engine::kRad2Deg;
}

// A gate of level 2 under a parent, with its two leaves and its notice.
struct GateScene : test::TestScene {
  float parentYaw = 0.0f;
  float gateYaw = 0.0f;
  Vec3 leftClosed{0, 0, 0};
  Vec3 rightClosed{0, 0, 0};

  bool Build() {
    json doc = {
        {"layers", {"Default", "Wall"}},
        {"objects",
         {{{"name", "Gates"},
           {"rotation", Deg({0, parentYaw, 0})},
           {"children",
            {{{"name", "GateA"},
              {"position", Deg({0, 0, 10})},
              {"rotation", Deg({0, gateYaw, 0})},
              {"components",
               {{{"type", "Collider"}, {"shape", "box"}, {"size", Deg({6, 1, 1})}, {"layer", "Wall"}},
                {{"type", "Level"},
                 {"nextReqExp", 150},
                 {"level", 2},
                 {"boxCollider", "."},
                 {"levelRequired", "UI/Notice"},
                 {"leftDoor", "./LeftDoor"},
                 {"rightDoor", "./RightDoor"}}}},
              {"children",
               {{{"name", "LeftDoor"}, {"position", Deg({-3, 0, 0})}, {"rotation", Deg(leftClosed)}},
                {{"name", "RightDoor"}, {"position", Deg({3, 0, 0})}, {"rotation", Deg(rightClosed)}}}}}}}},
          {{"name", "UI"},
           {"children", {{{"name", "Notice"}, {"active", false}, {"components", {{{"type", "Image"}}}}}}}}}}};
    if (!Load(doc.dump())) return false;
    gate = Get<game::Level>("Gates/GateA");
    collider = Get<engine::Collider>("Gates/GateA");
    left = &Find("Gates/GateA/LeftDoor")->transform();
    right = &Find("Gates/GateA/RightDoor")->transform();
    notice = Find("UI/Notice");
    if (!gate || !collider || !notice) return false;
    gate->onDoorOpen.Subscribe([this] { ++doorOpenEvents; });
    gate->onUnlock.Subscribe([this] { ++unlockEvents; });
    return true;
  }
  // Past the start (and its log line), with an empty log.
  bool BuildStarted() {
    if (!Build()) return false;
    Steps(1);
    log.Clear();
    return true;
  }

  game::Level* gate = nullptr;
  engine::Collider* collider = nullptr;
  engine::Transform* left = nullptr;
  engine::Transform* right = nullptr;
  engine::GameObject* notice = nullptr;
  int doorOpenEvents = 0;
  int unlockEvents = 0;
};

TEST(GateStart, LogsTheLeftLeafsWorldAndLocalRotationAndTheGateName) {
  struct Case {
    const char* name;
    float parentYaw, gateYaw;
    Vec3 leftClosed;
    const char* line;
  } cases[] = {
      {"no rotation", 0, 0, {0, 0, 0}, "left door(0.00, 0.00, 0.00) (0.00, 0.00, 0.00) GateA"},
      {"turned gate", 0, 90, {0, 30, 0}, "left door(0.00, 120.00, 0.00) (0.00, 30.00, 0.00) GateA"},
      {"turned parent and gate", 45, 45, {0, 15, 0}, "left door(0.00, 105.00, 0.00) (0.00, 15.00, 0.00) GateA"},
      // Euler angles come out in [0, 360).
      {"negative leaf angle", 0, 0, {0, -30, 0}, "left door(0.00, 330.00, 0.00) (0.00, 330.00, 0.00) GateA"},
      {"tilted leaf", 0, 90, {20, 0, 0}, "left door(20.00, 90.00, 0.00) (20.00, 0.00, 0.00) GateA"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GateScene g;
    g.parentYaw = c.parentYaw;
    g.gateYaw = c.gateYaw;
    g.leftClosed = c.leftClosed;
    ASSERT_TRUE(g.Build());
    g.Steps(1);
    EXPECT_EQ(g.log.Lines(), std::vector<std::string>{c.line});
    g.Steps(10);
    EXPECT_EQ(g.log.Lines().size(), 1u) << "only at start";
  }
}

TEST(GateUnlock, AReachedLevelOpensAtOnceWithoutSwingOrLog) {
  struct Case {
    const char* name;
    int reaperLevel;
    bool opens;
  } cases[] = {
      {"one below", 1, false},
      {"far below", 0, false},
      {"equal", 2, true},
      {"above", 5, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GateScene g;
    g.leftClosed = {10, 20, 5};
    g.rightClosed = {0, -15, 0};
    ASSERT_TRUE(g.BuildStarted());
    const Quat leftClosed = g.left->localRotation();
    const Quat rightClosed = g.right->localRotation();

    g.gate->UnlockLevel(c.reaperLevel);
    EXPECT_EQ(g.collider->enabled(), !c.opens);
    EXPECT_EQ(g.gate->IsOpen(), c.opens);
    // The open rotations are fixed, whatever the closed ones were.
    EXPECT_TRUE(g.left->localRotation() == (c.opens ? Quat::Euler(0, 90, 0) : leftClosed));
    EXPECT_TRUE(g.right->localRotation() == (c.opens ? Quat::Euler(0, -90, 0) : rightClosed));

    // Nothing follows: no delayed swing, no log, no event.
    const Quat leftNow = g.left->localRotation();
    g.Steps(200);
    EXPECT_TRUE(g.left->localRotation() == leftNow);
    EXPECT_TRUE(g.log.Lines().empty());
    EXPECT_EQ(g.doorOpenEvents, 0);
    EXPECT_EQ(g.unlockEvents, 0);
    EXPECT_FALSE(g.notice->activeSelf());
  }
}

// The rotation nlerp(from, to, t) gives for two turns about the vertical axis.
float NlerpYaw(float fromDeg, float toDeg, float t) {
  float a = fromDeg * engine::kDeg2Rad / 2, b = toDeg * engine::kDeg2Rad / 2;
  return 2.0f * std::atan2((1 - t) * std::sin(a) + t * std::sin(b), (1 - t) * std::cos(a) + t * std::cos(b)) *
         engine::kRad2Deg;
}

TEST(GateSwing, FreesTheWayAtOnceAndSwingsTheLeavesTwoSecondsLater) {
  struct Case {
    const char* name;
    float dt;
    int passes;  // until the timer reaches the one-second duration
  } cases[] = {
      // 0.25 lands exactly on 1: that step ends the swing, with a last fraction of 0.75.
      {"quarter-second steps", 0.25f, 4},
      {"0.02 s steps", 0.02f, 51},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GateScene g;
    ASSERT_TRUE(g.Build());
    g.scene->time().SetFixedDeltaTime(c.dt);
    g.Steps(1);
    g.log.Clear();
    const Quat leftClosed = g.left->localRotation();
    const double t0 = g.scene->time().frameTime();

    g.gate->NewLevel();
    EXPECT_FALSE(g.collider->enabled()) << "the way is free at once";
    // Still for two seconds.
    while (g.scene->time().frameTime() + c.dt < t0 + 2.0 - 1e-4) {
      g.Steps(1);
      ASSERT_TRUE(g.left->localRotation() == leftClosed) << "moved at " << g.scene->time().frameTime() - t0;
      ASSERT_TRUE(g.log.Lines().empty());
    }

    // Every pass logs the timer after adding the step; the swing then ends.
    std::vector<float> timers;
    std::vector<float> leftYaws;
    double endedAt = -1;
    for (int i = 0; i < 400 && endedAt < 0; ++i) {
      g.Steps(1);
      for (const std::string& line : g.log.Lines()) {
        if (line.rfind("time: ", 0) == 0) {
          timers.push_back(std::strtof(line.c_str() + 6, nullptr));
          leftYaws.push_back(Yaw(g.left->localRotation()));
        } else if (line == "ondooropen") {
          endedAt = g.scene->time().frameTime() - t0;
        } else {
          ADD_FAILURE() << "unexpected line " << line;
        }
      }
      g.log.Clear();
    }
    ASSERT_GT(endedAt, 0.0);
    ASSERT_EQ(static_cast<int>(timers.size()), c.passes);
    EXPECT_GE(timers.back(), 1.0f);
    EXPECT_LT(timers[timers.size() - 2], 1.0f);
    EXPECT_EQ(g.doorOpenEvents, 1);
    EXPECT_NEAR(endedAt, 2.0 + c.passes * c.dt, 1.5 * c.dt);
    // The first pass, at timer 0, does not move the leaves.
    EXPECT_NEAR(leftYaws.front(), 0.0f, 1e-4f);

    if (c.dt == 0.25f) {
      EXPECT_EQ(timers, (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
      // Each pass closes its fraction of what is left, so the leaves stop short.
      float leftYaw = 0, rightYaw = 0;
      for (float t : {0.0f, 0.25f, 0.5f, 0.75f}) {
        leftYaw = NlerpYaw(leftYaw, 90, t);
        rightYaw = NlerpYaw(rightYaw, -90, t);
      }
      EXPECT_NEAR(Yaw(g.left->localRotation()), leftYaw, 0.01f);
      EXPECT_NEAR(Yaw(g.right->localRotation()), rightYaw, 0.01f);
      EXPECT_LT(leftYaw, 89.0f);
    } else {
      EXPECT_NEAR(Yaw(g.left->localRotation()), 90.0f, 0.01f);
      EXPECT_NEAR(Yaw(g.right->localRotation()), -90.0f, 0.01f);
    }
    // And they rest there.
    const Quat done = g.left->localRotation();
    g.Steps(50);
    EXPECT_TRUE(g.left->localRotation() == done);
    EXPECT_EQ(g.doorOpenEvents, 1);
  }
}

TEST(GateNotice, ShowsOnlyBelowTheGatesLevel) {
  struct Case {
    int reaperLevel;
    bool shows;
  } cases[] = {{0, true}, {1, true}, {2, false}, {4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "reaper level " << c.reaperLevel);
    GateScene g;
    ASSERT_TRUE(g.BuildStarted());
    g.gate->CheckLevel(c.reaperLevel);
    EXPECT_EQ(g.notice->activeSelf(), c.shows);
    // A bump never opens anything.
    EXPECT_TRUE(g.collider->enabled());
    g.Steps(10);
    EXPECT_EQ(g.notice->activeSelf(), c.shows);
  }
}

TEST(GateNotice, TheFirstOfTwoBumpsHidesItThreeSecondsAfterItself) {
  GateScene g;
  ASSERT_TRUE(g.BuildStarted());
  const double t0 = g.scene->time().frameTime();
  auto elapsed = [&] { return g.scene->time().frameTime() - t0; };
  g.gate->CheckLevel(1);
  g.Steps(100);  // 2 s
  ASSERT_TRUE(g.notice->activeSelf());
  g.gate->CheckLevel(1);
  while (g.notice->activeSelf() && elapsed() < 10) g.Steps(1);
  EXPECT_NEAR(elapsed(), 3.0, 0.03);
  // The second bump's own end, at 5 s, finds it hidden and leaves it so.
  g.Steps(150);
  EXPECT_FALSE(g.notice->activeSelf());
}

}  // namespace gate_test
