// What tells a new player what to do and what they earned: the hand that
// drags, the pointer home's pulse, the level banner, the pointer to a new area
// and the numbers that rise where souls and currency were earned.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/Math.h"
#include "view/RendererImpl.h"

namespace view {

using engine::Color;
using engine::Quat;
using engine::Vec3;

namespace {

// 0 to 1 and back: in over `in` seconds, out over the last `out` of `life`.
// Seen from its first frame on.
float FadeInOut(float age, float life, float in, float out) {
  if (age < 0.0f || age > life) return 0.0f;
  return std::min({1.0f, (age + 0.05f) / std::max(in, 0.05f), (life - age) / std::max(out, 1e-3f)});
}

}  // namespace

void Renderer::Impl::CollectWorldHints(engine::Scene& scene, const Overlay& o) {
  if (o.pulseWorld && !o.pulseWorldText.empty())
    WorldText(o.pulseWorldText, o.pulseWorldTextAt, 60.0f, Color{1.0f, 0.93f, 0.45f, 1.0f}, true);

  if (o.newArea) {
    // A green arrow beside the reaper, turned toward the gate, with its label beyond the tip.
    Vec3 d = o.newAreaAt - o.newAreaFrom;
    d.y = 0.0f;
    const float dist = d.Magnitude();
    if (dist > 0.01f) {
      d = d * (1.0f / dist);
      const float yaw = std::atan2(d.x, d.z) * engine::kRad2Deg;
      const Vec3 at = o.newAreaFrom + d * 2.4f + Vec3{0, 0.5f, 0};
      Mat4 m = Mat4::TRS(at, Quat::Euler(90.0f, yaw, 0.0f), Vec3{0.55f, 0.75f, 0.55f});
      Instance inst;
      std::copy(m.m, m.m + 16, inst.m);
      const float beat = 0.5f + 0.5f * std::sin(o.clock * 5.0f);
      inst.color[0] = 0.35f + 0.3f * beat, inst.color[1] = 1.0f, inst.color[2] = 0.45f + 0.3f * beat;
      inst.color[3] = 1.0f;
      instances[static_cast<int>(engine::MeshRenderer::Mesh::Cone)].push_back(inst);
      char buf[48];
      std::snprintf(buf, sizeof buf, "NEW AREA %dM", static_cast<int>(std::lround(dist)));
      WorldText(buf, o.newAreaFrom + d * 4.6f + Vec3{0, 0.6f, 0}, 56.0f, Color{0.6f, 1.0f, 0.65f, 1.0f}, true);
    }
  }

  for (const FloatingNumber& n : o.numbers) {
    if (n.onScreen) continue;
    Color c = n.color;
    c.a *= FadeInOut(n.age, 1.4f, 0.1f, 0.6f);
    if (c.a <= 0.0f) continue;
    WorldText(n.text, n.at + Vec3{0, 2.9f + 1.6f * n.age, 0}, 72.0f, c);
  }
  (void)scene;
}

void Renderer::Impl::CollectScreenHints(const Overlay& o) {
  Space sp;
  const float s = owner.uiScale_;
  const Rect& m = owner.safe_;
  const float x0 = m.x0, x1 = static_cast<float>(width) - m.x1, y0 = m.y1, y1 = static_cast<float>(height) - m.y0;
  const float cx = (x0 + x1) * 0.5f, h = y1 - y0;

  if (o.dragHint) {
    // A fingertip slides out and back, leaving a ring where it went down; the
    // words above it. The middle of the screen is the reaper's. Upright, the
    // hint sits below it and above the buttons of the bottom corners; sideways,
    // to the right of it, clear of the corners.
    const float t = std::fmod(o.clock, 2.0f) / 2.0f;
    const float swing = std::sin(t * 6.2831853f);
    const float hx0 = landscape ? cx + 0.25f * (x1 - x0) : cx;
    const float hy = y0 + (landscape ? 0.45f * h : std::max(0.30f * h, 600.0f * s));
    const float hx = hx0 + swing * 120.0f * s;
    const float ring = 60.0f * s * (0.6f + 0.4f * std::fabs(swing));
    Shape(screenUi, sp, "ring", hx0 - ring, hy - ring, hx0 + ring, hy + ring, Color{1, 1, 1, 0.55f});
    Shape(screenUi, sp, "button", hx - 60.0f * s, hy - 220.0f * s, hx + 60.0f * s, hy - 130.0f * s,
          Color{1, 1, 1, 0.9f});
    Shape(screenUi, sp, "button", hx - 28.0f * s, hy - 160.0f * s, hx + 28.0f * s, hy - 10.0f * s,
          Color{1, 1, 1, 0.9f});
    const float r = 40.0f * s;
    Shape(screenUi, sp, "round", hx - r, hy - r, hx + r, hy + r, Color{1, 1, 1, 0.95f});
    const float ty = hy + 120.0f * s;
    const float tw = atlas.Measure("DRAG TO MOVE", 56.0f * s) * 0.5f + 40.0f * s;
    Box pill{hx0 - tw, ty - 50.0f * s, hx0 + tw, ty + 50.0f * s};
    Shape(screenUi, sp, "panel", pill.x0, pill.y0, pill.x1, pill.y1, Color{0.08f, 0.06f, 0.12f, 0.75f});
    Text(screenUi, sp, "DRAG TO MOVE", 56.0f * s, pill.x0, pill.y0, pill.x1, pill.y1, engine::Label::Align::Center,
         Color{1, 1, 1, 1}, &pill);
  }

  if (o.bannerLevel > 0) {
    const float a = FadeInOut(o.bannerAge, 4.0f, 0.25f, 0.5f);
    if (a > 0.0f) {
      const float pop = 1.0f + 0.15f * std::max(0.0f, 1.0f - o.bannerAge * 4.0f);
      // The lower third: the notices and the top bar keep the upper half.
      const float bw = std::min(x1 - x0 - 40.0f * s, 900.0f * s) * 0.5f, by = y0 + std::max(0.30f * h, 580.0f * s);
      Box panel{cx - bw, by - 130.0f * s, cx + bw, by + 130.0f * s};
      Shape(screenUi, sp, "panel", panel.x0, panel.y0, panel.x1, panel.y1, Color{0.22f, 0.12f, 0.36f, 0.9f * a});
      char buf[32];
      std::snprintf(buf, sizeof buf, "LEVEL %d", o.bannerLevel);
      Text(screenUi, sp, buf, 110.0f * s * pop, panel.x0, by - 10.0f * s, panel.x1, by + 120.0f * s,
           engine::Label::Align::Center, Color{1.0f, 0.9f, 0.4f, a}, &panel);
      Text(screenUi, sp, "LEVEL UP!", 48.0f * s, panel.x0, by - 120.0f * s, panel.x1, by - 20.0f * s,
           engine::Label::Align::Center, Color{1, 1, 1, a}, &panel);
    }
  }

  for (const FloatingNumber& n : o.numbers) {
    if (!n.onScreen || !balance.seen) continue;
    Color c = n.color;
    c.a *= FadeInOut(n.age, 1.4f, 0.1f, 0.5f);
    if (c.a <= 0.0f) continue;
    // From below the balance up into it.
    const float rise = std::min(1.0f, n.age / 1.2f);
    const float by = balance.y0 - 150.0f * s * (1.0f - rise);
    Text(screenUi, sp, n.text, 64.0f * s, balance.x0, by - 40.0f * s, balance.x1, by + 40.0f * s,
         engine::Label::Align::Left, c);
  }
}

}  // namespace view
