// The route on the map: the route line and demo path rules as tables, then the running map screen
// with scripted route and guidance facades: search, failure, re-search, the reroute question, the
// WM_OR_MAPDATAWORK codes, the route end, the demo drive and the guidance listener on the real
// panels and voice engine.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/image_errors.h"
#include "chorvel/chorvel.h"
#include "orvikmap/map_guide_event.h"
#include "orvikmap/map_route.h"
#include "support/map_test_support.h"
#include "support/route_doubles.h"
#include "wfc/messages.h"
#include "wincompat/sound_log.h"
#include "wincompat/testing/wav.h"

namespace {

using maptest::Route;

constexpr LONG kDegree = 921600;
constexpr LONG kLon = 139 * kDegree + 600000, kLat = 35 * kDegree + 550000;

std::vector<std::string> Points(const std::vector<APP_GeoPoint>& points) {
  std::vector<std::string> out;
  for (const APP_GeoPoint& p : points)
    out.push_back(std::to_string(p.longitude) + "," + std::to_string(p.latitude));
  return out;
}

TEST(MapRouteRules, DemoStepsEveryHundredUnitsIn64Bits) {
  const struct {
    APP_GeoPoint from, to;
    std::vector<std::string> expected;
  } cases[] = {
      {{0, 0}, {100, 0}, {}},
      {{0, 0}, {199, 0}, {}},
      {{0, 0}, {250, 0}, {"125,0"}},
      {{1000, 1000}, {700, 1000}, {"900,1000", "800,1000"}},  // towards the west
      {{0, 300}, {0, 0}, {"0,200", "0,100"}},                 // towards the south
  };
  for (const auto& c : cases) EXPECT_EQ(Points(MAP_DemoSteps(c.from, c.to)), c.expected);

  // About 10 km north-east: dx^2 + dy^2 is far beyond 32 bits.
  const APP_GeoPoint from{kLon, kLat}, to{kLon + 100000, kLat + 100000};
  const std::vector<APP_GeoPoint> steps = MAP_DemoSteps(from, to);
  ASSERT_EQ(steps.size(), 1413u);  // sqrt(2) x 100000 / 100 = 1414 parts
  EXPECT_EQ(steps.front().longitude, kLon + 70);
  EXPECT_EQ(steps.back().longitude, kLon + 1413 * 70);
  EXPECT_EQ(steps.back().latitude, kLat + 1413 * 70);
}

TEST(MapRouteRules, TheRouteLineSplitsAtEveryTollChangeSharingTheMeetingPoint) {
  auto shape = [](std::initializer_list<bool> tolls) {
    std::vector<MAP_ShapePoint> s;
    LONG x = 0;
    for (bool t : tolls) s.push_back(MAP_ShapePoint{APP_GeoPoint{x += 10, 0}, t});
    return s;
  };
  const struct {
    std::vector<MAP_ShapePoint> shape;
    std::vector<std::pair<bool, std::vector<LONG>>> runs;
  } cases[] = {
      {shape({false, false, false}), {{false, {10, 20, 30}}}},
      {shape({false, true, true, false}), {{false, {10, 20}}, {true, {20, 30, 40}}, {false, {40}}}},
      {shape({true, false}), {{true, {10, 20}}, {false, {20}}}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    const std::vector<MAP_RouteRun> runs = MAP_SplitRouteByToll(c.shape);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].toll, c.runs[i].first) << i;
      std::vector<LONG> xs;
      for (const APP_GeoPoint& p : runs[i].points) xs.push_back(p.longitude);
      EXPECT_EQ(xs, c.runs[i].second) << i;
    }
  }
}

