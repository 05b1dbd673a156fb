// Scriptable stand-ins for the four outside clients. Each records every call
// made on it (with the game time it came at, when given a clock) and lets a
// test raise any event or callback whenever it likes: readiness is whatever
// the test sets, and a dependency check completes only when the test says so,
// on a thread of its own.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "services/AdClient.h"
#include "services/AppServicesClient.h"
#include "services/AttributionClient.h"
#include "services/SocialClient.h"

namespace fakes {

struct Call {
  std::string what;  // "SetSdkKey", "LoadInterstitial", "ShowRewardedAd"...
  std::string arg;   // the key or ad unit, when the call passes one
  double at = 0.0;   // the clock's time when it came
  std::thread::id thread;
};

// The calls of one client, safe to add to from any thread.
class CallLog {
 public:
  std::function<double()> clock;

  void Add(const std::string& what, const std::string& arg = {}) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({what, arg, clock ? clock() : 0.0, std::this_thread::get_id()});
  }
  std::vector<Call> All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::vector<Call> Of(const std::string& what) const {
    std::vector<Call> out;
    for (const Call& c : All())
      if (c.what == what) out.push_back(c);
    return out;
  }
  int Count(const std::string& what) const { return static_cast<int>(Of(what).size()); }
  std::vector<double> TimesOf(const std::string& what) const {
    std::vector<double> out;
    for (const Call& c : Of(what)) out.push_back(c.at);
    return out;
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const Call& c : All()) out.push_back(c.what);
    return out;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

class FakeAdClient : public services::AdClient {
 public:
  CallLog log;
  bool interstitialReady = false;
  bool rewardedReady = false;

  void SetSdkKey(const std::string& key) override { log.Add("SetSdkKey", key); }
  void Initialize() override { log.Add("Initialize"); }
  void LoadInterstitial(const std::string& unitId) override { log.Add("LoadInterstitial", unitId); }
  bool IsInterstitialReady(const std::string& unitId) override {
    log.Add("IsInterstitialReady", unitId);
    return interstitialReady;
  }
  void ShowInterstitial(const std::string& unitId) override { log.Add("ShowInterstitial", unitId); }
  void LoadRewardedAd(const std::string& unitId) override { log.Add("LoadRewardedAd", unitId); }
  bool IsRewardedAdReady(const std::string& unitId) override {
    log.Add("IsRewardedAdReady", unitId);
    return rewardedReady;
  }
  void ShowRewardedAd(const std::string& unitId) override { log.Add("ShowRewardedAd", unitId); }

  // Events of either kind, as the client would raise them. The ad unit and
  // the information passed are deliberately unlike anything the game sent:
  // the game must ignore them.
  enum class Kind { Interstitial, Rewarded };
  enum class What { Loaded, LoadFailed, Displayed, Clicked, Hidden, DisplayFailed, RevenuePaid, RewardReceived };

  void Raise(Kind kind, What what) {
    InterstitialEvents& e = kind == Kind::Rewarded ? static_cast<InterstitialEvents&>(rewarded) : interstitial;
    const services::AdInfo info{kOtherUnit, "fake", 0.5};
    const services::AdError error{-1, "fake error"};
    switch (what) {
      case What::Loaded: e.loaded.Raise(kOtherUnit, info); break;
      case What::LoadFailed: e.loadFailed.Raise(kOtherUnit, error); break;
      case What::Displayed: e.displayed.Raise(kOtherUnit, info); break;
      case What::Clicked: e.clicked.Raise(kOtherUnit, info); break;
      case What::Hidden: e.hidden.Raise(kOtherUnit, info); break;
      case What::DisplayFailed: e.displayFailed.Raise(kOtherUnit, error, info); break;
      case What::RevenuePaid:
        if (kind == Kind::Rewarded) rewarded.revenuePaid.Raise(kOtherUnit, info);
        break;
      case What::RewardReceived:
        if (kind == Kind::Rewarded) rewarded.rewardReceived.Raise(kOtherUnit, services::AdReward{"coins", 1000}, info);
        break;
    }
  }

