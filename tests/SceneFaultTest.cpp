// Scene files built to hurt: nesting and sizes beyond the limits, physics
// values Box2D would abort on, what is not a file at all, control characters,
// undeclared layers and a town missing what the game needs. Each is refused
// with one line naming the file, the object and the field; nothing crashes.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/SceneLoader.h"
#include "game/Components.h"
#include "services/ServiceSettings.h"
#include "tests/TempDir.h"
#include "tests/TestScene.h"

namespace scene_fault_test {

using nlohmann::json;
using ::testing::HasSubstr;

// Every error line: the file first, one line, no control characters.
void ExpectOneLine(const std::string& error, const std::string& file) {
  EXPECT_THAT(error, ::testing::StartsWith(file + ": "));
  // The loop variable is unsigned because a plain char may be signed: the bytes of UTF-8 text from
  // 0x80 up would then be negative and fail the test against 0x20. A newline is below 0x20, so
  // this also proves that the error is one line. C1 controls pass here, as their bytes are above
  // 0x7f; the cases that use them name the escaped text they expect.
  for (unsigned char c : error) ASSERT_TRUE(c >= 0x20 && c != 0x7f) << "a control character in: " << error;
}

// One broken scene and what its error must say. The parts are looked for separately and in no set
// order, so a case can pin the object, the field and the limit without fixing the whole sentence.
struct Fault {
  const char* what;
  std::string text;
  std::vector<std::string> parts;  // each must appear in the error line
};

// Loads each text and checks its error line. The name "test.json" is the one under which
// LoadError's errors are expected to report the text.
void ExpectFaults(const std::vector<Fault>& cases) {
  for (const Fault& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scene for each case, so that nothing left by one refused load can affect the next.
    test::TestScene ts;
    std::string error = ts.LoadError(c.text);
    ExpectOneLine(error, "test.json");
    // Some texts run to megabytes with one huge name or key; the error has to shorten them,
    // whatever their length.
    EXPECT_LT(error.size(), 2000u) << "the message carries too much of the file";
    for (const std::string& part : c.parts) EXPECT_THAT(error, HasSubstr(part));
  }
}

// One object holding one component with these fields.
std::string With(const std::string& type, const std::string& fields, const std::string& object = "") {
  // `fields` comes without a leading comma, which is added here when needed, while `object` must
  // end with its own comma. With("Rigidbody", "\"drag\": -1") gives object A with the single
  // component {"type": "Rigidbody", "drag": -1}.
  return R"({"objects": [{"name": "A", )" + object + R"("components": [{"type": ")" + type + "\"" +
         (fields.empty() ? "" : ", " + fields) + "}]}]}";
}

// `depth` objects, each the only child of the one before.
std::string NestedObjects(int depth) {
  // Opening and closing text grow together. For a depth of 2 the result is N0 with a "children"
  // list holding N1, and N1 without any list.
  std::string open, close;
  for (int i = 0; i < depth; ++i) {
    open += R"({"name": "N)" + std::to_string(i) + "\"" + (i + 1 < depth ? R"(, "children": [)" : "");
    // Put in front of what is there, because the innermost object has to be closed first.
    close = (i + 1 < depth ? "]}" : "}") + close;
  }
  return R"({"objects": [)" + open + close + "]}";
}