// The map screen with the scripted facades, shown as screen 1, with voice files on the device.
class MapRouteTest : public maptest::MapScreenFixture {
 protected:
  void SetUp() override {
    MapScreenFixture::SetUp();
    APP_SetErrorBoxForTest([] {});
    maptest::RegisterRouteDoubles();
    device_.Write("My Flash Disk/Coordinates.ini", "[Map]\r\nLastLongitude=" + std::to_string(kLon) +
                                                       "\r\nLastLatitude=" + std::to_string(kLat) + "\r\n");
    for (int i = 1; i <= 34; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "My Flash Disk/VOICE/%03d.wav", i);
      device_.Write(name, TestWav(5));
    }
    SoundLog_Clear();
  }
  void TearDown() override {
    APP_SetErrorBoxForTest(nullptr);
    MapScreenFixture::TearDown();
  }
  CMapScreen& Shown() {
    CMapScreen& s = Start();
    wintest::Pump();
    s.GetContext().m_nNextScreenId = 1;
    SendMessageW(s.GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&s.GetContext()), 0);
    wintest::Pump();
    return s;
  }
  // A route of three shape points, the middle run on a toll road.
  static void ScriptTollRoute() {
    Route().shape = {{{kLon, kLat}, false},
                     {{kLon + 1000, kLat}, true},
                     {{kLon + 2000, kLat}, true},
                     {{kLon + 3000, kLat + 500}, false}};
  }
  MAP_RouteRequest Request(int vias = 0) {
    MAP_RouteRequest r;
    r.start = {kLon, kLat};
    r.destination = {kLon + 3000, kLat + 500};
    for (int i = 0; i < vias; ++i) {
      r.via[i] = {kLon + 1000 * (i + 1), kLat};
      r.viaKinds[i] = 7 + i;
    }
    r.viaCount = vias;
    r.destinationKind = 0x10002;
    return r;
  }
  int MapDataWork(WPARAM code, LPARAM sub) {
    const LRESULT r = SendMessageW(screen_->GetSafeHwnd(), WFC_Messages().mapDataWork, code, sub);
    wintest::Pump();
    return static_cast<int>(r);
  }
  // Guidance as after the route confirmation: a route, mode 3, following the car.
  void Guide(CMapScreen& s, int vias) {
    ScriptTollRoute();
    ASSERT_EQ(s.SearchRoute(Request(vias)), 1);
    wintest::Pump();
    s.GetContext().m_nMapMode = 3;
    s.GetContext().m_bFollowCar = 1;
    s.GetContext().m_bMapShown = 1;
    s.RerouteDialogState() = 0;
    Route().calls.clear();
  }
  static std::vector<std::string> Played(CChorvel* voice) {
    // Each announcement runs on its own thread; wait for the last one.
    for (int i = 0; i < 2000 && voice && voice->GuideSound(0, 0, 0) == CHORVEL_BUSY; ++i) Sleep(1);
    std::vector<std::string> out;
    for (const SoundLogEntry& e : SoundLog_Entries()) out.emplace_back(e.path.end() - 7, e.path.end());
    SoundLog_Clear();
    return out;
  }
};

TEST_F(MapRouteTest, AFirstSearchAsksTheFacadeInOrderDrawsTheTollRunsAndEntersHighwayMode) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  ScriptTollRoute();
  Route().shape[0].toll = true;  // starting on the toll road
  MAP_RouteRequest r = Request(2);
  ASSERT_EQ(s.SearchRoute(r), 1);
  EXPECT_EQ(c.m_nCurrentScreenId, 17);  // the searching screen was asked for first
  const std::vector<std::string> expected = {
      "clear points",
      "point " + std::to_string(kLon) + "," + std::to_string(kLat) + " kind 0",
      "point " + std::to_string(kLon + 1000) + "," + std::to_string(kLat) + " kind 7",
      "point " + std::to_string(kLon + 2000) + "," + std::to_string(kLat) + " kind 8",
      "point " + std::to_string(kLon + 3000) + "," + std::to_string(kLat + 500) + " kind 2",
      "flags 1",
      "speed1 60",
      "speed3 30",
      "departure 0 0 0 0 0 0",
      "search"};
  EXPECT_EQ(Route().calls, expected);

  COverlan* line = c.m_pRouteOverlay;
  ASSERT_NE(line, nullptr);
  // Toll from the start to the last toll point, then normal; the runs meet at the third point.
  ASSERT_EQ(line->GetPathCount(), 2);
  EXPECT_EQ(line->GetPathSpot(0)->GetColor(), 0xFFFF00u);
  EXPECT_EQ(line->GetPathSpot(1)->GetColor(), 0x00FF80u);
  EXPECT_EQ(line->GetPathSpot(0)->GetWidth(), 3);
  EXPECT_EQ(line->GetPathSpot(0)->GetCount(), 4);
  EXPECT_EQ(line->GetPathSpot(1)->GetCount(), 1);
  EXPECT_EQ(c.m_bStartOnTollRoad, 1);
  EXPECT_EQ(s.GetInducement().m_bHighwayMode, 1);
  EXPECT_EQ(s.GetScale(), 50000);
  EXPECT_EQ(s.GetInducement().GetViaList()->count, 2);

  // Without toll: one normal line, no highway mode.
  Route().routeCount = 0;
  ScriptTollRoute();
  for (auto& p : Route().shape) p.toll = false;
  ASSERT_EQ(s.SearchRoute(Request()), 1);
  ASSERT_EQ(c.m_pRouteOverlay->GetPathCount(), 1);
  EXPECT_EQ(c.m_pRouteOverlay->GetPathSpot(0)->GetColor(), 0x00FF80u);
  EXPECT_EQ(c.m_pRouteOverlay->GetPathSpot(0)->GetCount(), 4);
  EXPECT_EQ(c.m_bStartOnTollRoad, 0);
  EXPECT_EQ(s.GetInducement().m_bHighwayMode, 0);
}

