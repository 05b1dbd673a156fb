// The sine, cosine and arc tangents of the C library, computed the same way on
// every target. The desktop's C library and the browser's give results that
// differ in the last bit now and then, so a session played in a phone's browser
// went another way when replayed on a desktop after some seconds. Linked into
// each program itself (see CMakeLists.txt and web/CMakeLists.txt), these take
// the place of the C library's for all the code in it, Box2D's included.
//
// Each works in double precision on a float argument (range reduction by pi/2
// in two parts, then Taylor polynomials, an arc tangent series after halving
// the range) and rounds once to float: within half a unit of the last place in
// the tests, and built only from additions, multiplications and divisions,
// which every target rounds alike.
#include "app/PortableMath.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/Math.h"

// A multiply and an add fused into one step would round differently (the
// desktop build says so with -ffp-contract=off).
#ifdef __clang__
#pragma STDC FP_CONTRACT OFF
#endif

namespace {

constexpr double kPi = 3.141592653589793238462643383279502884;
constexpr double kTwoOverPi = 0.636619772367581343075535053490057448;
// pi / 2 in two parts: the first has few enough bits that k * kPio2Hi is exact.
constexpr double kPio2Hi = 1.57079632673412561417e+00;
constexpr double kPio2Lo = 6.07710050650619224932e-11;

bool SignBit(double x) {
  uint64_t u;
  std::memcpy(&u, &x, sizeof u);
  return (u >> 63) != 0;
}
bool IsNan(double x) { return x != x; }
bool IsInf(double x) { return !IsNan(x) && x - x != 0.0; }
double RoundHalfAway(double x) {
  return x >= 0.0 ? static_cast<double>(static_cast<int64_t>(x + 0.5))
                  : -static_cast<double>(static_cast<int64_t>(-x + 0.5));
}

// Taylor polynomials for |r| <= pi/4 (the next terms are below 1e-16).
double SinPoly(double r) {
  const double r2 = r * r;
  double t = 1.0 / 39916800.0 - r2 / 6227020800.0;
  t = 1.0 / 362880.0 - r2 * t;
  t = 1.0 / 5040.0 - r2 * t;
  t = 1.0 / 120.0 - r2 * t;
  t = 1.0 / 6.0 - r2 * t;
  return r - r * r2 * t;
}
double CosPoly(double r) {
  const double r2 = r * r;
  double t = 1.0 / 479001600.0 - r2 / 87178291200.0;
  t = 1.0 / 3628800.0 - r2 * t;
  t = 1.0 / 40320.0 - r2 * t;
  t = 1.0 / 720.0 - r2 * t;
  t = 1.0 / 24.0 - r2 * t;
  t = 0.5 - r2 * t;
  return 1.0 - r2 * t;
}

// The long route, good for every finite angle: reduced by pi / 2 into a quadrant.
void ReducedSinCos(double x, double* s, double* c) {
  const double k = RoundHalfAway(x * kTwoOverPi);
  const double r = (x - k * kPio2Hi) - k * kPio2Lo;
  const double sr = SinPoly(r), cr = CosPoly(r);
  switch (static_cast<int>(static_cast<int64_t>(k) & 3)) {
    case 0: *s = sr; *c = cr; break;
    case 1: *s = cr; *c = -sr; break;
    case 2: *s = -sr; *c = -cr; break;
    default: *s = -cr; *c = sr; break;
  }
}

void SinCos(double x, double* s, double* c) {
  if (IsNan(x) || IsInf(x)) {
    *s = *c = x - x;
    return;
  }
  if (std::fabs(x) < 0x1p-12) {  // sin x is x to the last bit of a float (and keeps -0)
    *s = x;
    *c = 1.0;
    return;
  }
  // Under a quarter turn (with room to spare) k is 0 and r is x itself: the
  // reduction and the quadrant switch would change nothing.
  if (std::fabs(x) < 0.78) {
    *s = SinPoly(x);
    *c = CosPoly(x);
    return;
  }
  ReducedSinCos(x, s, c);
}

// The arc tangent's series for |t| <= tan(pi/8), stopped after the first term
// no larger than `stop` times the sum (or at 40 terms).
inline double AtanSeries(double t, double stop) {
  const double t2 = t * t;
  // The first term's division by 1 changes nothing.
  double term = t * -t2, sum = 0.0 + t;
  for (int n = 1; n < 40; ++n) {
    const double add = term / static_cast<double>(2 * n + 1);
    sum += add;
    term *= -t2;
    if (std::fabs(add) <= std::fabs(sum) * stop) break;
  }
  return sum;
}

// atan t for 0 <= t <= 1: above tan(pi/8) it is pi/4 + atan((t - 1) / (t + 1)),
// which brings the series' argument under 0.4143.
double AtanUnit(double t) {
  double base = 0.0;
  if (t > 0.41421356237309503) {
    base = kPi / 4.0;
    t = (t - 1.0) / (t + 1.0);
  }
  // The terms only shrink from here on. One no larger than |sum| / 2^55 is
  // under half the gap between |sum| and the next double toward zero, so
  // neither it nor any after it can change the sum: stopping there gives the
  // same bits as running all 40.
  return base + AtanSeries(t, 0x1p-55);
}

float NotANumber(float x) {
  const float zero = x - x;
  return zero / zero;
}

// The float of atan t for 2^-12 < t <= tan(pi/8), as AtanUnit(t) rounds to,
// from fewer terms where they already tell it; NaN where they do not. The
// same sums are stopped once a term is under 2^-40 of the sum: the ones left
// alternate in sign and shrink by t^2 <= 0.1716 each time, so they change the
// sum by less than 1.21 t^2 times the last one taken, under 2^-40 of it; the
// roundings of up to 40 more additions stay under 2^-47 of it. Where the
// float is the same across twice that, it is the float of the whole series.
float AtanUnitFloat(double t) {
  const double sum = AtanSeries(t, 0x1p-40);
  const double e = sum * 0x1p-39;
  const float lo = static_cast<float>(sum - e);
  return lo == static_cast<float>(sum + e) ? lo : NotANumber(lo);
}

// The float of AtanUnit(t) for 0 < t <= 1, as short as it can be told: the
// ratio itself for a tiny one (most often the hair a walker is off its
// heading), fewer terms below tan(pi/8) (the rest of a walker's turns).
float AtanOfRatio(double t) {
  const float f = t <= 0x1p-12 ? engine::TinyRatioAtan(t) : t <= 0.41421356237309503 ? AtanUnitFloat(t) : -1.0f;
  return f >= 0.0f ? f : static_cast<float>(AtanUnit(t));
}

double Atan2(double y, double x) {
  if (IsNan(x) || IsNan(y)) return x + y;
  const bool yNeg = SignBit(y), xNeg = SignBit(x);
  const double ay = yNeg ? -y : y, ax = xNeg ? -x : x;
  double a;  // the angle for y >= 0
  if (ay == 0.0) {
    a = xNeg ? kPi : 0.0;
  } else if (ax == 0.0) {
    a = kPi / 2.0;
  } else if (IsInf(ax) && IsInf(ay)) {
    a = xNeg ? 3.0 * kPi / 4.0 : kPi / 4.0;
  } else if (IsInf(ax)) {
    a = xNeg ? kPi : 0.0;
  } else if (IsInf(ay)) {
    a = kPi / 2.0;
  } else {
    const double b = ay <= ax ? AtanUnit(ay / ax) : kPi / 2.0 - AtanUnit(ax / ay);
    a = xNeg ? kPi - b : b;
  }
  return yNeg ? -a : a;
}

}  // namespace

