// Replays: the file's records survive writing and reading bit for bit, a
// damaged or cut file is refused naming the byte, a recorded run plays back to
// the same summary, a file from another build or scene is refused, and a rule
// change shows as the first second and part of the game that went another way.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/ReplayFormat.h"
#include "app/ReplayPlayer.h"
#include "app/SceneHash.h"
#include "app/Session.h"
#include "engine/Log.h"
#include "tests/GameRun.h"
#include "tests/TempDir.h"

namespace replay_test {

using app::replay::Event;
using nlohmann::json;
namespace replay = app::replay;

// A replay names its scene by the hash of the scene's content: the same
// however the file is spaced or its keys ordered, with 1 and 1.0 alike, and
// exactly FNV-1a over the canonical text below (numbers as "%.17g" writes
// them), which the committed replays carry.
TEST(SceneHash, HashesTheContentInItsCanonicalForm) {
  auto canonical = [](const std::vector<double>& numbers) {
    std::string text = "{a:[";
    char b[40];
    for (double v : numbers) {
      std::snprintf(b, sizeof b, "#%.17g,", v);
      text += b;
    }
    return text + "]b:\"x y\"c:nulld:true}";
  };
  const std::vector<double> numbers = {1, 0.1, -2.5, 1e300, 123456789012345678.0, 2.5e-310, 1e21, 1e-7, 100};
  std::string doc = "{\"b\": \"x y\", \"a\": [";
  char b[40];
  for (size_t i = 0; i < numbers.size(); ++i) {
    std::snprintf(b, sizeof b, "%s%.17g", i ? ", " : "", numbers[i]);
    doc += b;
  }
  doc += "], \"d\": true, \"c\": null}";
  EXPECT_EQ(app::SceneHash(doc), app::Fnv1a64(canonical(numbers))) << doc;
  struct Pair {
    const char* a;
    const char* b;
    bool same;
  } pairs[] = {
      {R"({"x": 1, "y": [1, 2]})", R"({"y":[1.0,2e0],"x":1.000})", true},
      {R"({"x": 0.1})", R"({"x": 0.10000000000000002})", false},
      {R"({"x": "1"})", R"({"x": 1})", false},
      {R"({"x": [1, 2]})", R"({"x": [2, 1]})", false},
  };
  for (const Pair& p : pairs) EXPECT_EQ(app::SceneHash(p.a) == app::SceneHash(p.b), p.same) << p.a << " / " << p.b;
}

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteAll(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A small valid file: the header the reader needs, then the body `fill` writes.
template <class Fill>
std::string MakeFile(Fill fill, const std::string& summary = R"({"time":1})") {
  replay::Encoder e;
  json h = {{"seed", "5"}, {"build", {{"version", "x"}, {"inputs", 1}}}, {"scene", {{"hash", "0"}}},
            {"checksumFields", {"a", "b"}}};
  e.bytes() = replay::HeaderLines(h);
  e.StartBody();
  fill(e);
  return e.Closed(summary);
}

// ---- records --------------------------------------------------------------------

// Every kind of record reads back as written: frame times raw, repeated, in
// 1/4096 steps near and far from the last, and stick values in 1/128 steps
// near, middling and far, raw floats (a negative zero too), for a second stick.
TEST(ReplayFormat, EveryRecordReadsBackExactly) {
  const std::vector<float> dts = {1.0f / 60.0f, 1.0f / 60.0f, 68 * replay::kDtQuantum, 69 * replay::kDtQuantum,
                                  5 * replay::kDtQuantum,  1000 * replay::kDtQuantum, 937 * replay::kDtQuantum,
                                  0.0f,          0.0123f};
  const std::vector<engine::Vec2> sticks = {{0.5f, -0.25f},          {0.5f + 3 * replay::kStickQuantum, -0.25f},
                                            {-0.5f, 0.25f},           {1.0f, 0.0f},
                                            {-1.0f, 0.0f},            {0.70710677f, 0.70710677f},
                                            {-0.0f, 0.0f},            {0.0f, 0.0f}};
  std::vector<uint32_t> fields = {0xdeadbeef, 7};
  std::string bytes = MakeFile([&](replay::Encoder& e) {
    for (size_t i = 0; i < dts.size(); ++i) {
      e.Stick(0, sticks[i % sticks.size()]);
      if (i == 2) {
        e.Key(engine::Key::UpArrow, true);
        e.Click("UI/Screens/HUD/UpgradeButton");
        e.Stick(1, {0.25f, 0.25f});
        e.Tag(replay::kAdClose);
        e.Tag(replay::kSocialOpen);
        e.Tag(replay::kSocialClose);
        e.Tag(replay::kPause);
        e.Tag(replay::kResume);
        e.Tag(replay::kSteerKeys);
        e.Key(engine::Key::UpArrow, false);
      }
      e.Frame(dts[i]);
      if (i == 4) e.Check(1, fields);
    }
  });
  replay::File f;
  std::string error;
  ASSERT_TRUE(replay::Read(bytes, "t", &f, &error)) << error;
  EXPECT_TRUE(f.complete) << f.damage;
  EXPECT_EQ(f.summary, R"({"time":1})");
  ASSERT_EQ(f.frames.size(), dts.size());
  for (size_t i = 0; i < dts.size(); ++i) EXPECT_EQ(Bits(f.frames[i].dt), Bits(dts[i])) << "frame " << i;
  ASSERT_EQ(f.checks.size(), 1u);
  EXPECT_EQ(f.checks[0].second, 1);
  EXPECT_EQ(f.checks[0].frame, 4u);
  EXPECT_EQ(f.checks[0].fields, fields);

  // The inputs of frame 2, in their order.
  const replay::Frame& f2 = f.frames[2];
  std::vector<Event::Kind> kinds;
  for (uint32_t i = f2.firstEvent; i < f2.firstEvent + f2.eventCount; ++i) kinds.push_back(f.events[i].kind);
  EXPECT_THAT(kinds, ::testing::ElementsAre(Event::Stick, Event::Key, Event::Click, Event::Stick, Event::AdClose,
                                            Event::SocialOpen, Event::SocialClose, Event::Pause, Event::Resume,
                                            Event::Steer, Event::Key));
  EXPECT_EQ(f.events[f2.firstEvent + 2].path, "UI/Screens/HUD/UpgradeButton");
  EXPECT_EQ(f.events[f2.firstEvent + 3].joystick, 1);
  EXPECT_TRUE(f.events[f2.firstEvent + 1].down);
  EXPECT_FALSE(f.events[f2.firstEvent + 9].down);  // keys, not the joystick
  EXPECT_FALSE(f.events[f2.firstEvent + 10].down);
  // Every stick value of the first joystick, bit for bit.
  size_t n = 0;
  for (const Event& ev : f.events)
    if (ev.kind == Event::Stick && ev.joystick == 0) {
      const engine::Vec2 want = sticks[n++ % sticks.size()];
      EXPECT_EQ(Bits(ev.stick.x), Bits(want.x)) << "stick " << n;
      EXPECT_EQ(Bits(ev.stick.y), Bits(want.y)) << "stick " << n;
    }
  EXPECT_EQ(n, dts.size());
}

// A frame costs one byte when its time is a small step from the last one, and
// an unchanged stick costs nothing: that keeps a recording a few KB a minute.
TEST(ReplayFormat, SteadyFramesCostOneByte) {
  const size_t empty = MakeFile([](replay::Encoder&) {}).size();
  const size_t minute = MakeFile([](replay::Encoder& e) {
                          for (int i = 0; i < 3600; ++i) e.Frame(static_cast<float>(67 + i % 3) * replay::kDtQuantum);
                        }).size();
  EXPECT_EQ(minute - empty, 3599u + 2u) << "the first frame writes its time in full, in two bytes";
}

struct StickCase {
  const char* name;
  engine::Vec2 in;
};

// The window's stick, rounded to 1/128 steps, stays inside the unit circle
// (where the joystick keeps a value as it is) and keeps its direction.
const StickCase kSticks[] = {
    {"Corner", {1.0f, 1.0f}},     {"JustOutside", {0.7072f, 0.7072f}}, {"Short", {0.2f, -0.031f}},
    {"Left", {-1.0f, 0.0f}},      {"Beyond", {3.0f, -4.0f}},          {"Odd", {0.3333f, -0.9428f}},
};

void PrintTo(const StickCase& c, std::ostream* os) { *os << c.name; }
class QuantizedStick : public ::testing::TestWithParam<StickCase> {};

TEST_P(QuantizedStick, InsideTheCircleInWholeSteps) {
  const engine::Vec2 in = GetParam().in;
  const engine::Vec2 q = replay::QuantizeStick(in);
  EXPECT_LE(q.x * q.x + q.y * q.y, 1.0f);
  EXPECT_EQ(q.x * 128.0f, std::round(q.x * 128.0f));
  EXPECT_EQ(q.y * 128.0f, std::round(q.y * 128.0f));
  const float clampedX = std::fmax(-1.0f, std::fmin(1.0f, in.x)), clampedY = std::fmax(-1.0f, std::fmin(1.0f, in.y));
  EXPECT_NEAR(std::atan2(q.y, q.x), std::atan2(clampedY, clampedX), 0.1f);
}

INSTANTIATE_TEST_SUITE_P(Table, QuantizedStick, ::testing::ValuesIn(kSticks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- damage -----------------------------------------------------------------------

std::string Sample() {
  return MakeFile([](replay::Encoder& e) {
    for (int i = 0; i < 35; ++i) {
      e.Stick(0, {static_cast<float>(i % 5) * 0.125f, 0.5f});
      e.Frame(1.0f / 60.0f);
      if (i % 10 == 9) e.Check(i / 10 + 1, {1u, 2u});
    }
  });
}

struct DamageCase {
  const char* name;
  std::string (*damage)(std::string);
  const char* says;  // in the one line that refuses it
};

size_t BodyStart(const std::string& b) { return b.find('\n', b.find('\n') + 1) + 1; }

// The file with another header text, with a checksum that matches it.
std::string WithHeaderText(const std::string& b, const std::string& text) {
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", replay::Crc32(text.data(), text.size()));
  return std::string(replay::kMagic) + " 1 " + crc + "\n" + text + "\n" + b.substr(BodyStart(b));
}

// The file with its header merged with `patch` (a JSON merge patch), checksum and all.
std::string WithHeaderPatch(const std::string& b, const char* patch) {
  const size_t nl1 = b.find('\n');
  json h = json::parse(b.substr(nl1 + 1, b.find('\n', nl1 + 1) - nl1 - 1));
  h.merge_patch(json::parse(patch));
  return WithHeaderText(b, h.dump());
}

const DamageCase kDamage[] = {
    {"NotAReplay", [](std::string) { return std::string("{\"seed\": 1}\n"); }, "line 1: not a soulrope replay"},
    {"AnotherFormatVersion", [](std::string b) { return b.replace(b.find(" 1 "), 3, " 7 "); },
     "line 1: replay format version \"7\""},
    {"VersionOfControls", [](std::string b) { return b.replace(b.find(" 1 "), 3, " \x1b[2J" + std::string(5000, '9') + " "); },
     "line 1: replay format version \"\\x1b[2J999999999999...\", this build reads version 1"},
    {"HeaderCut", [](std::string b) { return b.substr(0, b.find('\n') + 10); }, "line 2: the header ends early"},
    {"HeaderChanged", [](std::string b) { return b.replace(b.find("\"5\""), 3, "\"6\""); },
     "line 2: the header is damaged"},
    {"HeaderNotJson", [](std::string b) { return WithHeaderText(b, "[1, 2"); },
     "line 2: the header is not a JSON object"},
    {"HeaderWithoutSeed",
     [](std::string b) {
       json h = json::parse(b.substr(b.find('\n') + 1, b.find('\n', b.find('\n') + 1) - b.find('\n') - 1));
       h.erase("seed");
       return replay::HeaderLines(h) + b.substr(BodyStart(b));
     },
     "line 2: the header lacks"},
    // A header made by hand, its checksum right: what the player would take in wrongly is refused.
    {"SeedNotANumber", [](std::string b) { return WithHeaderPatch(b, R"({"seed": "-1"})"); },
     "line 2: the header's seed is not a whole number"},
    {"SeedTooLarge", [](std::string b) { return WithHeaderPatch(b, R"({"seed": "18446744073709551616"})"); },
     "line 2: the header's seed"},
    {"AdFillAText", [](std::string b) { return WithHeaderPatch(b, R"({"ads": {"fill": "x"}})"); },
     "line 2: the header's ads.fill is not a number from 0 to 1"},
    {"AdLatencyNegative", [](std::string b) { return WithHeaderPatch(b, R"({"ads": {"latency": -5}})"); },
     "ads.latency"},
    {"StoreFloatPastSingle", [](std::string b) { return WithHeaderPatch(b, R"({"store": {"floats": {"k": 1e300}}})"); },
     "store.floats"},
    {"StoreIntPastInt", [](std::string b) { return WithHeaderPatch(b, R"({"store": {"ints": {"k": 99999999999}}})"); },
     "store.ints"},
    {"SeparatorANumber",
     [](std::string b) { return WithHeaderPatch(b, R"({"numberFormat": {"decimalSeparator": 5}})"); },
     "numberFormat.decimalSeparator"},
    {"SignWithAControl", [](std::string b) { return WithHeaderPatch(b, R"({"numberFormat": {"negativeSign": "\n"}})"); },
     "numberFormat.negativeSign"},
    {"SettingNotABoolean", [](std::string b) { return WithHeaderPatch(b, R"({"settings": {"ads": 1}})"); },
     "settings.ads is not true or false"},
    {"SetsNotText", [](std::string b) { return WithHeaderPatch(b, R"({"sets": [5]})"); }, "sets holds"},
    {"ModeNotText", [](std::string b) { return WithHeaderPatch(b, R"({"mode": 5})"); }, "the header's mode is not text"},
    {"CutInsideARecord", [](std::string b) { return b.substr(0, BodyStart(b) + 6); },
     "ends inside a record (truncated)"},
    {"CutBeforeTheEnd", [](std::string b) { return b.substr(0, b.size() - 30); }, "(truncated)"},
    {"OneByteChanged", [](std::string b) { b[BodyStart(b) + 2] ^= 0x04; return b; }, "checksum does not match"},
    {"UnknownRecord", [](std::string b) { b[BodyStart(b)] = 0x77; return b; }, "unknown record 0x77"},
    {"BytesAfterTheEnd", [](std::string b) { return b + "x"; }, "bytes after the end record"},
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }
class Damaged : public ::testing::TestWithParam<DamageCase> {};

// One line naming where: the header's line, or the byte in the body.
TEST_P(Damaged, RefusedNamingTheLineOrByte) {
  const DamageCase& c = GetParam();
  test::TempDir dir;
  const std::string path = dir / "bad.replay";
  WriteAll(path, c.damage(Sample()));
  replay::File f;
  std::string error;
  EXPECT_FALSE(app::LoadReplay(path, false, &f, &error));
  EXPECT_THAT(error, ::testing::HasSubstr(c.says));
  EXPECT_THAT(error, ::testing::ContainsRegex("line [12]|byte [0-9]+"));
  EXPECT_EQ(error.find('\n'), std::string::npos) << "one line";
  EXPECT_FALSE(engine::HasControls(error)) << error;
  EXPECT_LT(error.size(), 400u) << "not the file itself";
}

INSTANTIATE_TEST_SUITE_P(Table, Damaged, ::testing::ValuesIn(kDamage),
                         [](const auto& info) { return std::string(info.param.name); });

// The byte named for a cut file is where the cut record began; --replay-anyway
// keeps only what a matching checksum vouches for.
TEST(ReplayDamage, AnywayKeepsTheFramesBeforeTheDamage) {
  const std::string whole = Sample();
  replay::File f;
  std::string error;
  ASSERT_TRUE(replay::Read(whole, "t", &f, &error));
  ASSERT_EQ(f.frames.size(), 35u);
  // Cut in the last block: the 30 frames before its start are vouched for.
  const std::string cut = whole.substr(0, whole.size() - 12);
  ASSERT_TRUE(replay::Read(cut, "t", &f, &error)) << error;
  EXPECT_FALSE(f.complete);
  EXPECT_EQ(f.verifiedFrames, 30u);
  EXPECT_THAT(f.damage, ::testing::StartsWith("byte "));
  test::TempDir dir;
  WriteAll(dir / "cut.replay", cut);
  ASSERT_TRUE(app::LoadReplay(dir / "cut.replay", true, &f, &error)) << error;
  EXPECT_EQ(f.frames.size(), 30u);
}

// ---- the summary's differences ------------------------------------------------------

// Machine and player figures are not differences; fields the newer game adds
// are not either; anything else is, named by its path.
TEST(ReplaySummary, NamesEachChangedFieldAndNothingElse) {
  const std::string recorded =
      R"({"catches": 3, "reaper": {"position": [1, 0, 2], "speed": 5}, "memory": {"residentKB": 10},
          "maxDeadTime": 2, "view": {"framesDrawn": 5}, "buttons": {}, "hud": {"level": "1"}})";
  const std::string replayed =
      R"({"catches": 3, "reaper": {"position": [1, 0, 2.5], "speed": 5}, "memory": {"residentKB": 99},
          "newField": 1, "hud": {}})";
  EXPECT_THAT(app::SummaryDifferences(recorded, replayed),
              ::testing::ElementsAre("hud.level: recorded \"1\", now missing",
                                     "reaper.position: recorded [1,0,2], replayed [1,0,2.5]"));
  EXPECT_TRUE(app::SummaryDifferences(recorded, recorded).empty());
}

