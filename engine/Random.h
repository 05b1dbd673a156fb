// The game's one random number source. Its own generator and distributions, so a
// seed gives the same run with every standard library (native and web).
#pragma once

#include <cstdint>

#include "engine/Math.h"

namespace engine {

class Random {
 public:
  explicit Random(uint64_t seed = 1) { Seed(seed); }

  void Seed(uint64_t seed);
  uint32_t NextU32();
  // Uniform in [0, 1).
  float Value01();
  // Uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
  int Range(int minInclusive, int maxExclusive);
  // Uniform real in [min, max].
  float Range(float min, float max);
  // Uniform point inside the unit circle (x, y).
  Vec2 InsideUnitCircle();
  // Uniform point inside the unit ball.
  Vec3 InsideUnitSphere();

 private:
  uint64_t state_ = 0;
  uint64_t inc_ = 0;
};

}  // namespace engine
