// World-space catch indicators: a human's countdown bar, the reaper's range
// ring and billboards that face the way the camera looks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/RectTransform.h"
#include "game/ui/CatchableUI.h"
#include "game/ui/FillProgress.h"
#include "tests/CatchScene.h"

namespace catch_indicators_test {

using catchtest::CatchScene;
using catchtest::json;
using engine::Vec3;

// A billboard faces the camera: its forward and up are the camera's.
void ExpectFacing(const engine::Transform& w, const engine::Transform& cam) {
  for (auto [a, b] : {std::pair{w.forward(), cam.forward()}, std::pair{w.up(), cam.up()}}) {
    EXPECT_NEAR(a.x, b.x, 1e-5);
    EXPECT_NEAR(a.y, b.y, 1e-5);
    EXPECT_NEAR(a.z, b.z, 1e-5);
  }
}

// A catch scene whose humans carry a bar and whose reaper carries the ring.
class IndicatorScene : public CatchScene {
 public:
  IndicatorScene() {
    doc["objects"][0]["children"] = json::parse(R"([{"name": "RangeRing",
        "components": [{"type": "DeathRing", "deathRingImage": "./Ring"}],
        "children": [{"name": "Ring", "components": [{"type": "RectTransform", "size": [100, 100]},
                                                     {"type": "Image", "sprite": "ring"}]}]}])");
  }
  void AddBarHuman(const std::string& name, Vec3 at, json catchable) {
    AddHuman(name, at, std::move(catchable))["children"] = json::array({catchtest::CatchBarObject()});
  }
  game::CatchableUI* Bar(const std::string& human) { return Get<game::CatchableUI>(human + "/CatchBar"); }
  engine::GameObject* BarWidget(const std::string& human) { return Find(human + "/CatchBar/Bar"); }
  engine::Image* Fill(const std::string& human) { return Get<engine::Image>(human + "/CatchBar/Bar/Fill"); }
  std::string Text(const std::string& human) { return Get<engine::Label>(human + "/CatchBar/Bar/Value")->text; }
  engine::GameObject* Ring() { return Find("Reaper/RangeRing/Ring"); }
  engine::Vec2 RingSize() { return Get<engine::RectTransform>("Reaper/RangeRing/Ring")->size; }
};

struct BarCase {
  float catchTimer;
  float catchingSpeed;
  int halfStep;  // held step at half the catch time, 0 when none falls on a step
};
void PrintTo(const BarCase& c, std::ostream* os) {
  *os << "catchTimer " << c.catchTimer << ", catchingSpeed " << c.catchingSpeed;
}

class BarCountdown : public ::testing::TestWithParam<BarCase> {};

const BarCase kBars[] = {{1.0f, 1.0f, 25}, {0.8f, 1.0f, 20}, {1.0f, 2.0f, 0}, {0.3f, 0.7f, 0}};

// Each held step takes 100*h*s/T off the bar; it reads 50 at half the catch
// time, never goes below 0 and shows 0 on the step the catch completes.
TEST_P(BarCountdown, LosesItsShareEveryHeldStep) {
  const BarCase& c = GetParam();
  IndicatorScene s;
  s.DeathData()["catchingSpeed"] = c.catchingSpeed;
  s.AddBarHuman("H", {2, 0, 0}, {{"catchTimer", c.catchTimer}});
  ASSERT_TRUE(s.Build());
  game::CatchableUI* bar = s.Bar("H");
  game::Catchable* h = s.Human("H");
  const double drop = 100.0 * 0.02 * c.catchingSpeed / c.catchTimer;

  int held = 0;
  for (int i = 0; i < 300 && !h->isCatched; ++i) {
    s.Steps(1);
    if (s.rec.Count("H.start") == held) continue;
    held = s.rec.Count("H.start");
    const double want = std::max(0.0, 100.0 - drop * held);
    EXPECT_NEAR(bar->currentValue, want, 2e-3) << "held step " << held;
    EXPECT_NEAR(s.Fill("H")->fillAmount, want / 100.0, 2e-5) << "held step " << held;
    EXPECT_GE(bar->currentValue, 0.0f);
    EXPECT_TRUE(s.BarWidget("H")->activeSelf());
    if (held == c.halfStep) {
      EXPECT_EQ(s.Text("H"), "50");
    }
  }
  ASSERT_TRUE(h->isCatched);
  EXPECT_EQ(s.Text("H"), "0");
  EXPECT_EQ(bar->currentValue, 0.0f);
  // The catch raises nothing for the bar: it stays shown at 0.
  s.Steps(3);
  EXPECT_TRUE(s.BarWidget("H")->activeSelf());
  EXPECT_EQ(s.Text("H"), "0");
}