// ---- whole runs -----------------------------------------------------------------------

json Parsed(const std::string& line) { return json::parse(line, nullptr, false); }

struct RunCase {
  const char* name;
  std::vector<std::string> args;
};

// Input of every kind the game takes: the bot's noisy thumb with its taps and
// closed ads; keyboard steering with a tap, a scripted stick and the social
// screen; ads that never fill.
const RunCase kRuns[] = {
    {"NoisyBot", {"--autoplay", "--autoplay-noise", "1", "--seconds", "45", "--seed", "21"}},
    {"KeysStickTapSocial",
     {"--seconds", "25", "--seed", "22", "--stick", "1,0", "--stick", "0.3,-0.9@4", "--keys", "up,right@8",
      "--keys", "none@12", "--click", "UI/Screens/HUD/UpgradeButton@6", "--click",
      "UI/Screens/UpgradeMenu/Panel/Exit@7", "--social-screen", "14,17", "--frame-dt", "0.021"}},
    {"AdsNeverFill", {"--autoplay", "--seconds", "30", "--seed", "23", "--ads", "fill=0,latency=0.5"}},
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }
class RecordedRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(RecordedRun, PlaysBackToTheSameSummary) {
  SKIP_WITHOUT_BINARY();
  test::TempDir dir;
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"--headless", "--memory-prefs", "--record", dir / "run.replay"});
  const test::RunResult rec = test::RunGame(args);
  ASSERT_EQ(rec.status, 0) << rec.err;
  const test::RunResult play = test::RunGame({"--headless", "--replay", dir / "run.replay"});
  EXPECT_EQ(play.status, 0) << play.err;
  EXPECT_THAT(play.err, ::testing::HasSubstr("the same game"));
  json a = Parsed(rec.out), b = Parsed(play.out);
  ASSERT_TRUE(a.is_object() && b.is_object()) << rec.out << "\n" << play.out;
  a.erase("memory");
  a.erase("maxDeadTime");
  b.erase("memory");
  EXPECT_EQ(a, b);
  EXPECT_GT(b["frames"].get<int>(), 1000);
}

