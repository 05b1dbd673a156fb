/*
 * Turns a JSON scene description into live objects, components and templates of a Scene. LoadFile,
 * LoadText and LoadTree all end in Load, which runs one Build between BeginBuild and EndBuild.
 * Build::Object creates objects depth first and hands each component a FieldReader through
 * Fields(), which stores plain values at once but only queues references. ResolveAll fills those
 * in when a whole section exists, templates before scene objects, and CheckComponents then tests
 * the finished fields with RuleCheck. The first fault recorded in Build ends the load with one
 * message, and overrides replace single field values on the way.
 */
#include "engine/SceneLoader.h"

#include <cmath>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "engine/JsonTree.h"

#include "engine/ComponentRegistry.h"
#include "engine/Files.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Scene.h"
#include "engine/Text.h"
#include "engine/TextFile.h"

namespace engine {

using nlohmann::json;
using Json = JsonTree::Ref;

namespace {

// Finds the position of a syntax error without exceptions, and stops at
// nesting deeper than the limit.
class SyntaxCheck : public nlohmann::json_sax<json> {
 public:
  explicit SyntaxCheck(int maxDepth) : maxDepth_(maxDepth) {}
  // Stays empty for well-formed text, but also when the depth limit stopped the parse, so callers
  // look at tooDeep before they look here.
  std::string error;
  bool tooDeep = false;
  // Returning true tells nlohmann's parser to go on. The values themselves don't matter here, just
  // whether the text can be read to its end.
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return Deeper(); }
  bool key(string_t&) override { return true; }
  bool end_object() override { return --depth_, true; }
  bool start_array(std::size_t) override { return Deeper(); }
  bool end_array() override { return --depth_, true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." -> from "line"
    size_t at = error.find("line ");
    if (at != std::string::npos) error = error.substr(at);
    // "...; last read: '<the token>'": a token can be a whole file of one string.
    constexpr size_t kShown = 40;
    const std::string lastRead = "last read: '";
    // The extra 1 is the closing quote. Where the message ends with the token, one of 40
    // characters is kept whole, and one of 41 is cut to its first 40 followed by ...'
    if (size_t t = error.find(lastRead); t != std::string::npos && error.size() > t + lastRead.size() + kShown + 1)
      error = error.substr(0, t + lastRead.size() + kShown) + "...'";
    return false;
  }

 private:
  // Counts open lists and objects. With a limit of 2, "[[" passes and a third opening returns
  // false, which makes the parser stop without calling parse_error; tooDeep is then the sole trace
  // of the reason.
  bool Deeper() {
    if (++depth_ <= maxDepth_) return true;
    tooDeep = true;
    return false;
  }
  int maxDepth_;
  int depth_ = 0;
};

// Through the base class and on plain pointers, as JsonTree reads: one copy
// of nlohmann's text reader serves both.
void CheckSyntax(std::string_view text, SyntaxCheck& check) {
  nlohmann::json_sax<json>* handler = &check;
  json::sax_parse(text.data(), text.data() + text.size(), handler);
}

// Where the text first nests deeper than `maxDepth`, as "line L, column C".
std::string DeepPlace(std::string_view text, int maxDepth) {
  int depth = 0, line = 1;
  size_t lineStart = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // Skips the escaped character, so that an escaped quote does not end the string and brackets
      // after it are not counted by mistake.
      if (c == '\\')
        ++i;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '\n') {
      ++line;
      lineStart = i + 1;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > maxDepth)
        return "line " + std::to_string(line) + ", column " + std::to_string(i - lineStart + 1);
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return "the end";
}

// Compact JSON of `v`, cut off after about `budget` characters; never walks
// further into the value than it writes.
void Preview(Json v, std::string& out, size_t budget) {
  // The budget is compared with the whole of `out`, not with this value's share, so nested calls
  // draw on the same allowance. The text can still run past it by one piece, which Describe trims.
  if (out.size() >= budget) return;
  auto quoted = [&](std::string_view s) {
    // The string is cut before it is quoted, so a huge one is not escaped in full. The cut may
    // split a UTF-8 sequence; the replace handler substitutes such bytes where nlohmann's default
    // would throw.
    out += json(std::string(s.substr(0, budget))).dump(-1, ' ', false, json::error_handler_t::replace);
  };
  if (v.is_array()) {
    out += '[';
    bool first = true;
    for (Json e : v) {
      if (out.size() >= budget) return;
      if (!first) out += ',';
      first = false;
      Preview(e, out, budget);
    }
    // The closing bracket is left out once the budget is spent, since the caller is going to cut
    // the text there anyway.
    if (out.size() < budget) out += ']';
  } else if (v.is_object()) {
    out += '{';
    bool first = true;
    for (auto it = v.begin(); it != v.end(); ++it) {
      if (out.size() >= budget) return;
      if (!first) out += ',';
      first = false;
      quoted(it.key());
      out += ':';
      Preview(it.value(), out, budget);
    }
    if (out.size() < budget) out += '}';
  } else if (v.is_string()) {
    quoted(v.str());
  } else {
    out += v.DumpScalar();
  }
}

// Asks Preview for one character more than it shows, so that exactly 40 characters can be told
// from too many. Longer text keeps 37 characters plus "...", again 40. The list [1,2] comes out
// as: a list ([1,2]).
std::string Describe(Json j) {
  constexpr size_t kShown = 40;
  std::string d;
  Preview(j, d, kShown + 1);
  if (d.size() > kShown) d = d.substr(0, kShown - 3) + "...";
  const char* kind = j.is_string() ? "a string" : j.is_boolean() ? "a boolean" : j.is_number() ? "a number"
                     : j.is_array() ? "a list" : j.is_object() ? "an object" : "null";
  return std::string(kind) + " (" + d + ")";
}

std::string Line(const std::string& text) { return ErrorLine(text); }

// Narrowing to float first makes bounds and field values go through the same formatting, so the
// two sides of a message can be compared.
std::string Number(double v) { return FormatFloat(static_cast<float>(v), NumberFormat::Invariant()); }

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

// "a Rigidbody", "an InputManager".
std::string WithArticle(const std::string& type) {
  // Goes by the first letter alone and by capitals, as type names are written; the test for an
  // empty name guards type[0].
  return (!type.empty() && std::string("AEIOU").find(type[0]) != std::string::npos ? "an " : "a ") + type;
}

