// Checksums of the game state, one per named part, so a replay that stops
// matching can say which part of the game went another way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/Object.h"

namespace game {
class CameraManager;
class Controller;
class CurrencyManager;
class Death;
class ExperienceManager;
class UpgradeManager;
}  // namespace game

namespace app {

class Session;

// The parts, in the order of StateChecksums::Take.
const std::vector<std::string>& ChecksumFields();

// Takes the checksums of one session; finds the components it reads once.
class StateChecksums {
 public:
  explicit StateChecksums(Session& session);
  std::vector<uint32_t> Take();

 private:
  Session& session_;
  engine::WeakRef<game::Controller> controller_;
  engine::WeakRef<game::Death> death_;
  engine::WeakRef<game::CurrencyManager> currency_;
  engine::WeakRef<game::ExperienceManager> experience_;
  engine::WeakRef<game::UpgradeManager> upgrades_;
  engine::WeakRef<game::CameraManager> camera_;
};

}  // namespace app