INSTANTIATE_TEST_SUITE_P(Table, RecordedRun, ::testing::ValuesIn(kRuns),
                         [](const auto& info) { return std::string(info.param.name); });

class ReplayRun : public ::testing::Test {
 protected:
  void SetUp() override {
    SKIP_WITHOUT_BINARY();
    const test::RunResult r = test::RunGame({"--headless", "--autoplay", "--seconds", "20", "--seed", "31",
                                             "--memory-prefs", "--record", dir_ / "run.replay"});
    ASSERT_EQ(r.status, 0) << r.err;
    bytes_ = ReadAll(dir_ / "run.replay");
  }
  // The town with the reaper starting `dx` further east.
  std::string MovedTown(double dx) {
    json town = json::parse(ReadAll(app::DefaultScenePath()));
    for (json& o : town["objects"])
      if (o["name"] == "Reaper") o["position"][0] = o["position"][0].get<double>() + dx;
    const std::string path = dir_ / "town.json";
    WriteAll(path, town.dump());
    return path;
  }
  test::TempDir dir_;
  std::string bytes_;
};

// Another build: one line and exit 2; anyway, it plays.
TEST_F(ReplayRun, AnotherBuildIsRefusedInOneLine) {
  replay::File f;
  std::string error;
  ASSERT_TRUE(replay::Read(bytes_, "t", &f, &error));
  f.header["build"]["version"] = "9.9.9";
  WriteAll(dir_ / "other.replay", replay::HeaderLines(f.header) + bytes_.substr(BodyStart(bytes_)));
  const test::RunResult r = test::RunGame({"--headless", "--replay", dir_ / "other.replay"});
  EXPECT_EQ(r.status, 2);
  EXPECT_THAT(r.err, ::testing::HasSubstr("recorded by soulrope 9.9.9 (inputs 1), this is soulrope"));
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  const test::RunResult anyway = test::RunGame({"--headless", "--replay", dir_ / "other.replay", "--replay-anyway"});
  EXPECT_EQ(anyway.status, 0) << anyway.err;
}

