// The camera rig: following its target after every physics step, the eased
// look-ahead and zoom, shakes, and the pose triggers.
#include "game/camera/CameraManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "TestScene.h"
#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/Joystick.h"
#include "engine/Random.h"

namespace camera_manager_test {

using engine::Vec3;

// The shake test uses this to work out each move's time, so it has to equal the fixed step the
// scene runs at. A different step would change both the fade and the number of moves.
constexpr float kDt = 0.02f;
const Vec3 kTargetStart{1.0f, 0.0f, 2.0f};
const Vec3 kRigStart{1.0f, 22.0f, -11.0f};
// Works out to (0, 22, -13), the displacement the rig should measure for itself when it starts
// following.
const Vec3 kStartOffset = kRigStart - kTargetStart;

// A bare target and the town's rig, looking down at 60 degrees.
std::string RigScene(bool withPlayer, float lerpCoeff = 3.0f) {
  // The two positions repeat kTargetStart and kRigStart and must change together with them.
  // Without a player the key is left out entirely rather than set to something empty. The camera
  // starts at size 10, midway between minSize and maxSize, so a zoom test can move it either way.
  return std::string(R"({
    "objects": [
      {"name": "Target", "position": [1, 0, 2]},
      {"name": "CameraRig", "position": [1, 22, -11], "rotation": [60, 0, 0], "components": [
        {"type": "Camera", "orthographic": true, "orthographicSize": 10},
        {"type": "Animator", "controller": "camera"},
        {"type": "CameraManager", "mainCam": ".", "camAnimator": ".", )") +
         (withPlayer ? R"("player": "Target", )" : "") +
         R"("modifiedOffsetCoeff": 2, "modifierOffsetLerpCoeff": )" + std::to_string(lerpCoeff) +
         R"(, "minSize": 9, "maxSize": 11}]}
    ]})";
}

// Owns the loaded scene and keeps plain pointers into it, which are valid only as long as the Rig
// lives. A constructor cannot use ASSERT_TRUE, so a failed load or lookup shows up through ok(),
// which each test asserts before touching the pointers.
struct Rig {
  explicit Rig(bool withPlayer = true, float lerpCoeff = 3.0f) {
    if (!t.Load(RigScene(withPlayer, lerpCoeff))) return;
    target = t.Find("Target");
    cam = t.Get<game::CameraManager>("CameraRig");
    camera = t.Get<engine::Camera>("CameraRig");
    animator = t.Get<engine::Animator>("CameraRig");
  }
  bool ok() const { return target && cam && camera && animator; }
  Vec3 RigPosition() const { return cam->transform().position(); }
  Vec3 TargetPosition() const { return target->transform().position(); }
  // Moves the target at once and leaves the rig alone; the rig reacts only when the scene is
  // stepped.
  void MoveTarget(Vec3 by) { target->transform().SetPosition(TargetPosition() + by); }

  test::TestScene t;
  engine::GameObject* target = nullptr;
  game::CameraManager* cam = nullptr;
  engine::Camera* camera = nullptr;
  engine::Animator* animator = nullptr;
};

// The tolerance applies to each axis separately, not to the distance. The checks are non-fatal and
// report a line in here, so callers in loops add a SCOPED_TRACE to tell which case failed.
void ExpectNear(Vec3 actual, Vec3 expected, float tol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

TEST(CameraManager, FollowsThePlayerFromStartOnlyWhenOneIsSet) {
  for (bool withPlayer : {true, false}) {
    SCOPED_TRACE(withPlayer ? "with player" : "without player");
    Rig r(withPlayer);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r.cam->isFollowing);
    // Starts are run on their own here, so the follow state and offset can be read before any
    // physics step has moved the rig.
    r.t.scene->RunPendingStarts();
    EXPECT_EQ(r.cam->isFollowing, withPlayer);
    if (withPlayer) {
      EXPECT_EQ(r.cam->targetObj, r.target);
      // Exact equality works because the coordinates are small whole numbers, which floats
      // subtract without rounding.
      EXPECT_EQ(r.cam->offset, kStartOffset);
    }
    r.MoveTarget({3.0f, 0.0f, -1.0f});
    r.t.Steps(2);
    ExpectNear(r.RigPosition(), withPlayer ? kRigStart + Vec3{3.0f, 0.0f, -1.0f} : kRigStart, 1e-5f);
  }
}

TEST(CameraManager, StaysExactlyAtItsDisplacementFromARunningReaper) {
  test::TestScene t;
  ASSERT_TRUE(t.Load(R"({
    "objects": [
      {"name": "Reaper", "components": [
        {"type": "Rigidbody", "mass": 1, "freezeRotation": true},
        {"type": "InputManager", "joystick": "Joystick"},
        {"type": "Controller", "speed": 5, "rb": ".", "inputManager": ".", "cameraManager": "CameraRig"}]},
      {"name": "CameraRig", "position": [0, 22, -13], "rotation": [60, 0, 0], "components": [
        {"type": "Camera", "orthographic": true, "orthographicSize": 9},
        {"type": "CameraManager", "mainCam": ".", "player": "Reaper",
         "modifiedOffsetCoeff": 2, "modifierOffsetLerpCoeff": 3, "minSize": 9, "maxSize": 11}]},
      {"name": "Joystick", "components": [{"type": "Joystick"}]}
    ]})"));
  engine::GameObject* reaper = t.Find("Reaper");
  auto* cam = t.Get<game::CameraManager>("CameraRig");
  auto* stick = t.Get<engine::Joystick>("Joystick");
  ASSERT_TRUE(reaper && cam && stick);
  const Vec3 displacement{0.0f, 22.0f, -13.0f};
  // Set once and held for the whole run. At speed 5 a step moves the reaper 0.1, a thousand times
  // the tolerance below, so a rig lagging by even one step would fail.
  stick->SetInput({1.0f, 0.0f});
  // Two seconds: after every step the rig has caught up with that step's move.
  for (int i = 0; i < 100; ++i) {
    t.Steps(1);
    ExpectNear(cam->transform().position() - reaper->transform().position(), displacement, 1e-4f);
  }
  // 5 units a second for 100 steps of 0.02 s is 10 units, which also proves that the reaper really
  // ran and the loop did not compare two objects at rest.
  ExpectNear(reaper->transform().position(), {10.0f, 0.0f, 0.0f}, 1e-3f);
}

TEST(CameraManager, StopFollowLeavesTheRigAndARestartMeasuresAgain) {
  Rig r;
  ASSERT_TRUE(r.ok());
  // The first step runs the rig's start, which begins the follow. Stopping before that would let
  // the pending start switch it on again.
  r.t.Steps(1);
  r.cam->StopFollow();
  r.MoveTarget({4.0f, 0.0f, 0.0f});
  r.t.Steps(3);
  ExpectNear(r.RigPosition(), kRigStart, 1e-6f);

  r.cam->StartFollow(r.target);
  EXPECT_TRUE(r.cam->isFollowing);
  // The target now stands at (5, 0, 2), so the measured offset is (-4, 22, -13). Measuring afresh
  // is what keeps the rig from jumping when the follow resumes.
  ExpectNear(r.cam->offset, kStartOffset - Vec3{4.0f, 0.0f, 0.0f}, 1e-6f);
  r.t.Steps(1);
  ExpectNear(r.RigPosition(), kRigStart, 1e-5f);  // the new displacement is kept
  r.MoveTarget({0.0f, 0.0f, 1.0f});
  r.t.Steps(1);
  ExpectNear(r.RigPosition(), kRigStart + Vec3{0.0f, 0.0f, 1.0f}, 1e-5f);

  // A given offset is taken as it is.
  r.cam->StopFollow();
  r.cam->StartFollow(r.target, {0.0f, 5.0f, -5.0f});
  EXPECT_TRUE(r.cam->isFollowing);
  r.t.Steps(1);
  // The target is at (5, 0, 3) by now, so the rig lands on (5, 5, -2) in a single step, with no
  // easing toward a new offset.
  ExpectNear(r.RigPosition(), r.TargetPosition() + Vec3{0.0f, 5.0f, -5.0f}, 1e-5f);
}

TEST(CameraManager, LookAheadEasesTowardTheDirectionTimesItsCoefficient) {
  // Coefficient 2; the lerp coefficient times the 0.02 s step, clamped to [0, 1],
  // is the share of the gap closed per step.
  struct Case {
    const char* name;
    float lerpCoeff;
    Vec3 direction;
    // The direction as stored: length one, or zero when the input is too short. The cut lies
    // between the 1e-5 and 1.1e-5 of the cases below.
    Vec3 unit;
    // For the first case the share is 3 x 0.02 = 0.06 and the goal is 2 x (1, 0, 0), giving 0.12.
    // A coefficient of 100 gives a share of 2, clamped to 1, so the offset lands on its goal
    // instead of passing it.
    Vec3 afterOneStep;
  } cases[] = {
      {"long direction", 3.0f, {2, 0, 0}, {1, 0, 0}, {0.12f, 0, 0}},
      {"backward", 3.0f, {0, 0, -3}, {0, 0, -1}, {0, 0, -0.12f}},
      {"zero", 3.0f, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"too short to have a direction", 3.0f, {1e-5f, 0, 0}, {0, 0, 0}, {0, 0, 0}},
      {"just long enough", 3.0f, {0, 0, 1.1e-5f}, {0, 0, 1}, {0, 0, 0.12f}},
      {"share above one", 100.0f, {0, 0, 5}, {0, 0, 1}, {0, 0, 2}},
      {"share below zero", -1.0f, {1, 0, 0}, {1, 0, 0}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(true, c.lerpCoeff);
    ASSERT_TRUE(r.ok());
    r.cam->SetModifiedOffsetDirection(c.direction);
    // Checked before any step: the direction is normalised in the call itself, and only the offset
    // eases.
    ExpectNear(r.cam->modifiedOffsetDirection, c.unit, 1e-6f);
    r.t.Steps(1);
    ExpectNear(r.cam->modifiedOffset, c.afterOneStep, 1e-5f);
    ExpectNear(r.RigPosition(), kRigStart + c.afterOneStep, 1e-5f);
  }
}

TEST(CameraManager, LookAheadEasesBackWhenTheDirectionIsGone) {
  for (Vec3 gone : {Vec3{0, 0, 0}, Vec3{1e-6f, 0, 0}}) {
    Rig r;
    ASSERT_TRUE(r.ok());
    r.cam->SetModifiedOffsetDirection({2.0f, 0.0f, 0.0f});
    r.t.Steps(60);
    // 1 - 0.94^60 of the way to (2, 0, 0).
    ExpectNear(r.cam->modifiedOffset, {2.0f * (1.0f - std::pow(0.94f, 60.0f)), 0, 0}, 1e-4f);
    const float before = r.cam->modifiedOffset.x;
    r.cam->SetModifiedOffsetDirection(gone);
    r.t.Steps(1);
    // With the goal back at zero, a step leaves 94% of the offset: about 1.951 becomes 1.834. A
    // too short direction must ease back just as zero does, not keep the old one.
    EXPECT_NEAR(r.cam->modifiedOffset.x, before * 0.94f, 1e-5f);
    r.t.Steps(200);
    ExpectNear(r.cam->modifiedOffset, Vec3::Zero(), 1e-4f);
    ExpectNear(r.RigPosition(), kRigStart, 1e-4f);
  }
}

TEST(CameraManager, CloseCamEasesTheSizeTowardTheSpeedsShareOfTheRange) {
  // Sizes 9 to 11, starting at 10; the share per call is 5 x the step, at most 1.
  struct Case {
    const char* name;
    float stepTime;
    float speed;  // of a maximum of 10
    // The goal is 9 plus 2 times speed / 10, with that ratio held to [0, 1]. At top speed the goal
    // is 11 and the share 5 x 0.02 = 0.1, so the size goes from 10 to 10.1.
    float size;
  } cases[] = {
      {"top speed", 0.02f, 10.0f, 10.1f},
      {"above top speed", 0.02f, 25.0f, 10.1f},
      {"half speed", 0.02f, 5.0f, 10.0f},
      {"standing", 0.02f, 0.0f, 9.9f},
      {"backing", 0.02f, -5.0f, 9.9f},
      {"long step reaches the size", 0.2f, 10.0f, 11.0f},
      {"longer step does not overshoot", 0.5f, 10.0f, 11.0f},
      {"long step, standing", 0.5f, 0.0f, 9.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    ASSERT_TRUE(r.ok());
    // Must come before CloseCam, which takes its share from the scene's fixed step. No step is
    // run, so the change in size comes from the call alone.
    r.t.scene->time().SetFixedDeltaTime(c.stepTime);
    r.cam->CloseCam(10.0f, c.speed, 0.0f, 0.0f);
    EXPECT_NEAR(r.camera->orthographicSize, c.size, 1e-5f);
  }

  Rig r;
  ASSERT_TRUE(r.ok());
  // Each call closes a tenth of what is left, so the gap to 11 shrinks to 0.9, 0.81 and so on,
  // down to about 0.59 after five calls.
  float gap = 1.0f;
  for (int i = 0; i < 5; ++i) {
    r.cam->CloseCam(10.0f, 10.0f, 0.0f, 0.0f);
    gap *= 0.9f;
    EXPECT_NEAR(11.0f - r.camera->orthographicSize, gap, 1e-5f);
  }
}

// The shake's moves: the rig's random points, scaled, along its own right and up.
struct ShakeCase {
  const char* name;
  bool decreasing;
  // Also decides whether the rig is given a player, since that is what makes it follow.
  bool following;
};

TEST(CameraManager, ShakeMovesTheRigEveryStepForItsDuration) {
  const ShakeCase cases[] = {
      {"steady, free rig", false, false},
      {"decreasing, free rig", true, false},
      {"steady, following", false, true},
      {"decreasing, following", true, true},
  };
  // Lying between two multiples of the step, the duration keeps the number of moves clear of float
  // rounding.
  const float duration = 0.09f;  // five moves: at 0, 0.02, 0.04, 0.06 and 0.08 s
  const float magnitude = 0.5f;
  for (const ShakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r(c.following);
    ASSERT_TRUE(r.ok());
    r.t.Steps(1);
    // Repeats the rig's draws, one point per move in the same order. Anything else drawing from
    // the scene's generator would put the two out of step.
    engine::Random expected(1);  // the scene's seed; nothing else draws from it
    const engine::Quat turn = r.cam->transform().rotation();
    Vec3 last = r.RigPosition();
    // The first move happens inside this call, so the loop checks the position before it steps.
    r.cam->ShakeCamera(duration, magnitude, c.decreasing);
    for (int i = 0; i < 5; ++i) {
      SCOPED_TRACE(i);
      engine::Vec2 p = expected.InsideUnitCircle();
      // A decreasing shake fades linearly with elapsed time: 0.5 at the first move, and 0.5 x (1 -
      // 0.08 / 0.09), about 0.056, at the fifth.
      float k = magnitude * (c.decreasing ? 1.0f - i * kDt / duration : 1.0f);
      Vec3 move = turn * Vec3{p.x * k, p.y * k, 0.0f};
      // A free rig keeps each move; a following one is put back first.
      Vec3 base = c.following ? r.TargetPosition() + kStartOffset : last;
      ExpectNear(r.RigPosition() - base, move, 1e-5f);
      last = r.RigPosition();
      r.t.Steps(1);
    }
    // A free rig stays wherever the moves have carried it; nothing brings it back to its start.
    Vec3 rest = c.following ? r.TargetPosition() + kStartOffset : last;
    ExpectNear(r.RigPosition(), rest, 1e-5f);
    // After its last move the shake waits one more frame, then ends.
    EXPECT_TRUE(r.cam->IsRunning(r.cam->shakeCoroutine));
    r.t.Steps(1);
    EXPECT_FALSE(r.cam->IsRunning(r.cam->shakeCoroutine));
    r.t.Steps(3);
    ExpectNear(r.RigPosition(), rest, 1e-5f);
  }
}

TEST(CameraManager, ShakeWithoutDurationMovesNothingAndEndsAfterAFrame) {
  for (float duration : {0.0f, -1.0f}) {
    SCOPED_TRACE(duration);
    Rig r(false);
    ASSERT_TRUE(r.ok());
    r.cam->ShakeCamera(duration, 1.0f, true);
    EXPECT_TRUE(r.cam->IsRunning(r.cam->shakeCoroutine));
    // Zero tolerance: not even a tiny move is allowed. It also catches a fade divided by the zero
    // duration, as a NaN position fails the comparison.
    ExpectNear(r.RigPosition(), kRigStart, 0.0f);
    r.t.Steps(1);
    EXPECT_FALSE(r.cam->IsRunning(r.cam->shakeCoroutine));
    ExpectNear(r.RigPosition(), kRigStart, 0.0f);
  }
}

TEST(CameraManager, StopCameraShakeStopsOnlyTheLatestShake) {
  // With no shake started there is nothing to stop; the rig's own routine goes on.
  Rig idle;
  ASSERT_TRUE(idle.ok());
  idle.t.Steps(1);
  idle.cam->StopCameraShake();
  idle.MoveTarget({1.0f, 0.0f, 0.0f});
  idle.t.Steps(1);
  ExpectNear(idle.RigPosition(), kRigStart + Vec3{1.0f, 0.0f, 0.0f}, 1e-5f);

  Rig r(false);
  ASSERT_TRUE(r.ok());
  r.cam->ShakeCamera(1.0f, 1.0f, false);
  // Copied because the next ShakeCamera overwrites shakeCoroutine. The earlier shake is not
  // stopped by that, so both run and only this copy still reaches the first.
  const engine::RoutineHandle first = r.cam->shakeCoroutine;
  r.cam->ShakeCamera(1.0f, 1.0f, false);
  const engine::RoutineHandle second = r.cam->shakeCoroutine;
  r.cam->StopCameraShake();
  EXPECT_FALSE(r.cam->IsRunning(second));
  EXPECT_TRUE(r.cam->IsRunning(first));
  // The stored handle still names the second shake, so stopping again does not fall back to the
  // first.
  r.cam->StopCameraShake();
  EXPECT_TRUE(r.cam->IsRunning(first));
  // The first keeps shaking the rig.
  const Vec3 before = r.RigPosition();
  r.t.Steps(1);
  EXPECT_NE(r.RigPosition(), before);
}

TEST(CameraManager, PoseOperationsSetTheirOwnTrigger) {
  struct Case {
    const char* name;
    void (game::CameraManager::*call)();
    const char* trigger;
  } cases[] = {
      {"close-up", &game::CameraManager::CloseUpAnimation, "Start"},
      {"pose", &game::CameraManager::PoseAnimation, "Pose"},
      {"scores", &game::CameraManager::CloseCamAnim, "Scores"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so a trigger set by one operation cannot be seen by the next.
    Rig r;
    ASSERT_TRUE(r.ok());
    (r.cam->*c.call)();
    // Looks at all three triggers, so an operation that sets a second one as well fails too.
    for (const char* t : {"Start", "Pose", "Scores"})
      EXPECT_EQ(r.animator->IsTriggerSet(t), std::string(t) == c.trigger) << t;
  }

  Rig r;
  ASSERT_TRUE(r.ok());
  r.cam->PoseAnimation();
  r.cam->CloseUpAnimation();
  // Pose was set first and Start after it, so this shows that the reset picks its trigger by name
  // and not by which was set last.
  r.cam->ResetPose();
  EXPECT_FALSE(r.animator->IsTriggerSet("Pose"));
  EXPECT_TRUE(r.animator->IsTriggerSet("Start"));
}

}  // namespace camera_manager_test
