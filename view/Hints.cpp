/*
 * Decides which first-time hints show and passes them to the renderer's overlay. Observe refreshes
 * the weak references through Find, compares the delivery counters with the last call's, and moves
 * each hint from unseen to shown to seen, storing that last step through PlayerSettings. Fill only
 * copies the outcome, so Observe has to run first in a frame.
 */
#include "view/Hints.h"

#include "engine/Button.h"
#include "engine/GameObject.h"
#include "engine/Label.h"
#include "engine/Scene.h"
#include "game/camera/HomeNavigator.h"
#include "game/player/Death.h"
#include "game/ui/InGameView.h"
#include "game/ui/UpgradeView.h"
#include "game/ui/ViewController.h"

namespace view {

using Hint = PlayerSettings::Hint;

void Hints::Find(engine::Scene& scene) {
  // The search is skipped only while the scene is the same and all four objects still exist; a
  // missing one is looked for again on the next call.
  if (scene_ == &scene && death_ && homePointer_ && hud_ && menu_) return;
  scene_ = &scene;
  death_ = scene.FindComponent<game::Death>();
  homePointer_ = scene.FindComponent<game::HomeNavigator>();
  hud_ = scene.FindComponent<game::InGameView>();
  menu_ = scene.FindComponent<game::UpgradeView>();
}

void Hints::Observe(engine::Scene& scene, bool steered, bool enabled) {
  Find(scene);
  const game::Death* death = death_.get();
  const game::UpgradeView* menu = menu_.get();
  // A delivery counts when both counters rose since the last call; deliveries_ starts at -1, so
  // the first call only records.
  const bool delivered = death && deliveries_ >= 0 && death->deliveryCount() > deliveries_ &&
                         death->soulsDelivered() > delivered_;
  if (death) {
    // Recorded even while hints are disabled, so a delivery made then is not credited to the
    // player later.
    deliveries_ = death->deliveryCount();
    delivered_ = death->soulsDelivered();
  }
  if (!enabled) {
    drag_ = home_ = upgrade_ = false;
    return;
  }

  if (steered) settings_.MarkSeen(Hint::Drag);
  drag_ = !settings_.Seen(Hint::Drag);

  if (home_ && delivered) settings_.MarkSeen(Hint::Home);
  const bool full = death && death->GetMaxCapacity() > 0.0f && death->GetCapacity() >= death->GetMaxCapacity();
  // Once shown, the hint stays on though the load is no longer full, until a delivery marks it
  // seen.
  if (!settings_.Seen(Hint::Home) && (home_ || full)) home_ = true;
  if (settings_.Seen(Hint::Home)) home_ = false;

  const game::View* current = game::ViewController::instance ? game::ViewController::instance->current() : nullptr;
  if (upgrade_ && menu && current == menu) settings_.MarkSeen(Hint::Upgrade);
  bool affordable = false;
  for (auto t : {game::UpgradeView::Track::Capacity, game::UpgradeView::Track::Movement,
                 game::UpgradeView::Track::Radius, game::UpgradeView::Track::CatchingSpeed,
                 game::UpgradeView::Track::Rope})
    if (const engine::Button* b = menu ? menu->button(t) : nullptr) affordable = affordable || b->interactable;
  if (!settings_.Seen(Hint::Upgrade) && (upgrade_ || affordable)) upgrade_ = true;
  if (settings_.Seen(Hint::Upgrade)) upgrade_ = false;
}

void Hints::Fill(Overlay* o) const {
  o->dragHint = drag_;
  if (home_) {
    if (const game::HomeNavigator* nav = homePointer_.get(); nav && nav->gameObject()->activeInHierarchy()) {
      o->pulseWorld = nav->gameObject();
      o->pulseWorldText = "SOUL HOUSE";
      // Just above the distance it already shows.
      engine::Vec3 at = nav->distanceText ? nav->distanceText->transform().position() : nav->transform().position();
      o->pulseWorldTextAt = at + engine::Vec3{0, 0.9f, 0};
    }
  }
  if (upgrade_)
    if (const game::InGameView* hud = hud_.get()) o->pulseButton = hud->upgradeButtonControl();
}

}  // namespace view
