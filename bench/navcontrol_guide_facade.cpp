// The guidance facade's UpdatePosition per fix along a route searched over the sample's roads by
// route planning's own search (the screens' request near the harbour: a start, two via points and a
// destination), against the guidance engine's own position step for the same fixes in the same run
// (the facade's share is the difference), and the re-acquire after a restart of guidance in the
// middle of the route: the walk over the route's links that feeds every passed link to the engine
// before the vehicle is located.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "guidance/gud_request.h"
#include "guidance/gud_service.h"
#include "mapdata/kwi_tables.h"
#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/scripted_search.h"
#include "platform/file_access.h"
#include "routeplan/pdm_route_reader.h"
#include "wincompat/testing/temp_device.h"

namespace {

// A started guidance facade over the sample device with the route searched; the fixes are the
// middles of the route's shape segments in travel order, up to the one before the arrival. One for
// the whole run: each benchmark restarts guidance on it.
struct Drive {
  TempDeviceRoot device;
  std::vector<GEO_Pair> fixes;
  size_t routeLinks = 0;  // the current route's links after the facade's rebuild
  bool ok = false;
  const char* why = "no sample map data set";

  Drive() {
    if (SampleDeviceSet().files.empty()) return;
    for (const auto& [name, bytes] : SampleDeviceSet().files) device.Write(name, bytes);
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    KWI_ResetStartupTables();
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    why = "the facades could not be started";
    if (NC_RouteFacadeImpl::Instance() == nullptr || NC_GuideFacadeImpl::Instance() == nullptr) return;
    why = "the route points were refused";
    if (!AddSampleRequest()) return;
    why = "the route search found no route";
    if (!NC_RouteFacade::Search() || NC_RouteFacade::GetRouteCount() == 0) return;
    std::vector<GEO_Pair> shape;
    const uint16_t n = NC_RouteFacade::BuildRouteShape(0);
    for (uint16_t j = 0; j < n; ++j) {
      GEO_Pair q{};
      if (NC_RouteFacade::GetShapePoint(&q, 0, j)) shape.push_back(q);
    }
    for (size_t j = 0; j + 1 < shape.size(); ++j)
      if (shape[j].longitude != shape[j + 1].longitude || shape[j].latitude != shape[j + 1].latitude)
        fixes.push_back(GEO_Pair{(shape[j].longitude + shape[j + 1].longitude) / 2,
                                 (shape[j].latitude + shape[j + 1].latitude) / 2});
    // The last fixes lie inside the arrival's reach; a drive that arrives ends guidance.
    if (fixes.size() > 4) fixes.resize(fixes.size() - 2);
    why = "the route has no shape to drive";
    if (fixes.size() < 8) return;
    why = "the guidance facade has no route";
    if (!NC_GuideFacade::HasRoute()) return;
    PDM_RouteAccessor route;
    if (route.Attach(-1)) {
      routeLinks = route.GetLinkCount();
      route.Detach();
    }
    ok = true;
  }
  ~Drive() {
    NC_GuideFacade::Destroy();
    NC_RouteFacade::Destroy();
  }
};

Drive& TheDrive() {
  static std::unique_ptr<Drive> drive = std::make_unique<Drive>();
  if (drive->ok) NC_GuideFacade::StartGuidance();
  return *drive;
}

void BM_FacadeUpdatePerFix(benchmark::State& state) {
  Drive& d = TheDrive();
  if (!d.ok) {
    state.SkipWithError(d.why);
    return;
  }
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Existing();
  size_t i = 0, updates = 0, nearLastLink = 0;
  for (auto _ : state) {
    NC_GuideFacade::UpdatePosition(&d.fixes[i]);
    ++updates;
    if (impl->GetLastLocate() == NC_Locate::NearLastLink) ++nearLastLink;
    if (++i == d.fixes.size()) {
      // At the route's end the drive starts again from a new guidance.
      i = 0;
      state.PauseTiming();
      NC_GuideFacade::StartGuidance();
      state.ResumeTiming();
    }
  }
  state.counters["fixes_per_route"] = static_cast<double>(d.fixes.size());
  state.counters["route_links"] = static_cast<double>(d.routeLinks);
  // Every fix but the first of each drive is found on the route ahead of the manager's link; the
  // benchmark times that step, not the fall-back to the nearest road.
  const double share = updates != 0 ? static_cast<double>(nearLastLink) / static_cast<double>(updates) : 0;
  state.counters["near_last_link_share"] = share;
  if (updates >= d.fixes.size() && share < 0.8) state.SkipWithError("the fixes were not found near the manager's link");
}
BENCHMARK(BM_FacadeUpdatePerFix);

// The engine's step alone on the position records the facade builds for the same fixes.
void BM_EngineStepPerFix(benchmark::State& state) {
  Drive& d = TheDrive();
  if (!d.ok) {
    state.SkipWithError(d.why);
    return;
  }
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Existing();
  std::vector<std::unique_ptr<GUD_PositionRecord>> records;
  for (const GEO_Pair& p : d.fixes) {
    NC_GuideFacade::UpdatePosition(&p);
    PATH_PointRecord r;
    impl->BuildPositionRecord(&r, impl->GetCurrentLink(), p, false);
    auto record = std::make_unique<GUD_PositionRecord>();
    record->point.Assign(r);
    record->word = 0;
    record->byte = 0xFF;
    records.push_back(std::move(record));
  }
  GUD_Service* service = GUD_GetService();
  if (service == nullptr) {
    state.SkipWithError("no guidance engine");
    return;
  }
  NC_GuideFacade::StartGuidance();
  size_t i = 0;
  for (auto _ : state) {
    service->UpdatePosition(*records[i]);
    if (++i == records.size()) {
      i = 0;
      state.PauseTiming();
      NC_GuideFacade::StartGuidance();
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_EngineStepPerFix);

// Guidance restarted with the vehicle in the middle of the route: the first fix re-acquires it,
// feeding each link before it to the engine once.
void BM_ReacquireMidRoute(benchmark::State& state) {
  Drive& d = TheDrive();
  if (!d.ok) {
    state.SkipWithError(d.why);
    return;
  }
  const size_t mid = d.fixes.size() / 2;
  NC_GuideFacadeImpl* impl = NC_GuideFacadeImpl::Existing();
  uint32_t fed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    NC_GuideFacade::StartGuidance();
    state.ResumeTiming();
    NC_GuideFacade::UpdatePosition(&d.fixes[mid]);
    fed = impl->GetLinksFed();
  }
  state.counters["links_fed"] = fed;
  state.counters["route_links"] = static_cast<double>(d.routeLinks);
  if (fed == 0) {
    std::fprintf(stderr, "re-acquire at fix %zu of %zu fed nothing (located %u)\n", mid, d.fixes.size(),
                 static_cast<unsigned>(impl->IsLocatedOnRoute()));
    state.SkipWithError("the walk fed no link: the vehicle was not re-acquired on the route");
  }
}
BENCHMARK(BM_ReacquireMidRoute);

}  // namespace
