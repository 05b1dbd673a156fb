#include "game/ui/Billboard.h"

#include <cstring>

#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"

namespace game {

namespace {
// Bit for bit: a zero's sign can change a later result.
bool Same(const engine::Quat& a, const engine::Quat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

void Billboard::Awake() {
  turned_ = false;
  if (engine::Camera* cam = scene().FindComponent<engine::Camera>()) mainCameraTransform = &cam->transform();
}

void Billboard::LateUpdate() {
  if (!mainCameraTransform) return;
  engine::Transform& t = transform();
  const engine::Quat camera = mainCameraTransform->rotation();
  const bool parented = t.parent() != nullptr;
  const engine::Quat parent = parented ? t.parent()->rotation() : engine::Quat::Identity();
  // Most of the crowd stands still at any moment, under a camera that keeps its angle.
  if (turned_ && parented == parented_ && Same(camera, cameraRotation_) && Same(parent, parentRotation_) &&
      Same(t.localRotation(), localRotation_))
    return;
  t.SetRotation(camera);
  turned_ = true;
  parented_ = parented;
  cameraRotation_ = camera;
  parentRotation_ = parent;
  localRotation_ = t.localRotation();
}

}  // namespace game
