// Keeps the town populated: places every group of humans at start, replaces
// each caught human at once in its group, opens the gates the saved level has
// reached, and answers which gate is the current one.
#pragma once

#include <vector>

#include "engine/Component.h"
#include "engine/Transform.h"

namespace game {

class Death;
class EnemyController;
class ExperienceManager;
class Level;
class PatrolPoint;

class LevelManager final : public engine::Component {
  SR_COMPONENT(LevelManager)

 public:
  static constexpr int kGroupCount = 11;
  // Humans one group may keep: room for the benchmark towns of 10,000 humans
  // (their largest group keeps about 1,600), few enough that a whole town of
  // full groups stays within a phone's memory.
  static constexpr int kMaxGroupCount = 2000;

  // The single manager of the scene.
  static LevelManager* instance;

  engine::Transform* soulHouse = nullptr;
  std::vector<Level*> levels;
  std::vector<PatrolPoint*> patrolPoints;
  Death* death = nullptr;
  ExperienceManager* experienceManager = nullptr;
  std::vector<EnemyController*> level0Enemies, level1Enemies, level2Enemies, level3Enemies, level4Enemies;
  std::vector<EnemyController*> level0InGame1, level0InGame2, level0InGame3, level1InGame1, level1InGame2,
      level1InGame3, level2InGame1, level3InGame1, level3InGame2, level4InGam1, level4InGame2;
  std::vector<engine::Transform*> spawnPoints01, spawnPoints02, spawnPoints03, spawnPoints11, spawnPoints12,
      spawnPoints13, spawnPoints21, spawnPoints31, spawnPoints32, spawnPoints41, spawnPoints42;
  int level01 = 0, level02 = 0, level03 = 0, level11 = 0, level12 = 0, level13 = 0, level21 = 0, level31 = 0,
      level32 = 0, level41 = 0, level42 = 0;

  ~LevelManager() override;
  void Fields(engine::FieldVisitor& v) override;
  std::string Validate() const override;
  void Awake() override;
  void Start() override;

  engine::Transform* GetSoulHouse() const { return soulHouse; }
  // The current gate: the one at the reaper's level, or the last one.
  Level* GetLevel() const;
  void CheckLevel();
  void SpawnLevelEnemies();
  void RemoveEnemy(EnemyController* enemy);
  void SpawnInGameEnemy(EnemyController* enemy);

  // One population group, in the fixed group order.
  struct Group {
    const char* name;
    int* count;
    std::vector<engine::Transform*>* spawnPoints;
    std::vector<EnemyController*>* templates;
    size_t templateSlot;
    size_t patrolIndex;
    std::vector<EnemyController*>* inGame;
    const char* countField;
    const char* spawnField;
    const char* templateField;
  };
  Group group(int i) const;

  int placedCount() const { return placed_; }
  int removedCount() const { return removed_; }
  // The farthest any removed human ever was from the reaper's entrance once attached to it.
  float worstCaptureDistance() const { return worstCaptureDistance_; }

 private:
  void Place(const Group& g);
  int placed_ = 0;
  int removed_ = 0;
  float worstCaptureDistance_ = 0.0f;
};

}  // namespace game
