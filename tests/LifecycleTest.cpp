// The frame contract: handler order, physics steps per frame, time scale, and
// what happens to objects copied, destroyed or switched off while handlers run.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/Collider.h"
#include "engine/ComponentRegistry.h"
#include "engine/Event.h"
#include "engine/Object.h"
#include "engine/Rigidbody.h"
#include "engine/Routine.h"
#include "engine/Scheduler.h"
#include "tests/TestScene.h"

namespace lifecycle_test {

using Trace = std::vector<std::string>;

// Everything the probes below see, in the order they see it.
Trace gTrace;

Trace Take() {
  Trace t;
  t.swap(gTrace);
  return t;
}

// Notes every handler as "tag:Handler"; with `routines` it also runs one routine
// per kind of wait, so their place in the frame shows up in the trace.
class LifeProbe : public engine::Component {
  SR_COMPONENT(LifeProbe)

 public:
  std::string tag;
  bool routines = false;

  void Fields(engine::FieldVisitor& v) override {
    v("tag", tag);
    v("routines", routines);
  }
  void Awake() override { Note("Awake"); }
  void Start() override {
    Note("Start");
    if (!routines) return;
    StartRoutine(AfterEachStep());
    StartRoutine(EachFrame());
    StartRoutine(EachZeroWait());
  }
  void FixedUpdate() override { Note("Fixed"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("Late"); }
  void OnDestroy() override { Note("OnDestroy"); }

 private:
  void Note(const char* what) { gTrace.push_back(tag + ":" + what); }
  engine::Routine AfterEachStep() {
    for (;;) {
      co_await engine::WaitFixedStep{};
      Note("stepRoutine");
    }
  }
  engine::Routine EachFrame() {
    for (;;) {
      co_await engine::WaitFrame{};
      Note("frameRoutine");
    }
  }
  // Bounded, so that a scheduler that keeps resuming it within one frame fails
  // the test instead of hanging it.
  engine::Routine EachZeroWait() {
    for (int i = 0; i < 1000; ++i) {
      co_await engine::WaitSeconds{0.0f};
      Note("secondsRoutine");
    }
  }
};

// Reads the clock from inside the handlers.
class LifeClock : public engine::Component {
  SR_COMPONENT(LifeClock)

 public:
  std::vector<float> fixedDeltas, updateDeltas;
  std::vector<double> fixedTimes, updateTimes;

  void FixedUpdate() override {
    fixedDeltas.push_back(scene().time().deltaTime());
    fixedTimes.push_back(scene().time().time());
  }
  void Update() override {
    updateDeltas.push_back(scene().time().deltaTime());
    updateTimes.push_back(scene().time().time());
  }
};

enum class When { Fixed, Update };

// Copies `copyOf` once, from the first FixedUpdate or Update.
class LifeSpawner : public engine::Component {
  SR_COMPONENT(LifeSpawner)

 public:
  engine::GameObject* copyOf = nullptr;
  When when = When::Fixed;

  void Fields(engine::FieldVisitor& v) override {
    v("copyOf", copyOf);
    v.Enum("when", when, {"fixed", "update"});
  }
  void FixedUpdate() override {
    if (when == When::Fixed) Spawn();
  }
  void Update() override {
    if (when == When::Update) Spawn();
  }

 private:
  void Spawn() {
    if (done_) return;
    done_ = true;
    gTrace.push_back("spawn>");
    scene().Instantiate(copyOf, engine::Vec3{1, 0, 0}, engine::Quat::Identity());
    gTrace.push_back("<spawn");
  }
  bool done_ = false;
};

// Destroys `targets` in the given frame and notes what is still reachable right after.
class LifeKiller : public engine::Component {
  SR_COMPONENT(LifeKiller)

 public:
  std::vector<engine::GameObject*> targets;
  When when = When::Fixed;
  int atFrame = 1;

  bool foundByPath = false;
  bool componentReachable = false;
  bool weakAlive = false;
  bool pending = false;
  size_t probesFound = 0;
  std::vector<engine::WeakRef<engine::GameObject>> refs;

  void Fields(engine::FieldVisitor& v) override {
    v("targets", targets);
    v.Enum("when", when, {"fixed", "update"});
    v("atFrame", atFrame);
  }
  void FixedUpdate() override {
    if (when == When::Fixed) Act();
  }
  void Update() override {
    if (when == When::Update) Act();
  }

 private:
  void Act() {
    if (done_ || scene().time().frameCount() != atFrame) return;
    done_ = true;
    engine::GameObject* first = targets.front();
    const std::string path = first->Path();
    for (engine::GameObject* t : targets) {
      refs.emplace_back(t);
      scene().Destroy(t);
    }
    foundByPath = scene().Find(path) != nullptr;
    componentReachable = first->GetComponent<LifeProbe>() != nullptr;
    weakAlive = static_cast<bool>(refs.front());
    pending = first->destroyPending();
    probesFound = scene().FindComponents<LifeProbe>().size();
  }
  bool done_ = false;
};

// State of every kind a copy carries: a field, private state changed as it
// runs, an event with a subscriber, a routine, a body.
class ReuseProbe : public engine::Component {
  SR_COMPONENT(ReuseProbe)

