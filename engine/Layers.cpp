/*
 * Keeps layer names in a list where a name's position is its layer number, and clears mask bits
 * for pairs that must not touch.
 */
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
  if (names_.size() >= static_cast<size_t>(kMaxLayers)) return -1;
  names_.emplace_back(name);
  return static_cast<int>(names_.size() - 1);
}

void LayerTable::IgnoreCollision(int a, int b) {
  if (a < 0 || b < 0 || a >= kMaxLayers || b >= kMaxLayers) return;
  // Both masks change, so they stay symmetric: from full masks, layers 1 and 3 end as 0xFFF7 and
  // 0xFFFD.
  collides_[a] = static_cast<uint16_t>(collides_[a] & ~CategoryBits(b));
  collides_[b] = static_cast<uint16_t>(collides_[b] & ~CategoryBits(a));
}

const std::string& LayerTable::Name(int layer) const {
  static const std::string kNone;
  return (layer >= 0 && static_cast<size_t>(layer) < names_.size()) ? names_[layer] : kNone;
}

}  // namespace engine
