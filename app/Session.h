// One running game: its debug log, saved progress and scene.
#pragma once

#include <memory>
#include <string>

#include "app/Options.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "services/SimulatedClients.h"

namespace app {

// The town that ships with the game.
std::string DefaultScenePath();
std::string DefaultServicesPath();

class Session {
 public:
  Session();
  ~Session();

  // Sets up the log and the store and loads the scene. A problem with the store
  // is reported on stderr and the game goes on from the defaults; a bad scene
  // or option fails with *error set.
  bool Open(const Options& options, std::string* error);
  // After a failed Open: whether an option (a --set) was at fault rather than a file.
  bool optionFault() const { return optionFault_; }
  // For tests: an in-memory store they own, and scene text instead of a file.
  bool OpenText(const std::string& sceneText, engine::Prefs& prefs, uint64_t seed, std::string* error);

  // One frame; the outside clients deliver what is due first.
  void Frame(float dt);

  engine::Scene& scene() { return *scene_; }
  engine::Log& log() { return log_; }
  engine::Prefs& prefs() { return *prefs_; }
  uint64_t seed() const { return seed_; }
  services::SimulatedAdClient* ads() { return ads_.get(); }
  services::SimulatedSocialClient* social() { return social_.get(); }
  services::SimulatedAttributionClient* attribution() { return attribution_.get(); }

 private:
  engine::Log log_;
  std::unique_ptr<engine::Prefs> ownedPrefs_;
  engine::Prefs* prefs_ = nullptr;
  void SetUpClients(const Options& o);

  std::unique_ptr<services::SimulatedAdClient> ads_;
  std::unique_ptr<services::SimulatedAttributionClient> attribution_;
  std::unique_ptr<services::SimulatedAppServicesClient> appServices_;
  std::unique_ptr<services::SimulatedSocialClient> social_;
  std::unique_ptr<engine::Scene> scene_;
  uint64_t seed_ = 1;
  bool optionFault_ = false;
};

}  // namespace app
