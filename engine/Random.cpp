#include "engine/Random.h"

namespace engine {

// PCG32 (XSH RR): small state, good statistics, identical everywhere.
void Random::Seed(uint64_t seed) {
  state_ = 0;
  inc_ = (seed << 1u) | 1u;
  NextU32();
  state_ += 0x853c49e6748fea9bULL ^ seed;
  NextU32();
}

uint32_t Random::NextU32() {
  uint64_t old = state_;
  state_ = old * 6364136223846793005ULL + inc_;
  uint32_t xorshifted = static_cast<uint32_t>(((old >> 18u) ^ old) >> 27u);
  uint32_t rot = static_cast<uint32_t>(old >> 59u);
  return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

float Random::Value01() {
  // 24 random bits: every value is exactly representable and below 1.
  return static_cast<float>(NextU32() >> 8) * (1.0f / 16777216.0f);
}

int Random::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive) return minInclusive;
  uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  // Rejection keeps the draw unbiased for spans that do not divide 2^32.
  uint64_t limit = (uint64_t{1} << 32) - ((uint64_t{1} << 32) % span);
  uint64_t r;
  do {
    r = NextU32();
  } while (r >= limit);
  return static_cast<int>(minInclusive + static_cast<int64_t>(r % span));
}

float Random::Range(float min, float max) {
  // Inclusive of both ends: 2^24 + 1 evenly spaced values.
  uint32_t r;
  do {
    r = NextU32() >> 7;  // 25 bits
  } while (r > (1u << 24));
  float t = static_cast<float>(r) * (1.0f / 16777216.0f);
  return min + (max - min) * t;
}

Vec2 Random::InsideUnitCircle() {
  for (;;) {
    float x = Value01() * 2.0f - 1.0f;
    float y = Value01() * 2.0f - 1.0f;
    if (x * x + y * y <= 1.0f) return {x, y};
  }
}

Vec3 Random::InsideUnitSphere() {
  for (;;) {
    float x = Value01() * 2.0f - 1.0f;
    float y = Value01() * 2.0f - 1.0f;
    float z = Value01() * 2.0f - 1.0f;
    if (x * x + y * y + z * z <= 1.0f) return {x, y, z};
  }
}

}  // namespace engine
