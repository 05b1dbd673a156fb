// A particle effect that can be played; the view draws the particles.
#pragma once

#include "engine/Color.h"
#include "engine/Component.h"

namespace engine {

class ParticleEffect : public Component {
  SR_COMPONENT(ParticleEffect)

 public:
  float duration = 1.0f;
  // Copies made for a one-off effect remove themselves when it has played.
  bool destroyWhenDone = false;
  bool playOnAwake = false;
  Color color{};
  int particles = 24;

  void Fields(FieldVisitor& v) override;
  void Awake() override;

  void Play();
  bool isPlaying() const { return playing_; }
  int playCount() const { return playCount_; }
  // Seconds since the last Play, for the view.
  float elapsed() const;

 private:
  Routine PlayRoutine();
  bool playing_ = false;
  int playCount_ = 0;
  double startTime_ = 0.0;
  RoutineHandle routine_;
};

}  // namespace engine
