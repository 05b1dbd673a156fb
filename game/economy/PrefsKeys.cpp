/*
 * Reads saved numbers and stores the default for a missing key, so the key exists from the first
 * read on.
 */
#include "game/economy/PrefsKeys.h"

#include "engine/Prefs.h"

namespace game {

float LoadOrInitFloat(engine::Prefs& prefs, const char* key, float defaultValue) {
  if (prefs.HasKey(key)) return prefs.GetFloat(key, defaultValue);
  prefs.SetFloat(key, defaultValue);
  return defaultValue;
}

int LoadOrInitInt(engine::Prefs& prefs, const char* key, int defaultValue) {
  if (prefs.HasKey(key)) return prefs.GetInt(key, defaultValue);
  prefs.SetInt(key, defaultValue);
  return defaultValue;
}

}  // namespace game
