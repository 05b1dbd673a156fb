// An image on a canvas: a named sprite, a tint, and a fill amount for bars.
#pragma once

#include <string>

#include "engine/Color.h"
#include "engine/Component.h"

namespace engine {

class RectTransform;

class Image : public Component {
  SR_COMPONENT(Image)

 public:
  enum class Fill { None, Horizontal, Radial };

  std::string sprite = "box";
  Color base{};   // the sprite's own colour
  Color color{};  // tint, multiplied with the sprite; components above 1 saturate when drawn
  Fill fill = Fill::None;
  float fillAmount = 1.0f;

  void Fields(FieldVisitor& v) override {
    v("sprite", sprite);
    v("base", base);
    v("color", color);
    v.Enum("fill", fill, {"none", "horizontal", "radial"});
    v("fillAmount", fillAmount);
  }
  // The rectangle this image fills.
  RectTransform* rect() const;
};

}  // namespace engine
