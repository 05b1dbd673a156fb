// The scene: every live object, the templates, and the frame loop that drives them.
//
// One frame (Frame):
//   as many fixed physics steps as the accumulated game time asks, each being
//     pending Start handlers, FixedUpdate handlers, the physics simulation,
//     trigger and collision notifications, routines waiting for the physics step;
//   then pending Start handlers, input, Update handlers, routines waiting for the
//   frame or for seconds, LateUpdate handlers, and the destruction of every
//   object destroyed during the frame.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Math.h"
#include "engine/Random.h"
#include "engine/Scheduler.h"
#include "engine/Time.h"

namespace engine {

class Camera;
class Log;
class Physics;
class Prefs;

class Scene {
 public:
  Scene(Log& log, Prefs& prefs, uint64_t seed = 1);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  // Objects created between BeginBuild and EndBuild wake together: every
  // creation handler runs at EndBuild, then their Start handlers before the
  // next physics step or frame. Outside a build, a new object wakes at once.
  void BeginBuild();
  void EndBuild();
  bool building() const { return buildDepth_ > 0; }

  GameObject* CreateObject(const std::string& name, GameObject* parent = nullptr);
  GameObject* CreateTemplate(const std::string& name, GameObject* parent = nullptr);

  // Copies `source` and its hierarchy as a new root object at the given world
  // placement. Components are copied field by field; references that point
  // inside the copied hierarchy point into the copy. The copy's creation
  // handlers run inside this call.
  GameObject* Instantiate(GameObject* source, Vec3 position, Quat rotation);
  template <class T>
  T* Instantiate(T* sourceComponent, Vec3 position, Quat rotation);

  // Whether a destroyed copy of a template is kept to become the next copy of
  // that template (not in sanitizer builds, which must see every object freed).
  static bool KeepsReleasedCopies();

  // Takes effect at the end of the current frame, after its handlers.
  void Destroy(GameObject* go);
  void Destroy(Component* c);

  // Live objects by path ("Town/Gate1"); templates by "#Name" or "#Name/child".
  GameObject* Find(std::string_view path) const;
  GameObject* FindTemplate(std::string_view name) const;
  const std::vector<GameObject*>& roots() const { return roots_; }
  const std::vector<GameObject*>& templateRoots() const { return templateRoots_; }
  size_t ObjectCount() const { return objects_.size(); }

