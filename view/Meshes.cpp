/*
 * Generates the unit shapes as plain triangle lists, without an index buffer. BuildMesh picks a
 * shape builder; the round ones place their points with Ring, and all of them end in Tri, which
 * computes the normal from the corners. A last pass over the finished list turns round the normals
 * that point inward, so the builders need not agree on a winding.
 */
#include "view/Meshes.h"

#include <cmath>

namespace view {

using engine::Vec3;

namespace {

constexpr float kPi = 3.14159265f;

void Tri(std::vector<MeshVertex>& out, Vec3 a, Vec3 b, Vec3 c) {
  // The corners must not lie on one line: the cross product would be zero and have no direction.
  Vec3 n = engine::Cross(b - a, c - a).Normalized();
  for (Vec3 p : {a, b, c}) out.push_back({p.x, p.y, p.z, n.x, n.y, n.z});
}

void Quad(std::vector<MeshVertex>& out, Vec3 a, Vec3 b, Vec3 c, Vec3 d) {
  Tri(out, a, b, c);
  Tri(out, a, c, d);
}

// Winding: counter-clockwise seen from outside, in a left-handed world that
// is clockwise on screen; the renderer culls nothing, so only normals matter.
void Box(std::vector<MeshVertex>& o) {
  const float h = 0.5f;
  Vec3 p[8] = {{-h, -h, -h}, {h, -h, -h}, {h, h, -h}, {-h, h, -h}, {-h, -h, h}, {h, -h, h}, {h, h, h}, {-h, h, h}};
  Quad(o, p[0], p[3], p[2], p[1]);  // -z
  Quad(o, p[5], p[6], p[7], p[4]);  // +z
  Quad(o, p[4], p[7], p[3], p[0]);  // -x
  Quad(o, p[1], p[2], p[6], p[5]);  // +x
  Quad(o, p[3], p[7], p[6], p[2]);  // +y
  Quad(o, p[0], p[1], p[5], p[4]);  // -y
}

Vec3 Ring(float angle, float r, float y) { return {std::cos(angle) * r, y, std::sin(angle) * r}; }

void Cylinder(std::vector<MeshVertex>& o, float r0, float r1, float y0, float y1, int n, bool caps) {
  for (int i = 0; i < n; ++i) {
    float a0 = 2 * kPi * i / n, a1 = 2 * kPi * (i + 1) / n;
    Vec3 b0 = Ring(a0, r0, y0), b1 = Ring(a1, r0, y0), t0 = Ring(a0, r1, y1), t1 = Ring(a1, r1, y1);
    // With r1 at 0 both top points coincide, so one of the quad's two triangles would have no area
    // and no usable normal.
    if (r1 > 0.0f)
      Quad(o, b0, t0, t1, b1);
    else
      Tri(o, b0, t0, b1);
    if (caps) {
      Tri(o, Vec3{0, y0, 0}, b0, b1);
      if (r1 > 0.0f) Tri(o, Vec3{0, y1, 0}, t1, t0);
    }
  }
}

// A band of a sphere of radius r around centre height cy, between latitudes.
void SphereBand(std::vector<MeshVertex>& o, float r, float cy, float lat0, float lat1, int rings, int segs) {
  for (int j = 0; j < rings; ++j) {
    float la = lat0 + (lat1 - lat0) * j / rings, lb = lat0 + (lat1 - lat0) * (j + 1) / rings;
    float ra = std::cos(la) * r, rb = std::cos(lb) * r, ya = cy + std::sin(la) * r, yb = cy + std::sin(lb) * r;
    for (int i = 0; i < segs; ++i) {
      float a0 = 2 * kPi * i / segs, a1 = 2 * kPi * (i + 1) / segs;
      Vec3 p00 = Ring(a0, ra, ya), p01 = Ring(a1, ra, ya), p10 = Ring(a0, rb, yb), p11 = Ring(a1, rb, yb);
      // At a pole the ring shrinks to a point, not quite to 0 after rounding, and one triangle per
      // segment is left. The sphere's 7 rings of 12 segments thus give 12 * (3 + 5 * 6 + 3) = 432
      // vertices.
      if (rb < 1e-4f)
        Tri(o, p00, p10, p01);
      else if (ra < 1e-4f)
        Tri(o, p00, p10, p11);
      else
        Quad(o, p00, p10, p11, p01);
    }
  }
}

}  // namespace

std::vector<MeshVertex> BuildMesh(engine::MeshRenderer::Mesh mesh) {
  using M = engine::MeshRenderer::Mesh;
  std::vector<MeshVertex> o;
  switch (mesh) {
    case M::Box: Box(o); break;
    case M::Plane: Quad(o, {-0.5f, 0, -0.5f}, {-0.5f, 0, 0.5f}, {0.5f, 0, 0.5f}, {0.5f, 0, -0.5f}); break;
    case M::Cylinder: Cylinder(o, 0.5f, 0.5f, -0.5f, 0.5f, 14, true); break;
    case M::Cone: Cylinder(o, 0.5f, 0.0f, -0.5f, 0.5f, 10, true); break;
    case M::Sphere: SphereBand(o, 0.5f, 0.0f, -kPi / 2, kPi / 2, 7, 12); break;
    case M::Capsule:
      Cylinder(o, 0.5f, 0.5f, -0.5f, 0.5f, 12, false);
      // The half spheres are centred on the ends of the straight part, at 0.5 and -0.5, so with
      // radius 0.5 the capsule reaches from -1 to 1.
      SphereBand(o, 0.5f, 0.5f, 0.0f, kPi / 2, 3, 12);
      SphereBand(o, 0.5f, -0.5f, -kPi / 2, 0.0f, 3, 12);
      break;
  }
  // Face normals must point outward whatever the winding above.
  for (size_t t = 0; t + 2 < o.size(); t += 3) {
    Vec3 c{(o[t].px + o[t + 1].px + o[t + 2].px) / 3, (o[t].py + o[t + 1].py + o[t + 2].py) / 3,
           (o[t].pz + o[t + 1].pz + o[t + 2].pz) / 3};
    Vec3 n{o[t].nx, o[t].ny, o[t].nz};
    Vec3 outward = mesh == M::Plane ? Vec3{0, 1, 0} : c;
    // Side faces are judged by the horizontal direction away from the axis; an end cap, whose
    // normal is vertical, keeps its centroid, which lies above or below the origin.
    if (mesh == M::Capsule || mesh == M::Cylinder || mesh == M::Cone) {
      if (std::fabs(n.y) < 0.99f) outward = {c.x, 0, c.z};
    }
    if (engine::Dot(n, outward) < 0)
      for (int k = 0; k < 3; ++k) {
        o[t + k].nx = -n.x;
        o[t + k].ny = -n.y;
        o[t + k].nz = -n.z;
      }
  }
  return o;
}

}  // namespace view
