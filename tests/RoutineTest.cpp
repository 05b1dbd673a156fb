// Routines: when each kind of wait resumes, how handles stop them, and that
// they end with their component.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/ComponentRegistry.h"
#include "engine/Rigidbody.h"
#include "engine/Routine.h"
#include "engine/Scheduler.h"
#include "tests/TestScene.h"

namespace routine_test {

using Trace = std::vector<std::string>;
Trace gTrace;

Trace Take() {
  Trace t;
  t.swap(gTrace);
  return t;
}

// Marks the frame phases in the trace, so a routine's resume shows where it happened.
class RoutineMarker : public engine::Component {
  SR_COMPONENT(RoutineMarker)

 public:
  // Destroys its own object in the Update of this frame (-1: never).
  int destroyAtFrame = -1;

  void FixedUpdate() override { gTrace.push_back("Fixed"); }
  void Update() override {
    gTrace.push_back("Update");
    if (scene().time().frameCount() == destroyAtFrame) scene().Destroy(gameObject());
  }
  void LateUpdate() override { gTrace.push_back("Late"); }
};

// Moves its body one unit along x in every FixedUpdate.
class RoutineMover : public engine::Component {
  SR_COMPONENT(RoutineMover)

 public:
  engine::Rigidbody* rb = nullptr;
  std::vector<float> seenInFixed, seenAfterStep;

  void Fields(engine::FieldVisitor& v) override { v("rb", rb); }
  void Start() override { StartRoutine(AfterEachStep()); }
  void FixedUpdate() override {
    seenInFixed.push_back(rb->position().x);
    rb->MovePosition(rb->position() + engine::Vec3{1, 0, 0});
  }

 private:
  engine::Routine AfterEachStep() {
    for (;;) {
      co_await engine::WaitFixedStep{};
      seenAfterStep.push_back(rb->position().x);
    }
  }
};

enum class Kind { Step, Frame, Seconds };

// Any of the three waits, chosen at run time.
struct AnyWait {
  Kind kind;
  float seconds = 0.0f;
  bool await_ready() const noexcept { return false; }
  void await_suspend(engine::Routine::Handle h) const {
    switch (kind) {
      case Kind::Step: engine::WaitFixedStep{}.await_suspend(h); break;
      case Kind::Frame: engine::WaitFrame{}.await_suspend(h); break;
      case Kind::Seconds: engine::WaitSeconds{seconds}.await_suspend(h); break;
    }
  }
  void await_resume() const noexcept {}
};

// Notes `name` at each resume. Bounded, so that a scheduler that keeps
// resuming within one frame fails the test instead of hanging it.
engine::Routine Ticker(std::string name, AnyWait wait) {
  for (int i = 0; i < 1000; ++i) {
    co_await wait;
    gTrace.push_back(name);
  }
}

int Count(const Trace& t, const std::string& what) {
  int n = 0;
  for (const auto& s : t) n += s == what;
  return n;
}

// A fresh scene holding one object "R" with a RoutineMarker, and an empty trace.
struct MarkerScene {
  MarkerScene() {
    engine::ComponentRegistry::Global().Register<RoutineMarker>();
    gTrace.clear();
    loaded = ts.Load(R"({"objects": [{"name": "R", "components": [{"type": "RoutineMarker"}]}]})");
    owner = ts.Get<RoutineMarker>("R");
  }
  test::TestScene ts;
  RoutineMarker* owner = nullptr;
  bool loaded = false;
};

class Routines : public ::testing::Test, protected MarkerScene {
 protected:
  Routines() {
    engine::ComponentRegistry::Global().Register<RoutineMover>();
    EXPECT_TRUE(loaded);
  }
  engine::Scheduler& scheduler() { return ts.scene->scheduler(); }
  void Frame(float dt) { ts.scene->Frame(dt); }
};

engine::Routine TwoSteps() {
  gTrace.push_back("begin");
  co_await engine::WaitFrame{};
  gTrace.push_back("resumed");
}

engine::Routine NoWait() {
  gTrace.push_back("all at once");
  co_return;
}

TEST_F(Routines, FirstStepRunsInsideStartRoutine) {
  gTrace.push_back("before");
  engine::RoutineHandle h = owner->StartRoutine(TwoSteps());
  gTrace.push_back("after");
  EXPECT_EQ(Take(), (Trace{"before", "begin", "after"}));
  EXPECT_TRUE(owner->IsRunning(h));

  // A routine that never waits is over before StartRoutine returns.
  engine::RoutineHandle done = owner->StartRoutine(NoWait());
  EXPECT_EQ(Take(), Trace{"all at once"});
  EXPECT_FALSE(owner->IsRunning(done));
  EXPECT_EQ(scheduler().LiveCount(), 1u);
}

TEST(RoutineSteps, StepWaitResumesAfterTheSimulation) {
  engine::ComponentRegistry::Global().Register<RoutineMover>();
  test::TestScene ts;
  ASSERT_TRUE(ts.Load(R"({"objects": [{"name": "M", "components": [
    {"type": "Rigidbody"}, {"type": "RoutineMover", "rb": "."}]}]})"));
  ts.scene->Frame(0.06f);  // three steps
  const RoutineMover* m = ts.Get<RoutineMover>("M");
  ASSERT_EQ(m->seenInFixed.size(), 3u);
  ASSERT_EQ(m->seenAfterStep.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_NEAR(m->seenInFixed[i], static_cast<float>(i), 1e-4f);
    // Same step, after the body moved.
    EXPECT_NEAR(m->seenAfterStep[i], static_cast<float>(i + 1), 1e-4f);
  }
}

