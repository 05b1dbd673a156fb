// Per-build settings of the outside clients: the advertising SDK key and ad
// units, and the attribution app token. They come from the settings file that
// ships with the build or from the environment, never from code, and are never
// written to the log or the run summary.
#pragma once

#include <string>
#include <vector>

namespace engine {
class JsonTree;
}

namespace services {

struct ServiceSettings {
  // Empty when missing or malformed; the client that needs it is then left out.
  std::string adSdkKey;
  std::string interstitialUnitId;
  std::string rewardedUnitId;
  std::string attributionAppToken;

  bool adsUsable() const { return !adSdkKey.empty() && !interstitialUnitId.empty() && !rewardedUnitId.empty(); }
  bool attributionUsable() const { return !attributionAppToken.empty(); }
};

// 86 characters of letters, digits, '-' and '_'.
bool IsSdkKey(const std::string& s);
// 16 lowercase hexadecimal digits.
bool IsAdUnitId(const std::string& s);
// 12 lowercase letters and digits.
bool IsAppToken(const std::string& s);

// Reads the JSON settings file at `path` (keys "adSdkKey", "interstitialUnitId",
// "rewardedUnitId", "attributionAppToken"); the environment variables
// SOULROPE_AD_SDK_KEY, SOULROPE_AD_INTERSTITIAL_UNIT, SOULROPE_AD_REWARDED_UNIT
// and SOULROPE_ATTRIBUTION_TOKEN take precedence. Each problem becomes one line
// in *problems naming the setting and where it came from, never its value.
ServiceSettings LoadServiceSettings(const std::string& path, std::vector<std::string>* problems);
// The same from the file's text (a build that ships it inside itself); `source` names it in messages.
ServiceSettings ParseServiceSettings(const std::string& text, const std::string& source,
                                     std::vector<std::string>* problems);
// The same from the file already read into a tree (the browser build ships it so).
ServiceSettings ParseServiceSettings(const engine::JsonTree& file, const std::string& source,
                                     std::vector<std::string>* problems);

}  // namespace services
