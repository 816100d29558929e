// The links leaving the node at the far end of a link: ring order, orientation away from the node,
// the request link found again, the 16-item bound, shape capacity and a reference naming no point.
#include "routeplan/rt_next_links.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_parcel.h"
#include "link_item_at.h"
#include "parcel_fixture.h"

namespace {

class NextLinksTest : public ParcelFixture {
 protected:
  // The item of link k of the record at (block, record) of the middle parcel, travelled k -> k+1.
  RT_LinkItem Request(uint32_t block, uint32_t record, uint16_t k, int16_t x, int16_t y) {
    return LinkItemAt(Code(1, 1), block, record, k, KWI_PackXY(x, y));
  }
  static uint32_t Start(const RT_LinkItem& i) { return rtItemStartPoint(i); }
  static uint32_t End(const RT_LinkItem& i) { return rtItemEndPoint(i); }

  bool LoadMiddle(std::vector<PF_Link> links) {
    PF_Grid g;
    PF_Record mid;
    mid.blocks = {PF_Block{false, 0x7, std::move(links)}};
    g.parcels[{1, 1}].record = mid;
    return Load(g);
  }
};

TEST_F(NextLinksTest, APlainCrossingGivesFourItemsInRingOrder) {
  // Road A (ids 100, 101) west to east, road B (200, 201) south to north, crossing at their middle
  // points, whose ring entries name each other.
  PF_Link a = PF_Road(100, {{1000, 2000}, {2000, 2000}, {3000, 2000}});
  PF_Link b = PF_Road(200, {{2000, 1000}, {2000, 2000}, {2000, 3000}});
  a.points[1].ring = rtMakePosition(0, 1, 1);
  b.points[1].ring = rtMakePosition(0, 0, 1);
  ASSERT_TRUE(LoadMiddle({a, b}));
  RT_LinkItem request = Request(0, 0, 0, 1000, 2000);
  ASSERT_EQ(request.head.linkId, 100u);
  RT_LinkItem items[RT_NEXT_LINKS_MAX];
  RT_ShapeOutput descriptors[RT_NEXT_LINKS_MAX];
  RT_ShapePoint buffer[64];
  uint16_t count = 0;
  ASSERT_EQ(rtGetNextLinkAndShape(request.head, Start(request), End(request), items, descriptors, buffer,
                                  sizeof buffer, &count),
            0u);
  ASSERT_EQ(count, 4);
  struct {
    uint32_t id;
    uint8_t direction, ringOrder, closed;
  } expect[] = {{201, 0, 1, 0}, {200, 1, 1, 0}, {101, 0, 0, 0}, {100, 1, 0, 1}};
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(items[n].head.linkId, expect[n].id) << n;
    EXPECT_EQ(items[n].head.direction, expect[n].direction) << n;
    EXPECT_EQ(items[n].ringOrder, expect[n].ringOrder) << n;
    EXPECT_EQ(items[n].ringClosed, expect[n].closed) << n;
    EXPECT_EQ(items[n].head.parcel, Code(1, 1));
  }
  // Each item's points follow the previous item's in the buffer, in travel order away from the node.
  EXPECT_EQ(descriptors[0].points, buffer);
  for (int n = 1; n < 4; ++n) EXPECT_EQ(descriptors[n].points, descriptors[n - 1].points + descriptors[n - 1].count);
  ASSERT_EQ(descriptors[1].count, 2);  // road B from (2000, 1000) to the node
  EXPECT_EQ(descriptors[1].points[0].x, 2000);
  EXPECT_EQ(descriptors[1].points[0].y + descriptors[1].points[1].y, 3000);

  // No room for shapes: no descriptor is touched.
  RT_ShapeOutput untouched[RT_NEXT_LINKS_MAX];
  for (auto& d : untouched) d.count = 0x5555;
  ASSERT_EQ(rtGetNextLinkAndShape(request.head, Start(request), End(request), items, untouched, buffer, 0, &count), 0u);
  EXPECT_EQ(count, 4);
  for (const auto& d : untouched) EXPECT_EQ(d.count, 0x5555);
  // Room for the first link and a little more: the second ends the call, the count stays 0.
  ASSERT_EQ(rtGetNextLinkAndShape(request.head, Start(request), End(request), items, descriptors, buffer,
                                  (descriptors[0].count + 1) * sizeof(RT_ShapePoint), &count),
            RT_ERR_SHAPE_BUFFER);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(items[0].head.linkId, 201u);
}

