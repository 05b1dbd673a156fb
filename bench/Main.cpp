// soulrope_bench: the table of `./dev.sh bench` by default; `--micro` runs the
// Google Benchmark micro benchmarks of this folder instead.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench/Table.h"

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--first-frame-child") == 0) return bench::FirstFrameChild();
  if (argc > 1 && std::strcmp(argv[1], "--micro") == 0) {
    argv[1] = argv[0];
    --argc;
    ++argv;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }
  return bench::RunTable(argc, argv);
}
