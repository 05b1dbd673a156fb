// The screen stack (hiding at creation, switching, pop-ups, going back,
// look-ups by type, a second controller, a destroyed screen) and the buttons
// on the screens (what a click on a disabled or hidden button does, actions
// bound in the scene, and the loader's check of those bindings).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/Button.h"
#include "engine/ComponentRegistry.h"
#include "game/ui/View.h"
#include "game/ui/ViewController.h"
#include "tests/TestScene.h"
#include "tests/CaseName.h"

namespace screen_stack_test {

using test::operator<<;

using nlohmann::json;

std::vector<std::string>* gShows = nullptr;  // names of the screens shown, in order

class StackProbeView : public game::View {
  SR_COMPONENT(StackProbeView)

 public:
  int initialized = 0;
  void Initialize() override { ++initialized; }
  void Show() override {
    if (gShows) gShows->push_back(gameObject()->name());
    View::Show();
  }
};

// A second screen type, derived from the first: a look-up for the first type finds it too.
class StackPopupView : public StackProbeView {
  SR_COMPONENT(StackPopupView)
};

// A screen stack under "UI" with one screen per entry of `screens` ({name, type}).
json StackScene(const std::vector<std::pair<std::string, std::string>>& screens, const std::string& starting) {
  json controller = {{"type", "ViewController"}, {"_views", json::array()}};
  if (!starting.empty()) controller["_startingView"] = "./" + starting;
  json children = json::array();
  for (const auto& [name, type] : screens) {
    controller["_views"].push_back("./" + name);
    children.push_back({{"name", name}, {"components", json::array({json{{"type", type}}})}});
  }
  return {{"objects", json::array({json{{"name", "UI"}, {"components", json::array({controller})}, {"children", children}}})}};
}

class StackFixture : public test::TestScene {
 public:
  StackFixture() {
    engine::ComponentRegistry::Global().Register<StackProbeView>();
    engine::ComponentRegistry::Global().Register<StackPopupView>();
    gShows = &shows;
  }
  ~StackFixture() {
    scene.reset();
    gShows = nullptr;
  }
  bool Build(const json& doc, const std::string& controllerPath = "UI") {
    if (!Load(doc.dump())) return false;
    vc = Get<game::ViewController>(controllerPath);
    return vc != nullptr;
  }
  StackProbeView* View(const std::string& name) { return Get<StackProbeView>("UI/" + name); }
  bool Shown(const std::string& name) { return View(name)->IsShown(); }

