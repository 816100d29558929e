// The matching benches' drive: the road files of a map written into a throw-away device, and Match
// per GPS fix (fixes per second) along given fixes, with the cells around each fix loaded beforehand,
// as the loader thread keeps them (its passes stay out of the timing).
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "prmwriter/prm_writer.h"
#include "prmwriter/trace_synth.h"
#include "snaptor/matching_io.h"
#include "snaptor/snaptor_hooks.h"
#include "wincompat/host.h"

inline void SnaptorBenchDrive(benchmark::State& state, const MapText& map, const std::vector<TraceFix>& fixes) {
  if (fixes.empty()) {
    // No drive could be made on this map: nothing to time (and no fix to take modulo zero of).
    state.SkipWithError("no trace on the map");
    return;
  }
  std::string error;
  std::string root = (std::filesystem::temp_directory_path() / "snaptor-bench-XXXXXX").string();
  if (!mkdtemp(root.data()) || !WritePrmFolder(map, root + "/ROAD", nullptr, &error)) {
    state.SkipWithError("cannot write the road files");
    return;
  }
  Host_SetDeviceRoot(root);
  Snaptor_SetLoaderThreadEnabled(false);
  auto io = std::make_unique<MatchingIO>();
  io->SetMatchingFolder(u"\\ROAD");
  size_t i = 0;
  int32_t lon = 0, lat = 0, heading = 0;
  CellKey window{-1, -1};
  size_t matched = 0;
  for (auto _ : state) {
    const TraceFix& f = fixes[i++ % fixes.size()];
    const CellKey now = Snaptor_CellWindow(f.pos.lon, f.pos.lat).front();
    if (!(now == window)) {
      state.PauseTiming();
      io->Match(f.pos.lon, f.pos.lat, 0, &lon, &lat, &heading);
      Snaptor_RunLoaderPass(io.get());
      window = now;
      state.ResumeTiming();
    }
    matched += io->Match(f.pos.lon, f.pos.lat, 0, &lon, &lat, &heading) == 2 ? 1 : 0;
  }
  // The share of the fixes put on a road: a drive the engine cannot follow is fast for nothing.
  state.counters["matched"] = static_cast<double>(matched) / static_cast<double>(state.iterations());
  state.counters["fixes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  io.reset();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
}
