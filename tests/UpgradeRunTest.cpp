// The real game, run headless through the town: souls delivered at the soul
// house and the debug currency pay for a capacity upgrade bought through the
// menu's buttons; the next run on the same store starts with it in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "engine/Text.h"
#include "tests/GameRun.h"

namespace upgrade_run_test {

using nlohmann::json;
using test::Summary;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The shipped town, to read its tables and gates rather than copy them here.
class Town {
 public:
  Town() : doc_(json::parse(ReadFile(app::DefaultScenePath()), nullptr, false)) {}
  bool ok() const { return doc_.is_object(); }

  // The object at a slash path from the top, or null.
  const json* Object(const std::string& path) const {
    const json* list = &doc_["objects"];
    const json* found = nullptr;
    std::stringstream ss(path);
    for (std::string part; std::getline(ss, part, '/');) {
      found = nullptr;
      if (!list->is_array()) return nullptr;
      for (const json& o : *list)
        if (o.value("name", "") == part) found = &o;
      if (!found) return nullptr;
      list = found->contains("children") ? &(*found)["children"] : &empty_;
    }
    return found;
  }
  const json* Component(const std::string& path, const std::string& type) const {
    const json* o = Object(path);
    if (!o || !o->contains("components")) return nullptr;
    for (const json& c : (*o)["components"])
      if (c.value("type", "") == type) return &c;
    return nullptr;
  }
  // Row `i` of the capacity table.
  json CapacityRow(size_t i) const {
    const json* t = Component("Data/CapacityTable", "UpgradesSO");
    return t && (*t)["upgrades"].size() > i ? (*t)["upgrades"][i] : json();
  }
  // The experience the HUD shows as the target at reaper level `level`.
  float Target(int level) const {
    const json* lm = Component("Managers", "LevelManager");
    if (!lm) return -1;
    const json& gates = (*lm)["levels"];
    const int n = static_cast<int>(gates.size());
    const json* gate = Component(gates[std::min(level, n - 1)].get<std::string>(), "Level");
    if (!gate) return -1;
    // Past the last gate each level needs 50000 more.
    return (*gate)["nextReqExp"].get<float>() + 50000.0f * static_cast<float>(std::max(0, level - n + 1));
  }

 private:
  json doc_;
  json empty_ = json::array();
};

std::string Fmt(float v) { return engine::FormatFloat(v, engine::NumberFormat::Invariant()); }

TEST(UpgradeRun, CapacityBoughtInTheMenuHoldsInTheNextRun) {
  Town town;
  ASSERT_TRUE(town.ok()) << app::DefaultScenePath();
  const json row0 = town.CapacityRow(0), row1 = town.CapacityRow(1);
  ASSERT_TRUE(row0.is_object() && row1.is_object()) << "the capacity table needs two rows";
  test::TempDir dir;
  const std::string store = dir / "progress.db";
  std::string err;

  // East through the first humans, then south-west into the soul house, where
  // it stops; C adds 1000 at 1 s. Then menu, capacity, close.
  json first = Summary({"--prefs", store, "--seed", "11", "--seconds", "12", "--stick", "1,0", "--stick",
                        "-0.874,-0.486@2.4", "--stick", "0,0@7.9", "--keys", "c@1",
                        "--click", "UI/Screens/HUD/UpgradeButton@9",
                        "--click", "UI/Screens/UpgradeMenu/Panel/Capacity/Buy@10",
                        "--click", "UI/Screens/UpgradeMenu/Panel/Exit@11"},
                       &err);
  ASSERT_TRUE(first.is_object());
  EXPECT_EQ(err.find("--click"), std::string::npos) << err;  // every tap found its button
  const float delivered = first["soulsCaught"].get<float>() - first["souls"].get<float>();
  EXPECT_GT(delivered, 0.0f);
  EXPECT_EQ(first["upgrades"],
            (json{{"capacity", 2}, {"movement", 1}, {"radius", 1}, {"catchingSpeed", 1}, {"rope", 1}}));
  const float balance = first["currency"].get<float>();
  EXPECT_EQ(balance, delivered + 1000 - row0["cost"].get<float>());
  EXPECT_EQ(first["capacity"].get<float>(), row1["value"].get<float>());
  EXPECT_EQ(first["screen"], "HUD");
  const json& hud = first["hud"];
  EXPECT_EQ(hud["souls"], Fmt(balance));
  EXPECT_EQ(hud["capacity"], Fmt(first["load"].get<float>()) + "/" + Fmt(row1["value"].get<float>()));
  const int level = first["level"].get<int>();
  EXPECT_EQ(hud["level"], std::to_string(level));
  EXPECT_EQ(hud["experience"], Fmt(first["experience"].get<float>()) + "/" + Fmt(town.Target(level)));

  json second = Summary({"--prefs", store, "--seed", "11", "--seconds", "0.1"}, &err);
  ASSERT_TRUE(second.is_object());
  EXPECT_EQ(second["upgrades"]["capacity"], 2);
  EXPECT_EQ(second["currency"].get<float>(), balance);
  EXPECT_EQ(second["capacity"].get<float>(), row1["value"].get<float>());
  EXPECT_EQ(second["hud"]["capacity"], "0/" + Fmt(row1["value"].get<float>()));
  EXPECT_EQ(second["screen"], "HUD");
}

}  // namespace upgrade_run_test
