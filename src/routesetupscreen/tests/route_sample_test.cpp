// A route confirmed on the sample through the real route facade and engines: the route setting file
// written by the shell's operations (the start at the car, two via points, a destination on the
// sample's roads), the confirmation asked for as the route setup dialogs ask, the route searched on
// the worker thread, drawn, fitted, marked and figured; then guidance started.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app/image_errors.h"
#include "app/user_text.h"
#include "mapdata/kwi_tables.h"
#include "navcontrol/nc_route_facade.h"
#include "nmea/nmea_drive.h"
#include "orvikmap/map_guide_facade.h"
#include "orvikmap/map_inducement.h"
#include "orvikmap/tests/support/sample_device.h"
#include "outside/fixtar/gps_record.h"
#include "platform/file_access.h"
#include "platform/settings.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/tests/sample_map_set.h"
#include "routeplan/tests/sample_request.h"
#include "routesetupscreen/tests/support/route_setup_fixture.h"
#include "routesetupscreen/tests/support/sample_route_fixture.h"
#include "wincompat/gdi_record.h"
#include "wincompat/wstring.h"

namespace {

class RouteSampleTest : public rsstest::SampleRouteFixture {
 protected:
  // The sample request's points as the route setting file: start (the car), two via points and the
  // destination (on a road chosen as kind 2), with the condition.
  void WriteSampleRoute(int condition) {
    const GEO_Pair* p = SampleRequestPoints();
    WriteRoutePoints(condition, p[3], {p[1], p[2]});
  }
  // The route setting file from the car at the sample request's start to the destination (on a road
  // chosen as kind 2) through the via points, with the condition.
  void WriteRoutePoints(int condition, const GEO_Pair& destination, const std::vector<GEO_Pair>& vias) {
    const GEO_Pair* p = SampleRequestPoints();
    // Through the settings writer, so that the sample's Maintain file stays whole for its check.
    const std::u16string value(1, static_cast<char16_t>(u'0' + condition));
    ASSERT_EQ(SETTING_WriteString("NaviSetScreenValues", "DispCondition", value.c_str(), u"\\My Flash Disk\\Maintain.ini"), 0);
    // The sample's file has no such key yet: its backup is told the new line count.
    const std::u16string lines = WStr_FromUtf8(std::to_string(CountTextLines(u"\\My Flash Disk\\Maintain.ini")));
    ASSERT_EQ(SETTING_WriteString("Ini", "IniLineCount", lines.c_str(), u"\\My Flash Disk\\MaintainBack.ini"), 0);
    device_.Write("My Flash Disk/RouteSetting.dat", "");
    ASSERT_EQ(RouteSetting_WriteNew(p[0].longitude, p[0].latitude, 0, destination.longitude,
                                    destination.latitude, 2, u"港"),
              1);
    for (const GEO_Pair& via : vias)
      ASSERT_EQ(
          RouteSetting_AddViaPoint(p[0].longitude, p[0].latitude, 0, via.longitude, via.latitude, 0, u"経由"),
          1);
  }
};

TEST_F(RouteSampleTest, ARouteIsConfirmedOnTheSampleAndGuidanceStarts) {
  const GEO_Pair* p = SampleRequestPoints();
  const struct {
    int condition;
    uint16_t flags;
  } conditions[] = {{1, 0x0001}, {2, 0x5002}, {3, 0xA800}, {0, 0x0000}};
  // One run of the program: its end destroys the facades.
  StartMap();
  PutCar(p[0].longitude, p[0].latitude);
  for (const auto& c : conditions) {
    SCOPED_TRACE(c.condition);
    WriteSampleRoute(c.condition);
    // As the route condition dialog leaves a new condition: the route cancelled, its file kept.
    CancelRoute(context_, 0);
    std::filesystem::remove(device_.HostPath("Telvix.log"));
    context_->m_nReturnScreenId = 6;
    Ask(16);
    // The request carries the condition's point flags (whether the sample has a route under them or
    // not: "2,2,2,0" finds none on it).
    EXPECT_EQ(NC_RouteFacade::GetFirstPointFlag(), c.flags);
    EXPECT_EQ(context_->m_wRouteCheckFlag, c.flags);
    const std::string log = TelvixLog();
    EXPECT_NE(log.find("SendStartRouting"), std::string::npos) << log;
    EXPECT_NE(log.find("SendStopRouting"), std::string::npos) << log;
    if (c.condition != 0) {
      // Back to the map for the next condition: from the confirmation, or from the error notice.
      if (CRouteConfirmation* shown = Confirmation()) {
        Press(shown, 3);
      } else {
        ASSERT_NE(Open(18), nullptr);
        Press(static_cast<CRouteSetupScreen*>(Open(18)), 1);
      }
      Settle();
      continue;
    }
    CRouteConfirmation* screen = Confirmation();
    ASSERT_NE(screen, nullptr) << "a route was found; now on " << context_->m_nCurrentScreenId;
    ASSERT_EQ(NC_RouteFacade::GetRouteCount(), 1);
    EXPECT_EQ(context_->m_wViaCount, 2);
    ASSERT_NE(context_->m_pRouteOverlay, nullptr);
    ASSERT_GE(context_->m_pRouteOverlay->GetPathCount(), 1);

    // The route line holds every shape point of route 0 (a shared point per change of run).
    const uint16_t shape = NC_RouteFacade::BuildRouteShape(0);
    int drawn = 0;
    for (int k = 0; k < context_->m_pRouteOverlay->GetPathCount(); ++k)
      drawn += context_->m_pRouteOverlay->GetPathSpot(k)->GetCount();
    EXPECT_EQ(drawn, shape + context_->m_pRouteOverlay->GetPathCount() - 1);

    // The preview: the smallest scale of the table at which the route's box fits.
    const RECT b = screen->GetRouteBounds();
    RSS_PreviewFrame frame = RSS_MakePreviewFrame(480, 272, 300, 200, 24, 24);
    CVistrel& engine = context_->m_MapEngine;
    const long scale = screen->GetPreviewScale();
    EXPECT_EQ(engine.GetRealScale(), scale);
    EXPECT_EQ(engine.GetLongitude(), screen->GetPreviewLongitude());
    auto fits = [&](long s) {
      long x1, y1, x2, y2;
      engine.GetViewPoint(&frame.screen, b.left, b.top, s, &x1, &y1);
      engine.GetViewPoint(&frame.screen, b.right, b.bottom, s, &x2, &y2);
      return RSS_Inside(frame.test, x1, y1) && RSS_Inside(frame.test, x2, y2);
    };
    EXPECT_TRUE(fits(scale)) << scale;
    if (scale > RSS_PREVIEW_SCALES[0]) {
      EXPECT_FALSE(fits(scale / 2)) << scale;
    }

    // Marks and figures as drawn.
    std::vector<int> marks;
    std::vector<std::u16string> texts;
    DrawnMarksAndTexts(screen, &marks, &texts);
    EXPECT_EQ(marks, (std::vector<int>{2311, 2313, 2314, 2312})) << "start, via 1 and 2, destination";
    WCHAR fee[32], distance[32], minutes[32];
    RSS_FeeText(NC_RouteFacade::GetRouteToll(0), fee, 32);
    RSS_DistanceText(NC_RouteFacade::GetRouteDistance(0), distance, 32);
    RSS_TimeText(NC_RouteFacade::GetRouteTimes(0), minutes, 32);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"料金", fee, u"距離", distance, u"時間", minutes}));
    EXPECT_GT(NC_RouteFacade::GetRouteDistance(0), 0u);
    Shot("route_sample_confirmation", {screen->GetSafeHwnd()});

    // Start guidance: the map in guidance mode with the route line.
    Press(screen, 1);
    Settle();
    EXPECT_EQ(context_->m_nMapMode, 3);
    EXPECT_EQ(context_->m_nCurrentScreenId, 1);
    EXPECT_EQ(Confirmation(), nullptr);
    ASSERT_NE(context_->m_pRouteOverlay, nullptr) << "the route line stays for guidance";
    EXPECT_GE(context_->m_pRouteOverlay->GetPathCount(), 1);
    EXPECT_EQ(context_->m_bGuidanceStarted, 1) << "the map took the route and started guidance";
    const APP_GuideFacadeCalls* guide = APP_GuideFacade();
    ASSERT_NE(guide, nullptr);
    Shot("route_sample_map_after_start", {screen_->GetSafeHwnd()});

    // A drive along the route, written by the NMEA drive writer and replayed fix by fix: the car
    // follows the route and the guidance panels fill.
    std::vector<NmeaPathPoint> path;
    for (uint16_t j = 0; j < shape; ++j) {
      GEO_Pair q{};
      ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&q, 0, j));
      NmeaPathPoint point;
      point.pos = MapPoint{q.longitude, q.latitude};
      if (path.empty() || !(path.back().pos == point.pos)) path.push_back(point);
    }
    std::vector<NmeaDriveFix> fixes;
    device_.Write("route_drive.nmea", NMEA_WriteDrive(path, NmeaDriveOptions{}, &fixes));
    ASSERT_GT(fixes.size(), 10u);
    bool guidePoints = false, guiding = false;
    uint32_t farthest = 0;
    for (size_t i = 0; i < fixes.size(); ++i) {
      GPS_Fix fix;
      fix.status = fixes[i].status;
      fix.date = "2026/01/01";
      fix.time = "10:00:00";
      fix.longitude = fixes[i].longitude;
      fix.latitude = fixes[i].latitude;
      fix.heading = fixes[i].course;
      fix.mode = 3;
      uint8_t record[GPS_RECORD_SIZE];
      GPS_EncodeRecord(fix, record);
      context_->m_GpsEvent.OnData(record);
      screen_->OnGpsData(0, 0);
      const APP_GeoPoint car = context_->m_CarMark.GetPosition();
      uint32_t fromStart = 0;
      GEO_Distance(GEO_Pair{car.longitude, car.latitude}, p[0], &fromStart);
      farthest = std::max(farthest, fromStart);
      guiding = guiding || guide->getState() != 0;
      const CGuidePointNode* head = screen_->GetInducement().GetGuidePoints();
      guidePoints = guidePoints || (head && head->next);
      if (i == fixes.size() / 2) Shot("route_sample_guided_drive", {screen_->GetSafeHwnd()});
    }
    const APP_GeoPoint last = context_->m_CarMark.GetPosition();
    EXPECT_GT(farthest, 100u) << "the car went round the route's loop";
    EXPECT_TRUE(guiding) << "guidance ran during the drive";
    uint32_t toGoal = 0;
    GEO_Distance(GEO_Pair{last.longitude, last.latitude}, p[3], &toGoal);
    EXPECT_LT(toGoal, 60u) << "the drive ends at the destination";
    EXPECT_TRUE(guidePoints) << "the guidance panels got their guide points";
  }
}

