#include "app/Script.h"

#include <algorithm>

#include "engine/GameObject.h"
#include "engine/Joystick.h"

namespace app {

namespace {
template <class Step>
const Step* Due(const std::vector<Step>& steps, double now) {
  const Step* due = nullptr;
  for (const Step& s : steps)
    if (s.from <= now + 1e-9) due = &s;
  return due;
}
}  // namespace

void Script::Apply(engine::Scene& scene) {
  const double now = scene.time().frameTime();
  if (const StickStep* s = Due(stick_, now)) {
    // A hidden joystick cannot be touched.
    for (engine::Joystick* j : scene.FindComponents<engine::Joystick>())
      if (j->gameObject()->activeInHierarchy()) j->SetInput(s->value);
  }
  if (const KeyStep* k = Due(keys_, now)) {
    for (engine::Key key : held_)
      if (std::find(k->keys.begin(), k->keys.end(), key) == k->keys.end()) scene.input().SetKey(key, false);
    for (engine::Key key : k->keys) scene.input().SetKey(key, true);
    held_ = k->keys;
  }
}

}  // namespace app
