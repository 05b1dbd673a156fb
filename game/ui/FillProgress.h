// A bar widget: a filled image over a background, with its number on it.
#pragma once

#include "engine/Component.h"
#include "engine/Image.h"
#include "engine/Label.h"

namespace game {

class FillProgress final : public engine::Component {
  SR_COMPONENT(FillProgress)

 public:
  engine::Image* fillBarImage = nullptr;
  engine::Image* backgroundImage = nullptr;
  engine::Label* fillBarText = nullptr;

  void Fields(engine::FieldVisitor& v) override;
  void Start() override;

  // Text: the amount rounded (halves to even); fill: amount / max.
  void FillBarAmount(float fillAmount, float maxAmount);
  // Full bar showing the full amount.
  void FillBarDirectly(float maxAmount);
};

}  // namespace game
