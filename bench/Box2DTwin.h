// Box2D alone on the game's world: a second b2World holding a copy of every
// body and fixture of the game's (shapes, sensors, filters, damping, masses),
// made to follow the game's bodies step by step: bodies the game adds, removes
// or changes are copied again. It follows in one of two ways:
// - `kSameCalls`: just before each of the game's Box2D steps, the copy is given
//   what the game gave its bodies: a placement where the game placed or turned
//   a body, its velocities, and awake or asleep as the game left it; the copy
//   steps once the game's frame is over. Its step is what Box2D costs for the
//   same calls.
// - `kEndPositions`: after each game step, each moving body is given the
//   velocity that takes it to where the game's body ended the step, as a
//   program that drove Box2D directly, and let it sleep, would.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class b2Body;
class b2World;

namespace engine {
class Physics;
}

namespace bench {

class Box2DTwin {
 public:
  enum Follow { kSameCalls, kEndPositions };
  // `keepAwake`: no body ever sleeps in the copy (Box2D's sleeping off), as when
  // every body is woken every step.
  Box2DTwin(engine::Physics& game, bool keepAwake, Follow follow);
  ~Box2DTwin();
  Box2DTwin(const Box2DTwin&) = delete;
  Box2DTwin& operator=(const Box2DTwin&) = delete;

  // `kEndPositions`: call after each physics step of the game: follows it, then
  // steps the copy. Returns the seconds spent in the copy's own step.
  double Step(float dt);
  // `kSameCalls`: call after each frame of the game: steps the copy if the
  // game stepped. Returns the seconds spent in the copy's own step.
  double StepPending();
  // The seconds of all its steps, and all the seconds it spent inside the
  // game's frames (to be taken out of the game's measure), since it was made.
  double stepSeconds() const { return stepSeconds_; }
  double besideSeconds() const { return besideSeconds_; }
  // The heap allocations it made inside the game's frames (its own copies of new bodies).
  uint64_t besideAllocations() const { return besideAllocations_; }

  int bodyCount() const;
  int awakeCount() const;

 private:
  struct Entry {
    b2Body* twin = nullptr;
    uint64_t signature = 0;
    uint32_t seen = 0;
  };
  b2Body* Copy(const b2Body* from);
  // Copies what is new or changed, drops what is gone; calls `each` with the
  // game's body and its copy for the others.
  template <class Each>
  void Match(Each&& each);
  void FollowPositions(float dt);
  void FollowCalls();
  static void BeforeGameStep(void* twin, float dt);
  double StepNow(float dt);

  engine::Physics& physics_;
  b2World& game_;
  const bool keepAwake_;
  const Follow follow_;
  std::unique_ptr<b2World> world_;
  std::unordered_map<const b2Body*, Entry> bodies_;
  std::vector<const b2Body*> fresh_;
  uint32_t pass_ = 0;
  double stepSeconds_ = 0.0;
  double besideSeconds_ = 0.0;
  float pendingDt_ = 0.0f;
  uint64_t besideAllocations_ = 0;
};

}  // namespace bench
