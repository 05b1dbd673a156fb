/*
 * Plays scripted stick, key and click steps into a session by its game time. Stick and key steps
 * hold until the next one is due, while clicks fire once each and leave a line when they fail.
 * `Apply` is meant to run before each frame and keeps its place between calls.
 */
#include "app/Script.h"

#include <algorithm>

#include "engine/Button.h"
#include "engine/GameObject.h"
#include "engine/Joystick.h"
#include "app/Session.h"
#include "engine/Log.h"

namespace app {

namespace {
// Returns the last listed step already due, or null before the first, so steps must be in time
// order: with steps at 0, 2 and 5, time 3 gives the one at 2. The small margin absorbs rounding in
// the summed time.
template <class Step>
const Step* Due(const std::vector<Step>& steps, double now) {
  const Step* due = nullptr;
  for (const Step& s : steps)
    if (s.from <= now + 1e-9) due = &s;
  return due;
}
}  // namespace

bool CheckClickTargets(const std::vector<ClickStep>& clicks, engine::Scene& scene, std::string* error) {
  for (const ClickStep& c : clicks) {
    engine::GameObject* go = scene.Find(c.path);
    if (go && go->GetComponent<engine::Button>()) continue;
    *error = engine::ErrorLine("--click " + c.path + "@" +
                                    engine::FormatFloat(static_cast<float>(c.at), engine::NumberFormat::Invariant()) +
                                    (go ? ": the object is not a button" : ": no object \"" + c.path + "\" in the scene"));
    return false;
  }
  return true;
}

void Script::Apply(Session& session) {
  engine::Scene& scene = session.scene();
  const double now = scene.time().frameTime();
  if (const StickStep* s = Due(stick_, now)) {
    // Looked up once, at the first due stick step; the weak references let a joystick that is gone
    // be skipped.
    if (!joysticksFound_) {
      for (engine::Joystick* j : scene.FindComponents<engine::Joystick>()) joysticks_.emplace_back(j);
      joysticksFound_ = true;
    }
    // A hidden joystick cannot be touched.
    for (auto& ref : joysticks_)
      if (engine::Joystick* j = ref.get(); j && j->gameObject()->activeInHierarchy()) j->SetInput(s->value);
  }
  if (const KeyStep* k = Due(keys_, now)) {
    // Keys absent from the new step are released first: going from A, D to D, W lets go of A, and
    // `SetKey` ignores D as unchanged.
    for (engine::Key key : held_)
      if (std::find(k->keys.begin(), k->keys.end(), key) == k->keys.end()) session.SetKey(key, false);
    for (engine::Key key : k->keys) session.SetKey(key, true);
    held_ = k->keys;
  }
  // The index only moves forward, so a failed click is not retried, and a later click listed first
  // would hold back those after it.
  for (; nextClick_ < clicks_.size() && clicks_[nextClick_].at <= now + 1e-9; ++nextClick_) {
    const ClickStep& c = clicks_[nextClick_];
    engine::GameObject* go = scene.Find(c.path);
    engine::Button* b = go ? go->GetComponent<engine::Button>() : nullptr;
    std::string where = c.path + "@" + std::to_string(c.at);
    if (!b)
      missed_.push_back(where + ": " + (go ? "not a button" : "no such object"));
    else if (!session.Click(b))
      missed_.push_back(where + ": " + (b->interactable ? "not shown" : "not interactable"));
  }
}

}  // namespace app
