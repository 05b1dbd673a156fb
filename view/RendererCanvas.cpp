// Shapes and text on a canvas, and the layout of a canvas's rectangles: the
// same code for widgets in the world and for the screen.
#include <algorithm>
#include <cmath>

#include "engine/Button.h"
#include "engine/GameObject.h"
#include "engine/Image.h"
#include "engine/Label.h"
#include "engine/RectTransform.h"
#include "view/RendererImpl.h"

namespace view {

using engine::Color;
using engine::Vec3;

// A point of canvas space (y up) into clip space.
void Renderer::Impl::ToClip(const Space& sp, float x, float y, float out[4]) const {
  if (!sp.world) {
    out[0] = 2.0f * x / static_cast<float>(width) - 1.0f;
    out[1] = 2.0f * y / static_cast<float>(height) - 1.0f;
    out[2] = 0.0f;
    out[3] = 1.0f;
    return;
  }
  Vec3 w = sp.canvas.Point(Vec3{x * sp.unit, y * sp.unit, 0.0f});
  viewProj.Clip(w, out);
}

void Renderer::Impl::Quad(std::vector<UiVertex>& out, const Space& sp, float x0, float y0, float x1, float y1,
                          float u0, float v0, float u1, float v1, Color c, float mode, float hw, float hh,
                          float radius) {
  float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  float uvs[4][2] = {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}};
  int idx[6] = {0, 1, 2, 0, 2, 3};
  for (int i : idx) {
    UiVertex v;
    ToClip(sp, corners[i][0], corners[i][1], v.clip);
    v.u = uvs[i][0];
    v.v = uvs[i][1];
    v.color[0] = c.r, v.color[1] = c.g, v.color[2] = c.b, v.color[3] = c.a;
    v.shape[0] = mode, v.shape[1] = hw, v.shape[2] = hh, v.shape[3] = radius;
    out.push_back(v);
  }
  if (stats) ++stats->uiQuads;
}

// A shape by its sprite name, filling the rectangle (canvas units, y up).
void Renderer::Impl::Shape(std::vector<UiVertex>& out, const Space& sp, const std::string& sprite, float x0,
                           float y0, float x1, float y1, Color c) {
  float hw = (x1 - x0) * 0.5f, hh = (y1 - y0) * 0.5f;
  if (hw <= 0.0f || hh <= 0.0f) return;
  float m = std::min(hw, hh);
  if (sprite == "ring")
    Quad(out, sp, x0, y0, x1, y1, -hw, -hh, hw, hh, c, 2, m, m, m * 0.14f);
  else if (sprite == "round")
    Quad(out, sp, x0, y0, x1, y1, -hw, -hh, hw, hh, c, 3, m, m, 0);
  else if (sprite == "panel" || sprite == "button" || sprite == "bar")
    Quad(out, sp, x0, y0, x1, y1, -hw, -hh, hw, hh, c, 1, hw, hh,
         std::min(m, sprite == "bar" ? m : (sprite == "panel" ? 28.0f : 36.0f) * (sp.world ? 1.0f : owner.uiScale_)));
  else
    Quad(out, sp, x0, y0, x1, y1, -hw, -hh, hw, hh, c, 4, hw, hh, 0);
}

engine::Vec2 Renderer::Impl::ToScreen(const Space& sp, float x, float y) const {
  float c[4];
  ToClip(sp, x, y, c);
  const float w = c[3] != 0.0f ? c[3] : 1.0f;
  return {(c[0] / w * 0.5f + 0.5f) * static_cast<float>(width), (0.5f - c[1] / w * 0.5f) * static_cast<float>(height)};
}

