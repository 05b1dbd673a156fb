// Plays a replay file into a session: the recorded inputs go in frame by
// frame, in their recorded order, and the state checksums are compared once a
// second, so the first second that went another way is known with its parts.
#pragma once

#include <string>
#include <vector>

#include "app/Options.h"
#include "app/ReplayFormat.h"
#include "app/Session.h"
#include "app/StateChecksum.h"

namespace engine {
class Joystick;
}

namespace app {

// Reads the file at `path`. False with one line in *error (missing, not a
// replay, damaged or cut short unless `anyway`, which keeps what was read
// before the damage and tells on stderr).
bool LoadReplay(const std::string& path, bool anyway, replay::File* file, std::string* error);

// The options and store of the recorded session, on top of `base` (the command
// line: headless or not, the scene file, the speed).
void ReplayOptions(const replay::File& file, const Options& base, Options* out, SessionPreset* preset);

// Empty when the file was recorded by this build from this scene; else one
// line saying what differs.
std::string ReplayMismatch(const replay::File& file, const Session& session);

class ReplayPlayer {
 public:
  ReplayPlayer(const replay::File& file, Session& session);

  bool done() const { return next_ >= frameCount_; }
  size_t frame() const { return next_; }
  size_t frameCount() const { return frameCount_; }
  float NextDt() const { return file_.frames[next_].dt; }
  // The next frame: its inputs, the frame itself, then its checksums if it has any.
  void Step();

  // The first second whose checksums differ, as one line; empty while none has.
  const std::string& divergence() const { return divergence_; }
  // Inputs that found the game in another state (a tap on a hidden button...).
  const std::vector<std::string>& missed() const { return missed_; }

 private:
  const replay::File& file_;
  Session& session_;
  StateChecksums checksums_;
  size_t frameCount_ = 0;
  size_t next_ = 0;
  size_t nextCheck_ = 0;
  std::vector<engine::Joystick*> joysticks_;
  std::vector<int> fieldIndex_;  // for each recorded field, its place now (-1: gone)
  std::string divergence_;
  std::vector<std::string> missed_;
};

// The fields of `replayed` that differ from `recorded`, one line each, leaving
// out what depends on the machine (memory, drawing) or on who played (the bot's
// own figures). Fields only the newer summary has are new, not differences.
std::vector<std::string> SummaryDifferences(const std::string& recorded, const std::string& replayed);

// After a replay: the summary on stdout, what went another way on stderr; the exit status.
int ReportReplay(const replay::File& file, const ReplayPlayer& player, const std::string& summary);

}  // namespace app
