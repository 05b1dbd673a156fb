#include "game/player/Death.h"

#include <algorithm>
#include <optional>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/ExperienceManager.h"
#include "game/economy/PrefsKeys.h"
#include "game/humans/Catchable.h"
#include "game/levels/Level.h"
#include "game/levels/LevelManager.h"
#include "game/player/Base.h"
#include "game/player/Controller.h"
#include "game/player/DeathArm.h"
#include "game/services/AdManager.h"

namespace game {

using engine::Vec3;

void Death::Fields(engine::FieldVisitor& v) {
  v("controller", controller, engine::kRequired);
  v("detectRadius", detectRadius, engine::Range(0, 10000));
  v("deathPower", deathPower);
  v("catchingSpeed", catchingSpeed);
  v("catchableLayerMask", catchableLayerMask, engine::kRequired);
  v("deathEntrance", deathEntrance, engine::kRequired);
  v("maxCatchingRopes", maxCatchingRopes, engine::AtMost(1000));
  v("currencyManager", currencyManager, engine::kRequired);
  v("experienceManager", experienceManager, engine::kRequired);
  v("level", level);
  v("deathArmPrefab", deathArmPrefab, engine::kRequired);
  v("maxCapacity", maxCapacity);
}

void Death::Awake() {
  catchablesInGame.clear();
  level = LoadOrInitInt(scene().prefs(), keys::kCharLevel, 0);
}

void Death::Start() {
  // The load is not kept across runs.
  currentCapacity = 0.0f;
  soulCounter = 0.0f;
  StartRoutine(Detector());
}

void Death::SetMovementSpeed(float movementSpeed) {
  if (controller) controller->speed = movementSpeed;
}

void Death::SetStats(float speed, int capacity, int ropes, float movementSpeed, float radius) {
  catchingSpeed = speed;
  maxCapacity = static_cast<float>(capacity);
  maxCatchingRopes = static_cast<float>(ropes);
  detectRadius = radius;
  SetMovementSpeed(movementSpeed);
}

bool Death::Holds(const Catchable* c) const {
  return std::find(catchablesInGame.begin(), catchablesInGame.end(), c) != catchablesInGame.end();
}

void Death::Release(Catchable* c) {
  auto it = std::find(catchablesInGame.begin(), catchablesInGame.end(), c);
  if (it != catchablesInGame.end()) catchablesInGame.erase(it);
}

Catchable* Death::FindCandidate() {
  engine::Scene& s = scene();
  const Vec3 here = transform().position();
  found_.clear();
  s.physics().OverlapSphere(here, detectRadius, catchableLayerMask, found_);
  sorted_.clear();
  for (engine::Collider* c : found_) sorted_.emplace_back(engine::Distance(c->transform().position(), here), c);
  // Stable, so that equal distances come out the same on every platform; by
  // insertion, as the list is short and std::stable_sort takes a buffer from the heap.
  for (size_t i = 1; i < sorted_.size(); ++i)
    for (size_t j = i; j > 0 && sorted_[j].first < sorted_[j - 1].first; --j) std::swap(sorted_[j], sorted_[j - 1]);
  for (const auto& entry : sorted_) {
    auto* k = entry.second->gameObject()->GetComponent<Catchable>();
    if (!k) continue;
    SR_LOG(s.log(), k->gameObject()->name());
    if (!k->isBeingDead) return k;
  }
  return nullptr;
}

engine::Routine Death::Detector() {
  engine::Scene& s = scene();
  for (;;) {
    if (Catchable* candidate = FindCandidate()) {
      engine::WeakRef<Catchable> ref(candidate);
      co_await engine::WaitFixedStep{};
      // A human taken away in the meantime is not roped.
      Catchable* k = ref.get();
      if (k && !k->gameObject()->destroyPending()) {
        SR_LOG(s.log(), "is coroutine start? ", k->gameObject()->name());
        StartRoutine(CheckInRange(k));
      }
    }
    co_await engine::WaitSeconds{0.05f};
  }
}

engine::Routine Death::CheckInRange(Catchable* catchable) {
  engine::Scene& s = scene();
  // The human can be removed from outside at any wait; past a wait it is only
  // read once this says it is still there.
  const engine::WeakRef<Catchable> alive(catchable);
  auto gone = [&]() { return !alive || alive->gameObject()->destroyPending(); };
  co_await engine::WaitFixedStep{};
  DeathArm* arm = nullptr;
  if (deathArmPrefab) {
    engine::Transform& pt = deathArmPrefab->transform();
    arm = s.Instantiate(deathArmPrefab, pt.position(), pt.rotation());
  }
  if (arm) arm->gameObject()->SetActive(false);
  auto dropArm = [&]() {
    if (arm) s.Destroy(arm->gameObject());
    arm = nullptr;
  };
  if (gone() || static_cast<float>(catchablesInGame.size()) >= maxCatchingRopes || Holds(catchable)) {
    dropArm();
    co_return;
  }

  float time = 0.0f;
  catchablesInGame.push_back(catchable);
  catchable->GetDead(this);
  catchable->SetInRangeOfDeath(this);
  // Fixed at the attach: later catches do not shrink the room this rope counted on.
  const float capacityCheck = currentCapacity + static_cast<float>(catchable->capacity);
  SR_LOG(s.log(), "capacitycheck ", capacityCheck);

  bool broke = false;
  for (;;) {
    if (gone()) {
      // Only an outside removal of a roped human gets here; let the rope go quietly.
      Release(catchable);
      outOfRange.Raise();
      dropArm();
      co_return;
    }
    if (!(time < catchable->catchTimer)) break;
    Vec3 distVec = catchable->transform().position() - transform().position();
    SR_LOG(s.log(), "distance: ", distVec.Magnitude(), " name: ", catchable->gameObject()->name());
    if (distVec.Magnitude() <= detectRadius && capacityCheck <= maxCapacity) {
      if (arm) {
        arm->gameObject()->SetActive(true);
        arm->SetPositions(transform().position(), catchable->transform().position());
      }
      SR_LOG(s.log(), "is UI start ");
      catchable->CatchUIStart(catchingSpeed);
      onRange.Raise();
      time = time + s.time().deltaTime() * catchingSpeed;
      co_await engine::WaitFixedStep{};
      SR_LOG(s.log(), "count time: ", time, " distVec: ", distVec.Magnitude(), " detectRadius: ", detectRadius);
      distVec = Vec3::Zero();
    } else {
      catchable->CatchUIEnd(catchingSpeed);
      outOfRange.Raise();
      catchable->StopDead();
      dropArm();
      Release(catchable);
      if (capacityCheck > maxCapacity) onFullCapacity.Raise();
      broke = true;
      co_await engine::WaitFixedStep{};
      break;
    }
  }
  // A broken rope never completes, and its human may be gone by now.
  if (!broke) {
    SR_LOG(s.log(), "catched");
    Catch(catchable);
    outOfRange.Raise();
    dropArm();
  }
  co_await engine::WaitFrame{};
}

void Death::Catch(Catchable* catchable) {
  // The experience and a level-up it brings are saved together or not at all.
  engine::PrefsBatch step(scene().prefs());
  catchable->PlayParticle();
  currentCapacity = currentCapacity + static_cast<float>(catchable->capacity);
  soulCounter = soulCounter + catchable->soul;
  if (experienceManager) experienceManager->AddExp(catchable->experience);
  Release(catchable);
  catchable->OnCatchEndEvent.Subscribe(this, &Death::CatchEndHandler);
  ++catchCount_;
  soulsCaught_ += catchable->soul;
  OnCatchEvent.Raise();
  catchable->GetCaptured(this);
  LevelTest();
}

// At most one level per catch; experience added another way counts at the next catch.
void Death::LevelTest() {
  if (!experienceManager) return;
  const std::optional<float> need = ExperienceManager::NextLevelExp(LevelManager::instance, level);
  if (need && experienceManager->GetExp() >= *need) LevelUp();
}

void Death::LevelUp() {
  OnDoorOpen.Raise();
  level = level + 1;
  scene().prefs().SetInt(keys::kCharLevel, level);
  OnLevelUp.Raise();
}

void Death::OnTriggerEnter(engine::Collider& other) {
  if (other.gameObject()->GetComponent<Base>()) Deliver();
}

void Death::Deliver() {
  engine::PrefsBatch step(scene().prefs());
  ++deliveries_;
  soulsDelivered_ += soulCounter;
  // One soul is one unit of currency.
  if (currencyManager) currencyManager->AddCurrency(soulCounter);
  soulCounter = 0.0f;
  currentCapacity = 0.0f;
  onDeliverEvent.Raise();
  if (AdManager::instance) AdManager::instance->ShowIntersitital();
}

void Death::OnCollisionEnter(engine::Collider& other) {
  // The gate decides whether it is locked for this level.
  if (Level* gate = other.gameObject()->GetComponent<Level>()) gate->CheckLevel(level);
}

}  // namespace game