 public:
  int value = 0;
  engine::Event<> poked;
  void Fields(engine::FieldVisitor& v) override { v("value", value); }
  void Awake() override { gTrace.push_back("Awake value=" + std::to_string(value) + " steps=" + std::to_string(steps_)); }
  void Start() override {
    gTrace.push_back("Start subscribers=" + std::to_string(poked.SubscriberCount()));
    poked.Subscribe(this, &ReuseProbe::OnPoked);
    StartRoutine(Count());
  }
  void FixedUpdate() override { ++steps_; }
  int steps() const { return steps_; }
  int ticks() const { return ticks_; }
  void OnPoked() { ++pokes; }
  int pokes = 0;

 private:
  engine::Routine Count() {
    for (;;) {
      co_await engine::WaitFixedStep{};
      ++ticks_;
    }
  }
  int steps_ = 0;
  int ticks_ = 0;
};

// Switches `target` on from its Start handler.
class LifeSwitch : public engine::Component {
  SR_COMPONENT(LifeSwitch)

 public:
  engine::GameObject* target = nullptr;
  void Fields(engine::FieldVisitor& v) override { v("target", target); }
  void Start() override {
    if (target) target->SetActive(true);
  }
};

// Has nothing to do in LateUpdate until its object's children change, and says so.
class LateSleeper : public engine::Component {
  SR_COMPONENT(LateSleeper)

 public:
  std::string tag;
  void Fields(engine::FieldVisitor& v) override { v("tag", tag); }
  void LateUpdate() override {
    gTrace.push_back(tag + ":Late");
    SkipLateUpdateUntilChildrenChange();
  }
};

// Switches `target` off or on from its LateUpdate while `flip` is set.
class LateFlipper : public engine::Component {
  SR_COMPONENT(LateFlipper)

 public:
  engine::GameObject* target = nullptr;
  bool flip = false;
  void Fields(engine::FieldVisitor& v) override { v("target", target); }
  void LateUpdate() override {
    if (!flip) return;
    gTrace.push_back("F:Flip");
    target->SetActive(!target->activeSelf());
  }
};

// Has nothing to do in FixedUpdate until it is woken, and says so.
class FixedSleeper : public engine::Component {
  SR_COMPONENT(FixedSleeper)

 public:
  std::string tag;
  void Fields(engine::FieldVisitor& v) override { v("tag", tag); }
  void FixedUpdate() override {
    gTrace.push_back(tag + ":Fixed");
    SkipFixedUpdateUntilWoken();
  }
};

// Wakes `target` from its own FixedUpdate while `wake` is set.
class FixedWaker : public engine::Component {
  SR_COMPONENT(FixedWaker)

 public:
  FixedSleeper* target = nullptr;
  bool wake = false;
  void Fields(engine::FieldVisitor& v) override { v("target", target); }
  void FixedUpdate() override {
    if (!wake) return;
    gTrace.push_back("W:Wake");
    target->WakeFixedUpdate();
  }
};

void RegisterProbes() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<FixedSleeper>();
  r.Register<FixedWaker>();
  r.Register<LateSleeper>();
  r.Register<LateFlipper>();
  r.Register<LifeSwitch>();
  r.Register<ReuseProbe>();
  r.Register<LifeProbe>();
  r.Register<LifeClock>();
  r.Register<LifeSpawner>();
  r.Register<LifeKiller>();
}

class Lifecycle : public ::testing::Test {
 protected:
  Lifecycle() {
    RegisterProbes();
    gTrace.clear();
  }
  void Frame(float dt) { ts.scene->Frame(dt); }

  test::TestScene ts;
};

// --- Load and frame order ----------------------------------------------------

TEST_F(Lifecycle, EveryAwakeOfTheSceneRunsBeforeAnyStart) {
  ASSERT_TRUE(ts.Load(R"({"objects": [
    {"name": "A", "components": [{"type": "LifeProbe", "tag": "A"}],
     "children": [{"name": "B", "components": [{"type": "LifeProbe", "tag": "B"}]}]},
    {"name": "C", "components": [{"type": "LifeProbe", "tag": "C"}]}]})"));
  EXPECT_EQ(Take(), (Trace{"A:Awake", "B:Awake", "C:Awake"}));

  Frame(0.02f);
  EXPECT_EQ(Take(), (Trace{"A:Start", "B:Start", "C:Start", "A:Fixed", "B:Fixed", "C:Fixed", "A:Update",
                           "B:Update", "C:Update", "A:Late", "B:Late", "C:Late"}));
}

