// The game playing itself in the shipped town: how soon a tireless player
// reaches the first catch, the first delivery, the levels and the gates, that
// it never runs out of humans to catch, that memory stays flat, and that a
// seeded run repeats.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

namespace fs = std::filesystem;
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

// A private folder in the temp directory, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "soulrope_autoplay_XXXXXX").string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  bool ok() const { return !path_.empty(); }
  std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

struct RunResult {
  int status = -1;  // exit status; -1 when it did not exit normally
  std::string out;
  std::string err;
};

#ifdef SOULROPE_BINARY
std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

RunResult RunGame(const std::vector<std::string>& args) {
  RunResult r;
  TempDir dir;
  if (!dir.ok()) {
    ADD_FAILURE() << "no temp directory";
    return r;
  }
  const std::string errPath = dir.File("stderr.txt");
  std::string cmd = Quote(SOULROPE_BINARY);
  for (const std::string& a : args) cmd += " " + Quote(a);
  cmd += " 2>" + Quote(errPath);
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << cmd;
    return r;
  }
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
  int st = pclose(p);
  r.status = (st != -1 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
  std::ifstream in(errPath);
  std::stringstream ss;
  ss << in.rdbuf();
  r.err = ss.str();
  return r;
}
constexpr bool kHaveBinary = true;
#else
RunResult RunGame(const std::vector<std::string>&) { return {}; }
constexpr bool kHaveBinary = false;
#endif

// A seeded autoplay run with progress kept in memory; its summary line.
json Autoplay(int seed, int seconds) {
  RunResult r = RunGame({"--headless", "--autoplay", "--memory-prefs", "--seed", std::to_string(seed), "--seconds",
                         std::to_string(seconds)});
  EXPECT_EQ(r.status, 0) << r.err;
  json j = json::parse(r.out, nullptr, /*allow_exceptions=*/false);
  EXPECT_TRUE(j.is_object()) << "stdout: " << r.out;
  return j.is_object() ? j : json::object();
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
  if (!kHaveBinary) GTEST_SKIP() << "SOULROPE_BINARY is not defined";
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
  if (!kHaveBinary) GTEST_SKIP() << "SOULROPE_BINARY is not defined";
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
  if (!kHaveBinary) GTEST_SKIP() << "SOULROPE_BINARY is not defined";
  json a = Autoplay(7, 60), b = Autoplay(7, 60);
  ASSERT_TRUE(a.contains("milestones")) << a.dump();
  // Something happened worth repeating: catches and a delivery.
  EXPECT_GT(a["catches"].get<int>(), 0);
  EXPECT_TRUE(a["milestones"]["firstDelivery"].is_number());
  a.erase("memory");
  b.erase("memory");
  EXPECT_EQ(a.dump(), b.dump());
}

}  // namespace
