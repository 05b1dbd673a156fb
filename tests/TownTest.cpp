// The town that ships with the game: its population, gates, upgrade tables and
// human stats are authored data, so these checks guard the numbers and the
// layout against edits that would leave an area empty, a gate out of order or
// the soul house out of reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/NavGrid.h"
#include "app/Session.h"
#include "engine/Collider.h"
#include "engine/Physics.h"
#include "game/economy/UpgradeManager.h"
#include "game/economy/UpgradesSO.h"
#include "game/humans/Catchable.h"
#include "game/humans/EnemyController.h"
#include "game/humans/PatrolPoint.h"
#include "game/levels/Level.h"
#include "game/levels/LevelManager.h"
#include "game/player/Controller.h"
#include "game/player/Death.h"
#include "tests/TestScene.h"

namespace town_test {

using engine::Vec3;
using game::LevelManager;

constexpr int kAreas = 5;

std::string ReadTown() {
  std::ifstream in(app::DefaultScenePath());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class Town : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string text = ReadTown();
    ASSERT_FALSE(text.empty()) << "cannot read " << app::DefaultScenePath();
    ASSERT_TRUE(t.Load(text));
    lm = LevelManager::instance;
    ASSERT_NE(lm, nullptr);
    death = lm->death;
    ASSERT_NE(death, nullptr);
  }

  // The area a group lives in: the first digit of its name.
  static int AreaOf(const LevelManager::Group& g) { return g.name[0] - '0'; }

  game::PatrolPoint* PatrolOf(const LevelManager::Group& g) const {
    return g.patrolIndex < lm->patrolPoints.size() ? lm->patrolPoints[g.patrolIndex] : nullptr;
  }

  test::TestScene t;
  LevelManager* lm = nullptr;
  game::Death* death = nullptr;
};

TEST_F(Town, EveryGroupHasHumansATemplateAndSpawnPointsInsideItsPatrolSquare) {
  const engine::LayerMask walls = t.scene->physics().GetMask({"Wall"});
  ASSERT_GE(lm->patrolPoints.size(), static_cast<size_t>(LevelManager::kGroupCount));
  for (int i = 0; i < LevelManager::kGroupCount; ++i) {
    LevelManager::Group g = lm->group(i);
    SCOPED_TRACE(std::string("group ") + g.name);
    EXPECT_GT(*g.count, 0);
    ASSERT_FALSE(g.spawnPoints->empty());
    ASSERT_GT(g.templates->size(), g.templateSlot);
    game::EnemyController* tpl = (*g.templates)[g.templateSlot];
    ASSERT_NE(tpl, nullptr);
    game::PatrolPoint* patrol = PatrolOf(g);
    ASSERT_NE(patrol, nullptr);
    // A copy placed over a house or a tree would start stuck inside it.
    auto* body = tpl->gameObject()->GetComponent<engine::Collider>();
    ASSERT_NE(body, nullptr);
    const float footprint = body->radius * tpl->transform().lossyScale().x;

    const Vec3 c = patrol->transform().position();
    const float r = patrol->GetRadius();
    EXPECT_GT(r, 0.0f);
    for (size_t k = 0; k < g.spawnPoints->size(); ++k) {
      engine::Transform* sp = (*g.spawnPoints)[k];
      ASSERT_NE(sp, nullptr);
      const Vec3 p = sp->position();
      SCOPED_TRACE("spawn point " + std::to_string(k));
      EXPECT_LE(std::fabs(p.x - c.x), r);
      EXPECT_LE(std::fabs(p.z - c.z), r);
      std::vector<engine::Collider*> hits;
      t.scene->physics().OverlapSphere(p, footprint, walls, hits);
      EXPECT_TRUE(hits.empty()) << "overlaps " << hits.front()->gameObject()->name();
    }
  }
}