INSTANTIATE_TEST_SUITE_P(Table, BarCountdown, ::testing::ValuesIn(kBars));

// The text is the rounded amount, halves to the even neighbour; the fill is amount / max.
TEST(BarText, RoundsHalvesToEven) {
  IndicatorScene s;
  s.AddBarHuman("H", {20, 0, 0}, {{"catchTimer", 1}});
  ASSERT_TRUE(s.Build());
  game::FillProgress* fp = s.Get<game::FillProgress>("H/CatchBar/Bar");
  struct {
    float amount;
    const char* text;
  } cases[] = {{2.5f, "2"}, {3.5f, "4"}, {0.5f, "0"}, {97.5f, "98"}, {96.5f, "96"},
               {49.4f, "49"}, {50.6f, "51"}, {100.0f, "100"}, {0.0f, "0"}};
  for (const auto& c : cases) {
    fp->FillBarAmount(c.amount, 100.0f);
    EXPECT_EQ(s.Text("H"), c.text) << c.amount;
    EXPECT_FLOAT_EQ(s.Fill("H")->fillAmount, c.amount / 100.0f) << c.amount;
  }
  fp->FillBarDirectly(100.0f);
  EXPECT_EQ(s.Text("H"), "100");
  EXPECT_EQ(s.Fill("H")->fillAmount, 1.0f);
}

// At start the bar is hidden at 100; once shown, its background carries the
// over-bright tint (the bar's own start waits until it is first shown).
TEST(BarStart, HiddenFullThenShownTinted) {
  IndicatorScene s;
  s.AddBarHuman("H", {20, 0, 0}, {{"catchTimer", 0.8}});
  ASSERT_TRUE(s.Build());
  s.Steps(3);
  game::CatchableUI* bar = s.Bar("H");
  EXPECT_EQ(bar->catchable, s.Human("H"));
  EXPECT_FLOAT_EQ(bar->duration, 0.8f);
  EXPECT_EQ(bar->currentValue, 100.0f);
  EXPECT_EQ(bar->maxValue, 100.0f);
  EXPECT_FALSE(s.BarWidget("H")->activeSelf());

  s.Place("H", {2, 0, 0});
  ASSERT_TRUE(s.StepUntil([&] { return s.rec.Count("H.start") == 1; }, 20));
  EXPECT_TRUE(s.BarWidget("H")->activeSelf());
  engine::Color tint = s.Get<engine::Image>("H/CatchBar/Bar/Back")->color;
  EXPECT_FLOAT_EQ(tint.r, 1.35f);
  EXPECT_FLOAT_EQ(tint.g, 1.35f);
  EXPECT_FLOAT_EQ(tint.b, 1.35f);
  EXPECT_FLOAT_EQ(tint.a, 2.55f);
}

// A break refills the bar to 100 and hides it; the next rope starts from 100.
TEST(BarBreak, RefillsAndHidesThenStartsOver) {
  IndicatorScene s;
  s.AddBarHuman("H", {2, 0, 0}, {{"catchTimer", 1}});
  ASSERT_TRUE(s.Build());
  ASSERT_TRUE(s.StepUntil([&] { return s.rec.Count("H.start") == 5; }, 50));
  EXPECT_NEAR(s.Bar("H")->currentValue, 90.0f, 1e-3);
  EXPECT_EQ(s.Text("H"), "90");

  s.Place("H", {3.5f, 0, 0});
  s.Steps(1);
  ASSERT_EQ(s.rec.Count("H.end"), 1);
  EXPECT_EQ(s.Bar("H")->currentValue, 100.0f);
  EXPECT_EQ(s.Fill("H")->fillAmount, 1.0f);
  EXPECT_EQ(s.Text("H"), "100");
  EXPECT_FALSE(s.BarWidget("H")->activeSelf());

  s.Place("H", {2, 0, 0});
  ASSERT_TRUE(s.StepUntil([&] { return s.rec.Count("H.start") == 6; }, 20));
  EXPECT_NEAR(s.Bar("H")->currentValue, 98.0f, 1e-3);
  EXPECT_TRUE(s.BarWidget("H")->activeSelf());
}

