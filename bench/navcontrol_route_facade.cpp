// A route search through the route facade, with the drawn shape of route 0, against route
// planning's request alone in the same run: the facade's share is the difference. The search
// control is scripted (it writes the same route records into the real work store each time), so
// that the figure is the facade's own work and not the route search's, which has benchmarks of its
// own; the shape is built over the sample's map data set.
#include <benchmark/benchmark.h>

#include <cstring>

#include "mapdata/kwi_parcel.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/scripted_search.h"
#include "platform/file_access.h"
#include "routeplan/testsupport/route_record_builder.h"
#include "routeplan/tests/sample_request.h"
#include "wincompat/testing/temp_device.h"

namespace {

// A started facade over the sample device with one scripted route of eight runs.
struct Sample {
  TempDeviceRoot device;
  SearchScript script;
  GEO_Pair start{}, destination{};
  bool ok = false;

  Sample() {
    for (const auto& [name, bytes] : SampleDeviceSet().files) device.Write(name, bytes);
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    CurrentScript() = &script;
    NC_RouteFacadeImpl::SetCtrlMaker(&MakeScriptedCtrl);
    if (NC_RouteFacadeImpl::Instance() == nullptr || SampleMap().roads.empty()) return;
    const MapPoint& a = SampleMap().roads[0].shape.front().pos;
    const MapPoint& b = SampleMap().roads[0].shape.back().pos;
    start = GEO_Pair{a.lon, a.lat};
    destination = GEO_Pair{b.lon, b.lat};
    KWI_ParcelCode code;
    int16_t xy[2];
    if (!KWI_ToLocalXY(a.lon, a.lat, 0, &code, xy)) return;
    RouteRecordBuilder r;
    r.Parcel(code.latWord, code.lonWord);
    RRB_Link link;
    link.first = 0x00FFF000;
    link.kind = 6;
    link.x = static_cast<uint16_t>(xy[0]);
    link.y = static_cast<uint16_t>(xy[1]);
    r.Links(8, link);
    r.Summary(10, 10, 0);
    script.routes = {r.Build()};
    ok = !script.routes[0].empty();
  }
  ~Sample() {
    NC_RouteFacade::Destroy();
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    CurrentScript() = nullptr;
  }
};

void BM_FacadeSearchAndShape(benchmark::State& state) {
  Sample s;
  if (!s.ok) {
    state.SkipWithError("the sample device could not be made");
    return;
  }
  for (auto _ : state) {
    NC_RouteFacade::ResetRequest();
    NC_RouteFacade::AddPoint(&s.start, 1);
    NC_RouteFacade::AddPoint(&s.destination, 2);
    NC_RouteFacade::SetSearchFlags(1);
    if (!NC_RouteFacade::Search()) {
      state.SkipWithError("the search failed");
      return;
    }
    benchmark::DoNotOptimize(NC_RouteFacade::BuildRouteShape(0));
  }
}
BENCHMARK(BM_FacadeSearchAndShape);

void BM_RouteRequestAlone(benchmark::State& state) {
  Sample s;
  if (!s.ok) {
    state.SkipWithError("the sample device could not be made");
    return;
  }
  // The facade's control, asked directly with an equal request.
  PATH_CtrlBase* ctrl = NC_RouteFacadeImpl::Instance()->GetCtrl();
  PATH_SearchRequest request;
  request.Clear();
  request.SetRequestWord(1);
  request.SetRoutesWanted(1);
  request.SetPointCount(2);
  request.points[0].SetCoordinate(s.start);
  request.points[1].SetCoordinate(s.destination);
  PATH_SearchResult result;
  for (auto _ : state) {
    std::memset(&result, 0, sizeof result);
    if (ctrl->Execute(&request, 0, &result) != 0) {
      state.SkipWithError("the request failed");
      return;
    }
    benchmark::DoNotOptimize(result.GetRouteCount());
  }
}
BENCHMARK(BM_RouteRequestAlone);

// The screens' request over the sample's roads through the facade with route planning's own search
// control: search, commit, the shape of route 0.
void BM_FacadeSampleSearch(benchmark::State& state) {
  TempDeviceRoot device;
  for (const auto& [name, bytes] : SampleDeviceSet().files) device.Write(name, bytes);
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  // A facade an earlier benchmark left with its scripted control goes first.
  NC_RouteFacade::Instance();
  NC_RouteFacade::Destroy();
  NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
  NC_RouteFacade::Instance();
  if (NC_RouteFacadeImpl::Instance() == nullptr) {
    state.SkipWithError("the facade did not start");
    return;
  }
  const GEO_Pair* points = SampleRequestPoints();
  for (auto _ : state) {
    NC_RouteFacade::ResetRequest();
    for (uint16_t i = 0; i < kSampleRequestPoints; ++i)
      NC_RouteFacade::AddPoint(&points[i], i + 1 == kSampleRequestPoints ? 2 : 0);
    NC_RouteFacade::SetSearchFlags(1);
    if (!NC_RouteFacade::Search()) {
      state.SkipWithError("the search failed");
      break;
    }
    benchmark::DoNotOptimize(NC_RouteFacade::BuildRouteShape(0));
  }
  NC_RouteFacade::Destroy();
}
BENCHMARK(BM_FacadeSampleSearch)->Unit(benchmark::kMillisecond);

}  // namespace
