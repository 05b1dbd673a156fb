#include "engine/Button.h"

#include "engine/GameObject.h"

namespace engine {

bool Button::CanBePressed() const { return interactable && gameObject()->activeInHierarchy() && !gameObject()->destroyPending(); }

bool Button::Click() {
  if (!CanBePressed()) return false;
  ++clicks_;
  onClick.Raise();
  return true;
}

}  // namespace engine
