/*
 * Tracks whether a target is in range, being roped or caught, and passes each change to a watcher.
 * Methods set their fields first and call Changed last, so the watcher sees the finished state.
 */
#include "game/humans/Catchable.h"

#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "game/humans/EnemyController.h"
#include "game/player/Death.h"

namespace game {

void Catchable::Fields(engine::FieldVisitor& v) {
  v("catchTimer", catchTimer);
  v("capacity", capacity);
  v("soul", soul);
  v("experience", experience);
  v("deathParticle", deathParticle);
}

void Catchable::Awake() {
  isBeingDead = false;
  isInRangeOfDeath = false;
  Changed();
}

void Catchable::GetCaptured(Death* by) {
  // Subscribers still read the catch as not complete.
  OnCatchEvent.Raise(by);
  isCatched = true;
  Changed();
}

void Catchable::PlayParticle() {
  if (!deathParticle) return;
  engine::ParticleEffect* fx =
      scene().Instantiate(deathParticle, transform().position(), engine::Quat::Identity());
  if (fx) fx->Play();
}

void Catchable::GetDead(Death* by) {
  death = by;
  // Kept apart from death, which SetInRangeOfDeath can overwrite, so OnDestroy releases from the
  // reaper that did the roping.
  ropedBy_ = by;
  isBeingDead = true;
  Changed();
}

void Catchable::StopDead() {
  // Leaves ropedBy_ set, so OnDestroy can still call Release after the roping has stopped.
  isBeingDead = false;
  Changed();
}

void Catchable::OnDestroy() {
  // Removed while roped: the reaper's list must not keep pointing here.
  if (Death* d = ropedBy_.get()) d->Release(this);
}

void Catchable::SetInRangeOfDeath(Death* by) {
  death = by;
  isInRangeOfDeath = true;
  Changed();
}

void Catchable::SetOutOfRangeOfDeath() {
  isInRangeOfDeath = false;
  Changed();
}

void Catchable::Changed() {
  // The watcher is optional; without one the state changes silently.
  if (watcher_) watcher_->CatchableChanged(*this);
}

}  // namespace game
