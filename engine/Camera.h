// A camera looking along its object's forward; orthographic size is half the view height.
#pragma once

#include "engine/Color.h"
#include "engine/Component.h"

namespace engine {

class Camera : public Component {
  SR_COMPONENT(Camera)

 public:
  bool orthographic = true;
  float orthographicSize = 10.0f;
  float fieldOfView = 40.0f;
  float nearClip = 0.3f;
  float farClip = 200.0f;
  Color background{0.2f, 0.25f, 0.3f, 1.0f};

  void Fields(FieldVisitor& v) override {
    v("orthographic", orthographic);
    v("orthographicSize", orthographicSize);
    v("fieldOfView", fieldOfView);
    v("nearClip", nearClip);
    v("farClip", farClip);
    v("background", background);
  }
};

}  // namespace engine
