#include "engine/Layers.h"

namespace engine {

int LayerTable::NameToLayer(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) return static_cast<int>(i);
  return -1;
}

int LayerTable::Intern(std::string_view name) {
  int i = NameToLayer(name);
  if (i >= 0) return i;
  if (names_.size() >= 32) return -1;
  names_.emplace_back(name);
  return static_cast<int>(names_.size() - 1);
}

const std::string& LayerTable::Name(int layer) const {
  static const std::string kNone;
  return (layer >= 0 && static_cast<size_t>(layer) < names_.size()) ? names_[layer] : kNone;
}

}  // namespace engine
