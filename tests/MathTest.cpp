// Rotations and axes, the random source, and critically damped smoothing.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/Math.h"
#include "engine/Random.h"
#include "engine/Smooth.h"

namespace math_test {

using engine::Quat;
using engine::Vec3;

// The tolerance is absolute and applies to x, y and z separately, so the default of 1e-5 suits
// vectors near unit length. A failure is reported from these lines, which is why the looping tests
// set a SCOPED_TRACE to tell which case was running.
void ExpectNear(Vec3 a, Vec3 b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

// Distance between two angles in degrees, going round the circle.
float AngleGap(float a, float b) {
  // The remainder lies in 0 up to 360, and the smaller way round is then taken. For 359.9995 and
  // 0.0005, d is 359.999 and the result is 0.001, so angles on either side of the wrap count as
  // close.
  float d = std::fmod(std::fabs(a - b), 360.0f);
  return std::min(d, 360.0f - d);
}

struct TurnCase {
  const char* what;
  Quat q;
  Vec3 in;
  Vec3 out;
};

TEST(Axes, RotationsTurnTheWayTheGameExpects) {
  const Vec3 fwd = Vec3::Forward(), up = Vec3::Up(), right = Vec3::Right();
  // These cases fix the handedness: +z turns to +x for a positive yaw. In the last one, pitch 45
  // takes (0, 0, 1) to (0, -0.707, 0.707), then yaw 90 carries the z part over to x, giving
  // (0.707, -0.707, 0).
  const TurnCase cases[] = {
      {"90 about up turns forward to right", Quat::AngleAxis(90, up), fwd, right},
      {"Euler yaw 90 likewise", Quat::Euler(0, 90, 0), fwd, right},
      {"-90 about up turns forward to left", Quat::AngleAxis(-90, up), fwd, -right},
      {"pitch 90 tilts forward down", Quat::Euler(90, 0, 0), fwd, -up},
      {"pitch 90 tilts up forward", Quat::Euler(90, 0, 0), up, fwd},
      {"roll 90 turns up toward -x", Quat::Euler(0, 0, 90), up, -right},
      {"axis need not be unit", Quat::AngleAxis(90, {0, 5, 0}), fwd, right},
      // Euler order is z, then x, then y; each pair below lands elsewhere in the other order.
      {"roll before pitch", Quat::Euler(90, 0, 90), right, fwd},
      {"pitch before yaw", Quat::Euler(90, 90, 0), fwd, -up},
      {"composition applies right first", Quat::Euler(0, 90, 0) * Quat::Euler(90, 0, 0), fwd, -up},
      {"pitch then yaw", Quat::Euler(0, 90, 0) * Quat::Euler(45, 0, 0), fwd,
       Vec3(std::sqrt(0.5f), -std::sqrt(0.5f), 0)},
  };
  for (const TurnCase& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectNear(c.q * c.in, c.out);
  }
  // With three unequal angles and three unequal components, an inverse that missed a sign or
  // swapped an axis would not bring the vector back.
  ExpectNear(Quat::Euler(30, 40, 50).Inverse() * (Quat::Euler(30, 40, 50) * Vec3(1, 2, 3)), Vec3(1, 2, 3));
}

struct EulerCase {
  Vec3 in;
  Vec3 expected;  // as EulerAngles reads it back
};

TEST(Axes, EulerAnglesRoundTripInZeroTo360) {
  const EulerCase cases[] = {
      {{0, -90, 0}, {0, 270, 0}},  {{0, 90, 0}, {0, 90, 0}},       {{-30, 0, 0}, {330, 0, 0}},
      {{0, 0, -45}, {0, 0, 315}},  {{30, 45, 60}, {30, 45, 60}},   {{10, 200, 30}, {10, 200, 30}},
      {{80, 359, 1}, {80, 359, 1}}, {{0, 720, 0}, {0, 0, 0}},       {{0, 180, 0}, {0, 180, 0}},
      {{-89, 10, 170}, {271, 10, 170}},
  };
  for (const EulerCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.x << ", " << c.in.y << ", " << c.in.z);
    Vec3 e = Quat::Euler(c.in).EulerAngles();
    // The range needs its own check because AngleGap takes 0 and 360 for the same angle: a reading
    // of exactly 360 would pass the comparisons below, yet breaks the half-open range.
    for (float v : {e.x, e.y, e.z}) {
      EXPECT_GE(v, 0.0f);
      EXPECT_LT(v, 360.0f);
    }
    EXPECT_LT(AngleGap(e.x, c.expected.x), 1e-3f) << e.x;
    EXPECT_LT(AngleGap(e.y, c.expected.y), 1e-3f) << e.y;
    EXPECT_LT(AngleGap(e.z, c.expected.z), 1e-3f) << e.z;
  }
  // Straight up or down the angles are not unique; they must still name the same rotation.
  for (Vec3 in : {Vec3(90, 30, 0), Vec3(-90, 0, 40), Vec3(90, 10, 20)}) {
    SCOPED_TRACE(testing::Message() << in.x << ", " << in.y << ", " << in.z);
    // At pitch 90, yaw and roll turn about the same line, so just their difference counts: (90,
    // 10, 20) is the same rotation as (90, 350, 0). At pitch -90 it is their sum. Hence rotations
    // are compared here, not angles.
    Quat q = Quat::Euler(in);
    EXPECT_LT(engine::Angle(q, Quat::Euler(q.EulerAngles())), 0.05f);
  }
}

TEST(Axes, LookRotationFacesDirectionAndKeepsUp) {
  // The list holds the half turn to -z, where the quaternion's w is zero, and directions that are
  // not of unit length, so the function has to normalise for itself.
  const Vec3 dirs[] = {{1, 0, 0}, {0, 0, -1}, {-1, 0, -1e-4f}, {1, 1, 0}, {0.3f, -2, 1}, {0, 0, 5}};
  for (Vec3 d : dirs) {
    SCOPED_TRACE(testing::Message() << d.x << ", " << d.y << ", " << d.z);
    Quat q = Quat::LookRotation(d, Vec3::Up());
    ExpectNear(q * Vec3::Forward(), d.Normalized());
    Vec3 u = q * Vec3::Up();
    EXPECT_NEAR(Dot(u, d.Normalized()), 0.0f, 1e-5f);
    // A level right axis is also true of a view rolled by 180 degrees, so the sign of the up
    // vector has to be tested as well.
    EXPECT_GT(u.y, 0.0f);                                   // not upside down
    EXPECT_NEAR((q * Vec3::Right()).y, 0.0f, 1e-5f);        // no roll
    EXPECT_NEAR(Dot(q, q), 1.0f, 1e-5f);
  }
  // Forward along up: any turn that faces it will do.
  for (Vec3 d : {Vec3(0, 1, 0), Vec3(0, -3, 0)}) ExpectNear(Quat::LookRotation(d, Vec3::Up()) * Vec3::Forward(), d.Normalized());
  // Another up: forward still wins, up follows as close as it can.
  Quat tilted = Quat::LookRotation({0, 0, 1}, {1, 1, 0});
  ExpectNear(tilted * Vec3::Forward(), {0, 0, 1});
  // The given up (1, 1, 0) is already at right angles to forward, so it can be met exactly once it
  // is normalised.
  ExpectNear(tilted * Vec3::Up(), Vec3(1, 1, 0).Normalized());
  EXPECT_EQ(Quat::LookRotation(Vec3::Zero()), Quat::Identity());
}

TEST(Axes, NlerpEndsAndShortestPath) {
  const Quat a = Quat::Euler(10, 20, 30);
  const Quat b = Quat::Euler(-40, 100, 5);
  // Values of t outside 0 to 1 are held at the ends, so -1 gives a and 2 gives b rather than a
  // rotation beyond them.
  for (float t : {0.0f, -1.0f}) EXPECT_LT(engine::Angle(engine::Nlerp(a, b, t), a), 0.05f) << t;
  for (float t : {1.0f, 2.0f}) EXPECT_LT(engine::Angle(engine::Nlerp(a, b, t), b), 0.05f) << t;

  // 270 to the right is 90 to the left: halfway is 45 to the left, not 135 to the right.
  const Quat longWay = Quat::AngleAxis(270, Vec3::Up());
  // A turn of 270 degrees has w = cos(135) = -0.707, so its dot product with the identity is
  // negative. Without this precondition the blend below would not exercise the change of sign that
  // picks the shorter way.
  ASSERT_LT(Dot(Quat::Identity(), longWay), 0.0f);
  Quat half = engine::Nlerp(Quat::Identity(), longWay, 0.5f);
  ExpectNear(half * Vec3::Forward(), {-std::sqrt(0.5f), 0, std::sqrt(0.5f)});
  EXPECT_NEAR(engine::Angle(half, Quat::Identity()), 45.0f, 0.05f);
  EXPECT_NEAR(Dot(half, half), 1.0f, 1e-5f);
}

struct SignedCase {
  Vec3 from;
  Vec3 to;
  float degrees;
};

TEST(Axes, SignedAngleAboutUp) {
  // The sign comes from the turn about up, so swapping the two vectors swaps it. Lengths do not
  // matter, and a zero vector on either side gives 0 instead of NaN.
  const SignedCase cases[] = {
      {{0, 0, 1}, {1, 0, 0}, 90},     {{0, 0, 1}, {-1, 0, 0}, -90}, {{0, 0, 1}, {1, 0, 1}, 45},
      {{0, 0, 1}, {0, 0, -1}, 180},  // exact reversal: positive
      {{0, 0, 1}, {0, 0, 2}, 0},      {{0, 0, 1}, {0, 0, 0}, 0},     {{0, 0, 0}, {1, 0, 0}, 0},
      {{1, 0, 0}, {0, 0, 1}, -90},
  };
  for (const SignedCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from.x << "," << c.from.z << " -> " << c.to.x << "," << c.to.z);
    EXPECT_NEAR(engine::SignedAngle(c.from, c.to, Vec3::Up()), c.degrees, 1e-3f);
    EXPECT_NEAR(engine::Angle(c.from, c.to), std::fabs(c.degrees), 1e-3f);
  }
}

