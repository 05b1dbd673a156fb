// The reaper's catching core. A detection pass every 0.05 s ropes the nearest
// free human in reach; each rope runs its own catch routine, which holds while
// the human stays in reach and fits the remaining capacity, and completes the
// catch when its clock reaches the human's catch time.
#pragma once

#include <vector>

#include "engine/Collider.h"
#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Layers.h"
#include "engine/Transform.h"

namespace game {

class Catchable;
class Controller;
class CurrencyManager;
class DeathArm;
class ExperienceManager;

class Death final : public engine::Component {
  SR_COMPONENT(Death)

 public:
  using CatchableDelegate = engine::Event<>;
  using RangeUIDelegate = engine::Event<>;
  using FullCapacityDelegate = engine::Event<>;
  using LevelUpDelegate = engine::Event<>;

  Controller* controller = nullptr;
  CatchableDelegate OnCatchEvent;
  CatchableDelegate onDeliverEvent;
  RangeUIDelegate onRange;
  RangeUIDelegate outOfRange;
  FullCapacityDelegate onFullCapacity;
  LevelUpDelegate OnLevelUp;
  LevelUpDelegate OnDoorOpen;
  float detectRadius = 3.0f;
  float deathPower = 1.0f;
  float catchingSpeed = 1.0f;
  engine::LayerMask catchableLayerMask{};
  engine::Transform* deathEntrance = nullptr;
  float maxCatchingRopes = 1.0f;
  CurrencyManager* currencyManager = nullptr;
  ExperienceManager* experienceManager = nullptr;
  int level = 0;
  DeathArm* deathArmPrefab = nullptr;
  float currentCapacity = 0.0f;
  float maxCapacity = 10.0f;
  float soulCounter = 0.0f;
  std::vector<Catchable*> catchablesInGame;

  void Fields(engine::FieldVisitor& v) override;
  void Awake() override;
  void Start() override;
  void OnTriggerEnter(engine::Collider& other) override;
  void OnCollisionEnter(engine::Collider& other) override;

  float GetDeathPower() const { return deathPower; }
  float GetCapacity() const { return currentCapacity; }
  float GetMaxCapacity() const { return maxCapacity; }
  engine::Transform* GetDeathEntrance() const { return deathEntrance; }
  void SetLevel(int l) { level = l; }
  int GetLevel() const { return level; }
  void SetDetectRadius(float radius) { detectRadius = radius; }
  void SetRadius(float radius) { detectRadius = radius; }
  float GetDetectRadius() const { return detectRadius; }
  void SetDeathPower(float power) { deathPower = power; }
  void SetCapacity(float capacity) { maxCapacity = capacity; }
  void SetCatchingSpeed(float speed) { catchingSpeed = speed; }
  void SetCatchingRope(float ropes) { maxCatchingRopes = ropes; }
  void SetMovementSpeed(float movementSpeed);
  void SetStats(float catchingSpeed, int capacity, int catchingRopes, float movementSpeed, float catchingRadius);
  float GetSoul() const { return soulCounter; }
  void ResetResources() {
    soulCounter = 0.0f;
    currentCapacity = 0.0f;
  }
  void LevelUp();

  // One scan of the detection pass: the nearest human in reach with no rope
  // and not caught, or null.
  Catchable* FindCandidate();
  // Takes a human out of catchablesInGame (a human that goes away while roped
  // calls it, so that the list never holds a removed human).
  void Release(Catchable* c);

  // Catches completed since the scene started (for the run summary).
  int catchCount() const { return catchCount_; }
  float soulsCaught() const { return soulsCaught_; }
  int deliveryCount() const { return deliveries_; }
  float soulsDelivered() const { return soulsDelivered_; }

 private:
  void Catch(Catchable* catchable);
  void CatchEndHandler() {}
  void Deliver();
  void LevelTest();
  bool Holds(const Catchable* c) const;
  engine::Routine Detector();
  engine::Routine CheckInRange(Catchable* catchable);

  std::vector<engine::Collider*> found_;
  std::vector<std::pair<float, engine::Collider*>> sorted_;
  int catchCount_ = 0;
  float soulsCaught_ = 0.0f;
  int deliveries_ = 0;
  float soulsDelivered_ = 0.0f;
};

}  // namespace game
