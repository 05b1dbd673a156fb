// What recording a session costs a frame: the inputs and the frame's record,
// and the state checksums taken once a second (divide by the frame rate).
#include <benchmark/benchmark.h>

#include "app/Recorder.h"
#include "app/Session.h"
#include "app/StateChecksum.h"
#include "engine/Joystick.h"

namespace {

// The town after a minute of the bot's play, so there are humans to hash.
struct Town {
  app::Session session;
  Town() {
    app::Options o;
    o.headless = true;
    o.memoryPrefs = true;
    o.seedGiven = true;
    o.seed = 3;
    std::string error;
    if (!session.Open(o, &error)) std::abort();
    for (int i = 0; i < 600; ++i) session.Frame(1.0f / 60.0f);
  }
};

// A frame whose stick moved: one stick record and one frame record.
void BM_RecordFrame(benchmark::State& state) {
  Town town;
  app::Recorder recorder(town.session, "bench");
  engine::Joystick* stick = town.session.scene().FindComponent<engine::Joystick>();
  int i = 0;
  for (auto _ : state) {
    stick->RestoreValue({static_cast<float>(i % 64) / 128.0f, 0.5f});
    recorder.BeforeFrame(town.session, static_cast<float>(68 + i % 2) / 4096.0f);
    ++i;
  }
  benchmark::DoNotOptimize(recorder.size());
}
// A million frames: some four hours of play, well inside what a recording keeps.
BENCHMARK(BM_RecordFrame)->Iterations(1000000);

void BM_StateChecksums(benchmark::State& state) {
  Town town;
  app::StateChecksums checksums(town.session);
  for (auto _ : state) benchmark::DoNotOptimize(checksums.Take());
}
BENCHMARK(BM_StateChecksums);

}  // namespace