// Nested empty lists: Lists(3) is "[[[]]]".
std::string Lists(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(SceneLimits, NestingAndSizesBeyondTheLimitsAreRefused) {
  // Many objects, and a template whose copies add up.
  std::string many = R"({"objects": [)";
  // Runs up to and including the limit, which makes exactly one object too many.
  for (int i = 0; i <= engine::SceneLimits::kMaxObjects; ++i) many += (i ? "," : "") + std::string(R"({"name": "O"})");
  many += "]}";
  std::string parts;
  // Together with its root, the template is 100 objects. The 201 copies below therefore come to
  // 20,100, past the limit of 20,000, though the file itself lists far fewer. The loader has to
  // count what the copies grow into.
  for (int i = 0; i < 99; ++i) parts += (i ? "," : "") + std::string(R"({"name": "P"})");
  std::string copies = R"({"templates": [{"name": "Big", "children": [)" + parts + R"(]}], "objects": [)";
  for (int i = 0; i < 201; ++i) copies += (i ? "," : "") + std::string(R"({"name": "C", "copyOf": "#Big"})");
  copies += "]}";
  std::string rows;
  // One row more than the 1000 that an upgrade table may have.
  for (int i = 0; i < 1001; ++i) rows += (i ? "," : "") + std::string(R"({"value": 1, "cost": 1})");

  // Separate depth limits are at work, and the sizes choose which one answers. Objects nested 65
  // deep make about 130 JSON levels, under the file's 256, so the object limit of 64 speaks.
  // 12,000 objects or 70,000 lists pass 256 and are stopped as plain nesting. Lists(33) breaks the
  // limit of 32 for a field's value, and Lists(200) stays under 256, so the unknown key or the
  // wrong layer entry is what gets reported.
  ExpectFaults({
      {"children 65 deep", NestedObjects(65), {"N0/N1/", "/N64: ", "objects nested more than 64 deep"}},
      {"children 12,000 deep", NestedObjects(12000), {"nested more than 256 levels deep at line 1"}},
      {"a value 33 deep", With("Label", R"("text": )" + Lists(33)), {"A: Label.text", "more than 32 levels deep"}},
      {"a value 70,000 deep", With("Label", R"("text": )" + Lists(70000)), {"nested more than 256 levels deep"}},
      {"a deep value in an unknown key", R"({"objects": [], "objets": )" + Lists(200) + "}",
       {"unknown top-level key \"objets\""}},
      {"a deep value in a list of layers", R"({"objects": [], "layers": [)" + Lists(200) + "]}",
       {"layers", "a list ([[[[[[[[[["}},
      {"more objects than the limit", many, {"more than 20000 objects"}},
      {"copies of a template beyond the limit", copies, {"C: ", "more than 20000 objects"}},
      {"a group of 5000 humans", With("LevelManager", R"("level01": 5000)"),
       {"A: LevelManager.level01", "at most 2000, got 5000"}},
      {"a rope of a million steps", With("DeathArm", R"("vertexCount": 1000000)"),
       {"A: DeathArm.vertexCount", "at most 1000"}},
      {"a million particles", With("ParticleEffect", R"("particles": 1000000)"),
       {"A: ParticleEffect.particles", "from 0 to 10000"}},
      {"an upgrade table of 1001 rows", With("UpgradesSO", R"("upgrades": [)" + rows + "]"),
       {"A: UpgradesSO.upgrades", "at most 1000 records, got 1001"}},
      {"a file larger than the limit", std::string(engine::SceneLimits::kMaxFileBytes + 1, ' '),
       {"larger than 16 MB"}},
      {"a syntax error at the end of a long string",
       R"({"objects": [{"name": ")" + std::string(100000, 'a') + "\x01\"}]}", {"malformed JSON", "last read: '\"aaaa"}},
      {"a name a megabyte long", R"({"objects": [{"name": ")" + std::string(1 << 20, 'n') + R"(", "postion": 1}]})",
       {"nnnn ... nnnn", "unknown key \"postion\""}},
      {"a key a megabyte long", With("Label", R"("text": 1)", R"("n)" + std::string(1 << 20, 'x') + R"(": 1, )"),
       {"A: unknown key \"nxxxx", "xxxx ... xxxx", "xxxx\""}},
  });
}

// The other side of the limits: 64 nested objects load, where 65 were refused above. Without this,
// a limit set one too low would go unnoticed.
TEST(SceneLimits, TheLimitsThemselvesLoad) {
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"children 64 deep", NestedObjects(64)},
      {"a plain value", With("Label", R"("text": "x")")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestScene ts;
    EXPECT_TRUE(ts.Load(c.text));
  }
  // A deep but allowed value reaches the field, which then says what it expected.
  test::TestScene ts;
  // Lists(32) is exactly as deep as a value may be, so the complaint is about its type and no
  // longer about its depth.
  std::string error = ts.LoadError(With("Label", R"("text": )" + Lists(32)));
  EXPECT_THAT(error, HasSubstr("A: Label.text: expected a string, got a list ([[[[[[["));
  // A full group passes its range; the manager then asks for what it lacks.
  test::TestScene full;
  // 100 lies within the range for level01, so the error moves on to the missing
  // LevelManager.death, which shows that the number was accepted.
  error = full.LoadError(With("LevelManager", R"("level01": 100)"));
  EXPECT_THAT(error, HasSubstr("A: LevelManager.death"));
}