TEST(LifecycleFrame, OrderInsideAFrame) {
  struct Case {
    const char* name;
    float dt;
    bool routines;
    Trace first, second;
  };
  const Case cases[] = {
      // Frame and zero-second waits begun in Start end in the next frame, not in Start's own.
      {"one step",
       0.02f,
       true,
       {"A:Start", "A:Fixed", "A:stepRoutine", "A:Update", "A:Late"},
       {"A:Fixed", "A:stepRoutine", "A:Update", "A:frameRoutine", "A:secondsRoutine", "A:Late"}},
      {"two steps",
       0.04f,
       true,
       {"A:Start", "A:Fixed", "A:stepRoutine", "A:Fixed", "A:stepRoutine", "A:Update", "A:Late"},
       {"A:Fixed", "A:stepRoutine", "A:Fixed", "A:stepRoutine", "A:Update", "A:frameRoutine",
        "A:secondsRoutine", "A:Late"}},
      // No step in the first frame: Start still comes before the first Update,
      // and the step owed by the two half frames comes in the second.
      {"no step",
       0.01f,
       true,
       {"A:Start", "A:Update", "A:Late"},
       {"A:Fixed", "A:stepRoutine", "A:Update", "A:frameRoutine", "A:secondsRoutine", "A:Late"}},
  };
  RegisterProbes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gTrace.clear();
    test::TestScene ts;
    ASSERT_TRUE(ts.Load(std::string(R"({"objects": [{"name": "A", "components": [
      {"type": "LifeProbe", "tag": "A", "routines": )") +
                        (c.routines ? "true" : "false") + "}]}]}"));
    Take();
    ts.scene->Frame(c.dt);
    EXPECT_EQ(Take(), c.first);
    ts.scene->Frame(c.dt);
    EXPECT_EQ(Take(), c.second);
  }
}

// --- Physics steps and the clock ---------------------------------------------

TEST(LifecycleSteps, StepsPerFrameComeFromTheAccumulator) {
  struct Part {
    float dt;
    int frames;
  };
  struct Case {
    const char* name;
    std::vector<Part> parts;
    int64_t steps;
    double gameTime;
    float lastDelta;
  };
  const float third = 1.0f / 3.0f;
  const Case cases[] = {
      {"60 Hz", {{1.0f / 60.0f, 120}}, 100, 2.0, 1.0f / 60.0f},
      {"one long frame", {{0.05f, 1}}, 2, 0.05, 0.05f},
      {"its remainder is kept", {{0.05f, 1}, {0.01f, 1}}, 3, 0.06, 0.01f},
      {"a short frame owes its step", {{0.01f, 1}}, 0, 0.01, 0.01f},
      {"a stall is capped", {{5.0f, 1}}, 16, third, third},
      {"the capped remainder is kept", {{5.0f, 1}, {0.02f, 1}}, 17, third + 0.02, 0.02f},
      {"a negative delta adds nothing", {{-1.0f, 1}}, 0, 0.0, 0.0f},
  };
  RegisterProbes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestScene ts;
    ASSERT_TRUE(ts.Load(R"({"objects": [{"name": "T", "components": [{"type": "LifeClock"}]}]})"));
    for (const Part& p : c.parts)
      for (int i = 0; i < p.frames; ++i) ts.scene->Frame(p.dt);
    const engine::Time& time = ts.scene->time();
    EXPECT_EQ(time.fixedStepCount(), c.steps);
    EXPECT_EQ(static_cast<int64_t>(ts.Get<LifeClock>("T")->fixedDeltas.size()), c.steps);
    EXPECT_NEAR(time.frameTime(), c.gameTime, 1e-6);
    EXPECT_FLOAT_EQ(time.deltaTime(), c.lastDelta);
  }
}

TEST_F(Lifecycle, DeltaTimeIsTheStepInsideStepsAndTheFrameOutside) {
  ASSERT_TRUE(ts.Load(R"({"objects": [{"name": "T", "components": [{"type": "LifeClock"}]}]})"));
  ts.scene->time().SetTimeScale(0.5f);
  Frame(0.1f);  // 0.05 s of game time: two steps
  const LifeClock* clock = ts.Get<LifeClock>("T");
  EXPECT_EQ(clock->fixedDeltas, (std::vector<float>{0.02f, 0.02f}));
  ASSERT_EQ(clock->fixedTimes.size(), 2u);
  EXPECT_NEAR(clock->fixedTimes[0], 0.02, 1e-7);
  EXPECT_NEAR(clock->fixedTimes[1], 0.04, 1e-7);
  ASSERT_EQ(clock->updateDeltas.size(), 1u);
  EXPECT_FLOAT_EQ(clock->updateDeltas[0], 0.05f);
  EXPECT_NEAR(clock->updateTimes[0], 0.05, 1e-7);
}

TEST(LifecycleSteps, TimeScale) {
  struct Case {
    const char* name;
    float scale;
    int64_t steps;  // over 10 frames of 0.02 s
    double gameTime;
    float updateDelta;
  };
  const Case cases[] = {
      {"stopped", 0.0f, 0, 0.0, 0.0f},
      {"negative counts as stopped", -1.0f, 0, 0.0, 0.0f},
      {"half speed", 0.5f, 5, 0.1, 0.01f},
      {"double speed", 2.0f, 20, 0.4, 0.04f},
  };
  RegisterProbes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestScene ts;
    ASSERT_TRUE(ts.Load(R"({"objects": [{"name": "T", "components": [{"type": "LifeClock"}]}]})"));
    ts.scene->time().SetTimeScale(c.scale);
    for (int i = 0; i < 10; ++i) ts.scene->Frame(0.02f);
    const LifeClock* clock = ts.Get<LifeClock>("T");
    EXPECT_EQ(ts.scene->time().fixedStepCount(), c.steps);
    EXPECT_EQ(static_cast<int64_t>(clock->fixedDeltas.size()), c.steps);
    EXPECT_NEAR(ts.scene->time().frameTime(), c.gameTime, 1e-6);
    // Frames keep coming at any scale; only their game time changes.
    ASSERT_EQ(clock->updateDeltas.size(), 10u);
    EXPECT_FLOAT_EQ(clock->updateDeltas.back(), c.updateDelta);
  }
}

