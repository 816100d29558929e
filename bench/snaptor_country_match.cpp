// Matching load along a motorway drive on the synthetic country (4 x 4 grid squares, its settlements
// at three tenths of their streets a side, as the country's other benches have it): Match per GPS fix
// (fixes per second) along the country's longest expressway, a fix every 28 m (one a second at
// 100 km/h) with noise of 10 or 30 m, to set beside BM_SnaptorMatch of the sample.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "country_bench_map.h"
#include "snaptor_bench_drive.h"

namespace {

struct Country {
  MapText map;
  std::vector<TraceLeg> drive;
  std::string error;
  Country() {
    if (!CountryBenchMap(&map, &error)) return;
    int longest = -1;
    size_t points = 0;
    for (size_t k = 0; k < map.roads.size(); ++k) {
      const MapRoad& r = map.roads[k];
      if (r.kind != MapRoadKind::Expressway || r.shape.size() <= points) continue;
      points = r.shape.size();
      longest = static_cast<int>(k);
    }
    if (longest < 0) {
      error = "the country has no expressway";
      return;
    }
    drive.push_back(TraceLeg{longest, map.roads[static_cast<size_t>(longest)].oneway == MapOneWay::Backward});
  }
};

Country& TheCountry() {
  static Country c;
  return c;
}

void BM_CountryMotorwayMatch(benchmark::State& state) {
  Country& c = TheCountry();
  if (c.drive.empty()) {
    state.SkipWithError(("no motorway drive: " + c.error).c_str());
    return;
  }
  const std::vector<TraceFix> fixes = TraceFixes(c.map, c.drive, 28.0, static_cast<double>(state.range(0)), 2);
  state.counters["drive_km"] = static_cast<double>(fixes.size()) * 28.0 / 1000.0;
  SnaptorBenchDrive(state, c.map, fixes);
}
BENCHMARK(BM_CountryMotorwayMatch)->Arg(10)->Arg(30);

}  // namespace
