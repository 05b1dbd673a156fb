/*
 * Gathers four settings from the environment and an optional JSON file, and accepts each only if
 * it has the expected shape. All the loaders end in Parse, which gets either a tree or null; with
 * null, only the environment counts. A bad or missing setting adds a line to problems and leaves
 * its own field empty, while the rest still load. Callers must pass a non-null problems vector, as
 * it is written to directly.
 */
#include "services/ServiceSettings.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/JsonTree.h"
#include "engine/Log.h"
#include "engine/TextFile.h"

namespace services {

namespace {

// The exact length is required first, so a valid prefix with extra characters fails, and so does
// an empty string for the lengths used here.
bool AllOf(const std::string& s, size_t n, bool (*ok)(char)) {
  if (s.size() != n) return false;
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}
bool KeyChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}
// Uppercase digits are rejected, not converted.
bool HexChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool TokenChar(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// "line L, column C" of the byte the reader stopped at, having read `read` bytes.
std::string LineAndColumn(const std::string& text, size_t read) {
  const size_t end = std::min(read > 0 ? read - 1 : 0, text.size());
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < end; ++i)
    if (text[i] == '\n') ++line, lineStart = i + 1;
  return "line " + std::to_string(line) + ", column " + std::to_string(end - lineStart + 1);
}

// One row of Parse's table: where to look, how messages name the setting, how to check it and,
// through the member pointer, which field receives it. A new setting takes one more row and its
// field.
struct Setting {
  const char* key;
  const char* env;
  const char* what;
  const char* expected;
  bool (*valid)(const std::string&);
  std::string ServiceSettings::*field;
};

}  // namespace

bool IsSdkKey(const std::string& s) { return AllOf(s, 86, KeyChar); }
bool IsAdUnitId(const std::string& s) { return AllOf(s, 16, HexChar); }
bool IsAppToken(const std::string& s) { return AllOf(s, 12, TokenChar); }

namespace {
ServiceSettings Parse(const engine::JsonTree* file, const std::string& path, std::vector<std::string>* problems);
}  // namespace

ServiceSettings LoadServiceSettings(const std::string& path, std::vector<std::string>* problems) {
  // A settings file is a few hundred bytes; what is not a small regular file is not one.
  constexpr size_t kMaxBytes = 1u << 20;
  std::string text, why;
  if (!engine::ReadTextFile(path, kMaxBytes, &text, &why)) {
    // A file that does not exist adds no line of its own; only other read failures are reported.
    // The test compares the reader's reason with the system's text for ENOENT, so it depends on
    // the reader passing that text on unchanged.
    if (why != std::strerror(ENOENT))
      problems->push_back(engine::EscapeControls("service settings " + path + ": cannot read it: " + why +
                                                 "; using the environment only"));
    return Parse(nullptr, path, problems);
  }
  return ParseServiceSettings(text, path, problems);
}

ServiceSettings ParseServiceSettings(const std::string& text, const std::string& source,
                                     std::vector<std::string>* problems) {
  engine::JsonTree file;
  size_t failedAt = 0;
  if (!file.Parse(text, &failedAt)) {
    // Where, never what: the reader's own message quotes the text, which may hold a key.
    problems->push_back("service settings " + source + ": not valid JSON (at " + LineAndColumn(text, failedAt) +
                        "); using the environment only");
    // Null is passed instead of the failed tree so that Parse does not report the same file again
    // as not being an object.
    return Parse(nullptr, source, problems);
  }
  return Parse(&file, source, problems);
}

ServiceSettings ParseServiceSettings(const engine::JsonTree& file, const std::string& source,
                                     std::vector<std::string>* problems) {
  return Parse(&file, source, problems);
}

namespace {
ServiceSettings Parse(const engine::JsonTree* tree, const std::string& path, std::vector<std::string>* problems) {
  static const Setting kSettings[] = {
      {"adSdkKey", "SOULROPE_AD_SDK_KEY", "the advertising SDK key", "86 letters, digits, '-' or '_'", IsSdkKey,
       &ServiceSettings::adSdkKey},
      {"interstitialUnitId", "SOULROPE_AD_INTERSTITIAL_UNIT", "the interstitial ad unit",
       "16 lowercase hexadecimal digits", IsAdUnitId, &ServiceSettings::interstitialUnitId},
      {"rewardedUnitId", "SOULROPE_AD_REWARDED_UNIT", "the rewarded ad unit", "16 lowercase hexadecimal digits",
       IsAdUnitId, &ServiceSettings::rewardedUnitId},
      {"attributionAppToken", "SOULROPE_ATTRIBUTION_TOKEN", "the attribution app token",
       "12 lowercase letters and digits", IsAppToken, &ServiceSettings::attributionAppToken},
  };
  ServiceSettings out;
  // An array, a plain value or an empty tree is reported once and then treated as if there were no
  // file.
  const bool isObject = tree && !tree->empty() && tree->root().is_object();
  if (tree && !isObject)
    problems->push_back("service settings " + path + ": not a JSON object; using the environment only");
  // Reports only whether the key exists, whatever its type, so a wrong type and a missing setting
  // get different messages.
  auto lookup = [&](const char* key, engine::JsonTree::Ref* found) {
    if (!isObject) return false;
    auto it = tree->root().find(key);
    if (it == tree->root().end()) return false;
    *found = *it;
    return true;
  };
  for (const Setting& s : kSettings) {
    std::string value, source;
    // A variable that is set but empty counts as unset and lets the file's setting through. A
    // non-empty one wins even if it turns out malformed; the file is not tried as a fallback.
    if (const char* env = std::getenv(s.env); env && *env) {
      value = env;
      source = std::string("environment variable ") + s.env;
    } else if (engine::JsonTree::Ref it; lookup(s.key, &it)) {
      source = "setting \"" + std::string(s.key) + "\" in " + path;
      if (!it.is_string()) {
        problems->push_back(std::string(s.what) + " (" + source + ") is not a string; running without it");
        continue;
      }
      value = it.string();
    } else {
      problems->push_back(std::string(s.what) + " is not set (setting \"" + s.key + "\" in " + path + " or " +
                          s.env + "); running without it");
      continue;
    }
    // The value itself stays out of the message: it is a secret.
    if (!s.valid(value)) {
      problems->push_back(std::string(s.what) + " (" + source + ") is malformed: expected " + s.expected +
                          "; running without it");
      continue;
    }
    // Only a value that passed its check arrives here, so a non-empty field in the result has the
    // expected shape.
    out.*s.field = value;
  }
  return out;
}
}  // namespace

}  // namespace services