TEST_F(Lifecycle, StoppedTimeResumesWhereItStood) {
  ASSERT_TRUE(ts.Load(R"({"objects": [{"name": "T", "components": [{"type": "LifeClock"}]}]})"));
  ts.Steps(3);
  ts.scene->time().SetTimeScale(0.0f);
  for (int i = 0; i < 50; ++i) Frame(0.02f);
  EXPECT_EQ(ts.scene->time().fixedStepCount(), 3);
  EXPECT_NEAR(ts.scene->time().frameTime(), 0.06, 1e-6);

  ts.scene->time().SetTimeScale(1.0f);
  for (int i = 0; i < 2; ++i) Frame(0.02f);
  // No debt from the stopped frames: one step per frame, as before.
  EXPECT_EQ(ts.scene->time().fixedStepCount(), 5);
  EXPECT_NEAR(ts.scene->time().frameTime(), 0.1, 1e-6);
}

// --- Copies made while handlers run ------------------------------------------

TEST(LifecycleCopy, CopyWakesInsideInstantiateAndStartsBeforeItsFirstStep) {
  struct Case {
    const char* name;
    const char* when;
    std::vector<float> frames;
    Trace trace;
  };
  const Case cases[] = {
      {"made in FixedUpdate",
       "fixed",
       {0.04f},
       {"other:Start", "spawn>", "copy:Awake", "<spawn", "other:Fixed",  // step 1: the copy skips it
        "copy:Start", "other:Fixed", "copy:Fixed",                        // step 2
        "other:Update", "copy:Update", "other:Late", "copy:Late"}},
      {"made in Update",
       "update",
       {0.02f, 0.02f},
       {"other:Start", "other:Fixed", "spawn>", "copy:Awake", "<spawn", "other:Update", "other:Late",
        "copy:Start", "other:Fixed", "copy:Fixed", "other:Update", "copy:Update", "other:Late", "copy:Late"}},
  };
  RegisterProbes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gTrace.clear();
    test::TestScene ts;
    ASSERT_TRUE(ts.Load(std::string(R"({
      "templates": [{"name": "Copy", "components": [{"type": "LifeProbe", "tag": "copy"}]}],
      "objects": [
        {"name": "S", "components": [{"type": "LifeSpawner", "copyOf": "#Copy", "when": ")") +
                        c.when + R"("}]},
        {"name": "Other", "components": [{"type": "LifeProbe", "tag": "other"}]}]})"));
    // Templates never run.
    EXPECT_EQ(Take(), (Trace{"other:Awake"}));
    for (float dt : c.frames) ts.scene->Frame(dt);
    EXPECT_EQ(Take(), c.trace);
    EXPECT_EQ(ts.scene->roots().size(), 3u);
  }
}

// A destroyed copy of a template may be kept to become the next copy of the
// template; a copy made that way must be the very same as a fresh one.
TEST_F(Lifecycle, CopyMadeAgainFromAReleasedOneIsAsNew) {
  ASSERT_TRUE(ts.Load(R"({"templates": [{"name": "Walker", "components": [
      {"type": "ReuseProbe", "value": 7}, {"type": "Rigidbody"}, {"type": "Collider", "shape": "circle"}],
      "children": [{"name": "Hat", "position": [0, 2, 0], "components": [{"type": "ReuseProbe", "value": 3}]}]}],
    "objects": []})"));
  engine::GameObject* tmpl = ts.scene->FindTemplate("Walker");
  ASSERT_NE(tmpl, nullptr);
  struct Life {
    engine::GameObject* go;
    std::vector<std::string> trace;
    engine::WeakRef<engine::GameObject> ref;
    engine::WeakRef<ReuseProbe> probeRef;
  };
  // Makes a copy, lives it a little (changing what it can), and destroys it.
  auto live = [&](engine::Vec3 at, bool mess) {
    gTrace.clear();
    engine::GameObject* go = ts.scene->Instantiate(tmpl, at, engine::Quat::Identity());
    auto* probe = go->GetComponent<ReuseProbe>();
    ts.Steps(3);
    probe->poked.Raise();
    EXPECT_EQ(probe->pokes, 1);
    EXPECT_EQ(probe->steps(), 3);
    EXPECT_EQ(probe->ticks(), 3);
    EXPECT_EQ(go->transform().position(), at);
    EXPECT_EQ(go->Child("Hat")->transform().position(), at + engine::Vec3(0, 2, 0));
    if (mess) {
      probe->value = 99;
      go->SetName("Renamed");
      go->Child("Hat")->transform().SetLocalPosition({5, 5, 5});
      go->GetComponent<engine::Collider>()->SetEnabled(false);
      go->GetComponent<engine::Rigidbody>()->SetKinematic(true);
    }
    Life life{go, gTrace, go, probe};
    ts.scene->Destroy(go);
    ts.Steps(1);
    EXPECT_FALSE(life.ref);
    EXPECT_FALSE(life.probeRef);
    return life;
  };
  const Life first = live({1, 0, 1}, true);
  const Life second = live({-4, 0, 2}, false);
  if (engine::Scene::KeepsReleasedCopies()) {
    EXPECT_EQ(second.go, first.go) << "the released copy was not reused";
  }
  // Whoever watched the first life still sees it gone.
  EXPECT_FALSE(first.ref);
  EXPECT_FALSE(first.probeRef);
  // Same handlers, same values, nothing left over from the first life.
  const Trace expected{"Awake value=7 steps=0", "Awake value=3 steps=0", "Start subscribers=0",
                       "Start subscribers=0"};
  EXPECT_EQ(first.trace, expected);
  EXPECT_EQ(second.trace, expected);
  // A copy changed in its make-up is not kept.
  gTrace.clear();
  engine::GameObject* changed = ts.scene->Instantiate(tmpl, {0, 0, 0}, engine::Quat::Identity());
  changed->AddComponent<LifeProbe>()->tag = "extra";
  ts.scene->Destroy(changed);
  ts.Steps(1);
  engine::GameObject* next = ts.scene->Instantiate(tmpl, {0, 0, 0}, engine::Quat::Identity());
  EXPECT_EQ(next->components().size(), 3u);
  EXPECT_EQ(next->GetComponent<LifeProbe>(), nullptr);
}

