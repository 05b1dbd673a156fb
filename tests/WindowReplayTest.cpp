// Replays of window sessions, offscreen: a finger-driven session plays back
// headless to the same state, F9 and a long press on the settings button keep
// the session, a replay plays in the window at its pace, and the social
// client's screen covers the window game between the times it is given.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/Milestones.h"
#include "app/Recorder.h"
#include "app/ReplayFormat.h"
#include "app/ReplayPlayer.h"
#include "app/Session.h"
#include "app/Summary.h"
#include "app/WindowGame.h"
#include "tests/GlSuite.h"
#include "tests/TempDir.h"
#include "view/TextAtlas.h"

namespace window_replay_test {

using nlohmann::json;
namespace replay = app::replay;

class WindowReplay : public test::GlSuite {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    options_.memoryPrefs = true;
    options_.seedGiven = true;
    options_.seed = 12;
    options_.vsync = false;
    options_.width = kW;
    options_.height = kH;
    options_.replayDir = dir_ / "saved";
  }
  void Open(const replay::File* file = nullptr) {
    std::string error;
    ASSERT_TRUE(session_->Open(options_, &error, file ? &preset_ : nullptr)) << error;
    ASSERT_TRUE(font_.LoadFile(SOULROPE_FONT, &error)) << error;
    game_ = std::make_unique<app::WindowGame>(*session_, options_, file);
    ASSERT_TRUE(game_->Open(font_, &error)) << error;
  }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_TRUE(game_->Step());
      std::this_thread::sleep_for(std::chrono::milliseconds(8));
    }
  }
  json State() { return json::parse(game_->StateJson()); }
  void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
  void Finger(Uint32 type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = 3;
    e.tfinger.x = x / kW;
    e.tfinger.y = y / kH;
    Push(e);
  }
  static std::pair<float, float> Middle(const json& rect) {
    return {(rect[0].get<float>() + rect[2].get<float>()) / 2, (rect[1].get<float>() + rect[3].get<float>()) / 2};
  }
  void Tap(const json& rect) {
    auto [x, y] = Middle(rect);
    Finger(SDL_FINGERDOWN, x, y);
    Frames(1);
    Finger(SDL_FINGERUP, x, y);
    Frames(2);
  }

  static constexpr int kW = 540, kH = 1170;
  test::TempDir dir_;
  app::Options options_;
  app::SessionPreset preset_;
  std::unique_ptr<app::Session> session_ = std::make_unique<app::Session>();
  view::TextAtlas font_;
  std::unique_ptr<app::WindowGame> game_;
};

// Plays `bytes` headless; the differences from its recorded summary, and the
// first divergence of its checksums.
std::vector<std::string> PlayHeadless(const std::string& bytes, std::string* divergence) {
  replay::File file;
  std::string error;
  if (!replay::Read(bytes, "window", &file, &error) || !file.complete) return {"unreadable: " + error + file.damage};
  app::Options base, options;
  base.headless = true;
  app::SessionPreset preset;
  app::ReplayOptions(file, base, &options, &preset);
  app::Session session;
  if (!session.Open(options, &error, &preset)) return {"cannot open: " + error};
  app::ReplayPlayer player(file, session);
  app::Milestones milestones;
  while (!player.done()) {
    player.Step();
    milestones.Observe(session);
  }
  *divergence = player.divergence();
  for (const std::string& m : player.missed()) *divergence += "; " + m;
  return app::SummaryDifferences(file.summary, app::Summary(session, &milestones));
}

// Drags steer, taps open the menu and close it, keys go down and up: played
// headless, the session ends in the very same state, second by second.
TEST_F(WindowReplay, AFingerDrivenSessionPlaysBackHeadlessTheSame) {
  Open();
  Frames(3);
  for (int round = 0; round < 3; ++round) {
    Finger(SDL_FINGERDOWN, 270, 700);
    for (int i = 1; i <= 40; ++i) {
      Finger(SDL_FINGERMOTION, 270 + 3.0f * i * (round == 1 ? -1 : 1), 700 - 2.5f * i);
      Frames(1);
    }
    Finger(SDL_FINGERUP, 270, 600);
    Frames(5);
  }
  json s = State();
  ASSERT_TRUE(s["buttons"].contains("UI/Screens/HUD/UpgradeButton"));
  Tap(s["buttons"]["UI/Screens/HUD/UpgradeButton"]);
  ASSERT_EQ(State()["screen"], "UpgradeMenu");
  Tap(State()["buttons"]["UI/Screens/UpgradeMenu/Panel/Exit"]);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_c;  // the debug key: 1000 currency
  Push(key);
  Frames(2);
  key.type = SDL_KEYUP;
  Push(key);
  Frames(40);
  const json end = State();
  EXPECT_GT(end["time"].get<double>(), 1.0);
  EXPECT_EQ(end["currency"], 1000.0);
  ASSERT_NE(game_->recorder(), nullptr);
  const std::string bytes = game_->recorder()->Closed(game_->StateJson());
  // One game at a time: the scene's single instances belong to the one open.
  game_.reset();
  session_.reset();
  std::string divergence;
  EXPECT_EQ(PlayHeadless(bytes, &divergence), std::vector<std::string>{});
  EXPECT_EQ(divergence, "");
}

