// Base of every component attached to a scene object.
//
// Handlers the engine calls, in this order over a component's life:
//   Awake           when the object is created (inside the call that creates a copy),
//   Start           before the component's first physics step or frame,
//   FixedUpdate     every physics step, Update / LateUpdate every frame (active objects only),
//   OnTriggerEnter/Exit, OnCollisionEnter after the physics step that caused them,
//   OnDestroy       when the destruction takes effect (after the frame's handlers).
#pragma once

#include <cstdint>
#include <functional>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "engine/Fields.h"
#include "engine/Object.h"
#include "engine/Routine.h"

namespace engine {

class Collider;
class GameObject;
class Scene;
class Transform;

// Declares the type's name for scene files and messages.
#define SR_COMPONENT(Name)                                                            \
 public:                                                                              \
  static const char* StaticTypeName() { return #Name; }                               \
  const char* TypeName() const override { return #Name; }                             \
  InPlaceMaker MakerInPlace() const override {                                        \
    using Self = std::remove_cvref_t<decltype(*this)>;                                \
    return [](void* storage) -> ::engine::Component* { return ::new (storage) Self(); }; \
  }                                                                                   \
                                                                                      \
 private:

class Component : public Object {
 public:
  Component() = default;
  ~Component() override = default;

  virtual const char* TypeName() const = 0;
  static const char* StaticTypeName() { return "Component"; }
  // Makes a new component of this very type in the storage of one that has
  // been destroyed in place: a copy of a template reuses a released one's.
  using InPlaceMaker = Component* (*)(void* storage);
  virtual InPlaceMaker MakerInPlace() const = 0;
  // The component's data fields, for loading and copying.
  virtual void Fields(FieldVisitor& v) {}
  // Checked after a scene file is loaded: empty when the data is usable, else
  // "field: what is wrong" (the loader adds the file and the object).
  virtual std::string Validate() const { return {}; }
  // Actions a scene can bind to a button by name.
  virtual bool HasAction(const std::string& name) const { return false; }
  virtual void RunAction(const std::string& name) {}

  GameObject* gameObject() const { return gameObject_; }
  Transform& transform() const;
  Scene& scene() const;
  template <class T>
  T* GetComponent() const;

  virtual void Awake() {}
  virtual void Start() {}
  virtual void FixedUpdate() { handlers_ &= ~kFixedUpdate; }
  virtual void Update() { handlers_ &= ~kUpdate; }
  virtual void LateUpdate() { handlers_ &= ~kLateUpdate; }
  virtual void OnTriggerEnter(Collider& other) {}
  virtual void OnTriggerExit(Collider& other) {}
  virtual void OnCollisionEnter(Collider& other) {}
  virtual void OnDestroy() {}

  RoutineHandle StartRoutine(Routine routine);
  void StopRoutine(RoutineHandle handle);
  void StopAllRoutines();
  bool IsRunning(RoutineHandle handle) const;
  // Runs `fn` after `seconds` of game time, unless the component is gone by then.
  void Invoke(std::function<void()> fn, float seconds);

  // Runs its FixedUpdate again from the next physics step (from this one, if
  // it comes later in the walk) after it skipped them.
  void WakeFixedUpdate();

  bool started() const { return started_; }

 protected:
  // Engine components that set up outside state (physics bodies) before any Awake,
  // and follow their object's active state.
  virtual void OnEngineCreate() {}
  virtual void OnEngineActiveChanged(bool active) {}
  virtual void OnEngineDestroy() {}
  // From LateUpdate: until one of its object's children comes, goes, or is
  // switched on or off, this component's LateUpdate would return at once, so
  // it is not called. Any such change calls it again.
  void SkipLateUpdateUntilChildrenChange();
  // From FixedUpdate: until something it reads changes, this component's
  // FixedUpdate would do nothing, so it is not called. Whatever changes it
  // calls WakeFixedUpdate.
  void SkipFixedUpdateUntilWoken();

 private:
  friend class GameObject;
  friend class Scene;
  friend class Scheduler;

  enum : uint8_t { kFixedUpdate = 1, kUpdate = 2, kLateUpdate = 4 };

  GameObject* gameObject_ = nullptr;
  int32_t firstRoutine_ = -1;
  int32_t listIndex_[3] = {-1, -1, -1};
  uint8_t handlers_ = kFixedUpdate | kUpdate | kLateUpdate;
  bool awoken_ = false;
  bool started_ = false;
  bool startPending_ = false;
  int32_t inactiveIndex_ = -1;  // in the scene's list of starts waiting on an inactive object
  bool ready_ = false;          // that object has become active since
  bool destroyPending_ = false;
  // Its object's activeInHierarchy(), kept here as well: the walks over every
  // component's handlers then read nothing of the object to skip one.
  bool objectActive_ = true;
};

// `c` as a T, or null. A type nothing can derive from (final) is told by its
// exact type, a comparison, rather than by a cast that walks the class tree:
// the scene-wide searches ask every component.
template <class T>
T* ComponentAs(Component* c) {
  if constexpr (std::is_final_v<T> && std::is_base_of_v<Component, T>)
    return typeid(*c) == typeid(T) ? static_cast<T*>(c) : nullptr;
  else
    return dynamic_cast<T*>(c);
}

}  // namespace engine

// Reference fields need the scene object's definition wherever they are declared.
#include "engine/GameObject.h"