TEST_F(Town, GatesAreInLevelOrderWithRisingRequirements) {
  ASSERT_EQ(lm->levels.size(), static_cast<size_t>(kAreas - 1));
  float previous = 0.0f;
  for (size_t i = 0; i < lm->levels.size(); ++i) {
    SCOPED_TRACE("gate " + std::to_string(i));
    game::Level* gate = lm->levels[i];
    ASSERT_NE(gate, nullptr);
    // The start-up unlock compares this with the saved level; the level-up
    // opens the gate by its place in the list. Both must agree.
    EXPECT_EQ(gate->GetLevel(), static_cast<int>(i) + 1);
    EXPECT_GT(gate->GetNextReqExp(), previous);
    previous = gate->GetNextReqExp();
    EXPECT_FALSE(gate->IsOpen()) << "a fresh game starts with every gate locked";
  }
}

// Row 0 of every table is in force on a fresh game, so the reaper's stats
// right after loading also show that each table is wired to its own stat.
TEST_F(Town, UpgradeTablesRiseInPriceAndHoldValuesInTheirStatsUnits) {
  auto* controller = death->gameObject()->GetComponent<game::Controller>();
  ASSERT_NE(controller, nullptr);
  struct Case {
    const char* table;
    float min;       // lowest sensible value
    bool minIncluded;
    bool whole;      // counted in whole units
    std::function<float()> reaperStat;
  } cases[] = {
      {"Data/CapacityTable", 1.0f, true, true, [&] { return death->GetMaxCapacity(); }},
      {"Data/MovementTable", 0.0f, false, false, [&] { return controller->speed; }},
      {"Data/RadiusTable", 0.0f, false, false, [&] { return death->GetDetectRadius(); }},
      {"Data/CatchingSpeedTable", 0.0f, false, false, [&] { return death->catchingSpeed; }},
      {"Data/RopeTable", 1.0f, true, true, [&] { return death->maxCatchingRopes; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    auto* so = t.Get<game::UpgradesSO>(c.table);
    ASSERT_NE(so, nullptr);
    const std::vector<game::Upgrade>& rows = so->upgrades;
    EXPECT_GE(rows.size(), 10u);
    EXPECT_LE(rows.size(), 20u);
    ASSERT_FALSE(rows.empty());
    EXPECT_FLOAT_EQ(c.reaperStat(), rows[0].value);
    for (size_t i = 0; i < rows.size(); ++i) {
      SCOPED_TRACE("row " + std::to_string(i));
      const game::Upgrade& row = rows[i];
      if (c.minIncluded) {
        EXPECT_GE(row.value, c.min);
      } else {
        EXPECT_GT(row.value, c.min);
      }
      if (c.whole) {
        EXPECT_EQ(row.value, std::round(row.value));
      }
      if (i == 0) {
        EXPECT_GT(row.cost, 0.0f);
        continue;
      }
      EXPECT_GT(row.cost, rows[i - 1].cost);
      EXPECT_GE(row.value, rows[i - 1].value);
    }
  }
}

// Further out, humans take longer to catch and are worth more.
TEST_F(Town, HumansAreWorthMoreAndHarderToCatchFurtherOut) {
  const std::vector<game::EnemyController*>* perArea[kAreas] = {&lm->level0Enemies, &lm->level1Enemies,
                                                                &lm->level2Enemies, &lm->level3Enemies,
                                                                &lm->level4Enemies};
  struct Stat {
    const char* name;
    float (*of)(const game::Catchable&);
  } stats[] = {
      {"catchTimer", [](const game::Catchable& c) { return c.GetCatchTimer(); }},
      {"soul", [](const game::Catchable& c) { return c.GetSoul(); }},
      {"experience", [](const game::Catchable& c) { return c.GetExperience(); }},
      {"capacity", [](const game::Catchable& c) { return static_cast<float>(c.GetCapacity()); }},
  };
  for (const Stat& s : stats) {
    SCOPED_TRACE(s.name);
    float mean[kAreas];
    for (int a = 0; a < kAreas; ++a) {
      float sum = 0.0f;
      int n = 0;
      for (game::EnemyController* e : *perArea[a]) {
        ASSERT_NE(e, nullptr);
        ASSERT_NE(e->GetCatchable(), nullptr);
        sum += s.of(*e->GetCatchable());
        ++n;
      }
      ASSERT_GT(n, 0) << "area " << a << " has no templates";
      mean[a] = sum / static_cast<float>(n);
      EXPECT_GT(mean[a], 0.0f) << "area " << a;
      if (a > 0) {
        EXPECT_GE(mean[a], mean[a - 1]) << "area " << a;
      }
    }
    EXPECT_GT(mean[kAreas - 1], mean[0]);
  }
}

// The walls, houses and trees as the reaper's body sees them: each area is
// sealed while its gate is locked and joins the soul house's streets when it opens.
TEST_F(Town, EachGateJoinsItsAreaToTheSoulHouse) {
  auto* body = death->gameObject()->GetComponent<engine::Collider>();
  ASSERT_NE(body, nullptr);
  engine::Transform* house = lm->GetSoulHouse();
  ASSERT_NE(house, nullptr);
  const engine::LayerMask walls = t.scene->physics().GetMask({"Wall"});
  app::NavGrid grid;

  // Every region a group's patrol point and spawn points lie in, per area.
  auto regionsOfArea = [&](int area) {
    std::set<int> out;
    for (int i = 0; i < LevelManager::kGroupCount; ++i) {
      LevelManager::Group g = lm->group(i);
      if (AreaOf(g) != area) continue;
      if (game::PatrolPoint* p = PatrolOf(g)) out.insert(grid.Region(p->transform().position()));
      for (engine::Transform* sp : *g.spawnPoints)
        if (sp) out.insert(grid.Region(sp->position()));
    }
    return out;
  };

  // A corner of the ground beyond the outer walls: no area may lead there.
  engine::GameObject* ground = t.Find("Ground");
  ASSERT_NE(ground, nullptr);
  const Vec3 g = ground->transform().position(), gs = ground->transform().lossyScale();
  const Vec3 beyond{g.x + gs.x / 2 - 1.0f, 0.0f, g.z + gs.z / 2 - 1.0f};

  grid.Build(*t.scene, walls, body->radius);
  const int home = grid.Region(house->position());
  const int outside = grid.Region(beyond);
  ASSERT_GE(home, 0);
  ASSERT_GE(outside, 0);
  EXPECT_EQ(grid.Region(death->transform().position()), home) << "the reaper starts in the soul house's area";
  std::set<int> seen = {home, outside};
  EXPECT_EQ(seen.size(), 2u) << "the soul house's area is open to the outside";
  EXPECT_EQ(regionsOfArea(0), std::set<int>{home});
  for (int a = 1; a < kAreas; ++a) {
    SCOPED_TRACE("locked, area " + std::to_string(a));
    std::set<int> r = regionsOfArea(a);
    ASSERT_EQ(r.size(), 1u) << "the area's groups stand in more than one walled-off part";
    EXPECT_GE(*r.begin(), 0);
    EXPECT_TRUE(seen.insert(*r.begin()).second) << "area shares its streets with another area";
  }

  // Opening gate i (as the start-up unlock does) must open area i + 1, and no other.
  for (size_t i = 0; i < lm->levels.size(); ++i) {
    lm->levels[i]->UnlockLevel(99);
    ASSERT_TRUE(lm->levels[i]->IsOpen());
    grid.Build(*t.scene, walls, body->radius);
    const int homeNow = grid.Region(house->position());
    EXPECT_NE(homeNow, grid.Region(beyond)) << "an open gate leads out of the town";
    for (int a = 1; a < kAreas; ++a) {
      SCOPED_TRACE("gates 0.." + std::to_string(i) + " open, area " + std::to_string(a));
      const bool open = a <= static_cast<int>(i) + 1;
      EXPECT_EQ(regionsOfArea(a) == std::set<int>{homeNow}, open);
    }
  }
}

// Ropes reach through walls: a human behind a locked gate must stand farther
// from every spot the reaper can walk to than the largest radius the radius
// table sells, plus the human's own body, which the detection query sees.
// Checked at every level short of the last gate, with the gates as that
// level has them, over the whole patrol square (a human can stand in its
// corners) and the spawn points.
TEST_F(Town, NoHumanBehindALockedGateIsWithinReachOfTheReaper) {
  auto* body = death->gameObject()->GetComponent<engine::Collider>();
  ASSERT_NE(body, nullptr);
  auto* upgrades = t.scene->FindComponent<game::UpgradeManager>();
  ASSERT_NE(upgrades, nullptr);
  const game::UpgradesSO* radii = upgrades->radiusTable();
  ASSERT_NE(radii, nullptr);
  ASSERT_FALSE(radii->upgrades.empty());
  float radius = death->GetDetectRadius();
  for (const game::Upgrade& row : radii->upgrades) radius = std::max(radius, row.value);
  engine::Transform* house = lm->GetSoulHouse();
  ASSERT_NE(house, nullptr);
  const engine::LayerMask walls = t.scene->physics().GetMask({"Wall"});

  // The grid knows walkable cells, not points: a walkable spot can lie up to
  // a cell's diagonal nearer than the cells found, so that much is added.
  constexpr float kCell = 0.5f;
  const float slack = kCell * std::sqrt(2.0f);
  app::NavGrid grid;
  for (size_t level = 0; level < lm->levels.size(); ++level) {
    grid.Build(*t.scene, walls, body->radius, kCell);
    const int home = grid.Region(house->position());
    ASSERT_GE(home, 0);
    for (int i = 0; i < LevelManager::kGroupCount; ++i) {
      LevelManager::Group g = lm->group(i);
      if (AreaOf(g) <= static_cast<int>(level)) continue;
      SCOPED_TRACE(testing::Message() << "level " << level << ", group " << g.name);
      game::PatrolPoint* patrol = PatrolOf(g);
      ASSERT_NE(patrol, nullptr);
      ASSERT_GT(g.templates->size(), g.templateSlot);
      game::EnemyController* tpl = (*g.templates)[g.templateSlot];
      ASSERT_NE(tpl, nullptr);
      auto* human = tpl->gameObject()->GetComponent<engine::Collider>();
      ASSERT_NE(human, nullptr);
      const Vec3 scale = tpl->transform().lossyScale();
      const float reach = radius + human->radius * std::max(std::fabs(scale.x), std::fabs(scale.z));

      // Where the group's humans can stand.
      const Vec3 c = patrol->transform().position();
      const float r = patrol->GetRadius();
      float lo[2] = {c.x - r, c.z - r}, hi[2] = {c.x + r, c.z + r};
      for (engine::Transform* sp : *g.spawnPoints) {
        ASSERT_NE(sp, nullptr);
        const Vec3 p = sp->position();
        lo[0] = std::min(lo[0], p.x), lo[1] = std::min(lo[1], p.z);
        hi[0] = std::max(hi[0], p.x), hi[1] = std::max(hi[1], p.z);
      }
      auto awayFromHumans = [&](float x, float z) {
        const float dx = std::max({lo[0] - x, 0.0f, x - hi[0]}), dz = std::max({lo[1] - z, 0.0f, z - hi[1]});
        return std::sqrt(dx * dx + dz * dz);
      };
      const float limit = reach + slack;
      float nearest = 1e9f;
      Vec3 at{};
      for (float x = lo[0] - limit; x <= hi[0] + limit; x += kCell / 2)
        for (float z = lo[1] - limit; z <= hi[1] + limit; z += kCell / 2) {
          const Vec3 q{x, 0.0f, z};
          const float d = awayFromHumans(x, z);
          if (d < nearest && grid.Walkable(q) && grid.Region(q) == home) nearest = d, at = q;
        }
      EXPECT_GT(nearest, limit) << "the reaper can stand at (" << at.x << ", " << at.z << "), " << nearest
                                << " from where these humans stand; the radius reaches " << reach;
    }
    // The next level opens the next gate.
    lm->levels[level]->UnlockLevel(99);
  }
}

}  // namespace town_test
