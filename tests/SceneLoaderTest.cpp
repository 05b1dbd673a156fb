// Scene files: errors, every field kind, reference paths, templates and overrides.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/Session.h"
#include "engine/Collider.h"
#include "engine/ComponentRegistry.h"
#include "engine/Physics.h"
#include "engine/SceneLoader.h"
#include "tests/TestScene.h"

namespace scene_loader_test {

using engine::Color;
using engine::GameObject;
using engine::Key;
using engine::Vec2;
using engine::Vec3;
using ::testing::HasSubstr;

enum class Mood { Calm, Angry, Sleepy };

struct Waypoint {
  Vec3 at{};
  float wait = 0.5f;
  GameObject* mark = nullptr;
  void Fields(engine::FieldVisitor& v) {
    v("at", at);
    v("wait", wait);
    v("mark", mark);
  }
};

// One field of every kind the loader knows, each with a default the file can leave alone.
class LoaderProbe : public engine::Component {
  SR_COMPONENT(LoaderProbe)

 public:
  bool flag = true;
  int count = 7;
  float speed = 1.5f;
  std::string label = "none";
  Vec2 v2{1.0f, 2.0f};
  Vec3 v3{3.0f, 4.0f, 5.0f};
  Color tint{0.5f, 0.5f, 0.5f, 1.0f};
  Key key = Key::Space;
  engine::LayerId layer{};
  engine::LayerMask mask{};
  Mood mood = Mood::Sleepy;
  LoaderProbe* peer = nullptr;
  GameObject* object = nullptr;
  engine::Transform* xform = nullptr;
  engine::Collider* collider = nullptr;
  std::vector<LoaderProbe*> peers;
  std::vector<Waypoint> route;
  // Fields with rules.
  int limited = 5;
  float share = 0.5f;
  Vec3 corner{};
  std::vector<Waypoint> legs;
  std::vector<LoaderProbe*> pair;
  LoaderProbe* needed = nullptr;
  engine::LayerMask needsLayers{};
  std::vector<LoaderProbe*> needsPeers;

  int awakeCalls = 0;
  int startCalls = 0;

