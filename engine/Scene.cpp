#include "engine/Scene.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <memory>

#include "engine/Camera.h"
#include "engine/ComponentRegistry.h"
#include "engine/FieldCopy.h"
#include "engine/Physics.h"

namespace engine {

Scene::Scene(Log& log, Prefs& prefs, uint64_t seed)
    : log_(log), prefs_(prefs), random_(seed), scheduler_(time_), physics_(std::make_unique<Physics>()) {}

namespace {
// Sanitizer builds free every destroyed object, so that a pointer kept past
// its object's end is caught; other builds keep copies of templates for reuse.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepCopies = false;
#else
constexpr bool kKeepCopies = true;
#endif
}  // namespace

bool Scene::KeepsReleasedCopies() { return kKeepCopies; }

Scene::~Scene() {
  tearingDown_ = true;
  // Routine frames first: they may point at components but never run again.
  scheduler_.DestroyAll();
  for (auto& go : objects_)
    for (auto& c : go->components_)
      if (c->awoken_) c->OnEngineDestroy();
  objects_.clear();
  templates_.clear();
  for (auto& [source, copies] : keptCopies_)
    for (auto& root : copies) FreeKept(root.get());
  keptCopies_.clear();
  physics_.reset();
}

void Scene::FreeKept(GameObject* go) {
  for (const GameObject::KeptComponent& k : go->kept_) ::operator delete(k.storage);
  go->kept_.clear();
  for (auto& child : go->keptTree_) FreeKept(child.get());
}

void Scene::BeginBuild() { ++buildDepth_; }

void Scene::EndBuild() {
  if (buildDepth_ == 0 || --buildDepth_ > 0) return;
  std::vector<GameObject*> batch;
  batch.swap(unwoken_);
  Wake(batch);
}

GameObject* Scene::NewObject(const std::string& name, GameObject* parent, bool isTemplate) {
  auto owned = std::make_unique<GameObject>(this, name, isTemplate);
  GameObject* go = owned.get();
  if (!isTemplate) go->objectIndex_ = static_cast<int32_t>(objects_.size());
  (isTemplate ? templates_ : objects_).push_back(std::move(owned));
  if (!isTemplate) NoteComposition();
  if (parent) {
    go->transform_.parent_ = &parent->transform_;
    go->transform_.Changed();
    parent->transform_.children_.push_back(&go->transform_);
    go->parentObject_ = parent;
    ChildrenChanged(parent);
    Transform::NoteTreeChange();
    go->activeInHierarchy_ = parent->activeInHierarchy_;
  } else {
    (isTemplate ? templateRoots_ : roots_).push_back(go);
  }
  return go;
}

GameObject* Scene::CreateObject(const std::string& name, GameObject* parent) {
  GameObject* go = NewObject(name, parent, false);
  if (building())
    unwoken_.push_back(go);
  else
    Wake(&go, 1);
  return go;
}

GameObject* Scene::CreateTemplate(const std::string& name, GameObject* parent) {
  return NewObject(name, parent, true);
}

void Scene::Wake(const std::vector<GameObject*>& objects) { Wake(objects.data(), objects.size()); }

void Scene::Wake(GameObject* const* objects, size_t count) {
  // Engine set-up (physics bodies) for everything first, so any creation
  // handler may use any body; then all creation handlers; Start comes later.
  std::vector<Component*>& fresh = wakeScratch_.Take();
  for (size_t i = 0; i < count; ++i) {
    GameObject* go = objects[i];
    if (go->destroyPending_ || !go->activeInHierarchy_) continue;
    go->awoken_ = true;
    for (auto& c : go->components_)
      if (!c->awoken_) fresh.push_back(c.get());
  }
  for (Component* c : fresh) c->OnEngineCreate();
  for (Component* c : fresh) {
    c->awoken_ = true;
    c->Awake();
    if (!c->startPending_ && !c->started_) {
      c->startPending_ = true;
      pendingStarts_.push_back(c);
    }
  }
  wakeScratch_.Give();
}

void Scene::AwakeComponent(Component* c) {
  if (!c->gameObject_->activeInHierarchy_ || c->awoken_) return;
  c->OnEngineCreate();
  c->awoken_ = true;
  c->Awake();
  c->startPending_ = true;
  pendingStarts_.push_back(c);
}

void Scene::OnActiveChanged(GameObject* go, bool active) {
  if (tearingDown_) return;
  if (active && !go->awoken_) {
    // Still being built: EndBuild wakes it.
    if (std::find(unwoken_.begin(), unwoken_.end(), go) != unwoken_.end()) return;
    Wake(&go, 1);
  }
  for (auto& c : go->components_) {
    if (c->awoken_) c->OnEngineActiveChanged(active);
    if (active && c->inactiveIndex_ >= 0 && !c->ready_) {
      c->ready_ = true;
      readyStarts_.push_back(c.get());
      std::push_heap(readyStarts_.begin(), readyStarts_.end(),
                     [](const Component* a, const Component* b) { return a->inactiveIndex_ > b->inactiveIndex_; });
    }
  }
}

void Scene::OnParentChanged(GameObject* go) {
  auto& list = go->isTemplate_ ? templateRoots_ : roots_;
  bool isRoot = go->transform_.parent_ == nullptr;
  auto it = std::find(list.begin(), list.end(), go);
  if (isRoot && it == list.end()) list.push_back(go);
  if (!isRoot && it != list.end()) list.erase(it);
}

void Scene::StartComponent(Component* c) {
  c->startPending_ = false;
  c->started_ = true;
  c->Start();
  for (int l = 0; l < kListCount; ++l) {
    c->listIndex_[l] = static_cast<int32_t>(lists_[l].size());
    lists_[l].push_back(c);
  }
  for (int l = 0; l < kListCount; ++l) {
    const size_t i = lists_[l].size() - 1;
    if ((i >> 6) >= awake_[l].size()) awake_[l].push_back(0);
    SetAwake(l, i, true);
  }
}

void Scene::RunPendingStarts() {
  // Components waiting on an inactive object start, in the order they woke,
  // once their object is active. One whose object was activated by a Start
  // handler of this pass starts in this pass if it woke after the one running,
  // else in the next, as if one list were walked in waking order.
  if (!readyStarts_.empty()) {
    auto later = [](const Component* a, const Component* b) { return a->inactiveIndex_ > b->inactiveIndex_; };
    int32_t passed = -1;
    readyDeferred_.clear();
    while (!readyStarts_.empty()) {
      std::pop_heap(readyStarts_.begin(), readyStarts_.end(), later);
      Component* c = readyStarts_.back();
      readyStarts_.pop_back();
      if (c->inactiveIndex_ < passed) {
        readyDeferred_.push_back(c);
        continue;
      }
      passed = c->inactiveIndex_;
      c->ready_ = false;
      const bool gone = c->destroyPending_ || c->gameObject_->destroyPending_;
      if (!gone && !c->gameObject_->activeInHierarchy_) continue;  // switched off again: it waits on
      inactiveStarts_[static_cast<size_t>(c->inactiveIndex_)] = nullptr;
      c->inactiveIndex_ = -1;
      ++inactiveHoles_;
      if (!gone) StartComponent(c);
    }
    for (Component* c : readyDeferred_) {
      readyStarts_.push_back(c);
      std::push_heap(readyStarts_.begin(), readyStarts_.end(), later);
    }
  }
  // Start handlers may create objects whose Start is also due now.
  for (size_t i = 0; i < pendingStarts_.size(); ++i) {
    Component* c = pendingStarts_[i];
    if (c->destroyPending_ || c->gameObject_->destroyPending_) continue;
    if (!c->gameObject_->activeInHierarchy_) {
      c->inactiveIndex_ = static_cast<int32_t>(inactiveStarts_.size());
      inactiveStarts_.push_back(c);
      continue;
    }
    StartComponent(c);
  }
  pendingStarts_.clear();
  // Close the gaps left by started and removed components now and then.
  if (readyStarts_.empty() && inactiveHoles_ > 64 && inactiveHoles_ * 2 > inactiveStarts_.size()) {
    size_t w = 0;
    for (Component* c : inactiveStarts_) {
      if (!c) continue;
      c->inactiveIndex_ = static_cast<int32_t>(w);
      inactiveStarts_[w++] = c;
    }
    inactiveStarts_.resize(w);
    inactiveHoles_ = 0;
  }
}

template <Scene::ListId list, void (Component::*handler)(), uint8_t bit>
void Scene::RunList() {
  std::vector<Component*>& v = lists_[list];
  const size_t n = v.size();
  for (size_t i = 0; i < n; ++i) {
    if constexpr (list != kUpdateList) {
      // To the next entry that is awake; the bits are read again after every
      // call, since a handler may wake one further on.
      const uint64_t ahead = awake_[list][i >> 6] & (~uint64_t{0} << (i & 63));
      if (!ahead) {
        i |= 63;  // the loop's step takes it to the next word
        continue;
      }
      i = (i & ~size_t{63}) + static_cast<size_t>(__builtin_ctzll(ahead));
      if (i >= n) break;
    }
    // Components lie all over the heap: each is asked for well before it is reached.
    if (list == kUpdateList && i + 8 < n) __builtin_prefetch(v[i + 8]);
    Component* c = v[i];
    if (!c) continue;
    assert(c->objectActive_ == c->gameObject_->activeInHierarchy_);
    if (!c->objectActive_) continue;
    (c->*handler)();
    if (!(c->handlers_ & bit)) {
      // The base handler ran: this type has nothing to do here.
      v[i] = nullptr;
      SetAwake(list, i, false);
      c->listIndex_[list] = -1;
      listsDirty_ = true;
      ++listHoles_;
    }
  }
}

void Scene::SkipLateUntilChildrenChange(Component* c) {
  const int32_t i = c->listIndex_[kLateList];
  if (i < 0) return;
  SetLateAwake(static_cast<size_t>(i), false);
  GameObject* go = c->gameObject_;
  if (go->childSleepers_ < UINT8_MAX) ++go->childSleepers_;
}

void Scene::SetFixedAwake(Component* c, bool awake) {
  const int32_t i = c->listIndex_[kFixedList];
  if (i >= 0) SetAwake(kFixedList, static_cast<size_t>(i), awake);
}

void Scene::ChildrenChanged(GameObject* go) {
  // Mostly no one sleeps on it. The count may also stand for sleepers since
  // gone: they are looked for among the object's components, few.
  if (!go || go->childSleepers_ == 0) return;
  go->childSleepers_ = 0;
  for (auto& c : go->components_) {
    const int32_t i = c->listIndex_[kLateList];
    if (i >= 0) SetLateAwake(static_cast<size_t>(i), true);
  }
}

void Scene::PhysicsStep() {
  time_.inFixedStep_ = true;
  time_.fixedTime_ += time_.fixedDeltaTime_;
  ++time_.fixedStepCount_;
  RunPendingStarts();
  RunList<kFixedList, &Component::FixedUpdate, Component::kFixedUpdate>();
  physics_->Step(time_.fixedDeltaTime_);
  physics_->DeliverContacts();
  scheduler_.ResumeFixedStep();
  time_.inFixedStep_ = false;
}

void Scene::Frame(float realDelta) {
  time_.inFrame_ = true;
  const float real = std::min(std::max(realDelta, 0.0f), time_.maximumDeltaTime_);
  time_.unscaledTime_ += real;
  float d = real * time_.timeScale_;
  time_.frameDelta_ = d;
  time_.frameTime_ += d;
  // The small tolerance keeps sums of equal frame times from missing a step.
  while (time_.fixedDeltaTime_ > 0.0f &&
         time_.fixedTime_ + time_.fixedDeltaTime_ <= time_.frameTime_ + 1e-9)
    PhysicsStep();

  RunPendingStarts();
  input_.BeginFrame();
  RunList<kUpdateList, &Component::Update, Component::kUpdate>();
  scheduler_.ResumeFrame();
  RunList<kLateList, &Component::LateUpdate, Component::kLateUpdate>();
  ProcessDestroyed();
  // The gaps are skipped as the lists are walked; closing them costs a walk of
  // every list, so it waits until they are many.
  if (listsDirty_ && listHoles_ * 4 > lists_[kFixedList].size() + lists_[kUpdateList].size() + lists_[kLateList].size())
    CompactLists();
  ++time_.frameCount_;
  time_.inFrame_ = false;
}

void Scene::Destroy(GameObject* go) {
  if (!go || go->destroyPending_) return;
  if (go->isTemplate_) return;  // blueprints belong to the scene file
  NoteComposition();
  std::vector<GameObject*>& stack = destroyStack_;
  stack.assign(1, go);
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    g->destroyPending_ = true;
    if (camera_ && camera_->gameObject_ == g) camera_ = nullptr;
    for (auto& c : g->components_) c->destroyPending_ = true;
    for (Transform* t : g->transform_.children_) stack.push_back(t->gameObject());
  }
  destroyQueue_.push_back(go);
}