// Another scene: one line and exit 2 naming it; anyway, the first second and
// the parts of the game that went another way, and the summary's fields.
TEST_F(ReplayRun, AnotherSceneIsRefusedAndAnywayNamesTheFirstDifference) {
  const std::string town = MovedTown(0.5);
  const test::RunResult refused = test::RunGame({"--headless", "--replay", dir_ / "run.replay", "--scene", town});
  EXPECT_EQ(refused.status, 2);
  EXPECT_THAT(refused.err, ::testing::HasSubstr("recorded on another scene"));
  EXPECT_THAT(refused.err, ::testing::HasSubstr("--replay-anyway"));
  EXPECT_EQ(std::count(refused.err.begin(), refused.err.end(), '\n'), 1) << refused.err;

  const test::RunResult anyway =
      test::RunGame({"--headless", "--replay", dir_ / "run.replay", "--scene", town, "--replay-anyway"});
  EXPECT_EQ(anyway.status, 1) << anyway.err;
  EXPECT_THAT(anyway.err, ::testing::ContainsRegex("first diverged in second 1 \\(between frames 0 and [0-9]+\\): "
                                                   "[a-z, ]*reaper"));
  EXPECT_THAT(anyway.err, ::testing::HasSubstr("replay summary: reaper.position: recorded"));
  EXPECT_TRUE(Parsed(anyway.out).is_object()) << "the summary still comes";
}

