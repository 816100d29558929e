// A route request through the route facade on the synthetic country (4 x 4 grid squares, its
// settlements at three tenths of their streets a side, so that the route network's units fit the
// device's file table), one drawn pair per distance band: 1, 10, 50, 100 and 300 km in a straight
// line. Counters: the pair's straight and route distances, and whether a route was found (a band
// whose pair is refused is timed all the same: the refusal is what the request costs).
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "country_bench_map.h"
#include "mapdata/kwi_tables.h"
#include "mapwriter/kwi_mapset.h"
#include "navcontrol/nc_route_facade.h"
#include "platform/file_access.h"
#include "routecheck/facade_request.h"
#include "routecheck/road_graph.h"
#include "routecheck/route_bands.h"
#include "wincompat/testing/temp_device.h"

namespace {

constexpr double kBandsKm[] = {1, 10, 50, 100, 300};

// The country, its data set on a device and one pair per band, made once for every band.
struct Country {
  MapText map;
  std::unique_ptr<RC_RoadGraph> graph;
  std::unique_ptr<TempDeviceRoot> device;
  std::vector<RC_BandPair> pairs;
  std::string error;

  Country() {
    KWW_DeviceSet set;
    if (!CountryBenchMap(&map, &error) || !KWW_BuildMapDataSet(map, &set, &error)) return;
    graph = std::make_unique<RC_RoadGraph>(map);
    std::mt19937_64 random(90);
    pairs = RC_DrawBandPairs(*graph, std::vector<double>(std::begin(kBandsKm), std::end(kBandsKm)), 1, &random);
    device = std::make_unique<TempDeviceRoot>();
    for (const auto& [name, bytes] : set.files) device->Write(name, bytes);
  }
};

Country& TheCountry() {
  static Country country;
  return country;
}

void BM_CountryRequestByBand(benchmark::State& state) {
  Country& c = TheCountry();
  if (!c.device) {
    state.SkipWithError(("the country's map data set could not be made: " + c.error).c_str());
    return;
  }
  const size_t band = static_cast<size_t>(state.range(0));
  const RC_BandPair* pair = nullptr;
  for (const RC_BandPair& p : c.pairs)
    if (p.band == band) pair = &p;
  if (pair == nullptr) {
    state.SkipWithError("no pair of the band's distance in the country");
    return;
  }
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  KWI_ResetStartupTables();
  NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
  if (NC_RouteFacade::Instance() == nullptr || NC_RouteFacadeImpl::Instance() == nullptr) {
    state.SkipWithError("the route facade did not start");
    return;
  }
  const MapPoint a = c.graph->NodePos(pair->from), b = c.graph->NodePos(pair->to);
  const GEO_Pair ends[2] = {{a.lon, a.lat}, {b.lon, b.lat}};
  bool found = false;
  uint32_t metres = 0;
  for (auto _ : state) {
    RC_FillRequest(ends, 2, 0, 0);
    found = NC_RouteFacade::Search() && NC_RouteFacade::GetRouteCount() > 0;
    if (found) metres = NC_RouteFacade::GetRouteDistance(0);
  }
  state.counters["straight_km"] = RC_Metres(a, b) / 1000.0;
  state.counters["route_km"] = metres / 1000.0;
  state.counters["found"] = found ? 1 : 0;
  NC_RouteFacade::Destroy();
}
BENCHMARK(BM_CountryRequestByBand)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

}  // namespace
