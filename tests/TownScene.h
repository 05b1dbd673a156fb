// A small town for tests: a reaper with joystick steering and its level-up
// sequence, the experience and population managers, a few gates with their
// leaves and notices, eleven patrol points, and per group its count, spawn
// points and human template. Every group is empty unless a test fills it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Animator.h"
#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Joystick.h"
#include "engine/Math.h"
#include "game/economy/ExperienceManager.h"
#include "game/humans/EnemyController.h"
#include "game/levels/Level.h"
#include "game/levels/LevelManager.h"
#include "game/player/Controller.h"
#include "game/player/Death.h"
#include "game/player/InputManager.h"
#include "tests/TestScene.h"

namespace towntest {

using nlohmann::json;

// Makes the array [x, y, z]. Doc() uses it for rotations and box sizes as well as for positions.
inline json Pos(engine::Vec3 p) { return json::array({p.x, p.y, p.z}); }

constexpr int kGroups = game::LevelManager::kGroupCount;
// Group names and where each one's template sits, in the manager's group order.
inline const char* const kGroupName[kGroups] = {"01", "02", "03", "11", "12", "13", "21", "31", "32", "41", "42"};
// The first digit of a group's name picks the list, so groups such as 01, 02 and 03 share one.
// Doc() appends to the lists in group order, which fixes each template's place in its list.
inline const char* const kTemplateList[kGroups] = {"level0Enemies", "level0Enemies", "level0Enemies",
                                                   "level1Enemies", "level1Enemies", "level1Enemies",
                                                   "level2Enemies", "level3Enemies", "level3Enemies",
                                                   "level4Enemies", "level4Enemies"};

// A gate is addressed by its index in TownScene::gates, not by its level: with the default gates,
// index 0 is the gate of level 1.
struct GateSpec {
  int level;
  float nextReqExp;
  engine::Vec3 position;
};

// With the defaults, a group has no humans and no spawn points but still gets its patrol point, at
// the origin.
struct GroupSpec {
  int count = 0;
  std::vector<engine::Vec3> spawns;
  engine::Vec3 patrol{};
  float radius = 1.0f;
};

// A reaper-catchable object without behaviour: it stays where it is put.
inline json PlainHuman(const std::string& name, engine::Vec3 at, float experience, float catchTimer = 0.1f) {
  // There is no EnemyController among the components, unlike in the group templates. The result is
  // meant for extraObjects, which Doc() adds to the top level of the scene.
  return {{"name", name},
          {"position", Pos(at)},
          {"components",
           {{{"type", "Rigidbody"}, {"mass", 1}, {"drag", 4}},
            {{"type", "Collider"}, {"shape", "circle"}, {"radius", 0.4}, {"layer", "Catchable"}},
            {{"type", "Catchable"}, {"catchTimer", catchTimer}, {"experience", experience}}}}};
}

// Set the gates, groups and other public values first, then call Build(), which turns them into a
// document, loads it and looks up the parts tests use most. Values changed after that have no
// effect on the loaded scene. For a change that no field offers, take Doc(), edit it, for instance
// through ManagerData(), and pass it to Build(doc).
class TownScene : public test::TestScene {
 public:
  explicit TownScene(uint64_t seed = 1) : test::TestScene(seed) {}
  ~TownScene() {
    // Subscribers may point into the test: the scene goes first.
    scene.reset();
  }

  std::vector<GateSpec> gates = {{1, 30, {0, 0, 6}}, {2, 60, {6, 0, 0}}, {3, 100, {0, 0, -6}}};
  GroupSpec groups[kGroups];
  float detectRadius = 3.0f;
  float humanRotationSpeed = 300.0f;
  json extraObjects = json::array();

