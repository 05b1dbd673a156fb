// Keeps a world-space widget parallel to the camera's view plane.
#pragma once

#include "engine/Component.h"
#include "engine/Transform.h"

namespace game {

class Billboard : public engine::Component {
  SR_COMPONENT(Billboard)

 public:
  engine::Transform* mainCameraTransform = nullptr;

  void Awake() override;
  void LateUpdate() override;
};

}  // namespace game
