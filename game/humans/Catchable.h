// What a human is worth to the reaper, how long it takes to catch, and where
// it stands in the catching cycle.
#pragma once

#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/ParticleEffect.h"

namespace game {

class Death;
class EnemyController;

// The states that every step reads come first, next to the header; the
// events, far larger, after them.
class Catchable final : public engine::Component {
  SR_COMPONENT(Catchable)

 public:
  // Raised with the reaper's catching speed.
  using UIDelegate = engine::Event<float>;

  Death* death = nullptr;
  float catchTimer = 1.0f;
  bool isBeingDead = false;
  bool isInRangeOfDeath = false;
  bool isCatched = false;
  int capacity = 1;
  float soul = 1.0f;
  float experience = 1.0f;
  engine::ParticleEffect* deathParticle = nullptr;
  engine::Event<Death*> OnCatchEvent;
  engine::Event<> OnCatchEndEvent;
  UIDelegate onCatchingStart;
  UIDelegate onCatchingUIEnd;

  void Fields(engine::FieldVisitor& v) override;
  void Awake() override;
  void OnDestroy() override;

  void GetCaptured(Death* by);
  void CatchEnd() { OnCatchEndEvent.Raise(); }
  void PlayParticle();
  void CatchUIStart(float speed) { onCatchingStart.Raise(speed); }
  void CatchUIEnd(float speed) { onCatchingUIEnd.Raise(speed); }
  void GetDead(Death* by);
  void StopDead();
  void SetInRangeOfDeath(Death* by);
  void SetOutOfRangeOfDeath();
  // The behaviour told whenever the roped, caught or in-range state changes
  // (these change only through the calls above); it says when it goes
  // (null: none).
  void WatchedBy(EnemyController* e) { watcher_ = e; }
  EnemyController* watcher() const { return watcher_; }

  Death* GetDeath() const { return death; }
  bool IsBeingDead() const { return isBeingDead; }
  bool IsInRangeOfDeath() const { return isInRangeOfDeath; }
  bool IsCatched() const { return isCatched; }
  float GetSoul() const { return soul; }
  int GetCapacity() const { return capacity; }
  float GetCatchTimer() const { return catchTimer; }
  float GetExperience() const { return experience; }

 private:
  // The reaper that last roped this human, while it lives.
  engine::WeakRef<Death> ropedBy_;
  EnemyController* watcher_ = nullptr;
  void Changed();
};

}  // namespace game
