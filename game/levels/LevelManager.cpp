/*
 * Keeps each group of humans at its set count and opens the gates as the reaper advances. Awake
 * claims the single instance; Start then opens the gates already earned, listens for the reaper's
 * door event and fills the groups. From there captures drive it: a caught human's event first
 * takes it off its group's list, then tops up the groups that are short. The table in group() ties
 * each count to its spawn points, templates, patrol point and list, and the checking, placing and
 * removing code all go through it.
 */
#include "game/levels/LevelManager.h"

#include <algorithm>
#include <string>

#include "engine/Scene.h"
#include "game/economy/ExperienceManager.h"
#include "game/humans/EnemyController.h"
#include "game/humans/PatrolPoint.h"
#include "game/levels/Level.h"
#include "game/player/Death.h"

namespace game {

LevelManager* LevelManager::instance = nullptr;

// A duplicate turned away in Awake also ends here, and must not clear the pointer to the manager
// that stayed.
LevelManager::~LevelManager() {
  if (instance == this) instance = nullptr;
}

// Built anew on each call, but it points into this object's own fields, so a push or erase through
// inGame changes the real list. The const_cast lets the const Validate use the same table. Groups
// of one area share a template list and differ by slot: group 13 takes slot 2 of level1Enemies and
// patrol point 5.
LevelManager::Group LevelManager::group(int i) const {
  auto* self = const_cast<LevelManager*>(this);
  switch (i) {
    case 0: return {"01", &self->level01, &self->spawnPoints01, &self->level0Enemies, 0, 0, &self->level0InGame1, "level01", "spawnPoints01", "level0Enemies"};
    case 1: return {"02", &self->level02, &self->spawnPoints02, &self->level0Enemies, 1, 1, &self->level0InGame2, "level02", "spawnPoints02", "level0Enemies"};
    case 2: return {"03", &self->level03, &self->spawnPoints03, &self->level0Enemies, 2, 2, &self->level0InGame3, "level03", "spawnPoints03", "level0Enemies"};
    case 3: return {"11", &self->level11, &self->spawnPoints11, &self->level1Enemies, 0, 3, &self->level1InGame1, "level11", "spawnPoints11", "level1Enemies"};
    case 4: return {"12", &self->level12, &self->spawnPoints12, &self->level1Enemies, 1, 4, &self->level1InGame2, "level12", "spawnPoints12", "level1Enemies"};
    case 5: return {"13", &self->level13, &self->spawnPoints13, &self->level1Enemies, 2, 5, &self->level1InGame3, "level13", "spawnPoints13", "level1Enemies"};
    case 6: return {"21", &self->level21, &self->spawnPoints21, &self->level2Enemies, 0, 6, &self->level2InGame1, "level21", "spawnPoints21", "level2Enemies"};
    case 7: return {"31", &self->level31, &self->spawnPoints31, &self->level3Enemies, 0, 7, &self->level3InGame1, "level31", "spawnPoints31", "level3Enemies"};
    case 8: return {"32", &self->level32, &self->spawnPoints32, &self->level3Enemies, 1, 8, &self->level3InGame2, "level32", "spawnPoints32", "level3Enemies"};
    case 9: return {"41", &self->level41, &self->spawnPoints41, &self->level4Enemies, 0, 9, &self->level4InGam1, "level41", "spawnPoints41", "level4Enemies"};
    // Index 10 lands here, as would any index outside 0 to 9, so callers must stay below
    // kGroupCount.
    default: return {"42", &self->level42, &self->spawnPoints42, &self->level4Enemies, 1, 10, &self->level4InGame2, "level42", "spawnPoints42", "level4Enemies"};
  }
}

void LevelManager::Fields(engine::FieldVisitor& v) {
  v("soulHouse", soulHouse, engine::kRequired);
  v("levels", levels);
  v("patrolPoints", patrolPoints);
  v("death", death);
  v("experienceManager", experienceManager);
  v("level0Enemies", level0Enemies);
  v("level1Enemies", level1Enemies);
  v("level2Enemies", level2Enemies);
  v("level3Enemies", level3Enemies);
  v("level4Enemies", level4Enemies);
  v("spawnPoints01", spawnPoints01);
  v("spawnPoints02", spawnPoints02);
  v("spawnPoints03", spawnPoints03);
  v("spawnPoints11", spawnPoints11);
  v("spawnPoints12", spawnPoints12);
  v("spawnPoints13", spawnPoints13);
  v("spawnPoints21", spawnPoints21);
  v("spawnPoints31", spawnPoints31);
  v("spawnPoints32", spawnPoints32);
  v("spawnPoints41", spawnPoints41);
  v("spawnPoints42", spawnPoints42);
  v("level01", level01, engine::AtMost(kMaxGroupCount));
  v("level02", level02, engine::AtMost(kMaxGroupCount));
  v("level03", level03, engine::AtMost(kMaxGroupCount));
  v("level11", level11, engine::AtMost(kMaxGroupCount));
  v("level12", level12, engine::AtMost(kMaxGroupCount));
  v("level13", level13, engine::AtMost(kMaxGroupCount));
  v("level21", level21, engine::AtMost(kMaxGroupCount));
  v("level31", level31, engine::AtMost(kMaxGroupCount));
  v("level32", level32, engine::AtMost(kMaxGroupCount));
  v("level41", level41, engine::AtMost(kMaxGroupCount));
  v("level42", level42, engine::AtMost(kMaxGroupCount));
}

// The town cannot be populated from data that breaks these; say which group
// and field before the game starts rather than fail at placement.
std::string LevelManager::Validate() const {
  // Only the first problem found is returned; empty text means there is none.
  if (!death) return "death: the reaper is needed";
  if (levels.empty()) return "levels: at least one gate is needed";
  for (size_t i = 0; i < levels.size(); ++i)
    if (!levels[i]) return "levels: entry " + std::to_string(i) + " is empty";
  // Asked for even when some groups are empty, because each group's patrol index is fixed in the
  // table.
  if (patrolPoints.size() < kGroupCount)
    return "patrolPoints: one patrol point per group is needed (" + std::to_string(kGroupCount) + "), found " +
           std::to_string(patrolPoints.size());
  for (size_t i = 0; i < patrolPoints.size(); ++i)
    if (!patrolPoints[i]) return "patrolPoints: entry " + std::to_string(i) + " is empty";
  for (int i = 0; i < kGroupCount; ++i) {
    Group g = group(i);
    // A count of zero or less places nobody, so missing spawn points or templates do not matter
    // for that group.
    if (*g.count <= 0) continue;
    std::string which = "group " + std::string(g.name) + " keeps " + std::to_string(*g.count) + " humans";
    if (g.spawnPoints->empty()) return std::string(g.spawnField) + ": " + which + " but has no spawn points";
    for (engine::Transform* t : *g.spawnPoints)
      if (!t) return std::string(g.spawnField) + ": " + which + " and has an empty spawn point";
    // The size is tested first, so the slot is never read past the end of the list.
    if (g.templates->size() <= g.templateSlot || !(*g.templates)[g.templateSlot])
      return std::string(g.templateField) + ": " + which + " but has no template at position " +
             std::to_string(g.templateSlot);
  }
  return {};
}

void LevelManager::Awake() {
  if (instance && instance != this) {
    scene().Destroy(this);
    return;
  }
  instance = this;
}

// A manager that lost out in Awake must stop here, or the town would be filled twice and each door
// event handled twice.
void LevelManager::Start() {
  if (instance != this) return;
  if (death) {
    death->OnDoorOpen.Subscribe(this, &LevelManager::CheckLevel);
    // Gates within the reaper's starting level open without the swing; the others are left as they
    // are.
    for (Level* gate : levels)
      if (gate) gate->UnlockLevel(death->level);
  }
  SpawnLevelEnemies();
}

Level* LevelManager::GetLevel() const {
  if (levels.empty() || !death) return nullptr;
  // The negative case is cut off before the cast, which would turn -1 into a huge index and pick
  // the last gate. Levels past the end do give the last gate: with 3 gates, level 7 gives index 2.
  size_t L = static_cast<size_t>(std::max(0, death->level));
  return levels[std::min(L, levels.size() - 1)];
}

void LevelManager::CheckLevel() {
  // Raised before the reaper's level rises: this is still the old level.
  if (!death) return;
  int L = death->level;
  // The gate is chosen by its place in the list, not by its own level field. Unlike GetLevel, a
  // level past the last gate opens nothing.
  if (L >= 0 && static_cast<size_t>(L) < levels.size() && levels[L]) levels[L]->NewLevel();
}

// Adds one human to the group at a random spawn point, or quietly does nothing when the group's
// data is incomplete.
void LevelManager::Place(const Group& g) {
  if (g.spawnPoints->empty() || g.templates->size() <= g.templateSlot || patrolPoints.size() <= g.patrolIndex) return;
  EnemyController* tmpl = (*g.templates)[g.templateSlot];
  PatrolPoint* patrol = patrolPoints[g.patrolIndex];
  if (!tmpl || !patrol) return;
  int k = scene().random().Range(0, static_cast<int>(g.spawnPoints->size()));
  engine::Transform* at = (*g.spawnPoints)[k];
  EnemyController* copy = scene().Instantiate(tmpl, at->position(), engine::Quat::Identity());
  if (!copy) return;
  g.inGame->push_back(copy);
  // The order matters: removal has to run before the refill, which would otherwise find the list
  // still full and place no replacement.
  copy->OnCatchEvent.Subscribe(this, &LevelManager::RemoveEnemy);
  copy->OnCatchEvent.Subscribe(this, &LevelManager::SpawnInGameEnemy);
  // The patrol point's position is copied here, so moving the point later does not move the
  // human's square. A radius left at 0 would pin the human to a single spot.
  copy->SetPatrolStats(&patrol->transform(), patrol->GetRadius());
  ++placed_;
}

// Places the full count without looking at who is already there, so a second call would double the
// groups.
void LevelManager::SpawnLevelEnemies() {
  for (int i = 0; i < kGroupCount; ++i) {
    Group g = group(i);
    for (int n = 0; n < *g.count; ++n) Place(g);
  }
}

void LevelManager::RemoveEnemy(EnemyController* enemy) {
  for (int i = 0; i < kGroupCount; ++i) {
    std::vector<EnemyController*>& list = *group(i).inGame;
    auto it = std::find(list.begin(), list.end(), enemy);
    if (it == list.end()) continue;
    list.erase(it);
    // Read before the human is destroyed. Its capture routine raised this event and still has
    // CatchEnd to call afterwards, so the object has to outlast this handler.
    worstCaptureDistance_ = std::max(worstCaptureDistance_, enemy->worstEntranceDistance());
    scene().Destroy(enemy->gameObject());
    ++removed_;
  }
}

// Goes over every group, not just that of the caught human, and adds at most one to each: a group
// of 5 down to 4 is full again, while one down to 3 needs another capture. A placement that failed
// is thus tried again at the next capture.
void LevelManager::SpawnInGameEnemy(EnemyController*) {
  for (int i = 0; i < kGroupCount; ++i) {
    Group g = group(i);
    if (static_cast<int>(g.inGame->size()) < *g.count) Place(g);
  }
}

}  // namespace game
