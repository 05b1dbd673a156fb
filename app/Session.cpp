#include "app/Session.h"

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string_view>
#include <vector>

#include "app/Embedded.h"
#include "app/Recorder.h"
#include "engine/Button.h"
#include "engine/Files.h"
#include "engine/GameObject.h"
#include "engine/JsonTree.h"
#include "engine/Log.h"
#include "engine/SceneLoader.h"
#include "engine/WebPrefs.h"
#ifndef __EMSCRIPTEN__
#include "engine/SqlitePrefs.h"
#endif
#include "engine/Text.h"
#include "engine/TextFile.h"
#include "game/Components.h"
#include "game/economy/PrefsKeys.h"
#include "game/player/Controller.h"
#include "game/services/ServiceClients.h"

#ifndef SOULROPE_ASSET_DIR
#define SOULROPE_ASSET_DIR "assets"
#endif

namespace app {

std::string DefaultScenePath() {
  const char* dir = std::getenv("SOULROPE_ASSET_DIR");
  return std::string(dir && *dir ? dir : SOULROPE_ASSET_DIR) + "/town.json";
}

std::string DefaultServicesPath() {
  const char* dir = std::getenv("SOULROPE_ASSET_DIR");
  return std::string(dir && *dir ? dir : SOULROPE_ASSET_DIR) + "/services.json";
}

StoreSnapshot TakeStoreSnapshot(engine::Prefs& prefs) {
  namespace k = game::keys;
  StoreSnapshot s;
  for (const char* key : {k::kCurrency, k::kExperience, k::kReqExp})
    if (prefs.HasKey(key)) s.floats[key] = prefs.GetFloat(key);
  for (const char* key : {k::kCharLevel, k::kCapacityUpg, k::kMovementUpg, k::kRadiusUpg, k::kCatchingSpeedUpg,
                          k::kRopeUpg})
    if (prefs.HasKey(key)) s.ints[key] = prefs.GetInt(key);
  return s;
}

Session::Session() {
  game::RegisterComponents();
  engine::SetUserNumberFormat(engine::NumberFormat::FromUserLocale());
}

Session::~Session() {
  // The scene's components still write to the store and the log as they go;
  // the worker of a dependency check may still be writing to the log.
  scene_.reset();
  if (appServices_) appServices_->Join();
}

void Session::Frame(float dt) {
  if (recorder_) recorder_->BeforeFrame(*this, dt);
  if (ads_) ads_->Tick();
  if (social_) social_->Tick();
  scene_->Frame(dt);
  if (recorder_) recorder_->AfterFrame(*this);
}

bool Session::Click(engine::Button* button) {
  if (!button || !button->Click()) return false;
  if (recorder_) recorder_->OnClick(button->gameObject()->Path());
  return true;
}

void Session::SetKey(engine::Key key, bool down) {
  if (scene_->input().GetKey(key) == down) return;  // no change, nothing to tell
  scene_->input().SetKey(key, down);
  if (recorder_) recorder_->OnKey(key, down);
}

bool Session::CloseAd() {
  if (!ads_ || !ads_->Close()) return false;
  if (recorder_) recorder_->OnAdClosed();
  return true;
}

void Session::SetSocialScreen(bool open) {
  if (!social_ || social_->screenOpen() == open) return;
  if (open)
    social_->OpenScreen();
  else
    social_->CloseScreen();
  if (recorder_) recorder_->OnSocialScreen(open);
}

void Session::NotePause(bool paused) {
  if (recorder_) recorder_->OnPause(paused);
}

bool Session::SetSteering(bool joystick) {
  game::Controller* c = scene_->FindComponent<game::Controller>();
  if (!c) return false;
  if (c->isJoystick == joystick) return true;
  c->isJoystick = joystick;
  if (recorder_) recorder_->OnSteering(joystick);
  return true;
}

void Session::SetUpClients(const Options& o) {
  // The clients keep the run's own time, so the same inputs give the same answers.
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
  clients_.ads = ads_.get();
  clients_.attribution = attribution_.get();
  clients_.appServices = appServices_.get();
  clients_.social = social_.get();
}

namespace {

services::ServiceSettings LoadSettings(const Options& o, engine::Log& log) {
  std::vector<std::string> problems;
  // The browser build ships the settings read into a tree, as it does the town.
  const EmbeddedFile* shipped = o.servicesPath.empty() ? FindEmbedded("services.tree") : nullptr;
  engine::JsonTree tree;
  std::string why;
  if (shipped && !tree.Deserialize(shipped->text(), &why))
    problems.push_back("service settings services.json: the build's copy is damaged: " + why);
  services::ServiceSettings settings =
      shipped ? services::ParseServiceSettings(tree, "services.json", &problems)
              : services::LoadServiceSettings(o.servicesPath.empty() ? DefaultServicesPath() : o.servicesPath,
                                              &problems);
  for (const std::string& p : problems) {
    std::fprintf(stderr, "soulrope: %s\n", engine::EscapeControls(p).c_str());
    log.Error(p);
  }
  return settings;
}

// Valid-looking values for a replay: what the game does depends only on which
// settings were usable, never on the values themselves.
services::ServiceSettings StandInSettings(const SessionPreset& p) {
  services::ServiceSettings s;
  if (p.adsUsable) {
    s.adSdkKey = std::string(86, 'r');
    s.interstitialUnitId = "00000000000000a1";
    s.rewardedUnitId = "00000000000000b2";
  }
  if (p.attributionUsable) s.attributionAppToken = "replay000000";
  return s;
}

uint64_t SettingsHash(const services::ServiceSettings& s) {
  return Fnv1a64(s.adSdkKey + '\n' + s.interstitialUnitId + '\n' + s.rewardedUnitId + '\n' + s.attributionAppToken);
}

}  // namespace

bool Session::LoadScene(const Options& o, std::string* error) {
  std::string text;
  bool hashed = false;
  // The browser build ships its town already read into a tree, made from
  // town.json at build time: a phone walks it without parsing any text.
  engine::JsonTree tree;
  const EmbeddedFile* shippedTree = o.scenePath.empty() ? FindEmbedded("town.tree") : nullptr;
  if (shippedTree) {
    sceneName_ = "town.json";
    std::string why;
    if (!tree.Deserialize(shippedTree->text(), &why)) {
      *error = engine::ErrorLine(sceneName_ + ": the build's copy of the town is damaged: " + why);
      return false;
    }
    // Its fingerprint, worked out at build time from the text (else from the tree below).
    const EmbeddedFile* hash = FindEmbedded("town.json.hash");
    hashed = hash && ParseHashHex(hash->text(), &sceneHash_);
  } else {
    sceneName_ = o.scenePath.empty() ? DefaultScenePath() : o.scenePath;
    std::string why;
    if (!engine::ReadTextFile(sceneName_, engine::SceneLimits::kMaxFileBytes, &text, &why)) {
      *error = engine::ErrorLine(sceneName_ + ": cannot read the scene file: " + why);
      return false;
    }
  }
  engine::SceneLoader loader(*scene_);
  loader.RequireComplete(game::RequiredComponents());
  for (const std::string& s : o.sets) {
    engine::SceneOverride ov;
    if (!engine::SceneOverride::Parse(s, &ov, error)) {
      *error = "--set: " + *error;
      optionError_ = true;
      return false;
    }
    loader.AddOverride(ov);
  }
  // The service components get their clients before anything wakes.
  scene_->BeginBuild();
  if (!(shippedTree ? loader.LoadTree(tree, sceneName_, error)
                    : loader.LoadText(text, sceneName_, error, hashed ? nullptr : &tree))) {
    optionError_ = loader.overrideFault();
    return false;  // nothing in this scene ever wakes
  }
  // Hashed once the loader has taken it: it refuses what is nested too deep to walk.
  if (!hashed) sceneHash_ = SceneHash(tree);
  for (const std::string& s : o.sets) sceneHash_ = Fnv1a64("\n--set " + s, sceneHash_);
  game::ConnectServices(*scene_, clients_);
  scene_->EndBuild();
  return true;
}

bool Session::Open(const Options& o, std::string* error, const SessionPreset* preset) {
#ifndef __EMSCRIPTEN__
  // A file-size limit (ulimit -f) would kill the game at the write that
  // crosses it, with nothing said. Ignored, that write fails with EFBIG and is
  // reported like a full disk; what was saved before stays saved.
  std::signal(SIGXFSZ, SIG_IGN);
#endif
  optionError_ = false;
  options_ = o;
  if (o.logPath == "-") {
    log_.ToStderr();
  } else if (!o.logPath.empty()) {
    if (!log_.ToFile(o.logPath, error)) return false;
  }
  if (preset) {
    // A replay starts from the recorded store and never touches the player's own.
    auto mem = std::make_unique<engine::MemoryPrefs>();
    for (const auto& [k, v] : preset->store.floats) mem->SetFloat(k, v);
    for (const auto& [k, v] : preset->store.ints) mem->SetInt(k, v);
    ownedPrefs_ = std::move(mem);
    engine::NumberFormat nf;
    nf.decimalSeparator = preset->decimalSeparator;
    nf.negativeSign = preset->negativeSign;
    engine::SetUserNumberFormat(nf);
  } else if (o.memoryPrefs) {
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
    if (r.refused) {
      // Not a store of this game: nothing was touched, and the path is wrong.
      *error = (o.prefsPath.empty() ? "" : "--prefs: ") + r.problem;
      optionError_ = true;
      return false;
    }
    if (!r.problem.empty()) {
      std::fprintf(stderr, "soulrope: %s\n", r.problem.c_str());
      log_.Error(r.problem);
    }
    ownedPrefs_ = std::move(r.prefs);
#endif
  }
  prefs_ = ownedPrefs_.get();
  startStore_ = TakeStoreSnapshot(*prefs_);
  seed_ = o.seedGiven ? o.seed : (static_cast<uint64_t>(std::random_device{}()) << 32 | std::random_device{}());
  scene_ = std::make_unique<engine::Scene>(log_, *prefs_, seed_);
  SetUpClients(o);
  clients_.settings = preset ? StandInSettings(*preset) : LoadSettings(o, log_);
  settingsHash_ = SettingsHash(clients_.settings);
  // A first start writes every default; they land together.
  engine::PrefsBatch defaults(*prefs_);
  return LoadScene(o, error);
}

bool Session::OpenText(const std::string& sceneText, engine::Prefs& prefs, uint64_t seed, std::string* error) {
  prefs_ = &prefs;
  seed_ = seed;
  startStore_ = TakeStoreSnapshot(*prefs_);
  scene_ = std::make_unique<engine::Scene>(log_, *prefs_, seed_);
  sceneName_ = "scene";
  sceneHash_ = SceneHash(sceneText);
  engine::SceneLoader loader(*scene_);
  return loader.LoadText(sceneText, "scene", error);
}

}  // namespace app