// Points the search can give no route for end in the search error notice with its message, the
// confirmation gone; a via point at the destination is a route like any other, its mark drawn.
TEST_F(RouteSampleTest, PointsWithoutARouteEndInTheSearchErrorNoticeWithItsMessage) {
  const GEO_Pair* p = SampleRequestPoints();
  const struct {
    const char* what;
    const char* artefact;
    GEO_Pair destination;
    std::vector<GEO_Pair> vias;
    bool found;
  } rows[] = {
      {"a destination at sea", "route_search_error_sea", SampleAt(139.7400, 35.6050), {}, false},
      {"the destination at the car", "route_search_error_start_as_destination", p[0], {}, false},
      {"a via point at the destination", nullptr, p[3], {p[3]}, true},
  };
  StartMap();
  PutCar(p[0].longitude, p[0].latitude);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    WriteRoutePoints(1, row.destination, row.vias);
    CancelRoute(context_, 0);
    context_->m_nReturnScreenId = 6;
    Ask(16);
    if (row.found) {
      CRouteConfirmation* screen = Confirmation();
      ASSERT_NE(screen, nullptr) << "now on " << context_->m_nCurrentScreenId;
      EXPECT_EQ(NC_RouteFacade::GetRouteCount(), 1);
      std::vector<int> marks;
      std::vector<std::u16string> texts;
      DrawnMarksAndTexts(screen, &marks, &texts);
      EXPECT_EQ(marks, (std::vector<int>{2311, 2313, 2312})) << "start, via 1, destination";
      Press(screen, 3);
      Settle();
      continue;
    }
    EXPECT_EQ(Confirmation(), nullptr);
    EXPECT_EQ(context_->m_nCurrentScreenId, 18);
    EXPECT_EQ(NC_RouteFacade::GetRouteCount(), 0);
    CWnd* notice = Open(18);
    ASSERT_NE(notice, nullptr);
    const std::u16string drawn = DrawnText(notice->GetSafeHwnd());
    EXPECT_NE(drawn.find(u"ルートが見つかりませんでした。"), std::u16string::npos);
    Shot(row.artefact, {screen_->GetSafeHwnd(), notice->GetSafeHwnd()});
    Press(static_cast<CRouteSetupScreen*>(notice), 1);
    Settle();
    EXPECT_EQ(context_->m_nCurrentScreenId, 1) << "the notice's OK shows the map";
  }
}