void Scene::Destroy(Component* c) {
  if (!c || c->destroyPending_) return;
  c->destroyPending_ = true;
  destroyComponentQueue_.push_back(c);
}

void Scene::RemoveFromLists(Component* c) {
  for (int l = 0; l < kListCount; ++l) {
    if (c->listIndex_[l] >= 0) {
      lists_[l][static_cast<size_t>(c->listIndex_[l])] = nullptr;
      SetAwake(l, static_cast<size_t>(c->listIndex_[l]), false);
      c->listIndex_[l] = -1;
      listsDirty_ = true;
      ++listHoles_;
    }
  }
  if (c->startPending_) {
    auto& p = pendingStarts_;
    p.erase(std::remove(p.begin(), p.end(), c), p.end());
    c->startPending_ = false;
  }
  if (c->inactiveIndex_ >= 0) {
    inactiveStarts_[static_cast<size_t>(c->inactiveIndex_)] = nullptr;
    c->inactiveIndex_ = -1;
    ++inactiveHoles_;
  }
  if (c->ready_) {
    auto& r = readyStarts_;
    r.erase(std::remove(r.begin(), r.end(), c), r.end());
    std::make_heap(r.begin(), r.end(),
                   [](const Component* a, const Component* b) { return a->inactiveIndex_ > b->inactiveIndex_; });
    c->ready_ = false;
  }
}