  void Fields(engine::FieldVisitor& v) override {
    v("flag", flag);
    v("count", count);
    v("speed", speed);
    v("label", label);
    v("v2", v2);
    v("v3", v3);
    v("tint", tint);
    v("key", key);
    v("layer", layer);
    v("mask", mask);
    v.Enum("mood", mood, {"calm", "angry", "sleepy"});
    v("peer", peer);
    v("object", object);
    v("xform", xform);
    v("collider", collider);
    v("peers", peers);
    v("route", route);
    v("limited", limited, engine::Range(0, 10));
    v("share", share, engine::Range(0, 1));
    v("corner", corner, engine::Range(-1, 1));
    v("legs", legs, engine::AtMost(2));
    v("pair", pair, engine::AtMost(2));
    v("needed", needed, engine::kRequired);
    v("needsLayers", needsLayers, engine::kRequired);
    v("needsPeers", needsPeers, engine::kRequired);
  }
  void Awake() override { ++awakeCalls; }
  void Start() override { ++startCalls; }
};

class LoaderTest : public ::testing::Test {
 protected:
  LoaderTest() { engine::ComponentRegistry::Global().Register<LoaderProbe>(); }
  LoaderProbe* Probe(const std::string& path) { return ts.Get<LoaderProbe>(path); }
  test::TestScene ts;
};

// A scene with one object "A" holding one LoaderProbe with the given fields.
std::string WithProbe(const std::string& fields) {
  return R"({"objects": [{"name": "A", "components": [{"type": "LoaderProbe", )" + fields + "}]}]}";
}
std::string WithCollider(const std::string& fields) {
  return R"({"objects": [{"name": "A", "components": [{"type": "Collider", )" + fields + "}]}]}";
}

struct BadScene {
  const char* what;
  std::string json;
  std::vector<std::string> parts;  // each must appear in the error line
};

TEST_F(LoaderTest, BadScenesGiveOneLineNamingFileObjectAndField) {
  const BadScene cases[] = {
      {"malformed JSON", "{\n  \"objects\": [\n    {\"name\": \"A\",}\n  ]\n}",
       {"malformed JSON", "line 3, column 18"}},
      {"unknown top-level key", R"({"objets": []})", {"unknown top-level key \"objets\""}},
      {"unknown object key", R"({"objects": [{"name": "A", "postion": [0, 0, 0]}]})",
       {"A: ", "unknown key \"postion\""}},
      {"object without name", R"({"objects": [{"position": [0, 0, 0]}]})", {"needs a \"name\""}},
      {"bad position", R"({"objects": [{"name": "A", "position": [0, 0]}]})",
       {"A.position", "3 numbers"}},
      {"unknown component type", R"({"objects": [{"name": "A", "components": [{"type": "Nope"}]}]})",
       {"A: ", "unknown component type \"Nope\""}},
      {"unknown field", WithProbe(R"("sped": 1)"), {"A: LoaderProbe.sped", "unknown field"}},
      {"unknown field on a child",
       R"({"objects": [{"name": "Root", "children": [{"name": "Kid",
           "components": [{"type": "LoaderProbe", "sped": 1}]}]}]})",
       {"Root/Kid: LoaderProbe.sped", "unknown field"}},
      {"bool", WithProbe(R"("flag": "yes")"), {"A: LoaderProbe.flag", "true or false", "\"yes\""}},
      {"int given a fraction", WithProbe(R"("count": 2.5)"), {"A: LoaderProbe.count", "whole number", "2.5"}},
      {"int above 32 bits", WithProbe(R"("count": 2147483648)"), {"A: LoaderProbe.count", "32 bits"}},
      {"int below 32 bits", WithProbe(R"("count": -2147483649)"), {"A: LoaderProbe.count", "32 bits"}},
      {"int far above 64 bits", WithProbe(R"("count": 18446744073709551615)"), {"A: LoaderProbe.count", "32 bits"}},
      {"float given a word", WithProbe(R"("speed": "fast")"), {"A: LoaderProbe.speed", "a number", "\"fast\""}},
      {"float out of range", WithProbe(R"("speed": 1e39)"), {"A: LoaderProbe.speed", "single-precision"}},
      {"string", WithProbe(R"("label": 3)"), {"A: LoaderProbe.label", "a string"}},
      {"Vec2 with 3 numbers", WithProbe(R"("v2": [1, 2, 3])"), {"A: LoaderProbe.v2", "2 numbers"}},
      {"Vec3 with 2 numbers", WithProbe(R"("v3": [1, 2])"), {"A: LoaderProbe.v3", "3 numbers", "[1,2]"}},
      {"Vec3 with a word inside", WithProbe(R"("v3": [1, "x", 2])"), {"A: LoaderProbe.v3", "3 numbers"}},
      {"colour short hex", WithProbe(R"("tint": "#12345")"), {"A: LoaderProbe.tint", "colour"}},
      {"colour bad hex digit", WithProbe(R"("tint": "#12345g")"), {"A: LoaderProbe.tint", "colour"}},
      {"key", WithProbe(R"("key": "Foo")"), {"A: LoaderProbe.key", "key name", "\"Foo\""}},
      {"layer", WithProbe(R"("layer": 5)"), {"A: LoaderProbe.layer", "layer name"}},
      {"layer mask", WithProbe(R"("mask": ["Wall", 1])"), {"A: LoaderProbe.mask", "layer name"}},
      {"enum", WithProbe(R"("mood": "happy")"), {"A: LoaderProbe.mood", "\"calm\", \"angry\", \"sleepy\""}},
      {"engine enum", WithCollider(R"("shape": "circle2")"),
       {"A: Collider.shape", "one of \"box\", \"circle\", \"capsule\"", "\"circle2\""}},
      {"reference given a number", WithProbe(R"("peer": 3)"), {"A: LoaderProbe.peer", "object path"}},
      {"reference list given a word", WithProbe(R"("peers": ".")"), {"A: LoaderProbe.peers", "list of object paths"}},
      {"records given numbers", WithProbe(R"("route": [1])"), {"A: LoaderProbe.route[0]", "record"}},
      {"unknown field in a record", WithProbe(R"("route": [{"at": [0, 0, 0]}, {"bogus": 1}])"),
       {"A: LoaderProbe.route[1].bogus", "unknown field"}},
      {"wrong type in a record", WithProbe(R"("route": [{"wait": "long"}])"),
       {"A: LoaderProbe.route[0].wait", "a number"}},
      {"dangling reference", WithProbe(R"("peer": "Nobody")"),
       {"A: LoaderProbe.peer", "dangling reference \"Nobody\"", "no object \"Nobody\""}},
      {"dangling child", WithProbe(R"("peer": "./Kid")"), {"A: LoaderProbe.peer", "\"./Kid\"", "no object \"Kid\""}},
      {"dangling entry in a list", WithProbe(R"("peers": [".", "Ghost"])"),
       {"A: LoaderProbe.peers[1]", "\"Ghost\""}},
      {"parent of a root", WithProbe(R"("peer": "..")"), {"A: LoaderProbe.peer", "no parent"}},
      {"missing template", WithProbe(R"("peer": "#Ghost")"), {"A: LoaderProbe.peer", "no object \"Ghost\""}},
      {"object without the component", WithProbe(R"("collider": ".")"),
       {"A: LoaderProbe.collider", "\".\" has no Collider"}},
      {"ambiguous path",
       R"({"objects": [{"name": "Twin"}, {"name": "Twin"},
           {"name": "A", "components": [{"type": "LoaderProbe", "object": "Twin"}]}]})",
       {"A: LoaderProbe.object", "\"Twin\" names more than one object"}},
      {"template pointing at a scene object",
       R"({"templates": [{"name": "T", "components": [{"type": "LoaderProbe", "peer": "A"}]}],
           "objects": [{"name": "A", "components": [{"type": "LoaderProbe"}]}]})",
       {"#T: LoaderProbe.peer", "dangling reference \"A\"", "only to templates"}},
      {"copy of a missing template", R"({"objects": [{"name": "A", "copyOf": "#Ghost"}]})",
       {"A.copyOf", "no template \"#Ghost\""}},
      {"copy of a scene object", R"({"objects": [{"name": "B"}, {"name": "A", "copyOf": "B"}]})",
       {"A.copyOf", "template path"}},
      {"copy with its own components",
       R"({"templates": [{"name": "T"}], "objects": [{"name": "A", "copyOf": "#T", "components": []}]})",
       {"A: ", "unknown key \"components\""}},
      {"zero-size box collider", WithCollider(R"("size": [0, 1, 1])"), {"A: Collider.size", "positive size"}},
      {"zero-radius circle", WithCollider(R"("shape": "circle", "radius": 0)"), {"A: Collider.radius", "positive"}},
      {"zero-size collider in a template",
       R"({"objects": [], "templates": [{"name": "T", "children": [{"name": "Part",
           "components": [{"type": "Collider", "size": [1, 1, 0]}]}]}]})",
       {"#T/Part: Collider.size", "positive size"}},
  };
  for (const BadScene& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestScene scene;
    std::string error = scene.LoadError(c.json);
    EXPECT_THAT(error, ::testing::StartsWith("test.json: "));
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    for (const std::string& part : c.parts) EXPECT_THAT(error, HasSubstr(part));
  }
}

