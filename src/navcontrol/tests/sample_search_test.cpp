// The route facade over route planning's own search on the sample's map data: the screens' request
// (a start, two via points and a destination on the sample's roads) searched on a worker thread while
// the user-interface thread waits for the route count, the figures of the stored route, and the
// shape of route 0 drawn on the sample's roads.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "mapdata/kwi_parcel.h"
#include "mapwriter/kwi_linksection.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/uic_pt_dest_list.h"
#include "navcontrol/uic_pt_path_point.h"
#include "navcontrol/uic_pt_route_base.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_point_links.h"
#include "routeplan/path_request.h"
#include "routeplan/path_route_merge.h"
#include "routeplan/path_section_search.h"
#include "navcontrol/tests/route_facade_support.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/tests/sample_request.h"
#include "routecheck/facade_request.h"

namespace {

// Metres from a point to the nearest road of the sample.
double ToNearestRoad(const GEO_Pair& p, const std::vector<KWW_MapLink>& links) {
  double best = std::numeric_limits<double>::max();
  for (const KWW_MapLink& link : links) best = std::min(best, SampleMetresToLine(p.longitude, p.latitude, link.points));
  return best;
}

// The sample device (map data set and the build's HOLIDAY.DAT) with the facade's own search control.
class FacadeSampleSearch : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFacadeDevice(&device_)) << "the sample map data set could not be made";
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    NC_RouteFacade::Instance();
    impl_ = NC_RouteFacadeImpl::Instance();
    ASSERT_NE(impl_, nullptr);
  }
  void TearDown() override { NC_RouteFacade::Destroy(); }

  static void FillRequest() { FillSampleRequest(); }

  TempDeviceRoot device_;
  NC_RouteFacadeImpl* impl_ = nullptr;
};

TEST_F(FacadeSampleSearch, SearchOnAWorkerStoresARouteOnTheSampleRoads) {
  FillRequest();
  std::atomic<bool> found{false}, done{false};
  std::thread worker([&] {
    found = NC_RouteFacade::Search();
    done = true;
  });
  // The user-interface thread's count waits for the running search and then sees its routes.
  while (NC_RouteFacade::Busy.load() == 0 && !done) std::this_thread::yield();
  const uint16_t count = NC_RouteFacade::GetRouteCount();
  worker.join();
  ASSERT_TRUE(found);
  ASSERT_EQ(count, 1);

  // The figures are those of stored route 0.
  const uint32_t distance = NC_RouteFacade::GetRouteDistance(0);
  const uint32_t minutes = NC_RouteFacade::GetRouteTimes(0);
  const int32_t toll = NC_RouteFacade::GetRouteToll(0);
  EXPECT_GT(distance, 0u);
  {
    PDM_RouteAccessor stored;
    ASSERT_EQ(stored.Attach(0), 1);
    uint32_t metres = 0;
    int32_t standard = 0, learned = 0, fee = 0;
    ASSERT_EQ(stored.GetDistance(&metres), 0);
    ASSERT_EQ(stored.GetTimes(&standard, &learned), 0);
    ASSERT_EQ(stored.GetToll(&fee), 0);
    EXPECT_EQ(distance, metres);
    EXPECT_EQ(minutes, static_cast<uint32_t>(standard));
    EXPECT_EQ(toll, fee);
    EXPECT_EQ(stored.GetPointCount(), kSampleRequestPoints);
    // The link list rebuilt from the selected route holds every single link of the stored one.
    std::vector<NC_RouteLink> items;
    EXPECT_EQ(impl_->ExpandRouteLinks(&items), stored.GetLinkCount());
  }

  // Route planning's own run of the request the facade sent finds the same route.
  PATH_SearchRequest request;
  std::memcpy(&request, &impl_->GetRequest(), sizeof request);
  PATH_SearchResult again;
  std::memset(&again, 0, sizeof again);
  ASSERT_EQ(impl_->GetCtrl()->Execute(&request, 0, &again), 0);
  ASSERT_EQ(again.GetRouteCount(), 1);
  ASSERT_EQ(impl_->GetCtrl()->CommitRoute(0), 0);
  {
    PDM_RouteAccessor stored;
    ASSERT_EQ(stored.Attach(0), 1);
    uint32_t metres = 0;
    ASSERT_EQ(stored.GetDistance(&metres), 0);
    EXPECT_EQ(metres, distance);
  }

  // The shape of route 0 runs on the sample's roads, from near the start to near the destination,
  // run by run.
  const uint16_t points = NC_RouteFacade::BuildRouteShape(0);
  ASSERT_GE(points, 2);
  const std::vector<KWW_MapLink> roads = KWW_MapLinks(SampleMap());
  int32_t lastSection = 0;
  for (uint16_t j = 0; j < points; ++j) {
    SCOPED_TRACE(j);
    GEO_Pair p{};
    ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&p, 0, j));
    EXPECT_LT(ToNearestRoad(p, roads), 3.0);
    const int32_t section = NC_RouteFacade::GetShapeSection(0, j);
    EXPECT_GE(section, lastSection) << "the runs follow each other";
    lastSection = section;
  }
  EXPECT_GT(lastSection, 0);
  GEO_Pair first{}, last{};
  ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&first, 0, 0));
  ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&last, 0, points - 1u));
  uint32_t toStart = 0, toEnd = 0;
  GEO_Distance(first, SampleRequestPoints()[0], &toStart);
  GEO_Distance(last, SampleRequestPoints()[kSampleRequestPoints - 1], &toEnd);
  EXPECT_LT(toStart, 30u);
  EXPECT_LT(toEnd, 30u);
}

