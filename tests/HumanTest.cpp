// A human on its own: the wander cycle of walks and pauses, the movement step
// inside the patrol square, the turn toward the walk, idle and live mode, the
// rope speed note, the wall sensor and the capture sequence.
#include "game/humans/EnemyController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/Collider.h"
#include "engine/Random.h"
#include "engine/Rigidbody.h"
#include "game/humans/Catchable.h"
#include "game/humans/PatrolPoint.h"
#include "game/player/Death.h"
#include "tests/TestScene.h"

namespace human_test {

using engine::Vec3;
using nlohmann::json;

constexpr float kDt = 0.02f;  // the scene's physics step unless a test changes it

json Pos(Vec3 p) { return json::array({p.x, p.y, p.z}); }

// Degrees clockwise from +z seen from above.
float Heading(const engine::Transform& t) {
  Vec3 f = t.forward();
  return std::atan2(f.x, f.z) * engine::kRad2Deg;
}
float AngleDiff(float a, float b) { return std::remainder(a - b, 360.0f); }
Vec3 Flat(Vec3 v) { return Vec3{v.x, 0.0f, v.z}.Normalized(); }

void ExpectNear(Vec3 actual, Vec3 expected, float tol, const std::string& what = "") {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
  EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

// One human next to a patrol marker, and a reaper (with an entrance node) that
// never ropes anything by itself: its catch mask is empty.
struct HumanScene : test::TestScene {
  explicit HumanScene(uint64_t seed = 1) : test::TestScene(seed) {}

  Vec3 start{0, 0, 0};
  Vec3 scale{1, 1, 1};
  Vec3 patrolAt{0, 0, 0};
  float patrolRadius = 100.0f;
  bool setPatrol = true;
  float movementSpeed = 2.0f;
  float rotationSpeed = 300.0f;
  bool isFear = false;
  bool reaperBody = false;  // a rigid body that runs as the player's does, by moves
  json extraObjects = json::array();

  bool Build() {
    json reaperComponents = {{{"type", "Death"}, {"deathPower", 0.5}, {"deathEntrance", "./Entrance"}}};
    if (reaperBody) reaperComponents.push_back({{"type", "Rigidbody"}, {"mass", 1}});
    json doc = {
        {"layers", {"Default", "Wall", "Player", "Catchable"}},
        {"objects",
         {{{"name", "Reaper"},
           {"position", Pos({0, 0, -20})},
           {"rotation", Pos({0, 90, 0})},
           {"components", reaperComponents},
           {"children", {{{"name", "Entrance"}, {"position", Pos({0, 1.2f, 0.3f})}}}}},
          {{"name", "Patrol"},
           {"position", Pos(patrolAt)},
           {"components", {{{"type", "PatrolPoint"}, {"radius", patrolRadius}}}}},
          {{"name", "Human"},
           {"position", Pos(start)},
           {"scale", Pos(scale)},
           {"components",
            {{{"type", "Rigidbody"}, {"mass", 1}, {"drag", 4}},
             {{"type", "Collider"}, {"shape", "circle"}, {"radius", 0.4}, {"layer", "Catchable"}},
             {{"type", "Animator"}, {"controller", "human"}},
             {{"type", "Catchable"}, {"catchTimer", 1}},
             {{"type", "EnemyController"},
              {"rb", "."},
              {"colld", "."},
              {"catchable", "."},
              {"humanAnim", "."},
              {"movementSpeed", movementSpeed},
              {"rotationSpeed", rotationSpeed},
              {"isFear", isFear}}}}}}}};
    for (const json& o : extraObjects) doc["objects"].push_back(o);
    if (!Load(doc.dump())) return false;
    go = Find("Human");
    ec = Get<game::EnemyController>("Human");
    catchable = Get<game::Catchable>("Human");
    anim = Get<engine::Animator>("Human");
    death = Get<game::Death>("Reaper");
    entrance = &Find("Reaper/Entrance")->transform();
    // As the population does it: after creation, before the start handler.
    if (setPatrol) ec->SetPatrolStats(&Find("Patrol")->transform(), Get<game::PatrolPoint>("Patrol")->GetRadius());
    return go && ec && catchable && anim && death;
  }

  // Starts the human and takes its walk over: the wander cycle is stopped and
  // the direction and speed are the test's. Build with movementSpeed 0 so that
  // the start's own first move goes nowhere (it still keeps to the square).
  bool BuildSteered(Vec3 direction, float speed) {
    movementSpeed = 0.0f;
    if (!Build()) return false;
    scene->RunPendingStarts();
    ec->StopRoutine(ec->idleDirectionCoroutine);
    ec->idleDirection = direction;
    ec->idleMovementSpeed = speed;
    return true;
  }

  Vec3 Position() const { return go->transform().position(); }

  engine::GameObject* go = nullptr;
  game::EnemyController* ec = nullptr;
  game::Catchable* catchable = nullptr;
  engine::Animator* anim = nullptr;
  game::Death* death = nullptr;
  engine::Transform* entrance = nullptr;
};

// ---- wander cycle -------------------------------------------------------------

TEST(HumanWander, WalksAtOnceTicksByItsOwnTimerThenPausesAndWalksAgain) {
  struct Case {
    const char* name;
    uint64_t seed;
    bool isFear;
    const char* walkParam;
    const char* otherParam;
  } cases[] = {
      {"walker", 3, false, "isWalking", "isRunning"},
      {"fearful runner", 8, true, "isRunning", "isWalking"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanScene h(c.seed);
    h.isFear = c.isFear;
    h.start = {1, 0, 2};
    ASSERT_TRUE(h.Build());
    game::EnemyController& ec = *h.ec;

    // The human is the scene's only user of random numbers: draw what it will.
    engine::Random r(c.seed);
    const float walk = r.Range(3.0f, 5.0f);
    const float share = r.Range(0.3f, 0.6f);
    const Vec3 a = Flat(r.InsideUnitSphere());
    const Vec3 b = Flat(r.InsideUnitSphere());
    const float pause = r.Range(3.0f, 5.0f);
    r.Range(3.0f, 5.0f);  // the second walk's length
    const float share2 = r.Range(0.3f, 0.6f);
    const Vec3 a2 = Flat(r.InsideUnitSphere());

    // A fresh human walks from its first step, in the first direction, at the phase's speed.
    h.Steps(1);
    EXPECT_FALSE(ec.isIdle);
    ExpectNear(ec.idleDirection, a, 1e-6f, "first direction");
    EXPECT_FLOAT_EQ(ec.idleMovementSpeed, h.movementSpeed * share);
    ExpectNear(h.Position(), h.start + a * (ec.idleMovementSpeed * kDt), 1e-4f, "first move");
    EXPECT_TRUE(h.anim->GetBool(c.walkParam));
    EXPECT_FALSE(h.anim->GetBool(c.otherParam));

    // Each tick writes a new blend of the two directions; count them.
    int ticks = 1;
    Vec3 last = ec.idleDirection;
    for (int i = 0; i < 1000 && !ec.isIdle; ++i) {
      h.Steps(1);
      if (!ec.isIdle && ec.idleDirection != last) {
        ++ticks;
        last = ec.idleDirection;
      }
    }
    ASSERT_TRUE(ec.isIdle);
    // The timer goes up by 0.05 per tick although the ticks here come 0.06 s
    // apart (three 0.02 s frames): the count follows the phase length, not the clock.
    int expectedTicks = 0;
    float lastTimer = 0.0f;
    for (float t = 0.0f; t <= walk; t += 0.05f) {
      ++expectedTicks;
      lastTimer = t;
    }
    EXPECT_EQ(ticks, expectedTicks) << "walk of " << walk << " s";
    EXPECT_NEAR(ticks, walk / 0.05f + 1.0f, 1.0f);
    ExpectNear(last, a + (b - a) * std::min(1.0f, lastTimer / walk), 1e-5f, "last blend");

    // The pause: no direction, both animation flags down, and the human stays
    // put once the last walking move (already under way) has landed.
    h.Steps(1);
    const Vec3 restAt = h.Position();
    const engine::Quat restTurn = h.go->transform().rotation();
    int pauseSteps = 1;
    while (ec.isIdle && pauseSteps < 1000) {
      EXPECT_EQ(ec.idleDirection, Vec3::Zero());
      EXPECT_FALSE(h.anim->GetBool("isWalking"));
      EXPECT_FALSE(h.anim->GetBool("isRunning"));
      EXPECT_EQ(h.Position(), restAt);
      EXPECT_TRUE(h.go->transform().rotation() == restTurn);
      h.Steps(1);
      ++pauseSteps;
    }
    EXPECT_NEAR(pauseSteps * kDt, pause, 2 * kDt);

    // The next walk starts at once with new draws.
    EXPECT_FALSE(ec.isIdle);
    ExpectNear(ec.idleDirection, a2, 1e-6f, "second walk's first direction");
    EXPECT_FLOAT_EQ(ec.idleMovementSpeed, h.movementSpeed * share2);
    h.Steps(1);
    EXPECT_TRUE(h.anim->GetBool(c.walkParam));
    // And moves again, along it (the move made after a step lands in the next).
    h.Steps(1);
    EXPECT_GT(engine::Dot(h.Position() - restAt, a2), 0.5f * ec.idleMovementSpeed * kDt);
  }
}

// The human sets its walk flags once per change of mode; a flag that other
// code changes in between is set right again on the next step, walking or not.
TEST(HumanWander, PutsItsAnimationFlagsBackAfterOtherCodeChangesThem) {
  struct Case {
    const char* name;
    bool pausing;     // changed during the pause instead of the walk
    const char* flag;
    bool otherValue;  // what the other code sets
  } cases[] = {
      {"walk flag lowered while walking", false, "isWalking", false},
      {"walk flag raised while pausing", true, "isWalking", true},
      {"run flag raised while pausing", true, "isRunning", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanScene h(3);
    h.start = {1, 0, 2};
    ASSERT_TRUE(h.Build());
    h.Steps(3);
    for (int i = 0; i < 1000 && c.pausing && !h.ec->isIdle; ++i) h.Steps(1);
    ASSERT_EQ(h.ec->isIdle, c.pausing);
    h.Steps(2);
    const bool own = h.anim->GetBool(c.flag);
    ASSERT_NE(own, c.otherValue);
    h.anim->SetBool(c.flag, c.otherValue);
    h.Steps(1);
    ASSERT_EQ(h.ec->isIdle, c.pausing);
    EXPECT_EQ(h.anim->GetBool(c.flag), own);
  }
}

// A scene may give two humans one catchable or one animator. The second reads
// it every step itself: it follows the shared catchable into live mode, and
// puts the shared animator's flags back as the first does.
TEST(HumanWander, TwoBehavioursCanShareACatchableOrAnAnimator) {
  for (const bool inPause : {false, true}) {
    SCOPED_TRACE(inPause ? "flag raised while the second pauses" : "flag raised while it walks");
    HumanScene h(3);
    auto twin = [](const char* name, float x, json own, const char* catchable, const char* anim) {
      json components = {{{"type", "Rigidbody"}, {"mass", 1}, {"drag", 4}},
                         {{"type", "Collider"}, {"shape", "circle"}, {"radius", 0.4}, {"layer", "Catchable"}}};
      for (const json& c : own) components.push_back(c);
      json ec = {{"type", "EnemyController"}, {"rb", "."},          {"colld", "."},
                 {"catchable", catchable},    {"movementSpeed", 2}, {"rotationSpeed", 300}};
      if (anim) ec["humanAnim"] = anim;
      components.push_back(ec);
      return json{{"name", name}, {"position", Pos({x, 0, 0})}, {"components", components}};
    };
    h.extraObjects.push_back(twin("SameCatchable", 3, json::array(), "Human", nullptr));
    h.extraObjects.push_back(twin("SameAnimator", -3, {{{"type", "Catchable"}, {"catchTimer", 1}}}, ".", "Human"));
    ASSERT_TRUE(h.Build());
    auto* sameCatchable = h.Get<game::EnemyController>("SameCatchable");
    auto* sameAnimator = h.Get<game::EnemyController>("SameAnimator");
    ASSERT_TRUE(sameCatchable && sameAnimator);
    for (game::EnemyController* ec : {sameCatchable, sameAnimator})
      ec->SetPatrolStats(&h.Find("Patrol")->transform(), 100.0f);
    h.Steps(3);
    for (int i = 0; inPause && !sameCatchable->isIdle && i < 1000; ++i) h.Steps(1);
    if (inPause) {
      ASSERT_TRUE(sameCatchable->isIdle);
      h.Steps(3);
    }
    EXPECT_FALSE(sameCatchable->liveCoroutine.IsSet());
    h.catchable->SetInRangeOfDeath(h.death);
    h.Steps(1);
    for (game::EnemyController* ec : {h.ec, sameCatchable}) {
      EXPECT_FALSE(ec->IsRunning(ec->idleCoroutine));
      EXPECT_TRUE(ec->IsRunning(ec->liveCoroutine));
    }
    // Lowered by other code while it walks and the first human pauses, the flag is raised again.
    for (int i = 0; i < 2000 && (sameAnimator->isIdle || !h.ec->isIdle); ++i) h.Steps(1);
    ASSERT_FALSE(sameAnimator->isIdle);
    ASSERT_TRUE(h.ec->isIdle);
    h.Steps(1);
    h.anim->SetBool("isWalking", false);
    h.Steps(1);
    EXPECT_TRUE(h.anim->GetBool("isWalking"));
  }
}

// The human's behaviour can go before its animator and catchable: they must
// not call on it afterwards (the sanitizer build sees any such call).
TEST(HumanWander, ItsAnimatorAndCatchableOutliveItSafely) {
  HumanScene h;
  ASSERT_TRUE(h.Build());
  h.Steps(2);
  h.scene->Destroy(h.ec);
  h.Steps(1);
  ASSERT_EQ(h.go->GetComponent<game::EnemyController>(), nullptr);
  const bool walking = h.anim->GetBool("isWalking");
  h.anim->SetBool("isWalking", !walking);
  h.catchable->GetDead(h.death);
  h.catchable->StopDead();
  h.Steps(3);
  // Nothing puts the flag back any more.
  EXPECT_EQ(h.anim->GetBool("isWalking"), !walking);
}

// ---- movement step ------------------------------------------------------------

TEST(HumanMove, KeepsToTheSquareClampingEachAxisOnItsOwn) {
  // Centre (10, 0, -5), half side 2: x in [8, 12], z in [-7, -3]. 0.1 per step.
  const float d = 0.1f * std::sqrt(0.5f);
  struct Case {
    const char* name;
    Vec3 start;
    Vec3 direction;
    Vec3 afterFirst;   // the start's own move has landed
    Vec3 afterSecond;  // and the first steered one
  } cases[] = {
      {"inside walks freely", {10, 0, -5}, {1, 0, 0}, {10, 0, -5}, {10.1f, 0, -5}},
      {"stops on the x border", {11.95f, 0, -5}, {1, 0, 0}, {11.95f, 0, -5}, {12, 0, -5}},
      {"slides along the x border", {11.95f, 0, -5}, {1, 0, 1}, {11.95f, 0, -5}, {12, 0, -5 + d}},
      {"slides along the z border", {10, 0, -6.98f}, {-1, 0, -1}, {10, 0, -6.98f}, {10 - d, 0, -7}},
      // Not a walk back: the first move lands on the border.
      {"outside in x jumps onto the border", {30, 0, -5}, {-1, 0, 0}, {12, 0, -5}, {11.9f, 0, -5}},
      {"outside in x, walking away", {30, 0, -5}, {1, 0, 0}, {12, 0, -5}, {12, 0, -5}},
      {"outside on both axes lands on the corner", {30, 0, 20}, {0, 0, 1}, {12, 0, -3}, {12, 0, -3}},
      {"outside on the far side", {-4, 0, -40}, {0, 0, 1}, {8, 0, -7}, {8, 0, -6.9f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanScene h;
    h.start = c.start;
    h.patrolAt = {10, 0, -5};
    h.patrolRadius = 2.0f;
    ASSERT_TRUE(h.BuildSteered(c.direction, 5.0f));
    h.Steps(1);
    ExpectNear(h.Position(), c.afterFirst, 1e-4f, "after the first step");
    h.Steps(1);
    ExpectNear(h.Position(), c.afterSecond, 1e-4f, "after the second step");
  }
}

TEST(HumanMove, ReachesEveryCornerOfTheSquare) {
  const Vec3 centre{10, 0, -5};
  const float r = 2.0f;
  for (float sx : {-1.0f, 1.0f})
    for (float sz : {-1.0f, 1.0f}) {
      SCOPED_TRACE(testing::Message() << "corner " << sx << ", " << sz);
      HumanScene h;
      h.start = centre;
      h.patrolAt = centre;
      h.patrolRadius = r;
      ASSERT_TRUE(h.BuildSteered({sx, 0, sz}, 5.0f));
      h.Steps(60);
      ExpectNear(h.Position(), centre + Vec3{sx * r, 0, sz * r}, 1e-4f);
      EXPECT_NEAR(engine::Distance(h.Position(), centre), std::sqrt(2.0f) * r, 1e-4f);
    }
}

TEST(HumanMove, ANearZeroBlendNeitherMovesNorTurns) {
  struct Case {
    const char* name;
    Vec3 direction;
    bool moves;
  } cases[] = {
      {"length 0.005", {0.005f, 0, 0}, false},
      {"length exactly 0.01", {0.01f, 0, 0}, false},
      {"length 0.01 backwards", {0, 0, -0.01f}, false},
      {"zero", {0, 0, 0}, false},
      // Just above the limit the full step is taken: only the direction counts.
      {"length 0.0102", {0.0102f, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanScene h;
    ASSERT_TRUE(h.BuildSteered(c.direction, 5.0f));
    // Two passes have turned the human; the first one's move has landed.
    h.Steps(2);
    ExpectNear(h.Position(), c.moves ? Vec3{0.1f, 0, 0} : Vec3::Zero(), 1e-5f);
    EXPECT_NEAR(Heading(h.go->transform()), c.moves ? 12.0f : 0.0f, 1e-3f);
    // The blend's next tick, well away from zero, walks on at once.
    const Vec3 at = h.Position();
    h.ec->idleDirection = {1, 0, 0};
    h.Steps(2);
    EXPECT_GT(h.Position().x, at.x + 0.05f);
  }
}

TEST(HumanMove, TurnsAtMostRotationSpeedPerStepAndNeverPastTheWalk) {
  auto dir = [](float deg) {
    return Vec3{std::sin(deg * engine::kDeg2Rad), 0, std::cos(deg * engine::kDeg2Rad)};
  };
  struct Case {
    const char* name;
    Vec3 direction;
    float rotationSpeed;  // 300 and 450 degrees per second: 6 and 9 per step
    float target;
    float firstTurn;
  } cases[] = {
      {"quarter right", dir(90), 300, 90, 6},
      {"quarter left", dir(-90), 300, -90, -6},
      {"small angle is met exactly", dir(4), 300, 4, 4},
      {"small angle left", dir(-3), 300, -3, -3},
      // No shorter side: an exact reversal turns the positive way.
      {"reversal", {0, 0, -1}, 300, 180, 6},
      {"faster turner", dir(-100), 450, -100, -9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanScene h;
    h.rotationSpeed = c.rotationSpeed;
    ASSERT_TRUE(h.BuildSteered(c.direction, 1.0f));
    const float maxTurn = c.rotationSpeed * kDt;
    float heading = Heading(h.go->transform());
    h.Steps(1);
    EXPECT_NEAR(AngleDiff(Heading(h.go->transform()), heading), c.firstTurn, 1e-3f);
    for (int i = 0; i < 40; ++i) {
      heading = Heading(h.go->transform());
      float before = AngleDiff(c.target, heading);
      h.Steps(1);
      float now = Heading(h.go->transform());
      EXPECT_LE(std::fabs(AngleDiff(now, heading)), maxTurn + 1e-3f);
      float after = AngleDiff(c.target, now);
      // Never past the target: what is left keeps its side (or is nothing).
      EXPECT_TRUE(std::fabs(after) < 1e-3f || (after > 0) == (before > 0))
          << "overshot at step " << i << ": " << before << " left before, " << after << " after";
    }
    EXPECT_NEAR(AngleDiff(Heading(h.go->transform()), c.target), 0.0f, 1e-3f);
  }
}

TEST(HumanMove, WithoutPatrolStatsGoesToTheWorldOriginAndStays) {
  HumanScene h(5);
  h.setPatrol = false;
  h.start = {5, 0.5f, 3};
  ASSERT_TRUE(h.Build());
  h.Steps(1);
  ExpectNear(h.Position(), {0, 0.5f, 0}, 1e-5f);
  h.Steps(300);
  ExpectNear(h.Position(), {0, 0.5f, 0}, 1e-5f);
}

// ---- modes ------------------------------------------------------------------

TEST(HumanModes, LiveModeFollowsTheInRangeFlagAndReturnsToIdleAfterItsDelay) {
  struct Case {
    const char* name;
    bool flagSetAgain;  // the flag comes back while the return is pending
    bool inPause;       // the flag is first set during a pause, some steps in
  } cases[] = {{"flag stays clear", false, false},
               {"flag set again meanwhile", true, false},
               {"flag set during a pause", false, true},
               {"flag set during a pause, and again meanwhile", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanScene h;
    ASSERT_TRUE(h.Build());
    game::EnemyController& ec = *h.ec;
    h.Steps(5);
    for (int i = 0; c.inPause && !ec.isIdle && i < 1000; ++i) h.Steps(1);
    if (c.inPause) {
      ASSERT_TRUE(ec.isIdle);
      h.Steps(3);
    }
    EXPECT_TRUE(ec.IsRunning(ec.idleCoroutine));
    EXPECT_FALSE(ec.liveCoroutine.IsSet());

    // The next idle pass sees the flag and hands over to live mode.
    h.catchable->SetInRangeOfDeath(h.death);
    h.Steps(1);
    EXPECT_FALSE(ec.IsRunning(ec.idleCoroutine));
    ASSERT_TRUE(ec.IsRunning(ec.liveCoroutine));
    const engine::RoutineHandle firstLive = ec.liveCoroutine;
    // Live mode walks the same walk (or pauses the same pause).
    const Vec3 before = h.Position();
    h.Steps(3);
    if (c.inPause)
      EXPECT_EQ(h.Position(), before);
    else
      EXPECT_NE(h.Position(), before);
    EXPECT_FALSE(ec.liveToIdlePassing);

    h.catchable->SetOutOfRangeOfDeath();
    h.Steps(1);
    EXPECT_TRUE(ec.liveToIdlePassing);
    EXPECT_TRUE(ec.IsRunning(firstLive));
    if (c.flagSetAgain) h.catchable->SetInRangeOfDeath(h.death);

    int steps = 0;
    while (ec.IsRunning(firstLive) && steps < 200) {
      h.Steps(1);
      ++steps;
    }
    EXPECT_NEAR(steps * kDt, game::EnemyController::kLiveToIdleDelay, 1.5f * kDt);
    EXPECT_FALSE(ec.liveToIdlePassing);
    if (c.flagSetAgain) {
      // Back through idle mode, whose first pass goes straight on to live mode.
      EXPECT_FALSE(ec.IsRunning(ec.idleCoroutine));
      EXPECT_TRUE(ec.IsRunning(ec.liveCoroutine));
    } else {
      EXPECT_TRUE(ec.IsRunning(ec.idleCoroutine));
      // Only one return was pending: idle mode is not restarted again later.
      const engine::RoutineHandle idle = ec.idleCoroutine;
      h.Steps(100);
      EXPECT_TRUE(ec.IsRunning(idle));
      EXPECT_EQ(ec.idleCoroutine.slot, idle.slot);
      EXPECT_EQ(ec.idleCoroutine.generation, idle.generation);
    }
  }
}

TEST(HumanModes, RopeSpeedFollowsTheReapersPowerWhileRopedAndFreezesOnceCaught) {
  HumanScene h;
  ASSERT_TRUE(h.Build());
  game::EnemyController& ec = *h.ec;
  game::Catchable& k = *h.catchable;
  // In order: each row changes the state, runs one step, and reads the note.
  struct Row {
    const char* name;
    void (*change)(game::Catchable&, game::Death&);
    float expected;
  } rows[] = {
      {"free", [](game::Catchable&, game::Death&) {}, 2.0f},
      {"roped", [](game::Catchable& c, game::Death& d) { c.GetDead(&d); }, 1.0f},
      {"roped, power changed", [](game::Catchable&, game::Death& d) { d.SetDeathPower(0.25f); }, 0.5f},
      {"rope broken", [](game::Catchable& c, game::Death&) { c.StopDead(); }, 2.0f},
      {"roped again", [](game::Catchable& c, game::Death& d) { c.GetDead(&d); }, 0.5f},
      {"caught: the note keeps its value",
       [](game::Catchable& c, game::Death& d) {
         c.GetCaptured(&d);
         d.SetDeathPower(0.1f);
         c.StopDead();
       },
       0.5f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    r.change(k, *h.death);
    h.Steps(1);
    EXPECT_FLOAT_EQ(ec.currentMovementSpeed, r.expected);
  }
}

TEST(HumanModes, WallSensorRecordsTheNearestWallAheadEveryTenthOfASecond) {
  auto wall = [](const char* name, Vec3 at, const char* layer) {
    return json{{"name", name},
                {"position", Pos(at)},
                {"components", {{{"type", "Collider"}, {"shape", "box"}, {"size", Pos({4, 1, 1})}, {"layer", layer}}}}};
  };
  struct Case {
    const char* name;
    float facing;  // yaw in degrees
    json walls;
    bool ahead;
    Vec3 point;
  } cases[] = {
      {"wall ahead", 0, {wall("W", {0, 0, 5}, "Wall")}, true, {0, 0.5f, 4.5f}},
      {"nearest of two", 0, {wall("Far", {0, 0, 8}, "Wall"), wall("Near", {0, 0, 3}, "Wall")}, true, {0, 0.5f, 2.5f}},
      {"turned toward it", 90, {wall("W", {6, 0, 0}, "Wall")}, true, {4, 0.5f, 0}},
      {"behind", 180, {wall("W", {0, 0, 5}, "Wall")}, false, {}},
      {"another layer", 0, {wall("W", {0, 0, 5}, "Default")}, false, {}},
      {"beyond ten units", 0, {wall("W", {0, 0, 10.7f}, "Wall")}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanScene h;
    // Standing still: speed 0 never moves or turns the human.
    h.movementSpeed = 0.0f;
    h.start = {0, 0.5f, 0};
    h.extraObjects = c.walls;
    ASSERT_TRUE(h.Build());
    h.go->transform().SetRotation(engine::Quat::Euler(0, c.facing, 0));
    h.Steps(1);
    EXPECT_EQ(h.ec->wallAhead(), c.ahead);
    if (c.ahead) ExpectNear(h.ec->wallPoint(), c.point, 1e-4f);
  }

  // Passes come every 0.1 s (five steps here), and nothing clears the flag.
  HumanScene h;
  h.movementSpeed = 0.0f;
  h.extraObjects = json::array({wall("W", {0, 0, 5}, "Wall")});
  ASSERT_TRUE(h.Build());
  engine::GameObject* w = h.Find("W");
  std::vector<int> seen;
  float lastZ = 0.0f;
  for (int i = 0; i < 40; ++i) {
    w->transform().SetPosition({0, 0, 5 + 0.01f * i});
    h.Steps(1);
    if (h.ec->wallPoint().z != lastZ) {
      seen.push_back(i);
      lastZ = h.ec->wallPoint().z;
    }
  }
  ASSERT_GE(seen.size(), 6u);
  for (size_t i = 2; i < seen.size(); ++i) EXPECT_EQ(seen[i] - seen[i - 1], 5) << "pass " << i;
  w->GetComponent<engine::Collider>()->SetEnabled(false);
  h.Steps(20);
  EXPECT_TRUE(h.ec->wallAhead());
  EXPECT_EQ(h.ec->wallPoint().z, lastZ);
}

// The sensor's rays are worked out only when their answer is wanted. Each
// case runs twice, once with every ray cast when due and once with them kept,
// and the two must read the same at every read; the last read is checked too,
// so that each case shows something that a wrong answer would change.
TEST(HumanModes, WallSensorReadsAsIfEachRayWasCastWhenDue) {
  auto wall = [](const char* name, Vec3 at, bool moving = false) {
    json components = {{{"type", "Collider"}, {"shape", "box"}, {"size", Pos({4, 1, 1})}, {"layer", "Wall"}}};
    if (moving) components.push_back({{"type", "Rigidbody"}, {"isKinematic", true}});
    return json{{"name", name}, {"position", Pos(at)}, {"components", components}};
  };
  // Ahead (yaw 0): the gate at z 3 before the wall at z 5; to the right (yaw
  // 90) a wall at x 6; behind (yaw 180) nothing.
  const json town = {wall("Gate", {0, 0, 3}), wall("Ahead", {0, 0, 5}), wall("Right", {6, 0, 0})};
  const Vec3 atGate{0, 0.5f, 2.5f}, atAhead{0, 0.5f, 4.5f}, atRight{4, 0.5f, 0};
  struct Reading {
    bool ahead;
    Vec3 point;
    size_t waiting;  // what still waits on a change of walls
  };
  struct Run {
    HumanScene& h;
    std::vector<Reading>& out;
    void Face(float yaw) { h.go->transform().SetRotation(engine::Quat::Euler(0, yaw, 0)); }
    void Steps(int n) { h.Steps(n); }
    void Read(game::EnemyController* ec = nullptr) {
      if (!ec) ec = h.ec;
      const bool ahead = ec->wallAhead();
      out.push_back({ahead, ec->wallPoint(), 0});
    }
    // Cast when due, nothing ever waits.
    void Waiting() { out.push_back({false, {}, h.scene->physics().WallsWaiting()}); }
    engine::Collider* Collider(const char* name) { return h.Find(name)->GetComponent<engine::Collider>(); }
  };
  // A ray is due every five steps here, the first in the first step: that
  // one builds the grid of walls (a ray on a grid to be rebuilt is cast when
  // due), facing away; each script starts after it, facing ahead, with the
  // next ray five steps on.
  struct Case {
    const char* name;
    json walls;
    void (*script)(Run&);
    bool ahead;  // at the last read
    Vec3 point;
  } cases[] = {
      {"a gate opened after a ray, read at once", town,
       [](Run& r) {
         r.Steps(5);
         r.Collider("Gate")->SetEnabled(false);
         r.Read();
       },
       true, atGate},
      {"a gate switched off after a ray, read at once", town,
       [](Run& r) {
         r.Steps(5);
         r.h.Find("Gate")->SetActive(false);
         r.Read();
       },
       true, atGate},
      {"a gate closed after a ray, read at once", town,
       [](Run& r) {
         r.Collider("Gate")->SetEnabled(false);
         r.Steps(10);
         r.Collider("Gate")->SetEnabled(true);
         r.Read();
       },
       true, atAhead},
      {"a gate switched on after a ray, read at once", town,
       [](Run& r) {
         r.h.Find("Gate")->SetActive(false);
         r.Steps(10);
         r.h.Find("Gate")->SetActive(true);
         r.Read();
       },
       true, atAhead},
      {"the only wall moved out of reach between rays", json::array({wall("Gate", {0, 0, 3})}),
       [](Run& r) {
         r.Steps(5);
         r.h.Find("Gate")->transform().SetPosition({0, 0, 30});
         r.Steps(10);
         r.Read();
       },
       true, atGate},
      {"a wall on bodies that move is met where it stood at each ray",
       json::array({wall("Gate", {0, 0, 3}, true)}),
       [](Run& r) {
         r.Steps(5);
         r.h.Find("Gate")->transform().SetPosition({0, 0, 30});
         r.Steps(10);
         r.Read();
       },
       true, atGate},
      {"a wall on a body put up after a ray, read at once",
       {wall("Gate", {0, 0, 3}), wall("Ahead", {0, 0, 5}), wall("Mover", {0, 0, 1}, true)},
       [](Run& r) {
         r.Collider("Mover")->SetEnabled(false);
         r.Steps(10);
         r.Collider("Mover")->SetEnabled(true);
         r.Read();
       },
       true, atGate},
      {"reads between rays", town,
       [](Run& r) {
         r.Steps(5);
         r.Read();
         r.Face(90);
         r.Steps(2);
         r.Read();
         r.Steps(5);
         r.Read();
       },
       true, atRight},
      {"hits, then misses, keep the newest hit", town,
       [](Run& r) {
         r.Face(90);
         r.Steps(10);
         r.Face(0);
         r.Steps(10);
         r.Face(180);
         r.Steps(15);
         r.Read();
       },
       true, atGate},
      {"more misses than are kept after a hit", town,
       [](Run& r) {
         r.Face(90);
         r.Steps(10);
         // Turning a little between rays: no two are the same.
         for (int i = 0; i < 40; ++i) {
           r.Face(150.0f + static_cast<float>(i));
           r.Steps(5);
         }
         r.Read();
         for (int i = 0; i < 40; ++i) {
           r.Face(210.0f - static_cast<float>(i));
           r.Steps(5);
         }
         r.Read();
       },
       true, atRight},
      {"never a hit", town,
       [](Run& r) {
         r.Face(180);
         r.Steps(200);
         r.Read();
       },
       false, {}},
      {"standing still, then a wall moved in the way", json::array({wall("Gate", {0, 0, 30})}),
       [](Run& r) {
         r.Steps(200);
         r.h.Find("Gate")->transform().SetPosition({0, 0, 3});
         r.Steps(5);
         r.Read();
       },
       true, atGate},
      {"a copy starts with none of its source's rays", town,
       [](Run& r) {
         r.Face(90);
         r.Steps(6);
         engine::GameObject* copy = r.h.scene->Instantiate(r.h.go, {0, 0.5f, 0}, engine::Quat::Euler(0, 180, 0));
         auto* ec = copy->GetComponent<game::EnemyController>();
         r.Read(ec);
         r.Steps(10);
         r.Read(ec);
         r.Read();
       },
       true, atRight},
      {"a released human waits on nothing", town,
       [](Run& r) {
         engine::GameObject* other = r.h.scene->Instantiate(r.h.go, {0, 0.5f, 0}, engine::Quat::Euler(0, 90, 0));
         auto* ec = other->GetComponent<game::EnemyController>();
         r.Steps(5);
         r.h.scene->Destroy(r.h.go);
         r.Steps(1);
         r.Read(ec);
         r.Waiting();
         r.Collider("Gate")->SetEnabled(false);
         r.Steps(3);
         r.Read(ec);
       },
       true, atRight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Reading> readings[2];
    for (int kept : {1, game::EnemyController::kKeptWallRays}) {
      HumanScene h;
      h.movementSpeed = 0.0f;  // never moves or turns by itself
      h.start = {0, 0.5f, 0};
      h.extraObjects = c.walls;
      ASSERT_TRUE(h.Build());
      h.ec->SetKeptWallRays(kept);
      Run run{h, readings[kept == 1 ? 0 : 1]};
      run.Face(180);
      run.Steps(1);
      run.Face(0);
      c.script(run);
    }
    const std::vector<Reading>& eager = readings[0];
    const std::vector<Reading>& kept = readings[1];
    ASSERT_EQ(eager.size(), kept.size());
    ASSERT_FALSE(eager.empty());
    for (size_t i = 0; i < eager.size(); ++i) {
      SCOPED_TRACE("read " + std::to_string(i));
      EXPECT_EQ(kept[i].ahead, eager[i].ahead);
      EXPECT_EQ(kept[i].point.x, eager[i].point.x);
      EXPECT_EQ(kept[i].point.y, eager[i].point.y);
      EXPECT_EQ(kept[i].point.z, eager[i].point.z);
      EXPECT_EQ(kept[i].waiting, eager[i].waiting);
      EXPECT_EQ(eager[i].waiting, 0u);
    }
    EXPECT_EQ(eager.back().ahead, c.ahead);
    if (c.ahead) ExpectNear(eager.back().point, c.point, 1e-4f);
  }
}

// ---- capture sequence -----------------------------------------------------------

TEST(HumanCapture, PullsInStretchesShrinksAndThenRaisesItsEvents) {
  // How the reaper gets about during the capture: carried by hand (its
  // transform set), standing still, or running on its rigid body as the
  // player's does. A pushed human carries a velocity into the capture.
  enum class Reaper { Carried, Resting, Running };
  struct Case {
    const char* name;
    float dt;
    float scale;
    int pull, stretch, shrink;  // passes of each phase
    float shrinkShare;          // the last shrink pass's (timer / 0.05)^3
    Reaper reaper;
    Vec3 push;
  } cases[] = {
      // The timer lands exactly on 0.2 and on 0.05: those passes still run.
      {"0.05 s steps, half size", 0.05f, 0.5f, 5, 2, 2, 1.0f, Reaper::Carried, {}},
      {"0.02 s steps, large", 0.02f, 1.25f, 11, 3, 3, 0.512f, Reaper::Carried, {}},
      {"0.03 s steps, unit size", 0.03f, 1.0f, 7, 2, 2, 0.216f, Reaper::Carried, {}},
      {"running reaper", 0.02f, 1.0f, 11, 3, 3, 0.512f, Reaper::Running, {}},
      {"pushed human, reaper at rest", 0.02f, 1.0f, 11, 3, 3, 0.512f, Reaper::Resting, {2, 0, 1}},
      {"pushed human, carried reaper", 0.02f, 1.0f, 11, 3, 3, 0.512f, Reaper::Carried, {-1, 0, 2}},
      {"pushed human, running reaper", 0.02f, 1.25f, 11, 3, 3, 0.512f, Reaper::Running, {2, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HumanScene h;
    h.start = {2, 0, -18};
    h.scale = {c.scale, c.scale, c.scale};
    h.reaperBody = c.reaper == Reaper::Running;
    ASSERT_TRUE(h.Build());
    h.scene->time().SetFixedDeltaTime(c.dt);
    game::EnemyController& ec = *h.ec;
    std::vector<std::string> events;
    ec.OnCatchEvent.Subscribe([&](game::EnemyController* who) {
      events.push_back(who == &ec ? "human.caught" : "someone else");
    });
    h.catchable->OnCatchEndEvent.Subscribe([&] { events.push_back("catch end"); });
    h.Steps(3);
    h.catchable->SetInRangeOfDeath(h.death);
    h.Steps(1);

    const Vec3 start = h.Position();
    engine::Transform& reaper = h.death->transform();
    engine::Rigidbody* reaperRb = h.death->GetComponent<engine::Rigidbody>();
    ASSERT_EQ(reaperRb != nullptr, c.reaper == Reaper::Running);
    ec.rb->SetVelocity(c.push);
    h.catchable->GetCaptured(h.death);
    EXPECT_FALSE(ec.colld->enabled());
    EXPECT_TRUE(ec.rb->isKinematic());
    EXPECT_FALSE(ec.IsRunning(ec.liveCoroutine));
    EXPECT_FALSE(ec.IsRunning(ec.idleDirectionCoroutine));

    // The reaper goes on during the capture; the pull-in reads where it is now.
    float timer = 0.0f;
    int step = 0;
    auto advance = [&] {
      const Vec3 ahead = reaper.position() + Vec3{0, 0, 0.1f};
      if (c.reaper == Reaper::Carried) reaper.SetPosition(ahead);
      if (c.reaper == Reaper::Running) reaperRb->MovePosition(ahead);
      h.Steps(1);
      ++step;
    };
    for (int i = 1; i < c.pull; ++i) {
      advance();
      timer += c.dt;
      EXPECT_EQ(h.go->transform().parent(), nullptr);
      ExpectNear(h.Position(), start + (h.entrance->position() - start) * std::min(1.0f, timer / 0.2f), 1e-4f,
                 "pull-in pass " + std::to_string(i));
    }
    // Attached: at the entrance, a child of it, facing where it faces, and at
    // the unit scale whatever its own.
    advance();
    EXPECT_EQ(h.go->transform().parent(), h.entrance);
    ExpectNear(h.Position(), h.entrance->position(), 1e-4f, "attached");
    ExpectNear(h.go->transform().forward(), h.entrance->forward(), 1e-4f, "facing");
    ExpectNear(h.go->transform().localScale(), {1, 1, 1}, 1e-6f, "stretch starts from the unit scale");
    for (int i = 1; i < c.stretch + c.shrink; ++i) {
      advance();
      ExpectNear(h.Position(), h.entrance->position(), 1e-4f, "stretch and shrink pass " + std::to_string(i));
    }
    EXPECT_TRUE(events.empty()) << "raised before the last shrink pass";
    const float s = c.scale;
    const Vec3 shrunk{s * (1.2f - c.shrinkShare), s * (1.6f - 1.4f * c.shrinkShare), s * (1.2f - c.shrinkShare)};
    ExpectNear(h.go->transform().localScale(), shrunk, 1e-4f, "last shrink pass");
    advance();
    EXPECT_EQ(events, (std::vector<std::string>{"human.caught", "catch end"}));
    EXPECT_EQ(step, c.pull + c.stretch + c.shrink);
    // What the summary reports: how far from the entrance it ever was once attached.
    EXPECT_LT(ec.worstEntranceDistance(), 1e-4f);

    // Nobody took it away: it stays on the reaper at its shrunk scale, wherever the reaper goes.
    for (int i = 0; i < 50; ++i) advance();
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(h.go->transform().parent(), h.entrance);
    ExpectNear(h.go->transform().localScale(), shrunk, 1e-6f, "stays shrunk");
    ExpectNear(h.Position(), h.entrance->position(), 1e-4f, "rides along");
  }
}

TEST(HumanCapture, StopsTheWanderCycleWhereverItWas) {
  for (bool pausing : {false, true}) {
    SCOPED_TRACE(pausing ? "caught in a pause" : "caught walking");
    HumanScene h(4);
    h.start = {2, 0, -18};
    ASSERT_TRUE(h.Build());
    game::EnemyController& ec = *h.ec;
    h.Steps(3);
    for (int i = 0; i < 600 && ec.isIdle != pausing; ++i) h.Steps(1);
    ASSERT_EQ(ec.isIdle, pausing);
    h.catchable->SetInRangeOfDeath(h.death);
    h.Steps(1);
    const Vec3 direction = ec.idleDirection;
    h.catchable->GetCaptured(h.death);
    // Longer than any walk or pause.
    for (int i = 0; i < 600; ++i) {
      h.Steps(1);
      ASSERT_EQ(ec.isIdle, pausing) << "step " << i;
      ASSERT_EQ(ec.idleDirection, direction) << "step " << i;
    }
    EXPECT_EQ(h.anim->GetBool("isWalking"), !pausing);
    EXPECT_FALSE(h.anim->GetBool("isRunning"));
  }
}

}  // namespace human_test
