// Game time. Frame time reads as the physics step time while a physics step runs.
#pragma once

#include <cstdint>

namespace engine {

class Time {
 public:
  float deltaTime() const { return inFixedStep_ ? fixedDeltaTime_ : frameDelta_; }
  float fixedDeltaTime() const { return fixedDeltaTime_; }
  // Seconds of game time: the current step's time inside a physics step, else the frame's.
  double time() const { return inFixedStep_ ? fixedTime_ : frameTime_; }
  double frameTime() const { return frameTime_; }
  // Seconds of the run itself, unaffected by the time scale (capped per frame like game time).
  double unscaledTime() const { return unscaledTime_; }
  double fixedTime() const { return fixedTime_; }
  float timeScale() const { return timeScale_; }
  // 0 stops physics steps and every wait on game time; negative values count as 0.
  void SetTimeScale(float s) { timeScale_ = s < 0.0f ? 0.0f : s; }
  // A long stall adds at most this much game time, so it cannot spiral.
  float maximumDeltaTime() const { return maximumDeltaTime_; }
  void SetMaximumDeltaTime(float s) { maximumDeltaTime_ = s; }
  bool inFixedStep() const { return inFixedStep_; }
  int64_t frameCount() const { return frameCount_; }
  // The frame under way, or the last one between frames.
  int64_t currentFrame() const { return inFrame_ ? frameCount_ : frameCount_ - 1; }
  int64_t fixedStepCount() const { return fixedStepCount_; }
  void SetFixedDeltaTime(float dt) { fixedDeltaTime_ = dt; }

 private:
  friend class Scene;

  float fixedDeltaTime_ = 0.02f;
  float frameDelta_ = 0.0f;
  float timeScale_ = 1.0f;
  float maximumDeltaTime_ = 1.0f / 3.0f;
  double frameTime_ = 0.0;
  double unscaledTime_ = 0.0;
  double fixedTime_ = 0.0;
  bool inFixedStep_ = false;
  bool inFrame_ = false;
  int64_t frameCount_ = 0;
  int64_t fixedStepCount_ = 0;
};

}  // namespace engine
