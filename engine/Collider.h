// A collider's footprint on the ground plane: a box, a circle, or a capsule
// (a circle when it stands upright, a stadium when it lies along x or z).
#pragma once

#include <cstdint>
#include <vector>

#include "engine/Component.h"
#include "engine/Layers.h"
#include "engine/Math.h"

class b2Body;
class b2Fixture;

namespace engine {

class Rigidbody;

class Collider : public Component {
  SR_COMPONENT(Collider)

 public:
  enum class Shape { Box, Circle, Capsule };
  enum class Axis { X, Y, Z };

  // The sizes a footprint may have, and how far from the origin a body may lie.
  static constexpr float kMinSpan = 0.01f, kMaxSpan = 10000.0f, kMaxWorld = 100000.0f;

  Shape shape = Shape::Box;
  Vec3 center{};                  // local offset
  Vec3 size{1.0f, 1.0f, 1.0f};    // box: x and z span the footprint
  float radius = 0.5f;            // circle and capsule
  float height = 2.0f;            // capsule: end to end
  Axis direction = Axis::Y;       // capsule axis
  bool isTrigger = false;
  LayerId layer{};
  float friction = 0.0f;

  void Fields(FieldVisitor& v) override;

  bool enabled() const { return enabled_; }
  // A disabled collider takes no part in contacts or queries.
  void SetEnabled(bool on);
  int layerIndex() const { return layer.value; }
  Rigidbody* attachedRigidbody() const { return rigidbody_; }

  // Used by Physics and Rigidbody.
  void BuildFixtures();
  void DestroyFixtures();
  b2Body* body() const { return body_; }
  bool ownsStaticBody() const { return ownsBody_; }
  void SyncStaticBody();
  std::string Validate() const override;

 protected:
  void OnEngineCreate() override;
  void OnEngineActiveChanged(bool active) override;
  void OnEngineDestroy() override;

 private:
  bool enabled_ = true;
  Rigidbody* rigidbody_ = nullptr;
  b2Body* body_ = nullptr;
  bool ownsBody_ = false;
  // A capsule lying down has three fixtures, every other shape one.
  struct Fixtures {
    b2Fixture* items[3] = {};
    size_t count = 0;
    void push_back(b2Fixture* f) { items[count++] = f; }
    bool empty() const { return count == 0; }
    void clear() { count = 0; }
    b2Fixture* const* begin() const { return items; }
    b2Fixture* const* end() const { return items + count; }
  };
  Fixtures fixtures_;
  Vec3 syncedPosition_{};
  float syncedAngle_ = 0.0f;
  uint64_t syncedStamp_ = 0;
  int touchingPairs_ = 0;  // pairs Physics counts as touching, with this collider in them
  friend class Physics;
};

}  // namespace engine
