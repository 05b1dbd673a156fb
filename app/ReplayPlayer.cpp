/*
 * Drives a session from a decoded replay and judges whether the game went the same way. A player
 * is built on a session whose scene is already loaded, then stepped until it is done; each step
 * applies one frame's events through the session, runs the frame and compares the checksums due
 * there. Missed inputs and the first divergence are kept in the player, and the final report turns
 * them, with the recorded and the new summary, into messages and an exit status.
 */
#include "app/ReplayPlayer.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/SceneHash.h"
#include "app/StateChecksum.h"
#include "app/Version.h"
#include "engine/Button.h"
#include "engine/GameObject.h"
#include "engine/Joystick.h"
#include "engine/Log.h"

namespace app {

namespace {

// Gives text for a value of any type, so a number such as 7 becomes "7" and can be compared with
// `std::to_string`; a missing key reads as "?".
std::string Str(const nlohmann::json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end()) return "?";
  return it->is_string() ? it->get<std::string>() : it->dump();
}

}  // namespace

// The build is compared before the scene, so a file that differs in both is reported for its
// build. The header must hold `build` and `scene`: operator[] on a const object needs the key to
// exist.
std::string ReplayMismatch(const replay::File& file, const Session& session) {
  const nlohmann::json& build = file.header["build"];
  const std::string version = Str(build, "version"), inputs = Str(build, "inputs");
  if (version != kGameVersion || inputs != std::to_string(kReplayInputs))
    return "recorded by soulrope " + version + " (inputs " + inputs + "), this is soulrope " + kGameVersion +
           " (inputs " + std::to_string(kReplayInputs) + ")";
  const nlohmann::json& scene = file.header["scene"];
  // The session's hash also covers its --set overrides, so the same scene file with other
  // overrides counts as another scene.
  if (Str(scene, "hash") != HashHex(session.sceneHash()))
    return "recorded on another scene (" + Str(scene, "name") + " " + Str(scene, "hash") + ", this one is " +
           HashHex(session.sceneHash()) + ")";
  return {};
}

// Keeps references to the file and the session and plain pointers to the scene's joysticks, so all
// of them must outlive the player. A stick event's index counts in the order `FindComponents`
// returns.
ReplayPlayer::ReplayPlayer(const replay::File& file, Session& session)
    : file_(file), session_(session), checksums_(session), frameCount_(file.frames.size()) {
  joysticks_ = session.scene().FindComponents<engine::Joystick>();
  const std::vector<std::string>& now = ChecksumFields();
  // Fields are matched by name, so a changed order does no harm: recorded a, b against today's b,
  // c gives -1, 0.
  for (const auto& name : file.header["checksumFields"]) {
    int at = -1;
    for (size_t i = 0; i < now.size(); ++i)
      if (name.is_string() && name.get<std::string>() == now[i]) at = static_cast<int>(i);
    fieldIndex_.push_back(at);
  }
}

// Call only while `done()` is false, as `next_` indexes the frames directly.
void ReplayPlayer::Step() {
  const replay::Frame& f = file_.frames[next_];
  engine::Scene& scene = session_.scene();
  // A frame owns a run of the shared event list: first 10 with count 3 means events 10, 11 and 12.
  for (uint32_t i = f.firstEvent; i < f.firstEvent + f.eventCount; ++i) {
    const replay::Event& e = file_.events[i];
    auto miss = [&](const std::string& what) {
      // Only the first 20 misses are kept, so a replay that went astray early does not pile up
      // messages.
      if (missed_.size() < 20) missed_.push_back("frame " + std::to_string(next_) + ": " + what);
    };
    switch (e.kind) {
      case replay::Event::Stick:
        if (e.joystick < static_cast<int>(joysticks_.size()))
          joysticks_[static_cast<size_t>(e.joystick)]->RestoreValue(e.stick);
        else
          miss("no joystick " + std::to_string(e.joystick));
        break;
      case replay::Event::Key: session_.SetKey(e.key, e.down); break;
      case replay::Event::Click: {
        engine::GameObject* go = scene.Find(e.path);
        // A missing object and an object without a button both end as null, which `Session::Click`
        // refuses, so they share one message with a button that would not press.
        engine::Button* b = go ? go->GetComponent<engine::Button>() : nullptr;
        // The path is the file's: shown escaped, on one line.
        if (!session_.Click(b)) miss("the tap on " + engine::EscapeControls(e.path) + " found no button to press");
        break;
      }
      case replay::Event::AdClose:
        if (!session_.CloseAd()) miss("no ad to close");
        break;
      case replay::Event::SocialOpen: session_.SetSocialScreen(true); break;
      case replay::Event::SocialClose: session_.SetSocialScreen(false); break;
      // `NotePause` only tells the session's recorder, if there is one; the game state does not
      // change here.
      case replay::Event::Pause: session_.NotePause(true); break;
      case replay::Event::Resume: session_.NotePause(false); break;
      case replay::Event::Steer:
        if (!session_.SetSteering(e.down)) miss("no reaper to steer");
        break;
    }
  }
  session_.Frame(f.dt);
  // The checks must be in ascending frame order. One for a later frame waits for its own step.
  for (; nextCheck_ < file_.checks.size() && file_.checks[nextCheck_].frame <= next_; ++nextCheck_) {
    const replay::Check& c = file_.checks[nextCheck_];
    // Once a divergence is found, later checks are only stepped over, so the first one stays the
    // one reported.
    if (!divergence_.empty() || c.frame != next_) continue;
    const std::vector<uint32_t> now = checksums_.Take();
    std::string parts;
    for (size_t i = 0; i < c.fields.size() && i < fieldIndex_.size(); ++i)
      if (fieldIndex_[i] >= 0 && now[static_cast<size_t>(fieldIndex_[i])] != c.fields[i])
        parts += (parts.empty() ? "" : ", ") + ChecksumFields()[static_cast<size_t>(fieldIndex_[i])];
    if (parts.empty()) continue;
    // The fault lies after the previous check: with checks at frames 59 and 119, the range named
    // is 60 to 119. The first check's range starts at 0.
    const size_t from = nextCheck_ > 0 ? file_.checks[nextCheck_ - 1].frame + 1 : 0;
    divergence_ = "first diverged in second " + std::to_string(c.second) + " (between frames " +
                  std::to_string(from) + " and " + std::to_string(c.frame) + "): " + parts;
  }
  // Advanced last, because the misses and the checks above use it as the index of the frame being
  // played.
  ++next_;
}

