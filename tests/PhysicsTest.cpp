// Physics on the ground plane: moves against walls, contacts, queries, activity.
#include <gtest/gtest.h>

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/Box2DPrivate.h"
#include "engine/Collider.h"
#include "engine/ComponentRegistry.h"
#include "engine/Physics.h"
#include "engine/Random.h"
#include "engine/Rigidbody.h"
#include "tests/TestScene.h"

namespace physics_test {

using engine::Collider;
using engine::GameObject;
using engine::Rigidbody;
using engine::Vec3;

// Moves its body by `move` units per second with MovePosition, as the player does.
class PhysMover : public engine::Component {
  SR_COMPONENT(PhysMover)

 public:
  // May be null, and then no moves are asked for. The rest test relies on that, since a zero move
  // still calls MovePosition in each fixed step.
  Rigidbody* rb = nullptr;
  Vec3 move{};
  void Fields(engine::FieldVisitor& v) override {
    v("rb", rb);
    v("move", move);
  }
  void FixedUpdate() override {
    // The target is worked out from where the body is now, so a wall that held it back is not made
    // up for later. At 5 units a second and a step of 0.02 s it lies 0.1 ahead.
    if (rb) rb->MovePosition(rb->position() + move * scene().time().fixedDeltaTime());
  }
};

// The names are copied as strings, so a record can still be read after a handler has destroyed the
// object it speaks of.
struct ContactRecord {
  std::string self;
  std::string kind;
  std::string other;
  bool worldLocked;
};
// Shared by the probes of whichever scene is running. The fixture empties it once per test, so a
// test that loads several scenes has to empty it again before each of them.
std::vector<ContactRecord> g_contacts;

// Notes every contact it hears of and, on a trigger enter, does what it is told:
// the kind of thing game handlers do, which Box2D forbids inside its callbacks.
class ContactProbe : public engine::Component {
  SR_COMPONENT(ContactProbe)

 public:
  // The order matters: the names listed in Fields stand in the same order as these values, so a
  // new action needs its name at the same place there.
  enum class Action { None, DisableSelf, DisableOther, DestroySelf, DestroyOther, DeactivateOther, Spawn };
  Action onEnter = Action::None;
  void Fields(engine::FieldVisitor& v) override {
    v.Enum("onEnter", onEnter,
           {"none", "disableSelf", "disableOther", "destroySelf", "destroyOther", "deactivateOther", "spawn"});
  }
  void OnTriggerEnter(Collider& other) override {
    // Noted before the action runs, so the log has the enter even when the action then removes one
    // of the two objects.
    Note("enter", other);
    switch (onEnter) {
      case Action::None: break;
      case Action::DisableSelf: GetComponent<Collider>()->SetEnabled(false); break;
      case Action::DisableOther: other.SetEnabled(false); break;
      case Action::DestroySelf: scene().Destroy(gameObject()); break;
      case Action::DestroyOther: scene().Destroy(other.gameObject()); break;
      case Action::DeactivateOther: other.gameObject()->SetActive(false); break;
      case Action::Spawn: {
        // A new body inside this trigger (clear of the one that came in), made from the handler.
        GameObject* go = scene().CreateObject("Spawned");
        // With the zone at (0, 0, 3) this is (1, 0, 3). The default collider is one unit wide and
        // so spans x 0.5 to 1.5, inside the zone's edge at 1.5 and clear of the body, whose radius
        // is 0.25 around x = 0.
        go->transform().SetPosition(transform().position() + Vec3(1, 0, 0));
        go->AddComponent<Rigidbody>();
        go->AddComponent<Collider>();
        go->AddComponent<ContactProbe>();
        break;
      }
    }
    // The action is good for one enter. Otherwise Spawn would run again when the spawned object
    // itself enters the zone, and so on without end.
    onEnter = Action::None;
  }
  void OnTriggerExit(Collider& other) override { Note("exit", other); }
  void OnCollisionEnter(Collider& other) override { Note("collide", other); }

 private:
  void Note(const char* kind, Collider& other) {
    // The lock is read while the handler runs, because it tells whether the handler was called
    // from inside Box2D's step. Looking at it after the step would show nothing.
    g_contacts.push_back(
        {gameObject()->name(), kind, other.gameObject()->name(), scene().physics().world().IsLocked()});
  }
};

class PhysicsTest : public ::testing::Test {
 protected:
  PhysicsTest() {
    // The types must be known before a scene is loaded, since the JSON names them by type. The
    // constructor runs anew for each test, so registering a type again has to be harmless.
    engine::ComponentRegistry::Global().Register<PhysMover>();
    engine::ComponentRegistry::Global().Register<ContactProbe>();
    g_contacts.clear();
  }
  engine::Physics& physics() { return ts.scene->physics(); }
  Vec3 Pos(const char* path) { return ts.Find(path)->transform().position(); }
  std::vector<std::string> ContactLines() const {
    std::vector<std::string> out;
    // Lines stay in the order the handlers ran. Tests that care about who hears first compare them
    // as they are, and the one that does not sorts its copy.
    for (const ContactRecord& r : g_contacts) out.push_back(r.self + " " + r.kind + " " + r.other);
    return out;
  }
  std::vector<std::string> Overlapping(Vec3 at, float radius, engine::LayerMask mask) {
    std::vector<Collider*> hits;
    physics().OverlapSphere(at, radius, mask, hits);
    std::vector<std::string> names;
    for (Collider* c : hits) names.push_back(c->gameObject()->name());
    // Sorting makes the result independent of the order in which the query finds things.
    // Duplicates are kept, so a collider reported twice makes the comparison fail.
    std::sort(names.begin(), names.end());
    return names;
  }
  static engine::LayerMask All() { return {~0u}; }
  test::TestScene ts;
};

// A round body at the origin moving along +x at `speed`, and a wall whose near face is at x = 2.5.
std::string WallScene(float speed, Vec3 direction, float wallThickness) {
  // The speed is measured along the direction, not per axis: 5 along (1, 0, 1) becomes about 3.54
  // on x and 3.54 on z.
  Vec3 v = direction.Normalized() * speed;
  char buf[1024];
  // The wall's centre is set half its thickness beyond 2.5, so the near face stays put: thickness
  // 0.2 gives a centre at 2.6. The body's radius of 0.5 then has to stop its centre at x = 2.
  std::snprintf(buf, sizeof buf, R"json({
    "objects": [
      {"name": "Wall", "position": [%g, 0, 0], "components": [{"type": "Collider", "size": [%g, 1, 40]}]},
      {"name": "Body", "components": [{"type": "Rigidbody"},
        {"type": "Collider", "shape": "circle", "radius": 0.5},
        {"type": "PhysMover", "rb": ".", "move": [%g, 0, %g]}]}
    ]})json",
                2.5 + wallThickness / 2, wallThickness, v.x, v.z);
  return buf;
}

TEST_F(PhysicsTest, MovePositionIsExactInOpenSpace) {
  ASSERT_TRUE(ts.Load(R"json({"objects": [{"name": "Body", "position": [1, 3, -2],
    "components": [{"type": "Rigidbody"}, {"type": "Collider", "shape": "circle", "radius": 0.5},
                   {"type": "PhysMover", "rb": ".", "move": [4, 0, -3]}]}]})json"));
  const float dt = ts.scene->time().fixedDeltaTime();
  // The expected place is worked out from the start for each i, not from the previous step, so
  // small errors that add up show. After 50 steps of 0.02 s it is x = 5, z = -5.
  for (int i = 1; i <= 50; ++i) {
    ts.Steps(1);
    Vec3 p = Pos("Body");
    ASSERT_NEAR(p.x, 1.0f + 4.0f * dt * i, 1e-4f) << "step " << i;
    ASSERT_NEAR(p.z, -2.0f - 3.0f * dt * i, 1e-4f) << "step " << i;
    ASSERT_EQ(p.y, 3.0f);  // heights are the transform's own
  }
  // A move is not a push: with no more moves the body stays put.
  ts.Get<PhysMover>("Body")->move = {};
  Vec3 before = Pos("Body");
  ts.Steps(10);
  // MovePosition may use a velocity to get there within the step, and this checks that none of it
  // is left over afterwards.
  EXPECT_NEAR(Distance(Pos("Body"), before), 0.0f, 1e-5f);
}

