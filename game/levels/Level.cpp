/*
 * Runs a gate's locked notice and the two ways it opens. UnlockLevel opens it in one go, with no
 * swing and no event, when the reaper's level suffices. NewLevel tests no level: it frees the
 * collider and starts a routine that turns the doors and then raises onDoorOpen.
 */
#include "game/levels/Level.h"

#include "engine/Log.h"
#include "engine/Scene.h"
#include "engine/Text.h"

namespace game {

using engine::Quat;

namespace {
// Local rotations, so the doors open relative to their parents whatever way the gate faces.
const Quat kLeftOpen = Quat::Euler(0.0f, 90.0f, 0.0f);
const Quat kRightOpen = Quat::Euler(0.0f, -90.0f, 0.0f);
}  // namespace

void Level::Fields(engine::FieldVisitor& v) {
  v("nextReqExp", nextReqExp);
  v("levelRequired", levelRequired, engine::kRequired);
  v("level", level);
  v("boxCollider", boxCollider, engine::kRequired);
  v("leftDoor", leftDoor, engine::kRequired);
  v("rightDoor", rightDoor, engine::kRequired);
}

void Level::Start() {
  if (leftDoor) {
    engine::Transform& t = leftDoor->transform();
    SR_LOG(scene().log(), "left door", t.eulerAngles(), " ", t.localEulerAngles(), " ", gameObject()->name());
  }
}

void Level::CheckLevel(int reaperLevel) {
  if (reaperLevel < level) StartRoutine(LevelLocked());
}

engine::Routine Level::LevelLocked() {
  // Each bump runs its own notice; the first to end hides it.
  if (levelRequired) levelRequired->gameObject()->SetActive(true);
  co_await engine::WaitSeconds{kNoticeSeconds};
  if (levelRequired) levelRequired->gameObject()->SetActive(false);
}

// The reverse of CheckLevel's test: a gate of level 2 opens for a reaper of level 2, and shows its
// notice to one of level 1.
void Level::UnlockLevel(int reaperLevel) {
  if (reaperLevel < level) return;
  if (boxCollider) boxCollider->SetEnabled(false);
  if (leftDoor) leftDoor->transform().SetLocalRotation(kLeftOpen);
  if (rightDoor) rightDoor->transform().SetLocalRotation(kRightOpen);
}

void Level::NewLevel() {
  StartRoutine(OpenDoor(1.0f));
  // The way is free at once; the doors follow after their delay.
  if (boxCollider) boxCollider->SetEnabled(false);
}

engine::Routine Level::OpenDoor(float time) {
  engine::Scene& s = scene();
  float timer = 0.0f;
  co_await engine::WaitSeconds{kDoorDelay};
  // With a time of 1, the pass at timer 0.5 brings a door from 40 degrees short to 20 short; the
  // first pass, at 0, moves nothing. A time of 0 skips the loop, so it is never divided by.
  while (timer < time) {
    // Each pass closes a growing share of what is left: the swing eases out.
    float k = engine::Clamp01(timer / time);
    if (leftDoor) {
      engine::Transform& l = leftDoor->transform();
      l.SetLocalRotation(engine::Nlerp(Quat::Euler(l.localEulerAngles()), kLeftOpen, k));
    }
    if (rightDoor) {
      engine::Transform& r = rightDoor->transform();
      r.SetLocalRotation(engine::Nlerp(Quat::Euler(r.localEulerAngles()), kRightOpen, k));
    }
    timer += s.time().fixedDeltaTime();
    SR_LOG(s.log(), "time: ", timer);
    co_await engine::WaitFixedStep{};
  }
  SR_LOG(s.log(), "ondooropen");
  onDoorOpen.Raise();
}

}  // namespace game
