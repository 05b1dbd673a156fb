// The game in a window: drawn every frame, steered by touch or mouse through
// the floating joystick (or the keys), with sound; or a screenshot run that
// steps as fast as it can and writes pictures at the given game times.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/Milestones.h"
#include "app/Options.h"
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
  WindowGame(Session& session, Options& options);
  ~WindowGame();

  // The window, drawing and sound; false with one line in *error.
  bool Open(const view::TextAtlas& font, std::string* error);
  // One frame: input, simulation, drawing. False once the game should end.
  bool Step();
  // The page or window went out of sight (or came back): pause or resume.
  void SetVisible(bool visible);
  // Margins the screen's canvases keep clear, in window pixels.
  void SetSafeArea(float left, float top, float right, float bottom) { renderer_.SetSafeArea(left, top, right, bottom); }
  // The run summary, with the drawing figures so far.
  std::string StateJson();
  // Prints the summary; the exit status.
  int Finish();

 private:
  using Clock = std::chrono::steady_clock;
  void HandlePointers(const std::vector<view::PointerEvent>& pointers, bool stickShown);

  Session& session_;
  Options& options_;
  const bool shots_;
  view::Window window_;
  view::Renderer renderer_;
  view::AdaptiveResolution resolution_;
  view::Audio audio_;
  view::SoundCues cues_;
  Script script_;
  std::unique_ptr<Autoplay> bot_;
  Milestones milestones_;
  view::TouchJoystick stick_;
  std::map<int64_t, engine::Button*> pressed_;  // buttons a pointer went down on
  engine::WeakRef<engine::Joystick> joystick_;
  ViewStats stats_;
  std::vector<int> drawCalls_;
  std::vector<double> frameMs_;
  bool paused_ = false;
  bool failed_ = false;
  size_t nextShot_ = 0;
  Clock::time_point last_;
};

// Runs until the window is closed (or the last screenshot is written); the exit status.
int RunWindowed(Session& session, Options& options, const view::TextAtlas& font);

}  // namespace app
