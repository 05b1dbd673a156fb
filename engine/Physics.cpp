#include "engine/Physics.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <box2d/box2d.h>

#include "engine/Box2DPrivate.h"
#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Rigidbody.h"
#include "engine/Scene.h"

#ifndef __EMSCRIPTEN__
// Box2D times the parts of every step for a profile, reading the clock several
// times for each island it solves; nothing here reads that profile. These stand
// in for Box2D's own timer (the build exports them, and Debian's shared library
// calls its timer through its symbol table), so a step never reads the clock.
// The browser's Box2D has a timer that does nothing already.
b2Timer::b2Timer() {}
void b2Timer::Reset() {}
float b2Timer::GetMilliseconds() const { return 0.0f; }
#endif

namespace engine {

// Box2D looks for the contacts of moved proxies before a step only when a
// body was placed since the last; whether it would have been has to be told
// to it (see Physics::Step).
using box2d_private::MoveCount;
using box2d_private::NewContacts;

// Box2D calls back while its world is locked: only note what happened.
class Physics::Listener : public b2ContactListener {
 public:
  explicit Listener(Physics& p) : physics_(p) {}
  void BeginContact(b2Contact* contact) override {
    // A solid contact that begins wakes both bodies, before they are solved.
    if (!contact->GetFixtureA()->IsSensor() && !contact->GetFixtureB()->IsSensor()) {
      for (b2Body* b : {contact->GetFixtureA()->GetBody(), contact->GetFixtureB()->GetBody()})
        if (b->GetType() != b2_staticBody)
          if (auto* rb = reinterpret_cast<Rigidbody*>(b->GetUserData().pointer)) rb->WokenBySimulation();
    }
    Report(contact, true);
  }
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
  for (size_t i = 0; i < syncs_.size(); ++i)
    if (syncs_[i].rb && syncs_[i].transform->WatchedAt(&flags_, static_cast<uint32_t>(i)))
      syncs_[i].transform->WatchForBody(nullptr, 0);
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

void Physics::Register(Rigidbody* rb) {
  const uint32_t index = static_cast<uint32_t>(syncs_.size());
  rb->physicsIndex_ = static_cast<int32_t>(index);
  Transform& t = rb->transform();
  BodySync s;
  s.rb = rb;
  s.body = rb->body();
  s.transform = &t;
  s.syncedX = s.body->GetPosition().x;
  s.syncedZ = s.body->GetPosition().y;
  uint8_t f = kMarked;
  if (rb->pendingMove_) {
    // Asked before the body was made.
    s.moveX = rb->pendingMoveX_;
    s.moveZ = rb->pendingMoveZ_;
    rb->pendingMove_ = false;
    f |= kMove;
  }
  syncs_.push_back(s);
  flags_.push_back(f);
  stillTimes_.push_back(0.0f);
  // Two bodies on one object: only the first is told of its changes; the
  // other looks at its transform every step.
  if (!t.watchedForBody()) t.WatchForBody(&flags_, index);
  rb->MirrorState();
}

bool Physics::Watches(const Transform& t, const Rigidbody& rb) const {
  return rb.physicsIndex_ >= 0 && t.WatchedAt(&flags_, static_cast<uint32_t>(rb.physicsIndex_));
}


// The order of the bodies is the order they are stepped in: a body that goes
// leaves a gap, closed (in order) once there are many.
void Physics::Unregister(Rigidbody* rb) {
  if (rb->physicsIndex_ < 0) return;
  const size_t index = static_cast<size_t>(rb->physicsIndex_);
  if (syncs_[index].transform->WatchedAt(&flags_, static_cast<uint32_t>(index)))
    syncs_[index].transform->WatchForBody(nullptr, 0);
  syncs_[index] = BodySync{};
  flags_[index] = 0;
  stillTimes_[index] = 0.0f;
  rb->physicsIndex_ = -1;
  if (++bodyHoles_ * 2 <= syncs_.size()) return;
  size_t w = 0;
  for (size_t i = 0; i < syncs_.size(); ++i) {
    BodySync& s = syncs_[i];
    if (!s.rb) continue;
    s.rb->physicsIndex_ = static_cast<int32_t>(w);
    if (s.transform->WatchedAt(&flags_, static_cast<uint32_t>(i)))
      s.transform->WatchForBody(&flags_, static_cast<uint32_t>(w));
    flags_[w] = flags_[i];
    stillTimes_[w] = stillTimes_[i];
    syncs_[w++] = s;
  }
  syncs_.resize(w);
  flags_.resize(w);
  stillTimes_.resize(w);
  bodyHoles_ = 0;
}
// Only the colliders with static bodies of their own follow their transforms here;
// the others move with their rigid bodies.
void Physics::Register(Collider* c) {
  if (!c->ownsStaticBody()) return;
  staticColliders_.push_back(c);
  c->transform().AddStaticCollider(1);
}
void Physics::Unregister(Collider* c) {
  if (c->ownsStaticBody()) {
    staticColliders_.erase(std::remove(staticColliders_.begin(), staticColliders_.end(), c), staticColliders_.end());
    c->transform().AddStaticCollider(-1);
  }
  Forget(c);
}

void Physics::FixturesAdded(const Collider& c) {
  if (c.ownsStaticBody()) {
    StaticWorldChanged();
  } else if (c.layerIndex() >= 0 && c.layerIndex() < 32) {
    // A layer that gains its first moving collider leaves the grid's rays.
    if (movingColliders_[c.layerIndex()] == 0) WallsChanging();
    if (++movingColliders_[c.layerIndex()] > 0) movingLayers_ |= 1u << c.layerIndex();
  }
}

void Physics::FixturesRemoved(const Collider& c) {
  if (c.ownsStaticBody()) {
    StaticWorldChanged();
  } else if (c.layerIndex() >= 0 && c.layerIndex() < 32) {
    if (movingColliders_[c.layerIndex()] == 1) WallsChanging();
    if (--movingColliders_[c.layerIndex()] <= 0) movingLayers_ &= ~(1u << c.layerIndex());
  }
}

void Physics::AwaitWallsChange(WallsWaiter call, void* waiter, int32_t* place) {
  if (*place >= 0) return;
  *place = static_cast<int32_t>(wallsWaits_.size());
  wallsWaits_.push_back({call, waiter, place});
}

void Physics::StopAwaitingWalls(int32_t* place) {
  const int32_t at = *place;
  if (at < 0) return;
  *place = -1;
  const WallsWait last = wallsWaits_.back();
  wallsWaits_.pop_back();
  if (static_cast<size_t>(at) == wallsWaits_.size()) return;
  wallsWaits_[static_cast<size_t>(at)] = last;
  *last.place = at;
}

void Physics::TellWallsWaiters() {
  // Each is off the list before it is told, and casts its rays as it is.
  while (!wallsWaits_.empty()) {
    const WallsWait w = wallsWaits_.back();
    wallsWaits_.pop_back();
    *w.place = -1;
    w.call(w.waiter);
  }
}

void Physics::RebuildStaticGrid() {
  pieces_.clear();
  b2AABB bounds;
  bounds.lowerBound.Set(0.0f, 0.0f);
  bounds.upperBound.Set(0.0f, 0.0f);
  // A margin around every box: a ray that grazes a cell's edge (or a box's)
  // still finds what reaches into it, whatever the rounding.
  constexpr float kMargin = 0.05f;
  for (b2Body* b = world_->GetBodyList(); b; b = b->GetNext()) {
    if (b->GetType() != b2_staticBody || !b->IsEnabled()) continue;
    const b2Transform& xf = b->GetTransform();
    for (b2Fixture* f = b->GetFixtureList(); f; f = f->GetNext())
      for (int child = 0; child < f->GetShape()->GetChildCount(); ++child) {
        const b2AABB& box = f->GetAABB(child);
        if (pieces_.empty())
          bounds = box;
        else
          bounds.Combine(box);
        pieces_.push_back({box.lowerBound.x - kMargin, box.lowerBound.y - kMargin, box.upperBound.x + kMargin,
                           box.upperBound.y + kMargin, f->GetShape(), f, xf.p.x, xf.p.y, xf.q.c, xf.q.s, child, 0});
      }
  }
  constexpr int kMaxSide = 512;
  gridX_ = bounds.lowerBound.x - kMargin;
  gridY_ = bounds.lowerBound.y - kMargin;
  const float w = bounds.upperBound.x + kMargin - gridX_, h = bounds.upperBound.y + kMargin - gridY_;
  cell_ = std::max({2.0f, w / kMaxSide, h / kMaxSide});
  gridW_ = std::max(1, static_cast<int>(std::ceil(w / cell_)));
  gridH_ = std::max(1, static_cast<int>(std::ceil(h / cell_)));
  cellStart_.assign(static_cast<size_t>(gridW_) * gridH_ + 1, 0);
  auto cover = [&](const StaticPiece& p, auto&& each) {
    const int x0 = std::clamp(static_cast<int>((p.x0 - gridX_) / cell_), 0, gridW_ - 1);
    const int x1 = std::clamp(static_cast<int>((p.x1 - gridX_) / cell_), 0, gridW_ - 1);
    const int y0 = std::clamp(static_cast<int>((p.y0 - gridY_) / cell_), 0, gridH_ - 1);
    const int y1 = std::clamp(static_cast<int>((p.y1 - gridY_) / cell_), 0, gridH_ - 1);
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) each(static_cast<size_t>(y) * gridW_ + x);
  };
  for (const StaticPiece& p : pieces_) cover(p, [&](size_t c) { ++cellStart_[c + 1]; });
  for (size_t c = 1; c < cellStart_.size(); ++c) cellStart_[c] += cellStart_[c - 1];
  cellPieces_.assign(cellStart_.back(), 0);
  std::vector<uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
  for (uint32_t i = 0; i < pieces_.size(); ++i) cover(pieces_[i], [&](size_t c) { cellPieces_[fill[c]++] = i; });
  staticGridStale_ = false;
  // Whatever was met before may be gone: no memo of a ray holds from here on.
  ++gridVersion_;
  size_t memos = 64;
  while (memos < 2 * (syncs_.size() - bodyHoles_) && memos < 16384) memos *= 2;
  if (rayMemos_.size() != memos) rayMemos_.assign(memos, RayMemo{});
}

// The cells the ray crosses, in order, each fixture tried once with what
// Box2D's world does for a fixture a ray reaches; it stops once the nearest
// hit so far comes before the next cell.
bool Physics::RaycastStatic(b2Vec2 p1, b2Vec2 p2, b2RayCastCallback& callback) {
  if (pieces_.empty()) return false;
  const b2Vec2 d = p2 - p1;
  // The part of the ray inside the grid, as fractions of it.
  float t0 = 0.0f, t1 = 1.0f;
  const float lo[2] = {gridX_, gridY_};
  const float hi[2] = {gridX_ + cell_ * static_cast<float>(gridW_), gridY_ + cell_ * static_cast<float>(gridH_)};
  const float from[2] = {p1.x, p1.y}, along[2] = {d.x, d.y};
  for (int k = 0; k < 2; ++k) {
    if (along[k] == 0.0f) {
      if (from[k] < lo[k] || from[k] > hi[k]) return false;
      continue;
    }
    float a = (lo[k] - from[k]) / along[k], b = (hi[k] - from[k]) / along[k];
    if (a > b) std::swap(a, b);
    t0 = std::max(t0, a);
    t1 = std::min(t1, b);
  }
  if (t0 > t1) return false;
  const float len = d.Length();
  const float slack = 0.05f / len;  // the margin, as a fraction of the ray
  const b2Vec2 start = p1 + t0 * d;
  int cx = std::clamp(static_cast<int>((start.x - gridX_) / cell_), 0, gridW_ - 1);
  int cy = std::clamp(static_cast<int>((start.y - gridY_) / cell_), 0, gridH_ - 1);
  const int sx = d.x > 0.0f ? 1 : -1, sy = d.y > 0.0f ? 1 : -1;
  auto nextEdge = [&](int c, int step, float origin, float delta, float base) {
    if (delta == 0.0f) return 2.0f;
    const float edge = base + cell_ * static_cast<float>(step > 0 ? c + 1 : c);
    return (edge - origin) / delta;
  };
  float tx = nextEdge(cx, sx, p1.x, d.x, gridX_), ty = nextEdge(cy, sy, p1.y, d.y, gridY_);
  const float dtx = d.x != 0.0f ? cell_ / std::fabs(d.x) : 2.0f, dty = d.y != 0.0f ? cell_ / std::fabs(d.y) : 2.0f;
  ++rayCount_;
  b2RayCastInput input;
  input.p1 = p1;
  input.p2 = p2;
  input.maxFraction = 1.0f;
  // Along an axis the ray barely moves on, it is taken as not moving: it
  // stays far inside a box's margin, and no division overflows.
  constexpr float kFlat = 1e-20f;
  const bool flatX = std::fabs(d.x) < kFlat, flatY = std::fabs(d.y) < kFlat;
  const float invX = flatX ? 0.0f : 1.0f / d.x, invY = flatY ? 0.0f : 1.0f / d.y;
  // Whether the ray, up to the nearest hit so far, reaches the piece's box.
  auto reaches = [&](const StaticPiece& piece) {
    float lo = 0.0f, hi = input.maxFraction;
    // One axis: a flat ray is inside the slab or not; else it narrows [lo, hi].
    auto slab = [&](bool flat, float p, float inv, float from, float to) {
      if (flat) return !(p < from || p > to);
      const float a = (from - p) * inv, b = (to - p) * inv;
      lo = std::max(lo, std::min(a, b));
      hi = std::min(hi, std::max(a, b));
      return true;
    };
    return slab(flatX, p1.x, invX, piece.x0, piece.x1) && slab(flatY, p1.y, invY, piece.y0, piece.y1) && lo <= hi;
  };
  bool any = false;
  for (;;) {
    const size_t c = static_cast<size_t>(cy) * gridW_ + cx;
    for (uint32_t k = cellStart_[c]; k < cellStart_[c + 1]; ++k) {
      StaticPiece& piece = pieces_[cellPieces_[k]];
      if (piece.seen == rayCount_) continue;
      piece.seen = rayCount_;
      if (!reaches(piece)) continue;
      b2Transform xf;
      xf.p.Set(piece.px, piece.py);
      xf.q.c = piece.c;
      xf.q.s = piece.s;
      b2RayCastOutput output;
      if (!piece.shape->RayCast(&output, input, xf, piece.child)) continue;
      const float fraction = output.fraction;
      const b2Vec2 point = (1.0f - fraction) * input.p1 + fraction * input.p2;
      const float value = callback.ReportFixture(piece.fixture, point, output.normal, fraction);
      if (value == 0.0f) return true;
      if (value > 0.0f) {
        input.maxFraction = value;
        any = true;
      }
    }
    const float exit = std::min(tx, ty);
    if (exit >= t1 || (any && input.maxFraction + slack < exit)) break;
    if (tx < ty) {
      cx += sx;
      tx += dtx;
    } else {
      cy += sy;
      ty += dty;
    }
    if (cx < 0 || cy < 0 || cx >= gridW_ || cy >= gridH_) break;
  }
  return any;
}

namespace {
size_t PairHash(const void* a, const void* b) {
  uint64_t h = reinterpret_cast<uintptr_t>(a) * 0x9E3779B97F4A7C15ull;
  h ^= reinterpret_cast<uintptr_t>(b) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
  return static_cast<size_t>(h ^ (h >> 29));
}
}  // namespace

Physics::Touch* Physics::FindTouch(Collider* a, Collider* b, bool insert) {
  if (a > b) std::swap(a, b);
  if (insert && (touchCount_ + 1) * 2 > touching_.size()) {
    // Grow (rarely: the table keeps its size) and put every pair back.
    std::vector<Touch> old;
    old.swap(touching_);
    touching_.assign(std::max<size_t>(64, old.size() * 2), Touch{});
    touchCount_ = 0;
    for (const Touch& t : old)
      if (t.a) {
        --t.a->touchingPairs_;  // counted again as it goes back
        --t.b->touchingPairs_;
        *FindTouch(t.a, t.b, true) = t;
      }
  }
  if (touching_.empty()) return nullptr;
  const size_t mask = touching_.size() - 1;
  for (size_t i = PairHash(a, b) & mask;; i = (i + 1) & mask) {
    Touch& t = touching_[i];
    if (t.a == a && t.b == b) return &t;
    if (!t.a) {
      if (!insert) return nullptr;
      t.a = a;
      t.b = b;
      t.count = 0;
      ++touchCount_;
      ++a->touchingPairs_;
      ++b->touchingPairs_;
      return &t;
    }
  }
}

void Physics::EraseTouch(Touch* t) {
  // Move later entries of the same run back, so lookups never meet a gap.
  const size_t mask = touching_.size() - 1;
  size_t hole = static_cast<size_t>(t - touching_.data());
  --t->a->touchingPairs_;
  --t->b->touchingPairs_;
  touching_[hole] = Touch{};
  --touchCount_;
  for (size_t i = (hole + 1) & mask; touching_[i].a; i = (i + 1) & mask) {
    const size_t home = PairHash(touching_[i].a, touching_[i].b) & mask;
    // Can the entry at i move to the hole without passing its home slot?
    const bool movable = hole <= i ? (home <= hole || home > i) : (home <= hole && home > i);
    if (!movable) continue;
    touching_[hole] = touching_[i];
    touching_[i] = Touch{};
    hole = i;
  }
}

void Physics::Forget(Collider* c) {
  for (size_t i = 0; c->touchingPairs_ > 0 && i < touching_.size();) {
    Touch& t = touching_[i];
    if (t.a && (t.a == c || t.b == c))
      EraseTouch(&t);  // something else may have moved into slot i: look at it again
    else
      ++i;
  }
  events_.erase(std::remove_if(events_.begin(), events_.end(),
                               [c](const ContactEvent& e) { return e.a == c || e.b == c; }),
                events_.end());
}

void Physics::OnContact(Collider* a, Collider* b, bool begin, bool trigger) {
  // Several fixtures (a capsule's parts) can touch at once; one pair is one contact.
  if (begin) {
    Touch* t = FindTouch(a, b, true);
    if (t->count++ == 0 && quiet_ == 0)
      events_.push_back({trigger ? ContactKind::TriggerEnter : ContactKind::CollisionEnter, a, b});
    return;
  }
  Touch* t = FindTouch(a, b, false);
  if (!t) return;
  if (--t->count > 0) return;
  EraseTouch(t);
  if (quiet_ == 0 && trigger && a->enabled() && b->enabled()) events_.push_back({ContactKind::TriggerExit, a, b});
}

namespace {
// Bodies, their transforms and Box2D's bodies lie all over the heap: those of
// a body a few records on are asked for before it is reached, so that the
// walk does not wait on memory at every body that needs a look.
constexpr size_t kAhead = 8;
}  // namespace

// The lines a look reads of each: the rigid body's hot fields, the
// transform's stamp, placement and marks, Box2D's body's placement,
// velocities and lists.
void Physics::FetchAhead(const BodySync* s) {
  __builtin_prefetch(&s->rb->mass);
  __builtin_prefetch(&s->rb->body_);
  s->transform->FetchAhead();
  const char* b = reinterpret_cast<const char*>(s->body);
  __builtin_prefetch(b);
  __builtin_prefetch(b + 64);
  __builtin_prefetch(b + 128);
}

void Physics::Step(float dt) {
  static_assert(kMarked == Transform::kBodyMark);
  const size_t n = syncs_.size();
  uint8_t* flags = flags_.data();
  const b2BroadPhase& broadPhase = world_->GetContactManager().m_broadPhase;
  // Which bodies need a look: any marked one (a change to its transform, a
  // move, or anything its rigid body's setters set); else one that is on,
  // unless its last look found it resting with nothing to do.
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n && (flags[i + kAhead] & (kMarked | kOn)) && !(flags[i + kAhead] & kSettled))
      FetchAhead(&syncs_[i + kAhead]);
    const uint8_t f = flags[i];
    if (!(f & kMarked) && (!(f & kOn) || (f & kSettled))) {
      flags[i] = static_cast<uint8_t>(f & ~kTurned);
      continue;
    }
    flags[i] = static_cast<uint8_t>(f & ~kMarked);
    syncs_[i].rb->BeforeStep(dt, syncs_[i], flags[i], broadPhase);
  }
  if (Transform::staticChanges() != seenStaticChanges_) {
    seenStaticChanges_ = Transform::staticChanges();
    for (Collider* c : staticColliders_) c->SyncStaticBody();
  }
  // A body blind to its angle is not placed for a turn alone. Had it been,
  // Box2D would pair the proxies moved since the last step (a body's change of
  // type moves them without asking) before this step instead of after it.
  b2World& w = *world_;
  if (!NewContacts(w) && MoveCount(w.GetContactManager().m_broadPhase) > 0)
    for (size_t i = 0; i < n; ++i)
      if ((flags[i] & kTurned) && syncs_[i].rb->WouldHaveTurned()) {
        NewContacts(w) = true;
        break;
      }
  if (stepWatcher_) stepWatcher_(watcher_, dt);
  world_->Step(dt, 8, 3);
  // Only bodies Box2D stepped have anything to bring back.
  for (size_t i = 0; i < n; ++i) {
    if (i + kAhead < n && (flags[i + kAhead] & (kOn | kResting)) == kOn) FetchAhead(&syncs_[i + kAhead]);
    const uint8_t f = flags[i];
    if ((f & (kOn | kResting)) == kOn) {
      syncs_[i].rb->AfterStep(syncs_[i]);
    } else if (f & kOn) {
      // As Box2D counts a still body of an island of its own, and puts it to sleep.
      float& still = stillTimes_[i];
      still += dt;
      if (still >= b2_timeToSleep) still = 0.0f;
    }
  }
}

