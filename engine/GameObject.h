// A scene object: a name, an active flag, a transform and its components.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/Component.h"
#include "engine/Transform.h"

namespace engine {

class Scene;

class GameObject : public Object {
 public:
  GameObject(Scene* scene, std::string name, bool isTemplate);
  ~GameObject() override;

  const std::string& name() const { return name_; }
  void SetName(std::string n) { name_ = std::move(n); }
  Transform& transform() { return transform_; }
  const Transform& transform() const { return transform_; }
  Scene& scene() const { return *scene_; }

  bool activeSelf() const { return activeSelf_; }
  bool activeInHierarchy() const { return activeInHierarchy_; }
  // An object that becomes active for the first time gets its Awake now and its
  // Start before its next physics step or frame.
  void SetActive(bool active);

  // Templates are blueprints for copies: they never run.
  bool isTemplate() const { return isTemplate_; }
  // Destruction has been asked for and takes effect at the end of the frame.
  bool destroyPending() const { return destroyPending_; }

  // Slash-separated names from the root, e.g. "Town/Gate1/LeftDoor".
  std::string Path() const;

  template <class T>
  T* GetComponent() const {
    for (const auto& c : components_)
      if (auto* t = ComponentAs<T>(c.get())) return t;
    return nullptr;
  }
  // On this object or the nearest ancestor that has one.
  template <class T>
  T* GetComponentInParent() const {
    for (const Transform* t = &transform_; t; t = t->parent())
      if (T* c = t->gameObject()->GetComponent<T>()) return c;
    return nullptr;
  }
  template <class T>
  T* GetComponentInRoot() const {
    return const_cast<GameObject*>(this)->transform_.root()->gameObject()->GetComponent<T>();
  }

  // Adds a component; on a live object it is created (Awake) at once.
  template <class T>
  T* AddComponent() {
    auto c = std::make_unique<T>();
    T* raw = c.get();
    Attach(std::move(c));
    return raw;
  }
  Component* Attach(std::unique_ptr<Component> c);

  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }
  // Direct child by name, or null.
  GameObject* Child(const std::string& name) const;

 private:
  friend class Scene;
  friend class Transform;

  void ParentChanged();
  void RefreshActive();

  Scene* scene_;
  std::string name_;
  Transform transform_;
  std::vector<std::unique_ptr<Component>> components_;
  bool activeSelf_ = true;
  bool activeInHierarchy_ = true;
  bool isTemplate_;
  bool awoken_ = false;
  bool destroyPending_ = false;
  int32_t objectIndex_ = -1;  // in the scene's list of live objects, -1 once removed
  // Components of it that sleep until its children change (at most; see Scene::ChildrenChanged).
  uint8_t childSleepers_ = 0;
  // The parent it was last seen under: a move tells the one it left.
  GameObject* parentObject_ = nullptr;
  // A copy of a template, released at its destruction for the next copy of
  // that template: its objects stay linked, its components are destroyed in
  // place and their storage waits here, with what makes them anew.
  const GameObject* copiedFrom_ = nullptr;
  struct KeptComponent {
    void* storage;
    Component::InPlaceMaker make;
  };
  std::vector<KeptComponent> kept_;
  std::vector<std::unique_ptr<GameObject>> keptTree_;  // the root holds its whole tree
};

template <class T>
T* Component::GetComponent() const {
  return gameObject_->GetComponent<T>();
}

inline Transform& Component::transform() const { return gameObject_->transform(); }
inline Scene& Component::scene() const { return gameObject_->scene(); }

template <class T>
const RefType& RefTypeOf() {
  static const RefType type{
      TypeNameOf<T>::Get(),
      [](GameObject* go) -> const void* {
        if constexpr (std::is_same_v<T, GameObject>) {
          return go;
        } else if constexpr (std::is_same_v<T, Transform>) {
          return &go->transform();
        } else {
          return static_cast<const Component*>(go->GetComponent<T>());
        }
      },
      [](const void* slot) -> const void* {
        T* p = *static_cast<T* const*>(slot);
        if constexpr (std::is_same_v<T, GameObject> || std::is_same_v<T, Transform>) {
          return p;
        } else {
          return static_cast<const Component*>(p);
        }
      },
      [](void* slot, const void* canonical) {
        if constexpr (std::is_same_v<T, GameObject> || std::is_same_v<T, Transform>) {
          *static_cast<T**>(slot) = static_cast<T*>(const_cast<void*>(canonical));
        } else {
          auto* c = static_cast<Component*>(const_cast<void*>(canonical));
          *static_cast<T**>(slot) = c ? ComponentAs<T>(c) : nullptr;
        }
      }};
  return type;
}

}  // namespace engine