TEST_F(MapRouteTest, AFailedSearchLeavesNoRouteAndAsksForTheErrorScreen) {
  for (int demo : {0, 1}) {
    SCOPED_TRACE(demo);
    CMapScreen& s = Shown();
    CAppContext& c = s.GetContext();
    Route().searchSucceeds = false;
    MAP_RouteRequest r = Request(1);
    r.demo = demo;
    EXPECT_EQ(s.SearchRoute(r), 0);
    EXPECT_EQ(c.m_nNextScreenId, 18);
    EXPECT_EQ(c.m_nReturnScreenId, demo ? 29 : 1);
    EXPECT_EQ(c.m_bReuseScreen, 1);
    EXPECT_EQ(c.m_nMapMode, 0);
    EXPECT_EQ(s.GetInducement().m_bDemo, 0);
    EXPECT_EQ(c.m_pRouteOverlay->GetPathCount(), 0);
    screen_->Destroy();
    wintest::Pump();
    delete screen_;
    screen_ = nullptr;
    maptest::RegisterRouteDoubles();
  }
}

TEST_F(MapRouteTest, ARerouteDropsTheNextViaPointSearchesFromTheCarAndShowsTheReroutedNotice) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  Guide(s, 2);
  c.m_bGuidanceStarted = 1;  // as the route confirmation leaves it
  c.m_CarMark.SetPosition(kLon + 40, kLat + 40, 0);
  // The delete-via answer: the first via point is passed, the search goes through the second only.
  EXPECT_EQ(MapDataWork(0, 0), 0);
  // A re-route request (the re-route bit, 65,536, with the start given), its place on the route
  // taken while the guidance still runs.
  const std::vector<std::string> expected = {
      "reroute place",
      "stop guidance",
      "clear points",
      "point " + std::to_string(kLon + 40) + "," + std::to_string(kLat + 40) + " kind 0",
      "point " + std::to_string(kLon + 2000) + "," + std::to_string(kLat) + " kind 8",
      "point " + std::to_string(kLon + 3000) + "," + std::to_string(kLat + 500) + " kind 0",
      "flags 65537",
      "speed1 60",
      "speed3 30",
      "departure 0 0 0 0 0 0",
      "search",
      "listener",
      "start guidance"};
  EXPECT_EQ(Route().calls, expected);
  const CViaPointNode* first = s.GetInducement().GetViaList()->next;
  EXPECT_EQ(first->index, -1);
  EXPECT_EQ(first->shown, 0);
  EXPECT_EQ(first->next->index, 0);
  EXPECT_EQ(Route().listener, s.GetGuideEvent());
  EXPECT_EQ(c.m_bGuidanceStarted, 1);
  EXPECT_EQ(c.m_nCurrentScreenId, 37);
  EXPECT_EQ(s.RerouteDialogState().load(), 1);
  EXPECT_EQ(Played(s.GetVoice()), std::vector<std::string>({"030.wav", "023.wav"}));

  // A failed re-search clears the route and the reroute state.
  Route().searchSucceeds = false;
  s.RerouteDialogState() = 0;
  EXPECT_EQ(MapDataWork(0, 2), 0);
  EXPECT_EQ(c.m_nMapMode, 0);
  EXPECT_EQ(c.m_pRouteOverlay->GetPathCount(), 0);
  EXPECT_EQ(s.GetInducement().GetViaList()->count, 0);
}

// Only a search again while the guidance runs is a re-route request; before the guidance started,
// and in the demo drive, the map searches plainly and takes no place on the route.
TEST_F(MapRouteTest, OnlyASearchAgainWhileGuidingIsAReroute) {
  const struct {
    const char* name;
    int guidanceStarted;
    int demo;
    bool reroute;
  } rows[] = {
      {"guiding", 1, 0, true},
      {"the guidance not started", 0, 0, false},
      {"the demo drive", 1, 1, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CMapScreen& s = Shown();
    Guide(s, 0);
    s.GetContext().m_bGuidanceStarted = row.guidanceStarted;
    s.GetInducement().m_bDemo = row.demo;
    EXPECT_EQ(MapDataWork(0, 2), 0);
    const std::vector<std::string>& calls = Route().calls;
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "reroute place"), row.reroute ? 1 : 0);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), row.reroute ? "flags 65537" : "flags 1"), 1);
    screen_->Destroy();
    wintest::Pump();
    delete screen_;
    screen_ = nullptr;
    maptest::RegisterRouteDoubles();
  }
}

