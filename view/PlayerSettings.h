// The player's own settings (sound, vibration, touch or keys) and which
// first-time hints they have seen. They live in a store of their own, apart
// from the game's progress, and belong to the view: the game never reads them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace engine {
class Prefs;
}

namespace view {

class PlayerSettings {
 public:
  enum class Hint { Drag, Home, Upgrade };

  // Keys in the settings store; 0 or 1 each.
  static constexpr const char* kSound = "Sound";
  static constexpr const char* kVibration = "Vibration";
  static constexpr const char* kJoystick = "Joystick";
  static constexpr const char* kHintDrag = "HintDrag";
  static constexpr const char* kHintHome = "HintHome";
  static constexpr const char* kHintUpgrade = "HintUpgrade";
  // Where older versions kept the mute switch: in the progress store.
  static constexpr const char* kOldMuted = "Muted";

  // Reads everything from `store`. A sound setting never stored there is taken,
  // once, from an old mute switch in `progress` (and written to `store`). A
  // stored value other than 0 or 1 is ignored, with one line in *problems
  // naming the key and the value.
  void Load(engine::Prefs& store, engine::Prefs* progress, std::vector<std::string>* problems);

  bool sound() const { return sound_; }
  bool vibration() const { return vibration_; }
  // Unset until the player chooses: the scene's own choice stands till then.
  std::optional<bool> joystick() const { return joystick_; }
  bool Seen(Hint h) const;

  // Each change is written to the store at once.
  void SetSound(bool on);
  void SetVibration(bool on);
  void SetJoystick(bool on);
  void MarkSeen(Hint h);

 private:
  void Write(const char* key, bool on);
  engine::Prefs* store_ = nullptr;
  bool sound_ = true;
  bool vibration_ = true;
  std::optional<bool> joystick_;
  bool seen_[3] = {false, false, false};
};

// Where the settings file lives natively: beside the progress store at
// `progressPath`, named settings.db (settings-view.db should the progress
// store itself be called settings.db).
std::string SettingsPathBeside(const std::string& progressPath);

}  // namespace view
