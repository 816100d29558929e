// The guidance facade's UpdatePosition per fix along a long route over the sample's map data set,
// against the guidance engine's own position step for the same fixes in the same run (the facade's
// share is the difference), and the re-acquire after a restart of guidance in the middle of the
// route: the walk over the route's links that feeds every passed link to the engine before the
// vehicle is located. Route search across the sample's network is not there yet: the route is
// rebuilt from the sample's own links (the longest run of one road inside one parcel) and handed
// to the route facade through its scripted search.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "guidance/gud_request.h"
#include "guidance/gud_service.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_tables.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_netblock.h"
#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/sample_run.h"
#include "navcontrol/tests/scripted_search.h"
#include "platform/file_access.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/testsupport/route_record_builder.h"
#include "wincompat/testing/temp_device.h"

namespace {

MapPoint Between(const MapPoint& a, const MapPoint& b) { return MapPoint{(a.lon + b.lon) / 2, (a.lat + b.lat) / 2}; }

// The route and its fixes, made once (the map data's parcel tables are read from the first device
// and do not outlive the first facade's shut-down).
struct Plan {
  std::vector<uint8_t> record;
  std::vector<GEO_Pair> fixes;
  std::vector<size_t> fixLink;
  size_t links = 0;
  GEO_Pair from{}, to{};
  const char* why = "no run of four links of one road in one parcel";
};

const Plan& ThePlan() {
  static const Plan plan = [] {
    Plan p;
    KWI_ParcelCode parcel{};
    const std::vector<KWW_MapLink> run = SampleLongestRun(&parcel);
    if (run.size() < 4) return p;
    p.links = run.size();
    RouteRecordBuilder b;
    b.Parcel(parcel.latWord, parcel.lonWord);
    b.Section();
    for (size_t i = 0; i < run.size(); ++i) {
      const KWW_MapLink& l = run[i];
      RRB_Link r;
      r.first = KWW_NetLinkStartId(l.number);
      r.span = static_cast<uint16_t>(l.points.size() - 2);  // one id per segment
      r.kind = static_cast<uint8_t>(l.road->kind);
      b.Link(r);
      for (size_t k = 0; k + 1 < l.points.size(); ++k) {
        const MapPoint m = Between(l.points[k], l.points[k + 1]);
        p.fixes.push_back(GEO_Pair{m.lon, m.lat});
        p.fixLink.push_back(i);
      }
    }
    const MapPoint start = Between(run.front().points[0], run.front().points[1]);
    const MapPoint goal = Between(run.back().points[run.back().points.size() - 2], run.back().points.back());
    RRB_RoutePoint s, g;
    KWI_ParcelCode c{};
    p.why = "the route record could not be made";
    if (!SampleLocalOf(start, &c, &s) || !SampleLocalOf(goal, &c, &g)) return p;
    b.RoutePoint(s);
    b.RoutePoint(g);
    b.Summary(1, 1, 0);
    p.record = b.Build();
    p.from = GEO_Pair{start.lon, start.lat};
    p.to = GEO_Pair{goal.lon, goal.lat};
    return p;
  }();
  return plan;
}

// A started guidance facade over the sample device with the long route searched; the fixes are
// the middles of the route's shape segments in travel order, with the route link of each. One for
// the whole run: each benchmark restarts guidance on it.
struct Drive {
  TempDeviceRoot device;
  SearchScript script;
  std::vector<GEO_Pair> fixes;
  std::vector<size_t> fixLink;
  size_t links = 0;       // map links
  size_t routeLinks = 0;  // the current route's links after the facade's rebuild
  bool ok = false;
  const char* why = "no sample map data set";

  Drive() {
    if (SampleDeviceSet().files.empty()) return;
    for (const auto& [name, bytes] : SampleDeviceSet().files) device.Write(name, bytes);
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    KWI_ResetStartupTables();
    CurrentScript() = &script;
    NC_RouteFacadeImpl::SetCtrlMaker(&MakeScriptedCtrl);
    why = "the facades could not be started";
    if (NC_RouteFacadeImpl::Instance() == nullptr || NC_GuideFacadeImpl::Instance() == nullptr) return;
    const Plan& plan = ThePlan();
    why = plan.why;
    if (plan.record.empty()) return;
    fixes = plan.fixes;
    fixLink = plan.fixLink;
    links = plan.links;
    script.routes = {plan.record};
    const GEO_Pair from = plan.from, to = plan.to;
    NC_RouteFacade::ResetRequest();
    why = "the route points were refused";
    if (!NC_RouteFacade::AddPoint(&from, 1) || !NC_RouteFacade::AddPoint(&to, 2)) return;
    why = "the route facade's search failed";
    if (!NC_RouteFacade::Search()) return;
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
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    CurrentScript() = nullptr;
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
  size_t i = 0;
  for (auto _ : state) {
    NC_GuideFacade::UpdatePosition(&d.fixes[i]);
    if (++i == d.fixes.size()) i = 0;
  }
  if (NC_GuideFacadeImpl::Existing()->IsLocatedOnRoute() != 1) state.SkipWithError("the vehicle was never located");
  state.counters["fixes_per_route"] = static_cast<double>(d.fixes.size());
  state.counters["map_links"] = static_cast<double>(d.links);
  state.counters["route_links"] = static_cast<double>(d.routeLinks);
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
  size_t i = 0;
  for (auto _ : state) {
    service->UpdatePosition(*records[i]);
    if (++i == records.size()) i = 0;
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
  size_t mid = 0;
  while (mid < d.fixes.size() && d.fixLink[mid] < d.links / 2) ++mid;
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
  state.counters["map_links"] = static_cast<double>(d.links);
  state.counters["route_links"] = static_cast<double>(d.routeLinks);
  if (fed == 0) {
    std::fprintf(stderr, "re-acquire at link %zu of %zu fed nothing (located %u)\n", d.fixLink[mid], d.links,
                 static_cast<unsigned>(impl->IsLocatedOnRoute()));
    state.SkipWithError("the walk fed no link: the vehicle was not re-acquired on the route");
  }
}
BENCHMARK(BM_ReacquireMidRoute);

}  // namespace
