// A small catching scene for tests: a reaper at the origin (rope template,
// currency and experience managers), humans placed by the test, and a recorder
// of the catching events with the physics step each one came in.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/GameObject.h"
#include "engine/Math.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/ExperienceManager.h"
#include "game/humans/Catchable.h"
#include "game/player/Death.h"
#include "tests/TestScene.h"

namespace catchtest {

using nlohmann::json;

inline json Pos(engine::Vec3 p) { return json::array({p.x, p.y, p.z}); }

// A human: a dynamic body (static triggers only see dynamic bodies) with its
// collider on the "Catchable" layer and its Catchable beside it.
inline json HumanObject(const std::string& name, engine::Vec3 at, json catchable = json::object()) {
  json c = {{"type", "Catchable"}, {"catchTimer", 1.0}, {"capacity", 1}, {"soul", 1.0}, {"experience", 10.0}};
  c.update(catchable);
  return {{"name", name},
          {"position", Pos(at)},
          {"components",
           {{{"type", "Rigidbody"}, {"mass", 1}, {"drag", 4}},
            {{"type", "Collider"}, {"shape", "circle"}, {"radius", 0.4}, {"layer", "Catchable"}},
            c}}};
}

// The widget tree of a human's catch bar.
inline json CatchBarObject() {
  return json::parse(R"({"name": "CatchBar",
    "components": [{"type": "CatchableUI", "fillProgress": "./Bar"}],
    "children": [{"name": "Bar",
      "components": [{"type": "FillProgress", "fillBarImage": "./Fill", "backgroundImage": "./Back",
                      "fillBarText": "./Value"}],
      "children": [
        {"name": "Back", "components": [{"type": "Image", "color": [0.1, 0.1, 0.1, 0.8]}]},
        {"name": "Fill", "components": [{"type": "Image", "fill": "horizontal"}]},
        {"name": "Value", "components": [{"type": "Label", "text": "100"}]}]}]})");
}

inline json BaseScene() {
  return json::parse(R"({
    "layers": ["Default", "Player", "Catchable"],
    "objects": [
      {"name": "Reaper", "components": [
        {"type": "Rigidbody", "mass": 1},
        {"type": "Collider", "shape": "circle", "radius": 0.5, "layer": "Player"},
        {"type": "Controller", "speed": 5, "rb": ".", "isJoystick": false},
        {"type": "Death", "controller": ".", "detectRadius": 3, "catchingSpeed": 1,
         "catchableLayerMask": ["Catchable"], "maxCatchingRopes": 1, "maxCapacity": 10,
         "currencyManager": "Managers", "experienceManager": "Managers", "deathArmPrefab": "#Rope"}]},
      {"name": "Managers", "components": [{"type": "CurrencyManager"}, {"type": "ExperienceManager"}]}
    ],
    "templates": [
      {"name": "Rope", "components": [{"type": "Polyline"},
                                      {"type": "DeathArm", "lineRenderer": ".", "vertexCount": 12}]}
    ]})");
}

// Catching events in the order they were raised, each with its physics step.
struct Recorder {
  struct Entry {
    std::string what;
    int64_t step;
  };
  engine::Scene* scene = nullptr;
  std::vector<Entry> entries;

  void Add(const std::string& what) { entries.push_back({what, scene->time().fixedStepCount()}); }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.what);
    return out;
  }
  int Count(const std::string& what) const {
    return static_cast<int>(std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.what == what; }));
  }
  std::vector<int64_t> StepsOf(const std::string& what) const {
    std::vector<int64_t> out;
    for (const Entry& e : entries)
      if (e.what == what) out.push_back(e.step);
    return out;
  }
  int64_t First(const std::string& what) const {
    for (const Entry& e : entries)
      if (e.what == what) return e.step;
    return -1;
  }
};

class CatchScene : public test::TestScene {
 public:
  json doc = BaseScene();

  ~CatchScene() {
    // Subscribers point into this fixture: the scene goes first.
    scene.reset();
  }

  json& DeathData() { return doc["objects"][0]["components"][3]; }
  json& AddHuman(const std::string& name, engine::Vec3 at, json catchable = json::object()) {
    doc["objects"].push_back(HumanObject(name, at, std::move(catchable)));
    return doc["objects"].back();
  }

  // Loads the scene and subscribes the recorder to the reaper and every human.
  bool Build() {
    if (!Load(doc.dump())) return false;
    rec.scene = scene.get();
    death = Get<game::Death>("Reaper");
    currency = Get<game::CurrencyManager>("Managers");
    experience = Get<game::ExperienceManager>("Managers");
    death->onRange.Subscribe([this] { rec.Add("onRange"); });
    death->outOfRange.Subscribe([this] { rec.Add("outOfRange"); });
    death->onFullCapacity.Subscribe([this] { rec.Add("onFullCapacity"); });
    death->OnCatchEvent.Subscribe([this] { rec.Add("reaper.caught"); });
    death->onDeliverEvent.Subscribe([this] { rec.Add("delivered"); });
    for (game::Catchable* c : scene->FindComponents<game::Catchable>()) {
      std::string n = c->gameObject()->name();
      c->onCatchingStart.Subscribe([this, n](float) { rec.Add(n + ".start"); });
      c->onCatchingUIEnd.Subscribe([this, n](float) { rec.Add(n + ".end"); });
      c->OnCatchEvent.Subscribe([this, n](game::Death*) { rec.Add(n + ".caught"); });
    }
    return true;
  }

  game::Catchable* Human(const std::string& name) { return Get<game::Catchable>(name); }
  void Place(const std::string& name, engine::Vec3 at) { Find(name)->transform().SetPosition(at); }
  int64_t step() const { return scene->time().fixedStepCount(); }

  // One physics step (one frame); returns the log lines it wrote.
  std::vector<std::string> Step() {
    log.Clear();
    Steps(1);
    return log.Lines();
  }
  // Steps until `done` holds, at most `limit` steps; false when it never did.
  template <class Pred>
  bool StepUntil(Pred done, int limit) {
    for (int i = 0; i < limit; ++i) {
      Steps(1);
      if (done()) return true;
    }
    return false;
  }
  // Steps until a detection pass scans `name` (its name is logged by the scan).
  bool StepUntilScanned(const std::string& name, int limit) {
    for (int i = 0; i < limit; ++i) {
      std::vector<std::string> lines = Step();
      if (std::find(lines.begin(), lines.end(), name) != lines.end()) return true;
    }
    return false;
  }

  Recorder rec;
  game::Death* death = nullptr;
  game::CurrencyManager* currency = nullptr;
  game::ExperienceManager* experience = nullptr;
};

inline bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace catchtest