// A body made by hand for this build and scene plays; a tap on a path full of
// terminal controls is told on one line, escaped.
TEST_F(ReplayRun, ATapOnNoButtonIsToldEscaped) {
  replay::File f;
  std::string error;
  ASSERT_TRUE(replay::Read(bytes_, "t", &f, &error));
  replay::Encoder e;
  e.bytes() = replay::HeaderLines(f.header);
  e.StartBody();
  e.Click("UI/\x1b[2J\nGone");
  for (int i = 0; i < 3; ++i) e.Frame(1.0f / 60.0f);
  WriteAll(dir_ / "made.replay", e.Closed(f.summary));
  const test::RunResult r = test::RunGame({"--headless", "--replay", dir_ / "made.replay"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_THAT(r.err, ::testing::HasSubstr("the tap on UI/\\x1b[2J\\nGone found no button"));
  EXPECT_FALSE(engine::HasControls(r.err.substr(0, r.err.find("found no button")))) << r.err;
}

// Recording empties its file first: an older replay may be there, nothing else.
TEST_F(ReplayRun, RecordingOverwritesOnlyAReplay) {
  WriteAll(dir_ / "notes.txt", "keep me");
  std::filesystem::create_directory(dir_ / "folder");
  ASSERT_EQ(mkfifo((dir_ / "pipe").c_str(), 0600), 0);
  const struct {
    const char* name;
    const char* says;  // empty: recorded
  } cases[] = {
      {"run.replay", ""},
      {"notes.txt", "the file is there and is not a replay; not overwritten"},
      {"folder", "not a regular file"},
      {"pipe", "not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const test::RunResult r =
        test::RunGame({"--headless", "--memory-prefs", "--seconds", "1", "--seed", "3", "--record", dir_ / c.name});
    if (*c.says == '\0') {
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_NE(ReadAll(dir_ / c.name), bytes_) << "recorded anew";
    } else {
      EXPECT_EQ(r.status, 1);
      EXPECT_THAT(r.err, ::testing::HasSubstr(c.says));
      EXPECT_TRUE(r.out.empty()) << "refused before the run";
    }
  }
  EXPECT_EQ(ReadAll(dir_ / "notes.txt"), "keep me");
}

// A scene is its content: the same town elsewhere, written without its
// spacing (as the browser build ships it), is the same scene.
TEST_F(ReplayRun, TheSameSceneWrittenAnotherWayPlays) {
  const std::string town = dir_ / "flat.json";
  WriteAll(town, json::parse(ReadAll(app::DefaultScenePath())).dump());
  ASSERT_NE(ReadAll(town), ReadAll(app::DefaultScenePath()));
  const test::RunResult r = test::RunGame({"--headless", "--replay", dir_ / "run.replay", "--scene", town});
  EXPECT_EQ(r.status, 0) << r.err;
}

// The browser build ships its town's fingerprint as 16 hex digits: it reads
// back as the number written, and anything else is refused (the page then
// works the fingerprint out itself) rather than read as some other number.
TEST(SceneFingerprint, HexReadsBackAndRefusesAnythingElse) {
  for (uint64_t h : {0ull, 1ull, 0xcbf29ce484222325ull, ~0ull}) {
    uint64_t back = 7;
    EXPECT_EQ(app::HashHex(h).size(), 16u);
    EXPECT_TRUE(app::ParseHashHex(app::HashHex(h), &back)) << app::HashHex(h);
    EXPECT_EQ(back, h);
  }
  for (const char* bad : {"", "cbf29ce48422232", "cbf29ce4842223250", "CBF29CE484222325", "cbf29ce48422232g",
                          " cbf29ce48422232", "cbf29ce48422232\n", "0x29ce484222325a"}) {
    uint64_t untouched = 7;
    EXPECT_FALSE(app::ParseHashHex(bad, &untouched)) << '"' << bad << '"';
    EXPECT_EQ(untouched, 7u) << bad;
  }
  // The fingerprint is of the content: spacing and key order do not change it,
  // a value does.
  const std::string a = R"({"b": [1, 2.5, "x"], "a": {"c": true}})";
  EXPECT_EQ(app::SceneHash(a), app::SceneHash(R"({"a":{"c":true},"b":[1,2.5,"x"]})"));
  EXPECT_NE(app::SceneHash(a), app::SceneHash(R"({"a":{"c":true},"b":[1,2.25,"x"]})"));
}

// Re-recording keeps the inputs and takes this build's rules: the new file
// plays back clean on the changed scene.
TEST_F(ReplayRun, ReRecordingBringsAFileUpToDate) {
  const std::string town = MovedTown(0.5);
  const test::RunResult rec = test::RunGame({"--headless", "--replay", dir_ / "run.replay", "--scene", town,
                                             "--replay-anyway", "--record", dir_ / "new.replay"});
  EXPECT_EQ(rec.status, 1);
  const test::RunResult play =
      test::RunGame({"--headless", "--replay", dir_ / "new.replay", "--scene", town});
  EXPECT_EQ(play.status, 0) << play.err;
  replay::File a, b;
  std::string error;
  ASSERT_TRUE(replay::Read(bytes_, "a", &a, &error));
  ASSERT_TRUE(replay::Read(ReadAll(dir_ / "new.replay"), "b", &b, &error));
  EXPECT_EQ(a.frames.size(), b.frames.size());
  EXPECT_EQ(a.header["seed"], b.header["seed"]);
  EXPECT_NE(a.header["scene"]["hash"], b.header["scene"]["hash"]);
}

// ---- the recorded sessions that ship with the tests ------------------------------------

std::vector<std::string> CommittedReplays() {
  std::vector<std::string> out;
  const std::filesystem::path dir = std::filesystem::path(__FILE__).parent_path() / "replays";
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().extension() == ".replay") out.push_back(e.path().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(CommittedReplays, ThereAreSome) { EXPECT_GE(CommittedReplays().size(), 3u); }

class CommittedReplay : public ::testing::TestWithParam<std::string> {};
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CommittedReplay);  // ThereAreSome tells

// A change of the rules or the town shows here as the first second and the
// parts of the game that changed (anyway: a changed town is the common case);
// when the change is meant, tools/rerecord-replays.sh brings the files up to date.
TEST_P(CommittedReplay, PlaysBackTheSame) {
  SKIP_WITHOUT_BINARY();
  const test::RunResult r = test::RunGame({"--headless", "--replay", GetParam(), "--replay-anyway"});
  EXPECT_EQ(r.status, 0) << r.err << "(after a meant change of the rules: tools/rerecord-replays.sh)";
  EXPECT_THAT(r.err, ::testing::Not(::testing::HasSubstr("another scene"))) << "(tools/rerecord-replays.sh)";
}

INSTANTIATE_TEST_SUITE_P(Files, CommittedReplay, ::testing::ValuesIn(CommittedReplays()), [](const auto& info) {
  std::string name = std::filesystem::path(info.param).stem().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace replay_test