TEST_F(LoaderTest, EveryFieldKindReads) {
  ASSERT_TRUE(ts.Load(R"json({
    "layers": ["Default", "Wall", "Player", "Fresh"],
    "objects": [
      {"name": "A", "components": [{"type": "LoaderProbe",
        "flag": false, "count": -2147483648, "speed": -0.25, "label": "héllo",
        "v2": [-1, 0.5], "v3": [1e-3, 2, -3], "tint": "#ff000080",
        "key": "up", "layer": "Player", "mask": ["Wall", "Player"], "mood": "angry",
        "route": [{"at": [1, 2, 3], "wait": 2, "mark": "B"}, {}]}]},
      {"name": "B", "components": [{"type": "LoaderProbe",
        "count": 2147483647, "tint": [0.25, 0.5, 0.75], "key": "w", "layer": "Fresh", "mask": "Default",
        "peers": [], "route": []}]},
      {"name": "C", "components": [{"type": "LoaderProbe"}]}
    ]})json"));
  const LoaderProbe* a = Probe("A");
  const LoaderProbe* b = Probe("B");
  const LoaderProbe* c = Probe("C");
  ASSERT_TRUE(a && b && c);
  EXPECT_FALSE(a->flag);
  EXPECT_EQ(a->count, -2147483647 - 1);
  EXPECT_EQ(a->speed, -0.25f);
  EXPECT_EQ(a->label, "héllo");
  EXPECT_EQ(a->v2, Vec2(-1.0f, 0.5f));
  EXPECT_EQ(a->v3, Vec3(1e-3f, 2.0f, -3.0f));
  EXPECT_EQ(a->tint, (Color{1.0f, 0.0f, 0.0f, 128.0f / 255.0f}));
  EXPECT_EQ(a->key, Key::UpArrow);
  EXPECT_EQ(a->layer.value, 2);
  EXPECT_EQ(a->mask.bits, (1u << 1) | (1u << 2));
  EXPECT_EQ(a->mood, Mood::Angry);
  ASSERT_EQ(a->route.size(), 2u);
  EXPECT_EQ(a->route[0].at, Vec3(1, 2, 3));
  EXPECT_EQ(a->route[0].wait, 2.0f);
  EXPECT_EQ(a->route[0].mark, ts.Find("B"));
  EXPECT_EQ(a->route[1].wait, 0.5f);  // an empty record keeps its defaults
  EXPECT_EQ(a->route[1].mark, nullptr);

  EXPECT_EQ(b->count, 2147483647);
  EXPECT_EQ(b->tint, (Color{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(b->key, Key::W);
  EXPECT_EQ(b->layer.value, 3);  // layers are numbered in the order they are declared
  EXPECT_EQ(ts.scene->physics().NameToLayer("Fresh"), 3);
  EXPECT_EQ(b->mask.bits, 1u);

  // Nothing in the file: the constructor's values stand.
  EXPECT_TRUE(c->flag);
  EXPECT_EQ(c->count, 7);
  EXPECT_EQ(c->speed, 1.5f);
  EXPECT_EQ(c->label, "none");
  EXPECT_EQ(c->v2, Vec2(1.0f, 2.0f));
  EXPECT_EQ(c->v3, Vec3(3.0f, 4.0f, 5.0f));
  EXPECT_EQ(c->tint, (Color{0.5f, 0.5f, 0.5f, 1.0f}));
  EXPECT_EQ(c->key, Key::Space);
  EXPECT_EQ(c->layer.value, 0);
  EXPECT_EQ(c->mask.bits, 0u);
  EXPECT_EQ(c->mood, Mood::Sleepy);
  EXPECT_EQ(c->peer, nullptr);
  EXPECT_TRUE(c->peers.empty());
  EXPECT_TRUE(c->route.empty());
}

TEST_F(LoaderTest, ReferencePathForms) {
  ASSERT_TRUE(ts.Load(R"json({
    "templates": [{"name": "Tmpl", "components": [{"type": "LoaderProbe"}]}],
    "objects": [
      {"name": "Root", "components": [{"type": "LoaderProbe"}], "children": [
        {"name": "Mid", "components": [
          {"type": "Collider"},
          {"type": "LoaderProbe", "peer": "./Leaf", "object": "..", "xform": "~", "collider": ".",
           "peers": [".", "./Leaf", "..", "~", "#Tmpl", "Root/Mid/Leaf", "../Mid/./Leaf", null, "Other"]}],
         "children": [{"name": "Leaf", "components": [{"type": "LoaderProbe", "peer": "~", "object": "../.."}]}]}
      ]},
      {"name": "Other", "components": [{"type": "LoaderProbe", "peer": "Root/Mid", "object": "#Tmpl"}]}
    ]})json"));
  LoaderProbe* root = Probe("Root");
  LoaderProbe* mid = Probe("Root/Mid");
  LoaderProbe* leaf = Probe("Root/Mid/Leaf");
  LoaderProbe* other = Probe("Other");
  LoaderProbe* tmpl = Probe("#Tmpl");
  ASSERT_TRUE(root && mid && leaf && other && tmpl);

  EXPECT_EQ(mid->peer, leaf);
  EXPECT_EQ(mid->object, ts.Find("Root"));
  EXPECT_EQ(mid->xform, &ts.Find("Root")->transform());
  EXPECT_EQ(mid->collider, ts.Find("Root/Mid")->GetComponent<engine::Collider>());
  const std::vector<LoaderProbe*> expected = {mid, leaf, root, root, tmpl, leaf, leaf, nullptr, other};
  EXPECT_EQ(mid->peers, expected);
  EXPECT_EQ(leaf->peer, root);
  EXPECT_EQ(leaf->object, ts.Find("Root"));
  EXPECT_EQ(other->peer, mid);
  EXPECT_EQ(other->object, ts.Find("#Tmpl"));
}

class TemplateTest : public LoaderTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ts.Load(R"json({
      "templates": [
        {"name": "Tmpl", "position": [9, 9, 9], "components": [{"type": "LoaderProbe", "count": 3, "label": "t",
           "peer": ".", "object": "./Bar", "xform": "~", "peers": [".", "./Bar", "#Other"],
           "route": [{"mark": "./Bar"}, {"mark": "#Other"}]}],
         "children": [{"name": "Bar", "components": [{"type": "LoaderProbe", "peer": "~", "object": "..",
                                                       "peers": ["~", "."]}]}]},
        {"name": "Other", "components": [{"type": "LoaderProbe"}]}
      ],
      "objects": [{"name": "Anchor", "components": [{"type": "LoaderProbe", "peer": "#Tmpl"}]},
                  {"name": "Placed", "copyOf": "#Tmpl", "position": [3, 0, 4]}]
    })json"));
    tmpl = Probe("#Tmpl");
    tmplBar = Probe("#Tmpl/Bar");
    other = Probe("#Other");
    anchor = Probe("Anchor");
    ASSERT_TRUE(tmpl && tmplBar && other && anchor);
    // A file cannot point a template at a scene object, but game code may before copying it.
    tmpl->peers.push_back(anchor);
    tmplBar->object = anchor->gameObject();
  }
  LoaderProbe* Copy(Vec3 at) { return ts.scene->Instantiate(tmpl, at, engine::Quat::Identity()); }
  static LoaderProbe* BarOf(LoaderProbe* p) {
    GameObject* bar = p->gameObject()->Child("Bar");
    return bar ? bar->GetComponent<LoaderProbe>() : nullptr;
  }
  LoaderProbe* tmpl = nullptr;
  LoaderProbe* tmplBar = nullptr;
  LoaderProbe* other = nullptr;
  LoaderProbe* anchor = nullptr;
};

