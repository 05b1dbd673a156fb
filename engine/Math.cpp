/*
 * Works out interpolation, angles and rotations for the engine's vectors and quaternions.
 * LookRotation builds three axes and turns them into a quaternion through a temporary 3x3 matrix;
 * EulerAngles goes the other way, from quaternion to matrix to degrees. Nothing here keeps state
 * between calls.
 */
#include "engine/Math.h"

#include <algorithm>

namespace engine {

Vec3 Lerp(Vec3 a, Vec3 b, float t) {
  t = Clamp01(t);
  return a + (b - a) * t;
}

float Angle(Vec3 from, Vec3 to) {
  float denom = std::sqrt(from.SqrMagnitude() * to.SqrMagnitude());
  // Two vectors of length 1e-8 give 1e-16 here and count as having no angle.
  if (denom < 1e-15f) return 0.0f;
  // Not acos of the cosine: near 0 that cannot go below about 0.02 degrees,
  // so a turn meant to end on its target would step past it.
  return std::atan2(Cross(from, to).Magnitude(), Dot(from, to)) * kRad2Deg;
}

float SignedAngle(Vec3 from, Vec3 to, Vec3 axis) {
  float a = Angle(from, to);
  // Parallel and opposite vectors have a zero cross product and take the positive sign: a half
  // turn is 180, not -180.
  return Dot(axis, Cross(from, to)) >= 0.0f ? a : -a;
}

Quat Quat::AngleAxis(float degrees, Vec3 axis) {
  Vec3 n = axis.Normalized();
  float half = degrees * kDeg2Rad * 0.5f;
  float s = std::sin(half);
  return {n.x * s, n.y * s, n.z * s, std::cos(half)};
}

Quat Quat::Euler(float xDeg, float yDeg, float zDeg) {
  Quat qx = AngleAxis(xDeg, Vec3::Right());
  Quat qy = AngleAxis(yDeg, Vec3::Up());
  Quat qz = AngleAxis(zDeg, Vec3::Forward());
  // The rightmost factor acts first. EulerAngles undoes exactly this order, so the two must change
  // together.
  return qy * qx * qz;
}

namespace {

struct Mat3 {
  float m[3][3];
};

// Needs a unit quaternion: the diagonal terms rely on the squares summing to 1.
Mat3 ToMatrix(Quat q) {
  float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
  float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
  float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
  Mat3 r{};
  r.m[0][0] = 1 - 2 * (yy + zz);
  r.m[0][1] = 2 * (xy - wz);
  r.m[0][2] = 2 * (xz + wy);
  r.m[1][0] = 2 * (xy + wz);
  r.m[1][1] = 1 - 2 * (xx + zz);
  r.m[1][2] = 2 * (yz - wx);
  r.m[2][0] = 2 * (xz - wy);
  r.m[2][1] = 2 * (yz + wx);
  r.m[2][2] = 1 - 2 * (xx + yy);
  return r;
}

// Columns are the images of the x, y and z axes.
Quat FromMatrix(const Mat3& a) {
  float trace = a.m[0][0] + a.m[1][1] + a.m[2][2];
  Quat q;
  // Each branch divides by four times a component that is not small. A half turn about y has
  // diagonal -1, 1, -1: the trace is -1, so the y branch runs with s = 4, giving y = 1 and w = 0.
  if (trace > 0.0f) {
    float s = std::sqrt(trace + 1.0f) * 2.0f;
    q.w = 0.25f * s;
    q.x = (a.m[2][1] - a.m[1][2]) / s;
    q.y = (a.m[0][2] - a.m[2][0]) / s;
    q.z = (a.m[1][0] - a.m[0][1]) / s;
  } else if (a.m[0][0] > a.m[1][1] && a.m[0][0] > a.m[2][2]) {
    float s = std::sqrt(1.0f + a.m[0][0] - a.m[1][1] - a.m[2][2]) * 2.0f;
    q.w = (a.m[2][1] - a.m[1][2]) / s;
    q.x = 0.25f * s;
    q.y = (a.m[0][1] + a.m[1][0]) / s;
    q.z = (a.m[0][2] + a.m[2][0]) / s;
  } else if (a.m[1][1] > a.m[2][2]) {
    float s = std::sqrt(1.0f + a.m[1][1] - a.m[0][0] - a.m[2][2]) * 2.0f;
    q.w = (a.m[0][2] - a.m[2][0]) / s;
    q.x = (a.m[0][1] + a.m[1][0]) / s;
    q.y = 0.25f * s;
    q.z = (a.m[1][2] + a.m[2][1]) / s;
  } else {
    float s = std::sqrt(1.0f + a.m[2][2] - a.m[0][0] - a.m[1][1]) * 2.0f;
    q.w = (a.m[1][0] - a.m[0][1]) / s;
    q.x = (a.m[0][2] + a.m[2][0]) / s;
    q.y = (a.m[1][2] + a.m[2][1]) / s;
    q.z = 0.25f * s;
  }
  return q.Normalized();
}

float WrapDegrees(float d) {
  float r = std::fmod(d, 360.0f);
  if (r < 0.0f) r += 360.0f;
  // A tiny negative such as -1e-6 rounds to exactly 360 when 360 is added; this brings it back to
  // 0.
  if (r >= 360.0f) r -= 360.0f;
  return r;
}

}  // namespace

Quat Quat::LookRotation(Vec3 forward, Vec3 up) {
  Vec3 f = forward.Normalized();
  if (f == Vec3::Zero()) return Identity();
  // The order of the factors matters: up cross forward is right, the reverse would be left and
  // mirror the matrix.
  Vec3 r = Cross(up, f).Normalized();
  if (r == Vec3::Zero()) {
    // Up is parallel to forward: any perpendicular right will do.
    Vec3 alt = std::fabs(f.z) < 0.9f ? Vec3::Forward() : Vec3::Up();
    r = Cross(alt, f).Normalized();
  }
  // Already unit length, as f and r are unit and perpendicular. Forward is kept exactly and up
  // gives way.
  Vec3 u = Cross(f, r);
  Mat3 m{};
  m.m[0][0] = r.x; m.m[1][0] = r.y; m.m[2][0] = r.z;
  m.m[0][1] = u.x; m.m[1][1] = u.y; m.m[2][1] = u.z;
  m.m[0][2] = f.x; m.m[1][2] = f.y; m.m[2][2] = f.z;
  return FromMatrix(m);
}

Vec3 Quat::EulerAngles() const {
  Mat3 m = ToMatrix(Normalized());
  // This entry is minus the sine of the x angle; rounding can carry it past 1, where asin gives
  // NaN.
  float sx = Clamp(-m.m[1][2], -1.0f, 1.0f);
  float ex = std::asin(sx);
  float ey, ez;
  // Past about 89.94 degrees of pitch the entries used here shrink toward zero, and yaw and roll
  // turn about the same line.
  if (std::fabs(sx) < 0.9999995f) {
    ey = std::atan2(m.m[0][2], m.m[2][2]);
    ez = std::atan2(m.m[1][0], m.m[1][1]);
  } else {
    // Looking straight up or down: fold the roll into the yaw.
    ey = std::atan2(-m.m[2][0], m.m[0][0]);
    ez = 0.0f;
  }
  return {WrapDegrees(ex * kRad2Deg), WrapDegrees(ey * kRad2Deg), WrapDegrees(ez * kRad2Deg)};
}

Quat Quat::Normalized() const {
  float len = std::sqrt(x * x + y * y + z * z + w * w);
  // A unit rotation's length often comes out exactly 1: dividing by it would change no bit.
  if (len == 1.0f) return *this;
  if (len < 1e-12f) return Identity();
  return {x / len, y / len, z / len, w / len};
}

Quat Nlerp(Quat a, Quat b, float t) {
  t = Clamp01(t);
  // q and -q are the same rotation; flipping b takes the shorter way. The speed is not quite even:
  // a quarter of the way through 90 degrees gives about 21.6, not 22.5.
  if (Dot(a, b) < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
  Quat r{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
         a.w + (b.w - a.w) * t};
  return r.Normalized();
}

float Angle(Quat a, Quat b) {
  float d = std::min(std::fabs(Dot(a.Normalized(), b.Normalized())), 1.0f);
  // Rotations less than about 0.16 degrees apart read as 0, since acos is too coarse near 1.
  return d > 1.0f - 1e-6f ? 0.0f : std::acos(d) * 2.0f * kRad2Deg;
}

}  // namespace engine
