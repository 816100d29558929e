// A search control for the route facade whose runner writes scripted route records into the real
// work store, as the route search will once it exists; and the sample device's map data set, made
// from the sample map text. Shared by the facade's tests and its benchmark.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "routeplan/path_control.h"
#include "routeplan/path_route_points.h"
#include "routeplan/pdm_route_store.h"
#include "navcontrol/nc_route_facade.h"
#include "routeplan/tests/sample_map_set.h"
#include "routeplan/tests/sample_request.h"

#ifdef ORVIK_BIN_DIR
// The build's HOLIDAY.DAT (written from the holiday package the scripts install); empty without it.
inline std::string SampleHolidayFile() {
  std::ifstream in(std::string(ORVIK_BIN_DIR) + "/../holiday-data/HOLIDAY.DAT", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
#endif

// What the scripted search is to do and what it saw.
struct SearchScript {
  std::vector<std::vector<uint8_t>> routes;  // 45,140-byte records, written into slots 0..n-1
  int32_t code = 0;
  bool hold = false;  // Run waits until Release
  std::atomic<bool> entered{false};
  uint16_t holidayAnswer = 0xFFFF;  // route planning's holiday question during the run
  PATH_SearchRequest seen{};
  uint8_t seenAreaA[PATH_REROUTE_AREA_A] = {};  // the input's re-route areas
  uint8_t seenAreaB[PATH_REROUTE_AREA_B] = {};
  // What the re-route record reads of the input's vehicle record.
  struct Vehicle {
    uint16_t heading = 0;
    uint8_t stateC = 0, secondFlag = 0;
    uint16_t key = 0, roadClass = 0;
    int32_t longitude = 0;
  } seenVehicle;
  int runs = 0;

  void Release() {
    std::lock_guard<std::mutex> lock(m);
    released = true;
    cv.notify_all();
  }
  void WaitForRelease() {
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [this] { return released; });
  }
  std::mutex m;
  std::condition_variable cv;
  bool released = false;
};

inline SearchScript*& CurrentScript() {
  static SearchScript* script = nullptr;
  return script;
}

class ScriptedRunner : public PATH_SearchRunner {
 public:
  int32_t Init(PATH_HeapRef*, PATH_RouteStoreArea* workEntry, PATH_SearchStep*, PATH_SearchInput* input, uint8_t*,
               PATH_TravelTimeContext*) override {
    work_ = workEntry;
    std::memcpy(&CurrentScript()->seen, &input->request, sizeof input->request);
    std::memcpy(CurrentScript()->seenAreaA, input->rerouteA, sizeof input->rerouteA);
    std::memcpy(CurrentScript()->seenAreaB, input->rerouteB, sizeof input->rerouteB);
    const PATH_PointRecord& v = input->vehicle;
    CurrentScript()->seenVehicle = {v.kindWord, v.stateC, v.linkTail[0], v.valueE, v.valueF,
                                    v.position.GetLongitude()};
    return 0;
  }
  int32_t Run(PATH_SearchResult* result) override {
    SearchScript* s = CurrentScript();
    s->entered = true;
    if (s->hold) s->WaitForRelease();
    ++s->runs;
    s->holidayAnswer = PATH_IsHoliday(s->seen.GetDepartureTime());
    if (s->code != 0) return s->code;
    PATH_WorkStore store(work_);
    for (uint16_t i = 0; i < s->routes.size(); ++i) {
      PDM_RouteRecord* slot = nullptr;
      if (store.GetSlot(i, &slot) != 0 || slot == nullptr) return 0x1009;
      std::memcpy(slot->Data(), s->routes[i].data(), PDM_ROUTE_RECORD_SIZE);
    }
    result->SetRouteCount(static_cast<uint16_t>(s->routes.size()));
    return 0;
  }

 private:
  PATH_RouteStoreArea* work_ = nullptr;
};

class ScriptedCtrl : public PATH_CtrlBase {
 public:
  PATH_SearchStep* NewSearchStep() override { return new PATH_SearchStep(); }
  PATH_TravelTimeContext* NewTravelTime() override { return new PATH_CtrlTravelTime(); }
  PATH_SearchRunner* NewSearchRunner() override { return new ScriptedRunner(); }
};

inline PATH_CtrlBase* MakeScriptedCtrl() { return new ScriptedCtrl(); }


// The screens' request over the sample's roads, into the route facade: route planning's sample
// request's points, the "Route" defaults' speeds, a departure. The start is added as a via point:
// start rules admit only links with side flag B, which the sample's map data gives its expressways
// alone (none lies near the harbour). False when the facade refuses a point.
inline bool AddSampleRequest() {
  NC_RouteFacade::ResetRequest();
  const GEO_Pair* points = SampleRequestPoints();
  for (uint16_t i = 0; i < kSampleRequestPoints; ++i)
    if (!NC_RouteFacade::AddPoint(&points[i], i + 1 == kSampleRequestPoints ? 2 : 0)) return false;
  NC_RouteFacade::SetSearchFlags(1);
  NC_RouteFacade::SetAveSpeed1(60);
  NC_RouteFacade::SetAveSpeed3(30);
  NC_RouteFacade::SetDepartureTime(2026, 1, 17, 9, 30, 0);
  return true;
}
