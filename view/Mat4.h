// Column-major 4x4 matrices for the GPU.
#pragma once

#include "engine/Math.h"

namespace view {

// Stores a transform as sixteen floats, column after column, starting as the identity. TRS builds
// one from translation, rotation and scale, the product chains two, and Point or Clip applies the
// result to a position.
struct Mat4 {
  float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

  float& at(int row, int col) { return m[col * 4 + row]; }
  float at(int row, int col) const { return m[col * 4 + row]; }

  static Mat4 TRS(engine::Vec3 t, engine::Quat r, engine::Vec3 s) {
    Mat4 o;
    engine::Vec3 x = r * engine::Vec3{s.x, 0, 0};
    engine::Vec3 y = r * engine::Vec3{0, s.y, 0};
    engine::Vec3 z = r * engine::Vec3{0, 0, s.z};
    o.m[0] = x.x, o.m[1] = x.y, o.m[2] = x.z, o.m[3] = 0;
    o.m[4] = y.x, o.m[5] = y.y, o.m[6] = y.z, o.m[7] = 0;
    o.m[8] = z.x, o.m[9] = z.y, o.m[10] = z.z, o.m[11] = 0;
    o.m[12] = t.x, o.m[13] = t.y, o.m[14] = t.z, o.m[15] = 1;
    return o;
  }

  // Leaves out the bottom row and never divides by w: right for TRS matrices, while a perspective
  // projection needs Clip.
  engine::Vec3 Point(engine::Vec3 p) const {
    return {at(0, 0) * p.x + at(0, 1) * p.y + at(0, 2) * p.z + at(0, 3),
            at(1, 0) * p.x + at(1, 1) * p.y + at(1, 2) * p.z + at(1, 3),
            at(2, 0) * p.x + at(2, 1) * p.y + at(2, 2) * p.z + at(2, 3)};
  }
  // The point in clip space (x, y, z, w).
  void Clip(engine::Vec3 p, float out[4]) const {
    for (int r = 0; r < 4; ++r) out[r] = at(r, 0) * p.x + at(r, 1) * p.y + at(r, 2) * p.z + at(r, 3);
  }
};

// The right factor applies first: a * b moves a point by b, then by a.
inline Mat4 operator*(const Mat4& a, const Mat4& b) {
  Mat4 o;
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += a.at(r, k) * b.at(k, c);
      o.at(r, c) = s;
    }
  return o;
}

}  // namespace view
