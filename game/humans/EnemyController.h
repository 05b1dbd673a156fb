// A human's behaviour: wanders inside the square around its patrol point in
// walks and pauses, follows the in-range flag between idle and live mode,
// drives its walk and run animations, and plays the capture sequence when the
// reaper completes its catch.
#pragma once

#include <algorithm>

#include "engine/Animator.h"
#include "engine/Collider.h"
#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Layers.h"
#include "engine/Math.h"
#include "engine/Rigidbody.h"
#include "engine/Scheduler.h"
#include "engine/Time.h"

namespace engine {
class Physics;
}

namespace game {

class Catchable;
class Death;

class EnemyController : public engine::Component {
  SR_COMPONENT(EnemyController)

 public:
  // What the walk reads every step comes first, next to the component's own
  // header, in 64 bytes: its object's transform and the scene's clock kept
  // from the start (through the header and the object, each cost a cache
  // line of its own), and the catchable's in-range flag as it tells it.
  engine::Rigidbody* rb = nullptr;

 private:
  engine::Transform* self_ = nullptr;
  const engine::Time* time_ = nullptr;

 public:
  engine::Vec3 idleDirection{};
  float idleMovementSpeed = 0.0f;
  engine::Vec3 patrolTarget{};
  float patrolRadius = 0.0f;
  float rotationSpeed = 0.0f;
  bool liveToIdlePassing = false;

 private:
  bool inRange_ = false;
  // Its catchable or animator tells another behaviour, not this one.
  bool sharesCatchable_ = false;
  bool sharesAnimator_ = false;

 public:
  // What FixedUpdate reads.
  Catchable* catchable = nullptr;
  engine::Animator* humanAnim = nullptr;
  float movementSpeed = 0.0f;
  float currentMovementSpeed = 0.0f;
  bool isFear = false;
  bool isIdle = false;

 private:
  // The walk or run flags last set on the animator, and its stamp right after:
  // while both hold, setting them again would change nothing.
  int animFlags_ = -1;
  const engine::Animator* animSet_ = nullptr;
  uint64_t animStamp_ = 0;

 public:
  engine::Collider* colld = nullptr;
  engine::GameObject* aimTarget = nullptr;
  engine::RoutineHandle liveCoroutine;
  engine::RoutineHandle idleDirectionCoroutine;
  engine::RoutineHandle idleCoroutine;
  engine::Event<EnemyController*> OnCatchEvent;

  // What the wall sensor last met ahead: set by any ray that hits, never
  // cleared. Its rays are worked out when these are read, not when cast.
  bool wallAhead() const {
    SettleWallRays();
    return wallAhead_;
  }
  engine::Vec3 wallPoint() const {
    SettleWallRays();
    return wallPoint_;
  }
  void SetWallAhead(bool on) {
    SettleWallRays();
    wallAhead_ = on;
  }
  void SetWallPoint(engine::Vec3 p) {
    SettleWallRays();
    wallPoint_ = p;
  }
  // How many of the sensor's rays may wait to be worked out (at least 1:
  // each cast when due).
  static constexpr int kKeptWallRays = 32;
  void SetKeptWallRays(int n) {
    SettleWallRays();
    keptWallRaysMost_ = std::clamp(n, 1, kKeptWallRays);
  }

  void Fields(engine::FieldVisitor& v) override;
  void Awake() override;
  void Start() override;
  void FixedUpdate() override;
  void OnDestroy() override;
  ~EnemyController() override;

  // Keeps to the square of half side `radius` around where `target` is now.
  void SetPatrolStats(engine::Transform* target, float radius);
  // Its catchable's roped, caught or in-range state changed.
  void CatchableChanged(const Catchable& c);
  Catchable* GetCatchable() const { return catchable; }
  void RotateTowards(engine::Vec3 direction, float deltaTime, float rotationSpeed);
  // The farthest this human has been from the reaper's entrance on a physics
  // step after it was attached there; 0 until then.
  float worstEntranceDistance() const { return worstEntranceDistance_; }

  // Capture phases, in seconds.
  static constexpr float kPullIn = 0.2f;
  static constexpr float kStretch = 0.05f;
  static constexpr float kShrink = 0.05f;
  static constexpr float kLiveToIdleDelay = 1.5f;

 private:
  void CatchHandler(Death* death);
  void SetAnimFlags();
  bool InRange() const;
  // False, having done nothing, while the direction is next to none.
  bool MovementStep();
  engine::Routine IdleDirectionCoroutine();
  // The idle and live walks: one move each physics step, as step tasks. The
  // idle walk sleeps through a pause, where it would do nothing, until the
  // pause ends or the in-range flag changes.
  using StepNext = engine::Scheduler::StepNext;
  static StepNext IdleStep(void* self);
  static StepNext LiveStep(void* self);
  engine::RoutineHandle StartWalk(engine::Scheduler::StepTask step);
  void WakeIdleWalk();
  engine::Routine LiveToIdleDelayedPass(float delay);
  engine::Routine WallCheckCoroutine();
  engine::Routine CapturedCoroutine(Death* death);

  float worstEntranceDistance_ = 0.0f;

  // The wall sensor's rays not yet worked out, oldest first, as they were
  // cast (origin, and forward on the ground). Only the newest hit among them
  // shows, so they are worked out newest first, up to the first hit: when the
  // fields are read, when the walls may change, or when this is full.
  struct WallRay {
    float ox, oy, oz, dx, dz;
  };
  void KeepWallRay(engine::Vec3 origin, engine::Vec3 ahead);
  void SettleWallRays() const {
    if (keptWallRays_ > 0) CastKeptWallRays();
  }
  void CastKeptWallRays() const;
  static void WallsChanging(void* self);
  bool CastWallRay(engine::Vec3 origin, engine::Vec3 ahead) const;

  engine::Physics* physics_ = nullptr;
  engine::LayerMask wallMask_{};
  mutable int32_t wallsPlace_ = -1;  // in the physics' list of what awaits a change of walls
  mutable int keptWallRays_ = 0;
  int keptWallRaysMost_ = kKeptWallRays;
  mutable bool wallAhead_ = false;
  mutable engine::Vec3 wallPoint_{};
  WallRay wallRays_[kKeptWallRays];
};

}  // namespace game
