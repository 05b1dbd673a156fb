// Number-to-text conversion for the HUD and the debug log.
//
// Everything here builds its text without consulting the C library's global
// locale, so numbers look the same whatever a library or the host has done to
// it; the user's own conventions come in only through NumberFormat.
#pragma once

#include <string>

#include "engine/Math.h"

namespace engine {

struct NumberFormat {
  std::string decimalSeparator = ".";
  std::string negativeSign = "-";

  static NumberFormat Invariant();
  // The user's number conventions from the environment (LC_ALL, then LC_NUMERIC,
  // then LANG; an empty variable counts as unset). The decimal separator comes
  // from the locale's numeric data, the negative sign from its monetary data
  // when it defines one, else "-". The process locale is left untouched.
  // Invariant() when no variable is set or the locale is not installed.
  static NumberFormat FromUserLocale();
};

inline bool operator==(const NumberFormat& a, const NumberFormat& b) {
  return a.decimalSeparator == b.decimalSeparator && a.negativeSign == b.negativeSign;
}
inline bool operator!=(const NumberFormat& a, const NumberFormat& b) { return !(a == b); }

// Process-wide format for on-screen and log numbers (Invariant until set).
// Set it once at start-up, before other threads format numbers.
const NumberFormat& UserNumberFormat();
void SetUserNumberFormat(const NumberFormat& nf);

// Shortest general text of a float: up to seven significant digits, no digit
// grouping, no trailing zeros, exponent form ("1E+07", "1.5E-05") from 1E+07 up
// and below 0.0001. -0 prints as "0"; NaN as "NaN"; infinities as "Infinity"
// and "-Infinity". The format's separator and negative sign are used throughout,
// including the exponent's sign.
std::string FormatFloat(float v);  // with UserNumberFormat()
std::string FormatFloat(float v, const NumberFormat& nf);

// Plain decimal integer, no grouping.
std::string FormatInt(long long v);  // with UserNumberFormat()
std::string FormatInt(long long v, const NumberFormat& nf);

// Vector text for log lines, always "." and "-" so logs from different machines
// compare: "(0.50, -1.00)", "(0.00, 90.00, 0.00)". Components are fixed-point
// with two decimals; one that rounds to zero prints "0.00" without a sign.
std::string FormatVec2(Vec2 v);
std::string FormatVec3(Vec3 v);

// Nearest integer, exact halves to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2), independent of the floating-point rounding mode. NaN and
// infinities are returned unchanged.
float RoundHalfEven(float v);
// RoundHalfEven as an int, saturating at the int limits; NaN -> 0.
int RoundToIntHalfEven(float v);

}  // namespace engine
