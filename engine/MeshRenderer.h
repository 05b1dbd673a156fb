// What the view draws for an object: a simple mesh scaled by the transform.
#pragma once

#include "engine/Color.h"
#include "engine/Component.h"

namespace engine {

class MeshRenderer : public Component {
  SR_COMPONENT(MeshRenderer)

 public:
  enum class Mesh { Box, Cylinder, Cone, Sphere, Capsule, Plane };
  Mesh mesh = Mesh::Box;
  Color color{};
  Vec3 offset{};

  void Fields(FieldVisitor& v) override {
    v.Enum("mesh", mesh, {"box", "cylinder", "cone", "sphere", "capsule", "plane"});
    v("color", color);
    v("offset", offset);
  }
};

}  // namespace engine