// Box2D checks its input with assertions that can end the whole process, so the loader has to
// refuse such values itself. Where a collider is scaled, what counts is the size after the scales
// of its object and all the parents are applied.
TEST(ScenePhysics, ValuesBox2DWouldAbortOnAreRefusedBeforeAnyBodyExists) {
  // Ends in a comma so that a collider can follow it in the same "components" list.
  const std::string dynamic = R"({"type": "Rigidbody", "mass": 1}, )";
  // Builds object A with this rigid body and one collider. `collider` holds the collider's fields,
  // and `object` holds extra keys of the object, ending in a comma.
  auto body = [&](const std::string& collider, const std::string& object = "") {
    return R"({"objects": [{"name": "A", )" + object + R"("components": [)" + dynamic + R"({"type": "Collider", )" +
           collider + "}]}]}";
  };
  // Some values break a field's own range; others are fine alone and fail in combination. A radius
  // of 0.5 under a scale of 0.001 comes to 0.0005, below the smallest size of 0.01. Two nested
  // positions of 900,000 add up to 1,800,000, beyond the reach of 100,000. The template case has
  // no objects at all, so templates are checked even when nothing copies them.
  ExpectFaults({
      {"negative drag", With("Rigidbody", R"("drag": -1)"), {"A: Rigidbody.drag", "from 0 to 10000, got -1"}},
      {"huge mass", With("Rigidbody", R"("mass": 1e30)"), {"A: Rigidbody.mass", "from 0 to 1000000"}},
      {"huge velocity", With("Rigidbody", R"("velocity": [3e38, 0, 0])"), {"A: Rigidbody.velocity", "3E+38"}},
      {"a box of almost no area", body(R"("size": [1e-5, 1, 1e-5])"), {"A: Collider.size", "from 0.01 to 10000"}},
      {"a zero scale", body(R"("size": [1, 1, 1])", R"("scale": [0, 1, 0], )"),
       {"A: Collider.size", "with the object's scale"}},
      {"a zero scale under a parent",
       R"({"objects": [{"name": "P", "scale": [1, 1, 0], "children": [{"name": "A", "components": [)" + dynamic +
           R"({"type": "Collider", "size": [1, 1, 1]}]}]}]})",
       {"P/A: Collider.size", "with the object's scale"}},
      {"a circle scaled to nothing", body(R"("shape": "circle", "radius": 0.5)", R"("scale": [0.001, 1, 0.001], )"),
       {"A: Collider.radius", "from 0.01 to 10000"}},
      {"sizes of 3e38", body(R"("size": [3e38, 1, 3e38])"), {"A: Collider.size", "from 0 to 10000"}},
      {"a capsule 3e38 long", body(R"("shape": "capsule", "height": 3e38, "direction": "x")"),
       {"A: Collider.height", "from 0 to 10000"}},
      {"scales of 3e38", body(R"("size": [1, 1, 1])", R"("scale": [3e38, 3e38, 3e38], )"),
       {"A.scale", "from -1000000 to 1000000"}},
      {"a scale that grows through the hierarchy",
       R"({"objects": [{"name": "P", "scale": [1000, 1, 1000], "children": [{"name": "A", "scale": [1000, 1, 1000],
           "components": [)" + dynamic + R"({"type": "Collider"}]}]}]})",
       {"P/A: Collider.size", "with the object's scale"}},
      {"a body beyond the world's reach",
       R"({"objects": [{"name": "P", "position": [900000, 0, 0], "children": [{"name": "A",
           "position": [900000, 0, 0], "components": [)" + dynamic + R"({"type": "Collider"}]}]}]})",
       {"P/A: Rigidbody", "further than 100000 from the origin"}},
      {"a static collider beyond the world's reach", With("Collider", "", R"("position": [0, 0, 200000], )"),
       {"A: Collider", "further than 100000"}},
      {"a negative friction", With("Collider", R"("friction": -1)"), {"A: Collider.friction", "from 0 to 1000"}},
      {"a patrol radius of -1e9", With("PatrolPoint", R"("radius": -1e9)"),
       {"A: PatrolPoint.radius", "from 0 to 10000, got -1E+09"}},
      {"a reaper speed of 1e30", With("Controller", R"("speed": 1e30)"), {"A: Controller.speed", "from 0 to 1000"}},
      {"a human speed of 1e30", With("EnemyController", R"("movementSpeed": 1e30)"),
       {"A: EnemyController.movementSpeed", "from 0 to 1000"}},
      {"a detection radius of 3e38", With("Death", R"("detectRadius": 3e38)"),
       {"A: Death.detectRadius", "from 0 to 10000"}},
      {"an upgrade value of 3e38", With("UpgradesSO", R"("upgrades": [{"value": 3e38, "cost": 1}])"),
       {"A: UpgradesSO.upgrades[0].value", "from -1000000 to 1000000"}},
      {"a template's collider", R"({"objects": [], "templates": [{"name": "T", "components": [)" + dynamic +
                                    R"({"type": "Collider", "size": [0.001, 1, 1]}]}]})",
       {"#T: Collider.size", "from 0.01"}},
      {"a copy scaled to nothing",
       R"({"templates": [{"name": "T", "components": [)" + dynamic +
           R"({"type": "Collider"}]}], "objects": [{"name": "P", "scale": [0, 0, 0], "children": [
           {"name": "C", "copyOf": "#T"}]}]})",
       {"P/C: Collider.size", "with the object's scale"}},
  });
}