TEST(RoutineSteps, StepWaitCountsEveryStepOnce) {
  struct Case {
    float dt;
    int frames;
    int64_t steps;
  };
  const Case cases[] = {{1.0f / 60.0f, 120, 100}, {1.0f / 30.0f, 60, 100}, {0.02f, 100, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    MarkerScene m;
    ASSERT_TRUE(m.loaded);
    test::TestScene& ts = m.ts;
    m.owner->StartRoutine(Ticker("step", {Kind::Step}));
    for (int i = 0; i < c.frames; ++i) ts.scene->Frame(c.dt);
    EXPECT_EQ(ts.scene->time().fixedStepCount(), c.steps);
    EXPECT_EQ(Count(gTrace, "step"), c.steps);
  }
}

TEST(RoutineSeconds, WaitEndsInTheFirstFrameThatReachesIt) {
  struct Case {
    float dt;
    int frame;  // 1-based frame in which a 0.05 s wait from time 0 resumes
  };
  const Case cases[] = {{0.05f, 1}, {0.025f, 2}, {0.02f, 3}, {1.0f / 60.0f, 3}, {0.2f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dt);
    MarkerScene m;
    ASSERT_TRUE(m.loaded);
    test::TestScene& ts = m.ts;
    m.owner->StartRoutine(Ticker("waited", {Kind::Seconds, 0.05f}));
    for (int f = 1; f <= c.frame; ++f) {
      ts.scene->Frame(c.dt);
      Trace t = Take();
      if (f < c.frame) {
        EXPECT_EQ(Count(t, "waited"), 0) << "frame " << f;
        continue;
      }
      // In the frame phase: after Update, before LateUpdate.
      ASSERT_GE(t.size(), 3u);
      EXPECT_EQ((Trace(t.end() - 3, t.end())), (Trace{"Update", "waited", "Late"}));
    }
  }
}

TEST_F(Routines, StoppedTimeHoldsSecondsButNotFrames) {
  owner->StartRoutine(Ticker("seconds", {Kind::Seconds, 0.05f}));
  owner->StartRoutine(Ticker("frame", {Kind::Frame}));
  ts.scene->time().SetTimeScale(0.0f);
  for (int i = 0; i < 100; ++i) Frame(0.02f);
  Trace t = Take();
  EXPECT_EQ(Count(t, "seconds"), 0);
  EXPECT_EQ(Count(t, "frame"), 100);

  ts.scene->time().SetTimeScale(1.0f);
  Frame(0.02f);
  Frame(0.02f);
  EXPECT_EQ(Count(Take(), "seconds"), 0);
  Frame(0.02f);
  EXPECT_EQ(Count(Take(), "seconds"), 1);
}

engine::Routine SecondsFrameSeconds() {
  co_await engine::WaitSeconds{0.0f};
  gTrace.push_back("seconds");
  co_await engine::WaitFrame{};
  gTrace.push_back("frame");
  co_await engine::WaitSeconds{0.0f};
  gTrace.push_back("seconds again");
}

// With time held, the second wait ends at the very moment of the first, whose
// list of waits was used up and let go in between: the wait still ends.
TEST_F(Routines, WaitForAMomentWhoseWaitsAreOverStillEnds) {
  ts.scene->time().SetTimeScale(0.0f);
  owner->StartRoutine(SecondsFrameSeconds());
  Trace resumed;
  for (int i = 0; i < 4; ++i) {
    Frame(0.02f);
    for (const std::string& s : Take())
      if (s != "Fixed" && s != "Update" && s != "Late") resumed.push_back(s);
  }
  EXPECT_EQ(resumed, (Trace{"seconds", "frame", "seconds again"}));
  EXPECT_EQ(scheduler().LiveCount(), 0u);
}

TEST(RoutineFrames, RewaitFromTheFramePhaseResumesNextFrame) {
  struct Case {
    const char* name;
    AnyWait wait;
    float dt;
  };
  const Case cases[] = {
      {"frame wait", {Kind::Frame}, 0.02f},
      {"zero seconds", {Kind::Seconds, 0.0f}, 0.02f},
      {"frame wait, zero-length frames", {Kind::Frame}, 0.0f},
      {"zero seconds, zero-length frames", {Kind::Seconds, 0.0f}, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkerScene m;
    ASSERT_TRUE(m.loaded);
    test::TestScene& ts = m.ts;
    m.owner->StartRoutine(Ticker("tick", c.wait));
    const Trace once = c.dt > 0.0f ? Trace{"Fixed", "Update", "tick", "Late"} : Trace{"Update", "tick", "Late"};
    for (int f = 1; f <= 4; ++f) {
      ts.scene->Frame(c.dt);
      EXPECT_EQ(Take(), once) << "frame " << f;
    }
  }
}

// --- Stopping ----------------------------------------------------------------

TEST(RoutineStop, StoppedRoutineNeverResumes) {
  struct Case {
    AnyWait wait;
    int keptLater;  // resumes of the other routine in the 6 frames after the stop
  };
  const Case cases[] = {{{Kind::Step}, 6}, {{Kind::Frame}, 6}, {{Kind::Seconds, 0.04f}, 3}};
  for (const Case& c : cases) {
    const AnyWait& w = c.wait;
    SCOPED_TRACE(static_cast<int>(w.kind));
    MarkerScene m;
    ASSERT_TRUE(m.loaded);
    test::TestScene& ts = m.ts;
    RoutineMarker* owner = m.owner;
    engine::RoutineHandle stopped = owner->StartRoutine(Ticker("stopped", w));
    engine::RoutineHandle kept = owner->StartRoutine(Ticker("kept", w));
    ts.Steps(2);
    Trace before = Take();
    EXPECT_GT(Count(before, "kept"), 0);
    EXPECT_EQ(Count(before, "stopped"), Count(before, "kept"));

    owner->StopRoutine(stopped);
    EXPECT_FALSE(owner->IsRunning(stopped));
    EXPECT_TRUE(owner->IsRunning(kept));
    owner->StopRoutine(stopped);  // again: nothing more happens
    ts.Steps(6);
    Trace t = Take();
    EXPECT_EQ(Count(t, "stopped"), 0);
    EXPECT_EQ(Count(t, "kept"), c.keptLater);
    EXPECT_EQ(ts.scene->scheduler().LiveCount(), 1u);
  }
}

engine::RoutineHandle gSelf;

engine::Routine StopsItself(engine::Component* owner) {
  co_await engine::WaitFrame{};
  owner->StopRoutine(gSelf);
  gTrace.push_back(owner->IsRunning(gSelf) ? "still running" : "stopping");
  co_await engine::WaitFrame{};
  gTrace.push_back("never");
}

TEST_F(Routines, StopFromInsideEndsAtTheNextWait) {
  gSelf = owner->StartRoutine(StopsItself(owner));
  Frame(0.02f);
  EXPECT_EQ(Take(), (Trace{"Fixed", "Update", "stopping", "Late"}));
  EXPECT_FALSE(owner->IsRunning(gSelf));
  EXPECT_EQ(scheduler().LiveCount(), 0u);
  ts.Steps(3);
  EXPECT_EQ(Count(Take(), "never"), 0);
}

engine::Routine Once(AnyWait wait) {
  co_await wait;
  gTrace.push_back("once");
}

TEST_F(Routines, HandleOfAnEndedRoutineStaysStaleWhenItsSlotIsReused) {
  struct Case {
    const char* name;
    bool stopInsteadOfFinish;
  };
  for (const Case c : {Case{"finished", false}, Case{"stopped", true}}) {
    SCOPED_TRACE(c.name);
    engine::RoutineHandle old = owner->StartRoutine(Once({Kind::Frame}));
    if (c.stopInsteadOfFinish)
      owner->StopRoutine(old);
    else
      Frame(0.02f);
    ASSERT_FALSE(owner->IsRunning(old));
    Take();

    engine::RoutineHandle fresh = owner->StartRoutine(Ticker("fresh", {Kind::Frame}));
    ASSERT_EQ(fresh.slot, old.slot) << "the case needs the freed slot to be reused";
    EXPECT_FALSE(owner->IsRunning(old));
    owner->StopRoutine(old);
    EXPECT_TRUE(owner->IsRunning(fresh));
    Frame(0.02f);
    EXPECT_EQ(Count(Take(), "fresh"), 1);
    owner->StopRoutine(fresh);
  }
}

engine::RoutineHandle gVictim, gReplacement;

// Stops the routine queued behind it on the same wait and starts another,
// which takes the freed slot.
engine::Routine StopsTheNextOne(engine::Component* owner, AnyWait first, AnyWait replacementWait) {
  co_await first;
  owner->StopRoutine(gVictim);
  gReplacement = owner->StartRoutine(Once(replacementWait));
}

TEST(RoutineStop, QueuedWaitOfAStoppedRoutineDoesNotWakeTheSlotsNextRoutine) {
  struct Case {
    const char* name;
    AnyWait first, victim, replacement;
  };
  const Case cases[] = {
      {"step", {Kind::Step}, {Kind::Step}, {Kind::Step}},
      {"frame", {Kind::Frame}, {Kind::Frame}, {Kind::Frame}},
      // The victim's entry comes due at 0.06 s, the replacement's only at 1.04 s.
      {"seconds", {Kind::Seconds, 0.04f}, {Kind::Seconds, 0.06f}, {Kind::Seconds, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkerScene m;
    ASSERT_TRUE(m.loaded);
    test::TestScene& ts = m.ts;
    RoutineMarker* owner = m.owner;
    owner->StartRoutine(StopsTheNextOne(owner, c.first, c.replacement));
    gVictim = owner->StartRoutine(Ticker("victim", c.victim));
    gReplacement = {};
    int frames = 0;
    while (!gReplacement.IsSet() && frames < 10) {
      ts.Steps(1);
      ++frames;
    }
    ASSERT_TRUE(gReplacement.IsSet());
    ASSERT_EQ(gReplacement.slot, gVictim.slot) << "the case needs the freed slot to be reused";
    // The victim's queued entry came up after the replacement took its slot.
    Trace t = Take();
    EXPECT_EQ(Count(t, "victim"), 0);
    EXPECT_EQ(Count(t, "once"), 0);
    ts.Steps(3);
    t = Take();
    EXPECT_EQ(Count(t, "victim"), 0);
    // A step or frame wait made during a resume belongs to the next one.
    EXPECT_EQ(Count(t, "once"), c.first.kind == Kind::Seconds ? 0 : 1);
  }
}

engine::Routine StartsMany(engine::Component* owner, int n) {
  co_await engine::WaitFrame{};
  for (int i = 0; i < n; ++i) owner->StartRoutine(Ticker("child", {Kind::Frame}));
  gTrace.push_back("parent resumed");
  co_await engine::WaitFrame{};
  gTrace.push_back("parent again");
}

TEST_F(Routines, RoutineStartingManyOthersKeepsItsOwnState) {
  // Enough new slots to move the slot table while the parent runs.
  owner->StartRoutine(StartsMany(owner, 200));
  Frame(0.02f);
  EXPECT_EQ(Count(Take(), "parent resumed"), 1);
  Frame(0.02f);
  Trace t = Take();
  EXPECT_EQ(Count(t, "parent again"), 1);
  EXPECT_EQ(Count(t, "child"), 200);
  EXPECT_EQ(scheduler().LiveCount(), 200u);
}

// --- Step tasks ---------------------------------------------------------------

// One piece of step work, written once and run either as a step task or as a
// routine that waits for the step between its calls: both must trace alike.
struct StepScript {
  const char* name;
  int startChildAt = -1;  // call that starts a routine waiting on the step
  int endAt = -1;         // call that says it is done
  int stopSelfAt = -1;    // call that stops its own handle
  int stopAfterFrames = -1;
  int destroyAtFrame = -1;  // the owner's object goes in this frame's Update
  int calls;                // calls expected in the 1 + 5 steps of a run
};

struct ScriptState {
  const StepScript* script;
  engine::Component* owner;
  engine::RoutineHandle self;
  int calls = 0;
};

bool ScriptCall(ScriptState& s) {
  ++s.calls;
  gTrace.push_back("w" + std::to_string(s.calls));
  if (s.calls == s.script->startChildAt) s.owner->StartRoutine(Ticker("child", {Kind::Step}));
  if (s.calls == s.script->stopSelfAt) s.owner->StopRoutine(s.self);
  return s.calls != s.script->endAt;
}

engine::Scheduler::StepNext ScriptTask(void* state) {
  return ScriptCall(*static_cast<ScriptState*>(state)) ? engine::Scheduler::StepNext::kAgain
                                                        : engine::Scheduler::StepNext::kEnd;
}

engine::Routine ScriptRoutine(ScriptState* s) {
  while (ScriptCall(*s)) co_await engine::WaitFixedStep{};
}

TEST(StepTask, RunsWhereARoutineWaitingOnTheStepWouldResume) {
  const StepScript cases[] = {
      {"every step", -1, -1, -1, -1, -1, 6},
      {"starts a routine on its second call", 2, -1, -1, -1, -1, 6},
      {"done on its third call", -1, 3, -1, -1, -1, 3},
      {"stops itself on its second call", -1, -1, 2, -1, -1, 2},
      {"stopped from outside after two frames", -1, -1, -1, 2, -1, 3},
      {"its object destroyed in the third frame", -1, -1, -1, -1, 2, 4},
  };
  for (const StepScript& c : cases) {
    SCOPED_TRACE(c.name);
    Trace traces[2];
    for (int asTask = 0; asTask < 2; ++asTask) {
      MarkerScene m;
      ASSERT_TRUE(m.loaded);
      RoutineMarker* owner = m.owner;
      owner->destroyAtFrame = c.destroyAtFrame;
      engine::Scheduler& scheduler = m.ts.scene->scheduler();
      // Queued ahead of it and behind it, by the same owner and another.
      owner->StartRoutine(Ticker("ahead", {Kind::Step}));
      ScriptState state{&c, owner, {}};
      state.self = asTask ? scheduler.StartEachStep(&ScriptTask, &state, owner)
                          : owner->StartRoutine(ScriptRoutine(&state));
      scheduler.Start(Ticker("behind", {Kind::Step}), nullptr);
      for (int f = 0; f < 5; ++f) {
        if (f == c.stopAfterFrames) owner->StopRoutine(state.self);
        m.ts.scene->Frame(0.02f);
      }
      EXPECT_EQ(state.calls, c.calls) << (asTask ? "task" : "routine");
      if (c.stopSelfAt < 0 && c.stopAfterFrames < 0 && c.destroyAtFrame < 0)
        EXPECT_EQ(owner->IsRunning(state.self), c.endAt < 0) << (asTask ? "task" : "routine");
      else
        EXPECT_FALSE(scheduler.IsRunning(state.self)) << (asTask ? "task" : "routine");
      traces[asTask] = Take();
    }
    EXPECT_EQ(traces[1], traces[0]);
    EXPECT_EQ(Count(traces[1], "child"), c.startChildAt > 0 ? 4 : 0);
  }
}

// Starts enough routines in its call to move the slot table, then is done.
engine::Scheduler::StepNext StartsManyThenEnds(void* owner) {
  auto* o = static_cast<engine::Component*>(owner);
  for (int i = 0; i < 200; ++i) o->StartRoutine(Ticker("child", {Kind::Frame}));
  gTrace.push_back("task");
  return engine::Scheduler::StepNext::kEnd;
}

TEST_F(Routines, StepTaskThatIsDoneAtOnceLeavesNothingBehind) {
  engine::RoutineHandle h = scheduler().StartEachStep(&StartsManyThenEnds, owner, owner);
  EXPECT_EQ(Count(Take(), "task"), 1);
  EXPECT_FALSE(scheduler().IsRunning(h));
  EXPECT_EQ(scheduler().LiveCount(), 200u);
  ts.Steps(2);
  EXPECT_EQ(Count(Take(), "task"), 0);
  // Its slot is free again: the next start takes it and stays running.
  engine::RoutineHandle next = owner->StartRoutine(Ticker("next", {Kind::Step}));
  EXPECT_EQ(next.slot, h.slot);
  EXPECT_FALSE(scheduler().IsRunning(h));
  EXPECT_TRUE(scheduler().IsRunning(next));
}

// A task that asks to sleep on some of its calls, and the routines around it
// in the step's order that may wake it.
struct SleepScript {
  const char* name;
  int sleepAt = -1, sleepAgainAt = -1;  // calls that ask to sleep
  int aheadWakesIn = -1;   // step in which the routine ahead of it wakes it
  int behindWakesIn = -1;  // step in which the routine behind it wakes it
  int outsideWakesAfter = -1;  // step after which the test wakes it
  int stopAfter = -1;      // step after which the test stops it
  std::vector<int> calledIn;  // steps (0: its start) in which it is called
};

struct Sleeper {
  const SleepScript* script;
  int step = 0;  // counted by the routine ahead of it
  int calls = 0;
  engine::RoutineHandle self;
  std::vector<int> calledIn;
};

engine::Scheduler::StepNext SleeperTask(void* p) {
  auto& s = *static_cast<Sleeper*>(p);
  ++s.calls;
  s.calledIn.push_back(s.step);
  gTrace.push_back("task");
  return s.calls == s.script->sleepAt || s.calls == s.script->sleepAgainAt ? engine::Scheduler::StepNext::kSleep
                                                                            : engine::Scheduler::StepNext::kAgain;
}

engine::Routine Waker(const char* name, Sleeper* s, engine::Scheduler* scheduler, bool ahead) {
  for (int i = 0; i < 1000; ++i) {
    co_await engine::WaitFixedStep{};
    if (ahead) ++s->step;
    gTrace.push_back(name);
    if (s->step == (ahead ? s->script->aheadWakesIn : s->script->behindWakesIn)) scheduler->WakeStep(s->self);
  }
}

TEST(StepTask, SleepsInItsPlaceUntilWoken) {
  const SleepScript cases[] = {
      {"never asks to sleep", -1, -1, -1, -1, -1, -1, {0, 1, 2, 3, 4, 5}},
      {"sleeps on its second call, never woken", 2, -1, -1, -1, -1, -1, {0, 1}},
      {"sleeps at once on its first call", 1, -1, -1, -1, -1, -1, {0}},
      {"woken ahead of its turn: called in that step", 2, -1, 3, -1, -1, -1, {0, 1, 3, 4, 5}},
      {"woken behind its turn: called from the next step", 2, -1, -1, 3, -1, -1, {0, 1, 4, 5}},
      {"woken between steps", 1, -1, -1, -1, 2, -1, {0, 3, 4, 5}},
      {"woken, then sleeps again", 2, 3, 3, -1, -1, -1, {0, 1, 3}},
      {"woken while awake: nothing changes", -1, -1, 2, 2, 2, -1, {0, 1, 2, 3, 4, 5}},
      {"stopped asleep, then woken", 2, -1, -1, -1, 3, 2, {0, 1}},
  };
  for (const SleepScript& c : cases) {
    SCOPED_TRACE(c.name);
    MarkerScene m;
    ASSERT_TRUE(m.loaded);
    engine::Scheduler& scheduler = m.ts.scene->scheduler();
    Sleeper s;
    s.script = &c;
    scheduler.Start(Waker("ahead", &s, &scheduler, true), m.owner);
    s.self = scheduler.StartEachStep(&SleeperTask, &s, m.owner);
    scheduler.Start(Waker("behind", &s, &scheduler, false), nullptr);
    for (int f = 1; f <= 5; ++f) {
      m.ts.scene->Frame(0.02f);
      if (f == c.stopAfter) m.owner->StopRoutine(s.self);
      if (f == c.outsideWakesAfter) scheduler.WakeStep(s.self);
    }
    EXPECT_EQ(s.calledIn, c.calledIn);
    EXPECT_EQ(scheduler.IsRunning(s.self), c.stopAfter < 0);
    // Asleep or not, it keeps its place between the two.
    Trace expected = {"task"};
    for (int step = 1; step <= 5; ++step) {
      expected.push_back("ahead");
      if (std::count(c.calledIn.begin(), c.calledIn.end(), step)) expected.push_back("task");
      expected.push_back("behind");
    }
    Trace seen;
    for (const std::string& t : Take())
      if (t == "ahead" || t == "task" || t == "behind") seen.push_back(t);
    EXPECT_EQ(seen, expected);
  }
}

// A stale handle, or a routine's, wakes nothing and stops nothing.
TEST_F(Routines, WakingWhatIsNoSleepingTaskChangesNothing) {
  engine::RoutineHandle routine = owner->StartRoutine(Ticker("step", {Kind::Step}));
  engine::RoutineHandle ended = scheduler().StartEachStep(&StartsManyThenEnds, owner, owner);
  Take();
  scheduler().WakeStep(routine);
  scheduler().WakeStep(ended);
  scheduler().WakeStep(engine::RoutineHandle{});
  scheduler().WakeStep(engine::RoutineHandle{1u << 20, 0});
  ts.Steps(2);
  EXPECT_EQ(Count(Take(), "step"), 2);
  EXPECT_TRUE(scheduler().IsRunning(routine));
  EXPECT_FALSE(scheduler().IsRunning(ended));
}

// --- Ends with the component -------------------------------------------------

TEST_F(Routines, RoutinesEndWhenTheirObjectIsDestroyed) {
  engine::RoutineHandle handles[] = {
      owner->StartRoutine(Ticker("step", {Kind::Step})),
      owner->StartRoutine(Ticker("frame", {Kind::Frame})),
      owner->StartRoutine(Ticker("seconds", {Kind::Seconds, 0.0f})),
  };
  owner->destroyAtFrame = 1;
  Frame(0.02f);
  Take();
  Frame(0.02f);  // destroyed in this Update: the rest of the frame still runs
  EXPECT_EQ(Take(), (Trace{"Fixed", "step", "Update", "frame", "seconds", "Late"}));
  EXPECT_EQ(scheduler().LiveCount(), 0u);
  for (const auto& h : handles) EXPECT_FALSE(scheduler().IsRunning(h));
  ts.Steps(3);
  EXPECT_EQ(Take(), Trace{});
}

TEST(RoutineInvoke, RunsOnceAfterTheDelayUnlessTheComponentIsGone) {
  struct Case {
    const char* name;
    int destroyAtFrame;
    int calls;
  };
  const Case cases[] = {{"kept", -1, 1}, {"destroyed before it is due", 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MarkerScene m;
    ASSERT_TRUE(m.loaded);
    test::TestScene& ts = m.ts;
    RoutineMarker* owner = m.owner;
    owner->destroyAtFrame = c.destroyAtFrame;
    int64_t calledInFrame = -1;
    int calls = 0;
    engine::Scene* scene = ts.scene.get();
    owner->Invoke(
        [&] {
          ++calls;
          calledInFrame = scene->time().frameCount();
        },
        0.05f);
    ts.Steps(20);
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(calledInFrame, c.calls ? 2 : -1);  // the third frame, at 0.06 s
  }
}

}  // namespace routine_test
