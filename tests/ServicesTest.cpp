// The three start-up components against scripted clients: attribution is
// started in production with the app token, the app-services check brings up
// the default app or logs why not (from another thread), and the social client
// is initialised once, reports the activation and pauses game time while its
// screens cover the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "services/AppServicesClient.h"
#include "tests/FakeClients.h"
#include "tests/TestScene.h"
#include "tests/CaseName.h"

namespace services_test {

using test::operator<<;

using services::DependencyStatus;

const char* kManagers = R"({"objects": [{"name": "Managers", "components": [
    {"type": "AttributionManager"}, {"type": "AppServicesManager"}, {"type": "SocialManager"}]}]})";

class ServicesScene : public test::TestScene {
 public:
  fakes::FakeAttributionClient attribution;
  fakes::FakeAppServicesClient appServices;
  fakes::FakeSocialClient social;

  ServicesScene() {
    services::Clients& c = clients;
    c.attribution = &attribution;
    c.appServices = &appServices;
    c.social = &social;
    c.settings.attributionAppToken = "abc123def456";
  }
  ~ServicesScene() { scene.reset(); }
  bool Build() { return Load(kManagers); }
};

// ---- attribution ------------------------------------------------------------------

TEST(Attribution, StartedWithTheTokenInProduction) {
  ServicesScene s;
  ASSERT_TRUE(s.Build());
  EXPECT_THAT(s.attribution.log.Names(), ::testing::ElementsAre("CreateConfig", "Start"));
  ASSERT_EQ(s.attribution.created.size(), 1u);
  EXPECT_EQ(s.attribution.created[0].appToken, "abc123def456");
  EXPECT_EQ(s.attribution.created[0].environment, services::AttributionEnvironment::Production);
  ASSERT_EQ(s.attribution.started.size(), 1u);
  EXPECT_EQ(s.attribution.started[0].appToken, "abc123def456");
  EXPECT_EQ(s.attribution.started[0].environment, services::AttributionEnvironment::Production);
  s.Steps(5);
  EXPECT_EQ(s.attribution.log.All().size(), 2u) << "started once, at creation";
}

TEST(Attribution, WithoutTheTokenNothingIsStarted) {
  ServicesScene s;
  s.clients.settings.attributionAppToken.clear();
  ASSERT_TRUE(s.Build());
  EXPECT_TRUE(s.attribution.log.All().empty());
}

// ---- app services -------------------------------------------------------------------

struct CheckCase {
  DependencyStatus status;
  const char* name;
};

class DependencyCheckResult : public ::testing::TestWithParam<CheckCase> {};

// Available brings up the default app instance and logs nothing; any other
// status logs one error line ending in the status's name and requests nothing.
// Either way the handler runs on the thread that completes the check, and it
// still works after the scene is gone: it touches only the client and the log.
const CheckCase kChecks[] = {
    {DependencyStatus::Available, "Available"},
    {DependencyStatus::UnavailableMissing, "UnavailableMissing"},
    {DependencyStatus::UnavailableUpdateRequired, "UnavailableUpdateRequired"},
    {DependencyStatus::UnavailableOther, "UnavailableOther"},
};

TEST_P(DependencyCheckResult, HandledOnTheCompletingThread) {
  const CheckCase& c = GetParam();
  for (bool sceneGone : {false, true}) {
    SCOPED_TRACE(sceneGone ? "completed after the scene was destroyed" : "completed while the scene runs");
    ServicesScene s;
    ASSERT_TRUE(s.Build());
    EXPECT_THAT(s.appServices.log.Names(), ::testing::ElementsAre("CheckAndFixDependenciesAsync", "ContinueWith"));
    ASSERT_EQ(s.appServices.pending(), 1);
    s.Steps(3);
    EXPECT_EQ(s.appServices.log.Count("DefaultInstance"), 0) << "nothing before the check completes";
    if (sceneGone) s.scene.reset();

    const std::thread::id worker = s.appServices.CompleteOnAnotherThread(c.status);
    ASSERT_NE(worker, std::this_thread::get_id());
    const std::vector<std::string> lines = s.log.Lines();
    if (c.status == DependencyStatus::Available) {
      const std::vector<fakes::Call> calls = s.appServices.log.Of("DefaultInstance");
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].thread, worker);
      EXPECT_TRUE(lines.empty());
    } else {
      EXPECT_EQ(s.appServices.log.Count("DefaultInstance"), 0);
      ASSERT_EQ(lines.size(), 1u);
      const std::string tail = std::string(": ") + c.name;
      EXPECT_EQ(lines[0].rfind("error: ", 0), 0u) << lines[0];
      ASSERT_GT(lines[0].size(), tail.size() + 7);
      EXPECT_EQ(lines[0].substr(lines[0].size() - tail.size()), tail) << lines[0];
    }
    EXPECT_EQ(s.appServices.checks(), 1) << "nothing retries";
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DependencyCheckResult, ::testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- social -----------------------------------------------------------------------------