// A reference read from the file but not yet looked up, because its target may be described
// further on. Build::ResolveAll turns it into a pointer once the section is complete.
struct PendingRef {
  const RefType* type;
  // Address of the field, or of one list entry, inside the component. The storage must not move
  // before ResolveAll writes through it, which is why lists get their final size before slots are
  // taken.
  void* slot;
  std::string path;
  // The object that carries the component; paths starting with ".", ".." or "~" are followed from
  // here.
  GameObject* context;
  std::string where;  // "Reaper: Controller.rb"
  int override = -1;  // the --set that gave the path, if one did
};

// An override that applies to the component being read.
struct FieldOverride {
  int index;
  // A view into Build::overrideValues, valid while that vector keeps its trees.
  Json value;
};

class Build;

// Fills a component's fields, or one record's, from a JSON object. The component's Fields() calls
// Visit once per field it declares; CheckUnknown must come after that, since it reports the keys
// no Visit has claimed.
class FieldReader : public FieldVisitor {
 public:
  FieldReader(Build& b, Json obj, std::string where, GameObject* ctx, std::vector<FieldOverride> overrides = {})
      : build_(b), where_(std::move(where)), ctx_(ctx), overrides_(std::move(overrides)) {
    // The keys are laid out once as a flat list, so that Visit can mark them as read. Keys and
    // values are views, and the parsed document has to outlive the reader.
    members_.reserve(obj.size());
    for (auto it = obj.begin(); it != obj.end(); ++it) members_.push_back({it.key(), *it, false});
  }
  void Visit(const char* name, const FieldRef& f) override;
  // Keys of the object, and fields of the overrides, that no field declared.
  void CheckUnknown(const char* skipKey);

 private:
  // `name` is the field's (at the end of where_ in messages).
  void Read(Json v, const FieldRef& f, const char* name);
  bool Known(std::string_view key) const;
  Build& build_;
  // The object's keys in order, each marked once a declared field has read it.
  struct Member {
    std::string_view key;
    Json value;
    bool read;
  };
  std::vector<Member> members_;
  std::string where_;
  GameObject* ctx_;
  std::vector<FieldOverride> overrides_;
  // The names the component's Fields() gave, for the overrides' check:
  // string literals, kept as they are.
  std::vector<const char*> known_;
  int override_ = -1;  // the override being read, if any
};

// The first field whose value breaks its declared rule.
class RuleCheck : public FieldVisitor {
 public:
  explicit RuleCheck(bool required, std::string prefix = "") : required_(required), prefix_(std::move(prefix)) {}
  std::string field;     // "rb", "route[2].mark"
  std::string topField;  // "rb", "route"
  std::string problem;
  void Visit(const char* name, const FieldRef& f) override;

 private:
  // Describes the broken rule, or returns an empty string when the value is acceptable.
  std::string Check(const FieldRef& f) const;
  // When false, missing required fields are let through, while range rules still apply.
  bool required_;
  std::string prefix_;
};

// The state of one load. It keeps references to the overrides and to the required types, so both
// must outlive it, and it is meant for one Run.
class Build {
 public:
  Build(Scene& s, std::string file, const std::vector<SceneOverride>& o, bool complete,
        const std::vector<std::string>& requiredTypes)
      : scene(s), overrides(o), complete_(complete), requiredTypes_(requiredTypes), file_(std::move(file)) {
    used.assign(overrides.size(), false);
  }

  // Keeps the first message and ignores later ones, so the reported fault is the one that started
  // the trouble. The constant false lets callers write "return Fail(...)".
  bool Fail(const std::string& where, const std::string& what) {
    if (error.empty()) error = Line(file_ + ": " + (where.empty() ? "" : where + ": ") + what);
    return false;
  }
  // A fault of the override `index` rather than of the file.
  bool FailOverride(int index, const std::string& what) {
    if (error.empty()) {
      error = Line("--set " + overrides[index].text + ": " + what);
      overrideFault = true;
    }
    return false;
  }
  bool failed() const { return !error.empty(); }

  bool Run(Json doc);
  bool Object(Json j, GameObject* parent, bool isTemplate, const std::string& parentPath, int depth);
  bool ResolveAll();
  GameObject* Resolve(const std::string& path, GameObject* ctx, std::string* why);
  bool CheckComponents();
  // Index of a declared layer, or a failure naming the choices.
  int Layer(Json name) const;
  std::string DeclaredLayers() const;

  Scene& scene;
  std::string error;
  bool overrideFault = false;
  std::vector<PendingRef> refs;
  const std::vector<SceneOverride>& overrides;
  std::vector<JsonTree> overrideValues;
  // One flag per override, set when a component in the file matches its path and type. Run refuses
  // the load if one is still false.
  std::vector<bool> used;
  // Every object the file made, with the parts of copies.
  std::vector<GameObject*> built;
  // The fields each override replaced: (component, field) -> override.
  struct Replaced {
    // Compared by address in CheckComponents to tell which override supplied a field that breaks a
    // rule.
    const Component* component;
    std::string field;
    int index;
  };
  std::vector<Replaced> replaced;

 private:
  bool Count(const std::string& path, int n);
  bool complete_;
  const std::vector<std::string>& requiredTypes_;
  std::string file_;
  int objects_ = 0;
};

bool FieldReader::Known(std::string_view key) const {
  for (const char* k : known_)
    if (key == k) return true;
  return false;
}

void FieldReader::Visit(const char* name, const FieldRef& f) {
  // Recorded before the early return and just when there are overrides, because CheckUnknown needs
  // the names solely to judge override fields.
  if (!overrides_.empty()) known_.push_back(name);
  // Fields() cannot be stopped halfway, so after a failure the remaining visits do nothing.
  if (build_.failed()) return;
  const std::string_view key(name);
  Member* member = nullptr;
  for (Member& m : members_)
    if (m.key == key) {
      member = &m;
      m.read = true;  // known, even where an override gives the value
      break;
    }
  // An override is read in place of the file's value, not after it. A file value that is replaced
  // is therefore not checked, and a bad one does not fail the load.
  for (const FieldOverride& o : overrides_)
    if (build_.overrides[o.index].field == name) {
      override_ = o.index;
      Read(o.value, f, name);
      override_ = -1;
      return;
    }
  // With neither a key nor an override the field is left untouched and keeps the value the
  // component was created with.
  if (member) Read(member->value, f, name);
}

