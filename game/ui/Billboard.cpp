#include "game/ui/Billboard.h"

#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"

namespace game {

void Billboard::Awake() {
  if (engine::Camera* cam = scene().FindComponent<engine::Camera>()) mainCameraTransform = &cam->transform();
}

void Billboard::LateUpdate() {
  if (mainCameraTransform) transform().SetRotation(mainCameraTransform->rotation());
}

}  // namespace game
