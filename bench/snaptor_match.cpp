// Matching load on the sample: Match per GPS fix (fixes per second) on noisy synthetic drives over the
// sample's roads, with the cells around them loaded beforehand, as the loader thread keeps them.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "prmwriter/prm_writer.h"
#include "prmwriter/trace_synth.h"
#include "snaptor/matching_io.h"
#include "snaptor/snaptor_hooks.h"
#include "wincompat/host.h"

static void BM_SnaptorMatch(benchmark::State& state) {
  MapText map;
  std::string error;
  if (!MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  std::string root = (std::filesystem::temp_directory_path() / "snaptor-bench-XXXXXX").string();
  if (!mkdtemp(root.data()) || !WritePrmFolder(map, root + "/ROAD", nullptr, &error)) {
    state.SkipWithError("cannot write the road files");
    return;
  }
  Host_SetDeviceRoot(root);
  Snaptor_SetLoaderThreadEnabled(false);
  auto io = std::make_unique<MatchingIO>();
  io->SetMatchingFolder(u"\\ROAD");
  const std::vector<TraceFix> fixes =
      TraceFixes(map, TraceRoute(map, 100, 5000, 1), 14.0, static_cast<double>(state.range(0)), 2);
  if (fixes.empty()) {
    // No drive could be made on this map: nothing to time (and no fix to take modulo zero of).
    state.SkipWithError("no trace on the sample");
    io.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    return;
  }
  size_t i = 0;
  int32_t lon = 0, lat = 0, heading = 0;
  CellKey window{-1, -1};
  for (auto _ : state) {
    const TraceFix& f = fixes[i++ % fixes.size()];
    // The loader thread follows the drive on its own: its passes stay out of the timing.
    const CellKey now = Snaptor_CellWindow(f.pos.lon, f.pos.lat).front();
    if (!(now == window)) {
      state.PauseTiming();
      io->Match(f.pos.lon, f.pos.lat, 0, &lon, &lat, &heading);
      Snaptor_RunLoaderPass(io.get());
      window = now;
      state.ResumeTiming();
    }
    benchmark::DoNotOptimize(io->Match(f.pos.lon, f.pos.lat, 0, &lon, &lat, &heading));
  }
  state.counters["fixes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  io.reset();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
BENCHMARK(BM_SnaptorMatch)->Arg(10)->Arg(30);
