/*
 * Holds the experience total and works out the total needed for the next level. Changes update the
 * value, raise the event and then save, so listeners read the new total. NextLevelExp is static
 * and depends only on the gates and level passed in.
 */
#include "game/economy/ExperienceManager.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "game/economy/PrefsKeys.h"
#include "game/levels/Level.h"
#include "game/levels/LevelManager.h"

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

std::optional<float> ExperienceManager::NextLevelExp(const LevelManager* levels, int level) {
  if (!levels || levels->levels.empty()) return std::nullopt;
  const std::vector<Level*>& gates = levels->levels;
  const int64_t n = static_cast<int64_t>(gates.size());
  // A negative level is treated as level 0 and reads the first gate.
  const int64_t L = std::max<int64_t>(level, 0);
  const Level* gate = gates[static_cast<size_t>(std::min(L, n - 1))];
  if (!gate) return std::nullopt;
  // With three gates, levels 0 to 2 use their own gate. If the last one asks 9000, level 3 needs
  // 59000 and level 5 needs 159000.
  if (L < n) return gate->GetNextReqExp();
  // Without the steps every catch past the last gate would be a level-up.
  const int64_t past = L - n + 1;
  return static_cast<float>(static_cast<double>(gate->GetNextReqExp()) +
                            static_cast<double>(kPastLastGateStep) * static_cast<double>(past));
}

void ExperienceManager::SaveExp() { scene().prefs().SetFloat(keys::kExperience, experience); }

}  // namespace game
