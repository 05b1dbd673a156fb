// The catching scene with the game's screens around it: the HUD and the
// upgrade menu under a screen stack, the wiring, the upgrade component with
// five small tables, five gates, the soul house and the home pointer.
// Every label starts with a text the game never writes ("?"), so a test sees
// whether it was written.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Button.h"
#include "engine/Label.h"
#include "game/camera/HomeNavigator.h"
#include "game/economy/UpgradeManager.h"
#include "game/player/Controller.h"
#include "game/ui/InGameView.h"
#include "game/ui/UpgradeView.h"
#include "game/ui/ViewController.h"
#include "tests/CatchScene.h"

namespace uitest {

using catchtest::json;

// Builds a JSON scene description with the HUD, the upgrade menu and the managers wired together,
// then loads it and gives tests short ways to tap buttons and read labels and stats. The UiScene
// constructor extends the document inherited from CatchScene, tests may then edit the document or
// the upgrade tables, and Build writes the tables in, loads the scene and looks up the components.
// The helpers that read or tap work on those components, so they need a successful Build first.
// The Track index ties together the tables, menu panels, reaper stats and manager levels.
struct Row {
  float value;
  float cost;
};

// The five tracks in the order of the menu's panels.
enum Track { kCapacity, kMovement, kRadius, kCatchingSpeed, kRope, kTrackCount };

// The strings are joined into object paths: the table CapacityTable is found at
// Data/CapacityTable.
struct TrackInfo {
  const char* name;
  const char* panel;  // under UI/Screens/UpgradeMenu/Panel
  const char* table;  // under Data
  const char* key;
};

// Indexed by Track, so the rows must keep the enum's order. The panel name can differ from the
// track name, as CatchSpeed does for CatchingSpeed.
inline const TrackInfo kTracks[kTrackCount] = {
    {"Capacity", "Capacity", "CapacityTable", "CapacityUpg"},
    {"Movement", "Movement", "MovementTable", "MovementUpg"},
    {"Radius", "Radius", "RadiusTable", "RadiusUpg"},
    {"CatchingSpeed", "CatchSpeed", "CatchingSpeedTable", "CatchingSpeedUpg"},
    {"Rope", "Rope", "RopeTable", "RopeUpg"},
};

// Gate requirements, gate i opening at reaper level i + 1.
inline const float kGateReqExp[] = {150, 900, 3600, 12000, 20000};

// These paths repeat the names nested by the constructor; renaming an object there means changing
// them here too.
inline const char* kHudPath = "UI/Screens/HUD";
inline const char* kMenuPath = "UI/Screens/UpgradeMenu";
inline const char* kOpenMenuPath = "UI/Screens/HUD/UpgradeButton";
inline const char* kExitPath = "UI/Screens/UpgradeMenu/Panel/Exit";
// The constructor writes the same position out again in the SoulHouse text, so the two must change
// together. The trigger covers x from 8 to 12 and z from -2 to 2.
inline const engine::Vec3 kHouse{10, 0, 0};  // a 4 x 4 trigger around it

// A scene object of the file format; every list spelled out, so that nothing
// reads as an object by accident.
inline json Obj(const std::string& name, json components = json::array(), json children = json::array()) {
  // The braces become a JSON object because each inner pair starts with a string. A list of such
  // pairs would turn into an object as well, which is why callers wrap lists in json::array.
  return {{"name", name}, {"components", std::move(components)}, {"children", std::move(children)}};
}
inline json LabelObject(const std::string& name) {
  return Obj(name, json::array({json{{"type", "Label"}, {"text", "?"}}}));
}
inline json ButtonObject(const std::string& name, json children = json::array()) {
  return Obj(name, json::array({json{{"type", "Button"}}}), std::move(children));
}

class UiScene : public catchtest::CatchScene {
 public:
  // Values differ from the reaper's configured stats (capacity 10, speed 5,
  // radius 3, catching speed 1, one rope), so an applied row shows.
  std::vector<Row> tables[kTrackCount] = {
      {{12, 20}, {15, 45}, {19, 80}},
      {{5.5f, 25}, {6, 55}},
      {{3.2f, 30}, {3.6f, 65}},
      {{1.25f, 0}},
      {{2, 40}, {3, 90}},
  };