  static constexpr const char* kOtherUnit = "not-the-game-unit";
};
inline void PrintTo(FakeAdClient::Kind k, std::ostream* os) {
  *os << (k == FakeAdClient::Kind::Interstitial ? "Interstitial" : "Rewarded");
}

class FakeAttributionClient : public services::AttributionClient {
 public:
  CallLog log;
  std::vector<services::AttributionConfig> created;
  std::vector<services::AttributionConfig> started;

  services::AttributionConfig CreateConfig(const std::string& appToken,
                                           services::AttributionEnvironment environment) override {
    log.Add("CreateConfig", appToken);
    created.push_back({appToken, environment});
    return created.back();
  }
  void Start(const services::AttributionConfig& config) override {
    log.Add("Start", config.appToken);
    started.push_back(config);
  }
};

class FakeAppServicesClient : public services::AppServicesClient {
 public:
  CallLog log;

  std::shared_ptr<services::DependencyCheck> CheckAndFixDependenciesAsync() override {
    log.Add("CheckAndFixDependenciesAsync");
    checks_.push_back(std::make_shared<Check>(log));
    return checks_.back();
  }
  void DefaultInstance() override { log.Add("DefaultInstance"); }

  int checks() const { return static_cast<int>(checks_.size()); }
  // Checks with a completion handler attached that have not completed yet.
  int pending() const {
    return static_cast<int>(std::count_if(checks_.begin(), checks_.end(), [](const auto& c) { return c->handler != nullptr; }));
  }
  // Runs the handlers of every pending check with `status` on a new thread and
  // waits for it; returns that thread's id.
  std::thread::id CompleteOnAnotherThread(services::DependencyStatus status) {
    std::thread::id id;
    std::thread worker([this, status, &id] {
      id = std::this_thread::get_id();
      for (auto& c : checks_)
        if (auto h = std::exchange(c->handler, nullptr)) h(status);
    });
    worker.join();
    return id;
  }

 private:
  struct Check : services::DependencyCheck {
    explicit Check(CallLog& l) : log(l) {}
    void ContinueWith(std::function<void(services::DependencyStatus)> h) override {
      log.Add("ContinueWith");
      handler = std::move(h);
    }
    CallLog& log;
    std::function<void(services::DependencyStatus)> handler;
  };
  std::vector<std::shared_ptr<Check>> checks_;
};

class FakeSocialClient : public services::SocialClient {
 public:
  CallLog log;
  bool initialized = false;
  std::function<void()> onInit;
  std::function<void(bool)> onHide;

  bool IsInitialized() override {
    log.Add("IsInitialized");
    return initialized;
  }
  void Init(std::function<void()> init, std::function<void(bool)> hide) override {
    log.Add("Init");
    onInit = std::move(init);
    onHide = std::move(hide);
  }
  void ActivateApp() override { log.Add("ActivateApp"); }

  // Ends the initialisation the game asked for, as a success or a failure.
  void FinishInit(bool succeeded) {
    initialized = succeeded;
    if (onInit) onInit();
  }
  // The client's own screens cover (false) or uncover (true) the game.
  void Hide(bool isGameShown) {
    if (onHide) onHide(isGameShown);
  }
};

// Clears the four settings variables for a test (they would override any
// settings file) and puts back what was there before.
class ScopedServiceEnv {
 public:
  static constexpr const char* kNames[] = {"SOULROPE_AD_SDK_KEY", "SOULROPE_AD_INTERSTITIAL_UNIT",
                                           "SOULROPE_AD_REWARDED_UNIT", "SOULROPE_ATTRIBUTION_TOKEN"};
  ScopedServiceEnv() {
    for (int i = 0; i < 4; ++i) {
      if (const char* v = getenv(kNames[i])) saved_[i] = v;
      unsetenv(kNames[i]);
    }
  }
  ~ScopedServiceEnv() {
    for (int i = 0; i < 4; ++i) {
      if (saved_[i])
        setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
  }
  void Set(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

 private:
  std::optional<std::string> saved_[4];
};

}  // namespace fakes