// What is allowed is also what Box2D takes: the edges of the ranges load and step.
TEST(ScenePhysics, TheEdgesOfTheRangesLoadAndStep) {
  test::TestScene ts;
  // Takes values from the ends of the ranges tested above: mass 1e6, drag 10000, friction 1000, a
  // box side of 0.01, a static box of side 10000, and a body exactly 100000 from the origin on
  // both axes. "Thin" adds a capsule squeezed by its scale and a mass of 0.
  ASSERT_TRUE(ts.Load(R"({"objects": [
    {"name": "Small", "position": [0, 0, 0], "components": [{"type": "Rigidbody", "mass": 1e6, "drag": 10000,
      "velocity": [10000, 0, -10000]}, {"type": "Collider", "size": [0.01, 1, 0.01], "friction": 1000}]},
    {"name": "Thin", "position": [5, 0, 0], "scale": [0.01, 1, 1], "components": [{"type": "Rigidbody", "mass": 0},
      {"type": "Collider", "shape": "capsule", "radius": 0.5, "height": 2, "direction": "x"}]},
    {"name": "Big", "position": [-99990, 0, 99990], "components": [{"type": "Collider", "size": [10000, 1, 10000]}]},
    {"name": "Far", "position": [100000, 0, -100000], "components": [{"type": "Rigidbody", "mass": 1},
      {"type": "Collider", "shape": "circle", "radius": 5000}]}
  ]})"));
  // Loading alone may not bring out a bad value. Stepping makes Box2D move and collide the bodies,
  // and an assertion there would end the test program.
  ts.Steps(5);
  EXPECT_NE(ts.Find("Small"), nullptr);
}

