// The player's sound setting: muted or not, kept as a preference of its own and
// flipped by a HUD button. The view reads `muted`; the game itself makes no sound.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Label.h"

namespace game {

class AudioSettings : public engine::Component {
  SR_COMPONENT(AudioSettings)

 public:
  engine::Label* label = nullptr;  // the button's text
  std::string onText = "SOUND ON";
  std::string offText = "SOUND OFF";
  bool muted = false;

  void Fields(engine::FieldVisitor& v) override;
  void Awake() override;
  void Start() override;
  bool HasAction(const std::string& name) const override { return name == "ToggleMute"; }
  void RunAction(const std::string& name) override {
    if (name == "ToggleMute") ToggleMute();
  }

  void ToggleMute();

 private:
  void UpdateLabel();
};

}  // namespace game
