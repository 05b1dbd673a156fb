// Stand-ins for the outside clients that behave like real ones, so the game
// can be played and tested end to end: ads load after a delay and may fail,
// a shown ad stays up until it is closed, the dependency check completes on a
// worker thread, the social client initialises in the background and its own
// screen covers the game while open.
//
// They keep time with the clock they are given (wall time in the window, the
// run's own clock headless, so a seeded run is reproducible) and deliver their
// events from Tick(), on the main thread.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/Random.h"
#include "services/AdClient.h"
#include "services/AppServicesClient.h"
#include "services/AttributionClient.h"
#include "services/SocialClient.h"

namespace services {

using Clock = std::function<double()>;

struct SimulatedAdSettings {
  float fillRate = 0.9f;              // share of loads that succeed
  float latency = 1.5f;               // seconds from a load request to its answer
  float interstitialCountdown = 5.0f; // seconds before an ad can be closed
  float rewardedCountdown = 10.0f;
  float autoClose = -1.0f;            // close by itself this long after its countdown; < 0: wait for Close()
  uint64_t seed = 1;
};

class SimulatedAdClient : public AdClient {
 public:
  SimulatedAdClient(SimulatedAdSettings settings, Clock clock);

  void SetSdkKey(const std::string& key) override { keySet_ = !key.empty(); }
  void Initialize() override { initialized_ = true; }
  void LoadInterstitial(const std::string& unitId) override { Load(unitId, false); }
  bool IsInterstitialReady(const std::string& unitId) override { return Ready(unitId); }
  void ShowInterstitial(const std::string& unitId) override { Show(unitId, false); }
  void LoadRewardedAd(const std::string& unitId) override { Load(unitId, true); }
  bool IsRewardedAdReady(const std::string& unitId) override { return Ready(unitId); }
  void ShowRewardedAd(const std::string& unitId) override { Show(unitId, true); }

  // Delivers the events that are due.
  void Tick();

  // The full-screen ad, if one is up.
  struct Showing {
    bool active = false;
    bool rewarded = false;
    std::string unitId;
    double since = 0.0;
    float countdown = 0.0f;
  };
  const Showing& showing() const { return showing_; }
  // Seconds left before the close button appears.
  float CountdownLeft() const;
  // The player's close button; only once the countdown is over.
  bool Close();

  bool initialized() const { return initialized_ && keySet_; }
  int loadsRequested() const { return loadsRequested_; }

 private:
  struct Pending {
    double at;
    std::function<void()> fire;
  };
  struct Unit {
    enum State { Idle, Loading, Ready, Showing } state = Idle;
    bool rewarded = false;
  };
  void Load(const std::string& unitId, bool rewarded);
  bool Ready(const std::string& unitId) const;
  void Show(const std::string& unitId, bool rewarded);
  void Later(double delay, std::function<void()> fire);
  InterstitialEvents& Events(bool isRewarded) {
    return isRewarded ? static_cast<InterstitialEvents&>(rewarded) : interstitial;
  }

  SimulatedAdSettings settings_;
  Clock clock_;
  engine::Random random_;
  std::map<std::string, Unit> units_;
  std::vector<Pending> pending_;
  Showing showing_;
  bool keySet_ = false;
  bool initialized_ = false;
  int loadsRequested_ = 0;
};

class SimulatedAttributionClient : public AttributionClient {
 public:
  void Start(const AttributionConfig& config) override {
    started_ = !config.appToken.empty();
    production_ = config.environment == AttributionEnvironment::Production;
  }
  bool started() const { return started_; }
  bool production() const { return production_; }

 private:
  bool started_ = false;
  bool production_ = false;
};

class SimulatedAppServicesClient : public AppServicesClient {
 public:
  explicit SimulatedAppServicesClient(DependencyStatus result = DependencyStatus::Available) : result_(result) {}
  ~SimulatedAppServicesClient() override;
  std::shared_ptr<DependencyCheck> CheckAndFixDependenciesAsync() override;
  void DefaultInstance() override { defaultInstance_ = true; }
  bool defaultInstanceReady() const { return defaultInstance_; }
  // Waits for the worker threads to finish.
  void Join();

 private:
  class Check;
  DependencyStatus result_;
  std::atomic<bool> defaultInstance_{false};
  std::mutex mutex_;
  std::vector<std::thread> workers_;
};

class SimulatedSocialClient : public SocialClient {
 public:
  SimulatedSocialClient(Clock clock, float initDelay = 0.5f, bool initFails = false)
      : clock_(std::move(clock)), initDelay_(initDelay), initFails_(initFails) {}

  bool IsInitialized() override { return initialized_; }
  void Init(std::function<void()> onInit, std::function<void(bool)> onHide) override;
  void ActivateApp() override { ++activations_; }
  void Tick();

  // The client's own screen (a share dialog, say): covers the game until closed.
  void OpenScreen();
  void CloseScreen();
  bool screenOpen() const { return screenOpen_; }
  int activations() const { return activations_; }

 private:
  Clock clock_;
  float initDelay_;
  bool initFails_;
  bool initialized_ = false;
  bool initPending_ = false;
  double initAt_ = 0.0;
  bool screenOpen_ = false;
  int activations_ = 0;
  std::function<void()> onInit_;
  std::function<void(bool)> onHide_;
};

}  // namespace services
