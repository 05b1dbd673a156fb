#include "engine/FieldCopy.h"

#include <string>
#include <vector>

#include "engine/Component.h"

namespace engine {

namespace {

using RefMap = std::unordered_map<const void*, const void*>;

class Collector : public FieldVisitor {
 public:
  std::vector<FieldRef> fields;
  void Visit(const char*, const FieldRef& f) override { fields.push_back(f); }
};

void CopyValue(const FieldRef& from, const FieldRef& to, const RefMap& remap);

void CopyRecords(const FieldRef& from, const FieldRef& to, const RefMap& remap) {
  size_t n = from.records->size(from.ptr);
  to.records->resize(to.ptr, n);
  for (size_t i = 0; i < n; ++i) {
    Collector a, b;
    from.records->visit(from.ptr, i, a);
    to.records->visit(to.ptr, i, b);
    for (size_t k = 0; k < a.fields.size() && k < b.fields.size(); ++k) CopyValue(a.fields[k], b.fields[k], remap);
  }
}

const void* Remapped(const void* p, const RefMap& remap) {
  auto it = remap.find(p);
  return it == remap.end() ? p : it->second;
}

template <class T>
void Assign(const FieldRef& from, const FieldRef& to) {
  *static_cast<T*>(to.ptr) = *static_cast<const T*>(from.ptr);
}

void CopyValue(const FieldRef& from, const FieldRef& to, const RefMap& remap) {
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

}  // namespace

void CopyFields(Component& src, Component& dst, const RefMap& remap) {
  Collector a, b;
  src.Fields(a);
  dst.Fields(b);
  for (size_t i = 0; i < a.fields.size() && i < b.fields.size(); ++i) CopyValue(a.fields[i], b.fields[i], remap);
}

}  // namespace engine
