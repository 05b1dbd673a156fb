// Reading a replay file and the options it was recorded with: what a file from
// anywhere reaches before any of it plays (so the fuzzer can reach it alone).
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "app/ReplayPlayer.h"
#include "engine/Files.h"

namespace app {

// A file that `Read` accepts can still be incomplete, so `complete` is checked apart: without
// `anyway` the load then fails, with the damage in the message.
bool LoadReplay(const std::string& path, bool anyway, replay::File* file, std::string* error) {
  std::string bytes;
  if (!engine::ReadWholeFile(path, &bytes)) {
    *error = path + ": cannot read the replay";
    return false;
  }
  if (!replay::Read(bytes, path, file, error)) return false;
  if (!file->complete) {
    if (!anyway) {
      *error = path + ": " + file->damage + "; --replay-anyway plays the part before it";
      return false;
    }
    // Frames past the last block whose checksum matched are dropped: with 150 read and 120
    // verified, frames 120 to 149 go. Events and checks stay as read, since the player reaches
    // both through the frames it plays.
    file->frames.resize(file->verifiedFrames);
    std::fprintf(stderr, "soulrope: %s: %s; playing the %zu frames before it\n", path.c_str(), file->damage.c_str(),
                 file->frames.size());
  }
  return true;
}

void ReplayOptions(const replay::File& file, const Options& base, Options* out, SessionPreset* preset) {
  const nlohmann::json& h = file.header;
  *out = base;
  out->autoplay = false;  // what the bot did is in the file
  // The scripted steps copied from `base` go as well, so they cannot mix with the recorded inputs.
  out->stick.clear();
  out->keys.clear();
  out->clicks.clear();
  out->socialOpenAt = out->socialCloseAt = -1.0;
  out->seedGiven = true;
  // The header holds the seed as decimal text; a missing one counts as 1, and text that starts
  // with no number gives 0.
  out->seed = std::strtoull(h.value("seed", std::string("1")).c_str(), nullptr, 10);
  out->sets.clear();
  if (auto it = h.find("sets"); it != h.end() && it->is_array())
    for (const auto& s : *it)
      if (s.is_string()) out->sets.push_back(s.get<std::string>());
  if (auto ads = h.find("ads"); ads != h.end() && ads->is_object()) {
    // A figure the header lacks keeps the value copied from `base`.
    out->adFill = ads->value("fill", out->adFill);
    out->adLatency = ads->value("latency", out->adLatency);
    out->adClose = ads->value("close", out->adClose);
  }
  *preset = SessionPreset{};
  if (auto store = h.find("store"); store != h.end() && store->is_object()) {
    if (auto f = store->find("floats"); f != store->end() && f->is_object())
      for (auto it = f->begin(); it != f->end(); ++it)
        if (it->is_number()) preset->store.floats[it.key()] = it->get<float>();
    // Only JSON integers count here: 3 is taken, while 3.0 is a float and is passed over.
    if (auto i = store->find("ints"); i != store->end() && i->is_object())
      for (auto it = i->begin(); it != i->end(); ++it)
        if (it->is_number_integer()) preset->store.ints[it.key()] = it->get<int>();
  }
  if (auto nf = h.find("numberFormat"); nf != h.end() && nf->is_object()) {
    preset->decimalSeparator = nf->value("decimalSeparator", std::string("."));
    preset->negativeSign = nf->value("negativeSign", std::string("-"));
  }
  if (auto st = h.find("settings"); st != h.end() && st->is_object()) {
    // A missing flag means usable; without a `settings` object the preset's own defaults stand.
    preset->adsUsable = st->value("ads", true);
    preset->attributionUsable = st->value("attribution", true);
  }
}

}  // namespace app
