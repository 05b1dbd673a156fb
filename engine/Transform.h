// Placement of a scene object: local position, rotation and scale relative to
// its parent, and the world placement derived from them.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Math.h"

namespace engine {

class GameObject;

class Transform {
 public:
  explicit Transform(GameObject* owner) : gameObject_(owner), version_(++lastVersion_) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;

  GameObject* gameObject() const { return gameObject_; }

  Vec3 localPosition() const { return localPosition_; }
  Quat localRotation() const { return localRotation_; }
  Vec3 localScale() const { return localScale_; }
  void SetLocalPosition(Vec3 p) {
    const bool fresh = Fresh();
    localPosition_ = p;
    Changed();
    if (fresh) KeepFresh().position = p;
  }
  void SetLocalRotation(Quat q) {
    const bool fresh = Fresh();
    localRotation_ = q;
    Changed();
    if (fresh) KeepFresh().rotation = q;
  }
  void SetLocalScale(Vec3 s) {
    localScale_ = s;
    Changed();
  }
  Vec3 localEulerAngles() const { return localRotation_.EulerAngles(); }
  void SetLocalEulerAngles(Vec3 deg) { SetLocalRotation(Quat::Euler(deg)); }

  // Static colliders on this transform or below it, and a count of the changes
  // to any such transform: while it stands still no wall can have moved.
  void AddStaticCollider(int n);
  static uint64_t staticChanges() { return staticChanges_; }
  static void NoteStaticChange() { ++staticChanges_; }

  // A count of the changes to any object's children (one added, removed,
  // moved to another parent) or to any object's own active flag: while it
  // stands still, which children of an object are switched on is as it was.
  static uint64_t treeChanges() { return treeChanges_; }
  static void NoteTreeChange() { ++treeChanges_; }

  // Grows whenever this transform or one of its ancestors changes: equal
  // stamps mean an unchanged world placement. (Stamps come from one counter,
  // so the largest along the chain is the latest change.)
  uint64_t changeStamp() const {
    uint64_t v = version_;
    for (const Transform* t = parent_; t; t = t->parent_) v = v > t->version_ ? v : t->version_;
    return v;
  }

  // The world placement is worked out once per change and kept.
  Vec3 position() const { return World().position; }
  Quat rotation() const { return World().rotation; }
  // The same, given what changeStamp() is now (and has stayed since): the
  // chain of parents is not walked again.
  Vec3 PositionAt(uint64_t stamp) const { return WorldAt(stamp).position; }
  Quat RotationAt(uint64_t stamp) const { return WorldAt(stamp).rotation; }
  // Product of the scales up the chain (exact without rotated non-uniform parents).
  Vec3 lossyScale() const { return World().scale; }
  void SetPosition(Vec3 world);
  void SetRotation(Quat world);
  Vec3 eulerAngles() const { return rotation().EulerAngles(); }

  Vec3 forward() const { return rotation() * Vec3::Forward(); }
  Vec3 right() const { return rotation() * Vec3::Right(); }
  Vec3 up() const { return rotation() * Vec3::Up(); }
  // Turns the object so that its forward is `f`, with world up as reference.
  void SetForward(Vec3 f);

  // Moves along the object's own axes (rotation only, scale ignored).
  void TranslateSelf(Vec3 delta) { SetPosition(position() + rotation() * delta); }
  // Turns the object to face `worldPoint`, keeping `up` as its reference up.
  void LookAt(Vec3 worldPoint, Vec3 up);

  Vec3 TransformPoint(Vec3 local) const;
  Vec3 InverseTransformPoint(Vec3 world) const;

  Transform* parent() const { return parent_; }
  // Re-parents; with `keepWorld` the world placement stays as it was.
  void SetParent(Transform* parent, bool keepWorld = true);
  const std::vector<Transform*>& children() const { return children_; }
  Transform* root();
  bool IsChildOf(const Transform* ancestor) const;

  // A rigid body on this object has its changes marked where the physics
  // looks for them, so that a body standing still need not look at this.
  void WatchForBody(std::vector<uint8_t>* marks, uint32_t index) {
    bodyMarks_ = marks;
    bodyMark_ = index;
  }
  bool WatchedAt(const std::vector<uint8_t>* marks, uint32_t index) const {
    return bodyMarks_ == marks && bodyMark_ == index;
  }
  bool watchedForBody() const { return bodyMarks_ != nullptr; }
  // Asks for the memory a look at the world placement and a set read, ahead.
  void FetchAhead() const {
    __builtin_prefetch(&bodyMarks_);
    __builtin_prefetch(&version_);
    __builtin_prefetch(&world_.scale);
  }
  static constexpr uint8_t kBodyMark = 64;  // the bit a change sets

 private:
  friend class GameObject;
  friend class Scene;

  struct Placement {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
  };
  const Placement& World() const { return WorldAt(changeStamp()); }
  const Placement& WorldAt(uint64_t stamp) const {
    if (stamp != worldStamp_) Refresh(stamp);
    return world_;
  }
  void Refresh(uint64_t stamp) const;
  // A root's world placement is its own: one that was up to date stays so
  // through a change of one part, given the new part, instead of being worked
  // out again at the next look.
  bool Fresh() const { return !parent_ && worldStamp_ == version_; }
  Placement& KeepFresh() {
    worldStamp_ = version_;
    return world_;
  }
  void Changed() {
    version_ = ++lastVersion_;
    if (staticColliders_ > 0) ++staticChanges_;
    if (bodyMarks_) (*bodyMarks_)[bodyMark_] |= kBodyMark;
  }

  static inline uint64_t lastVersion_ = 0;
  static inline uint64_t staticChanges_ = 0;
  static inline uint64_t treeChanges_ = 0;
  int32_t staticColliders_ = 0;
  uint32_t bodyMark_ = 0;
  std::vector<uint8_t>* bodyMarks_ = nullptr;

  GameObject* gameObject_;
  Transform* parent_ = nullptr;
  std::vector<Transform*> children_;
  Vec3 localPosition_{};
  Quat localRotation_{};
  Vec3 localScale_{1.0f, 1.0f, 1.0f};
  uint64_t version_;
  mutable uint64_t worldStamp_ = 0;
  mutable Placement world_{};
};

}  // namespace engine
