// The reaper's steering: joystick and keyboard moves, the run animation, the
// turn toward the move, and suspending the joystick.
#include "game/player/Controller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "TestScene.h"
#include "engine/Animator.h"
#include "engine/Joystick.h"
#include "engine/Rigidbody.h"
#include "game/player/InputManager.h"

namespace controller_test {

using engine::Key;
using engine::Vec2;
using engine::Vec3;

constexpr float kDt = 0.02f;      // the scene's physics step
constexpr float kSpeed = 5.0f;    // the reaper's speed in the scene below
constexpr float kStep = kSpeed * kDt;

// The town's reaper on open ground, without a camera.
std::string ReaperScene(bool freezeRotation = true) {
  return std::string(R"({
    "layers": ["Default", "Player"],
    "objects": [
      {"name": "Reaper", "components": [
        {"type": "Rigidbody", "mass": 1, "freezeRotation": )") +
         (freezeRotation ? "true" : "false") + R"(},
        {"type": "Collider", "shape": "capsule", "direction": "y", "radius": 0.5, "height": 2,
         "layer": "Player"},
        {"type": "Animator", "controller": "reaper"},
        {"type": "InputManager", "joystick": "UI/Joystick"},
        {"type": "Controller", "speed": 5, "rb": ".", "inputManager": ".", "charAnimator": ".",
         "isJoystick": true}]},
      {"name": "UI", "children": [{"name": "Joystick", "components": [{"type": "Joystick"}]}]}
    ]})";
}

struct Reaper {
  explicit Reaper(bool freezeRotation = true) {
    if (!t.Load(ReaperScene(freezeRotation))) return;
    go = t.Find("Reaper");
    controller = t.Get<game::Controller>("Reaper");
    inputManager = t.Get<game::InputManager>("Reaper");
    animator = t.Get<engine::Animator>("Reaper");
    rb = t.Get<engine::Rigidbody>("Reaper");
    stick = t.Get<engine::Joystick>("UI/Joystick");
    t.log.Clear();
  }
  bool ok() const { return controller && inputManager && animator && rb && stick; }
  Vec3 Position() const { return go->transform().position(); }
  // Degrees clockwise from +z seen from above.
  float Heading() const {
    Vec3 f = go->transform().forward();
    return std::atan2(f.x, f.z) * engine::kRad2Deg;
  }
  bool Running() const { return animator->GetBool("isRunning"); }

  test::TestScene t;
  engine::GameObject* go = nullptr;
  game::Controller* controller = nullptr;
  game::InputManager* inputManager = nullptr;
  engine::Animator* animator = nullptr;
  engine::Rigidbody* rb = nullptr;
  engine::Joystick* stick = nullptr;
};

// a - b in degrees, wrapped to [-180, 180].
float AngleDiff(float a, float b) { return std::remainder(a - b, 360.0f); }

void ExpectNear(Vec3 actual, Vec3 expected, float tol) {
  EXPECT_NEAR(actual.x, expected.x, tol);
  EXPECT_NEAR(actual.y, expected.y, tol);
  EXPECT_NEAR(actual.z, expected.z, tol);
}

