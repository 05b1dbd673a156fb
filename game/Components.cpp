#include "game/Components.h"

#include "engine/ComponentRegistry.h"
#include "game/camera/CameraManager.h"
#include "game/player/Controller.h"
#include "game/player/InputManager.h"

namespace game {

void RegisterComponents() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<CameraManager>();
  r.Register<Controller>();
  r.Register<InputManager>();
}

}  // namespace game
