#include "game/camera/HomeNavigator.h"

#include "engine/Scene.h"
#include "engine/Smooth.h"
#include "engine/Text.h"
#include "game/levels/LevelManager.h"

namespace game {

using engine::Vec3;

void HomeNavigator::Fields(engine::FieldVisitor& v) {
  v("distanceText", distanceText, engine::kRequired);
  v("player", player, engine::kRequired);
}

void HomeNavigator::Start() { StartRoutine(AfterEachStep()); }

// Like the camera, the pointer moves right after the step's simulation, so it
// sits where the reaper is now rather than a step behind.
engine::Routine HomeNavigator::AfterEachStep() {
  for (;;) {
    co_await engine::WaitFixedStep{};
    if (gameObject()->activeInHierarchy()) Step();
  }
}

void HomeNavigator::Step() {
  LevelManager* lm = LevelManager::instance;
  engine::Transform* house = lm ? lm->GetSoulHouse() : nullptr;
  if (!player || !house) return;
  engine::Transform& t = transform();
  Vec3 here = t.position();
  Vec3 p0{player->position().x, here.y, player->position().z};
  t.SetPosition(p0);
  Vec3 housePos = house->position();
  Vec3 aim{housePos.x, 0.0f, housePos.z};
  // Only the rate carries history: the step starts again from the pointer.
  Vec3 p = engine::SmoothDamp(p0, aim, velocity, kSmoothTime, scene().time().deltaTime());
  if (p != p0) t.LookAt(p, t.up());
  float d = engine::Distance(t.position(), housePos);
  if (distanceText) distanceText->text = engine::FormatInt(engine::RoundToIntHalfEven(d)) + "M";
}

}  // namespace game
