#include "app/Session.h"

#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "app/Embedded.h"
#include "engine/SceneLoader.h"
#include "engine/WebPrefs.h"
#ifndef __EMSCRIPTEN__
#include "engine/SqlitePrefs.h"
#endif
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

std::string DefaultServicesPath() {
  const char* dir = std::getenv("SOULROPE_ASSET_DIR");
  return std::string(dir && *dir ? dir : SOULROPE_ASSET_DIR) + "/services.json";
}

Session::~Session() {
  // The scene's components still write to the store and the log as they go;
  // the worker of a dependency check may still be writing to the log.
  scene_.reset();
  if (appServices_) appServices_->Join();
}

void Session::Frame(float dt) {
  if (ads_) ads_->Tick();
  if (social_) social_->Tick();
  scene_->Frame(dt);
}

void Session::SetUpClients(const Options& o) {
  std::vector<std::string> problems;
  const EmbeddedFile* shipped = o.servicesPath.empty() ? FindEmbedded("services.json") : nullptr;
  services::ServiceSettings settings =
      shipped ? services::ParseServiceSettings(std::string(shipped->text()), "services.json", &problems)
              : services::LoadServiceSettings(o.servicesPath.empty() ? DefaultServicesPath() : o.servicesPath,
                                              &problems);
  for (const std::string& p : problems) {
    std::fprintf(stderr, "soulrope: %s\n", engine::EscapeControls(p).c_str());
    log_.Error(p);
  }
  // Headless, the clients keep the run's own time, so a seeded run repeats exactly.
  engine::Scene* scene = scene_.get();
  services::Clock clock = [scene]() { return scene->time().unscaledTime(); };
  services::SimulatedAdSettings ad;
  ad.fillRate = o.adFill;
  ad.latency = o.adLatency;
  ad.autoClose = o.adClose;
  ad.seed = seed_ ^ 0x5eedad5ull;
  ads_ = std::make_unique<services::SimulatedAdClient>(ad, clock);
  attribution_ = std::make_unique<services::SimulatedAttributionClient>();
  appServices_ = std::make_unique<services::SimulatedAppServicesClient>();
  social_ = std::make_unique<services::SimulatedSocialClient>(clock);
  services::Clients& c = scene_->clients();
  c.settings = settings;
  c.ads = ads_.get();
  c.attribution = attribution_.get();
  c.appServices = appServices_.get();
  c.social = social_.get();
}

bool Session::Open(const Options& o, std::string* error) {
  if (o.logPath == "-") {
    log_.ToStderr();
  } else if (!o.logPath.empty()) {
    if (!log_.ToFile(o.logPath, error)) return false;
  }
  if (o.memoryPrefs) {
    ownedPrefs_ = std::make_unique<engine::MemoryPrefs>();
  } else if (auto web = engine::OpenWebPrefs()) {
    ownedPrefs_ = std::move(web);
  } else {
#ifdef __EMSCRIPTEN__
    ownedPrefs_ = std::make_unique<engine::MemoryPrefs>();
#else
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
#endif
  }
  prefs_ = ownedPrefs_.get();
  seed_ = o.seedGiven ? o.seed : (static_cast<uint64_t>(std::random_device{}()) << 32 | std::random_device{}());
  scene_ = std::make_unique<engine::Scene>(log_, *prefs_, seed_);
  SetUpClients(o);
  engine::SceneLoader loader(*scene_);
  loader.RequireComplete(game::RequiredComponents());
  for (const std::string& s : o.sets) {
    engine::SceneOverride ov;
    if (!engine::SceneOverride::Parse(s, &ov, error)) {
      *error = "--set: " + *error;
      optionFault_ = true;
      return false;
    }
    loader.AddOverride(ov);
  }
  const EmbeddedFile* town = o.scenePath.empty() ? FindEmbedded("town.json") : nullptr;
  const bool loaded = town ? loader.LoadText(town->text(), "town.json", error)
                           : loader.LoadFile(o.scenePath.empty() ? DefaultScenePath() : o.scenePath, error);
  optionFault_ = !loaded && loader.overrideFault();
  return loaded;
}

bool Session::OpenText(const std::string& sceneText, engine::Prefs& prefs, uint64_t seed, std::string* error) {
  prefs_ = &prefs;
  seed_ = seed;
  scene_ = std::make_unique<engine::Scene>(log_, *prefs_, seed_);
  engine::SceneLoader loader(*scene_);
  return loader.LoadText(sceneText, "scene", error);
}

}  // namespace app