TEST_F(Lifecycle, CopyDestroyedBeforeItsStartNeverStarts) {
  ASSERT_TRUE(ts.Load(R"({
    "templates": [{"name": "Copy", "components": [{"type": "LifeProbe", "tag": "copy"}]}],
    "objects": []})"));
  engine::GameObject* copy = ts.scene->Instantiate(ts.scene->FindTemplate("Copy"), {}, engine::Quat::Identity());
  ts.scene->Destroy(copy);
  ts.Steps(2);
  EXPECT_EQ(Take(), (Trace{"copy:Awake", "copy:OnDestroy"}));
  EXPECT_EQ(ts.scene->ObjectCount(), 0u);
}

// --- Deferred destruction ----------------------------------------------------

TEST(LifecycleDestroy, DestructionWaitsForTheEndOfTheFrame) {
  const Trace wholeFrame = {"V:Fixed",        "K:Fixed",          "V:stepRoutine",
                            "V:Update",       "K:Update",         "V:frameRoutine",
                            "V:secondsRoutine", "V:Late",         "K:Late",
                            "K:OnDestroy",    "V:OnDestroy"};
  struct Case {
    const char* name;
    const char* when;
    const char* targets;
    Trace frame, after;
  };
  const Trace victimGoesOn = {"V:Fixed", "V:stepRoutine", "V:Update", "V:frameRoutine", "V:secondsRoutine",
                              "V:Late"};
  Trace kidOnly = wholeFrame;
  kidOnly.pop_back();
  const Case cases[] = {
      {"in FixedUpdate", "fixed", R"(["Victim"])", wholeFrame, {}},
      {"in Update", "update", R"(["Victim"])", wholeFrame, {}},
      {"twice", "update", R"(["Victim", "Victim"])", wholeFrame, {}},
      {"child, then parent", "fixed", R"(["Victim/Kid", "Victim"])", wholeFrame, {}},
      {"parent, then child", "fixed", R"(["Victim", "Victim/Kid"])", wholeFrame, {}},
      {"child alone", "update", R"(["Victim/Kid"])", kidOnly, victimGoesOn},
  };
  RegisterProbes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    gTrace.clear();
    test::TestScene ts;
    ASSERT_TRUE(ts.Load(std::string(R"({"objects": [
      {"name": "Killer", "components": [{"type": "LifeKiller", "when": ")") +
                        c.when + R"(", "targets": )" + c.targets + R"(}]},
      {"name": "Victim", "components": [{"type": "LifeProbe", "tag": "V", "routines": true}],
       "children": [{"name": "Kid", "components": [{"type": "LifeProbe", "tag": "K"}]}]}]})"));
    ts.Steps(1);
    Take();
    const size_t routinesBefore = ts.scene->scheduler().LiveCount();
    const bool victimGone = c.after.empty();

    ts.Steps(1);  // the killer acts in this frame
    const LifeKiller* killer = ts.Get<LifeKiller>("Killer");
    EXPECT_EQ(Take(), c.frame);
    // Right after Destroy the object is still there, but no longer found by path.
    EXPECT_FALSE(killer->foundByPath);
    EXPECT_TRUE(killer->componentReachable);
    EXPECT_TRUE(killer->weakAlive);
    EXPECT_TRUE(killer->pending);
    // Scene-wide searches skip it at once, children included.
    EXPECT_EQ(killer->probesFound, victimGone ? 0u : 1u);
    for (const auto& ref : killer->refs) EXPECT_FALSE(ref);

    ts.Steps(1);
    EXPECT_EQ(Take(), c.after);
    EXPECT_EQ(ts.Find("Victim") == nullptr, victimGone);
    EXPECT_EQ(ts.Find("Victim/Kid"), nullptr);
    EXPECT_EQ(ts.scene->ObjectCount(), victimGone ? 1u : 2u);
    // The victim's routines went with it.
    EXPECT_EQ(ts.scene->scheduler().LiveCount(), victimGone ? routinesBefore - 3 : routinesBefore);
  }
}