// Two humans roped at once count down on their own, and one's break leaves the other alone.
TEST(BarBreak, TwoBarsAreIndependent) {
  IndicatorScene s;
  s.DeathData()["maxCatchingRopes"] = 2;
  s.AddBarHuman("A", {1.5f, 0, 0}, {{"catchTimer", 1}});
  s.AddBarHuman("B", {0, 0, 2.5f}, {{"catchTimer", 0.5}});
  ASSERT_TRUE(s.Build());
  ASSERT_TRUE(s.StepUntil([&] { return s.rec.Count("B.start") == 3; }, 50));
  const int a = s.rec.Count("A.start");
  EXPECT_GT(a, 3);
  EXPECT_NEAR(s.Bar("A")->currentValue, 100.0f - 2.0f * a, 1e-3);
  EXPECT_NEAR(s.Bar("B")->currentValue, 100.0f - 4.0f * 3, 1e-3);

  s.Place("B", {0, 0, 3.5f});
  s.Steps(1);
  EXPECT_EQ(s.Bar("B")->currentValue, 100.0f);
  EXPECT_FALSE(s.BarWidget("B")->activeSelf());
  EXPECT_NEAR(s.Bar("A")->currentValue, 100.0f - 2.0f * (a + 1), 1e-3);
  EXPECT_TRUE(s.BarWidget("A")->activeSelf());
}

// The ring: hidden and sized 1.55 x radius at start, shown by each held step,
// hidden by a break and by a catch, resized to a new radius at the next held step.
TEST(Ring, FollowsTheRopesAndTheRadius) {
  IndicatorScene s;
  s.AddHuman("H", {2, 0, 0}, {{"catchTimer", 0.5}});
  s.AddHuman("Q", {0, 0, 30}, {{"catchTimer", 0.1}});
  ASSERT_TRUE(s.Build());
  s.Steps(1);
  EXPECT_FALSE(s.Ring()->activeSelf());
  EXPECT_FLOAT_EQ(s.RingSize().x, 3 * 1.55f);
  EXPECT_FLOAT_EQ(s.RingSize().y, 3 * 1.55f);

  ASSERT_TRUE(s.StepUntil([&] { return s.rec.Count("onRange") == 2; }, 20));
  EXPECT_TRUE(s.Ring()->activeSelf());
  s.death->SetRadius(2.5f);
  EXPECT_FLOAT_EQ(s.RingSize().x, 3 * 1.55f);
  s.Steps(1);
  ASSERT_EQ(s.rec.Count("onRange"), 3);
  EXPECT_FLOAT_EQ(s.RingSize().x, 2.5f * 1.55f);
  EXPECT_FLOAT_EQ(s.RingSize().y, 2.5f * 1.55f);

  s.Place("H", {2.7f, 0, 0});  // outside the new radius
  s.Steps(1);
  ASSERT_EQ(s.rec.Count("H.end"), 1);
  EXPECT_FALSE(s.Ring()->activeSelf());

  s.Place("H", {40, 0, 0});
  s.Place("Q", {0, 0, 2});
  ASSERT_TRUE(s.StepUntil([&] { return s.rec.Count("Q.start") == 1; }, 20));
  EXPECT_TRUE(s.Ring()->activeSelf());
  ASSERT_TRUE(s.StepUntil([&] { return s.Human("Q")->isCatched; }, 20));
  EXPECT_EQ(s.rec.Names().back(), "outOfRange");
  EXPECT_FALSE(s.Ring()->activeSelf());
}