TEST(Controller, JoystickMovesAtFullSpeedAndDrivesTheRunAnimation) {
  const float d = kStep * std::sqrt(0.5f);
  struct Case {
    const char* name;
    Vec2 stick;
    bool running;
    Vec3 move;
  } cases[] = {
      {"full right", {1.0f, 0.0f}, true, {kStep, 0, 0}},
      {"full back", {0.0f, -1.0f}, true, {0, 0, -kStep}},
      {"tiny deflection", {0.01f, 0.0f}, true, {kStep, 0, 0}},
      {"half diagonal", {0.3f, -0.3f}, true, {d, 0, -d}},
      {"released", {0.0f, 0.0f}, false, {0, 0, 0}},
      {"squared length just below the release limit", {9.9e-6f, 0.0f}, false, {0, 0, 0}},
      // Exactly on the limit counts as held, but is too short to give a direction.
      {"squared length on the release limit", {1e-5f, 0.0f}, true, {0, 0, 0}},
      {"squared length just above the release limit", {1.01e-5f, 0.0f}, true, {kStep, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reaper r;
    ASSERT_TRUE(r.ok());
    r.animator->SetBool("isRunning", !c.running);
    r.stick->SetInput(c.stick);
    r.t.Steps(1);
    ExpectNear(r.Position(), c.move, 1e-5f);
    EXPECT_EQ(r.Running(), c.running);
    // Held at the same value, every step moves as far.
    r.t.Steps(4);
    ExpectNear(r.Position(), c.move * 5.0f, 1e-4f);
  }
}

TEST(Controller, KeysMoveAtFullSpeedIgnoringTheStickAndTheRunAnimation) {
  const float d = kStep * std::sqrt(0.5f);
  struct Case {
    const char* name;
    std::vector<Key> held;
    Vec3 move;
  } cases[] = {
      {"up", {Key::W}, {0, 0, kStep}},
      {"down", {Key::S}, {0, 0, -kStep}},
      {"right", {Key::D}, {kStep, 0, 0}},
      {"left", {Key::A}, {-kStep, 0, 0}},
      {"up and right, not faster", {Key::W, Key::D}, {d, 0, d}},
      {"up and down cancel", {Key::W, Key::S}, {0, 0, 0}},
      {"left and right cancel", {Key::A, Key::D}, {0, 0, 0}},
      {"up, down and left", {Key::W, Key::S, Key::A}, {-kStep, 0, 0}},
      {"all four", {Key::W, Key::S, Key::A, Key::D}, {0, 0, 0}},
      {"unbound arrow", {Key::UpArrow}, {0, 0, 0}},
      {"nothing", {}, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reaper r;
    ASSERT_TRUE(r.ok());
    game::Controller& ctl = *r.controller;
    ctl.isJoystick = false;
    ctl.upKey = Key::W;
    ctl.downKey = Key::S;
    ctl.leftKey = Key::A;
    ctl.rightKey = Key::D;
    // The stick is deflected but must not count, and the run flag keeps the
    // opposite of what joystick steering would write.
    r.stick->SetInput({1.0f, 0.0f});
    const bool moving = c.move != Vec3::Zero();
    r.animator->SetBool("isRunning", !moving);
    for (Key k : c.held) r.t.scene->input().SetKey(k, true);
    r.t.Steps(3);
    ExpectNear(r.Position(), c.move * 3.0f, 1e-4f);
    EXPECT_EQ(r.Running(), !moving);
    EXPECT_TRUE(r.t.log.Lines().empty());
  }
}

TEST(Controller, LogsTheStickEveryStepInJoystickModeOnly) {
  Reaper r;
  ASSERT_TRUE(r.ok());
  r.stick->SetInput({0.6f, -0.8f});
  r.t.Steps(3);
  r.stick->SetInput({0.0f, 0.0f});
  r.t.Steps(1);  // released still logs
  EXPECT_EQ(r.t.log.Lines(), (std::vector<std::string>{"(0.60, -0.80) input", "(0.60, -0.80) input",
                                                       "(0.60, -0.80) input", "(0.00, 0.00) input"}));

  r.t.log.Clear();
  r.controller->isJoystick = false;
  r.stick->SetInput({1.0f, 0.0f});
  r.t.scene->input().SetKey(Key::UpArrow, true);
  r.t.Steps(3);
  EXPECT_TRUE(r.t.log.Lines().empty());
}

TEST(Controller, StrayVelocityIsCancelledEveryStep) {
  // A loose body, so that a left-over turn rate would really turn it.
  Reaper r(/*freezeRotation=*/false);
  ASSERT_TRUE(r.ok());
  r.rb->SetVelocity({3.0f, 0.0f, 0.0f});
  r.rb->SetAngularVelocity({0.0f, 90.0f, 0.0f});
  r.t.Steps(1);
  ExpectNear(r.Position(), Vec3::Zero(), 1e-6f);
  EXPECT_NEAR(r.Heading(), 0.0f, 1e-4f);

  r.rb->SetVelocity({3.0f, 0.0f, 0.0f});
  r.stick->SetInput({0.0f, 1.0f});
  r.t.Steps(1);
  ExpectNear(r.Position(), {0, 0, kStep}, 1e-5f);
}

TEST(Controller, TurnsTowardTheMoveAtSpeedTimesHundredDegreesPerSecond) {
  struct Case {
    const char* name;
    float speed;
    Vec2 stick;
    float firstTurn;  // degrees, positive clockwise from above
    int steps;        // to face the move
    float heading;
  } cases[] = {
      {"right", 5.0f, {1, 0}, 10.0f, 9, 90.0f},
      {"left", 5.0f, {-1, 0}, -10.0f, 9, -90.0f},
      // The last step covers only the rest of the angle.
      {"diagonal", 5.0f, {1, 1}, 10.0f, 5, 45.0f},
      // An exact reversal has no shorter side and turns clockwise.
      {"reversal", 5.0f, {0, -1}, 10.0f, 18, 180.0f},
      {"reversal, faster reaper", 10.0f, {0, -1}, 20.0f, 9, 180.0f},
      {"reversal, slower reaper", 2.5f, {0, -1}, 5.0f, 36, 180.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reaper r;
    ASSERT_TRUE(r.ok());
    r.controller->speed = c.speed;
    r.stick->SetInput(c.stick);
    r.t.Steps(1);
    EXPECT_NEAR(r.Heading(), c.firstTurn, 1e-3f);
    r.t.Steps(c.steps - 2);
    EXPECT_GT(std::fabs(AngleDiff(r.Heading(), c.heading)), 0.5f) << "turned too fast";
    r.t.Steps(1);
    EXPECT_NEAR(AngleDiff(r.Heading(), c.heading), 0.0f, 1e-3f);
    r.t.Steps(5);
    EXPECT_NEAR(AngleDiff(r.Heading(), c.heading), 0.0f, 1e-3f) << "overshot or wobbles";

    // Letting go keeps the heading, in both steering modes.
    const float held = r.Heading();
    r.stick->SetInput({0.0f, 0.0f});
    r.t.Steps(5);
    EXPECT_EQ(r.Heading(), held);
    r.controller->isJoystick = false;
    r.t.Steps(5);
    EXPECT_EQ(r.Heading(), held);
  }
}

TEST(InputManager, SuspendingTheJoystickStopsItsSteeringButNotTheKeys) {
  Reaper r;
  ASSERT_TRUE(r.ok());
  game::InputManager& im = *r.inputManager;
  EXPECT_TRUE(im.isActive);
  r.stick->SetInput({0.3f, 0.4f});
  EXPECT_EQ(im.GetInput(), (Vec2{0.3f, 0.4f}));

  im.DisableJoystick();
  EXPECT_FALSE(im.isActive);
  EXPECT_EQ(im.input, Vec2{});
  EXPECT_EQ(r.stick->value(), Vec2{});
  EXPECT_FALSE(r.stick->gameObject()->activeSelf());
  // Even a value reaching the hidden stick is not read.
  r.stick->SetInput({1.0f, 0.0f});
  EXPECT_EQ(im.GetInput(), Vec2{});
  r.animator->SetBool("isRunning", true);
  r.t.Steps(2);
  ExpectNear(r.Position(), Vec3::Zero(), 1e-6f);
  EXPECT_FALSE(r.Running());

  r.controller->isJoystick = false;
  r.t.scene->input().SetKey(Key::UpArrow, true);
  r.t.Steps(2);
  ExpectNear(r.Position(), {0, 0, 2 * kStep}, 1e-5f);
  r.t.scene->input().SetKey(Key::UpArrow, false);
  r.controller->isJoystick = true;

  // Shown again, the stick starts from rest: the value it got while hidden is gone.
  im.EnableJoystick();
  EXPECT_TRUE(im.isActive);
  EXPECT_TRUE(r.stick->gameObject()->activeSelf());
  EXPECT_EQ(r.stick->value(), Vec2{});
  EXPECT_EQ(im.GetInput(), Vec2{});
  r.stick->SetInput({0.0f, -1.0f});
  EXPECT_EQ(im.GetInput(), (Vec2{0.0f, -1.0f}));
  r.t.Steps(1);
  ExpectNear(r.Position(), {0, 0, kStep}, 1e-5f);
  EXPECT_TRUE(r.Running());
}

}  // namespace controller_test
