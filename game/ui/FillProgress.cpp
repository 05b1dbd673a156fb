/*
 * Writes an amount into a bar's image and text, skipping whichever of them is not set.
 */
#include "game/ui/FillProgress.h"

#include "engine/Text.h"

namespace game {

void FillProgress::Fields(engine::FieldVisitor& v) {
  v("fillBarImage", fillBarImage, engine::kRequired);
  v("backgroundImage", backgroundImage, engine::kRequired);
  v("fillBarText", fillBarText, engine::kRequired);
}

void FillProgress::Start() {
  // Above 1 on purpose: a renderer that saturates draws it opaque and untinted.
  if (backgroundImage) backgroundImage->color = {1.35f, 1.35f, 1.35f, 2.55f};
}

void FillProgress::FillBarAmount(float fillAmount, float maxAmount) {
  // Only the text is rounded: 42.5 of 100 reads 42 while the bar fills to 0.425.
  if (fillBarText) fillBarText->text = engine::FormatInt(engine::RoundToIntHalfEven(fillAmount));
  if (fillBarImage) fillBarImage->fillAmount = fillAmount / maxAmount;
}

void FillProgress::FillBarDirectly(float maxAmount) {
  // Comes to 1, a full bar, provided maxAmount is finite and not zero.
  if (fillBarImage) fillBarImage->fillAmount = maxAmount / maxAmount;
  if (fillBarText) fillBarText->text = engine::FormatFloat(maxAmount);
}

}  // namespace game