void Physics::DeliverContacts() {
  if (events_.empty()) return;
  // Handlers may cause events of the next step: those gather in the other list.
  std::vector<ContactEvent>& events = delivering_;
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
  events.clear();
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
  // The ray on the ground plane; false where there is none to cast.
  b2Vec2 p1(origin.x, origin.z), p2;
  auto ends = [&] {
    const float len = std::sqrt(direction.x * direction.x + direction.z * direction.z);
    if (!(len > 1e-6f) || !(maxDistance > 0.0f)) return false;
    p2.Set(origin.x + direction.x / len * maxDistance, origin.z + direction.z / len * maxDistance);
    // Far from the origin a short ray can round to no length at all, which Box2D asserts on.
    return p1.IsValid() && p2.IsValid() && !(p1 == p2);
  };
  RayQuery q(mask);
  if ((mask.bits & movingLayers_) == 0) {
    // Walls only: the grid of static fixtures, without the crowd walking about.
    if (staticGridStale_) RebuildStaticGrid();
    auto bits = [](float f) {
      uint32_t u;
      std::memcpy(&u, &f, sizeof u);
      return u;
    };
    // The same inputs make the same ray: looked up by them, before any of it is worked out.
    const uint32_t ox = bits(origin.x), oz = bits(origin.z), dx = bits(direction.x), dz = bits(direction.z),
                   far = bits(maxDistance);
    uint64_t h = (uint64_t{ox} << 32 | oz) * 0x9E3779B97F4A7C15ull;
    h ^= (uint64_t{dx} << 32 | dz) + (h >> 29) + far;
    h *= 0xBF58476D1CE4E5B9ull;
    RayMemo& m = rayMemos_[(h >> 40) & (rayMemos_.size() - 1)];
    if (m.grid == gridVersion_ && m.ox == ox && m.oz == oz && m.dx == dx && m.dz == dz && m.mask == mask.bits &&
        m.maxDistance == far) {
      q.hit = m.collider;
      q.hitPoint.Set(m.px, m.py);
      q.hitNormal.Set(m.nx, m.ny);
      q.best = m.best;
    } else {
      if (ends()) RaycastStatic(p1, p2, q);
      m.ox = ox;
      m.oz = oz;
      m.dx = dx;
      m.dz = dz;
      m.mask = mask.bits;
      m.maxDistance = far;
      m.grid = gridVersion_;
      m.collider = q.hit;
      m.px = q.hitPoint.x;
      m.py = q.hitPoint.y;
      m.nx = q.hitNormal.x;
      m.ny = q.hitNormal.y;
      m.best = q.best;
    }
  } else {
    if (!ends()) return false;
    world_->RayCast(&q, p1, p2);
  }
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
