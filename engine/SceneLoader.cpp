#include "engine/SceneLoader.h"

#include <cmath>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "engine/ComponentRegistry.h"
#include "engine/Files.h"
#include "engine/GameObject.h"
#include "engine/Physics.h"
#include "engine/Scene.h"

namespace engine {

using nlohmann::json;

namespace {

// Finds the position of a syntax error without exceptions.
class SyntaxCheck : public nlohmann::json_sax<json> {
 public:
  std::string error;
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return true; }
  bool key(string_t&) override { return true; }
  bool end_object() override { return true; }
  bool start_array(std::size_t) override { return true; }
  bool end_array() override { return true; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
    error = ex.what();
    // "[json.exception.parse_error.101] parse error at line 3, column 5: ..." -> from "line"
    size_t at = error.find("line ");
    if (at != std::string::npos) error = error.substr(at);
    return false;
  }
};

std::string Describe(const json& j) {
  std::string d = j.dump(-1, ' ', false, json::error_handler_t::replace);
  if (d.size() > 40) d = d.substr(0, 37) + "...";
  const char* kind = j.is_string() ? "a string" : j.is_boolean() ? "a boolean" : j.is_number() ? "a number"
                     : j.is_array() ? "a list" : j.is_object() ? "an object" : "null";
  return std::string(kind) + " (" + d + ")";
}

struct PendingRef {
  const RefType* type;
  void* slot;
  std::string path;
  GameObject* context;
  std::string where;  // "Reaper: Controller.rb"
};

class Build;

class FieldReader : public FieldVisitor {
 public:
  FieldReader(Build& b, const json& obj, std::string where, GameObject* ctx)
      : build_(b), obj_(obj), where_(std::move(where)), ctx_(ctx) {}
  void Visit(const char* name, const FieldRef& f) override;
  // Keys of the object that no field declared.
  void CheckUnknown(const char* skipKey);

 private:
  void Read(const json& v, const FieldRef& f, const std::string& at);
  Build& build_;
  const json& obj_;
  std::string where_;
  GameObject* ctx_;
  std::vector<std::string> known_;
};

class Build {
 public:
  Build(Scene& s, std::string file, std::vector<SceneOverride>& o) : scene(s), overrides(o), file_(std::move(file)) {
    used.assign(overrides.size(), false);
  }

  bool Fail(const std::string& where, const std::string& what) {
    if (error.empty()) error = file_ + ": " + (where.empty() ? "" : where + ": ") + what;
    return false;
  }
  bool failed() const { return !error.empty(); }

  bool Run(const json& doc);
  bool Object(const json& j, GameObject* parent, bool isTemplate, const std::string& parentPath);
  bool ResolveAll();
  GameObject* Resolve(const std::string& path, GameObject* ctx, std::string* why);

  Scene& scene;
  std::string error;
  std::vector<PendingRef> refs;
  std::vector<SceneOverride>& overrides;
  std::vector<bool> used;
  std::vector<GameObject*> built;

 private:
  std::string file_;
};

void FieldReader::Visit(const char* name, const FieldRef& f) {
  known_.emplace_back(name);
  if (build_.failed()) return;
  auto it = obj_.find(name);
  if (it == obj_.end()) return;
  Read(*it, f, where_ + "." + name);
}

void FieldReader::CheckUnknown(const char* skipKey) {
  if (build_.failed()) return;
  for (auto it = obj_.begin(); it != obj_.end(); ++it) {
    if (skipKey && it.key() == skipKey) continue;
    bool found = false;
    for (const auto& k : known_) found = found || k == it.key();
    if (!found) {
      build_.Fail(where_ + "." + it.key(), "unknown field");
      return;
    }
  }
}

bool ReadNumbers(const json& v, float* out, size_t n) {
  if (!v.is_array() || v.size() != n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!v[i].is_number()) return false;
    double d = v[i].get<double>();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
    out[i] = static_cast<float>(d);
  }
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool ReadColor(const json& v, Color* c) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    if ((s.size() != 7 && s.size() != 9) || s[0] != '#') return false;
    float comp[4] = {1, 1, 1, 1};
    for (size_t i = 0; i * 2 + 1 < s.size(); ++i) {
      int hi = HexDigit(s[1 + i * 2]), lo = HexDigit(s[2 + i * 2]);
      if (hi < 0 || lo < 0) return false;
      comp[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
    }
    *c = {comp[0], comp[1], comp[2], comp[3]};
    return true;
  }
  float f[4] = {1, 1, 1, 1};
  if (ReadNumbers(v, f, 3) || ReadNumbers(v, f, 4)) {
    *c = {f[0], f[1], f[2], f[3]};
    return true;
  }
  return false;
}