TEST_F(NextLinksTest, MoreThanSixteenLinkEndsGiveSixteenItems) {
  // Nine roads end at one node (first points, ring round them, never back to the request link's
  // own end entry): eighteen would be too many.
  std::vector<PF_Link> roads;
  PF_Link request = PF_Road(1, {{1000, 2000}, {2000, 2000}});
  request.points[1].ring = rtMakePosition(0, 1, 0);
  roads.push_back(request);
  for (uint32_t r = 1; r <= 17; ++r) {
    PF_Link l = PF_Road(100 * r, {{2000, 2000}, {static_cast<int16_t>(2000 + 10 * r), 3000}});
    l.points[0].ring = rtMakePosition(0, r == 17 ? 1 : r + 1, 0);
    roads.push_back(l);
  }
  ASSERT_TRUE(LoadMiddle(roads));
  RT_LinkItem req = Request(0, 0, 0, 1000, 2000);
  RT_LinkItem items[RT_NEXT_LINKS_MAX];
  uint16_t count = 0;
  ASSERT_EQ(rtGetNextLinkAndShape(req.head, Start(req), End(req), items, nullptr, nullptr, 0, &count), 0u);
  EXPECT_EQ(count, 16);
  for (int n = 0; n < 16; ++n) {
    EXPECT_EQ(items[n].ringClosed, 0) << n;
    EXPECT_EQ(items[n].ringOrder, n + 1) << n;
    EXPECT_EQ(items[n].head.linkId, 100u * (n + 1)) << n;
  }
}

TEST_F(NextLinksTest, AWrongLinkInADividedNeighbourIsRetriedOffTheSubParcelCorner) {
  // Road R ends on the middle parcel's east edge at y 2048, the corner of the divided east
  // neighbour's two western sub-parcels. The crossing lands in the upper one (y 2048 is its first
  // row), whose link at the ring position starts elsewhere; the walk tries again one unit lower and
  // finds road S, which starts at R's end mirrored, in the lower one.
  //
  //   (2,1) row 1 | D (0,3000)-(1000,3000)
  //   ------------+------------------------   y 2048
  //   (1,1)  R -> | S (0,2048)-(1000,2048)    row 0
  PF_Link r = PF_Road(100, {{3000, 2048}, {4096, 2048}});
  r.points[1].boundary = true;
  r.points[1].side = 2;  // east
  r.points[1].ring = rtMakePosition(0, 0, 0);
  PF_Link s = PF_Road(300, {{0, 2048}, {1000, 2048}});
  s.points[0].boundary = true;
  s.points[0].side = 6;  // west
  s.points[0].ring = rtMakePosition(0, 0, 1);
  PF_Link d = PF_Road(400, {{0, 3000}, {1000, 3000}});
  PF_Link away = PF_Road(500, {{3000, 1000}, {3500, 1000}});
  PF_Grid g;
  g.parcels[{1, 1}].record.blocks = {PF_Block{false, 0x7, {r}}};
  PF_Parcel divided;
  divided.subParcels.resize(4);
  for (PF_Record& sub : divided.subParcels) sub.blocks = {PF_Block{false, 0x7, {away}}};
  divided.subParcels[0].blocks = {PF_Block{false, 0x7, {s}}};  // row 0, column 0
  divided.subParcels[2].blocks = {PF_Block{false, 0x7, {d}}};  // row 1, column 0
  g.parcels[{2, 1}] = divided;
  ASSERT_TRUE(Load(g));
  RT_LinkItem req = Request(0, 0, 0, 3000, 2048);
  server_->requests.clear();
  RT_LinkItem items[RT_NEXT_LINKS_MAX];
  uint16_t count = 0;
  ASSERT_EQ(rtGetNextLinkAndShape(req.head, Start(req), End(req), items, nullptr, nullptr, 0, &count), 0u);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(items[0].head.linkId, 300u);
  EXPECT_EQ(items[0].head.direction, 0);
  EXPECT_EQ(items[0].head.parcel, Code(2, 1));
  EXPECT_EQ(items[0].head.selector, 0x4000);
  EXPECT_EQ(items[0].ringOrder, 1);
  EXPECT_EQ(items[1].head.linkId, 100u);  // back across the edge: the request link, reversed
  EXPECT_EQ(items[1].head.direction, 1);
  EXPECT_EQ(items[1].ringClosed, 1);
  // The upper sub-parcel was read first, then the lower one.
  std::vector<std::pair<int32_t, int32_t>> subReads;
  for (const PF_ParcelServer::Request& q : server_->requests)
    if (q.kind == PF_ParcelServer::Request::kRead && q.parcel == Code(2, 1)) subReads.push_back({q.a, q.b});
  ASSERT_GE(subReads.size(), 2u);
  EXPECT_EQ(subReads[0], std::make_pair(0, 1));
  EXPECT_EQ(subReads[1], std::make_pair(0, 0));
}

TEST_F(NextLinksTest, AnEndEntryNamingNoPointEndsTheWalk) {
  ASSERT_TRUE(LoadMiddle({PF_Road(1, {{1000, 2000}, {2000, 2000}})}));  // ring 0x1FF: none
  RT_LinkItem req = Request(0, 0, 0, 1000, 2000);
  req.head.end.ref |= 0x1FF;
  RT_LinkItem items[RT_NEXT_LINKS_MAX];
  uint16_t count = 7;
  EXPECT_EQ(rtGetNextLinkAndShape(req.head, Start(req), End(req), items, nullptr, nullptr, 0, &count),
            RT_ERR_NO_POINT);
  EXPECT_EQ(count, 0);
}

}  // namespace
