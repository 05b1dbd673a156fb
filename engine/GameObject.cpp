/*
 * Keeps an object's cached state in step with its place in the tree. activeInHierarchy_ holds
 * whether the object and its ancestors are active; SetActive and ParentChanged both refresh it
 * through RefreshActive, which passes it to the components and down through the children. Attach
 * gives a new component that same state.
 */
#include "engine/GameObject.h"

#include "engine/Camera.h"
#include "engine/Scene.h"

namespace engine {

GameObject::GameObject(Scene* scene, std::string name, bool isTemplate)
    : scene_(scene), name_(std::move(name)), transform_(this), isTemplate_(isTemplate) {}

GameObject::~GameObject() = default;


std::string GameObject::Path() const {
  // Walks up to the root, putting each ancestor's name in front: LeftDoor, Gate1/LeftDoor,
  // Town/Gate1/LeftDoor.
  std::string p = name_;
  for (const Transform* t = transform_.parent(); t; t = t->parent()) p = t->gameObject()->name() + "/" + p;
  return p;
}

GameObject* GameObject::Child(const std::string& name) const {
  for (Transform* c : transform_.children())
    if (c->gameObject()->name() == name) return c->gameObject();
  return nullptr;
}

Component* GameObject::Attach(std::unique_ptr<Component> c) {
  Component* raw = c.get();
  raw->gameObject_ = this;
  raw->objectActive_ = activeInHierarchy_;
  components_.push_back(std::move(c));
  if (!isTemplate_) scene_->NoteComposition();
  // A camera on an object ahead of the one the scene knows of comes first now.
  if (const Camera* known = isTemplate_ ? nullptr : scene_->camera_)
    if (objectIndex_ < known->gameObject()->objectIndex_ && dynamic_cast<Camera*>(raw)) scene_->camera_ = nullptr;
  // On an object already awoken the component wakes at once, after it is linked and listed above.
  if (!isTemplate_ && awoken_) scene_->AwakeComponent(raw);
  return raw;
}

void GameObject::SetActive(bool active) {
  if (activeSelf_ == active) return;
  activeSelf_ = active;
  if (Transform* p = transform_.parent()) scene_->ChildrenChanged(p->gameObject());
  Transform::NoteTreeChange();
  RefreshActive();
}

void GameObject::ParentChanged() {
  // The transform already has its new parent here while parentObject_ still names the old one, so
  // both get told. Either may be null.
  scene_->ChildrenChanged(parentObject_);
  parentObject_ = transform_.parent() ? transform_.parent()->gameObject() : nullptr;
  scene_->ChildrenChanged(parentObject_);
  scene_->OnParentChanged(this);
  RefreshActive();
}

void GameObject::RefreshActive() {
  bool parentActive = !transform_.parent() || transform_.parent()->gameObject()->activeInHierarchy_;
  bool now = activeSelf_ && parentActive;
  if (now != activeInHierarchy_) {
    activeInHierarchy_ = now;
    for (auto& c : components_) c->objectActive_ = now;
    if (!isTemplate_) scene_->OnActiveChanged(this, now);
  }
  // Children come after their parent's flag is set, because they read it.
  for (Transform* c : transform_.children()) c->gameObject()->RefreshActive();
}

}  // namespace engine