struct WallCase {
  float speed;
  float thickness;
};

TEST_F(PhysicsTest, WallStopsMoveTouchingNeverBeyond) {
  // The last two bodies go further in one step than the wall is thick: 40 units a second is 0.8 a
  // step against 0.2, and 90 is 1.8 against 0.1. Testing just the end position of a move would let
  // them through.
  const WallCase cases[] = {{5.0f, 1.0f}, {40.0f, 0.2f}, {90.0f, 0.1f}};
  for (const WallCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "speed " << c.speed << " wall " << c.thickness);
    test::TestScene scene;
    ASSERT_TRUE(scene.Load(WallScene(c.speed, {1, 0, 0}, c.thickness)));
    for (int i = 0; i < 150; ++i) {
      scene.Steps(1);
      // Checked after each step, since a body that went in and was pushed out again would still
      // end up at the right place.
      ASSERT_LE(scene.Find("Body")->transform().position().x, 2.0f + 1e-4f) << "step " << i;
    }
    EXPECT_NEAR(scene.Find("Body")->transform().position().x, 2.0f, 0.01f);
    // The wall has no Rigidbody and must not give way at all, so its position is compared exactly.
    EXPECT_EQ(scene.Find("Wall")->transform().position().x, 2.5f + c.thickness / 2);
  }
}

TEST_F(PhysicsTest, DiagonalMoveSlidesAlongWall) {
  const float speed = 5.0f;
  ASSERT_TRUE(ts.Load(WallScene(speed, {1, 0, 1}, 1.0f)));
  const float dt = ts.scene->time().fixedDeltaTime();
  // The move along z in one step: 5 * 0.02 / 1.414 = 0.0707. The same length on x means 2 /
  // 0.0707, or about 28 steps, to reach the wall.
  const float along = speed * dt / std::sqrt(2.0f);
  ts.Steps(60);  // reaches the wall after about 28 steps
  Vec3 prev = Pos("Body");
  EXPECT_NEAR(prev.x, 2.0f, 0.01f);
  for (int i = 0; i < 20; ++i) {
    // By the end the body has gone about 5.7 along z, well short of the wall's end at 20, so it
    // slides on the flat face throughout.
    ts.Steps(1);
    Vec3 p = Pos("Body");
    ASSERT_LE(p.x, 2.0f + 1e-4f);
    ASSERT_NEAR(p.z - prev.z, along, along * 0.05f) << "step " << i;  // frictionless: full speed along it
    prev = p;
  }
}

struct PassCase {
  const char* what;
  const char* collider;  // the moving body's collider fields
};

// Each body crosses the whole trigger volume along z.
TEST_F(PhysicsTest, TriggerEnterAndExitOncePerPairTriggerFirst) {
  // The strings are pieces of JSON put inside the Collider's braces. The lengthwise capsule is
  // there because its fixtures cross the border at different times, yet enter and exit must be
  // told once per pair of colliders.
  const PassCase cases[] = {
      {"circle", R"("shape": "circle", "radius": 0.25)"},
      {"box", R"("shape": "box", "size": [0.5, 1, 0.5])"},
      {"capsule along z (three fixtures)", R"("shape": "capsule", "direction": "z", "radius": 0.25, "height": 2)"},
      {"capsule along x", R"("shape": "capsule", "direction": "x", "radius": 0.25, "height": 1.5)"},
  };
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_contacts.clear();
    test::TestScene scene;
    ASSERT_TRUE(scene.Load(std::string(R"json({"objects": [
      {"name": "Zone", "position": [0, 0, 3], "components": [
        {"type": "Collider", "size": [3, 1, 3], "isTrigger": true}, {"type": "ContactProbe"}]},
      {"name": "Body", "components": [{"type": "Rigidbody"}, {"type": "Collider", )json") +
                           c.collider + R"json(},
        {"type": "ContactProbe"}, {"type": "PhysMover", "rb": ".", "move": [0, 0, 5]}]}]})json"));
    // The body's front reaches the zone at z = 1.5 after about 12 steps.
    scene.Steps(20);
    // The trigger hears of the contact before the body that entered, so the order of the lines is
    // part of the expectation. At 0.1 a step the body's centre is at z = 2 here, inside the zone
    // and not yet leaving.
    ASSERT_EQ(ContactLines(), (std::vector<std::string>{"Zone enter Body", "Body enter Zone"}));
    scene.Steps(60);  // well past z = 4.5
    // After 80 steps the centre is at about z = 8. Even the long capsule, which reaches 1 back
    // from it, has left the zone by then.
    EXPECT_EQ(ContactLines(), (std::vector<std::string>{"Zone enter Body", "Body enter Zone", "Zone exit Body",
                                                        "Body exit Zone"}));
    for (const ContactRecord& r : g_contacts) EXPECT_FALSE(r.worldLocked) << r.self << " " << r.kind;
    EXPECT_GT(scene.Find("Body")->transform().position().z, 6.0f);  // a trigger does not block
  }
}

struct HandlerCase {
  const char* action;
  // What the log holds once the body has passed the zone.
  std::vector<std::string> lines;
  bool bodyExists;
};

// Handlers that change the physics world run after the step, where Box2D allows it.
TEST_F(PhysicsTest, TriggerHandlersMayChangeTheWorld) {
  // Both sides hear the enter even when the first handler disables, destroys or deactivates one of
  // them. After that no exit is reported, because the pair ended by removal and not by moving
  // apart. The spawned object stands still in the zone, so it has no exit either.
  const HandlerCase cases[] = {
      {"none", {"Zone enter Body", "Body enter Zone", "Zone exit Body", "Body exit Zone"}, true},
      {"disableSelf", {"Zone enter Body", "Body enter Zone"}, true},
      {"disableOther", {"Zone enter Body", "Body enter Zone"}, true},
      {"destroySelf", {"Zone enter Body", "Body enter Zone"}, true},
      {"destroyOther", {"Zone enter Body", "Body enter Zone"}, false},
      {"deactivateOther", {"Zone enter Body", "Body enter Zone"}, true},
      {"spawn",
       {"Zone enter Body", "Body enter Zone", "Zone enter Spawned", "Spawned enter Zone", "Zone exit Body",
        "Body exit Zone"},
       true},
  };
  for (const HandlerCase& c : cases) {
    SCOPED_TRACE(c.action);
    // This has to come before the scene is loaded, as loading or the first steps may already bring
    // contacts that belong to this case.
    g_contacts.clear();
    test::TestScene scene;
    ASSERT_TRUE(scene.Load(std::string(R"json({"objects": [
      {"name": "Zone", "position": [0, 0, 3], "components": [
        {"type": "Collider", "size": [3, 1, 3], "isTrigger": true}, {"type": "ContactProbe", "onEnter": ")json") +
                           c.action + R"json("}]},
      {"name": "Body", "components": [{"type": "Rigidbody"}, {"type": "Collider", "shape": "circle", "radius": 0.25},
        {"type": "ContactProbe"}, {"type": "PhysMover", "rb": ".", "move": [0, 0, 5]}]}]})json"));
    scene.Steps(80);
    EXPECT_EQ(ContactLines(), c.lines);
    // A deactivated body is still found by name, so just destroyOther makes the lookup return
    // null.
    EXPECT_EQ(scene.Find("Body") != nullptr, c.bodyExists);
    for (const ContactRecord& r : g_contacts) EXPECT_FALSE(r.worldLocked) << r.self << " " << r.kind;
  }
}

