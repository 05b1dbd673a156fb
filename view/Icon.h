// The game's icon, drawn in code: the reaper's hood with glowing eyes on the
// night sky. The window shows it, and the build writes it out for the page.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace view {

// RGBA, top row first, `n` x `n` pixels.
inline std::vector<uint8_t> DrawIcon(int n) {
  auto clamp01 = [](float v) { return v < 0 ? 0.0f : (v > 1 ? 1.0f : v); };
  // Coverage of a disc with a soft edge one pixel wide.
  auto disc = [&](float x, float y, float cx, float cy, float r, float px) {
    return clamp01((r - std::sqrt((x - cx) * (x - cx) + (y - cy) * (y - cy))) / px + 0.5f);
  };
  std::vector<uint8_t> rgba(static_cast<size_t>(n) * static_cast<size_t>(n) * 4);
  const float px = 1.0f / static_cast<float>(n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      float x = (static_cast<float>(i) + 0.5f) * px, y = (static_cast<float>(j) + 0.5f) * px;
      // Night sky, lighter toward the bottom.
      float r = 0.16f + 0.22f * y, g = 0.12f + 0.18f * y, b = 0.30f + 0.25f * y;
      float ring = disc(x, y, 0.5f, 0.58f, 0.40f, px) - disc(x, y, 0.5f, 0.58f, 0.34f, px);
      r += ring * 0.35f, g += ring * 0.6f, b += ring * 0.7f;
      float hood = std::max(disc(x, y, 0.5f, 0.42f, 0.22f, px),
                            y > 0.42f && y < 0.86f && std::fabs(x - 0.5f) < 0.22f + (y - 0.42f) * 0.35f ? 1.0f : 0.0f);
      r = r * (1 - hood) + 0.07f * hood, g = g * (1 - hood) + 0.05f * hood, b = b * (1 - hood) + 0.10f * hood;
      float face = disc(x, y, 0.5f, 0.46f, 0.13f, px);
      r = r * (1 - face), g = g * (1 - face), b = b * (1 - face) + 0.02f * face;
      float eyes = std::max(disc(x, y, 0.45f, 0.46f, 0.028f, px), disc(x, y, 0.55f, 0.46f, 0.028f, px));
      r += eyes * 0.56f, g += eyes * 0.95f, b += eyes * 1.0f;
      uint8_t* p = &rgba[(static_cast<size_t>(j) * static_cast<size_t>(n) + static_cast<size_t>(i)) * 4];
      p[0] = static_cast<uint8_t>(clamp01(r) * 255), p[1] = static_cast<uint8_t>(clamp01(g) * 255);
      p[2] = static_cast<uint8_t>(clamp01(b) * 255), p[3] = 255;
    }
  return rgba;
}

}  // namespace view
