#include "engine/Rigidbody.h"

#include <cmath>
#include <cstring>

#include <box2d/box2d.h>

#include "engine/Box2DPrivate.h"
#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Physics.h"
#include "engine/Scene.h"

namespace engine {

float BodyAngle(const Quat& rotation) {
  Vec3 f = rotation * Vec3::Forward();
  return -std::atan2(f.x, f.z);
}

namespace {
// Box2D moves a body at most 2 units per step.
constexpr float kMaxMoveSqr = 1.9f * 1.9f;

float BodyAngle(const Transform& t) { return BodyAngle(t.rotation()); }

// Bit for bit: the same bits give the same angle, whatever a zero's sign.
bool SameBits(const Quat& a, const Quat& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A resting body must come back with the still time Box2D would have given it.
using box2d_private::SleepTime;

// Whether placing a circle centred at `p` would change Box2D's tree of boxes,
// whose box for it is `tree`: a box that no longer holds the shape, or holds it
// far too loosely, is put in again, as Box2D's tree decides for a move of no
// distance.
bool PlacingMovesBox(b2Vec2 p, float radius, const b2AABB& tree) {
  const b2Vec2 r(b2_aabbExtension, b2_aabbExtension);
  b2AABB box;
  box.lowerBound.Set(p.x - radius, p.y - radius);
  box.upperBound.Set(p.x + radius, p.y + radius);
  if (!tree.Contains(box)) return true;
  b2AABB huge;
  huge.lowerBound = box.lowerBound - r - 4.0f * r;
  huge.upperBound = box.upperBound + r + 4.0f * r;
  return !huge.Contains(tree);
}

// The same for every fixture of a body blind to its angle (each a circle): its
// box is worked out as the circle's own does, without the call through the shape.
bool PlacingMovesProxies(b2Body* b, const b2BroadPhase& broadPhase) {
  const b2Transform& xf = b->GetTransform();
  for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
    const b2FixtureProxy* proxies = box2d_private::Proxies(f);
    const auto* circle = static_cast<const b2CircleShape*>(f->GetShape());
    for (int32 i = 0; i < box2d_private::ProxyCount(f); ++i)
      if (PlacingMovesBox(xf.p + b2Mul(xf.q, circle->m_p), circle->m_radius, broadPhase.GetFatAABB(proxies[i].proxyId)))
        return true;
  }
  return false;
}

// Touching contacts (sensors aside) join a body to an island: it is solved with
// the others and can be moved by them.
bool Touching(b2Body* b) {
  for (b2ContactEdge* ce = b->GetContactList(); ce; ce = ce->next) {
    b2Contact* c = ce->contact;
    if (c->IsTouching() && c->IsEnabled() && !c->GetFixtureA()->IsSensor() && !c->GetFixtureB()->IsSensor())
      return true;
  }
  return false;
}
}  // namespace

void Rigidbody::Fields(FieldVisitor& v) {
  // Box2D asserts on negative damping and on masses that overflow its inertia.
  v("mass", mass, Range(0, 1e6));
  v("drag", drag, Range(0, 1e4));
  v("isKinematic", isKinematic_);
  v("freezeRotation", freezeRotation_);
  v("velocity", velocity_, Range(-1e4, 1e4));
  // Whatever the visit set, the next step looks.
  Changed();
}

std::string Rigidbody::Validate() const {
  const Vec3 p = transform().position();
  if (!(std::fabs(p.x) <= Collider::kMaxWorld && std::fabs(p.z) <= Collider::kMaxWorld))
    return "the object lies further than 100000 from the origin, where bodies cannot be";
  return {};
}

void Rigidbody::MovePosition(Vec3 target) {
  if (physics_ && physicsIndex_ >= 0) {
    physics_->MoveBody(physicsIndex_, target.x, target.z);
  } else {
    pendingMove_ = true;
    pendingMoveX_ = target.x;
    pendingMoveZ_ = target.z;
  }
}

void Rigidbody::FixturesChanged() {
  fixturesKnown_ = false;
  if (physics_) physics_->MarkBody(physicsIndex_);
}

void Rigidbody::MirrorState() {
  if (!physics_ || physicsIndex_ < 0) return;
  uint8_t& f = physics_->FlagsOf(physicsIndex_);
  f = static_cast<uint8_t>((f & ~(Physics::kOn | Physics::kResting)) | (bodyEnabled_ ? Physics::kOn : 0) |
                           (resting_ ? Physics::kResting : 0));
}

Vec3 Rigidbody::position() const { return gameObject()->transform().position(); }

void Rigidbody::EnsureBody() {
  if (body_) return;
  Transform& t = transform();
  Vec3 p = t.position();
  b2BodyDef def;
  def.type = isKinematic_ ? b2_kinematicBody : b2_dynamicBody;
  def.position.Set(p.x, p.z);
  def.angle = BodyAngle(t);
  def.fixedRotation = freezeRotation_;
  def.linearDamping = drag;
  def.enabled = gameObject()->activeInHierarchy();
  def.userData.pointer = reinterpret_cast<uintptr_t>(this);
  physics_ = &scene().physics();
  body_ = physics_->world().CreateBody(&def);
  bodyEnabled_ = def.enabled;
  appliedKinematic_ = isKinematic_;
  damping_ = def.linearDamping;
  syncedAngle_ = def.angle;
  placedRotation_ = t.rotation();
  physics_->Register(this);
}

void Rigidbody::OnEngineCreate() { EnsureBody(); }

void Rigidbody::Wake() {
  if (!resting_ || !body_) return;
  resting_ = false;
  MirrorState();
  body_->SetAwake(true);
  SleepTime(body_) = physics_->StillTimeOf(physicsIndex_);
}

void Rigidbody::WokenBySimulation() {
  if (!resting_) return;
  resting_ = false;
  MirrorState();
  SleepTime(body_) = physics_->StillTimeOf(physicsIndex_);
}

void Rigidbody::OnEngineActiveChanged(bool active) {
  if (!body_ || body_->IsEnabled() == active) return;
  Wake();
  Physics& ph = scene().physics();
  ph.BeginQuietChange();
  // Its proxies are made again (or go): the cached one is stale.
  fixturesKnown_ = false;
  body_->SetEnabled(active);
  bodyEnabled_ = active;
  MirrorState();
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
  bodyEnabled_ = false;
  ph.Unregister(this);
}

bool Rigidbody::AngleBlind(Physics::BodySync& s) {
  if (!fixturesKnown_) {
    fixturesKnown_ = true;
    fixturesRound_ = true;
    for (const b2Fixture* f = body_->GetFixtureList(); f && fixturesRound_; f = f->GetNext()) {
      const auto* c = f->GetType() == b2Shape::e_circle ? static_cast<const b2CircleShape*>(f->GetShape()) : nullptr;
      fixturesRound_ = c && c->m_p.x == 0.0f && c->m_p.y == 0.0f;
    }
    // One centred circle in the tree once: its box is told by its place and
    // radius alone, and a turn asks only the tree, not the fixture.
    const b2Fixture* only = body_->GetFixtureList();
    onlyProxy_ = -1;
    if (fixturesRound_ && only && !only->GetNext() && box2d_private::ProxyCount(only) == 1) {
      onlyProxy_ = box2d_private::Proxies(only)[0].proxyId;
      onlyProxyData_ = &box2d_private::Proxies(only)[0];
      onlyRadius_ = only->GetShape()->m_radius;
    }
  }
  const bool blind = freezeRotation_ && fixturesRound_;
  if (wasBlind_ && !blind) {
    // The body's own angle is stale: give it the one it would have had.
    syncedAngle_ = BodyAngle(placedRotation_);
    body_->SetTransform(body_->GetPosition(), syncedAngle_);
    s.seenStamp = 0;
    seenRotationKnown_ = false;
  }
  wasBlind_ = blind;
  return blind;
}

bool Rigidbody::PlacingMoves(b2Body* body, const b2BroadPhase& broadPhase) const {
  // The tree still gives the cached proxy's node to it (a proxy made again has
  // another): no look at the fixture, its shape or its proxies is needed.
  if (onlyProxy_ >= 0 && broadPhase.GetUserData(onlyProxy_) == onlyProxyData_)
    return PlacingMovesBox(body->GetTransform().p, onlyRadius_, broadPhase.GetFatAABB(onlyProxy_));
  return PlacingMovesProxies(body, broadPhase);
}

bool Rigidbody::WouldHaveTurned() const {
  return wasBlind_ && physicsIndex_ >= 0 && (physics_->FlagsOf(physicsIndex_) & Physics::kTurned) &&
         BodyAngle(placedRotation_) != BodyAngle(placedBefore_);
}

void Rigidbody::BeforeStep(float dt, Physics::BodySync& s, uint8_t& flags, const b2BroadPhase& broadPhase) {
  flags = static_cast<uint8_t>(flags & ~(Physics::kTurned | Physics::kSettled));
  if (!bodyEnabled_) {
    flags &= static_cast<uint8_t>(~Physics::kMove);
    return;
  }
  Transform& t = *s.transform;
  b2Body* const body = s.body;  // body_, without waiting on this object's line for it
  const bool blind =
      fixturesKnown_ && wasBlind_ == (freezeRotation_ && fixturesRound_) ? wasBlind_ : AngleBlind(s);
  // The body's view of its transform, worked out again only when it changed.
  const uint64_t stamp = t.changeStamp();
  if (stamp != s.seenStamp) {
    s.seenStamp = stamp;
    const Vec3 seen = t.PositionAt(stamp);
    s.seenX = seen.x;
    s.seenZ = seen.z;
    // A body that was only carried along keeps its angle: no need to work it out again.
    if (blind && !resting_) {
      seenRotationKnown_ = false;
    } else {
      const Quat q = t.RotationAt(stamp);
      if (!seenRotationKnown_ || !SameBits(q, seenRotation_)) {
        seenRotation_ = q;
        seenRotationKnown_ = true;
        seenAngle_ = BodyAngle(q);
      }
    }
  }
  const bool hasMove = (flags & Physics::kMove) != 0;
  if (resting_) {
    const Vec3 push = isKinematic_ ? Vec3::Zero() : velocity_;
    const bool changed = hasMove || appliedKinematic_ != isKinematic_ || push.x != 0.0f || push.z != 0.0f ||
                         angularVelocity_.y != 0.0f || s.seenX != s.syncedX || s.seenZ != s.syncedZ ||
                         seenAngle_ != syncedAngle_;
    if (!changed) {
      // The next steps need not look again until something changes: a change
      // to this transform is marked, one to a parent's is not.
      if (!t.parent() && physics_->Watches(t, *this)) flags |= Physics::kSettled;
      return;
    }
    Wake();
  }
  if (appliedKinematic_ != isKinematic_) {
    body->SetType(isKinematic_ ? b2_kinematicBody : b2_dynamicBody);
    appliedKinematic_ = isKinematic_;
    MirrorState();
  }
  const float px = s.seenX, pz = s.seenZ;
  const float angle = blind ? body->GetAngle() : seenAngle_;
  const bool moved = px != s.syncedX || pz != s.syncedZ;
  bool turned = !blind && angle != syncedAngle_;
  if (blind) {
    const Quat q = t.RotationAt(stamp);
    if (!SameBits(q, placedRotation_)) {
      // Placed for the turn, the body would be no different: its place in
      // Box2D's tree could, which is seen without working out the angles.
      if (!moved && PlacingMoves(body, broadPhase)) turned = BodyAngle(q) != BodyAngle(placedRotation_);
      placedBefore_ = placedRotation_;
      placedRotation_ = q;
      flags |= Physics::kTurned;
    }
  }
  // The transform was moved or turned by game code: carry the body along.
  if (moved || turned) {
    body->SetTransform(b2Vec2(px, pz), angle);
    if (!blind && angle != syncedAngle_) {
      syncedAngle_ = angle;
      placedRotation_ = seenRotation_;
    }
  }
  s.syncedX = px;
  s.syncedZ = pz;
  // A kinematic body goes only where it is moved: a velocity left from a push
  // while it was dynamic does not carry it off.
  const Vec3 stored = isKinematic_ ? Vec3::Zero() : velocity_;
  Vec3 v = stored;
  movedThisStep_ = hasMove;
  if (hasMove) {
    flags &= static_cast<uint8_t>(~Physics::kMove);
    const Vec3 d{s.moveX - px, 0.0f, s.moveZ - pz};
    if (d.x * d.x + d.z * d.z > kMaxMoveSqr) {
      // Farther than a body can travel in one step: a jump, not a walk.
      body->SetTransform(b2Vec2(s.moveX, s.moveZ), angle);
      v = stored;
    } else {
      // Reach the target within this step; the solver stops the body at walls.
      v = d / dt;
      // Box2D damps a dynamic body's velocity before moving it; a move must
      // still land on its target, whatever the body's drag.
      if (!appliedKinematic_) v = v * (1.0f + dt * damping_);
    }
  }
  body->SetLinearVelocity(b2Vec2(v.x, v.z));
  body->SetAngularVelocity(-angularVelocity_.y * kDeg2Rad);
  body->SetAwake(true);
  s.preX = body->GetPosition().x;
  s.preY = body->GetPosition().y;
  preStepAngle_ = body->GetAngle();
}

// Physics calls this only for a body that is on and not resting.
void Rigidbody::AfterStep(Physics::BodySync& s) {
  Transform& t = *s.transform;
  b2Body* const body = s.body;
  b2Vec2 bp = body->GetPosition();
  const bool stood = !movedThisStep_ && bp.x == s.preX && bp.y == s.preY && body->GetAngle() == preStepAngle_;
  if (bp.x != s.syncedX || bp.y != s.syncedZ) {
    Vec3 p = t.position();
    if (p.x == s.syncedX && p.z == s.syncedZ) {
      t.SetPosition({bp.x, p.y, bp.y});
    } else {
      // A parent's body stepped first and carried this one along: keep that,
      // and add what this body did itself.
      t.SetPosition({p.x + (bp.x - s.syncedX), p.y, p.z + (bp.y - s.syncedZ)});
    }
  }
  s.syncedX = bp.x;
  s.syncedZ = bp.y;
  if (!freezeRotation_) {
    float a = body->GetAngle();
    if (a != syncedAngle_) {
      t.SetRotation(Quat::AngleAxis(-a * kRad2Deg, Vec3::Up()));
      // The next step sees this rotation: its angle is known already.
      seenRotation_ = t.rotation();
      seenRotationKnown_ = true;
      seenAngle_ = BodyAngle(seenRotation_);
      syncedAngle_ = seenAngle_;
      placedRotation_ = seenRotation_;
    }
  }
  if (movedThisStep_) {
    // A move is not a push: the body does not keep drifting afterwards (its
    // velocity is as it was before the move, nothing having run since).
    body->SetLinearVelocity(b2Vec2(velocity_.x, velocity_.z));
    movedThisStep_ = false;
  } else {
    b2Vec2 v = body->GetLinearVelocity();
    velocity_ = {v.x, velocity_.y, v.y};
  }
  // Stepped once standing still (so Box2D has settled it), with nothing to
  // carry it on: the next steps would leave it exactly as it is.
  if (stood && velocity_.x == 0.0f && velocity_.z == 0.0f && angularVelocity_.y == 0.0f &&
      body->GetLinearVelocity().x == 0.0f && body->GetLinearVelocity().y == 0.0f &&
      body->GetAngularVelocity() == 0.0f && !Touching(body)) {
    physics_->StillTimeOf(physicsIndex_) = body->IsAwake() ? SleepTime(body) : 0.0f;
    body->SetAwake(false);
    resting_ = true;
    MirrorState();
    if (wasBlind_) {
      // Waking is judged by the angle the transform has now.
      seenRotation_ = t.rotation();
      seenRotationKnown_ = true;
      seenAngle_ = BodyAngle(seenRotation_);
      syncedAngle_ = seenAngle_;
    }
  }
}

}  // namespace engine