// A body left alone sleeps in Box2D; anything that changes it wakes it first,
// so that it moves, is pushed and meets triggers as an awake body would.
TEST_F(PhysicsTest, RestingBodyWakesForWhatChangesIt) {
  struct Case {
    const char* what;
    float startZ;  // the zone spans z 2.5 to 5.5
    // Runs once the sleeper is known to be at rest. An action may step the scene itself when it
    // needs the world to notice a change in between; the steps given below come on top of those.
    std::function<void(test::TestScene&)> act;
    int steps;
    std::function<void(test::TestScene&)> check;
  };
  auto pos = [](test::TestScene& s, const char* name) { return s.Find(name)->transform().position(); };
  // Counts what the zone heard and leaves out the sleeper's own record of the same enter. Enters
  // from before the action count too, so 2 means that a fresh one followed.
  auto entered = [] {
    return std::count_if(g_contacts.begin(), g_contacts.end(),
                         [](const ContactRecord& r) { return r.self == "Zone" && r.kind == "enter"; });
  };
  // In the case with the runner, the gap is 3 - 0.5 - 0.5 = 2, which 5 units a second closes in
  // about 20 steps. The remaining 10 steps push the sleeper, and the check asks for a modest 0.2.
  const Case cases[] = {
      {"moved", 0.0f, [](test::TestScene& s) { s.Get<Rigidbody>("Sleeper")->MovePosition({0.5f, 0, 0.25f}); }, 1,
       [&](test::TestScene& s) {
         EXPECT_NEAR(pos(s, "Sleeper").x, 0.5f, 1e-5f);
         EXPECT_NEAR(pos(s, "Sleeper").z, 0.25f, 1e-5f);
       }},
      {"pushed by the game", 0.0f, [](test::TestScene& s) { s.Get<Rigidbody>("Sleeper")->SetVelocity({0, 0, 5}); }, 30,
       [&](test::TestScene& s) {
         // 5 units a second over 30 steps of 0.02 s is 3. The radius of 0.5 reaches the zone's
         // near face at 2.5 when the centre is at 2, so one enter must have come on the way.
         EXPECT_NEAR(pos(s, "Sleeper").z, 3.0f, 1e-3f);
         EXPECT_EQ(entered(), 1);
       }},
      {"carried off", 0.0f, [](test::TestScene& s) { s.Find("Sleeper")->transform().SetPosition({0, 0, 4}); }, 1,
       [&](test::TestScene&) { EXPECT_EQ(entered(), 1); }},
      {"collider off and on inside a trigger", 4.0f,
       [](test::TestScene& s) {
         s.Get<Collider>("Sleeper")->SetEnabled(false);
         // The step with the collider off lets the contact end, so that switching it on again
         // starts a new one and the zone hears a second enter.
         s.Steps(1);
         s.Get<Collider>("Sleeper")->SetEnabled(true);
       },
       1, [&](test::TestScene&) { EXPECT_EQ(entered(), 2); }},
      {"switched off and on inside a trigger", 4.0f,
       [](test::TestScene& s) {
         s.Find("Sleeper")->SetActive(false);
         s.Steps(1);
         s.Find("Sleeper")->SetActive(true);
       },
       1, [&](test::TestScene&) { EXPECT_EQ(entered(), 2); }},
      {"run into", 0.0f, [](test::TestScene& s) { s.Get<PhysMover>("Runner")->move = {5, 0, 0}; }, 30,
       [&](test::TestScene& s) { EXPECT_GT(pos(s, "Sleeper").x, 0.2f); }},
      {"spun by the game", 0.0f,
       [](test::TestScene& s) {
         // A body with frozen rotation ignores angular velocity, so this has to come first. The
         // check then looks for a negative angle: Box2D's y is the world's z, which makes a
         // positive turn about up run the other way there.
         s.Get<Rigidbody>("Sleeper")->SetFreezeRotation(false);
         s.Get<Rigidbody>("Sleeper")->SetAngularVelocity({0, 90, 0});
       },
       10, [&](test::TestScene& s) { EXPECT_LT(s.Get<Rigidbody>("Sleeper")->body()->GetAngle(), -0.1f); }},
      {"made kinematic", 0.0f, [](test::TestScene& s) { s.Get<Rigidbody>("Sleeper")->SetKinematic(true); }, 1,
       [&](test::TestScene& s) { EXPECT_EQ(s.Get<Rigidbody>("Sleeper")->body()->GetType(), b2_kinematicBody); }},
      {"carried by its parent", 0.0f,
       [](test::TestScene& s) {
         // Its own transform stays as it was: only the parent's changes.
         s.Find("Sleeper")->transform().SetParent(&s.Find("Zone")->transform(), true);
         // Changing the parent keeps the world position but may wake the body. These steps let it
         // settle again, so that the parent's move meets a resting child.
         s.Steps(3);
         s.Find("Zone")->transform().SetPosition({2, 0, 4});
       },
       1,
       [&](test::TestScene& s) {
         // The path now starts with the new parent. The sleeper kept its world position when it
         // was attached, so moving the zone from x = 0 to 2 takes it to x = 2, in Box2D as well as
         // in the transform.
         EXPECT_NEAR(s.Get<Rigidbody>("Zone/Sleeper")->body()->GetPosition().x, 2.0f, 1e-5f);
         EXPECT_NEAR(pos(s, "Zone/Sleeper").x, 2.0f, 1e-5f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_contacts.clear();
    test::TestScene scene;
    char buf[2048];
    std::snprintf(buf, sizeof buf, R"json({"objects": [
      {"name": "Zone", "position": [0, 0, 4], "components": [
        {"type": "Collider", "size": [3, 1, 3], "isTrigger": true}, {"type": "ContactProbe"}]},
      {"name": "Sleeper", "position": [0, 0, %g], "components": [{"type": "Rigidbody"},
        {"type": "Collider", "shape": "circle", "radius": 0.5}, {"type": "ContactProbe"}]},
      {"name": "Runner", "position": [-3, 0, 0], "components": [{"type": "Rigidbody"},
        {"type": "Collider", "shape": "circle", "radius": 0.5}, {"type": "PhysMover", "rb": "."}]}]})json",
                  c.startZ);
    ASSERT_TRUE(scene.Load(buf));
    scene.Steps(3);
    // Both the engine's own idea of rest and Box2D's sleep must hold before the action. With an
    // awake body the checks would pass without any waking having been needed.
    ASSERT_TRUE(scene.Get<Rigidbody>("Sleeper")->resting());
    ASSERT_FALSE(scene.Get<Rigidbody>("Sleeper")->body()->IsAwake());
    // A sleeper that starts at z = 4 stands inside the zone and has already been heard once; one
    // at 0 reaches just 0.5 and has not.
    ASSERT_EQ(entered(), c.startZ > 0.0f ? 1 : 0);
    c.act(scene);
    scene.Steps(c.steps);
    c.check(scene);
  }
}

TEST_F(PhysicsTest, CollisionEnterReachesBothOnce) {
  ASSERT_TRUE(ts.Load(R"json({"objects": [
    {"name": "Wall", "position": [3, 0, 0], "components": [{"type": "Collider"}, {"type": "ContactProbe"}]},
    {"name": "Body", "components": [{"type": "Rigidbody"}, {"type": "Collider", "shape": "circle", "radius": 0.5},
      {"type": "ContactProbe"}, {"type": "PhysMover", "rb": ".", "move": [5, 0, 0]}]}]})json"));
  // The wall's near face is at 2.5, so the centre stops at 2. About 60 more steps of pressing
  // follow, during which a contact that was dropped and made again would add lines.
  ts.Steps(80);  // touches after about 20 steps, then keeps pressing
  std::vector<std::string> lines = ContactLines();
  // Which of the two hears first is left open for collisions, unlike for triggers, so the lines
  // are sorted before comparing.
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"Body collide Wall", "Wall collide Body"}));
}

