// A gate into a walled area: blocks the entrance until the reaper's level
// reaches it, shows a notice when bumped while locked, and swings its doors.
#pragma once

#include "engine/Collider.h"
#include "engine/Component.h"
#include "engine/Event.h"
#include "engine/Image.h"

namespace game {

class Level final : public engine::Component {
  SR_COMPONENT(Level)

 public:
  using UnlockDelegate = engine::Event<>;
  using DoorDelegate = engine::Event<>;

  // Lifetime experience needed to leave the level equal to this gate's place in the list.
  float nextReqExp = 100.0f;
  engine::Image* levelRequired = nullptr;
  int level = 1;
  UnlockDelegate onUnlock;
  engine::Collider* boxCollider = nullptr;
  engine::GameObject* leftDoor = nullptr;
  engine::GameObject* rightDoor = nullptr;
  DoorDelegate onDoorOpen;

  void Fields(engine::FieldVisitor& v) override;
  // The reaper finds the gate through the collider it bumps into.
  std::string Validate() const override {
    return boxCollider && boxCollider->gameObject() != gameObject() ? "boxCollider: must be on the gate's own object"
                                                                    : "";
  }
  void Start() override;

  void CheckLevel(int reaperLevel);
  void UnlockLevel(int reaperLevel);
  void NewLevel();
  float GetNextReqExp() const { return nextReqExp; }
  int GetLevel() const { return level; }
  bool IsOpen() const { return boxCollider && !boxCollider->enabled(); }

  static constexpr float kNoticeSeconds = 3.0f;
  static constexpr float kDoorDelay = 2.0f;

 private:
  engine::Routine LevelLocked();
  engine::Routine OpenDoor(float time);
};

}  // namespace game
