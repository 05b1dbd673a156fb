#include "game/humans/EnemyController.h"

#include <algorithm>
#include <cmath>

#include "engine/Physics.h"
#include "engine/Scene.h"
#include "game/Steering.h"
#include "game/humans/Catchable.h"
#include "game/player/Death.h"

namespace game {

using engine::Vec3;

void EnemyController::Fields(engine::FieldVisitor& v) {
  v("rb", rb, engine::kRequired);
  v("colld", colld, engine::kRequired);
  v("movementSpeed", movementSpeed, engine::Range(0, 1000));
  v("rotationSpeed", rotationSpeed, engine::Range(0, 1e6));
  v("catchable", catchable, engine::kRequired);
  v("isFear", isFear);
  v("humanAnim", humanAnim);
  v("aimTarget", aimTarget);
}

void EnemyController::Awake() {
  isIdle = false;
  liveToIdlePassing = false;
}

void EnemyController::Start() {
  time_ = &scene().time();
  self_ = &transform();
  inRange_ = catchable && catchable->IsInRangeOfDeath();
  StartRoutine(WallCheckCoroutine());
  // The first walking direction is set before idle mode's first move.
  idleDirectionCoroutine = StartRoutine(IdleDirectionCoroutine());
  idleCoroutine = StartWalk(&IdleStep);
  if (catchable) catchable->OnCatchEvent.Subscribe(this, &EnemyController::CatchHandler);
  // What FixedUpdate reads from them changes only through them: they wake it.
  // Each tells one behaviour; a second one on the same catchable or animator (a
  // scene may share them) reads them itself every step, as before.
  sharesCatchable_ = sharesAnimator_ = false;
  if (catchable) {
    if (catchable->watcher() && catchable->watcher() != this)
      sharesCatchable_ = true;
    else
      catchable->WatchedBy(this);
  }
  if (humanAnim) {
    if (humanAnim->waker() && humanAnim->waker() != this)
      sharesAnimator_ = true;
    else
      humanAnim->WakeOnChange(this);
  }
}

bool EnemyController::InRange() const {
  return sharesCatchable_ ? catchable->IsInRangeOfDeath() : inRange_;
}

void EnemyController::OnDestroy() {
  SettleWallRays();
  if (catchable && catchable->watcher() == this) catchable->WatchedBy(nullptr);
  if (humanAnim && humanAnim->waker() == this) humanAnim->WakeOnChange(nullptr);
}

EnemyController::~EnemyController() {
  if (physics_) physics_->StopAwaitingWalls(&wallsPlace_);
}

void EnemyController::SetPatrolStats(engine::Transform* target, float radius) {
  patrolTarget = target ? target->position() : Vec3::Zero();
  patrolRadius = radius;
}

void EnemyController::CatchableChanged(const Catchable& c) {
  inRange_ = c.IsInRangeOfDeath();
  WakeFixedUpdate();
  WakeIdleWalk();
}

void EnemyController::WakeIdleWalk() { scene().scheduler().WakeStep(idleCoroutine); }

void EnemyController::FixedUpdate() {
  // The reaper's power can change at any time: while roped, it is read every step.
  bool roped = false;
  if (catchable && !catchable->IsCatched()) {
    if (catchable->IsBeingDead()) {
      Death* d = catchable->GetDeath();
      currentMovementSpeed = movementSpeed * (d ? d->GetDeathPower() : 1.0f);
      roped = true;
    } else {
      currentMovementSpeed = movementSpeed;
    }
  }
  if (humanAnim) SetAnimFlags();
  // Otherwise the next steps would find the same and do nothing, until the
  // catchable, the animator or the walk (its pauses) wakes this.
  if (!roped && !sharesCatchable_ && !sharesAnimator_) SkipFixedUpdateUntilWoken();
}

void EnemyController::SetAnimFlags() {
  const int flags = isIdle ? 0 : (isFear ? 1 : 2);
  if (flags == animFlags_ && humanAnim == animSet_ && humanAnim->changeStamp() == animStamp_) return;
  if (!isIdle) {
    humanAnim->SetBool(isFear ? "isRunning" : "isWalking", true);
  } else {
    humanAnim->SetBool("isWalking", false);
    humanAnim->SetBool("isRunning", false);
  }
  animFlags_ = flags;
  animSet_ = humanAnim;
  animStamp_ = humanAnim->changeStamp();
}

bool EnemyController::MovementStep() {
  // Near-zero while the walk blends between opposite directions: stand still.
  if (idleDirection.Magnitude() <= 0.01f) return false;
  const float dt = time_->fixedDeltaTime();
  Vec3 n = idleDirection.Normalized();
  float s = idleMovementSpeed * dt;
  const Vec3 to = self_->position() + n * s;
  // The patrol area is a square, so its corners are reachable. (Made whole
  // rather than changed a field at a time, which left it in memory to be read
  // back at once, a store the processor cannot forward.)
  const Vec3 p{engine::Clamp(to.x, patrolTarget.x - patrolRadius, patrolTarget.x + patrolRadius), to.y,
               engine::Clamp(to.z, patrolTarget.z - patrolRadius, patrolTarget.z + patrolRadius)};
  if (rb) rb->MovePosition(p);
  RotateTowards(n * s, dt, rotationSpeed);
  return true;
}

void EnemyController::RotateTowards(Vec3 direction, float deltaTime, float rate) {
  TurnTowards(*self_, direction, deltaTime, rate);
}

engine::Routine EnemyController::IdleDirectionCoroutine() {
  engine::Random& rnd = scene().random();
  for (;;) {
    float walk = rnd.Range(3.0f, 5.0f);
    idleMovementSpeed = movementSpeed * rnd.Range(0.3f, 0.6f);
    Vec3 a = rnd.InsideUnitSphere();
    Vec3 b = rnd.InsideUnitSphere();
    a.y = 0.0f;
    b.y = 0.0f;
    a = a.Normalized();
    b = b.Normalized();
    // The timer counts ticks, not the time that really passed.
    for (float timer = 0.0f; timer <= walk; timer += 0.05f) {
      idleDirection = a + (b - a) * std::min(1.0f, timer / walk);
      co_await engine::WaitSeconds{0.05f};
    }
    isIdle = true;
    WakeFixedUpdate();
    idleDirection = Vec3::Zero();
    co_await engine::WaitSeconds{rnd.Range(3.0f, 5.0f)};
    isIdle = false;
    WakeFixedUpdate();
    WakeIdleWalk();
  }
}

engine::RoutineHandle EnemyController::StartWalk(engine::Scheduler::StepTask step) {
  return scene().scheduler().StartEachStep(step, this, this);
}

EnemyController::StepNext EnemyController::IdleStep(void* self) {
  auto* e = static_cast<EnemyController*>(self);
  const bool moved = e->MovementStep();
  if (e->InRange()) {
    // Live mode's first move comes in this same step.
    e->liveCoroutine = e->StartWalk(&LiveStep);
    return StepNext::kEnd;
  }
  // Paused, the direction stays none until the pause ends; the flag read
  // from a shared catchable could change unannounced.
  if (!moved && e->isIdle && !e->sharesCatchable_) return StepNext::kSleep;
  return StepNext::kAgain;
}

EnemyController::StepNext EnemyController::LiveStep(void* self) {
  auto* e = static_cast<EnemyController*>(self);
  e->MovementStep();
  if (e->catchable && !e->InRange() && !e->liveToIdlePassing)
    e->StartRoutine(e->LiveToIdleDelayedPass(kLiveToIdleDelay));
  return StepNext::kAgain;
}

engine::Routine EnemyController::LiveToIdleDelayedPass(float delay) {
  liveToIdlePassing = true;
  co_await engine::WaitSeconds{delay};
  // The flag is not looked at again: idle mode's first pass decides.
  StopRoutine(liveCoroutine);
  idleCoroutine = StartWalk(&IdleStep);
  liveToIdlePassing = false;
}

engine::Routine EnemyController::WallCheckCoroutine() {
  engine::Physics& physics = scene().physics();
  physics_ = &physics;
  wallMask_ = physics.GetMask({"Wall"});
  for (;;) {
    Vec3 ahead = transform().forward();
    ahead.y = 0.0f;
    const Vec3 origin = transform().position();
    // A ray that may meet a moving body is cast now, as is one on a grid
    // about to be rebuilt (it meets what stands now, not what is rebuilt).
    if (physics.RaysKeep(wallMask_)) {
      KeepWallRay(origin, ahead);
    } else {
      SettleWallRays();
      CastWallRay(origin, ahead);
    }
    co_await engine::WaitSeconds{0.1f};
  }
}

void EnemyController::KeepWallRay(Vec3 origin, Vec3 ahead) {
  if (keptWallRays_ == 0) physics_->AwaitWallsChange(&WallsChanging, this, &wallsPlace_);
  wallRays_[keptWallRays_++] = {origin.x, origin.y, origin.z, ahead.x, ahead.z};
  if (keptWallRays_ >= keptWallRaysMost_) CastKeptWallRays();
}

void EnemyController::CastKeptWallRays() const {
  physics_->StopAwaitingWalls(&wallsPlace_);
  for (int i = keptWallRays_ - 1; i >= 0; --i) {
    const WallRay& r = wallRays_[i];
    if (CastWallRay({r.ox, r.oy, r.oz}, {r.dx, 0.0f, r.dz})) break;
  }
  keptWallRays_ = 0;
}

void EnemyController::WallsChanging(void* self) { static_cast<EnemyController*>(self)->SettleWallRays(); }

bool EnemyController::CastWallRay(Vec3 origin, Vec3 ahead) const {
  engine::RaycastHit hit;
  if (!physics_->Raycast(origin, ahead, 10.0f, wallMask_, &hit)) return false;
  wallAhead_ = true;
  wallPoint_ = hit.point;
  return true;
}

void EnemyController::CatchHandler(Death* death) {
  StopRoutine(idleDirectionCoroutine);
  StopRoutine(liveCoroutine);
  StartRoutine(CapturedCoroutine(death));
}

engine::Routine EnemyController::CapturedCoroutine(Death* death) {
  engine::Scene& s = scene();
  const float dt = s.time().fixedDeltaTime();
  engine::Transform& t = transform();
  engine::Transform* entrance = death ? death->GetDeathEntrance() : nullptr;
  // The entrance is read anew at every use: the reaper keeps moving.
  auto E = [&]() { return entrance ? entrance->position() : (death ? death->transform().position() : t.position()); };

  if (colld) colld->SetEnabled(false);
  if (rb) rb->SetKinematic(true);
  const Vec3 start = t.position();
  float timer = 0.0f;
  while (timer <= kPullIn) {
    t.SetPosition(start + (E() - start) * std::min(1.0f, timer / kPullIn));
    timer += dt;
    co_await engine::WaitFixedStep{};
  }

  t.SetPosition(E());
  if (entrance) {
    t.SetParent(entrance, true);
    t.SetForward(entrance->forward());
  }
  // Attached, it rides with the entrance: note how far a step ever takes it away.
  auto noteDistance = [&]() { worstEntranceDistance_ = std::max(worstEntranceDistance_, engine::Distance(t.position(), E())); };
  const Vec3 S = t.localScale();
  const Vec3 stretched{1.2f * S.x, 1.6f * S.y, 1.2f * S.z};
  const Vec3 one = Vec3::One();
  timer = 0.0f;
  while (timer <= kStretch) {
    // From the unit scale, not from S.
    float k = engine::Clamp01(std::pow(timer / kStretch, 0.333f));
    t.SetLocalScale(one + (stretched - one) * k);
    timer += dt;
    co_await engine::WaitFixedStep{};
    noteDistance();
  }
  timer = 0.0f;
  while (timer <= kShrink) {
    float k = engine::Clamp01(std::pow(timer / kShrink, 3.0f));
    t.SetLocalScale(stretched + (S * 0.2f - stretched) * k);
    timer += dt;
    co_await engine::WaitFixedStep{};
    noteDistance();
  }
  OnCatchEvent.Raise(this);
  if (catchable) catchable->CatchEnd();
}

}  // namespace game