  // Builds a new document from the current field values on each call and changes nothing in the
  // object, so a test may take several and vary them. Objects refer to each other by path, so a
  // renamed object must also be renamed in the references here and in the lookup helpers below.
  json Doc() const {
    json objects = json::array();
    objects.push_back(
        {{"name", "Reaper"},
         {"components",
          {{{"type", "Rigidbody"}, {"mass", 1}},
           {{"type", "Collider"}, {"shape", "circle"}, {"radius", 0.5}, {"layer", "Player"}},
           {{"type", "Animator"}, {"controller", "reaper"}},
           {{"type", "InputManager"}, {"joystick", "UI/Joystick"}},
           {{"type", "Controller"},
            {"speed", 5},
            {"rb", "."},
            {"inputManager", "."},
            {"charAnimator", "."},
            {"death", "."},
            {"isJoystick", true}},
           {{"type", "Death"},
            {"controller", "."},
            {"detectRadius", detectRadius},
            {"catchableLayerMask", {"Catchable"}},
            {"deathEntrance", "./Entrance"},
            {"maxCatchingRopes", 1},
            {"experienceManager", "Managers"},
            {"maxCapacity", 1000}}}},
         {"children", {{{"name", "Entrance"}, {"position", Pos({0, 1.2f, 0.3f})}}}}});

    json notices = json::array(), gateObjects = json::array(), levels = json::array();
    // One index ties a gate to its notice and to its entry in the manager's list: gate 0 becomes
    // "Gates/Gate0" with "UI/Notices/Notice0". The helpers Gate(), GateCollider(), Leaf() and
    // Notice() rebuild the same names.
    for (size_t i = 0; i < gates.size(); ++i) {
      const std::string n = std::to_string(i);
      notices.push_back({{"name", "Notice" + n}, {"active", false}, {"components", {{{"type", "Image"}}}}});
      gateObjects.push_back(
          {{"name", "Gate" + n},
           {"position", Pos(gates[i].position)},
           {"components",
            {{{"type", "Collider"}, {"shape", "box"}, {"size", Pos({4, 1, 1})}, {"layer", "Wall"}},
             {{"type", "Level"},
              {"nextReqExp", gates[i].nextReqExp},
              {"level", gates[i].level},
              {"boxCollider", "."},
              {"levelRequired", "UI/Notices/Notice" + n},
              {"leftDoor", "./LeftDoor"},
              {"rightDoor", "./RightDoor"}}}},
           {"children",
            {{{"name", "LeftDoor"}, {"position", Pos({-2, 0, 0})}},
             {{"name", "RightDoor"}, {"position", Pos({2, 0, 0})}}}}});
      levels.push_back("Gates/Gate" + n);
    }
    objects.push_back({{"name", "UI"},
                       {"children",
                        {{{"name", "Joystick"}, {"components", {{{"type", "Joystick"}}}}},
                         {{"name", "Notices"}, {"children", notices}}}}});
    objects.push_back({{"name", "Gates"}, {"children", gateObjects}});

    // The reaper also serves as the soul house, since this town has no separate object for it. The
    // entries for each group are added in the loop below.
    json lm = {{"type", "LevelManager"},
               {"soulHouse", "Reaper"},
               {"death", "Reaper"},
               {"experienceManager", "Managers"},
               {"levels", levels}};
    json patrols = json::array(), patrolRefs = json::array(), spawns = json::array(), templates = json::array();
    // Each round writes everything that belongs to one group. For g = 3, named "11", that is the
    // patrol point "Patrols/P11", the spawn points "Spawns/S11/S0" and on, the count under
    // "level11", and the template "#H11" in "level1Enemies".
    for (int g = 0; g < kGroups; ++g) {
      const std::string name = kGroupName[g];
      const GroupSpec& spec = groups[g];
      patrols.push_back({{"name", "P" + name},
                         {"position", Pos(spec.patrol)},
                         {"components", {{{"type", "PatrolPoint"}, {"radius", spec.radius}}}}});
      patrolRefs.push_back("Patrols/P" + name);
      // Made as explicit arrays, so a group without spawn points gets an empty list and not a null
      // value.
      json points = json::array(), refs = json::array();
      for (size_t k = 0; k < spec.spawns.size(); ++k) {
        // Turned, to show that a placed human does not take the point's rotation.
        points.push_back({{"name", "S" + std::to_string(k)}, {"position", Pos(spec.spawns[k])},
                          {"rotation", Pos({0, 30, 0})}});
        refs.push_back("Spawns/S" + name + "/S" + std::to_string(k));
      }
      spawns.push_back({{"name", "S" + name}, {"children", points}});
      lm["spawnPoints" + name] = refs;
      lm["level" + name] = spec.count;
      // The first group of a list finds no such key; operator[] creates a null there, and
      // push_back turns it into an array. Later groups of the same level append to it.
      lm[kTemplateList[g]].push_back("#H" + name);
      // The template is turned by 45 degrees and the spawn points by 30, so the rotation of a
      // placed human tells which of the two it came from.
      templates.push_back(
          {{"name", "H" + name},
           {"rotation", Pos({0, 45, 0})},
           {"components",
            {{{"type", "Rigidbody"}, {"mass", 1}, {"drag", 4}},
             {{"type", "Collider"}, {"shape", "circle"}, {"radius", 0.4}, {"layer", "Catchable"}},
             {{"type", "Animator"}, {"controller", "human"}},
             {{"type", "Catchable"}, {"catchTimer", 0.2}, {"experience", 10}},
             {{"type", "EnemyController"},
              {"rb", "."},
              {"colld", "."},
              {"catchable", "."},
              {"humanAnim", "."},
              {"movementSpeed", 1.5},
              {"rotationSpeed", humanRotationSpeed}}}}});
    }
    // Entry g belongs to group g, since the loop adds one reference per round.
    lm["patrolPoints"] = patrolRefs;
    objects.push_back({{"name", "Patrols"}, {"children", patrols}});
    objects.push_back({{"name", "Spawns"}, {"children", spawns}});
    // lm is copied in here, so it has to be complete by now. ManagerData() relies on it being the
    // second component.
    objects.push_back({{"name", "Managers"}, {"components", {{{"type", "ExperienceManager"}}, lm}}});
    for (const json& o : extraObjects) objects.push_back(o);
    // The colliding pair needs explicit json::array calls: a plain braced list of two strings
    // inside another list would be read as an object with the key "Player".
    return {{"layers", {"Default", "Wall", "Player", "Catchable"}},
            {"ignoreCollisions", json::array({json::array({"Player", "Catchable"})})},
            {"objects", objects},
            {"templates", templates}};
  }