namespace {

// What differs between runs of the same game: memory, and what a window adds
// about its drawing and the player's own side (hints, settings, texts drawn).
bool Ignored(const std::string& key) {
  static const char* const kKeys[] = {"memory", "view",   "buttons", "maxDeadTime", "texts", "display",
                                      "hints",  "banner", "newArea", "settings",    "stick"};
  for (const char* k : kKeys)
    if (key == k) return true;
  return false;
}

// Walks objects key by key from the recorded side, so a key found only in `b` is not reported.
// Anything else, arrays included, is compared whole: {"a":{"b":1}} against {"a":{"b":2}} gives
// "a.b: recorded 1, replayed 2".
void Diff(const nlohmann::json& a, const nlohmann::json& b, const std::string& path, std::vector<std::string>* out) {
  if (a.is_object() && b.is_object()) {
    for (auto it = a.begin(); it != a.end(); ++it) {
      // Only top-level keys are ignored; the same name deeper down is still compared.
      if (path.empty() && Ignored(it.key())) continue;
      const std::string p = path.empty() ? it.key() : path + "." + it.key();
      auto other = b.find(it.key());
      if (other == b.end())
        out->push_back(p + ": recorded " + it->dump() + ", now missing");
      else
        Diff(*it, *other, p, out);
    }
    return;
  }
  if (a != b) out->push_back(path + ": recorded " + a.dump() + ", replayed " + b.dump());
}

}  // namespace

std::vector<std::string> SummaryDifferences(const std::string& recorded, const std::string& replayed) {
  // With exceptions off, text that does not parse gives a discarded value, which the object test
  // below turns away.
  nlohmann::json a = nlohmann::json::parse(recorded, nullptr, false);
  nlohmann::json b = nlohmann::json::parse(replayed, nullptr, false);
  if (!a.is_object() || !b.is_object()) return {"summary: not JSON"};
  std::vector<std::string> out;
  Diff(a, b, "", &out);
  return out;
}

int ReportReplay(const replay::File& file, const ReplayPlayer& player, const std::string& summary) {
  std::printf("%s\n", summary.c_str());
  std::fflush(stdout);
  for (const std::string& m : player.missed()) std::fprintf(stderr, "soulrope: replay: %s\n", m.c_str());
  // Missed inputs are printed but do not decide the result; only a divergence or a summary
  // difference makes the exit status 1.
  bool same = player.divergence().empty();
  if (!same) std::fprintf(stderr, "soulrope: replay %s\n", player.divergence().c_str());
  // A file that ended early has no summary, and the checksums alone then decide.
  if (!file.summary.empty()) {
    std::vector<std::string> diffs = SummaryDifferences(file.summary, summary);
    // At most 12 lines are shown; 15 differences print 12 and then "and 3 more".
    for (size_t i = 0; i < diffs.size() && i < 12; ++i) std::fprintf(stderr, "soulrope: replay summary: %s\n", diffs[i].c_str());
    if (diffs.size() > 12) std::fprintf(stderr, "soulrope: replay summary: and %zu more\n", diffs.size() - 12);
    same = same && diffs.empty();
  }
  if (same)
    std::fprintf(stderr, "soulrope: replay: the same game, %zu frames, %zu state checksums and the summary\n",
                 player.frameCount(), file.checks.size());
  return same ? 0 : 1;
}

}  // namespace app
