// The screen's canvases: the HUD, the upgrade menu and the notices, laid out
// inside the safe area and scaled from their reference size.
#include <algorithm>

#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "view/RendererImpl.h"

namespace view {

void Renderer::Impl::CollectScreenCanvases(bool draw) {
  screenUi.clear();
  owner.buttons_.clear();
  for (engine::Canvas* canvas : parts.canvases) {
    if (canvas->worldSpace) continue;
    engine::GameObject* go = canvas->gameObject();
    Space sp;
    // Inside the safe area, scaled so the reference layout fits it in both
    // directions; a screen wider than tall turns the reference on its side, so
    // a phone held sideways shows the same sizes as held upright.
    const Rect& m = owner.safe_;
    Box root{m.x0, m.y1, static_cast<float>(width) - m.x1, static_cast<float>(height) - m.y0};
    const float w = std::max(1.0f, root.x1 - root.x0), h = std::max(1.0f, root.y1 - root.y0);
    const float refW = landscape ? canvas->referenceHeight : canvas->referenceWidth;
    const float refH = landscape ? canvas->referenceWidth : canvas->referenceHeight;
    float scale = std::min(w / refW, h / refH);
    owner.uiScale_ = scale;
    if (!draw) continue;
    Box none{0, 0, 0, 0};
    for (engine::Transform* c : go->transform().children())
      Node(c->gameObject(), root, none, sp, scale, 1.0f, screenUi);
  }
}

}  // namespace view
