// The soulrope program as a player's script drives it: steering in the town,
// its option errors, bad scene files and repeatable runs.
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Options.h"
#include "app/Session.h"
#include "tests/GameRun.h"

namespace runner_test {

using nlohmann::json;
using test::RunGame;
using test::RunResult;

// Starts the game with one command line after another and judges it by its exit status, its JSON
// summary on stdout and its error text on stderr. The small helpers read vectors out of that JSON
// and take expected values from the town file itself, so moving the camera in the town does not
// break a test. Bad scenes are made by editing a copy of the town, or by writing broken files into
// a temporary folder, and passing their paths with --scene. The script-order test is the
// exception: it calls the option parser inside the test process and needs no binary.
struct V3 {
  double x = 0, y = 0, z = 0;
};
// Turns a JSON array of three numbers into a V3. Anything else records a failure and yields the
// zero vector, so the caller carries on; the recorded failure still fails the test if zeros happen
// to match what it expects.
V3 ToV3(const json& a) {
  if (!a.is_array() || a.size() != 3) {
    ADD_FAILURE() << "not a vector: " << a.dump();
    return {};
  }
  return {a[0].get<double>(), a[1].get<double>(), a[2].get<double>()};
}
// Compares axis by axis with one tolerance, so a failure shows which of x, y or z is off; `what`
// says which vector it was.
void ExpectNear(V3 actual, V3 expected, double tol, const char* what) {
  EXPECT_NEAR(actual.x, expected.x, tol) << what;
  EXPECT_NEAR(actual.y, expected.y, tol) << what;
  EXPECT_NEAR(actual.z, expected.z, tol) << what;
}

// The camera rig's position minus the reaper's, as the town file places them.
V3 TownCameraDisplacement() {
  // Parsed with exceptions off: a missing or broken file gives a value that is not an object,
  // which `position` turns into nullopt and the check further down into a test failure.
  std::ifstream in(app::DefaultScenePath());
  json town = json::parse(in, nullptr, false);
  // Searches the top level of "objects" and not the children. An object without a "position"
  // counts as standing at the origin, while nullopt means that no such object exists.
  auto position = [&](const char* name) -> std::optional<V3> {
    if (!town.is_object() || !town["objects"].is_array()) return std::nullopt;
    for (const json& o : town["objects"])
      if (o.value("name", "") == name) return o.contains("position") ? ToV3(o["position"]) : V3{};
    return std::nullopt;
  };
  std::optional<V3> cam = position("CameraRig"), reaper = position("Reaper");
  // Both objects are needed for a difference. Without this check the dereferences below would read
  // empty optionals.
  if (!cam || !reaper) {
    ADD_FAILURE() << "no CameraRig or Reaper in " << app::DefaultScenePath();
    return {};
  }
  return {cam->x - reaper->x, cam->y - reaper->y, cam->z - reaper->z};
}

// The signed difference of two headings, wrapped into -180 to 180, so that 359.995 against 0 gives
// -0.005 and not 359.995. A plain subtraction would fail on headings that lie on either side of
// north.
double HeadingDiff(double a, double b) { return std::remainder(a - b, 360.0); }

// Each case drives the reaper for two seconds and checks where it ends, which way it faces and how
// far the camera is from it. At 5 units a second, full stick to the right ends at x = 10. The
// corner case turns after one second, which gives 5 along x and then 5 along z, with heading 0 for
// +z.
TEST(Runner, SteersTheReaperAndTheCameraKeepsItsDisplacement) {
  SKIP_WITHOUT_BINARY();
  // Used as the position tolerance: 5 units a second times 0.02 s is 0.1, so a run may be one
  // physics step ahead or behind.
  const double step = 5.0 * 0.02;  // the town's reaper, one physics step
  struct Case {
    const char* name;
    std::vector<std::string> args;
    V3 position;
    double heading;
    // Left empty where the case makes no claim about the run animation; the check is then skipped.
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
    // Shared by all the cases: preferences kept out of any file and a fixed seed, so that earlier
    // runs cannot change the result. The case's own options follow.
    std::vector<std::string> args = {"--memory-prefs", "--seconds", "2", "--seed", "1"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    json j = test::Summary(args);
    // The lookups below use operator[], which would quietly add a null member to a summary that
    // lacks these keys; stopping here prints the whole summary instead.
    ASSERT_TRUE(j.contains("reaper") && j.contains("camera")) << j.dump();
    ExpectNear(ToV3(j["reaper"]["position"]), c.position, step, "reaper position");
    EXPECT_NEAR(HeadingDiff(j["reaper"]["heading"].get<double>(), c.heading), 0.0, 0.01);
    if (c.running) {
      EXPECT_EQ(j["reaper"]["running"].get<bool>(), *c.running);
    }
    // The summary's camera displacement must still equal the one worked out from the town file,
    // which shows that the camera moved along with the reaper.
    ExpectNear(ToV3(j["camera"]["displacement"]), displacement, 1e-3, "camera displacement");
  }
}

TEST(Runner, AWallStopsTheReaperAndTheCameraStaysWithIt) {
  SKIP_WITHOUT_BINARY();
  // Ten seconds at 5 units a second would carry the reaper 50 units, far past the gate, so a
  // position below the gate's face can only come from being stopped.
  json j = test::Summary({"--memory-prefs", "--seconds", "10", "--seed", "1", "--stick", "1,0"});
  ASSERT_TRUE(j.contains("reaper")) << j.dump();
  V3 p = ToV3(j["reaper"]["position"]);
  // The locked east gate stands in the wall at x = 20 (its collider reaches
  // back to 19.5); unstopped the reaper would go on into the east area.
  EXPECT_LT(p.x, 19.1);
  // The lower bound shows that the reaper did reach the gate; without it a reaper that never moved
  // would pass.
  EXPECT_GT(p.x, 18.5);
  // Pushing against the gate must not make the reaper slide sideways along the wall.
  EXPECT_NEAR(p.z, 0.0, 0.1);
  ExpectNear(ToV3(j["camera"]["displacement"]), TownCameraDisplacement(), 1e-3, "camera displacement");
}

TEST(Runner, BadOptionsExitWithStatusTwoNamingTheOption) {
  SKIP_WITHOUT_BINARY();
  // For options refused before anything is written; a run that went ahead would write here.
  test::TempDir dir;
  // Gives the --prefs and --screenshot cases a path inside the temporary folder, which keeps the
  // working directory clear should such an option be accepted after all.
  const std::string scratch = dir.path().string();
  struct Case {
    std::vector<std::string> args;
    // Text that must appear in the error. A bare option name checks that the right option is
    // blamed; a longer text also pins the wording.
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
      // Numbers are plain decimals, whole where a count is meant, and in range.
      {{"--frame-dt", "1e-7"}, "--frame-dt: expected seconds per frame from 0.001"},
      {{"--frame-dt", "1e-300"}, "--frame-dt"},
      {{"--frame-dt", "2"}, "--frame-dt"},
      {{"--seed", " 5"}, "--seed: expected a whole number"},
      {{"--seed", "0x10"}, "--seed"},
      {{"--seed", "+5"}, "--seed"},
      {{"--seed", " -5"}, "--seed"},
      {{"--seed", "18446744073709551616"}, "--seed"},
      {{"--seconds", "1e400"}, "--seconds"},
      {{"--seconds", "inf"}, "--seconds"},
      {{"--seconds", "nan"}, "--seconds"},
      {{"--seconds", "0x10"}, "--seconds"},
      {{"--seconds", "5 "}, "--seconds"},
      {{"--stick", "+1,0"}, "--stick"},
      {{"--stick", "1,0@ 2"}, "--stick"},
      {{"--click", "UI/Screens/HUD/UpgradeButton@1e400"}, "--click"},
      {{"--ads", "fill=1,fill=0"}, "--ads: fill is given twice"},
      {{"--ads", "fill=2"}, "--ads: fill must be from 0 to 1, got \"fill=2\""},
      {{"--ads", "latency=-1"}, "--ads: latency must be from 0 to 3600 seconds"},
      {{"--ads", "fill=1,colse=1"}, "--ads: unknown setting \"colse\" (use fill, latency or close)"},
      {{"--social-screen", "20,10"}, "--social-screen"},
      // --set is an option: its faults are option faults, found before the run.
      {{"--set", "Reaper:Controller.speed=fast"}, "--set Reaper:Controller.speed: the value is not JSON"},
      {{"--set", "Reaper:Controller.type=\"Death\""}, "\"type\" is not a field"},
      {{"--set", "Reaper:Controller.speed=" + std::string(60000, '[') + std::string(60000, ']')},
       "more than 32 levels deep"},
      {{"--set", "Reaper:Controller.sped=6"}, "--set Reaper:Controller.sped=6: Controller has no field \"sped\""},
      {{"--set", "Reaper:Controller.speed=\"6\""}, "--set Reaper:Controller.speed=\"6\": expected a number"},
      {{"--set", "Reaper:Controller.speed=-1"}, "--set Reaper:Controller.speed=-1: Reaper: Controller.speed"},
      {{"--set", "Reaper:Controller.rb=null"}, "--set Reaper:Controller.rb=null: Reaper: Controller.rb: missing"},
      {{"--set", "Nobody:Controller.speed=6"}, "--set Nobody:Controller.speed=6: no object \"Nobody\""},
      {{"--set", "Reaper:Controller.rb=\"Nowhere\""}, "dangling reference \"Nowhere\""},
      // A click needs a button, and a moment within the run.
      {{"--click", "UI/Screens/HUD/NoSuchButton@1"}, "--click UI/Screens/HUD/NoSuchButton@1: no object"},
      {{"--click", "Reaper@1"}, "--click Reaper@1: the object is not a button"},
      {{"--seconds", "2", "--click", "UI/Screens/HUD/UpgradeButton@3"}, "--click UI/Screens/HUD/UpgradeButton@3: after"},
      // An option given twice, or made pointless by another, is a mistake.
      {{"--seed", "1", "--seed", "2"}, "--seed: given twice"},
      {{"--prefs", scratch + "/x.db"}, "--prefs: not used with --memory-prefs"},
      {{"--size", "100x200"}, "--size: only for the window"},
      {{"--no-vsync"}, "--no-vsync: only for the window"},
      {{"--screenshot", scratch + "/x.png", "--at", "1"}, "--screenshot: only for the window"},
      {{"--autoplay", "--ads", "close=1"}, "--ads: close= is not used with --autoplay"},
      // Control characters come back escaped, on one line.
      {{"--seed", "1\n2"}, "\"1\\n2\""},
      {{"--wa\x1b[2Jrp"}, "unknown option \"--wa\\x1b[2Jrp\""},
      {{"--seed", std::string(100000, '7')}, "--seed: expected a whole number"},
      {{"--set", std::string(100000, 'A') + ":Controller.speed=fast"}, "AAAA ... AAAA"},
  };
  // Every case runs headless with --memory-prefs, which is itself part of some faults: --prefs
  // clashes with it, and --size, --no-vsync and --screenshot are refused because there is no
  // window. The largest seed case, 18446744073709551616, is 2 to the 64th, one more than an
  // unsigned 64-bit number can hold.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--headless", "--memory-prefs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Some cases carry values of 100,000 characters or more, so the trace keeps just the first
    // 120.
    SCOPED_TRACE(test::Joined(args).substr(0, 120));
    RunResult r = RunGame(args);
    // Status 2 stands for a fault in the options; a scene file that cannot be used ends with
    // status 1 in a later test.
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err.substr(0, 400);
    // The first newline must also be the last character, so the error is one finished line. An
    // empty stderr would have no newline to find, and is caught by the check for the named text
    // above.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err.substr(0, 400);
    EXPECT_LT(r.err.size(), 1100u);  // about 1000 characters at most, however long the value
    // The summary goes to stdout, so anything there would mean that the run went ahead.
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// The mirror of the test before: without --headless, the options that belong to a headless run are
// the ones refused. It also covers the pairing of --screenshot with --at, and takes the run's end
// from the last --at, so a click at 2 s is too late for a picture at 1 s.
TEST(Runner, WindowOptionsNeedTheWindowAndRunOptionsTheRun) {
  SKIP_WITHOUT_BINARY();
  test::TempDir dir;
  const std::string scratch = dir.path().string();
  // Without --headless a window would open: each of these stops before that.
  struct Case {
    std::vector<std::string> args;
    const char* named;
  } cases[] = {
      {{"--seconds", "2"}, "--seconds: only for --headless runs"},
      {{"--social-screen", "1,2"}, "--social-screen: only for --headless runs"},
      {{"--frame-dt", "0.01"}, "--frame-dt: only for --headless runs and --screenshot"},
      {{"--screenshot", scratch + "/a.png", "--at", "1", "--click", "UI/Screens/HUD/UpgradeButton@2"},
       "--click UI/Screens/HUD/UpgradeButton@2: after the run's end (the run ends at the last --at, 1 s)"},
      {{"--screenshot", scratch + "/a.png", "--screenshot", scratch + "/b.png", "--at", "1"},
       "--screenshot: the one before needs --at"},
      {{"--size", "100.5x200.7"}, "--size: expected WIDTHxHEIGHT in whole pixels"},
      {{"--size", "0x10x200"}, "--size"},
  };
  for (const Case& c : cases) {
    // --headless is left out on purpose; with it the first three cases would be valid command
    // lines.
    std::vector<std::string> args = {"--memory-prefs"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(test::Joined(args));
    RunResult r = RunGame(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
  }
}

// Guards against the strict parser refusing too much. The sets cover a missing leading zero,
// exponents in either case, negative stick values, the largest 64-bit seed and --ads settings in
// another order. The click at 1 s in a run of 1 s shows that the end of the run still counts as
// within it.
TEST(Runner, StrictNumbersStillTakeEveryPlainForm) {
  SKIP_WITHOUT_BINARY();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--seconds", "0.5", "--seed", "18446744073709551615", "--frame-dt", "0.02"},
           {"--seconds", ".5", "--seed", "0", "--frame-dt", "1e-2", "--stick", "-1,1@0.25", "--stick", "-.5,0.5@1E-1"},
           {"--seconds", "1", "--ads", "close=0.5,fill=0", "--social-screen", "0,0.5",
            "--click", "UI/Screens/HUD/UpgradeButton@1", "--set", "Reaper:Controller.speed=6.5"}}) {
    std::vector<std::string> all = {"--memory-prefs"};
    all.insert(all.end(), args.begin(), args.end());
    SCOPED_TRACE(test::Joined(all));
    json j = test::Summary(all);
    EXPECT_TRUE(j.is_object());
  }
}

// A script's steps play in time order, however they were given; steps for the
// same time keep the order they were given in.
TEST(Runner, ScriptStepsPlayInTimeOrderTiesAsGiven) {
  // The times are shuffled and have ties on purpose: two stick steps at 5 s, two clicks at 3 s and
  // three key steps at 4 s. A sort that is not stable could swap the tied ones.
  std::vector<std::string> words = {"soulrope", "--headless", "--seconds", "10",
                                    "--stick", "1,0@5", "--stick", "0,1@2", "--stick", "0.5,0@5", "--stick", "0,0",
                                    "--click", "B@3", "--click", "A@1", "--click", "C@3", "--click", "D@0.5",
                                    "--keys", "up@4", "--keys", "none@1", "--keys", "right@4", "--keys", "left@4"};
  // The pointers lead into the strings of `words`, so that vector must stay alive and unchanged
  // until parsing is done. The first word stands in for the program name.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  app::Options o;
  std::string error;
  ASSERT_TRUE(app::ParseOptions(static_cast<int>(argv.size()), argv.data(), &o, &error)) << error;
  // Each step is flattened to a short text so that a whole list can be compared at once. to_string
  // writes six decimals, and three characters are enough here: 0.5 becomes "0.500000" and then
  // "0.5".
  std::vector<std::string> stick, clicks, keys;
  for (const app::StickStep& s : o.stick)
    stick.push_back(std::to_string(s.value.x).substr(0, 3) + "," + std::to_string(s.value.y).substr(0, 3) + "@" +
                    std::to_string(s.from).substr(0, 3));
  for (const app::ClickStep& c : o.clicks) clicks.push_back(c.path);
  for (const app::KeyStep& k : o.keys) keys.push_back(std::to_string(k.keys.size()) + "@" + std::to_string(k.from).substr(0, 3));
  // A step without "@" starts at 0, so "0,0", given last, comes first. The two steps at 5 s keep
  // their order, 1.0 before 0.5.
  EXPECT_EQ(stick, (std::vector<std::string>{"0.0,0.0@0.0", "0.0,1.0@2.0", "1.0,0.0@5.0", "0.5,0.0@5.0"}));
  // In time order: D at 0.5, A at 1, then B and C, which share 3 s and stay as given.
  EXPECT_EQ(clicks, (std::vector<std::string>{"D", "A", "B", "C"}));
  // Stops the test here if the count is wrong, since the checks below index up to o.keys[3].
  ASSERT_EQ(o.keys.size(), 4u);
  // "none" parses to a step with zero keys, which is how a script lets go of the keyboard. The
  // counts cannot tell the three steps at 4 s apart, so the keys themselves are compared next.
  EXPECT_EQ(keys, (std::vector<std::string>{"0@1.0", "1@4.0", "1@4.0", "1@4.0"}));
  // The three at 4 s, in the order given: up, right, left.
  EXPECT_EQ(o.keys[1].keys, std::vector<engine::Key>{engine::Key::UpArrow});
  EXPECT_EQ(o.keys[2].keys, std::vector<engine::Key>{engine::Key::RightArrow});
  EXPECT_EQ(o.keys[3].keys, std::vector<engine::Key>{engine::Key::LeftArrow});
}

// Asking for help is a success: status 0, with the text on stdout rather than stderr.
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
    // A piece of the loader's message, or the component and field it must name.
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
    // The temporary stream closes at the end of this statement, so the whole text is on disk
    // before the game opens it. The same path is overwritten for each case.
    std::ofstream(path) << c.text;
    RunResult r = RunGame({"--headless", "--memory-prefs", "--scene", path});
    EXPECT_NE(r.status, 0);
    // The error must name the file, so that whoever passed --scene knows which one to mend.
    EXPECT_NE(r.err.find(path), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
}

// The town with one change, as a file in `dir`.
std::string TownWith(const test::TempDir& dir, const std::string& name, const std::function<void(json&)>& edit) {
  std::ifstream in(app::DefaultScenePath());
  json town = json::parse(in, nullptr, false);
  // The callback may change the document in place or replace it altogether, as the empty-scene
  // case does.
  edit(town);
  const std::string path = dir / name;
  std::ofstream(path) << town.dump();
  return path;
}

// Finds a component by type on a named top-level object and returns a reference into the document,
// so that callers can set or erase its fields. When nothing matches, the test is marked as failed
// and the reference leads to a static dummy, because a local value would be gone on return.
json& Component(json& objects, const std::string& name, const std::string& type) {
  static json none;
  for (json& o : objects)
    if (o.value("name", "") == name)
      for (json& c : o["components"])
        if (c["type"] == type) return c;
  ADD_FAILURE() << "no " << type << " on " << name;
  return none;
}

TEST(Runner, SceneFilesThatWouldCrashHangOrBreakTheGameStopWithOneLine) {
  SKIP_WITHOUT_BINARY();
  test::TempDir dir;
  const std::string zero = dir / "zero";
  // Character device 1:5 is Linux's zero device, which never reaches an end of file: a loader that
  // read it to the end would hang. Making the node can fail for lack of rights, and the test then
  // stops here.
  ASSERT_EQ(mknod(zero.c_str(), S_IFCHR | 0600, makedev(1, 5)), 0) << "mknod needs root, as the test command runs";
  const std::string deep = dir / "deep.json";
  {
    // The block around this stream closes it, and so flushes the file, before any run reads it.
    // Each of the 12,000 objects opens two JSON levels, itself and its "children" list, which
    // makes about 24,000 levels against a limit of 256.
    std::ofstream out(deep);
    out << R"({"objects": [)";
    for (int i = 0; i < 12000; ++i) out << R"({"name": "D", "children": [)";
    for (int i = 0; i < 12000; ++i) out << "]}";
    out << "]}";
  }
  struct Case {
    const char* name;
    std::string scene;
    const char* message;
  } cases[] = {
      {"a device of endless zeros", zero, "not a regular file (a device)"},
      {"a directory", dir.path().string(), "not a regular file (a directory)"},
      {"children 12,000 deep", deep, "nested more than 256 levels deep"},
      {"an empty scene", TownWith(dir, "empty.json", [](json& t) { t = json::object(); }), "needs \"objects\""},
      {"a negative drag", TownWith(dir, "drag.json", [](json& t) {
         for (json& tm : t["templates"])
           for (json& c : tm["components"])
             if (c["type"] == "Rigidbody") c["drag"] = -1;
       }), "Rigidbody.drag"},
      {"5000 humans in a group", TownWith(dir, "crowd.json", [](json& t) {
         Component(t["objects"], "Managers", "LevelManager")["level01"] = 5000;
       }), "LevelManager.level01"},
      {"no body for the reaper", TownWith(dir, "norb.json", [](json& t) {
         Component(t["objects"], "Reaper", "Controller").erase("rb");
       }), "Reaper: Controller.rb: missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult r = RunGame({"--headless", "--memory-prefs", "--seconds", "1", "--scene", c.scene});
    // Status 1, unlike the 2 of an option fault: the command line was sound and the scene was not.
    // A crash would not end in a plain status 1 with this message either.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(c.scene + ": "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "not one line: " << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
  }
  // Settings of the outside clients that are no file: one line, and the game plays on without them.
  RunResult r = RunGame({"--headless", "--memory-prefs", "--seconds", "1", "--services", zero});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("service settings " + zero + ": cannot read it: not a regular file (a device)"),
            std::string::npos)
      << r.err;
  // The summary still came out, so the run was played to its end in spite of the unreadable
  // settings.
  EXPECT_FALSE(r.out.empty());
}

// A game that never ends fails its test in the time given, and is gone.
TEST(Runner, AHungRunIsKilledAndFails) {
  SKIP_WITHOUT_BINARY();
  // Declared outside the macro below so that the result can still be read once the expected
  // failure has been caught.
  RunResult r;
  const auto start = std::chrono::steady_clock::now();
  // The run asks for 10,000,000 game seconds but gets a limit of 1 real second. The macro catches
  // the failure that RunGame records and passes only if there is exactly one, non-fatal,
  // containing this text.
  EXPECT_NONFATAL_FAILURE(r = RunGame({"--headless", "--memory-prefs", "--seconds", "10000000"}, 1),
                          "ran longer than 1 s and was killed");
  EXPECT_EQ(r.status, -1);  // it did not exit: it was killed
  // Generous on purpose, since a busy machine may be slow to kill and collect the process; it
  // still shows that nobody waited for the run to finish.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));
}

TEST(Runner, TheSameSeedGivesTheSameRun) {
  SKIP_WITHOUT_BINARY();
  // The stick turns at 2 s, so the comparison covers a change of direction as well as steady
  // running.
  const std::vector<std::string> args = {"--headless", "--memory-prefs", "--seconds", "4",
                                         "--seed", "42", "--stick", "1,0", "--stick", "-1,1@2"};
  RunResult a = RunGame(args);
  RunResult b = RunGame(args);
  EXPECT_EQ(a.status, 0) << a.err;
  json j = json::parse(a.out, nullptr, false);
  json k = json::parse(b.out, nullptr, false);
  // Must come before the erase calls, which throw on a value that is neither an object nor null.
  ASSERT_TRUE(j.is_object()) << a.out;
  ASSERT_TRUE(k.is_object()) << b.out;
  // Everything but the process's own memory use repeats exactly.
  j.erase("memory");
  k.erase("memory");
  // The JSON library keeps object keys sorted, so equal summaries give equal text, and a failure
  // prints both.
  EXPECT_EQ(j.dump(), k.dump());
  // Two runs that both ignored --seed could also agree; this checks that the seed asked for is the
  // one reported.
  EXPECT_EQ(j["seed"].get<uint64_t>(), 42u);
}

}  // namespace runner_test

namespace runner_pictures_test {

using nlohmann::json;
using test::RunGame;
using test::RunResult;

// Reads a whole file unchanged, in binary mode. A file that cannot be opened gives an empty
// string, which is why the caller checks the size before comparing.
std::string Bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same seeded run draws the same picture, run after run: screenshots of a
// bug, and the README's, can be made again. (The characters' bob and the sparks
// once took their phases from where each lay in memory.) The bot plays such a
// run: by 12.5 s it has delivered its first load, sparks and all.
TEST(Runner, TheSameRunDrawsTheSamePicture) {
  SKIP_WITHOUT_BINARY();
  test::TempDir dir;
  // Set in the test process for the games it starts to inherit. The drawing then needs no real
  // display. Both variables stay set after this test ends.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("XDG_DATA_HOME", dir.path().c_str(), 1);  // the window keeps its settings there
  // The GL driver keeps allocations until the game exits, in modules it has
  // unloaded by then: a sanitized game's leak check is for the other runs.
  ASSERT_TRUE(test::NoLeakCheckInChildren());
  std::string shots[2];
  for (int i = 0; i < 2; ++i) {
    shots[i] = (dir.path() / ("shot" + std::to_string(i) + ".png")).string();
    // The two runs differ in nothing but the picture's path. There is no --headless here, because
    // --screenshot belongs to the window.
    const RunResult r = RunGame({"--memory-prefs", "--seed", "2", "--autoplay", "--ads", "fill=0", "--screenshot",
                                 shots[i], "--at", "12.5"});
    ASSERT_EQ(r.status, 0) << r.err;
    const json summary = json::parse(r.out, nullptr, false);
    ASSERT_TRUE(summary.is_object()) << r.out;
    // A bot that stood still could give equal pictures too easily. Money earned shows that the run
    // reached the parts whose drawing is being compared.
    EXPECT_GT(summary.value("currency", 0.0), 0.0) << "the bot did not play the screenshot run";
  }
  const std::string a = Bytes(shots[0]), b = Bytes(shots[1]);
  // Rules out two missing or nearly empty files, which would otherwise compare as equal.
  ASSERT_GT(a.size(), 1000u);
  // Compared inside EXPECT_TRUE because EXPECT_EQ would print the raw bytes of both pictures on a
  // failure.
  EXPECT_TRUE(a == b) << "two runs of the same seed drew different pictures";
}

}  // namespace runner_pictures_test