// Normalising gives the bits of the division by the length, whether the
// length comes out exactly 1 (and the division is left out) or not: unit
// rotations and vectors, others a little off unit, long and short ones.
TEST(Axes, NormalisedBitsAreThoseOfTheDivision) {
  // Floats are compared as raw words because == would let 0 and -0 pass as equal. Dividing the
  // size by 4 relies on the type being nothing but 32-bit floats, as Quat and Vec3 are here.
  auto bits = [](const auto& v) {
    std::vector<uint32_t> out(sizeof v / 4);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
  };
  // The state is unsigned, so its wraparound is well defined and the sequence repeats from run to
  // run. The signed reading divided by 2^31 gives values from -1 to 1.
  uint32_t state = 5;
  auto next = [&]() {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
  };
  int exactlyOne = 0;
  for (int i = 0; i < 20000; ++i) {
    // For i % 4 equal to 0 the quaternion is off unit by at most about one part in a million, for
    // 1 it is 37 times too long, and for 2 and 3 it is left as AngleAxis made it.
    const float stretch = i % 4 == 0 ? 1.0f + next() * 1e-6f : (i % 4 == 1 ? 37.0f : 1.0f);
    Quat q = Quat::AngleAxis(next() * 360.0f, Vec3(next(), next(), next()));
    q = {q.x * stretch, q.y * stretch, q.z * stretch, q.w * stretch};
    // The expected bits depend on how this sum is rounded, so the order of the terms is part of
    // the expectation.
    const float len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    exactlyOne += len == 1.0f;
    const Quat want{q.x / len, q.y / len, q.z / len, q.w / len};
    EXPECT_EQ(bits(q.Normalized()), bits(want)) << i;
    const Vec3 v = Vec3(next(), next(), next()) * (i % 3 == 0 ? 1.0f : 50.0f);
    // Dividing once leaves a length that is 1 or a rounding step away from it, so normalising the
    // result again meets both outcomes for vectors too.
    const Vec3 unit = v / v.Magnitude();
    const float unitLen = unit.Magnitude();
    EXPECT_EQ(bits(unit.Normalized()), bits(unit / unitLen)) << i;
    EXPECT_EQ(bits(v.Normalized()), bits(v / v.Magnitude())) << i;
  }
  EXPECT_GT(exactlyOne, 1000);  // both ways were taken
}

