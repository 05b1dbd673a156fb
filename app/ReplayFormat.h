// The replay file: a versioned text header and a compact binary body holding
// every input a session consumed, frame by frame, with a checksum of the game
// state every second. docs/replay-format.md describes it byte by byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Key.h"
#include "engine/Math.h"

namespace app::replay {

// The first line of every replay file, followed by a space and the format version.
inline constexpr const char* kMagic = "SOULROPE-REPLAY";
inline constexpr int kFormatVersion = 1;
// The window's frame time is kept in steps of 1/4096 s, the touch stick in
// steps of 1/128: both are exact in a float, so a file stays a few KB a minute.
inline constexpr float kDtQuantum = 1.0f / 4096.0f;
inline constexpr float kStickQuantum = 1.0f / 128.0f;

enum Tag : uint8_t {
  kFrameRaw = 0x02,     // f32 dt
  kFrameQuanta = 0x03,  // varint k: dt = k / 4096
  kStickSmall = 0x10,   // u8 (dx + 8) << 4 | (dy + 8), in 1/128 steps from the previous value
  kStickQuanta = 0x11,  // i16 x, i16 y, in 1/128 steps
  kStickRaw = 0x12,     // f32 x, f32 y
  kJoystick = 0x13,     // varint index: the joystick the following stick records are for
  kStickMedium = 0x14,  // i8 dx, i8 dy, in 1/128 steps from the previous value
  kKeyUp = 0x20,        // u8 key
  kKeyDown = 0x21,      // u8 key
  kClick = 0x30,        // varint length, the button's object path
  kAdClose = 0x40,
  kSocialOpen = 0x41,
  kSocialClose = 0x42,
  kPause = 0x43,
  kResume = 0x44,
  kSteerKeys = 0x45,    // the player chose to steer with the arrow keys
  kSteerStick = 0x46,   // ... or with the touch joystick
  kCheck = 0x50,        // varint second, one u32 per checksum field, u32 CRC-32 of the block
  kSummary = 0x5E,      // varint length, the summary's JSON
  kEnd = 0x5F,          // u32 CRC-32 of the last block
  kFrameDelta = 0x80,   // 0x80..0xFF: dt differs from the previous one by (tag - 0xC0) / 4096;
                        // 0xC0: the same dt as the frame before
};

uint32_t Crc32(const void* data, size_t n, uint32_t crc = 0);

// The file's first two lines: the format and the header's CRC-32, then the header.
std::string HeaderLines(const nlohmann::json& header);

// Rounds the window's stick to 1/128 steps, staying inside the unit circle.
engine::Vec2 QuantizeStick(engine::Vec2 v);

// One input, applied before the frame it belongs to, in recorded order.
struct Event {
  enum Kind { Stick, Key, Click, AdClose, SocialOpen, SocialClose, Pause, Resume, Steer } kind;
  int joystick = 0;
  engine::Vec2 stick{};
  engine::Key key = engine::Key::None;
  bool down = false;  // a key went down; for Steer, the joystick steers
  std::string path;
};

struct Frame {
  float dt = 0.0f;
  uint32_t firstEvent = 0, eventCount = 0;  // into File::events
};

// The state checksums taken after the frame `frame` (0-based), in second `second`.
struct Check {
  int64_t second = 0;
  size_t frame = 0;
  std::vector<uint32_t> fields;
};

struct File {
  nlohmann::json header;
  std::vector<Frame> frames;
  std::vector<Event> events;
  std::vector<Check> checks;
  std::string summary;   // empty when the file ends early
  bool complete = false; // the end record was found
  size_t verifiedFrames = 0;  // frames up to the last block whose checksum matched
  std::string damage;    // why the file stopped being read, when it did
};

// Reads a replay. False with one line in *error for a file that cannot be a
// replay at all (missing, another format, a broken header). A body damaged or
// cut short is read up to the damage: File::damage then names the byte.
bool Read(const std::string& bytes, const std::string& name, File* out, std::string* error);

// Writes the body, record by record.
class Encoder {
 public:
  std::string& bytes() { return out_; }
  const std::string& bytes() const { return out_; }
  size_t blockStart() const { return blockStart_; }
  // The header lines are in bytes(): the first block's checksum starts here.
  void StartBody() { blockStart_ = out_.size(); }

  void Frame(float dt);
  void Stick(int joystick, engine::Vec2 v);
  void Key(engine::Key key, bool down);
  void Click(const std::string& path);
  void Tag(uint8_t tag) { out_.push_back(static_cast<char>(tag)); }
  void Check(int64_t second, const std::vector<uint32_t>& fields);
  // The summary and the end record, appended to a copy: recording can go on.
  std::string Closed(const std::string& summaryJson) const;

 private:
  void Varint(uint64_t v);
  void U32(uint32_t v);
  void F32(float v);
  std::string out_;
  size_t blockStart_ = 0;
  float lastDt_ = -1.0f;
  int joystick_ = 0;
  std::vector<engine::Vec2> lastStick_;
};

}  // namespace app::replay
