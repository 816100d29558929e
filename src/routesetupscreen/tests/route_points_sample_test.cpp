// From a point to a route on the sample: a facility of the sample chosen as the nearby search leaves
// it, through the point confirmation, the destination and via point dialogs, the road choice dialogs
// and the route condition dialog to the route confirmation, with the program's route facade deciding
// on the sample's roads and the route setting file read back after every step.
#include <filesystem>

#include "app/user_places.h"
#include "routeplan/tests/sample_request.h"
#include "routesetupscreen/point_confirmation.h"
#include "routesetupscreen/point_setting_dialogs.h"
#include "routesetupscreen/route_condition_dialog.h"
#include "routesetupscreen/tests/support/road_double.h"
#include "routesetupscreen/tests/support/sample_route_fixture.h"
#include "wincompat/wstring.h"

namespace {

using rsstest::RouteLines;

// About a kilometre from every road of the sample.
constexpr LONG kFarOff = 10000;

class RoutePointsSampleTest : public rsstest::SampleRouteFixture {
 protected:
  static GEO_Pair Car() { return SampleRequestPoints()[0]; }
  // The parking "Chemin des Pêcheurs" of the sample map, as the nearby search gives it: by its
  // reading, which the user files' code page holds.
  void ChooseSampleFacility() {
    const GEO_Pair at = SampleAt(139.6937945, 35.6137771);
    SCH_PoiRecord& p = context_->m_ChosenPoint;
    p.FreeStrings();
    p.SetName(u"シウミン・ド・ペシウユル");
    p.SetAddress(u"港町");
    p.SetLongitude(at.longitude);
    p.SetLatitude(at.latitude);
    EnsurePoiPoint(&p);
    context_->m_nReturnScreenId = 22;
  }
  void ChooseFarPoint() {
    SCH_PoiRecord& p = context_->m_ChosenPoint;
    p.FreeStrings();
    p.SetName(u"沖");
    p.SetLongitude(Car().longitude + kFarOff);
    p.SetLatitude(Car().latitude - kFarOff);
    EnsurePoiPoint(&p);
    context_->m_nReturnScreenId = 22;
  }
  // Presses the screen's button and lets the screens change.
  void Tap(int id, int n) {
    auto* screen = static_cast<CRouteSetupScreen*>(Open(id));
    ASSERT_NE(screen, nullptr) << "screen " << id << " is open; now on " << context_->m_nCurrentScreenId;
    Press(screen, n);
    Settle();
  }
  void ShotOf(const std::string& name, std::initializer_list<int> ids) {
    std::vector<HWND> windows;
    for (int id : ids)
      if (CWnd* w = Open(id)) windows.push_back(w->GetSafeHwnd());
    for (HWND w : windows) RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    EXPECT_TRUE(wintest::SaveArtefact(name));
  }
  static std::u16string Line(LONG lon, LONG lat, int kind, const std::string& name) {
    return WStr_FromUtf8(std::to_string(lon) + "," + std::to_string(lat) + "," + std::to_string(kind) + "," + name);
  }
};

TEST_F(RoutePointsSampleTest, AFacilityBecomesTheDestinationTheConditionChangesAndAFarPointIsAddedThenMadeTheDestination) {
  std::filesystem::remove(device_.HostPath("My Flash Disk/RouteSetting.dat"));
  StartMap();
  PutCar(Car().longitude, Car().latitude);
  CAppContext& c = *context_;
  uint32_t metres = 0;
  ASSERT_TRUE(RSS_RoadFacade().distanceToRoad(&metres, Car().longitude, Car().latitude));
  ASSERT_LE(metres, 100u) << "the car stands on a road";

  // The facility: its text, one history entry, the preview.
  ChooseSampleFacility();
  const APP_GeoPoint facility = RSS_ChosenPosition(c);
  Ask(6);
  auto* point = static_cast<CPointConfirmation*>(Open(6));
  ASSERT_NE(point, nullptr);
  WCHAR text[256] = {};
  GetWindowTextW(point->TextBox().GetSafeHwnd(), text, 256);
  EXPECT_EQ(std::u16string(text), u"名称：\r\nシウミン・ド・ペシウユル\r\n住所：\r\n港町\r\n電話：\r\n\r\nコメント\r\n");
  std::vector<std::u16string> history;
  LoadTextLines(u"\\My Flash Disk\\SearchHistory.dat", &history);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_NE(history[0].find(u",629,"), std::u16string::npos);
  ShotOf("point_sample_confirmation", {6});

  // No route setting file: the destination dialog. The facility lies beside a road of the first
  // query (the second finds none on the sample): which road is asked, then the start's road.
  Tap(6, 1);
  ASSERT_NE(Open(7), nullptr);
  ShotOf("point_sample_destination", {6, 7});
  const RSS_RoadAnswer roads = RSS_AskRoads(facility.longitude, facility.latitude);
  ASSERT_TRUE(roads.found1);
  Tap(7, 1);
  ASSERT_NE(Open(10), nullptr);
  EXPECT_FALSE(std::filesystem::exists(device_.HostPath("My Flash Disk/RouteSetting.dat")));
  ShotOf("point_sample_road_selection", {6, 10});
  Tap(10, 1);  // kind 2
  ASSERT_NE(Open(11), nullptr);
  EXPECT_FALSE(std::filesystem::exists(device_.HostPath("My Flash Disk/RouteSetting.dat")));
  ShotOf("point_sample_start_road", {6, 11});
  Tap(11, 2);  // kind 1
  EXPECT_EQ(RouteLines(), (std::vector<std::u16string>{Line(Car().longitude, Car().latitude, 1, "出発地点"),
                                                       Line(facility.longitude, facility.latitude, 2, "シウミン・ド・ペシウユル"),
                                                       u"", u"", u"", u"", u"", u"", u"0,0,0,0"}));
  EXPECT_EQ(Open(6), nullptr) << "the point confirmation closed with the dialogs";
  ASSERT_NE(Confirmation(), nullptr) << "the route was found; now on " << c.m_nCurrentScreenId;
  EXPECT_EQ(NC_RouteFacade::GetRouteCount(), 1);
  ShotOf("point_sample_route", {16});

  // A new condition with the car on a road: stored at once, written with the start's road.
  Tap(16, 2);
  auto* condition = static_cast<CInducementSetting*>(Open(20));
  ASSERT_NE(condition, nullptr);
  SendMessageW(condition->Radio(1).GetSafeHwnd(), BM_CLICK, 0, 0);
  ShotOf("point_sample_condition", {16, 20});
  Press(condition, 1);
  EXPECT_EQ(SETTING_GetInt("NaviSetScreenValues", "DispCondition", -1, u"\\My Flash Disk\\Maintain.ini"), 1);
  EXPECT_EQ(RouteLines().back(), u"0,0,0,0") << "the route setting file waits for the start's road";
  Settle();
  Tap(11, 2);  // kind 1
  auto lines = RouteLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], Line(Car().longitude, Car().latitude, 1, "出発地点"));
  EXPECT_EQ(lines[8], u"0,0,0,1");
  EXPECT_EQ(NC_RouteFacade::GetFirstPointFlag(), 0x0001) << "the new confirmation asked with the condition";

  // A point far from every road as a via point: the car is near a road, so its road is asked.
  if (Open(16)) Tap(16, 3);  // to the map, the route kept
  if (Open(18)) Tap(18, 1);
  ASSERT_TRUE(RouteSetting_Exists());
  ChooseFarPoint();
  const APP_GeoPoint far = RSS_ChosenPosition(c);
  const RSS_RoadAnswer none = RSS_AskRoads(far.longitude, far.latitude);
  ASSERT_FALSE(none.found1 || none.found2);
  Ask(6);
  Tap(6, 1);
  ASSERT_NE(Open(8), nullptr) << "a route is set: the via point dialog";
  ShotOf("point_sample_via_point", {6, 8});
  Tap(8, 1);
  ASSERT_NE(Open(11), nullptr);
  Tap(11, 1);  // kind 2
  lines = RouteLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], Line(Car().longitude, Car().latitude, 2, "出発地点"));
  EXPECT_EQ(lines[1], Line(facility.longitude, facility.latitude, 2, "シウミン・ド・ペシウユル"));
  EXPECT_EQ(lines[2], Line(far.longitude, far.latitude, 0, "沖"));
  EXPECT_EQ(lines[3], u"");
  EXPECT_EQ(lines[8], u"0,0,0,1");

  // The car far from every road and the far point as the new destination: written at once.
  const LONG carLon = Car().longitude + 3 * kFarOff, carLat = Car().latitude - 3 * kFarOff;
  ASSERT_FALSE(RSS_RoadFacade().distanceToRoad(&metres, carLon, carLat));
  if (Open(16)) Tap(16, 3);
  if (Open(18)) Tap(18, 1);
  if (!RouteSetting_Exists()) {
    // The notice after the failed search took the route away: the route as it was before the via point.
    ASSERT_EQ(RouteSetting_WriteNew(Car().longitude, Car().latitude, 0, facility.longitude, facility.latitude, 2, u"x"), 1);
  }
  PutCar(carLon, carLat);
  ChooseFarPoint();
  Ask(6);
  Tap(6, 1);
  auto* via = static_cast<CPassedGroundSetting*>(Open(8));
  ASSERT_NE(via, nullptr);
  SendMessageW(via->DestinationRadio().GetSafeHwnd(), BM_CLICK, 0, 0);
  Press(via, 1);
  lines = RouteLines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], Line(carLon, carLat, 0, "出発地点"));
  EXPECT_EQ(lines[1], Line(far.longitude, far.latitude, 0, "沖"));
  Settle();
  EXPECT_TRUE(c.m_nCurrentScreenId == 16 || c.m_nCurrentScreenId == 18) << "the confirmation searched it";
}

}  // namespace
