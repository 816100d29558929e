// Links at the nearest node: the pick by one-way class, the node scan, the ring walk (closing,
// ending, capped, across a parcel edge with one retry across a sub-parcel edge), the conversion,
// and the nearest-node finder over the parcel fixture.
#include <gtest/gtest.h>

#include "mapdata/kwi_accessors.h"
#include "parcel_fixture.h"
#include "platform/math_fixed.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/rt_node_links.h"

namespace {

// One side per record: its first point's run bits 13-14, its direction and side flag B.
struct SideDesc {
  uint16_t oneWay;  // 0, 0x2000, 0x4000, 0x6000
  uint16_t direction;
  bool sideB;
};

int Picked(const std::vector<SideDesc>& descs) {
  PF_Record r;
  PF_Block b;
  for (size_t i = 0; i < descs.size(); ++i) {
    PF_Link l = PF_Road(static_cast<uint32_t>(10 * i + 10), {{100, 100}, {200, 100}},
                        static_cast<uint16_t>(descs[i].sideB ? 0x0950 : 0x0850));
    l.points[0].runBits = static_cast<uint16_t>(descs[i].oneWay >> 10);
    b.links.push_back(l);
  }
  r.blocks = {b};
  std::vector<uint16_t> image = PF_ParcelImage(r, {});
  RT_LinkSide sides[16];
  for (size_t i = 0; i < descs.size(); ++i) {
    uint16_t n = 0;
    RT_LinkSide two[2];
    EXPECT_EQ(rtNodeSides_AtPoint(PF_View(image), 0, static_cast<uint16_t>(i), descs[i].direction, &n, two),
              0u);
    sides[i] = two[0];
  }
  RT_LinkSide out;
  if (!rtNodeSides_Pick(static_cast<uint16_t>(descs.size()), sides, &out)) return -1;
  return out.record;
}

TEST(RtNodeSides, PickByOneWayClass) {
  const uint16_t F = 0, B = 1;
  struct {
    const char* what;
    std::vector<SideDesc> sides;
    int picked;
  } cases[] = {
      {"one-way forward meets two-way: the one-way side", {{0, F, false}, {0x2000, F, false}}, 1},
      {"all class 0: side 0", {{0, F, false}, {0, B, false}, {0, F, false}}, 0},
      {"class 1 only (one-way against a backward side)", {{0, F, false}, {0x2000, B, false}}, 1},
      {"0x4000: class 1 forward, class 2 backward", {{0x4000, F, false}, {0x4000, B, false}}, 1},
      {"c2 > c1 > 0: the first class 1", {{0x2000, F, false}, {0x2000, B, false}, {0x2000, F, false}}, 1},
      {"c1 > c2 > 0: the first class 2", {{0x4000, F, false}, {0x4000, F, false}, {0x4000, B, false}}, 2},
      {"c1 = c2 = 1: the class 2 side", {{0x4000, F, false}, {0x2000, F, false}}, 1},
      {"c1 = c2 > 1: the lower index",
       {{0x2000, F, false}, {0x2000, B, false}, {0x4000, F, false}, {0x2000, B, false}},
       0},
      {"side B present: only those count", {{0x2000, B, false}, {0x2000, F, true}}, 1},
      {"closed both ways is class 3", {{0x6000, F, false}, {0x2000, B, false}}, 1},
      {"no sides", {}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(Picked(c.sides), c.picked) << c.what;
}

TEST(RtNodeSides, NodeScanAndParcelsNotScanned) {
  PF_Record r;
  PF_Link near = PF_Road(1, {{100, 100}, {200, 100}}, 0x0850);
  PF_Link nearer = PF_Road(2, {{140, 150}, {300, 150}}, 0x0840);  // side A: not admitted by mode 6
  PF_Link other = PF_Road(3, {{400, 400}, {160, 160}}, 0x0950);
  other.points[1].kind = 3;  // an invalid entry is no node
  r.blocks = {PF_Block{false, 0x7, {near, nearer, other}}};
  std::vector<uint16_t> image = PF_ParcelImage(r, {});
  RT_NodeResult n;
  ASSERT_EQ(rtNearLink_ScanNodes(0xFFFF0006u, KWI_PackXY(160, 150), PF_View(image), &n), 0u);
  EXPECT_EQ(n.record, 0);
  EXPECT_EQ(n.point, 1);
  EXPECT_EQ(n.node, KWI_PackXY(200, 100));
  EXPECT_EQ(n.distance, MATH_HypotInt(-40, 50));
  ASSERT_EQ(rtNearLink_ScanNodes(0xFFFF0007u, KWI_PackXY(160, 150), PF_View(image), &n), 0u);
  EXPECT_EQ(n.record, 1);
  EXPECT_EQ(n.sideA, 1);
  EXPECT_EQ(rtNearLink_ScanNodes(0x00000006u, KWI_PackXY(150, 150), PF_View(image), &n), RT_ERR_NO_NODE);

  PF_Record empty;
  std::vector<uint16_t> none = PF_ParcelImage(empty, {});
  EXPECT_EQ(rtNearLink_ScanNodes(0xFFFF0006u, 0, PF_View(none), &n), RT_ERR_NO_NODE);
  PF_Record many;
  many.blocks.assign(17, PF_Block{false, 0x7, {PF_Road(1, {{1, 1}, {2, 2}})}});
  std::vector<uint16_t> crowded = PF_ParcelImage(many, {});
  EXPECT_EQ(rtNearLink_ScanNodes(0xFFFF0006u, 0, PF_View(crowded), &n), RT_ERR_NOT_SCANNED);
}

class RtStepTest : public ParcelFixture {};

TEST_F(RtStepTest, StepParcelPointAndBounds) {
  // x = 0 going west is x = 4,096 in the west neighbour; x = 4,096 going east is 0.
  PF_Grid g;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) g.parcels[{column, row}].record.blocks = {};
  ASSERT_TRUE(Load(g));
  struct {
    uint32_t side;
    int16_t x, y;
    int column, row;
    int16_t ex, ey;
  } cases[] = {{6, 0, 100, 0, 1, 4096, 100}, {2, 4096, 100, 2, 1, 0, 100}, {0, 100, 4096, 1, 2, 100, 0},
               {4, 100, 0, 1, 0, 100, 4096}, {5, 0, 0, 0, 0, 4096, 4096},  {2, 2047, 100, 1, 1, 2047, 100}};
  for (auto c : cases) {
    KWI_ParcelCode code;
    uint32_t p;
    ASSERT_EQ(rtStepParcelPoint(0, c.side, Code(1, 1), KWI_PackXY(c.x, c.y), &code, &p), 1) << c.side;
    EXPECT_EQ(code, Code(c.column, c.row)) << c.side << " " << c.x << "," << c.y;
    EXPECT_EQ(KWI_XOf(p), c.ex) << c.side;
    EXPECT_EQ(KWI_YOf(p), c.ey) << c.side;
  }
  uint32_t lo, hi;
  rtSubParcelBounds(0x0101, 0x4010, &lo, &hi);
  EXPECT_EQ(lo, KWI_PackXY(0, 2048));
  EXPECT_EQ(hi, KWI_PackXY(2048, 4096));
  rtSubParcelBounds(0, 0x8011, &lo, &hi);
  EXPECT_EQ(hi, KWI_PackXY(8192, 8192));
  rtSubParcelBounds(0, 0, &lo, &hi);
  EXPECT_EQ(hi, KWI_PackXY(4096, 4096));
  uint32_t side = 9;
  EXPECT_EQ(rtEdgeSide(0, KWI_PackXY(2048, 10), KWI_PackXY(0, 0), KWI_PackXY(2048, 2048), &side), 1);
  EXPECT_EQ(side, 2u);
  EXPECT_EQ(rtEdgeSide(2, KWI_PackXY(10, 0), KWI_PackXY(0, 0), KWI_PackXY(2048, 2048), &side), 1);
  EXPECT_EQ(side, 4u);
  EXPECT_EQ(rtEdgeSide(2, KWI_PackXY(10, 10), KWI_PackXY(0, 0), KWI_PackXY(2048, 2048), &side), 0);
  EXPECT_EQ(rtEdgeSide(1, KWI_PackXY(0, 0), KWI_PackXY(0, 0), KWI_PackXY(2048, 2048), &side), 0);
}

class RtRingTest : public ParcelFixture {
 protected:
  // Their blocks go back to the server before the fixture takes it down.
  void TearDown() override {
    reader_.reset();
    rtInitAreaList(&list_, 0);
    ParcelFixture::TearDown();
  }
  // Collects the sides of the node at (block 0, record, point) of parcel (1, 1).
  AL_Status Walk(uint16_t record, uint16_t point, uint16_t* count, RT_LinkSide sides[16]) {
    reader_ = std::make_unique<KWI_ParcelAccessor>();
    EXPECT_TRUE(reader_->ReadEx(0, Code(1, 1).latWord, Code(1, 1).lonWord, 100, 100));
    KWI_BlockView parcel(reader_->GetDataPtr(), reader_->GetDataSize());
    rtInitAreaList(&list_, 0);
    EXPECT_EQ(rtAddAreaParcel(&list_, parcel), 1);
    return rtNodeSides_Collect(&list_, 0, parcel, 0, record, point, count, sides);
  }
  static PF_Grid WithMiddle(PF_Record mid) {
    PF_Grid g;
    PF_Record plain;
    plain.blocks = {PF_Block{false, 0x7, {PF_Road(9, {{10, 10}, {20, 20}})}}};
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column) g.parcels[{column, row}].record = plain;
    g.parcels[{1, 1}].record = mid;
    return g;
  }
  std::unique_ptr<KWI_ParcelAccessor> reader_;
  RT_AreaList list_;
};

TEST_F(RtRingTest, RingClosesEndsAndIsCapped) {
  // Three entries at (2000, 2000): A's inner point, B's first point, C's last point.
  PF_Link a = PF_Road(10, {{1000, 2000}, {2000, 2000}, {3000, 2000}});
  PF_Link b = PF_Road(20, {{2000, 2000}, {2000, 3000}});
  PF_Link c = PF_Road(30, {{2000, 1000}, {2000, 2000}});
  a.points[1].ring = rtMakePosition(0, 1, 0);
  b.points[0].ring = rtMakePosition(0, 2, 1);
  c.points[1].ring = rtMakePosition(0, 0, 1);
  // D's inner point names record 0xFFF: its ring ends there.
  PF_Link d = PF_Road(40, {{500, 500}, {600, 600}, {700, 700}});
  d.points[1].ring = rtMakePosition(0, 0xFFF, 0);
  PF_Record mid;
  PF_Block blk{false, 0x7, {a, b, c, d}};
  // Nine roads whose middle points form one ring of eighteen sides.
  for (uint16_t k = 0; k < 9; ++k) {
    PF_Link r = PF_Road(100 + 10 * k, {{100, 3500}, {200, 3600}, {300, 3700}});
    r.points[1].ring = rtMakePosition(0, 4 + (k + 1) % 9, 1);
    blk.links.push_back(r);
  }
  mid.blocks = {blk};
  ASSERT_TRUE(Load(WithMiddle(mid)));
  uint16_t count = 0;
  RT_LinkSide sides[16];
  ASSERT_EQ(Walk(0, 1, &count, sides), 0u);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(sides[0].record, 0);
  EXPECT_EQ(sides[0].direction, 0);
  EXPECT_EQ(sides[1].direction, 1);
  EXPECT_EQ(sides[2].record, 1);
  EXPECT_EQ(sides[3].record, 2);
  EXPECT_EQ(sides[3].direction, 1);
  ASSERT_EQ(Walk(3, 1, &count, sides), 0u);
  EXPECT_EQ(count, 2);
  ASSERT_EQ(Walk(4, 1, &count, sides), 0u);
  EXPECT_EQ(count, 16);
  EXPECT_EQ(sides[15].record, 11);
}

TEST_F(RtRingTest, AcrossAParcelEdgeWithOneRetryAcrossASubParcelEdge) {
  // A ends on the east edge of the middle parcel at (4096, 2048); its ring continues in the divided
  // east neighbour, where the point (0, 2048) is the top edge of the lower sub-parcel: the first read
  // (at y 2048) lands in the upper one and finds another road there.
  PF_Link a = PF_Road(10, {{3000, 2048}, {4096, 2048}});
  a.points[1].boundary = true;
  a.points[1].side = 2;
  a.points[1].ring = rtMakePosition(0, 0, 0);
  PF_Record mid;
  mid.blocks = {PF_Block{false, 0x7, {a}}};
  PF_Grid g = WithMiddle(mid);
  PF_Link b = PF_Road(20, {{0, 2048}, {1000, 1000}}, 0x2840);
  b.points[0].boundary = true;
  b.points[0].side = 6;
  b.points[0].ring = rtMakePosition(0, 0, 1);
  PF_Record lower, upper, plain;
  lower.blocks = {PF_Block{false, 0x7, {b}}};
  upper.blocks = {PF_Block{false, 0x7, {PF_Road(90, {{100, 3000}, {200, 3000}})}}};
  plain.blocks = {PF_Block{false, 0x7, {PF_Road(91, {{2100, 100}, {2200, 100}})}}};
  PF_Parcel divided;
  divided.subParcels = {lower, plain, upper, plain};
  g.parcels[{2, 1}] = divided;
  ASSERT_TRUE(Load(g));
  uint16_t count = 0;
  RT_LinkSide sides[16];
  ASSERT_EQ(Walk(0, 1, &count, sides), 0u);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(sides[0].direction, 1);
  EXPECT_EQ(rtParcelSelectorOf(sides[1].parcel), 0x4000);
  EXPECT_EQ(sides[1].direction, 0);
  EXPECT_EQ(list_.count, 3);  // the middle parcel, the upper and the lower sub-parcel

  // The picked side converts into a near link whose foot is the node.
  RT_NodeResult node;
  node.parcel = sides[0].parcel;
  node.block = 0;
  node.record = 0;
  node.point = 1;
  node.distance = 7;
  PATH_NearLink link;
  ASSERT_EQ(rtNodeSides_MakeNearLink(node, sides[1], &link), 1);
  EXPECT_EQ(link.footPoint, KWI_PackXY(0, 2048));
  EXPECT_EQ(link.queryPoint, link.footPoint);
  EXPECT_EQ(link.roadClass, 2);
  EXPECT_EQ(link.linkNumber, 20u);
  EXPECT_EQ(link.distance, 7);
  ASSERT_EQ(rtNodeSides_MakeNearLink(node, sides[0], &link), 1);
  EXPECT_EQ(link.point, 0);  // backward: the link from the previous point
  EXPECT_EQ(link.segment, 0);
}

TEST_F(RtRingTest, BackwardSideAtPointZeroIsNotConverted) {
  PF_Link a = PF_Road(10, {{2000, 2000}, {2500, 2000}}, 0x0850);
  a.points[0].kind = 2;  // a last point at index 0: its link would start before the record
  PF_Record mid;
  mid.blocks = {PF_Block{false, 0x7, {a}}};
  ASSERT_TRUE(Load(WithMiddle(mid)));
  KWI_ParcelAccessor reader;
  ASSERT_TRUE(reader.ReadEx(0, Code(1, 1).latWord, Code(1, 1).lonWord, 100, 100));
  KWI_BlockView parcel(reader.GetDataPtr(), reader.GetDataSize());
  RT_NodeResult node;
  ASSERT_EQ(rtNearLink_ScanNodes(0xFFFF0006u, KWI_PackXY(2010, 2000), parcel, &node), 0u);
  RT_AreaList list;
  rtInitAreaList(&list, 0);
  ASSERT_EQ(rtAddAreaParcel(&list, parcel), 1);
  PATH_NearLink link;
  EXPECT_EQ(rtNearNodeLink(&list, 0, node, &link), RT_ERR_NOT_CONVERTED);
}

TEST_F(RtRingTest, FinderTakesTheOneWayLinkAtTheNearestNode) {
  // A two-way road and a one-way road (forward) meet at (2048, 2048).
  PF_Link twoWay = PF_Road(10, {{1000, 2048}, {2048, 2048}}, 0x0850);
  PF_Link oneWay = PF_Road(20, {{2048, 2048}, {2048, 3000}}, 0x0850);
  oneWay.points[0].runBits = 0x08;
  twoWay.points[1].ring = rtMakePosition(0, 1, 0);
  oneWay.points[0].ring = rtMakePosition(0, 0, 1);
  PF_Record mid;
  mid.blocks = {PF_Block{false, 0x7, {twoWay, oneWay}}};
  ASSERT_TRUE(Load(WithMiddle(mid)));
  int32_t lon, lat;
  LonLatOf(1, 1, 2080, 2064, &lon, &lat);
  PATH_LinkCandidate c;
  ASSERT_EQ(PATH_FindNearLinkAlt(0, lon, lat, &c), 0u);
  EXPECT_EQ(c.linkId[1], 20);
  EXPECT_EQ(c.footX, 2048);
  EXPECT_EQ(c.footY, 2048);
  EXPECT_EQ(c.distance, MATH_HypotInt(32, 16));
  EXPECT_EQ(PATH_FindNearLinkAlt(0, kWest - 5000, lat, &c), PATH_NL_NO_PARCEL);
}

}  // namespace