void Scene::DestroyNow(GameObject* go, GameObject* keepRoot) {
  // A copy of a template still as it was made is kept, whole, for the next copy.
  if (!keepRoot && kKeepCopies && go->copiedFrom_ && IntactCopy(go, go->copiedFrom_)) keepRoot = go;
  // Children first, so that a parent's OnDestroy still sees a consistent tree.
  auto& kids = go->transform_.children_;
  if (keepRoot) {
    for (size_t i = kids.size(); i-- > 0;) DestroyNow(kids[i]->gameObject(), keepRoot);
  } else {
    while (!kids.empty()) DestroyNow(kids.back()->gameObject(), nullptr);
  }
  for (auto& c : go->components_) {
    if (c->awoken_) c->OnDestroy();
    scheduler_.StopAll(c.get());
    if (c->awoken_) c->OnEngineDestroy();
    RemoveFromLists(c.get());
  }
  // A kept tree keeps its own links; only its root leaves where it was.
  if (!keepRoot || keepRoot == go) {
    if (Transform* p = go->transform_.parent_) {
      auto& sib = p->children_;
      sib.erase(std::remove(sib.begin(), sib.end(), &go->transform_), sib.end());
      ChildrenChanged(p->gameObject());
      Transform::NoteTreeChange();
      if (keepRoot) {
        go->transform_.parent_ = nullptr;
        go->parentObject_ = nullptr;
      }
    } else {
      // Looked for from the end: what goes is mostly what came last (ropes, effects).
      auto it = std::find(roots_.rbegin(), roots_.rend(), go);
      if (it != roots_.rend()) roots_.erase(std::next(it).base());
    }
  }
  unwoken_.erase(std::remove(unwoken_.begin(), unwoken_.end(), go), unwoken_.end());
  RemoveObject(go, keepRoot);
}

