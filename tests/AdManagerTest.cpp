// The advertising component against a scripted client: when an interstitial
// may follow a delivery, the load back-off, the rewarded offer and its button,
// the reward, a second component, missing settings, and game time.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Button.h"
#include "engine/Label.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/UpgradeManager.h"
#include "game/player/Death.h"
#include "game/services/AdManager.h"
#include "services/ServiceSettings.h"
#include "tests/CatchScene.h"
#include "tests/FakeClients.h"
#include "tests/TestScene.h"
#include "tests/CaseName.h"

namespace ad_manager_test {

using test::operator<<;

using fakes::FakeAdClient;
using Kind = fakes::FakeAdClient::Kind;
using What = fakes::FakeAdClient::What;
using nlohmann::json;

constexpr double kStep = 0.02;
// The cooldowns add up physics step times in single precision, so a check on
// either side of 150 s or 90 s keeps a few steps away from the edge.
constexpr double kMargin = 0.2;

// Well-formed settings made up for the tests.
services::ServiceSettings TestSettings() {
  services::ServiceSettings s;
  s.adSdkKey = std::string(40, 'k') + std::string(40, 'Q') + "-_0123";
  s.interstitialUnitId = "00000000000000a1";
  s.rewardedUnitId = "00000000000000b2";
  return s;
}

// Five one-row tracks whose prices add up to `costs`' sum.
json AdSceneDoc(const std::vector<float>& costs = {10, 8, 6, 5, 3}) {
  const char* tracks[] = {"Capacity", "Movement", "Radius", "CatchingSpeed", "Rope"};
  json data = {{"name", "Data"}, {"children", json::array()}};
  for (int i = 0; i < 5; ++i)
    data["children"].push_back({{"name", tracks[i]},
                                {"components", {{{"type", "UpgradesSO"}, {"upgrades", {{{"value", 1}, {"cost", costs[i]}}}}}}}});
  json doc = json::parse(R"({"objects": [
    {"name": "Managers", "components": [
      {"type": "CurrencyManager"},
      {"type": "UpgradeManager", "capacitySO": "Data/Capacity", "movementSO": "Data/Movement",
       "radiusSO": "Data/Radius", "catchingSpeedSO": "Data/CatchingSpeed", "ropeSO": "Data/Rope",
       "currencyManager": "Managers"},
      {"type": "AdManager", "intersititialTimer": 0, "rewardedTimer": 0,
       "rewardedButton": "UI/Screens/HUD/RewardedButton", "coinText": "UI/Screens/HUD/RewardedButton/Amount",
       "upgradeManager": "Managers", "currencyManager": "Managers"}]},
    {"name": "UI", "children": [{"name": "Screens", "children": [{"name": "HUD", "children": [
      {"name": "RewardedButton",
       "components": [{"type": "Button", "target": "Managers:AdManager", "action": "ShowRewarded"}],
       "children": [{"name": "Amount", "components": [{"type": "Label", "text": "0"}]}]}]}]}]}
  ]})");
  doc["objects"].push_back(data);
  return doc;
}

class AdScene : public test::TestScene {
 public:
  FakeAdClient ads;
  json doc = AdSceneDoc();
  game::AdManager* ad = nullptr;
  game::CurrencyManager* currency = nullptr;
  game::UpgradeManager* upgrades = nullptr;
  engine::GameObject* button = nullptr;
  engine::Label* amount = nullptr;

  AdScene() { ads.log.clock = [this] { return scene->time().time(); }; }
  ~AdScene() { scene.reset(); }

  json& AdData() { return doc["objects"][0]["components"][2]; }

  // The client and settings go in before the scene is created, as the game does.
  bool Build(const services::ServiceSettings& settings = TestSettings(), bool withClient = true) {
    clients.ads = withClient ? &ads : nullptr;
    clients.settings = settings;
    if (!Load(doc.dump())) return false;
    ad = Get<game::AdManager>("Managers");
    currency = Get<game::CurrencyManager>("Managers");
    upgrades = Get<game::UpgradeManager>("Managers");
    button = Find("UI/Screens/HUD/RewardedButton");
    amount = Get<engine::Label>("UI/Screens/HUD/RewardedButton/Amount");
    return ad && currency && upgrades && button && amount;
  }
  // Game time of the last frame.
  double Now() const { return scene->time().frameTime(); }
  void RunTo(double t) {
    while (Now() + 1e-9 < t) Steps(1);
  }
  void RunFor(double seconds) { RunTo(Now() + seconds); }
  // What the reaper's delivery does last.
  void Deliver() {
    ASSERT_NE(game::AdManager::instance, nullptr);
    game::AdManager::instance->ShowIntersitital();
  }
  int Shown() const { return ads.log.Count("ShowInterstitial"); }
  bool Press() { return button->GetComponent<engine::Button>()->Click(); }
};

