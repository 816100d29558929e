// Test support of the route facade: the sample device (its map data set from the sample map text and
// the build's HOLIDAY.DAT) in a throw-away root, and a search control whose runner writes scripted
// route records into the real work store, as the route search will once it exists.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "mapwriter/kwi_mapset.h"
#include "navcontrol/nc_route_facade.h"
#include "platform/file_access.h"
#include "routeplan/path_control.h"
#include "routeplan/path_route_points.h"
#include "routeplan/pdm_route_store.h"
#include "wincompat/testing/temp_device.h"

inline const MapText& SampleMap() {
  static MapText map = [] {
    MapText m;
    std::string error;
    EXPECT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &m, &error)) << error;
    return m;
  }();
  return map;
}

inline const KWW_DeviceSet& SampleDeviceSet() {
  static KWW_DeviceSet set = [] {
    KWW_DeviceSet s;
    std::string error;
    EXPECT_TRUE(KWW_BuildMapDataSet(SampleMap(), &s, &error)) << error;
    return s;
  }();
  return set;
}

inline std::string SampleHolidayFile() {
  std::ifstream in(std::string(ORVIK_BIN_DIR) + "/../holiday-data/HOLIDAY.DAT", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What the scripted search is to do and what it saw.
struct SearchScript {
  std::vector<std::vector<uint8_t>> routes;  // 45,140-byte records, written into slots 0..n-1
  int32_t code = 0;
  bool hold = false;  // Run waits until Release
  std::atomic<bool> entered{false};
  uint16_t holidayAnswer = 0xFFFF;  // route planning's holiday question during the run
  PATH_SearchRequest seen{};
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

// The sample device with the facade's control scripted; the facade is destroyed after each test.
class RouteFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [name, bytes] : SampleDeviceSet().files) device_.Write(name, bytes);
    device_.Write("Storage Card/kiwi/HOLIDAY.DAT", SampleHolidayFile());
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    CurrentScript() = &script_;
    NC_RouteFacadeImpl::SetCtrlMaker(&MakeScriptedCtrl);
    NC_RouteFacade::Instance();
    impl_ = NC_RouteFacadeImpl::Instance();
    ASSERT_NE(impl_, nullptr);
  }
  void TearDown() override {
    NC_RouteFacade::Destroy();
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    CurrentScript() = nullptr;
  }

  TempDeviceRoot device_;
  SearchScript script_;
  NC_RouteFacadeImpl* impl_ = nullptr;
};
