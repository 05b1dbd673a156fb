#include "engine/Rigidbody.h"

#include <cmath>

#include <box2d/box2d.h>

#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Physics.h"
#include "engine/Scene.h"

namespace engine {

namespace {
// Box2D turns counter-clockwise seen from above with z as its y axis, the
// opposite sense of a positive turn about our up axis.
// Box2D moves a body at most 2 units per step.
constexpr float kMaxMoveSqr = 1.9f * 1.9f;

float BodyAngle(const Transform& t) {
  Vec3 f = t.forward();
  return -std::atan2(f.x, f.z);
}
}  // namespace

void Rigidbody::Fields(FieldVisitor& v) {
  // Box2D asserts on negative damping and on masses that overflow its inertia.
  v("mass", mass, Range(0, 1e6));
  v("drag", drag, Range(0, 1e4));
  v("isKinematic", isKinematic);
  v("freezeRotation", freezeRotation);
  v("velocity", velocity, Range(-1e4, 1e4));
}

std::string Rigidbody::Validate() const {
  const Vec3 p = transform().position();
  if (!(std::fabs(p.x) <= Collider::kMaxWorld && std::fabs(p.z) <= Collider::kMaxWorld))
    return "the object lies further than 100000 from the origin, where bodies cannot be";
  return {};
}

void Rigidbody::MovePosition(Vec3 target) {
  moveTarget_ = target;
  hasMove_ = true;
}

Vec3 Rigidbody::position() const { return gameObject()->transform().position(); }

void Rigidbody::EnsureBody() {
  if (body_) return;
  Transform& t = transform();
  Vec3 p = t.position();
  b2BodyDef def;
  def.type = isKinematic ? b2_kinematicBody : b2_dynamicBody;
  def.position.Set(p.x, p.z);
  def.angle = BodyAngle(t);
  def.fixedRotation = freezeRotation;
  def.linearDamping = drag;
  def.enabled = gameObject()->activeInHierarchy();
  def.userData.pointer = reinterpret_cast<uintptr_t>(this);
  body_ = scene().physics().world().CreateBody(&def);
  appliedKinematic_ = isKinematic;
  syncedPosition_ = p;
  syncedAngle_ = def.angle;
  scene().physics().Register(this);
}

void Rigidbody::OnEngineCreate() { EnsureBody(); }

void Rigidbody::OnEngineActiveChanged(bool active) {
  if (!body_ || body_->IsEnabled() == active) return;
  Physics& ph = scene().physics();
  ph.BeginQuietChange();
  body_->SetEnabled(active);
  ph.EndQuietChange();
}

void Rigidbody::OnEngineDestroy() {
  if (!body_) return;
  Physics& ph = scene().physics();
  for (const auto& c : gameObject()->components())
    if (auto* col = dynamic_cast<Collider*>(c.get()); col && col->body() == body_) col->DestroyFixtures();
  ph.BeginQuietChange();
  ph.world().DestroyBody(body_);
  ph.EndQuietChange();
  body_ = nullptr;
  ph.Unregister(this);
}

void Rigidbody::BeforeStep(float dt) {
  if (!body_ || !body_->IsEnabled()) {
    hasMove_ = false;
    return;
  }
  if (appliedKinematic_ != isKinematic) {
    body_->SetType(isKinematic ? b2_kinematicBody : b2_dynamicBody);
    appliedKinematic_ = isKinematic;
  }
  Transform& t = transform();
  Vec3 p = t.position();
  float angle = BodyAngle(t);
  // The transform was moved or turned by game code: carry the body along.
  if (p.x != syncedPosition_.x || p.z != syncedPosition_.z || angle != syncedAngle_) {
    body_->SetTransform(b2Vec2(p.x, p.z), angle);
    syncedAngle_ = angle;
  }
  syncedPosition_ = p;
  Vec3 v = velocity;
  movedThisStep_ = hasMove_;
  if (hasMove_) {
    velocityBeforeMove_ = velocity;
    hasMove_ = false;
    Vec3 d = moveTarget_ - p;
    if (d.x * d.x + d.z * d.z > kMaxMoveSqr) {
      // Farther than a body can travel in one step: a jump, not a walk.
      body_->SetTransform(b2Vec2(moveTarget_.x, moveTarget_.z), angle);
      v = velocity;
      movedThisStep_ = true;
    } else {
      // Reach the target within this step; the solver stops the body at walls.
      v = d / dt;
      // Box2D damps a dynamic body's velocity before moving it; a move must
      // still land on its target, whatever the body's drag.
      if (body_->GetType() == b2_dynamicBody) v = v * (1.0f + dt * body_->GetLinearDamping());
    }
  }
  body_->SetLinearVelocity(b2Vec2(v.x, v.z));
  body_->SetAngularVelocity(-angularVelocity.y * kDeg2Rad);
  body_->SetAwake(true);
}

void Rigidbody::AfterStep(float dt) {
  if (!body_ || !body_->IsEnabled()) return;
  Transform& t = transform();
  b2Vec2 bp = body_->GetPosition();
  if (bp.x != syncedPosition_.x || bp.y != syncedPosition_.z) {
    Vec3 p = t.position();
    t.SetPosition({bp.x, p.y, bp.y});
  }
  syncedPosition_ = {bp.x, syncedPosition_.y, bp.y};
  if (!freezeRotation) {
    float a = body_->GetAngle();
    if (a != syncedAngle_) {
      t.SetRotation(Quat::AngleAxis(-a * kRad2Deg, Vec3::Up()));
      syncedAngle_ = BodyAngle(t);
    }
  }
  if (movedThisStep_) {
    // A move is not a push: the body does not keep drifting afterwards.
    velocity = velocityBeforeMove_;
    body_->SetLinearVelocity(b2Vec2(velocity.x, velocity.z));
    movedThisStep_ = false;
  } else {
    b2Vec2 v = body_->GetLinearVelocity();
    velocity = {v.x, velocity.y, v.y};
  }
}

}  // namespace engine