// --- Inactive objects --------------------------------------------------------

TEST_F(Lifecycle, ObjectInactiveInTheFileWakesWhenFirstActivated) {
  ASSERT_TRUE(ts.Load(R"({"objects": [
    {"name": "Off", "active": false, "components": [{"type": "LifeProbe", "tag": "off"}],
     "children": [{"name": "Kid", "components": [{"type": "LifeProbe", "tag": "kid"}]}]}]})"));
  engine::GameObject* off = ts.Find("Off");
  engine::GameObject* kid = ts.Find("Off/Kid");
  ASSERT_TRUE(off && kid);
  EXPECT_TRUE(kid->activeSelf());
  EXPECT_FALSE(kid->activeInHierarchy());
  ts.Steps(3);
  EXPECT_EQ(Take(), Trace{});

  off->SetActive(true);
  EXPECT_TRUE(kid->activeInHierarchy());
  EXPECT_EQ(Take(), (Trace{"off:Awake", "kid:Awake"}));
  ts.Steps(1);
  EXPECT_EQ(Take(), (Trace{"off:Start", "kid:Start", "off:Fixed", "kid:Fixed", "off:Update", "kid:Update",
                           "off:Late", "kid:Late"}));
}

TEST_F(Lifecycle, DeactivatedParentSilencesChildrenButNotRoutines) {
  ASSERT_TRUE(ts.Load(R"({"objects": [
    {"name": "P", "components": [{"type": "LifeProbe", "tag": "P", "routines": true}],
     "children": [{"name": "Kid", "components": [{"type": "LifeProbe", "tag": "kid"}]}]}]})"));
  ts.Steps(1);
  Take();
  engine::GameObject* kid = ts.Find("P/Kid");

  ts.Find("P")->SetActive(false);
  EXPECT_TRUE(kid->activeSelf());
  EXPECT_FALSE(kid->activeInHierarchy());
  ts.Steps(2);
  // Handlers stop; the routines go on (documented: they are not tied to the active flag).
  EXPECT_EQ(Take(), (Trace{"P:stepRoutine", "P:frameRoutine", "P:secondsRoutine", "P:stepRoutine",
                           "P:frameRoutine", "P:secondsRoutine"}));

  ts.Find("P")->SetActive(true);
  ts.Steps(1);
  // No second Awake or Start.
  EXPECT_EQ(Take(), (Trace{"P:Fixed", "kid:Fixed", "P:stepRoutine", "P:Update", "kid:Update", "P:frameRoutine",
                           "P:secondsRoutine", "P:Late", "kid:Late"}));
}

TEST_F(Lifecycle, StartWaitsWhileTheObjectIsSwitchedOff) {
  ASSERT_TRUE(ts.Load(R"({"objects": [{"name": "A", "components": [{"type": "LifeProbe", "tag": "A"}]}]})"));
  EXPECT_EQ(Take(), Trace{"A:Awake"});
  engine::GameObject* a = ts.Find("A");
  a->SetActive(false);  // between its Awake and its Start
  ts.Steps(2);
  EXPECT_EQ(Take(), Trace{});

  a->SetActive(true);
  EXPECT_EQ(Take(), Trace{});
  ts.Steps(1);
  EXPECT_EQ(Take(), (Trace{"A:Start", "A:Fixed", "A:Update", "A:Late"}));
}

// Starts held back by a switched-off object come in the order the components
// woke, whatever order the objects are switched on in; one switched on by a
// Start handler starts in the same pass if it woke later, else in the next.
TEST_F(Lifecycle, HeldBackStartsComeInWakingOrder) {
  ASSERT_TRUE(ts.Load(R"({"objects": [
    {"name": "Z", "components": [{"type": "LifeProbe", "tag": "Z"}]},
    {"name": "A", "components": [{"type": "LifeProbe", "tag": "A"}, {"type": "LifeSwitch", "target": "C"}]},
    {"name": "B", "components": [{"type": "LifeProbe", "tag": "B"}]},
    {"name": "C", "components": [{"type": "LifeProbe", "tag": "C"}, {"type": "LifeSwitch", "target": "Z"}]},
    {"name": "D", "components": [{"type": "LifeProbe", "tag": "D"}]},
    {"name": "E", "components": [{"type": "LifeProbe", "tag": "E"}]}]})"));
  EXPECT_EQ(Take(), (Trace{"Z:Awake", "A:Awake", "B:Awake", "C:Awake", "D:Awake", "E:Awake"}));
  for (const char* name : {"Z", "A", "B", "C", "D", "E"}) ts.Find(name)->SetActive(false);
  ts.Steps(2);
  EXPECT_EQ(Take(), Trace{});

  // Switched on last first: they still start in waking order.
  ts.Find("D")->SetActive(true);
  ts.Find("B")->SetActive(true);
  ts.Steps(1);
  EXPECT_EQ(Take(), (Trace{"B:Start", "D:Start", "B:Fixed", "D:Fixed", "B:Update", "D:Update", "B:Late", "D:Late"}));

  // A switches on C (woken later: same pass), and C switches on Z (woken
  // earlier: the pass after the physics step).
  ts.Find("A")->SetActive(true);
  ts.Steps(1);
  EXPECT_EQ(Take(), (Trace{"A:Start", "C:Start", "B:Fixed", "D:Fixed", "A:Fixed", "C:Fixed", "Z:Start", "B:Update",
                           "D:Update", "A:Update", "C:Update", "Z:Update", "B:Late", "D:Late", "A:Late", "C:Late",
                           "Z:Late"}));

  // Switched on and off again before the next pass: it goes on waiting.
  ts.Find("E")->SetActive(true);
  ts.Find("E")->SetActive(false);
  ts.Steps(1);
  for (const std::string& line : Take()) EXPECT_EQ(line.find("E:"), std::string::npos) << line;
  ts.Find("E")->SetActive(true);
  ts.Steps(1);
  const Trace t = Take();
  ASSERT_FALSE(t.empty());
  EXPECT_EQ(t.front(), "E:Start");
}

