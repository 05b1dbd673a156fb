// Field declarations. Each component lists its data fields once:
//
//   void Controller::Fields(FieldVisitor& v) {
//     v("speed", speed, engine::Range(0, 1000));
//     v("rb", rb, engine::kRequired);
//   }
//
// and that one list drives scene loading, template copies and error messages.
// A rule after the member says what a loaded scene must give it: a reference
// that must be set, or the range a number (each component of a vector) must
// lie in. The loader checks the rules once every reference is resolved.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/Color.h"
#include "engine/Key.h"
#include "engine/Layers.h"
#include "engine/Math.h"

namespace engine {

class Component;
class GameObject;
class Transform;
class FieldVisitor;

enum class FieldKind {
  Bool,
  Int,
  Float,
  String,
  Vec2,
  Vec3,
  Color,
  Key,
  Layer,
  LayerMask,
  Enum,
  Ref,      // T* to a component, a scene object or a transform
  RefList,  // std::vector<T*>
  Records,  // std::vector<R>, R with its own Fields()
};

// How to find, read and write one kind of reference.
struct RefType {
  const char* typeName;
  // The referenced thing on `go` (as its canonical pointer), or null.
  const void* (*find)(GameObject* go);
  // Canonical pointer held in the slot (Component*, GameObject* or Transform*).
  const void* (*get)(const void* slot);
  void (*set)(void* slot, const void* canonical);
};

struct ListOps {
  size_t (*size)(const void* list);
  void (*resize)(void* list, size_t n);
  void* (*at)(void* list, size_t i);
};

struct RecordOps {
  size_t (*size)(const void* list);
  void (*resize)(void* list, size_t n);
  void (*visit)(void* list, size_t i, FieldVisitor& v);
};

struct EnumOps {
  int (*get)(const void* e);
  void (*set)(void* e, int value);
};

// What a field must hold once a scene has loaded.
struct FieldRule {
  // A reference that is set, a reference list with at least one entry and no
  // empty one, a list of records with at least one, a layer mask with at least
  // one layer, a non-empty string.
  bool required = false;
  // Numbers (each component of a vector) from min to max; for a list, its length.
  bool ranged = false;
  double min = 0.0, max = 0.0;
};
inline constexpr FieldRule kRequired{true, false, 0.0, 0.0};
constexpr FieldRule Range(double min, double max) { return {false, true, min, max}; }
constexpr FieldRule AtMost(double max) { return Range(-std::numeric_limits<double>::infinity(), max); }
constexpr FieldRule AtLeast(double min) { return Range(min, std::numeric_limits<double>::infinity()); }

struct FieldRef {
  FieldKind kind;
  void* ptr;
  FieldRule rule{};
  const RefType* refType = nullptr;
  const ListOps* list = nullptr;
  const RecordOps* records = nullptr;
  const EnumOps* enumOps = nullptr;
  std::initializer_list<const char*> enumNames{};
};

template <class T>
struct TypeNameOf {
  static const char* Get() { return T::StaticTypeName(); }
};
template <>
struct TypeNameOf<GameObject> {
  static const char* Get() { return "GameObject"; }
};
template <>
struct TypeNameOf<Transform> {
  static const char* Get() { return "Transform"; }
};

// Per-type reference operations; defined where GameObject is complete.
template <class T>
const RefType& RefTypeOf();

template <class T>
const ListOps& RefListOpsOf() {
  static const ListOps ops{
      [](const void* l) { return static_cast<const std::vector<T*>*>(l)->size(); },
      [](void* l, size_t n) { static_cast<std::vector<T*>*>(l)->resize(n, nullptr); },
      [](void* l, size_t i) -> void* { return &(*static_cast<std::vector<T*>*>(l))[i]; }};
  return ops;
}

class FieldVisitor {
 public:
  virtual ~FieldVisitor() = default;
  virtual void Visit(const char* name, const FieldRef& field) = 0;

  void operator()(const char* name, bool& v) { Visit(name, {FieldKind::Bool, &v}); }
  void operator()(const char* name, int& v, FieldRule r = {}) { Visit(name, {FieldKind::Int, &v, r}); }
  void operator()(const char* name, float& v, FieldRule r = {}) { Visit(name, {FieldKind::Float, &v, r}); }
  void operator()(const char* name, std::string& v, FieldRule r = {}) { Visit(name, {FieldKind::String, &v, r}); }
  void operator()(const char* name, Vec2& v, FieldRule r = {}) { Visit(name, {FieldKind::Vec2, &v, r}); }
  void operator()(const char* name, Vec3& v, FieldRule r = {}) { Visit(name, {FieldKind::Vec3, &v, r}); }
  void operator()(const char* name, Color& v) { Visit(name, {FieldKind::Color, &v}); }
  void operator()(const char* name, Key& v) { Visit(name, {FieldKind::Key, &v}); }
  void operator()(const char* name, LayerId& v) { Visit(name, {FieldKind::Layer, &v}); }
  void operator()(const char* name, LayerMask& v, FieldRule r = {}) { Visit(name, {FieldKind::LayerMask, &v, r}); }

  template <class T>
  void operator()(const char* name, T*& ref, FieldRule r = {}) {
    FieldRef f{FieldKind::Ref, &ref, r};
    f.refType = &RefTypeOf<T>();
    Visit(name, f);
  }

  template <class T>
  void operator()(const char* name, std::vector<T*>& refs, FieldRule r = {}) {
    FieldRef f{FieldKind::RefList, &refs, r};
    f.refType = &RefTypeOf<T>();
    f.list = &RefListOpsOf<T>();
    Visit(name, f);
  }

  // A list of plain records, each with `void Fields(FieldVisitor&)`.
  template <class R, class = decltype(std::declval<R&>().Fields(std::declval<FieldVisitor&>()))>
  void operator()(const char* name, std::vector<R>& records, FieldRule r = {}) {
    static const RecordOps ops{
        [](const void* l) { return static_cast<const std::vector<R>*>(l)->size(); },
        [](void* l, size_t n) { static_cast<std::vector<R>*>(l)->resize(n); },
        [](void* l, size_t i, FieldVisitor& v) { (*static_cast<std::vector<R>*>(l))[i].Fields(v); }};
    FieldRef f{FieldKind::Records, &records, r};
    f.records = &ops;
    Visit(name, f);
  }

  // An enum written in files as one of `names`, in the enum's value order from 0.
  template <class E>
  void Enum(const char* name, E& e, std::initializer_list<const char*> names) {
    static_assert(std::is_enum_v<E>);
    static const EnumOps ops{
        [](const void* p) { return static_cast<int>(*static_cast<const E*>(p)); },
        [](void* p, int v) { *static_cast<E*>(p) = static_cast<E>(v); }};
    FieldRef f{FieldKind::Enum, &e};
    f.enumOps = &ops;
    f.enumNames = names;
    Visit(name, f);
  }
};

}  // namespace engine