// The key a request point's candidate names a link by: the link id's first number.
uint32_t LinkKey(PDM_RouteAccessor* route, uint16_t k) {
  uint8_t id[6] = {};
  route->GetLinkId(k, id);
  return PATH_LinkRefFirst(id) & 0x3FFFFFFFu;
}

struct StoredRoute {
  uint32_t metres = 0;
  uint16_t links = 0;
  uint32_t firstKey = 0, lastKey = 0;
};

StoredRoute ReadStoredRoute() {
  StoredRoute r;
  PDM_RouteAccessor stored;
  if (stored.Attach(0) != 1) return r;
  stored.GetDistance(&r.metres);
  r.links = stored.GetLinkCount();
  if (r.links != 0) {
    r.firstKey = LinkKey(&stored, 0);
    r.lastKey = LinkKey(&stored, static_cast<uint16_t>(r.links - 1));
  }
  return r;
}

TEST_F(FacadeSampleSearch, RequestPointsOfTheRouteObjectFindTheSameRouteAgain) {
  FillRequest();
  ASSERT_TRUE(NC_RouteFacade::Search());
  const StoredRoute first = ReadStoredRoute();
  ASSERT_GT(first.links, 1);
  const PATH_SearchRequest sent = impl_->GetRequest();
  ASSERT_EQ(sent.GetPointCount(), kSampleRequestPoints);

  // The destination list a screen keeps for that route (the departure stands for the start, the
  // vehicle's own position is not a request point): the facade's request entries, the departure
  // and the destination naming the real links the route starts and ends on, each point at its
  // position on the map.
  UIC_PT_RouteBase route(0);
  UIC_PT_DestListBase* list = route.CreateDestList();
  ASSERT_NE(list, nullptr);
  struct Point {
    uint32_t listKind, pointKind, candidateLink;
  } const points[kSampleRequestPoints] = {{UIC_PT_KIND_DEPARTURE, 1, first.firstKey},
                                          {UIC_PT_KIND_VIA_LAST, 3, 0},
                                          {UIC_PT_KIND_VIA_LAST, 3, 0},
                                          {UIC_PT_KIND_DESTINATION, 2, first.lastKey}};
  {
    // The vehicle's position, at the departure point.
    UIC_PT_PathPoint p;
    p.SetPosition(SampleRequestPoints()[0]);
    p.SetEntry(sent.points[0]);
    ASSERT_EQ(list->AddPoint(UIC_PT_KIND_START, p), UIC_PT_OK);
  }
  // As a screen sets them: the departure and the destination, then the via points in route order,
  // each inserted before the destination.
  for (uint16_t i : {0, 3, 1, 2}) {
    UIC_PT_PathPoint p;
    p.SetKind(points[i].pointKind);
    p.SetPosition(SampleRequestPoints()[i]);
    p.SetEntry(sent.points[i]);
    p.SetCandidateLink(points[i].candidateLink);
    ASSERT_EQ(list->AddPoint(points[i].listKind, p), UIC_PT_OK);
  }
  for (uint32_t i = 0; i < list->GetCount(UIC_PT_COUNT_ALL); ++i) list->SetStateAt(i, UIC_PT_STATE_ACTIVE);
  list->SetStateByKind(UIC_PT_KIND_DEPARTURE, UIC_PT_STATE_ACTIVE);
  PATH_RequestPoint entries[PATH_MAX_ROUTE_POINTS];
  ASSERT_EQ(route.BuildRequestPoints(entries), UIC_PT_OK);
  ASSERT_EQ(route.GetRequestPointCount(), kSampleRequestPoints);
  for (uint16_t i = 0; i < kSampleRequestPoints; ++i) {
    EXPECT_EQ(entries[i].GetCoordinate().longitude, SampleRequestPoints()[i].longitude) << "point " << i;
    EXPECT_EQ(entries[i].GetCoordinate().latitude, SampleRequestPoints()[i].latitude) << "point " << i;
  }
  EXPECT_EQ(entries[0].positions[0].GetEntryId(), first.firstKey);
  EXPECT_EQ(entries[3].positions[0].GetEntryId(), first.lastKey);

  // The second search: the facade's own request with the route object's entries in place of its
  // points, run by the facade's route control; it finds the same route.
  PATH_SearchRequest again = sent;
  for (uint16_t i = 0; i < kSampleRequestPoints; ++i) again.points[i] = entries[i];
  PATH_SearchResult result;
  std::memset(&result, 0, sizeof result);
  ASSERT_EQ(impl_->GetCtrl()->Execute(&again, 0, &result), 0);
  ASSERT_EQ(result.GetRouteCount(), 1);
  ASSERT_EQ(impl_->GetCtrl()->CommitRoute(0), 0);
  const StoredRoute second = ReadStoredRoute();
  EXPECT_EQ(second.metres, first.metres);
  EXPECT_EQ(second.links, first.links);
  EXPECT_EQ(second.firstKey, first.firstKey);
  EXPECT_EQ(second.lastKey, first.lastKey);

  // The named link is what the search starts from: a departure naming the link the route ends on
  // gives a route that starts there, not on the departure's own link.
  PATH_SearchRequest wrong = again;
  for (uint32_t c = 0; c < wrong.points[0].GetPositionCount() && c < PATH_POINT_POSITIONS; ++c)
    wrong.points[0].positions[c].SetEntryId(first.lastKey);
  std::memset(&result, 0, sizeof result);
  ASSERT_EQ(impl_->GetCtrl()->Execute(&wrong, 0, &result), 0);
  ASSERT_EQ(result.GetRouteCount(), 1);
  ASSERT_EQ(impl_->GetCtrl()->CommitRoute(0), 0);
  EXPECT_NE(ReadStoredRoute().firstKey, first.firstKey);
}

}  // namespace

