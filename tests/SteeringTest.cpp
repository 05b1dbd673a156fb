// Turning toward a direction: how far a turn goes, and that it is the very
// rotation a turn about the up axis gives, to the bit (seeded runs depend on it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/GameObject.h"
#include "game/Steering.h"
#include "tests/TestScene.h"

namespace steering_test {

using engine::Quat;
using engine::Vec3;

bool SameBits(Quat a, Quat b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Steering, TurnsAtMostItsRateAndNeverPastTheDirection) {
  struct Case {
    const char* name;
    float startYaw;
    Vec3 direction;
    float turn;  // degrees about up, positive to the right
    bool exact;  // the turn is exactly `turn`: the rotation must be bit for bit that of Quat::AngleAxis
  };
  // At 300 degrees a second over 0.02 s a turn goes at most 6 degrees.
  const Case cases[] = {
      {"far to the right: the full rate", 0.0f, {1, 0, 0}, 6.0f, true},
      {"far to the left: the full rate", 0.0f, {-1, 0, 0}, -6.0f, true},
      {"a little to the left: all the way", 0.0f, {-0.0349f, 0, 1}, -1.999f, false},
      {"already facing it: no turn", 0.0f, {0, 0, 1}, 0.0f, true},
      {"no direction: no turn", 30.0f, {0, 0, 0}, 0.0f, true},
      {"an exact reversal turns the positive way", 0.0f, {0, 0, -1}, 6.0f, true},
      {"from a negative yaw", -45.0f, {0, 0, 1}, 6.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestScene ts;
    ASSERT_TRUE(ts.Load(R"({"objects": [{"name": "H"}]})"));
    engine::Transform& t = ts.scene->Find("H")->transform();
    t.SetRotation(Quat::AngleAxis(c.startYaw, Vec3::Up()));
    const Quat before = t.rotation();
    game::TurnTowards(t, c.direction, 0.02f, 300.0f);
    EXPECT_NEAR(engine::SignedAngle(before * Vec3::Forward(), t.forward(), Vec3::Up()), c.turn, 2e-3f);
    if (c.exact) {
      EXPECT_TRUE(SameBits(t.rotation(), before * Quat::AngleAxis(c.turn, Vec3::Up())))
          << t.rotation().x << " " << t.rotation().y << " " << t.rotation().z << " " << t.rotation().w;
    }
  }
}

TEST(Steering, TurnsNearAndPastTheFullRateAreThoseOfTheSignedAngle) {
  // The turn must be the clamped SignedAngle turned about up, to the bit, on
  // both sides of the full rate (told apart without the angle when it is
  // surely past) and at the angles where that shortcut ends.
  struct Rate {
    float degreesPerSecond;
    float around;  // degrees a step at this rate turns at most
  };
  const Rate rates[] = {{300.0f, 6.0f}, {3950.0f, 79.0f}, {4100.0f, 82.0f}, {0.5f, 0.01f}};
  // 0.028 degrees: where a step's half angle meets 2^-12 radians, below which its sine is the half angle itself.
  std::vector<float> angles = {0.001f, 0.02799f, 0.028f, 0.02801f, 0.0281f, 45.0f, 89.99f, 90.0f, 90.01f, 135.0f, 179.99f, 180.0f};
  test::TestScene ts;
  ASSERT_TRUE(ts.Load(R"({"objects": [{"name": "H"}]})"));
  engine::Transform& t = ts.scene->Find("H")->transform();
  for (const Rate& r : rates) {
    std::vector<float> near = angles;
    for (int k = -400; k <= 400; ++k) near.push_back(r.around * (1.0f + static_cast<float>(k) * 2.5e-6f));
    for (float angle : near) {
      for (float sign : {1.0f, -1.0f}) {
        SCOPED_TRACE(testing::Message() << r.degreesPerSecond << " degrees a second, " << sign * angle << " degrees away");
        t.SetRotation(Quat::AngleAxis(-33.0f, Vec3::Up()));
        const Quat before = t.rotation();
        const Vec3 direction = Quat::AngleAxis(-33.0f + sign * angle, Vec3::Up()) * Vec3::Forward() * 0.04f;
        const float s = engine::SignedAngle(before * Vec3::Forward(), direction, Vec3::Up());
        const float g = 0.02f * r.degreesPerSecond;
        const float step = std::fabs(s) >= g ? (s >= 0.0f ? g : -g) : s;
        game::TurnTowards(t, direction, 0.02f, r.degreesPerSecond);
        ASSERT_TRUE(SameBits(t.rotation(), before * Quat::AngleAxis(step, Vec3::Up())));
      }
    }
  }
}

// Walkers turn about up alone, toward level directions, and take a shorter
// route for it: the rotations it gives must be those of the general turn, to
// the bit, with zero parts of either sign, at yaws near none and near a half
// turn, for hairs, last bits and full-rate turns.
TEST(Steering, TurnsAboutUpAloneAreThoseOfTheGeneralTurn) {
  auto ofBits = [](uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  uint64_t state = 3;
  auto next = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
  };
  auto uniform = [&](float lo, float hi) { return lo + (hi - lo) * static_cast<float>(next() >> 8) / 16777216.0f; };
  test::TestScene ts;
  ASSERT_TRUE(ts.Load(R"({"objects": [{"name": "H"}]})"));
  engine::Transform& t = ts.scene->Find("H")->transform();
  const float yaws[] = {0.0f, 1e-30f, 1e-3f, 0.5f, -90.0f, 179.9f, 180.0f, -179.99f};
  int mismatches = 0;
  std::string first;
  for (int i = 0; i < 60000; ++i) {
    const float yaw = i % 3 ? uniform(-180.0f, 180.0f) : yaws[next() % 8];
    Quat q = Quat::AngleAxis(yaw, Vec3::Up());
    // Zeros of either sign in x and z; now and then a rotation a little off unit length.
    q.x = ofBits(next() & 0x80000000u);
    q.z = ofBits(next() & 0x80000000u);
    if (i % 7 == 0) {
      const float k = uniform(0.999f, 1.001f);
      q = {q.x, q.y * k, q.z, q.w * k};
    }
    // How far off the heading: hairs of 2^-30 degrees up to half turns, on either
    // side, and now and then far less, where only a rotation of near no yaw shows it.
    const int octave = i % 4 ? -30 + static_cast<int>(next() % 38) : -130 + static_cast<int>(next() % 100);
    const float off = std::ldexp(uniform(1.0f, 2.0f), octave) * (next() % 2 ? 1.0f : -1.0f);
    Vec3 direction = Quat::AngleAxis(yaw + off, Vec3::Up()) * Vec3::Forward() * std::ldexp(1.0f, static_cast<int>(next() % 40) - 20);
    direction.y = ofBits(next() & 0x80000000u);
    if (i % 11 == 0) direction = {ofBits(next() & 0x80000000u), direction.y, ofBits(next() & 0x80000000u)};
    const float rate = i % 5 == 0 ? 5000.0f : 300.0f;
    t.SetRotation(q);
    const Quat before = t.rotation();
    const Vec3 from = before * Vec3::Forward();
    const float s = engine::SignedAngle(from, direction, Vec3::Up());
    const float g = 0.02f * rate;
    const float step = std::fabs(s) >= g ? (s >= 0.0f ? g : -g) : s;
    const Quat want = before * Quat::AngleAxis(step, Vec3::Up());
    game::TurnTowards(t, direction, 0.02f, rate);
    if (!SameBits(t.rotation(), want) && mismatches++ == 0)
      first = testing::PrintToString(std::vector<float>{q.x, q.y, q.z, q.w, direction.x, direction.y, direction.z});
  }
  EXPECT_EQ(mismatches, 0) << "first at rotation and direction " << first;
}

}  // namespace steering_test
