// Cost of one detection pass of the reaper with N humans in the town, of which
// 10 are within its radius. The overlap query goes through the broadphase, so
// the cost should follow the humans in reach, not all of them.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/Collider.h"
#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Physics.h"
#include "engine/Prefs.h"
#include "engine/Rigidbody.h"
#include "engine/Scene.h"
#include "game/Components.h"
#include "game/humans/Catchable.h"
#include "game/player/Death.h"

namespace {

void BM_DetectionPass(benchmark::State& state) {
  game::RegisterComponents();
  const int n = static_cast<int>(state.range(0));
  engine::Log log;
  engine::MemoryPrefs prefs;
  engine::Scene scene(log, prefs);
  const int catchable = scene.physics().layers().Intern("Catchable");

  scene.BeginBuild();
  auto* reaperGo = scene.CreateObject("Reaper");
  auto* death = reaperGo->AddComponent<game::Death>();
  death->detectRadius = 3.0f;
  death->catchableLayerMask.bits = 1u << catchable;
  auto human = [&](engine::Vec3 p, int i) {
    auto* go = scene.CreateObject("Human" + std::to_string(i));
    go->transform().SetPosition(p);
    go->AddComponent<engine::Rigidbody>();
    auto* col = go->AddComponent<engine::Collider>();
    col->shape = engine::Collider::Shape::Circle;
    col->radius = 0.4f;
    col->layer.value = catchable;
    go->AddComponent<game::Catchable>();
  };
  // Ten in reach around the reaper, the rest spread over the town beyond it.
  for (int i = 0; i < 10; ++i) human({-2.0f + 0.4f * static_cast<float>(i), 0.0f, 1.0f}, i);
  const int side = 100;
  for (int i = 10; i < n; ++i) {
    int k = i - 10;
    human({10.0f + 1.5f * static_cast<float>(k % side), 0.0f, 10.0f + 1.5f * static_cast<float>(k / side)}, i);
  }
  scene.EndBuild();
  scene.Frame(scene.time().fixedDeltaTime());  // one step: bodies settle into the broadphase

  for (auto _ : state) benchmark::DoNotOptimize(death->FindCandidate());
  state.counters["humans"] = n;
}
BENCHMARK(BM_DetectionPass)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
