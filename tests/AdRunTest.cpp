// The real game over ten minutes of headless play with the simulated ad
// client: a scripted reaper keeps delivering at the soul house, and the
// summary shows how many interstitials followed and how failed loads were
// retried; the social client's own screen stops game time while it is open.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/GameRun.h"

namespace ad_run_test {

using nlohmann::json;
using test::Summary;

// A stick path that shuttles between the humans of the middle area and the
// soul house (at (-12, 0, -12), a 5 x 5 trigger) until `seconds`. Each round
// starts by pushing into the area's south-west corner, which the walls make a
// fixed point wherever the last round ended; from there the house lies on
// the diagonal, 7 units along each axis. The reaper moves 5 units a second.
std::vector<std::string> ShuttlePath(double seconds) {
  const double d = 1.0 / std::sqrt(2.0);
  const double toHouse = 7.0 * std::sqrt(2.0) / 5.0;
  struct Leg {
    double x, y, duration;
  };
  const Leg round[] = {
      {-d, -d, 6.0},       // into the corner, from anywhere in the area's south-west
      {d, d, toHouse},     // corner to the house: a delivery
      {0, 0, 0.5},
      {0.3, 0.95, 2.5},    // out to the humans north of the house
      {0, 0, 3.0},         // standing among them while the ropes catch
  };
  std::vector<std::string> args;
  char buf[64];
  for (double t = 0; t < seconds;) {
    for (const Leg& leg : round) {
      std::snprintf(buf, sizeof buf, "%.4f,%.4f@%.3f", leg.x, leg.y, t);
      args.push_back("--stick");
      args.push_back(buf);
      t += leg.duration;
    }
  }
  return args;
}

std::vector<std::string> ShuttleArgs(double seconds, const std::string& ads) {
  std::vector<std::string> args = {"--memory-prefs", "--seed", "5", "--seconds", std::to_string(seconds), "--ads", ads};
  std::vector<std::string> path = ShuttlePath(seconds);
  args.insert(args.end(), path.begin(), path.end());
  return args;
}

// Load failures a kind of ad has by game time `seconds` when every load fails
// after `latency` and each retry waits 2, 4, ... 64 s.
int FailuresBy(double seconds, double latency) {
  int failures = 0;
  for (double t = latency; t <= seconds; t += std::pow(2.0, std::min(6, failures)) + latency) ++failures;
  return failures;
}

// With every load filling, interstitials follow deliveries no more than once
// per 150 s, the first not before 150 s, while the deliveries go on paying.
TEST(AdRun, InterstitialsAtMostOncePer150Seconds) {
  json full = Summary(ShuttleArgs(600, "fill=1,latency=1.5,close=0"));
  json early = Summary(ShuttleArgs(149, "fill=1,latency=1.5,close=0"));
  ASSERT_TRUE(full.contains("ads") && early.contains("ads"));

  EXPECT_GT(early["currency"].get<double>(), 0.0) << "the path delivers";
  EXPECT_GT(full["currency"].get<double>(), 2 * early["currency"].get<double>()) << "and keeps delivering";
  EXPECT_TRUE(full["ads"]["client"].get<bool>());
  const int shown = full["ads"]["interstitialsShown"].get<int>();
  EXPECT_GT(shown, 0);
  EXPECT_LE(shown, 4);
  EXPECT_EQ(early["ads"]["interstitialsShown"].get<int>(), 0);
  EXPECT_EQ(full["ads"]["retriesScheduled"].get<int>(), 0);
  EXPECT_EQ(full["timeScale"].get<double>(), 1.0);
}

// With no load ever filling, nothing is shown and both kinds keep retrying,
// every 64 s after the first five failures.
TEST(AdRun, NoFillRetriesForEverAt64Seconds) {
  json j = Summary(ShuttleArgs(600, "fill=0,latency=1.5"));
  ASSERT_TRUE(j.contains("ads"));
  EXPECT_EQ(j["ads"]["interstitialsShown"].get<int>(), 0);
  EXPECT_EQ(j["ads"]["rewardedShown"].get<int>(), 0);
  EXPECT_EQ(j["ads"]["lastRetryDelay"].get<double>(), 64.0);
  // Both kinds, give or take one frame's rounding each.
  EXPECT_NEAR(j["ads"]["retriesScheduled"].get<int>(), 2 * FailuresBy(600, 1.5), 2);
  EXPECT_GT(j["currency"].get<double>(), 0.0);
  EXPECT_EQ(j["timeScale"].get<double>(), 1.0);
}

// The social screen open from 10 s to 20 s of a 30 s run takes 10 s of game
// time away, and normal speed is back at the end.
TEST(AdRun, SocialScreenStopsGameTime) {
  json j = Summary({"--memory-prefs", "--seed", "5", "--seconds", "30", "--social-screen", "10,20"});
  ASSERT_TRUE(j.contains("time"));
  EXPECT_NEAR(j["time"].get<double>(), 20.0, 0.05);
  EXPECT_NEAR(j["physicsSteps"].get<double>(), 20.0 / 0.02, 3);
  EXPECT_EQ(j["timeScale"].get<double>(), 1.0);
}

}  // namespace ad_run_test
