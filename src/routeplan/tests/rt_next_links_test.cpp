// The links leaving the node at the far end of a link: ring order, orientation away from the node,
// the request link found again, the 16-item bound, shape capacity and a reference naming no point.
#include "routeplan/rt_next_links.h"

#include <gtest/gtest.h>

#include <vector>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_parcel.h"
#include "parcel_fixture.h"

namespace {

class NextLinksTest : public ParcelFixture {
 protected:
  // The item of link k of the record at (block, record) of the middle parcel, travelled k -> k+1.
  RT_LinkItem Request(uint32_t block, uint32_t record, uint16_t k, int16_t x, int16_t y) {
    KWI_ParcelAccessor a;
    KWI_BlockView slot;
    RT_ConnectResult c;
    c.recordSlot = &slot;
    RT_LinkRef ref;
    ref.ref = rtMakePosition(block, record, k);
    ref.target.parcel = Code(1, 1);
    ref.target.point = KWI_PackXY(x, y);
    uint16_t boundary = 0;
    RT_LinkItem item;
    EXPECT_EQ(rtResolveLinkRef(&a, ref, &c, &boundary), 0u);
    EXPECT_EQ(rtMakeLinkItem(slot, c, 0, &item, nullptr, nullptr), 0u);
    item.head.parcel = c.parcel;
    item.head.selector = c.selector;
    return item;
  }
  static uint32_t Start(const RT_LinkItem& i) { return KWI_PackXY(i.shape[RT_SHAPE_START_X], i.shape[RT_SHAPE_START_Y]); }
  static uint32_t End(const RT_LinkItem& i) { return KWI_PackXY(i.shape[RT_SHAPE_END_X], i.shape[RT_SHAPE_END_Y]); }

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
