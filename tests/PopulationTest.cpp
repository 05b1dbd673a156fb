// The town's population: every group placed at start, a caught human replaced
// at once in its own group, the single manager, the current gate, and the
// loader's word on population data it cannot use.
#include "game/levels/LevelManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/Object.h"
#include "game/humans/Catchable.h"
#include "tests/TownScene.h"

namespace population_test {

using engine::Vec3;
using towntest::json;
using towntest::kGroupName;
using towntest::kGroups;
using towntest::TownScene;

// Far from the reaper, every group on its own ground with its own patrol
// square. Group 02 keeps 8 humans on three points; 13 keeps none and has no
// points; 21's count is negative.
void Populate(TownScene& t) {
  // Group g stands around x = 20 + 10g, so group 02 (g = 1) gets points (30, 0, 3) and (31, 0,
  // -3), a patrol centre at (30, 0, 0) and a radius of 3.25. Centre and radius differ from group
  // to group, which lets ExpectPlaced notice a human set up with another group's values.
  for (int g = 0; g < kGroups; ++g) {
    towntest::GroupSpec& s = t.groups[g];
    const float x = 20.0f + 10.0f * g;
    s.count = 2;
    s.spawns = {{x, 0, 3}, {x + 1, 0, -3}};
    s.patrol = {x, 0, 0};
    s.radius = 3.0f + 0.25f * g;
  }
  t.groups[1].count = 8;
  t.groups[1].spawns.push_back({31, 0, 1});
  t.groups[5].count = 0;
  t.groups[5].spawns.clear();
  // Its two spawn points from the loop stay, so only the count keeps this group empty.
  t.groups[6].count = -1;
  // Placed humans keep the identity rotation until they walk.
  t.humanRotationSpeed = 0.0f;
}

// A negative count means no humans. Without the clamp, group 21's -1 would make TotalCount one too
// low.
int Expected(const TownScene& t, int g) { return std::max(0, t.groups[g].count); }
int TotalCount(const TownScene& t) {
  int n = 0;
  for (int g = 0; g < kGroups; ++g) n += Expected(t, g);
  return n;
}

// A freshly placed human: its group's template, on one of its group's points,
// with its group's patrol square.
void ExpectPlaced(TownScene& t, int g, game::EnemyController* h) {
  // The ASSERT below leaves only this helper, not the calling test; the trace tells which group a
  // failure belongs to.
  SCOPED_TRACE(std::string("group ") + kGroupName[g]);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->gameObject()->name(), std::string("H") + kGroupName[g]);
  EXPECT_EQ(h->transform().parent(), nullptr);
  // Valid only until the human first walks, so callers must check in the frame of placement.
  const Vec3 at = h->transform().position();
  const auto& spawns = t.groups[g].spawns;
  EXPECT_TRUE(std::find(spawns.begin(), spawns.end(), at) != spawns.end())
      << "at " << at.x << ", " << at.z << ": not one of the group's points";
  EXPECT_TRUE(h->transform().rotation() == engine::Quat::Identity());
  EXPECT_EQ(h->patrolTarget, t.PatrolAt(g));
  EXPECT_EQ(h->patrolRadius, t.groups[g].radius);
}

TEST(Population, EveryGroupHoldsItsCountFromTheStartWhateverTheLevel) {
  for (int saved : {0, 3}) {
    SCOPED_TRACE(testing::Message() << "saved level " << saved);
    TownScene t;
    Populate(t);
    // Set before Build, so the saved level is already there for whatever reads it during loading
    // or start.
    t.prefs.SetInt("CharLevel", saved);
    ASSERT_TRUE(t.Build());
    // Runs the starts without taking a step, so the humans still stand on their spawn points for
    // ExpectPlaced.
    t.scene->RunPendingStarts();
    for (int g = 0; g < kGroups; ++g) {
      ASSERT_EQ(static_cast<int>(t.InGame(g).size()), Expected(t, g)) << "group " << kGroupName[g];
      for (game::EnemyController* h : t.InGame(g)) ExpectPlaced(t, g, h);
    }
    // Counts across the whole scene, which also finds a human that is in no group's list.
    EXPECT_EQ(static_cast<int>(t.scene->FindComponents<game::EnemyController>().size()), TotalCount(t));
    EXPECT_EQ(t.manager->placedCount(), TotalCount(t));
    // Each placement draws its point anew.
    std::vector<Vec3> used;
    for (game::EnemyController* h : t.InGame(1))
      if (std::find(used.begin(), used.end(), h->transform().position()) == used.end())
        used.push_back(h->transform().position());
    // Eight humans share three points, so one draw reused for the whole group would leave a single
    // position here. Not all three points have to turn up.
    EXPECT_GT(used.size(), 1u);
  }
}