TEST_F(TemplateTest, TemplateNeverWakes) {
  ts.Steps(3);
  for (LoaderProbe* t : {tmpl, tmplBar, other}) {
    EXPECT_EQ(t->awakeCalls, 0);
    EXPECT_EQ(t->startCalls, 0);
  }
  EXPECT_EQ(anchor->awakeCalls, 1);
  EXPECT_EQ(anchor->startCalls, 1);
  EXPECT_EQ(anchor->peer, tmpl);
}

TEST_F(TemplateTest, CopyGetsFieldsAndPointsIntoItself) {
  LoaderProbe* copy = Copy({1, 0, 2});
  ASSERT_NE(copy, nullptr);
  GameObject* go = copy->gameObject();
  LoaderProbe* bar = BarOf(copy);
  ASSERT_NE(bar, nullptr);
  EXPECT_FALSE(go->isTemplate());
  EXPECT_EQ(copy->awakeCalls, 1);  // woken inside Instantiate
  EXPECT_EQ(bar->awakeCalls, 1);
  EXPECT_EQ(go->transform().position(), Vec3(1, 0, 2));

  EXPECT_EQ(copy->count, 3);
  EXPECT_EQ(copy->label, "t");
  EXPECT_EQ(copy->peer, copy);
  EXPECT_EQ(copy->object, go->Child("Bar"));
  EXPECT_EQ(copy->xform, &go->transform());
  // Inside the copy: remapped. Outside it (another template, a scene object): left alone.
  EXPECT_EQ(copy->peers, (std::vector<LoaderProbe*>{copy, bar, other, anchor}));
  ASSERT_EQ(copy->route.size(), 2u);
  EXPECT_EQ(copy->route[0].mark, go->Child("Bar"));
  EXPECT_EQ(copy->route[1].mark, other->gameObject());
  EXPECT_EQ(bar->peer, copy);
  EXPECT_EQ(bar->object, anchor->gameObject());
  EXPECT_EQ(bar->peers, (std::vector<LoaderProbe*>{copy, bar}));

  // The template itself is untouched and still points into itself.
  EXPECT_EQ(tmpl->peer, tmpl);
  EXPECT_EQ(tmpl->peers, (std::vector<LoaderProbe*>{tmpl, tmplBar, other, anchor}));
  EXPECT_EQ(tmplBar->peer, tmpl);
}

