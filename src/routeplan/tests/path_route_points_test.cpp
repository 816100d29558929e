// The route-point work area: its allocation from the work heap, the side-table selection of the
// search ends, their distances and their links, the accessors that answer without an area, and the
// engine option member's holiday query.
#include "routeplan/path_route_points.h"

#include <gtest/gtest.h>

#include "platform/path_work_layout.h"
#include "routeplan/path_control.h"
#include "routeplan/path_work_heap.h"

namespace {

class RoutePointArea : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
  }
  // The area was taken from the heap, so it has to be given back before the heap is closed.
  void TearDown() override {
    PATH_FreeRoutePointArea();
    heap_.Close();
  }
  PATH_HeapRef heap_;
};

TEST_F(RoutePointArea, ComesZeroedFromTheHeapAndGoesBack) {
  ASSERT_NE(PATH_CurrentRoutePointArea, nullptr);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(PATH_CurrentRoutePointArea);
  for (uint32_t i = 0; i < PATH_ROUTE_POINT_AREA_SIZE; ++i) ASSERT_EQ(bytes[i], 0) << i;
  PATH_FreeRoutePointArea();
  EXPECT_EQ(PATH_CurrentRoutePointArea, nullptr);
  // The heap has its room back: a second area fits where the first was.
  ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
  // The same address as before shows that the block was really returned; a leaked first area would
  // push the second one further on.
  EXPECT_EQ(reinterpret_cast<const uint8_t*>(PATH_CurrentRoutePointArea), bytes);
  PATH_HeapRef closed;
  // A failed allocation, whether from an unopened heap or from none, must leave the area in use as
  // it was, so the pointer is compared before and after.
  PATH_RoutePointArea* before = PATH_CurrentRoutePointArea;
  EXPECT_EQ(PATH_AllocRoutePointArea(&closed), PATH_ERR_WORK_HEAP);
  EXPECT_EQ(PATH_AllocRoutePointArea(nullptr), PATH_ERR_WORK_HEAP);
  EXPECT_EQ(PATH_CurrentRoutePointArea, before);
}

// Each point has one table, with side 0 from entry 0 and side 1 from entry 16. A side whose own
// count is 0 is served by another: side 1 by the total at entry 0, side 0 first by side 1's
// entries and then by the total.
TEST_F(RoutePointArea, SideTablesAndTheirFallbacks) {
  struct {
    const char* what;
    uint16_t total, side0, side1;  // search-end counts
    uint16_t side;
    uint16_t count;
    uint32_t base;  // table entry of the point that serves
  } cases[] = {
      {"side 1 with own ends", 5, 2, 3, 1, 3, 16},
      {"side 1 without: the total in side 0", 2, 2, 0, 1, 2, 0},
      {"side 0 with own ends", 5, 2, 3, 0, 2, 0},
      {"side 0 without: side 1's", 3, 0, 3, 0, 3, 16},
      {"never split: the total in side 0", 4, 0, 0, 0, 4, 0},
      {"any other side value is side 0", 3, 0, 3, 7, 3, 16},
  };
  for (auto c : cases) {
    PATH_RoutePointState* s = PATH_RoutePoint_GetRecord(2);
    // The counts sit one place further than the side they belong to: index 0 is the total, 1 is
    // side 0 and 2 is side 1.
    s->ends[0].count = c.total;
    s->ends[1].count = c.side0;
    s->ends[2].count = c.side1;
    // 0xEEEE is no valid count here, so a call that leaves the output alone is noticed.
    uint16_t count = 0xEEEE;
    PATH_SearchEnd* ends = nullptr;
    PATH_RoutePoint_GetCandLinks(c.side, 2, &count, &ends);
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(ends, &PATH_CurrentRoutePointArea->ends[2][c.base]) << c.what;
    PATH_EndDistance* distances = nullptr;
    count = 0xEEEE;
    // The distances must follow the same choice as the ends, since entry i of one table belongs to
    // entry i of the other.
    PATH_RoutePoint_SelectDistances(c.side, 2, &count, &distances);
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(distances, &PATH_CurrentRoutePointArea->distances[2][c.base]) << c.what;
    EXPECT_EQ(PATH_RoutePoint_GetEndDistances(c.side, 2), distances) << c.what;
  }
}

// The last row is where this rule parts from the one for search ends: with counts 3, 0, 3 side 0
// gets 3 links from entry 0, where the ends would be served from entry 16.
TEST_F(RoutePointArea, EndLinksOfSideZeroDoNotFallBackToSideOne) {
  struct {
    const char* what;
    uint16_t total, side0, side1;  // search-end link counts
    uint16_t side;
    uint16_t count;
    uint32_t base;
  } cases[] = {
      {"side 1 with own links", 5, 2, 3, 1, 3, 16},
      {"side 1 without", 2, 2, 0, 1, 2, 0},
      {"side 0 with own links", 5, 2, 3, 0, 2, 0},
      {"side 0 without: the total in side 0, not side 1's", 3, 0, 3, 0, 3, 0},
  };
  for (auto c : cases) {
    PATH_RoutePointState* s = PATH_RoutePoint_GetRecord(4);
    s->endLinkCounts[0] = c.total;
    s->endLinkCounts[1] = c.side0;
    s->endLinkCounts[2] = c.side1;
    uint16_t count = 0;
    PATH_SearchEndLink* links = nullptr;
    PATH_RoutePoint_GetEndLinks(c.side, 4, &count, &links);
    EXPECT_EQ(count, c.count) << c.what;
    EXPECT_EQ(links, &PATH_CurrentRoutePointArea->endLinks[4][c.base]) << c.what;
  }
  EXPECT_EQ(PATH_RoutePoint_GetCand48(1, 4), &PATH_CurrentRoutePointArea->endLinks[4][16]);
  // Point 6 has no counts set, yet side 1 still answers with entry 16: these accessors go by the
  // side alone and make no fallback.
  EXPECT_EQ(PATH_RoutePoint_SearchEndAt(1, 6), &PATH_CurrentRoutePointArea->ends[6][16]);
  EXPECT_EQ(PATH_RoutePoint_DistanceAt(0, 6), &PATH_CurrentRoutePointArea->distances[6][0]);
}

