// Named physics layers ("Default", "Wall", ...), up to 32 in a scene.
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
  LayerTable() { names_.push_back("Default"); }
  // Index of a layer, adding it when new; -1 when all 32 are taken.
  int Intern(std::string_view name);
  // Index of a known layer, or -1.
  int NameToLayer(std::string_view name) const;
  const std::string& Name(int layer) const;
  size_t Count() const { return names_.size(); }

 private:
  std::vector<std::string> names_;
};

}  // namespace engine
