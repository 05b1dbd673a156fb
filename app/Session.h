// One running game: its debug log, saved progress, outside clients and scene.
// Every input the player gives (taps, keys, closing an ad, the social screen,
// the frame's time) goes through here, so a recorder sees all of it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "app/Options.h"
#include "app/SceneHash.h"
#include "engine/Key.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "services/Clients.h"
#include "services/SimulatedClients.h"

namespace engine {
class Button;
}

namespace app {

class Recorder;

// The town that ships with the game.
std::string DefaultScenePath();
std::string DefaultServicesPath();

// The stored values the game reads at start: the nine keys of progress and the
// player's settings. Missing keys are absent.
struct StoreSnapshot {
  std::map<std::string, float> floats;
  std::map<std::string, int> ints;
};
StoreSnapshot TakeStoreSnapshot(engine::Prefs& prefs);

// What a replay brings from the recorded session: the store it started from, the
// number format of its device, and which outside clients it had settings for
// (their values are secrets and stay out of the file: stand-ins take their place).
struct SessionPreset {
  StoreSnapshot store;
  std::string decimalSeparator = ".", negativeSign = "-";
  bool adsUsable = true;
  bool attributionUsable = true;
};

class Session {
 public:
  Session();
  ~Session();

  // Sets up the log and the store and loads the scene. A problem with the store
  // is reported on stderr and the game goes on from the defaults; a bad scene
  // or option fails with *error set.
  bool Open(const Options& options, std::string* error, const SessionPreset* preset = nullptr);
  // After a failed Open: true when an option's value was at fault (the
  // --prefs path holds something that is not a store, a --set names nothing
  // in the scene), not a file.
  bool optionError() const { return optionError_; }
  // For tests: an in-memory store they own, and scene text instead of a file.
  bool OpenText(const std::string& sceneText, engine::Prefs& prefs, uint64_t seed, std::string* error);

  // One frame of `dt` seconds; the outside clients deliver what is due first.
  void Frame(float dt);

  // The player's input between frames.
  bool Click(engine::Button* button);  // false when the button could not be pressed
  void SetKey(engine::Key key, bool down);
  bool CloseAd();                      // the close button of a full-screen ad
  void SetSocialScreen(bool open);     // the social client's own screen opens or closes
  void NotePause(bool paused);         // the window went out of sight, or came back
  // The player's choice of steering: the touch joystick, or the arrow keys.
  // False when the scene has no reaper to steer.
  bool SetSteering(bool joystick);

  engine::Scene& scene() { return *scene_; }
  engine::Log& log() { return log_; }
  engine::Prefs& prefs() { return *prefs_; }
  uint64_t seed() const { return seed_; }
  services::SimulatedAdClient* ads() { return ads_.get(); }
  services::SimulatedSocialClient* social() { return social_.get(); }
  services::SimulatedAttributionClient* attribution() { return attribution_.get(); }
  const services::Clients& clients() const { return clients_; }

  // What the session started from, for a replay's header.
  const StoreSnapshot& startStore() const { return startStore_; }
  const std::string& sceneName() const { return sceneName_; }
  uint64_t sceneHash() const { return sceneHash_; }
  uint64_t settingsHash() const { return settingsHash_; }
  const Options& options() const { return options_; }

  // A recorder that sees every input from now on (null: none). Not owned.
  void SetRecorder(Recorder* r) { recorder_ = r; }
  Recorder* recorder() { return recorder_; }

 private:
  bool LoadScene(const Options& o, std::string* error);
  void SetUpClients(const Options& o);

  engine::Log log_;
  std::unique_ptr<engine::Prefs> ownedPrefs_;
  engine::Prefs* prefs_ = nullptr;
  services::Clients clients_;
  std::unique_ptr<services::SimulatedAdClient> ads_;
  std::unique_ptr<services::SimulatedAttributionClient> attribution_;
  std::unique_ptr<services::SimulatedAppServicesClient> appServices_;
  std::unique_ptr<services::SimulatedSocialClient> social_;
  std::unique_ptr<engine::Scene> scene_;
  uint64_t seed_ = 1;
  bool optionError_ = false;
  Options options_;
  StoreSnapshot startStore_;
  std::string sceneName_;
  uint64_t sceneHash_ = 0;
  uint64_t settingsHash_ = 0;
  Recorder* recorder_ = nullptr;
};

}  // namespace app
