#include "engine/Component.h"

#include "engine/GameObject.h"
#include "engine/Scene.h"

namespace engine {

RoutineHandle Component::StartRoutine(Routine routine) {
  return scene().scheduler().Start(std::move(routine), this);
}

void Component::StopRoutine(RoutineHandle handle) { scene().scheduler().Stop(handle); }

void Component::StopAllRoutines() { scene().scheduler().StopAll(this); }

bool Component::IsRunning(RoutineHandle handle) const { return scene().scheduler().IsRunning(handle); }

namespace {
Routine DelayedCall(std::function<void()> fn, float seconds) {
  co_await WaitSeconds{seconds};
  fn();
}
}  // namespace

void Component::SkipLateUpdateUntilChildrenChange() { scene().SkipLateUntilChildrenChange(this); }
void Component::SkipFixedUpdateUntilWoken() { scene().SkipFixedUntilWoken(this); }
void Component::WakeFixedUpdate() { scene().WakeFixed(this); }

void Component::Invoke(std::function<void()> fn, float seconds) { StartRoutine(DelayedCall(std::move(fn), seconds)); }

}  // namespace engine
