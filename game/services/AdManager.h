// Drives the advertising client: an interstitial after a delivery at the soul
// house at most once per 150 s of game time, and a rewarded ad offered by a
// button again 90 s after each one, paying two fifths of the current prices.
// Failed loads are retried after 2, 4, 8, 16, 32 and then 64 s.
#pragma once

#include <string>

#include "engine/Component.h"
#include "engine/Label.h"
#include "services/Clients.h"

namespace services {
class AdClient;
struct AdError;
struct AdInfo;
struct AdReward;
}  // namespace services

namespace game {

class CurrencyManager;
class UpgradeManager;

class AdManager final : public engine::Component {
  SR_COMPONENT(AdManager)

 public:
  static AdManager* instance;

  std::string intersititialUnitID;
  int intersititialRetryAttempt = 0;
  float intersititialTimer = 0.0f;
  bool intersititialCondition = false;
  std::string rewardedAdUnitId;
  int rewardedRetryAttempt = 0;
  float rewardedTimer = 0.0f;
  bool rewardedCondition = false;
  engine::GameObject* rewardedButton = nullptr;
  engine::Label* coinText = nullptr;
  UpgradeManager* upgradeManager = nullptr;
  CurrencyManager* currencyManager = nullptr;

  static constexpr float kInterstitialCooldown = 150.0f;
  static constexpr float kRewardedCooldown = 90.0f;

  ~AdManager() override;
  // The clients this component talks to (see ConnectServices); none: no advertising.
  void SetClients(const services::Clients* clients) { clients_ = clients; }
  void Fields(engine::FieldVisitor& v) override;
  void Awake() override;
  void Start() override;
  bool HasAction(const std::string& name) const override { return name == "ShowRewarded"; }
  void RunAction(const std::string& name) override {
    if (name == "ShowRewarded") ShowRewarded();
  }

  void ShowIntersitital();
  void ShowRewarded();
  void InitializeInterstitialAds();
  void InitializeRewardedAds();
  void LoadInterstitial();
  void LoadRewardedAd();

  // The client's events, one handler each, subscribed in this order. Each gets
  // the ad unit and the client's information, which it does not need.
  void OnInterstitialLoadedEvent(const std::string& adUnitId, const services::AdInfo& adInfo);
  void OnInterstitialLoadFailedEvent(const std::string& adUnitId, const services::AdError& errorInfo);
  void OnInterstitialDisplayedEvent(const std::string& adUnitId, const services::AdInfo& adInfo);
  void OnInterstitialClickedEvent(const std::string& adUnitId, const services::AdInfo& adInfo);
  void OnInterstitialHiddenEvent(const std::string& adUnitId, const services::AdInfo& adInfo);
  void OnInterstitialAdFailedToDisplayEvent(const std::string& adUnitId, const services::AdError& errorInfo,
                                            const services::AdInfo& adInfo);
  void OnRewardedAdLoadedEvent(const std::string& adUnitId, const services::AdInfo& adInfo);
  void OnRewardedAdLoadFailedEvent(const std::string& adUnitId, const services::AdError& errorInfo);
  void OnRewardedAdDisplayedEvent(const std::string& adUnitId, const services::AdInfo& adInfo);
  void OnRewardedAdClickedEvent(const std::string& adUnitId, const services::AdInfo& adInfo);
  void OnRewardedAdRevenuePaidEvent(const std::string& adUnitId, const services::AdInfo& adInfo);
  void OnRewardedAdHiddenEvent(const std::string& adUnitId, const services::AdInfo& adInfo);
  void OnRewardedAdFailedToDisplayEvent(const std::string& adUnitId, const services::AdError& errorInfo,
                                        const services::AdInfo& adInfo);
  void OnRewardedAdReceivedRewardEvent(const std::string& adUnitId, const services::AdReward& reward,
                                       const services::AdInfo& adInfo);

  // For the run summary.
  struct Stats {
    int interstitialsShown = 0;
    int rewardedShown = 0;
    int rewardedCredited = 0;
    float creditedTotal = 0.0f;
    int retriesScheduled = 0;
    float lastRetryDelay = 0.0f;
  };
  const Stats& stats() const { return stats_; }
  bool hasClient() const { return client_ != nullptr; }

 private:
  engine::Routine IntersititialTimer();
  engine::Routine RewardedTimer();
  // Counts one more failed load and returns the wait before the next: 2, 4, 8, 16, 32, then 64 s.
  float NextRetryDelay(int& attempt);

  const services::Clients* clients_ = nullptr;
  services::AdClient* client_ = nullptr;
  Stats stats_;
};

}  // namespace game
