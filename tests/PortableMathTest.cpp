// The program's own sine, cosine and arc tangents (app/PortableMath.cpp), which
// take the C library's place so the desktop and the browser compute alike:
// close to the exact value everywhere, and right at the special values.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "app/PortableMath.h"

namespace portable_math_test {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr double kPi = 3.141592653589793238462643383279502884;

uint32_t Bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}

// Through memory, so the compiler cannot work the value out itself.
float V(float x) {
  volatile float v = x;
  return v;
}

// The program's sinf is its own, not the C library's: so is every call to it,
// Box2D's included.
TEST(PortableMath, TakesTheCLibrarysPlace) {
  void* library = dlsym(RTLD_NEXT, "sinf");
  void* used = dlsym(RTLD_DEFAULT, "sinf");
  ASSERT_NE(library, nullptr) << "the C library's sinf";
  EXPECT_NE(used, library);
  EXPECT_EQ(used, reinterpret_cast<void*>(&sinf));
}

// Distance in units of the last place from the exact value (worked out in
// long double, which these functions never use).
double Ulps(float got, long double exact) {
  const float near = static_cast<float>(exact);
  const double ulp = std::fabs(static_cast<double>(std::nextafter(near, kInf)) - near);
  return static_cast<double>(std::fabs(static_cast<long double>(got) - exact)) / (ulp > 0 ? ulp : 1e-45);
}

// Over wide and narrow ranges, each stays within one unit of the last place.
TEST(PortableMath, WithinOneUnitOfTheLastPlace) {
  uint32_t state = 7;
  auto next = [&](float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
  };
  double worst[6] = {0, 0, 0, 0, 0, 0};
  for (int i = 0; i < 200000; ++i) {
    const float a = i % 2 ? next(-10.0f, 10.0f) : next(-3000.0f, 3000.0f);
    const float b = next(-10.0f, 10.0f), c = next(-1.0f, 1.0f);
    const double e[6] = {Ulps(std::sin(a), std::sin(static_cast<long double>(a))),
                         Ulps(std::cos(a), std::cos(static_cast<long double>(a))),
                         Ulps(std::atan2(a, b), std::atan2(static_cast<long double>(a), static_cast<long double>(b))),
                         Ulps(std::atan(a), std::atan(static_cast<long double>(a))),
                         Ulps(std::asin(c), std::asin(static_cast<long double>(c))),
                         Ulps(std::acos(c), std::acos(static_cast<long double>(c)))};
    for (int k = 0; k < 6; ++k) worst[k] = std::max(worst[k], e[k]);
  }
  const char* names[6] = {"sin", "cos", "atan2", "atan", "asin", "acos"};
  for (int k = 0; k < 6; ++k) EXPECT_LE(worst[k], 1.0) << names[k];
}

// The arc tangent series summed to its fortieth term, as it was before it
// learned to stop once the terms can no longer change the sum: every result
// must keep its bits, since a game replays only if each angle does.
double FullSeriesAtan2(double y, double x) {
  auto unit = [](double t) {
    double base = 0.0;
    if (t > 0.41421356237309503) {
      base = kPi / 4.0;
      t = (t - 1.0) / (t + 1.0);
    }
    const double t2 = t * t;
    double term = t, sum = 0.0;
    for (int n = 0; n < 40; ++n) {
      sum += term / static_cast<double>(2 * n + 1);
      term *= -t2;
    }
    return base + sum;
  };
  const double ay = std::fabs(y), ax = std::fabs(x);
  const double b = ay <= ax ? unit(ay / ax) : kPi / 2.0 - unit(ax / ay);
  const double a = std::signbit(x) ? kPi - b : b;
  return std::signbit(y) ? -a : a;
}

