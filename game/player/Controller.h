// Moves and turns the reaper once every physics step, from the joystick or
// from four keys, and drives its run animation.
#pragma once

#include "engine/Animator.h"
#include "engine/Component.h"
#include "engine/Key.h"
#include "engine/Math.h"
#include "engine/Rigidbody.h"

namespace game {

class CameraManager;
class Death;
class InputManager;

class Controller final : public engine::Component {
  SR_COMPONENT(Controller)

 public:
  // World units per second; also sets the turn rate, speed x 100 degrees per second.
  float speed = 5.0f;
  engine::Rigidbody* rb = nullptr;
  InputManager* inputManager = nullptr;
  CameraManager* cameraManager = nullptr;
  engine::Animator* charAnimator = nullptr;
  Death* death = nullptr;
  engine::Key upKey = engine::Key::UpArrow;
  engine::Key downKey = engine::Key::DownArrow;
  engine::Key leftKey = engine::Key::LeftArrow;
  engine::Key rightKey = engine::Key::RightArrow;
  bool isJoystick = true;
  engine::Vec2 input{};
  engine::Vec3 moveVec{};

  void Fields(engine::FieldVisitor& v) override;
  void Awake() override;
  void Start() override;
  void FixedUpdate() override { Movement(); }

  void Movement();
  void RotateTowards(engine::Vec3 direction, float deltaTime, float rotationSpeed);

  // Seconds the joystick is suspended while a level-up plays.
  static constexpr float kLevelUpPause = 4.0f;

 private:
  void CheckLevel();
  engine::Routine CheckLevelCoroutine();
  // For the reaper's animation clips to call by name; nothing in the game does.
  void ReturnToTheCharacter();
};

}  // namespace game
