// Lifetime experience: loaded at creation, announced on every change and once
// at start, and stored after every change. Level-ups never consume it.
#pragma once

#include <optional>

#include "engine/Component.h"
#include "engine/Event.h"

namespace game {

class LevelManager;

class ExperienceManager final : public engine::Component {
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

  // Past the last gate, each further level needs this much more experience.
  static constexpr float kPastLastGateStep = 50000.0f;
  // The lifetime experience that takes the reaper past `level`: the current
  // gate's requirement; from the last gate's level on, that requirement plus
  // kPastLastGateStep for each level reached past the last gate. Both the
  // level-up test and the HUD's target read it, so they cannot disagree.
  // Empty when there is no gate.
  static std::optional<float> NextLevelExp(const LevelManager* levels, int level);
  void AddExp(float amount);
  void SpendExp(float amount);

 private:
  void SaveExp();
  float experience = 0.0f;
  float reqExp = 500.0f;
};

}  // namespace game