// Arguments of every size, and ratios close to where the series changes form
// (tan(pi/8)), to 1 and to where the arguments swap; compared in double
// precision, before the rounding to float that would hide a changed last bit.
TEST(PortableMath, Atan2StopsItsSeriesWithoutChangingABit) {
  uint64_t state = 11;
  auto next = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
  };
  auto anyFloat = [&]() {
    float f;
    uint32_t u;
    do {
      u = next();
      std::memcpy(&f, &u, 4);
    } while (!std::isfinite(f) || f == 0.0f);
    return f;
  };
  const double edges[] = {0.41421356237309503, 1.0, 2.414213562373095, 1e-3, 0.2, 0.7};
  int mismatches = 0;
  double firstY = 0.0, firstX = 0.0;
  for (int i = 0; i < 300000; ++i) {
    double y, x;
    if (i % 3 == 0) {
      y = anyFloat();
      x = anyFloat();
    } else {
      x = static_cast<double>(static_cast<int32_t>(next())) / 65536.0;
      if (x == 0.0) x = 1.0;
      const double spread = i % 3 == 1 ? 0x1p-30 : 0x1p-4;
      y = x * edges[next() % 6] * (1.0 + static_cast<double>(static_cast<int32_t>(next())) * spread * 0x1p-31);
    }
    const double got = app::PortableAtan2(y, x), want = FullSeriesAtan2(y, x);
    if (std::memcmp(&got, &want, sizeof got) != 0 && mismatches++ == 0) {
      firstY = y;
      firstX = x;
    }
  }
  EXPECT_EQ(mismatches, 0) << "first at atan2(" << firstY << ", " << firstX << ")";
}

// Ratios of every size and sign up to 2, where atan2f takes the ratio itself
// for a tiny one, and fewer terms of the series below tan(pi/8), wherever they
// tell the float: each must be the float of the whole series, to the bit.
TEST(PortableMath, Atan2fOfASmallRatioIsTheSeriesFloat) {
  uint64_t state = 5;
  auto next = [&]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(state >> 32);
  };
  auto ofBits = [](uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  };
  int mismatches = 0;
  float firstY = 0.0f, firstX = 0.0f;
  for (int i = 0; i < 600000; ++i) {
    // x of any exponent from 2^-100 to 2^100 and either sign; y / x from about 2^-40 to 2.
    const float x = ofBits((next() & 0x807fffffu) | ((27u + next() % 201u) << 23));
    const float r = ofBits((next() & 0x807fffffu) | ((87u + next() % 41u) << 23));
    const float y = i % 97 == 0 ? ofBits(next() & 0x80ffffffu) : x * r;  // a few subnormal y
    const float got = std::atan2(V(y), V(x)), want = static_cast<float>(app::PortableAtan2(y, x));
    if (Bits(got) != Bits(want) && mismatches++ == 0) {
      firstY = y;
      firstX = x;
    }
  }
  EXPECT_EQ(mismatches, 0) << "first at atan2f(" << firstY << ", " << firstX << ")";
}

// The ratios whose arc tangent lies closest to halfway between two floats,
// where a short route that stopped too soon or trusted too little a margin
// would round the other way than the whole series.
TEST(PortableMath, Atan2fShortRoutesKeepTheHalfwayCases) {
  int mismatches = 0;
  double first = 0.0;
  // Every 997th float from 2^-30 to 0.45, each angle halfway to the next float, and a hair either side of it.
  for (uint32_t u = 0x30800000u; u <= 0x3ee66666u; u += 997u) {
    float lo;
    std::memcpy(&lo, &u, 4);
    const long double mid = (static_cast<long double>(lo) + std::nextafter(lo, kInf)) / 2;
    for (const long double k : {-0x1p-50L, 0.0L, 0x1p-50L}) {
      const double t = static_cast<double>(std::tan(mid * (1 + k)));
      const float got = app::PortableAtanOfRatio(t), want = static_cast<float>(app::PortableAtan2(t, 1.0));
      if (Bits(got) != Bits(want) && mismatches++ == 0) first = t;
    }
  }
  EXPECT_EQ(mismatches, 0) << "first at a ratio of " << first;
}

