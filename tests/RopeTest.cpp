// Ropes: the arched curve, its point count, bad step counts from a template,
// the reused point buffer, and the copies a catch routine shows and removes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/Polyline.h"
#include "game/player/DeathArm.h"
#include "tests/CatchScene.h"

namespace rope_test {

using catchtest::CatchScene;
using engine::Vec3;

// A loose rope object (and a template of one) with the given step counts.
class RopeScene : public test::TestScene {
 public:
  bool Build(int vertexCount, int templateVertexCount = 12) {
    return Load(R"({"objects": [{"name": "Arm", "components": [{"type": "Polyline"},
                      {"type": "DeathArm", "lineRenderer": ".", "vertexCount": )" +
                std::to_string(vertexCount) + R"(}]}],
                  "templates": [{"name": "Rope", "components": [{"type": "Polyline"},
                      {"type": "DeathArm", "lineRenderer": ".", "vertexCount": )" +
                std::to_string(templateVertexCount) + "}]}]}");
  }
  game::DeathArm* arm() { return Get<game::DeathArm>("Arm"); }
  const std::vector<Vec3>& Points(game::DeathArm* a) { return a->lineRenderer->points(); }
};

// The quadratic curve through the rope's three points, in double precision.
Vec3 Curve(const game::DeathArm& a, double t) {
  auto axis = [t](double p1, double p2, double p3) {
    return static_cast<float>((1 - t) * (1 - t) * p1 + 2 * t * (1 - t) * p2 + t * t * p3);
  };
  return {axis(a.point1.x, a.point2.x, a.point3.x), axis(a.point1.y, a.point2.y, a.point3.y),
          axis(a.point1.z, a.point2.z, a.point3.z)};
}

void ExpectNear(Vec3 a, Vec3 b, float tol, const std::string& what) {
  EXPECT_NEAR(a.x, b.x, tol) << what;
  EXPECT_NEAR(a.y, b.y, tol) << what;
  EXPECT_NEAR(a.z, b.z, tol) << what;
}

TEST(RopeCurve, ControlPointIsTheMidpointRaisedByOne) {
  RopeScene s;
  ASSERT_TRUE(s.Build(12));
  game::DeathArm* a = s.arm();
  struct {
    Vec3 start, end, control;
  } cases[] = {{{0, 0, 0}, {4, 0, 2}, {2, 1, 1}},
               {{-3, 1, 5}, {1, -1, -5}, {-1, 1, 0}},
               {{2, 0.5f, 2}, {2, 0.5f, 2}, {2, 1.5f, 2}}};
  for (const auto& c : cases) {
    a->SetPositions(c.start, c.end);
    ExpectNear(a->point1, c.start, 0, "start");
    ExpectNear(a->point3, c.end, 0, "end");
    ExpectNear(a->point2, c.control, 1e-6f, "control");
  }
}

struct StepCase {
  int vertexCount;
  size_t points;
  float lastT;  // where the single-precision sum of the steps stops
};
void PrintTo(const StepCase& c, std::ostream* os) { *os << "vertexCount " << c.vertexCount; }

class RopePoints : public ::testing::TestWithParam<StepCase> {};

// 12 steps end right at the human (t just below 1); 10 steps pass 1 after the
// point at t of about 0.9 and stop short of it.
const StepCase kSteps[] = {{12, 13, 0.99999988f}, {10, 10, 0.9f}, {1, 2, 1.0f}, {3, 4, 1.0f}};

TEST_P(RopePoints, CountAndEndFollowTheSingleFloatSum) {
  const StepCase& c = GetParam();
  RopeScene s;
  ASSERT_TRUE(s.Build(c.vertexCount));
  game::DeathArm* a = s.arm();
  a->SetPositions({1, 0, 1}, {7, 0, -3});
  s.Steps(1);
  const std::vector<Vec3>& pts = s.Points(a);
  ASSERT_EQ(pts.size(), c.points);
  for (size_t i = 0; i + 1 < pts.size(); ++i)
    ExpectNear(pts[i], Curve(*a, static_cast<double>(i) / c.vertexCount), 1e-4f, "point " + std::to_string(i));
  ExpectNear(pts.front(), {1, 0, 1}, 0, "first");
  ExpectNear(pts.back(), Curve(*a, c.lastT), 1e-4f, "last");
  if (c.vertexCount == 10) {
    EXPECT_GT(engine::Distance(pts.back(), a->point3), 0.5f);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, RopePoints, ::testing::ValuesIn(kSteps));

// Equal ends: a vertical stroke that rises 0.5 at the middle and falls back.
TEST(RopeCurve, EqualEndsGiveAVerticalStroke) {
  RopeScene s;
  ASSERT_TRUE(s.Build(12));
  game::DeathArm* a = s.arm();
  const Vec3 p{3, 0.25f, -2};
  a->SetPositions(p, p);
  s.Steps(1);
  const std::vector<Vec3>& pts = s.Points(a);
  ASSERT_EQ(pts.size(), 13u);
  for (size_t i = 0; i < pts.size(); ++i) {
    EXPECT_FLOAT_EQ(pts[i].x, p.x) << i;
    EXPECT_FLOAT_EQ(pts[i].z, p.z) << i;
    if (i == 0) continue;
    if (i <= 6) {
      EXPECT_GT(pts[i].y, pts[i - 1].y) << i;
    } else {
      EXPECT_LT(pts[i].y, pts[i - 1].y) << i;
    }
  }
  EXPECT_NEAR(pts[6].y, p.y + 0.5f, 1e-6);
  EXPECT_NEAR(pts.back().y, p.y, 1e-5);
}

class RopeBadSteps : public ::testing::TestWithParam<int> {};

// A step count below 1 from a template would never finish the curve: the copy
// uses 1 (two points) and says so once.
TEST_P(RopeBadSteps, TemplateValueIsClampedToOne) {
  RopeScene s;
  ASSERT_TRUE(s.Build(12, GetParam()));
  auto* tmpl = s.scene->FindTemplate("Rope")->GetComponent<game::DeathArm>();
  s.log.Clear();
  game::DeathArm* copy = s.scene->Instantiate(tmpl, {}, engine::Quat::Identity());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->vertexCount, 1);
  copy->SetPositions({0, 0, 0}, {2, 0, 0});
  s.Steps(3);
  int lines = 0;
  for (const std::string& l : s.log.Lines()) lines += l.find("vertexCount") != std::string::npos;
  EXPECT_EQ(lines, 1);
  const std::vector<Vec3>& pts = s.Points(copy);
  ASSERT_EQ(pts.size(), 2u);
  ExpectNear(pts[0], {0, 0, 0}, 0, "start");
  ExpectNear(pts[1], {2, 0, 0}, 1e-6f, "end");
}

INSTANTIATE_TEST_SUITE_P(Table, RopeBadSteps, ::testing::Values(0, -3));

// Redrawing every frame keeps one point buffer once it has its size.
TEST(RopeCurve, PointBufferIsReused) {
  RopeScene s;
  ASSERT_TRUE(s.Build(12));
  game::DeathArm* a = s.arm();
  a->SetPositions({0, 0, 0}, {3, 0, 0});
  s.Steps(2);
  const Vec3* data = s.Points(a).data();
  const size_t capacity = s.Points(a).capacity();
  for (int i = 0; i < 5; ++i) {
    a->SetPositions({0, 0, static_cast<float>(i)}, {3, 0, -static_cast<float>(i)});
    s.Steps(1);
    EXPECT_EQ(s.Points(a).data(), data) << i;
    EXPECT_EQ(s.Points(a).capacity(), capacity) << i;
    ExpectNear(s.Points(a).back(), {3, 0, -static_cast<float>(i)}, 1e-4f, "end");
  }
}

// In play: one shown rope per held human, following it from the reaper, gone
// after a break or a catch.
TEST(RopeInPlay, ShownWhileHeldAndRemovedAfter) {
  CatchScene s;
  s.DeathData()["maxCatchingRopes"] = 2;
  s.AddHuman("A", {1.5f, 0, 0}, {{"catchTimer", 0.3}});
  s.AddHuman("B", {0, 0, 2.5f}, {{"catchTimer", 100}});
  ASSERT_TRUE(s.Build());
  auto ropes = [&] { return s.scene->FindComponents<game::DeathArm>(); };
  ASSERT_TRUE(s.StepUntil([&] { return s.rec.Count("B.start") == 2; }, 30));
  ASSERT_EQ(ropes().size(), 2u);
  for (game::DeathArm* r : ropes()) {
    EXPECT_TRUE(r->gameObject()->activeSelf());
    EXPECT_EQ(r->point1.x, 0.0f);
    EXPECT_EQ(r->point1.z, 0.0f);
    ASSERT_FALSE(r->lineRenderer->points().empty());
  }

  s.Place("B", {0, 0, 2.0f});
  s.Steps(1);
  bool follows = false;
  for (game::DeathArm* r : ropes())
    if (r->point3.z == 2.0f && r->lineRenderer->points().back().z > 1.99f) follows = true;
  EXPECT_TRUE(follows);

  s.Place("B", {0, 0, 3.5f});
  s.Steps(1);
  EXPECT_EQ(ropes().size(), 1u);
  ASSERT_TRUE(s.StepUntil([&] { return s.Human("A")->isCatched; }, 30));
  EXPECT_TRUE(ropes().empty());
}

}  // namespace rope_test
