// Carries the game camera after a target at a fixed displacement, with an eased
// look-ahead, an eased orthographic zoom, shakes and pose triggers.
#pragma once

#include "engine/Animator.h"
#include "engine/Camera.h"
#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Math.h"

namespace game {

class CameraManager final : public engine::Component {
  SR_COMPONENT(CameraManager)

 public:
  using ActionDelegate = engine::Event<>;

  engine::Camera* mainCam = nullptr;
  // Length of the full look-ahead in world units, since the direction has length one or zero; at 0
  // there is none.
  float modifiedOffsetCoeff = 0.0f;
  // Share of the remaining look-ahead gap closed per second, applied step by step; at 0
  // modifiedOffset never moves.
  float modifierOffsetLerpCoeff = 0.0f;
  // Orthographic size aimed at when speed is zero; maxSize is the one at maxSpeed and above. Equal
  // values give a constant zoom target.
  float minSize = 10.0f;
  float maxSize = 10.0f;
  bool isFollowing = false;
  engine::GameObject* targetObj = nullptr;
  // World-space displacement from the target, fixed when a follow starts and not turned with the
  // target.
  engine::Vec3 offset{};
  engine::Vec3 modifiedOffsetDirection{};
  // The eased look-ahead in use now. StopFollow does not clear it, so a later follow continues
  // from this value.
  engine::Vec3 modifiedOffset{};
  ActionDelegate CompletedEvent;
  engine::RoutineHandle shakeCoroutine;
  engine::Animator* camAnimator = nullptr;
  // Followed from Start onward when set.
  engine::GameObject* player = nullptr;

  void Fields(engine::FieldVisitor& v) override;
  void Awake() override;
  void Start() override;

  void StartFollow(engine::GameObject* obj);
  void StartFollow(engine::GameObject* obj, engine::Vec3 withOffset);
  void StopFollow();
  void SetModifiedOffsetDirection(engine::Vec3 direction);
  void CloseCam(float maxSpeed, float speed, float minSpeed, float distance);
  void ShakeCamera(float duration, float magnitude, bool decreasingMagnitude);
  void StopCameraShake();
  void CloseUpAnimation();
  void PoseAnimation();
  void ResetPose();
  void CloseCamAnim();
  engine::Camera* GetMainCam() const { return mainCam; }

 private:
  void StartFollowPlayer();
  void Following();
  engine::Routine FollowAfterEachStep();
  engine::Routine CameraShakeCoroutine(float duration, float magnitude, bool decreasingMagnitude);
};

}  // namespace game
