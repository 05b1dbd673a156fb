// A rectangle on a canvas: anchored to its parent rectangle's edges (anchors
// and pivot from 0 to 1), placed and sized in canvas units.
#pragma once

#include "engine/Component.h"
#include "engine/Math.h"

namespace engine {

class RectTransform : public Component {
  SR_COMPONENT(RectTransform)

 public:
  Vec2 anchorMin{0.5f, 0.5f};
  Vec2 anchorMax{0.5f, 0.5f};
  Vec2 pivot{0.5f, 0.5f};
  Vec2 anchoredPosition{};
  Vec2 size{100.0f, 100.0f};

  void Fields(FieldVisitor& v) override {
    v("anchorMin", anchorMin);
    v("anchorMax", anchorMax);
    v("pivot", pivot);
    v("anchoredPosition", anchoredPosition);
    v("size", size);
  }
  void SetSize(float width, float height) { size = {width, height}; }
};

}  // namespace engine
