// The settings panel: sound, vibration and the steering choice, each one
// button that says what it is set to, and a button to close the panel.
#include <algorithm>
#include <string>

#include "view/RendererImpl.h"

namespace view {

using engine::Color;

void Renderer::Impl::CollectSettings(const Overlay& o) {
  if (!o.settingsShown) return;
  Space sp;
  const float s = owner.uiScale_;
  const Rect& m = owner.safe_;
  const float x0 = m.x0, x1 = static_cast<float>(width) - m.x1, y0 = m.y1, y1 = static_cast<float>(height) - m.y0;
  const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
  // Everything else is dimmed: the panel is all a tap can reach.
  Shape(screenUi, sp, "box", 0, 0, static_cast<float>(width), static_cast<float>(height), Color{0, 0, 0, 0.55f});
  const float pw = 440.0f * s, ph = 470.0f * s;
  Box panel{cx - pw, cy - ph, cx + pw, cy + ph};
  Shape(screenUi, sp, "panel", panel.x0, panel.y0, panel.x1, panel.y1, Color{0.1f, 0.08f, 0.15f, 0.97f});
  Text(screenUi, sp, "SETTINGS", 64.0f * s, panel.x0, panel.y1 - 140.0f * s, panel.x1, panel.y1 - 30.0f * s,
       engine::Label::Align::Center, Color{1, 1, 1, 1}, &panel);
  const float bw = 380.0f * s, bh = 80.0f * s;
  auto row = [&](int i, ViewButton id, const std::string& text, bool on) {
    const float y = panel.y1 - 260.0f * s - static_cast<float>(i) * 190.0f * s;
    ViewButtonBox(id, text, cx - bw, y - bh, cx + bw, y + bh, 46.0f * s,
                  on ? Color{0.25f, 0.55f, 0.4f, 1} : Color{0.35f, 0.33f, 0.4f, 1});
  };
  row(0, ViewButton::SettingsSound, o.soundOn ? "SOUND: ON" : "SOUND: OFF", o.soundOn);
  if (o.vibrationAvailable)
    row(1, ViewButton::SettingsVibration, o.vibrationOn ? "VIBRATION: ON" : "VIBRATION: OFF", o.vibrationOn);
  else
    row(1, ViewButton::SettingsVibration, "VIBRATION: NONE HERE", false);
  row(2, ViewButton::SettingsControls, o.joystickOn ? "STEER: TOUCH" : "STEER: ARROW KEYS", true);
  const float cw = 200.0f * s;
  ViewButtonBox(ViewButton::SettingsClose, "CLOSE", cx - cw, panel.y0 + 40.0f * s, cx + cw, panel.y0 + 200.0f * s,
                48.0f * s, Color{0.71f, 0.27f, 0.29f, 1});
}

}  // namespace view
