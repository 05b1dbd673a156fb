// Cost of the frame loop: one physics step (one frame of exactly one step)
// with N objects, each with a per-step handler and a routine that waits for
// every physics step.
#include <benchmark/benchmark.h>

#include "engine/GameObject.h"
#include "engine/Log.h"
#include "engine/Prefs.h"
#include "engine/Scene.h"

namespace {

class Ticker : public engine::Component {
  SR_COMPONENT(BenchTicker)

 public:
  int ticks = 0;
  int resumes = 0;
  void Start() override { StartRoutine(Loop()); }
  void FixedUpdate() override { ++ticks; }

 private:
  engine::Routine Loop() {
    for (;;) {
      co_await engine::WaitFixedStep{};
      ++resumes;
    }
  }
};

void BM_PhysicsStep(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  engine::Log log;
  engine::MemoryPrefs prefs;
  engine::Scene scene(log, prefs);
  std::vector<Ticker*> tickers;
  for (int i = 0; i < n; ++i) tickers.push_back(scene.CreateObject("ticker")->AddComponent<Ticker>());
  const float dt = scene.time().fixedDeltaTime();
  scene.Frame(dt);  // starts everything
  for (auto _ : state) scene.Frame(dt);
  if (tickers.front()->resumes + 1 < tickers.front()->ticks) state.SkipWithError("routine fell behind");
  // Seconds per object per step, printed with an SI prefix ("14n" is 14 ns).
  state.counters["per_object_step"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PhysicsStep)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
