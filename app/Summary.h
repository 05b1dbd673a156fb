// The one line of JSON a headless run ends with. Keep it stable and additive:
// tests, benchmarks and balance runs read it.
#pragma once

#include <string>

namespace app {

class Autoplay;
class Milestones;
class Session;

std::string Summary(Session& session, const Milestones* milestones = nullptr, const Autoplay* bot = nullptr);

}  // namespace app