struct OverlapCase {
  float yaw;  // of a 2 x 2 box at the origin
  Vec3 center;
  float radius;
  bool hit;
};

TEST_F(PhysicsTest, OverlapSphereTestsExactShapes) {
  // The diamond's edge is x + z = 1.414. From (1.3, 1.3) it is (2.6 - 1.414) / 1.414 = 0.84 away,
  // a miss for 0.3; from (0.9, 0.9) it is 0.27, a hit. For the unturned box the corner is what
  // counts: (1.15, 1.15) is 0.21 from it.
  const OverlapCase cases[] = {
      // Turned 45 degrees the box is a diamond with corners 1.414 out along the axes.
      {45, {1.3f, 0, 1.3f}, 0.3f, false},  // inside its bounding box, clear of the shape
      {45, {1.5f, 0, 0}, 0.2f, true},
      {45, {0.9f, 0, 0.9f}, 0.3f, true},
      {0, {1.2f, 0, 1.2f}, 0.25f, false},  // beyond the corner: 0.28 away
      {0, {1.15f, 0, 1.15f}, 0.25f, true},
      {0, {0, 0, 0}, 0.1f, true},  // wholly inside
      {0, {3, 0, 0}, 0.0f, false},
  };
  for (const OverlapCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "yaw " << c.yaw << " at " << c.center.x << "," << c.center.z);
    test::TestScene scene;
    ASSERT_TRUE(scene.Load(R"json({"objects": [{"name": "Box", "rotation": [0, )json" + std::to_string(c.yaw) +
                           R"json(, 0], "components": [{"type": "Collider", "size": [2, 1, 2]}]}]})json"));
    std::vector<Collider*> hits;
    scene.scene->physics().OverlapSphere(c.center, c.radius, All(), hits);
    // Comparing the count and not just whether it is empty also catches a collider that was added
    // twice.
    EXPECT_EQ(hits.size(), c.hit ? 1u : 0u);
  }
}

TEST_F(PhysicsTest, OverlapSphereFiltersLayersEnabledAndDuplicates) {
  ASSERT_TRUE(ts.Load(R"json({"layers": ["Default", "Wall", "Catchable"], "objects": [
    {"name": "Wall", "position": [1, 0, 0], "components": [{"type": "Collider", "layer": "Wall"}]},
    {"name": "Human", "position": [-1, 0, 0], "components": [{"type": "Rigidbody"},
      {"type": "Collider", "shape": "capsule", "direction": "x", "radius": 0.3, "height": 2, "layer": "Catchable"}]},
    {"name": "Off", "position": [0, 0, 1], "components": [{"type": "Collider", "layer": "Catchable", "enabled": false}]}
  ]})json"));
  const engine::LayerMask catchable = physics().GetMask({"Catchable"});
  const engine::LayerMask wall = physics().GetMask({"Wall"});
  // The disabled collider on Off is left out although the mask holds its layer.
  EXPECT_EQ(Overlapping({0, 0, 0}, 3, All()), (std::vector<std::string>{"Human", "Wall"}));
  EXPECT_EQ(Overlapping({0, 0, 0}, 3, catchable), (std::vector<std::string>{"Human"}));  // three fixtures, once
  EXPECT_EQ(Overlapping({0, 0, 0}, 3, wall), (std::vector<std::string>{"Wall"}));
  // A mask without bits matches no layer, so the result is empty rather than unfiltered.
  EXPECT_TRUE(Overlapping({0, 0, 0}, 3, engine::LayerMask{}).empty());

  Collider* off = ts.Get<Collider>("Off");
  off->SetEnabled(true);
  // No step has run since the collider was enabled: a query must see the switch at once. The same
  // goes for switching Human off and on below.
  EXPECT_EQ(Overlapping({0, 0, 0}, 3, catchable), (std::vector<std::string>{"Human", "Off"}));
  Collider* human = ts.Get<Collider>("Human");
  human->SetEnabled(false);
  EXPECT_EQ(Overlapping({0, 0, 0}, 3, catchable), (std::vector<std::string>{"Off"}));
  ts.Steps(2);
  human->SetEnabled(true);
  EXPECT_EQ(Overlapping({0, 0, 0}, 3, catchable), (std::vector<std::string>{"Human", "Off"}));

  // Appends without repeating what this query found.
  std::vector<Collider*> out{off};
  // Off is in the list beforehand and is found again, so it stands there twice, with Human as the
  // third entry. Just the query's own finds are kept free of repeats; what the caller brought is
  // left alone.
  physics().OverlapSphere({0, 0, 0}, 3, catchable, out);
  EXPECT_EQ(out.size(), 3u);
}

struct RayCase {
  const char* what;
  Vec3 origin;
  Vec3 direction;
  float maxDistance;
  std::vector<const char*> layers;
  const char* hit;  // null for none
  float distance;
};

TEST_F(PhysicsTest, RaycastNearestOnMaskedLayers) {
  ASSERT_TRUE(ts.Load(R"json({"layers": ["Default", "Wall", "Other"], "objects": [
    {"name": "Decoy", "position": [1.5, 0, 0], "components": [{"type": "Collider", "layer": "Other"}]},
    {"name": "Near", "position": [3, 0, 0], "components": [{"type": "Collider", "layer": "Wall"}]},
    {"name": "Far", "position": [6, 0, 0], "components": [{"type": "Collider", "layer": "Wall"}]}
  ]})json"));
  // Colliders here are one unit wide, so their near faces are at 1, 2.5 and 5.5. The ray from x =
  // 4 starts beyond Near's far side at 3.5 and meets Far after 1.5. Distance is measured on the
  // ground plane, so a direction with nothing but a vertical part has no ray to cast and misses.
  const RayCase cases[] = {
      {"nearest wall", {0, 1, 0}, {1, 0, 0}, 100, {"Wall"}, "Near", 2.5f},
      {"length of direction does not matter", {0, 1, 0}, {10, 0, 0}, 100, {"Wall"}, "Near", 2.5f},
      {"vertical part ignored", {0, 1, 0}, {1, 5, 0}, 100, {"Wall"}, "Near", 2.5f},
      {"other layer", {0, 1, 0}, {1, 0, 0}, 100, {"Other"}, "Decoy", 1.0f},
      {"both layers", {0, 1, 0}, {1, 0, 0}, 100, {"Wall", "Other"}, "Decoy", 1.0f},
      {"from behind the first wall", {4, 1, 0}, {1, 0, 0}, 100, {"Wall"}, "Far", 1.5f},
      {"too short", {0, 1, 0}, {1, 0, 0}, 2.4f, {"Wall"}, nullptr, 0},
      {"wrong way", {0, 1, 0}, {-1, 0, 0}, 100, {"Wall", "Other"}, nullptr, 0},
      {"no layers", {0, 1, 0}, {1, 0, 0}, 100, {}, nullptr, 0},
      {"zero direction", {0, 1, 0}, {0, 0, 0}, 100, {"Wall"}, nullptr, 0},
      {"straight up", {0, 1, 0}, {0, 1, 0}, 100, {"Wall"}, nullptr, 0},
  };
  for (const RayCase& c : cases) {
    SCOPED_TRACE(c.what);
    engine::LayerMask mask;
    // A layer's number is its bit in the mask. A case without layers leaves the mask as it was
    // made, and that must match nothing.
    for (const char* l : c.layers) mask.bits |= 1u << physics().NameToLayer(l);
    engine::RaycastHit hit;
    bool found = physics().Raycast(c.origin, c.direction, c.maxDistance, mask, &hit);
    ASSERT_EQ(found, c.hit != nullptr);
    if (!found) continue;
    EXPECT_EQ(hit.collider->gameObject()->name(), c.hit);
    EXPECT_NEAR(hit.distance, c.distance, 1e-3f);
    // The cases that hit run along +x, so the point lies the distance further on that axis. Its
    // height is that of the origin, as the plane has none, and the normal faces back at the ray.
    EXPECT_NEAR(hit.point.x, c.origin.x + c.distance, 1e-3f);
    EXPECT_EQ(hit.point.y, c.origin.y);
    EXPECT_NEAR(hit.normal.x, -1.0f, 1e-4f);
  }
}