TEST_F(TemplateTest, CopiesAreIndependent) {
  LoaderProbe* first = Copy({0, 0, 0});
  LoaderProbe* second = Copy({5, 0, 0});
  ASSERT_TRUE(first && second);
  ASSERT_NE(first, second);
  LoaderProbe* secondBar = BarOf(second);
  EXPECT_EQ(second->peer, second);
  EXPECT_EQ(second->peers, (std::vector<LoaderProbe*>{second, secondBar, other, anchor}));
  EXPECT_EQ(secondBar->peer, second);

  first->count = 100;
  first->route.clear();
  first->peers.push_back(first);
  EXPECT_EQ(second->count, 3);
  EXPECT_EQ(second->route.size(), 2u);
  EXPECT_EQ(second->peers.size(), 4u);
  EXPECT_EQ(tmpl->count, 3);

  // A copy of a copy points into the newest copy, not into its source.
  LoaderProbe* third = ts.scene->Instantiate(second, {9, 0, 0}, engine::Quat::Identity());
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->peer, third);
  EXPECT_EQ(third->peers, (std::vector<LoaderProbe*>{third, BarOf(third), other, anchor}));
}

TEST_F(TemplateTest, CopyPlacedByTheFile) {
  LoaderProbe* placed = Probe("Placed");
  ASSERT_NE(placed, nullptr);
  EXPECT_EQ(placed->gameObject()->transform().position(), Vec3(3, 0, 4));
  EXPECT_EQ(placed->awakeCalls, 1);
  EXPECT_EQ(placed->peer, placed);
  EXPECT_EQ(placed->peers, (std::vector<LoaderProbe*>{placed, BarOf(placed), other}));
  EXPECT_EQ(BarOf(placed)->peer, placed);
}

