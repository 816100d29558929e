// What the route setup screen tests share: a double of the route facade with a scripted route, and
// the map screen started in-process on a small device folder with the sample's layouts and images
// of these screens, the route setup screens in its screen table.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/image_errors.h"
#include "app/route_setting.h"
#include "app/screen_manager.h"
#include "orvikmap/tests/support/map_test_support.h"
#include "routesetupscreen/route_confirmation.h"
#include "routesetupscreen/route_facade_calls.h"
#include "routesetupscreen/route_notices.h"
#include "wfc/messages.h"
#include "wincompat/gdi_record.h"

namespace rsstest {

// The route the double's search finds, and what it was asked.
struct RouteDouble {
  // The answer
  bool found = true;
  std::vector<std::pair<LONG, LONG>> shape;  // shape points
  std::vector<int32_t> sections;             // link index per shape point
  std::vector<uint8_t> linkToll;             // toll flag per link
  uint32_t distance = 1230, minutes = 95;
  int32_t toll = 1000;
  uint16_t routeCount = 0;  // after a search: 1 when found
  // Held searches wait until released (the program's end during a search).
  std::atomic<bool> holdSearch{false};
  std::atomic<bool> searchRunning{false};
  std::atomic<int> searches{0};
  // The request
  std::vector<std::pair<LONG, LONG>> points;
  std::vector<uint16_t> kinds;
  uint16_t pointFlags = 0;
  uint32_t searchFlags = 0;
  uint16_t speed1 = 0, speed3 = 0;
  uint16_t departure[6] = {};