// Not a file one can read as a scene: refused at once, without reading it.
TEST(SceneFiles, WhatIsNotASmallRegularFileIsRefused) {
  test::TempDir dir;
  const std::string folder = dir / "a-folder";
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string fifo = dir / "pipe";
  // Opening a pipe for reading normally blocks until somebody opens it for writing. Nobody does
  // here, so a loader that simply opened the path would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = dir / "zero";
  // A /dev/zero of our own (character device 1:5): endless zeros to whoever reads it.
  ASSERT_EQ(mknod(zero.c_str(), S_IFCHR | 0600, makedev(1, 5)), 0) << "mknod needs root, as the test command runs";
  const std::string big = dir / "big.json";
  {
    std::ofstream(big) << "{}";
    // Stretches the file to one byte over the limit without writing 16 MB. The temporary stream
    // above has closed by then, so the two bytes "{}" are already in place.
    ASSERT_EQ(truncate(big.c_str(), static_cast<off_t>(engine::SceneLimits::kMaxFileBytes) + 1), 0);
  }
  const struct {
    const char* what;
    // A real path on disk in all cases but the last, where nothing exists under that name.
    std::string path;
    const char* why;
    const char* servicesWhy;  // a settings file may be far smaller; a missing one is no fault
  } cases[] = {
      {"a directory", folder, "not a regular file (a directory)", "not a regular file (a directory)"},
      {"a pipe nobody writes to", fifo, "not a regular file (a pipe)", "not a regular file (a pipe)"},
      {"a device of endless zeros", zero, "not a regular file (a device)", "not a regular file (a device)"},
      {"a file over 16 MB", big, "larger than 16 MB", "larger than 1 MB"},
      {"no file at all", dir / "missing.json", "No such file or directory", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestScene ts;
    engine::SceneLoader loader(*ts.scene);
    std::string error;
    // Goes through LoadFile and not LoadText, since the checks on the kind and size of a file come
    // before there is any text.
    EXPECT_FALSE(loader.LoadFile(c.path, &error));
    ExpectOneLine(error, c.path);
    // The reason must follow the fixed opening directly, which the joined string makes sure of.
    EXPECT_THAT(error, HasSubstr(std::string("cannot read the scene file: ") + c.why));

    // The outside clients' settings are refused the same way, and the game runs on without them.
    std::vector<std::string> problems;
    services::LoadServiceSettings(c.path, &problems);
    // Holds for the missing file too: it also leaves an entry in `problems`, though its wording is
    // not checked. The assertion guards the calls to front() below.
    ASSERT_FALSE(problems.empty());
    if (c.servicesWhy) {
      EXPECT_THAT(problems.front(), HasSubstr(std::string("cannot read it: ") + c.servicesWhy));
      // Escaping the message again changes nothing, so it held no raw control characters.
      EXPECT_EQ(engine::EscapeControls(problems.front()), problems.front());
    }
  }
}

TEST(SceneText, ControlCharactersAreEscapedInEveryErrorLine) {
  ExpectFaults({
      {"a newline in a name", "{\"objects\": [{\"name\": \"Line\\nBreak\", \"postion\": 1}]}",
       {"Line\\nBreak: unknown key \"postion\""}},
      {"an escape sequence in a key", "{\"objects\": [{\"name\": \"A\", \"\\u001b[2Jwipe\": 1}]}",
       {"unknown key \"\\x1b[2Jwipe\""}},
      {"a tab in a component type", "{\"objects\": [{\"name\": \"A\", \"components\": [{\"type\": \"No\\tpe\"}]}]}",
       {"unknown component type \"No\\tpe\""}},
      {"a carriage return in a reference", With("Button", "\"target\": \"Nobody\\r\""),
       {"dangling reference \"Nobody\\r\""}},
      {"a C1 control in a layer name", With("Collider", "\"layer\": \"Wall\\u009b\""), {"Wall\\u009b"}},
      {"a control in a field name", With("Label", "\"te\\u0007xt\": 1"), {"A: Label.te\\x07xt: unknown field"}},
  });
  // The file's own name too.
  test::TestScene ts;
  engine::SceneLoader loader(*ts.scene);
  std::string error;
  // The empty object fails for want of "objects", which is enough to get an error carrying the
  // file's name. That name holds a newline and an escape character of its own.
  EXPECT_FALSE(loader.LoadText("{}", "bad\nname\x1b.json", &error));
  EXPECT_THAT(error, ::testing::StartsWith("bad\\nname\\x1b.json: "));
}

// A layer name is valid if the scene's "layers" list has it or if it is "Default", which needs no
// declaring: the first case declares "Catchable" alone, yet the error offers both. That is also
// why sixteen letters are too many, since with "Default" they make seventeen layers against a
// limit of sixteen.
TEST(SceneLayers, LayersAreDeclared) {
  ExpectFaults({
      {"a typo in a collider's layer", R"({"layers": ["Catchable"], "objects": [{"name": "A",
         "components": [{"type": "Collider", "layer": "Catchabel"}]}]})",
       {"A: Collider.layer", "\"Catchabel\"", "\"Default\", \"Catchable\""}},
      {"an undeclared layer in a mask", With("Death", R"("catchableLayerMask": ["Default", "Humans"])"),
       {"A: Death.catchableLayerMask", "declared in \"layers\""}},
      {"an undeclared layer in a pair", R"({"layers": ["Player"], "ignoreCollisions": [["Player", "Ghost"]],
         "objects": []})",
       {"ignoreCollisions", "unknown layer \"Ghost\""}},
      {"a layer declared twice", R"({"layers": ["Wall", "Player", "Wall"], "objects": []})",
       {"layers", "\"Wall\" is declared twice"}},
      {"seventeen layers", R"({"layers": ["A","B","C","D","E","F","G","H","I","J","K","L","M","N","O","P"],
         "objects": []})",
       {"layers", "at most 16 layers"}},
      {"no objects at all", "{}", {"a scene needs \"objects\""}},
  });
}

