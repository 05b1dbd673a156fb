// Lifetime experience: loaded at creation, announced on every change and once
// at start, and stored after every change. Level-ups never consume it.
#pragma once

#include "engine/Component.h"
#include "engine/Event.h"

namespace game {

class ExperienceManager : public engine::Component {
  SR_COMPONENT(ExperienceManager)

 public:
  using ActionDelegate = engine::Event<>;
  ActionDelegate OnExpChangedEvent;

  void Fields(engine::FieldVisitor& v) override {
    v("experience", experience);
    v("reqExp", reqExp);
  }
  void Awake() override;
  void Start() override { OnExpChangedEvent.Raise(); }
  void Update() override;

  float GetExp() const { return experience; }
  float GetReqExp() const { return reqExp; }
  void AddExp(float amount);
  void SpendExp(float amount);

 private:
  void SaveExp();
  float experience = 0.0f;
  float reqExp = 500.0f;
};

}  // namespace game