  void Reset() {
    found = true;
    shape = {{100000, 200000}, {101000, 200000}, {102000, 201000}};
    sections = {0, 0, 1};
    linkToll = {0, 0};
    distance = 1230;
    minutes = 95;
    toll = 1000;
    routeCount = 0;
    holdSearch = false;
    searches = 0;
    points.clear();
    kinds.clear();
    pointFlags = 0;
  }
};

inline RouteDouble& Route() {
  static RouteDouble route;
  return route;
}

inline const RSS_RouteCalls& RouteDoubleCalls() {
  static const RSS_RouteCalls calls{
      [] {
        Route().points.clear();
        Route().kinds.clear();
      },
      [](LONG lon, LONG lat, uint16_t kind) {
        Route().points.emplace_back(lon, lat);
        Route().kinds.push_back(kind);
        return true;
      },
      [](uint32_t word) { Route().searchFlags = word; },
      [](uint16_t flags) { Route().pointFlags = flags; },
      [] { return Route().pointFlags; },
      [](uint16_t v) { Route().speed1 = v; },
      [](uint16_t v) { Route().speed3 = v; },
      [](uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
        const uint16_t v[6] = {y, mo, d, h, mi, s};
        for (int i = 0; i < 6; ++i) Route().departure[i] = v[i];
      },
      [] {
        RouteDouble& r = Route();
        r.searchRunning = true;
        while (r.holdSearch) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        r.routeCount = r.found ? 1 : 0;
        ++r.searches;
        r.searchRunning = false;
        return r.found;
      },
      [] { return Route().routeCount; },
      [](uint16_t) { return static_cast<uint16_t>(Route().shape.size()); },
      [](LONG* lon, LONG* lat, uint16_t, uint32_t point) {
        if (point >= Route().shape.size()) return false;
        *lon = Route().shape[point].first;
        *lat = Route().shape[point].second;
        return true;
      },
      [](uint16_t, uint32_t point) { return point < Route().sections.size() ? Route().sections[point] : -1; },
      [](uint16_t, uint16_t link) {
        return static_cast<uint8_t>(link < Route().linkToll.size() ? Route().linkToll[link] : 0);
      },
      [](uint16_t) { return Route().distance; },
      [](uint16_t) { return Route().minutes; },
      [](uint16_t) { return Route().toll; },
  };
  return calls;
}

// A screen this module does not build, standing where a test needs a screen under a dialog.
class CStandInScreen : public CWnd {};
inline void RegisterStandIn(CScreenManager* manager, int id) {
  manager->RegisterScreen(id, APP_ScreenClass{[](CAppContext*) -> CWnd* { return new CStandInScreen; }, nullptr});
}

class RouteSetupFixture : public maptest::MapScreenFixture {
 public:
  void SetUp() override {
    MapScreenFixture::SetUp();
    const std::string source = std::string(ORVIK_SOURCE_DIR) + "/assets/device/My Flash Disk/";
    // The layouts as the device stores them (code page 932), written as the sample's are.
    for (const char* name : {"RouteConfirmation.rsu", "Searching.rsu", "RouteSearchError.rsu", "RouteSettingDelete.rsu",
                             "RegistPointLimitOver.rsu", "PassGroundLimitOver.rsu",
                             "PointConfirmation.rsu", "DestinationSetting.rsu", "PassedGroundSetting.rsu",
                             "RoadSelection.rsu", "StartRoadSelection.rsu", "InducementSetting.rsu"}) {
      const std::string command = "'" + std::string(ORVIK_BIN_DIR) + "/cp932write' '" + source + name + "' '" +
                                  device_.HostPath(std::string("My Flash Disk/") + name) + "'";
      ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }
    const std::string resources = std::string(ORVIK_BIN_DIR) + "/../ui/OrvikResource.dat";
    ASSERT_TRUE(std::filesystem::exists(resources)) << "the interface images are built with the tests";
    std::filesystem::copy_file(resources, device_.HostPath("My Flash Disk/OrvikResource.dat"),
                               std::filesystem::copy_options::overwrite_existing);
    device_.Write("My Flash Disk/Orvik.ini",
                  "[Setting]\r\nRouteSettingFile=\\My Flash Disk\\RouteSetting.dat\r\n"
                  "MaintainFile=\\My Flash Disk\\Maintain.ini\r\nAnimDelayTime=5\r\n"
                  "NormalRoadLineColor=0x00FF80\r\nTollRoadLineColor=0xFFFF00\r\n");
    device_.Write("My Flash Disk/Maintain.ini", "[NaviSetScreenValues]\r\nDispCondition=0\r\n");
    Route().Reset();
    RSS_SetRouteFacadeForTest(&RouteDoubleCalls());
    // The map's guidance panels have no layout in this small device: their image errors would open
    // the (modal) error box.
    APP_SetErrorBoxForTest([] {});
    previousDir_ = Host_GetProgramDir();
    Host_SetProgramDir(ORVIK_BIN_DIR);  // the TV companion's stand-in logs the routing calls
  }
  void TearDown() override {
    MapScreenFixture::TearDown();
    APP_SetErrorBoxForTest(nullptr);
    RSS_SetRouteFacadeForTest(nullptr);
    Host_SetProgramDir(previousDir_);
  }