TEST_F(MapRouteTest, TheRerouteQuestionByTheSettingsAndWhenItWaits) {
  const struct {
    bool automatic;
    int vias;
    int passed;
    int screen;
    int searching;
  } cases[] = {{true, 2, 0, 33, 0},
               {false, 2, 0, 34, 0},
               {true, 0, 0, 35, 1},
               {false, 0, 0, 36, 0},
               {false, 1, 1, 36, 0}};
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  for (const auto& k : cases) {
    SCOPED_TRACE(k.screen);
    Route().routeCount = 0;
    Guide(s, k.vias);
    for (int i = 0; i < k.passed; ++i) s.GetInducement().DropNextViaPoint();
    c.m_DisplayFlags.m_bAutoReroute = k.automatic;
    s.RerouteLater() = 1;
    s.AskReroute();
    EXPECT_EQ(c.m_nNextScreenId, k.screen);
    EXPECT_EQ(s.GetRerouteSearching(), k.searching);
    EXPECT_EQ(s.RerouteDialogState().load(), 1);
    EXPECT_EQ(s.RerouteLater(), 0);
    EXPECT_EQ(c.m_hUnderWnd, s.GetSafeHwnd());
    wintest::Pump();
  }

  // Not now: minimised or scrolled waits; a dialog or its thread up asks nothing; a demo never asks.
  Guide(s, 0);
  c.m_nNextScreenId = 1;
  c.m_bMinimized = 1;
  s.AskReroute();
  EXPECT_EQ(s.RerouteDeferred(), 1);
  EXPECT_EQ(s.RerouteDialogState().load(), 0);
  c.m_bMinimized = 0;
  c.m_bFollowCar = 0;
  s.RerouteDeferred() = 0;
  s.AskReroute();
  EXPECT_EQ(s.RerouteDeferred(), 1);
  c.m_bFollowCar = 1;
  s.RerouteDeferred() = 0;
  for (int up : {0, 1}) {
    s.RerouteDialogState() = up ? 0 : 2;
    s.RerouteTimerRunning() = up;
    s.AskReroute();
    EXPECT_EQ(c.m_nNextScreenId, 1);
  }
  s.RerouteTimerRunning() = 0;
  s.RerouteDialogState() = 0;
  s.GetInducement().m_bDemo = 1;
  s.AskReroute();
  EXPECT_EQ(c.m_nNextScreenId, 1);
  s.GetInducement().m_bDemo = 0;
  // The deferred question comes with the next paint that finds the map on top and following.
  s.RerouteDeferred() = 1;
  InvalidateRect(s.GetSafeHwnd(), nullptr, FALSE);
  UpdateWindow(s.GetSafeHwnd());
  EXPECT_EQ(c.m_nNextScreenId, 36);
  EXPECT_EQ(s.RerouteDeferred(), 0);
}

TEST_F(MapRouteTest, TheMapDataWorkCodes) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  // (A handler's -1 is "not handled" to the window; the answers are the handler's.)
  EXPECT_EQ(s.OnMapDataWork(9, 0), -1);
  EXPECT_EQ(s.OnMapDataWork(1, 1), -1);  // a demo drive only in guidance
  EXPECT_EQ(MapDataWork(2, 0), 0);
  EXPECT_EQ(c.m_nMapMode, 1);
  c.m_nMapMode = 3;
  s.GetInducement().m_nZoomState = 2;
  EXPECT_EQ(MapDataWork(2, 0), 0);
  EXPECT_EQ(c.m_bFollowCar, 0);
  EXPECT_EQ(s.GetInducement().m_nZoomState, 0);
  EXPECT_EQ(MapDataWork(0, 1), 0);
  EXPECT_EQ(s.RerouteLater(), 1);

  // Trace points: shown again (4), reset (3), switched off (5); the engine redraws after each
  // without a deleted overlay among its listeners.
  for (LONG i = 0; i < 3; ++i) s.GetInducement().AddTracePoint(c.m_pMarkOverlay, kLon + 1000 * i, kLat);
  EXPECT_EQ(MapDataWork(4, 0), 0);
  EXPECT_EQ(c.m_pMarkOverlay->GetIconCount(), 6);  // three from the trace, three added again
  c.m_MapEngine.Refresh();
  EXPECT_EQ(MapDataWork(3, 0), 0);
  EXPECT_EQ(c.m_pMarkOverlay->GetIconCount(), 0);
  EXPECT_TRUE(s.GetInducement().TracePoints().empty());
  c.m_MapEngine.Refresh();
  EXPECT_EQ(MapDataWork(5, 0), 0);
  c.m_MapEngine.SetCenter(kLon + 1, kLat);
  c.m_MapEngine.Refresh();

  s.GetInducement().AddGuidePointItem(u"x", 0, 7, 100, 0, kLon, kLat);
  EXPECT_EQ(MapDataWork(6, 0), 0);
  EXPECT_EQ(s.GetInducement().GetGuidePoints()->next, nullptr);
  EXPECT_EQ(MapDataWork(7, 0), 0);
  EXPECT_EQ(MapDataWork(8, 0), 0);
}

