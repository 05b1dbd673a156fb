#include "app/Session.h"

#include <cstdio>
#include <cstdlib>
#include <random>

#include "engine/SceneLoader.h"
#include "engine/SqlitePrefs.h"
#include "engine/Text.h"
#include "game/Components.h"

#ifndef SOULROPE_ASSET_DIR
#define SOULROPE_ASSET_DIR "assets"
#endif

namespace app {

std::string DefaultScenePath() {
  const char* dir = std::getenv("SOULROPE_ASSET_DIR");
  return std::string(dir && *dir ? dir : SOULROPE_ASSET_DIR) + "/town.json";
}

Session::Session() {
  game::RegisterComponents();
  engine::SetUserNumberFormat(engine::NumberFormat::FromUserLocale());
}

Session::~Session() {
  // The scene's components still write to the store and the log as they go.
  scene_.reset();
}

bool Session::Open(const Options& o, std::string* error) {
  if (o.logPath == "-") {
    log_.ToStderr();
  } else if (!o.logPath.empty()) {
    if (!log_.ToFile(o.logPath, error)) return false;
  }
  if (o.memoryPrefs) {
    ownedPrefs_ = std::make_unique<engine::MemoryPrefs>();
  } else {
    std::string path = o.prefsPath.empty() ? engine::DefaultPrefsPath() : o.prefsPath;
    engine::PrefsOpenResult r = engine::OpenSqlitePrefs(path, [this](const std::string& line) {
      std::fprintf(stderr, "soulrope: %s\n", line.c_str());
      log_.Error(line);
    });
    if (!r.problem.empty()) {
      std::fprintf(stderr, "soulrope: %s\n", r.problem.c_str());
      log_.Error(r.problem);
    }
    ownedPrefs_ = std::move(r.prefs);
  }
  prefs_ = ownedPrefs_.get();
  seed_ = o.seedGiven ? o.seed : (static_cast<uint64_t>(std::random_device{}()) << 32 | std::random_device{}());
  scene_ = std::make_unique<engine::Scene>(log_, *prefs_, seed_);
  engine::SceneLoader loader(*scene_);
  for (const std::string& s : o.sets) {
    engine::SceneOverride ov;
    if (!engine::SceneOverride::Parse(s, &ov, error)) {
      *error = "--set: " + *error;
      return false;
    }
    loader.AddOverride(ov);
  }
  return loader.LoadFile(o.scenePath.empty() ? DefaultScenePath() : o.scenePath, error);
}

bool Session::OpenText(const std::string& sceneText, engine::Prefs& prefs, uint64_t seed, std::string* error) {
  prefs_ = &prefs;
  seed_ = seed;
  scene_ = std::make_unique<engine::Scene>(log_, *prefs_, seed_);
  engine::SceneLoader loader(*scene_);
  return loader.LoadText(sceneText, "scene", error);
}

}  // namespace app
