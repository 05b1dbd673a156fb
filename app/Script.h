// Scripted player input for headless runs: the stick and keys over game time.
#pragma once

#include <vector>

#include "app/Options.h"
#include "engine/Joystick.h"
#include "engine/Object.h"
#include "engine/Scene.h"

namespace app {

class Session;

// False with *error set (one line naming the option) when a --click names no
// object of the loaded scene, or an object that is not a button.
bool CheckClickTargets(const std::vector<ClickStep>& clicks, engine::Scene& scene, std::string* error);

class Script {
 public:
  Script(std::vector<StickStep> stick, std::vector<KeyStep> keys, std::vector<ClickStep> clicks = {})
      : stick_(std::move(stick)), keys_(std::move(keys)), clicks_(std::move(clicks)) {}

  // Applies the input due at the session's current game time, as a player's
  // finger and keyboard would before the next frame.
  void Apply(Session& session);

  // Taps that found no pressable button, as "PATH@T: why" lines.
  const std::vector<std::string>& missedClicks() const { return missed_; }

 private:
  std::vector<StickStep> stick_;
  std::vector<KeyStep> keys_;
  std::vector<ClickStep> clicks_;
  size_t nextClick_ = 0;
  std::vector<engine::Key> held_;
  std::vector<std::string> missed_;
  std::vector<engine::WeakRef<engine::Joystick>> joysticks_;
  bool joysticksFound_ = false;
};

}  // namespace app
