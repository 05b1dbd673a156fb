/*
 * Keeps the player's switches in memory and mirrors them into a preferences store. Load reads and
 * checks each key and remembers the store; from then on a setter updates its field and passes the
 * change on through Write.
 */
#include "view/PlayerSettings.h"

#include <filesystem>

#include "engine/Prefs.h"

namespace view {

namespace {

// Indexed by the Hint value, so the order must match the enum.
const char* const kHintKeys[] = {PlayerSettings::kHintDrag, PlayerSettings::kHintHome, PlayerSettings::kHintUpgrade};

// A stored switch: nullopt when missing or not 0 or 1 (then a line in *problems).
std::optional<bool> ReadSwitch(engine::Prefs& p, const char* key, std::vector<std::string>* problems,
                               const char* where) {
  if (!p.HasKey(key)) return std::nullopt;
  // A value stored as a float, or as anything but 0 or 1, is not ours.
  const int a = p.GetInt(key, -1), b = p.GetInt(key, -2);
  if (a == b && (a == 0 || a == 1)) return a == 1;
  if (problems) {
    std::string value = a == b ? std::to_string(a) : "a non-integer value";
    problems->push_back(std::string(where) + ": \"" + key + "\" holds " + value +
                        ", not 0 or 1; using the default");
  }
  return std::nullopt;
}

}  // namespace

void PlayerSettings::Load(engine::Prefs& store, engine::Prefs* progress, std::vector<std::string>* problems) {
  store_ = &store;
  std::optional<bool> sound = ReadSwitch(store, kSound, problems, "settings");
  // A sound value that is present but invalid blocks the carry-over, so the default applies and
  // not the old switch.
  if (!sound && !store.HasKey(kSound) && progress) {
    // The mute switch used to be kept with the progress; carried over once.
    if (std::optional<bool> muted = ReadSwitch(*progress, kOldMuted, problems, "saved progress")) {
      sound = !*muted;
      store.SetInt(kSound, *sound ? 1 : 0);
    }
  }
  sound_ = sound.value_or(true);
  vibration_ = ReadSwitch(store, kVibration, problems, "settings").value_or(true);
  joystick_ = ReadSwitch(store, kJoystick, problems, "settings");
  for (int i = 0; i < 3; ++i) seen_[i] = ReadSwitch(store, kHintKeys[i], problems, "settings").value_or(false);
}

bool PlayerSettings::Seen(Hint h) const { return seen_[static_cast<int>(h)]; }

void PlayerSettings::Write(const char* key, bool on) {
  // Before Load there is no store, and changes stay in memory.
  if (store_) store_->SetInt(key, on ? 1 : 0);
}

void PlayerSettings::SetSound(bool on) {
  sound_ = on;
  Write(kSound, on);
}

void PlayerSettings::SetVibration(bool on) {
  vibration_ = on;
  Write(kVibration, on);
}

void PlayerSettings::SetJoystick(bool on) {
  joystick_ = on;
  Write(kJoystick, on);
}

void PlayerSettings::MarkSeen(Hint h) {
  // Callers may repeat this on each frame; only the first call writes.
  if (seen_[static_cast<int>(h)]) return;
  seen_[static_cast<int>(h)] = true;
  Write(kHintKeys[static_cast<int>(h)], true);
}

std::string SettingsPathBeside(const std::string& progressPath) {
  namespace fs = std::filesystem;
  fs::path p(progressPath);
  // Keeps the two stores in separate files: saves/game.db gives saves/settings.db, while
  // saves/settings.db gives saves/settings-view.db.
  const char* name = p.filename() == "settings.db" ? "settings-view.db" : "settings.db";
  return (p.parent_path() / name).string();
}

}  // namespace view
