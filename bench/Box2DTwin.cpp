#include "bench/Box2DTwin.h"

#include <chrono>
#include <vector>

#include <box2d/box2d.h>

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

Box2DTwin::Box2DTwin(b2World& game, bool keepAwake)
    : game_(game), world_(std::make_unique<b2World>(game.GetGravity())) {
  world_->SetAllowSleeping(!keepAwake);
  Follow(0.0f);
}

Box2DTwin::~Box2DTwin() = default;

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
  for (const b2Fixture* f = from->GetFixtureList(); f; f = f->GetNext()) {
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

void Box2DTwin::Follow(float dt) {
  ++pass_;
  for (const b2Body* g = game_.GetBodyList(); g; g = g->GetNext()) {
    Entry& e = bodies_[g];
    const uint64_t sig = Signature(g);
    if (!e.twin || e.signature != sig) {
      if (e.twin) world_->DestroyBody(e.twin);
      e.twin = Copy(g);
      e.signature = sig;
      e.seen = pass_;
      continue;
    }
    e.seen = pass_;
    b2Body* t = e.twin;
    const b2Vec2 target = g->GetPosition();
    const b2Vec2 at = t->GetPosition();
    const bool turn = g->GetAngle() != t->GetAngle() && TurnMatters(g);
    if (g->GetType() == b2_staticBody || dt <= 0.0f) {
      if (target.x != at.x || target.y != at.y || turn) t->SetTransform(target, g->GetAngle());
      continue;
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
  }
  for (auto it = bodies_.begin(); it != bodies_.end();) {
    if (it->second.seen != pass_) {
      world_->DestroyBody(it->second.twin);
      it = bodies_.erase(it);
    } else {
      ++it;
    }
  }
}

double Box2DTwin::Step(float dt) {
  Follow(dt);
  auto begin = std::chrono::steady_clock::now();
  world_->Step(dt, 8, 3);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

int Box2DTwin::bodyCount() const { return world_->GetBodyCount(); }

int Box2DTwin::awakeCount() const {
  int n = 0;
  for (const b2Body* b = world_->GetBodyList(); b; b = b->GetNext()) n += b->GetType() != b2_staticBody && b->IsAwake();
  return n;
}

}  // namespace bench