// Nearest hit through Box2D's whole world, as ray casts were made before walls
// got a grid of their own.
class WholeWorldRay : public b2RayCastCallback {
 public:
  explicit WholeWorldRay(engine::LayerMask mask) : mask_(mask) {}
  // The value returned steers Box2D's search: -1 passes over this fixture and goes on, while the
  // fraction cuts the ray off at this hit, so that what comes later has to be nearer to be
  // reported.
  float ReportFixture(b2Fixture* f, const b2Vec2& point, const b2Vec2&, float fraction) override {
    auto* c = reinterpret_cast<Collider*>(f->GetUserData().pointer);
    if (!c || !c->enabled() || !mask_.Contains(c->layerIndex())) return -1.0f;
    // Fixtures are not reported in order of distance, so the nearest one is kept here.
    if (fraction < best) {
      best = fraction;
      hitPoint = point;
    }
    return fraction;
  }
  // Starts above 1, the largest fraction a hit can have, so best <= 1 after the cast means that
  // something was met.
  float best = 2.0f;
  b2Vec2 hitPoint{0, 0};

 private:
  engine::LayerMask mask_;
};

// The shipped town, crowd and all: rays against its walls find exactly what
// the whole world finds, also when the same rays are cast again, unchanged or
// once a gate has opened or a wall has moved.
TEST_F(PhysicsTest, WallRaysFindExactlyWhatTheWholeWorldFinds) {
  std::ifstream in(std::string(SOULROPE_ASSET_DIR) + "/town.json");
  ASSERT_TRUE(in);
  std::stringstream text;
  text << in.rdbuf();
  ASSERT_TRUE(ts.Load(text.str()));
  ts.Steps(50);
  const engine::LayerMask walls = physics().GetMask({"Wall"});
  const engine::LayerMask wallsAndCrowd = physics().GetMask({"Wall", "Catchable"});
  int hits = 0, rays = 0;
  auto cast = [&](engine::LayerMask mask, const std::string& what) {
    // Seeded afresh for each cast, so the calls below send the very same rays. That is what makes
    // a remembered result from an earlier call show up when the walls have changed.
    engine::Random rnd(7);
    for (int i = 0; i < 1500; ++i) {
      // Braces evaluate their contents from left to right, so x takes the first draw and z the
      // second on any compiler. In a call with parentheses the order would be open.
      const Vec3 origin{rnd.Range(-60.0f, 60.0f), 0.5f, rnd.Range(-60.0f, 60.0f)};
      const float angle = rnd.Range(0.0f, 360.0f) * engine::kDeg2Rad;
      // Some along the axes exactly, as walls run.
      const Vec3 direction = i % 5 == 0 ? Vec3{static_cast<float>(i % 2 ? 1 : -1), 0, 0}
                                        : Vec3{std::sin(angle), 0, std::cos(angle)};
      const float length = rnd.Range(0.5f, 40.0f);
      engine::RaycastHit hit;
      const bool found = physics().Raycast(origin, direction, length, mask, &hit);
      const float len = std::sqrt(direction.x * direction.x + direction.z * direction.z);
      const b2Vec2 p1(origin.x, origin.z);
      // The results are compared bit for bit, so the way the end point is worked out matters:
      // divide by the length first, then multiply. Another order could round differently. The
      // world's z serves as Box2D's y.
      const b2Vec2 p2(origin.x + direction.x / len * length, origin.z + direction.z / len * length);
      WholeWorldRay ref(mask);
      physics().world().RayCast(&ref, p1, p2);
      ++rays;
      ASSERT_EQ(found, ref.best <= 1.0f) << what << ", ray " << i;
      if (!found) continue;
      ++hits;
      // Exact on purpose: a search through a grid may look at fewer fixtures, but must end with
      // the same numbers as a search through the whole world.
      ASSERT_EQ(hit.point.x, ref.hitPoint.x) << what << ", ray " << i;
      ASSERT_EQ(hit.point.z, ref.hitPoint.y) << what << ", ray " << i;
      ASSERT_EQ(hit.distance, ref.best * length) << what << ", ray " << i;
    }
  };
  cast(walls, "walls");
  cast(walls, "walls again");
  // With the crowd's layer in the mask, walls alone cannot give the answer, since a person may
  // stand nearer than the wall behind.
  cast(wallsAndCrowd, "walls and the crowd");
  // A gate opens: its collider goes.
  ts.Find("Town/Gates/GateEast")->GetComponent<Collider>()->SetEnabled(false);
  // No step lies between switching the collider off and this cast, so the rays must heed the
  // switch right away.
  cast(walls, "an open gate");
  // A wall that moves and turns is met where it stands now.
  engine::Transform& gate = ts.Find("Town/Gates/GateNorth")->transform();
  gate.SetPosition(gate.position() + Vec3{3.0f, 0.0f, -2.0f});
  gate.SetRotation(engine::Quat::AngleAxis(30.0f, Vec3::Up()) * gate.rotation());
  // A changed transform reaches the physics world with a step, unlike an enabled flag, so one has
  // to run before the cast.
  ts.Steps(1);
  cast(walls, "a moved wall");
  // Guards against a comparison of misses with misses: of the 7500 rays in the five casts, more
  // than 1875 must have met something.
  EXPECT_GT(hits, rays / 4);
}

// The same ray, cast again after the walls changed (or did not), meets them
// as they stand now.
TEST_F(PhysicsTest, RayCastAgainMeetsTheWallsAsTheyAreNow) {
  struct Case {
    const char* what;
    std::function<void(test::TestScene&)> change;
    const char* hit;  // null for none
    float distance;
  };
  // The ray starts at x = 0, so the distances are those of the near faces: 2.5 for a wall at 3,
  // 5.5 at 6, and 1.5 once Near has come to 2. Moved to z = 4, Near spans 3.5 to 4.5 and is off
  // the ray.
  const Case cases[] = {
      {"nothing changed", [](test::TestScene&) {}, "Near", 2.5f},
      {"the near wall switched off",
       [](test::TestScene& s) { s.Find("Near")->GetComponent<Collider>()->SetEnabled(false); }, "Far", 5.5f},
      {"switched off and on again",
       [](test::TestScene& s) {
         s.Find("Near")->GetComponent<Collider>()->SetEnabled(false);
         s.Steps(1);
         s.Find("Near")->GetComponent<Collider>()->SetEnabled(true);
       },
       "Near", 2.5f},
      {"the near wall's object switched off", [](test::TestScene& s) { s.Find("Near")->SetActive(false); }, "Far", 5.5f},
      {"the near wall destroyed", [](test::TestScene& s) { s.scene->Destroy(s.Find("Near")); }, "Far", 5.5f},
      {"the near wall moved closer",
       [](test::TestScene& s) { s.Find("Near")->transform().SetPosition({2, 0, 0}); }, "Near", 1.5f},
      {"the near wall moved out of the way",
       [](test::TestScene& s) { s.Find("Near")->transform().SetPosition({3, 0, 4}); }, "Far", 5.5f},
      {"every wall gone",
       [](test::TestScene& s) {
         s.scene->Destroy(s.Find("Near"));
         s.scene->Destroy(s.Find("Far"));
       },
       nullptr, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestScene s;
    ASSERT_TRUE(s.Load(R"json({"layers": ["Default", "Wall"], "objects": [
      {"name": "Near", "position": [3, 0, 0], "components": [{"type": "Collider", "layer": "Wall"}]},
      {"name": "Far", "position": [6, 0, 0], "components": [{"type": "Collider", "layer": "Wall"}]}
    ]})json"));
    const engine::LayerMask walls = s.scene->physics().GetMask({"Wall"});
    engine::RaycastHit hit;
    // This first cast gives any stored result the chance to exist. Without it the ray after the
    // change would be a new one, and nothing stale could be noticed.
    ASSERT_TRUE(s.scene->physics().Raycast({0, 1, 0}, {1, 0, 0}, 20, walls, &hit));
    ASSERT_EQ(hit.collider->gameObject()->name(), "Near");
    c.change(s);
    s.Steps(1);
    const bool found = s.scene->physics().Raycast({0, 1, 0}, {1, 0, 0}, 20, walls, &hit);
    ASSERT_EQ(found, c.hit != nullptr);
    if (!found) continue;
    EXPECT_EQ(hit.collider->gameObject()->name(), c.hit);
    EXPECT_NEAR(hit.distance, c.distance, 1e-4f);
    EXPECT_NEAR(hit.point.x, c.distance, 1e-4f);
  }
}

