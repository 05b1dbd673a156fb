#include "game/economy/ExperienceManager.h"

#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "game/economy/PrefsKeys.h"

namespace game {

void ExperienceManager::Awake() {
  engine::Prefs& prefs = scene().prefs();
  experience = LoadOrInitFloat(prefs, keys::kExperience, 0.0f);
  reqExp = LoadOrInitFloat(prefs, keys::kReqExp, keys::kDefaultReqExp);
}

void ExperienceManager::Update() {
  // Debug shortcut: each press of L adds 1000.
  if (scene().input().GetKeyDown(engine::Key::L)) AddExp(1000.0f);
}

void ExperienceManager::AddExp(float amount) {
  experience += amount;
  OnExpChangedEvent.Raise();
  SaveExp();
}

void ExperienceManager::SpendExp(float amount) {
  experience -= amount;
  OnExpChangedEvent.Raise();
  SaveExp();
}

void ExperienceManager::SaveExp() { scene().prefs().SetFloat(keys::kExperience, experience); }

}  // namespace game