struct OverrideForm {
  const char* text;
  bool ok;
  const char* object = "";
  const char* component = "";
  const char* field = "";
  const char* value = "";
  const char* why = "";  // in the error when not ok
};

// Deeper than a field's value may go, in 120 KB of text.
std::string DeepValue(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(SceneOverrideParse, Forms) {
  const std::string deep = "A:C.d=" + DeepValue(60000);
  const std::string deepest = "A:C.d=" + DeepValue(32);
  const std::string tooDeep = "A:C.d=" + DeepValue(33);
  const OverrideForm cases[] = {
      {"Reaper:Controller.isJoystick=false", true, "Reaper", "Controller", "isJoystick", "false"},
      {"Town/Gate1:LoaderProbe.v3=[1.5, 2, 3]", true, "Town/Gate1", "LoaderProbe", "v3", "[1.5, 2, 3]"},
      {"A:LoaderProbe.label=\"a:b.c=d\"", true, "A", "LoaderProbe", "label", "\"a:b.c=d\""},
      {"A.b:C.d=1", true, "A.b", "C", "d", "1"},
      {"#Tmpl:C.d=\"x\"", true, "#Tmpl", "C", "d", "\"x\""},
      {deepest.c_str(), true, "A", "C", "d", deepest.c_str() + 6},
      {"Reaper.speed=5", false, "", "", "", "", "OBJECT:Component.field=VALUE"},
      {"Reaper:Controller=5", false, "", "", "", "", "OBJECT:Component.field=VALUE"},
      {":Controller.speed=5", false, "", "", "", "", "OBJECT:Component.field=VALUE"},
      {"Reaper:.speed=5", false, "", "", "", "", "OBJECT:Component.field=VALUE"},
      {"Reaper:Controller.=5", false, "", "", "", "", "OBJECT:Component.field=VALUE"},
      {"Reaper:Controller.speed", false, "", "", "", "", "OBJECT:Component.field=VALUE"},
      {"Reaper=5:Controller.speed", false, "", "", "", "", "OBJECT:Component.field=VALUE"},
      {"", false, "", "", "", "", "OBJECT:Component.field=VALUE"},
      // The value is JSON: a bare word is a mistake, not a string.
      {"A:LoaderProbe.label=bare words", false, "", "", "", "", "A:LoaderProbe.label: the value is not JSON"},
      {"A:C.d=", false, "", "", "", "", "A:C.d: the value is not JSON"},
      {"A:C.d=[1, 2", false, "", "", "", "", "not JSON"},
      // The type names the component; it is no field to replace.
      {"A:Collider.type=\"Rigidbody\"", false, "", "", "", "", "\"type\" is not a field"},
      {tooDeep.c_str(), false, "", "", "", "", "nested more than 32 levels deep"},
      {deep.c_str(), false, "", "", "", "", "nested more than 32 levels deep"},
      {"A\nB:C.d=1\x1b[2J", false, "", "", "", "", "A\\nB:C.d: the value is not JSON"},
  };
  for (const OverrideForm& c : cases) {
    SCOPED_TRACE(std::string(c.text).substr(0, 60));
    engine::SceneOverride o;
    std::string error;
    ASSERT_EQ(engine::SceneOverride::Parse(c.text, &o, &error), c.ok) << error;
    if (c.ok) {
      EXPECT_EQ(o.objectPath, c.object);
      EXPECT_EQ(o.component, c.component);
      EXPECT_EQ(o.field, c.field);
      EXPECT_EQ(o.valueJson, c.value);
      EXPECT_EQ(o.text, c.text);
    } else {
      EXPECT_THAT(error, HasSubstr(c.why));
      EXPECT_LT(error.size(), 400u) << "the message quotes the whole value";
      for (char ch : error) EXPECT_GE(static_cast<unsigned char>(ch), 0x20) << error;
    }
  }
}

struct OverrideLoad {
  std::string error;  // empty on success
  bool overrideFault = false;
};

// Loads a small scene with the given overrides.
OverrideLoad LoadWithOverrides(test::TestScene& ts, std::initializer_list<const char*> sets) {
  engine::SceneLoader loader(*ts.scene);
  for (const char* s : sets) {
    engine::SceneOverride o;
    std::string error;
    EXPECT_TRUE(engine::SceneOverride::Parse(s, &o, &error)) << error;
    loader.AddOverride(o);
  }
  OverrideLoad r;
  bool ok = loader.LoadText(R"json({
    "templates": [{"name": "T", "components": [{"type": "LoaderProbe", "count": 1}]}],
    "objects": [{"name": "Town", "children": [
      {"name": "Gate", "components": [{"type": "LoaderProbe", "speed": 2, "label": "file", "count": 5}]}]}]
  })json", "test.json", &r.error);
  EXPECT_EQ(ok, r.error.empty());
  r.overrideFault = loader.overrideFault();
  return r;
}