// ---- start-up ------------------------------------------------------------------

// The key precedes initialisation at creation; both kinds request their first
// ad at start, each with its own unit.
TEST(AdStartUp, KeyThenInitialiseAtCreationThenOneLoadOfEachKind) {
  AdScene s;
  ASSERT_TRUE(s.Build());
  EXPECT_THAT(s.ads.log.Names(), ::testing::ElementsAre("SetSdkKey", "Initialize"));
  EXPECT_EQ(s.ads.log.Of("SetSdkKey")[0].arg, TestSettings().adSdkKey);
  s.Steps(1);
  EXPECT_THAT(s.ads.log.Names(), ::testing::ElementsAre("SetSdkKey", "Initialize", "LoadInterstitial", "LoadRewardedAd"));
  EXPECT_EQ(s.ads.log.Of("LoadInterstitial")[0].arg, "00000000000000a1");
  EXPECT_EQ(s.ads.log.Of("LoadRewardedAd")[0].arg, "00000000000000b2");
  EXPECT_EQ(s.ad->intersititialUnitID, "00000000000000a1");
  EXPECT_EQ(s.ad->rewardedAdUnitId, "00000000000000b2");
}

// A second component created while one exists leaves the client alone.
TEST(AdStartUp, SecondComponentNeitherSetsTheKeyNorInitialises) {
  AdScene s;
  json second = s.doc["objects"][0];
  second["name"] = "MoreManagers";
  s.doc["objects"].push_back(second);
  ASSERT_TRUE(s.Build());
  s.Steps(3);
  EXPECT_EQ(game::AdManager::instance, s.ad);
  EXPECT_EQ(s.ads.log.Count("SetSdkKey"), 1);
  EXPECT_EQ(s.ads.log.Count("Initialize"), 1);
}

struct MissingCase {
  const char* name;
  const char* setting;  // settings file key to break
  const char* value;    // nullptr: left out
  bool withClient;
};

class AdsMissing : public ::testing::TestWithParam<MissingCase> {};

// Settings that are missing or malformed in the settings file, or no client at
// all: no call reaches the client, the rewarded button is hidden, and the
// soul house's request is ignored.
const MissingCase kMissing[] = {
    {"NoKey", "adSdkKey", nullptr, true},
    {"ShortKey", "adSdkKey", "abcdefghij", true},
    {"UppercaseInterstitialUnit", "interstitialUnitId", "00000000000000A1", true},
    {"NoRewardedUnit", "rewardedUnitId", nullptr, true},
    {"NoClient", "", "", false},
};

TEST_P(AdsMissing, GameRunsWithoutAds) {
  const MissingCase& c = GetParam();
  namespace fs = std::filesystem;
  fakes::ScopedServiceEnv env;
  const services::ServiceSettings good = TestSettings();
  json file = {{"adSdkKey", good.adSdkKey},
               {"interstitialUnitId", good.interstitialUnitId},
               {"rewardedUnitId", good.rewardedUnitId}};
  if (*c.setting) {
    if (c.value)
      file[c.setting] = c.value;
    else
      file.erase(c.setting);
  }
  const fs::path path =
      fs::temp_directory_path() / ("soulrope-ads-" + std::to_string(getpid()) + "-" + c.name + ".json");
  std::ofstream(path) << file.dump();
  std::vector<std::string> problems;
  services::ServiceSettings settings = services::LoadServiceSettings(path.string(), &problems);
  fs::remove(path);

  AdScene s;
  s.ads.interstitialReady = s.ads.rewardedReady = true;
  ASSERT_TRUE(s.Build(settings, c.withClient));
  s.Steps(5);
  EXPECT_FALSE(s.button->activeSelf());
  s.RunTo(160);
  s.Deliver();
  s.ad->ShowRewarded();
  EXPECT_TRUE(s.ads.log.All().empty()) << s.ads.log.Names().front();
  EXPECT_FALSE(s.button->activeSelf());
  EXPECT_FALSE(s.ad->hasClient());
}

