/*
 * Derives world placement from local values and the parent chain, only when it is asked for.
 * Setters store local values and call Changed(), which takes a new version; the next world read
 * compares the chain's largest version with the kept stamp and calls Refresh if they differ. World
 * setters work backwards, through the parent's placement into local values. SetParent also keeps
 * child lists and static collider counts in step.
 */
#include "engine/Transform.h"

#include <algorithm>

#include "engine/GameObject.h"

namespace engine {

namespace {
// A zero divisor gives 0, so a position set under a parent scaled to 0 on one axis gets local 0
// there instead of infinity or NaN.
Vec3 SafeDivide(Vec3 a, Vec3 b) {
  auto d = [](float x, float y) { return y != 0.0f ? x / y : 0.0f; };
  return {d(a.x, b.x), d(a.y, b.y), d(a.z, b.z)};
}
}  // namespace

void Transform::Refresh(uint64_t stamp) const {
  if (!parent_) {
    world_ = {localPosition_, localRotation_, localScale_};
  } else {
    // World() refreshes a stale parent first, so the work climbs only as far as needed. An
    // unrotated parent at x 10 with scale 2 puts local x 3 at world x 16.
    const Placement& p = parent_->World();
    world_.position = p.position + p.rotation * Scale(p.scale, localPosition_);
    world_.rotation = p.rotation * localRotation_;
    world_.scale = Scale(p.scale, localScale_);
  }
  worldStamp_ = stamp;
}

Vec3 Transform::TransformPoint(Vec3 local) const {
  return position() + rotation() * Scale(lossyScale(), local);
}

Vec3 Transform::InverseTransformPoint(Vec3 world) const {
  return SafeDivide(rotation().Inverse() * (world - position()), lossyScale());
}

void Transform::SetPosition(Vec3 world) {
  if (!parent_) {
    SetLocalPosition(world);
    return;
  }
  localPosition_ = parent_->InverseTransformPoint(world);
  Changed();
}

void Transform::SetRotation(Quat world) {
  if (!parent_) {
    SetLocalRotation(world);
    return;
  }
  localRotation_ = (parent_->rotation().Inverse() * world).Normalized();
  Changed();
}

void Transform::SetForward(Vec3 f) { SetRotation(Quat::LookRotation(f, Vec3::Up())); }

void Transform::LookAt(Vec3 worldPoint, Vec3 up) {
  Vec3 dir = worldPoint - position();
  // A point at the object's own position gives no direction, so the rotation stays.
  if (dir.SqrMagnitude() == 0.0f) return;
  SetRotation(Quat::LookRotation(dir, up));
}

void Transform::AddStaticCollider(int n) {
  for (Transform* t = this; t; t = t->parent_) t->staticColliders_ += n;
  ++staticChanges_;
}

void Transform::SetParent(Transform* parent, bool keepWorld) {
  if (parent == parent_ || parent == this) return;
  if (parent && parent->IsChildOf(this)) return;  // would make a cycle
  // Read before parent_ changes; afterwards these would be worked out from the new parent.
  Vec3 wp = position();
  Quat wr = rotation();
  Vec3 ws = lossyScale();
  const int32_t statics = staticColliders_;
  NoteTreeChange();
  if (parent_) {
    auto& sib = parent_->children_;
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    // The whole subtree's count moves: with 3 static colliders, each old ancestor loses 3 and each
    // new one gains 3, while this transform's own count stays.
    if (statics) parent_->AddStaticCollider(-statics);
  }
  parent_ = parent;
  if (parent_ && statics) parent_->AddStaticCollider(statics);
  Changed();
  if (parent_) parent_->children_.push_back(this);
  if (keepWorld) {
    SetPosition(wp);
    SetRotation(wr);
    // World scale 3 under a parent of scale 2 becomes local 1.5.
    localScale_ = parent_ ? SafeDivide(ws, parent_->lossyScale()) : ws;
    Changed();
  }
  gameObject_->ParentChanged();
}

Transform* Transform::root() {
  Transform* t = this;
  while (t->parent_) t = t->parent_;
  return t;
}

// A transform counts as a child of itself, which SetParent's cycle check allows for; a null
// ancestor gives false.
bool Transform::IsChildOf(const Transform* ancestor) const {
  for (const Transform* t = this; t; t = t->parent_)
    if (t == ancestor) return true;
  return false;
}

}  // namespace engine
