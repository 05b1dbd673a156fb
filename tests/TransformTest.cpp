// Transforms keep their world placement between changes: whatever changes on
// the way up the chain (a move, a turn, a scale, a new parent), the kept
// placement must be exactly the one worked out afresh from the locals.
#include "engine/Transform.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/GameObject.h"
#include "tests/TestScene.h"

namespace transform_test {

using engine::Quat;
using engine::Transform;
using engine::Vec3;

// Checks that a transform's world placement stays equal to one recomputed from the locals. Fresh
// walks from a transform up to its root and composes a Placement on the way back down, and
// ExpectKeptIsFresh compares that with what the transform reports. The first test runs a table of
// moves, turns, scales and parent changes over one scene, each starting from what the one before
// left. The second copies a template and checks that the copy and the template each hold their own
// placement.
struct Placement {
  Vec3 position;
  Quat rotation;
  Vec3 scale;
};

// The world placement from the locals alone, with nothing kept.
Placement Fresh(const Transform& t) {
  // A root's world placement is its locals, which ends the recursion.
  if (!t.parent()) return {t.localPosition(), t.localRotation(), t.localScale()};
  Placement p = Fresh(*t.parent());
  // The local offset is scaled by the parent first, then turned, then added to the parent's
  // position. An offset of 1 under a parent scaled by 2 therefore lies 2 units away.
  return {p.position + p.rotation * engine::Scale(p.scale, t.localPosition()), p.rotation * t.localRotation(),
          engine::Scale(p.scale, t.localScale())};
}

void ExpectKeptIsFresh(const Transform& t, const std::string& what) {
  const Placement f = Fresh(t);
  // Equality is exact, so Fresh has to combine the values in the same order as the engine; an
  // equivalent formula could round differently and fail.
  EXPECT_EQ(t.position(), f.position) << what;
  EXPECT_EQ(t.rotation().x, f.rotation.x) << what;
  EXPECT_EQ(t.rotation().y, f.rotation.y) << what;
  EXPECT_EQ(t.rotation().z, f.rotation.z) << what;
  EXPECT_EQ(t.rotation().w, f.rotation.w) << what;
  EXPECT_EQ(t.lossyScale(), f.scale) << what;
}

TEST(TransformPlacement, KeptPlacementFollowsEveryChangeUpTheChain) {
  test::TestScene ts;
  ASSERT_TRUE(ts.Load(R"json({"objects": [
    {"name": "Town", "position": [1, 0, 2], "rotation": [0, 30, 0], "children": [
      {"name": "Street", "position": [3, 0, -1], "scale": [2, 1, 2], "children": [
        {"name": "House", "position": [0.5, 1, 0.25], "rotation": [0, 45, 0]}]}]},
    {"name": "Field", "position": [-4, 0, 4], "rotation": [0, -60, 0], "scale": [0.5, 1, 0.5]}]})json"));
  Transform& town = ts.Find("Town")->transform();
  Transform& street = ts.Find("Town/Street")->transform();
  Transform& house = ts.Find("Town/Street/House")->transform();
  Transform& field = ts.Find("Field")->transform();

  struct Change {
    const char* what;
    std::function<void()> apply;
    bool houseMoves;  // the house's world placement changes
  };
  // Order matters: turning Field moves the house only because the entry before put Street under
  // Field, and Street's later move misses the house because it has left by then.
  const Change changes[] = {
      {"the root moves", [&] { town.SetLocalPosition({2, 0, -3}); }, true},
      {"the middle turns", [&] { street.SetRotation(Quat::AngleAxis(20.0f, Vec3::Up())); }, true},
      {"the root is scaled", [&] { town.SetLocalScale({1.5f, 1, 1.5f}); }, true},
      {"the house itself moves in the world", [&] { house.SetPosition({7, 1, 7}); }, true},
      {"the house faces elsewhere", [&] { house.SetForward({1, 0, 1}); }, true},
      {"an unrelated object moves", [&] { field.SetLocalPosition({9, 0, 9}); }, false},
      {"the middle moves to another parent, keeping its place",
       [&] { street.SetParent(&field, true); }, false},
      {"the new parent turns", [&] { field.SetLocalEulerAngles({0, 75, 0}); }, true},
      {"the house leaves its parent, keeping its place", [&] { house.SetParent(nullptr, true); }, false},
      {"the old parent moves, the house stays", [&] { street.SetLocalPosition({-2, 0, 0}); }, false},
      {"the house goes under the root as it is", [&] { house.SetParent(&town, false); }, true},
  };
  ExpectKeptIsFresh(house, "loaded");
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const uint64_t stamp = house.changeStamp();
    // Taken before the change, so the later checks have the old place to compare with.
    const Vec3 before = house.position();
    c.apply();
    if (c.houseMoves) {
      EXPECT_NE(house.changeStamp(), stamp);
    }
    for (const Transform* t : {&town, &street, &house, &field}) ExpectKeptIsFresh(*t, c.what);
    // Keeping the place across a new parent means working out new locals, which can round, hence
    // the tolerance here.
    if (!c.houseMoves) {
      EXPECT_NEAR(house.position().x, before.x, 1e-4f);
      EXPECT_NEAR(house.position().z, before.z, 1e-4f);
    }
  }
  // A change elsewhere leaves the house's stamp alone.
  const uint64_t stamp = house.changeStamp();
  // By now the house hangs under Town and Street under Field, so neither change is above the
  // house.
  field.SetLocalPosition({1, 1, 1});
  street.SetLocalScale({3, 1, 3});
  EXPECT_EQ(house.changeStamp(), stamp);
}

TEST(TransformPlacement, CopiesStartFromTheirOwnPlacement) {
  test::TestScene ts;
  ASSERT_TRUE(ts.Load(R"json({"objects": [], "templates": [
    {"name": "Cart", "scale": [2, 2, 2], "children": [{"name": "Wheel", "position": [1, 0, 0]}]}]})json"));
  engine::GameObject* tmpl = ts.scene->FindTemplate("Cart");
  ASSERT_NE(tmpl, nullptr);
  // Read before copying, so the last check can show that Instantiate left the template where it
  // was.
  const Vec3 wheelInTemplate = tmpl->Child("Wheel")->transform().position();
  engine::GameObject* copy = ts.scene->Instantiate(tmpl, {5, 0, 5}, Quat::AngleAxis(90.0f, Vec3::Up()));
  ASSERT_NE(copy, nullptr);
  const Transform& wheel = copy->Child("Wheel")->transform();
  ExpectKeptIsFresh(wheel, "copy");
  EXPECT_NE(wheel.position(), wheelInTemplate);
  EXPECT_EQ(tmpl->Child("Wheel")->transform().position(), wheelInTemplate);
}

}  // namespace transform_test
