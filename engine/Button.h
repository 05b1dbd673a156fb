// A button on a canvas. A tap, the runner's --click and the autoplay bot all
// come through Click(), so they behave exactly alike.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Event.h"

namespace engine {

class Button : public Component {
  SR_COMPONENT(Button)

 public:
  bool interactable = true;
  Event<> onClick;
  // A click can also run a named action of a component, bound in the scene.
  Component* target = nullptr;
  std::string action;

  void Fields(FieldVisitor& v) override {
    v("interactable", interactable);
    v("target", target);
    v("action", action);
  }
  std::string Validate() const override;

  // Raises onClick when the button can be pressed: shown and interactable.
  // Returns whether it was.
  bool Click();
  bool CanBePressed() const;
  int clickCount() const { return clicks_; }

 private:
  int clicks_ = 0;
};

}  // namespace engine
