#include "navcontrol/nc_route_facade.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "guidedata/gdm_interface.h"
#include "navcontrol/loc_position_store.h"
#include "navcontrol/nc_holiday_calendar.h"
#include "route_facade_support.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/testsupport/route_record_builder.h"

namespace {

const GEO_Pair kSomewhere{128736000, 32832000};

// A route of `runs` runs of `further` + 1 links each, with its summary figures.
std::vector<uint8_t> RouteOf(uint32_t runs, uint16_t further, uint32_t metres, uint32_t minutes, int32_t toll) {
  RouteRecordBuilder b;
  b.Parcel(KWW_CodeWord(kSomewhere.latitude), KWW_CodeWord(kSomewhere.longitude));
  RRB_Link pattern;
  pattern.first = 0x100;
  pattern.span = further;
  pattern.kind = 6;
  b.Links(runs, pattern);
  const RRB_Coord at{kSomewhere.longitude, kSomewhere.latitude};
  b.Points({at, at});
  b.Summary(minutes, minutes, toll);
  b.SummaryFlagsAndDistance(0, metres);
  return b.Build();
}

TEST_F(RouteFacadeTest, RequestBuilding) {
  // Point kinds: 1 and 2 kept, anything else a via point.
  struct Case {
    uint16_t given, stored;
  } cases[] = {{0, 3}, {1, 1}, {2, 2}, {3, 3}, {9, 3}};
  NC_RouteFacade::ResetRequest();
  NC_RouteFacade::SetPointFlags(0x0201);
  EXPECT_EQ(NC_RouteFacade::GetFirstPointFlag(), 0) << "no point yet";
  uint32_t i = 0;
  for (const Case& c : cases) {
    GEO_Pair p{kSomewhere.longitude + static_cast<int32_t>(i), kSomewhere.latitude};
    ASSERT_TRUE(NC_RouteFacade::AddPoint(&p, c.given));
    const PATH_RequestPoint& e = impl_->GetRequest().points[i];
    EXPECT_EQ(e.positions[0].GetKind(), c.stored) << c.given;
    EXPECT_EQ(e.GetCoordinate().longitude, p.longitude);
    EXPECT_EQ(e.positions[0].GetCoordinate().longitude, p.longitude);
    ++i;
  }
  NC_RouteFacade::SetPointFlags(0x0201);
  EXPECT_EQ(NC_RouteFacade::GetFirstPointFlag(), 0x0201);
  GEO_Pair p = kSomewhere;
  ASSERT_TRUE(NC_RouteFacade::AddPoint(&p, 1));
  ASSERT_TRUE(NC_RouteFacade::AddPoint(&p, 2));
  // The request is full at seven points: an eighth changes nothing.
  PATH_SearchRequest before;
  std::memcpy(&before, &impl_->GetRequest(), sizeof before);
  EXPECT_FALSE(NC_RouteFacade::AddPoint(&p, 2));
  EXPECT_EQ(std::memcmp(&before, &impl_->GetRequest(), sizeof before), 0);
}

TEST_F(RouteFacadeTest, DepartureTimeIsBcdWithTheWeekday) {
  struct Case {
    uint16_t y, mo, d, h, mi, s;
    uint8_t bytes[8];
  } cases[] = {
      {2008, 1, 17, 9, 5, 0, {0x20, 0x08, 0x01, 0x17, 0x04, 0x09, 0x05, 0x00}},   // Thursday, January
      {2026, 2, 1, 23, 59, 58, {0x20, 0x26, 0x02, 0x01, 0x00, 0x23, 0x59, 0x58}},  // Sunday, February
      {2026, 12, 19, 15, 0, 0, {0x20, 0x26, 0x12, 0x19, 0x06, 0x15, 0x00, 0x00}},  // Saturday
  };
  for (const Case& c : cases) {
    NC_RouteFacade::SetDepartureTime(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(std::memcmp(impl_->GetDeparture(), c.bytes, 8), 0) << c.y << "-" << c.mo << "-" << c.d;
  }
}

// The search writes the request's search fields, commits the routes and answers their figures.
TEST_F(RouteFacadeTest, SearchCommitsTheRoutesAndAnswersTheirFigures) {
  script_.routes = {RouteOf(3, 1, 1234, 17, 35), RouteOf(2, 0, 987, 11, -1)};
  NC_RouteFacade::ResetRequest();
  GEO_Pair a{kSomewhere.longitude, kSomewhere.latitude}, b{kSomewhere.longitude + 900, kSomewhere.latitude};
  NC_RouteFacade::AddPoint(&a, 1);
  NC_RouteFacade::AddPoint(&b, 2);
  NC_RouteFacade::SetSearchFlags(1);
  NC_RouteFacade::SetAveSpeed1(60);
  NC_RouteFacade::SetAveSpeed3(30);
  NC_RouteFacade::SetDepartureTime(2026, 1, 1, 9, 0, 0);
  ASSERT_TRUE(NC_RouteFacade::Search());

  const PATH_SearchRequest& seen = script_.seen;
  EXPECT_EQ(seen.GetRequestWord(), 1u);
  EXPECT_EQ(seen.GetRoutesWanted(), 1);
  EXPECT_EQ(seen.GetPointCount(), 2);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(seen.points[i].GetPositionCount(), 1);
    EXPECT_EQ(seen.points[i].positions[0].GetEntryId(), PATH_ENTRY_ID_NONE);
  }
  const uint16_t speeds[6] = {60, 80, 30, 60, 80, 30};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(seen.GetSpeed(i), speeds[i]) << i;
  EXPECT_EQ(std::memcmp(seen.GetDepartureTime(), impl_->GetDeparture(), 8), 0);
  // New Year's Day from the sample calendar, asked while the search held the busy flag.
  EXPECT_EQ(script_.holidayAnswer, NC_HOLIDAY_HOLIDAY);

  EXPECT_EQ(NC_RouteFacade::GetRouteCount(), 2);
  EXPECT_EQ(NC_RouteFacade::GetRouteDistance(0), 1234u);
  EXPECT_EQ(NC_RouteFacade::GetRouteDistance(1), 987u);
  EXPECT_EQ(NC_RouteFacade::GetRouteTimes(0), 17u);
  EXPECT_EQ(NC_RouteFacade::GetRouteTimes(1), 11u);
  EXPECT_EQ(NC_RouteFacade::GetRouteToll(0), 350);
  EXPECT_EQ(NC_RouteFacade::GetRouteToll(1), -1);
  EXPECT_EQ(NC_RouteFacade::GetRouteLinkCount(0), 3);
  EXPECT_EQ(NC_RouteFacade::GetRouteLinkCount(1), 2);
  // Out of range: 0, the toll too, and nothing selected.
  const uint16_t selected = impl_->GetCurrentRoute();
  EXPECT_EQ(NC_RouteFacade::GetRouteDistance(2), 0u);
  EXPECT_EQ(NC_RouteFacade::GetRouteTimes(2), 0u);
  EXPECT_EQ(NC_RouteFacade::GetRouteToll(2), 0);
  EXPECT_EQ(NC_RouteFacade::GetRouteLinkCount(2), 0);
  EXPECT_EQ(NC_RouteFacade::GetLinkDirFlag(2, 0), 0);
  EXPECT_EQ(NC_RouteFacade::BuildRouteShape(2), 0);
  EXPECT_EQ(NC_RouteFacade::GetShapeSection(2, 0), -1);
  EXPECT_EQ(impl_->GetCurrentRoute(), selected);

  // ClearPoints forgets the routes.
  NC_RouteFacade::ClearPoints();
  EXPECT_EQ(NC_RouteFacade::GetRouteCount(), 0);
  EXPECT_EQ(NC_RouteFacade::GetRouteDistance(0), 0u);
}

// A re-route hands route planning where the guidance had the car when it was taken: the route
// status and the re-route guide record the guidance data manager holds, even when the manager has
// changed since (stopping the guidance does). The place serves one search; a plain search carries
// no areas.
TEST_F(RouteFacadeTest, AReRouteHandsOnWhereTheGuidanceHadTheCar) {
  script_.routes = {RouteOf(3, 1, 1234, 17, 35)};
  GDM_Proxy* gdm = GDM_AccessGetInstance();
  ASSERT_NE(gdm, nullptr);
  uint8_t status[PATH_REROUTE_AREA_A], guide[PATH_REROUTE_AREA_B];
  for (uint32_t i = 0; i < sizeof status; ++i) status[i] = static_cast<uint8_t>(0x40 + i);
  for (uint32_t i = 0; i < sizeof guide; ++i) guide[i] = static_cast<uint8_t>(0x10 + i);
  gdm->SetRoutePosition(status);
  gdm->SetAdviserTag(guide);
  NC_RouteFacade::ResetRequest();
  const GEO_Pair a{kSomewhere.longitude, kSomewhere.latitude}, b{kSomewhere.longitude + 900, kSomewhere.latitude};
  auto points = [&] {
    NC_RouteFacade::ClearPoints();
    NC_RouteFacade::AddPoint(&a, 0);
    NC_RouteFacade::AddPoint(&b, 2);
  };
  points();
  NC_RouteFacade::TakeReroutePlace();
  const uint8_t stopped[PATH_REROUTE_AREA_A] = {};
  gdm->SetRoutePosition(stopped);
  gdm->SetAdviserTag(stopped);

  const uint32_t reroute = PATH_START_SPECIFY_MASK | PATH_REROUTE_MASK;
  NC_RouteFacade::SetSearchFlags(reroute);
  ASSERT_TRUE(NC_RouteFacade::Search());
  EXPECT_EQ(script_.seen.GetRequestWord(), reroute);
  EXPECT_EQ(std::memcmp(script_.seenAreaA, status, sizeof status), 0);
  EXPECT_EQ(std::memcmp(script_.seenAreaB, guide, sizeof guide), 0);

  // Not taken again: nowhere on the route (link index and link id unknown, no link ahead), no
  // guide point.
  points();
  ASSERT_TRUE(NC_RouteFacade::Search());
  EXPECT_EQ(PATH_Le16(script_.seenAreaA + 2), 0xFFFF);
  EXPECT_EQ(PATH_Le32(script_.seenAreaA + 4), 0xFFFFFFFFu);
  EXPECT_EQ(PATH_Le32(script_.seenAreaA + 18), 0u);
  for (uint32_t i = 22; i < PATH_REROUTE_AREA_A; ++i) EXPECT_EQ(script_.seenAreaA[i], 0xFF) << i;
  EXPECT_EQ(PATH_Le16(script_.seenAreaB), 0xFFFF);

  // Taken, then a plain search: zero areas, and the place is gone for the re-route after it.
  gdm->SetRoutePosition(status);
  points();
  NC_RouteFacade::TakeReroutePlace();
  NC_RouteFacade::SetSearchFlags(PATH_START_SPECIFY_MASK);
  ASSERT_TRUE(NC_RouteFacade::Search());
  const uint8_t zero[PATH_REROUTE_AREA_A] = {};
  EXPECT_EQ(std::memcmp(script_.seenAreaA, zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(script_.seenAreaB, zero, PATH_REROUTE_AREA_B), 0);
  points();
  NC_RouteFacade::SetSearchFlags(reroute);
  ASSERT_TRUE(NC_RouteFacade::Search());
  EXPECT_EQ(PATH_Le16(script_.seenAreaA + 2), 0xFFFF);
  GDM_ReleaseInstance();
}

// A re-route takes the vehicle record from the position store, as the guidance last left it there,
// at the search itself; a plain search after it starts from a new record, not the re-route's car.
TEST_F(RouteFacadeTest, AReRouteTakesTheVehicleRecordFromThePositionStore) {
  script_.routes = {RouteOf(3, 1, 1234, 17, 35)};
  LOC_PositionFront::InstallAccess();
  LOC_PositionFront* store = LOC_PositionFront::Instance();
  ASSERT_NE(store, nullptr);
  const uint32_t reroute = PATH_START_SPECIFY_MASK | PATH_REROUTE_MASK;
  const GEO_Pair a{kSomewhere.longitude, kSomewhere.latitude}, b{kSomewhere.longitude + 900, kSomewhere.latitude};
  const int32_t lon = kSomewhere.longitude;
  struct Case {
    const char* what;
    int32_t stored;  // the located position's longitude stored before the search; 0 keeps the
                     // store as it is, -1 stores the guidance start's empty record
    uint32_t flags;
    SearchScript::Vehicle seen;
  } cases[] = {
      {"re-route from a road", lon + 77, reroute, {0x2345, 1, 1, 0x0042, 3, lon + 77}},
      {"plain search after it", 0, PATH_START_SPECIFY_MASK, {0x4000, 0, 0, 0xFFFF, 0xFFFF, 0x7FFFFFFF}},
      {"re-route, the car moved on", lon + 78, reroute, {0x2345, 1, 1, 0x0042, 3, lon + 78}},
      {"re-route, the store emptied", -1, reroute, {0x4000, 0, 0, 0xFFFF, 0xFFFF, 0x7FFFFFFF}},
  };
  for (const Case& c : cases) {
    LOC_PositionRecord r;
    if (c.stored > 0) {
      r.point.kindWord = 0x2345;
      r.point.stateC = 1;
      r.point.linkTail[0] = 1;
      r.point.valueE = 0x0042;
      r.point.valueF = 3;
      r.point.position.SetLongitude(c.stored);
      r.point.position.SetLatitude(kSomewhere.latitude);
    }
    if (c.stored != 0) store->SetPosition(r, 1);
    NC_RouteFacade::ResetRequest();
    NC_RouteFacade::ClearPoints();
    NC_RouteFacade::AddPoint(&a, 0);
    NC_RouteFacade::AddPoint(&b, 2);
    NC_RouteFacade::SetSearchFlags(c.flags);
    ASSERT_TRUE(NC_RouteFacade::Search()) << c.what;
    const SearchScript::Vehicle& v = script_.seenVehicle;
    EXPECT_EQ(v.heading, c.seen.heading) << c.what;
    EXPECT_EQ(v.stateC, c.seen.stateC) << c.what;
    EXPECT_EQ(v.secondFlag, c.seen.secondFlag) << c.what;
    EXPECT_EQ(v.key, c.seen.key) << c.what;
    EXPECT_EQ(v.roadClass, c.seen.roadClass) << c.what;
    EXPECT_EQ(v.longitude, c.seen.longitude) << c.what;
  }
  LOC_PositionFront::Destroy();
}

// The temporary route's single links decide: 4,990 pass, 4,991 fail and clear the points while the
// committed routes stay in the store. The counts are 32 bits wide: 65,536 + 4,990 links fail too.
TEST_F(RouteFacadeTest, SearchLinkLimit) {
  struct Case {
    uint32_t runs;
    uint16_t further;
    bool ok;
  } cases[] = {{998, 4, true}, {1, 4989, true}, {1, 4990, false}, {999, 4, false}, {2, 35262, false}};
  for (const Case& c : cases) {
    script_.routes = {RouteOf(c.runs, c.further, 100, 1, 0)};
    ASSERT_FALSE(script_.routes[0].empty());
    NC_RouteFacade::ResetRequest();
    NC_RouteFacade::AddPoint(&kSomewhere, 1);
    NC_RouteFacade::AddPoint(&kSomewhere, 2);
    EXPECT_EQ(NC_RouteFacade::Search(), c.ok) << c.runs << " x " << c.further + 1;
    EXPECT_EQ(NC_RouteFacade::GetRouteCount(), c.ok ? 1 : 0);
    EXPECT_EQ(NC_RouteFacade::GetFirstPointFlag(), 0);
    PDM_RouteAccessor stored;
    ASSERT_TRUE(stored.Attach(0));
    EXPECT_EQ(stored.GetLinkCount(), c.runs) << "the committed route stays";
    stored.Detach();
  }
  // An engine failure leaves no routes and no points either.
  script_.code = 0x4000;
  NC_RouteFacade::AddPoint(&kSomewhere, 1);
  EXPECT_FALSE(NC_RouteFacade::Search());
  EXPECT_EQ(NC_RouteFacade::GetRouteCount(), 0);
}

// The screens run the search on a worker thread; the user-interface thread's route count waits for
// it and then sees its result.
TEST_F(RouteFacadeTest, RouteCountWaitsForARunningSearch) {
  script_.routes = {RouteOf(2, 0, 500, 3, 0), RouteOf(2, 0, 600, 4, 0), RouteOf(2, 0, 700, 5, 0)};
  script_.hold = true;
  NC_RouteFacade::ResetRequest();
  NC_RouteFacade::AddPoint(&kSomewhere, 1);
  NC_RouteFacade::AddPoint(&kSomewhere, 2);
  bool found = false;
  std::thread worker([&] { found = NC_RouteFacade::Search(); });
  while (!script_.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::atomic<bool> answered{false};
  uint16_t count = 0xFFFF;
  std::thread ui([&] {
    count = NC_RouteFacade::GetRouteCount();
    answered = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  EXPECT_FALSE(answered) << "the count must wait for the search";
  // The calendar is asked without the flag while the search holds it.
  const uint8_t eve[8] = {0x20, 0x19, 0x12, 0x31, 0x02, 0x09, 0x00, 0x00};
  EXPECT_EQ(NC_RouteFacadeImpl::IsHoliday(eve), NC_HOLIDAY_EVE);
  script_.Release();
  ui.join();
  worker.join();
  EXPECT_TRUE(found);
  EXPECT_EQ(count, 3);
}

TEST_F(RouteFacadeTest, RouteFolderReplacesTheDataFolder) {
  EXPECT_EQ(NC_RouteFacade::SetRouteFolder(u"\\My Flash Disk\\ROUTE\\"), 1);
  EXPECT_EQ(DataRoot_Get(), u"\\My Flash Disk\\ROUTE\\");
  // The calendar stays as it was loaded from the folder at start.
  const uint8_t newYear[8] = {0x20, 0x26, 0x01, 0x01, 0x04, 0x09, 0x00, 0x00};
  EXPECT_EQ(NC_RouteFacadeImpl::IsHoliday(newYear), NC_HOLIDAY_HOLIDAY);
  // A resource id names the folder by the string it loads (the host has no string resources).
  EXPECT_EQ(NC_RouteFacade::SetRouteFolder(NC_TextRef::ResourceId(7)), 1);
  EXPECT_EQ(DataRoot_Get(), u"");
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
}

}  // namespace
