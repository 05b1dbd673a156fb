// How sharp to draw, from how long frames take. A phone whose GPU cannot fill
// its screen at the full pixel ratio sixty times a second plays smoothly at a
// slightly softer picture instead, and a fast one gets full sharpness.
//
// Two scales, in pixels per window point (CSS pixel): the drawing buffer's,
// which the screen's canvases (the HUD, its text) are drawn at, and the world
// pass's, at most the buffer's. The world gives way first: the HUD keeps the
// full resolution as long as only the town's fill is too slow. Where the
// buffer itself costs too much (a browser that copies every frame out of a
// software renderer) the buffer shrinks too, down to the floor. Going back up,
// the buffer comes first.
#pragma once

#include <cstddef>
#include <vector>

namespace view {

class ResolutionScale {
 public:
  struct Settings {
    float floor = 1.0f;        // pixels per point at the softest
    float ceiling = 1.0f;      // at the sharpest: the screen's own pixel ratio
    bool bufferScales = true;  // the drawing buffer can shrink (a browser canvas), not only the world pass
    double targetMs = 1000.0 / 60.0;
  };

  ResolutionScale() { Configure(Settings{}); }
  // Starts over. A buffer that can shrink starts at the floor, so the first
  // frames are cheap whatever the device, and climbs a step every window of
  // frames until one comes late; a window starts at full sharpness.
  void Configure(const Settings& settings);
  // One frame was shown `ms` after the one before; true when the scales changed.
  bool AddFrame(double ms);

  float bufferScale() const;
  float worldScale() const;
  // How often the scales changed, for the page's figures.
  int changes() const { return changes_; }
  const Settings& settings() const { return settings_; }

  // Frames judged together, and the longest gap still taken for drawing time
  // rather than a pause or a hitch.
  static constexpr int kWindow = 12;
  static constexpr double kStallMs = 250.0;

 private:
  double MinLevel() const { return settings_.bufferScales ? 0.0 : 1.0; }
  float At(double segment) const;
  void Lower(double ratio);

  Settings settings_;
  // 0 to 1: the buffer from the floor up to the ceiling, the world at the floor;
  // 1 to 2: the buffer at the ceiling, the world from the floor up to it.
  double level_ = 0.0;
  double levelBeforeRaise_ = 0.0;
  std::vector<double> window_;
  int goodWindows_ = 0;      // in a row without a late frame
  int windowsToRaise_ = 1;   // doubles each time a raise had to be taken back
  int windowsSinceRaise_ = 1000;
  int windowsSinceDrop_ = 0;
  int changes_ = 0;
};

// The last few thousand frame intervals, for percentiles.
class FrameTimes {
 public:
  explicit FrameTimes(size_t capacity = 4096) : capacity_(capacity) {}
  void Add(double ms);
  // p from 0 to 1 over what is kept; 0 when nothing is.
  double Percentile(double p) const;
  size_t count() const { return times_.size(); }

 private:
  size_t capacity_;
  size_t next_ = 0;
  std::vector<float> times_;
};

}  // namespace view