void FieldReader::Read(const json& v, const FieldRef& f, const std::string& at) {
  auto bad = [&](const char* expected) { build_.Fail(at, std::string("expected ") + expected + ", got " + Describe(v)); };
  switch (f.kind) {
    case FieldKind::Bool:
      if (!v.is_boolean()) return bad("true or false");
      *static_cast<bool*>(f.ptr) = v.get<bool>();
      return;
    case FieldKind::Int: {
      if (!v.is_number_integer()) return bad("a whole number");
      long long n = v.is_number_unsigned() ? static_cast<long long>(std::min<uint64_t>(v.get<uint64_t>(), 1ull << 40))
                                           : v.get<long long>();
      if (n < std::numeric_limits<int>::min() || n > std::numeric_limits<int>::max())
        return bad("a whole number that fits in 32 bits");
      *static_cast<int*>(f.ptr) = static_cast<int>(n);
      return;
    }
    case FieldKind::Float: {
      if (!v.is_number()) return bad("a number");
      double d = v.get<double>();
      if (std::fabs(d) > std::numeric_limits<float>::max()) return bad("a number in single-precision range");
      *static_cast<float*>(f.ptr) = static_cast<float>(d);
      return;
    }
    case FieldKind::String:
      if (!v.is_string()) return bad("a string");
      *static_cast<std::string*>(f.ptr) = v.get<std::string>();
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
      if (!v.is_string() || !KeyFromName(v.get<std::string>(), &k)) return bad("a key name such as \"UpArrow\" or \"W\"");
      *static_cast<Key*>(f.ptr) = k;
      return;
    }
    case FieldKind::Layer: {
      if (!v.is_string()) return bad("a layer name");
      int i = build_.scene.physics().layers().Intern(v.get<std::string>());
      if (i < 0) return bad("a layer name (there are at most 16 layers)");
      static_cast<LayerId*>(f.ptr)->value = i;
      return;
    }
    case FieldKind::LayerMask: {
      uint32_t bits = 0;
      auto add = [&](const json& n) {
        if (!n.is_string()) return false;
        int i = build_.scene.physics().layers().Intern(n.get<std::string>());
        if (i < 0) return false;
        bits |= 1u << i;
        return true;
      };
      bool ok = v.is_string() ? add(v) : v.is_array();
      if (v.is_array())
        for (const auto& n : v) ok = ok && add(n);
      if (!ok) return bad("a layer name or a list of layer names");
      static_cast<LayerMask*>(f.ptr)->bits = bits;
      return;
    }
    case FieldKind::Enum: {
      std::string choices;
      int i = 0;
      for (const char* name : f.enumNames) {
        if (v.is_string() && v.get_ref<const std::string&>() == name) {
          f.enumOps->set(f.ptr, i);
          return;
        }
        choices += (i ? ", \"" : "\"") + std::string(name) + "\"";
        ++i;
      }
      return bad(("one of " + choices).c_str());
    }
    case FieldKind::Ref:
      if (v.is_null()) {
        f.refType->set(f.ptr, nullptr);
        return;
      }
      if (!v.is_string()) return bad("an object path");
      build_.refs.push_back({f.refType, f.ptr, v.get<std::string>(), ctx_, at});
      return;
    case FieldKind::RefList: {
      if (!v.is_array()) return bad("a list of object paths");
      for (const auto& e : v)
        if (!e.is_string() && !e.is_null()) return bad("a list of object paths");
      f.list->resize(f.ptr, v.size());
      for (size_t i = 0; i < v.size(); ++i) {
        void* slot = f.list->at(f.ptr, i);
        if (v[i].is_null())
          f.refType->set(slot, nullptr);
        else
          build_.refs.push_back({f.refType, slot, v[i].get<std::string>(), ctx_, at + "[" + std::to_string(i) + "]"});
      }
      return;
    }
    case FieldKind::Records: {
      if (!v.is_array()) return bad("a list of records");
      f.records->resize(f.ptr, v.size());
      for (size_t i = 0; i < v.size() && !build_.failed(); ++i) {
        std::string here = at + "[" + std::to_string(i) + "]";
        if (!v[i].is_object()) {
          build_.Fail(here, "expected a record (an object), got " + Describe(v[i]));
          return;
        }
        FieldReader inner(build_, v[i], here, ctx_);
        f.records->visit(f.ptr, i, inner);
        inner.CheckUnknown(nullptr);
      }
      return;
    }
  }
}

