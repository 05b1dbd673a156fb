// A game step that changes several saved values must reach the disk whole.
// The real game runs a short scene under strace, which kills it at its N-th
// disk write (pwrite64), for every N until the run gets through; after each
// kill the store must open cleanly and every change between the states it
// went through must be one whole step of the game:
//   a catch: more experience, and the level one higher or the same;
//   a delivery (or the debug currency key): more currency;
//   a purchase: less currency and one upgrade track one level higher.
// Half a purchase (the money gone, the level not raised) or a level raised
// apart from the catch that earned it is what this catches.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/SqlitePrefs.h"
#include "tests/GameRun.h"
#include "tests/PrefsTools.h"
#include "tests/TempDir.h"

namespace prefs_kill_test {

namespace fs = std::filesystem;
using prefs_tools::ProcessResult;

const char* const kFloatKeys[] = {"Currency", "Experience", "ReqExp"};
const char* const kTrackKeys[] = {"CapacityUpg", "MovementUpg", "RadiusUpg", "CatchingSpeedUpg", "RopeUpg"};

// The saved progress: the nine keys, as numbers.
using State = std::map<std::string, double>;

std::string Show(const State& s) {
  std::string out;
  for (const auto& [key, value] : s) out += " " + key + "=" + std::to_string(value);
  return out;
}

// Opens the store as the game would; nullopt (with a failure) unless cleanly.
std::optional<State> Read(const std::string& path) {
  engine::PrefsOpenResult r = engine::OpenSqlitePrefs(path);
  EXPECT_EQ(r.problem, "") << "the store did not open cleanly after the kill";
  if (!r.problem.empty()) return std::nullopt;
  State s;
  for (const char* key : kFloatKeys)
    if (r.prefs->HasKey(key)) s[key] = r.prefs->GetFloat(key);
  for (const char* key : kTrackKeys)
    if (r.prefs->HasKey(key)) s[key] = r.prefs->GetInt(key);
  if (r.prefs->HasKey("CharLevel")) s["CharLevel"] = r.prefs->GetInt("CharLevel");
  return s;
}

double At(const State& s, const std::string& key) {
  auto it = s.find(key);
  return it == s.end() ? -1e30 : it->second;
}

enum class Step { kNone, kCatch, kLevelUp, kDelivery, kPurchase, kTorn };

const char* Name(Step s) {
  switch (s) {
    case Step::kNone: return "nothing";
    case Step::kCatch: return "a catch";
    case Step::kLevelUp: return "a catch with a level-up";
    case Step::kDelivery: return "a delivery";
    case Step::kPurchase: return "a purchase";
    case Step::kTorn: return "part of a step";
  }
  return "?";
}

// What took the store from `a` to `b`, if it was one whole step.
Step Classify(const State& a, const State& b) {
  std::vector<std::string> changed;
  for (const auto& [key, value] : b)
    if (At(a, key) != value) changed.push_back(key);
  for (const auto& [key, value] : a)
    if (!b.count(key)) changed.push_back(key);
  auto only = [&](std::initializer_list<const char*> keys) {
    for (const std::string& k : changed) {
      bool listed = false;
      for (const char* key : keys) listed = listed || k == key;
      if (!listed) return false;
    }
    return true;
  };
  auto has = [&](const char* key) {
    for (const std::string& k : changed)
      if (k == key) return true;
    return false;
  };
  if (changed.empty()) return Step::kNone;
  if (has("Experience") && only({"Experience", "CharLevel"}) && At(b, "Experience") > At(a, "Experience")) {
    if (!has("CharLevel")) return Step::kCatch;
    return At(b, "CharLevel") == At(a, "CharLevel") + 1 ? Step::kLevelUp : Step::kTorn;
  }
  if (changed.size() == 1 && has("Currency") && At(b, "Currency") > At(a, "Currency")) return Step::kDelivery;
  if (changed.size() == 2 && has("Currency") && At(b, "Currency") < At(a, "Currency")) {
    for (const char* track : kTrackKeys)
      if (has(track) && At(b, track) == At(a, track) + 1) return Step::kPurchase;
  }
  return Step::kTorn;
}

struct Scenario {
  const char* name;
  std::vector<std::string> prepare;  // a first run that leaves the store to start from
  std::vector<std::string> run;      // the run that is killed at every write
  Step mustSee;                      // a step the kills must fall on either side of
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class PrefsKill : public testing::TestWithParam<Scenario> {};

TEST_P(PrefsKill, EveryWriteKilledLeavesWholeSteps) {
  const Scenario& sc = GetParam();
  const std::string game = prefs_tools::GameBinary();
  ASSERT_FALSE(game.empty()) << "built without SOULROPE_BINARY, the path of the game to run";
  const std::string strace = prefs_tools::FindOnPath("strace");
  if (strace.empty()) GTEST_SKIP() << "strace is not installed (apt-get install strace): cannot kill at each write";

  test::TempDir dir;
  const fs::path seed = dir.path() / "seed";
  fs::create_directories(seed);
  const std::string store = "prefs.db";
  auto gameArgs = [&](const fs::path& folder, const std::vector<std::string>& extra) {
    std::vector<std::string> args = {game, "--headless", "--prefs", (folder / store).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  const ProcessResult prepared = prefs_tools::RunProcess(gameArgs(seed, sc.prepare));
  ASSERT_EQ(prepared.status, 0) << prepared.err;
  std::optional<State> before;
  {
    const fs::path look = dir.path() / "before";
    prefs_tools::CopyFolder(seed, look);
    before = Read((look / store).string());
  }
  ASSERT_TRUE(before);

  // Leak checking cannot work under a tracer; the sanitizer build would fail
  // every run that ends normally.
  auto noLeakCheck = []() { return test::NoLeakCheckInChildren(); };

  State previous = *before;
  std::map<Step, int> seen;
  int kills = 0;
  bool finished = false;
  for (int n = 1; n <= 400 && !finished; ++n) {
    SCOPED_TRACE("killed at write " + std::to_string(n));
    const fs::path folder = dir.path() / ("kill" + std::to_string(n));
    prefs_tools::CopyFolder(seed, folder);
    std::vector<std::string> args = {strace, "-f", "-qq", "-o", (folder / "strace.log").string(),
                                     "-e", "trace=pwrite64", "-e",
                                     "inject=pwrite64:signal=KILL:when=" + std::to_string(n)};
    const std::vector<std::string> run = gameArgs(folder, sc.run);
    args.insert(args.end(), run.begin(), run.end());
    const ProcessResult r = prefs_tools::RunProcess(args, noLeakCheck);
    ASSERT_FALSE(r.timedOut);
    // The run got through: there was no N-th write to kill it at.
    finished = r.out.find("\"currency\"") != std::string::npos;
    if (finished) {
      ASSERT_EQ(r.status, 0) << r.err;
    } else {
      ASSERT_NE(r.status, 0) << "neither killed nor finished: " << r.err;
      ++kills;
    }
    const std::optional<State> now = Read((folder / store).string());
    ASSERT_TRUE(now);
    const Step step = Classify(previous, *now);
    ASSERT_NE(step, Step::kTorn) << "from" << Show(previous) << "\nto  " << Show(*now);
    ++seen[step];
    previous = *now;
    fs::remove_all(folder);
  }
  ASSERT_TRUE(finished) << "the run never got through";
  EXPECT_GT(kills, 0);
  EXPECT_GT(seen[sc.mustSee], 0) << "no kill fell after " << Name(sc.mustSee) << ": the scene did not do it";
  EXPECT_NE(Classify(*before, previous), Step::kNone) << "the run saved nothing";
}

// Short, seeded runs of the shipped town. The debug keys fill the purse (C)
// and the experience (L) in the preparing run, so the run under test does one
// purchase, or levels up at its first catch.
const Scenario kScenarios[] = {
    {"Purchase",
     {"--seed", "3", "--seconds", "0.2", "--keys", "c@0.05"},
     {"--seed", "3", "--seconds", "0.5", "--click", "UI/Screens/HUD/UpgradeButton@0.1", "--click",
      "UI/Screens/UpgradeMenu/Panel/Capacity/Buy@0.2"},
     Step::kPurchase},
    {"LevelUp",
     {"--seed", "3", "--seconds", "0.2", "--keys", "l@0.05"},
     {"--seed", "11", "--seconds", "3", "--stick", "1,0"},
     Step::kLevelUp},
    // East through the first humans, then south-west into the soul house.
    {"Delivery",
     {"--seed", "3", "--seconds", "0.1"},
     {"--seed", "11", "--seconds", "8", "--stick", "1,0", "--stick", "-0.874,-0.486@2.4", "--stick", "0,0@7.9"},
     Step::kDelivery},
};

INSTANTIATE_TEST_SUITE_P(Steps, PrefsKill, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace prefs_kill_test