TEST(Social, AlreadyInitialisedActivatesAtOnceWithoutInit) {
  ServicesScene s;
  s.social.initialized = true;
  ASSERT_TRUE(s.Build());
  EXPECT_EQ(s.social.log.Count("ActivateApp"), 1);
  EXPECT_EQ(s.social.log.Count("Init"), 0);
  s.Steps(5);
  EXPECT_EQ(s.social.log.Count("ActivateApp"), 1);
}

struct InitCase {
  const char* name;
  bool succeeds;
};

class SocialInit : public ::testing::TestWithParam<InitCase> {};

// Not yet initialised: Init once; when it ends, the activation is reported if
// the client is now initialised, else one information line says it failed.
const InitCase kInits[] = {{"Succeeds", true}, {"Fails", false}};

TEST_P(SocialInit, InitThenActivateOrLog) {
  const InitCase& c = GetParam();
  ServicesScene s;
  ASSERT_TRUE(s.Build());
  EXPECT_EQ(s.social.log.Count("Init"), 1);
  EXPECT_EQ(s.social.log.Count("ActivateApp"), 0);
  ASSERT_TRUE(s.social.onInit && s.social.onHide);
  s.Steps(5);
  EXPECT_EQ(s.social.log.Count("ActivateApp"), 0) << "activation waits for the callback";

  s.social.FinishInit(c.succeeds);
  EXPECT_EQ(s.social.log.Count("ActivateApp"), c.succeeds ? 1 : 0);
  const std::vector<std::string> lines = s.log.Lines();
  if (c.succeeds) {
    EXPECT_TRUE(lines.empty());
  } else {
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("error: ", 0), std::string::npos) << "an information line: " << lines[0];
    EXPECT_FALSE(lines[0].empty());
  }
  s.Steps(5);
  EXPECT_EQ(s.social.log.Count("Init"), 1) << "nothing retries";
}

INSTANTIATE_TEST_SUITE_P(Table, SocialInit, ::testing::ValuesIn(kInits),
                         [](const auto& info) { return std::string(info.param.name); });

struct HideCase {
  const char* name;
  float before;
  bool isGameShown;
  float after;
};

class SocialHide : public ::testing::TestWithParam<HideCase> {};

// false pauses the game outright; true resumes at normal speed whatever the
// scale was before.
const HideCase kHides[] = {
    {"CoveredFromNormal", 1.0f, false, 0.0f},
    {"CoveredFromSlow", 0.5f, false, 0.0f},
    {"ShownFromPaused", 0.0f, true, 1.0f},
    {"ShownFromSlow", 0.5f, true, 1.0f},
    {"ShownFromFast", 2.0f, true, 1.0f},
};

TEST_P(SocialHide, SetsTheTimeScale) {
  const HideCase& c = GetParam();
  ServicesScene s;
  ASSERT_TRUE(s.Build());
  s.Steps(2);
  s.scene->time().SetTimeScale(c.before);
  s.social.Hide(c.isGameShown);
  EXPECT_EQ(s.scene->time().timeScale(), c.after);

  const int64_t steps = s.scene->time().fixedStepCount();
  const double gameTime = s.scene->time().frameTime();
  for (int i = 0; i < 30; ++i) s.scene->Frame(0.02f);
  if (c.after == 0.0f) {
    EXPECT_EQ(s.scene->time().fixedStepCount(), steps);
    EXPECT_EQ(s.scene->time().deltaTime(), 0.0f);
    EXPECT_EQ(s.scene->time().frameTime(), gameTime);
  } else {
    EXPECT_EQ(s.scene->time().fixedStepCount(), steps + 30);
    EXPECT_FLOAT_EQ(s.scene->time().deltaTime(), 0.02f);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SocialHide, ::testing::ValuesIn(kHides),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace services_test
