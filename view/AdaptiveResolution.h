// Feeds each frame's interval to the resolution scale and hands its scales to
// the window (the drawing buffer) and the renderer (the world pass).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "view/ResolutionScale.h"

namespace view {

class Renderer;
class Window;

class AdaptiveResolution {
 public:
  // From the window's pixel ratio. Off, everything is drawn at the full
  // resolution and only the frame times are kept.
  void Open(Window& window, bool enabled);
  // Before each drawn frame: `intervalMs` since the one before.
  void Frame(double intervalMs, Window& window, Renderer& renderer);
  // The frame-time percentiles and the scales, into the page's state.
  void Report(nlohmann::json& view) const;

  bool enabled() const { return enabled_; }
  const ResolutionScale& scale() const { return scale_; }
  const FrameTimes& times() const { return times_; }

 private:
  void Apply(Window& window, Renderer& renderer);

  ResolutionScale scale_;
  FrameTimes times_;
  bool enabled_ = false;
  bool bufferScales_ = false;
  float ratio_ = 1.0f;
};

}  // namespace view