// A billboard copies the camera's world rotation after the frame's other
// handlers, whatever its parent's turn.
TEST(Billboard, CopiesTheCamerasWorldRotation) {
  test::TestScene s;
  ASSERT_TRUE(s.Load(R"({"objects": [
      {"name": "Cam", "rotation": [60, 30, 0], "components": [{"type": "Camera"}]},
      {"name": "Holder", "rotation": [0, -70, 10], "children": [
        {"name": "Widget", "rotation": [5, 5, 5], "components": [{"type": "Billboard"}]}]}]})"));
  engine::Transform& cam = s.Find("Cam")->transform();
  engine::Transform& w = s.Find("Holder/Widget")->transform();
  s.Steps(1);
  ExpectFacing(w, cam);
  cam.SetRotation(engine::Quat::Euler({20, -100, 0}));
  s.Find("Holder")->transform().SetLocalRotation(engine::Quat::Euler({0, 45, 0}));
  s.Steps(1);
  ExpectFacing(w, cam);
}

// A scene may remove the camera a billboard follows: it then follows the next
// one, and with none left it stays as it was.
TEST(Billboard, OutlivesItsCamera) {
  test::TestScene s;
  ASSERT_TRUE(s.Load(R"({"objects": [
      {"name": "Cam", "rotation": [60, 30, 0], "components": [{"type": "Camera"}]},
      {"name": "Spare", "rotation": [10, -80, 0], "components": [{"type": "Camera"}]},
      {"name": "Widget", "components": [{"type": "Billboard"}]}]})"));
  engine::Transform& w = s.Find("Widget")->transform();
  s.Steps(1);
  ExpectFacing(w, s.Find("Cam")->transform());
  s.scene->Destroy(s.Find("Cam"));
  s.Steps(2);
  ExpectFacing(w, s.Find("Spare")->transform());
  const engine::Quat faced = w.rotation();
  s.scene->Destroy(s.Find("Spare"));
  s.Steps(2);
  EXPECT_EQ(w.rotation(), faced);
}

// A billboard that already faces the camera turns again after any change
// that moves its world rotation off the camera's: the camera's turn, a turn of
// its parent or of itself by other code, a new parent. A move that turns
// nothing leaves it facing.
struct BillboardChange {
  const char* name;
  std::function<void(test::TestScene&)> change;
};

void PrintTo(const BillboardChange& c, std::ostream* os) { *os << c.name; }
class BillboardAfter : public ::testing::TestWithParam<BillboardChange> {};

TEST_P(BillboardAfter, FacesTheCameraAgain) {
  test::TestScene s;
  ASSERT_TRUE(s.Load(R"({"objects": [
      {"name": "Cam", "rotation": [60, 30, 0], "components": [{"type": "Camera"}]},
      {"name": "Other", "rotation": [10, 120, 0]},
      {"name": "Holder", "rotation": [0, -70, 10], "children": [
        {"name": "Widget", "rotation": [5, 5, 5], "components": [{"type": "Billboard"}]}]}]})"));
  engine::Transform& cam = s.Find("Cam")->transform();
  engine::GameObject* widget = s.Find("Holder/Widget");
  s.Steps(3);
  GetParam().change(s);
  s.Steps(1);
  const engine::Transform& w = widget->transform();
  ExpectFacing(w, cam);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BillboardAfter,
    ::testing::Values(
        BillboardChange{"Nothing", [](test::TestScene&) {}},
        BillboardChange{"CameraTurns",
                        [](test::TestScene& s) { s.Find("Cam")->transform().SetRotation(engine::Quat::Euler({20, -100, 0})); }},
        BillboardChange{"ParentTurns",
                        [](test::TestScene& s) {
                          s.Find("Holder")->transform().SetLocalRotation(engine::Quat::Euler({0, 45, 0}));
                        }},
        BillboardChange{"ParentMovesOnly",
                        [](test::TestScene& s) { s.Find("Holder")->transform().SetPosition({3, 0, -2}); }},
        BillboardChange{"TurnedByOtherCode",
                        [](test::TestScene& s) {
                          s.Find("Holder/Widget")->transform().SetLocalRotation(engine::Quat::Euler({0, 90, 0}));
                        }},
        BillboardChange{"NewParent",
                        [](test::TestScene& s) {
                          s.Find("Holder/Widget")->transform().SetParent(&s.Find("Other")->transform(), false);
                        }},
        BillboardChange{"NoParent",
                        [](test::TestScene& s) { s.Find("Holder/Widget")->transform().SetParent(nullptr, false); }}),
    [](const auto& info) { return std::string(info.param.name); });