// A component that skips its LateUpdate until its object's children change is
// called again by any change to them (one made, destroyed, moved in or out,
// switched on or off), including one made earlier in the same walk of
// LateUpdate handlers; a change later in the walk wakes it in the next frame.
// Changes anywhere else leave it asleep; its neighbours run as before.
TEST_F(Lifecycle, LateUpdateSkippedUntilTheChildrenChange) {
  struct Case {
    const char* name;
    bool flipperFirst;
    Trace flipFrame, nextFrame;
  };
  const Case cases[] = {
      {"change earlier in the walk", true, {"F:Flip", "S:Late", "P:Late"}, {"F:Flip", "S:Late", "P:Late"}},
      {"change later in the walk", false, {"F:Flip", "P:Late"}, {"S:Late", "F:Flip", "P:Late"}},
  };
  // The late walk's entries in the trace.
  const auto lateOnly = [](Trace t) {
    t.erase(std::remove_if(t.begin(), t.end(),
                           [](const std::string& l) { return l.find(":Late") == std::string::npos && l != "F:Flip"; }),
            t.end());
    return t;
  };
  const auto sleeperCalls = [](const Trace& t) { return std::count(t.begin(), t.end(), "S:Late"); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestScene s;
    const std::string flipper = R"({"name": "F", "components": [{"type": "LateFlipper", "target": "S/C"}]})";
    const std::string sleeper =
        R"({"name": "S", "components": [{"type": "LateSleeper", "tag": "S"}], "children": [{"name": "C"}]})";
    ASSERT_TRUE(s.Load(R"({"objects": [)" + (c.flipperFirst ? flipper + "," + sleeper : sleeper + "," + flipper) +
                       R"(, {"name": "P", "components": [{"type": "LifeProbe", "tag": "P"}]}, {"name": "X"}]})"));
    auto* flip = s.Find("F")->GetComponent<LateFlipper>();
    s.Steps(1);
    EXPECT_EQ(sleeperCalls(Take()), 1);
    s.Steps(2);
    EXPECT_EQ(sleeperCalls(Take()), 0);
    engine::Transform& sleeping = s.Find("S")->transform();
    struct Change {
      const char* name;
      std::function<void()> run;
      int first, second;  // calls in the frame after it, and in the one after that
    };
    const Change changes[] = {
        {"elsewhere: switched off", [&] { s.Find("X")->SetActive(false); }, 0, 0},
        {"elsewhere: made under another", [&] { s.scene->CreateObject("Z", s.Find("P")); }, 0, 0},
        {"elsewhere: moved", [&] { s.Find("P/Z")->transform().SetParent(&s.Find("X")->transform()); }, 0, 0},
        {"made under it", [&] { s.scene->CreateObject("Y", s.Find("S")); }, 1, 0},
        {"below a child: made", [&] { s.scene->CreateObject("G", s.Find("S/Y")); }, 0, 0},
        {"switched off", [&] { s.Find("S/Y")->SetActive(false); }, 1, 0},
        {"switched off again", [&] { s.Find("S/Y")->SetActive(false); }, 0, 0},
        {"switched on", [&] { s.Find("S/Y")->SetActive(true); }, 1, 0},
        {"moved out", [&] { s.Find("S/Y")->transform().SetParent(&s.Find("X")->transform()); }, 1, 0},
        {"moved in", [&] { s.Find("X/Y")->transform().SetParent(&sleeping); }, 1, 0},
        // A destruction takes effect at the end of its frame.
        {"destroyed", [&] { s.scene->Destroy(s.Find("S/Y")); }, 0, 1},
    };
    for (const Change& ch : changes) {
      SCOPED_TRACE(ch.name);
      ch.run();
      s.Steps(1);
      EXPECT_EQ(sleeperCalls(Take()), ch.first);
      s.Steps(1);
      EXPECT_EQ(sleeperCalls(Take()), ch.second);
    }
    flip->flip = true;
    s.Steps(1);
    EXPECT_EQ(lateOnly(Take()), c.flipFrame);
    s.Steps(1);
    EXPECT_EQ(lateOnly(Take()), c.nextFrame);
  }
}

