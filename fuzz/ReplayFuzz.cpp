// libFuzzer target: any bytes as a replay file. A file is refused with one
// line, or read (up to its damage, if any) into frames and events the player
// can take as they are, and its header into options without a throw.
// Odd-sized inputs get the header checksum on line 1 made right first, so that
// what the header says is reached, not only its checksum.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/ReplayFormat.h"
#include "app/ReplayPlayer.h"
#include "engine/Log.h"

namespace {

namespace replay = app::replay;

[[noreturn]] void Broken(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  std::abort();
}

void MendHeaderChecksum(std::string* bytes) {
  const std::string magic = std::string(replay::kMagic) + " 1 ";
  const size_t nl1 = bytes->find('\n');
  if (bytes->compare(0, magic.size(), magic) != 0 || nl1 == std::string::npos) return;
  const size_t nl2 = bytes->find('\n', nl1 + 1);
  if (nl2 == std::string::npos) return;
  char crc[16];
  std::snprintf(crc, sizeof crc, "%08x", replay::Crc32(bytes->data() + nl1 + 1, nl2 - nl1 - 1));
  bytes->replace(magic.size(), nl1 - magic.size(), crc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size % 2 == 1) MendHeaderChecksum(&bytes);
  replay::File file;
  std::string error;
  if (!replay::Read(bytes, "fuzz.replay", &file, &error)) {
    if (error.empty()) Broken("refused without a reason", error);
    if (engine::HasControls(error)) Broken("an error line that is not one plain line", error);
    if (error.size() > 4096) Broken("an error line that carries the file", error.substr(0, 200));
    return 0;
  }
  if (!file.complete && (file.damage.empty() || engine::HasControls(file.damage) || file.damage.size() > 4096))
    Broken("damage told badly", file.damage.substr(0, 200));
  if (file.verifiedFrames > file.frames.size()) Broken("more frames verified than read", std::to_string(file.verifiedFrames));
  for (const replay::Frame& f : file.frames) {
    if (f.firstEvent > file.events.size() || f.eventCount > file.events.size() - f.firstEvent)
      Broken("a frame's events outside the file's", std::to_string(f.firstEvent));
    if (!(f.dt >= 0.0f)) Broken("a frame time that is not a time", std::to_string(f.dt));
  }
  for (const replay::Event& e : file.events)
    if (e.joystick < 0 || (e.kind == replay::Event::Key && e.key == engine::Key::None))
      Broken("an event the player cannot take", std::to_string(e.kind));
  // The options a replay plays with come from its header: no value of it may throw.
  app::Options base, options;
  app::SessionPreset preset;
  app::ReplayOptions(file, base, &options, &preset);
  static_cast<void>(file.header.value("mode", std::string("headless")));  // as re-recording reads it
  return 0;
}
