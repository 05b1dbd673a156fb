// A player that never tires. It looks at the game as a player would (where
// the humans, the walls and the soul house are; the HUD, the buttons and the
// menu's prices) and acts only through the joystick and taps on buttons:
// it heads for the nearest free human it can reach, keeps its ropes in reach,
// returns to the soul house when the load is full, buys the cheapest
// affordable upgrade, takes the rewarded offer and closes ads.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "app/NavGrid.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {
class Button;
class Joystick;
}  // namespace engine

namespace game {
class Catchable;
class Death;
}  // namespace game

namespace app {

class Session;

class Autoplay {
 public:
  explicit Autoplay(Session& session);

  // Decides this frame's input; call before each frame.
  [[gnu::noinline]] void Act();

  // Steers like a person: `amount` 0 is exact, 1 a thumb's wander, rests and
  // coarseness, from its own random numbers (the game's stay untouched).
  void SetNoise(float amount, uint64_t seed) {
    noise_ = amount;
    noiseRandom_.seed(static_cast<std::mt19937::result_type>(seed));
  }

  // Longest stretch of game time without a free human within a short walk.
  double maxDeadTime() const { return maxDead_; }

 private:
  void Steer(engine::Vec2 v);
  engine::Vec2 Noisy(engine::Vec2 v);
  bool HandleAds();
  bool HandleMenu();
  engine::Vec2 Move();
  engine::Vec2 Follow(engine::Vec3 goal, double now);
  game::Catchable* PickTarget(engine::Vec3 here, int region, float* nearest);
  void TrackDeadTime(const game::Catchable* next, float nearest, double now);
  game::Death* death();

  Session& session_;
  NavGrid grid_;
  int gridGates_ = -1;
  std::vector<engine::Vec3> path_;
  engine::Vec3 pathGoal_{};
  double nextPlan_ = 0.0;
  double nextRewardedTry_ = 0.0;
  double lastHumanNear_ = 0.0;
  double maxDead_ = 0.0;
  bool goingHome_ = false;
  bool leavingHouse_ = false;
  engine::WeakRef<game::Catchable> target_;
  engine::WeakRef<game::Death> death_;
  std::vector<engine::WeakRef<engine::Joystick>> joysticks_;
  bool joysticksFound_ = false;
  float noise_ = 0.0f;
  float drift_ = 0.0f;
  float reach_ = 0.8f;
  int restFrames_ = 0;
  std::mt19937 noiseRandom_;
};

}  // namespace app
