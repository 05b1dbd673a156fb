// Registers the game's component types with the engine, for scene files and copies.
#pragma once

#include <string>
#include <vector>

namespace game {

void RegisterComponents();

// The components a scene must hold to be played: the reaper, the soul house,
// the population, the upgrades and the screens. What they refer to is required
// through their own fields.
std::vector<std::string> RequiredComponents();

}  // namespace game
