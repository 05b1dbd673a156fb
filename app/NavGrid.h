// A walkable-or-not grid over the town, for the autoplay bot: built from the
// solid colliders of the wall layer (locked gates included), with paths found
// by A* and straightened where the way is clear.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Layers.h"
#include "engine/Math.h"

namespace engine {
class Scene;
}

namespace app {

class NavGrid {
 public:
  // Rebuilds the grid; `clearance` keeps paths that far from any wall.
  void Build(engine::Scene& scene, engine::LayerMask walls, float clearance, float cellSize = 1.0f);

  bool Walkable(engine::Vec3 p) const;
  // Cells that can reach each other share a region; -1 for a blocked cell or outside.
  int Region(engine::Vec3 p) const;
  // Waypoints from `from` to `to` (ending at `to`); false when there is no way.
  bool FindPath(engine::Vec3 from, engine::Vec3 to, std::vector<engine::Vec3>& out);
  // Nothing solid on the straight line between the two points.
  bool Clear(engine::Vec3 a, engine::Vec3 b) const;

  bool built() const { return w_ > 0; }

 private:
  int Index(int x, int z) const { return z * w_ + x; }
  bool Cell(engine::Vec3 p, int* x, int* z) const;
  engine::Vec3 Center(int x, int z) const;
  int NearestWalkable(int x, int z) const;
  void FloodRegions();

  float cell_ = 1.0f;
  float minX_ = 0.0f, minZ_ = 0.0f;
  int w_ = 0, h_ = 0;
  std::vector<uint8_t> blocked_;
  std::vector<int> region_;
  // A* scratch, reused between searches.
  std::vector<float> g_;
  std::vector<int> parent_;
  std::vector<uint32_t> seen_;
  uint32_t stamp_ = 0;
};

}  // namespace app
