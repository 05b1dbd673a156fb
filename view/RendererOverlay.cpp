// What the view draws over the game from outside the scene: the floating
// joystick, the autoplay line, and the simulated full-screen ads and social
// screen over everything.
#include <cmath>
#include <cstdio>

#include "view/RendererImpl.h"

namespace view {

using engine::Color;

void Renderer::Impl::CollectOverlay(const Overlay& o) {
  Space sp;
  const float s = owner.uiScale_;
  const float H = static_cast<float>(height), W = static_cast<float>(width);
  owner.adClose_ = {};
  owner.socialClose_ = {};
  if (o.joystickShown) {
    float cx = o.joystickCenter.x, cy = H - o.joystickCenter.y, r = o.joystickRadius;
    Shape(screenUi, sp, "round", cx - r, cy - r, cx + r, cy + r, Color{0.05f, 0.05f, 0.1f, 0.25f});
    Shape(screenUi, sp, "ring", cx - r, cy - r, cx + r, cy + r, Color{1, 1, 1, 0.55f});
    float kx = o.joystickKnob.x, ky = H - o.joystickKnob.y, kr = r * 0.42f;
    Shape(screenUi, sp, "round", kx - kr, ky - kr, kx + kr, ky + kr, Color{1, 1, 1, 0.8f});
  }
  if (o.autoplay) {
    // Under the top bar, clear of the balance and the settings button.
    const Rect& m = owner.safe_;
    const float top = H - m.y0 - 450.0f * s;
    Text(screenUi, sp, "AUTOPLAY - TOUCH TO PLAY", 40 * s, m.x0, top - 30.0f * s, W - m.x1, top + 30.0f * s,
         engine::Label::Align::Center, Color{1, 1, 0.7f, 0.9f});
  }
}

// The simulated full-screen ads and the social screen cover everything else.
void Renderer::Impl::CollectCovers(const Overlay& o) {
  Space sp;
  const float s = owner.uiScale_;
  const float H = static_cast<float>(height), W = static_cast<float>(width);
  auto fullScreen = [&](const char* title, const char* line, Color bg) {
    Shape(screenUi, sp, "box", 0, 0, W, H, bg);
    Text(screenUi, sp, title, 80 * s, 0, H * 0.55f, W, H * 0.65f, engine::Label::Align::Center, Color{1, 1, 1, 1});
    Text(screenUi, sp, line, 44 * s, 0, H * 0.45f, W, H * 0.52f, engine::Label::Align::Center,
         Color{0.85f, 0.85f, 0.95f, 1});
  };
  auto closeButton = [&](Rect* hit, const char* text, ViewButton id) {
    float bw = 400 * s, bh = 150 * s, cx = W * 0.5f, y = H * 0.25f;
    Shape(screenUi, sp, "button", cx - bw / 2, y - bh / 2, cx + bw / 2, y + bh / 2, Color{0.85f, 0.3f, 0.32f, 1});
    Text(screenUi, sp, text, 48 * s, cx - bw / 2, y - bh / 2, cx + bw / 2, y + bh / 2, engine::Label::Align::Center,
         Color{1, 1, 1, 1});
    *hit = {cx - bw / 2, H - (y + bh / 2), cx + bw / 2, H - (y - bh / 2)};
    owner.viewButtons_.push_back({*hit, id});
  };
  if (o.adShown) {
    fullScreen(o.adRewarded ? "REWARDED AD" : "ADVERTISEMENT", "A word from our sponsors",
               Color{0.07f, 0.06f, 0.1f, 0.97f});
    if (o.adCountdown > 0.0f) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "Close in %d", static_cast<int>(std::ceil(o.adCountdown)));
      Text(screenUi, sp, buf, 44 * s, 0, H * 0.2f, W, H * 0.3f, engine::Label::Align::Center, Color{1, 1, 1, 0.8f});
    } else {
      closeButton(&owner.adClose_, "CLOSE", ViewButton::AdClose);
    }
  } else if (o.socialShown) {
    fullScreen("SOCIAL", "Share your souls with friends", Color{0.1f, 0.2f, 0.45f, 0.97f});
    closeButton(&owner.socialClose_, "BACK", ViewButton::SocialClose);
  }
}

}  // namespace view