  UiScene() {
    // This must be the object named Managers, since Build looks for the UpgradeManager there. The
    // reference stays valid while objects are appended below, because the components live in the
    // object's own storage, which moves along with it.
    json& managers = doc["objects"][1]["components"];
    json gates = json::array(), gateRefs = json::array();
    for (size_t i = 0; i < std::size(kGateReqExp); ++i) {
      std::string name = "G" + std::to_string(i + 1);
      // Gate 0 becomes G1 with level 1 and a requirement of 150; the last becomes G5 with level 5
      // and 20000.
      gates.push_back(Obj(name, json::array({json{{"type", "Level"}, {"nextReqExp", kGateReqExp[i]}, {"level", i + 1}}})));
      gateRefs.push_back("Gates/" + name);
    }
    json patrols = json::array(), patrolRefs = json::array();
    for (int i = 0; i < 11; ++i) {
      std::string name = "P" + std::to_string(i);
      patrols.push_back(Obj(name, json::array({json{{"type", "PatrolPoint"}}})));
      patrolRefs.push_back("Patrols/" + name);
    }
    doc["objects"].push_back(Obj("Gates", json::array(), gates));
    doc["objects"].push_back(Obj("Patrols", json::array(), patrols));
    managers.push_back(json{{"type", "LevelManager"},
                            {"soulHouse", "SoulHouse"},
                            {"death", "Reaper"},
                            {"experienceManager", "Managers"},
                            {"levels", gateRefs},
                            {"patrolPoints", patrolRefs}});
    // This local and hud, menu and controller below hide the members of the same names, which stay
    // null until Build.
    json upgrades = {{"type", "UpgradeManager"},
                     {"death", "Reaper"},
                     {"currencyManager", "Managers"},
                     {"upgradeView", kMenuPath}};
    // Listed in Track order, like the button, cost and level field names further down; a swapped
    // entry would wire a table or label to the wrong track.
    const char* soFields[kTrackCount] = {"capacitySO", "movementSO", "radiusSO", "catchingSpeedSO", "ropeSO"};
    json data = json::array();
    for (int t = 0; t < kTrackCount; ++t) {
      upgrades[soFields[t]] = std::string("Data/") + kTracks[t].table;
      // The tables start without rows; Build fills them in, so a test can still change them after
      // construction.
      data.push_back(Obj(kTracks[t].table, json::array({json{{"type", "UpgradesSO"}}})));
    }
    // Appending copies the JSON, so the table references have to be set before this.
    managers.push_back(upgrades);
    managers.push_back(json{{"type", "ViewManager"},
                            {"viewController", "UI"},
                            {"inGameView", kHudPath},
                            {"upgradeView", kMenuPath},
                            {"currencyManager", "Managers"},
                            {"experienceManager", "Managers"},
                            {"soulHouse", "SoulHouse"},
                            {"death", "Reaper"}});
    doc["objects"].push_back(Obj("Data", json::array(), data));
    doc["objects"].push_back(json::parse(R"({"name": "SoulHouse", "position": [10, 0, 0],
        "components": [{"type": "Collider", "shape": "box", "size": [4, 1, 4], "isTrigger": true},
                       {"type": "Base", "navigator": "HomePointer"}]})"));
    // The navigator must stay the first component, because PointerData picks it by index.
    json pointer = Obj("HomePointer",
                       json::array({json{{"type", "HomeNavigator"}, {"distanceText", "./Label"}, {"player", "Reaper"}}}),
                       json::array({LabelObject("Label")}));
    pointer["position"] = json::array({0, 0.4, 0});
    doc["objects"].push_back(pointer);

    json hud = Obj("HUD",
                   json::array({json{{"type", "InGameView"},
                                     {"experience", "./Experience"},
                                     {"level", "./Level"},
                                     {"souls", "./Souls"},
                                     {"capacity", "./Capacity"},
                                     {"upgradeButton", "./UpgradeButton"},
                                     {"noCapacity", "./NoCapacity"}}}),
                   json::array({LabelObject("Experience"), LabelObject("Level"), LabelObject("Souls"),
                                LabelObject("Capacity"), ButtonObject("UpgradeButton"), Obj("NoCapacity")}));
    json view = {{"type", "UpgradeView"}, {"exitBttn", "./Panel/Exit"}};
    const char* buttons[kTrackCount] = {"upgCapacity", "upgMovement", "upgRadius", "upgCatchSpeed", "upgRope"};
    const char* costs[kTrackCount] = {"capacityCost", "movementCost", "radiusCost", "catchSpeedCost", "ropeCost"};
    const char* levels[kTrackCount] = {"capacityLevel", "movementLevel", "radiusLevel", "catchSpeedLevel", "ropeLevel"};
    json panel = json::array();
    for (int t = 0; t < kTrackCount; ++t) {
      // For kCatchingSpeed this gives ./Panel/CatchSpeed, so upgCatchSpeed points to
      // ./Panel/CatchSpeed/Buy and its cost label to ./Panel/CatchSpeed/Buy/Cost. The leading dot
      // starts the path at the menu object.
      std::string p = std::string("./Panel/") + kTracks[t].panel;
      view[buttons[t]] = p + "/Buy";
      view[costs[t]] = p + "/Buy/Cost";
      view[levels[t]] = p + "/Level";
      panel.push_back(Obj(kTracks[t].panel, json::array(),
                          json::array({LabelObject("Level"), ButtonObject("Buy", json::array({LabelObject("Cost")}))})));
    }
    // Exit sits beside the track panels, where both exitBttn and kExitPath look for it.
    panel.push_back(ButtonObject("Exit"));
    json menu = Obj("UpgradeMenu", json::array({view}), json::array({Obj("Panel", json::array(), panel)}));
    json controller = {{"type", "ViewController"},
                       {"_startingView", "./Screens/HUD"},
                       {"_views", json::array({"./Screens/HUD", "./Screens/UpgradeMenu"})}};
    doc["objects"].push_back(
        Obj("UI", json::array({controller}), json::array({Obj("Screens", json::array(), json::array({hud, menu}))})));
  }

