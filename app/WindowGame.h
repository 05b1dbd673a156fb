// The game in a window: drawn every frame, steered by touch or mouse through
// the floating joystick (or the keys), with sound; or a screenshot run that
// steps as fast as it can and writes pictures at the given game times.
#pragma once

#include <chrono>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Milestones.h"
#include "app/Options.h"
#include "app/PlayerView.h"
#include "app/Recorder.h"
#include "app/ReplayFormat.h"
#include "app/ReplayPlayer.h"
#include "app/Script.h"
#include "app/Summary.h"
#include "engine/Object.h"
#include "view/AdaptiveResolution.h"
#include "view/Audio.h"
#include "view/Renderer.h"
#include "view/SoundCues.h"
#include "view/TouchJoystick.h"
#include "view/Window.h"

namespace engine {
class Button;
class Joystick;
}  // namespace engine

namespace app {

class Autoplay;
class Session;

class WindowGame {
 public:
  // With `replay`, the window plays that recording at its pace instead of taking input.
  WindowGame(Session& session, Options& options, const replay::File* replay = nullptr);
  ~WindowGame();

  // The window, drawing and sound; false with one line in *error.
  bool Open(const view::TextAtlas& font, std::string* error);
  // One frame: input, simulation, drawing. False once the game should end.
  bool Step();
  // The page or window went out of sight (or came back): pause or resume.
  void SetVisible(bool visible);
  // Drawable pixels per CSS pixel (a browser's devicePixelRatio), for the page's tests.
  void SetPixelRatio(float ratio) { pixelRatio_ = ratio > 0.0f ? ratio : 1.0f; }
  // Margins the screen's canvases keep clear, in window pixels.
  void SetSafeArea(float left, float top, float right, float bottom) { renderer_.SetSafeArea(left, top, right, bottom); }
  // The run summary, with the drawing figures so far.
  std::string StateJson();
  // Prints the summary; the exit status.
  int Finish();
  const view::Window& window() const { return window_; }

  // Keeps the recording of this session so far: F9, a long press on the
  // settings button, or the page's own button. On the desktop it goes to a new
  // file in the replay folder (and says where); `onSaveReplay` takes it instead.
  void SaveReplay();
  std::function<void(const std::string& bytes)> onSaveReplay;
  Recorder* recorder() { return recorder_.get(); }

 private:
  using Clock = std::chrono::steady_clock;
  [[gnu::noinline]] void HandlePointers(const std::vector<view::PointerEvent>& pointers, bool stickShown);
  float StickRadius();
  engine::Button* SettingsButton() const;
  [[gnu::noinline]] void CheckLongPress(Clock::time_point now);
  void SocialScreenSchedule();
  float QuantizedDelta(Clock::time_point now);
  // Kept out of Step, which runs every frame: these run once, now and then, or
  // only in replays and screenshot runs, and the browser compiles a function
  // the first time it is called, so the first frame waits for less.
  [[gnu::noinline, gnu::cold]] bool StepReplay(Clock::time_point now);
  [[gnu::noinline, gnu::cold]] void OpenAudio();
  [[gnu::noinline, gnu::cold]] void TrimFigures();
  [[gnu::noinline, gnu::cold]] bool SaveShot();

  Session& session_;
  Options& options_;
  const bool shots_;
  friend int OpenWhileLoading(WindowGame&, const view::TextAtlas&, const std::function<int(std::string*)>&);
  view::Window window_;
  view::Renderer renderer_;
  view::AdaptiveResolution resolution_;
  view::Audio audio_;
  view::SoundCues cues_;
  Script script_;
  PlayerView player_;
  std::unique_ptr<Autoplay> bot_;
  Milestones milestones_;
  view::TouchJoystick stick_;
  std::map<int64_t, engine::Button*> pressed_;  // buttons a pointer went down on
  // Pointers down on open ground: where each went down and where it is now. A
  // finger held while the joystick is hidden steers again once it is back.
  struct Held {
    engine::Vec2 down, at;
  };
  std::map<int64_t, Held> held_;
  engine::WeakRef<engine::Joystick> joystick_;
  ViewStats stats_;
  std::vector<int> drawCalls_;
  std::vector<double> frameMs_;
  float pixelRatio_ = 1.0f;
  bool paused_ = false;
  bool failed_ = false;
  bool presented_ = false;
  bool audioTried_ = false;
  size_t nextShot_ = 0;
  Clock::time_point last_;
  Clock::time_point lastBegin_;
  // Recording: every window session keeps its inputs, a few KB a minute.
  std::unique_ptr<Recorder> recorder_;
  double carry_ = 0.0;  // real time not yet handed to the game
  std::map<int64_t, Clock::time_point> pressedAt_;
  bool socialOpened_ = false, socialClosed_ = false;
  // Replaying.
  std::unique_ptr<ReplayPlayer> replayer_;
  const replay::File* replay_ = nullptr;
  double replayBudget_ = 0.0;
};

// Opens `game` while `load` (the session, the font) runs on a worker from the
// start of the video system until just before the window shows, so that
// neither waits on the other. `load` returns 0, or an exit status with one
// line in its error; a load that fails opens no window. 0 with the game open,
// or the exit status once the error is printed.
#ifndef __EMSCRIPTEN__
int OpenWhileLoading(WindowGame& game, const view::TextAtlas& font, const std::function<int(std::string*)>& load);
#endif

// Runs until the window is closed (or the last screenshot is written); the exit status.
int RunWindowed(Session& session, Options& options, const view::TextAtlas& font,
                const replay::File* replay = nullptr);

}  // namespace app
