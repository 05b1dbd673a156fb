#include "game/Steering.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace game {

using engine::Quat;
using engine::Vec3;

namespace {
// Quat::AngleAxis(degrees, Vec3::Up()) to the bit: the same sums, without
// normalising an axis that is a unit one already (its zeros still multiply,
// for the signs they give).
Quat TurnAboutUp(float degrees) {
  const float half = degrees * engine::kDeg2Rad * 0.5f;
  // Most turns are a last hair toward the heading: there the sine is the
  // angle and the cosine 1, to the bit, as the program's sinf and cosf give
  // them, without the call.
  if (std::fabs(half) < 0x1p-12f) return {0.0f * half, half, 0.0f * half, 1.0f};
  const float s = std::sin(half);
  return {0.0f * s, s, 0.0f * s, std::cos(half)};
}

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  return u;
}
bool SameBits(float a, float b) { return Bits(a) == Bits(b); }

// What a turn at the full rate needs, kept for each rate lately used: that turn each
// way, and a bound on the tangent past which the angle surely exceeds it.
struct FullTurn {
  bool set = false;
  float degrees = 0.0f;
  float tangent = 0.0f;
  Quat right{}, left{};
};

// One for each rate in use: the reaper turns at another than the humans, and a
// single one kept was worked out again at every change of turner.
constexpr int kRates = 4;
thread_local FullTurn rates[kRates];
thread_local int replace = 0;
thread_local const FullTurn* last = nullptr;

[[gnu::noinline]] const FullTurn* OtherFullTurn(float degrees) {
  for (const FullTurn& r : rates)
    if (r.set && SameBits(r.degrees, degrees)) return last = &r;
  FullTurn& kept = rates[replace];
  replace = (replace + 1) % kRates;
  last = &kept;
  kept.set = true;
  kept.degrees = degrees;
  // A margin far above the rounding on either side: only the answer of the
  // comparison counts, not bits, and "not past it" merely means "work it out".
  kept.tangent = static_cast<float>(
      std::tan(static_cast<double>(degrees) * (1.0 + 1e-5) / static_cast<double>(engine::kRad2Deg)) * (1.0 + 1e-5));
  kept.right = TurnAboutUp(degrees);
  kept.left = TurnAboutUp(-degrees);
  return &kept;
}

inline const FullTurn* FullTurnFor(float degrees) {
  // Past 80 degrees (a rate no walker has) the angle is always worked out.
  if (!(degrees > 0.0f && degrees < 80.0f)) return nullptr;
  // Turns come in runs of one rate (every human's, one after another).
  if (last && SameBits(last->degrees, degrees)) return last;
  return OtherFullTurn(degrees);
}

// q * r where both turn about up alone (x and z zeros, of either sign), as
// every walker's rotation does. The y and w sums keep only their nonzero
// products: a zero joining a nonzero sum leaves it as it is, so they are the
// general product's bits whenever they come out nonzero (and the general
// product decides otherwise). The x and z parts, zeros themselves, are the
// general sums, for their signs.
Quat YawProduct(Quat q, Quat r) {
  const float y = q.w * r.y + q.y * r.w;
  const float w = q.w * r.w - q.y * r.y;
  if (y == 0.0f || w == 0.0f) return q * r;
  return {q.w * r.x + q.x * r.w + q.y * r.z - q.z * r.y, y, q.w * r.z + q.z * r.w + q.x * r.y - q.y * r.x, w};
}

// A turn about up by a last hair (see TurnAboutUp): the same product with a
// cosine of exactly 1, whose multiplications change nothing.
Quat YawHairProduct(Quat q, float half) {
  const float rx = 0.0f * half;
  const float y = q.w * half + q.y;
  const float w = q.w - q.y * half;
  if (y == 0.0f || w == 0.0f) return q * Quat{rx, half, rx, 1.0f};
  return {q.w * rx + q.x + q.y * rx - q.z * half, y, q.w * rx + q.z + q.x * half - q.y * rx, w};
}

void TurnByAboutUp(engine::Transform& t, Quat q, float degrees) {
  const float half = degrees * engine::kDeg2Rad * 0.5f;
  t.SetRotation(std::fabs(half) < 0x1p-12f ? YawHairProduct(q, half) : YawProduct(q, TurnAboutUp(degrees)));
}

