/*
 * Wires game events to the HUD and moves between the HUD and the upgrade menu. Start finds the
 * HUD, shows the starting screen, subscribes the handlers and then runs the four refresh handlers
 * once, so the labels are filled before the first event. Those handlers take no arguments and read
 * the current figures from the game objects, which lets one handler serve several events. Each
 * checks the pointers it uses, so a missing object costs only its own part of the display.
 */
#include "game/ui/ViewManager.h"

#include "engine/Scene.h"
#include "game/economy/CurrencyManager.h"
#include "game/economy/ExperienceManager.h"
#include "game/levels/LevelManager.h"
#include "game/player/Base.h"
#include "game/player/Death.h"
#include "game/ui/InGameView.h"
#include "game/ui/UpgradeView.h"
#include "game/ui/ViewController.h"

namespace game {

void ViewManager::Fields(engine::FieldVisitor& v) {
  v("viewController", viewController, engine::kRequired);
  v("inGameView", inGameView, engine::kRequired);
  v("upgradeView", upgradeView, engine::kRequired);
  v("currencyManager", currencyManager, engine::kRequired);
  v("experienceManager", experienceManager, engine::kRequired);
  v("soulHouse", soulHouse);
  v("death", death, engine::kRequired);
}


void ViewManager::Start() {
  if (!viewController) return;
  // This replaces the value bound in Fields, and becomes null if the controller lists no such
  // screen.
  inGameView = viewController->GetView<InGameView>();
  viewController->ShowStartingView();
  if (inGameView) {
    inGameView->onClick.Subscribe(this, &ViewManager::ShowUpgradeMenu);
    if (death) death->onFullCapacity.Subscribe(this, &ViewManager::CapacityExceedHandler);
  }
  if (upgradeView) upgradeView->onExitEvent.Subscribe(this, &ViewManager::ExitHandler);
  // The upgrade component subscribed at its creation, so the capacity shown
  // here after a purchase is already the new one.
  if (upgradeView) upgradeView->onCapacityUpgEvent.Subscribe(this, &ViewManager::CapacityChangeHandler);
  if (currencyManager) currencyManager->OnCurrencyChangedEvent.Subscribe(this, &ViewManager::CurrencyChangedHandler);
  if (death) {
    death->OnCatchEvent.Subscribe(this, &ViewManager::CapacityChangeHandler);
    death->onDeliverEvent.Subscribe(this, &ViewManager::CapacityChangeHandler);
    // A catch changes both capacity and experience, hence two handlers; a delivery refreshes the
    // capacity alone.
    death->OnCatchEvent.Subscribe(this, &ViewManager::ExperienceChangeHandler);
    death->OnLevelUp.Subscribe(this, &ViewManager::LevelChangeHandler);
    // The experience target depends on the level, so a level-up must redraw the experience as well
    // as the level.
    death->OnLevelUp.Subscribe(this, &ViewManager::ExperienceChangeHandler);
  }
  ExperienceChangeHandler();
  CapacityChangeHandler();
  CurrencyChangedHandler();
  LevelChangeHandler();
}

void ViewManager::ShowUpgradeMenu() {
  // A null upgradeView changes nothing, since Show returns before it hides the current screen.
  if (viewController) viewController->Show(upgradeView, true);
}

void ViewManager::ExitHandler() {
  if (viewController) viewController->Show(inGameView, true);
}

void ViewManager::CapacityExceedHandler() {
  if (inGameView) inGameView->NoCapUI();
}

void ViewManager::CapacityChangeHandler() {
  if (inGameView && death) inGameView->SetCapacity(death->GetCapacity(), death->GetMaxCapacity());
}

void ViewManager::CurrencyChangedHandler() {
  if (inGameView && currencyManager) inGameView->SetSouls(currencyManager->GetCurrency());
}

void ViewManager::ExperienceChangeHandler() {
  if (!inGameView || !experienceManager || !death) return;
  // The same figure the level-up test compares with.
  const float target = ExperienceManager::NextLevelExp(LevelManager::instance, death->GetLevel())
                           .value_or(experienceManager->GetReqExp());
  // The target is NextLevelExp's figure for the current level, or GetReqExp's when that gives no
  // value.
  inGameView->SetExperience(experienceManager->GetExp(), target);
}

void ViewManager::LevelChangeHandler() {
  if (inGameView && death) inGameView->SetLevel(death->GetLevel());
}

}  // namespace game
