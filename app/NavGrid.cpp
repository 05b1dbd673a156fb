/*
 * Turns wall colliders into a flat grid of free and blocked cells and searches it for routes.
 * Build has to run first: it sizes the grid and the search scratch and labels connected areas, and
 * it must run again when walls change. Queries map a world point to a cell by x and z alone.
 * FindPath tries the cheap answers first, a straight line and then a comparison of regions, before
 * it runs A*, and it uses the straight-line test again to thin out the result.
 */
#include "app/NavGrid.h"

#include <algorithm>
#include <cmath>
#include <queue>

#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Physics.h"
#include "engine/Scene.h"

namespace app {

using engine::Vec3;

void NavGrid::Build(engine::Scene& scene, engine::LayerMask walls, float clearance, float cellSize) {
  cell_ = cellSize;
  // The grid covers every wall, with a margin.
  float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f};
  for (engine::Collider* c : scene.FindComponents<engine::Collider>()) {
    if (!walls.Contains(c->layerIndex()) || c->isTrigger) continue;
    Vec3 p = c->transform().position();
    Vec3 s = c->transform().lossyScale();
    // The larger scaled side is taken for both axes, so the bound does not depend on how the wall
    // is turned.
    float r = std::max(std::fabs(c->size.x * s.x), std::fabs(c->size.z * s.z)) + c->radius;
    lo[0] = std::min(lo[0], p.x - r);
    lo[1] = std::min(lo[1], p.z - r);
    hi[0] = std::max(hi[0], p.x + r);
    hi[1] = std::max(hi[1], p.z + r);
  }
  // With no solid wall found, lo is still above hi; a 100 by 100 square around the origin stands
  // in, so the grid never has a negative size.
  if (lo[0] > hi[0]) {
    lo[0] = lo[1] = -50.0f;
    hi[0] = hi[1] = 50.0f;
  }
  minX_ = lo[0] - 2.0f;
  minZ_ = lo[1] - 2.0f;
  w_ = static_cast<int>(std::ceil((hi[0] + 2.0f - minX_) / cell_));
  h_ = static_cast<int>(std::ceil((hi[1] + 2.0f - minZ_) / cell_));
  blocked_.assign(static_cast<size_t>(w_) * h_, 0);
  std::vector<engine::Collider*> hits;
  for (int z = 0; z < h_; ++z)
    for (int x = 0; x < w_; ++x) {
      hits.clear();
      scene.physics().OverlapSphere(Center(x, z), clearance, walls, hits);
      bool solid = false;
      for (engine::Collider* c : hits) solid = solid || !c->isTrigger;
      blocked_[Index(x, z)] = solid;
    }
  g_.assign(blocked_.size(), 0.0f);
  parent_.assign(blocked_.size(), -1);
  seen_.assign(blocked_.size(), 0);
  FloodRegions();
}

// Four neighbours are enough although paths may run diagonally: FindPath takes a diagonal only
// when both cells beside it are free, so it can never leave a region made this way.
void NavGrid::FloodRegions() {
  region_.assign(blocked_.size(), -1);
  int next = 0;
  std::vector<int> stack;
  for (int i = 0; i < static_cast<int>(blocked_.size()); ++i) {
    if (blocked_[i] || region_[i] >= 0) continue;
    stack.push_back(i);
    // Labelled when pushed, not when popped, so no cell gets on the stack twice.
    region_[i] = next;
    while (!stack.empty()) {
      int c = stack.back();
      stack.pop_back();
      int cx = c % w_, cz = c / w_;
      const int dx[4] = {1, -1, 0, 0}, dz[4] = {0, 0, 1, -1};
      for (int k = 0; k < 4; ++k) {
        int nx = cx + dx[k], nz = cz + dz[k];
        if (nx < 0 || nz < 0 || nx >= w_ || nz >= h_) continue;
        int n = Index(nx, nz);
        if (blocked_[n] || region_[n] >= 0) continue;
        region_[n] = next;
        stack.push_back(n);
      }
    }
    ++next;
  }
}

// floor matters left of the origin corner: an offset of -0.5 cells becomes -1 and is rejected,
// where a bare cast would give cell 0. Both outputs are written even when the result is false.
bool NavGrid::Cell(Vec3 p, int* x, int* z) const {
  *x = static_cast<int>(std::floor((p.x - minX_) / cell_));
  *z = static_cast<int>(std::floor((p.z - minZ_) / cell_));
  return *x >= 0 && *z >= 0 && *x < w_ && *z < h_;
}

Vec3 NavGrid::Center(int x, int z) const {
  return {minX_ + (static_cast<float>(x) + 0.5f) * cell_, 0.0f, minZ_ + (static_cast<float>(z) + 0.5f) * cell_};
}

bool NavGrid::Walkable(Vec3 p) const {
  int x, z;
  return Cell(p, &x, &z) && !blocked_[Index(x, z)];
}

