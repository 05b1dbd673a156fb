#include "bench/Box2DTwin.h"

#include <chrono>
#include <vector>

#include <box2d/box2d.h>

#include "bench/AllocCounter.h"
#include "engine/Physics.h"

namespace bench {

namespace {

// What makes a body a different body to copy: a new or reused b2Body, its
// type, its fixtures coming or going, being switched on or off.
uint64_t Signature(const b2Body* b) {
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  mix(static_cast<uint64_t>(b->GetType()));
  mix(b->IsEnabled());
  mix(const_cast<b2Body*>(b)->GetUserData().pointer);
  for (const b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) mix(reinterpret_cast<uintptr_t>(f));
  return h;
}

// Turning a body whose every fixture is a circle on its centre changes nothing.
bool TurnMatters(const b2Body* b) {
  for (const b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext()) {
    if (f->GetType() != b2Shape::e_circle) return true;
    const auto* c = static_cast<const b2CircleShape*>(f->GetShape());
    if (c->m_p.x != 0.0f || c->m_p.y != 0.0f) return true;
  }
  return false;
}

}  // namespace

Box2DTwin::Box2DTwin(engine::Physics& game, bool keepAwake, Follow follow)
    : physics_(game),
      game_(game.world()),
      keepAwake_(keepAwake),
      follow_(follow),
      world_(std::make_unique<b2World>(game_.GetGravity())) {
  world_->SetAllowSleeping(!keepAwake);
  FollowPositions(0.0f);
  if (follow_ == kSameCalls) physics_.SetStepWatcher(&Box2DTwin::BeforeGameStep, this);
}

Box2DTwin::~Box2DTwin() {
  if (follow_ == kSameCalls) physics_.SetStepWatcher(nullptr, nullptr);
}

b2Body* Box2DTwin::Copy(const b2Body* from) {
  b2BodyDef def;
  def.type = from->GetType();
  def.position = from->GetPosition();
  def.angle = from->GetAngle();
  def.linearVelocity = from->GetLinearVelocity();
  def.angularVelocity = from->GetAngularVelocity();
  def.linearDamping = from->GetLinearDamping();
  def.angularDamping = from->GetAngularDamping();
  def.fixedRotation = from->IsFixedRotation();
  def.bullet = from->IsBullet();
  def.enabled = from->IsEnabled();
  def.awake = from->IsAwake();
  def.allowSleep = true;
  b2Body* b = world_->CreateBody(&def);
  // Box2D puts a new fixture first: made from the last, the copy's list is in the game's order.
  std::vector<const b2Fixture*> fixtures;
  for (const b2Fixture* f = from->GetFixtureList(); f; f = f->GetNext()) fixtures.push_back(f);
  for (auto it = fixtures.rbegin(); it != fixtures.rend(); ++it) {
    const b2Fixture* f = *it;
    b2FixtureDef fd;
    fd.friction = f->GetFriction();
    fd.restitution = f->GetRestitution();
    fd.density = f->GetDensity();
    fd.isSensor = f->IsSensor();
    fd.filter = f->GetFilterData();
    b2CircleShape circle;
    b2PolygonShape polygon;
    switch (f->GetType()) {
      case b2Shape::e_circle:
        circle = *static_cast<const b2CircleShape*>(f->GetShape());
        fd.shape = &circle;
        break;
      case b2Shape::e_polygon:
        polygon = *static_cast<const b2PolygonShape*>(f->GetShape());
        fd.shape = &polygon;
        break;
      default:
        continue;  // the game makes circles and boxes only
    }
    b->CreateFixture(&fd);
  }
  if (def.type == b2_dynamicBody) {
    b2MassData md;
    from->GetMassData(&md);
    b->SetMassData(&md);
  }
  return b;
}

template <class Each>
void Box2DTwin::Match(Each&& each) {
  ++pass_;
  fresh_.clear();
  for (const b2Body* g = game_.GetBodyList(); g; g = g->GetNext()) {
    Entry& e = bodies_[g];
    const uint64_t sig = Signature(g);
    e.seen = pass_;
    if (!e.twin || e.signature != sig) {
      if (e.twin) world_->DestroyBody(e.twin);
      e.twin = nullptr;
      e.signature = sig;
      fresh_.push_back(g);
      continue;
    }
    each(g, e.twin);
  }
  for (auto it = bodies_.begin(); it != bodies_.end();) {
    if (it->second.seen != pass_) {
      world_->DestroyBody(it->second.twin);
      it = bodies_.erase(it);
    } else {
      ++it;
    }
  }
  // Box2D puts a new body first: made from the last, the copy's list is in the game's order.
  for (auto it = fresh_.rbegin(); it != fresh_.rend(); ++it) bodies_[*it].twin = Copy(*it);
}

void Box2DTwin::FollowPositions(float dt) {
  Match([&](const b2Body* g, b2Body* t) {
    const b2Vec2 target = g->GetPosition();
    const b2Vec2 at = t->GetPosition();
    const bool turn = g->GetAngle() != t->GetAngle() && TurnMatters(g);
    if (g->GetType() == b2_staticBody || dt <= 0.0f) {
      if (target.x != at.x || target.y != at.y || turn) t->SetTransform(target, g->GetAngle());
      return;
    }
    b2Vec2 d = target - at;
    if (d.LengthSquared() > 1.9f * 1.9f || turn) {
      t->SetTransform(d.LengthSquared() > 1.9f * 1.9f ? target : at, g->GetAngle());
      if (d.LengthSquared() > 1.9f * 1.9f) d.SetZero();
    }
    b2Vec2 v = (1.0f / dt) * d;
    // Box2D damps before it moves: ask for a little more to land on the target.
    if (g->GetType() == b2_dynamicBody) v *= 1.0f + dt * t->GetLinearDamping();
    if (v.x != 0.0f || v.y != 0.0f || t->GetLinearVelocity().x != 0.0f || t->GetLinearVelocity().y != 0.0f)
      t->SetLinearVelocity(v);
  });
}

void Box2DTwin::FollowCalls() {
  Match([&](const b2Body* g, b2Body* t) {
    const b2Vec2 p = g->GetPosition();
    const b2Vec2 at = t->GetPosition();
    // Where the copy is not where the game put its body, the game placed it
    // (or the copy went its own way in a step): placed alike.
    if (p.x != at.x || p.y != at.y || g->GetAngle() != t->GetAngle()) t->SetTransform(p, g->GetAngle());
    if (g->GetType() == b2_staticBody) return;
    const b2Vec2 v = g->GetLinearVelocity();
    if (v.x != t->GetLinearVelocity().x || v.y != t->GetLinearVelocity().y) t->SetLinearVelocity(v);
    if (g->GetAngularVelocity() != t->GetAngularVelocity()) t->SetAngularVelocity(g->GetAngularVelocity());
    // The game wakes every body it steps, each step; it puts one to sleep itself.
    if (keepAwake_ || g->IsAwake())
      t->SetAwake(true);
    else if (t->IsAwake())
      t->SetAwake(false);
  });
}

void Box2DTwin::BeforeGameStep(void* twin, float dt) {
  auto* self = static_cast<Box2DTwin*>(twin);
  const uint64_t allocations = Allocations();
  const auto begin = std::chrono::steady_clock::now();
  // A step still owed (two game steps in one frame) is taken first, here.
  if (self->pendingDt_ > 0.0f) self->stepSeconds_ += self->StepNow(self->pendingDt_);
  self->FollowCalls();
  self->pendingDt_ = dt;
  self->besideSeconds_ += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  self->besideAllocations_ += Allocations() - allocations;
}

double Box2DTwin::StepNow(float dt) {
  pendingDt_ = 0.0f;
  const auto begin = std::chrono::steady_clock::now();
  world_->Step(dt, 8, 3);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

double Box2DTwin::StepPending() {
  if (pendingDt_ <= 0.0f) return 0.0;
  const double seconds = StepNow(pendingDt_);
  stepSeconds_ += seconds;
  return seconds;
}

double Box2DTwin::Step(float dt) {
  FollowPositions(dt);
  return StepNow(dt);
}

int Box2DTwin::bodyCount() const { return world_->GetBodyCount(); }

int Box2DTwin::awakeCount() const {
  int n = 0;
  for (const b2Body* b = world_->GetBodyList(); b; b = b->GetNext()) n += b->GetType() != b2_staticBody && b->IsAwake();
  return n;
}

}  // namespace bench
