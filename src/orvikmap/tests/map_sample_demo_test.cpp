// A demo drive guided on the sample through the real engines: the route facade searches the
// sample's roads, the map draws the route, the matching engine takes it, and every timer tick moves
// the car along the demo path through the guidance facade, whose display controller fills the panels
// and asks for the voice. PNGs of the start, a guide point, a passed via point and the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/image_errors.h"
#include "app/route_setting.h"
#include "chorvel/tests/chorvel_testing.h"
#include "guidedata/gdm_interface.h"
#include "mapdata/kwi_tables.h"
#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/nc_route_facade.h"
#include "nmea/nmea_drive.h"
#include "orvikmap/map_guide_facade.h"
#include "outside/fixtar/gps_record.h"
#include "routeplan/path_control.h"
#include "routeplan/path_position.h"
#include "routeplan/pdm_if.h"
#include "support/map_test_support.h"
#include "support/own_facades.h"
#include "wfc/messages.h"
#include "wincompat/sound_log.h"
#include "wincompat/testing/wav.h"

namespace {

// The drive's points on the sample's roads (degrees): start, two via points, destination. Kept in
// one place so that the drive can move farther once longer routes search on the sample.
const struct {
  double lon, lat;
} kDrive[] = {{139.6899317, 35.6148888},
              {139.6907460, 35.6151763},
              {139.6904166, 35.6147184},
              {139.6900912, 35.6146782}};
constexpr int kDestinationKind = 2;

APP_GeoPoint At(int i) {
  return APP_GeoPoint{static_cast<LONG>(std::lround(kDrive[i].lon * 3600 * 256)),
                      static_cast<LONG>(std::lround(kDrive[i].lat * 3600 * 256))};
}

class SampleDemoDrive : public maptest::OwnFacadesFixture {
 protected:
  // The sample device with its road files, map data set, holiday file and short voice files, the
  // program's own facades, the map started and shown past the caution screen.
  CMapScreen& StartOnTheSample() {
    return StartOnMap(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", true);
  }
  bool LeaveTheRoute(CMapScreen& s, std::vector<MapPoint>* firstLine, size_t* driven);
};

TEST_F(SampleDemoDrive, TheCarFollowsTheRouteTheGuidanceFillsThePanelsAndTheMapComesBack) {
  CMapScreen& s = StartOnTheSample();
  CAppContext& c = s.GetContext();

  // The route the setup screens leave: the request in the context, the setting file with its two via
  // points; then the application settings' demo button: map mode 3 and WM_OR_MAPDATAWORK (1, 1).
  device_.Write("My Flash Disk/RouteSetting.dat", "");
  ASSERT_EQ(RouteSetting_WriteNew(At(0).longitude, At(0).latitude, 0, At(3).longitude, At(3).latitude,
                                  kDestinationKind, u"目的地"),
            1);
  for (int i = 1; i <= 2; ++i)
    ASSERT_EQ(RouteSetting_AddViaPoint(At(0).longitude, At(0).latitude, 0, At(i).longitude, At(i).latitude, 0,
                                       u"経由地"),
              1);
  ASSERT_EQ(RouteSetting_CountViaPoints(), 2);
  c.m_ptRouteStart = At(0);
  c.m_aViaPoints[0] = At(1);
  c.m_aViaPoints[1] = At(2);
  c.m_wViaCount = 2;
  c.m_ptDestination = At(3);
  c.m_nDestKind = kDestinationKind;
  c.m_nMapMode = 3;
  const long backLongitude = c.m_MapEngine.GetLongitude(), backLatitude = c.m_MapEngine.GetLatitude();
  SendMessageW(s.GetSafeHwnd(), WFC_Messages().mapDataWork, 1, 1);
  ASSERT_NE(c.m_pRouteOverlay, nullptr);
  ASSERT_GE(c.m_pRouteOverlay->GetPathCount(), 1) << "no route on the sample";
  EXPECT_EQ(c.m_pRouteOverlay->GetPathSpot(0)->GetWidth(), 3);
  EXPECT_EQ(c.m_pRouteOverlay->GetPathSpot(0)->GetColor(), 0x00FF80u);
  // The test gives the ticks itself.
  KillTimer(s.GetSafeHwnd(), 301);
  const int steps = s.GetDemoPath()->GetCount();
  ASSERT_GT(steps, 10);
  EXPECT_EQ(s.GetInducement().m_bDemo, 1);
  EXPECT_TRUE(wintest::SaveArtefact("demo_drive_start"));

  bool guidePoint = false, viaPassed = false, roadName = false;
  int ticks = 0, remainDistance = -1;
  double farthest = 0;
  // Per tick: the panel's next guide point and the voice files that began to play.
  struct Tick {
    const CGuidePointNode* next = nullptr;
    CGuidePointNode point;
    std::vector<std::string> played;
    bool enlarged = false;  // the enlarged view on and the map zoomed to the crossing
  };
  bool enlargedSaved = false;
  std::vector<Tick> seen;
  size_t heard = 0;
  // The car stands at the path's end for the arrival, ten steps at most.
  constexpr int kStand = 10;
  for (; ticks < steps + kStand + 5 && c.m_nCurrentScreenId != 29; ++ticks) {
    SendMessageW(s.GetSafeHwnd(), WM_TIMER, 301, 0);
    wintest::Pump();
    // The voice plays on its own thread: a sentence begun this tick is in the sound log, whole, only
    // once the voice is idle again; read before, a loaded machine put its chime under a later tick
    // (a 150 m sentence read as begun at 71 m). Ticks come at once here and 200 ms apart on the
    // road, where the short sentences of these files end long before the next tick.
    ASSERT_NE(s.GetVoice(), nullptr);
    ASSERT_TRUE(WaitIdle(*s.GetVoice()));
    if (c.m_nCurrentScreenId == 29) break;
    // The car is where the demo path is, within the matching's reach of it.
    const APP_GeoPoint car = c.m_CarMark.GetPosition();
    const int step = std::min(ticks, steps - 1);
    const double off = std::hypot(car.longitude - s.GetDemoPath()->GetLongitude(step),
                                  car.latitude - s.GetDemoPath()->GetLatitude(step));
    farthest = std::max(farthest, off);
    const CMapInducement& p = s.GetInducement();
    if (!guidePoint && p.GetGuidePoints() && p.GetGuidePoints()->next) {
      guidePoint = true;
      EXPECT_TRUE(wintest::SaveArtefact("demo_drive_guide_point"));
    }
    Tick t;
    if (p.GetGuidePoints() && p.GetGuidePoints()->next) {
      t.next = p.GetGuidePoints()->next;
      t.point = *t.next;
      t.enlarged = p.m_bEnlargedView == 1 && p.m_nZoomState == 2;
      if (t.enlarged && !enlargedSaved) enlargedSaved = wintest::SaveArtefact("demo_drive_enlarged_view");
    }
    const std::vector<SoundLogEntry> log = SoundLog_Entries();
    for (; heard < log.size(); ++heard)
      if (log[heard].path.size() >= 7)
        t.played.emplace_back(log[heard].path.end() - 7, log[heard].path.end() - 4);
    seen.push_back(std::move(t));
    if (p.m_nRemainDistance > 0) remainDistance = p.m_nRemainDistance;
    if (p.GetRoadName()[0]) roadName = true;
    if (!viaPassed && p.GetViaList() && p.GetViaList()->next && !p.GetViaList()->next->notPassed) {
      viaPassed = true;
      EXPECT_TRUE(wintest::SaveArtefact("demo_drive_via_point"));
    }
  }
  // One step per tick; the destination comes up after the last via point (24 m before it) only a few
  // steps before the path's end, and its triggers are checked one a step, so the car stands there
  // until the arrival is said.
  EXPECT_GT(ticks, steps) << "the demo ended at its path's end, before the arrival";
  EXPECT_LE(ticks, steps + kStand);
  EXPECT_LT(farthest, 256 * 2) << "the car left the demo path by more than 2 seconds of arc";
  EXPECT_TRUE(guidePoint) << "no guide point reached the panels";
  EXPECT_GT(remainDistance, 0);
  EXPECT_TRUE(viaPassed) << "no via point was passed";
  EXPECT_LT(RouteSetting_CountViaPoints(), 2)
      << "the passed via point's line stays in the route setting file";
  EXPECT_GE(RouteSetting_CountViaPoints(), 0);
  (void)roadName;
  // The ordinary turns of the route, checked by hand against the map text (the route's guide
  // points are listed in src/navcontrol/tests/guidance_sample_drive.txt): the left turn at n1436
  // onto the one-way link to n1437, the right turn at n533 onto the minor road to n532 and the right
  // turn at n40 onto "Avenue de La Quarantaine". While each is the panel's next guide point (its
  // turn icon, 3 left or 2 right, at the node) the voice says its 150 m sentence: the chime, "then"
  // (003: each lies within 350 m of the guide point before it) and the direction (009 left, 008
  // right), begun early by the sentence's own length at the demo's pace, so between 150 and 300 m.
  // n40 lies only 164 m after n533: it comes up as n533 is passed and its triggers are checked one a
  // tick (the opening, 700 m and 300 m ones first), so its 150 m sentence comes late, at some 110 m,
  // while there is still room before its 30 m sentence.
  const struct {
    const char* node;
    double lon, lat;
    int icon;
    const char* direction;
    int from, to;  // the panel's distance when the sentence begins
  } turns[] = {{"n1436", 139.6939746, 35.6157433, 3, "009", 150, 300},
               {"n533", 139.6957107, 35.6162728, 2, "008", 150, 300},
               {"n40", 139.6943609, 35.6154861, 2, "008", 80, 150}};
  for (const auto& turn : turns) {
    SCOPED_TRACE(turn.node);
    const LONG lon = std::lround(turn.lon * 3600 * 256), lat = std::lround(turn.lat * 3600 * 256);
    std::vector<std::string> said;
    int startedAt = -1;
    bool enlarged = false;
    for (const Tick& t : seen) {
      if (!t.next || std::hypot(t.point.longitude - lon, t.point.latitude - lat) > 20) continue;
      EXPECT_EQ(t.point.facilityClass, turn.icon);
      enlarged = enlarged || t.enlarged;
      for (const std::string& f : t.played) {
        if (f == "030" && startedAt < 0) startedAt = t.point.distance;
        if (startedAt >= 0) said.push_back(f);
      }
    }
    // The crossing's enlarged view: the map zoomed to it while it is the next guide point.
    EXPECT_TRUE(enlarged) << "no enlarged view of the crossing";
    ASSERT_GE(said.size(), 3u) << "the turn was not announced while it was the next guide point";
    EXPECT_EQ(said[0], "030");
    EXPECT_EQ(said[1], "003");
    EXPECT_EQ(said[2], turn.direction);
    EXPECT_GE(startedAt, turn.from);
    EXPECT_LE(startedAt, turn.to);
  }

  // The voice: the guidance start, and the arrival last.
  bool started = false;
  for (const SoundLogEntry& e : SoundLog_Entries())
    if (e.path.size() >= 7 && e.path.substr(e.path.size() - 7) == u"018.wav") started = true;
  EXPECT_TRUE(started) << "no guidance start sound";
  // The arrival's sentence follows its chime once the chime has played.
  auto arrived = [] {
    const std::vector<SoundLogEntry> log = SoundLog_Entries();
    return !log.empty() && log.back().path.size() >= 7 &&
           log.back().path.substr(log.back().path.size() - 7) == u"020.wav";
  };
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
       !arrived() && std::chrono::steady_clock::now() < until;) {
    wintest::Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_TRUE(arrived()) << "no arrival at the demo's end";

  // The end: the view before the drive and the application settings screen.
  EXPECT_EQ(c.m_nCurrentScreenId, 29);
  EXPECT_EQ(c.m_nMapMode, 0);
  EXPECT_EQ(c.m_MapEngine.GetLongitude(), backLongitude);
  EXPECT_EQ(c.m_MapEngine.GetLatitude(), backLatitude);
  EXPECT_EQ(s.GetInducement().m_bDemo, 0);
  c.m_nNextScreenId = 1;
  SendMessageW(s.GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&c), 0);
  wintest::Pump();
  EXPECT_TRUE(wintest::SaveArtefact("demo_drive_end"));
  APP_SetErrorBoxForTest(nullptr);
}

// A demo drive down the Monaco ramp through its toll gate (the booth at n199, a tollgate line of the
// sample): the guidance lists the gate, and while it is the panel's next guide point the point list
// shows it at the gate's place as a facility named as the guidance names toll gates.
TEST_F(SampleDemoDrive, TheRampsTollGateIsAGuidePointOfTheDrive) {
  CMapScreen& s = StartOnTheSample();
  CAppContext& c = s.GetContext();
  auto at = [](double lon, double lat) {
    return APP_GeoPoint{static_cast<LONG>(std::lround(lon * 3600 * 256)),
                        static_cast<LONG>(std::lround(lat * 3600 * 256))};
  };
  const APP_GeoPoint start = at(139.6447125, 35.6273633), destination = at(139.6472949, 35.6271973);
  const APP_GeoPoint gate = at(139.6455805, 35.6274664);
  device_.Write("My Flash Disk/RouteSetting.dat", "");
  ASSERT_EQ(RouteSetting_WriteNew(start.longitude, start.latitude, 0, destination.longitude,
                                  destination.latitude, kDestinationKind, u"目的地"),
            1);
  c.m_ptRouteStart = start;
  c.m_wViaCount = 0;
  c.m_ptDestination = destination;
  c.m_nDestKind = kDestinationKind;
  c.m_nMapMode = 3;
  SendMessageW(s.GetSafeHwnd(), WFC_Messages().mapDataWork, 1, 1);
  ASSERT_NE(c.m_pRouteOverlay, nullptr);
  ASSERT_GE(c.m_pRouteOverlay->GetPathCount(), 1) << "no route through the gate";
  KillTimer(s.GetSafeHwnd(), 301);
  const int steps = s.GetDemoPath()->GetCount();
  ASSERT_GT(steps, 3);
  bool listed = false;
  for (int ticks = 0; ticks < steps + 5 && c.m_nCurrentScreenId != 29; ++ticks) {
    SendMessageW(s.GetSafeHwnd(), WM_TIMER, 301, 0);
    wintest::Pump();
    if (c.m_nCurrentScreenId == 29) break;
    const CMapInducement& p = s.GetInducement();
    if (!p.GetGuidePoints() || !p.GetGuidePoints()->next) continue;
    const CGuidePointNode& next = *p.GetGuidePoints()->next;
    if (std::hypot(next.longitude - gate.longitude, next.latitude - gate.latitude) > 20) continue;
    EXPECT_EQ(next.name, u"料金所");
    EXPECT_EQ(next.kind, 7) << "a facility of the route";
    // The guidance data the display controller's toll item reads: the gate's fee from the route's
    // toll list, as the confirmation showed it.
    uint32_t fee = 0;
    uint8_t flag = 0;
    ASSERT_NE(GDM_GetInstance(), nullptr);
    EXPECT_EQ(GDM_GetInstance()->GetTollFee(&fee, &flag), 1);
    EXPECT_EQ(fee, 150u) << "the booth's fee in yen";
    if (!listed) {
      EXPECT_TRUE(wintest::SaveArtefact("toll_gate_guide_point"));
    }
    listed = true;
  }
  EXPECT_TRUE(listed) << "the gate was never the next guide point";
  APP_SetErrorBoxForTest(nullptr);
}

// A route searched, guided and ended, and searched again; then the map ended and started again in
// the same process (as the program's end and next start leave the engines), and searched once more:
// each search finds the route. The guidance's end frees the route data under the route facade,
// which must not search on the freed work store afterwards.
TEST_F(SampleDemoDrive, SearchesAgainAfterTheGuidanceEndsAndAfterTheMapStartsAgain) {
  MAP_RouteRequest request;
  request.start = At(0);
  request.destination = At(3);
  request.destinationKind = kDestinationKind;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first start" : "started again");
    CMapScreen& s = StartOnTheSample();
    CAppContext& c = s.GetContext();
    c.m_CarMark.SetPosition(At(0).longitude, At(0).latitude, 0);
    ASSERT_EQ(s.SearchRoute(request), 1);
    wintest::Pump();
    c.m_nMapMode = 3;
    SendMessageW(s.GetSafeHwnd(), WFC_Messages().mapDataWork, 0, 2);
    wintest::Pump();
    ASSERT_EQ(c.m_bGuidanceStarted, 1);
    s.EndRoute(0);
    wintest::Pump();
    EXPECT_EQ(s.SearchRoute(request), 1) << "no route after the guidance ended";
    wintest::Pump();
    ASSERT_NE(c.m_pRouteOverlay, nullptr);
    EXPECT_GE(c.m_pRouteOverlay->GetPathCount(), 1);
    if (run == 0) {
      screen_->Destroy();
      wintest::Pump();
      delete screen_;
      screen_ = nullptr;
    }
  }
}