void Scene::RemoveObject(GameObject* go, GameObject* keepRoot) {
  const int32_t i = go->objectIndex_;
  if (i < 0) return;
  // The last object takes this one's place: it may have a camera and now come first.
  if (camera_ && i <= camera_->gameObject_->objectIndex_) camera_ = nullptr;
  // The last object takes the place of the one that goes.
  NoteComposition();
  std::unique_ptr<GameObject> owned = std::move(objects_[static_cast<size_t>(i)]);
  if (static_cast<size_t>(i) + 1 != objects_.size()) {
    objects_[static_cast<size_t>(i)] = std::move(objects_.back());
    objects_[static_cast<size_t>(i)]->objectIndex_ = i;
  }
  objects_.pop_back();
  go->objectIndex_ = -1;
  // Gone for everyone holding a WeakRef, whenever its memory goes.
  go->ExpireLifeToken();
  if (!keepRoot) {
    for (auto& c : go->components_) c->ExpireLifeToken();
    graveyard_.push_back(std::move(owned));
    return;
  }
  for (auto& c : go->components_) {
    Component* raw = c.release();
    go->kept_.push_back({raw, raw->MakerInPlace()});
    std::destroy_at(raw);
  }
  if (go == keepRoot)
    released_.push_back(std::move(owned));
  else
    keepRoot->keptTree_.push_back(std::move(owned));
}

