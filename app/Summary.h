// The one line of JSON a headless run ends with. Keep it stable and additive:
// tests, benchmarks and balance runs read it.
#pragma once

#include <string>

namespace app {

class Autoplay;
class Milestones;
class Session;

// Drawing figures of a windowed or screenshot run.
struct ViewStats {
  int framesDrawn = 0;
  int drawCallsMedian = 0;
  int drawCallsMax = 0;
  double frameMsMedian = 0.0;  // CPU time of one frame: simulation and drawing
  double frameMsMax = 0.0;
  std::string gl;
};

std::string Summary(Session& session, const Milestones* milestones = nullptr, const Autoplay* bot = nullptr,
                    const ViewStats* view = nullptr);

}  // namespace app
