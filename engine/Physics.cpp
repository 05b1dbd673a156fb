#include "engine/Physics.h"

#include <algorithm>
#include <cmath>

#include <box2d/box2d.h>

#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Rigidbody.h"
#include "engine/Scene.h"

namespace engine {

// Box2D calls back while its world is locked: only note what happened.
class Physics::Listener : public b2ContactListener {
 public:
  explicit Listener(Physics& p) : physics_(p) {}
  void BeginContact(b2Contact* contact) override { Report(contact, true); }
  void EndContact(b2Contact* contact) override { Report(contact, false); }

 private:
  void Report(b2Contact* contact, bool begin) {
    b2Fixture* fa = contact->GetFixtureA();
    b2Fixture* fb = contact->GetFixtureB();
    auto* a = reinterpret_cast<Collider*>(fa->GetUserData().pointer);
    auto* b = reinterpret_cast<Collider*>(fb->GetUserData().pointer);
    if (!a || !b || a == b) return;
    bool trigger = fa->IsSensor() || fb->IsSensor();
    // The trigger comes first so that its object hears of the contact first.
    if (trigger && !fa->IsSensor()) std::swap(a, b);
    physics_.OnContact(a, b, begin, trigger);
  }
  Physics& physics_;
};

Physics::Physics()
    : world_(std::make_unique<b2World>(b2Vec2(0.0f, 0.0f))),
      listener_(std::make_unique<Listener>(*this)) {
  world_->SetContactListener(listener_.get());
}

Physics::~Physics() {
  ++quiet_;
  world_->SetContactListener(nullptr);
  world_.reset();
}

LayerMask Physics::GetMask(std::initializer_list<const char*> names) const {
  LayerMask m;
  for (const char* n : names) {
    int i = layers_.NameToLayer(n);
    if (i >= 0) m.bits |= 1u << i;
  }
  return m;
}

size_t Physics::BodyCount() const { return static_cast<size_t>(world_->GetBodyCount()); }

void Physics::Register(Rigidbody* rb) { bodies_.push_back(rb); }
void Physics::Unregister(Rigidbody* rb) { bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), rb), bodies_.end()); }
void Physics::Register(Collider* c) { colliders_.push_back(c); }
void Physics::Unregister(Collider* c) {
  colliders_.erase(std::remove(colliders_.begin(), colliders_.end(), c), colliders_.end());
  Forget(c);
}

void Physics::Forget(Collider* c) {
  for (auto it = touching_.begin(); it != touching_.end();) {
    if (it->first.first == c || it->first.second == c)
      it = touching_.erase(it);
    else
      ++it;
  }
  events_.erase(std::remove_if(events_.begin(), events_.end(),
                               [c](const ContactEvent& e) { return e.a == c || e.b == c; }),
                events_.end());
}

void Physics::OnContact(Collider* a, Collider* b, bool begin, bool trigger) {
  // Several fixtures (a capsule's parts) can touch at once; one pair is one contact.
  auto key = a < b ? std::make_pair(a, b) : std::make_pair(b, a);
  if (begin) {
    if (touching_[key]++ == 0 && quiet_ == 0)
      events_.push_back({trigger ? ContactKind::TriggerEnter : ContactKind::CollisionEnter, a, b});
    return;
  }
  auto it = touching_.find(key);
  if (it == touching_.end()) return;
  if (--it->second > 0) return;
  touching_.erase(it);
  if (quiet_ == 0 && trigger && a->enabled() && b->enabled()) events_.push_back({ContactKind::TriggerExit, a, b});
}

void Physics::Step(float dt) {
  for (Rigidbody* rb : bodies_) rb->BeforeStep(dt);
  for (Collider* c : colliders_)
    if (c->ownsStaticBody()) c->SyncStaticBody();
  world_->Step(dt, 8, 3);
  for (Rigidbody* rb : bodies_) rb->AfterStep(dt);
}

