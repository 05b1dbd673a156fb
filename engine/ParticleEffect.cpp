/*
 * Times an effect: Play starts a routine that waits out the duration, then clears the playing flag
 * and may destroy the object.
 */
#include "engine/ParticleEffect.h"

#include "engine/GameObject.h"
#include "engine/Scene.h"

namespace engine {

void ParticleEffect::Fields(FieldVisitor& v) {
  v("duration", duration);
  v("destroyWhenDone", destroyWhenDone);
  v("playOnAwake", playOnAwake);
  v("color", color);
  v("particles", particles, Range(0, 10000));
}

void ParticleEffect::Awake() {
  if (playOnAwake) Play();
}

void ParticleEffect::Play() {
  playing_ = true;
  ++playCount_;
  startTime_ = scene().time().time();
  // A routine left from an earlier Play would end this run too soon.
  StopRoutine(routine_);
  routine_ = StartRoutine(PlayRoutine());
}

float ParticleEffect::elapsed() const {
  // Subtracts in double before narrowing, so a long-running clock costs no precision.
  return playing_ ? static_cast<float>(scene().time().time() - startTime_) : 0.0f;
}

Routine ParticleEffect::PlayRoutine() {
  co_await WaitSeconds{duration};
  playing_ = false;
  if (destroyWhenDone) scene().Destroy(gameObject());
}

}  // namespace engine