INSTANTIATE_TEST_SUITE_P(Table, AdsMissing, ::testing::ValuesIn(kMissing),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- interstitial ----------------------------------------------------------------

struct FirstShowCase {
  const char* name;
  float startTimer;  // the scene's starting value
  double firstAt;    // the earliest game time an interstitial may follow a delivery
};

class FirstInterstitial : public ::testing::TestWithParam<FirstShowCase> {};

// Deliveries before the cooldown is over do nothing (and disarm nothing); the
// first one after it shows an interstitial for the game's unit.
const FirstShowCase kFirstShows[] = {{"FromZero", 0, 150}, {"SceneStartsAt100", 100, 50}};

TEST_P(FirstInterstitial, NoneBeforeTheCooldownThenTheFirstDelivery) {
  const FirstShowCase& c = GetParam();
  AdScene s;
  s.AdData()["intersititialTimer"] = c.startTimer;
  s.ads.interstitialReady = true;
  ASSERT_TRUE(s.Build());
  for (double t : {0.5, c.firstAt / 2, c.firstAt - kMargin}) {
    s.RunTo(t);
    s.Deliver();
    EXPECT_EQ(s.Shown(), 0) << "at " << t;
  }
  s.RunTo(c.firstAt + kMargin);
  s.Deliver();
  ASSERT_EQ(s.Shown(), 1);
  EXPECT_EQ(s.ads.log.Of("ShowInterstitial")[0].arg, "00000000000000a1");
  EXPECT_EQ(s.ads.log.Of("IsInterstitialReady").back().arg, "00000000000000a1");
}

INSTANTIATE_TEST_SUITE_P(Table, FirstInterstitial, ::testing::ValuesIn(kFirstShows),
                         [](const auto& info) { return std::string(info.param.name); });

// An ad that is not loaded yet is not shown, and the next delivery tries again.
TEST(Interstitial, NotReadyShowsNothingAndStaysArmed) {
  AdScene s;
  ASSERT_TRUE(s.Build());
  s.RunTo(150 + kMargin);
  for (int i = 0; i < 3; ++i) {
    s.Deliver();
    s.Steps(50);
  }
  EXPECT_EQ(s.Shown(), 0);
  EXPECT_EQ(s.ads.log.Count("IsInterstitialReady"), 3);
  EXPECT_TRUE(s.ad->intersititialCondition);
  s.ads.interstitialReady = true;
  s.Deliver();
  EXPECT_EQ(s.Shown(), 1);
}

struct CooldownCase {
  const char* name;
  std::vector<std::pair<double, What>> events;  // seconds after the first show
};

// Loads an interstitial event requests at once.
int LoadsAtOnce(What w) { return w == What::Hidden || w == What::DisplayFailed ? 1 : 0; }

class InterstitialCooldown : public ::testing::TestWithParam<CooldownCase> {};

// The next interstitial waits 150 s from the latest of its displayed, hidden
// or display-failed events; hidden and display-failed request the next ad at once.
const CooldownCase kCooldowns[] = {
    {"Displayed", {{0, What::Displayed}}},
    {"HiddenLongAfterDisplayed", {{0, What::Displayed}, {100, What::Hidden}}},
    {"DisplayFailed", {{0, What::DisplayFailed}}},
    {"ClickedChangesNothing", {{0, What::Displayed}, {60, What::Clicked}}},
};

TEST_P(InterstitialCooldown, CountsFromTheLastEvent) {
  const CooldownCase& c = GetParam();
  AdScene s;
  s.ads.interstitialReady = true;
  ASSERT_TRUE(s.Build());
  s.RunTo(150 + kMargin);
  s.Deliver();
  ASSERT_EQ(s.Shown(), 1);
  const double shownAt = s.Now();
  double last = shownAt;
  for (const auto& [offset, what] : c.events) {
    s.RunTo(shownAt + offset);
    if (what != What::Clicked) last = s.Now();
    const int loads = s.ads.log.Count("LoadInterstitial");
    s.ads.Raise(Kind::Interstitial, what);
    EXPECT_EQ(s.ads.log.Count("LoadInterstitial") - loads, LoadsAtOnce(what));
    EXPECT_FALSE(s.ad->intersititialCondition);
  }
  s.RunTo(last + 150 - kMargin);
  s.Deliver();
  EXPECT_EQ(s.Shown(), 1);
  s.RunTo(last + 150 + kMargin);
  s.Deliver();
  EXPECT_EQ(s.Shown(), 2);
}

INSTANTIATE_TEST_SUITE_P(Table, InterstitialCooldown, ::testing::ValuesIn(kCooldowns),
                         [](const auto& info) { return std::string(info.param.name); });

// The request comes at the very end of a real delivery at the soul house,
// after onDeliverEvent.
TEST(Interstitial, DeliveryAtTheSoulHouseAsksLast) {
  catchtest::CatchScene s;
  FakeAdClient ads;
  ads.interstitialReady = true;
  s.doc["objects"][1]["components"].push_back({{"type", "AdManager"}, {"intersititialTimer", 150}});
  s.doc["objects"].push_back(json::parse(R"({"name": "SoulHouse", "position": [10, 0, 0],
      "components": [{"type": "Collider", "shape": "box", "size": [4, 1, 4], "isTrigger": true},
                     {"type": "Base"}]})"));
  s.clients.ads = &ads;
  s.clients.settings = TestSettings();
  ASSERT_TRUE(s.Build());
  s.death->onDeliverEvent.Subscribe([&] { ads.log.Add("delivered"); });
  s.Steps(2);
  ads.log.Clear();
  s.Find("Reaper")->transform().SetPosition({10, 0, 0});
  s.Steps(3);
  EXPECT_THAT(ads.log.Names(), ::testing::ElementsAre("delivered", "IsInterstitialReady", "ShowInterstitial"));
  s.scene.reset();
}

// ---- load back-off ----------------------------------------------------------------

class LoadBackOff : public ::testing::TestWithParam<Kind> {};

// Failures in a row wait 2, 4, 8, 16, 32, then 64 s for ever; a loaded event
// starts the sequence again at 2 s. The delay is checked where the reload call
// really arrives.
TEST_P(LoadBackOff, DoublesUpTo64AndResetsOnLoad) {
  const Kind kind = GetParam();
  const char* load = kind == Kind::Interstitial ? "LoadInterstitial" : "LoadRewardedAd";
  AdScene s;
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  auto failAndWait = [&](double expected) {
    const int before = s.ads.log.Count(load);
    const double failedAt = s.scene->time().time();
    s.ads.Raise(kind, What::LoadFailed);
    EXPECT_EQ(s.ads.log.Count(load), before) << "no reload at once";
    while (s.ads.log.Count(load) == before && s.Now() < failedAt + expected + 1) s.Steps(1);
    ASSERT_EQ(s.ads.log.Count(load), before + 1) << "no reload within " << expected + 1 << " s";
    const double delay = s.ads.log.TimesOf(load).back() - failedAt;
    EXPECT_GE(delay, expected - 1e-6);
    EXPECT_LE(delay, expected + kStep + 1e-6);
  };
  for (double expected : {2, 4, 8, 16, 32, 64, 64, 64}) failAndWait(expected);
  s.ads.Raise(kind, What::Loaded);
  failAndWait(2);
  failAndWait(4);
}

INSTANTIATE_TEST_SUITE_P(BothKinds, LoadBackOff, ::testing::Values(Kind::Interstitial, Kind::Rewarded),
                         [](const auto& info) { return std::string(info.param == Kind::Interstitial ? "Interstitial" : "Rewarded"); });

// Hidden and display-failed rewarded ads request the next one at once.
TEST(RewardedLoads, HiddenAndDisplayFailedLoadAtOnce) {
  AdScene s;
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  for (What w : {What::Hidden, What::DisplayFailed}) {
    const int before = s.ads.log.Count("LoadRewardedAd");
    s.ads.Raise(Kind::Rewarded, w);
    EXPECT_EQ(s.ads.log.Count("LoadRewardedAd"), before + 1);
  }
  EXPECT_EQ(s.ads.log.Count("LoadInterstitial"), 1);
}

// ---- the named handlers ------------------------------------------------------------

// The state a handler may touch, as one line.
std::string HandlerState(AdScene& s) {
  const game::AdManager& a = *s.ad;
  char b[256];
  std::snprintf(b, sizeof b, "i: retry %d timer %g %s; r: retry %d timer %g %s; currency %g; loads %d/%d",
                a.intersititialRetryAttempt, a.intersititialTimer, a.intersititialCondition ? "on" : "off",
                a.rewardedRetryAttempt, a.rewardedTimer, a.rewardedCondition ? "on" : "off", s.currency->GetCurrency(),
                s.ads.log.Count("LoadInterstitial"), s.ads.log.Count("LoadRewardedAd"));
  return b;
}

struct HandlerCase {
  const char* name;
  Kind kind;
  What event;
  void (*call)(game::AdManager&);
  const char* after;  // from retry 3, timer 50, conditions on, currency 5 and one load of each
};

const services::AdInfo kInfo{"ffffffffffffffff", "fake", 0.5};
const services::AdError kError{-1, "fake error"};
const services::AdReward kReward{"coins", 999};

// Each client event reaches the handler of its name, and each handler does
// what its row says (rewarded 12.8: prices 10, 8, 6, 5 and 3).
const HandlerCase kHandlers[] = {
    {"OnInterstitialLoadedEvent", Kind::Interstitial, What::Loaded,
     [](game::AdManager& a) { a.OnInterstitialLoadedEvent("u", kInfo); },
     "i: retry 0 timer 50 on; r: retry 3 timer 50 on; currency 5; loads 1/1"},
    {"OnInterstitialLoadFailedEvent", Kind::Interstitial, What::LoadFailed,
     [](game::AdManager& a) { a.OnInterstitialLoadFailedEvent("u", kError); },
     "i: retry 4 timer 50 on; r: retry 3 timer 50 on; currency 5; loads 1/1"},
    {"OnInterstitialDisplayedEvent", Kind::Interstitial, What::Displayed,
     [](game::AdManager& a) { a.OnInterstitialDisplayedEvent("u", kInfo); },
     "i: retry 3 timer 0 off; r: retry 3 timer 50 on; currency 5; loads 1/1"},
    {"OnInterstitialClickedEvent", Kind::Interstitial, What::Clicked,
     [](game::AdManager& a) { a.OnInterstitialClickedEvent("u", kInfo); },
     "i: retry 3 timer 50 on; r: retry 3 timer 50 on; currency 5; loads 1/1"},
    {"OnInterstitialHiddenEvent", Kind::Interstitial, What::Hidden,
     [](game::AdManager& a) { a.OnInterstitialHiddenEvent("u", kInfo); },
     "i: retry 3 timer 0 off; r: retry 3 timer 50 on; currency 5; loads 2/1"},
    {"OnInterstitialAdFailedToDisplayEvent", Kind::Interstitial, What::DisplayFailed,
     [](game::AdManager& a) { a.OnInterstitialAdFailedToDisplayEvent("u", kError, kInfo); },
     "i: retry 3 timer 0 off; r: retry 3 timer 50 on; currency 5; loads 2/1"},
    {"OnRewardedAdLoadedEvent", Kind::Rewarded, What::Loaded,
     [](game::AdManager& a) { a.OnRewardedAdLoadedEvent("u", kInfo); },
     "i: retry 3 timer 50 on; r: retry 0 timer 50 on; currency 5; loads 1/1"},
    {"OnRewardedAdLoadFailedEvent", Kind::Rewarded, What::LoadFailed,
     [](game::AdManager& a) { a.OnRewardedAdLoadFailedEvent("u", kError); },
     "i: retry 3 timer 50 on; r: retry 4 timer 50 on; currency 5; loads 1/1"},
    {"OnRewardedAdDisplayedEvent", Kind::Rewarded, What::Displayed,
     [](game::AdManager& a) { a.OnRewardedAdDisplayedEvent("u", kInfo); },
     "i: retry 3 timer 50 on; r: retry 3 timer 0 off; currency 5; loads 1/1"},
    {"OnRewardedAdClickedEvent", Kind::Rewarded, What::Clicked,
     [](game::AdManager& a) { a.OnRewardedAdClickedEvent("u", kInfo); },
     "i: retry 3 timer 50 on; r: retry 3 timer 50 on; currency 5; loads 1/1"},
    {"OnRewardedAdRevenuePaidEvent", Kind::Rewarded, What::RevenuePaid,
     [](game::AdManager& a) { a.OnRewardedAdRevenuePaidEvent("u", kInfo); },
     "i: retry 3 timer 50 on; r: retry 3 timer 50 on; currency 5; loads 1/1"},
    {"OnRewardedAdHiddenEvent", Kind::Rewarded, What::Hidden,
     [](game::AdManager& a) { a.OnRewardedAdHiddenEvent("u", kInfo); },
     "i: retry 3 timer 50 on; r: retry 3 timer 50 on; currency 5; loads 1/2"},
    {"OnRewardedAdFailedToDisplayEvent", Kind::Rewarded, What::DisplayFailed,
     [](game::AdManager& a) { a.OnRewardedAdFailedToDisplayEvent("u", kError, kInfo); },
     "i: retry 3 timer 50 on; r: retry 3 timer 0 off; currency 5; loads 1/2"},
    {"OnRewardedAdReceivedRewardEvent", Kind::Rewarded, What::RewardReceived,
     [](game::AdManager& a) { a.OnRewardedAdReceivedRewardEvent("u", kReward, kInfo); },
     "i: retry 3 timer 50 on; r: retry 3 timer 50 on; currency 17.8; loads 1/1"},
};

class NamedHandler : public ::testing::TestWithParam<HandlerCase> {};

TEST_P(NamedHandler, TheClientsEventAndTheHandlerDoTheSame) {
  const HandlerCase& c = GetParam();
  std::string after[2];
  for (int direct = 0; direct < 2; ++direct) {
    AdScene s;
    s.prefs.SetFloat("Currency", 5);
    ASSERT_TRUE(s.Build());
    s.Steps(1);
    s.ad->intersititialRetryAttempt = s.ad->rewardedRetryAttempt = 3;
    s.ad->intersititialTimer = s.ad->rewardedTimer = 50;
    s.ad->intersititialCondition = s.ad->rewardedCondition = true;
    if (direct)
      c.call(*s.ad);
    else
      s.ads.Raise(c.kind, c.event);
    after[direct] = HandlerState(s);
  }
  EXPECT_EQ(after[1], c.after) << "called directly";
  EXPECT_EQ(after[0], c.after) << "raised by the client";
}

INSTANTIATE_TEST_SUITE_P(Table, NamedHandler, ::testing::ValuesIn(kHandlers),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- rewarded offer -----------------------------------------------------------------

struct RewardCase {
  const char* name;
  std::vector<float> costs;
  const char* label;
  float credited;
};

class Reward : public ::testing::TestWithParam<RewardCase> {};

// Two fifths of the prices' sum: the label drops the fraction, the credit
// keeps it, and the client's own reward amount plays no part.
const RewardCase kRewards[] = {
    {"TwelvePointEight", {10, 8, 6, 5, 3}, "12", 12.8f},
    {"JustUnderTwo", {1, 1, 1, 1, 0.9f}, "1", 1.96f},
    {"Free", {0, 0, 0, 0, 0}, "0", 0.0f},
};

TEST_P(Reward, LabelShowsTheWholePartAndTheCreditIsExact) {
  const RewardCase& c = GetParam();
  AdScene s;
  s.doc = AdSceneDoc(c.costs);
  s.prefs.SetFloat("Currency", 5);
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  EXPECT_TRUE(s.button->activeSelf());
  EXPECT_EQ(s.amount->text, c.label);
  s.ads.Raise(Kind::Rewarded, What::RewardReceived);
  EXPECT_FLOAT_EQ(s.currency->GetCurrency(), 5 + c.credited);
  EXPECT_FLOAT_EQ(s.prefs.GetFloat("Currency"), 5 + c.credited);
}

INSTANTIATE_TEST_SUITE_P(Table, Reward, ::testing::ValuesIn(kRewards),
                         [](const auto& info) { return std::string(info.param.name); });

// The button shows the offer from the first step; pressed with nothing loaded
// it does nothing and stays; pressed with an ad loaded it shows that ad.
TEST(RewardedButton, PressWithNothingLoadedDoesNothing) {
  AdScene s;
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  ASSERT_TRUE(s.button->activeSelf());
  EXPECT_TRUE(s.Press());
  s.Steps(10);
  EXPECT_EQ(s.ads.log.Count("ShowRewardedAd"), 0);
  EXPECT_EQ(s.ads.log.Count("IsRewardedAdReady"), 1);
  EXPECT_TRUE(s.button->activeSelf());
  EXPECT_TRUE(s.ad->rewardedCondition);

  s.ads.rewardedReady = true;
  EXPECT_TRUE(s.Press());
  ASSERT_EQ(s.ads.log.Count("ShowRewardedAd"), 1);
  EXPECT_EQ(s.ads.log.Of("ShowRewardedAd")[0].arg, "00000000000000b2");
}

struct WithdrawCase {
  const char* name;
  What what;
  int loadsAtOnce;
};

class RewardedWithdrawn : public ::testing::TestWithParam<WithdrawCase> {};

// A displayed rewarded ad, and one that fails to display, withdraw the offer
// for 90 s of game time; the failure also requests a new ad at once.
const WithdrawCase kWithdrawals[] = {{"Displayed", What::Displayed, 0}, {"DisplayFailed", What::DisplayFailed, 1}};

TEST_P(RewardedWithdrawn, ButtonHiddenFor90Seconds) {
  const WithdrawCase& c = GetParam();
  AdScene s;
  s.ads.rewardedReady = true;
  ASSERT_TRUE(s.Build());
  s.RunTo(20);
  ASSERT_TRUE(s.Press());
  const int loads = s.ads.log.Count("LoadRewardedAd");
  s.ads.Raise(Kind::Rewarded, c.what);
  const double at = s.Now();
  EXPECT_EQ(s.ads.log.Count("LoadRewardedAd") - loads, c.loadsAtOnce);
  s.Steps(1);
  EXPECT_FALSE(s.button->activeSelf());
  EXPECT_FALSE(s.Press()) << "a hidden button cannot be pressed";
  s.ad->ShowRewarded();
  EXPECT_EQ(s.ads.log.Count("ShowRewardedAd"), 1);
  s.RunTo(at + 90 - kMargin);
  EXPECT_FALSE(s.button->activeSelf());
  s.RunTo(at + 90 + kMargin);
  EXPECT_TRUE(s.button->activeSelf());
  EXPECT_TRUE(s.Press());
  EXPECT_EQ(s.ads.log.Count("ShowRewardedAd"), 2);
}

INSTANTIATE_TEST_SUITE_P(Table, RewardedWithdrawn, ::testing::ValuesIn(kWithdrawals),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- game time ----------------------------------------------------------------------

// At time scale 0 the interstitial cooldown, the rewarded cooldown and the
// retry delays all stand still; they go on where they were afterwards.
TEST(AdTimers, StandStillAtTimeScaleZero) {
  AdScene s;
  s.ads.interstitialReady = true;
  s.ads.rewardedReady = true;
  ASSERT_TRUE(s.Build());
  s.RunTo(100);
  ASSERT_TRUE(s.Press());
  s.ads.Raise(Kind::Rewarded, What::Displayed);
  s.ads.Raise(Kind::Interstitial, What::LoadFailed);
  s.Steps(1);  // the button goes on the next step
  ASSERT_FALSE(s.button->activeSelf());
  const float interstitialTimer = s.ad->intersititialTimer;
  const float rewardedTimer = s.ad->rewardedTimer;
  const int loads = s.ads.log.Count("LoadInterstitial");

  s.scene->time().SetTimeScale(0);
  for (int i = 0; i < 200 * 60; ++i) s.scene->Frame(1.0f / 60);  // 200 s of the run
  s.Deliver();
  EXPECT_EQ(s.Shown(), 0);
  EXPECT_EQ(s.ad->intersititialTimer, interstitialTimer);
  EXPECT_EQ(s.ad->rewardedTimer, rewardedTimer);
  EXPECT_FALSE(s.button->activeSelf());
  EXPECT_EQ(s.ads.log.Count("LoadInterstitial"), loads);

  s.scene->time().SetTimeScale(1);
  s.RunFor(2 + kMargin);
  EXPECT_EQ(s.ads.log.Count("LoadInterstitial"), loads + 1);
  s.RunTo(150 + kMargin);
  s.Deliver();
  EXPECT_EQ(s.Shown(), 1);
  s.RunTo(100 + 90 + kMargin);
  EXPECT_TRUE(s.button->activeSelf());
}

}  // namespace ad_manager_test
