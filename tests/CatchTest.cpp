// The reaper's catching core: pass and attach timing, catch time, rope count,
// capacity, breaks, event order and the human's flags.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/Prefs.h"
#include "game/player/DeathArm.h"
#include "tests/CatchScene.h"
#include "tests/CaseName.h"

namespace catch_test {

using test::operator<<;

using catchtest::CatchScene;
using catchtest::Contains;
using engine::Vec3;
using ::testing::ElementsAre;

// Physics steps of 0.02 s, one per frame: a pass that starts a catch routine
// waits one step and then 0.05 s (four steps in all); a pass without one waits
// 0.05 s (three steps).
constexpr int kPassWithRoutine = 4;
constexpr int kPassWithout = 3;

struct CatchTimeCase {
  float catchTimer;
  float catchingSpeed;
  int steps;  // held steps from the attach to the catch
  float distance = 2.0f;  // from the reaper, whose radius is 3
  int capacity = 1;       // of the human; the reaper's is 10
};
void PrintTo(const CatchTimeCase& c, std::ostream* os) {
  *os << "catchTimer " << c.catchTimer << ", catchingSpeed " << c.catchingSpeed;
}

class CatchTime : public ::testing::TestWithParam<CatchTimeCase> {};

// The clock sums frame time x speed in single precision, so an exact multiple
// of the step can take one step more: forty 0.02 s steps sum to just under 0.8.
// A rope holds at most the radius away and while the load fits at most the
// capacity: both bounds hold the rope.
const CatchTimeCase kCatchTimes[] = {
    {0.8f, 1.0f, 41},        {1.0f, 2.0f, 25},         {0.05f, 1.0f, 3},
    {0.3f, 0.7f, 22},        {0.02f, 1.0f, 1},         {0.3f, 1.0f, 16, 3.0f},
    {0.3f, 1.0f, 16, 2.0f, 10},
};

TEST_P(CatchTime, CountsWholePhysicsStepsFromTheAttach) {
  const CatchTimeCase& c = GetParam();
  CatchScene s;
  s.DeathData()["catchingSpeed"] = c.catchingSpeed;
  s.AddHuman("H", {c.distance, 0, 0}, {{"catchTimer", c.catchTimer}, {"capacity", c.capacity}});
  ASSERT_TRUE(s.Build());
  game::Catchable* h = s.Human("H");

  int64_t attach = -1;
  ASSERT_TRUE(s.StepUntil(
      [&] {
        if (attach < 0 && h->isBeingDead) attach = s.step();
        return h->isCatched;
      },
      300));
  // The first held step is the attach step itself.
  EXPECT_EQ(s.rec.First("H.start"), attach);
  EXPECT_EQ(s.rec.Count("H.start"), c.steps);
  EXPECT_EQ(s.rec.First("reaper.caught") - attach, c.steps);
}

INSTANTIATE_TEST_SUITE_P(Table, CatchTime, ::testing::ValuesIn(kCatchTimes));

// Ropes are added one per pass, nearest free human first; the routine attaches
// one step after the pass starts it, and the pass starts it one step after its scan.
TEST(CatchPass, OneRopePerPassNearestFirstWithStepDelays) {
  CatchScene s;
  s.DeathData()["maxCatchingRopes"] = 3;
  // Listed farthest first: the order comes from the distance, not the file.
  s.AddHuman("C", {-2.5f, 0, 0}, {{"catchTimer", 100}});
  s.AddHuman("B", {0, 0, 2.0f}, {{"catchTimer", 100}});
  s.AddHuman("A", {1.5f, 0, 0}, {{"catchTimer", 100}});
  ASSERT_TRUE(s.Build());

  std::vector<int64_t> scans;
  std::map<std::string, int64_t> started, attached;
  std::vector<std::vector<std::string>> scanned;
  for (int i = 0; i < 24; ++i) {
    std::vector<std::string> lines = s.Step();
    std::vector<std::string> names;
    for (const std::string& l : lines)
      if (l == "A" || l == "B" || l == "C") names.push_back(l);
    if (!names.empty()) {
      scans.push_back(s.step());
      scanned.push_back(names);
    }
    for (const char* n : {"A", "B", "C"}) {
      if (Contains(lines, std::string("is coroutine start? ") + n)) started[n] = s.step();
      if (s.Human(n)->isBeingDead && !attached.count(n)) attached[n] = s.step();
    }
  }
  ASSERT_GE(scans.size(), 6u);
  // The first pass runs from Start inside a physics step; timing is taken from the second on.
  EXPECT_THAT(scanned[0], ElementsAre("A"));
  EXPECT_THAT(scanned[1], ElementsAre("A", "B"));
  EXPECT_THAT(scanned[2], ElementsAre("A", "B", "C"));
  EXPECT_THAT(scanned[3], ElementsAre("A", "B", "C"));
  EXPECT_EQ(started["B"], scans[1] + 1);
  EXPECT_EQ(attached["B"], scans[1] + 2);
  EXPECT_EQ(started["C"], scans[2] + 1);
  EXPECT_EQ(attached["C"], scans[2] + 2);
  EXPECT_LT(attached["A"], attached["B"]);
  EXPECT_EQ(scans[2] - scans[1], kPassWithRoutine);
  EXPECT_EQ(scans[3] - scans[2], kPassWithRoutine);
  // Everyone is roped: the passes find no candidate.
  EXPECT_EQ(scans[4] - scans[3], kPassWithout);
  EXPECT_EQ(scans[5] - scans[4], kPassWithout);
  EXPECT_EQ(s.death->catchablesInGame.size(), 3u);
}

struct NoClockCase {
  const char* name;
  float catchTimer;
  bool leaveBeforeAttach;
  int capacity;  // 20 does not fit the reaper's 10
};

class NoClock : public ::testing::TestWithParam<NoClockCase> {};

const NoClockCase kNoClock[] = {
    {"ZeroInReach", 0.0f, false, 1},
    {"ZeroGoneBeforeAttach", 0.0f, true, 1},
    {"NegativeTooBig", -1.0f, false, 20},
    {"NegativeGoneAndTooBig", -0.5f, true, 20},
};

// A catch time of 0 or less completes at the attach: no range or capacity
// test, no rope shown, no progress events.
TEST_P(NoClock, CaughtAtTheAttach) {
  const NoClockCase& c = GetParam();
  CatchScene s;
  s.AddHuman("H", {20, 0, 0}, {{"catchTimer", c.catchTimer}, {"capacity", c.capacity}});
  ASSERT_TRUE(s.Build());
  s.Steps(2);
  s.Place("H", {2, 0, 0});
  ASSERT_TRUE(s.StepUntilScanned("H", 10));
  if (c.leaveBeforeAttach) s.Place("H", {50, 0, 0});

  int64_t attach = -1;
  bool ropeDrawn = false;
  for (int i = 0; i < 10; ++i) {
    std::vector<std::string> lines = s.Step();
    for (const std::string& l : lines) {
      if (l.rfind("capacitycheck ", 0) == 0) attach = s.step();
      if (l == "is UI start ") ropeDrawn = true;
    }
  }
  EXPECT_TRUE(s.Human("H")->isCatched);
  EXPECT_EQ(s.rec.First("reaper.caught"), attach);
  EXPECT_THAT(s.rec.Names(), ElementsAre("reaper.caught", "H.caught", "outOfRange"));
  EXPECT_FALSE(ropeDrawn);
  EXPECT_EQ(s.death->GetCapacity(), static_cast<float>(c.capacity));
  EXPECT_EQ(s.death->GetSoul(), 1.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, NoClock, ::testing::ValuesIn(kNoClock),
                         [](const auto& info) { return std::string(info.param.name); });

struct RopeCountCase {
  const char* name;
  float maxCatchingRopes;
  size_t held;
};

class RopeCount : public ::testing::TestWithParam<RopeCountCase> {};

// The count is compared as a float: attach while count < maxCatchingRopes.
const RopeCountCase kRopeCounts[] = {
    {"Zero", 0.0f, 0}, {"One", 1.0f, 1}, {"TwoAndAHalf", 2.5f, 3}, {"Negative", -1.0f, 0}};

TEST_P(RopeCount, ComparedAsAFloat) {
  const RopeCountCase& c = GetParam();
  CatchScene s;
  s.DeathData()["maxCatchingRopes"] = c.maxCatchingRopes;
  const char* names[] = {"H1", "H2", "H3", "H4"};
  for (int i = 0; i < 4; ++i) s.AddHuman(names[i], {1.2f + 0.5f * i, 0, 0}, {{"catchTimer", 100}});
  ASSERT_TRUE(s.Build());
  s.Steps(40);  // about ten passes
  EXPECT_EQ(s.death->catchablesInGame.size(), c.held);
  size_t roped = 0;
  for (const char* n : names) roped += s.Human(n)->isBeingDead ? 1 : 0;
  EXPECT_EQ(roped, c.held);
}

INSTANTIATE_TEST_SUITE_P(Table, RopeCount, ::testing::ValuesIn(kRopeCounts),
                         [](const auto& info) { return std::string(info.param.name); });

// capacityCheck is taken at the attach: two ropes that fitted then both
// complete and leave the load above the capacity; later attaches drop at once.
TEST(CatchCapacity, FixedAtTheAttach) {
  CatchScene s;
  s.DeathData()["maxCatchingRopes"] = 2;
  s.DeathData()["maxCapacity"] = 3;
  s.AddHuman("A", {1.5f, 0, 0}, {{"catchTimer", 0.2}, {"capacity", 2}});
  s.AddHuman("B", {0, 0, 2.0f}, {{"catchTimer", 0.2}, {"capacity", 2}});
  s.AddHuman("C", {30, 0, 0}, {{"catchTimer", 0.2}, {"capacity", 1}});
  ASSERT_TRUE(s.Build());
  ASSERT_TRUE(s.StepUntil([&] { return s.Human("B")->isCatched; }, 100));
  EXPECT_TRUE(s.Human("A")->isCatched);
  EXPECT_EQ(s.death->GetCapacity(), 4.0f);
  EXPECT_EQ(s.rec.Count("onFullCapacity"), 0);

  s.Place("C", {0, 0, -2.5f});
  bool sawCheck = false;
  for (int i = 0; i < 20; ++i) sawCheck |= Contains(s.Step(), "capacitycheck 5");
  EXPECT_TRUE(sawCheck);
  EXPECT_EQ(s.rec.Count("C.start"), 0);
  EXPECT_GE(s.rec.Count("C.end"), 2);
  EXPECT_EQ(s.rec.Count("C.end"), s.rec.Count("onFullCapacity"));
  EXPECT_FALSE(s.Human("C")->isCatched);
  EXPECT_EQ(s.death->GetCapacity(), 4.0f);
}

// While the nearest free human does not fit, every pass picks it again and
// drops it; no pass looks past it, so a farther human that fits is never roped.
TEST(CatchCapacity, NearestMisfitIsDroppedEveryPassAndBlocksTheRest) {
  CatchScene s;
  s.DeathData()["maxCatchingRopes"] = 2;
  s.DeathData()["maxCapacity"] = 1;
  s.AddHuman("Big", {1.5f, 0, 0}, {{"catchTimer", 0.1}, {"capacity", 2}});
  s.AddHuman("Small", {0, 0, 2.5f}, {{"catchTimer", 0.1}, {"capacity", 1}});
  ASSERT_TRUE(s.Build());
  bool ropeDrawn = false;
  for (int i = 0; i < 40; ++i) ropeDrawn |= Contains(s.Step(), "is UI start ");

  std::vector<int64_t> drops = s.rec.StepsOf("onFullCapacity");
  ASSERT_GE(drops.size(), 8u);
  for (size_t i = 1; i < drops.size(); ++i) EXPECT_EQ(drops[i] - drops[i - 1], kPassWithRoutine) << i;
  // Each drop: the human's end, then outOfRange, then onFullCapacity.
  std::vector<std::string> names = s.rec.Names();
  ASSERT_EQ(names.size(), 3 * drops.size());
  for (size_t i = 0; i < names.size(); i += 3) {
    EXPECT_EQ(names[i], "Big.end");
    EXPECT_EQ(names[i + 1], "outOfRange");
    EXPECT_EQ(names[i + 2], "onFullCapacity");
  }
  EXPECT_FALSE(ropeDrawn);
  EXPECT_FALSE(s.Human("Small")->isInRangeOfDeath);
  EXPECT_TRUE(s.Human("Big")->isInRangeOfDeath);
  EXPECT_FALSE(s.Human("Big")->isBeingDead);
  EXPECT_EQ(s.death->catchCount(), 0);
}

// Out of reach for a single step: the rope breaks, its progress is lost, and a
// later pass ropes the human again from 0.
TEST(CatchBreak, OneStepOutOfReachRestartsTheClock) {
  CatchScene s;
  s.AddHuman("H", {2, 0, 0}, {{"catchTimer", 0.3}});  // 16 held steps
  ASSERT_TRUE(s.Build());
  game::Catchable* h = s.Human("H");
  ASSERT_TRUE(s.StepUntil([&] { return s.rec.Count("H.start") == 5; }, 50));

  s.Place("H", {3.2f, 0, 0});  // just past the radius of 3
  s.Steps(1);
  s.Place("H", {2, 0, 0});
  std::vector<std::string> names = s.rec.Names();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[names.size() - 2], "H.end");
  EXPECT_EQ(names.back(), "outOfRange");
  EXPECT_FALSE(h->isBeingDead);
  EXPECT_TRUE(h->isInRangeOfDeath);
  EXPECT_TRUE(s.death->catchablesInGame.empty());

  const size_t breakAt = s.rec.entries.size();
  int64_t reattach = -1;
  ASSERT_TRUE(s.StepUntil(
      [&] {
        if (reattach < 0 && h->isBeingDead) reattach = s.step();
        return h->isCatched;
      },
      100));
  int held = 0;
  for (size_t i = breakAt; i < s.rec.entries.size(); ++i) held += s.rec.entries[i].what == "H.start";
  EXPECT_EQ(held, 16);
  EXPECT_EQ(s.rec.First("reaper.caught") - reattach, 16);
}

// Held steps raise the human's start then onRange; the catch raises the
// reaper's event (after the accounts), then the human's (before isCatched),
// then outOfRange.
TEST(CatchEvents, OrderOfAHeldRopeAndItsCatch) {
  CatchScene s;
  s.AddHuman("H", {2, 0, 0}, {{"catchTimer", 0.06}, {"capacity", 2}, {"soul", 3}, {"experience", 7}});
  ASSERT_TRUE(s.Build());
  game::Catchable* h = s.Human("H");
  float load = -1, souls = -1, exp = -1, storedExp = -1;
  s.death->OnCatchEvent.Subscribe([&] {
    load = s.death->GetCapacity();
    souls = s.death->GetSoul();
    exp = s.experience->GetExp();
    storedExp = s.prefs.GetFloat("Experience", -1);
  });
  bool catchedInside = true;
  game::Death* by = nullptr;
  h->OnCatchEvent.Subscribe([&](game::Death* d) {
    catchedInside = h->isCatched;
    by = d;
  });
  ASSERT_TRUE(s.StepUntil([&] { return h->isCatched; }, 50));
  s.Steps(10);

  EXPECT_THAT(s.rec.Names(), ElementsAre("H.start", "onRange", "H.start", "onRange", "H.start", "onRange",
                                         "reaper.caught", "H.caught", "outOfRange"));
  // Each held step raises its pair in a step of its own.
  EXPECT_EQ(s.rec.entries[2].step, s.rec.entries[0].step + 1);
  EXPECT_EQ(s.rec.entries[4].step, s.rec.entries[0].step + 2);
  EXPECT_EQ(load, 2.0f);
  EXPECT_EQ(souls, 3.0f);
  EXPECT_EQ(exp, 7.0f);
  EXPECT_EQ(storedExp, 7.0f);
  EXPECT_FALSE(catchedInside);
  EXPECT_EQ(by, s.death);
}

// A caught human stays isBeingDead: later passes scan it but pass it over and
// rope the next free human instead.
TEST(CatchFlags, CaughtHumanIsNeverPickedAgain) {
  CatchScene s;
  s.DeathData()["maxCatchingRopes"] = 2;
  s.AddHuman("Near", {1.5f, 0, 0}, {{"catchTimer", 0.04}});
  s.AddHuman("Far", {0, 0, 30}, {{"catchTimer", 100}});
  ASSERT_TRUE(s.Build());
  game::Catchable* near = s.Human("Near");
  ASSERT_TRUE(s.StepUntil([&] { return near->isCatched; }, 30));
  s.Place("Far", {0, 0, 2.5f});

  bool startedAgain = false, scannedAgain = false;
  for (int i = 0; i < 30; ++i) {
    std::vector<std::string> lines = s.Step();
    startedAgain |= Contains(lines, "is coroutine start? Near");
    scannedAgain |= Contains(lines, "Near");
  }
  EXPECT_TRUE(scannedAgain);
  EXPECT_FALSE(startedAgain);
  EXPECT_TRUE(near->isBeingDead);
  EXPECT_TRUE(near->isInRangeOfDeath);
  EXPECT_EQ(s.rec.Count("Near.caught"), 1);
  EXPECT_EQ(s.rec.Count("Near.start"), 2);
  EXPECT_EQ(s.rec.Count("Near.end"), 0);
  EXPECT_TRUE(s.Human("Far")->isBeingDead);
}

// Only a Catchable on the collider's own object counts: one on the parent of
// the collider, or none at all, is passed over without a log line.
TEST(CatchFlags, CatchableMustSitOnTheCollidersObject) {
  CatchScene s;
  s.doc["objects"].push_back(catchtest::json::parse(R"({"name": "Decoy",
      "components": [{"type": "Catchable", "catchTimer": 0.1}],
      "children": [{"name": "Body", "position": [1.2, 0, 0], "components": [
        {"type": "Rigidbody"}, {"type": "Collider", "shape": "circle", "radius": 0.4, "layer": "Catchable"}]}]})"));
  s.doc["objects"].push_back(catchtest::json::parse(R"({"name": "Crate", "position": [0, 0, 1.5],
      "components": [{"type": "Rigidbody"},
                     {"type": "Collider", "shape": "circle", "radius": 0.4, "layer": "Catchable"}]})"));
  s.AddHuman("H", {0, 0, -2.5f}, {{"catchTimer", 0.1}});
  ASSERT_TRUE(s.Build());
  bool logged = false;
  for (int i = 0; i < 30; ++i) {
    std::vector<std::string> lines = s.Step();
    logged |= Contains(lines, "Decoy") || Contains(lines, "Body") || Contains(lines, "Crate");
  }
  EXPECT_FALSE(logged);
  EXPECT_TRUE(s.Human("H")->isCatched);
  EXPECT_FALSE(s.Get<game::Catchable>("Decoy")->isBeingDead);
  EXPECT_EQ(s.rec.Count("Decoy.start"), 0);
  EXPECT_EQ(s.death->catchCount(), 1);
}

// A human destroyed after the scan picked it, before its routine starts, is not
// roped; the next pass goes on with the others.
TEST(CatchFlags, HumanDestroyedBeforeTheRoutineStartsIsNotRoped) {
  CatchScene s;
  s.AddHuman("Gone", {30, 0, 0}, {{"catchTimer", 0.1}});
  s.AddHuman("Next", {-30, 0, 0}, {{"catchTimer", 100}});
  ASSERT_TRUE(s.Build());
  s.Steps(2);
  s.Place("Gone", {1.5f, 0, 0});
  s.Place("Next", {-2.5f, 0, 0});
  ASSERT_TRUE(s.StepUntilScanned("Gone", 10));
  s.scene->Destroy(s.Find("Gone"));

  std::vector<std::string> all;
  for (int i = 0; i < 12; ++i)
    for (const std::string& l : s.Step()) all.push_back(l);
  EXPECT_FALSE(Contains(all, "is coroutine start? Gone"));
  EXPECT_EQ(s.rec.Count("Gone.start"), 0);
  EXPECT_EQ(s.Find("Gone"), nullptr);
  ASSERT_EQ(s.death->catchablesInGame.size(), 1u);
  EXPECT_EQ(s.death->catchablesInGame[0], s.Human("Next"));
}

// Runs a test's action in the frame's update phase: after that frame's
// physics steps, before its destroyed objects go.
class FrameHook : public engine::Component {
  SR_COMPONENT(FrameHook)

