/*
 * Each physics step turns the stick or key value into a flat direction, moves the rigidbody along
 * it and turns the transform towards it. A level-up raised by Death starts a routine beside this,
 * which suspends the joystick, fires the animation trigger of the new level, waits, and hands
 * control back. Both paths share input: Movement refills it from the chosen source, and the
 * routine clears it at its end.
 */
#include "game/player/Controller.h"

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Scene.h"
#include "game/camera/CameraManager.h"
#include "game/player/Death.h"
#include "game/Steering.h"
#include "game/player/InputManager.h"

namespace game {

using engine::Vec2;
using engine::Vec3;

namespace {
// Below this squared length a stick or key value counts as released.
constexpr float kZeroInputSqr = 9.99999944e-11f;
}  // namespace

void Controller::Fields(engine::FieldVisitor& v) {
  v("speed", speed, engine::Range(0, 1000));
  v("rb", rb, engine::kRequired);
  v("inputManager", inputManager, engine::kRequired);
  v("cameraManager", cameraManager, engine::kRequired);
  v("charAnimator", charAnimator);
  v("death", death, engine::kRequired);
  v("upKey", upKey);
  v("downKey", downKey);
  v("leftKey", leftKey);
  v("rightKey", rightKey);
  v("isJoystick", isJoystick);
}

void Controller::Awake() {
  // Joined at creation, ahead of everyone who joins at start (the HUD among
  // them), so the level-up sequence comes first wherever the objects stand.
  if (death) death->OnLevelUp.Subscribe(this, &Controller::CheckLevel);
}

void Controller::Start() {
  if (cameraManager) cameraManager->StartFollow(gameObject());
}

// The event handler has to return at once, so the sequence, which lasts seconds, runs as a
// routine.
void Controller::CheckLevel() { StartRoutine(CheckLevelCoroutine()); }

engine::Routine Controller::CheckLevelCoroutine() {
  static const char* const kTriggers[] = {"Level1", "Level2", "Level3", "Level4"};
  // Death raises its level before it raises the event, so this reads the new level: going from 0
  // to 1 gives 1 and picks kTriggers[0], "Level1".
  const int level = death ? death->GetLevel() : 0;
  // Leaving before the joystick is disabled matters, as nothing after this point would enable it
  // again.
  if (level > 4) co_return;
  if (inputManager) inputManager->DisableJoystick();
  if (charAnimator && level >= 1) charAnimator->SetTrigger(kTriggers[level - 1]);
  co_await engine::WaitSeconds{kLevelUpPause};
  if (charAnimator) charAnimator->SetTrigger("Idle");
  if (inputManager) inputManager->EnableJoystick();
  input = {};
}

void Controller::ReturnToTheCharacter() {
  if (charAnimator) charAnimator->SetTrigger("Idle");
  if (inputManager) inputManager->EnableJoystick();
}

void Controller::Movement() {
  engine::Scene& s = scene();
  const float dt = s.time().fixedDeltaTime();
  if (rb) {
    rb->SetVelocity(Vec3::Zero());
    rb->SetAngularVelocity(Vec3::Zero());
  }
  // Only the direction counts: any deflection moves at full speed.
  auto move = [&]() {
    Vec3 p = transform().position();
    Vec3 d = moveVec.Normalized();
    // Scaling by the unit direction gives a fixed stride: a stick at (0.3, 0.4) becomes (0.6, 0,
    // 0.8), and with speed 5 and a step of 0.02 the shift is (0.06, 0, 0.08).
    bool nonZero = input.SqrMagnitude() >= kZeroInputSqr;
    if (nonZero && rb) rb->MovePosition(p + d * speed * dt);
    return nonZero;
  };
  if (isJoystick) {
    if (inputManager) input = inputManager->GetInput();
    SR_LOG(s.log(), input, " input");
    moveVec = {input.x, 0.0f, input.y};
    bool running = move();
    if (charAnimator) charAnimator->SetBool("isRunning", running);
  } else {
    const engine::Input& keys = s.input();
    // Starting from zero lets opposite keys cancel out, and two neighbouring keys give (1, 1),
    // which move() normalizes so that diagonals are no faster.
    input = {};
    if (keys.GetKey(upKey)) input = input + Vec2{0.0f, 1.0f};
    if (keys.GetKey(downKey)) input = input - Vec2{0.0f, 1.0f};
    if (keys.GetKey(rightKey)) input = input + Vec2{1.0f, 0.0f};
    if (keys.GetKey(leftKey)) input = input - Vec2{1.0f, 0.0f};
    moveVec = {input.x, 0.0f, input.y};
    move();
  }
  RotateTowards(moveVec, dt, speed * 100.0f);
}

void Controller::RotateTowards(Vec3 direction, float deltaTime, float rotationSpeed) {
  TurnTowards(transform(), direction, deltaTime, rotationSpeed);
}

}  // namespace game
