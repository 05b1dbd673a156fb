// What the scene keeps from one look-up to the next (the camera it found, the
// factories of the types it copied) answers as a fresh look-up would.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/Camera.h"
#include "engine/ComponentRegistry.h"
#include "game/ui/Billboard.h"
#include "game/ui/InGameView.h"
#include "game/ui/UpgradeView.h"
#include "tests/TestScene.h"

namespace {

using engine::Camera;
using engine::GameObject;
using engine::Scene;

// Each test builds its own World, so no kept camera, stamp or factory passes from one test's scene
// to another. `scene` refers into the object that `ts` holds, so `ts` has to stay declared first:
// members are initialised in declaration order.
struct World {
  test::TestScene ts;
  Scene& scene = *ts.scene;
  GameObject* Make(const std::string& name, bool camera) {
    GameObject* go = scene.CreateObject(name);
    if (camera) go->AddComponent<Camera>();
    return go;
  }
  GameObject* Named(const std::string& name) { return scene.Find(name); }
  // Runs one frame of exactly one fixed step. The steps below call it when a pending Destroy has
  // to be carried through, because the order of the remaining objects changes only then.
  void EndFrame() { scene.Frame(scene.time().fixedDeltaTime()); }
};

// Steps build on each other: each acts on the world the previous one left, so moving or dropping a
// row changes what the later rows expect.
struct CameraStep {
  const char* what;
  std::function<void(World&)> act;
  // Compared with the object's full path, so an object under a parent is written "C/A", not "A".
  const char* expected;  // the object whose camera comes first, or "" for none
};

TEST(FindCamera, AnswersAsAFreshSearchAfterEveryChange) {
  World w;
  const CameraStep steps[] = {
      {"no camera anywhere", [](World& w) { w.Make("A", false); }, ""},
      {"a camera on a later object", [](World& w) { w.Make("B", true); }, "B"},
      {"a camera added to an earlier object", [](World& w) { w.Named("A")->AddComponent<Camera>(); }, "A"},
      {"new objects with cameras come after",
       [](World& w) {
         w.Make("C", true);
         w.Make("D", false);
         // E is last and has a camera, so that its move into the place A frees later changes which
         // camera comes first.
         w.Make("E", true);
       },
       "A"},
      {"its object switched off", [](World& w) { w.Named("A")->SetActive(false); }, "A"},
      {"its object re-parented", [](World& w) { w.Named("A")->transform().SetParent(&w.Named("C")->transform()); },
       "C/A"},
      {"its object destroyed, before the frame ends",
       [](World& w) { w.scene.Destroy(w.Named("C/A")); }, "B"},
      {"the frame ends: the last object, with a camera, takes the freed place first",
       [](World& w) { w.EndFrame(); }, "E"},
      {"its camera removed",
       [](World& w) {
         // E keeps its place at the front but has no camera any more, so the search has to pass
         // over it to B.
         w.scene.Destroy(w.Named("E")->GetComponent<Camera>());
         w.EndFrame();
       },
       "B"},
      {"its object destroyed at the frame's end", [](World& w) {
         // The order is E, B, C, D before this step. D, the last, fills B's place, giving E, D, C;
         // neither E nor D has a camera, so C answers.
         w.scene.Destroy(w.Named("B"));
         w.EndFrame();
       }, "C"},
      {"the last camera's object destroyed", [](World& w) { w.scene.Destroy(w.Named("C")); }, ""},
      {"a camera again", [](World& w) {
         // The previous step left C only marked for destruction; this frame completes that before
         // F is made.
         w.EndFrame();
         w.Make("F", true);
       }, "F"},
  };
  for (const CameraStep& s : steps) {
    s.act(w);
    // Asked after every step, so that what was kept at one step is put to the test by the next
    // change.
    Camera* kept = w.scene.FindCamera();
    Camera* fresh = w.scene.FindComponent<Camera>();
    EXPECT_EQ(kept, fresh) << s.what;
    // Matching the fresh search is not enough, as both could be wrong together; the path pins the
    // answer itself. No camera gives an empty string, which equals the "" in the table.
    EXPECT_EQ(kept ? kept->gameObject()->Path() : std::string(), s.expected) << s.what;
  }
}

// The composition stamp tells when what FindComponents lists may have changed:
// a different list never comes with the stamp of another, and what does not
// touch the list (a move, a switch) keeps the stamp.
TEST(CompositionStamp, AnEqualStampMeansTheSameComponentsInTheSameOrder) {
  World w;
  GameObject* tmpl = w.scene.CreateTemplate("T");
  tmpl->AddComponent<Camera>();
  w.scene.CreateTemplate("Inside", tmpl)->AddComponent<Camera>();
  const engine::Quat still = engine::Quat::Identity();
  // Shared by the steps that capture by reference: one stores the copy here and a later one
  // destroys it. After the release it must not be used until the next copy overwrites it.
  GameObject* copy = nullptr;
  struct Step {
    const char* what;
    std::function<void(World&)> act;
    // Whether the list differs from the one after the previous step. Where it is false, the stamp
    // must also stay equal.
    bool listChanges;
  };
  const Step steps[] = {
      {"objects made", [](World& w) { w.Make("A", true); w.Make("B", false); w.Make("C", true); }, true},
      {"a component added", [](World& w) { w.Named("B")->AddComponent<Camera>(); }, true},
      {"an object moved and switched off",
       [](World& w) {
         w.Named("A")->transform().SetPosition({1, 2, 3});
         w.Named("A")->SetActive(false);
       },
       false},
      {"a template copied", [&](World& w) { copy = w.scene.Instantiate(tmpl, {}, still); }, true},
      {"a component gone at the frame's end",
       [](World& w) {
         w.scene.Destroy(w.Named("B")->GetComponent<Camera>());
         w.EndFrame();
       },
       true},
      {"an object marked for destruction", [](World& w) { w.scene.Destroy(w.Named("A")); }, true},
      {"the frame ends: the last object takes its place", [](World& w) { w.EndFrame(); }, true},
      {"the copy released",
       [&](World& w) {
         w.scene.Destroy(copy);
         w.EndFrame();
       },
       true},
      {"copied again (from the released one, where copies are kept)",
       [&](World& w) { copy = w.scene.Instantiate(tmpl, {}, still); }, true},
      {"a frame with nothing made or gone", [](World& w) { w.EndFrame(); }, false},
  };
  std::vector<std::pair<uint64_t, std::vector<engine::Component*>>> seen;
  // The state before the first step, so that seen.back() has something to compare with from the
  // start. Asking for the base type lists components of all types.
  seen.emplace_back(w.scene.compositionStamp(), w.scene.FindComponents<engine::Component>());
  for (const Step& s : steps) {
    s.act(w);
    const uint64_t stamp = w.scene.compositionStamp();
    const std::vector<engine::Component*> list = w.scene.FindComponents<engine::Component>();
    // Checks the table itself: a step that did not do what its flag says would make the stamp
    // checks below prove nothing.
    EXPECT_EQ(list != seen.back().second, s.listChanges) << s.what << ": the step is not what it says";
    // Goes through all earlier stamps, not just the last, so a stamp that returned to an old value
    // with a different list would fail too.
    for (const auto& [before, was] : seen)
      if (before == stamp) {
        EXPECT_EQ(was, list) << s.what << ": another list under a stamp seen before";
      }
    if (!s.listChanges) {
      EXPECT_EQ(stamp, seen.back().first) << s.what << ": the stamp changed for nothing";
    }
    seen.emplace_back(stamp, list);
  }
  // `w` is still alive here, so the two scenes exist side by side and a stamp remembered from one
  // cannot match the other.
  World other;
  for (const auto& [stamp, list] : seen) EXPECT_NE(other.scene.compositionStamp(), stamp) << "two scenes, one stamp";
}

// Neither is registered when the test begins; the second is registered half-way.
class BuiltInCodeOnly : public engine::Component {
  SR_COMPONENT(BuiltInCodeOnly)
};
class RegisteredLater : public engine::Component {
  SR_COMPONENT(RegisteredLater)
};

// Type names in component order, joined by commas with none in front: a lone camera gives
// "Camera", an object without components gives an empty string.
std::string TypesOf(const GameObject* go) {
  std::string out;
  for (const auto& c : go->components()) out += std::string(out.empty() ? "" : ",") + c->TypeName();
  return out;
}

TEST(CopyFactories, OnlyRegisteredTypesAreCopiedEvenOnceATypeIsRegisteredLate) {
  World w;
  GameObject* tmpl = w.scene.CreateTemplate("T");
  // AddComponent names the C++ type directly and needs no registration; copying does, which is why
  // the template can hold types its copies lack.
  tmpl->AddComponent<BuiltInCodeOnly>();
  tmpl->AddComponent<RegisteredLater>();
  tmpl->AddComponent<Camera>();
  const engine::Quat still = engine::Quat::Identity();
  // Has to run before the registration below. It also makes the scene meet RegisteredLater while
  // it has no factory, so a remembered "none" would show up in the next copy.
  EXPECT_EQ(TypesOf(w.scene.Instantiate(tmpl, {}, still)), "Camera");
  engine::ComponentRegistry::Global().Register<RegisteredLater>();
  GameObject* later = w.scene.Instantiate(tmpl, {}, still);
  EXPECT_EQ(TypesOf(later), "RegisteredLater,Camera");
  // A released copy is made again as a new one would be.
  w.scene.Destroy(later);
  // Completes the release, so that the next Instantiate can start from the released copy.
  w.EndFrame();
  EXPECT_EQ(TypesOf(w.scene.Instantiate(tmpl, {}, still)), "RegisteredLater,Camera");
}

// Final types are told by their exact type, the others by a cast: both find
// what a cast finds, a derived type through its base included.
TEST(ComponentLookup, FinalAndDerivedTypesAreFoundAsByACast) {
  World w;
  GameObject* a = w.scene.CreateTemplate("A");
  GameObject* b = w.scene.CreateTemplate("B");
  a->AddComponent<Camera>();
  auto* view = a->AddComponent<game::InGameView>();
  auto* first = a->AddComponent<game::Billboard>();
  // A second component of the same type, so the look-ups below show that the first one added is
  // returned.
  a->AddComponent<game::Billboard>();
  auto* other = b->AddComponent<game::UpgradeView>();
  EXPECT_EQ(a->GetComponent<game::InGameView>(), view);
  EXPECT_EQ(a->GetComponent<game::View>(), view);
  // InGameView and UpgradeView share the base View, but a look-up for one must not return the
  // other.
  EXPECT_EQ(a->GetComponent<game::UpgradeView>(), nullptr);
  EXPECT_EQ(a->GetComponent<game::Billboard>(), first);
  EXPECT_EQ(b->GetComponent<game::View>(), other);
  EXPECT_EQ(b->GetComponent<game::Billboard>(), nullptr);
  // Given a component instead of an object, Instantiate returns the matching component of the new
  // copy. With two billboards on the object, that has to be the first again.
  game::Billboard* copied = w.scene.Instantiate(first, {}, engine::Quat::Identity());
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, first);
  EXPECT_EQ(copied, copied->gameObject()->GetComponent<game::Billboard>());
  // Templates are not searched; the copy is.
  EXPECT_EQ(w.scene.FindComponents<game::Billboard>().size(), 2u);
  // Only A was copied, so its InGameView is the one match; B's UpgradeView exists in a template
  // alone.
  EXPECT_EQ(w.scene.FindComponents<game::View>().size(), 1u);
}

}  // namespace
