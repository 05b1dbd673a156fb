/*
 * Runs two ad cycles over one client, interstitial and rewarded: load, show once the cooldown has
 * passed, load the next. Awake claims the instance and takes the client, then Start launches the
 * timer routines, subscribes the handlers and requests the first loads. Each kind has a timer and
 * a condition flag that tie the parts together: client events clear them, the routine counts up
 * and sets the flag again, and the show call needs the flag set. A null client_ means the game
 * runs without ads, and Start then launches nothing.
 */
#include "game/services/AdManager.h"

#include <algorithm>
#include <cmath>

#include "engine/Scene.h"
#include "engine/Text.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/UpgradeManager.h"
#include "services/AdClient.h"

namespace game {

using services::AdError;
using services::AdInfo;
using services::AdReward;

AdManager* AdManager::instance = nullptr;

AdManager::~AdManager() {
  // A duplicate that never claimed the pointer must not clear it for the manager that did.
  if (instance == this) instance = nullptr;
}

void AdManager::Fields(engine::FieldVisitor& v) {
  v("intersititialTimer", intersititialTimer);
  v("rewardedTimer", rewardedTimer);
  v("rewardedButton", rewardedButton, engine::kRequired);
  v("coinText", coinText, engine::kRequired);
  v("upgradeManager", upgradeManager, engine::kRequired);
  v("currencyManager", currencyManager, engine::kRequired);
}

void AdManager::Awake() {
  // A duplicate stops here without a client, and Start turns it away by the same test, so that the
  // events are not handled twice and a reward is not credited twice.
  if (instance && instance != this) return;
  instance = this;
  // Without its client or its settings the game runs without advertising.
  if (!clients_ || !clients_->ads || !clients_->settings.adsUsable()) return;
  const services::Clients& clients = *clients_;
  client_ = clients.ads;
  intersititialUnitID = clients.settings.interstitialUnitId;
  rewardedAdUnitId = clients.settings.rewardedUnitId;
  client_->SetSdkKey(clients.settings.adSdkKey);
  client_->Initialize();
}

void AdManager::Start() {
  if (instance != this) return;
  if (!client_) {
    // Nothing to offer without a client.
    if (rewardedButton) rewardedButton->SetActive(false);
    return;
  }
  // The first interstitial has to wait until its timer, counting on from the field's value,
  // reaches the cooldown; the rewarded offer is open from the start.
  intersititialCondition = false;
  rewardedCondition = true;
  StartRoutine(IntersititialTimer());
  StartRoutine(RewardedTimer());
  InitializeInterstitialAds();
  InitializeRewardedAds();
}

// Doubles the wait with each failure in a row: attempts 1, 2 and 3 give 2, 4 and 8, and from the
// sixth on it stays at 64. The counter is passed by reference because each ad kind keeps its own,
// which a successful load sets back to 0.
float AdManager::NextRetryDelay(int& attempt) {
  attempt = attempt + 1;
  const float delay = std::pow(2.0f, static_cast<float>(std::min(6, attempt)));
  ++stats_.retriesScheduled;
  stats_.lastRetryDelay = delay;
  return delay;
}

// Uses client_ unchecked, so it may run only after Start has found a client. The load comes last
// so that its outcome finds the handlers already subscribed.
void AdManager::InitializeInterstitialAds() {
  auto& e = client_->interstitial;
  e.loaded.Subscribe(this, &AdManager::OnInterstitialLoadedEvent);
  e.loadFailed.Subscribe(this, &AdManager::OnInterstitialLoadFailedEvent);
  e.displayed.Subscribe(this, &AdManager::OnInterstitialDisplayedEvent);
  e.clicked.Subscribe(this, &AdManager::OnInterstitialClickedEvent);
  e.hidden.Subscribe(this, &AdManager::OnInterstitialHiddenEvent);
  e.displayFailed.Subscribe(this, &AdManager::OnInterstitialAdFailedToDisplayEvent);
  LoadInterstitial();
}

void AdManager::InitializeRewardedAds() {
  auto& e = client_->rewarded;
  e.loaded.Subscribe(this, &AdManager::OnRewardedAdLoadedEvent);
  e.loadFailed.Subscribe(this, &AdManager::OnRewardedAdLoadFailedEvent);
  e.displayed.Subscribe(this, &AdManager::OnRewardedAdDisplayedEvent);
  e.clicked.Subscribe(this, &AdManager::OnRewardedAdClickedEvent);
  e.revenuePaid.Subscribe(this, &AdManager::OnRewardedAdRevenuePaidEvent);
  e.hidden.Subscribe(this, &AdManager::OnRewardedAdHiddenEvent);
  e.displayFailed.Subscribe(this, &AdManager::OnRewardedAdFailedToDisplayEvent);
  e.rewardReceived.Subscribe(this, &AdManager::OnRewardedAdReceivedRewardEvent);
  LoadRewardedAd();
}

// ---- interstitial events -------------------------------------------------------

void AdManager::OnInterstitialLoadedEvent(const std::string&, const AdInfo&) { intersititialRetryAttempt = 0; }

void AdManager::OnInterstitialLoadFailedEvent(const std::string&, const AdError&) {
  // A retry that fails comes back here with a longer delay, so the attempts go on until a load
  // succeeds.
  Invoke([this]() { LoadInterstitial(); }, NextRetryDelay(intersititialRetryAttempt));
}

void AdManager::OnInterstitialDisplayedEvent(const std::string&, const AdInfo&) {
  intersititialCondition = false;
  intersititialTimer = 0.0f;
  ++stats_.interstitialsShown;
}

void AdManager::OnInterstitialClickedEvent(const std::string&, const AdInfo&) {}

void AdManager::OnInterstitialHiddenEvent(const std::string&, const AdInfo&) {
  // Cleared at display and again here, so the cooldown counts from the closing of the ad and not
  // from its opening.
  intersititialCondition = false;
  intersititialTimer = 0.0f;
  LoadInterstitial();
}

void AdManager::OnInterstitialAdFailedToDisplayEvent(const std::string&, const AdError&, const AdInfo&) {
  // A failed display costs a full cooldown too, just like an ad that was shown.
  intersititialCondition = false;
  intersititialTimer = 0.0f;
  LoadInterstitial();
}

// ---- rewarded events -------------------------------------------------------------

void AdManager::OnRewardedAdLoadedEvent(const std::string&, const AdInfo&) { rewardedRetryAttempt = 0; }

void AdManager::OnRewardedAdLoadFailedEvent(const std::string&, const AdError&) {
  Invoke([this]() { LoadRewardedAd(); }, NextRetryDelay(rewardedRetryAttempt));
}

void AdManager::OnRewardedAdDisplayedEvent(const std::string&, const AdInfo&) {
  // The rewarded cooldown starts at display; the hidden handler only loads the next ad and leaves
  // the timer alone.
  rewardedTimer = 0.0f;
  rewardedCondition = false;
  ++stats_.rewardedShown;
}

void AdManager::OnRewardedAdClickedEvent(const std::string&, const AdInfo&) {}

void AdManager::OnRewardedAdRevenuePaidEvent(const std::string&, const AdInfo&) {}

void AdManager::OnRewardedAdHiddenEvent(const std::string&, const AdInfo&) { LoadRewardedAd(); }

void AdManager::OnRewardedAdFailedToDisplayEvent(const std::string&, const AdError&, const AdInfo&) {
  rewardedTimer = 0.0f;
  rewardedCondition = false;
  LoadRewardedAd();
}

void AdManager::OnRewardedAdReceivedRewardEvent(const std::string&, const AdReward&, const AdInfo&) {
  // The client's own amount is ignored: the reward is priced by the upgrades.
  if (!currencyManager || !upgradeManager) return;
  // The currency is added on this event and not on closing, so an ad closed without it pays
  // nothing. The fraction counts here although the label drops it: a cost of 12.7 is shown as 12
  // and passed on as 12.7.
  float amount = upgradeManager->GetRewardedCost();
  currencyManager->AddCurrency(amount);
  ++stats_.rewardedCredited;
  stats_.creditedTotal += amount;
}

void AdManager::LoadInterstitial() {
  if (client_) client_->LoadInterstitial(intersititialUnitID);
}

void AdManager::LoadRewardedAd() {
  if (client_) client_->LoadRewardedAd(rewardedAdUnitId);
}

engine::Routine AdManager::IntersititialTimer() {
  for (;;) {
    // Time is added only while the flag is down. Once the flag is set the timer rests at its value
    // until a display, hide or failed display event zeroes both.
    if (!intersititialCondition) {
      intersititialTimer = intersititialTimer + scene().time().fixedDeltaTime();
      if (intersititialTimer >= kInterstitialCooldown) intersititialCondition = true;
    }
    co_await engine::WaitFixedStep{};
  }
}

engine::Routine AdManager::RewardedTimer() {
  for (;;) {
    if (rewardedCondition) {
      // The label follows purchases at once; it shows the whole part only.
      if (coinText && upgradeManager)
        coinText->text = engine::FormatInt(static_cast<long long>(std::trunc(upgradeManager->GetRewardedCost())));
      if (rewardedButton) rewardedButton->SetActive(true);
    } else {
      if (rewardedButton) rewardedButton->SetActive(false);
      // The button stays hidden while this counts, and the pass after the cooldown is reached
      // brings it back with a fresh label.
      rewardedTimer = rewardedTimer + scene().time().fixedDeltaTime();
      if (rewardedTimer >= kRewardedCooldown) rewardedCondition = true;
    }
    co_await engine::WaitFixedStep{};
  }
}

// Death calls this at each delivery, so the cooldown only decides whether a visit to the soul
// house may bring an ad. The flag is cleared by the client's events, not here.
void AdManager::ShowIntersitital() {
  // A refused show keeps the condition armed for the next visit.
  if (client_ && intersititialCondition && client_->IsInterstitialReady(intersititialUnitID))
    client_->ShowInterstitial(intersititialUnitID);
}

void AdManager::ShowRewarded() {
  // Asks the client as well as the flag, because the cooldown can be over while a load is still
  // being retried.
  if (client_ && rewardedCondition && client_->IsRewardedAdReady(rewardedAdUnitId))
    client_->ShowRewardedAd(rewardedAdUnitId);
}

}  // namespace game
