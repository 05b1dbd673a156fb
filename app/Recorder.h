// Records a session: its start (build, scene, seed, store, settings) and every
// input it consumes, frame by frame, with checksums of the game state once a
// second. The window and the browser keep the recording in memory all session
// long (a few KB a minute) so that F9 or a long press can save it at any time;
// --record FILE also writes it to FILE as it goes.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "app/ReplayFormat.h"
#include "app/StateChecksum.h"
#include "engine/Key.h"
#include "engine/Math.h"
#include "engine/Object.h"

namespace engine {
class Joystick;
}

namespace app {

class Session;

class Recorder {
 public:
  // Starts recording `session`, opened and not yet stepped. `mode` says where it
  // was played: "headless", "window" or "browser".
  Recorder(Session& session, const std::string& mode);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Also writes the recording to `path`, a second at a time, so a crash keeps it.
  bool StreamTo(const std::string& path, std::string* error);
  // Ends the file given to StreamTo with the summary.
  bool Finish(const std::string& summaryJson, std::string* error);

  // The recording so far, closed with `summaryJson`: a complete replay file.
  std::string Closed(const std::string& summaryJson) const { return enc_.Closed(summaryJson); }
  size_t size() const { return enc_.bytes().size(); }
  bool full() const { return full_; }

  // Called by the session.
  void BeforeFrame(Session& session, float dt);
  void AfterFrame(Session& session);
  void OnClick(const std::string& path);
  void OnKey(engine::Key key, bool down);
  void OnAdClosed() { Tag(replay::kAdClose); }
  void OnSocialScreen(bool open) { Tag(open ? replay::kSocialOpen : replay::kSocialClose); }
  void OnPause(bool paused) { Tag(paused ? replay::kPause : replay::kResume); }
  void OnSteering(bool joystick) { Tag(joystick ? replay::kSteerStick : replay::kSteerKeys); }

  // Writes `bytes` to `path` through a temporary file, so a half-written replay
  // never takes the place of a good one.
  static bool WriteFile(const std::string& path, const std::string& bytes, std::string* error);

 private:
  void Tag(uint8_t t);
  bool Room();

  replay::Encoder enc_;
  StateChecksums checksums_;
  std::vector<engine::WeakRef<engine::Joystick>> joysticks_;
  std::vector<engine::Vec2> lastStick_;
  int64_t nextSecond_ = 1;
  bool full_ = false;
  std::FILE* stream_ = nullptr;
  std::string streamPath_;
  size_t streamed_ = 0;
};

// Where F9 keeps replays by default: $XDG_DATA_HOME/soulrope/replays, else
// ~/.local/share/soulrope/replays.
std::string DefaultReplayDir();
// A new file name in `dir` for a replay saved now, creating the folder.
bool NewReplayPath(const std::string& dir, std::string* path, std::string* error);

}  // namespace app