TEST_F(MapRouteTest, EndingTheRouteDeletesTheSettingFileOnlyWhenAskedAndAlwaysLeavesGuidance) {
  const struct {
    const char* what;
    int argument;
    bool demo, filePresent, undeletable;
    int result;
    bool fileAfter;
  } cases[] = {{"deleted", 1, false, true, false, 1, false},
               {"already gone", 1, false, false, false, 1, false},
               {"kept for argument 0", 0, false, true, false, 1, true},
               {"kept after a demo", 1, true, true, false, 1, true},
               {"deletion fails", 1, false, true, true, 0, true}};
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  const std::string file = device_.root() + "/My Flash Disk/RouteSetting.dat";
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    std::filesystem::remove_all(file);
    if (k.undeletable) {
      std::filesystem::create_directories(file + "/inside");
    } else if (k.filePresent) {
      device_.Write("My Flash Disk/RouteSetting.dat", "x\r\n");
    }
    Route().routeCount = 0;
    Guide(s, 1);
    s.GetInducement().m_bDemo = k.demo;
    c.m_wViaCount = 1;
    c.m_ptDestination = {kLon, kLat};
    EXPECT_EQ(s.EndRoute(k.argument), k.result);
    EXPECT_EQ(std::filesystem::exists(file), k.fileAfter);
    EXPECT_EQ(c.m_nMapMode, 0);
    EXPECT_EQ(c.m_pRouteOverlay->GetPathCount(), 0);
    EXPECT_EQ(c.m_wViaCount, 0);
    EXPECT_EQ(c.m_ptDestination.longitude, 0);
    EXPECT_EQ(s.GetInducement().GetViaList()->count, 0);
    EXPECT_EQ(Route().calls.front(), "stop guidance");
  }
  std::filesystem::remove_all(file);
}

TEST_F(MapRouteTest, ADemoDriveFollowsTheRouteOneStepPerTickAndEndsOnTheSettingsScreen) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  Route().shape = {{{kLon, kLat}, false}, {{kLon + 450, kLat}, false}, {{kLon + 450, kLat + 300}, false}};
  c.m_nMapMode = 3;
  c.m_ptRouteStart = {kLon, kLat};
  c.m_ptDestination = {kLon + 450, kLat + 300};
  const long scaleBefore = c.m_MapEngine.GetRealScale();
  c.m_nSavedScale = static_cast<int>(scaleBefore);
  c.m_MapEngine.SetCenter(kLon - 5000, kLat - 5000);
  ASSERT_EQ(MapDataWork(1, 1), 0);
  // 0, 4 steps to 450 east (every 90 units), 450; 2 steps up to 300 north, 300.
  ASSERT_EQ(s.GetDemoPath()->GetCount(), 1 + 3 + 1 + 2 + 1);
  EXPECT_EQ(s.GetInducement().m_bDemo, 1);
  EXPECT_EQ(c.m_MapEngine.GetRealScale(), 12500);
  EXPECT_EQ(Route().listener, s.GetGuideEvent());

  for (int i = 0; i < s.GetDemoPath()->GetCount(); ++i) {
    SendMessageW(s.GetSafeHwnd(), WM_TIMER, 301, 0);
    EXPECT_EQ(c.m_MapEngine.GetLongitude(), s.GetDemoPath()->GetLongitude(i));
  }
  ASSERT_EQ(Route().updates.size(), static_cast<size_t>(s.GetDemoPath()->GetCount()));
  EXPECT_EQ(Route().updates.back().latitude, kLat + 300);
  // Past the path's end the car stands at its last point while the guidance has not ended (has not
  // said the arrival), then the guidance ends and the next tick ends the drive.
  for (int i = 0; i < 2; ++i) SendMessageW(s.GetSafeHwnd(), WM_TIMER, 301, 0);
  wintest::Pump();
  EXPECT_EQ(c.m_nMapMode, 3);
  ASSERT_EQ(Route().updates.size(), static_cast<size_t>(s.GetDemoPath()->GetCount() + 2));
  EXPECT_EQ(Route().updates.back().latitude, kLat + 300);
  EXPECT_EQ(Route().updates.back().longitude, kLon + 450);
  s.GetGuideEvent()->OnGuideEnd();
  Route().calls.clear();
  SendMessageW(s.GetSafeHwnd(), WM_TIMER, 301, 0);  // the end
  wintest::Pump();
  EXPECT_EQ(c.m_nCurrentScreenId, 29);
  EXPECT_EQ(c.m_nReturnScreenId, 5);
  EXPECT_EQ(c.m_nMapMode, 0);
  EXPECT_EQ(c.m_MapEngine.GetLongitude(), kLon - 5000);
  EXPECT_EQ(c.m_MapEngine.GetRealScale(), scaleBefore);
  EXPECT_EQ(c.m_CarMark.GetPosition().longitude, kLon - 5000);
  for (const char* call : {"speed1 80", "speed2 80", "speed3 30"})
    EXPECT_NE(std::find(Route().calls.begin(), Route().calls.end(), call), Route().calls.end()) << call;
  // A later tick does nothing: the timer is gone.
  const size_t updates = Route().updates.size();
  SendMessageW(s.GetSafeHwnd(), WM_TIMER, 301, 0);
  EXPECT_EQ(Route().updates.size(), updates);
}

