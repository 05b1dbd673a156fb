#include "engine/Collider.h"

#include <algorithm>
#include <cmath>

#include <box2d/box2d.h>

#include "engine/GameObject.h"
#include "engine/Layers.h"
#include "engine/Physics.h"
#include "engine/Rigidbody.h"
#include "engine/Scene.h"

namespace engine {

void Collider::Fields(FieldVisitor& v) {
  v.Enum("shape", shape, {"box", "circle", "capsule"});
  v("center", center, Range(-kMaxSpan, kMaxSpan));
  v("size", size, Range(0, kMaxSpan));
  v("radius", radius, Range(0, kMaxSpan));
  v("height", height, Range(0, kMaxSpan));
  v.Enum("direction", direction, {"x", "y", "z"});
  v("isTrigger", isTrigger);
  v("layer", layer);
  v("friction", friction, Range(0, 1000));
  v("enabled", enabled_);
}

// Box2D asserts on shapes of (almost) no area, and on sizes and positions so
// large that its bounding boxes overflow: the footprint as the object's scale
// makes it must stay between these.
std::string Collider::Validate() const {
  const Vec3 s = transform().lossyScale();
  const float sx = std::fabs(s.x), sz = std::fabs(s.z);
  auto span = [](float v) { return v >= kMinSpan && v <= kMaxSpan; };
  const std::string scaled = sx == 1.0f && sz == 1.0f ? "" : " (with the object's scale)";
  switch (shape) {
    case Shape::Box:
      if (!(size.x > 0.0f) || !(size.z > 0.0f)) return "size: a box needs a positive size along x and z";
      if (!span(size.x * sx) || !span(size.z * sz))
        return "size: a box spans from 0.01 to 10000 along x and z" + scaled;
      break;
    case Shape::Circle:
    case Shape::Capsule:
      if (!(radius > 0.0f)) return "radius: must be positive";
      if (shape == Shape::Capsule && !(height >= 0.0f)) return "height: cannot be negative";
      if (!span(2.0f * radius * std::max(sx, sz))) return "radius: a circle spans from 0.01 to 10000" + scaled;
      if (shape == Shape::Capsule && !(height * std::max(sx, sz) <= kMaxSpan))
        return "height: a capsule spans at most 10000" + scaled;
      break;
  }
  const Vec3 p = transform().position();
  const Vec3 c{center.x * s.x, 0.0f, center.z * s.z};
  if (!(std::fabs(p.x) <= kMaxWorld && std::fabs(p.z) <= kMaxWorld))
    return "the object lies further than 100000 from the origin, where bodies cannot be";
  if (!(std::fabs(c.x) <= kMaxSpan && std::fabs(c.z) <= kMaxSpan))
    return "center: at most 10000 from the object" + scaled;
  return {};
}

void Collider::OnEngineCreate() {
  if (body_) return;
  rigidbody_ = GetComponent<Rigidbody>();
  Physics& ph = scene().physics();
  if (rigidbody_) {
    rigidbody_->EnsureBody();
    body_ = rigidbody_->body();
    ownsBody_ = false;
  } else {
    Transform& t = transform();
    Vec3 p = t.position();
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position.Set(p.x, p.z);
    def.angle = BodyAngle(t.rotation());
    def.enabled = gameObject()->activeInHierarchy();
    body_ = ph.world().CreateBody(&def);
    ownsBody_ = true;
    syncedPosition_ = p;
    syncedAngle_ = def.angle;
  }
  ph.Register(this);
  if (enabled_) BuildFixtures();
}

void Collider::BuildFixtures() {
  if (!body_ || !fixtures_.empty() || !Validate().empty()) return;
  // New fixtures meet what they overlap at the next step: the body must take part.
  if (rigidbody_) rigidbody_->Wake();
  Vec3 s = transform().lossyScale();
  float sx = std::fabs(s.x), sz = std::fabs(s.z);
  b2Vec2 c(center.x * s.x, center.z * s.z);
  b2FixtureDef def;
  def.isSensor = isTrigger;
  def.friction = friction;
  def.density = 1.0f;
  def.userData.pointer = reinterpret_cast<uintptr_t>(this);
  const LayerTable& layers = scene().physics().layers();
  def.filter.categoryBits = layers.CategoryBits(layer.value);
  def.filter.maskBits = layers.MaskBits(layer.value);
  auto addCircle = [&](b2Vec2 at, float r) {
    b2CircleShape circle;
    circle.m_p = at;
    circle.m_radius = r;
    def.shape = &circle;
    fixtures_.push_back(body_->CreateFixture(&def));
  };
  float r = radius * std::max(sx, sz);
  switch (shape) {
    case Shape::Box: {
      b2PolygonShape box;
      box.SetAsBox(size.x * sx * 0.5f, size.z * sz * 0.5f, c, 0.0f);
      def.shape = &box;
      fixtures_.push_back(body_->CreateFixture(&def));
      break;
    }
    case Shape::Circle: addCircle(c, r); break;
    case Shape::Capsule: {
      float along = direction == Axis::X ? sx : sz;
      float half = direction == Axis::Y ? 0.0f : std::max(0.0f, height * along * 0.5f - r);
      if (half <= 1e-4f) {
        addCircle(c, r);
        break;
      }
      b2Vec2 axis = direction == Axis::X ? b2Vec2(1.0f, 0.0f) : b2Vec2(0.0f, 1.0f);
      b2PolygonShape box;
      box.SetAsBox(direction == Axis::X ? half : r, direction == Axis::X ? r : half, c, 0.0f);
      def.shape = &box;
      fixtures_.push_back(body_->CreateFixture(&def));
      addCircle(c + half * axis, r);
      addCircle(c - half * axis, r);
      break;
    }
  }
  if (!fixtures_.empty()) scene().physics().FixturesAdded(*this);
  if (rigidbody_) rigidbody_->FixturesChanged();
  if (rigidbody_ && body_->GetType() == b2_dynamicBody) {
    b2MassData md;
    body_->ResetMassData();
    body_->GetMassData(&md);
    if (md.mass > 0.0f && rigidbody_->mass > 0.0f) {
      float k = rigidbody_->mass / md.mass;
      md.mass = rigidbody_->mass;
      md.I *= k;
      body_->SetMassData(&md);
    }
  }
}

void Collider::DestroyFixtures() {
  if (!body_) return;
  if (rigidbody_) rigidbody_->Wake();
  Physics& ph = scene().physics();
  if (!fixtures_.empty()) ph.FixturesRemoved(*this);
  ph.BeginQuietChange();
  for (b2Fixture* f : fixtures_) body_->DestroyFixture(f);
  ph.EndQuietChange();
  fixtures_.clear();
  ph.Forget(this);
  if (rigidbody_) rigidbody_->FixturesChanged();
  if (!ownsBody_) body_ = nullptr;  // the rigidbody's body is going away
}

void Collider::SetEnabled(bool on) {
  if (on == enabled_) return;
  // Rays cast earlier and answered later meet it as it was.
  if (body_ && ownsBody_) scene().physics().WallsChanging();
  enabled_ = on;
  if (!body_) return;
  if (on) {
    BuildFixtures();
  } else {
    if (rigidbody_) rigidbody_->Wake();
    Physics& ph = scene().physics();
    if (!fixtures_.empty()) ph.FixturesRemoved(*this);
    ph.BeginQuietChange();
    for (b2Fixture* f : fixtures_) body_->DestroyFixture(f);
    ph.EndQuietChange();
    fixtures_.clear();
    ph.Forget(this);
    if (rigidbody_) rigidbody_->FixturesChanged();
  }
}

void Collider::OnEngineActiveChanged(bool active) {
  if (!ownsBody_ || !body_ || body_->IsEnabled() == active) return;
  Physics& ph = scene().physics();
  ph.StaticWorldChanged();
  // Its transform may have changed while it was off: look at it again.
  Transform::NoteStaticChange();
  ph.BeginQuietChange();
  body_->SetEnabled(active);
  ph.EndQuietChange();
}

void Collider::OnEngineDestroy() {
  Physics& ph = scene().physics();
  if (ownsBody_ && body_) {
    if (!fixtures_.empty()) ph.FixturesRemoved(*this);
    ph.BeginQuietChange();
    ph.world().DestroyBody(body_);
    ph.EndQuietChange();
    body_ = nullptr;
    fixtures_.clear();
  } else if (body_) {
    DestroyFixtures();
  }
  ph.Unregister(this);
}

void Collider::SyncStaticBody() {
  if (!body_ || !body_->IsEnabled()) return;
  Transform& t = transform();
  // Walls mostly stand where they stood: only a changed transform is looked at.
  const uint64_t stamp = t.changeStamp();
  if (stamp == syncedStamp_) return;
  syncedStamp_ = stamp;
  Vec3 p = t.position();
  float angle = BodyAngle(t.rotation());
  if (p.x != syncedPosition_.x || p.z != syncedPosition_.z || angle != syncedAngle_) {
    body_->SetTransform(b2Vec2(p.x, p.z), angle);
    syncedPosition_ = p;
    syncedAngle_ = angle;
    scene().physics().StaticWorldChanged();
  }
}

}  // namespace engine
