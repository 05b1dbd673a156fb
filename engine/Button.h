// A button on a canvas. A tap, the runner's --click and the autoplay bot all
// come through Click(), so they behave exactly alike.
#pragma once

#include "engine/Component.h"
#include "engine/Event.h"

namespace engine {

class Button : public Component {
  SR_COMPONENT(Button)

 public:
  bool interactable = true;
  Event<> onClick;

  void Fields(FieldVisitor& v) override { v("interactable", interactable); }

  // Raises onClick when the button can be pressed: shown and interactable.
  // Returns whether it was.
  bool Click();
  bool CanBePressed() const;
  int clickCount() const { return clicks_; }

 private:
  int clicks_ = 0;
};

}  // namespace engine
