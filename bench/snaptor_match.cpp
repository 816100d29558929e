// Matching load on the sample: Match per GPS fix (fixes per second) on noisy synthetic drives over the
// sample's roads, with the cells around them loaded beforehand, as the loader thread keeps them.
#include <benchmark/benchmark.h>

#include <string>

#include "snaptor_bench_drive.h"

static void BM_SnaptorMatch(benchmark::State& state) {
  MapText map;
  std::string error;
  if (!MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  SnaptorBenchDrive(state, map,
                    TraceFixes(map, TraceRoute(map, 100, 5000, 1), 14.0, static_cast<double>(state.range(0)), 2));
}
BENCHMARK(BM_SnaptorMatch)->Arg(10)->Arg(30);