// Many sleepers, over more than one word of a list's bits (the late walk's,
// woken by a change among their children; the physics step's, woken by a
// call): the woken ones run, in list order, and no others; the same after
// most of them are gone and the list has closed its gaps.
TEST_F(Lifecycle, ManySleepersWakeInListOrder) {
  struct Case {
    const char* name;
    const char* type;
    const char* children;
    const char* handler;
    void (*wake)(test::TestScene&, const std::string& object);
  } cases[] = {
      {"late walk, a child switched", "LateSleeper", R"(, "children": [{"name": "C"}])", ":Late",
       [](test::TestScene& t, const std::string& object) {
         engine::GameObject* child = t.Find(object + "/C");
         child->SetActive(!child->activeSelf());
       }},
      {"physics step, woken", "FixedSleeper", "", ":Fixed",
       [](test::TestScene& t, const std::string& object) {
         t.Find(object)->GetComponent<FixedSleeper>()->WakeFixedUpdate();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr int kCount = 150;
    test::TestScene t;
    std::string objects;
    for (int i = 0; i < kCount; ++i)
      objects += (i ? "," : "") + std::string(R"({"name": "S)") + std::to_string(i) + R"(", "components": [{"type": ")" +
                 c.type + R"(", "tag": "S)" + std::to_string(i) + R"("}])" + c.children + "}";
    ASSERT_TRUE(t.Load(R"({"objects": [)" + objects + "]}"));
    const auto wake = [&](std::initializer_list<int> which) {
      for (int i : which) c.wake(t, "S" + std::to_string(i));
      Take();
      t.scene->Frame(0.02f);
      Trace ran;
      for (const std::string& line : Take())
        if (line.find(c.handler) != std::string::npos) ran.push_back(line);
      return ran;
    };
    const auto ran = [&](std::initializer_list<int> which) {
      Trace tr;
      for (int i : which) tr.push_back("S" + std::to_string(i) + c.handler);
      return tr;
    };
    t.scene->Frame(0.02f);
    EXPECT_EQ(Take().size(), size_t{kCount});
    EXPECT_EQ(wake({}), Trace{});
    EXPECT_EQ(wake({149, 0, 64, 63, 128, 127}), ran({0, 63, 64, 127, 128, 149}));
    EXPECT_EQ(wake({}), Trace{});
    // Most go; the list closes its gaps at the end of that frame.
    for (int i = 0; i < kCount; ++i)
      if (i % 10 != 7) t.scene->Destroy(t.Find("S" + std::to_string(i)));
    EXPECT_EQ(wake({}), Trace{});
    EXPECT_EQ(wake({147, 7, 77}), ran({7, 77, 147}));
    EXPECT_EQ(wake({}), Trace{});
    EXPECT_EQ(wake({137, 17}), ran({17, 137}));
  }
}

// A woken FixedUpdate runs in this step if the waker comes before it in the
// walk, else in the next; one woken between steps runs in the next.
TEST_F(Lifecycle, FixedUpdateSkippedUntilWoken) {
  struct Case {
    const char* name;
    bool wakerFirst;
    Trace wakeStep, nextStep;
  };
  const Case cases[] = {
      {"woken earlier in the walk", true, {"W:Wake", "S:Fixed"}, {"W:Wake", "S:Fixed"}},
      {"woken later in the walk", false, {"W:Wake"}, {"S:Fixed", "W:Wake"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestScene s;
    const std::string waker = R"({"name": "W", "components": [{"type": "FixedWaker", "target": "S"}]})";
    const std::string sleeper = R"({"name": "S", "components": [{"type": "FixedSleeper", "tag": "S"}]})";
    ASSERT_TRUE(s.Load(R"({"objects": [)" + (c.wakerFirst ? waker + "," + sleeper : sleeper + "," + waker) + "]}"));
    const auto fixedOnly = [](Trace t) {
      t.erase(std::remove_if(t.begin(), t.end(),
                             [](const std::string& l) { return l != "W:Wake" && l != "S:Fixed"; }),
              t.end());
      return t;
    };
    s.Steps(1);
    EXPECT_EQ(fixedOnly(Take()), Trace{"S:Fixed"});
    s.Steps(3);
    EXPECT_EQ(fixedOnly(Take()), Trace{});
    auto* asleep = s.Find("S")->GetComponent<FixedSleeper>();
    asleep->WakeFixedUpdate();  // between steps
    s.Steps(1);
    EXPECT_EQ(fixedOnly(Take()), Trace{"S:Fixed"});
    s.Steps(1);
    EXPECT_EQ(fixedOnly(Take()), Trace{});
    // Woken while its object is off: it runs once the object is back.
    s.Find("S")->SetActive(false);
    asleep->WakeFixedUpdate();
    s.Steps(2);
    EXPECT_EQ(fixedOnly(Take()), Trace{});
    s.Find("S")->SetActive(true);
    s.Steps(1);
    EXPECT_EQ(fixedOnly(Take()), Trace{"S:Fixed"});
    s.Find("W")->GetComponent<FixedWaker>()->wake = true;
    s.Steps(1);
    EXPECT_EQ(fixedOnly(Take()), c.wakeStep);
    s.Steps(1);
    EXPECT_EQ(fixedOnly(Take()), c.nextStep);
  }
}

}  // namespace lifecycle_test