using maptest::Deliver;
using maptest::RouteLine;

// A drive that leaves the route half-way and goes 900 m away from it: the route found from the car
// and guided as after a re-search, its line in `firstLine`; then the fixes along the first half of
// that line (`driven` points) and straight away from it towards the sample's centre, until the map
// draws another route. False when it never does.
bool SampleDemoDrive::LeaveTheRoute(CMapScreen& s, std::vector<MapPoint>* firstLine, size_t* driven) {
  CAppContext& c = s.GetContext();
  c.m_DisplayFlags.m_bAutoReroute = 1;
  MAP_RouteRequest request;
  request.start = At(0);
  request.destination = At(3);
  request.destinationKind = kDestinationKind;
  EXPECT_TRUE(maptest::GuideFromTheCar(s, request));
  s.RerouteDialogState() = 0;  // the rerouted notice's screen is not in this program's table

  *firstLine = RouteLine(c.m_pRouteOverlay);
  std::vector<NmeaPathPoint> path;
  for (const MapPoint& q : *firstLine) path.push_back(NmeaPathPoint{q});
  EXPECT_GE(path.size(), 4u);
  path.resize(path.size() / 2);
  *driven = path.size();
  path.push_back(NmeaPathPoint{MapPoint{static_cast<int32_t>(maptest::kSampleLongitude),
                                        static_cast<int32_t>(maptest::kSampleLatitude)}});
  std::vector<NmeaDriveFix> fixes;
  NMEA_WriteDrive(path, NmeaDriveOptions{}, &fixes);
  EXPECT_GT(fixes.size(), 20u);
  SoundLog_Clear();
  EXPECT_NE(s.GetVoice(), nullptr);
  if (s.GetVoice() == nullptr) return false;
  for (size_t i = 0; i < fixes.size(); ++i) {
    // Fixes come a second apart on the road but at once here: an announcement still playing would
    // drop the route-out sound, as it should on the road, so each fix waits for the voice to end.
    EXPECT_TRUE(WaitIdle(*s.GetVoice()));
    Deliver(s, fixes[i]);
    // The notices' dialog is not in this program's table: closed at once, as its end would.
    if (c.m_nCurrentScreenId == 37 || c.m_nCurrentScreenId == 38) s.RerouteDialogState() = 0;
    // The new route's overlay may come at the old one's address (the thread sanitizer's allocator
    // hands a freed block straight back): the search is told by the line it drew.
    if (RouteLine(c.m_pRouteOverlay) != *firstLine) return true;
  }
  return false;
}