// A guidance that never ends (its arrival never comes): the car stands at the path's end for ten
// steps, then the drive ends all the same.
TEST_F(MapRouteTest, ADemoDriveWhoseGuidanceNeverEndsEndsTenStepsAfterItsPath) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  Route().shape = {{{kLon, kLat}, false}, {{kLon + 450, kLat}, false}};
  c.m_nMapMode = 3;
  c.m_ptRouteStart = {kLon, kLat};
  c.m_ptDestination = {kLon + 450, kLat};
  ASSERT_EQ(MapDataWork(1, 1), 0);
  const int steps = s.GetDemoPath()->GetCount();
  for (int i = 0; i < steps + 10; ++i) SendMessageW(s.GetSafeHwnd(), WM_TIMER, 301, 0);
  wintest::Pump();
  EXPECT_EQ(c.m_nMapMode, 3);
  EXPECT_EQ(Route().updates.size(), static_cast<size_t>(steps + 10));
  SendMessageW(s.GetSafeHwnd(), WM_TIMER, 301, 0);
  wintest::Pump();
  EXPECT_EQ(c.m_nCurrentScreenId, 29);
  EXPECT_EQ(c.m_nMapMode, 0);
}

TEST_F(MapRouteTest, TheListenerForwardsToThePanelsAndDrivesTheMapsReactions) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  Guide(s, 1);
  CMapGuideEvent& l = *s.GetGuideEvent();
  CMapInducement& p = s.GetInducement();
  p.m_bHighwayMode = 0;
  s.SetScale(12500);

  // Highway: the scale saved once, restored once.
  l.SetRoadMode(2, u"首都高速");
  EXPECT_EQ(s.GetScale(), 50000);
  p.m_bHighwayMode = 0;  // as if the panels had not taken it
  l.SetRoadMode(2, u"首都高速");
  EXPECT_EQ(s.GetHighwaySavedScale(), 12500);
  l.SetRoadMode(0, u"国道1号");
  EXPECT_EQ(s.GetScale(), 12500);
  EXPECT_EQ(std::u16string(p.GetRoadName()), u"国道1号");
  s.SetScale(25000);
  l.SetRoadMode(1, u"国道2号");
  EXPECT_EQ(s.GetScale(), 25000);
  l.HideRoadMode();
  EXPECT_EQ(p.GetRoadName()[0], 0);

  // The enlarged view: one overlay, the scale saved and given back, the zoom trigger.
  l.SetEnlargedView(1);
  CMapOverlay* overlay = s.GetEnlargedOverlay();
  ASSERT_NE(overlay, nullptr);
  l.SetEnlargedView(1);
  EXPECT_EQ(s.GetEnlargedOverlay(), overlay);
  EXPECT_EQ(s.GetEnlargedSavedScale(), 25000);
  EXPECT_EQ(p.m_bZoomTrigger, 1);
  // Cross positions: only a change of both coordinates counts.
  p.m_bZoomTrigger = 0;
  l.SetCrossPosition(kLon, p.m_ptCross.latitude, 0);
  EXPECT_EQ(p.m_bZoomTrigger, 0);
  l.SetCrossPosition(kLon, kLat, 0);
  EXPECT_EQ(p.m_bZoomTrigger, 1);
  EXPECT_EQ(p.m_ptCross.longitude, kLon);
  // Icons through the icon code table.
  p.m_IconCodes = {{0x1A2, 0x3C}, {0x1A2, 0x99}};
  l.AddCrossIcon(0x1A2, kLon, kLat);
  l.AddCrossIcon(0x777, kLon, kLat);
  ASSERT_NE(p.GetIcons()->next, nullptr);
  EXPECT_EQ(p.GetIcons()->next->icon, c.m_MapEngine.GetLogoIcon(0x3C));
  ASSERT_NE(p.GetIcons()->next->next, nullptr);
  EXPECT_EQ(p.GetIcons()->next->next->icon, nullptr);
  s.SetScale(6250);
  l.SetEnlargedView(0);
  EXPECT_EQ(s.GetEnlargedOverlay(), nullptr);
  EXPECT_EQ(s.GetScale(), 25000);
  EXPECT_EQ(p.m_bZoomTrigger, 0);
  EXPECT_EQ(p.GetIcons()->next, nullptr);

  // Lists, boards and names reach the panels; the hides clear them.
  l.AddGuidePointItem(u"経由地", 0, 2, 300, 0, kLon, kLat);
  l.AddLaneItem(3, 2, 0);
  l.SetCrossName(u"本町");
  l.SetSignBoard(1, 5);
  l.AddSignItem(1, 1, u"新宿");
  EXPECT_EQ(p.GetGuidePoints()->next->name, u"経由地");
  EXPECT_EQ(p.GetLanes()->next->arrow, 3);
  EXPECT_EQ(std::u16string(p.GetCrossName()), u"本町");
  EXPECT_EQ(p.m_bSignBoard, 1);
  l.HideGuidePointList();
  l.HideLaneList();
  l.HideCrossName();
  l.HideSignBoard();
  EXPECT_EQ(p.GetGuidePoints()->next, nullptr);
  EXPECT_EQ(p.GetLanes()->next, nullptr);
  EXPECT_EQ(p.GetCrossName()[0], 0);
  EXPECT_EQ(p.GetSignItems()->next, nullptr);
  l.SetGuidePoint(0, 90, 1200, 3);
  EXPECT_EQ(p.m_nRemainDistance, 1200);
  l.SetGuidePoint(1, 90, 1200, 3);
  EXPECT_EQ(p.m_nRemainDistance, -1);
  l.SetGuidePoint(2, 90, 800, 3);
  EXPECT_EQ(p.m_nRemainTime, -2);
  Played(s.GetVoice());

  // Guidance start: the notice and the sound once.
  p.m_bStartNoticeGiven = 0;
  c.m_nNextScreenId = 1;
  l.OnGuideStart();
  EXPECT_EQ(c.m_nNextScreenId, 38);
  EXPECT_EQ(Played(s.GetVoice()), std::vector<std::string>({"030.wav", "018.wav"}));
  wintest::Pump();  // the request is handled before the next one is looked for
  s.RerouteDialogState() = 0;
  c.m_nNextScreenId = 1;
  l.OnGuideStart();
  EXPECT_EQ(c.m_nNextScreenId, 1);
  EXPECT_TRUE(Played(s.GetVoice()).empty());

  // Off the route: nothing in a demo, else the sound and the question; back on it clears a
  // postponed reroute with its sound.
  p.m_bDemo = 1;
  l.OnRouteOut();
  EXPECT_TRUE(Played(s.GetVoice()).empty());
  p.m_bDemo = 0;
  c.m_DisplayFlags.m_bAutoReroute = 0;
  p.ClearViaList();
  l.OnRouteOut();
  EXPECT_EQ(Played(s.GetVoice()), std::vector<std::string>({"030.wav", "021.wav"}));
  EXPECT_EQ(c.m_nNextScreenId, 36);
  wintest::Pump();
  s.RerouteDialogState() = 0;
  Route().guiding = true;
  l.OnRouteReturn();  // nothing postponed
  EXPECT_TRUE(Played(s.GetVoice()).empty());
  s.RerouteLater() = 1;
  Route().guiding = false;
  l.OnRouteReturn();  // not guiding
  EXPECT_EQ(s.RerouteLater(), 1);
  Route().guiding = true;
  l.OnRouteReturn();
  EXPECT_EQ(s.RerouteLater(), 0);
  EXPECT_EQ(Played(s.GetVoice()), std::vector<std::string>({"030.wav", "022.wav"}));

  // Voice passes through.
  l.OnVoice(0, 0, 0);
  EXPECT_TRUE(Played(s.GetVoice()).empty());

  // The end: the chime; the route ends with its setting file unless in a demo.
  device_.Write("My Flash Disk/RouteSetting.dat", "x\r\n");
  p.m_bDemo = 1;
  l.OnGuideEnd();
  EXPECT_EQ(Played(s.GetVoice()), std::vector<std::string>({"030.wav", "020.wav"}));
  EXPECT_EQ(c.m_nMapMode, 3);
  p.m_bDemo = 0;
  p.m_bStartNoticeGiven = 1;
  l.OnGuideEnd();
  EXPECT_EQ(p.m_bStartNoticeGiven, 0);
  EXPECT_EQ(c.m_nMapMode, 0);
  EXPECT_FALSE(std::filesystem::exists(device_.root() + "/My Flash Disk/RouteSetting.dat"));
}

}  // namespace