bool Build::Object(const json& j, GameObject* parent, bool isTemplate, const std::string& parentPath) {
  if (!j.is_object()) return Fail(parentPath, "expected an object description, got " + Describe(j));
  auto nameIt = j.find("name");
  if (nameIt == j.end() || !nameIt->is_string() || nameIt->get<std::string>().empty())
    return Fail(parentPath, "an object needs a \"name\" (a non-empty string)");
  std::string name = nameIt->get<std::string>();
  if (name.find('/') != std::string::npos) return Fail(parentPath, "object name \"" + name + "\" contains '/'");
  std::string path = parentPath.empty() ? (isTemplate ? "#" : "") + name : parentPath + "/" + name;

  auto copyIt = j.find("copyOf");
  const bool isCopy = copyIt != j.end();
  static const char* const kKeys[] = {"name", "active", "position", "rotation", "scale", "components", "children"};
  static const char* const kCopyKeys[] = {"name", "active", "position", "rotation", "scale", "copyOf"};
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool ok = false;
    if (isCopy)
      for (const char* k : kCopyKeys) ok = ok || it.key() == k;
    else
      for (const char* k : kKeys) ok = ok || it.key() == k;
    if (!ok) return Fail(path, "unknown key \"" + it.key() + "\"" + (isCopy ? " for a copy of a template" : ""));
  }

  GameObject* go = nullptr;
  if (isCopy) {
    if (isTemplate) return Fail(path, "a template cannot be a copy");
    if (!copyIt->is_string() || copyIt->get<std::string>().empty() || copyIt->get<std::string>()[0] != '#')
      return Fail(path + ".copyOf", "expected a template path such as \"#Human\", got " + Describe(*copyIt));
    std::string why;
    GameObject* source = Resolve(copyIt->get<std::string>(), nullptr, &why);
    if (!source) return Fail(path + ".copyOf", "no template \"" + copyIt->get<std::string>() + "\": " + why);
    go = scene.Instantiate(source, Vec3{}, Quat::Identity());
    go->SetName(name);
    if (parent) go->transform().SetParent(&parent->transform(), false);
    go->transform().SetLocalScale(source->transform().localScale());
  } else {
    go = isTemplate ? scene.CreateTemplate(name, parent) : scene.CreateObject(name, parent);
  }
  built.push_back(go);
  float n[3];
  if (auto it = j.find("position"); it != j.end()) {
    if (!ReadNumbers(*it, n, 3)) return Fail(path + ".position", "expected a list of 3 numbers, got " + Describe(*it));
    go->transform().SetLocalPosition({n[0], n[1], n[2]});
  }
  if (auto it = j.find("rotation"); it != j.end()) {
    if (!ReadNumbers(*it, n, 3))
      return Fail(path + ".rotation", "expected Euler angles in degrees [x, y, z], got " + Describe(*it));
    go->transform().SetLocalRotation(Quat::Euler(n[0], n[1], n[2]));
  }
  if (auto it = j.find("scale"); it != j.end()) {
    if (!ReadNumbers(*it, n, 3)) return Fail(path + ".scale", "expected a list of 3 numbers, got " + Describe(*it));
    go->transform().SetLocalScale({n[0], n[1], n[2]});
  }
  if (auto it = j.find("active"); it != j.end()) {
    if (!it->is_boolean()) return Fail(path + ".active", "expected true or false, got " + Describe(*it));
    go->SetActive(it->get<bool>());
  }

  if (isCopy) return true;
  if (auto it = j.find("components"); it != j.end()) {
    if (!it->is_array()) return Fail(path + ".components", "expected a list of components, got " + Describe(*it));
    for (const json& cj : *it) {
      if (!cj.is_object()) return Fail(path + ".components", "expected a component object, got " + Describe(cj));
      auto t = cj.find("type");
      if (t == cj.end() || !t->is_string()) return Fail(path, "a component needs a \"type\"");
      std::string type = t->get<std::string>();
      std::unique_ptr<Component> c = ComponentRegistry::Global().Create(type);
      if (!c) return Fail(path, "unknown component type \"" + type + "\"");
      json merged = cj;
      for (size_t i = 0; i < overrides.size(); ++i) {
        const SceneOverride& o = overrides[i];
        if (o.objectPath != path || o.component != type) continue;
        json value = json::parse(o.valueJson.data(), o.valueJson.data() + o.valueJson.size(), nullptr, false);
        if (value.is_discarded()) value = o.valueJson;  // bare words are strings
        merged[o.field] = value;
        used[i] = true;
      }
      Component* raw = go->Attach(std::move(c));
      FieldReader reader(*this, merged, path + ": " + type, go);
      raw->Fields(reader);
      reader.CheckUnknown("type");
      if (failed()) return false;
    }
  }
  if (auto it = j.find("children"); it != j.end()) {
    if (!it->is_array()) return Fail(path + ".children", "expected a list of objects, got " + Describe(*it));
    for (const json& cj : *it)
      if (!Object(cj, go, isTemplate, path)) return false;
  }
  return true;
}

