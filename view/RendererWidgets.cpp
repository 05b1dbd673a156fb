// Widgets in the world: catch bars above heads, the range ring at the reaper's
// feet, the distance label of the home pointer. Drawn in one batch, over walls.
#include "engine/Canvas.h"
#include "engine/GameObject.h"
#include "engine/Scene.h"
#include "view/RendererImpl.h"

namespace view {

void Renderer::Impl::CollectWorldWidgets() {
  worldUi.clear();
  owner.barsDrawn_ = 0;
  for (engine::Canvas* canvas : parts.canvases) {
    if (!canvas->worldSpace) continue;
    engine::GameObject* go = canvas->gameObject();
    Space sp;
    sp.world = true;
    engine::Transform& t = go->transform();
    sp.canvas = Mat4::TRS(t.position(), t.rotation(), engine::Vec3::One());
    sp.unit = canvas->worldScale;
    Box root{0, 0, 0, 0};
    for (engine::Transform* c : go->transform().children())
      Node(c->gameObject(), root, root, sp, 1.0f, 1.0f, worldUi);
  }
}

}  // namespace view
