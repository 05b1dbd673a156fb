/*
 * Holds number formatting and rounding to tables of exact results, then checks how the user's
 * number format is read from the environment. The user format, the rounding mode and the
 * environment variables outlive a single test, so small scope objects change them and put the old
 * values back on destruction, even when a test returns early. CommaLocale finds a locale with a
 * decimal comma for the tests that need one, and they are skipped when there is none. Those tests
 * must keep that object alive while they use the locale, since it may hold LOCPATH in place.
 */
#include "engine/Text.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <locale.h>

#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace text_test {

using engine::FormatFloat;
using engine::FormatInt;
using engine::FormatVec2;
using engine::FormatVec3;
using engine::NumberFormat;
using engine::Vec2;
using engine::Vec3;

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// The sign takes three bytes in UTF-8, so a format's negative sign has to be a string and not a
// single char.
const std::string kMinus = "\xE2\x88\x92";  // U+2212 MINUS SIGN, as some locales use
const NumberFormat kCommaMinus{",", kMinus};
const NumberFormat kCommaHyphen{",", "-"};

// Restores the process-wide format even when an assertion fails mid-test.
class UserFormatScope {
 public:
  // The initializer list runs before the body, so saved_ already holds the old format when the new
  // one is set.
  explicit UserFormatScope(const NumberFormat& nf) : saved_(engine::UserNumberFormat()) {
    engine::SetUserNumberFormat(nf);
  }
  ~UserFormatScope() { engine::SetUserNumberFormat(saved_); }

 private:
  NumberFormat saved_;
};

struct FloatCase {
  float value;
  const char* text;
};