GameObject* Build::Resolve(const std::string& path, GameObject* ctx, std::string* why) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t at; (at = path.find('/', from)) != std::string::npos; from = at + 1) parts.push_back(path.substr(from, at - from));
  if (from < path.size()) parts.push_back(path.substr(from));
  if (parts.empty() || path.empty()) {
    *why = "empty path";
    return nullptr;
  }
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
  size_t i = 1;
  const std::string& first = parts[0];
  if (first == ".") {
    cur = ctx;
  } else if (first == "..") {
    cur = ctx->transform().parent() ? ctx->transform().parent()->gameObject() : nullptr;
    if (!cur) *why = "the object has no parent";
  } else if (first == "~") {
    cur = ctx->transform().root()->gameObject();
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

bool Build::ResolveAll() {
  for (const PendingRef& r : refs) {
    std::string why;
    // "Path:Type" picks a component by its type when the field's type is a base.
    std::string path = r.path, typeName;
    if (size_t colon = path.rfind(':'); colon != std::string::npos) {
      typeName = path.substr(colon + 1);
      path = path.substr(0, colon);
    }
    GameObject* target = Resolve(path, r.context, &why);
    if (!target) return Fail(r.where, "dangling reference \"" + r.path + "\": " + why);
    if (typeName.empty()) {
      const void* thing = r.type->find(target);
      if (!thing) return Fail(r.where, "\"" + r.path + "\" has no " + r.type->typeName);
      r.type->set(r.slot, thing);
      continue;
    }
    bool found = false;
    for (const auto& c : target->components()) {
      if (typeName != c->TypeName()) continue;
      r.type->set(r.slot, static_cast<const Component*>(c.get()));
      found = r.type->get(r.slot) != nullptr;
      break;
    }
    if (!found)
      return Fail(r.where, "\"" + path + "\" has no " + typeName + " that is a " + r.type->typeName);
  }
  return true;
}

bool Build::Run(const json& doc) {
  if (!doc.is_object()) return Fail("", "expected a JSON object at the top");
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (it.key() != "layers" && it.key() != "objects" && it.key() != "templates" && it.key() != "ignoreCollisions")
      return Fail("", "unknown top-level key \"" + it.key() + "\"");
  if (auto it = doc.find("layers"); it != doc.end()) {
    if (!it->is_array()) return Fail("layers", "expected a list of layer names");
    for (const json& l : *it)
      if (!l.is_string() || scene.physics().layers().Intern(l.get<std::string>()) < 0)
        return Fail("layers", "expected at most 16 layer names, got " + Describe(l));
  }
  if (auto it = doc.find("ignoreCollisions"); it != doc.end()) {
    if (!it->is_array()) return Fail("ignoreCollisions", "expected a list of layer pairs");
    for (const json& pair : *it) {
      if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string())
        return Fail("ignoreCollisions", "expected pairs of layer names such as [\"Player\", \"Catchable\"], got " +
                                            Describe(pair));
      LayerTable& layers = scene.physics().layers();
      int a = layers.Intern(pair[0].get<std::string>()), b = layers.Intern(pair[1].get<std::string>());
      if (a < 0 || b < 0) return Fail("ignoreCollisions", "too many layers (at most 16)");
      layers.IgnoreCollision(a, b);
    }
  }
  // Templates first and wired up, so that scene objects can refer to them and
  // copies made while loading come out with their references in place.
  for (const char* section : {"templates", "objects"}) {
    auto it = doc.find(section);
    if (it != doc.end()) {
      if (!it->is_array()) return Fail(section, "expected a list of objects");
      for (const json& oj : *it)
        if (!Object(oj, nullptr, std::string(section) == "templates", "")) return false;
    }
    if (!ResolveAll()) return false;
    refs.clear();
  }
  for (size_t i = 0; i < overrides.size(); ++i)
    if (!used[i]) {
      const SceneOverride& o = overrides[i];
      return Fail("--set " + o.objectPath + ":" + o.component + "." + o.field,
                  "no such object and component in the scene");
    }
  for (GameObject* go : built)
    for (const auto& c : go->components()) {
      std::string problem = c->Validate();
      if (problem.empty()) continue;
      std::string field, what = problem;
      if (size_t at = problem.find(": "); at != std::string::npos) {
        field = "." + problem.substr(0, at);
        what = problem.substr(at + 2);
      }
      std::string p = go->isTemplate() ? "#" + go->Path() : go->Path();
      return Fail(p + ": " + c->TypeName() + field, what);
    }
  return true;
}

}  // namespace

