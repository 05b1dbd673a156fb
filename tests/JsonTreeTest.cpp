// The flat JSON tree the scene loader reads: the same document as nlohmann's
// DOM, its shipped form read back whole or refused, and the town built from
// that form the same as from its text.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "engine/Files.h"
#include "engine/JsonTree.h"
#include "engine/Transform.h"
#include "tests/TestScene.h"

namespace json_tree_test {

using engine::JsonTree;
using nlohmann::json;

// Where `t` differs from `j` ("" where it does not), and its depth.
std::string Differs(JsonTree::Ref t, const json& j, const std::string& at, int* depth) {
  using T = JsonTree::Type;
  *depth = 0;
  // The unsigned question comes before the integer one because nlohmann's is_number_integer() is
  // also true for unsigned values. So 3 must be Unsigned in the tree and -2 must be Int.
  const T want = j.is_null() ? T::Null : j.is_boolean() ? T::Bool : j.is_number_unsigned() ? T::Unsigned
                 : j.is_number_integer() ? T::Int : j.is_number_float() ? T::Float : j.is_string() ? T::String
                 : j.is_array() ? T::Array : T::Object;
  // Checked before any value is read, so the accessors below are called only on a node of the
  // matching type.
  if (t.type() != want) return at + ": type " + std::to_string(static_cast<int>(t.type()));
  switch (want) {
    case T::Bool: return t.boolean() == j.get<bool>() ? "" : at + ": boolean";
    case T::Int:
    case T::Unsigned:
      // get<int64_t>() turns 18446744073709551615 into -1, and integer() has to agree with that.
      // The comparison as double then checks the real magnitude, about 1.8e19.
      return t.integer() == j.get<int64_t>() && t.number() == j.get<double>() ? "" : at + ": whole number";
    case T::Float: {
      const double a = t.number(), b = j.get<double>();  // bit for bit: -0.0 is not 0.0
      return std::memcmp(&a, &b, sizeof a) == 0 ? "" : at + ": number";
    }
    case T::String: return t.str() == j.get_ref<const std::string&>() ? "" : at + ": string";
    case T::Null: return "";
    default: break;
  }
  // Only arrays and objects get this far. Equal sizes are needed before the walk below, which
  // advances both iterators but tests only the DOM's for its end.
  if (t.size() != j.size()) return at + ": size " + std::to_string(t.size());
  int deepest = 0, d = 0;
  // The two are walked in step. nlohmann's default object keeps its keys sorted, so the tree must
  // yield them in that order too: "C", "a", "b", "é" for the first text, whatever order they were
  // written in.
  auto it = t.begin();
  for (auto jt = j.begin(); jt != j.end(); ++jt, ++it) {
    // Array elements all show as "#", so a path such as /a/#/b tells which array holds the
    // difference but not which element.
    const std::string here = at + "/" + (j.is_object() ? jt.key() : "#");
    if (j.is_object() && it.key() != jt.key()) return here + ": key \"" + std::string(it.key()) + "\"";
    // The first difference found ends the whole walk and comes back up unchanged with its path.
    // Otherwise d holds the child's depth.
    if (std::string why = Differs(*it, *jt, here, &d); !why.empty()) return why;
    deepest = std::max(deepest, d);
  }
  if (!(it == t.end())) return at + ": more values";
  *depth = deepest + 1;
  // A scalar counts 0 and a container one more than its deepest child, so [] is 1 and [[[]]] is 3.
  // The third text, which wraps that list once more, is 4. Each container's own depth() is checked
  // on the way up.
  if (t.depth() != *depth) return at + ": depth " + std::to_string(t.depth());
  return "";
}

// Texts whose trees must read as nlohmann's DOM reads them, with the traps of
// that reading: keys in byte order, a repeated key's last value, unsigned whole
// numbers, escapes, empty lists and objects.
const char* const kTexts[] = {
    R"({"b": 1, "a": -2, "C": 3.5, "é": "x"})",
    R"({"a": 1, "b": [1, 2], "a": {"z": null, "y": [true, false]}})",
    R"([[], {}, [[[]]], {"k": {}}])",
    R"("a\u0000b\n\"c\"")",
    R"(18446744073709551615)",
    R"([-9223372036854775808, 0, -0.0, 1e300, 1.0000001, 0.1, 3])",
    R"({"": "", "x": {"": {"": [""]}}})",
    R"(null)",
};

