// The spendable balance: loaded at creation, announced on every change and
// once at start, and stored after every change.
#pragma once

#include "engine/Component.h"
#include "engine/Event.h"

namespace game {

class CurrencyManager final : public engine::Component {
  SR_COMPONENT(CurrencyManager)

 public:
  using ActionDelegate = engine::Event<>;
  ActionDelegate OnCurrencyChangedEvent;

  void Fields(engine::FieldVisitor& v) override { v("currency", currency); }
  void Awake() override;
  void Start() override { OnCurrencyChangedEvent.Raise(); }
  void Update() override;

  float GetCurrency() const { return currency; }
  void AddCurrency(float amount);
  // Never refuses: the menu only offers what the balance covers.
  void SpendCurrency(float amount);

 private:
  void SaveCurrency();
  float currency = 0.0f;
};

}  // namespace game
