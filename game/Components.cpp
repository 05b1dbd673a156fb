/*
 * Makes the game's component classes known to the engine's global registry and names the few a
 * playable scene must contain. RegisterComponents passes each class as a template argument, so its
 * header has to be included here. RequiredComponents gives type names that a caller can pass to
 * SceneLoader::RequireComplete, as the scene fuzz target does after registering.
 */
#include "game/Components.h"

#include "engine/ComponentRegistry.h"
#include "game/camera/CameraManager.h"
#include "game/camera/HomeNavigator.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/ExperienceManager.h"
#include "game/economy/UpgradeManager.h"
#include "game/economy/UpgradesSO.h"
#include "game/humans/Catchable.h"
#include "game/humans/EnemyController.h"
#include "game/humans/PatrolPoint.h"
#include "game/levels/Level.h"
#include "game/levels/LevelManager.h"
#include "game/player/Base.h"
#include "game/player/Controller.h"
#include "game/player/Death.h"
#include "game/player/DeathArm.h"
#include "game/player/InputManager.h"
#include "game/services/AdManager.h"
#include "game/services/AppServicesManager.h"
#include "game/services/AttributionManager.h"
#include "game/services/SocialManager.h"
#include "game/ui/Billboard.h"
#include "game/ui/CatchableUI.h"
#include "game/ui/DeathRing.h"
#include "game/ui/FillProgress.h"
#include "game/ui/InGameView.h"
#include "game/ui/UpgradeMenuInfo.h"
#include "game/ui/UpgradeView.h"
#include "game/ui/ViewController.h"
#include "game/ui/ViewManager.h"

namespace game {

void RegisterComponents() {
  // A reference, so that the registrations land in the shared registry itself. The scene fuzz
  // target guards this call with a static, running it once per process.
  auto& r = engine::ComponentRegistry::Global();
  r.Register<AdManager>();
  r.Register<AppServicesManager>();
  r.Register<AttributionManager>();
  r.Register<Base>();
  r.Register<Billboard>();
  r.Register<CameraManager>();
  r.Register<Catchable>();
  r.Register<CatchableUI>();
  r.Register<Controller>();
  r.Register<CurrencyManager>();
  r.Register<Death>();
  r.Register<EnemyController>();
  r.Register<DeathArm>();
  r.Register<DeathRing>();
  r.Register<ExperienceManager>();
  r.Register<FillProgress>();
  r.Register<HomeNavigator>();
  r.Register<InGameView>();
  r.Register<InputManager>();
  r.Register<Level>();
  r.Register<LevelManager>();
  r.Register<PatrolPoint>();
  r.Register<SocialManager>();
  r.Register<UpgradeManager>();
  r.Register<UpgradeMenuInfo>();
  r.Register<UpgradeView>();
  r.Register<UpgradesSO>();
  r.Register<ViewController>();
  r.Register<ViewManager>();
}

// The names come from each class's StaticTypeName() instead of literals, so they cannot drift from
// what the classes report. Each class listed is also registered above; keep it so when adding one,
// and expect scene files lacking the new component to be refused wherever completeness is
// required.
std::vector<std::string> RequiredComponents() {
  return {Controller::StaticTypeName(),   Death::StaticTypeName(),         Base::StaticTypeName(),
          LevelManager::StaticTypeName(), UpgradeManager::StaticTypeName(), ViewController::StaticTypeName(),
          ViewManager::StaticTypeName()};
}

}  // namespace game