TEST(RandomSource, SameSeedSameSequence) {
  engine::Random a(42), b(42), c(43);
  bool differs = false;
  for (int i = 0; i < 200; ++i) {
    uint32_t x = a.NextU32();
    ASSERT_EQ(x, b.NextU32()) << i;
    // Once a difference has been seen, the short circuit stops drawing from c. That does no harm,
    // as c is not used again, while a and b must go on drawing in step.
    differs = differs || x != c.NextU32();
  }
  EXPECT_TRUE(differs);
  a.Seed(7);
  b.Seed(7);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(a.Range(-1000, 1000), b.Range(-1000, 1000));
}

struct IntRange {
  int lo;
  int hi;
};

TEST(RandomSource, IntRangeStaysInsideAndReachesBothEnds) {
  engine::Random r(5);
  const IntRange cases[] = {{0, 2}, {-3, 4}, {10, 11}, {-5, 0}, {0, 7}};
  for (const IntRange& c : cases) {
    SCOPED_TRACE(testing::Message() << "[" << c.lo << ", " << c.hi << ")");
    // One counter per value, with lo at index 0: for [-3, 4) there are seven, -3 goes to 0 and 3
    // goes to 6. The asserts on v come before the increment, so a value out of range ends the test
    // instead of writing outside the vector.
    std::vector<int> seen(static_cast<size_t>(c.hi - c.lo), 0);
    for (int i = 0; i < 2000; ++i) {
      int v = r.Range(c.lo, c.hi);
      ASSERT_GE(v, c.lo);
      ASSERT_LT(v, c.hi);
      ++seen[static_cast<size_t>(v - c.lo)];
    }
    for (int n : seen) EXPECT_GT(n, 0);  // each value, the ends included
  }
  // The whole int span does not overflow.
  bool negative = false, positive = false;
  for (int i = 0; i < 200; ++i) {
    // The width of this range is 2^32 - 1, which does not fit in an int, so it has to be worked
    // out in a wider or unsigned type.
    int v = r.Range(INT_MIN, INT_MAX);
    ASSERT_LT(v, INT_MAX);
    negative = negative || v < 0;
    positive = positive || v > 0;
  }
  EXPECT_TRUE(negative && positive);
  // An empty or reversed range has no value to draw, and the lower bound comes back as it was
  // given.
  for (IntRange empty : {IntRange{5, 5}, IntRange{5, 2}, IntRange{INT_MAX, INT_MIN}})
    EXPECT_EQ(r.Range(empty.lo, empty.hi), empty.lo);
}