  // The manager's data inside a document made by Doc().
  static json& ManagerData(json& doc) {
    // The result refers into doc itself, so edits through it show up when that document is passed
    // to Build(). It must not be used after doc is gone or its objects have been replaced.
    for (json& o : doc["objects"])
      if (o["name"] == "Managers") return o["components"][1];
    // Gives the caller something valid to refer to, so the test goes on with a recorded failure
    // instead of a dangling reference.
    static json none;
    ADD_FAILURE() << "no manager in the document";
    return none;
  }

  bool Build() { return Build(Doc()); }
  bool Build(const json& doc) {
    // The document is passed on as text, so it takes the same way through the loader as any other
    // scene text.
    if (!Load(doc.dump())) return false;
    death = Get<game::Death>("Reaper");
    controller = Get<game::Controller>("Reaper");
    inputManager = Get<game::InputManager>("Reaper");
    animator = Get<engine::Animator>("Reaper");
    stick = Get<engine::Joystick>("UI/Joystick");
    experience = Get<game::ExperienceManager>("Managers");
    manager = Get<game::LevelManager>("Managers");
    // False as soon as one part is missing. Callers should assert on it, since the pointers may
    // then be null.
    return death && controller && inputManager && animator && stick && experience && manager;
  }

  game::Level* Gate(size_t i) { return Get<game::Level>("Gates/Gate" + std::to_string(i)); }
  engine::Collider* GateCollider(size_t i) { return Get<engine::Collider>("Gates/Gate" + std::to_string(i)); }
  engine::Transform& Leaf(size_t i, const char* side) {
    // The result of Find is used unchecked: the gate must exist, and side must be "LeftDoor" or
    // "RightDoor".
    return Find("Gates/Gate" + std::to_string(i) + "/" + side)->transform();
  }
  engine::GameObject* Notice(size_t i) { return Find("UI/Notices/Notice" + std::to_string(i)); }
  // A reference to the list the manager points to, not a copy, so it must not be used after the
  // scene is gone. It needs a successful Build(), because manager is null before that.
  std::vector<game::EnemyController*>& InGame(int g) { return *manager->group(g).inGame; }
  engine::Vec3 PatrolAt(int g) { return Find(std::string("Patrols/P") + kGroupName[g])->transform().position(); }

  // Null until Build() fills them in. The objects belong to the scene, and the pointers dangle
  // once it is destroyed.
  game::Death* death = nullptr;
  game::Controller* controller = nullptr;
  game::InputManager* inputManager = nullptr;
  engine::Animator* animator = nullptr;
  engine::Joystick* stick = nullptr;
  game::ExperienceManager* experience = nullptr;
  game::LevelManager* manager = nullptr;
};

}  // namespace towntest
