// Scripted player input for headless runs: the stick and keys over game time.
#pragma once

#include <vector>

#include "app/Options.h"
#include "engine/Scene.h"

namespace app {

class Script {
 public:
  Script(std::vector<StickStep> stick, std::vector<KeyStep> keys) : stick_(std::move(stick)), keys_(std::move(keys)) {}

  // Applies the input due at the scene's current game time, as a player's
  // finger and keyboard would before the next frame.
  void Apply(engine::Scene& scene);

 private:
  std::vector<StickStep> stick_;
  std::vector<KeyStep> keys_;
  std::vector<engine::Key> held_;
};

}  // namespace app
