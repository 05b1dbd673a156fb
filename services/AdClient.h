// The advertising mediation client the game drives: interstitial and rewarded
// ads, loaded and shown by ad unit. Its events arrive on the game's main thread.
#pragma once

#include <string>

#include "engine/Event.h"

namespace services {

struct AdInfo {
  std::string adUnitId;
  std::string network;
  double revenue = 0.0;
};

struct AdError {
  int code = 0;
  std::string message;
};

struct AdReward {
  std::string label;
  int amount = 0;
};

class AdClient {
 public:
  // Every event passes the ad unit first.
  struct InterstitialEvents {
    engine::Event<const std::string&, const AdInfo&> loaded;
    engine::Event<const std::string&, const AdError&> loadFailed;
    engine::Event<const std::string&, const AdInfo&> displayed;
    engine::Event<const std::string&, const AdInfo&> clicked;
    engine::Event<const std::string&, const AdInfo&> hidden;
    engine::Event<const std::string&, const AdError&, const AdInfo&> displayFailed;
  };
  struct RewardedEvents : InterstitialEvents {
    engine::Event<const std::string&, const AdInfo&> revenuePaid;
    engine::Event<const std::string&, const AdReward&, const AdInfo&> rewardReceived;
  };

  virtual ~AdClient() = default;
  virtual void SetSdkKey(const std::string& key) = 0;
  // Returns at once; nothing waits for it to finish.
  virtual void Initialize() = 0;
  virtual void LoadInterstitial(const std::string& unitId) = 0;
  virtual bool IsInterstitialReady(const std::string& unitId) = 0;
  virtual void ShowInterstitial(const std::string& unitId) = 0;
  virtual void LoadRewardedAd(const std::string& unitId) = 0;
  virtual bool IsRewardedAdReady(const std::string& unitId) = 0;
  virtual void ShowRewardedAd(const std::string& unitId) = 0;

  InterstitialEvents interstitial;
  RewardedEvents rewarded;
};

}  // namespace services