// The angles around a quarter turn, where the short route for small angles
// meets the long one every angle took before, must keep their bits.
TEST(PortableMath, SmallAnglesSkipTheReductionWithoutChangingABit) {
  // Every 331st float from 2^-12 (below it the sine is the angle) to 1.2, on both sides of zero.
  int mismatches = 0;
  float first = 0.0f;
  for (uint32_t u = 0x39800000u; u <= 0x3f99999au; u += 331u) {
    for (const uint32_t sign : {0u, 0x80000000u}) {
      float x;
      const uint32_t bits = u | sign;
      std::memcpy(&x, &bits, 4);
      double s, c;
      app::PortableReducedSinCos(x, &s, &c);
      if ((Bits(std::sin(V(x))) != Bits(static_cast<float>(s)) || Bits(std::cos(V(x))) != Bits(static_cast<float>(c))) &&
          mismatches++ == 0)
        first = x;
    }
  }
  EXPECT_EQ(mismatches, 0) << "first at " << first;
}

struct Special {
  const char* name;
  float got;
  float want;  // NaN: any NaN
};

const Special kSpecials[] = {
    {"SinOfZero", std::sin(V(0.0f)), 0.0f},
    {"SinOfMinusZero", std::sin(V(-0.0f)), -0.0f},
    {"SinOfTiny", std::sin(V(1e-30f)), 1e-30f},
    {"CosOfZero", std::cos(V(0.0f)), 1.0f},
    {"SinOfInfinity", std::sin(V(kInf)), kNan},
    {"CosOfNan", std::cos(V(kNan)), kNan},
    {"SinOfHalfPi", std::sin(V(static_cast<float>(kPi / 2))), 1.0f},
    {"CosOfPi", std::cos(V(static_cast<float>(kPi))), -1.0f},
    {"Atan2PlusZeroMinusZero", std::atan2(V(0.0f), V(-0.0f)), static_cast<float>(kPi)},
    {"Atan2MinusZeroMinusZero", std::atan2(V(-0.0f), V(-0.0f)), static_cast<float>(-kPi)},
    {"Atan2MinusZeroPlusZero", std::atan2(V(-0.0f), V(0.0f)), -0.0f},
    {"Atan2UpOnTheAxis", std::atan2(V(1.0f), V(0.0f)), static_cast<float>(kPi / 2)},
    {"Atan2DownOnTheAxis", std::atan2(V(-3.0f), V(-0.0f)), static_cast<float>(-kPi / 2)},
    {"Atan2BothInfinite", std::atan2(V(-kInf), V(kInf)), static_cast<float>(-kPi / 4)},
    {"Atan2BothInfiniteBack", std::atan2(V(kInf), V(-kInf)), static_cast<float>(3 * kPi / 4)},
    {"Atan2FarAlongMinusX", std::atan2(V(1.0f), V(-kInf)), static_cast<float>(kPi)},
    {"Atan2Nan", std::atan2(V(kNan), V(1.0f)), kNan},
    {"AtanOfInfinity", std::atan(V(kInf)), static_cast<float>(kPi / 2)},
    {"AsinOfMinusOne", std::asin(V(-1.0f)), static_cast<float>(-kPi / 2)},
    {"AcosOfOne", std::acos(V(1.0f)), 0.0f},
    {"AcosOfMinusOne", std::acos(V(-1.0f)), static_cast<float>(kPi)},
    {"AcosOutOfRange", std::acos(V(1.0000001f)), kNan},
    {"AsinOutOfRange", std::asin(V(-2.0f)), kNan},
};

void PrintTo(const Special& c, std::ostream* os) { *os << c.name; }
class PortableSpecial : public ::testing::TestWithParam<Special> {};

TEST_P(PortableSpecial, ExactlyAsTheStandardSays) {
  const Special& c = GetParam();
  if (std::isnan(c.want))
    EXPECT_TRUE(std::isnan(c.got)) << c.got;
  else
    EXPECT_EQ(Bits(c.got), Bits(c.want)) << c.got << " wanted " << c.want;
}

INSTANTIATE_TEST_SUITE_P(Table, PortableSpecial, ::testing::ValuesIn(kSpecials),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace portable_math_test