// The shipped town, changed by `edit` before it loads as the game loads it.
std::string LoadTown(const std::function<void(json&)>& edit) {
  std::ifstream in(app::DefaultScenePath());
  json town = json::parse(in, nullptr, false);
  // Needed before `edit`, whose callbacks index into the document as an object. The empty string
  // returned here looks like a clean load, so the recorded failure is what fails the test.
  if (!town.is_object()) {
    ADD_FAILURE() << "cannot read " << app::DefaultScenePath();
    return "";
  }
  edit(town);
  test::TestScene ts;
  engine::SceneLoader loader(*ts.scene);
  // Has to be set before the text is loaded. It makes the load fail when a kind of component the
  // game depends on is absent, which a scene with an empty "objects" list shows in the last case
  // further down.
  loader.RequireComplete(game::RequiredComponents());
  std::string error;
  const bool ok = loader.LoadText(town.dump(), "town.json", &error);
  // Ties the two results together: a load that succeeds leaves no error, and one that fails always
  // gives a reason.
  EXPECT_EQ(ok, error.empty());
  return error;
}

// The object at `path` ("Town/Gate1", "#Villager") in a scene document.
json* ObjectAt(json& doc, const std::string& path) {
  // A leading '#' looks in "templates" and is skipped when the first name is cut out; without it
  // the search starts in "objects".
  const bool tmpl = path[0] == '#';
  json* list = &doc[tmpl ? "templates" : "objects"];
  json* found = nullptr;
  size_t start = tmpl ? 1 : 0;
  // One pass for each name in the path. "Town/Gates/GateEast" finds Town in the top list, Gates
  // among Town's children, then GateEast, where no slash is left and the object is returned.
  for (;;) {
    size_t slash = path.find('/', start);
    std::string name = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    // Cleared on each pass, so that a name that is not found gives null and not the parent from
    // the pass before.
    found = nullptr;
    // Runs through the whole list without a break, so among objects of the same name the last one
    // is taken.
    for (json& o : *list)
      if (o.value("name", "") == name) found = &o;
    if (!found || slash == std::string::npos) return found;
    // An object without "children" gains a null entry here. Looping over null does nothing, so the
    // next pass finds no match and returns null.
    list = &(*found)["children"];
    start = slash + 1;
  }
}

