// The window loop with --adaptive-resolution, offscreen: late frames make the
// world pass softer, and the state says so.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ostream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "app/WindowGame.h"
#include "tests/GlSuite.h"
#include "view/TextAtlas.h"

namespace adaptive_resolution_test {

using nlohmann::json;

struct LateFramesCase {
  const char* name;
  bool adaptive;
  int frameMs;  // how long each frame takes, at least
  float world;  // the world pass's scale at the end, in pixels per point
};

void PrintTo(const LateFramesCase& c, std::ostream* os) { *os << c.name; }

const LateFramesCase kCases[] = {
    // A plain screen has as many pixels as points: the world may still halve.
    {"LateFramesSoftenTheWorld", true, 40, 0.5f},
    {"OffByDefault", false, 40, 1.0f},
};

class LateFrames : public test::GlSuite, public ::testing::WithParamInterface<LateFramesCase> {};

TEST_P(LateFrames, TheStateReportsTheScalesAndFrameTimes) {
  const LateFramesCase& c = GetParam();
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  app::Options options;
  options.memoryPrefs = true;
  options.seedGiven = true;
  options.vsync = false;
  options.width = 270;
  options.height = 585;
  options.adaptiveResolution = c.adaptive;
  app::Session session;
  std::string error;
  ASSERT_TRUE(session.Open(options, &error)) << error;
  view::TextAtlas font;
  ASSERT_TRUE(font.LoadFile(SOULROPE_FONT, &error)) << error;
  app::WindowGame game(session, options);
  ASSERT_TRUE(game.Open(font, &error)) << error;
  // Enough windows of frames for the scale to reach its floor from the start.
  for (int i = 0; i < 48; ++i) {
    ASSERT_TRUE(game.Step());
    std::this_thread::sleep_for(std::chrono::milliseconds(c.frameMs));
  }
  const json view = json::parse(game.StateJson())["view"];
  ASSERT_TRUE(view.contains("scale")) << view.dump();
  EXPECT_EQ(view["scale"]["adaptive"], c.adaptive);
  EXPECT_FLOAT_EQ(view["scale"]["world"].get<float>(), c.world);
  EXPECT_FLOAT_EQ(view["scale"]["buffer"].get<float>(), 1.0f);  // a window's drawable never shrinks
  const json& t = view["frameIntervalMs"];
  EXPECT_EQ(t["frames"], 48);
  EXPECT_GE(t["p50"].get<double>(), c.frameMs);
  EXPECT_LE(t["p50"].get<double>(), t["p95"].get<double>());
  EXPECT_LE(t["p95"].get<double>(), t["p99"].get<double>());
}

INSTANTIATE_TEST_SUITE_P(Table, LateFrames, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace adaptive_resolution_test
