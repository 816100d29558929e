// The position part of a guide item over a rebuilt route: the approach heading 100 m back along the
// route, its limits, the interpolation on a link's shape and the highway flag.
#include <gtest/gtest.h>

#include <cstdlib>

#include "guidance/gud_item_point.h"
#include "guidance/gud_link.h"
#include "guidance/gud_work_memory.h"
#include "guidance/tests/support/route_fixture.h"
#include "routeplan/rt_link_utils.h"

namespace {

// 20 m per character. a-b runs north 100 m, then east b-c 40 m, c-d 40 m, d-e 100 m; f-g-h is a
// second road of 60 m links east, stored from h towards f.
const char kMap[] = R"(
origin 139.0330 35.0215
spacing 20
grid
.....f..g..h
b.c.d....e
.
.
.
.
a
end
road general : a b c d e
road general : h g f
)";

class PointItemTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kMap));
  }
  // Guide-info entry `number` at the end of ring record `ringIndex`.
  GUD_GuideInfoEntry* Entry(uint16_t number, uint16_t ringIndex, int16_t heading) {
    GUD_GuideInfoEntry* e = GUD_WorkMemory::GuideInfoEntry(number);
    *e = {};
    e->sequence = number;
    e->ringIndex = ringIndex;
    e->incomingAngle = heading;
    const RT_LinkItem& link = GUD_WorkMemory::RouteRingRecord(ringIndex)->item;
    e->parcel = link.head.parcel;
    e->position = link.head.direction == 0 ? rtItemEndPoint(link) : rtItemStartPoint(link);
    return e;
  }
  uint16_t Bearing(const std::string& from, const std::string& to) {
    uint32_t metres = 0;
    uint16_t bearing = 0;
    GEO_DistanceAndBearingExact(NodePosition(from), NodePosition(to), &metres, &bearing);
    return bearing;
  }
};

int Diff(uint16_t a, uint16_t b) { return std::abs(static_cast<int16_t>(static_cast<uint16_t>(a - b))); }

TEST_F(PointItemTest, TheHeadingIsTakenFromTheRouteHundredMetresBack) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e"}));
  ASSERT_TRUE(FillRing());
  GUD_GP_PointItem item;
  // Guide point at e (ring record 3, d-e of 100 m): the point 100 m back is d, straight east.
  GUD_GuideInfoEntry* e = Entry(1, 3, 1234);
  Entry(0, 0, 0);  // the previous guide point at b: the walk may use c-d and d-e
  item.SetSource(e);
  GUD_GP_PointRecord record;
  ASSERT_EQ(item.MakePoint(&record), 1);
  EXPECT_LE(Diff(record.heading, Bearing("d", "e")), 40);
  EXPECT_EQ(static_cast<uint16_t>(e->incomingAngle), record.heading);  // written back
  EXPECT_EQ(record.nextRingIndex, 4u);
  EXPECT_EQ(record.highway, 0u);

  // Guide point at d: 80 m of c-d and b-c, then the walk stops at the link after the previous guide
  // point (b-c), so the heading is b to d, east; with guide number 0 it goes on into a-b, 20 m south of
  // b, and the heading turns towards the north.
  Entry(4, 0, 0);
  GUD_GuideInfoEntry* atD = Entry(5, 2, 1234);
  uint16_t heading = 0;
  item.ApproachHeading(atD->sequence, &heading);
  EXPECT_LE(Diff(heading, Bearing("b", "d")), 40);
  GUD_GuideInfoEntry* first = Entry(0, 2, 1234);
  item.ApproachHeading(first->sequence, &heading);
  EXPECT_GT(Diff(heading, Bearing("b", "d")), 300);

  // Ring record 0 shorter than 100 m keeps the default heading.
  ASSERT_TRUE(MakeRoute({"b", "c", "d"}));
  ASSERT_TRUE(FillRing());
  GUD_GuideInfoEntry* shortFirst = Entry(0, 0, 1234);
  item.ApproachHeading(shortFirst->sequence, &heading);
  EXPECT_EQ(heading, 1234);
}

TEST_F(PointItemTest, PointOnLinkInterpolatesFromTheGuidePointEndInEitherStoredDirection) {
  ASSERT_TRUE(MakeRoute({"f", "g", "h"}));  // against the stored order: direction 1
  ASSERT_TRUE(FillRing());
  ASSERT_TRUE(MakeRoute({"h", "g", "f"}));
  std::vector<GUD_LinkRecord> against = {*GUD_WorkMemory::RouteRingRecord(0), *GUD_WorkMemory::RouteRingRecord(1)};
  ASSERT_TRUE(FillRing());
  std::vector<GUD_LinkRecord> along = {*GUD_WorkMemory::RouteRingRecord(0), *GUD_WorkMemory::RouteRingRecord(1)};
  double scale[2];
  rtGetParcelScale(scale);
  GUD_GP_PointItem item;
  struct Row {
    const char* what;
    const GUD_LinkRecord* link;
    uint32_t after;
    int32_t answer;
  };
  const Row rows[] = {
      {"along, 40 m after: 60 m back from h towards g", &along[0], 40, 1},
      {"against, 40 m after: 60 m back from g towards f", &against[1], 40, 1},
      {"the whole 100 m do not fit a 60 m link", &along[0], 0, 0},
  };
  for (const Row& row : rows) {
    int16_t x = 0, y = 0;
    ASSERT_EQ(item.PointOnLink(*row.link, row.after, &x, &y), row.answer) << row.what;
    if (row.answer == 0) continue;
    const RT_LinkItem& l = row.link->item;
    // The guide-point end is where the link is left; the point lies 60 m back from it on the link.
    const uint32_t end = l.head.direction == 0 ? rtItemEndPoint(l) : rtItemStartPoint(l);
    const uint32_t begin = l.head.direction == 0 ? rtItemStartPoint(l) : rtItemEndPoint(l);
    const int32_t endX = static_cast<int16_t>(end & 0xFFFF), beginX = static_cast<int16_t>(begin & 0xFFFF);
    const int32_t step = static_cast<int32_t>(60 / scale[0]);
    EXPECT_NEAR(x, endX + (beginX < endX ? -step : step), 2) << row.what;
    EXPECT_EQ(y, static_cast<int16_t>(end >> 16)) << row.what;
  }
}

TEST_F(PointItemTest, TheHighwayFlagComesFromTheKindWordOrBothLinks) {
  ASSERT_TRUE(MakeRoute({"a", "b", "c", "d", "e"}));
  ASSERT_TRUE(FillRing());
  GUD_GP_PointItem item;
  Entry(2, 1, 0);
  struct Row {
    uint16_t kindWord;
    bool guideLink, nextLink;
    int32_t highway;
  };
  const Row rows[] = {{0x100, false, false, 1}, {0, true, true, 1}, {0, true, false, 0}, {0, false, true, 0}};
  for (const Row& row : rows) {
    GUD_WorkMemory::RouteRingRecord(1)->item.linkAttr = row.guideLink ? 0x100 : 0;
    GUD_WorkMemory::RouteRingRecord(2)->item.linkAttr = row.nextLink ? 0x100 : 0;
    EXPECT_EQ(item.IsHighwayPoint(2, row.kindWord), row.highway) << row.kindWord << row.guideLink << row.nextLink;
  }
}

}  // namespace
