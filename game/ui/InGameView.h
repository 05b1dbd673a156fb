// The heads-up display: experience toward the next level, level, balance and
// load, the button that opens the upgrade menu, and the no-capacity notice.
#pragma once

#include "engine/Button.h"
#include "engine/Event.h"
#include "engine/Label.h"
#include "game/ui/View.h"

namespace game {

class InGameView final : public View {
  SR_COMPONENT(InGameView)

 public:
  using OnClickDelegate = engine::Event<>;
  OnClickDelegate onClick;

  void Fields(engine::FieldVisitor& v) override;
  void Initialize() override {}
  void Start() override;

  void SetExperience(float currExperience, float reqExp);
  void SetLevel(int level);
  void SetSouls(float souls);
  void SetCapacity(float remainingCapacity, float totalCapacity);
  // Shows the notice for 3 s; a notice already up is neither restarted nor prolonged.
  void NoCapUI();

  engine::Label* experienceLabel() const { return experience; }
  engine::Label* levelLabel() const { return level; }
  engine::Label* soulsLabel() const { return souls; }
  engine::Label* capacityLabel() const { return capacity; }
  engine::GameObject* noCapacityNotice() const { return noCapacity; }
  engine::Button* upgradeButtonControl() const { return upgradeButton; }
  // Opens the player's settings, which belong to the view; may be absent.
  engine::Button* settingsButtonControl() const { return settingsButton; }

  static constexpr float kNoticeSeconds = 3.0f;

 private:
  void OnClickHandler() { onClick.Raise(); }
  engine::Routine NoCapacityCoroutine();

  engine::Label* experience = nullptr;
  engine::Label* level = nullptr;
  engine::Label* souls = nullptr;
  engine::Label* capacity = nullptr;
  engine::Button* upgradeButton = nullptr;
  engine::GameObject* noCapacity = nullptr;
  engine::Button* settingsButton = nullptr;
};

}  // namespace game
