/*
 * Changes the balance first, then raises the event, then stores it, so a listener that calls
 * GetCurrency already reads the new amount.
 */
#include "game/economy/CurrencyManager.h"

#include "engine/Prefs.h"
#include "engine/Scene.h"
#include "game/economy/PrefsKeys.h"

namespace game {

void CurrencyManager::Awake() { currency = LoadOrInitFloat(scene().prefs(), keys::kCurrency, 0.0f); }

void CurrencyManager::Update() {
  // Debug shortcut: each press of C adds 1000.
  if (scene().input().GetKeyDown(engine::Key::C)) AddCurrency(1000.0f);
}

void CurrencyManager::AddCurrency(float amount) {
  currency += amount;
  OnCurrencyChangedEvent.Raise();
  SaveCurrency();
}

void CurrencyManager::SpendCurrency(float amount) {
  // There is no floor: spending 80 from a balance of 50 leaves -30.
  currency -= amount;
  OnCurrencyChangedEvent.Raise();
  SaveCurrency();
}

void CurrencyManager::SaveCurrency() { scene().prefs().SetFloat(keys::kCurrency, currency); }

}  // namespace game
