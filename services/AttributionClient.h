// The install-attribution client: configured with the app token, then started.
#pragma once

#include <string>

namespace services {

enum class AttributionEnvironment { Sandbox, Production };

struct AttributionConfig {
  std::string appToken;
  AttributionEnvironment environment = AttributionEnvironment::Production;
};

class AttributionClient {
 public:
  virtual ~AttributionClient() = default;
  virtual AttributionConfig CreateConfig(const std::string& appToken, AttributionEnvironment environment) {
    return AttributionConfig{appToken, environment};
  }
  // Nothing is returned or awaited.
  virtual void Start(const AttributionConfig& config) = 0;
};

}  // namespace services