TEST_F(RoutePointArea, LinkSetMatchCoordinateAndEndFlags) {
  // With no links there is no match position either, and the answer is null; otherwise it is the
  // first link of the set, here the one with id 77.
  EXPECT_EQ(PATH_RoutePoint_LinkCount(3), 0);
  EXPECT_EQ(PATH_RoutePoint_GetMatchPos(3), nullptr);
  PATH_PointLinkSet* set = PATH_RoutePoint_GetRecord356(3);
  set->count = 2;
  set->links[0].linkId[1] = 77;
  EXPECT_EQ(PATH_RoutePoint_LinkCount(3), 2);
  ASSERT_NE(PATH_RoutePoint_GetMatchPos(3), nullptr);
  EXPECT_EQ(PATH_RoutePoint_GetMatchPos(3)->linkId[1], 77);

  PATH_RoutePoint_GetReqCands(3)[0].SetCoordinate(GEO_Pair{1000, 2000});
  PATH_RoutePoint_GetReqCands(3)[1].SetCoordinate(GEO_Pair{5, 6});
  PATH_RoutePoint_GetRecord(3)->reqCandCount = 2;
  GEO_Pair at{};
  // Of the two request candidates the first one supplies the coordinate of the point.
  PATH_RoutePoint_GetCoord(&at, 3);
  EXPECT_EQ(at.longitude, 1000);
  EXPECT_EQ(at.latitude, 2000);
  uint16_t count = 0;
  EXPECT_EQ(PATH_RoutePoint_GetReqCandList(3, &count), PATH_RoutePoint_GetReqCands(3));
  EXPECT_EQ(count, 2);

  // Clearing does not mean zero throughout: the flags become 0, but the candidate index and the
  // third word become 0xFFFF, because 0 is a usable index.
  PATH_RoutePoint_ClearEnds();
  for (uint32_t p = 0; p < PATH_MAX_ROUTE_POINTS; ++p) {
    const PATH_PointEndFlags* f = PATH_RoutePoint_GetEndFlags(p);
    EXPECT_EQ(f->flags, 0);
    EXPECT_EQ(f->candIndex, 0xFFFF);
    EXPECT_EQ(f->third, 0xFFFF);
  }
}

TEST(RoutePointAreaAbsent, AnswersWithoutAnArea) {
  // The tests before must have freed their area, or this one would not show the behaviour without
  // it.
  ASSERT_EQ(PATH_CurrentRoutePointArea, nullptr);
  PATH_RoutePoint_ClearEnds();  // nothing to clear, and no fault
  PATH_FreeRoutePointArea();
  // Point 7 and above answer before the area is looked at.
  EXPECT_EQ(PATH_RoutePoint_LinkCount(7), 0);
  EXPECT_EQ(PATH_RoutePoint_GetMatchPos(7), nullptr);
  EXPECT_EQ(PATH_RoutePoint_LinkCount(0xFFFF), 0);
}

TEST(EngineOptions, OptionsStayOffAndTheHolidayComesFromTheCalendar) {
  PATH_EngineOptions options;
  const uint8_t date[8] = {0x20, 0x26, 0x01, 0x01, 0x04, 0x09, 0x00, 0x00};
  EXPECT_EQ(options.IsHoliday(date), 0);  // no calendar loaded
  // The calendar is a plain function held outside the options object, so it takes effect on an
  // object that already exists. It looks at byte 2 for the month and byte 3 for the day.
  PATH_SetHolidayCalendar([](const uint8_t d[8]) -> uint16_t { return d[2] == 0x01 && d[3] == 0x01 ? 1 : 0; });
  EXPECT_EQ(options.IsHoliday(date), 1);
  const uint8_t workday[8] = {0x20, 0x26, 0x01, 0x05, 0x01, 0x09, 0x00, 0x00};
  EXPECT_EQ(options.IsHoliday(workday), 0);
  // Taken out again so that later tests start without a calendar, as this one did.
  PATH_SetHolidayCalendar(nullptr);
  EXPECT_EQ(options.CountA(), 0);
  EXPECT_EQ(options.CountB(), 0);
  EXPECT_EQ(options.Query(1), 0);
  options.Reset();
  EXPECT_EQ(options.SwitchA(), 0);
  EXPECT_EQ(options.Value(), 0u);
}

}  // namespace
