#include "game/ui/Billboard.h"

#include <cstring>

#include "engine/Camera.h"
#include "engine/GameObject.h"
#include "engine/MeshRenderer.h"
#include "engine/ParticleEffect.h"
#include "engine/Polyline.h"
#include "engine/Scene.h"

namespace game {

namespace {
// Bit for bit: a zero's sign can change a later result.
bool Same(const engine::Quat& a, const engine::Quat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool AnyChildShown(const engine::Transform& t) {
  for (const engine::Transform* c : t.children())
    if (c->gameObject()->activeSelf()) return true;
  return false;
}
}  // namespace

void Billboard::Awake() {
  turned_ = false;
  partsKnown_ = false;
  drawsItself_ = GetComponent<engine::MeshRenderer>() || GetComponent<engine::Polyline>() ||
                 GetComponent<engine::ParticleEffect>();
  FollowCamera(scene().FindCamera());
}

void Billboard::FollowCamera(engine::Camera* cam) {
  camera_ = cam;
  mainCameraTransform = cam ? &cam->transform() : nullptr;
}

void Billboard::LateUpdate() {
  if (!mainCameraTransform) return;
  // Its camera was removed: the scene's next one takes over, if there is one.
  if (!camera_) {
    FollowCamera(scene().FindCamera());
    if (!mainCameraTransform) return;
  }
  engine::Transform& t = transform();
  // Nothing of it is drawn (a human's catch bar while no rope holds it): no one
  // would see the turn, and the frame that shows a part of it turns it first.
  if (!drawsItself_) {
    // Which parts are on is looked at again only after something in the
    // hierarchy changed: most frames, nothing did.
    if (!partsKnown_ || partsSeen_ != engine::Transform::treeChanges()) {
      partsKnown_ = true;
      partsSeen_ = engine::Transform::treeChanges();
      nothingShown_ = !t.children().empty() && !AnyChildShown(t);
    }
    if (nothingShown_) {
      // And until one of them changes, it need not be asked.
      SkipLateUpdateUntilChildrenChange();
      return;
    }
  }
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