 public:
  std::function<void()> onUpdate;
  void Update() override {
    if (onUpdate) onUpdate();
  }
};

struct RemovalCase {
  const char* name;
  float catchTimer;
  bool leaves;     // the human walks out of reach after three held steps
  int heldSteps;   // held steps the human had before it was removed
  int outOfRange;  // raised for it, the quiet let-go of a removed rope included
  bool caught;
};

class RoutineRemoval : public ::testing::TestWithParam<RemovalCase> {};

// Removed from outside in each phase of its catch routine: waiting to attach,
// waiting after a held step, waiting after its rope broke, waiting after the
// catch. The routine never reads the removed human again, the reaper's list
// lets go of it as the removal takes effect, and the next human is roped.
const RemovalCase kRemovals[] = {
    {"WaitingToAttach", 100.0f, false, 0, 0, false},
    {"Held", 100.0f, false, 3, 1, false},
    {"Broken", 100.0f, true, 3, 1, false},
    {"Caught", 0.1f, false, 6, 1, true},
};

TEST_P(RoutineRemoval, TheRoutineLetsGoOfARemovedHuman) {
  const RemovalCase& c = GetParam();
  CatchScene s;
  s.AddHuman("H", {2, 0, 0}, {{"catchTimer", c.catchTimer}});
  s.AddHuman("Next", {30, 0, 0}, {{"catchTimer", 0.1}});
  ASSERT_TRUE(s.Build());
  game::Catchable* h = s.Human("H");

  auto inPhase = [&]() {
    if (c.heldSteps == 0) return Contains(s.log.Lines(), "is coroutine start? H");
    if (c.caught) return s.rec.Count("reaper.caught") == 1;
    if (c.leaves) return s.rec.Count("H.end") == 1;
    return s.rec.Count("H.start") == c.heldSteps;
  };
  bool removed = false;
  auto* hook = s.scene->CreateObject("Hook")->AddComponent<FrameHook>();
  hook->onUpdate = [&]() {
    if (removed || !inPhase()) return;
    s.scene->Destroy(h->gameObject());
    removed = true;
  };
  for (int i = 0; i < 100 && !removed; ++i) {
    s.Step();
    if (c.leaves && !removed && s.rec.Count("H.start") == 3) s.Place("H", {3.6f, 0, 0});
  }
  ASSERT_TRUE(removed);
  ASSERT_EQ(s.Find("H"), nullptr) << "gone at the end of the frame";
  EXPECT_THAT(s.death->catchablesInGame, ::testing::Not(::testing::Contains(h)));

  s.Place("Next", {0, 0, 2});
  ASSERT_TRUE(s.StepUntil([&] { return s.Human("Next")->isCatched; }, 100)) << "the reaper goes on roping";
  s.Steps(5);
  EXPECT_EQ(s.rec.Count("H.start"), c.heldSteps);
  EXPECT_EQ(s.rec.Count("H.end"), c.leaves ? 1 : 0);
  EXPECT_EQ(s.rec.Count("H.caught"), c.caught ? 1 : 0);
  // Next's catch raises one of its own.
  EXPECT_EQ(s.rec.Count("outOfRange"), c.outOfRange + 1);
  EXPECT_EQ(s.death->catchCount(), c.caught ? 2 : 1);
  EXPECT_TRUE(s.death->catchablesInGame.empty());
  EXPECT_TRUE(s.scene->FindComponents<game::DeathArm>().empty()) << "every rope copy is destroyed";
}

INSTANTIATE_TEST_SUITE_P(Table, RoutineRemoval, ::testing::ValuesIn(kRemovals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace catch_test