double app::PortableAtan2(double y, double x) { return Atan2(y, x); }
void app::PortableReducedSinCos(double x, double* s, double* c) { ReducedSinCos(x, s, c); }
float app::PortableAtanOfRatio(double t) { return AtanOfRatio(t); }

// The browser's C library declares these without noexcept, the desktop's with.
#ifdef __EMSCRIPTEN__
#define SOULROPE_LIBM_NOEXCEPT
#else
#define SOULROPE_LIBM_NOEXCEPT noexcept
#endif

extern "C" {

float sinf(float x) SOULROPE_LIBM_NOEXCEPT {
  double s, c;
  SinCos(x, &s, &c);
  return static_cast<float>(s);
}

float cosf(float x) SOULROPE_LIBM_NOEXCEPT {
  double s, c;
  SinCos(x, &s, &c);
  return static_cast<float>(c);
}

// Compilers join a sinf and a cosf of the same angle into this.
void sincosf(float x, float* s, float* c) SOULROPE_LIBM_NOEXCEPT {
  double a, b;
  SinCos(x, &a, &b);
  *s = static_cast<float>(a);
  *c = static_cast<float>(b);
}

float atan2f(float y, float x) SOULROPE_LIBM_NOEXCEPT {
  // Most arc tangents asked for are of a walker's turn (x > 0, |y| <= x).
  const double ay = std::fabs(static_cast<double>(y)), ax = x;
  if (ax > 0.0 && ax < 0x1p+128 && ay > 0.0 && ay <= ax) {
    const float f = AtanOfRatio(ay / ax);
    return SignBit(y) ? -f : f;
  }
  return static_cast<float>(Atan2(y, x));
}

float atanf(float x) SOULROPE_LIBM_NOEXCEPT { return static_cast<float>(Atan2(x, 1.0)); }

float asinf(float x) SOULROPE_LIBM_NOEXCEPT {
  const double d = x;
  if (!(d >= -1.0 && d <= 1.0)) return NotANumber(x);
  return static_cast<float>(Atan2(d, std::sqrt((1.0 - d) * (1.0 + d))));
}

float acosf(float x) SOULROPE_LIBM_NOEXCEPT {
  const double d = x;
  if (!(d >= -1.0 && d <= 1.0)) return NotANumber(x);
  return static_cast<float>(Atan2(std::sqrt((1.0 - d) * (1.0 + d)), d));
}

}  // extern "C"