// The guidance's position step judges the vehicle off the route and tells the map, which sounds it
// and searches again from the car. The map's finer reactions (the question, via points left) are
// tested with the scriptable facades (MapRouteTest).
TEST_F(SampleDemoDrive, LeavingTheRouteSoundsAndReroutesFromTheCar) {
  CMapScreen& s = StartOnTheSample();
  CAppContext& c = s.GetContext();
  std::vector<MapPoint> firstLine;
  size_t driven = 0;
  const bool rerouted = LeaveTheRoute(s, &firstLine, &driven);
  // The voice plays on its own thread, chime first: the announcement is heard whole before the log
  // is read.
  ASSERT_TRUE(WaitIdle(*s.GetVoice()));
  bool routeOut = false;
  for (const SoundLogEntry& e : SoundLog_Entries())
    if (e.path.size() >= 7 && e.path.substr(e.path.size() - 7) == u"021.wav") routeOut = true;
  EXPECT_TRUE(routeOut) << "no route-out sound";
  ASSERT_TRUE(rerouted) << "no re-search from the car";
  // Automatic, no via point: no dialog, the search at once from the car, then the rerouted notice.
  EXPECT_EQ(c.m_nCurrentScreenId, 37);
  ASSERT_GE(c.m_pRouteOverlay->GetPathCount(), 1);
  const APP_GeoPoint car = c.m_CarMark.GetPosition();
  const CPathSpot* first = c.m_pRouteOverlay->GetPathSpot(0);
  EXPECT_LT(std::hypot(first->GetLongitude(0) - car.longitude, first->GetLatitude(0) - car.latitude),
            256 * 10)
      << "the new route does not start near the car";
  EXPECT_TRUE(wintest::SaveArtefact("reroute_from_the_car"));
}

