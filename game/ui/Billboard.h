// Keeps a world-space widget parallel to the camera's view plane.
#pragma once

#include <cstdint>

#include "engine/Component.h"
#include "engine/Transform.h"

namespace engine {
class Camera;
}

namespace game {

class Billboard final : public engine::Component {
  SR_COMPONENT(Billboard)

 public:
  engine::Transform* mainCameraTransform = nullptr;

  void Awake() override;
  void LateUpdate() override;

 private:
  void FollowCamera(engine::Camera* cam);

  // The camera the transform above belongs to: a scene may remove it, and the
  // transform goes with it.
  engine::WeakRef<engine::Camera> camera_;
  // What the last turn was worked out from, and what it gave: while all three
  // are as they were, turning again would give the same bits.
  bool turned_ = false;
  // It draws something of its own (a mesh, a line, particles), not only through
  // its children.
  bool drawsItself_ = false;
  // Whether all its parts were off, when the hierarchy's change count was `partsSeen_`.
  bool partsKnown_ = false;
  bool nothingShown_ = false;
  uint64_t partsSeen_ = 0;
  bool parented_ = false;
  engine::Quat cameraRotation_{};
  engine::Quat parentRotation_{};
  engine::Quat localRotation_{};
};

}  // namespace game
