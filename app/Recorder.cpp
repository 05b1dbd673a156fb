/*
 * Turns a running session into a replay: a JSON header of how it started, then a byte stream of
 * inputs and frame times. The session's calls append to one in-memory encoder, behind a shared
 * size check. An input must arrive before the BeforeFrame of the frame that uses it, and
 * AfterFrame must follow the step, since it takes the stick values the next BeforeFrame compares
 * with and adds a state checksum when a new second is reached. With a stream open, AfterFrame also
 * copies new bytes to disk, and Finish replaces that file with the closed recording.
 */
#include "app/Recorder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "app/SceneHash.h"
#include "app/StateChecksum.h"
#include "app/Version.h"
#include "engine/GameObject.h"
#include "engine/Joystick.h"
#include "engine/Text.h"

namespace app {

namespace {

// A recording that outgrows this stops (some 60 hours of play): memory stays bounded.
constexpr size_t kMaxBytes = 32u << 20;

nlohmann::json Header(Session& s, const std::string& mode) {
  const Options& o = s.options();
  nlohmann::json h;
  h["game"] = "soulrope";
  h["build"] = {{"version", kGameVersion}, {"inputs", kReplayInputs}};
  h["mode"] = mode;
  // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
  const std::string& scene = s.sceneName();
  h["scene"] = {{"name", scene.substr(scene.rfind('/') + 1)}, {"hash", HashHex(s.sceneHash())}};  // the file's own name
  h["sets"] = o.sets;
  const services::ServiceSettings& st = s.clients().settings;
  h["settings"] = {{"hash", HashHex(s.settingsHash())}, {"ads", st.adsUsable()}, {"attribution", st.attributionUsable()}};
  h["seed"] = std::to_string(s.seed());  // all 64 bits, which a JSON number may not keep
  nlohmann::json floats = nlohmann::json::object(), ints = nlohmann::json::object();
  for (const auto& [k, v] : s.startStore().floats) floats[k] = v;
  for (const auto& [k, v] : s.startStore().ints) ints[k] = v;
  h["store"] = {{"floats", floats}, {"ints", ints}};
  const engine::NumberFormat& nf = engine::UserNumberFormat();
  h["numberFormat"] = {{"decimalSeparator", nf.decimalSeparator}, {"negativeSign", nf.negativeSign}};
  h["ads"] = {{"fill", o.adFill}, {"latency", o.adLatency}, {"close", o.adClose}};
  // The checks in the body carry neither names nor a count, so the reader learns from this list
  // how many values each one holds.
  h["checksumFields"] = ChecksumFields();
  std::time_t now = std::time(nullptr);
  char when[32] = "";
  if (std::tm* tm = std::gmtime(&now)) std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ", tm);
  h["recorded"] = when;
  return h;
}

}  // namespace

Recorder::Recorder(Session& session, const std::string& mode) : checksums_(session) {
  enc_.bytes().reserve(64 * 1024);
  enc_.bytes() = replay::HeaderLines(Header(session, mode));
  enc_.StartBody();
  // A joystick's place in joysticks_ is its number in the recording, and lastStick_ runs parallel
  // to it. Starting from the current value means that only a later move is recorded.
  for (engine::Joystick* j : session.scene().FindComponents<engine::Joystick>()) {
    joysticks_.emplace_back(j);
    lastStick_.push_back(j->value());
  }
}

// Closing here adds no end record: without Finish the file keeps just what was streamed, which the
// reader takes as a truncated replay.
Recorder::~Recorder() {
  if (stream_) std::fclose(stream_);
}

// Looks at the size before a record is added, so the last one may run past kMaxBytes. full_ stays
// set, so the message is printed once and no later record can follow a gap.
bool Recorder::Room() {
  if (full_) return false;
  if (enc_.bytes().size() < kMaxBytes) return true;
  full_ = true;
  std::fprintf(stderr, "soulrope: the recording of this session is full; it stops here\n");
  return false;
}

void Recorder::Tag(uint8_t t) {
  if (Room()) enc_.Tag(t);
}

void Recorder::OnClick(const std::string& path) {
  if (Room()) enc_.Click(path);
}

void Recorder::OnKey(engine::Key key, bool down) {
  if (Room()) enc_.Key(key, down);
}

// Sticks go in ahead of the frame record because the reader gives a frame the inputs found before
// it.
void Recorder::BeforeFrame(Session&, float dt) {
  if (!Room()) return;
  // The stick as the player left it for this frame, where it moved since the last one.
  for (size_t i = 0; i < joysticks_.size(); ++i) {
    engine::Joystick* j = joysticks_[i].get();
    if (!j) continue;
    engine::Vec2 v = j->value();
    // Compares bits, not values: a change from 0.0 to -0.0 counts as a move, and a NaN equals
    // itself.
    if (std::memcmp(&v, &lastStick_[i], sizeof v) != 0) enc_.Stick(static_cast<int>(i), v);
  }
  enc_.Frame(dt);
}

void Recorder::AfterFrame(Session& session) {
  // Taken after the step, so a change the step itself made to a stick is not recorded as the
  // player's.
  for (size_t i = 0; i < joysticks_.size(); ++i)
    if (engine::Joystick* j = joysticks_[i].get()) lastStick_[i] = j->value();
  const double now = session.scene().time().unscaledTime();
  // At most one check a frame: if a long frame takes the time from 1.9 to 4.2, second 4 is
  // checked, 2 and 3 are skipped, and 5 comes next. The seconds thus keep rising, as the reader
  // demands.
  if (now < static_cast<double>(nextSecond_) || !Room()) return;
  const auto second = static_cast<int64_t>(now);
  enc_.Check(second, checksums_.Take());
  nextSecond_ = second + 1;
  if (stream_) {
    const std::string& b = enc_.bytes();
    // streamed_ counts the bytes already in the file. It starts at 0, so the first write carries
    // the header as well.
    if (std::fwrite(b.data() + streamed_, 1, b.size() - streamed_, stream_) == b.size() - streamed_)
      streamed_ = b.size();
    std::fflush(stream_);
  }
}

bool Recorder::StreamTo(const std::string& path, std::string* error) {
  // Recording starts by emptying the file: only an older replay may be there,
  // never a file of something else (a mistyped name) or a device, pipe or folder.
  // (stat, not std::filesystem: the browser build would carry the whole of it for this.)
  struct stat st;
  if (stat(path.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      *error = "--record " + path + ": not a regular file; not written";
      return false;
    }
    std::string head;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
      char b[16];
      head.assign(b, std::fread(b, 1, sizeof b, f));
      std::fclose(f);
    }
    const std::string magic = std::string(replay::kMagic) + " ";
    // An empty file passes; one shorter than the magic does not.
    if (!head.empty() && head.compare(0, magic.size(), magic) != 0) {
      *error = "--record " + path + ": the file is there and is not a replay; not overwritten";
      return false;
    }
  }
  stream_ = std::fopen(path.c_str(), "wb");
  if (!stream_) {
    *error = "--record " + path + ": cannot write the file (" + std::strerror(errno) + ")";
    return false;
  }
  streamPath_ = path;
  streamed_ = 0;
  return true;
}

