// The guidance engine's step per position, fed through the guidance facade at 40 km/h (one fix a
// second of the engine's clock), on two routes over the sample's map data set: the screens' request
// (a start, two via points and a destination around the harbour) searched by route planning, and
// a builder-made route as long as the current route holds (4,990 links after the facade's rebuild:
// the longest run of one road in one parcel of the sample, driven to and fro). Each step is also
// timed on its own; the slowest is compared with the 10 ms a step may take (counters slowest_ms,
// bound_ms, within_bound).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "guidance/gud_clock.h"
#include "guidance_bench_steps.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_tables.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_netblock.h"
#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/sample_run.h"
#include "navcontrol/tests/drive_path.h"
#include "routeplan/tests/sample_map_set.h"
#include "platform/file_access.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/pdm_route_store.h"
#include "routeplan/testsupport/route_record_builder.h"
#include "routeplan/tests/sample_request.h"
#include "wincompat/testing/temp_device.h"

namespace {

constexpr double kMetresPerFix = 40.0 / 3.6;
constexpr uint32_t kMostLinks = 4990;

// The rebuilt current route of kMostLinks single links (one per segment): the run driven to and
// fro; its polyline goes to *line. Empty when a point lies outside the parcel.
std::vector<uint8_t> LongCurrentRoute(const std::vector<KWW_MapLink>& run, const KWI_ParcelCode& parcel,
                                      uint32_t counter, std::vector<GEO_Pair>* line) {
  RouteRecordBuilder b;
  b.Parcel(parcel.latWord, parcel.lonWord);
  b.Section();
  uint32_t links = 0;
  bool back = false;
  while (links < kMostLinks) {
    for (size_t n = 0; n < run.size() && links < kMostLinks; ++n) {
      const KWW_MapLink& l = run[back ? run.size() - 1 - n : n];
      const size_t segments = l.points.size() - 1;
      for (size_t k = 0; k < segments && links < kMostLinks; ++k, ++links) {
        const size_t j = back ? segments - 1 - k : k;  // the segment's index in stored order
        const MapPoint& enter = l.points[back ? j + 1 : j];
        RRB_RoutePoint at;
        KWI_ParcelCode code{};
        if (!SampleLocalOf(enter, &code, &at)) return {};
        RRB_Link r;
        r.first = KWW_NetLinkStartId(l.number) + static_cast<uint32_t>(j);
        r.reverse = back;
        r.kind = static_cast<uint8_t>(l.road->kind);
        r.x = at.x;
        r.y = at.y;
        b.Link(r);
        line->push_back(GEO_Pair{enter.lon, enter.lat});
      }
    }
    back = !back;
  }
  RRB_RoutePoint s, g;
  KWI_ParcelCode code{};
  const MapPoint first{line->front().longitude, line->front().latitude};
  const MapPoint last{line->back().longitude, line->back().latitude};
  if (!SampleLocalOf(first, &code, &s) || !SampleLocalOf(last, &code, &g)) return {};
  b.RoutePoint(s);
  b.RoutePoint(g);
  b.Summary(1, 1, 0);
  return b.BuildCurrentRoute(counter);
}

// The sample device with the route and guidance facades started and the screens' request searched
// by route planning; both current routes (the searched one and the builder's) are kept with their
// fixes, and each benchmark puts its own in place. One for the whole run: the map data's tables are
// read from the first device and do not outlive the first facade's shut-down.
struct Drive {
  TempDeviceRoot device;
  std::vector<uint8_t> areas[2];
  std::vector<GEO_Pair> fixes[2];
  uint32_t links[2] = {};
  bool ok = false;
  const char* why = "no sample map data set";

  Drive() {
    if (SampleDeviceSet().files.empty()) return;
    for (const auto& [name, bytes] : SampleDeviceSet().files) device.Write(name, bytes);
    why = "the facades could not be started";
    if (!GuidanceBenchStartFacades()) return;
    NC_RouteFacade::ResetRequest();
    why = "the route points were refused";
    // The start as a via point: the start rules admit only the sample's expressways.
    for (uint16_t i = 0; i < kSampleRequestPoints; ++i) {
      if (!NC_RouteFacade::AddPoint(&SampleRequestPoints()[i], i + 1 == kSampleRequestPoints ? 2 : 0)) return;
    }
    NC_RouteFacade::SetSearchFlags(1);
    NC_RouteFacade::SetAveSpeed1(60);
    NC_RouteFacade::SetAveSpeed3(30);
    why = "the route facade's search failed";
    if (!NC_RouteFacade::Search() || !NC_GuideFacade::HasRoute()) return;
    uint8_t* slot = Slot();
    why = "no current route";
    if (slot == nullptr) return;
    areas[0].assign(slot, slot + PDM_CURRENT_ROUTE_EXTENT);
    fixes[0] = GuidanceBenchRouteFixes(kMetresPerFix);

    KWI_ParcelCode parcel{};
    const std::vector<KWW_MapLink> run = SampleLongestRun(&parcel);
    why = "no run of one road in one parcel";
    if (run.empty()) return;
    uint32_t word = 0;
    PATH_ServiceTable.get()->GetCurrentRouteWord(&word);
    std::vector<GEO_Pair> line;
    const std::vector<uint8_t> area = LongCurrentRoute(run, parcel, word, &line);
    why = "the long current route could not be built";
    if (area.empty()) return;
    areas[1].assign(area.begin() + RouteRecordBuilder::kCurrentRecordOffset, area.end());
    double carry = 0;
    DriveAlong(line, kMetresPerFix, &carry, &fixes[1]);
    for (int k = 0; k < 2; ++k) {
      Use(k);
      PDM_RouteAccessor route;
      if (route.Attach(-1)) {
        links[k] = route.GetLinkCount();
        route.Detach();
      }
    }
    why = "a route has no shape to drive";
    ok = fixes[0].size() >= 2 && fixes[1].size() >= 2;
  }
  ~Drive() {
    NC_GuideFacade::Destroy();
    NC_RouteFacade::Destroy();
    GUD_SetClock(nullptr);
  }
  static uint8_t* Slot() {
    PDM_If* pdm = PATH_ServiceTable.get != nullptr ? PATH_ServiceTable.get() : nullptr;
    uint8_t* slot = nullptr;
    return pdm != nullptr && pdm->GetRouteSlot(PDM_CURRENT_ROUTE, &slot) == 0 ? slot : nullptr;
  }
  // Route k made the current route (the route word unchanged) and guidance started on it.
  void Use(int k) {
    std::memcpy(Slot(), areas[k].data(), std::min<size_t>(areas[k].size(), PDM_CURRENT_ROUTE_EXTENT));
    NC_GuideFacade::StartGuidance();
  }
};

Drive& TheDrive() {
  static std::unique_ptr<Drive> drive = std::make_unique<Drive>();
  return *drive;
}

void DriveSteps(benchmark::State& state, int k) {
  Drive& drive = TheDrive();
  if (!drive.ok) {
    state.SkipWithError(drive.why);
    return;
  }
  GuidanceBenchSteps(state, drive.fixes[k], drive.links[k], [&] { drive.Use(k); });
}

void BM_StepAlongTheSampleRoute(benchmark::State& state) { DriveSteps(state, 0); }
BENCHMARK(BM_StepAlongTheSampleRoute);

void BM_StepAlongTheLongestRoute(benchmark::State& state) { DriveSteps(state, 1); }
BENCHMARK(BM_StepAlongTheLongestRoute);

}  // namespace