// A body switched on after the start (or again) walks where it is sent, from
// where its object was put while it was off; a move asked of it while off is
// forgotten.
TEST_F(PhysicsTest, BodySwitchedOnWalksFromWhereItWasPut) {
  for (const bool activeAtStart : {false, true}) {
    SCOPED_TRACE(activeAtStart ? "switched off and on" : "off from the start");
    test::TestScene scene;
    char buf[512];
    // The active flag goes into the JSON as a word. Off from the start and switched off later are
    // separate cases because in the first one the body has not been active before.
    std::snprintf(buf, sizeof buf, R"json({"objects": [{"name": "Walker", "active": %s, "components": [
        {"type": "Rigidbody"}, {"type": "Collider", "shape": "circle", "radius": 0.5},
        {"type": "PhysMover", "rb": ".", "move": [2, 0, 0]}]}]})json",
                  activeAtStart ? "true" : "false");
    ASSERT_TRUE(scene.Load(buf));
    engine::GameObject* walker = scene.Find("Walker");
    scene.Steps(3);
    walker->SetActive(false);
    scene.Steps(3);
    walker->transform().SetPosition({1, 0, 3});
    // Asked for while the object is off, so it must be dropped. Were it kept, the walker would
    // head for x = 10 when switched on, instead of starting at x = 1.
    scene.Get<Rigidbody>("Walker")->MovePosition({10, 0, 0});
    scene.Steps(3);
    walker->SetActive(true);
    const int steps = 30;
    scene.Steps(steps);
    const float dt = scene.scene->time().fixedDeltaTime();
    // Counted from where it was put, not from where it had walked before: 1 + 2 * 0.02 * 30 = 2.2.
    EXPECT_NEAR(walker->transform().position().x, 1.0f + 2.0f * dt * steps, 1e-3f);
    EXPECT_NEAR(walker->transform().position().z, 3.0f, 1e-5f);
    EXPECT_NEAR(scene.Get<Rigidbody>("Walker")->body()->GetPosition().x, walker->transform().position().x, 1e-6f);
  }
}

TEST_F(PhysicsTest, KinematicBodyIsNotPushed) {
  // The masses are chosen against the expected result: the post is ten thousand times lighter than
  // the body that runs into it, so if mass had a say it would be thrown aside.
  ASSERT_TRUE(ts.Load(R"json({"objects": [
    {"name": "Post", "position": [2, 0, 0], "components": [{"type": "Rigidbody", "isKinematic": true, "mass": 0.01},
      {"type": "Collider", "shape": "circle", "radius": 0.5}]},
    {"name": "Body", "components": [{"type": "Rigidbody", "mass": 100}, {"type": "Collider", "shape": "circle", "radius": 0.5},
      {"type": "PhysMover", "rb": ".", "move": [5, 0, 0]}]}]})json"));
  ts.Steps(60);
  EXPECT_EQ(Pos("Post"), Vec3(2, 0, 0));
  // Two radii of 0.5 touch when the centres are 1 apart, so the body has to stop at x = 1 in front
  // of the post at 2.
  EXPECT_NEAR(Pos("Body").x, 1.0f, 0.02f);
  EXPECT_LE(Pos("Body").x, 1.01f);
}

TEST_F(PhysicsTest, KinematicBodyMovesOnlyWhenMoved) {
  ASSERT_TRUE(ts.Load(R"json({"objects": [{"name": "Body", "position": [1, 0, 1],
    "components": [{"type": "Rigidbody", "drag": 4}, {"type": "Collider", "shape": "circle", "radius": 0.5}]}]})json"));
  auto* rb = ts.Get<Rigidbody>("Body");
  // Pushed while dynamic, then made kinematic with the push still stored.
  rb->SetVelocity({3, 0, -2});
  ts.Steps(1);
  const Vec3 held = Pos("Body");
  // Makes sure that a push does move this body while it is dynamic, or its standing still later
  // would prove nothing.
  EXPECT_GT(held.x, 1.0f);
  // Set again just before the switch, because drag has worn down the first push during the step.
  // In Box2D itself a kinematic body goes on moving by its velocity, so the stored one must not be
  // allowed to act.
  rb->SetVelocity({3, 0, -2});
  rb->SetKinematic(true);
  ts.Steps(20);
  EXPECT_EQ(Pos("Body"), held);
  // A move still takes it exactly where it is told, and it stays there.
  rb->MovePosition(held + Vec3(0.5f, 0, 0));
  ts.Steps(1);
  EXPECT_NEAR(Pos("Body").x, held.x + 0.5f, 1e-5f);
  EXPECT_NEAR(Pos("Body").z, held.z, 1e-5f);
  const Vec3 moved = Pos("Body");
  ts.Steps(20);
  // Exact, so even a small velocity left from the move would show over these 20 steps.
  EXPECT_EQ(Pos("Body"), moved);
}

TEST_F(PhysicsTest, ChildBodyKeepsWhatItsParentDidInTheStep) {
  // The parent runs at 5 units a second; its child drifts on its own velocity
  // along z. After a step the child has both motions, whichever body steps first
  // (bodies step in the order they were made, here the file's order).
  for (bool childFirst : {false, true}) {
    SCOPED_TRACE(childFirst ? "child's body made first" : "parent's body made first");
    test::TestScene scene;
    const std::string child = R"json({"name": "Child", "position": [0, 0, 3], "components": [{"type": "Rigidbody"},
        {"type": "Collider", "shape": "circle", "radius": 0.25}]})json";
    const std::string parent = R"json({"name": "Parent", "components": [{"type": "Rigidbody"},
      {"type": "Collider", "shape": "circle", "radius": 0.25}, {"type": "PhysMover", "rb": ".", "move": [5, 0, 0]}]})json";
    // The order of the two pieces in the file decides which body is made and stepped first. That
    // is why they are siblings here and joined by SetParent afterwards.
    ASSERT_TRUE(scene.Load(R"({"objects": [)" + (childFirst ? child + "," + parent : parent + "," + child) + "]}"));
    scene.Find("Child")->transform().SetParent(&scene.Find("Parent")->transform(), true);
    engine::Transform& t = scene.Find("Parent/Child")->transform();
    scene.Get<Rigidbody>("Parent/Child")->SetVelocity({0, 0, 1});
    const Vec3 before = t.position();
    scene.Steps(1);
    // The parent adds 5 * 0.02 = 0.1 on x and the child's own velocity 1 * 0.02 on z. If writing
    // back one body overwrote the other's result, one of the two would be missing. The second step
    // shows that neither is added twice.
    EXPECT_NEAR(t.position().x, before.x + 0.1f, 1e-5f);
    EXPECT_NEAR(t.position().z, before.z + 0.02f, 1e-5f);
    scene.Steps(1);
    EXPECT_NEAR(t.position().x, before.x + 0.2f, 1e-5f);
    EXPECT_NEAR(t.position().z, before.z + 0.04f, 1e-5f);
  }
}

