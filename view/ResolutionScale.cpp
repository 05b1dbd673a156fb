#include "view/ResolutionScale.h"

#include <algorithm>
#include <cmath>

namespace view {

namespace {

// A frame this much later than the target missed a display refresh.
constexpr double kLate = 1.25;
// Late frames in one window that make the picture softer: a quarter.
constexpr int kLateToDrop = 3;
// One step up: a tenth of the way from the floor to the ceiling.
constexpr double kStep = 0.1;
// A drop this soon after a raise means the raise was too much.
constexpr int kRaiseFailedWithin = 4;
constexpr int kMaxWindowsToRaise = 64;
// Steady this long (about 20 s), the wait before trying higher halves again.
constexpr int kCalmWindows = 100;

}  // namespace

void ResolutionScale::Configure(const Settings& settings) {
  settings_ = settings;
  if (!(settings_.floor > 0.0f)) settings_.floor = 1.0f;
  if (!(settings_.ceiling >= settings_.floor)) settings_.ceiling = settings_.floor;
  if (!(settings_.targetMs > 0.0)) settings_.targetMs = 1000.0 / 60.0;
  level_ = levelBeforeRaise_ = settings_.bufferScales ? 0.0 : 2.0;
  window_.clear();
  goodWindows_ = 0;
  windowsToRaise_ = 1;  // the first climb goes fast; the first late window slows it
  windowsSinceRaise_ = 1000;
  windowsSinceDrop_ = 0;
  changes_ = 0;
}

float ResolutionScale::At(double segment) const {
  return settings_.floor + (settings_.ceiling - settings_.floor) * static_cast<float>(std::clamp(segment, 0.0, 1.0));
}

float ResolutionScale::bufferScale() const { return level_ >= 1.0 ? settings_.ceiling : At(level_); }

float ResolutionScale::worldScale() const { return level_ >= 1.0 ? At(level_ - 1.0) : settings_.floor; }

void ResolutionScale::Lower(double ratio) {
  // The world gives way while it is above the floor; then the buffer.
  const double base = level_ > 1.0 ? 1.0 : 0.0;
  const float now = At(level_ - base);
  // Fill grows with the square of the scale: bring the frame time down by the ratio.
  const float want = now / static_cast<float>(std::sqrt(ratio));
  const double span = settings_.ceiling - settings_.floor;
  double next = base + std::clamp((want - settings_.floor) / span, 0.0, 1.0);
  next = std::min(next, level_ - kStep);
  level_ = std::max({next, base > 0.0 ? 1.0 : 0.0, MinLevel()});
}

bool ResolutionScale::AddFrame(double ms) {
  if (settings_.ceiling <= settings_.floor) return false;
  // A pause, a tab in the background or a hitch says nothing about drawing.
  if (!(ms > 0.0) || ms > kStallMs) {
    window_.clear();
    return false;
  }
  window_.push_back(ms);
  if (static_cast<int>(window_.size()) < kWindow) return false;

  int late = 0;
  double sum = 0.0;
  for (double t : window_) {
    if (t > settings_.targetMs * kLate) ++late;
    sum += t;
  }
  window_.clear();
  ++windowsSinceRaise_;
  ++windowsSinceDrop_;
  const double before = level_;
  if (late >= kLateToDrop) {
    goodWindows_ = 0;
    windowsSinceDrop_ = 0;
    windowsToRaise_ = std::max(windowsToRaise_, 2);
    if (windowsSinceRaise_ <= kRaiseFailedWithin) {
      // The last step up was one too many: back to where it was, and wait longer before the next try.
      windowsToRaise_ = std::min(windowsToRaise_ * 2, kMaxWindowsToRaise);
      level_ = std::min(level_, levelBeforeRaise_);
      windowsSinceRaise_ = 1000;
    } else if (level_ > MinLevel()) {
      Lower(std::max(sum / kWindow / settings_.targetMs, 1.1));
    }
  } else if (late == 0) {
    if (windowsSinceDrop_ >= kCalmWindows) {
      windowsToRaise_ = std::max(2, windowsToRaise_ / 2);
      windowsSinceDrop_ = 0;
    }
    if (++goodWindows_ >= windowsToRaise_ && level_ < 2.0) {
      levelBeforeRaise_ = level_;
      level_ = std::min(2.0, level_ + kStep);
      goodWindows_ = 0;
      windowsSinceRaise_ = 0;
    }
  } else {
    goodWindows_ = 0;  // a frame or two late: hold
  }
  if (level_ == before) return false;
  ++changes_;
  return true;
}

void FrameTimes::Add(double ms) {
  if (capacity_ == 0) return;
  if (times_.size() < capacity_) {
    times_.push_back(static_cast<float>(ms));
  } else {
    times_[next_] = static_cast<float>(ms);
    next_ = (next_ + 1) % capacity_;
  }
}

double FrameTimes::Percentile(double p) const {
  if (times_.empty()) return 0.0;
  std::vector<float> sorted = times_;
  const size_t k = std::min(sorted.size() - 1, static_cast<size_t>(std::clamp(p, 0.0, 1.0) * static_cast<double>(sorted.size())));
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(k), sorted.end());
  return sorted[k];
}

}  // namespace view