TEST(RandomSource, FloatDrawsStayInside) {
  engine::Random r(9);
  // Unlike the int version, the float range may return its upper bound, so {3, 3} is a valid range
  // that yields 3.
  struct {
    float lo, hi;
  } ranges[] = {{0, 1}, {-2.5f, -0.5f}, {3, 3}, {-1e6f, 1e6f}};
  for (auto range : ranges) {
    for (int i = 0; i < 2000; ++i) {
      float v = r.Range(range.lo, range.hi);
      ASSERT_GE(v, range.lo);
      ASSERT_LE(v, range.hi);
    }
  }
  float lowest = 1, highest = 0;
  for (int i = 0; i < 5000; ++i) {
    float v = r.Value01();
    ASSERT_GE(v, 0.0f);
    ASSERT_LT(v, 1.0f);
    lowest = std::min(lowest, v);
    highest = std::max(highest, v);
  }
  EXPECT_LT(lowest, 0.01f);
  EXPECT_GT(highest, 0.99f);
  for (int i = 0; i < 2000; ++i) {
    engine::Vec2 c = r.InsideUnitCircle();
    ASSERT_LE(c.SqrMagnitude(), 1.0f);
    Vec3 s = r.InsideUnitSphere();
    ASSERT_LE(s.SqrMagnitude(), 1.0f);
  }
}

