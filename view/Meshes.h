// The low-poly shapes the town is built from, flat shaded: every triangle
// carries its own normal. All are centred on the origin with a unit size
// (the capsule is 2 tall, like the colliders it dresses).
#pragma once

#include <vector>

#include "engine/MeshRenderer.h"

namespace view {

struct MeshVertex {
  float px, py, pz;
  float nx, ny, nz;
};

// Triangles of `mesh`, three vertices each.
std::vector<MeshVertex> BuildMesh(engine::MeshRenderer::Mesh mesh);
constexpr int kMeshKinds = 6;

}  // namespace view
