// Registers the game's component types with the engine, for scene files and copies.
#pragma once

namespace game {

void RegisterComponents();

}  // namespace game
