// A user-interface canvas: the root of a tree of rectangles drawn on screen,
// or in the world (above a human, around the reaper).
#pragma once

#include "engine/Component.h"

namespace engine {

class Canvas : public Component {
  SR_COMPONENT(Canvas)

 public:
  // Screen canvases scale from this reference size to the screen's safe area.
  bool worldSpace = false;
  float referenceWidth = 1080.0f;
  float referenceHeight = 1920.0f;
  // World canvases: world units per canvas unit.
  float worldScale = 0.01f;
  int sortOrder = 0;

  void Fields(FieldVisitor& v) override {
    v("worldSpace", worldSpace);
    v("referenceWidth", referenceWidth);
    v("referenceHeight", referenceHeight);
    v("worldScale", worldScale);
    v("sortOrder", sortOrder);
  }
};

}  // namespace engine