bool SceneOverride::Parse(std::string_view text, SceneOverride* out, std::string* error) {
  size_t colon = text.rfind(':', text.find('='));
  size_t eq = text.find('=');
  size_t dot = colon == std::string_view::npos ? std::string_view::npos : text.find('.', colon);
  if (colon == std::string_view::npos || eq == std::string_view::npos || dot == std::string_view::npos ||
      dot > eq || colon == 0 || dot == colon + 1 || eq == dot + 1) {
    *error = "expected OBJECT:Component.field=VALUE, e.g. Reaper:Controller.speed=6, got \"" + std::string(text) + "\"";
    return false;
  }
  out->objectPath = std::string(text.substr(0, colon));
  out->component = std::string(text.substr(colon + 1, dot - colon - 1));
  out->field = std::string(text.substr(dot + 1, eq - dot - 1));
  out->valueJson = std::string(text.substr(eq + 1));
  return true;
}

bool SceneLoader::LoadFile(const std::string& path, std::string* error) {
  std::string text;
  if (!ReadWholeFile(path, &text)) {
    *error = path + ": cannot read the scene file";
    return false;
  }
  return LoadText(text, path, error);
}

bool SceneLoader::LoadText(std::string_view text, const std::string& fileName, std::string* error) {
  json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) {
    // Read once more only to say where it breaks: a good file is read once.
    SyntaxCheck check;
    json::sax_parse(text.begin(), text.end(), &check);
    *error = fileName + ": malformed JSON" + (check.error.empty() ? "" : ": " + check.error);
    return false;
  }
  Build b(scene_, fileName, overrides_);
  scene_.BeginBuild();
  if (!b.Run(doc)) {
    *error = b.error;
    return false;  // the build stays open: nothing in this scene ever wakes
  }
  scene_.EndBuild();
  return true;
}

}  // namespace engine
