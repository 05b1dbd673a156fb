// Saved progress in the browser: the page's localStorage, written at once on
// every set, so a reload or a closed tab loses nothing. Kinds are kept apart
// by the stored text ("i:3", "f:12.8" as the float's exact bits).
#pragma once

#include <memory>

#include "engine/Prefs.h"

namespace engine {

// Null outside a browser build. Keys are kept under `space`, so two stores
// (the progress and the player's settings) share localStorage apart.
std::unique_ptr<Prefs> OpenWebPrefs(const char* space = "soulrope:");

}  // namespace engine