// The copy has the objects, in the places, and the components, in the order,
// that copying its template makes: nothing was added, removed or moved.
bool Scene::IntactCopy(const GameObject* copy, const GameObject* src) const {
  size_t k = 0;
  for (const auto& c : src->components_) {
    if (!FactoryFor(*c)) continue;  // never copied
    if (k >= copy->components_.size() || std::strcmp(copy->components_[k]->TypeName(), c->TypeName()) != 0)
      return false;
    ++k;
  }
  if (k != copy->components_.size()) return false;
  const auto& a = copy->transform_.children_;
  const auto& b = src->transform_.children_;
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!IntactCopy(a[i]->gameObject(), b[i]->gameObject())) return false;
  return true;
}

void Scene::ProcessDestroyed() {
  // OnDestroy handlers may destroy more; keep going until nothing is left.
  while (!destroyQueue_.empty() || !destroyComponentQueue_.empty()) {
    std::vector<Component*>& comps = destroyingComponents_;
    comps.swap(destroyComponentQueue_);
    for (Component* c : comps) {
      GameObject* go = c->gameObject_;
      if (go->destroyPending_) continue;  // goes with its object
      if (c == camera_) camera_ = nullptr;
      if (c->awoken_) c->OnDestroy();
      scheduler_.StopAll(c);
      if (c->awoken_) c->OnEngineDestroy();
      RemoveFromLists(c);
      auto& v = go->components_;
      v.erase(std::remove_if(v.begin(), v.end(), [c](const auto& p) { return p.get() == c; }), v.end());
      NoteComposition();
    }
    comps.clear();
    std::vector<GameObject*>& objs = destroying_;
    objs.swap(destroyQueue_);
    // A queued object may sit under another queued one that is already gone.
    for (GameObject* go : objs)
      if (go->objectIndex_ >= 0) DestroyNow(go, nullptr);
    objs.clear();
  }
  graveyard_.clear();
  for (auto& root : released_) keptCopies_[root->copiedFrom_].push_back(std::move(root));
  released_.clear();
}