namespace {

// Requests between two road nodes of the sample under the shortest condition, searched as the route
// confirmation sends them: the drawn shape begins and ends at the nodes (5 m: a node is on its road)
// and is as long as the stored distance (0.5 % and a metre a link). Each row failed before its mend:
// the first began 11 m back along the road before the start (its short first link thinned to one
// point, which the trim could not cut); the second was drawn twice over the first piece of links cut
// at a sub-block edge and never over the second (4,087 m stored, 4,321 m drawn).
TEST_F(FacadeSampleSearch, TheDrawnRouteRunsFromEndToEndAndMeasuresItsStoredDistance) {
  auto at = [](double lon, double lat) {
    return GEO_Pair{static_cast<int32_t>(std::lround(lon * kMapUnitsPerDegree)),
                    static_cast<int32_t>(std::lround(lat * kMapUnitsPerDegree))};
  };
  struct Case {
    GEO_Pair from, to;
  } const cases[] = {
      {at(139.6361762, 35.6123676), at(139.6855273, 35.6203689)},
      {at(139.6996354, 35.6313010), at(139.6890310, 35.6131532)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from.longitude) + "," + std::to_string(c.from.latitude));
    NC_RouteFacade::ResetRequest();
    NC_RouteFacade::AddPoint(&c.from, 0);
    NC_RouteFacade::AddPoint(&c.to, 0);
    NC_RouteFacade::SetSearchFlags(1);
    NC_RouteFacade::SetPointFlags(0x0001);
    ASSERT_TRUE(NC_RouteFacade::Search());
    const uint16_t n = NC_RouteFacade::BuildRouteShape(0);
    ASSERT_GE(n, 2);
    std::vector<GEO_Pair> shape(n);
    for (uint16_t j = 0; j < n; ++j) ASSERT_TRUE(NC_RouteFacade::GetShapePoint(&shape[j], 0, j));
    uint32_t toStart = 0, toEnd = 0;
    GEO_Distance(shape.front(), c.from, &toStart);
    GEO_Distance(shape.back(), c.to, &toEnd);
    EXPECT_LE(toStart, 5u);
    EXPECT_LE(toEnd, 5u);
    double drawn = 0;
    for (uint16_t j = 1; j < n; ++j) drawn += MapPoint_DistanceMetres({shape[j - 1].longitude, shape[j - 1].latitude},
                                                                      {shape[j].longitude, shape[j].latitude});
    EXPECT_NEAR(NC_RouteFacade::GetRouteDistance(0), drawn, 0.005 * drawn + NC_RouteFacade::GetRouteLinkCount(0));

    // The shape was drawn from the links the link list rebuild had looked up; drawn again with every
    // link looked up afresh (the build adds to what is drawn), it must be the same point for point.
    const std::vector<GEO_Pair> drawnOnce = impl_->GetShapePoints();
    const std::vector<NC_ShapeSection> sectionsOnce = impl_->GetSectionStarts();
    impl_->BuildShape(0);
    const std::vector<GEO_Pair>& twice = impl_->GetShapePoints();
    const std::vector<NC_ShapeSection>& sectionsTwice = impl_->GetSectionStarts();
    ASSERT_EQ(twice.size(), 2 * drawnOnce.size());
    ASSERT_EQ(sectionsTwice.size(), 2 * sectionsOnce.size());
    for (size_t j = 0; j < drawnOnce.size(); ++j) {
      ASSERT_EQ(twice[drawnOnce.size() + j].longitude, drawnOnce[j].longitude) << "point " << j;
      ASSERT_EQ(twice[drawnOnce.size() + j].latitude, drawnOnce[j].latitude) << "point " << j;
    }
    for (size_t k = 0; k < sectionsOnce.size(); ++k)
      ASSERT_EQ(sectionsTwice[sectionsOnce.size() + k].points, sectionsOnce[k].points + drawnOnce.size())
          << "run " << k;
  }
}

