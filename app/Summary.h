// The one line of JSON a headless run ends with. Keep it stable and additive:
// tests, benchmarks and balance runs read it.
#pragma once

#include <string>

namespace app {

class Session;

std::string Summary(Session& session);

}  // namespace app