// Writes the whole recording afresh instead of appending the end. If that fails, the streamed file
// stays as it was. With no stream open there is nothing to do, and that counts as success.
bool Recorder::Finish(const std::string& summaryJson, std::string* error) {
  if (!stream_) return true;
  std::fclose(stream_);
  stream_ = nullptr;
  return WriteFile(streamPath_, Closed(summaryJson), error);
}

bool Recorder::WriteFile(const std::string& path, const std::string& bytes, std::string* error) {
  // The temporary file lies in the same folder, so the rename stays within one file system.
  const std::string tmp = path + ".part";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // Buffered bytes may reach the disk only at the close, so a failed close counts as a failed
  // write.
  if (f && std::fclose(f) != 0) ok = false;
  if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    *error = path + ": cannot write the replay (" + std::strerror(errno) + ")";
    std::remove(tmp.c_str());
  }
  return ok;
}

std::string DefaultReplayDir() {
  namespace fs = std::filesystem;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored, as the XDG rules ask.
  if (xdg && xdg[0] == '/') return (fs::path(xdg) / "soulrope" / "replays").string();
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return (fs::path(home) / ".local" / "share" / "soulrope" / "replays").string();
  // With neither variable usable, the folder is relative to the working directory.
  return "replays";
}

bool NewReplayPath(const std::string& dir, std::string* path, std::string* error) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    *error = dir + ": cannot make the folder for replays (" + ec.message() + ")";
    return false;
  }
  std::time_t now = std::time(nullptr);
  // Kept when localtime fails, which gives soulrope-replay.replay.
  char stamp[32] = "replay";
  if (std::tm* tm = std::localtime(&now)) std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", tm);
  // Tries the plain stamp, then -1 up to -999. The name is only looked up, not reserved: the file
  // appears when the caller writes it.
  for (int n = 0; n < 1000; ++n) {
    std::string name = "soulrope-";
    name += stamp;
    if (n > 0) name += '-' + std::to_string(n);  // a second replay in the same second
    name += ".replay";
    fs::path p = fs::path(dir) / name;
    if (!fs::exists(p, ec)) {
      *path = p.string();
      return true;
    }
  }
  *error = dir + ": too many replays saved this second";
  return false;
}

}  // namespace app