// Returns the first component of that type as a reference into the document, so that a case can
// erase or overwrite a field in place. An unknown path or type fails the test and gives a static
// dummy, which keeps the reference valid.
json& ComponentAt(json& doc, const std::string& path, const std::string& type) {
  static json none;
  json* o = ObjectAt(doc, path);
  if (o)
    for (json& c : (*o)["components"])
      if (c["type"] == type) return c;
  ADD_FAILURE() << "no " << type << " on " << path;
  return none;
}

// The baseline for the test below: the town loads without an error when nothing is changed, so an
// error there comes from that case's edit.
TEST(TownNeeds, TheTownLoadsComplete) { EXPECT_EQ(LoadTown([](json&) {}), ""); }

// Each case takes away or spoils one thing in the town. Fields may be erased, null, empty or of
// the wrong kind, and the error has to name the object's full path and the component. Faults in a
// template are reported under its "#" name.
TEST(TownNeeds, WhatTheGameCannotWorkWithoutIsALoadError) {
  const struct {
    const char* what;
    std::function<void(json&)> edit;
    std::vector<std::string> parts;
  } cases[] = {
      {"the reaper's body", [](json& t) { ComponentAt(t, "Reaper", "Controller").erase("rb"); },
       {"Reaper: Controller.rb", "missing: the path of an object with a Rigidbody is required"}},
      {"the layers the reaper catches", [](json& t) { ComponentAt(t, "Reaper", "Death").erase("catchableLayerMask"); },
       {"Reaper: Death.catchableLayerMask", "at least one layer is required"}},
      {"an empty catch mask", [](json& t) { ComponentAt(t, "Reaper", "Death")["catchableLayerMask"] = json::array(); },
       {"Reaper: Death.catchableLayerMask", "at least one layer is required"}},
      {"the rope template", [](json& t) { ComponentAt(t, "Reaper", "Death")["deathArmPrefab"] = nullptr; },
       {"Reaper: Death.deathArmPrefab", "an object with a DeathArm is required"}},
      {"the soul house's trigger", [](json& t) { ComponentAt(t, "SoulHouse", "Collider")["isTrigger"] = false; },
       {"SoulHouse: Base", "a trigger collider on its own object"}},
      {"a human's body", [](json& t) { ComponentAt(t, "#Villager", "EnemyController").erase("rb"); },
       {"#Villager: EnemyController.rb", "missing"}},
      {"the gate's solid collider", [](json& t) { ComponentAt(t, "Town/Gates/GateEast", "Level").erase("boxCollider"); },
       {"Town/Gates/GateEast: Level.boxCollider", "missing"}},
      {"the HUD's upgrade button", [](json& t) { ComponentAt(t, "UI/Screens/HUD", "InGameView").erase("upgradeButton"); },
       {"UI/Screens/HUD: InGameView.upgradeButton", "an object with a Button is required"}},
      {"a screen of the stack", [](json& t) { ComponentAt(t, "UI", "ViewController")["_views"].push_back(nullptr); },
       {"UI: ViewController._views", "is empty"}},
      {"a typo in a human's layer", [](json& t) { ComponentAt(t, "#Villager", "Collider")["layer"] = "Catchabel"; },
       {"#Villager: Collider.layer", "\"Catchabel\""}},
      {"an empty scene", [](json& t) { t = json::object(); }, {"a scene needs \"objects\""}},
      {"a scene of nothing", [](json& t) { t = json{{"objects", json::array()}}; },
       {"no object carries a Controller, which the game needs"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error = LoadTown(c.edit);
    // LoadTown hands the text over under this name, so the error must start with it, although the
    // town came from another path.
    ExpectOneLine(error, "town.json");
    for (const std::string& part : c.parts) EXPECT_THAT(error, HasSubstr(part));
  }
}

// The escaping itself, byte by byte.
TEST(EscapeControls, OnlyControlsAndBrokenBytesChange) {
  // Pairs of input and expected output. Readable UTF-8 stays as it is, and bytes that do not form
  // a valid character are written out one by one: a lone 0xff, a character cut short, an overlong
  // form, half of a surrogate pair. The string with a NUL is given its length, 6, because the
  // constructor would otherwise stop at the NUL.
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain text, \"quotes\" and \\ stay", "plain text, \"quotes\" and \\ stay"},
      {"héllo → 世界 🙂", "héllo → 世界 🙂"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\x1b[2J\x07\x7f", "\\x1b[2J\\x07\\x7f"},
      {std::string("nul\0in", 6), "nul\\x00in"},
      {"csi \xc2\x9b and nel \xc2\x85", "csi \\u009b and nel \\u0085"},
      {"\xc2\xa0 no-break space stays", "\xc2\xa0 no-break space stays"},
      {"broken \xff \xc3 \xe2\x82", "broken \\xff \\xc3 \\xe2\\x82"},
      {"overlong \xc0\xaf, surrogate \xed\xa0\x80", "overlong \\xc0\\xaf, surrogate \\xed\\xa0\\x80"},
      {"already \\n escaped", "already \\n escaped"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.out);
    EXPECT_EQ(engine::EscapeControls(c.in), c.out);
    // HasControls must answer true exactly when escaping would change the text, so either function
    // can be relied on to agree with the other.
    EXPECT_EQ(engine::HasControls(c.in), c.in != c.out);
    // A message may pass through escaping more than once on its way to the log. This works because
    // a backslash is left alone: were it doubled, each pass would add more.
    EXPECT_EQ(engine::EscapeControls(c.out), c.out) << "escaping twice changes more";
  }
}

TEST(EscapeControls, ALongErrorLineIsCutBetweenCharacters) {
  // Characters of three, two and four bytes, the second followed by a plain letter, so that a cut
  // at a fixed count meets different alignments.
  for (const std::string& piece : {std::string("\xe7\xb9\x9d"), std::string("\xc3\xa9x"), std::string("\xf0\x9f\x99\x82")}) {
    std::string text = "x";  // one byte ahead, so that a cut at a fixed count falls inside a character
    while (text.size() < 5000) text += piece;
    // Shifts the characters against the end of the text as well, for a cut that counts back from
    // there.
    text += "!!";
    const std::string line = engine::ErrorLine(text);
    SCOPED_TRACE(piece);
    EXPECT_LT(line.size(), 1100u);
    // The mark that stands for the part left out; both ends of the text are kept around it.
    EXPECT_NE(line.find(" ... "), std::string::npos);
    // Half a character is a broken byte sequence, which HasControls reports, as the broken cases
    // of the test above show.
    EXPECT_FALSE(engine::HasControls(line)) << "a character was cut in two";
  }
  // A short line is not cut, but its controls are still escaped.
  EXPECT_EQ(engine::ErrorLine("short\nline"), "short\\nline");
}

// Escaping is done by the log itself, so code that logs a raw name cannot split a line or colour
// the terminal. Lines are kept in memory here to be compared, and Error puts "error: " in front of
// its text.
TEST(EscapeControls, EveryLogLineStaysOneLine) {
  engine::Log log;
  log.ToMemory();
  log.Info("name: Line\nBreak");
  log.Error("key \x1b[31mred");
  EXPECT_EQ(log.Lines(), (std::vector<std::string>{"name: Line\\nBreak", "error: key \\x1b[31mred"}));
}

}  // namespace scene_fault_test