TEST_F(PhysicsTest, SettingTransformTeleportsBody) {
  // With speed 0 the mover still asks for a move to where the body is, so the teleport below must
  // also hold against that. The wall spans x 2.5 to 3.5, between the start and the new place.
  ASSERT_TRUE(ts.Load(WallScene(0.0f, {1, 0, 0}, 1.0f)));
  ts.Steps(2);
  // Straight through the wall: a teleport is not a move.
  ts.Find("Body")->transform().SetPosition({6, 0, 1});
  ts.Steps(1);
  EXPECT_EQ(Pos("Body"), Vec3(6, 0, 1));
  // Read from Box2D itself, since the transform would show the new place even if the body had
  // stayed behind. Its y holds the world's z, here 1.
  b2Vec2 bp = ts.Get<Rigidbody>("Body")->body()->GetPosition();
  EXPECT_EQ(bp.x, 6.0f);
  EXPECT_EQ(bp.y, 1.0f);
  EXPECT_EQ(Overlapping({6, 0, 1}, 0.1f, All()), (std::vector<std::string>{"Body"}));

  // A static collider follows its transform too.
  ts.Find("Wall")->transform().SetPosition({-10, 0, 0});
  ts.Steps(1);
  EXPECT_EQ(Overlapping({-10, 0, 0}, 0.1f, All()), (std::vector<std::string>{"Wall"}));
  // The old place must be empty too, or the collider would be found at both.
  EXPECT_TRUE(Overlapping({3, 0, 0}, 0.1f, All()).empty());
}

// The body's angle follows the transform's turns, whether the body also moves,
// stands, only rides along, or comes back to a rotation it had before.
TEST_F(PhysicsTest, BodyAngleFollowsEveryTurnOfItsTransform) {
  ASSERT_TRUE(ts.Load(R"json({"objects": [{"name": "Body",
    "components": [{"type": "Rigidbody"}, {"type": "Collider", "shape": "box", "size": [1, 1, 0.5]},
                   {"type": "PhysMover", "rb": "."}]}]})json"));
  struct Turn {
    float yaw;  // degrees; NAN: left as it is
    Vec3 move;
  };
  // The turn back to 30 after -75 would be missed by a check that remembers a rotation from too
  // long ago. 180 followed by -179 crosses the point where the angle changes sign.
  const Turn turns[] = {{30, {1, 0, 0}}, {NAN, {1, 0, 0}}, {NAN, {}},     {-75, {}}, {30, {0, 0, 2}},
                        {30, {}},        {180, {2, 0, 0}}, {-179, {0, 0, 1}}, {0, {}},   {NAN, {1, 0, 1}}};
  engine::Transform& t = ts.Find("Body")->transform();
  float yaw = 0.0f;
  for (size_t i = 0; i < std::size(turns); ++i) {
    // NAN equals nothing, itself included, so it takes isnan to recognise it. In that case yaw
    // keeps the last value set, and the checks below still expect it.
    if (!std::isnan(turns[i].yaw)) {
      yaw = turns[i].yaw;
      t.SetRotation(engine::Quat::AngleAxis(yaw, Vec3::Up()));
    }
    ts.Get<PhysMover>("Body")->move = turns[i].move;
    ts.Steps(1);
    const Vec3 f = t.forward();
    // The angle is minus the yaw of the forward vector. At yaw 30, forward is (0.5, 0, 0.866) and
    // the angle -0.524 rad. It is compared exactly, so it must come from the current rotation and
    // not from adding up turns.
    EXPECT_EQ(ts.Get<Rigidbody>("Body")->body()->GetAngle(), -std::atan2(f.x, f.z)) << "turn " << i;
    // The remainder folds whole turns away: if yaw 180 reads back as -180, the difference of -360
    // becomes 0.
    EXPECT_NEAR(std::remainder(-ts.Get<Rigidbody>("Body")->body()->GetAngle() * engine::kRad2Deg - yaw, 360.0f),
                0.0f, 1e-3f)
        << "turn " << i;
  }
}

// A round body that cannot turn is the same body at any angle: a turn alone
// does not place it. Once its angle matters it has the transform's angle,
// even if it came to rest meanwhile, and follows the turns from then on.
TEST_F(PhysicsTest, RoundBodyTakesItsAngleOnceTheAngleMatters) {
  struct Case {
    const char* name;
    std::function<void(test::TestScene&)> makeItMatter;
  };
  // Component 2 is the disabled box, counting in the order of the file from the Rigidbody at 0.
  // GetComponent could not single it out, as there are two colliders.
  const Case cases[] = {
      {"a box beside the circle",
       [](test::TestScene& s) { dynamic_cast<Collider*>(s.Find("Body")->components()[2].get())->SetEnabled(true); }},
      {"free to turn", [](test::TestScene& s) { s.Get<Rigidbody>("Body")->SetFreezeRotation(false); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestScene s;
    ASSERT_TRUE(s.Load(R"json({"objects": [{"name": "Body",
      "components": [{"type": "Rigidbody"}, {"type": "Collider", "shape": "circle", "radius": 0.5},
                     {"type": "Collider", "size": [2, 1, 0.5], "enabled": false},
                     {"type": "PhysMover", "rb": "."}]}]})json"));
    engine::Transform& t = s.Find("Body")->transform();
    // Kept through the whole case, so enabling the box or freeing the rotation must go on with
    // this same body and not make a new one.
    b2Body* body = s.Get<Rigidbody>("Body")->body();
    s.Get<PhysMover>("Body")->move = {1, 0, 0};
    t.SetRotation(engine::Quat::AngleAxis(40, Vec3::Up()));
    s.Steps(2);
    // The body moved in these steps and its position was updated, yet the angle stayed at its
    // first value although the transform had turned by 40 degrees.
    EXPECT_EQ(body->GetAngle(), 0.0f) << "a turn alone placed a round body";
    t.SetRotation(engine::Quat::AngleAxis(-65, Vec3::Up()));
    s.Steps(1);
    // At rest, turned: nothing about it changes when the angle comes to matter.
    s.Get<PhysMover>("Body")->rb = nullptr;
    // Without a Rigidbody to move, the mover asks for nothing, and that lets the body come to rest
    // with its angle still out of date.
    s.Steps(3);
    ASSERT_TRUE(s.Get<Rigidbody>("Body")->resting());
    EXPECT_EQ(body->GetAngle(), 0.0f);
    c.makeItMatter(s);
    s.Steps(1);
    Vec3 f = t.forward();
    // The angle must come from the latest turn, -65, and not from the earlier 40: forward is
    // (-0.906, 0, 0.423), which gives 1.134 rad.
    EXPECT_EQ(body->GetAngle(), -std::atan2(f.x, f.z));
    t.SetRotation(engine::Quat::AngleAxis(120, Vec3::Up()));
    s.Steps(1);
    f = t.forward();
    EXPECT_NEAR(body->GetAngle(), -std::atan2(f.x, f.z), 1e-5f);
  }
}

