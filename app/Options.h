// Command-line options of the soulrope program.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Key.h"
#include "engine/Math.h"

namespace app {

// The stick held at `value` from game time `from` on, until the next entry.
struct StickStep {
  engine::Vec2 value;
  double from = 0.0;
};

// The keys held from game time `from` on, until the next entry.
struct KeyStep {
  std::vector<engine::Key> keys;
  double from = 0.0;
};

// A tap on the button at `path` at game time `at`.
struct ClickStep {
  std::string path;
  double at = 0.0;
};

// A picture of the game at game time `at`.
struct Screenshot {
  std::string path;
  double at = -1.0;
};

struct Options {
  bool headless = false;
  bool autoplay = false;
  bool help = false;
  double seconds = 10.0;
  bool secondsGiven = false;
  float frameDt = 1.0f / 60.0f;
  bool seedGiven = false;
  uint64_t seed = 1;
  std::string prefsPath;  // empty: the user's data folder
  bool memoryPrefs = false;
  std::string logPath;    // empty: off; "-": stderr
  std::string scenePath;  // empty: the default town
  std::vector<StickStep> stick;
  std::vector<KeyStep> keys;
  std::vector<std::string> sets;
  std::vector<ClickStep> clicks;
  // The simulated advertising client.
  float adFill = 0.9f;
  float adLatency = 1.5f;
  float adClose = 0.0f;  // seconds after the countdown that an ad is closed headless
  bool adCloseGiven = false;
  std::string servicesPath;  // empty: the settings that ship with the game
  // The social client's own screen covers the game between these run times.
  double socialOpenAt = -1.0, socialCloseAt = -1.0;
  // The window.
  int width = 540, height = 1170;
  bool vsync = true;
  bool adaptiveResolution = false;  // the picture's scale follows the frame time
  std::vector<Screenshot> screenshots;
  // Replays (parsed by ParseReplayOption).
  std::string recordPath;    // --record FILE: this session's inputs, to play again
  std::string replayPath;    // --replay FILE: play a recorded session
  double replaySpeed = 1.0;  // in the window, times the recorded pace
  bool replayAnyway = false; // another build, scene, or a damaged file: play what there is
  std::string replayDir;     // where F9 saves the session; empty: the user's data folder
  float autoplayNoise = 0.0f;  // the bot steers like a person: 0 exact, 1 a thumb
};

// False with *error set (one line naming the option and the value) on bad input:
// a value that is not strictly of its form or out of its range, an option given
// twice that takes one value, or one that the others make pointless.
bool ParseOptions(int argc, char** argv, Options* out, std::string* error);
const char* HelpText();

}  // namespace app
