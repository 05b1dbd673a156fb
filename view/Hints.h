// First-time hints, each shown once per player: a hand that drags until the
// player first steers; the first time the load is full, the pointer home
// pulses and says where to go until the souls are delivered; the first time
// an upgrade is affordable, the UPGRADE button pulses until the menu opens.
// It reads the scene and writes only the player's settings store.
#pragma once

#include "engine/Object.h"
#include "view/PlayerSettings.h"
#include "view/Renderer.h"

namespace engine {
class Scene;
}
namespace game {
class Death;
class HomeNavigator;
class InGameView;
class UpgradeView;
}  // namespace game

namespace view {

class Hints {
 public:
  explicit Hints(PlayerSettings& settings) : settings_(settings) {}

  // Once per drawn frame. `steered`: the player moved the reaper since the last
  // call. `enabled`: false while the game plays itself, when no hint shows or
  // counts as seen.
  void Observe(engine::Scene& scene, bool steered, bool enabled);
  void Fill(Overlay* o) const;

  bool dragShown() const { return drag_; }
  bool homeShown() const { return home_; }
  bool upgradeShown() const { return upgrade_; }

 private:
  void Find(engine::Scene& scene);

  PlayerSettings& settings_;
  const engine::Scene* scene_ = nullptr;
  engine::WeakRef<const game::Death> death_;
  engine::WeakRef<const game::HomeNavigator> homePointer_;
  engine::WeakRef<const game::InGameView> hud_;
  engine::WeakRef<const game::UpgradeView> menu_;
  bool drag_ = false, home_ = false, upgrade_ = false;
  int deliveries_ = -1;
  float delivered_ = 0.0f;
};

}  // namespace view
