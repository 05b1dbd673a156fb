// The resolution scale against simulated devices: each frame takes what the
// device needs at the current scales, rounded up to the next display refresh,
// as a browser or a vsynced window shows it.
#include "view/ResolutionScale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace resolution_scale_test {

using view::FrameTimes;
using view::ResolutionScale;

constexpr double kRefreshMs = 1000.0 / 60.0;
constexpr int kFps = 60;

// Milliseconds a frame needs: a fixed part, the world's fill and the drawing
// buffer's own cost (a copy out of a software renderer), each given at the
// full scale and growing with the square of its scale.
struct Device {
  double base = 0, fill = 0, surface = 0;
};

double Needs(const Device& d, const ResolutionScale& r) {
  const double c = r.settings().ceiling;
  const double w = r.worldScale() / c, b = r.bufferScale() / c;
  return d.base + d.fill * w * w + d.surface * b * b;
}

// Shown at the next refresh after the work is done.
double Shown(double ms) { return std::ceil(ms / kRefreshMs - 1e-9) * kRefreshMs; }

// The largest scale (pixels per point) at which `cost(s)` still fits one refresh.
double LargestFitting(const std::function<double(double)>& cost, double lo, double hi) {
  if (cost(hi) <= kRefreshMs) return hi;
  for (int i = 0; i < 60; ++i) {
    const double mid = (lo + hi) / 2;
    (cost(mid) <= kRefreshMs ? lo : hi) = mid;
  }
  return lo;
}

struct Outcome {
  int lateFrames = 0;        // in the last 30 s
  double meanBuffer = 0, meanWorld = 0;  // over the last 30 s
  double minBufferOnceFull = 1e9;        // from the first frame at the ceiling on
  float finalBuffer = 0, finalWorld = 0;
  int lateChanges = 0;       // scale changes in the last 30 s
  bool worldEverDropped = false;
};

// `frame(i, r)` gives frame i's interval.
Outcome Simulate(ResolutionScale& r, int seconds, const std::function<double(int, const ResolutionScale&)>& frame) {
  Outcome run;
  const int frames = seconds * kFps, tail = 30 * kFps;
  float lastWorld = r.worldScale();
  int changesBeforeTail = 0;
  for (int i = 0; i < frames; ++i) {
    if (i == frames - tail) changesBeforeTail = r.changes();
    const double ms = frame(i, r);
    if (i >= frames - tail) {
      if (ms > kRefreshMs * 1.01 && ms <= ResolutionScale::kStallMs) ++run.lateFrames;
      run.meanBuffer += r.bufferScale() / tail;
      run.meanWorld += r.worldScale() / tail;
    }
    if (r.bufferScale() == r.settings().ceiling || run.minBufferOnceFull < 1e9)
      run.minBufferOnceFull = std::min(run.minBufferOnceFull, static_cast<double>(r.bufferScale()));
    r.AddFrame(ms);
    if (r.worldScale() < lastWorld) run.worldEverDropped = true;
    lastWorld = r.worldScale();
  }
  run.finalBuffer = r.bufferScale();
  run.finalWorld = r.worldScale();
  run.lateChanges = r.changes() - changesBeforeTail;
  return run;
}

ResolutionScale Phone(float ratio, bool bufferScales = true) {
  ResolutionScale r;
  ResolutionScale::Settings s;
  s.floor = 1.0f;
  s.ceiling = ratio;
  s.bufferScales = bufferScales;
  r.Configure(s);
  return r;
}

// One step of the scale, in pixels per point, on a phone of ratio 3.
constexpr double kStep = 0.2;

struct DeviceCase {
  const char* name;
  Device device;
  bool bufferScales;
  // What a good controller does with it, from the device alone:
  enum Expect { Full, WorldFits, BufferFits, Floor } expect;
  // Until then the device is a fast one (a phone before it heats up).
  int fastForSeconds = 0;
};

void PrintTo(const DeviceCase& c, std::ostream* os) { *os << c.name; }

constexpr Device kFast{2, 8, 2};

const DeviceCase kDevices[] = {
    // Fills the whole screen in time: everything sharp.
    {"FastPhone", kFast, true, DeviceCase::Full},
    // Cannot fill it at the full ratio: the town softer, the HUD's buffer sharp.
    {"FillBoundGpu", {3, 30, 1}, true, DeviceCase::WorldFits},
    // Copying the buffer out of a software renderer is the cost: the buffer shrinks, the world at the floor.
    {"SoftwareCompositing", {4, 6, 40}, true, DeviceCase::BufferFits},
    // Slow whatever the scale: the floor, and no more trying once there.
    {"HopelessCpu", {40, 4, 4}, true, DeviceCase::Floor},
    // A native window: only the world pass can scale.
    {"WindowFillBound", {3, 30, 0}, false, DeviceCase::WorldFits},
    {"WindowHopeless", {40, 4, 0}, false, DeviceCase::Floor},
    // Sharp at first, then slower: the town gives way, the HUD's buffer does not.
    {"ThrottledPhoneGivesUpTheWorldFirst", {3, 30, 1}, true, DeviceCase::WorldFits, 20},
    {"ThrottledSoftwareCompositing", {4, 6, 40}, true, DeviceCase::BufferFits, 20},
};

