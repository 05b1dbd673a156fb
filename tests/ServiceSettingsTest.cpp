// The outside clients' settings: what counts as well formed, the settings file
// against the environment, problem lines that never give a secret away, the
// settings that ship, and no shipped value copied into the sources.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/Session.h"
#include "services/ServiceSettings.h"
#include "tests/FakeClients.h"
#include "tests/CaseName.h"

namespace service_settings_test {

using test::operator<<;

namespace fs = std::filesystem;
using nlohmann::json;

// Made up for the tests; well formed.
const std::string kKey = "Abc-DEF_ghi0123456789" + std::string(65, 'x');
const std::string kInterstitial = "0123456789abcdef";
const std::string kRewarded = "fedcba9876543210";
const std::string kToken = "a1b2c3d4e5f6";

// ---- well-formed values --------------------------------------------------------------

struct FormCase {
  const char* name;
  bool (*valid)(const std::string&);
  std::string value;
  bool expected;
};

class SettingForm : public ::testing::TestWithParam<FormCase> {};

const FormCase kForms[] = {
    {"KeyAllKinds", services::IsSdkKey, kKey, true},
    {"KeyOnlyDashes", services::IsSdkKey, std::string(86, '-'), true},
    {"KeyTooShort", services::IsSdkKey, kKey.substr(1), false},
    {"KeyTooLong", services::IsSdkKey, kKey + "x", false},
    {"KeyWithDot", services::IsSdkKey, kKey.substr(1) + ".", false},
    {"KeyWithSpace", services::IsSdkKey, " " + kKey.substr(1), false},
    {"KeyWithPlus", services::IsSdkKey, kKey.substr(1) + "+", false},
    {"KeyEmpty", services::IsSdkKey, "", false},
    {"UnitHex", services::IsAdUnitId, kInterstitial, true},
    {"UnitUppercaseHex", services::IsAdUnitId, "0123456789ABCDEF", false},
    {"UnitOneUppercase", services::IsAdUnitId, "0123456789abcdeF", false},
    {"UnitNotHex", services::IsAdUnitId, "0123456789abcdeg", false},
    {"UnitTooShort", services::IsAdUnitId, "0123456789abcde", false},
    {"UnitTooLong", services::IsAdUnitId, "0123456789abcdef0", false},
    {"TokenLettersAndDigits", services::IsAppToken, kToken, true},
    {"TokenDigitsOnly", services::IsAppToken, "123456789012", true},
    {"TokenUppercase", services::IsAppToken, "a1b2c3d4e5fG", false},
    {"TokenDash", services::IsAppToken, "a1b2c3-4e5f6", false},
    {"TokenTooShort", services::IsAppToken, "a1b2c3d4e5f", false},
    {"TokenTooLong", services::IsAppToken, "a1b2c3d4e5f67", false},
};

TEST_P(SettingForm, Validates) {
  const FormCase& c = GetParam();
  EXPECT_EQ(c.valid(c.value), c.expected) << c.value;
}

INSTANTIATE_TEST_SUITE_P(Table, SettingForm, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- file and environment -------------------------------------------------------------

// A settings file in a private temp folder, and a clean environment.
class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "soulrope-settings-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = (fs::path(dir_) / "services.json").string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Write(const std::string& text) { std::ofstream(path_) << text; }
  void Write(const json& j) { Write(j.dump()); }
  static json Good() {
    return {{"adSdkKey", kKey}, {"interstitialUnitId", kInterstitial}, {"rewardedUnitId", kRewarded},
            {"attributionAppToken", kToken}};
  }
  services::ServiceSettings Load() {
    problems_.clear();
    return services::LoadServiceSettings(path_, &problems_);
  }

  fakes::ScopedServiceEnv env_;
  std::string dir_, path_;
  std::vector<std::string> problems_;
};

TEST_F(SettingsFile, FileAloneGivesEverySetting) {
  Write(Good());
  services::ServiceSettings s = Load();
  EXPECT_TRUE(problems_.empty()) << problems_.front();
  EXPECT_EQ(s.adSdkKey, kKey);
  EXPECT_EQ(s.interstitialUnitId, kInterstitial);
  EXPECT_EQ(s.rewardedUnitId, kRewarded);
  EXPECT_EQ(s.attributionAppToken, kToken);
  EXPECT_TRUE(s.adsUsable());
  EXPECT_TRUE(s.attributionUsable());
}

// A variable that is set wins over the file, each setting on its own; an
// empty one counts as unset.
TEST_F(SettingsFile, EnvironmentWinsOverTheFile) {
  Write(Good());
  const std::string otherKey = std::string(86, 'Z');
  env_.Set("SOULROPE_AD_SDK_KEY", otherKey);
  env_.Set("SOULROPE_AD_REWARDED_UNIT", "aaaaaaaaaaaaaaaa");
  env_.Set("SOULROPE_ATTRIBUTION_TOKEN", "");
  services::ServiceSettings s = Load();
  EXPECT_TRUE(problems_.empty()) << problems_.front();
  EXPECT_EQ(s.adSdkKey, otherKey);
  EXPECT_EQ(s.interstitialUnitId, kInterstitial);
  EXPECT_EQ(s.rewardedUnitId, "aaaaaaaaaaaaaaaa");
  EXPECT_EQ(s.attributionAppToken, kToken);
}

// Without a file the environment alone is enough.
TEST_F(SettingsFile, EnvironmentAloneWithoutAFile) {
  env_.Set("SOULROPE_AD_SDK_KEY", kKey);
  env_.Set("SOULROPE_AD_INTERSTITIAL_UNIT", kInterstitial);
  env_.Set("SOULROPE_AD_REWARDED_UNIT", kRewarded);
  env_.Set("SOULROPE_ATTRIBUTION_TOKEN", kToken);
  services::ServiceSettings s = Load();
  EXPECT_TRUE(problems_.empty()) << problems_.front();
  EXPECT_TRUE(s.adsUsable());
  EXPECT_EQ(s.attributionAppToken, kToken);
}

struct ProblemCase {
  const char* name;
  const char* fileKey;     // the setting broken in the file, or
  const char* envName;     // the variable set to a bad value
  const char* badValue;    // nullptr: the setting is left out of the file
  std::vector<std::string> mentions;  // what the line must name
};

class SettingProblem : public SettingsFile, public ::testing::WithParamInterface<ProblemCase> {};

// One bad setting: that setting alone is left out, and one problem line names
// the setting and where it came from, and never holds the value. A bad
// variable is not papered over by the file's good value.
const ProblemCase kProblems[] = {
    {"KeyMissingFromFile", "adSdkKey", nullptr, nullptr, {"adSdkKey", "SOULROPE_AD_SDK_KEY"}},
    {"KeyTooShortInFile", "adSdkKey", nullptr, "Zq9-Zq9_Zq9-Zq9_Zq9-Zq9_Zq9-Zq9_Zq9-Zq9_", {"adSdkKey", "services.json"}},
    {"UnitUppercaseInFile", "interstitialUnitId", nullptr, "DEADBEEFCAFE0042", {"interstitialUnitId", "services.json"}},
    {"UnitBadInEnvironment", nullptr, "SOULROPE_AD_REWARDED_UNIT", "0000zzzz0000zzzz", {"SOULROPE_AD_REWARDED_UNIT"}},
    {"TokenUppercaseInEnvironment", nullptr, "SOULROPE_ATTRIBUTION_TOKEN", "SECRETTOKEN9", {"SOULROPE_ATTRIBUTION_TOKEN"}},
    {"KeyBadCharacterInEnvironment", nullptr, "SOULROPE_AD_SDK_KEY",
     "Secret+Key+Secret+Key+Secret+Key+Secret+Key+Secret+Key+Secret+Key+Secret+Key+Secret+K",
     {"SOULROPE_AD_SDK_KEY"}},
};

TEST_P(SettingProblem, OneLineNamingTheSettingAndItsSourceNeverTheValue) {
  const ProblemCase& c = GetParam();
  json file = Good();
  if (c.fileKey) {
    if (c.badValue)
      file[c.fileKey] = c.badValue;
    else
      file.erase(c.fileKey);
  } else {
    env_.Set(c.envName, c.badValue);
  }
  Write(file);
  services::ServiceSettings s = Load();
  ASSERT_EQ(problems_.size(), 1u);
  const std::string& line = problems_[0];
  EXPECT_EQ(line.find('\n'), std::string::npos) << line;
  for (const std::string& m : c.mentions) EXPECT_NE(line.find(m), std::string::npos) << m << " in: " << line;
  if (c.badValue) {
    EXPECT_EQ(line.find(c.badValue), std::string::npos) << line;
  }

  // Exactly the broken setting is empty.
  const std::string which = c.fileKey ? c.fileKey : c.envName;
  EXPECT_EQ(s.adSdkKey.empty(), which == "adSdkKey" || which == "SOULROPE_AD_SDK_KEY");
  EXPECT_EQ(s.interstitialUnitId.empty(), which == "interstitialUnitId");
  EXPECT_EQ(s.rewardedUnitId.empty(), which == "SOULROPE_AD_REWARDED_UNIT");
  EXPECT_EQ(s.attributionAppToken.empty(), which == "SOULROPE_ATTRIBUTION_TOKEN");
}

INSTANTIATE_TEST_SUITE_P(Table, SettingProblem, ::testing::ValuesIn(kProblems),
                         [](const auto& info) { return std::string(info.param.name); });

// A value of the wrong JSON type is a problem of its own, still without the value.
TEST_F(SettingsFile, NonStringValueIsAProblem) {
  json file = Good();
  file["attributionAppToken"] = 123456789012;
  Write(file);
  services::ServiceSettings s = Load();
  ASSERT_EQ(problems_.size(), 1u);
  EXPECT_NE(problems_[0].find("attributionAppToken"), std::string::npos) << problems_[0];
  EXPECT_EQ(problems_[0].find("123456789012"), std::string::npos) << problems_[0];
  EXPECT_TRUE(s.attributionAppToken.empty());
  EXPECT_TRUE(s.adsUsable());
}

// A file that is not a JSON object is one problem naming the file and where
// the reader gave up on the text, never quoting it; the environment still counts and the
// rest is reported missing.
TEST_F(SettingsFile, BrokenFileFallsBackToTheEnvironment) {
  const std::string key = "\"adSdkKey\": \"" + kKey + "\"";
  const struct {
    std::string text, says;
  } cases[] = {
      {"{" + key + ",", "not valid JSON (at line 1, column " + std::to_string(key.size() + 3) + ")"},
      {"{\n  " + key + "\n  \"rewardedUnitId\": 1\n}", "not valid JSON (at line 3, column 18)"},
      {"{" + key + "} x", "not valid JSON (at line 1, column " + std::to_string(key.size() + 4) + ")"},
      {"", "not valid JSON (at line 1, column 1)"},
      {"[" + key.substr(key.find(':') + 2) + "]", "not a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    problems_.clear();
    Write(c.text);
    env_.Set("SOULROPE_ATTRIBUTION_TOKEN", kToken);
    services::ServiceSettings s = Load();
    ASSERT_EQ(problems_.size(), 4u);
    EXPECT_NE(problems_[0].find(path_), std::string::npos) << problems_[0];
    EXPECT_NE(problems_[0].find(c.says), std::string::npos) << problems_[0];
    for (const std::string& p : problems_) EXPECT_EQ(p.find(kKey), std::string::npos) << p;
    EXPECT_EQ(s.attributionAppToken, kToken);
    EXPECT_FALSE(s.adsUsable());
  }
}

TEST_F(SettingsFile, NoFileNoEnvironmentEverySettingMissing) {
  services::ServiceSettings s = Load();
  ASSERT_EQ(problems_.size(), 4u);
  const char* names[] = {"SOULROPE_AD_SDK_KEY", "SOULROPE_AD_INTERSTITIAL_UNIT", "SOULROPE_AD_REWARDED_UNIT",
                         "SOULROPE_ATTRIBUTION_TOKEN"};
  for (int i = 0; i < 4; ++i) EXPECT_NE(problems_[i].find(names[i]), std::string::npos) << problems_[i];
  EXPECT_FALSE(s.adsUsable());
  EXPECT_FALSE(s.attributionUsable());
}

// ---- what ships ---------------------------------------------------------------------------

TEST(ShippedSettings, AreWellFormed) {
  fakes::ScopedServiceEnv env;
  std::vector<std::string> problems;
  services::ServiceSettings s = services::LoadServiceSettings(app::DefaultServicesPath(), &problems);
  EXPECT_TRUE(problems.empty()) << problems.front();
  EXPECT_TRUE(services::IsSdkKey(s.adSdkKey));
  EXPECT_TRUE(services::IsAdUnitId(s.interstitialUnitId));
  EXPECT_TRUE(services::IsAdUnitId(s.rewardedUnitId));
  EXPECT_TRUE(services::IsAppToken(s.attributionAppToken));
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The secrets live in the settings file only: no source, header or test
// carries a copy of a shipped value.
TEST(ShippedSettings, NoSourceFileHoldsAShippedValue) {
  const fs::path settingsPath = fs::absolute(app::DefaultServicesPath());
  const fs::path root = settingsPath.parent_path().parent_path();
  json shipped = json::parse(ReadAll(settingsPath), nullptr, false);
  ASSERT_TRUE(shipped.is_object());
  std::vector<std::string> values;
  for (const char* k : {"adSdkKey", "attributionAppToken", "interstitialUnitId", "rewardedUnitId"}) {
    ASSERT_TRUE(shipped.contains(k) && shipped[k].is_string()) << k;
    values.push_back(shipped[k].get<std::string>());
  }
  // The search itself works: it finds every value in the settings file.
  const std::string settingsText = ReadAll(settingsPath);
  for (const std::string& v : values) ASSERT_NE(settingsText.find(v), std::string::npos);

  const fs::path self = fs::absolute(root / "tests" / fs::path(__FILE__).filename());
  int files = 0;
  for (const char* dir : {"engine", "game", "services", "app", "tests"}) {
    ASSERT_TRUE(fs::is_directory(root / dir)) << (root / dir);
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root / dir)) {
      if (!e.is_regular_file()) continue;
      const fs::path p = fs::absolute(e.path());
      if (fs::equivalent(p, settingsPath) || (fs::exists(self) && fs::equivalent(p, self))) continue;
      const std::string text = ReadAll(p);
      ++files;
      for (const std::string& v : values) EXPECT_EQ(text.find(v), std::string::npos) << p << " holds a shipped value";
    }
  }
  EXPECT_GT(files, 50);
}

}  // namespace service_settings_test
