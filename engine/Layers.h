// Named physics layers ("Default", "Wall", ...), up to 16 in a scene, and
// which pairs of layers touch each other (all of them unless told otherwise).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

struct LayerId {
  int value = 0;
};

struct LayerMask {
  uint32_t bits = 0;
  bool Contains(int layer) const { return layer >= 0 && layer < 32 && (bits >> layer) & 1u; }
};

class LayerTable {
 public:
  static constexpr int kMaxLayers = 16;

  LayerTable() {
    names_.push_back("Default");
    for (uint16_t& m : collides_) m = 0xFFFF;
  }
  // Index of a layer, adding it when new; -1 when all are taken.
  int Intern(std::string_view name);
  // Bodies on these two layers pass through each other (queries still see both).
  void IgnoreCollision(int a, int b);
  uint16_t CategoryBits(int layer) const { return static_cast<uint16_t>(1u << (layer & 15)); }
  uint16_t MaskBits(int layer) const { return collides_[layer & 15]; }
  // Index of a known layer, or -1.
  int NameToLayer(std::string_view name) const;
  const std::string& Name(int layer) const;
  size_t Count() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
  uint16_t collides_[kMaxLayers];
};

}  // namespace engine