// A route down the Monaco ramp through its toll gate (the booth at n199, 150 yen): the confirmation
// shows the gate's fee as the route's toll, and the stored route lists the gate on the link that
// leaves it.
TEST_F(RouteSampleTest, TheConfirmationOfARouteThroughAGateShowsItsFee) {
  auto at = [](double lon, double lat) {
    return GEO_Pair{static_cast<int32_t>(std::lround(lon * 3600 * 256)),
                    static_cast<int32_t>(std::lround(lat * 3600 * 256))};
  };
  const GEO_Pair start = at(139.6447125, 35.6273633), destination = at(139.6472949, 35.6271973);
  StartMap();
  PutCar(start.longitude, start.latitude);
  device_.Write("My Flash Disk/RouteSetting.dat", "");
  ASSERT_EQ(RouteSetting_WriteNew(start.longitude, start.latitude, 0, destination.longitude,
                                  destination.latitude, 2, u"目的地"),
            1);
  context_->m_nReturnScreenId = 6;
  Ask(16);
  CRouteConfirmation* screen = Confirmation();
  ASSERT_NE(screen, nullptr) << "no route through the gate; now on " << context_->m_nCurrentScreenId;
  ASSERT_EQ(NC_RouteFacade::GetRouteCount(), 1);
  PDM_RouteAccessor route;
  ASSERT_EQ(route.Attach(0), 1);
  int gates = 0;
  for (uint16_t i = 0; i < route.GetLinkCount(); ++i) {
    for (uint16_t j = 0; j < route.GetLinkAttr2(i); ++j) {
      uint16_t key = 0, attribute = 0, fee = 0;
      uint8_t flagA = 0;
      ASSERT_EQ(route.GetLinkRoadInfo(i, j, &key, &attribute, &fee, &flagA), 1);
      EXPECT_EQ(fee, 15) << "the booth's fee in tens of yen";
      ++gates;
    }
  }
  route.Detach();
  EXPECT_EQ(gates, 1) << "the route passes one gate";
  EXPECT_EQ(NC_RouteFacade::GetRouteToll(0), 150) << "the route's toll in yen";
  std::vector<int> marks;
  std::vector<std::u16string> texts;
  DrawnMarksAndTexts(screen, &marks, &texts);
  WCHAR fee[32];
  RSS_FeeText(150, fee, 32);
  ASSERT_GE(texts.size(), 2u);
  EXPECT_EQ(texts[0], u"料金");
  EXPECT_EQ(texts[1], std::u16string(fee));
  Shot("route_toll_gate_confirmation", {screen->GetSafeHwnd()});
}

}  // namespace
