// The game playing itself in the shipped town: how soon a tireless player
// reaches the first catch, the first delivery, the levels and the gates, that
// it never runs out of humans to catch, that memory stays flat, and that a
// seeded run repeats.
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/GameRun.h"

namespace autoplay_test {

using nlohmann::json;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// A seeded autoplay run with progress kept in memory; its summary line.
json Autoplay(int seed, int seconds) {
  return test::Summary(
      {"--autoplay", "--memory-prefs", "--seed", std::to_string(seed), "--seconds", std::to_string(seconds)});
}

// Five minutes of play, run once per process however many checks read it:
// the run is the costly part.
const json& FiveMinutes() {
  static const json run = Autoplay(3, 300);
  return run;
}

// Seconds of game time at which a milestone was reached; fails when it never was.
double At(const json& when, const char* what) {
  if (!when.is_number()) {
    ADD_FAILURE() << what << " never reached: " << when.dump();
    return 1e9;
  }
  return when.get<double>();
}

TEST(Autoplay, FiveMinutesReachTheMilestonesInGoodTime) {
  SKIP_WITHOUT_BINARY();
  json run = FiveMinutes();  // a copy: a missing key then reads as null
  ASSERT_TRUE(run.contains("milestones")) << run.dump();
  json& m = run["milestones"];
  EXPECT_LE(At(m["firstCatch"], "first catch"), 5.0);
  EXPECT_LE(At(m["firstDelivery"], "first delivery"), 30.0);
  ASSERT_TRUE(m["levels"].is_array() && m["gates"].is_array()) << m.dump();
  ASSERT_GE(m["levels"].size(), 1u) << m.dump();
  EXPECT_LE(At(m["levels"][0], "level 1"), 90.0);
  // Two gates in five minutes; each opens the moment its level is reached.
  ASSERT_GE(m["gates"].size(), 2u) << m.dump();
  ASSERT_EQ(m["gates"].size(), m["levels"].size()) << m.dump();
  for (size_t i = 0; i < m["gates"].size(); ++i) {
    SCOPED_TRACE("gate " + std::to_string(i));
    EXPECT_DOUBLE_EQ(At(m["gates"][i], "gate"), At(m["levels"][i], "level"));
    if (i > 0) {
      EXPECT_GT(m["gates"][i].get<double>(), m["gates"][i - 1].get<double>());
    }
  }
  EXPECT_EQ(run["gatesOpen"], m["gates"].size());

  // Every track has been bought, and there was always a human within a short walk.
  ASSERT_TRUE(run["upgrades"].is_object()) << run.dump();
  for (const char* track : {"capacity", "movement", "radius", "catchingSpeed", "rope"}) {
    SCOPED_TRACE(track);
    ASSERT_TRUE(run["upgrades"][track].is_number());
    EXPECT_GE(run["upgrades"][track].get<int>(), 2);
  }
  ASSERT_TRUE(run["maxDeadTime"].is_number()) << run.dump();
  EXPECT_LT(run["maxDeadTime"].get<double>(), 10.0);
}

TEST(Autoplay, FiveMinutesKeepResidentMemoryFlat) {
  SKIP_WITHOUT_BINARY();
  // The sanitizer keeps freed memory in quarantine and adds its own shadow.
  if (kSanitized) GTEST_SKIP() << "memory use is not the game's own under the sanitizer";
  json run = FiveMinutes();
  json& mem = run["memory"];
  ASSERT_TRUE(mem["residentKB"].is_number() && mem["atMinuteKB"].is_number() && mem["peakKB"].is_number())
      << mem.dump();
  const long now = mem["residentKB"].get<long>(), atMinute = mem["atMinuteKB"].get<long>();
  if (now < 0 || atMinute < 0) GTEST_SKIP() << "the platform does not report resident memory";
  EXPECT_LE(now - atMinute, 4 * 1024) << mem.dump();
  EXPECT_LT(mem["peakKB"].get<long>(), 64 * 1024) << mem.dump();
}

TEST(Autoplay, TheSameSeedPlaysTheSameGame) {
  SKIP_WITHOUT_BINARY();
  json a = Autoplay(7, 60), b = Autoplay(7, 60);
  ASSERT_TRUE(a.contains("milestones")) << a.dump();
  // Something happened worth repeating: catches and a delivery.
  EXPECT_GT(a["catches"].get<int>(), 0);
  EXPECT_TRUE(a["milestones"]["firstDelivery"].is_number());
  a.erase("memory");
  b.erase("memory");
  EXPECT_EQ(a.dump(), b.dump());
}

}  // namespace autoplay_test
