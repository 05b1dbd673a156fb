// The world drawn at a fraction of the resolution and stretched over the
// screen, with the screen's canvases at the full resolution on top, offscreen.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/Session.h"
#include "tests/GlSuite.h"
#include "view/Renderer.h"
#include "view/Window.h"

namespace world_target_test {

struct Picture {
  std::vector<uint8_t> rgba;
  int w = 0, h = 0;
};

// Mean difference per channel between the two pictures' cells of `cell` pixels
// averaged: what is left when detail finer than a cell is blurred away.
double CoarseDifference(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1, int cell) {
  double sum = 0;
  int cells = 0;
  for (int cy = y0; cy + cell <= y1; cy += cell)
    for (int cx = x0; cx + cell <= x1; cx += cell, ++cells)
      for (int c = 0; c < 3; ++c) {
        double ma = 0, mb = 0;
        for (int y = cy; y < cy + cell; ++y)
          for (int x = cx; x < cx + cell; ++x) {
            const size_t i = (static_cast<size_t>(y) * a.w + x) * 4 + c;
            ma += a.rgba[i];
            mb += b.rgba[i];
          }
        sum += std::abs(ma - mb) / (cell * cell);
      }
  return cells ? sum / (cells * 3) : 0.0;
}

// Share of pixels in the box that differ clearly between the two.
double Changed(const Picture& a, const Picture& b, int x0, int y0, int x1, int y1) {
  int changed = 0, total = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++total) {
      const size_t i = (static_cast<size_t>(y) * a.w + x) * 4;
      int d = 0;
      for (int c = 0; c < 3; ++c) d += std::abs(a.rgba[i + c] - b.rgba[i + c]);
      changed += d > 60;
    }
  return total ? static_cast<double>(changed) / total : 0.0;
}

class WorldTarget : public test::GlSuite {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string error;
    ASSERT_TRUE(window_.Open(kW, kH, true, false, &error)) << error;
    view::TextAtlas font;
    ASSERT_TRUE(font.LoadFile(SOULROPE_FONT, &error)) << error;
    ASSERT_TRUE(renderer_.Init(font, &error)) << error;
    app::Options o;
    o.memoryPrefs = true;
    o.seedGiven = true;
    o.seed = 5;
    ASSERT_TRUE(session_.Open(o, &error)) << error;
    for (int i = 0; i < 3; ++i) session_.Frame(1.0f / 60.0f);
  }

  Picture Draw(float worldFraction) {
    renderer_.SetResolution(kW, kH, worldFraction);
    renderer_.Draw(session_.scene(), kW, kH, view::Overlay{}, nullptr);
    Picture p;
    EXPECT_TRUE(window_.ReadPixels(&p.rgba, &p.w, &p.h));
    return p;
  }

  static constexpr int kW = 540, kH = 1170;
  view::Window window_;
  view::Renderer renderer_;
  app::Session session_;
};

TEST_F(WorldTarget, TheTownDrawsSofterAndTheHudStaysAsSharp) {
  const Picture full = Draw(1.0f);
  const Picture half = Draw(0.5f);
  const Picture again = Draw(1.0f);
  ASSERT_EQ(half.w, kW);
  ASSERT_EQ(half.h, kH);
  // Back at the whole resolution, the picture is the one drawn before.
  EXPECT_EQ(again.rgba, full.rgba);
  // The town below the top bar: the same picture seen from afar, softer up close.
  EXPECT_GT(Changed(full, half, 0, 300, kW, 900), 0.002) << "drawn at the full resolution anyway";
  EXPECT_LT(CoarseDifference(full, half, 0, 300, kW, 900, 12), 6.0) << "the town is not where it was";
  // The top bar's writing is drawn at the full resolution over it.
  EXPECT_LT(Changed(full, half, 60, 20, 500, 100), 0.01);
}

TEST_F(WorldTarget, EveryFractionFillsTheWholeScreen) {
  const Picture full = Draw(1.0f);
  for (float f : {0.9f, 0.7f, 0.5f, 0.34f}) {
    const Picture p = Draw(f);
    // Each quarter of the screen still shows its part of the town.
    for (int q = 0; q < 4; ++q) {
      const int x0 = (q % 2) * kW / 2, y0 = 300 + (q / 2) * 300;
      EXPECT_LT(CoarseDifference(full, p, x0, y0, x0 + kW / 2, y0 + 300, 24), 8.0) << "fraction " << f << ", quarter " << q;
    }
  }
}

}  // namespace world_target_test