struct DampCase {
  float smoothTime;
  float dt;
};

TEST(SmoothDamp, ConvergesWithoutOvershoot) {
  // The step runs from a sixtieth of the smooth time up to fifty times it, and the last case has
  // no smooth time at all, which must not end in a division by zero.
  const DampCase cases[] = {{0.3f, 0.02f}, {1.0f, 1.0f / 60}, {0.1f, 0.1f}, {0.05f, 0.2f}, {0.01f, 0.5f}, {0.0f, 0.02f}};
  const Vec3 start{-5, 2, 10}, target{3, -1, 10.5f};
  for (const DampCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "smooth " << c.smoothTime << " dt " << c.dt);
    Vec3 cur = start, vel{};
    // The starting offset keeps the side each axis came from. On y it is -1 - 2 = -3; if y ever
    // reached -1.1, the offset would be 0.1 and the product -0.3, which is an overshoot. Landing
    // exactly gives 0 and passes.
    const float side[3] = {target.x - start.x, target.y - start.y, target.z - start.z};
    for (int i = 0; i < 3000; ++i) {
      cur = engine::SmoothDamp(cur, target, vel, c.smoothTime, c.dt);
      const float now[3] = {target.x - cur.x, target.y - cur.y, target.z - cur.z};
      for (int k = 0; k < 3; ++k) ASSERT_GE(now[k] * side[k], 0.0f) << "axis " << k << " step " << i;
    }
    ExpectNear(cur, target, 1e-4f);
  }
}

// A rate carried from a faster target would take the step past this one: it lands on it instead.
TEST(SmoothDamp, FastApproachStopsOnTarget) {
  const Vec3 target{1, 2, -2};
  for (float rate : {60.0f, 500.0f}) {
    Vec3 vel = target * rate;
    Vec3 out = engine::SmoothDamp({0, 0, 0}, target, vel, 0.3f, 0.02f);
    EXPECT_EQ(out, target) << rate;
    // The rate has to be cleared along with the landing, or the next step would carry it past the
    // target.
    EXPECT_EQ(vel, Vec3::Zero()) << rate;
  }
}

TEST(SmoothDamp, CarriesVelocity) {
  const Vec3 target{10, 0, 0};
  Vec3 vel{};
  Vec3 p1 = engine::SmoothDamp({0, 0, 0}, target, vel, 0.5f, 0.02f);
  EXPECT_GT(p1.x, 0.0f);
  EXPECT_GT(vel.x, 0.0f);  // moving toward the target
  // The same step from the same place goes further with the carried rate than from rest.
  Vec3 carried = vel, rest{};
  // SmoothDamp writes the new rate back through its argument, so the two calls need separate
  // variables to start from different rates.
  Vec3 withRate = engine::SmoothDamp(p1, target, carried, 0.5f, 0.02f);
  Vec3 fromRest = engine::SmoothDamp(p1, target, rest, 0.5f, 0.02f);
  EXPECT_GT(withRate.x, fromRest.x);
  EXPECT_GT(carried.x, rest.x);
}

TEST(SmoothDamp, NoTimeChangesNothing) {
  // With no time gone by, both the position and the stored rate come back exactly as they went in,
  // hence the exact comparisons.
  for (float dt : {0.0f, -0.02f}) {
    Vec3 vel{1, 2, 3};
    Vec3 out = engine::SmoothDamp({4, 5, 6}, {0, 0, 0}, vel, 0.3f, dt);
    EXPECT_EQ(out, Vec3(4, 5, 6));
    EXPECT_EQ(vel, Vec3(1, 2, 3));
  }
}

}  // namespace math_test