TEST(JsonTree, ReadsAsNlohmannsDom) {
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    JsonTree tree;
    ASSERT_TRUE(tree.Parse(text));
    int depth;
    EXPECT_EQ(Differs(tree.root(), json::parse(text), "", &depth), "");
  }
}

TEST(JsonTree, RefusesWhatNlohmannRefuses) {
  // In order: no text, an unclosed object, a trailing comma in a list and in an object, a cut-off
  // literal, a second value after the first, a missing colon and an unknown escape.
  for (const char* text : {"", "{", "[1,]", "{\"a\":1,}", "nul", "[1] 2", "{\"a\" 1}", "\"\\x\""}) {
    SCOPED_TRACE(text);
    JsonTree tree;
    EXPECT_FALSE(tree.Parse(text));
    // With exceptions turned off, parse() returns a discarded value on bad text. Asking it here
    // keeps the list honest: each text must be one nlohmann refuses too.
    EXPECT_TRUE(json::parse(text, nullptr, false).is_discarded());
  }
}

TEST(JsonTree, ShippedFormReadsBackTheSame) {
  std::string town;
  ASSERT_TRUE(engine::ReadWholeFile(app::DefaultScenePath(), &town));
  std::vector<std::string> texts(std::begin(kTexts), std::end(kTexts));
  texts.push_back(town);
  for (const std::string& text : texts) {
    // The town's text is long, so only its start goes into a failure message.
    SCOPED_TRACE(text.substr(0, 60));
    JsonTree tree, back;
    ASSERT_TRUE(tree.Parse(text));
    std::string error;
    ASSERT_TRUE(back.Deserialize(tree.Serialize(), &error)) << error;
    EXPECT_TRUE(back == tree);
    int depth;
    // Equality with the first tree shows only that the two agree, so the tree read back is
    // compared with the DOM as well.
    EXPECT_EQ(Differs(back.root(), json::parse(text), "", &depth), "");
  }
}

TEST(JsonTree, DamagedFormIsRefusedOrWhole) {
  JsonTree tree;
  // Holds every value type, an empty list, nested containers and a string that occurs twice, so
  // the damage below falls on varied content.
  ASSERT_TRUE(tree.Parse(R"({"a": [1, -2, 0.1, 2.5, "s", null, true, {"b": {"c": []}}], "d": "s", "e": 18446744073709551615})"));
  const std::string good = tree.Serialize();
  std::string error;
  // Every proper prefix is tried, from the empty one up to one byte short of the whole form.
  for (size_t n = 0; n < good.size(); ++n) {
    JsonTree cut;
    EXPECT_FALSE(cut.Deserialize(good.substr(0, n), &error)) << "cut at " << n;
    EXPECT_FALSE(error.empty());
  }
  int refused = 0;
  // Each byte is damaged five ways: three lower single bits, the top bit, and all bits at once. No
  // mask is zero, so the result always differs from the good form.
  for (size_t at = 0; at < good.size(); ++at)
    for (unsigned flip : {0x01u, 0x02u, 0x10u, 0x80u, 0xffu}) {
      std::string bad = good;
      bad[at] = static_cast<char>(bad[at] ^ flip);
      JsonTree t;
      // Emptied so that a message left from an earlier refusal can't pass for this one's.
      error.clear();
      if (!t.Deserialize(bad, &error)) {
        EXPECT_FALSE(error.empty());
        ++refused;
        continue;
      }
      // Accepted: then a consistent tree, which writes out and reads back the same.
      JsonTree again;
      ASSERT_TRUE(again.Deserialize(t.Serialize(), &error)) << "byte " << at << ": " << error;
      EXPECT_TRUE(again == t) << "byte " << at;
    }
  // Either outcome is allowed for a single flip, so this makes sure the refusing branch was taken
  // at least once.
  EXPECT_GT(refused, 0);
  JsonTree none;
  // Plain JSON text is not the shipped form and must be turned away with this message.
  EXPECT_FALSE(none.Deserialize("{\"a\": 1}", &error));
  EXPECT_EQ(error, "not a scene tree");
}

