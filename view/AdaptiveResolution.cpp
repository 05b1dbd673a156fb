#include "view/AdaptiveResolution.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "view/Renderer.h"
#include "view/Window.h"

namespace view {

void AdaptiveResolution::Open(Window& window, bool enabled) {
  enabled_ = enabled;
  ratio_ = std::max(1.0f, window.pixelRatio());
  // A browser canvas can draw its whole picture smaller; a window's drawable
  // cannot, so there only the world pass scales. The canvas is asked for the
  // floor's size at once (one pixel per point, where a buffer that scales
  // starts): a full-size buffer first would cost a large allocation only to be
  // thrown away.
  bufferScales_ = enabled && window.SetBufferFraction(1.0f / ratio_);
  ResolutionScale::Settings s;
  s.ceiling = ratio_;
  // Never softer than one pixel per point; in a window on a screen with no
  // more pixels than points, the world may still halve.
  s.floor = bufferScales_ || ratio_ > 1.0f ? 1.0f : 0.5f;
  s.bufferScales = bufferScales_;
  if (!enabled) s.floor = s.ceiling;
  scale_.Configure(s);
  if (bufferScales_) window.SetBufferFraction(scale_.bufferScale() / ratio_);
}

void AdaptiveResolution::Frame(double intervalMs, Window& window, Renderer& renderer) {
  // Another screen or a zoom: start over from its ratio.
  if (std::max(1.0f, window.pixelRatio()) != ratio_) Open(window, enabled_);
  if (intervalMs > 0.0) times_.Add(intervalMs);
  if (enabled_) scale_.AddFrame(intervalMs);
  Apply(window, renderer);
}

void AdaptiveResolution::Apply(Window& window, Renderer& renderer) {
  const float full = scale_.settings().ceiling;
  const float buffer = bufferScales_ ? scale_.bufferScale() : full;
  if (bufferScales_) window.SetBufferFraction(buffer / full);
  int bw = 1, bh = 1;
  window.BufferSize(&bw, &bh);
  renderer.SetResolution(bw, bh, std::min(1.0f, scale_.worldScale() / buffer));
}

void AdaptiveResolution::Report(nlohmann::json& view) const {
  view["frameIntervalMs"] = {{"p50", times_.Percentile(0.50)},
                             {"p95", times_.Percentile(0.95)},
                             {"p99", times_.Percentile(0.99)},
                             {"frames", times_.count()}};
  const ResolutionScale::Settings& s = scale_.settings();
  view["scale"] = {{"adaptive", enabled_},
                   {"buffer", bufferScales_ ? scale_.bufferScale() : s.ceiling},
                   {"world", scale_.worldScale()},
                   {"floor", s.floor},
                   {"ceiling", s.ceiling},
                   {"changes", scale_.changes()}};
}

}  // namespace view
