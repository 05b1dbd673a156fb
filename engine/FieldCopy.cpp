/*
 * Copies a component by having the source and the target each list their fields into a buffer,
 * then assigning the entries pairwise by position. Both must therefore list the same fields in the
 * same order, as two components of one type do. CopyValue picks the assignment by field kind and
 * hands lists of records to CopyRecords, which gathers and copies each record's own fields the
 * same way. The buffers are static and unlocked, so copies must run on one thread.
 */
#include "engine/FieldCopy.h"

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine {

namespace {

using RefMap = std::unordered_map<const void*, const void*>;

// Field lists are gathered into buffers kept from one copy to the next, one
// pair per level of records within records.
class Collector : public FieldVisitor {
 public:
  std::vector<FieldRef> fields;
  void Visit(const char*, const FieldRef& f) override { fields.push_back(f); }
};

// Borrows two buffers for one nesting level and gives them back on destruction. The outermost copy
// uses buffers 0 and 1, a record within it 2 and 3. Instances must end in reverse order of
// creation, which scoped locals ensure.
class Collectors {
 public:
  Collectors() : a_(Take()), b_(Take()) {}
  ~Collectors() { depth_ -= 2; }
  Collectors(const Collectors&) = delete;
  Collectors& operator=(const Collectors&) = delete;
  Collector& a() { return a_; }
  Collector& b() { return b_; }

 private:
  static Collector& Take() {
    static std::deque<Collector> kept;  // a deque: deeper levels never move the outer ones
    if (depth_ == kept.size()) kept.emplace_back();
    Collector& c = kept[depth_++];
    // Empties the list left by the last borrower but keeps its capacity, so later copies rarely
    // allocate.
    c.fields.clear();
    return c;
  }
  static inline size_t depth_ = 0;
  Collector& a_;
  Collector& b_;
};

template <class Remap>
void CopyValue(const FieldRef& from, const FieldRef& to, const Remap& remap);

template <class Remap>
void CopyRecords(const FieldRef& from, const FieldRef& to, const Remap& remap) {
  size_t n = from.records->size(from.ptr);
  // Resized before any field is visited, since growth would move the records and leave gathered
  // pointers dangling.
  to.records->resize(to.ptr, n);
  for (size_t i = 0; i < n; ++i) {
    Collectors c;
    from.records->visit(from.ptr, i, c.a());
    to.records->visit(to.ptr, i, c.b());
    for (size_t k = 0; k < c.a().fields.size() && k < c.b().fields.size(); ++k)
      CopyValue(c.a().fields[k], c.b().fields[k], remap);
  }
}

const void* Remapped(const void* p, const RefMap& remap) {
  auto it = remap.find(p);
  return it == remap.end() ? p : it->second;
}

const void* Remapped(const void* p, const std::vector<RefPair>& remap) {
  // Finds the first entry not below p in the sorted list; that entry may belong to another
  // pointer, hence the equality check.
  auto it = std::lower_bound(remap.begin(), remap.end(), p,
                             [](const RefPair& e, const void* key) { return e.first < key; });
  return it != remap.end() && it->first == p ? it->second : p;
}

template <class T>
void Assign(const FieldRef& from, const FieldRef& to) {
  *static_cast<T*>(to.ptr) = *static_cast<const T*>(from.ptr);
}

template <class Remap>
void CopyValue(const FieldRef& from, const FieldRef& to, const Remap& remap) {
  switch (from.kind) {
    case FieldKind::Bool: Assign<bool>(from, to); break;
    case FieldKind::Int: Assign<int>(from, to); break;
    case FieldKind::Float: Assign<float>(from, to); break;
    case FieldKind::String: Assign<std::string>(from, to); break;
    case FieldKind::Vec2: Assign<Vec2>(from, to); break;
    case FieldKind::Vec3: Assign<Vec3>(from, to); break;
    case FieldKind::Color: Assign<Color>(from, to); break;
    case FieldKind::Key: Assign<Key>(from, to); break;
    case FieldKind::Layer: Assign<LayerId>(from, to); break;
    case FieldKind::LayerMask: Assign<LayerMask>(from, to); break;
    // Enums pass through int, as the enum's own type is not known here.
    case FieldKind::Enum: to.enumOps->set(to.ptr, from.enumOps->get(from.ptr)); break;
    case FieldKind::Ref:
      to.refType->set(to.ptr, Remapped(from.refType->get(from.ptr), remap));
      break;
    case FieldKind::RefList: {
      size_t n = from.list->size(from.ptr);
      to.list->resize(to.ptr, n);
      for (size_t i = 0; i < n; ++i)
        to.refType->set(to.list->at(to.ptr, i), Remapped(from.refType->get(from.list->at(from.ptr, i)), remap));
      break;
    }
    case FieldKind::Records: CopyRecords(from, to, remap); break;
  }
}

template <class Remap>
void CopyAll(Component& src, Component& dst, const Remap& remap) {
  Collectors c;
  src.Fields(c.a());
  dst.Fields(c.b());
  for (size_t i = 0; i < c.a().fields.size() && i < c.b().fields.size(); ++i)
    CopyValue(c.a().fields[i], c.b().fields[i], remap);
}

}  // namespace

void CopyFields(Component& src, Component& dst, const RefMap& remap) { CopyAll(src, dst, remap); }

void CopyFields(Component& src, Component& dst, const std::vector<RefPair>& sortedRemap) {
  CopyAll(src, dst, sortedRemap);
}

}  // namespace engine
