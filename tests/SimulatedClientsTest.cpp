// The simulated clients the runner plays with: ad loads answered after their
// latency as the fill rate decides, shows and the close button, seeded runs
// that repeat, a dependency check on a worker thread, and the social client's
// initialisation and own screen.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "services/SimulatedClients.h"
#include "tests/CaseName.h"

namespace simulated_clients_test {

using test::operator<<;

using services::SimulatedAdClient;
using services::SimulatedAdSettings;

const std::string kUnitI = "00000000000000a1";
const std::string kUnitR = "00000000000000b2";

// A simulated ad client on a clock the test moves, with every event recorded
// as "kind.event" ("i.loaded", "r.rewardReceived"...).
class AdRig {
 public:
  explicit AdRig(SimulatedAdSettings settings) : client(settings, [this] { return now; }) {
    Record(client.interstitial, "i");
    Record(client.rewarded, "r");
    client.rewarded.revenuePaid.Subscribe([this](const std::string&, const services::AdInfo&) { Add("r.revenuePaid"); });
    client.rewarded.rewardReceived.Subscribe(
        [this](const std::string&, const services::AdReward&, const services::AdInfo&) { Add("r.rewardReceived"); });
    client.SetSdkKey("key");
    client.Initialize();
  }
  // Moves the clock to `t` and delivers what is due.
  void At(double t) {
    now = t;
    client.Tick();
  }

  double now = 0.0;
  SimulatedAdClient client;
  std::vector<std::string> events;