TEST(Population, ACaughtHumanIsReplacedAtOnceInItsOwnGroupOnly) {
  // Each of these groups holds two humans, so front and back below are different ones: one to
  // catch, one that must stay.
  for (int g : {8, 0, 10}) {
    SCOPED_TRACE(std::string("group ") + kGroupName[g]);
    TownScene t(7);
    Populate(t);
    ASSERT_TRUE(t.Build());
    t.Steps(20);
    // Copies of the lists, because InGame hands out the live list, which changes when the human is
    // replaced.
    std::vector<std::vector<game::EnemyController*>> before;
    for (int i = 0; i < kGroups; ++i) before.push_back(t.InGame(i));

    game::EnemyController* victim = t.InGame(g).front();
    game::EnemyController* other = t.InGame(g).back();
    // Tells whether the victim still exists. Once it is destroyed, the raw pointer may be compared
    // but not followed.
    engine::WeakRef<game::EnemyController> gone(victim);
    int catchEnds = 0;
    victim->GetCatchable()->OnCatchEndEvent.Subscribe([&] { ++catchEnds; });
    victim->GetCatchable()->GetCaptured(t.death);
    ASSERT_TRUE(gone);  // still there while the sequence plays
    int steps = 0;
    // Steps one at a time to stop in the very frame of the removal, before the replacement can
    // walk. The limit of 100 turns a sequence that never ends into a failure instead of a hang.
    while (t.manager->removedCount() == 0 && steps < 100) {
      t.Steps(1);
      ++steps;
    }
    ASSERT_EQ(t.manager->removedCount(), 1);
    EXPECT_EQ(catchEnds, 1) << "the sequence ends on a live object";
    EXPECT_FALSE(gone) << "destroyed at the end of that frame";
    // placedCount is a running total: the replacement adds one and the removal takes nothing off.
    EXPECT_EQ(t.manager->placedCount(), TotalCount(t) + 1);

    std::vector<game::EnemyController*>& list = t.InGame(g);
    ASSERT_EQ(list.size(), before[g].size());
    EXPECT_TRUE(std::find(list.begin(), list.end(), other) != list.end());
    std::vector<game::EnemyController*> fresh;
    // Whoever was not in the earlier copy is new. Only addresses are compared, as that copy still
    // holds the destroyed victim.
    for (game::EnemyController* h : list)
      if (std::find(before[g].begin(), before[g].end(), h) == before[g].end()) fresh.push_back(h);
    ASSERT_EQ(fresh.size(), 1u);
    // Placed in this frame: it has not walked yet.
    ExpectPlaced(t, g, fresh[0]);
    for (int i = 0; i < kGroups; ++i) {
      if (i == g) continue;
      // Compares pointers and their order, so swapping a human for another in an untouched group
      // would fail even with the same count.
      EXPECT_EQ(t.InGame(i), before[i]) << "group " << kGroupName[i] << " changed";
    }

    // Nothing more follows.
    t.Steps(100);
    EXPECT_EQ(t.manager->placedCount(), TotalCount(t) + 1);
    EXPECT_EQ(t.manager->removedCount(), 1);
  }
}

