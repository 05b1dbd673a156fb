#include "engine/Text.h"

#include <langinfo.h>
#include <locale.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace engine {

namespace {

NumberFormat& MutableUserFormat() {
  static NumberFormat format;
  return format;
}

const char* EnvValue(const char* name) {
  const char* v = std::getenv(name);
  return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Rewrites printf's text of a non-negative, finite number ("1234.5", "1,5e-05")
// with the given separator and negative sign. snprintf puts the C library's
// current radix between the digits; rather than ask localeconv() what that is
// (shared state that another thread's uselocale() can change), the radix is
// taken to be whatever sits between the integer digits and the fraction digits.
std::string Rewrite(const char* s, bool negative, const NumberFormat& nf) {
  std::string out;
  if (negative) out = nf.negativeSign;
  size_t i = 0;
  while (IsDigit(s[i])) out += s[i++];
  if (s[i] != '\0' && s[i] != 'e' && s[i] != 'E') {
    while (s[i] != '\0' && !IsDigit(s[i])) ++i;  // skip the library's radix
    out += nf.decimalSeparator;
    while (IsDigit(s[i])) out += s[i++];
  }
  if (s[i] == 'e' || s[i] == 'E') {
    ++i;
    out += 'E';
    bool expNegative = s[i] == '-';
    if (s[i] == '-' || s[i] == '+') ++i;
    out += expNegative ? nf.negativeSign : std::string("+");
    while (s[i] == '0' && IsDigit(s[i + 1]) && IsDigit(s[i + 2])) ++i;  // keep two digits
    if (IsDigit(s[i]) && !IsDigit(s[i + 1])) out += '0';
    while (IsDigit(s[i])) out += s[i++];
  }
  return out;
}

std::string FixedTwo(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0.0f ? "-Infinity" : "Infinity";
  char buf[64];  // FLT_MAX has 39 integer digits
  double mag = std::fabs(static_cast<double>(v));
  std::snprintf(buf, sizeof buf, "%.2f", mag);
  bool nonZero = false;
  for (const char* p = buf; *p != '\0'; ++p) nonZero |= (*p >= '1' && *p <= '9');
  return Rewrite(buf, v < 0.0f && nonZero, NumberFormat::Invariant());
}

}  // namespace

NumberFormat NumberFormat::Invariant() { return NumberFormat{}; }

NumberFormat NumberFormat::FromUserLocale() {
  const char* name = EnvValue("LC_ALL");
  if (name == nullptr) name = EnvValue("LC_NUMERIC");
  if (name == nullptr) name = EnvValue("LANG");
  if (name == nullptr) return Invariant();

  // A private locale object: the global and the thread's locale stay as they are.
  locale_t loc = newlocale(LC_NUMERIC_MASK | LC_MONETARY_MASK, name, static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) return Invariant();

  NumberFormat nf;
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  if (radix != nullptr && radix[0] != '\0') nf.decimalSeparator = radix;
#ifdef NEGATIVE_SIGN
  const char* minus = nl_langinfo_l(NEGATIVE_SIGN, loc);
  if (minus != nullptr && minus[0] != '\0') nf.negativeSign = minus;
#endif
  freelocale(loc);
  return nf;
}

const NumberFormat& UserNumberFormat() { return MutableUserFormat(); }

void SetUserNumberFormat(const NumberFormat& nf) { MutableUserFormat() = nf; }

std::string FormatFloat(float v) { return FormatFloat(v, UserNumberFormat()); }

std::string FormatFloat(float v, const NumberFormat& nf) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0.0f ? nf.negativeSign + "Infinity" : "Infinity";
  char buf[32];
  // Digits of the float's own value: 0.1f is 0.100000001..., which %.7g rounds back to 0.1.
  std::snprintf(buf, sizeof buf, "%.7g", std::fabs(static_cast<double>(v)));
  return Rewrite(buf, v < 0.0f, nf);  // -0 is not < 0, so it prints "0"
}

std::string FormatInt(long long v) { return FormatInt(v, UserNumberFormat()); }

std::string FormatInt(long long v, const NumberFormat& nf) {
  // Unsigned magnitude so that LLONG_MIN has one.
  unsigned long long mag = v < 0 ? 0ULL - static_cast<unsigned long long>(v)
                                 : static_cast<unsigned long long>(v);
  // to_chars, not snprintf: labels such as the distance home are set every step.
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, mag).ptr;
  std::string out = v < 0 ? nf.negativeSign : std::string();
  out.append(buf, end);
  return out;
}

namespace {
// Appended in place: `"(" + std::string&&` trips GCC 12's -Wrestrict false positive.
std::string FixedTwoList(std::initializer_list<float> values) {
  std::string out = "(";
  for (float f : values) {
    if (out.size() > 1) out += ", ";
    out += FixedTwo(f);
  }
  out += ')';
  return out;
}
}  // namespace

std::string FormatVec2(Vec2 v) { return FixedTwoList({v.x, v.y}); }

std::string FormatVec3(Vec3 v) { return FixedTwoList({v.x, v.y, v.z}); }

float RoundHalfEven(float v) {
  float a = std::fabs(v);
  // From 2^23 up every float is an integer; NaN fails the comparison and passes through.
  if (!(a < 8388608.0f)) return v;
  // floor, the subtraction and the +1 are all exact here, so the rounding mode never matters.
  float down = std::floor(a);
  float frac = a - down;
  float r;
  if (frac > 0.5f) {
    r = down + 1.0f;
  } else if (frac < 0.5f) {
    r = down;
  } else {
    r = std::fmod(down, 2.0f) == 0.0f ? down : down + 1.0f;
  }
  return std::copysign(r, v);
}

int RoundToIntHalfEven(float v) {
  if (std::isnan(v)) return 0;
  float r = RoundHalfEven(v);
  if (r >= 2147483648.0f) return INT_MAX;
  if (r <= -2147483648.0f) return INT_MIN;
  return static_cast<int>(r);
}

}  // namespace engine