// Every object, its placement and every field value, references named by
// where their targets are: two scenes built alike give the same text.
class Dump : public engine::FieldVisitor {
 public:
  // Most plain values go in as raw bytes, so floats are compared exactly. The text may therefore
  // contain zero bytes and is not meant for printing whole.
  std::string out;
  // Keyed by bare address, since addresses differ between two builds while the names don't. It
  // must be filled before any field is visited, or references print as <outside>.
  std::map<const void*, std::string> names;
  void Visit(const char* name, const engine::FieldRef& f) override {
    using K = engine::FieldKind;
    out += std::string(" ") + name + "=";
    auto bytes = [&](size_t n) { out.append(static_cast<const char*>(f.ptr), n); };
    auto ref = [&](const void* slot) {
      const void* p = f.refType->get(slot);
      out += !p ? "null" : names.count(p) ? names[p] : "<outside>";
    };
    switch (f.kind) {
      case K::Bool: bytes(sizeof(bool)); break;
      case K::Int: bytes(sizeof(int)); break;
      case K::Float: bytes(sizeof(float)); break;
      case K::String: out += *static_cast<const std::string*>(f.ptr); break;
      case K::Vec2: bytes(sizeof(engine::Vec2)); break;
      case K::Vec3: bytes(sizeof(engine::Vec3)); break;
      case K::Color: bytes(sizeof(engine::Color)); break;
      case K::Key: bytes(sizeof(engine::Key)); break;
      case K::Layer: bytes(sizeof(engine::LayerId)); break;
      case K::LayerMask: bytes(sizeof(engine::LayerMask)); break;
      case K::Enum: out += std::to_string(f.enumOps->get(f.ptr)); break;
      case K::Ref: ref(f.ptr); break;
      case K::RefList:
        for (size_t i = 0; i < f.list->size(f.ptr); ++i) ref(f.list->at(f.ptr, i));
        break;
      case K::Records:
        for (size_t i = 0; i < f.records->size(f.ptr); ++i) {
          out += "{";
          // The record's own fields come back through Visit on this same object and land between
          // the braces, so records within records work as well.
          f.records->visit(f.ptr, i, *this);
          out += "}";
        }
        break;
    }
  }
};

std::string SceneText(engine::Scene& scene) {
  std::vector<engine::GameObject*> all;
  // A lambda can't name itself, so it is handed itself as the first argument. Each parent is
  // listed before its children, which fixes the numbering.
  auto collect = [&](auto&& self, engine::GameObject* go) -> void {
    all.push_back(go);
    for (engine::Transform* t : go->transform().children()) self(self, t->gameObject());
  };
  for (auto* roots : {&scene.templateRoots(), &scene.roots()})
    for (engine::GameObject* go : *roots) collect(collect, go);
  Dump d;
  for (size_t i = 0; i < all.size(); ++i) {
    // Object 3 is "#3", its transform "#3t" and its first component "#3c0". This pass finishes
    // before any printing because a field may refer to an object later in the list.
    const std::string id = "#" + std::to_string(i);
    d.names[all[i]] = id;
    d.names[&all[i]->transform()] = id + "t";
    for (size_t k = 0; k < all[i]->components().size(); ++k)
      d.names[static_cast<const engine::Component*>(all[i]->components()[k].get())] = id + "c" + std::to_string(k);
  }
  for (engine::GameObject* go : all) {
    const engine::Transform& t = go->transform();
    d.out += "\n" + go->Path() + (go->activeSelf() ? " on " : " off ") + engine::FormatVec3(t.localPosition()) +
             engine::FormatVec3(t.localScale());
    // The rotation is added as raw bytes, so even a last-bit difference shows.
    const engine::Quat q = t.localRotation();
    d.out.append(reinterpret_cast<const char*>(&q), sizeof q);
    for (const auto& c : go->components()) {
      d.out += std::string("\n  ") + c->TypeName() + ":";
      c->Fields(d);
    }
  }
  return d.out;
}

