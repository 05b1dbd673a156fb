// The humans' wall sensing: one ray per human along where it faces, 10 units
// long, against the wall layer. Through the engine (a tree of the static
// colliders alone) and, for comparison, through Box2D's whole world, crowd
// included.
#include <benchmark/benchmark.h>

#include <box2d/box2d.h>

#include <string>
#include <vector>

#include "app/Autoplay.h"
#include "app/Session.h"
#include "engine/Physics.h"
#include "engine/Scene.h"
#include "game/humans/EnemyController.h"

namespace {

struct Rays {
  app::Session session;
  std::vector<engine::Vec3> from, dir;
  engine::LayerMask walls;
  bool ok = false;
  Rays() {
    app::Options o;
    o.memoryPrefs = true;
    o.seedGiven = true;
    o.seed = 1;
    o.adClose = -1.0f;
    std::string error;
    if (!session.Open(o, &error)) return;
    app::Autoplay bot(session);
    for (int i = 0; i < 600; ++i) {
      bot.Act();
      session.Frame(1.0f / 60.0f);
    }
    engine::Scene& s = session.scene();
    walls = s.physics().GetMask({"Wall"});
    for (game::EnemyController* e : s.FindComponents<game::EnemyController>()) {
      from.push_back(e->transform().position());
      engine::Vec3 f = e->transform().forward();
      f.y = 0.0f;
      dir.push_back(f);
    }
    ok = !from.empty();
  }
};

Rays& Shared() {
  static Rays r;
  return r;
}

void BM_WallSensing(benchmark::State& state) {
  Rays& r = Shared();
  if (!r.ok) return state.SkipWithError("the town did not load");
  engine::Physics& ph = r.session.scene().physics();
  for (auto _ : state)
    for (size_t i = 0; i < r.from.size(); ++i) {
      engine::RaycastHit hit;
      benchmark::DoNotOptimize(ph.Raycast(r.from[i], r.dir[i], 10.0f, r.walls, &hit));
    }
  state.counters["rays"] = static_cast<double>(r.from.size());
}
BENCHMARK(BM_WallSensing)->Unit(benchmark::kMicrosecond);

class NearestWall : public b2RayCastCallback {
 public:
  explicit NearestWall(uint16_t category) : category_(category) {}
  float ReportFixture(b2Fixture* f, const b2Vec2&, const b2Vec2&, float fraction) override {
    if (!(f->GetFilterData().categoryBits & category_)) return -1.0f;
    return fraction;
  }

 private:
  uint16_t category_;
};

void BM_WallSensingThroughTheWholeWorld(benchmark::State& state) {
  Rays& r = Shared();
  if (!r.ok) return state.SkipWithError("the town did not load");
  engine::Physics& ph = r.session.scene().physics();
  const uint16_t category = ph.layers().CategoryBits(ph.NameToLayer("Wall"));
  for (auto _ : state)
    for (size_t i = 0; i < r.from.size(); ++i) {
      NearestWall q(category);
      b2Vec2 p1(r.from[i].x, r.from[i].z);
      b2Vec2 p2 = p1 + 10.0f * b2Vec2(r.dir[i].x, r.dir[i].z);
      ph.world().RayCast(&q, p1, p2);
    }
}
BENCHMARK(BM_WallSensingThroughTheWholeWorld)->Unit(benchmark::kMicrosecond);

}  // namespace
