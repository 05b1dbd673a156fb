#include "game/Components.h"

#include "engine/ComponentRegistry.h"
#include "game/camera/CameraManager.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/ExperienceManager.h"
#include "game/humans/Catchable.h"
#include "game/player/Base.h"
#include "game/player/Controller.h"
#include "game/player/Death.h"
#include "game/player/DeathArm.h"
#include "game/player/InputManager.h"
#include "game/ui/Billboard.h"
#include "game/ui/CatchableUI.h"
#include "game/ui/DeathRing.h"
#include "game/ui/FillProgress.h"

namespace game {

void RegisterComponents() {
  auto& r = engine::ComponentRegistry::Global();
  r.Register<Base>();
  r.Register<Billboard>();
  r.Register<CameraManager>();
  r.Register<Catchable>();
  r.Register<CatchableUI>();
  r.Register<Controller>();
  r.Register<CurrencyManager>();
  r.Register<Death>();
  r.Register<DeathArm>();
  r.Register<DeathRing>();
  r.Register<ExperienceManager>();
  r.Register<FillProgress>();
  r.Register<InputManager>();
}

}  // namespace game