  template <class T>
  T* FindComponent() const {
    for (const auto& go : objects_)
      if (!go->destroyPending())
        if (T* c = go->GetComponent<T>()) return c;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindComponents() const {
    std::vector<T*> out;
    for (const auto& go : objects_)
      if (!go->destroyPending())
        for (const auto& c : go->components())
          if (T* t = ComponentAs<T>(c.get())) out.push_back(t);
    return out;
  }

  // What FindComponent<Camera>() finds, kept from call to call: every billboard
  // of a crowd asks for it as it wakes, and a search is a walk of the scene.
  Camera* FindCamera();

  // One frame of `realDelta` seconds (capped, then scaled by the time scale).
  void Frame(float realDelta);
  // Runs the Start handlers that are due (normally done by Frame).
  void RunPendingStarts();

  // Changes with what FindComponents would list (an object or component added
  // or gone, an object marked for destruction, the objects reordered), and is
  // never the same for two scenes: an equal stamp, the same list in the same order.
  uint64_t compositionStamp() const { return compositionStamp_; }

  Time& time() { return time_; }
  const Time& time() const { return time_; }
  Physics& physics() { return *physics_; }
  Input& input() { return input_; }
  Random& random() { return random_; }
  Log& log() { return log_; }
  Prefs& prefs() { return prefs_; }
  Scheduler& scheduler() { return scheduler_; }

 private:
  friend class GameObject;
  friend class Component;

  enum ListId { kFixedList, kUpdateList, kLateList, kListCount };
  using RefMap = std::vector<std::pair<const void*, const void*>>;  // sorted before use
  using CopyPairs = std::vector<std::pair<Component*, Component*>>;

  // Lists kept from call to call, one per level where calls nest (a creation
  // handler may copy a template in the middle of a copy).
  template <class T>
  struct Scratch {
    std::deque<std::vector<T>> levels;
    size_t depth = 0;
    std::vector<T>& Take() {
      if (depth == levels.size()) levels.emplace_back();
      std::vector<T>& v = levels[depth++];
      v.clear();
      return v;
    }
    void Give() { --depth; }
  };

  GameObject* NewObject(const std::string& name, GameObject* parent, bool isTemplate);
  GameObject* CopyTree(GameObject* src, GameObject* parent, std::vector<GameObject*>& made, CopyPairs& pairs,
                       RefMap& map);
  // A released copy of `source` made a copy again, as CopyTree would make it; null when none is kept.
  GameObject* ReviveCopy(GameObject* source, std::vector<GameObject*>& made, CopyPairs& pairs, RefMap& map);
  void Revive(GameObject* src, GameObject* copy, GameObject* parent, std::unique_ptr<GameObject>* rootOwned,
              GameObject* root, std::vector<GameObject*>& made, CopyPairs& pairs, RefMap& map);
  bool IntactCopy(const GameObject* copy, const GameObject* src) const;
  // The registry's factory for a component's type (null for a type only built in
  // code), looked up by name once per type: a crowd's copies ask for the same few.
  using Factory = std::unique_ptr<Component> (*)();
  Factory FactoryFor(const Component& c) const;
  static void FreeKept(GameObject* go);
  void Wake(const std::vector<GameObject*>& objects);
  void Wake(GameObject* const* objects, size_t count);
  void AwakeComponent(Component* c);
  void OnActiveChanged(GameObject* go, bool active);
  void OnParentChanged(GameObject* go);
  void StartComponent(Component* c);
  void PhysicsStep();
  // One walk per list, each with its handler called directly; only the late
  // list holds components that sleep.
  template <ListId list, void (Component::*handler)(), uint8_t bit>
  void RunList();
  void ProcessDestroyed();
  // `keepRoot`: the copy of a template being released for reuse that `go` is part of.
  void DestroyNow(GameObject* go, GameObject* keepRoot);
  void RemoveObject(GameObject* go, GameObject* keepRoot);
  void RemoveFromLists(Component* c);
  void CompactLists();
  void SkipLateUntilChildrenChange(Component* c);
  void SkipFixedUntilWoken(Component* c) { SetFixedAwake(c, false); }
  void WakeFixed(Component* c) { SetFixedAwake(c, true); }
  void SetFixedAwake(Component* c, bool awake);
  // One of `go`'s children came, went, or was switched on or off: what sleeps
  // on it wakes.
  void ChildrenChanged(GameObject* go);

  Log& log_;
  Prefs& prefs_;
  Time time_;
  Input input_;
  Random random_;
  Scheduler scheduler_;
  std::unique_ptr<Physics> physics_;

  std::vector<std::unique_ptr<GameObject>> objects_;
  std::vector<std::unique_ptr<GameObject>> templates_;
  std::vector<GameObject*> roots_;
  std::vector<GameObject*> templateRoots_;
  std::vector<GameObject*> unwoken_;  // created during a build
  std::vector<Component*> pendingStarts_;    // woken since the last pass
  std::vector<Component*> inactiveStarts_;   // woken on an inactive object, in waking order; null where gone
  std::vector<Component*> readyStarts_;      // of those, the ones whose object became active (a heap)
  std::vector<Component*> readyDeferred_;
  size_t inactiveHoles_ = 0;
  std::vector<Component*> lists_[kListCount];
  // One bit per entry of each list: set while it is there and awake. The
  // physics step's and the late walks go from set bit to set bit, past the
  // sleepers (most of the crowd's billboards, the humans at rest) without
  // reading them.
  std::vector<uint64_t> awake_[kListCount];
  void SetAwake(int list, size_t i, bool awake) {
    const uint64_t bit = uint64_t{1} << (i & 63);
    uint64_t& word = awake_[list][i >> 6];
    word = awake ? word | bit : word & ~bit;
  }
  void SetLateAwake(size_t i, bool awake) { SetAwake(kLateList, i, awake); }
  std::vector<GameObject*> destroyQueue_;
  std::vector<Component*> destroyComponentQueue_;
  std::vector<GameObject*> destroying_;  // the queues while they are worked through
  std::vector<Component*> destroyingComponents_;
  std::vector<GameObject*> destroyStack_;
  // Destroyed objects, freed once the frame's destruction is through (until then
  // a queued pointer to one that went with its parent can still be looked at).
  std::vector<std::unique_ptr<GameObject>> graveyard_;
  // Copies of templates, released and waiting to be copies again, by template.
  std::vector<std::unique_ptr<GameObject>> released_;
  std::unordered_map<const GameObject*, std::vector<std::unique_ptr<GameObject>>> keptCopies_;
  Scratch<GameObject*> madeScratch_;
  Scratch<std::pair<Component*, Component*>> pairScratch_;
  Scratch<std::pair<const void*, const void*>> mapScratch_;
  Scratch<Component*> wakeScratch_;
  // FindCamera's answer, until something that could change it: a camera added,
  // its object destroyed, its component removed, or an object moved ahead of it.
  Camera* camera_ = nullptr;
  static inline uint64_t lastCompositionStamp_ = 0;
  uint64_t compositionStamp_ = ++lastCompositionStamp_;
  void NoteComposition() { compositionStamp_ = ++lastCompositionStamp_; }
  // Types by the address of their name, with their factory; only known ones.
  mutable std::vector<std::pair<const char*, Factory>> factories_;
  int buildDepth_ = 0;
  bool listsDirty_ = false;
  size_t listHoles_ = 0;
  bool tearingDown_ = false;
};

template <class T>
T* Scene::Instantiate(T* sourceComponent, Vec3 position, Quat rotation) {
  if (!sourceComponent) return nullptr;
  GameObject* src = sourceComponent->gameObject();
  size_t index = 0;
  for (const auto& c : src->components()) {
    if (c.get() == sourceComponent) break;
    ++index;
  }
  GameObject* copy = Instantiate(src, position, rotation);
  if (!copy || index >= copy->components().size()) return nullptr;
  return ComponentAs<T>(copy->components()[index].get());
}

}  // namespace engine
