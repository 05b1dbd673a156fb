// Box2D alone on the game's world: a second b2World holding a copy of every
// body and fixture of the game's (shapes, sensors, filters, damping, masses),
// made to follow the game's bodies step by step: bodies the game adds, removes
// or changes are copied again, and each moving body is given the velocity that
// takes it to where the game's body ended the step, as a program that drove
// Box2D directly would. Its Step is what Box2D itself costs for the game's moves.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

class b2Body;
class b2World;

namespace bench {

class Box2DTwin {
 public:
  // `keepAwake`: no body ever sleeps in the copy (Box2D's sleeping off), as when
  // every body is woken every step.
  Box2DTwin(b2World& game, bool keepAwake);
  ~Box2DTwin();
  Box2DTwin(const Box2DTwin&) = delete;
  Box2DTwin& operator=(const Box2DTwin&) = delete;

  // Call after each physics step of the game: follows it, then steps the copy.
  // Returns the seconds spent in the copy's own step.
  double Step(float dt);

  int bodyCount() const;
  int awakeCount() const;

 private:
  struct Entry {
    b2Body* twin = nullptr;
    uint64_t signature = 0;
    uint32_t seen = 0;
  };
  b2Body* Copy(const b2Body* from);
  void Follow(float dt);

  b2World& game_;
  std::unique_ptr<b2World> world_;
  std::unordered_map<const b2Body*, Entry> bodies_;
  uint32_t pass_ = 0;
};

}  // namespace bench