  // The body runs before the fixture's members and base are destroyed, so the scene goes while
  // they still exist.
  ~UiScene() {
    // Subscribers and stores of the tests point into this fixture.
    scene.reset();
  }

  // Finds top-level objects only. An unknown name fails the test but still returns the first
  // object, so the caller has something to refer to. Don't hold the result while appending to the
  // objects list, which may move its elements.
  json& Object(const std::string& name) {
    for (json& o : doc["objects"])
      if (o["name"] == name) return o;
    ADD_FAILURE() << "no object " << name;
    return doc["objects"][0];
  }
  json& PointerData() { return Object("HomePointer")["components"][0]; }

  // Returns false when the base build fails or a component is not found, so tests should stop
  // there instead of using null pointers.
  bool Build() {
    for (int t = 0; t < kTrackCount; ++t) {
      json rows = json::array();
      for (const Row& r : tables[t]) rows.push_back({{"value", r.value}, {"cost", r.cost}});
      // Tables are matched by name, and assigning replaces earlier rows instead of adding to them.
      for (json& d : Object("Data")["children"])
        if (d["name"] == kTracks[t].table) d["components"][0]["upgrades"] = rows;
    }
    if (!CatchScene::Build()) return false;
    upgrades = Get<game::UpgradeManager>("Managers");
    hud = Get<game::InGameView>(kHudPath);
    menu = Get<game::UpgradeView>(kMenuPath);
    views = Get<game::ViewController>("UI");
    navigator = Get<game::HomeNavigator>("HomePointer");
    controller = Get<game::Controller>("Reaper");
    return upgrades && hud && menu && views && navigator && controller;
  }

  // The reaper's stat that a track sets.
  float Stat(int t) const {
    // With the default tables, a capacity of 10 means the configured stat still stands, while 12,
    // 15 or 19 shows which row was applied. An index outside the first four reads the ropes.
    switch (t) {
      case kCapacity: return death->maxCapacity;
      case kMovement: return controller->speed;
      case kRadius: return death->detectRadius;
      case kCatchingSpeed: return death->catchingSpeed;
      default: return death->maxCatchingRopes;
    }
  }
  // Asks the manager for the level, where Stat asks the reaper, so a test can check both sides of
  // a purchase.
  int TrackLevel(int t) const {
    switch (t) {
      case kCapacity: return upgrades->capacity();
      case kMovement: return upgrades->movement();
      case kRadius: return upgrades->radius();
      case kCatchingSpeed: return upgrades->catchingSpeed();
      default: return upgrades->rope();
    }
  }
  std::string PanelPath(int t) const { return std::string(kMenuPath) + "/Panel/" + kTracks[t].panel; }
  engine::Button* Buy(int t) { return Get<engine::Button>(PanelPath(t) + "/Buy"); }
  // The label is read without a null check, so the path must exist in the built scene.
  std::string CostText(int t) { return Get<engine::Label>(PanelPath(t) + "/Buy/Cost")->text; }
  std::string LevelText(int t) { return Get<engine::Label>(PanelPath(t) + "/Level")->text; }
  std::string HudText(const std::string& label) { return Get<engine::Label>(std::string(kHudPath) + "/" + label)->text; }
  // Returns the object itself, as NoCapacity is built without components.
  engine::GameObject* Notice() { return Find(std::string(kHudPath) + "/NoCapacity"); }

  // A tap as the player makes it; false when the button could not be pressed.
  bool Click(const std::string& path) {
    engine::Button* b = Get<engine::Button>(path);
    // A missing button is recorded as a test failure, whereas a button that refuses the tap only
    // gives false, so tests can expect a refusal.
    EXPECT_NE(b, nullptr) << path;
    return b && b->Click();
  }
  // Opens the menu and lets its first start run, as a frame does before the next tap.
  bool OpenMenu() {
    if (!Click(kOpenMenuPath)) return false;
    Steps(1);
    // True only when the menu is now the current view; an accepted tap alone is not enough.
    return views->current() == menu;
  }
  bool CloseMenu() {
    if (!Click(kExitPath)) return false;
    Steps(1);
    return views->current() == hud;
  }

  // Borrowed from the scene and set by Build; they must not be used once the scene is reset.
  game::UpgradeManager* upgrades = nullptr;
  game::InGameView* hud = nullptr;
  game::UpgradeView* menu = nullptr;
  game::ViewController* views = nullptr;
  game::HomeNavigator* navigator = nullptr;
  game::Controller* controller = nullptr;
};

}  // namespace uitest
