// The guidance engine's step per position on the synthetic country (the country benches' map):
// the route of the route request bench's 300 km pair (about 460 km by the roads), searched by route
// planning and driven along its shape at 100 km/h, one fix a second of the engine's clock, to set
// beside BM_StepAlongTheSampleRoute in guidance_drive.cpp.
#include <benchmark/benchmark.h>

#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "country_bench_map.h"
#include "guidance_bench_steps.h"
#include "mapwriter/kwi_mapset.h"
#include "navcontrol/nc_route_facade.h"
#include "routecheck/facade_request.h"
#include "routecheck/road_graph.h"
#include "routecheck/route_bands.h"
#include "routeplan/pdm_route_reader.h"
#include "wincompat/testing/temp_device.h"

namespace {

constexpr double kBandsKm[] = {1, 10, 50, 100, 300};  // as the route request bench draws them
constexpr size_t kBand = 4;
constexpr double kMetresPerFix = 100.0 / 3.6;

struct Drive {
  TempDeviceRoot device;
  std::vector<GEO_Pair> fixes;
  uint32_t links = 0;
  double routeKm = 0;
  bool ok = false;
  std::string why;

  Drive() {
    MapText map;
    KWW_DeviceSet set;
    if (!CountryBenchMap(&map, &why) || !KWW_BuildMapDataSet(map, &set, &why)) return;
    for (const auto& [name, bytes] : set.files) device.Write(name, bytes);
    const RC_RoadGraph graph(map);
    std::mt19937_64 random(90);
    const std::vector<RC_BandPair> pairs =
        RC_DrawBandPairs(graph, std::vector<double>(std::begin(kBandsKm), std::end(kBandsKm)), 1, &random);
    const RC_BandPair* pair = nullptr;
    for (const RC_BandPair& p : pairs)
      if (p.band == kBand) pair = &p;
    why = "no pair of the band's distance in the country";
    if (pair == nullptr) return;
    why = "the facades could not be started";
    if (!GuidanceBenchStartFacades()) return;
    const MapPoint a = graph.NodePos(pair->from), b = graph.NodePos(pair->to);
    const GEO_Pair ends[2] = {{a.lon, a.lat}, {b.lon, b.lat}};
    RC_FillRequest(ends, 2, 0, 0);
    why = "the route facade's search failed";
    if (!NC_RouteFacade::Search() || !NC_GuideFacade::HasRoute()) return;
    routeKm = NC_RouteFacade::GetRouteDistance(0) / 1000.0;
    fixes = GuidanceBenchRouteFixes(kMetresPerFix);
    PDM_RouteAccessor route;
    if (route.Attach(-1)) {
      links = route.GetLinkCount();
      route.Detach();
    }
    why = "the route has no shape to drive";
    ok = fixes.size() >= 2;
  }
  ~Drive() {
    NC_GuideFacade::Destroy();
    NC_RouteFacade::Destroy();
    GUD_SetClock(nullptr);
  }
};

Drive& TheDrive() {
  static std::unique_ptr<Drive> drive = std::make_unique<Drive>();
  return *drive;
}

void BM_StepAlongACountryRoute(benchmark::State& state) {
  Drive& drive = TheDrive();
  if (!drive.ok) {
    state.SkipWithError(drive.why.c_str());
    return;
  }
  state.counters["route_km"] = drive.routeKm;
  GuidanceBenchSteps(state, drive.fixes, drive.links, [] { NC_GuideFacade::StartGuidance(); });
}
BENCHMARK(BM_StepAlongACountryRoute);

}  // namespace