TEST(JsonTree, TheTownBuildsTheSameFromItsShippedForm) {
  std::string text, error;
  ASSERT_TRUE(engine::ReadWholeFile(app::DefaultScenePath(), &text));
  JsonTree parsed, shipped;
  ASSERT_TRUE(parsed.Parse(text));
  ASSERT_TRUE(shipped.Deserialize(parsed.Serialize(), &error)) << error;
  // One scene at a time, as the game has it.
  auto build = [&](bool fromTree) {
    // The scene lives only inside this call, so its text is taken before returning and the first
    // scene is gone before the second is built.
    test::TestScene ts;
    engine::SceneLoader loader(*ts.scene);
    const bool ok = fromTree ? loader.LoadTree(shipped, "town.json", &error) : loader.LoadText(text, "town.json", &error);
    EXPECT_TRUE(ok) << error;
    return SceneText(*ts.scene);
  };
  const std::string want = build(false), got = build(true);
  // Two empty scenes would also compare equal. The floor on the size shows that a real town was
  // built.
  EXPECT_GT(want.size(), 10000u);
  // Every reference must lead to an object, transform or component in the dump. Two different
  // strays would both print as <outside> and hide a difference.
  EXPECT_EQ(want.find("<outside>"), std::string::npos);
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  // Compared as a bool so that a failure shows only 160 characters, starting 80 before the
  // difference, or at the start if it lies nearer than that.
  EXPECT_TRUE(got == want) << "first difference at " << at << ": " << want.substr(at > 80 ? at - 80 : 0, 160);
}

// A fault in a scene read from its tree is named as one read from its text.
TEST(JsonTree, FaultsAreNamedAsFromTheText) {
  // The second case writes "zoom" before "depth" yet expects "depth" to be named, because fields
  // are met in key order and not in the order written.
  const struct {
    const char* text;
    const char* named;
  } cases[] = {
      {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "fieldOfView": "wide"}]}]})",
       "t.json: A: Camera.fieldOfView: expected a number, got a string (\"wide\")"},
      {R"({"objects": [{"name": "A", "components": [{"type": "Camera", "zoom": 2, "depth": 1}]}]})",
       "t.json: A: Camera.depth: unknown field"},
      {R"({"objects": [{"name": "A", "spin": [1, {"b": 2, "a": 1}]}]})", "t.json: A: unknown key \"spin\""},
      {R"({"objects": [], "zones": {"b": 1, "a": [2]}})", "t.json: unknown top-level key \"zones\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonTree tree;
    ASSERT_TRUE(tree.Parse(c.text));
    // Each loader gets its own scene, so whatever one failed load leaves behind can't affect the
    // other.
    test::TestScene s1, s2;
    std::string e1, e2;
    EXPECT_FALSE(engine::SceneLoader(*s1.scene).LoadText(c.text, "t.json", &e1));
    EXPECT_FALSE(engine::SceneLoader(*s2.scene).LoadTree(tree, "t.json", &e2));
    // The text route is held to the exact message and the tree route to the text route's, which
    // shows which of them changed when one fails.
    EXPECT_EQ(e1, c.named);
    EXPECT_EQ(e2, e1);
  }
}

}  // namespace json_tree_test