void Renderer::Impl::Text(std::vector<UiVertex>& out, const Space& sp, const std::string& text, float px,
                          float x0, float y0, float x1, float y1, engine::Label::Align align, Color c,
                          const Box* within) {
  if (text.empty() || px <= 0.0f) return;
  glyphs.clear();
  float w = atlas.Layout(text, px, &glyphs);
  float left = align == engine::Label::Align::Left    ? x0
               : align == engine::Label::Align::Right ? x1 - w
                                                      : (x0 + x1 - w) * 0.5f;
  float baseline = (y0 + y1) * 0.5f + atlas.LineHeight(px) * 0.5f - atlas.Ascent(px);
  float inkX0 = 1e30f, inkY0 = 1e30f, inkX1 = -1e30f, inkY1 = -1e30f;
  for (const TextAtlas::Quad& g : glyphs) {
    Quad(out, sp, left + g.x0, baseline - g.y1, left + g.x1, baseline - g.y0, g.u0, g.v1, g.u1, g.v0, c, 0, 0, 0, 0);
    if (g.x1 <= g.x0) continue;  // a space
    inkX0 = std::min(inkX0, left + g.x0), inkX1 = std::max(inkX1, left + g.x1);
    inkY0 = std::min(inkY0, baseline - g.y1), inkY1 = std::max(inkY1, baseline - g.y0);
  }
  if (inkX1 < inkX0) return;

  // Where a person sees it: the box its letters cover on screen, and their size.
  DrawnText d;
  d.text = text;
  d.world = sp.world;
  auto rect = [&](float ax0, float ay0, float ax1, float ay1) {
    engine::Vec2 p[4] = {ToScreen(sp, ax0, ay0), ToScreen(sp, ax1, ay0), ToScreen(sp, ax1, ay1), ToScreen(sp, ax0, ay1)};
    Rect r{p[0].x, p[0].y, p[0].x, p[0].y};
    for (const engine::Vec2& q : p) {
      r.x0 = std::min(r.x0, q.x), r.y0 = std::min(r.y0, q.y);
      r.x1 = std::max(r.x1, q.x), r.y1 = std::max(r.y1, q.y);
    }
    return r;
  };
  d.rect = rect(inkX0, inkY0, inkX1, inkY1);
  d.within = within ? rect(within->x0, within->y0, within->x1, within->y1) : rect(x0, y0, x1, y1);
  d.px = (ToScreen(sp, left, baseline) - ToScreen(sp, left, baseline + px)).Magnitude();
  owner.texts_.push_back(std::move(d));
}

Renderer::Impl::Box Renderer::Impl::Layout(const engine::RectTransform* rt, const Box& parent, float scale) const {
  if (!rt) return parent;
  float pw = parent.x1 - parent.x0, ph = parent.y1 - parent.y0;
  float ax0 = parent.x0 + rt->anchorMin.x * pw, ay0 = parent.y0 + rt->anchorMin.y * ph;
  float ax1 = parent.x0 + rt->anchorMax.x * pw, ay1 = parent.y0 + rt->anchorMax.y * ph;
  float sx = rt->size.x * scale, sy = rt->size.y * scale;
  float px = rt->anchoredPosition.x * scale, py = rt->anchoredPosition.y * scale;
  return {ax0 + px - sx * rt->pivot.x, ay0 + py - sy * rt->pivot.y, ax1 + px + sx * (1.0f - rt->pivot.x),
          ay1 + py + sy * (1.0f - rt->pivot.y)};
}