// A billboard that shows nothing (its only part hidden, as a catch bar between
// catches) may stay as it is; the frame that shows the part finds it facing
// the camera, whatever turned while it was hidden. One that draws a mesh of its
// own keeps facing all along.
TEST_P(BillboardAfter, FacesTheCameraWhenItsHiddenPartIsShown) {
  for (bool ownMesh : {false, true}) {
    SCOPED_TRACE(ownMesh ? "with a mesh of its own" : "drawn through its part");
    test::TestScene s;
    ASSERT_TRUE(s.Load(std::string(R"({"objects": [
        {"name": "Cam", "rotation": [60, 30, 0], "components": [{"type": "Camera"}]},
        {"name": "Other", "rotation": [10, 120, 0]},
        {"name": "Holder", "rotation": [0, -70, 10], "children": [
          {"name": "Widget", "rotation": [5, 5, 5], "components": [{"type": "Billboard"})") +
                       (ownMesh ? R"(, {"type": "MeshRenderer", "mesh": "box"})" : "") + R"(],
           "children": [{"name": "Part", "active": false}]}]}]})"));
    engine::Transform& cam = s.Find("Cam")->transform();
    engine::GameObject* widget = s.Find("Holder/Widget");
    engine::GameObject* part = s.Find("Holder/Widget/Part");
    ASSERT_NE(part, nullptr);
    s.Steps(3);
    GetParam().change(s);
    s.Steps(2);
    if (!ownMesh) part->SetActive(true);
    s.Steps(1);
    const engine::Transform& w = widget->transform();
    ExpectFacing(w, cam);
  }
}

// A billboard whose parts are all off stays as it is until one may show:
// however a part comes on (switched on, made under it, moved under it) or the
// last hidden part goes (destroyed, moved away), the next frame finds it facing
// the camera.
struct PartChange {
  const char* name;
  std::function<void(test::TestScene&)> change;
  int frames;  // a destroyed part leaves at the end of its frame
};
void PrintTo(const PartChange& c, std::ostream* os) { *os << c.name; }
class BillboardParts : public ::testing::TestWithParam<PartChange> {};

TEST_P(BillboardParts, FacesTheCameraOnceAPartMayShow) {
  test::TestScene s;
  ASSERT_TRUE(s.Load(R"({"objects": [
      {"name": "Cam", "rotation": [60, 30, 0], "components": [{"type": "Camera"}]},
      {"name": "Loose", "rotation": [10, 120, 0]},
      {"name": "Holder", "rotation": [0, -70, 10], "children": [
        {"name": "Widget", "rotation": [5, 5, 5], "components": [{"type": "Billboard"}],
         "children": [{"name": "Part", "active": false}]}]}]})"));
  engine::Transform& cam = s.Find("Cam")->transform();
  const engine::Transform& w = s.Find("Holder/Widget")->transform();
  s.Steps(3);
  cam.SetRotation(engine::Quat::Euler({20, -100, 0}));
  s.Steps(2);
  // Hidden all along: it has not followed the camera.
  EXPECT_GT(engine::Distance(w.forward(), cam.forward()), 0.1f);
  GetParam().change(s);
  s.Steps(GetParam().frames);
  ExpectFacing(w, cam);
}

INSTANTIATE_TEST_SUITE_P(
    Table, BillboardParts,
    ::testing::Values(
        PartChange{"PartSwitchedOn", [](test::TestScene& s) { s.Find("Holder/Widget/Part")->SetActive(true); }, 1},
        PartChange{"PartMadeUnderIt",
                   [](test::TestScene& s) { s.scene->CreateObject("New", s.Find("Holder/Widget")); }, 1},
        PartChange{"PartMovedUnderIt",
                   [](test::TestScene& s) {
                     s.Find("Loose")->transform().SetParent(&s.Find("Holder/Widget")->transform(), false);
                   },
                   1},
        PartChange{"HiddenPartDestroyed", [](test::TestScene& s) { s.scene->Destroy(s.Find("Holder/Widget/Part")); },
                   2},
        PartChange{"HiddenPartMovedAway",
                   [](test::TestScene& s) {
                     s.Find("Holder/Widget/Part")->transform().SetParent(&s.Find("Loose")->transform(), false);
                   },
                   1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace catch_indicators_test