class Devices : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(Devices, SettleAsSharpAsTheDeviceAffordsWithFewLateFrames) {
  const DeviceCase& c = GetParam();
  ResolutionScale r = Phone(3.0f, c.bufferScales);
  const Outcome run = Simulate(r, 90, [&](int i, const ResolutionScale& s) {
    return Shown(Needs(i < c.fastForSeconds * kFps ? kFast : c.device, s));
  });
  const Device& d = c.device;
  switch (c.expect) {
    case DeviceCase::Full:
      EXPECT_FLOAT_EQ(run.finalBuffer, 3.0f);
      EXPECT_FLOAT_EQ(run.finalWorld, 3.0f);
      EXPECT_EQ(run.lateFrames, 0);
      break;
    case DeviceCase::WorldFits: {
      // The buffer, and with it the HUD, reaches the full ratio and never leaves it.
      const double best = LargestFitting(
          [&](double w) { return d.base + d.fill * (w / 3) * (w / 3) + d.surface; }, 1.0, 3.0);
      EXPECT_DOUBLE_EQ(run.minBufferOnceFull, 3.0);
      EXPECT_LE(run.meanWorld, best + 0.02) << "sharper than the device can draw in time";
      EXPECT_GE(run.meanWorld, best - 2 * kStep) << "softer than it needs to be";
      EXPECT_LE(run.lateFrames, 30 * kFps / 20) << "over 5% of frames late";
      break;
    }
    case DeviceCase::BufferFits: {
      const double best = LargestFitting(
          [&](double b) { return d.base + d.fill / 9 + d.surface * (b / 3) * (b / 3); }, 1.0, 3.0);
      EXPECT_FLOAT_EQ(run.finalWorld, 1.0f);
      EXPECT_LE(run.meanBuffer, best + 0.02);
      EXPECT_GE(run.meanBuffer, best - 2 * kStep);
      EXPECT_LE(run.lateFrames, 30 * kFps / 20);
      break;
    }
    case DeviceCase::Floor:
      EXPECT_FLOAT_EQ(run.finalWorld, 1.0f);
      EXPECT_FLOAT_EQ(run.finalBuffer, c.bufferScales ? 1.0f : 3.0f);
      EXPECT_EQ(run.lateChanges, 0) << "kept trying where nothing fits";
      break;
  }
  // Settled: a trial step up now and then, not a picture that keeps pumping.
  EXPECT_LE(run.lateChanges, 8);
  if (!c.bufferScales) {
    EXPECT_FLOAT_EQ(r.bufferScale(), 3.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Devices, ::testing::ValuesIn(kDevices),
                         [](const auto& info) { return std::string(info.param.name); });

// Frame-time sequences that are not a device's steady cost.
struct SequenceCase {
  const char* name;
  std::function<double(int)> frame;  // frame i's interval
  float ratio;
  float buffer, world;               // at the end of 60 s
  bool worldMayDrop;
};

void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

const SequenceCase kSequences[] = {
    // A hitch now and then says nothing about drawing, nor does a tab switch's
    // long gap, even right after two hitches.
    {"StallsAndHitchesKeepItSharp",
     [](int i) { return i % 180 == 90 ? 400.0 : (i % 180 == 88 || i % 180 == 89 || i % 97 == 50) ? 70.0 : kRefreshMs; },
     3.0f, 3.0f, 3.0f, false},
    // Uneven but every frame within its refresh.
    {"JitterWithinTheRefresh", [](int i) { return i % 2 ? 14.0 : 19.5; }, 3.0f, 3.0f, 3.0f, false},
    // A 120 Hz screen showing every frame.
    {"FastScreen", [](int) { return 1000.0 / 120.0; }, 2.0f, 2.0f, 2.0f, false},
    // Slow for its first five seconds (a page still loading), fast after: back to full.
    {"RecoversAfterASlowStart", [](int i) { return i < 300 ? 50.0 : kRefreshMs; }, 3.0f, 3.0f, 3.0f, true},
    // Always late: the floor.
    {"EveryFrameLate", [](int) { return 2 * kRefreshMs; }, 3.0f, 1.0f, 1.0f, true},
    // A screen with no more pixels than points: nothing to scale.
    {"RatioOneNeverChanges", [](int) { return 3 * kRefreshMs; }, 1.0f, 1.0f, 1.0f, false},
};

class Sequences : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(Sequences, EndWhereTheFrameTimesSay) {
  const SequenceCase& c = GetParam();
  ResolutionScale r = Phone(c.ratio);
  const Outcome run = Simulate(r, 60, [&](int i, const ResolutionScale&) { return c.frame(i); });
  EXPECT_FLOAT_EQ(run.finalBuffer, c.buffer);
  EXPECT_FLOAT_EQ(run.finalWorld, c.world);
  if (!c.worldMayDrop) {
    EXPECT_FALSE(run.worldEverDropped);
  }
  if (c.ratio == 1.0f) {
    EXPECT_EQ(r.changes(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Sequences, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return std::string(info.param.name); });

// The scales never leave their bounds, the world never outgrows the buffer,
// and the order holds: the world gives way before the buffer does.
TEST(ResolutionScaleBounds, WorldGivesWayFirstAndStaysWithinTheBuffer) {
  ResolutionScale r = Phone(2.75f);
  bool bufferDroppedWhileWorldAboveFloor = false;
  float lastBuffer = r.bufferScale(), lastWorld = r.worldScale();
  for (int i = 0; i < 40 * kFps; ++i) {
    // Slow, fast and slow again, with a late frame here and there.
    const bool slow = (i / 600) % 2 == 0;
    r.AddFrame(slow ? 45.0 : (i % 50 == 0 ? 2 * kRefreshMs : kRefreshMs));
    ASSERT_GE(r.worldScale(), 1.0f);
    ASSERT_LE(r.worldScale(), r.bufferScale());
    ASSERT_LE(r.bufferScale(), 2.75f);
    if (r.bufferScale() < lastBuffer && lastWorld > 1.0f) bufferDroppedWhileWorldAboveFloor = true;
    lastBuffer = r.bufferScale();
    lastWorld = r.worldScale();
  }
  EXPECT_FALSE(bufferDroppedWhileWorldAboveFloor);
}

// A canvas starts cheap and climbs a step a window while nothing is late; a
// window starts sharp.
TEST(ResolutionScaleStart, ACanvasStartsAtTheFloorAndClimbsAWindowStartsSharp) {
  ResolutionScale r = Phone(3.0f);
  EXPECT_FLOAT_EQ(r.bufferScale(), 1.0f);
  EXPECT_FLOAT_EQ(r.worldScale(), 1.0f);
  for (int i = 0; i < 20 * ResolutionScale::kWindow; ++i) r.AddFrame(kRefreshMs);
  EXPECT_FLOAT_EQ(r.bufferScale(), 3.0f);
  EXPECT_FLOAT_EQ(r.worldScale(), 3.0f);
  EXPECT_EQ(r.changes(), 20);
  ResolutionScale w = Phone(3.0f, false);
  EXPECT_FLOAT_EQ(w.bufferScale(), 3.0f);
  EXPECT_FLOAT_EQ(w.worldScale(), 3.0f);
  // Nonsense settings fall back to something drawable.
  ResolutionScale::Settings bad;
  bad.floor = -1.0f;
  bad.ceiling = 0.5f;
  bad.targetMs = 0.0;
  r.Configure(bad);
  EXPECT_FLOAT_EQ(r.bufferScale(), 1.0f);
  EXPECT_FLOAT_EQ(r.worldScale(), 1.0f);
  for (int i = 0; i < 600; ++i) r.AddFrame(100.0);
  EXPECT_EQ(r.changes(), 0);
}

struct PercentileCase {
  const char* name;
  size_t capacity;
  std::vector<double> added;
  double p, expected;
};

void PrintTo(const PercentileCase& c, std::ostream* os) { *os << c.name; }

const PercentileCase kPercentiles[] = {
    {"Empty", 8, {}, 0.5, 0.0},
    {"MedianOfOdd", 8, {30, 10, 20}, 0.5, 20},
    {"NinetyFifthOfTwenty", 32, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 100}, 0.95, 100},
    {"TopIsTheMaximum", 8, {5, 9, 7}, 1.0, 9},
    {"BottomIsTheMinimum", 8, {5, 9, 7}, 0.0, 5},
    // Only the newest `capacity` are kept.
    {"OldestFallOut", 4, {100, 100, 1, 2, 3, 4}, 1.0, 4},
};

class Percentiles : public ::testing::TestWithParam<PercentileCase> {};

TEST_P(Percentiles, OverWhatIsKept) {
  const PercentileCase& c = GetParam();
  FrameTimes t(c.capacity);
  for (double v : c.added) t.Add(v);
  EXPECT_DOUBLE_EQ(t.Percentile(c.p), c.expected);
  EXPECT_EQ(t.count(), std::min(c.capacity, c.added.size()));
}

INSTANTIATE_TEST_SUITE_P(Table, Percentiles, ::testing::ValuesIn(kPercentiles),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace resolution_scale_test
