// The pointer toward the soul house: its distance label, how it follows the
// reaper and aims at the house's ground point, and what it does while the
// reaper is inside the soul house (hidden, still, its rate kept).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engine/ComponentRegistry.h"
#include "engine/Label.h"
#include "engine/Smooth.h"
#include "tests/UiScene.h"
#include "tests/CaseName.h"

namespace home_pointer_test {

using test::operator<<;

using catchtest::json;
using catchtest::Pos;
using engine::Vec3;
using uitest::kHouse;
using uitest::UiScene;

// Counts what enters and leaves the soul house, to know a contact really happened.
class PointerHouseProbe : public engine::Component {
  SR_COMPONENT(PointerHouseProbe)

 public:
  int enters = 0;
  int exits = 0;
  void OnTriggerEnter(engine::Collider&) override { ++enters; }
  void OnTriggerExit(engine::Collider&) override { ++exits; }
};

// The pointer follows a bare "Walker" object (no collider, so the soul house
// never sees it), unless a test wants the reaper.
class PointerScene : public UiScene {
 public:
  explicit PointerScene(bool followWalker = true) {
    engine::ComponentRegistry::Global().Register<PointerHouseProbe>();
    doc["objects"].push_back({{"name", "Walker"}, {"position", Pos({0, 0, 0})}});
    if (followWalker) PointerData()["player"] = "Walker";
    Object("SoulHouse")["components"].push_back({{"type", "PointerHouseProbe"}});
  }
  engine::Transform& Pointer() { return Find("HomePointer")->transform(); }
  std::string Label() { return Get<engine::Label>("HomePointer/Label")->text; }
  void Walk(Vec3 at) { Find("Walker")->transform().SetPosition(at); }
  PointerHouseProbe* House() { return Get<PointerHouseProbe>("SoulHouse"); }
};

void ExpectNear(Vec3 a, Vec3 b, float tol = 1e-5f) {
  EXPECT_NEAR(a.x, b.x, tol);
  EXPECT_NEAR(a.y, b.y, tol);
  EXPECT_NEAR(a.z, b.z, tol);
}

struct LabelCase {
  const char* name;
  float dx;  // the walker this far west of the house
  float pointerY;
  float houseY;
  const char* text;
};

class DistanceLabel : public ::testing::TestWithParam<LabelCase> {};

// Whole units and "M", halves to the even neighbour; straight above the house
// the distance is the height difference.
const LabelCase kLabels[] = {
    {"HalfToZero", 0.5f, 0, 0, "0M"},
    {"OneAndAHalfToTwo", 1.5f, 0, 0, "2M"},
    {"TwoAndAHalfToTwo", 2.5f, 0, 0, "2M"},
    {"TwelvePointFourDown", 12.4f, 0, 0, "12M"},
    {"AboveTheHouse", 0, 7.6f, 0, "8M"},
    {"AboveARaisedHouseByAHalf", 0, 3, 0.5f, "2M"},
};

TEST_P(DistanceLabel, RoundedWholeUnits) {
  const LabelCase& c = GetParam();
  PointerScene s;
  s.Object("HomePointer")["position"] = Pos({0, c.pointerY, 0});
  s.Object("SoulHouse")["position"] = Pos({kHouse.x, c.houseY, kHouse.z});
  ASSERT_TRUE(s.Build());
  s.Walk({kHouse.x - c.dx, 0, kHouse.z});
  s.Steps(2);
  EXPECT_EQ(s.Label(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Table, DistanceLabel, ::testing::ValuesIn(kLabels),
                         [](const auto& info) { return std::string(info.param.name); });

// The pointer copies the reaper's x and z and keeps its own height; it looks
// at the house's ground point, so it tilts down even toward a house above it.
TEST(HomePointer, FollowsAtItsOwnHeightAndAimsAtTheGroundPoint) {
  PointerScene s;
  s.Object("SoulHouse")["position"] = Pos({kHouse.x, 2, kHouse.z});
  ASSERT_TRUE(s.Build());
  s.Walk({3, 5, -4});
  s.Steps(1);
  const Vec3 here{3, 0.4f, -4};
  EXPECT_EQ(s.Pointer().position(), here);
  // From rest the smoothing moves straight along the line to the aim.
  ExpectNear(s.Pointer().forward(), (Vec3{kHouse.x, 0, kHouse.z} - here).Normalized(), 1e-4f);
  EXPECT_EQ(s.Label(), std::to_string(static_cast<int>(std::lround(engine::Distance(here, {kHouse.x, 2, kHouse.z})))) + "M");

  s.Walk({-6, 0, 7});
  s.Steps(5);
  EXPECT_EQ(s.Pointer().position(), (Vec3{-6, 0.4f, 7}));
  const Vec3 f = s.Pointer().forward();
  EXPECT_LT(f.y, 0.0f);
  EXPECT_GT(f.x * (kHouse.x + 6) + f.z * (kHouse.z - 7), 0.0f);  // toward the house
}

// The reaper entering the soul house hides the pointer; while hidden it
// neither moves nor relabels; other colliders coming and going change
// nothing; the reaper leaving shows it, and it follows again at once.
TEST(HomePointer, HiddenWhileTheReaperIsInside) {
  PointerScene s(false);
  s.doc["objects"].push_back(json::parse(R"({"name": "Crate", "position": [-20, 0, 0],
      "components": [{"type": "Rigidbody", "mass": 1}, {"type": "Collider", "shape": "circle", "radius": 0.3}]})"));
  ASSERT_TRUE(s.Build());
  s.Steps(2);
  engine::GameObject* pointer = s.Find("HomePointer");
  ASSERT_TRUE(pointer->activeSelf());

  s.Place("Reaper", kHouse);
  s.Steps(3);
  EXPECT_FALSE(pointer->activeSelf());
  const Vec3 at = s.Pointer().position();
  const Vec3 facing = s.Pointer().forward();
  const std::string label = s.Label();

  s.Place("Reaper", {11, 0, 1});  // still inside
  s.Place("Crate", {8.7f, 0, -1.5f});
  s.Steps(3);
  s.Place("Crate", {-20, 0, 0});
  s.Steps(3);
  EXPECT_EQ(s.House()->enters, 2);
  EXPECT_EQ(s.House()->exits, 1);
  EXPECT_FALSE(pointer->activeSelf());
  EXPECT_EQ(s.Pointer().position(), at);
  EXPECT_EQ(s.Pointer().forward(), facing);
  EXPECT_EQ(s.Label(), label);

  s.Place("Reaper", {0, 0, -5});
  s.Steps(3);
  EXPECT_EQ(s.House()->exits, 2);
  EXPECT_TRUE(pointer->activeSelf());
  EXPECT_EQ(s.Pointer().position(), (Vec3{0, 0.4f, -5}));
  EXPECT_EQ(s.Label(), "11M");  // sqrt(10^2 + 0.4^2 + 5^2) = 11.19
}

// The smoothing's rate is the pointer's only history: it stays as it was
// while the pointer is hidden and the next shown step goes on from it.
TEST(HomePointer, RateKeptWhileHidden) {
  PointerScene s;
  ASSERT_TRUE(s.Build());
  s.Walk({0, 0, 5});
  s.Steps(10);
  const Vec3 rate = s.navigator->velocity;
  ASSERT_GT(rate.Magnitude(), 0.1f);

  s.Find("HomePointer")->SetActive(false);
  const Vec3 at = s.Pointer().position();
  const std::string label = s.Label();
  s.Walk({4, 0, -3});
  s.Steps(10);
  EXPECT_EQ(s.navigator->velocity, rate);
  EXPECT_EQ(s.Pointer().position(), at);
  EXPECT_EQ(s.Label(), label);

  s.Find("HomePointer")->SetActive(true);
  s.Steps(1);
  const Vec3 from{4, 0.4f, -3}, aim{kHouse.x, 0, kHouse.z};
  const float dt = s.scene->time().fixedDeltaTime();
  Vec3 carried = rate, fresh{};
  engine::SmoothDamp(from, aim, carried, game::HomeNavigator::kSmoothTime, dt);
  engine::SmoothDamp(from, aim, fresh, game::HomeNavigator::kSmoothTime, dt);
  ASSERT_GT((carried - fresh).Magnitude(), 0.1f);
  ExpectNear(s.navigator->velocity, carried);
}

}  // namespace home_pointer_test
