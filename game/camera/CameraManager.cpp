/*
 * Keeps the rig at a displacement from a target and layers a look-ahead, shakes and zoom on top.
 * Start launches one routine that wakes after every physics step and calls Following only while
 * isFollowing is set, so starting and stopping a follow just changes shared fields. Following
 * writes an absolute position from the target, offset and modifiedOffset. Shakes run in a routine
 * of their own and nudge the same transform, while CloseCam touches only the camera's orthographic
 * size.
 */
#include "game/camera/CameraManager.h"

#include "engine/Scene.h"

namespace game {

using engine::Vec3;

void CameraManager::Fields(engine::FieldVisitor& v) {
  v("mainCam", mainCam, engine::kRequired);
  v("modifiedOffsetCoeff", modifiedOffsetCoeff);
  v("modifierOffsetLerpCoeff", modifierOffsetLerpCoeff);
  v("minSize", minSize);
  v("maxSize", maxSize);
  v("camAnimator", camAnimator);
  v("player", player, engine::kRequired);
}

void CameraManager::Awake() { isFollowing = false; }

void CameraManager::Start() {
  StartRoutine(FollowAfterEachStep());
  StartFollowPlayer();
}

void CameraManager::StartFollowPlayer() {
  if (player) StartFollow(player);
}

// Following runs once per physics step, right after the simulation has moved
// the target, so the rig is never a step behind it on screen.
engine::Routine CameraManager::FollowAfterEachStep() {
  for (;;) {
    co_await engine::WaitFixedStep{};
    if (isFollowing) Following();
  }
}

void CameraManager::StartFollow(engine::GameObject* obj) {
  if (!obj) return;
  isFollowing = true;
  targetObj = obj;
  Vec3 camPos = mainCam ? mainCam->transform().position() : transform().position();
  // Captures the present displacement, so the view does not jump when following begins: a camera
  // at (0, 10, -5) and a target at (2, 0, 1) give (-2, 10, -6).
  offset = camPos - obj->transform().position();
}

void CameraManager::StartFollow(engine::GameObject* obj, Vec3 withOffset) {
  targetObj = obj;
  offset = withOffset;
  // A null target ends following here, whereas the overload without an offset ignores null and
  // leaves the current follow running.
  isFollowing = obj != nullptr;
}

void CameraManager::StopFollow() { isFollowing = false; }

void CameraManager::Following() {
  if (!targetObj) return;
  float dt = scene().time().fixedDeltaTime();
  // A coefficient of 5 with a 0.02 s step closes a tenth of the gap per step; the clamp stops a
  // large coefficient from overshooting.
  float t = engine::Clamp01(modifierOffsetLerpCoeff * dt);
  modifiedOffset = modifiedOffset + (modifiedOffsetDirection * modifiedOffsetCoeff - modifiedOffset) * t;
  transform().SetPosition(targetObj->transform().position() + offset + modifiedOffset);
}

void CameraManager::SetModifiedOffsetDirection(Vec3 direction) {
  float len = direction.Magnitude();
  // Near-zero input becomes exactly zero instead of being divided by a tiny length, and the
  // look-ahead then eases back to nothing.
  modifiedOffsetDirection = len > 1e-5f ? direction / len : Vec3::Zero();
}

void CameraManager::CloseCam(float maxSpeed, float speed, float minSpeed, float distance) {
  if (!mainCam) return;
  float s = engine::Clamp01(speed / maxSpeed);
  // With sizes 10 and 20, half of maxSpeed aims at 15. Each call covers only part of the way, so
  // the zoom needs repeated calls, one per physics step for the intended rate.
  float target = minSize + s * (maxSize - minSize);
  float t = engine::Clamp01(5.0f * scene().time().fixedDeltaTime());
  mainCam->orthographicSize = mainCam->orthographicSize + (target - mainCam->orthographicSize) * t;
}

void CameraManager::ShakeCamera(float duration, float magnitude, bool decreasingMagnitude) {
  shakeCoroutine = StartRoutine(CameraShakeCoroutine(duration, magnitude, decreasingMagnitude));
}

void CameraManager::StopCameraShake() { StopRoutine(shakeCoroutine); }

engine::Routine CameraManager::CameraShakeCoroutine(float duration, float magnitude, bool decreasingMagnitude) {
  float timer = 0.0f;
  while (timer < duration) {
    engine::Vec2 r = scene().random().InsideUnitCircle();
    float dx = r.x * magnitude;
    float dy = r.y * magnitude;
    if (decreasingMagnitude) {
      // Fades linearly: 0.25 s into a 1 s shake leaves 0.75 of the magnitude. The loop condition
      // ensures duration is above zero here.
      float k = 1.0f - timer / duration;
      dx *= k;
      dy *= k;
    }
    transform().TranslateSelf({dx, dy, 0.0f});
    timer += scene().time().fixedDeltaTime();
    co_await engine::WaitFixedStep{};
  }
  co_await engine::WaitFrame{};
}

void CameraManager::CloseUpAnimation() {
  if (camAnimator) camAnimator->SetTrigger("Start");
}
void CameraManager::PoseAnimation() {
  if (camAnimator) camAnimator->SetTrigger("Pose");
}
void CameraManager::ResetPose() {
  if (camAnimator) camAnimator->ResetTrigger("Pose");
}
void CameraManager::CloseCamAnim() {
  if (camAnimator) camAnimator->SetTrigger("Scores");
}

}  // namespace game