void Physics::DeliverContacts() {
  if (events_.empty()) return;
  std::vector<ContactEvent> events;
  events.swap(events_);
  auto tell = [](Collider* self, Collider* other, ContactKind kind) {
    GameObject* go = self->gameObject();
    const auto& comps = go->components();
    const size_t n = comps.size();
    for (size_t i = 0; i < n && i < go->components().size(); ++i) {
      Component* c = go->components()[i].get();
      switch (kind) {
        case ContactKind::TriggerEnter: c->OnTriggerEnter(*other); break;
        case ContactKind::TriggerExit: c->OnTriggerExit(*other); break;
        case ContactKind::CollisionEnter: c->OnCollisionEnter(*other); break;
      }
    }
  };
  for (const ContactEvent& e : events) {
    tell(e.a, e.b, e.kind);
    tell(e.b, e.a, e.kind);
  }
}

namespace {

class OverlapQuery : public b2QueryCallback {
 public:
  OverlapQuery(b2Vec2 c, float r, LayerMask m, std::vector<Collider*>& out, size_t start)
      : mask_(m), out_(out), start_(start) {
    circle_.m_radius = r;
    xf_.Set(c, 0.0f);
  }
  bool ReportFixture(b2Fixture* f) override {
    auto* c = reinterpret_cast<Collider*>(f->GetUserData().pointer);
    if (!c || !c->enabled() || !mask_.Contains(c->layerIndex())) return true;
    if (std::find(out_.begin() + static_cast<std::ptrdiff_t>(start_), out_.end(), c) != out_.end()) return true;
    if (b2TestOverlap(&circle_, 0, f->GetShape(), 0, xf_, f->GetBody()->GetTransform())) out_.push_back(c);
    return true;
  }

 private:
  b2CircleShape circle_;
  b2Transform xf_;
  LayerMask mask_;
  std::vector<Collider*>& out_;
  size_t start_;
};

class RayQuery : public b2RayCastCallback {
 public:
  explicit RayQuery(LayerMask m) : mask_(m) {}
  float ReportFixture(b2Fixture* f, const b2Vec2& point, const b2Vec2& normal, float fraction) override {
    auto* c = reinterpret_cast<Collider*>(f->GetUserData().pointer);
    if (!c || !c->enabled() || !mask_.Contains(c->layerIndex())) return -1.0f;
    if (fraction < best) {
      best = fraction;
      hit = c;
      hitPoint = point;
      hitNormal = normal;
    }
    return fraction;
  }
  float best = 2.0f;
  Collider* hit = nullptr;
  b2Vec2 hitPoint{0.0f, 0.0f};
  b2Vec2 hitNormal{0.0f, 0.0f};

 private:
  LayerMask mask_;
};

}  // namespace

void Physics::OverlapSphere(Vec3 center, float radius, LayerMask mask, std::vector<Collider*>& out) {
  if (!(radius > 0.0f)) return;
  b2Vec2 c(center.x, center.z);
  OverlapQuery q(c, radius, mask, out, out.size());
  b2AABB box;
  box.lowerBound = b2Vec2(c.x - radius, c.y - radius);
  box.upperBound = b2Vec2(c.x + radius, c.y + radius);
  world_->QueryAABB(&q, box);
}

bool Physics::Raycast(Vec3 origin, Vec3 direction, float maxDistance, LayerMask mask, RaycastHit* hit) {
  float len = std::sqrt(direction.x * direction.x + direction.z * direction.z);
  if (!(len > 1e-6f) || !(maxDistance > 0.0f)) return false;
  b2Vec2 p1(origin.x, origin.z);
  b2Vec2 p2(origin.x + direction.x / len * maxDistance, origin.z + direction.z / len * maxDistance);
  // Far from the origin a short ray can round to no length at all, which Box2D asserts on.
  if (!p1.IsValid() || !p2.IsValid() || p1 == p2) return false;
  RayQuery q(mask);
  world_->RayCast(&q, p1, p2);
  if (!q.hit) return false;
  if (hit) {
    hit->collider = q.hit;
    hit->point = {q.hitPoint.x, origin.y, q.hitPoint.y};
    hit->normal = {q.hitNormal.x, 0.0f, q.hitNormal.y};
    hit->distance = q.best * maxDistance;
  }
  return true;
}

}  // namespace engine