namespace {

// What the panels and the map show, to tell a slot that does nothing from one that acts.
std::string PanelState(CMapScreen& s) {
  CMapInducement& p = s.GetInducement();
  auto count = [](auto* head) {
    int n = 0;
    for (auto* i = head ? head->next : nullptr; i; i = i->next) ++n;
    return n;
  };
  return std::to_string(count(p.GetGuidePoints())) + "/" + std::to_string(count(p.GetLanes())) + "/" +
         std::to_string(count(p.GetSignItems())) + "/" + std::to_string(count(p.GetIcons())) + "/" +
         maptest::Utf8(p.GetRoadName()) + "/" + std::to_string(p.GetCrossName()[0]) + "/" +
         std::to_string(p.m_nRemainDistance) + "/" + std::to_string(p.m_bEnlargedView) + "/" +
         std::to_string(p.m_bHighwayMode) + "/" + std::to_string(s.GetScale()) + "/" +
         std::to_string(s.GetContext().m_nMapMode) + "/" + std::to_string(s.RerouteDialogState().load());
}

// Every slot of the listener called through the interface, in slot order, on a map in guidance with
// something on every panel: each answers 0, and the slots that do nothing leave everything as it was.
TEST_F(MapRouteTest, EverySlotAnswersZeroAndTheSlotsWithoutAnActDoNothing) {
  CMapScreen& s = Shown();
  Guide(s, 1);
  CGuideEvent& e = *s.GetGuideEvent();
  CMapInducement& p = s.GetInducement();
  p.AddGuidePointItem(u"交差点", 0, 1, 500, 0, kLon, kLat);
  p.AddLaneItem(1, 2, 0);
  p.SetSignBoard(1, 3);
  p.AddSignItem(0, 1, u"新宿");
  p.SetRoadMode(1, u"国道");
  p.SetCrossName(u"本町");
  using Call = std::function<int32_t()>;
  const std::vector<std::pair<int, Call>> acting = {
      {43, [&] { return e.SetGuidePoint(0, 10, 300, 1); }},
      {47, [&] { return e.SetRoadMode(1, u"県道"); }},
      {49, [&] { return e.HideRoadMode(); }},
      {50, [&] { return e.ClearSignBoard(); }},
      {52, [&] { return e.AddSignItem(0, 1, u"渋谷"); }},
      {56, [&] { return e.AddGuidePointItem(u"本町", 0, 1, 400, 0, kLon, kLat); }},
      {59, [&] { return e.ClearLaneList(); }},
      {60, [&] { return e.AddLaneItem(2, 2, 0); }},
      {63, [&] { return e.ClearCrossName(); }},
      {64, [&] { return e.SetCrossName(u"駅前"); }},
      {68, [&] { return e.SetEnlargedView(1); }},
  };
  const std::vector<std::pair<int, Call>> idle = {
      {0, [&] { return e.Reserved0(); }},
      {13, [&] { return e.Reserved13(); }},
      {14, [&] { return e.BeginSignUpdate(); }},
      {15, [&] { return e.Reserved15(); }},
      {37, [&] { return e.Reserved37(); }},
      {38, [&] { return e.ClearPointList(); }},
      {39, [&] { return e.AddPointItem(kLon, kLat); }},
      {40, [&] { return e.ShowPointList(); }},
      {41, [&] { return e.HidePointList(); }},
      {42, [&] { return e.ClearGuidePoint(); }},
      {44, [&] { return e.ShowGuidePoint(); }},
      {45, [&] { return e.HideGuidePoint(); }},
      {46, [&] { return e.ClearRoadMode(); }},
      {48, [&] { return e.ShowRoadMode(); }},
      {53, [&] { return e.ShowSignBoard(); }},
      {57, [&] { return e.ShowGuidePointList(); }},
      {61, [&] { return e.ShowLaneList(); }},
      {65, [&] { return e.ShowCrossName(); }},
      {70, [&] { return e.SetCrossAngle(45); }},
      {73, [&] { return e.SetCrossSignBoard(1, 2); }},
      {74, [&] { return e.AddCrossSignItem(0, 1, u"x"); }},
      {76, [&] { return e.ShowCrossView(); }},
      {78, [&] { return e.ClearRouteInfo(); }},
      {79, [&] { return e.SetRouteInfo(100, 1, 200); }},
      {80, [&] { return e.ShowRouteInfo(); }},
      {81, [&] { return e.HideRouteInfo(); }},
      {82, [&] { return e.BeginRouteState(); }},
      {83, [&] { return e.SetOnRoute(0); }},
      {84, [&] { return e.OnRouteEventA(); }},
      {86, [&] { return e.OnRouteEventB(); }},
      {88, [&] { return e.OnGuideStateChange(); }},
  };
  for (const auto& [slot, call] : idle) {
    const std::string before = PanelState(s);
    EXPECT_EQ(call(), 0) << slot;
    EXPECT_EQ(PanelState(s), before) << "slot " << slot << " acted";
  }
  for (const auto& [slot, call] : acting) {
    const std::string before = PanelState(s);
    EXPECT_EQ(call(), 0) << slot;
    EXPECT_NE(PanelState(s), before) << "slot " << slot << " did nothing";
  }
  // The rest answer 0 as well (their acts are the listener test's).
  for (const Call& call : std::vector<Call>{
           [&] { return e.HideSignBoard(); }, [&] { return e.SetSignBoard(2, 1); },
           [&] { return e.ClearGuidePointList(); }, [&] { return e.HideGuidePointList(); },
           [&] { return e.HideLaneList(); }, [&] { return e.HideCrossName(); },
           [&] { return e.ClearCrossView(); }, [&] { return e.SetCrossPosition(kLon + 9, kLat + 9, 0); },
           [&] { return e.SetCrossViewName(u"y"); }, [&] { return e.AddCrossLaneItem(1, 2, 0); },
           [&] { return e.AddCrossIcon(1, kLon, kLat); }, [&] { return e.CloseCrossView(); },
           [&] { return e.SetEnlargedView(0); }, [&] { return e.OnVoice(0, 0, 0); },
           [&] { return e.OnRouteReturn(); }}) {
    EXPECT_EQ(call(), 0);
  }
}

}  // namespace
