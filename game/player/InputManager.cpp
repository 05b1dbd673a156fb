/*
 * Passes on the joystick's two axes while steering is on, and reports zero from a disable until
 * the next enable.
 */
#include "game/player/InputManager.h"

#include "engine/GameObject.h"

namespace game {

void InputManager::Fields(engine::FieldVisitor& v) { v("joystick", joystick, engine::kRequired); }

void InputManager::Awake() { isActive = true; }

engine::Vec2 InputManager::GetInput() {
  if (isActive && joystick) {
    input.x = joystick->Horizontal();
    input.y = joystick->Vertical();
  }
  return input;
}

void InputManager::DisableJoystick() {
  isActive = false;
  // Without this, GetInput would keep returning the last deflection and the reaper would walk on.
  input = {};
  if (!joystick) return;
  joystick->ResetInput();
  joystick->gameObject()->SetActive(false);
}

void InputManager::EnableJoystick() {
  isActive = true;
  if (!joystick) return;
  joystick->gameObject()->SetActive(true);
  joystick->ResetInput();
}

}  // namespace game