// A turn alone places a round body that cannot turn exactly when Box2D's tree
// would take it in again there (its box grown loose from a fast walk), and not
// when it would not (standing): the tree and whether a placement asked Box2D
// to look for new contacts show it as the step begins, also once the body was
// switched off and on and its old tree node went to another body.
TEST_F(PhysicsTest, RoundBodyTurnedInPlaceIsPlacedOnlyWhenTheTreeWouldChange) {
  struct Seen {
    b2Fixture* fixture = nullptr;
    b2AABB tree{};
    bool newContacts = false;
  };
  for (const bool switched : {false, true})
    for (const float speed : {0.0f, 30.0f}) {
      SCOPED_TRACE(std::string(switched ? "switched off and on, " : "") + (speed > 0 ? "walking fast" : "standing"));
      test::TestScene s;
      ASSERT_TRUE(s.Load(R"json({"objects": [
        {"name": "Walker", "components": [{"type": "Rigidbody"}, {"type": "Collider", "shape": "circle", "radius": 0.5},
                                          {"type": "PhysMover", "rb": "."}]},
        {"name": "Other", "active": false, "position": [0, 0, 40],
         "components": [{"type": "Rigidbody"}, {"type": "Collider", "shape": "circle", "radius": 0.5}]}]})json"));
      engine::GameObject* walker = s.Find("Walker");
      // Fetched before the object is switched off and used after it is on again, so the body has
      // to outlive the switching. The fixture is looked up afterwards, as its place in the tree
      // may have changed by then.
      b2Body* body = s.Get<Rigidbody>("Walker")->body();
      s.Steps(2);
      if (switched) {
        walker->SetActive(false);
        s.Find("Other")->SetActive(true);  // takes the walker's freed tree node
        s.Steps(1);
        walker->SetActive(true);
      }
      // At 30 units a second a step covers 0.6, more than the body's radius, so the tree's box
      // gets stretched. At 0 it stays as it was made.
      s.Get<PhysMover>("Walker")->move = {speed, 0, 0};
      s.Steps(2);
      Seen seen{body->GetFixtureList()};
      // The tree has to be looked at as the step begins, for by its end Box2D has moved the boxes
      // and dealt with the new contacts. The lambda captures nothing and gets at the record
      // through the pointer passed along.
      s.scene->physics().SetStepWatcher(
          [](void* w, float) {
            auto* sn = static_cast<Seen*>(w);
            b2World& world = *sn->fixture->GetBody()->GetWorld();
            sn->tree = world.GetContactManager().m_broadPhase.GetFatAABB(
                engine::box2d_private::Proxies(sn->fixture)[0].proxyId);
            sn->newContacts = engine::box2d_private::NewContacts(world);
          },
          &seen);
      // Taken before the step, since the walking body will be elsewhere after it.
      const float x = body->GetPosition().x;
      walker->transform().SetRotation(engine::Quat::AngleAxis(50, Vec3::Up()));
      s.Steps(1);
      // The watcher holds a pointer to the local record, so it must be taken off before that goes
      // out of scope.
      s.scene->physics().SetStepWatcher(nullptr, nullptr);
      // Taken in again where it stands: the box as Box2D makes it for a place.
      EXPECT_EQ(seen.tree.lowerBound.x, x - 0.5f - b2_aabbExtension) << "the loose box was kept into the step";
      // A body that is placed asks Box2D to look for contacts, so the flag tells a real placement
      // from none: expected after the fast walk, not when standing.
      EXPECT_EQ(seen.newContacts, speed > 0) << "placed for nothing, or not placed";
    }
}

TEST_F(PhysicsTest, StaticColliderFollowsItsParentAlsoWhileSwitchedOff) {
  ASSERT_TRUE(ts.Load(R"json({"objects": [{"name": "Gate", "position": [5, 0, 0], "children": [
    {"name": "Post", "position": [0, 0, 2], "components": [{"type": "Collider", "size": [1, 1, 1]}]}]}]})json"));
  ts.Steps(1);
  EXPECT_EQ(Overlapping({5, 0, 2}, 0.1f, All()), (std::vector<std::string>{"Post"}));
  // Just the parent is moved. The post's own transform stays at (0, 0, 2), so its collider has to
  // follow the world position, which becomes (-5, 0, 2).
  ts.Find("Gate")->transform().SetPosition({-5, 0, 0});
  ts.Steps(1);
  EXPECT_TRUE(Overlapping({5, 0, 2}, 0.1f, All()).empty());
  EXPECT_EQ(Overlapping({-5, 0, 2}, 0.1f, All()), (std::vector<std::string>{"Post"}));
  // Moved while off, found where it is once back on.
  ts.Find("Gate/Post")->SetActive(false);
  // The gate at z = -8 plus the post's 2 gives z = -6, where the post must be once it is on again.
  ts.Find("Gate")->transform().SetPosition({0, 0, -8});
  ts.Steps(2);
  EXPECT_TRUE(Overlapping({0, 0, -6}, 0.1f, All()).empty());
  ts.Find("Gate/Post")->SetActive(true);
  ts.Steps(1);
  EXPECT_EQ(Overlapping({0, 0, -6}, 0.1f, All()), (std::vector<std::string>{"Post"}));
  // Its last place from before it was switched off must not remain in the physics world.
  EXPECT_TRUE(Overlapping({-5, 0, 2}, 0.1f, All()).empty());
}

struct ActiveCase {
  const char* what;
  const char* toggle;  // the object switched off and on
  const char* query;   // whose collider is looked for
};

TEST_F(PhysicsTest, InactiveObjectsAreNotFound) {
  // The object switched and the one looked for differ in the third case, to show that an inactive
  // parent hides its children's colliders.
  const ActiveCase cases[] = {
      {"static collider", "Wall", "Wall"},
      {"collider on a body", "Body", "Body"},
      {"parent switched off", "Group", "Group/Kid"},
      {"inactive in the file", "Sleeper", "Sleeper"},
  };
  for (const ActiveCase& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestScene scene;
    ASSERT_TRUE(scene.Load(R"json({"objects": [
      {"name": "Wall", "position": [0, 0, 0], "components": [{"type": "Collider"}]},
      {"name": "Body", "position": [5, 0, 0], "components": [{"type": "Rigidbody"}, {"type": "Collider"}]},
      {"name": "Group", "position": [10, 0, 0], "children": [
        {"name": "Kid", "components": [{"type": "Collider", "shape": "circle"}]}]},
      {"name": "Sleeper", "active": false, "position": [15, 0, 0], "components": [{"type": "Collider"}]}
    ]})json"));
    GameObject* target = scene.Find(c.query);
    ASSERT_NE(target, nullptr);
    const Vec3 at = target->transform().position();
    // Asks both kinds of query, because they may find colliders by different ways and would each
    // have to learn of the switch.
    auto found = [&] {
      std::vector<Collider*> hits;
      scene.scene->physics().OverlapSphere(at, 0.2f, All(), hits);
      engine::RaycastHit hit;
      // Objects stand 5 apart, so a ray that starts 3 before its target has nothing in between.
      // With the target off it may run on into a neighbour, hence the test of which object was
      // hit.
      bool ray = scene.scene->physics().Raycast(at - Vec3(3, 0, 0), {1, 0, 0}, 10, All(), &hit) &&
                 hit.collider->gameObject() == target;
      EXPECT_EQ(ray, hits.size() == 1) << "the ray and the overlap disagree";
      return hits.size() == 1 && hits[0]->gameObject() == target;
    };
    GameObject* toggle = scene.Find(c.toggle);
    // False for the object that the file makes inactive, which goes straight to the check that it
    // is not found.
    if (toggle->activeSelf()) {
      scene.Steps(1);
      EXPECT_TRUE(found());
      toggle->SetActive(false);
    }
    // Asked before any step has run, so the switch must reach the queries at once. The repeat
    // after two steps shows that stepping does not bring the collider back.
    EXPECT_FALSE(found());
    scene.Steps(2);
    EXPECT_FALSE(found());
    toggle->SetActive(true);
    EXPECT_TRUE(found());
    scene.Steps(2);
    EXPECT_TRUE(found());
  }
}

}  // namespace physics_test