// The search from the car is a re-route: route planning counts it in the re-route record that goes
// with the new route, from the link of the old route where the guidance last had the car (a plain
// search leaves the count at 0, and a re-route from nowhere on the route does not count); and the
// new route goes from the car back to the old one and keeps all of it that was not yet driven, to
// the old route's destination link.
TEST_F(SampleDemoDrive, ARerouteCountsFromTheOldRouteAndKeepsWhatWasNotDriven) {
  CMapScreen& s = StartOnTheSample();
  CAppContext& c = s.GetContext();
  std::vector<MapPoint> firstLine;
  size_t driven = 0;
  ASSERT_TRUE(LeaveTheRoute(s, &firstLine, &driven)) << "no re-search from the car";
  PDM_If* routeData = PATH_ServiceTable.get != nullptr ? PATH_ServiceTable.get() : nullptr;
  ASSERT_NE(routeData, nullptr);
  uint8_t record[8] = {};
  routeData->GetCurrentRouteRef(record);
  EXPECT_EQ(record[1], 1) << "the search was not counted as a re-route";
  // The re-route was classified from the car on a road (as the guidance last had it), not from a
  // vehicle off every road: the record the search took is located, on a link, with its road class.
  const PATH_PointRecord& vehicle = NC_RouteFacadeImpl::Instance()->GetCtrl()->GetVehicle();
  EXPECT_EQ(vehicle.stateC, 1) << "the re-route was classified as from off the road";
  EXPECT_EQ(PATH_PositionLocated(vehicle), 1);
  EXPECT_NE(PATH_GetPositionLink(vehicle).linkId, PATH_POSITION_NO_LINK);
  EXPECT_NE(vehicle.valueF, 0xFFFF) << "no road class";
  EXPECT_NE(vehicle.position.GetLatitude(), 0x7FFFFFFF) << "no position";

  const std::vector<MapPoint> secondLine = RouteLine(c.m_pRouteOverlay);
  ASSERT_LT(driven, firstLine.size());
  const size_t kept = firstLine.size() - driven;
  ASSERT_GT(secondLine.size(), kept) << "the new route does not come from the car";
  EXPECT_TRUE(std::equal(firstLine.begin() + static_cast<std::ptrdiff_t>(driven), firstLine.end(),
                         secondLine.end() - static_cast<std::ptrdiff_t>(kept)))
      << "the new route does not keep the old route's part ahead of where the car left it";
  // And comes back to it from off the old route: its first point is none of the old line's.
  EXPECT_EQ(std::find(firstLine.begin(), firstLine.end(), secondLine.front()), firstLine.end());
}

