// The shipped town, run headless: catching keeps every population group at
// the count the town file gives it, and a saved level opens its gates at start.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "engine/SqlitePrefs.h"
#include "tests/GameRun.h"

namespace town_run_test {

using nlohmann::json;
using test::Summary;

// Each group's count as the town file's population manager gives it.
std::map<std::string, int> TownCounts() {
  std::ifstream in(app::DefaultScenePath());
  json town = json::parse(in, nullptr, false);
  std::map<std::string, int> counts;
  if (town.is_discarded()) {
    ADD_FAILURE() << "cannot read " << app::DefaultScenePath();
    return counts;
  }
  for (const json& o : town["objects"])
    for (const json& c : o.value("components", json::array()))
      if (c["type"] == "LevelManager")
        for (auto it = c.begin(); it != c.end(); ++it) {
          const std::string& key = it.key();
          if (key.size() == 7 && key.rfind("level", 0) == 0 && isdigit(key[5]) && isdigit(key[6]))
            counts[key.substr(5)] = it.value().get<int>();
        }
  EXPECT_EQ(counts.size(), 11u);
  return counts;
}

TEST(TownRun, CatchingKeepsEveryGroupAtItsCount) {
  test::TempDir dir;
  // East through the first humans, into the soul house, out again and back.
  json s = Summary({"--prefs", dir / "progress.db", "--seed", "5", "--seconds", "20", "--stick", "1,0", "--stick",
                    "-0.874,-0.486@2.4", "--stick", "0.874,0.486@7.9", "--stick", "-0.874,-0.486@13"});
  ASSERT_TRUE(s.is_object());
  ASSERT_GT(s["catches"].get<int>(), 1);
  const int removed = s["humansRemoved"].get<int>();
  EXPECT_GT(removed, 1);

  int total = 0;
  for (const auto& [group, count] : TownCounts()) {
    EXPECT_EQ(s["groups"].value(group, -1), count) << "group " << group;
    total += count;
  }
  EXPECT_EQ(s["groups"].size(), 11u);
  // One new human for each one taken away, on top of the start's.
  EXPECT_EQ(s["humansPlaced"].get<int>(), total + removed);
}

TEST(TownRun, ASavedLevelOpensItsGatesAtStart) {
  test::TempDir dir;
  const std::string store = dir / "progress.db";
  json first = Summary({"--prefs", store, "--seconds", "0.1", "--seed", "3"});
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(first["gatesOpen"].get<int>(), 0);
  EXPECT_EQ(first["level"].get<int>(), 0);
  {
    engine::PrefsOpenResult r = engine::OpenSqlitePrefs(store);
    ASSERT_TRUE(r.problem.empty()) << r.problem;
    r.prefs->SetInt("CharLevel", 2);
  }
  json second = Summary({"--prefs", store, "--seconds", "0.1", "--seed", "3"});
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["level"].get<int>(), 2);
  EXPECT_EQ(second["gatesOpen"].get<int>(), 2);
}

}  // namespace town_run_test