// A re-route takes the destination from the stored route; asked for again from its stored
// position, it must be stored at that position again: re-route after re-route the destination stays
// where the first search put it (it moved back a parcel unit with each one).
TEST_F(FacadeSampleSearch, AReroutedRouteEndsWhereTheStoredRouteEnded) {
  auto at = [](double lon, double lat) {
    return GEO_Pair{static_cast<int32_t>(std::lround(lon * kMapUnitsPerDegree)),
                    static_cast<int32_t>(std::lround(lat * kMapUnitsPerDegree))};
  };
  auto destination = [](PDM_RoutePointInfo* out) {
    PDM_RouteAccessor stored;
    if (stored.Attach(-1) != 1 || stored.GetPointCount() < 2) return false;
    return stored.GetRoutePoint(static_cast<uint16_t>(stored.GetPointCount() - 1), out) == 0;
  };
  // A destination on a street whose stored position's corner reads back one unit lower (the map
  // screen's sample drive ends there); not every position does.
  const GEO_Pair to{128738388, 32822487};
  const GEO_Pair starts[] = {at(139.6996354, 35.6313010), at(139.6855273, 35.6203689),
                             at(139.6361762, 35.6123676), at(139.6855273, 35.6203689)};
  PDM_RoutePointInfo first{};
  for (size_t k = 0; k < std::size(starts); ++k) {
    SCOPED_TRACE("search " + std::to_string(k));
    NC_RouteFacade::ResetRequest();
    NC_RouteFacade::AddPoint(&starts[k], 0);
    NC_RouteFacade::AddPoint(&to, 0);
    NC_RouteFacade::SetSearchFlags(k == 0 ? 1u : (1u | PATH_START_SPECIFY_MASK | PATH_REROUTE_MASK));
    NC_RouteFacade::SetPointFlags(0x0001);
    ASSERT_TRUE(NC_RouteFacade::Search());
    PDM_RoutePointInfo end{};
    ASSERT_TRUE(destination(&end));
    if (k == 0) {
      first = end;
      continue;
    }
    EXPECT_EQ(std::memcmp(end.parcelCode, first.parcelCode, sizeof end.parcelCode), 0);
    EXPECT_EQ(KWI_XOf(end.position), KWI_XOf(first.position));
    EXPECT_EQ(KWI_YOf(end.position), KWI_YOf(first.position));
    EXPECT_EQ(end.lengthA, first.lengthA);
    EXPECT_EQ(end.lengthB, first.lengthB);
  }
}

}  // namespace