// A drive that leaves the route twice, each time rerouted from the car, and then follows the third
// route to its end: after every reroute the guidance must take the new route, its remaining distance
// fall as the car follows it, and the destination end the guidance. Without via points the reroute
// runs at once; with them the reroute notice with its via-point button shows first and its time-out
// answers "reroute" (the notice is not in this program's table: the test gives that answer).
struct DriveCase {
  const char* name;
  int vias;        // via points of the route
  int departures;  // times the drive leaves the route
  APP_GeoPoint start = At(0);
  int firstVia = 1;  // the drive's point that is the first via point
};
void PrintTo(const DriveCase& drive, std::ostream* out) { *out << drive.name; }

class SampleDriveOff : public SampleDemoDrive, public ::testing::WithParamInterface<DriveCase> {};

TEST_P(SampleDriveOff, IsGuidedToItsEnd) {
  {
    const int vias = GetParam().vias, departures = GetParam().departures;
    CMapScreen& s = StartOnTheSample();
    CAppContext& c = s.GetContext();
    c.m_DisplayFlags.m_bAutoReroute = 1;
    MAP_RouteRequest request;
    request.start = GetParam().start;
    request.destination = At(3);
    request.destinationKind = kDestinationKind;
    request.viaCount = vias;
    for (int i = 0; i < vias; ++i) request.via[i] = At(GetParam().firstVia + i);
    ASSERT_TRUE(maptest::GuideFromTheCar(s, request));
    s.RerouteDialogState() = 0;
    ASSERT_NE(s.GetVoice(), nullptr);
    SoundLog_Clear();

    const MapPoint away{static_cast<int32_t>(maptest::kSampleLongitude),
                        static_cast<int32_t>(maptest::kSampleLatitude)};
    // Each leg: the first half of the route line now drawn, then away from it; the last leg follows
    // the whole line and stays a while at its end.
    struct Leg {
      std::vector<MapPoint> line;
      std::vector<int> remain;  // the panel's remaining distance after each fix on the line
      bool rerouted = false;
    };
    std::vector<Leg> legs;
    bool ended = false;
    int dialog = 0, dialogFixes = 0, passedVias = 0;
    for (int leg = 0; leg <= departures && !ended; ++leg) {
      SCOPED_TRACE("leg " + std::to_string(leg));
      Leg l;
      l.line = RouteLine(c.m_pRouteOverlay);
      ASSERT_GE(l.line.size(), 2u);
      std::vector<NmeaPathPoint> path;
      for (const MapPoint& q : l.line) path.push_back(NmeaPathPoint{q});
      size_t onLine;
      if (leg < departures) {
        path.resize(std::max<size_t>(2, path.size() / 2));
        std::vector<NmeaDriveFix> along;
        NMEA_WriteDrive(path, NmeaDriveOptions{}, &along);
        onLine = along.size();
        path.push_back(NmeaPathPoint{away});
      } else {
        onLine = SIZE_MAX;
      }
      std::vector<NmeaDriveFix> fixes;
      NMEA_WriteDrive(path, NmeaDriveOptions{}, &fixes);
      ASSERT_FALSE(fixes.empty());
      // At the end the car stands: the receiver goes on giving the same place every second.
      if (leg == departures)
        for (int i = 0; i < 20; ++i) fixes.push_back(fixes.back());
      for (size_t i = 0; i < fixes.size() && !l.rerouted && !ended; ++i) {
        ASSERT_TRUE(WaitIdle(*s.GetVoice()));
        Deliver(s, fixes[i]);
        // The dialogs are not in this program's table; each stays for its display time (in fixes,
        // one a second) as its display thread would keep it, and then answers as its time-out does.
        if (dialogFixes > 0 && --dialogFixes == 0) {
          s.RerouteDialogState() = 0;
          if (dialog == 33) {
            c.m_nNextScreenId = 1;
            SendMessageW(s.GetSafeHwnd(), WFC_Messages().mapDataWork, 0, 2);
            wintest::Pump();
          }
        }
        if (dialogFixes == 0 && s.RerouteDialogState() == 1) {
          dialog = c.m_nNextScreenId;
          dialogFixes = dialog == 33 ? 10 : 3;
        }
        ended = c.m_nMapMode == 0;
        if (ended) break;
        int passed = 0;
        for (const CViaPointNode* v = s.GetInducement().GetViaList() ? s.GetInducement().GetViaList()->next
                                                                     : nullptr;
             v; v = v->next)
          passed += v->notPassed == 0;
        passedVias = std::max(passedVias, passed);
        l.rerouted = RouteLine(c.m_pRouteOverlay) != l.line;
        if (i < onLine && !l.rerouted) l.remain.push_back(s.GetInducement().m_nRemainDistance);
      }
      legs.push_back(std::move(l));
    }
    ASSERT_EQ(legs.size(), static_cast<size_t>(departures + 1));
    for (size_t leg = 0; leg < legs.size(); ++leg)
      EXPECT_EQ(legs[leg].rerouted, static_cast<int>(leg) < departures) << "leg " << leg;
    for (size_t leg = 0; leg < legs.size(); ++leg) {
      SCOPED_TRACE("leg " + std::to_string(leg));
      // While the car follows the line, what is left of the route falls.
      std::vector<int> known;
      for (int v : legs[leg].remain)
        if (v > 0) known.push_back(v);
      std::string all;
      for (int v : legs[leg].remain) all += std::to_string(v) + " ";
      ASSERT_GE(known.size(), 4u) << "no remaining distance on this route: " << all;
      EXPECT_LT(known.back(), known.front()) << "the remaining distance does not fall: " << all;
      // A few metres up where a matched fix lies behind the one before.
      for (size_t i = 1; i < known.size(); ++i)
        EXPECT_LE(known[i], known[i - 1] + 5) << "at fix " << i << ": " << all;
    }
    EXPECT_TRUE(ended) << "the guidance did not end at the destination";
    EXPECT_EQ(passedVias, vias) << "not every via point was passed";
    ASSERT_TRUE(WaitIdle(*s.GetVoice()));
    int routeOut = 0;
    bool arrival = false;
    std::string heard;
    for (const SoundLogEntry& e : SoundLog_Entries()) {
      if (e.path.size() < 7) continue;
      const std::u16string name = e.path.substr(e.path.size() - 7);
      heard += std::string(name.begin(), name.begin() + 3) + " ";
      if (name == u"021.wav") ++routeOut;
      if (name == u"020.wav") arrival = true;
    }
    EXPECT_EQ(routeOut, departures) << heard;
    EXPECT_TRUE(arrival) << "no arrival sound: " << heard;
  }
}

INSTANTIATE_TEST_SUITE_P(Drives, SampleDriveOff,
                         ::testing::Values(DriveCase{"FollowingTheRoute", 0, 0},
                                           DriveCase{"FollowingTheRouteThroughTwoViaPoints", 2, 0},
                                           DriveCase{"LeavingItTwice", 0, 2},
                                           DriveCase{"LeavingItTwiceWithTwoViaPoints", 2, 2},
                                           // From the west the route passes the destination to the
                                           // via point 20 m on, turns there and comes back the same
                                           // road: one map link on the route twice, once each way.
                                           DriveCase{"TurningBackAtAViaPointBeyondTheDestination", 1, 0,
                                                     APP_GeoPoint{128737237, 32822400}, 2}),
                         [](const ::testing::TestParamInfo<DriveCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