// Looks in growing squares up to 3 cells out and returns an index, or -1. Within one square the
// first free cell in scan order wins, not the closest by distance.
int NavGrid::NearestWalkable(int x, int z) const {
  // A point hugging a wall may sit in a blocked cell; step off it.
  for (int r = 0; r <= 3; ++r)
    for (int dz = -r; dz <= r; ++dz)
      for (int dx = -r; dx <= r; ++dx) {
        int nx = x + dx, nz = z + dz;
        if (nx < 0 || nz < 0 || nx >= w_ || nz >= h_) continue;
        if (!blocked_[Index(nx, nz)]) return Index(nx, nz);
      }
  return -1;
}

int NavGrid::Region(Vec3 p) const {
  int x, z;
  if (!Cell(p, &x, &z)) return -1;
  int i = NearestWalkable(x, z);
  return i < 0 ? -1 : region_[i];
}

bool NavGrid::Clear(Vec3 a, Vec3 b) const {
  float d = std::sqrt((b.x - a.x) * (b.x - a.x) + (b.z - a.z) * (b.z - a.z));
  // Samples lie at most half a cell apart, both ends included: 3 units with 1-unit cells give 6
  // steps and 7 samples.
  int n = std::max(1, static_cast<int>(std::ceil(d / (cell_ * 0.5f))));
  for (int i = 0; i <= n; ++i) {
    float t = static_cast<float>(i) / static_cast<float>(n);
    Vec3 p{a.x + (b.x - a.x) * t, 0.0f, a.z + (b.z - a.z) * t};
    int x, z;
    if (!Cell(p, &x, &z) || blocked_[Index(x, z)]) return false;
  }
  return true;
}

bool NavGrid::FindPath(Vec3 from, Vec3 to, std::vector<Vec3>& out) {
  out.clear();
  if (!built()) return false;
  if (Clear(from, to)) {
    out.push_back(to);
    return true;
  }
  int sx, sz, tx, tz;
  if (!Cell(from, &sx, &sz) || !Cell(to, &tx, &tz)) return false;
  int start = NearestWalkable(sx, sz), goal = NearestWalkable(tx, tz);
  // Different regions can't be joined, so this spares a search that would flood the whole start
  // region before failing.
  if (start < 0 || goal < 0 || region_[start] != region_[goal]) return false;

  // A cell's g_ and parent_ count only while seen_ holds the current stamp, which saves clearing
  // the arrays for each search. Stamp 0 means never seen, so on wrap-around the marks are cleared
  // and counting restarts at 1.
  if (++stamp_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    stamp_ = 1;
  }
  const int gx = goal % w_, gz = goal / w_;
  auto heuristic = [&](int i) {
    float dx = std::fabs(static_cast<float>(i % w_ - gx)), dz = std::fabs(static_cast<float>(i / w_ - gz));
    // Cost of the shortest way on an empty grid: for 5 by 2 cells, 7 - 0.586 * 2 = 5.83, that is 2
    // diagonal and 3 straight steps. It never overestimates, which A* needs for a shortest path.
    return (dx + dz) + (1.41421356f - 2.0f) * std::min(dx, dz);
  };
  using Item = std::pair<float, int>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> open;
  g_[start] = 0.0f;
  parent_[start] = -1;
  seen_[start] = stamp_;
  open.push({heuristic(start), start});
  bool found = false;
  while (!open.empty()) {
    auto [f, c] = open.top();
    open.pop();
    if (c == goal) {
      found = true;
      break;
    }
    if (f - heuristic(c) > g_[c] + 1e-4f) continue;  // stale entry
    int cx = c % w_, cz = c / w_;
    for (int dz = -1; dz <= 1; ++dz)
      for (int dx = -1; dx <= 1; ++dx) {
        if (!dx && !dz) continue;
        int nx = cx + dx, nz = cz + dz;
        if (nx < 0 || nz < 0 || nx >= w_ || nz >= h_) continue;
        int n = Index(nx, nz);
        if (blocked_[n]) continue;
        // No cutting corners past a wall.
        if (dx && dz && (blocked_[Index(cx + dx, cz)] || blocked_[Index(cx, cz + dz)])) continue;
        float ng = g_[c] + ((dx && dz) ? 1.41421356f : 1.0f);
        if (seen_[n] == stamp_ && ng >= g_[n]) continue;
        seen_[n] = stamp_;
        g_[n] = ng;
        parent_[n] = c;
        open.push({ng + heuristic(n), n});
      }
  }
  if (!found) return false;
  std::vector<Vec3> cells;
  // Runs from the goal back to the start, whose parent of -1 ends the loop.
  for (int c = goal; c >= 0; c = parent_[c]) cells.push_back(Center(c % w_, c / w_));
  std::reverse(cells.begin(), cells.end());
  cells.back() = to;
  // Keep only the corners: skip every waypoint that can be seen past.
  Vec3 at = from;
  size_t i = 0;
  while (i < cells.size()) {
    // Starting at i guarantees progress: even if nothing further is visible, cell i itself is kept
    // and the loop moves on.
    size_t far = i;
    for (size_t j = i + 1; j < cells.size() && Clear(at, cells[j]); ++j) far = j;
    out.push_back(cells[far]);
    at = cells[far];
    i = far + 1;
  }
  return true;
}

}  // namespace app
