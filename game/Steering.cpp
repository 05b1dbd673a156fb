#include "game/Steering.h"

#include <cmath>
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

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// What a turn at the full rate needs, kept for each rate lately used: that turn each
// way, and a bound on the tangent past which the angle surely exceeds it.
struct FullTurn {
  bool set = false;
  float degrees = 0.0f;
  float tangent = 0.0f;
  Quat right{}, left{};
};

const FullTurn* FullTurnFor(float degrees) {
  // Past 80 degrees (a rate no walker has) the angle is always worked out.
  if (!(degrees > 0.0f && degrees < 80.0f)) return nullptr;
  // One for each rate in use: the reaper turns at another than the humans,
  // and a single one kept was worked out again at every change of turner.
  constexpr int kRates = 4;
  thread_local FullTurn rates[kRates];
  thread_local int replace = 0;
  thread_local const FullTurn* last = nullptr;
  // Turns come in runs of one rate (every human's, one after another).
  if (last && SameBits(last->degrees, degrees)) return last;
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
}  // namespace

void TurnTowards(engine::Transform& t, Vec3 direction, float deltaTime, float rotationSpeed) {
  // The world rotation is read once: forward() would work it out again.
  const Quat q = t.rotation();
  const Vec3 from = q * Vec3::Forward();
  const float g = deltaTime * rotationSpeed;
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

}  // namespace game