void Scene::CompactLists() {
  for (int l = 0; l < kListCount; ++l) {
    auto& v = lists_[l];
    size_t w = 0;
    for (size_t r = 0; r < v.size(); ++r) {
      if (!v[r]) continue;
      // An entry's bit moves with it; w <= r, so no bit is read after being written.
      const bool awake = (awake_[l][r >> 6] >> (r & 63)) & 1;
      SetAwake(l, w, awake);
      v[r]->listIndex_[l] = static_cast<int32_t>(w);
      v[w++] = v[r];
    }
    v.resize(w);
    awake_[l].resize((w + 63) >> 6);
    if (w & 63) awake_[l].back() &= (uint64_t{1} << (w & 63)) - 1;
  }
  listsDirty_ = false;
  listHoles_ = 0;
}

Scene::Factory Scene::FactoryFor(const Component& c) const {
  // A type's name is one string in the program: the same address is the same type.
  const char* name = c.TypeName();
  for (const auto& [known, make] : factories_)
    if (known == name) return make;
  // A type not registered yet may be later: only what the registry knows is kept.
  const Factory make = ComponentRegistry::Global().FactoryOf(name);
  if (make) factories_.emplace_back(name, make);
  return make;
}

GameObject* Scene::CopyTree(GameObject* src, GameObject* parent, std::vector<GameObject*>& made, CopyPairs& pairs,
                            RefMap& map) {
  GameObject* copy = NewObject(src->name_, parent, false);
  made.push_back(copy);
  copy->activeSelf_ = src->activeSelf_;
  Transform::NoteTreeChange();
  copy->activeInHierarchy_ = src->activeSelf_ && (!parent || parent->activeInHierarchy_);
  copy->transform_.localPosition_ = src->transform_.localPosition_;
  copy->transform_.localRotation_ = src->transform_.localRotation_;
  copy->transform_.localScale_ = src->transform_.localScale_;
  copy->transform_.Changed();
  map.emplace_back(src, copy);
  map.emplace_back(&src->transform_, &copy->transform_);
  copy->components_.reserve(src->components_.size());
  for (auto& c : src->components_) {
    const Factory make = FactoryFor(*c);
    if (!make) continue;  // a type only built in code; cannot be copied
    std::unique_ptr<Component> nc = make();
    nc->gameObject_ = copy;
    nc->objectActive_ = copy->activeInHierarchy_;
    map.emplace_back(static_cast<const Component*>(c.get()), static_cast<const Component*>(nc.get()));
    pairs.emplace_back(c.get(), nc.get());
    copy->components_.push_back(std::move(nc));
    NoteComposition();
  }
  // Room for its release, taken now rather than when it goes.
  if (kKeepCopies) copy->kept_.reserve(copy->components_.size());
  for (Transform* t : src->transform_.children_) CopyTree(t->gameObject(), copy, made, pairs, map);
  return copy;
}

GameObject* Scene::ReviveCopy(GameObject* source, std::vector<GameObject*>& made, CopyPairs& pairs, RefMap& map) {
  auto it = keptCopies_.find(source);
  if (it == keptCopies_.end() || it->second.empty()) return nullptr;
  std::unique_ptr<GameObject> root = std::move(it->second.back());
  it->second.pop_back();
  GameObject* copy = root.get();
  Revive(source, copy, nullptr, &root, copy, made, pairs, map);
  copy->keptTree_.clear();
  return copy;
}