namespace {

// Every file of the device folder with its bytes: what a refused request must leave as it was.
std::map<std::string, std::string> DeviceFiles(const TempDeviceRoot& device) {
  std::map<std::string, std::string> files;
  const std::filesystem::path root = device.HostPath("");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files[std::filesystem::relative(entry.path(), root).string()] =
        std::string(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

bool SameRoute(const StoredRoute& a, const StoredRoute& b) {
  return a.metres == b.metres && a.links == b.links && a.firstKey == b.firstKey && a.lastKey == b.lastKey;
}

// Requests the screens can send that cannot give the route asked for as it stands, each searched
// through the facade after a good route was stored and a route setting file written. A refusal gives
// route planning's code for it and offers no route, and the stored route and every file of the device
// stay as they were. A point repeated next to itself gives an empty section, which the route keeps:
// the route is the one without the repeated point. A departure merely far off, or beyond what the
// date arithmetic counts, gives the route a departure of today gives, since the departure does not
// change a search's times.
TEST_F(FacadeSampleSearch, BadRequestsGetTheirCodeAndLeaveTheStoredRouteAndFilesAlone) {
  const GEO_Pair* p = SampleRequestPoints();
  // South-east of the harbour, kilometres out to sea: no road anywhere near.
  const GEO_Pair sea = SampleAt(139.7400, 35.6050);
  // West of the map's area, where the map data set has no parcel.
  const GEO_Pair outside = SampleAt(139.5000, 35.6200);
  for (const GEO_Pair& point : {sea, outside}) {
    uint32_t metres = 0;
    EXPECT_FALSE(NC_RouteFacade::DistanceToRoad(&metres, &point));
    EXPECT_FALSE(NC_RouteFacade::DistanceToRoad2(&metres, &point));
  }
  struct Date {
    uint16_t year, month, day;
  };
  const Date today{2026, 6, 15};
  using Points = std::vector<GEO_Pair>;
  struct Row {
    const char* what;
    Points points;
    Date departure;
    int32_t code;
    Points sameRouteAs;  // for a route found: the request whose route it is
  } const rows[] = {
      {"a destination at sea", {p[0], sea}, today, PATH_ERR_NO_POINT_LINK, {}},
      {"a start at sea", {sea, p[3]}, today, PATH_ERR_NO_POINT_LINK, {}},
      {"a destination outside the map", {p[0], outside}, today, PATH_ERR_NO_POINT_LINK, {}},
      {"a via point outside the map", {p[0], outside, p[3]}, today, PATH_ERR_NO_POINT_LINK, {}},
      {"the start as the destination", {p[0], p[0]}, today, PATH_ERR_MERGE_EMPTY, {}},
      {"a sixth via point",
       {p[0], p[1], p[2], p[1], p[2], p[1], p[2], p[3]},
       today,
       PATH_ERR_POINTS_TOO_MANY,
       {}},
      {"a via point at the destination", {p[0], p[1], p[3], p[3]}, today, 0, {p[0], p[1], p[3]}},
      {"two equal via points", {p[0], p[1], p[1], p[3]}, today, 0, {p[0], p[1], p[3]}},
      {"a departure decades ago", {p[0], p[3]}, {2001, 3, 4}, 0, {p[0], p[3]}},
      {"a departure decades ahead", {p[0], p[3]}, {2099, 12, 31}, 0, {p[0], p[3]}},
      {"a departure before the dates counted", {p[0], p[3]}, {1999, 12, 31}, 0, {p[0], p[3]}},
      {"a departure after the dates counted", {p[0], p[3]}, {2200, 1, 1}, 0, {p[0], p[3]}},
      {"a departure beyond four digits", {p[0], p[3]}, {65535, 12, 31}, 0, {p[0], p[3]}},
  };

  auto search = [](const Points& points, const Date& d) {
    RC_FillRequest(points.data(), points.size(), 0, 0x0001);
    NC_RouteFacade::SetDepartureTime(d.year, d.month, d.day, 10, 0, 0);
    return NC_RouteFacade::Search();
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    StoredRoute expected;
    if (row.code == 0) {
      ASSERT_TRUE(search(row.sameRouteAs, today));
      expected = ReadStoredRoute();
    }
    // A good route stored first, with its route setting file.
    FillRequest();
    ASSERT_TRUE(NC_RouteFacade::Search());
    const StoredRoute stored = ReadStoredRoute();
    device_.Write("My Flash Disk/RouteSetting.dat",
                  "1,2,0,a\r\n3,4,0,b\r\n\r\n\r\n\r\n\r\n\r\n\r\n0,0,0,0\r\n");
    const std::map<std::string, std::string> files = DeviceFiles(device_);

    const bool found = search(row.points, row.departure);
    EXPECT_EQ(impl_->GetLastCode(), row.code) << std::hex << impl_->GetLastCode();
    if (row.code == 0) {
      ASSERT_TRUE(found);
      EXPECT_EQ(NC_RouteFacade::GetRouteCount(), 1);
      const StoredRoute got = ReadStoredRoute();
      EXPECT_EQ(got.metres, expected.metres);
      EXPECT_EQ(got.firstKey, expected.firstKey);
      EXPECT_EQ(got.lastKey, expected.lastKey);
      PDM_RouteAccessor route;
      ASSERT_EQ(route.Attach(0), 1);
      EXPECT_EQ(route.GetPointCount(), row.points.size()) << "every point asked for is a route point";
      continue;
    }
    EXPECT_FALSE(found);
    EXPECT_EQ(NC_RouteFacade::GetRouteCount(), 0);
    EXPECT_EQ(NC_RouteFacade::GetRouteDistance(0), 0u);
    EXPECT_EQ(NC_RouteFacade::BuildRouteShape(0), 0);
    EXPECT_TRUE(SameRoute(ReadStoredRoute(), stored));
    EXPECT_TRUE(DeviceFiles(device_) == files);
  }
}

}  // namespace
