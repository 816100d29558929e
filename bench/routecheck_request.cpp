// A route request through the route facade on the sample, as the route confirmation sends it (the
// real route search, and the shape of route 0 drawn), against pgRouting's pgr_dijkstra for the same
// pair over the map text's roads, measured in the same run: the counters pgr_dijkstra_ms and
// pgr_dijkstra_cost_ms are the path and cost queries' times for the pair (one cold run of the peer
// router at set-up), absent without PostgreSQL and pgRouting.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "mapdata/kwi_tables.h"
#include "navcontrol/nc_route_facade.h"
#include "platform/file_access.h"
#include "routecheck/facade_request.h"
#include "routecheck/road_graph.h"
#include "routeplan/tests/sample_map_set.h"
#include "routesearch/peer/pgrouting_run.h"
#include "wincompat/testing/temp_device.h"

namespace {

// About 7 km west to east across the sample, over town roads and the toll expressway.
constexpr double kFrom[2] = {139.6970822, 35.6333030};
constexpr double kTo[2] = {139.7404069, 35.6410796};

MapPoint At(const double lonLat[2]) {
  return MapPoint{static_cast<int32_t>(lonLat[0] * kMapUnitsPerDegree), static_cast<int32_t>(lonLat[1] * kMapUnitsPerDegree)};
}

// The road node nearest to p.
int NearestNode(const RC_RoadGraph& graph, const MapPoint& p) {
  int best = graph.RoadNodes().front();
  for (int n : graph.RoadNodes())
    if (RC_Metres(graph.NodePos(n), p) < RC_Metres(graph.NodePos(best), p)) best = n;
  return best;
}

void BM_FacadeRequestAgainstPgrDijkstra(benchmark::State& state) {
  if (SampleDeviceSet().files.empty()) {
    state.SkipWithError("the sample map data set could not be made");
    return;
  }
  const RC_RoadGraph graph(SampleMap());
  const int from = NearestNode(graph, At(kFrom)), to = NearestNode(graph, At(kTo));
  const MapPoint a = graph.NodePos(from), b = graph.NodePos(to);
  double pgrPath = -1, pgrCost = -1;
  if (PATH_PgRoutingRun::Available()) {
    const PATH_PgRoutingRun run("route-request-bench");
    {
      std::ofstream edges(run.Path("edges.csv"));
      uint64_t id = 0;
      graph.Write(edges, 0, std::set<int>{from, to}, [](size_t) { return true; }, &id);
      std::ofstream pairs(run.Path("pairs.csv"));
      pairs << 0 << ',' << graph.StartVertex(from) << ',' << graph.EndVertex(to) << '\n';
    }
    if (run.Run(ORVIK_SOURCE_DIR) && run.Costs().count(0)) {
      pgrPath = std::atof(run.PathsMs().c_str());
      pgrCost = std::atof(run.QueryMs().c_str());
    }
  }

  TempDeviceRoot device;
  for (const auto& [name, bytes] : SampleDeviceSet().files) device.Write(name, bytes);
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  KWI_ResetStartupTables();
  NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
  if (NC_RouteFacade::Instance() == nullptr || NC_RouteFacadeImpl::Instance() == nullptr) {
    state.SkipWithError("the route facade did not start");
    return;
  }
  const GEO_Pair ends[2] = {{a.lon, a.lat}, {b.lon, b.lat}};
  uint32_t metres = 0;
  for (auto _ : state) {
    RC_FillRequest(ends, 2, 0, 0);
    if (!NC_RouteFacade::Search()) {
      state.SkipWithError("the sample pair gives no route");
      break;
    }
    benchmark::DoNotOptimize(NC_RouteFacade::BuildRouteShape(0));
    metres = NC_RouteFacade::GetRouteDistance(0);
  }
  state.counters["route_m"] = metres;
  if (pgrPath >= 0) {
    state.counters["pgr_dijkstra_ms"] = pgrPath;
    state.counters["pgr_dijkstra_cost_ms"] = pgrCost;
  }
  NC_RouteFacade::Destroy();
}
BENCHMARK(BM_FacadeRequestAgainstPgrDijkstra)->Unit(benchmark::kMillisecond);

}  // namespace