// Does what CopyTree does for one object, with the kept objects and the
// storage of their components instead of new ones.
void Scene::Revive(GameObject* src, GameObject* copy, GameObject* parent, std::unique_ptr<GameObject>* rootOwned,
                   GameObject* root, std::vector<GameObject*>& made, CopyPairs& pairs, RefMap& map) {
  std::unique_ptr<GameObject> owned;
  if (copy == root) {
    owned = std::move(*rootOwned);
  } else {
    for (auto& kept : root->keptTree_)
      if (kept.get() == copy) owned = std::move(kept);
  }
  copy->objectIndex_ = static_cast<int32_t>(objects_.size());
  objects_.push_back(std::move(owned));
  NoteComposition();
  if (!parent) roots_.push_back(copy);
  made.push_back(copy);
  copy->name_ = src->name_;
  copy->awoken_ = false;
  copy->destroyPending_ = false;
  copy->activeSelf_ = src->activeSelf_;
  Transform::NoteTreeChange();
  copy->activeInHierarchy_ = src->activeSelf_ && (!parent || parent->activeInHierarchy_);
  copy->transform_.localPosition_ = src->transform_.localPosition_;
  copy->transform_.localRotation_ = src->transform_.localRotation_;
  copy->transform_.localScale_ = src->transform_.localScale_;
  copy->transform_.Changed();
  map.emplace_back(src, copy);
  map.emplace_back(&src->transform_, &copy->transform_);
  size_t k = 0;
  for (auto& c : src->components_) {
    if (!FactoryFor(*c)) continue;
    const GameObject::KeptComponent kc = copy->kept_[k];
    Component* nc = kc.make(kc.storage);
    nc->gameObject_ = copy;
    nc->objectActive_ = copy->activeInHierarchy_;
    copy->components_[k].reset(nc);
    map.emplace_back(static_cast<const Component*>(c.get()), static_cast<const Component*>(nc));
    pairs.emplace_back(c.get(), nc);
    ++k;
  }
  copy->kept_.clear();
  const auto& from = src->transform_.children_;
  const auto& to = copy->transform_.children_;
  for (size_t i = 0; i < from.size(); ++i)
    Revive(from[i]->gameObject(), to[i]->gameObject(), copy, rootOwned, root, made, pairs, map);
}

GameObject* Scene::Instantiate(GameObject* source, Vec3 position, Quat rotation) {
  if (!source) return nullptr;
  std::vector<GameObject*>& made = madeScratch_.Take();
  CopyPairs& pairs = pairScratch_.Take();
  RefMap& map = mapScratch_.Take();
  GameObject* copy = kKeepCopies && source->isTemplate_ ? ReviveCopy(source, made, pairs, map) : nullptr;
  if (!copy) {
    copy = CopyTree(source, nullptr, made, pairs, map);
    if (kKeepCopies && source->isTemplate_) copy->keptTree_.reserve(made.size() - 1);
  }
  std::sort(map.begin(), map.end());
  for (auto& [from, to] : pairs) CopyFields(*from, *to, map);
  copy->transform_.localPosition_ = position;
  copy->transform_.localRotation_ = rotation;
  copy->transform_.localScale_ = source->transform_.lossyScale();
  copy->transform_.Changed();
  copy->copiedFrom_ = source->isTemplate_ ? source : nullptr;
  if (building())
    unwoken_.insert(unwoken_.end(), made.begin(), made.end());
  else
    Wake(made);
  mapScratch_.Give();
  pairScratch_.Give();
  madeScratch_.Give();
  return copy;
}

Camera* Scene::FindCamera() {
  // A new object comes after every live one, so only the changes noted above can
  // put another camera first; a scene without one is searched every time.
  if (!camera_) camera_ = FindComponent<Camera>();
  return camera_;
}

namespace {
GameObject* FindIn(const std::vector<GameObject*>& roots, std::string_view path) {
  size_t slash = path.find('/');
  std::string_view first = path.substr(0, slash);
  GameObject* cur = nullptr;
  for (GameObject* r : roots)
    if (!r->destroyPending() && r->name() == first) {
      cur = r;
      break;
    }
  while (cur && slash != std::string_view::npos) {
    path.remove_prefix(slash + 1);
    slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    GameObject* next = nullptr;
    for (Transform* t : cur->transform().children())
      if (!t->gameObject()->destroyPending() && t->gameObject()->name() == part) {
        next = t->gameObject();
        break;
      }
    cur = next;
  }
  return cur;
}
}  // namespace

GameObject* Scene::Find(std::string_view path) const {
  if (!path.empty() && path[0] == '#') return FindIn(templateRoots_, path.substr(1));
  return FindIn(roots_, path);
}

GameObject* Scene::FindTemplate(std::string_view name) const { return FindIn(templateRoots_, name); }

}  // namespace engine
