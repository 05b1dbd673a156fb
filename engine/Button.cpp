#include "engine/Button.h"

#include "engine/GameObject.h"

namespace engine {

bool Button::CanBePressed() const { return interactable && gameObject()->activeInHierarchy() && !gameObject()->destroyPending(); }

bool Button::Click() {
  if (!CanBePressed()) return false;
  ++clicks_;
  onClick.Raise();
  if (target && !action.empty()) target->RunAction(action);
  return true;
}

std::string Button::Validate() const {
  if (target && !target->HasAction(action))
    return "action: " + std::string(target->TypeName()) + " has no action \"" + action + "\"";
  if (!target && !action.empty()) return "target: an action needs a target component";
  return {};
}

}  // namespace engine