 private:
  void Add(const std::string& e) { events.push_back(e); }
  void Record(SimulatedAdClient::InterstitialEvents& e, const std::string& k) {
    e.loaded.Subscribe([this, k](const std::string&, const services::AdInfo&) { Add(k + ".loaded"); });
    e.loadFailed.Subscribe([this, k](const std::string&, const services::AdError&) { Add(k + ".loadFailed"); });
    e.displayed.Subscribe([this, k](const std::string&, const services::AdInfo&) { Add(k + ".displayed"); });
    e.hidden.Subscribe([this, k](const std::string&, const services::AdInfo&) { Add(k + ".hidden"); });
    e.displayFailed.Subscribe([this, k](const std::string&, const services::AdError&, const services::AdInfo&) {
      Add(k + ".displayFailed");
    });
  }
};

SimulatedAdSettings Settings(float fill, float latency = 1.5f, float autoClose = -1.0f) {
  SimulatedAdSettings s;
  s.fillRate = fill;
  s.latency = latency;
  s.interstitialCountdown = 5;
  s.rewardedCountdown = 10;
  s.autoClose = autoClose;
  return s;
}

struct LoadCase {
  const char* name;
  float fill;
  const char* answer;
  bool ready;
};

class SimulatedLoad : public ::testing::TestWithParam<LoadCase> {};

// The answer comes on the first tick at or after the latency, never before;
// the fill rate decides which one.
const LoadCase kLoads[] = {{"Fills", 1.0f, "i.loaded", true}, {"NoFill", 0.0f, "i.loadFailed", false}};

TEST_P(SimulatedLoad, AnsweredAfterTheLatency) {
  const LoadCase& c = GetParam();
  AdRig rig(Settings(c.fill, 1.5f));
  rig.At(10);
  rig.client.LoadInterstitial(kUnitI);
  EXPECT_FALSE(rig.client.IsInterstitialReady(kUnitI));
  rig.At(11.49);
  EXPECT_TRUE(rig.events.empty());
  EXPECT_FALSE(rig.client.IsInterstitialReady(kUnitI));
  rig.At(11.5);
  EXPECT_THAT(rig.events, ::testing::ElementsAre(c.answer));
  EXPECT_EQ(rig.client.IsInterstitialReady(kUnitI), c.ready);
  EXPECT_FALSE(rig.client.IsRewardedAdReady(kUnitR)) << "each unit loads on its own";
}

INSTANTIATE_TEST_SUITE_P(Table, SimulatedLoad, ::testing::ValuesIn(kLoads),
                         [](const auto& info) { return std::string(info.param.name); });

// Before the key and initialisation no ad is ever ready.
TEST(SimulatedAds, NotReadyBeforeInitialisation) {
  double now = 0;
  SimulatedAdClient client(Settings(1.0f), [&] { return now; });
  client.LoadRewardedAd(kUnitR);
  now = 5;
  client.Tick();
  EXPECT_FALSE(client.IsRewardedAdReady(kUnitR));
  client.SetSdkKey("key");
  client.Initialize();
  EXPECT_TRUE(client.IsRewardedAdReady(kUnitR));
}

struct ShowCase {
  const char* name;
  bool rewarded;
  double countdown;
  std::vector<std::string> onShow;   // the tick after the show
  std::vector<std::string> onClose;  // the close after the countdown
};

class SimulatedShow : public ::testing::TestWithParam<ShowCase> {};

// A show is answered on the next tick (a rewarded one also reports its
// revenue); the close button refuses until the countdown is over, then a
// rewarded ad pays before it is hidden.
const ShowCase kShows[] = {
    {"Interstitial", false, 5, {"i.displayed"}, {"i.hidden"}},
    {"Rewarded", true, 10, {"r.displayed", "r.revenuePaid"}, {"r.rewardReceived", "r.hidden"}},
};

TEST_P(SimulatedShow, DisplayedNextTickClosableAfterTheCountdown) {
  const ShowCase& c = GetParam();
  AdRig rig(Settings(1.0f, 1.0f));
  const std::string& unit = c.rewarded ? kUnitR : kUnitI;
  c.rewarded ? rig.client.LoadRewardedAd(unit) : rig.client.LoadInterstitial(unit);
  rig.At(1);
  rig.events.clear();
  c.rewarded ? rig.client.ShowRewardedAd(unit) : rig.client.ShowInterstitial(unit);
  EXPECT_TRUE(rig.events.empty()) << "nothing inside the show call";
  EXPECT_TRUE(rig.client.showing().active);
  EXPECT_FALSE(c.rewarded ? rig.client.IsRewardedAdReady(unit) : rig.client.IsInterstitialReady(unit));
  rig.At(1.01);
  EXPECT_EQ(rig.events, c.onShow);
  rig.events.clear();

  rig.At(1 + c.countdown - 0.1);
  EXPECT_GT(rig.client.CountdownLeft(), 0.0f);
  EXPECT_FALSE(rig.client.Close());
  EXPECT_TRUE(rig.client.showing().active);
  EXPECT_TRUE(rig.events.empty());
  rig.At(1 + c.countdown);
  EXPECT_EQ(rig.client.CountdownLeft(), 0.0f);
  EXPECT_TRUE(rig.client.Close());
  EXPECT_EQ(rig.events, c.onClose);
  EXPECT_FALSE(rig.client.showing().active);
  EXPECT_FALSE(rig.client.Close()) << "nothing left to close";
}

INSTANTIATE_TEST_SUITE_P(Table, SimulatedShow, ::testing::ValuesIn(kShows),
                         [](const auto& info) { return std::string(info.param.name); });

// With autoClose the ad closes by itself that long after its countdown.
TEST(SimulatedAds, AutoCloseAfterTheCountdown) {
  AdRig rig(Settings(1.0f, 1.0f, 2.0f));
  rig.client.LoadInterstitial(kUnitI);
  rig.At(1);
  rig.client.ShowInterstitial(kUnitI);
  rig.At(1.01);
  rig.events.clear();
  rig.At(1 + 5 + 1.9);
  EXPECT_TRUE(rig.client.showing().active);
  rig.At(1 + 5 + 2);
  EXPECT_FALSE(rig.client.showing().active);
  EXPECT_THAT(rig.events, ::testing::ElementsAre("i.hidden"));
}

// Showing what is not loaded fails to display, on the next tick.
TEST(SimulatedAds, ShowWhenNotReadyFailsToDisplay) {
  AdRig rig(Settings(0.0f));
  rig.client.LoadRewardedAd(kUnitR);
  rig.At(2);
  rig.events.clear();
  rig.client.ShowRewardedAd(kUnitR);
  EXPECT_TRUE(rig.events.empty());
  rig.At(2.01);
  EXPECT_THAT(rig.events, ::testing::ElementsAre("r.displayFailed"));
  EXPECT_FALSE(rig.client.showing().active);
}

// The same seed gives the same fills and failures; another seed, others.
TEST(SimulatedAds, SeededRunsRepeat) {
  auto outcomes = [](uint64_t seed) {
    SimulatedAdSettings s = Settings(0.5f, 1.0f);
    s.seed = seed;
    AdRig rig(s);
    double t = 0;
    for (int i = 0; i < 40; ++i, t += 10) {
      rig.client.LoadInterstitial(kUnitI);
      rig.At(t + 1);
      // A filled ad stays loaded until shown; show and close it to load again.
      if (rig.client.IsInterstitialReady(kUnitI)) {
        rig.client.ShowInterstitial(kUnitI);
        rig.At(t + 2);
        rig.At(t + 7);
        EXPECT_TRUE(rig.client.Close());
      }
    }
    std::string fills;
    for (const std::string& e : rig.events)
      if (e == "i.loaded" || e == "i.loadFailed") fills += e == "i.loaded" ? '1' : '0';
    return fills;
  };
  const std::string a = outcomes(7);
  EXPECT_EQ(a.size(), 40u);
  EXPECT_NE(a.find('1'), std::string::npos);
  EXPECT_NE(a.find('0'), std::string::npos);
  EXPECT_EQ(outcomes(7), a);
  EXPECT_NE(outcomes(8), a);
}

// ---- app services and social -------------------------------------------------------------

TEST(SimulatedAppServices, CompletesOnAWorkerThread) {
  services::SimulatedAppServicesClient client(services::DependencyStatus::UnavailableDisabled);
  std::thread::id ran;
  services::DependencyStatus got = services::DependencyStatus::Available;
  client.CheckAndFixDependenciesAsync()->ContinueWith([&](services::DependencyStatus s) {
    ran = std::this_thread::get_id();
    got = s;
  });
  client.Join();
  EXPECT_EQ(got, services::DependencyStatus::UnavailableDisabled);
  EXPECT_NE(ran, std::thread::id());
  EXPECT_NE(ran, std::this_thread::get_id());
}

struct SocialInitCase {
  const char* name;
  bool fails;
  bool initialised;
};

class SimulatedSocialInit : public ::testing::TestWithParam<SocialInitCase> {};

// Init ends on the first tick after its delay, a success or a failure.
const SocialInitCase kSocialInits[] = {{"Succeeds", false, true}, {"Fails", true, false}};

TEST_P(SimulatedSocialInit, CompletesAfterItsDelay) {
  const SocialInitCase& c = GetParam();
  double now = 3;
  services::SimulatedSocialClient client([&] { return now; }, 0.5f, c.fails);
  int inits = 0;
  bool seenInitialised = false;
  client.Init(
      [&] {
        ++inits;
        seenInitialised = client.IsInitialized();
      },
      [](bool) {});
  now = 3.49;
  client.Tick();
  EXPECT_EQ(inits, 0);
  EXPECT_FALSE(client.IsInitialized());
  now = 3.5;
  client.Tick();
  client.Tick();
  EXPECT_EQ(inits, 1);
  EXPECT_EQ(seenInitialised, c.initialised);
  EXPECT_EQ(client.IsInitialized(), c.initialised);
}

INSTANTIATE_TEST_SUITE_P(Table, SimulatedSocialInit, ::testing::ValuesIn(kSocialInits),
                         [](const auto& info) { return std::string(info.param.name); });

// Its own screen covers the game while open: the hide callback gets false on
// opening and true on closing, once each.
TEST(SimulatedSocial, ScreenCallsTheHideCallback) {
  services::SimulatedSocialClient client([] { return 0.0; });
  std::vector<bool> shown;
  client.Init([] {}, [&](bool s) { shown.push_back(s); });
  client.OpenScreen();
  client.OpenScreen();
  EXPECT_TRUE(client.screenOpen());
  client.CloseScreen();
  client.CloseScreen();
  EXPECT_FALSE(client.screenOpen());
  EXPECT_THAT(shown, ::testing::ElementsAre(false, true));
}

}  // namespace simulated_clients_test