// Catches misspelled names, which would otherwise leave a field silently at its default. `skipKey`
// is a key that belongs to the loader instead of the component ("type"); records pass null. A
// wrong name in an override is blamed on the override.
void FieldReader::CheckUnknown(const char* skipKey) {
  if (build_.failed()) return;
  for (const Member& m : members_) {
    if (skipKey && m.key == skipKey) continue;
    if (!m.read) {
      build_.Fail(where_ + "." + std::string(m.key), "unknown field");
      return;
    }
  }
  for (const FieldOverride& o : overrides_) {
    const SceneOverride& so = build_.overrides[o.index];
    if (!Known(so.field)) {
      build_.FailOverride(o.index, so.component + " has no field " + Quoted(so.field));
      return;
    }
  }
}

// Accepts a list of exactly `n` numbers. A wrong length fails before anything is written, but a
// bad entry can leave the earlier ones in `out`, so callers use the result only on success.
bool ReadNumbers(Json v, float* out, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  size_t i = 0;
  for (Json e : v) {
    if (!e.is_number()) return false;
    double d = e.number();
    // The range is tested while the value is still a double, because converting a double beyond
    // float range is undefined.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
    out[i++] = static_cast<float>(d);
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes "#rrggbb", "#rrggbbaa", or a list of 3 or 4 numbers; alpha is 1 unless given. "#ff8000"
// becomes 1, 128/255 (about 0.502), 0 and alpha 1.
bool ReadColor(Json v, Color* c) {
  if (v.is_string()) {
    const std::string_view s = v.str();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    float comp[4] = {1, 1, 1, 1};
    // One pass per pair of digits: 7 characters give i = 0 to 2, and 9 characters add i = 3 for
    // alpha.
    for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
      int hi = HexDigit(s[1 + i * 2]), lo = HexDigit(s[2 + i * 2]);
      if (hi < 0 || lo < 0) return false;
      comp[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    *c = {comp[0], comp[1], comp[2], comp[3]};
    return true;
  }
  float f[4] = {1, 1, 1, 1};
  // The first call fails on length for a list of 4 and writes nothing, so the second starts from
  // the same defaults.
  if (ReadNumbers(v, f, 3) || ReadNumbers(v, f, 4)) {
    *c = {f[0], f[1], f[2], f[3]};
    return true;
  }
  return false;
}

std::string Build::DeclaredLayers() const {
  const LayerTable& layers = scene.physics().layers();
  std::string names;
  for (size_t i = 0; i < layers.Count(); ++i) names += (i ? ", " : "") + Quoted(layers.Name(static_cast<int>(i)));
  return names;
}

// Gives -1 for a value that is not a string as well as for a name the table does not know, so
// callers need one test and one message for both.
int Build::Layer(Json name) const {
  if (!name.is_string()) return -1;
  return scene.physics().layers().NameToLayer(name.str());
}

// Checks the JSON value against the field's kind and stores it through f.ptr, whose real type is
// given by f.kind. Value rules such as ranges are mostly left to RuleCheck, which also sees
// defaults and copied fields.
void FieldReader::Read(Json v, const FieldRef& f, const char* name) {
  // Decides who is blamed: an index of 0 or more sends the message to that override, -1 to the
  // place in the file.
  const int from = override_;
  // "Reaper: Controller.rb", made only for a message or a reference.
  auto at = [&]() { return where_ + "." + name; };
  auto fail = [&](const std::string& what) {
    if (from >= 0) return static_cast<void>(build_.FailOverride(from, what));
    build_.Fail(at(), what);
  };
  auto bad = [&](const std::string& expected) { fail("expected " + expected + ", got " + Describe(v)); };
  // Tested before the switch, so that neither Describe nor the nested readers recurse through an
  // overly deep value.
  if (v.depth() > SceneLimits::kMaxValueDepth)
    return fail("a value nested more than " + std::to_string(SceneLimits::kMaxValueDepth) + " levels deep");
  switch (f.kind) {
    case FieldKind::Bool:
      if (!v.is_boolean()) return bad("true or false");
      *static_cast<bool*>(f.ptr) = v.boolean();
      return;
    case FieldKind::Int: {
      if (!v.is_number_integer()) return bad("a whole number");
      // Unsigned values are capped at 2^40 before the cast. A number above the signed 64-bit range
      // would otherwise turn negative; capped, it stays too large for an int and is refused by the
      // next test.
      long long n = v.is_number_unsigned() ? static_cast<long long>(std::min<uint64_t>(v.unsigned_integer(), 1ull << 40))
                                           : v.integer();
      if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return bad("a whole number that fits in 32 bits");
      *static_cast<int*>(f.ptr) = static_cast<int>(n);
      return;
    }
    case FieldKind::Float: {
      if (!v.is_number()) return bad("a number");
      double d = v.number();
      if (std::fabs(d) > std::numeric_limits<float>::max()) return bad("a number in single-precision range");
      *static_cast<float*>(f.ptr) = static_cast<float>(d);
      return;
    }
    case FieldKind::String:
      if (!v.is_string()) return bad("a string");
      *static_cast<std::string*>(f.ptr) = v.string();
      return;
    case FieldKind::Vec2: {
      float n[2];
      if (!ReadNumbers(v, n, 2)) return bad("a list of 2 numbers");
      *static_cast<Vec2*>(f.ptr) = {n[0], n[1]};
      return;
    }
    case FieldKind::Vec3: {
      float n[3];
      if (!ReadNumbers(v, n, 3)) return bad("a list of 3 numbers");
      *static_cast<Vec3*>(f.ptr) = {n[0], n[1], n[2]};
      return;
    }
    case FieldKind::Color:
      if (!ReadColor(v, static_cast<Color*>(f.ptr))) return bad("a colour: [r, g, b], [r, g, b, a] or \"#rrggbb\"");
      return;
    case FieldKind::Key: {
      Key k;
      // The name is looked up just when the value is a string, and `k` is used only if the lookup
      // succeeded.
      if (!v.is_string() || !KeyFromName(v.string(), &k)) return bad("a key name such as \"UpArrow\" or \"W\"");
      *static_cast<Key*>(f.ptr) = k;
      return;
    }
    case FieldKind::Layer: {
      int i = build_.Layer(v);
      if (i < 0) return bad("a layer name declared in \"layers\" (" + build_.DeclaredLayers() + ")");
      static_cast<LayerId*>(f.ptr)->value = i;
      return;
    }
    case FieldKind::LayerMask: {
      uint32_t bits = 0;
      auto add = [&](Json n) {
        int i = build_.Layer(n);
        if (i < 0) return false;
        // One bit per layer index: layers 1 and 3 give 2 | 8 = 10.
        bits |= 1u << i;
        return true;
      };
      // A single name counts as a list of one. An empty list is accepted here and gives an empty
      // mask, which RuleCheck refuses if the field is required.
      bool ok = v.is_string() ? add(v) : v.is_array();
      if (v.is_array())
        for (const auto& n : v) ok = ok && add(n);
      if (!ok)
        return bad("a layer name or a list of layer names declared in \"layers\" (" + build_.DeclaredLayers() + ")");
      static_cast<LayerMask*>(f.ptr)->bits = bits;
      return;
    }
    case FieldKind::Enum: {
      std::string choices;
      int i = 0;
      for (const char* name : f.enumNames) {
        if (v.is_string() && v.str() == name) {
          // The enum is set by the position of the name in enumNames; the match is exact,
          // including case. The names passed over are gathered in `choices` for the message.
          f.enumOps->set(f.ptr, i);
          return;
        }
        choices += (i ? ", \"" : "\"") + std::string(name) + "\"";
        ++i;
      }
      return bad("one of " + choices);
    }
    case FieldKind::Ref:
      if (v.is_null()) {
        f.refType->set(f.ptr, nullptr);
        return;
      }
      if (!v.is_string()) return bad("an object path");
      // The full location text is built now, because the reader and its where_ are gone by the
      // time the reference is resolved.
      build_.refs.push_back({f.refType, f.ptr, v.string(), ctx_, at(), from});
      return;
    case FieldKind::RefList: {
      if (!v.is_array()) return bad("a list of object paths");
      for (const auto& e : v)
        if (!e.is_string() && !e.is_null()) return bad("a list of object paths");
      // Sized once, after the entries have been checked and before slots are taken: a later resize
      // could move the entries and leave queued slots pointing at old storage.
      f.list->resize(f.ptr, v.size());
      size_t i = 0;
      for (Json e : v) {
        void* slot = f.list->at(f.ptr, i);
        if (e.is_null())
          f.refType->set(slot, nullptr);
        else
          build_.refs.push_back({f.refType, slot, e.string(), ctx_, at() + "[" + std::to_string(i) + "]", from});
        ++i;
      }
      return;
    }
    case FieldKind::Records: {
      if (!v.is_array()) return bad("a list of records");
      // A field's range bounds the length of its list: check before making the records.
      if (f.rule.ranged && (static_cast<double>(v.size()) > f.rule.max))
        return fail("expected at most " + Number(f.rule.max) + " records, got " + std::to_string(v.size()));
      // As with reference lists, the records get their final count first, since references inside
      // them are queued by address.
      f.records->resize(f.ptr, v.size());
      size_t i = 0;
      for (auto it = v.begin(); it != v.end() && !build_.failed(); ++it, ++i) {
        std::string here = at() + "[" + std::to_string(i) + "]";
        if (!it->is_object()) {
          if (from >= 0) return static_cast<void>(build_.FailOverride(from, "expected a record (an object), got " + Describe(*it)));
          build_.Fail(here, "expected a record (an object), got " + Describe(*it));
          return;
        }
        FieldReader inner(build_, *it, here, ctx_);
        // The inner reader has no overrides of its own, so this index stays set throughout and
        // faults inside an overridden list are still blamed on the override.
        inner.override_ = from;
        f.records->visit(f.ptr, i, inner);
        // Null, because a record has no "type" key to leave out: an undeclared key is an error.
        inner.CheckUnknown(nullptr);
      }
      return;
    }
  }
}

// Tests the field itself first and then, for a list of records, the fields of each record. After
// the first problem the remaining visits return at once.
void RuleCheck::Visit(const char* name, const FieldRef& f) {
  if (!problem.empty()) return;
  std::string p = Check(f);
  if (!p.empty()) {
    field = prefix_ + name;
    topField = name;
    problem = std::move(p);
    return;
  }
  if (f.kind != FieldKind::Records) return;
  const size_t n = f.records->size(f.ptr);
  for (size_t i = 0; i < n; ++i) {
    // The prefix builds up the path: for record 2 of "route", a fault in "mark" is reported as
    // "route[2].mark". topField stays "route", the name under which an override of the whole list
    // is recorded.
    RuleCheck inner(required_, prefix_ + name + "[" + std::to_string(i) + "].");
    f.records->visit(f.ptr, i, inner);
    if (!inner.problem.empty()) {
      field = inner.field;
      topField = name;
      problem = inner.problem;
      return;
    }
  }
}

std::string RuleCheck::Check(const FieldRef& f) const {
  const FieldRule& r = f.rule;
  // The wording follows what the reference looks for: GameObject and Transform need no particular
  // component, so "an object" is enough.
  auto what = [&]() -> std::string {
    const std::string type = f.refType ? f.refType->typeName : "";
    if (type == "GameObject" || type == "Transform") return "an object";
    return "an object with " + WithArticle(type);
  };
  // Kinds without a notion of being empty, such as numbers, fall to the default branch, so
  // "required" has no effect on them.
  if (r.required && required_) {
    switch (f.kind) {
      case FieldKind::Ref:
        if (!f.refType->get(f.ptr)) return "missing: the path of " + what() + " is required";
        break;
      case FieldKind::RefList: {
        const size_t n = f.list->size(f.ptr);
        if (n == 0) return "missing: at least one path of " + what() + " is required";
        for (size_t i = 0; i < n; ++i)
          if (!f.refType->get(f.list->at(f.ptr, i))) return "entry " + std::to_string(i) + " is empty";
        break;
      }
      case FieldKind::Records:
        if (f.records->size(f.ptr) == 0) return "missing: at least one record is required";
        break;
      case FieldKind::LayerMask:
        if (static_cast<const LayerMask*>(f.ptr)->bits == 0) return "missing: at least one layer is required";
        break;
      case FieldKind::String:
        if (static_cast<const std::string*>(f.ptr)->empty()) return "missing: a non-empty string is required";
        break;
      default:
        break;
    }
  }
  if (!r.ranged) return {};
  // Written as the negation of "inside" so that NaN, for which both comparisons are false, counts
  // as outside.
  auto outside = [&](double v) { return !(v >= r.min && v <= r.max); };
  // The bounds are written out only for a value that breaks them: formatting
  // them for every ranged field was a good part of a whole load.
  const bool lo = !std::isinf(r.min), hi = !std::isinf(r.max);
  // An infinite bound means no limit on that side and is left out. Limits 0 and 1 with the value 2
  // read: expected a number from 0 to 1, got 2.
  auto range = [&]() -> std::string {
    return lo && hi ? " from " + Number(r.min) + " to " + Number(r.max)
           : lo     ? " of at least " + Number(r.min)
           : hi     ? " of at most " + Number(r.max)
                    : "";
  };
  // Same bounds as `range`, worded to stand before a noun: expected at least 2 entries, got 1.
  auto count = [&]() -> std::string {
    return lo && hi ? " from " + Number(r.min) + " to " + Number(r.max)
           : lo     ? " at least " + Number(r.min)
           : hi     ? " at most " + Number(r.max)
                    : "";
  };
  switch (f.kind) {
    case FieldKind::Int: {
      int v = *static_cast<const int*>(f.ptr);
      if (outside(v)) return "expected a whole number" + range() + ", got " + std::to_string(v);
      break;
    }
    case FieldKind::Float: {
      float v = *static_cast<const float*>(f.ptr);
      if (outside(v)) return "expected a number" + range() + ", got " + Number(v);
      break;
    }
    case FieldKind::Vec2: {
      const Vec2& v = *static_cast<const Vec2*>(f.ptr);
      if (outside(v.x) || outside(v.y))
        return "expected 2 numbers each" + range() + ", got (" + Number(v.x) + ", " + Number(v.y) + ")";
      break;
    }
    case FieldKind::Vec3: {
      const Vec3& v = *static_cast<const Vec3*>(f.ptr);
      if (outside(v.x) || outside(v.y) || outside(v.z))
        return "expected 3 numbers each" + range() + ", got (" + Number(v.x) + ", " + Number(v.y) + ", " +
               Number(v.z) + ")";
      break;
    }
    case FieldKind::RefList: {
      const size_t n = f.list->size(f.ptr);
      if (outside(static_cast<double>(n))) return "expected" + count() + " entries, got " + std::to_string(n);
      break;
    }
    case FieldKind::Records: {
      const size_t n = f.records->size(f.ptr);
      if (outside(static_cast<double>(n))) return "expected" + count() + " records, got " + std::to_string(n);
      break;
    }
    default:
      break;
  }
  return {};
}

// Objects in the subtree of `go`, itself included.
int SubtreeSize(GameObject* go) {
  // Starts at 1 for `go` itself, so an object without children counts as 1.
  int n = 1;
  for (Transform* t : go->transform().children()) n += SubtreeSize(t->gameObject());
  return n;
}

// Appends `go` before its children, so parents come before their parts in `out`.
void CollectSubtree(GameObject* go, std::vector<GameObject*>& out) {
  out.push_back(go);
  for (Transform* t : go->transform().children()) CollectSubtree(t->gameObject(), out);
}

// Adds `n` to the running total and fails once it passes the limit. Called before the objects are
// made, so a file of many large copies is refused before the next copy is allocated.
bool Build::Count(const std::string& path, int n) {
  objects_ += n;
  if (objects_ <= SceneLimits::kMaxObjects) return true;
  return Fail(path, "the file makes more than " + std::to_string(SceneLimits::kMaxObjects) +
                        " objects (templates and the parts of copies included)");
}

// Builds one object description and, by recursion, its children. The description's keys are
// checked before anything is created. `depth` starts at 1 for a top-level object.
bool Build::Object(Json j, GameObject* parent, bool isTemplate, const std::string& parentPath, int depth) {
  if (!j.is_object()) return Fail(parentPath, "expected an object description, got " + Describe(j));
  auto nameIt = j.find("name");
  if (nameIt == j.end() || !nameIt->is_string() || nameIt->str().empty())
    return Fail(parentPath, "an object needs a \"name\" (a non-empty string)");
  const std::string name = nameIt->string();
  // '/' separates the parts of a path, so an object with one in its name could not be found by
  // Resolve.
  if (name.find('/') != std::string::npos) return Fail(parentPath, "object name \"" + name + "\" contains '/'");
  // The path as references and overrides write it: "Town/Gate1" for a scene object, "#Human/Head"
  // for a part of a template. The '#' is added at the top level and inherited below.
  std::string path = parentPath.empty() ? (isTemplate ? "#" : "") + name : parentPath + "/" + name;
  if (depth > SceneLimits::kMaxObjectDepth)
    return Fail(path, "objects nested more than " + std::to_string(SceneLimits::kMaxObjectDepth) + " deep");

  auto copyIt = j.find("copyOf");
  const bool isCopy = copyIt != j.end();
  static const char* const kKeys[] = {"name", "active", "position", "rotation", "scale", "components", "children"};
  static const char* const kCopyKeys[] = {"name", "active", "position", "rotation", "scale", "copyOf"};
  // The allowed keys depend on the form: a copy takes its components and children from the
  // template and may not list its own.
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool ok = false;
    if (isCopy)
      for (const char* k : kCopyKeys) ok = ok || it.key() == k;
    else
      for (const char* k : kKeys) ok = ok || it.key() == k;
    if (!ok) return Fail(path, "unknown key \"" + std::string(it.key()) + "\"" + (isCopy ? " for a copy of a template" : ""));
  }

  GameObject* go = nullptr;
  if (isCopy) {
    if (isTemplate) return Fail(path, "a template cannot be a copy");
    if (!copyIt->is_string() || copyIt->string().empty() || copyIt->string()[0] != '#')
      return Fail(path + ".copyOf", "expected a template path such as \"#Human\", got " + Describe(*copyIt));
    std::string why;
    // No context object is passed, so the path is looked up from the template roots. Templates are
    // complete by now because Run builds that section first.
    GameObject* source = Resolve(copyIt->string(), nullptr, &why);
    if (!source) return Fail(path + ".copyOf", "no template \"" + copyIt->string() + "\": " + why);
    if (!Count(path, SubtreeSize(source))) return false;
    // The copy starts at the origin without rotation, whatever the template's own placement; the
    // placement keys below then set it relative to the parent.
    go = scene.Instantiate(source, Vec3{}, Quat::Identity());
    go->SetName(name);
    if (parent) go->transform().SetParent(&parent->transform(), false);
    // Scale is the one part of the placement taken from the template; a "scale" key further down
    // replaces it.
    go->transform().SetLocalScale(source->transform().localScale());
    // The parts of a copy join `built`, so CheckComponents examines them like objects spelled out
    // in the file.
    CollectSubtree(go, built);
  } else {
    if (!Count(path, 1)) return false;
    go = isTemplate ? scene.CreateTemplate(name, parent) : scene.CreateObject(name, parent);
    built.push_back(go);
  }
  // Far beyond any town, and small enough that no sum of them overflows.
  constexpr float kMaxPlacement = 1e6f;
  // Returns 0 when the key is absent, 1 when `n` was filled and -1 after a failure. Absence has to
  // be told apart, because the transform then keeps its current value. The comma expressions
  // record the failure and yield -1.
  auto placement = [&](const char* key, const char* expected, float* n) {
    auto it = j.find(key);
    if (it == j.end()) return 0;
    if (!ReadNumbers(*it, n, 3)) return Fail(path + "." + key, std::string("expected ") + expected + ", got " + Describe(*it)), -1;
    for (int i = 0; i < 3; ++i)
      if (!(std::fabs(n[i]) <= kMaxPlacement))
        return Fail(path + "." + key, "expected numbers from -1000000 to 1000000, got " + Describe(*it)), -1;
    return 1;
  };
  float n[3];
  int got = placement("position", "a list of 3 numbers", n);
  if (got < 0) return false;
  if (got > 0) go->transform().SetLocalPosition({n[0], n[1], n[2]});
  if ((got = placement("rotation", "Euler angles in degrees [x, y, z]", n)) < 0) return false;
  if (got > 0) go->transform().SetLocalRotation(Quat::Euler(n[0], n[1], n[2]));
  if ((got = placement("scale", "a list of 3 numbers", n)) < 0) return false;
  if (got > 0) go->transform().SetLocalScale({n[0], n[1], n[2]});
  if (auto it = j.find("active"); it != j.end()) {
    if (!it->is_boolean()) return Fail(path + ".active", "expected true or false, got " + Describe(*it));
    go->SetActive(it->boolean());
  }

  // A copy has no "components" or "children" of its own, so nothing is left to read. It also means
  // overrides are matched just against components written out in the file.
  if (isCopy) return true;
  if (auto it = j.find("components"); it != j.end()) {
    if (!it->is_array()) return Fail(path + ".components", "expected a list of components, got " + Describe(*it));
    for (Json cj : *it) {
      if (!cj.is_object()) return Fail(path + ".components", "expected a component object, got " + Describe(cj));
      auto t = cj.find("type");
      if (t == cj.end() || !t->is_string()) return Fail(path, "a component needs a \"type\"");
      std::string type = t->string();
      std::unique_ptr<Component> c = ComponentRegistry::Global().Create(type);
      if (!c) return Fail(path, "unknown component type \"" + type + "\"");
      std::vector<FieldOverride> mine;
      for (size_t i = 0; i < overrides.size(); ++i) {
        const SceneOverride& o = overrides[i];
        // Matches on the full path and type name, so two components of one type on the same object
        // both receive the override.
        if (o.objectPath != path || o.component != type) continue;
        mine.push_back({static_cast<int>(i), overrideValues[i].root()});
        used[i] = true;
      }
      Component* raw = go->Attach(std::move(c));
      // Done before `mine` is moved into the reader, which leaves it empty.
      for (const FieldOverride& o : mine) replaced.push_back({raw, overrides[o.index].field, o.index});
      FieldReader reader(*this, cj, path + ": " + type, go, std::move(mine));
      // The component lists its fields and the reader fills them as they come. Fields() returns no
      // status, hence the test of failed() afterwards.
      raw->Fields(reader);
      reader.CheckUnknown("type");
      if (failed()) return false;
    }
  }
  if (auto it = j.find("children"); it != j.end()) {
    if (!it->is_array()) return Fail(path + ".children", "expected a list of objects, got " + Describe(*it));
    for (Json cj : *it)
      if (!Object(cj, go, isTemplate, path, depth + 1)) return false;
  }
  return true;
}

// Walks a path from its starting point to an object, or returns null with the reason in `why`. The
// first part picks the start: "." is `ctx`, ".." its parent, "~" the top of its hierarchy, "#Name"
// a template, and another name a scene root.
GameObject* Build::Resolve(const std::string& path, GameObject* ctx, std::string* why) {
  std::vector<std::string> parts;
  // Splits at '/': "#Human/Head" gives "#Human" and "Head". An empty path still gives one empty
  // part, so parts[0] exists.
  for (size_t start = 0;;) {
    size_t slash = path.find('/', start);
    parts.push_back(path.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  if (path.empty()) {
    *why = "empty path";
    return nullptr;
  }
  if (parts[0].empty()) {
    *why = "a path does not start with '/'";
    return nullptr;
  }
  // Refuses a name shared by several candidates instead of taking the first, as the choice would
  // depend on the order of objects in the file.
  auto pick = [&](const std::vector<GameObject*>& candidates, const std::string& name) -> GameObject* {
    GameObject* found = nullptr;
    for (GameObject* g : candidates)
      if (g->name() == name) {
        if (found) {
          *why = "\"" + name + "\" names more than one object";
          return nullptr;
        }
        found = g;
      }
    if (!found && why->empty()) *why = "no object \"" + name + "\"";
    return found;
  };
  auto childrenOf = [](GameObject* g) {
    std::vector<GameObject*> v;
    for (Transform* t : g->transform().children()) v.push_back(t->gameObject());
    return v;
  };
  GameObject* cur = nullptr;
  // The first part has been used up as the starting point, so the walk goes on from index 1.
  size_t i = 1;
  const std::string& first = parts[0];
  if (first == "." || first == ".." || first == "~") {
    if (!ctx) {
      *why = "a template path starts with '#'";
      return nullptr;
    }
    if (first == ".") {
      cur = ctx;
    } else if (first == "..") {
      cur = ctx->transform().parent() ? ctx->transform().parent()->gameObject() : nullptr;
      if (!cur) *why = "the object has no parent";
    } else {
      cur = ctx->transform().root()->gameObject();
    }
  } else if (first[0] == '#') {
    cur = pick(scene.templateRoots(), first.substr(1));
  } else if (ctx && ctx->isTemplate()) {
    *why = "a template can refer only to templates (\"#Name\") and to its own parts (\".\", \"~\"), "
           "not to scene objects";
    return nullptr;
  } else {
    cur = pick(scene.roots(), first);
  }
  for (; cur && i < parts.size(); ++i) {
    // Empty parts are skipped as well, so "Town/" and "Town//Gate1" lead to the same objects as
    // without the extra slash.
    if (parts[i] == "." || parts[i].empty()) continue;
    if (parts[i] == "..") {
      cur = cur->transform().parent() ? cur->transform().parent()->gameObject() : nullptr;
      if (!cur) *why = "path goes above the top";
      continue;
    }
    cur = pick(childrenOf(cur), parts[i]);
  }
  return cur;
}

// Looks up the queued references and writes the pointers into their slots. It has to run after the
// section's objects are made, as a path may name one that follows later in the file.
bool Build::ResolveAll() {
  for (const PendingRef& r : refs) {
    auto fail = [&](const std::string& what) {
      return r.override >= 0 ? FailOverride(r.override, what) : Fail(r.where, what);
    };
    std::string why;
    // "Path:Type" picks a component by its type when the field's type is a base.
    std::string path = r.path, typeName;
    // Split at the last ':', so "Reaper:Controller" looks up the object "Reaper" and then its
    // component "Controller".
    if (size_t colon = path.rfind(':'); colon != std::string::npos) {
      typeName = path.substr(colon + 1);
      path = path.substr(0, colon);
    }
    GameObject* target = Resolve(path, r.context, &why);
    if (!target) return fail("dangling reference \"" + r.path + "\": " + why);
    if (typeName.empty()) {
      // Without a type name, the field's own type decides what is taken from the target.
      const void* thing = r.type->find(target);
      if (!thing) return fail("\"" + r.path + "\" has no " + r.type->typeName);
      r.type->set(r.slot, thing);
      continue;
    }
    bool found = false;
    for (const auto& c : target->components()) {
      if (typeName != c->TypeName()) continue;
      r.type->set(r.slot, static_cast<const Component*>(c.get()));
      // The slot is read back to learn whether the component was accepted as the field's type;
      // null means it has the right name but does not fit. Just the first component of that name
      // is tried.
      found = r.type->get(r.slot) != nullptr;
      break;
    }
    if (!found) return fail("\"" + path + "\" has no " + typeName + " that is a " + r.type->typeName);
  }
  return true;
}

// Every component's field rules, then its own checks, before any body is built.
bool Build::CheckComponents() {
  for (GameObject* go : built)
    for (const auto& c : go->components()) {
      // A fresh checker per component, since one that has found a problem ignores further fields.
      RuleCheck rules(complete_);
      c->Fields(rules);
      std::string field = rules.field, top = rules.topField, what = rules.problem;
      if (what.empty()) {
        // Validate runs after the field rules have passed, so a component's own checks can rely on
        // them.
        std::string problem = c->Validate();
        if (problem.empty()) continue;
        what = problem;
        // A message of the form "speed: must be positive" is split into the field "speed" and the
        // rest, so it reads like a rule failure and can be traced to an override.
        if (size_t at = problem.find(": "); at != std::string::npos) {
          field = top = problem.substr(0, at);
          what = problem.substr(at + 2);
        }
      }
      std::string p = go->isTemplate() ? "#" + go->Path() : go->Path();
      std::string where = p + ": " + c->TypeName() + (field.empty() ? "" : "." + field);
      // If the faulty field got its value from an override, the message blames that instead of the
      // file.
      for (const Replaced& r : replaced)
        if (r.component == c.get() && r.field == top) return FailOverride(r.index, where + ": " + what);
      return Fail(where, what);
    }
  for (const std::string& type : requiredTypes_) {
    bool found = false;
    for (GameObject* go : built) {
      // Templates do not count: a required component has to sit on an object of the scene itself.
      if (go->isTemplate()) continue;
      for (const auto& c : go->components()) found = found || type == c->TypeName();
      if (found) break;
    }
    if (!found) return Fail("", "no object carries " + WithArticle(type) + ", which the game needs");
  }
  return true;
}

// Works through the document in the order of its dependencies: overrides are parsed and layers
// declared before objects, because component fields look up layer names while they are read.
bool Build::Run(Json doc) {
  if (!doc.is_object()) return Fail("", "expected a JSON object at the top");
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "layers" && it.key() != "objects" && it.key() != "templates" && it.key() != "ignoreCollisions")
      return Fail("", "unknown top-level key \"" + std::string(it.key()) + "\"");
  auto objects = doc.find("objects");
  if (objects == doc.end()) return Fail("", "a scene needs \"objects\", the list of its objects");
  overrideValues.reserve(overrides.size());  // views into them are taken once all are read
  for (size_t i = 0; i < overrides.size(); ++i) {
    JsonTree v;
    if (!v.Parse(overrides[i].valueJson)) return FailOverride(static_cast<int>(i), "the value is not JSON");
    overrideValues.push_back(std::move(v));
  }
  LayerTable& layers = scene.physics().layers();
  if (auto it = doc.find("layers"); it != doc.end()) {
    if (!it->is_array()) return Fail("layers", "expected a list of layer names, got " + Describe(*it));
    std::vector<std::string> seen;
    for (Json l : *it) {
      if (!l.is_string() || l.str().empty())
        return Fail("layers", "expected layer names (non-empty strings), got " + Describe(l));
      const std::string name = l.string();
      // Compares with the names in this list, not with layers the table already holds.
      for (const std::string& s : seen)
        if (s == name) return Fail("layers", "\"" + name + "\" is declared twice");
      seen.push_back(name);
      if (layers.Intern(name) < 0)
        return Fail("layers", "at most " + std::to_string(LayerTable::kMaxLayers) + " layers, \"Default\" included");
    }
  }
  if (auto it = doc.find("ignoreCollisions"); it != doc.end()) {
    if (!it->is_array()) return Fail("ignoreCollisions", "expected a list of layer pairs");
    for (Json pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return Fail("ignoreCollisions", "expected pairs of layer names such as [\"Player\", \"Catchable\"], got " +
                                            Describe(pair));
      // Both names are looked up before the test, so the message can quote the first one that is
      // unknown.
      int a = Layer(pair[0]), b = Layer(pair[1]);
      if (a < 0 || b < 0)
        return Fail("ignoreCollisions", "unknown layer \"" + pair[a < 0 ? 0 : 1].string() +
                                            "\" (declare it in \"layers\": " + DeclaredLayers() + ")");
      layers.IgnoreCollision(a, b);
    }
  }
  // Templates first and wired up, so that scene objects can refer to them and
  // copies made while loading come out with their references in place.
  for (const char* section : {"templates", "objects"}) {
    // "templates" may be missing; "objects" was required above.
    auto it = doc.find(section);
    if (it != doc.end()) {
      if (!it->is_array()) return Fail(section, "expected a list of objects");
      for (Json oj : *it)
        if (!Object(oj, nullptr, std::string(section) == "templates", "", 1)) return false;
    }
    if (!ResolveAll()) return false;
    // The slots of this section are filled. Left in the queue, its references would be resolved a
    // second time with the next section.
    refs.clear();
  }
  // An override that met no component would otherwise have no effect and give no sign of it, for
  // instance after a misspelled path.
  for (size_t i = 0; i < overrides.size(); ++i)
    if (!used[i]) {
      const SceneOverride& o = overrides[i];
      return FailOverride(static_cast<int>(i), "no object \"" + o.objectPath + "\" with a " + o.component +
                                                   " in the scene file");
    }
  return CheckComponents();
}

}  // namespace

// Splits OBJECT:Component.field=VALUE. In "Reaper:Controller.speed=6" the ':' is at 6, the '.' at
// 17 and the '=' at 23, giving "Reaper", "Controller", "speed" and "6". `out` is written only on
// success.
bool SceneOverride::Parse(std::string_view text, SceneOverride* out, std::string* error) {
  // Takes the last ':' before the first '=', so colons inside the value are not mistaken for the
  // separator.
  size_t colon = text.rfind(':', text.find('='));
  size_t eq = text.find('=');
  // Searched from the colon on, so dots in the object path don't matter. In "A:B=1.5" the dot
  // found lies after the '=', which the test dot > eq refuses.
  size_t dot = colon == std::string_view::npos ? std::string_view::npos : text.find('.', colon);
  if (colon == std::string_view::npos || eq == std::string_view::npos || dot == std::string_view::npos ||
      dot > eq || colon == 0 || dot == colon + 1 || eq == dot + 1) {
    *error = Line("expected OBJECT:Component.field=VALUE, e.g. Reaper:Controller.speed=6, got \"" + std::string(text) +
                  "\"");
    return false;
  }
  SceneOverride o;
  o.text = std::string(text);
  o.objectPath = std::string(text.substr(0, colon));
  o.component = std::string(text.substr(colon + 1, dot - colon - 1));
  o.field = std::string(text.substr(dot + 1, eq - dot - 1));
  o.valueJson = std::string(text.substr(eq + 1));
  const std::string head = std::string(text.substr(0, eq));
  if (o.field == "type") {
    *error = Line(head + ": \"type\" is not a field; a component's type cannot be changed");
    return false;
  }
  // Checks the syntax now, where the position of a fault can be reported; Build::Run parses the
  // value again when the scene is loaded.
  SyntaxCheck check(SceneLimits::kMaxValueDepth);
  CheckSyntax(o.valueJson, check);
  if (check.tooDeep) {
    *error = Line(head + ": the value is nested more than " + std::to_string(SceneLimits::kMaxValueDepth) +
                  " levels deep");
    return false;
  }
  if (!check.error.empty()) {
    *error = Line(head + ": the value is not JSON (" + check.error +
                  "); a text value keeps its JSON quotes, e.g. O:C.label=\"text\"");
    return false;
  }
  *out = std::move(o);
  return true;
}

bool SceneLoader::LoadFile(const std::string& path, std::string* error) {
  std::string text, why;
  if (!ReadTextFile(path, SceneLimits::kMaxFileBytes, &text, &why)) {
    *error = Line(path + ": cannot read the scene file: " + why);
    return false;
  }
  return LoadText(text, path, error);
}

// Parses and loads `text`. If `read` is given, it receives the parsed document after a successful
// load, and LoadTree can use it to load again without parsing.
bool SceneLoader::LoadText(std::string_view text, const std::string& fileName, std::string* error, JsonTree* read) {
  overrideFault_ = false;
  const std::string name = Line(fileName);
  if (text.size() > SceneLimits::kMaxFileBytes) {
    *error = name + ": larger than " + std::to_string(SceneLimits::kMaxFileBytes >> 20) + " MB: not a scene file";
    return false;
  }
  auto tooDeep = [&]() {
    *error = name + ": nested more than " + std::to_string(SceneLimits::kMaxTextDepth) + " levels deep at " +
             DeepPlace(text, SceneLimits::kMaxTextDepth);
    return false;
  };
  // The parser keeps its own stack, so any nesting parses; what walks the
  // document afterwards must not meet more than the limit.
  JsonTree doc;
  if (!doc.Parse(text)) {
    // Read again only to say where it went wrong.
    SyntaxCheck check(SceneLimits::kMaxTextDepth);
    CheckSyntax(text, check);
    // Asked first, because a parse stopped by the depth limit leaves no error text.
    if (check.tooDeep) return tooDeep();
    *error = Line(name + ": malformed JSON" + (check.error.empty() ? "" : ": " + check.error));
    return false;
  }
  if (doc.root().depth() > SceneLimits::kMaxTextDepth) return tooDeep();
  if (!Load(doc, fileName, error)) return false;
  // Moved out only now: until Load returns, the builder works on views into this document.
  if (read) *read = std::move(doc);
  return true;
}

// Repeats the depth check, as the tree need not have come through LoadText.
bool SceneLoader::LoadTree(const JsonTree& tree, const std::string& fileName, std::string* error) {
  overrideFault_ = false;
  if (tree.empty() || tree.root().depth() > SceneLimits::kMaxTextDepth) {
    *error = Line(fileName) + ": nested more than " + std::to_string(SceneLimits::kMaxTextDepth) + " levels deep";
    return false;
  }
  return Load(tree, fileName, error);
}

bool SceneLoader::Load(const JsonTree& doc, const std::string& fileName, std::string* error) {
  Build b(scene_, fileName, overrides_, complete_, requiredTypes_);
  // Keeps the new objects from waking one by one, while references are still unset and later
  // objects are missing.
  scene_.BeginBuild();
  if (!b.Run(doc.root())) {
    *error = b.error;
    // Lets the caller tell a fault in an override from one in the file.
    overrideFault_ = b.overrideFault;
    return false;  // the build stays open: nothing in this scene ever wakes
  }
  // Reached after the checks have passed, so creation handlers meet components whose references
  // and field rules are settled.
  scene_.EndBuild();
  return true;
}

}  // namespace engine