TEST_F(LoaderTest, OverridesReplaceFileValues) {
  OverrideLoad r = LoadWithOverrides(ts, {"Town/Gate:LoaderProbe.speed=9.5", "Town/Gate:LoaderProbe.label=\"two words\"",
                                          "Town/Gate:LoaderProbe.peer=\".\"", "#T:LoaderProbe.count=4"});
  ASSERT_EQ(r.error, "");
  LoaderProbe* gate = Probe("Town/Gate");
  ASSERT_NE(gate, nullptr);
  EXPECT_EQ(gate->speed, 9.5f);
  EXPECT_EQ(gate->label, "two words");
  EXPECT_EQ(gate->peer, gate);
  EXPECT_EQ(gate->count, 5);  // not overridden
  ASSERT_NE(Probe("#T"), nullptr);
  EXPECT_EQ(Probe("#T")->count, 4);
}

struct BadOverride {
  const char* set;
  std::vector<std::string> parts;
};

// A bad override is the option's fault, not the file's: the message names the
// option as given, and the loader says which it was.
TEST_F(LoaderTest, BadOverridesAreOptionErrors) {
  const BadOverride cases[] = {
      {"Town/Gate:Collider.size=[1, 1, 1]", {"no object \"Town/Gate\" with a Collider"}},
      {"Town/Nowhere:LoaderProbe.speed=1", {"no object \"Town/Nowhere\" with a LoaderProbe"}},
      {"Town/Gate:LoaderProbe.nope=1", {"LoaderProbe has no field \"nope\""}},
      {"Town/Gate:LoaderProbe.count=\"fast\"", {"expected a whole number", "\"fast\""}},
      {"Town/Gate:LoaderProbe.speed=1e39", {"single-precision"}},
      {"Town/Gate:LoaderProbe.peer=\"Nobody\"", {"dangling reference \"Nobody\""}},
      {"Town/Gate:LoaderProbe.limited=11", {"Town/Gate: LoaderProbe.limited", "from 0 to 10, got 11"}},
      {"Town/Gate:LoaderProbe.share=1.5", {"Town/Gate: LoaderProbe.share", "expected a number from 0 to 1, got 1.5"}},
      {"Town/Gate:LoaderProbe.corner=[0, -2, 0]",
       {"Town/Gate: LoaderProbe.corner", "expected 3 numbers each from -1 to 1, got (0, -2, 0)"}},
      {"Town/Gate:LoaderProbe.route=[{\"wait\": \"x\"}]", {"expected a number"}},
      {"Town/Gate:LoaderProbe.v3=[[1], 2, 3]", {"a list of 3 numbers"}},
  };
  for (const BadOverride& c : cases) {
    SCOPED_TRACE(c.set);
    test::TestScene scene;
    OverrideLoad r = LoadWithOverrides(scene, {c.set});
    EXPECT_THAT(r.error, ::testing::StartsWith(std::string("--set ") + c.set + ": "));
    EXPECT_TRUE(r.overrideFault);
    for (const std::string& part : c.parts) EXPECT_THAT(r.error, HasSubstr(part));
  }
}

TEST(ShippedScene, TownLoads) {
  test::TestScene ts;
  engine::SceneLoader loader(*ts.scene);
  std::string error;
  ASSERT_TRUE(loader.LoadFile(app::DefaultScenePath(), &error)) << error;
  EXPECT_NE(ts.Find("Reaper"), nullptr);
  EXPECT_NE(ts.Find("CameraRig"), nullptr);
}

}  // namespace scene_loader_test