TEST(FormatFloat, InvariantTable) {
  // Expected texts carry at most seven significant digits, with trailing zeros dropped: 1234.5678
  // shows as 1234.568, and 12345678 as 1.234568E+07. The exponent has a sign and at least two
  // digits. Negative zero prints without a sign.
  const FloatCase cases[] = {
      {0.0f, "0"},
      {-0.0f, "0"},
      {1250.0f, "1250"},
      {12.5f, "12.5"},
      {0.5f, "0.5"},
      {-2.5f, "-2.5"},
      {1234.5678f, "1234.568"},
      {-1234.5678f, "-1234.568"},
      {0.1f, "0.1"},  // the float is 0.100000001...; only its 7 digits show
      {1.0f / 3.0f, "0.3333333"},
      {0.99999988f, "0.9999999"},
      {123456.7f, "123456.7"},
      // Fixed form ends at seven integer digits.
      {9999999.0f, "9999999"},
      {10000000.0f, "1E+07"},
      {12345678.0f, "1.234568E+07"},
      {16777216.0f, "1.677722E+07"},
      {-10000000.0f, "-1E+07"},
      // ...and at 0.0001 on the small side.
      {0.0001f, "0.0001"},
      {0.00009999f, "9.999E-05"},
      {0.00001f, "1E-05"},
      {-0.00001f, "-1E-05"},
      {std::numeric_limits<float>::max(), "3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), "1.401298E-45"},
      {kNaN, "NaN"},
      {kInf, "Infinity"},
      {-kInf, "-Infinity"},
  };
  for (const FloatCase& c : cases) {
    EXPECT_EQ(FormatFloat(c.value, NumberFormat::Invariant()), c.text) << "value " << c.value;
  }
}

TEST(FormatFloat, CustomSeparatorAndSign) {
  struct Case {
    const NumberFormat* nf;
    float value;
    std::string text;
  };
  // The custom sign replaces the minus of the number and also that of the exponent, as in 0.00001,
  // while the plus in E+07 stays. Negative zero and NaN get no sign at all.
  const Case cases[] = {
      {&kCommaMinus, -2.5f, kMinus + "2,5"},
      {&kCommaMinus, 1234.5678f, "1234,568"},
      {&kCommaMinus, 1250.0f, "1250"},
      {&kCommaMinus, -12345678.0f, kMinus + "1,234568E+07"},
      {&kCommaMinus, 0.00001f, "1E" + kMinus + "05"},
      {&kCommaMinus, -kInf, kMinus + "Infinity"},
      {&kCommaMinus, -0.0f, "0"},
      {&kCommaMinus, kNaN, "NaN"},
      {&kCommaHyphen, -0.25f, "-0,25"},
      {&kCommaHyphen, -0.00009999f, "-9,999E-05"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatFloat(c.value, *c.nf), c.text) << "value " << c.value;
  }
}

TEST(FormatFloat, OneArgumentFormUsesUserFormat) {
  // This holds only while no other test leaves its own format behind, which is why they set it
  // through UserFormatScope.
  EXPECT_EQ(FormatFloat(-2.5f), "-2.5");  // the default is invariant
  UserFormatScope scope(kCommaMinus);
  EXPECT_EQ(FormatFloat(-2.5f), kMinus + "2,5");
  EXPECT_EQ(FormatInt(-7), kMinus + "7");
}

TEST(FormatInt, Table) {
  struct Case {
    long long value;
    const NumberFormat* nf;
    std::string text;
  };
  const NumberFormat invariant = NumberFormat::Invariant();
  // LLONG_MIN is the edge case: its magnitude is one more than LLONG_MAX, so negating it as a long
  // long to print the digits would overflow.
  const Case cases[] = {
      {0, &invariant, "0"},
      {42, &invariant, "42"},
      {-42, &invariant, "-42"},
      {1000000, &invariant, "1000000"},  // no grouping
      {LLONG_MAX, &invariant, "9223372036854775807"},
      {LLONG_MIN, &invariant, "-9223372036854775808"},
      {-42, &kCommaMinus, kMinus + "42"},
      {LLONG_MIN, &kCommaMinus, kMinus + "9223372036854775808"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatInt(c.value, *c.nf), c.text) << c.value;
}

TEST(FormatVec, TwoDecimalsWithPointAndHyphen) {
  struct Case {
    Vec3 v;
    const char* text;
  };
  // Rounding goes by the float's exact value, not by the decimal written here: 1.005f lies just
  // below 1.005 and gives 1.00, while 0.025f lies just above 0.025 and gives 0.03.
  const Case cases[] = {
      {{0.0f, 90.0f, 0.0f}, "(0.00, 90.00, 0.00)"},
      {{0.5f, -1.0f, 12.345f}, "(0.50, -1.00, 12.35)"},  // 12.345f is 12.3450002...
      // The float nearest 0.005 is just below it; scaling by 100 first would round it up.
      {{0.005f, 0.015f, 0.025f}, "(0.00, 0.01, 0.03)"},
      {{-1.235f, 1.005f, 2.675f}, "(-1.24, 1.00, 2.67)"},
      {{-0.0f, -0.004f, -0.005f}, "(0.00, 0.00, 0.00)"},  // no "-0.00"
      {{1234567.0f, -0.01f, 100.0f}, "(1234567.00, -0.01, 100.00)"},
      {{kNaN, kInf, -kInf}, "(NaN, Infinity, -Infinity)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatVec3(c.v), c.text);
    std::string vec2 = FormatVec3(c.v);
    // Derives the two-part text from the three-part one: "(0.50, -1.00, 12.35)" is cut at its last
    // comma and closed again, giving "(0.50, -1.00)". Each row thus tests FormatVec2 as well.
    vec2 = vec2.substr(0, vec2.rfind(',')) + ")";
    EXPECT_EQ(FormatVec2(Vec2(c.v.x, c.v.y)), vec2);
  }
}

TEST(FormatVec, IgnoresUserFormat) {
  UserFormatScope scope(kCommaMinus);
  EXPECT_EQ(FormatVec2(Vec2(0.5f, -1.0f)), "(0.50, -1.00)");
  EXPECT_EQ(FormatVec3(Vec3(-0.25f, 0.0f, 2.0f)), "(-0.25, 0.00, 2.00)");
}

// Restores the floating-point rounding mode on scope exit.
class RoundingModeScope {
 public:
  // The old mode is read in the initializer list, before the body replaces it.
  explicit RoundingModeScope(int mode) : saved_(std::fegetround()) { std::fesetround(mode); }
  ~RoundingModeScope() { std::fesetround(saved_); }

 private:
  int saved_;
};

TEST(RoundHalfEven, TableUnderEveryRoundingMode) {
  struct Case {
    float in;
    float out;
  };
  // Ties go to the even neighbour: 2.5 gives 2 and 3.5 gives 4. The values near a half and near
  // 2^23 catch a shortcut that adds 0.5 and floors: in float, 0.49999997 + 0.5 rounds up to 1, and
  // 8388609 + 0.5 rounds to 8388610. Because -0 equals 0 in the comparison, the row for -0.5 does
  // not pin the sign of the zero.
  const Case cases[] = {
      {2.5f, 2.0f},      {3.5f, 4.0f},
      {-2.5f, -2.0f},    {-3.5f, -4.0f},
      {0.5f, 0.0f},      {1.5f, 2.0f},
      {-0.5f, 0.0f},     {0.0f, 0.0f},
      {0.49999997f, 0.0f},  // largest float below a half
      {2.5000002f, 3.0f},   // smallest float above 2.5
      {-1.4f, -1.0f},    {1.6f, 2.0f},
      {8388607.5f, 8388608.0f},  // last float with a fraction
      {8388609.0f, 8388609.0f},  // odd integers stay
      {1e10f, 1e10f},    {-kInf, -kInf},
      {kInf, kInf},
  };
  // Library calls such as nearbyint follow the current mode, and under FE_UPWARD would turn 2.5
  // into 3. The results here must be the same in all four modes.
  const int modes[] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
  for (int mode : modes) {
    RoundingModeScope scope(mode);
    for (const Case& c : cases) {
      EXPECT_EQ(engine::RoundHalfEven(c.in), c.out) << "in " << c.in << " mode " << mode;
    }
    // NaN compares unequal even to itself, so it cannot be a row of the table.
    EXPECT_TRUE(std::isnan(engine::RoundHalfEven(kNaN)));
  }
}

TEST(RoundToIntHalfEven, RoundsAndSaturates) {
  struct Case {
    float in;
    int out;
  };
  // Converting a float outside int's range is undefined behaviour in C++, so the limits have to be
  // handled before the cast. Floats just below 2^31 are 128 apart, which makes 2147483520 the last
  // one that fits, while -2147483648 is exactly INT_MIN. NaN maps to 0.
  const Case cases[] = {
      {2.5f, 2},
      {-2.5f, -2},
      {3.5f, 4},
      {-7.5f, -8},
      {2147483520.0f, 2147483520},  // largest float below 2^31
      {2147483648.0f, INT_MAX},
      {-2147483648.0f, INT_MIN},
      {3e9f, INT_MAX},
      {-3e9f, INT_MIN},
      {kInf, INT_MAX},
      {-kInf, INT_MIN},
      {kNaN, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::RoundToIntHalfEven(c.in), c.out) << c.in;
}

// Sets LC_ALL, LC_NUMERIC and LANG (nullptr = unset) and puts the old values back.
class LocaleEnvScope {
 public:
  LocaleEnvScope(const char* all, const char* numeric, const char* lang) {
    Set("LC_ALL", all);
    Set("LC_NUMERIC", numeric);
    Set("LANG", lang);
  }
  ~LocaleEnvScope() {
    // Undone in reverse order, so a variable recorded twice would still end with its oldest value.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }

 private:
  void Set(const char* name, const char* value) {
    const char* old = std::getenv(name);
    // The old value is copied before setenv or unsetenv runs, since either may invalidate the
    // pointer from getenv. nullopt keeps "was unset" apart from "was set to an empty string", so
    // the destructor can restore either state.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// What the process's own locale looks like; FromUserLocale must leave it alone.
struct ProcessLocaleState {
  std::string decimalPoint;
  std::string codeset;
  bool threadUsesGlobal;

  static ProcessLocaleState Now() {
    // localeconv and nl_langinfo return pointers to storage that later calls may overwrite, so the
    // members are strings that copy it. uselocale with a zero argument only asks for the thread's
    // locale and changes nothing.
    return {localeconv()->decimal_point, nl_langinfo(CODESET),
            uselocale(static_cast<locale_t>(0)) == LC_GLOBAL_LOCALE};
  }
  bool operator==(const ProcessLocaleState& o) const {
    return decimalPoint == o.decimalPoint && codeset == o.codeset &&
           threadUsesGlobal == o.threadUsesGlobal;
  }
};

TEST(FromUserLocale, InvariantWithoutAUsableLocale) {
  struct Case {
    const char* all;
    const char* numeric;
    const char* lang;
  };
  // Unset and empty variables, the C and POSIX names, and a locale that does not exist must all
  // end in the invariant format. None of them may fail or leave a half-filled result.
  const Case cases[] = {
      {nullptr, nullptr, nullptr},
      {"", "", ""},
      {"C", nullptr, nullptr},
      {nullptr, "POSIX", nullptr},
      {nullptr, nullptr, "C.UTF-8"},
      {"xx_NOPE.UTF-8", nullptr, nullptr},
      {nullptr, "xx_NOPE.UTF-8", "C"},
  };
  ProcessLocaleState before = ProcessLocaleState::Now();
  for (const Case& c : cases) {
    // Made anew for each row, so the variables of one row are put back before the next row sets
    // its own.
    LocaleEnvScope env(c.all, c.numeric, c.lang);
    EXPECT_EQ(NumberFormat::FromUserLocale(), NumberFormat::Invariant())
        << (c.all ? c.all : "-") << " " << (c.numeric ? c.numeric : "-") << " "
        << (c.lang ? c.lang : "-");
  }
  // C.UTF-8 has a different codeset from C, so adopting it globally would show here.
  EXPECT_TRUE(ProcessLocaleState::Now() == before);
}

// Installed locales from `locale -a`.
std::vector<std::string> InstalledLocales() {
  std::vector<std::string> names;
  std::FILE* p = popen("locale -a 2>/dev/null", "r");
  // An empty list is a valid answer: CommaLocale then goes on to the generated locale.
  if (p == nullptr) return names;
  char line[256];
  while (std::fgets(line, sizeof line, p) != nullptr) {
    std::string name(line);
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    if (!name.empty()) names.push_back(name);
  }
  pclose(p);
  return names;
}

// A locale whose numbers use a comma: an installed one, or else the one the
// build generated next to the tests (glibc finds it through LOCPATH, which
// stays set while this object lives).
class CommaLocale {
 public:
  CommaLocale() {
    const char* const prefixes[] = {"de_DE", "fr_FR", "es_ES", "it_IT", "nl_NL", "pt_BR", "ru_RU"};
    std::vector<std::string> installed = InstalledLocales();
    // The outer loop runs over the prefixes, so their order decides, not the order in which the
    // system lists its locales: a German locale is taken before a French one.
    for (const char* prefix : prefixes) {
      for (const std::string& name : installed) {
        // rfind with position 0 matches only at the start of the name. Names with an @ modifier,
        // such as de_DE@euro, are passed over.
        if (name.rfind(prefix, 0) == 0 && name.find('@') == std::string::npos) {
          name_ = name;
          // Leaving here keeps setLocPath_ false, so the destructor does not touch LOCPATH.
          return;
        }
      }
    }
#ifdef SOULROPE_TEST_LOCALES
    const std::string generated = std::string(SOULROPE_TEST_LOCALES) + "/de_DE.UTF-8/LC_NUMERIC";
    // Opening the file only proves that the generated locale is there. LOCPATH is changed after
    // that, so a build without the locale leaves the environment alone and found() stays false.
    if (std::FILE* f = std::fopen(generated.c_str(), "rb")) {
      std::fclose(f);
      const char* old = std::getenv("LOCPATH");
      if (old != nullptr) savedLocPath_ = old;
      setenv("LOCPATH", SOULROPE_TEST_LOCALES, 1);
      setLocPath_ = true;
      name_ = "de_DE.UTF-8";
    }
#endif
  }
  ~CommaLocale() {
    if (!setLocPath_) return;
    if (savedLocPath_) {
      setenv("LOCPATH", savedLocPath_->c_str(), 1);
    } else {
      unsetenv("LOCPATH");
    }
  }
  // A copy would restore LOCPATH a second time, and the first of the two to go would take the
  // locale away from the other.
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool found() const { return !name_.empty(); }
  const std::string& name() const { return name_; }
  // The expected format is written out here instead of being read from the locale, so the tests
  // compare against an independent value.
  NumberFormat format() const { return NumberFormat{",", "-"}; }

 private:
  std::string name_;
  bool setLocPath_ = false;
  std::optional<std::string> savedLocPath_;
};

TEST(FromUserLocale, ReadsTheEnvironmentInOrder) {
  CommaLocale found;
  if (!found.found()) GTEST_SKIP() << "no locale with a decimal comma (install Debian's locales)";
  // Points into the name held by found, which therefore has to outlive the table and the loop.
  const char* comma = found.name().c_str();
  const NumberFormat commaFormat = found.format();
  const NumberFormat invariant = NumberFormat::Invariant();

  struct Case {
    const char* all;
    const char* numeric;
    const char* lang;
    const NumberFormat* expected;
  };
  // LC_ALL comes first, then LC_NUMERIC, then LANG, and the first one that is set and not empty
  // decides. In the third row LC_ALL is "C", so the comma locale in the other two must have no
  // effect.
  const Case cases[] = {
      {comma, nullptr, nullptr, &commaFormat},
      {comma, "C", "C", &commaFormat},
      {"C", comma, comma, &invariant},  // LC_ALL wins
      {nullptr, comma, "C", &commaFormat},
      {"", comma, "C", &commaFormat},  // empty counts as unset
      {nullptr, "C", comma, &invariant},  // LC_NUMERIC beats LANG
      {nullptr, nullptr, comma, &commaFormat},
  };
  ProcessLocaleState before = ProcessLocaleState::Now();
  for (const Case& c : cases) {
    LocaleEnvScope env(c.all, c.numeric, c.lang);
    NumberFormat nf = NumberFormat::FromUserLocale();
    EXPECT_EQ(nf.decimalSeparator, c.expected->decimalSeparator);
    EXPECT_EQ(nf.negativeSign, c.expected->negativeSign);
  }
  EXPECT_TRUE(ProcessLocaleState::Now() == before);
}

TEST(FormatFloat, IndependentOfTheThreadsCLocale) {
  CommaLocale found;
  if (!found.found()) GTEST_SKIP() << "no locale with a decimal comma (install Debian's locales)";
  locale_t loc = newlocale(LC_ALL_MASK, found.name().c_str(), static_cast<locale_t>(0));
  ASSERT_NE(loc, static_cast<locale_t>(0));
  // uselocale switches the calling thread alone; the locale of the process stays as it was.
  locale_t old = uselocale(loc);
  // printf itself now writes commas; the formatters must not.
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 2.5);
  std::string f = FormatFloat(-2.5f, NumberFormat::Invariant());
  std::string e = FormatFloat(1.5e-5f, NumberFormat::Invariant());
  std::string v = FormatVec2(Vec2(0.5f, -1.0f));
  // The "#" is neither the point of the C locale nor the comma of this one, so it can only come
  // from the format passed in.
  std::string custom = FormatFloat(2.5f, NumberFormat{"#", "-"});
  // The results are gathered first and checked once the old locale is back, so the checks run
  // under the usual one. The thread must leave the locale before freelocale, because freeing one
  // still in use is undefined.
  uselocale(old);
  freelocale(loc);
  // Shows that the comma locale was really in force. Without it, the checks below would also pass
  // if the switch had done nothing.
  EXPECT_STREQ(probe, "2,5");
  EXPECT_EQ(f, "-2.5");
  EXPECT_EQ(e, "1.5E-05");
  EXPECT_EQ(v, "(0.50, -1.00)");
  EXPECT_EQ(custom, "2#5");
}

}  // namespace text_test
