// Wraps the on-screen joystick so that steering can be suspended.
#pragma once

#include "engine/Component.h"
#include "engine/Joystick.h"
#include "engine/Math.h"

namespace game {

class InputManager final : public engine::Component {
  SR_COMPONENT(InputManager)

 public:
  engine::Joystick* joystick = nullptr;
  engine::Vec2 input{};
  bool isActive = true;

  void Fields(engine::FieldVisitor& v) override;
  void Awake() override;

  // The joystick's value while active; otherwise the last value kept.
  engine::Vec2 GetInput();
  void DisableJoystick();
  void EnableJoystick();
};

}  // namespace game
