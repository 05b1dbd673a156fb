// A scene for tests: in-memory store, a memory log, and scene text.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "engine/SceneLoader.h"
#include "game/Components.h"
#include "game/services/ServiceClients.h"
#include "services/Clients.h"

namespace engine {
// Readable failures for the vectors tests compare.
inline void PrintTo(Vec2 v, std::ostream* os) { *os << FormatVec2(v); }
inline void PrintTo(Vec3 v, std::ostream* os) { *os << FormatVec3(v); }
}  // namespace engine

namespace test {

class TestScene {
 public:
  explicit TestScene(uint64_t seed = 1) {
    game::RegisterComponents();
    log.ToMemory();
    scene = std::make_unique<engine::Scene>(log, prefs, seed);
  }
  // Loads scene text; fails the test (and returns false) on a loader error.
  // The service components get `clients` before they wake, as in the game.
  bool Load(const std::string& json) {
    engine::SceneLoader loader(*scene);
    std::string error;
    scene->BeginBuild();
    bool ok = loader.LoadText(json, "test.json", &error);
    EXPECT_TRUE(ok) << error;
    if (!ok) return false;
    game::ConnectServices(*scene, clients);
    scene->EndBuild();
    return true;
  }
  // The loader's error for scene text that must not load.
  std::string LoadError(const std::string& json) {
    engine::SceneLoader loader(*scene);
    std::string error;
    EXPECT_FALSE(loader.LoadText(json, "test.json", &error));
    return error;
  }
  // Runs `steps` physics steps, one frame each.
  void Steps(int steps) {
    for (int i = 0; i < steps; ++i) scene->Frame(scene->time().fixedDeltaTime());
  }
  engine::GameObject* Find(const std::string& path) { return scene->Find(path); }
  template <class T>
  T* Get(const std::string& path) {
    engine::GameObject* go = scene->Find(path);
    return go ? go->GetComponent<T>() : nullptr;
  }

  services::Clients clients;  // none unless a test sets them before Load
  engine::MemoryPrefs prefs;
  engine::Log log;
  std::unique_ptr<engine::Scene> scene;
};

}  // namespace test
