// A text label on a canvas.
#pragma once

#include <string>

#include "engine/Color.h"
#include "engine/Component.h"

namespace engine {

class Label : public Component {
  SR_COMPONENT(Label)

 public:
  enum class Align { Left, Center, Right };

  std::string text;
  float fontSize = 36.0f;
  Color color{};
  Align align = Align::Center;

  void Fields(FieldVisitor& v) override {
    v("text", text);
    v("fontSize", fontSize);
    v("color", color);
    // The names follow the order of Align's values, so a value added or moved there needs the same
    // change in this list, at the same position.
    v.Enum("align", align, {"left", "center", "right"});
  }
};

}  // namespace engine