// F9 writes the session so far to a new file in the replay folder and says so.
TEST_F(WindowReplay, F9SavesTheSessionInTheReplayFolder) {
  Open();
  Frames(30);
  SDL_Event key{};
  key.type = SDL_KEYDOWN;
  key.key.keysym.sym = SDLK_F9;
  testing::internal::CaptureStderr();
  Push(key);
  Frames(1);
  const std::string said = testing::internal::GetCapturedStderr();
  std::vector<std::filesystem::path> saved;
  for (const auto& e : std::filesystem::directory_iterator(options_.replayDir)) saved.push_back(e.path());
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_NE(said.find("saved to " + saved[0].string()), std::string::npos) << said;
  std::ifstream in(saved[0], std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  replay::File file;
  std::string error;
  ASSERT_TRUE(replay::Read(ss.str(), "saved", &file, &error)) << error;
  EXPECT_TRUE(file.complete);
  EXPECT_EQ(file.header["mode"], "window");
  EXPECT_EQ(file.frames.size(), 30u) << "the frames before the key";
}

// On a phone: a finger held a second on the settings button keeps the replay,
// and is not also a tap that opens the settings.
TEST_F(WindowReplay, ALongPressOnTheSettingsButtonSavesAndDoesNotTap) {
  Open();
  int saved = 0;
  std::string bytes;
  game_->onSaveReplay = [&](const std::string& b) {
    ++saved;
    bytes = b;
  };
  Frames(3);
  json s = State();
  ASSERT_TRUE(s["buttons"].contains("UI/Screens/HUD/SettingsButton")) << s["buttons"].dump();
  auto [x, y] = Middle(s["buttons"]["UI/Screens/HUD/SettingsButton"]);
  ASSERT_FALSE(s["settings"]["open"].get<bool>());
  Finger(SDL_FINGERDOWN, x, y);
  const auto start = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1300)) Frames(1);
  Finger(SDL_FINGERUP, x, y);
  Frames(2);
  EXPECT_EQ(saved, 1);
  EXPECT_FALSE(State()["settings"]["open"].get<bool>());
  replay::File file;
  std::string error;
  EXPECT_TRUE(replay::Read(bytes, "pressed", &file, &error) && file.complete) << error << file.damage;
  // A short tap still opens the settings.
  Tap(s["buttons"]["UI/Screens/HUD/SettingsButton"]);
  Frames(1);
  EXPECT_TRUE(State()["settings"]["open"].get<bool>());
  EXPECT_EQ(saved, 1);
}

// The social screen given on the command line covers the window game: game
// time stands still while it is up, and runs again once it is gone.
TEST_F(WindowReplay, TheSocialScreenStopsTheWindowGameBetweenItsTimes) {
  // Real time drives the window, and one frame of a loaded machine can take up
  // to a second of it: each check leaves that much room before the next time.
  options_.socialOpenAt = 1.0;
  options_.socialCloseAt = 4.0;
  Open();
  auto runUntil = [&](double t) {
    while (session_->scene().time().unscaledTime() < t) Frames(1);
  };
  runUntil(1.1);
  EXPECT_TRUE(session_->social()->screenOpen());
  EXPECT_EQ(session_->scene().time().timeScale(), 0.0f);
  const double frozen = session_->scene().time().frameTime();
  runUntil(2.3);
  EXPECT_EQ(session_->scene().time().frameTime(), frozen);
  runUntil(4.3);
  EXPECT_FALSE(session_->social()->screenOpen());
  EXPECT_EQ(session_->scene().time().timeScale(), 1.0f);
  EXPECT_GT(session_->scene().time().frameTime(), frozen + 0.1);
}

// A replay in the window plays every recorded frame, at the recorded pace
// times the speed, and ends in the recorded state.
TEST_F(WindowReplay, AReplayPlaysInTheWindowAtItsPace) {
  std::string bytes;
  session_.reset();
  {
    app::Options o = options_;
    o.headless = true;
    o.autoplay = true;
    app::Session rec;
    std::string error;
    ASSERT_TRUE(rec.Open(o, &error)) << error;
    app::Recorder recorder(rec, "headless");
    rec.SetRecorder(&recorder);
    for (int i = 0; i < 120; ++i) rec.Frame(1.0f / 60.0f);
    bytes = recorder.Closed(app::Summary(rec));
  }
  replay::File file;
  std::string error;
  ASSERT_TRUE(replay::Read(bytes, "rec", &file, &error)) << error;
  app::Options base = options_;
  app::ReplayOptions(file, base, &options_, &preset_);
  options_.replaySpeed = 4.0;
  session_ = std::make_unique<app::Session>();
  Open(&file);
  int steps = 0;
  while (game_->Step()) ++steps;
  EXPECT_EQ(session_->scene().time().frameCount(), 120);
  // Played at its pace, the recording spreads over many window frames, not one.
  EXPECT_GE(steps, 5);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = game_->Finish();
  testing::internal::GetCapturedStdout();
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 0) << said;
}

}  // namespace window_replay_test