  // The map started with the route setup screens in its table, and stand-ins for the given ids that
  // are not built (a screen that is built takes its id's place).
  CAppContext& StartMap(std::initializer_list<int> standIns = {6, 8, 13}) {
    CMapScreen& s = Start();
    for (int id : standIns) RegisterStandIn(&s.GetScreenManager(), id);
    RSS_RegisterScreens(&s.GetScreenManager());
    wintest::Pump();
    context_ = &s.GetContext();
    // Agreed on the caution screen: the map shows under what the test opens.
    if (CWnd* caution = Open(4)) {
      context_->m_hScreenWnd = caution->GetSafeHwnd();
      Ask(1);
    }
    return *context_;
  }
  CScreenManager& Manager() { return screen_->GetScreenManager(); }
  // Asks for a screen as the screens do (the request sent to the map window) and runs the loop until
  // the searches have ended.
  void Ask(int id, LPARAM requester = 0) {
    context_->m_nNextScreenId = id;
    SendMessageW(screen_->GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context_), requester);
    Settle();
  }
  void Settle() {
    for (int i = 0; i < 2000; ++i) {
      wintest::Pump();
      auto* confirmation = Confirmation();
      if (!(confirmation && confirmation->Searching()) && !Route().searchRunning) {
        wintest::Pump();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // The screen of the id when its window is open (a screen that closed without naming itself keeps
  // its object until the next screen of its id), else null.
  CWnd* Open(int id) {
    CWnd* screen = Manager().GetScreen(id);
    return screen && screen->GetSafeHwnd() && IsWindow(screen->GetSafeHwnd()) ? screen : nullptr;
  }
  CRouteConfirmation* Confirmation() { return static_cast<CRouteConfirmation*>(Open(16)); }
  // A route setting file: the start at the car, the destination, the via points and the condition
  // (also the Maintain file's, which every rewrite of the start takes).
  void WriteRoute(LONG carLon, LONG carLat, std::vector<std::pair<LONG, LONG>> vias = {}, int condition = 0) {
    device_.Write("My Flash Disk/Maintain.ini",
                  "[NaviSetScreenValues]\r\nDispCondition=" + std::to_string(condition) + "\r\n");
    device_.Write("My Flash Disk/RouteSetting.dat", "");
    ASSERT_EQ(RouteSetting_WriteNew(carLon, carLat, 0, carLon + 4000, carLat + 2000, 0, u"goal"), 1);
    for (auto [lon, lat] : vias) ASSERT_EQ(RouteSetting_AddViaPoint(carLon, carLat, 0, lon, lat, 0, u"via"), 1);
    ASSERT_EQ(RouteSetting_SetStartKindAndCondition(condition, carLon, carLat, 0), 1);
  }
  void PutCar(LONG lon, LONG lat) { context_->m_CarMark.SetPosition(lon, lat, 0); }
  std::string TelvixLog() const { return device_.Exists("Telvix.log") ? device_.Read("Telvix.log") : ""; }
  // A PNG of the screen with the given windows drawn again in this order (bottom first): the host
  // has one frame buffer, into which a later paint of a window beneath draws as well.
  void Shot(const std::string& name, std::initializer_list<HWND> windows) {
    for (HWND w : windows)
      if (w) RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    EXPECT_TRUE(wintest::SaveArtefact(name));
  }
  // The texts a repaint of the window draws, joined in order.
  static std::u16string DrawnText(HWND window) {
    Gdi_StartRecording(nullptr);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    std::u16string drawn;
    for (const GdiRecord& r : Gdi_Recorded())
      if (r.op == GdiOp::DrawText) drawn += r.text;
    Gdi_StopRecording();
    return drawn;
  }
  // What a repaint of the confirmation draws: the marks by their image ids (2311 start, 2312
  // destination, 2313.. via marks) and the texts, in order.
  static void DrawnMarksAndTexts(CRouteConfirmation* screen, std::vector<int>* marks, std::vector<std::u16string>* texts) {
    for (int k = 0; k < 7; ++k) Gdi_SetBitmapTag(screen->MarkBitmapForTest(k), 2311 + k);
    Gdi_StartRecording(nullptr);
    RedrawWindow(screen->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    const std::vector<GdiRecord> records = Gdi_Recorded();
    Gdi_StopRecording();
    for (const GdiRecord& r : records) {
      if (r.op == GdiOp::BitBlt && r.srcTag >= 2311 && r.srcTag <= 2317) marks->push_back(r.srcTag);
      if (r.op == GdiOp::DrawText) texts->push_back(r.text);
    }
    lastRecords() = records;
  }
  static std::vector<GdiRecord>& lastRecords() {
    static std::vector<GdiRecord> records;
    return records;
  }
  // Presses a screen's button (its n-th, from 1).
  void Press(CRouteSetupScreen* screen, int n) {
    ASSERT_NE(screen->ButtonId(n), -1);
    SendMessageW(screen->GetSafeHwnd(), WM_COMMAND, static_cast<WPARAM>(screen->ButtonId(n)), 0);
  }

  CAppContext* context_ = nullptr;
  std::string previousDir_;
};

}  // namespace rsstest