// TurnTowards for a rotation about up alone and a level direction, which is
// every walker's turn: the same sums as the general case, less the products
// with the parts that are zeros where they cannot change a nonzero sum. Here
// q * Vec3::Forward() is (2 y w, +0, 1 - 2 y y) to the bit (y and w the
// rotation's), the cross product's x and z are zeros, so its length is that
// of its y, and the dot product is that of x and z alone whenever it is not
// zero. False, having done nothing, where that does not hold.
bool FlatTurnTowards(engine::Transform& t, Quat q, Vec3 direction, float g) {
  // Zeros of either sign where they must be, and sizes far from overflowing
  // (the bits less the sign order them as the magnitudes do, NaNs last).
  if (((Bits(q.x) | Bits(q.z) | Bits(direction.y)) << 1) != 0 ||
      std::max(Bits(q.y) << 1, Bits(q.w) << 1) >= Bits(2.0f) << 1 ||
      std::max(Bits(direction.x) << 1, Bits(direction.z) << 1) >= Bits(0x1p100f) << 1)
    return false;
  const float ty = q.y * 2.0f;
  const float fx = ty * q.w, fz = 1.0f - q.y * ty;
  // A zero x (no yaw, or a half turn) takes the signs of the zeros the general sums give.
  if (fx == 0.0f) return false;
  const float cy = fz * direction.x - fx * direction.z;
  const bool positive = cy >= 0.0f;
  float a = 0.0f;
  if (!(std::sqrt((fx * fx + fz * fz) * (direction.x * direction.x + direction.z * direction.z)) < 1e-15f)) {
    const float m = std::sqrt(cy * cy);
    const float d = fx * direction.x + fz * direction.z;
    // Only a zero dot product's sign could differ from the general one.
    if (d == 0.0f) return false;
    const FullTurn* full = FullTurnFor(g);
    if (full && m > 0.0f && (d <= 0.0f || m > d * full->tangent)) {
      t.SetRotation(YawProduct(q, positive ? full->right : full->left));
      return true;
    }
    // atan2f's own answer for a hair, without the call.
    const double ratio = static_cast<double>(m) / static_cast<double>(d);
    const float tiny = m > 0.0f && d > 0.0f && ratio <= 0x1p-12 ? engine::TinyRatioAtan(ratio) : -1.0f;
    a = (tiny >= 0.0f ? tiny : std::atan2(m, d)) * engine::kRad2Deg;
  }
  const float s = positive ? a : -a;
  TurnByAboutUp(t, q, (s >= 0.0f ? s : -s) >= g ? (s >= 0.0f ? g : -g) : s);
  return true;
}

// The turn for any rotation and direction.
[[gnu::noinline]] void GeneralTurnTowards(engine::Transform& t, Quat q, Vec3 direction, float g) {
  const Vec3 from = q * Vec3::Forward();
  // engine::SignedAngle(from, direction, Vec3::Up()) to the bit, but for a turn
  // that surely goes at the full rate, whose angle is not needed: the arc
  // tangent, the dearest part, is left out then.
  const Vec3 c = engine::Cross(from, direction);
  const bool positive = Dot(Vec3::Up(), c) >= 0.0f;
  float a = 0.0f;
  if (!(std::sqrt(from.SqrMagnitude() * direction.SqrMagnitude()) < 1e-15f)) {
    const float m = c.Magnitude();
    const float d = Dot(from, direction);
    const FullTurn* full = FullTurnFor(g);
    // At 90 degrees or more, or past the full rate's tangent.
    if (full && m > 0.0f && (d <= 0.0f || m > d * full->tangent)) {
      t.SetRotation(q * (positive ? full->right : full->left));
      return;
    }
    a = std::atan2(m, d) * engine::kRad2Deg;
  }
  const float s = positive ? a : -a;
  const float step = (s >= 0.0f ? s : -s) >= g ? (s >= 0.0f ? g : -g) : s;
  t.SetRotation(q * TurnAboutUp(step));
}
}  // namespace

void TurnTowards(engine::Transform& t, Vec3 direction, float deltaTime, float rotationSpeed) {
  // The world rotation is read once: forward() would work it out again.
  const Quat q = t.rotation();
  const float g = deltaTime * rotationSpeed;
  if (!FlatTurnTowards(t, q, direction, g)) GeneralTurnTowards(t, q, direction, g);
}

}  // namespace game