void Renderer::Impl::Node(engine::GameObject* go, const Box& parent, const Box& panel, const Space& sp, float scale,
                          float dim, std::vector<UiVertex>& out) {
  if (!go->activeSelf()) return;
  Box box = Layout(go->GetComponent<engine::RectTransform>(), parent, scale);
  if (auto* b = go->GetComponent<engine::Button>()) {
    // What cannot be pressed is plainly grey, whatever its colour.
    if (!b->interactable) dim = 0.0f;
    if (!sp.world) {
      // Screen pixels, y down, for hit testing.
      Rect r{box.x0, static_cast<float>(height) - box.y1, box.x1, static_cast<float>(height) - box.y0};
      owner.buttons_.push_back({r, b});
    }
    if (overlay && b == overlay->pulseButton && b->interactable) {
      // A button that wants to be noticed breathes and glows.
      const float beat = 0.5f + 0.5f * std::sin(overlay->clock * 6.0f);
      const float grow = 0.06f * beat * std::min(box.x1 - box.x0, box.y1 - box.y0);
      const float glow = grow + 10.0f * scale;
      Shape(out, sp, "button", box.x0 - glow, box.y0 - glow, box.x1 + glow, box.y1 + glow,
            Color{1.0f, 0.92f, 0.35f, 0.35f + 0.45f * beat});
      box = {box.x0 - grow, box.y0 - grow, box.x1 + grow, box.y1 + grow};
    }
  }
  auto tint = [dim](Color c) {
    if (dim < 1.0f) {
      float grey = (c.r + c.g + c.b) / 3.0f;
      c.r = grey + (c.r - grey) * dim;
      c.g = grey + (c.g - grey) * dim;
      c.b = grey + (c.b - grey) * dim;
      c.r *= 0.5f + 0.5f * dim, c.g *= 0.5f + 0.5f * dim, c.b *= 0.5f + 0.5f * dim;
    }
    return c;
  };
  const Box* within = &panel;
  Box own = panel;
  if (auto* img = go->GetComponent<engine::Image>()) {
    float x1 = box.x1;
    if (img->fill == engine::Image::Fill::Horizontal)
      x1 = box.x0 + (box.x1 - box.x0) * std::clamp(img->fillAmount, 0.0f, 1.0f);
    auto sat = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
    Color c{img->base.r * sat(img->color.r), img->base.g * sat(img->color.g), img->base.b * sat(img->color.b),
            img->base.a * sat(img->color.a)};
    if (x1 > box.x0) Shape(out, sp, img->sprite, box.x0, box.y0, x1, box.y1, tint(c));
    if (img->sprite == "bar" && img->fill == engine::Image::Fill::Horizontal && sp.world) ++owner.barsDrawn_;
    // What lies on a drawn panel must stay on it.
    own = box;
    within = &own;
  }
  if (auto* label = go->GetComponent<engine::Label>()) {
    const std::string* text = &label->text;
    if (overlay && label == overlay->countLabel && !sp.world) {
      if (!overlay->countText.empty()) text = &overlay->countText;
      balance = {true, box.x0, box.y0, box.x1, box.y1};
    }
    // A label on no panel must stay inside its own box.
    const bool onPanel = panel.x1 > panel.x0;
    Text(out, sp, *text, label->fontSize * scale, box.x0, box.y0, box.x1, box.y1, label->align, tint(label->color),
         go->GetComponent<engine::Image>() || onPanel ? within : nullptr);
  }
  for (engine::Transform* c : go->transform().children()) Node(c->gameObject(), box, own, sp, scale, dim, out);
}

void Renderer::Impl::Flush(std::vector<UiVertex>& v, bool depth) {
  if (v.empty()) return;
  if (depth) glEnable(GL_DEPTH_TEST); else glDisable(GL_DEPTH_TEST);
  glBindBuffer(GL_ARRAY_BUFFER, uiVbo);
  glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(v.size() * sizeof(UiVertex)), v.data(), GL_STREAM_DRAW);
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(v.size()));
  ++stats->drawCalls;
}

// Canvases are blended over the world, with the font atlas bound.
void Renderer::Impl::BeginUi() {
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(uiProgram);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, atlasTex);
  glUniform1i(uiAtlas, 0);
  glBindVertexArray(uiVao);
}

}  // namespace view

namespace view {

void Renderer::Impl::WorldText(const std::string& text, engine::Vec3 at, float px, Color c, bool backed) {
  Space sp;
  sp.world = true;
  // Turned like the camera, as the widgets that carry a billboard are.
  Mat4 rot;
  const engine::Vec3 axes[3] = {camRight, camUp, camForward};
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) rot.at(row, col) = (&axes[col].x)[row];
  rot.at(0, 3) = at.x, rot.at(1, 3) = at.y, rot.at(2, 3) = at.z;
  sp.canvas = rot;
  sp.unit = 0.01f;
  const float w = atlas.Measure(text, px);
  Box box{-w * 0.5f - 0.3f * px, -px * 0.7f, w * 0.5f + 0.3f * px, px * 0.7f};
  // A dark plate keeps it readable over grass, roofs and crowds alike.
  if (backed) Shape(worldUi, sp, "panel", box.x0, box.y0, box.x1, box.y1, Color{0.08f, 0.06f, 0.12f, 0.6f * c.a});
  Text(worldUi, sp, text, px, box.x0, box.y0, box.x1, box.y1, engine::Label::Align::Center, c, &box);
}

void Renderer::Impl::ViewButtonBox(ViewButton id, const std::string& text, float x0, float y0, float x1, float y1,
                                   float px, Color c) {
  Space sp;
  Shape(screenUi, sp, "button", x0, y0, x1, y1, c);
  Box b{x0, y0, x1, y1};
  Text(screenUi, sp, text, px, x0, y0, x1, y1, engine::Label::Align::Center, Color{1, 1, 1, 1}, &b);
  const float H = static_cast<float>(height);
  owner.viewButtons_.push_back({Rect{x0, H - y1, x1, H - y0}, id});
}

}  // namespace view