  std::vector<std::string> shows;
  game::ViewController* vc = nullptr;
};

const std::vector<std::pair<std::string, std::string>> kThree = {
    {"A", "StackProbeView"}, {"B", "StackProbeView"}, {"C", "StackProbeView"}};

// Every screen is initialised once and hidden at creation, the starting one
// included; nothing is current and nothing shows it until someone asks.
TEST(ScreenStack, CreationHidesEveryScreen) {
  StackFixture s;
  ASSERT_TRUE(s.Build(StackScene(kThree, "A")));
  EXPECT_EQ(game::ViewController::instance, s.vc);
  s.Steps(2);
  for (const char* n : {"A", "B", "C"}) {
    EXPECT_FALSE(s.View(n)->gameObject()->activeSelf()) << n;
    EXPECT_EQ(s.View(n)->initialized, 1) << n;
  }
  EXPECT_EQ(s.vc->current(), nullptr);
  EXPECT_EQ(s.vc->historySize(), 0u);
}

// Without a starting screen nothing happens; with one it is shown, and with no
// current screen before it nothing is pushed.
TEST(ScreenStack, ShowStartingView) {
  for (bool withStart : {false, true}) {
    SCOPED_TRACE(withStart ? "with a starting screen" : "without one");
    StackFixture s;
    ASSERT_TRUE(s.Build(StackScene(kThree, withStart ? "B" : "")));
    s.vc->ShowStartingView();
    EXPECT_EQ(s.vc->current(), withStart ? s.View("B") : nullptr);
    EXPECT_EQ(s.Shown("A"), false);
    EXPECT_EQ(s.Shown("B"), withStart);
    EXPECT_EQ(s.vc->historySize(), 0u);
  }
}

struct SwitchCase {
  const char* name;
  const char* to;
  bool remember;
  size_t history;  // with A on top when 1
};

class ScreenSwitch : public ::testing::TestWithParam<SwitchCase> {};

// From A: the current screen is hidden and pushed only when remembered;
// showing the current screen again pushes it and shows it again.
const SwitchCase kSwitches[] = {
    {"Remembered", "B", true, 1},
    {"Forgotten", "B", false, 0},
    {"SameScreenAgain", "A", true, 1},
};

TEST_P(ScreenSwitch, FromA) {
  const SwitchCase& c = GetParam();
  StackFixture s;
  ASSERT_TRUE(s.Build(StackScene(kThree, "A")));
  s.vc->ShowStartingView();
  s.shows.clear();
  s.vc->Show(s.View(c.to), c.remember);
  EXPECT_EQ(s.vc->current(), s.View(c.to));
  EXPECT_TRUE(s.Shown(c.to));
  if (std::string(c.to) != "A") {
    EXPECT_FALSE(s.Shown("A"));
  }
  EXPECT_EQ(s.shows, std::vector<std::string>{c.to});
  ASSERT_EQ(s.vc->historySize(), c.history);
  if (c.history) {
    EXPECT_EQ(s.vc->historyTop(), s.View("A"));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, ScreenSwitch, ::testing::ValuesIn(kSwitches),
                         [](const auto& info) { return std::string(info.param.name); });

// A pop-up leaves the screen under it visible and pushes it when remembered;
// going back hides the pop-up, pushes it in turn and shows the screen under
// it; a second step back returns to the pop-up.
TEST(ScreenStack, PopUpAndBack) {
  const std::vector<std::pair<std::string, std::string>> screens = {{"A", "StackProbeView"}, {"P", "StackPopupView"}};
  for (bool remember : {true, false}) {
    SCOPED_TRACE(remember ? "remembered" : "forgotten");
    StackFixture s;
    ASSERT_TRUE(s.Build(StackScene(screens, "A")));
    s.vc->ShowStartingView();
    s.vc->ShowPopUp<StackPopupView>(remember);
    EXPECT_TRUE(s.Shown("A"));
    EXPECT_TRUE(s.Shown("P"));
    EXPECT_EQ(s.vc->current(), s.View("P"));
    ASSERT_EQ(s.vc->historySize(), remember ? 1u : 0u);
    if (!remember) {
      s.vc->ShowLast();  // nothing to go back to
      EXPECT_EQ(s.vc->current(), s.View("P"));
      EXPECT_TRUE(s.Shown("A"));
      continue;
    }
    s.vc->ShowLast();
    EXPECT_EQ(s.vc->current(), s.View("A"));
    EXPECT_TRUE(s.Shown("A"));
    EXPECT_FALSE(s.Shown("P"));
    ASSERT_EQ(s.vc->historySize(), 1u);
    EXPECT_EQ(s.vc->historyTop(), s.View("P"));
    s.vc->ShowLast();
    EXPECT_EQ(s.vc->current(), s.View("P"));
    EXPECT_FALSE(s.Shown("A"));
    EXPECT_TRUE(s.Shown("P"));
    EXPECT_EQ(s.vc->historyTop(), s.View("A"));
  }
}

// A pop-up with no current screen has nothing to push.
TEST(ScreenStack, PopUpWithNothingCurrent) {
  StackFixture s;
  ASSERT_TRUE(s.Build(StackScene({{"A", "StackProbeView"}, {"P", "StackPopupView"}}, "")));
  s.vc->ShowPopUp<StackPopupView>(true);
  EXPECT_EQ(s.vc->current(), s.View("P"));
  EXPECT_EQ(s.vc->historySize(), 0u);
  EXPECT_FALSE(s.Shown("A"));
}

TEST(ScreenStack, ShowLastWithEmptyHistoryDoesNothing) {
  StackFixture s;
  ASSERT_TRUE(s.Build(StackScene(kThree, "A")));
  s.vc->ShowStartingView();
  s.shows.clear();
  s.vc->ShowLast();
  EXPECT_EQ(s.vc->current(), s.View("A"));
  EXPECT_TRUE(s.Shown("A"));
  EXPECT_TRUE(s.shows.empty());
  EXPECT_EQ(s.vc->historySize(), 0u);
}

// Look-ups walk the list in order and match derived types; Show<T> switches
// to every match in turn, so with two the later one ends up current.
TEST(ScreenStack, TwoScreensOfOneType) {
  StackFixture s;
  ASSERT_TRUE(s.Build(StackScene({{"A", "StackProbeView"}, {"P1", "StackPopupView"}, {"P2", "StackPopupView"}}, "A")));
  EXPECT_EQ(s.vc->GetView<StackPopupView>(), s.View("P1"));
  EXPECT_EQ(s.vc->GetView<StackProbeView>(), s.View("A"));
  EXPECT_EQ(s.vc->GetView<game::View>(), s.View("A"));
  EXPECT_EQ(s.vc->GetView<game::ViewController>(), nullptr);

  s.vc->ShowStartingView();
  s.shows.clear();
  s.vc->Show<StackPopupView>(true);
  EXPECT_EQ(s.shows, (std::vector<std::string>{"P1", "P2"}));
  EXPECT_EQ(s.vc->current(), s.View("P2"));
  EXPECT_FALSE(s.Shown("A"));
  EXPECT_FALSE(s.Shown("P1"));
  EXPECT_TRUE(s.Shown("P2"));
  EXPECT_EQ(s.vc->historySize(), 2u);
  EXPECT_EQ(s.vc->historyTop(), s.View("P1"));
}

// The controller created first stays the one registered; a second one
// neither registers nor initialises or hides its screens.
TEST(ScreenStack, SecondControllerStaysOut) {
  StackFixture s;
  json doc = StackScene({{"A", "StackProbeView"}}, "A");
  json second = StackScene({{"B", "StackProbeView"}}, "B")["objects"][0];
  second["name"] = "UI2";
  doc["objects"].push_back(second);
  ASSERT_TRUE(s.Build(doc));
  auto* other = s.Get<game::ViewController>("UI2");
  EXPECT_EQ(game::ViewController::instance, s.vc);
  EXPECT_FALSE(s.Shown("A"));
  EXPECT_EQ(s.View("A")->initialized, 1);
  auto* b = s.Get<StackProbeView>("UI2/B");
  EXPECT_TRUE(b->IsShown());
  EXPECT_EQ(b->initialized, 0);
  ASSERT_NE(other, nullptr);
  EXPECT_NE(game::ViewController::instance, other);
}

// A current screen whose object has been destroyed counts as absent: the next
// switch neither pushes nor hides it.
TEST(ScreenStack, DestroyedCurrentScreenIsAbsent) {
  StackFixture s;
  ASSERT_TRUE(s.Build(StackScene(kThree, "A")));
  s.vc->ShowStartingView();
  s.scene->Destroy(s.Find("UI/A"));
  s.Steps(1);
  EXPECT_EQ(s.vc->current(), nullptr);
  s.vc->Show(s.View("B"), true);
  EXPECT_EQ(s.vc->current(), s.View("B"));
  EXPECT_EQ(s.vc->historySize(), 0u);
}

// --- Buttons -------------------------------------------------------------------

class ButtonActionProbe : public engine::Component {
  SR_COMPONENT(ButtonActionProbe)

 public:
  int pings = 0;
  bool HasAction(const std::string& name) const override { return name == "Ping"; }
  void RunAction(const std::string& name) override {
    if (name == "Ping") ++pings;
  }
};

// A panel with a button whose click also runs Host's "Ping"; Host carries
// another component first, so the "Obj:Type" reference has to pick by type.
json ButtonScene(const std::string& action = "Ping") {
  return {{"objects",
           json::array({json{{"name", "Host"},
                             {"components", json::array({json{{"type", "Label"}}, json{{"type", "ButtonActionProbe"}}})}},
                        json{{"name", "Panel"},
                             {"children", json::array({json{
                                              {"name", "Btn"},
                                              {"components", json::array({json{{"type", "Button"},
                                                                                {"target", "Host:ButtonActionProbe"},
                                                                                {"action", action}}})}}})}}})}};
}

struct ClickCase {
  const char* name;
  bool interactable;
  bool buttonActive;
  bool panelActive;
  bool pressed;
};

class ButtonClick : public ::testing::TestWithParam<ClickCase> {};

const ClickCase kClicks[] = {
    {"ShownAndEnabled", true, true, true, true},
    {"Disabled", false, true, true, false},
    {"HiddenItself", true, false, true, false},
    {"InsideAHiddenScreen", true, true, false, false},
};

// Only a shown, enabled button raises its click and runs its bound action.
TEST_P(ButtonClick, RaisesOnlyWhenPressable) {
  const ClickCase& c = GetParam();
  engine::ComponentRegistry::Global().Register<ButtonActionProbe>();
  test::TestScene s;
  ASSERT_TRUE(s.Load(ButtonScene().dump()));
  auto* b = s.Get<engine::Button>("Panel/Btn");
  auto* probe = s.Get<ButtonActionProbe>("Host");
  ASSERT_TRUE(b && probe);
  int clicks = 0;
  b->onClick.Subscribe([&] { ++clicks; });
  b->interactable = c.interactable;
  b->gameObject()->SetActive(c.buttonActive);
  s.Find("Panel")->SetActive(c.panelActive);
  EXPECT_EQ(b->Click(), c.pressed);
  EXPECT_EQ(clicks, c.pressed ? 1 : 0);
  EXPECT_EQ(probe->pings, c.pressed ? 1 : 0);
  EXPECT_EQ(b->clickCount(), c.pressed ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ButtonClick, ::testing::ValuesIn(kClicks),
                         [](const auto& info) { return std::string(info.param.name); });

// A binding to an action the target does not have, or an action without a
// target, is a scene error naming the button and the field.
TEST(ButtonBinding, LoaderRejectsBrokenBindings) {
  engine::ComponentRegistry::Global().Register<ButtonActionProbe>();
  {
    test::TestScene s;
    std::string error = s.LoadError(ButtonScene("Pong").dump());
    EXPECT_NE(error.find("Btn"), std::string::npos) << error;
    EXPECT_NE(error.find("ButtonActionProbe has no action \"Pong\""), std::string::npos) << error;
  }
  {
    test::TestScene s;
    json doc = ButtonScene();
    doc["objects"][1]["children"][0]["components"][0].erase("target");
    std::string error = s.LoadError(doc.dump());
    EXPECT_NE(error.find("target"), std::string::npos) << error;
  }
}

}  // namespace screen_stack_test
