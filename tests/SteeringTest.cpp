// Turning toward a direction: how far a turn goes, and that it is the very
// rotation a turn about the up axis gives, to the bit (seeded runs depend on it).
#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace steering_test
