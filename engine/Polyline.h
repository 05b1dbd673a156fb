// A line through world-space points, drawn by the view.
#pragma once

#include <cstddef>
#include <vector>

#include "engine/Color.h"
#include "engine/Component.h"
#include "engine/Math.h"
#include "engine/Spares.h"

namespace engine {

class Polyline : public Component {
  SR_COMPONENT(Polyline)

 public:
  float width = 0.1f;
  Color color{};

  Polyline() { SpareBuffers<Vec3>::Take(points_); }
  ~Polyline() override { SpareBuffers<Vec3>::Leave(points_); }

  void Fields(FieldVisitor& v) override {
    v("width", width);
    v("color", color);
  }

  // Replaces the points; the buffer is kept between calls.
  void SetPositions(const Vec3* points, size_t count) { points_.assign(points, points + count); }
  size_t positionCount() const { return points_.size(); }
  const std::vector<Vec3>& points() const { return points_; }

 private:
  std::vector<Vec3> points_;
};

}  // namespace engine
