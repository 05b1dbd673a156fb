// Connects the game to its screens: shows the HUD, switches to and from the
// upgrade menu, and keeps the HUD's labels and notice up to date.
#pragma once

#include "engine/Component.h"

namespace game {

class Base;
class CurrencyManager;
class Death;
class ExperienceManager;
class InGameView;
class UpgradeView;
class ViewController;

class ViewManager final : public engine::Component {
  SR_COMPONENT(ViewManager)

 public:
  void Fields(engine::FieldVisitor& v) override;
  void Start() override;

 private:
  void ShowUpgradeMenu();
  void ExitHandler();
  void CapacityExceedHandler();
  void CapacityChangeHandler();
  void CurrencyChangedHandler();
  void ExperienceChangeHandler();
  void LevelChangeHandler();

  ViewController* viewController = nullptr;
  InGameView* inGameView = nullptr;
  UpgradeView* upgradeView = nullptr;
  CurrencyManager* currencyManager = nullptr;
  ExperienceManager* experienceManager = nullptr;
  Base* soulHouse = nullptr;
  Death* death = nullptr;
};

}  // namespace game
