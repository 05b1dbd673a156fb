// The soulrope program as a player's script drives it: steering in the town,
// its option errors, bad scene files and repeatable runs.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "tests/GameRun.h"

namespace runner_test {

using nlohmann::json;
using test::RunGame;
using test::RunResult;

struct V3 {
  double x = 0, y = 0, z = 0;
};
V3 ToV3(const json& a) {
  if (!a.is_array() || a.size() != 3) {
    ADD_FAILURE() << "not a vector: " << a.dump();
    return {};
  }
  return {a[0].get<double>(), a[1].get<double>(), a[2].get<double>()};
}
void ExpectNear(V3 actual, V3 expected, double tol, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
  EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

// The camera rig's position minus the reaper's, as the town file places them.
V3 TownCameraDisplacement() {
  std::ifstream in(app::DefaultScenePath());
  json town = json::parse(in, nullptr, false);
  auto position = [&](const char* name) -> std::optional<V3> {
    if (!town.is_object() || !town["objects"].is_array()) return std::nullopt;
    for (const json& o : town["objects"])
      if (o.value("name", "") == name) return o.contains("position") ? ToV3(o["position"]) : V3{};
    return std::nullopt;
  };
  std::optional<V3> cam = position("CameraRig"), reaper = position("Reaper");
  if (!cam || !reaper) {
    ADD_FAILURE() << "no CameraRig or Reaper in " << app::DefaultScenePath();
    return {};
  }
  return {cam->x - reaper->x, cam->y - reaper->y, cam->z - reaper->z};
}

double HeadingDiff(double a, double b) { return std::remainder(a - b, 360.0); }

TEST(Runner, SteersTheReaperAndTheCameraKeepsItsDisplacement) {
  SKIP_WITHOUT_BINARY();
  const double step = 5.0 * 0.02;  // the town's reaper, one physics step
  struct Case {
    const char* name;
    std::vector<std::string> args;
    V3 position;
    double heading;
    std::optional<bool> running;
  } cases[] = {
      {"stick right", {"--stick", "1,0"}, {10, 0, 0}, 90, true},
      {"stick at rest", {"--stick", "0,0"}, {0, 0, 0}, 0, false},
      {"stick path around a corner", {"--stick", "1,0", "--stick", "0,1@1"}, {5, 0, 5}, 0, true},
      // Keyboard steering leaves the run animation alone.
      {"keyboard up", {"--set", "Reaper:Controller.isJoystick=false", "--keys", "up"}, {0, 0, 10}, 0, {}},
  };
  const V3 displacement = TownCameraDisplacement();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"--memory-prefs", "--seconds", "2", "--seed", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    json j = test::Summary(args);
    ASSERT_TRUE(j.contains("reaper") && j.contains("camera")) << j.dump();
    ExpectNear(ToV3(j["reaper"]["position"]), c.position, step, "reaper position");
    EXPECT_NEAR(HeadingDiff(j["reaper"]["heading"].get<double>(), c.heading), 0.0, 0.01);
    if (c.running) {
      EXPECT_EQ(j["reaper"]["running"].get<bool>(), *c.running);
    }
    ExpectNear(ToV3(j["camera"]["displacement"]), displacement, 1e-3, "camera displacement");
  }
}

TEST(Runner, AWallStopsTheReaperAndTheCameraStaysWithIt) {
  SKIP_WITHOUT_BINARY();
  json j = test::Summary({"--memory-prefs", "--seconds", "10", "--seed", "1", "--stick", "1,0"});
  ASSERT_TRUE(j.contains("reaper")) << j.dump();
  V3 p = ToV3(j["reaper"]["position"]);
  // The locked east gate stands in the wall at x = 20 (its collider reaches
  // back to 19.5); unstopped the reaper would go on into the east area.
  EXPECT_LT(p.x, 19.1);
  EXPECT_GT(p.x, 18.5);
  EXPECT_NEAR(p.z, 0.0, 0.1);
  ExpectNear(ToV3(j["camera"]["displacement"]), TownCameraDisplacement(), 1e-3, "camera displacement");
}

TEST(Runner, BadOptionsExitWithStatusTwoNamingTheOption) {
  SKIP_WITHOUT_BINARY();
  struct Case {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--warp"}, "--warp"},
      {{"--seconds", "abc"}, "--seconds"},
      {{"--seconds", "-1"}, "--seconds"},
      {{"--stick", "2,0"}, "--stick"},
      {{"--stick", "1"}, "--stick"},
      {{"--stick", "1,0@x"}, "--stick"},
      {{"--keys", "foo"}, "foo"},
      {{"--seed", "-1"}, "--seed"},
      {{"--frame-dt", "0"}, "--frame-dt"},
      {{"--set", "nonsense"}, "--set"},
      {{"--seconds"}, "--seconds"},
      {{"--stick"}, "--stick"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--memory-prefs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(args.back());
    RunResult r = RunGame(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST(Runner, HelpMentionsEveryOption) {
  SKIP_WITHOUT_BINARY();
  RunResult r = RunGame({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--headless", "--seconds", "--stick", "--keys", "--seed", "--prefs", "--memory-prefs",
                             "--log", "--scene", "--set", "--frame-dt", "--help"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(Runner, ABadSceneFileFailsWithTheLoadersMessage) {
  SKIP_WITHOUT_BINARY();
  test::TempDir dir;
  struct Case {
    const char* name;
    const char* text;
    const char* message;
  } cases[] = {
      {"unknown component", R"({"objects": [{"name": "A", "components": [{"type": "NoSuchThing"}]}]})",
       "NoSuchThing"},
      {"dangling reference",
       R"({"objects": [{"name": "A", "components": [{"type": "Controller", "rb": "Nowhere"}]}]})",
       "Controller.rb"},
      {"unknown field", R"({"objects": [{"name": "A", "components": [{"type": "Controller", "sped": 3}]}]})",
       "Controller.sped"},
      {"malformed JSON", R"({"objects": [{"name": "A",)", "malformed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "bad.json";
    std::ofstream(path) << c.text;
    RunResult r = RunGame({"--headless", "--memory-prefs", "--scene", path});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

TEST(Runner, TheSameSeedGivesTheSameRun) {
  SKIP_WITHOUT_BINARY();
  const std::vector<std::string> args = {"--headless", "--memory-prefs", "--seconds", "4",
                                         "--seed", "42", "--stick", "1,0", "--stick", "-1,1@2"};
  RunResult a = RunGame(args);
  RunResult b = RunGame(args);
  EXPECT_EQ(a.status, 0) << a.err;
  json j = json::parse(a.out, nullptr, false);
  json k = json::parse(b.out, nullptr, false);
  ASSERT_TRUE(j.is_object()) << a.out;
  ASSERT_TRUE(k.is_object()) << b.out;
  // Everything but the process's own memory use repeats exactly.
  j.erase("memory");
  k.erase("memory");
  EXPECT_EQ(j.dump(), k.dump());
  EXPECT_EQ(j["seed"].get<uint64_t>(), 42u);
}

}  // namespace runner_test