TEST(Population, CapturesEndingInTheSameFrameEachRemoveOneAndPlaceOne) {
  TownScene t(9);
  Populate(t);
  ASSERT_TRUE(t.Build());
  t.Steps(20);
  std::vector<std::vector<game::EnemyController*>> before;
  for (int i = 0; i < kGroups; ++i) before.push_back(t.InGame(i));
  // Two of group 02 and one of 42, caught together.
  std::vector<game::EnemyController*> victims = {t.InGame(1)[0], t.InGame(1)[3], t.InGame(10)[1]};
  // All three are caught before the next step, so their sequences run side by side. The loop below
  // stops at the first removal, so a count of 3 right after it means they ended in the same frame.
  for (game::EnemyController* v : victims) v->GetCatchable()->GetCaptured(t.death);
  while (t.manager->removedCount() == 0 && t.scene->time().fixedStepCount() < 200) t.Steps(1);
  EXPECT_EQ(t.manager->removedCount(), 3);
  EXPECT_EQ(t.manager->placedCount(), TotalCount(t) + 3);
  for (int g = 0; g < kGroups; ++g) {
    SCOPED_TRACE(std::string("group ") + kGroupName[g]);
    std::vector<game::EnemyController*>& list = t.InGame(g);
    ASSERT_EQ(static_cast<int>(list.size()), Expected(t, g));
    int fresh = 0;
    for (game::EnemyController* h : list) {
      EXPECT_TRUE(std::find(victims.begin(), victims.end(), h) == victims.end());
      if (std::find(before[g].begin(), before[g].end(), h) == before[g].end()) {
        ++fresh;
        ExpectPlaced(t, g, h);
      }
    }
    // Group 02 keeps six of its eight and gains two, group 42 keeps one and gains one, and the
    // others gain none.
    EXPECT_EQ(fresh, g == 1 ? 2 : g == 10 ? 1 : 0);
  }
  // A group that keeps none is never refilled.
  EXPECT_TRUE(t.InGame(5).empty());
  EXPECT_TRUE(t.InGame(6).empty());
}

TEST(Population, ASecondManagerRemovesItselfAndTheFirstStays) {
  TownScene t;
  Populate(t);
  json doc = t.Doc();
  // Holds its own copy of the first manager's data, so both managers ask for the same population
  // and a double placement would show in the final count.
  json second = {{"name", "Managers2"}, {"components", {TownScene::ManagerData(doc)}}};
  doc["objects"].push_back(second);
  ASSERT_TRUE(t.Build(doc));
  EXPECT_EQ(game::LevelManager::instance, t.manager);
  t.Steps(1);
  EXPECT_EQ(game::LevelManager::instance, t.manager);
  EXPECT_EQ(t.scene->FindComponents<game::LevelManager>().size(), 1u);
  // The surviving manager must be the first one, not merely one of the two.
  EXPECT_EQ(t.Get<game::LevelManager>("Managers2"), nullptr);
  // Only one manager placed the town.
  EXPECT_EQ(static_cast<int>(t.scene->FindComponents<game::EnemyController>().size()), TotalCount(t));
}

TEST(Population, TheCurrentGateIsTheOneAtTheReapersLevelOrTheLast) {
  TownScene t;
  ASSERT_TRUE(t.Build());
  t.Steps(1);
  struct Case {
    int level;
    size_t gate;
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {7, 2}};
  // Levels past the last gate stay on it: 3 and 7 both give gate 2. No step runs between setting
  // the level and asking, so GetLevel has to follow the reaper's present level.
  for (const Case& c : cases) {
    t.death->level = c.level;
    EXPECT_EQ(t.manager->GetLevel(), t.Gate(c.gate)) << "level " << c.level;
  }
}

TEST(Population, TheLoaderNamesTheGroupAndFieldOfUnusableData) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas capture nothing and work only on the manager data
    // passed in.
    void (*change)(json& manager);
    std::vector<std::string> mentions;
  } cases[] = {
      {"a counted group without spawn points", [](json& m) { m["level21"] = 2; },
       {"Managers", "LevelManager.spawnPoints21", "group 21", "no spawn points"}},
      {"a counted group without its template",
       [](json& m) {
         m["level32"] = 1;
         // With a spawn point supplied, the missing template is what is left to report. The list
         // below holds only group 31's template at position 0, so group 32 finds nothing at
         // position 1.
         m["spawnPoints32"] = json::array({"Reaper"});
         m["level3Enemies"] = json::array({"#H31"});
       },
       {"Managers", "LevelManager.level3Enemies", "group 32", "position 1"}},
      {"ten patrol points",
       [](json& m) { m["patrolPoints"].erase(m["patrolPoints"].size() - 1); },
       {"Managers", "LevelManager.patrolPoints", "11", "found 10"}},
      {"no gates", [](json& m) { m["levels"] = json::array(); }, {"Managers", "LevelManager.levels", "gate"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TownScene t;
    json doc = t.Doc();
    // Edits the manager's data inside doc itself, which is then dumped to text for the loader.
    // Each case starts from a fresh document, so changes do not add up.
    c.change(TownScene::ManagerData(doc));
    const std::string error = t.LoadError(doc.dump());
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    // Each fragment may stand anywhere in the message, so its wording can change as long as the
    // object, the field and the detail are still named.
    for (const std::string& m : c.mentions) EXPECT_NE(error.find(m), std::string::npos) << m << " in: " << error;
  }
}

}  // namespace population_test
