// Near-link search geometry: the areas around a coordinate (middle, corner, divided parcel), merged
// blocks, area loading, the parcel and road scans on records drawn by the fixture, and the lengths
// either side of the foot point.
#include <gtest/gtest.h>

#include "mapdata/kwi_accessors.h"
#include "parcel_fixture.h"
#include "platform/math_fixed.h"
#include "routeplan/rt_near_link.h"

namespace {

PF_Record PlainRecord() {
  PF_Record r;
  r.blocks = {PF_Block{false, 0x7, {PF_Road(1, {{10, 10}, {20, 20}})}}};
  return r;
}

// 3 x 3 parcels with data; the one at `divided` split 2 x 2.
PF_Grid FullGrid(std::pair<int, int> divided) {
  PF_Grid g;
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) g.parcels[{column, row}].record = PlainRecord();
  PF_Parcel d;
  d.subParcels.assign(4, PlainRecord());
  g.parcels[divided] = d;
  return g;
}

class RtAreaTest : public ParcelFixture {
 protected:
  struct Area {
    int column, row;
    uint16_t distance;
    int16_t px, py, rx, ry;
    uint16_t sub[2];
  };
  void Expect(const RT_AreaSet& set, uint16_t count, const std::vector<Area>& want, const char* what) {
    ASSERT_EQ(count, want.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
      const Area& a = want[i];
      EXPECT_EQ(set.parcel[i], Code(a.column, a.row)) << what << " area " << i;
      EXPECT_EQ(set.distance[i], a.distance) << what << " area " << i;
      EXPECT_EQ(KWI_XOf(set.probe[i]), a.px) << what << " area " << i;
      EXPECT_EQ(KWI_YOf(set.probe[i]), a.py) << what << " area " << i;
      EXPECT_EQ(KWI_XOf(set.relative[i]), a.rx) << what << " area " << i;
      EXPECT_EQ(KWI_YOf(set.relative[i]), a.ry) << what << " area " << i;
      EXPECT_EQ(set.column[i], a.sub[0]) << what << " area " << i;
      EXPECT_EQ(set.row[i], a.sub[1]) << what << " area " << i;
    }
  }
  RT_AreaSet Collect(int column, int row, int16_t x, int16_t y, uint16_t* count) {
    int32_t lon, lat;
    LonLatOf(column, row, x, y, &lon, &lat);
    RT_AreaSet set;
    EXPECT_EQ(rtCollectAreaParcels(lon, lat, 0, count, &set), 1);
    return set;
  }
};

TEST_F(RtAreaTest, MiddleAndCornerOfAnUndividedParcel) {
  ASSERT_TRUE(Load(FullGrid({2, 1})));
  uint16_t n;
  // South edge nearest (1,024), then the east (2,047, divided neighbour) and west (2,048) edges;
  // the south-east corner (hypot of 2,047 and 1,024) is farther.
  RT_AreaSet set = Collect(1, 1, 2048, 1024, &n);
  Expect(set, n,
         {{1, 1, 0, 2048, 1024, 2048, 1024, {0, 0}},
          {1, 0, 1024, 2048, 4095, 2048, 5120, {0, 0}},
          {2, 1, 2047, 0, 1024, -2048, 1024, {0, 0}},
          {0, 1, 2048, 4095, 1024, 6144, 1024, {0, 0}}},
         "middle");
  EXPECT_EQ(set.division[2], 0x0101);
  // On the south-west corner: south, then west and the south-west corner, all at 0.
  set = Collect(1, 1, 0, 0, &n);
  Expect(set, n,
         {{1, 1, 0, 0, 0, 0, 0, {0, 0}},
          {1, 0, 0, 0, 4095, 0, 4096, {0, 0}},
          {0, 1, 0, 4095, 0, 4096, 0, {0, 0}},
          {0, 0, 0, 4095, 4095, 4096, 4096, {0, 0}}},
         "corner");
}

TEST_F(RtAreaTest, DividedParcelListsARepeatOnce) {
  ASSERT_TRUE(Load(FullGrid({1, 1})));
  uint16_t n;
  // In sub-parcel (1, 1) of the divided middle parcel, 64 above its south edge: the sub-parcel below
  // first, then the east neighbour twice (across the east edge and the south-east corner).
  RT_AreaSet set = Collect(1, 1, 3200, 2112, &n);
  uint16_t corner = MATH_HypotInt(895, 64);
  Expect(set, n,
         {{1, 1, 0, 3200, 2112, 3200, 2112, {1, 1}},
          {1, 1, 64, 3200, 64, 3200, 2112, {1, 0}},
          {2, 1, 895, 0, 2112, -896, 2112, {0, 0}},
          {2, 1, corner, 0, 64, -896, 2112, {0, 0}}},
         "divided");
  int32_t lon, lat;
  LonLatOf(1, 1, 3200, 2112, &lon, &lat);
  RT_NearLinkArea areas[4];
  ASSERT_EQ(rtNearLink_CollectAreas(lon, lat, 0, &n, areas), 1);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(areas[2].parcel, Code(2, 1));
  EXPECT_EQ(areas[1].distance, 64);
  RT_EndLinkArea ends[4];
  ASSERT_EQ(rtNearLink_CollectAreasShort(lon, lat, 0, ends), 1);
  EXPECT_EQ(ends[0].selector, 0x1011);
  EXPECT_EQ(ends[1].selector, 0x1001);
  EXPECT_EQ(ends[2].selector, 0);
  EXPECT_EQ(ends[3].parcel, KWI_ParcelCode());
  // Outside the data set there is no parcel at all.
  EXPECT_EQ(rtNearLink_CollectAreas(kWest - 100, kSouth, 0, &n, areas), 0);
}

TEST_F(RtAreaTest, MergedBlocksAndAreaLoading) {
  PF_Grid g = FullGrid({2, 2});
  // The record served for parcel (1, 0) is a merged block of 2 x 2 parcels starting at (0, 0).
  g.parcels[{1, 0}].record.code = Code(0, 0);
  g.parcels[{1, 0}].record.selector = 0x8011;
  g.parcels[{0, 2}].record.noLinkSection = true;
  ASSERT_TRUE(Load(g));
  uint16_t c = 9, k = 9;
  struct {
    int column, row;
    uint16_t selector;
    int ok;
    uint16_t c, k;
  } offsets[] = {{0, 0, 0x8011, 1, 0, 0}, {1, 1, 0x8011, 1, 1, 1}, {1, 0, 0x8001, 1, 1, 0},
                 {2, 0, 0x8011, 0, 0, 0}, {0, 1, 0x8001, 0, 0, 0}, {1, 1, 0x4011, 0, 0, 0}};
  for (auto o : offsets) {
    c = k = 0;
    EXPECT_EQ(rtMergedBlockOffset(0, Code(o.column, o.row), Code(0, 0), o.selector, &c, &k), o.ok)
        << o.column << "," << o.row << " " << std::hex << o.selector;
    if (o.ok) {
      EXPECT_EQ(c, o.c);
      EXPECT_EQ(k, o.k);
    }
  }
  KWI_ParcelAccessor a;
  KWI_BlockView record;
  RT_LoadedArea loaded[2];
  // The merged block read for (1, 0): its own code and selector, the point moved one block column.
  ASSERT_EQ(rtNearLink_LoadArea(0, Code(1, 0), KWI_PackXY(10, 10), KWI_PackXY(-5, 7), 0, loaded, &a, &record,
                                &loaded[0]),
            1);
  EXPECT_EQ(loaded[0].parcel, Code(0, 0));
  EXPECT_EQ(loaded[0].selector, 0x8011);
  EXPECT_EQ(KWI_XOf(loaded[0].point), 4091);
  EXPECT_EQ(KWI_YOf(loaded[0].point), 7);
  // Parcels inside that block are covered already; one outside is read.
  KWI_ParcelAccessor b;
  size_t reads = server_->ReadCount();
  EXPECT_EQ(rtNearLink_LoadArea(0, Code(1, 1), KWI_PackXY(10, 10), 0, 1, loaded, &b, &record, &loaded[1]), 0);
  EXPECT_EQ(server_->ReadCount(), reads);
  ASSERT_EQ(rtNearLink_LoadArea(0, Code(2, 1), KWI_PackXY(10, 10), KWI_PackXY(3, 4), 1, loaded, &b, &record,
                                &loaded[1]),
            1);
  EXPECT_EQ(loaded[1].parcel, Code(2, 1));
  EXPECT_EQ(KWI_XOf(loaded[1].point), 3);
  // Read failures.
  EXPECT_EQ(rtReadAreaParcel(1, 0, Code(0, 2), KWI_PackXY(10, 10), &b, &record), RT_ERR_NO_LINK_SECTION);
  EXPECT_EQ(rtReadAreaParcel(0, 0, Code(0, 2), KWI_PackXY(10, 10), &b, &record), 0u);
  server_->FailReads(1, 0xF0580008u);
  EXPECT_EQ(rtReadAreaParcel(1, 0, Code(2, 1), KWI_PackXY(10, 10), &b, &record), RT_ERR_AREA_READ);
}

// ---- Scans on a parcel record drawn here (local units, 1 m each) ----

constexpr uint32_t kAllRoads =
    0xFFFF0000u | PATH_NL_ADMIT_SIDE_A | PATH_NL_ADMIT_SIDE_B | PATH_NL_ADMIT_NO_SIDE;

struct Scan {
  std::vector<uint16_t> image;
  PATH_NearLink list[15];
  uint16_t count = 0;
  AL_Status status = 0;
  Scan(std::vector<PF_Link> links, uint32_t mode, int16_t qx, int16_t qy) {
    PF_Record r;
    r.blocks = {PF_Block{false, 0x7, std::move(links)}};
    image = PF_ParcelImage(r, {});
    status = rtNearLink_ScanParcel(mode, KWI_PackXY(qx, qy), PF_View(image), &count, list);
  }
};

TEST(RtNearLinkScan, FootSegmentAtNodeAndLengths) {
  // A V: two segments at the same distance from (200, 300); the earlier one is the foot segment.
  PF_Link v = PF_Road(10, {{100, 200}, {300, 200}});
  v.points[0].via = {{200, 100}};
  Scan equal({v}, kAllRoads | 1, 200, 90);
  ASSERT_EQ(equal.count, 1);
  EXPECT_EQ(equal.list[0].segment, 0);
  EXPECT_EQ(equal.list[0].atNode, 0);
  EXPECT_EQ(equal.list[0].linkNumber, 10u);

  // Beyond the end of a straight link: the foot is point j + 1.
  Scan end({PF_Road(20, {{100, 100}, {200, 100}})}, kAllRoads | 1, 300, 100);
  ASSERT_EQ(end.count, 1);
  const PATH_NearLink& n = end.list[0];
  EXPECT_EQ(n.footPoint, KWI_PackXY(200, 100));
  EXPECT_EQ(n.distance, 100);
  EXPECT_EQ(n.atNode, 1);
  EXPECT_EQ(rtSegmentDirectionAt(n.footPoint, KWI_PackXY(100, 100), KWI_PackXY(200, 100), n.direction),
            static_cast<uint16_t>(n.direction - 0x8000));
  EXPECT_EQ(rtSegmentDirectionAt(KWI_PackXY(1, 1), KWI_PackXY(100, 100), KWI_PackXY(200, 100), n.direction),
            0);
  EXPECT_EQ(rtSegmentLengthMeters(n), 100u);
  uint32_t lengths[2];
  // A foot in the middle splits the link; a foot past its end gives (total, 0).
  EXPECT_EQ(rtLinkLengthsAtFoot(PF_View(end.image), n.runStart, n.runEnd, 0, KWI_PackXY(130, 100), lengths),
            70u);
  EXPECT_EQ(lengths[0], 30u);
  EXPECT_EQ(rtLinkLengthsAtFoot(PF_View(end.image), n.runStart, n.runEnd, 0, KWI_PackXY(400, 100), lengths),
            0u);
  EXPECT_EQ(lengths[0], 100u);
}

TEST(RtNearLinkScan, AcceptanceAndSegmentRules) {
  struct {
    const char* what;
    uint16_t attr;
    uint16_t w0Flags;
    uint16_t runBits;
    uint32_t mode;
    bool kept;
  } cases[] = {
      {"side A admitted", 0x0800, 0, 0, kAllRoads, true},
      {"side A refused", 0x0800, 0, 0, 0xFFFF0000u | PATH_NL_ADMIT_NO_SIDE, false},
      {"side B needs 0x80", 0x0910, 0, 0, 0xFFFF0000u | PATH_NL_ADMIT_NO_SIDE, false},
      {"side B admitted", 0x0910, 0, 0, 0xFFFF0000u | PATH_NL_ADMIT_SIDE_B, true},
      {"no side flag needs 0x100", 0x0810, 0, 0, 0xFFFF0000u | PATH_NL_ADMIT_SIDE_A, false},
      {"class 11 refused by 0xE3FF", 0xB810, 0, 0, PATH_NL_CLASS_MASK | PATH_NL_ADMIT_NO_SIDE, false},
      {"class 9 admitted by 0xE3FF", 0x9810, 0, 0, PATH_NL_CLASS_MASK | PATH_NL_ADMIT_NO_SIDE, true},
      {"bit 15 needs 0x200", 0x0810, 0x8000, 0, kAllRoads, false},
      {"bit 15 admitted", 0x0810, 0x8000, 0, kAllRoads | PATH_NL_ADMIT_BIT15, true},
      {"shape word 0xC000 always passed over", 0x0810, 0, 0x30, kAllRoads | 0xC00, false},
      {"closed both ways", 0x0810, 0, 0x18, kAllRoads, false},
      {"closed both ways admitted", 0x0810, 0, 0x18, kAllRoads | PATH_NL_ADMIT_CLOSED, true},
      {"regulation 0x800", 0x0810, 0, 0x02, kAllRoads, false},
      {"regulation 0x800 admitted", 0x0810, 0, 0x02, kAllRoads | PATH_NL_ADMIT_REGULATED, true},
  };
  for (auto c : cases) {
    PF_Link l = PF_Road(5, {{100, 100}, {200, 100}}, static_cast<uint16_t>(c.attr | 0x40));
    l.w0Flags = c.w0Flags;
    l.points[0].runBits = c.runBits;
    Scan s({l}, c.mode | 2, 150, 110);
    EXPECT_EQ(s.status, 0u) << c.what;
    EXPECT_EQ(s.count, c.kept ? 1 : 0) << c.what;
  }
}

TEST(RtNearLinkScan, ParcelsThatAreNotScannedAndTheRoadScan) {
  PF_Record many;
  for (int b = 0; b < 17; ++b) many.blocks.push_back(PF_Block{false, 0x7, {PF_Road(1, {{1, 1}, {2, 2}})}});
  std::vector<uint16_t> image = PF_ParcelImage(many, {});
  PATH_NearLink list[2];
  uint16_t count = 0;
  EXPECT_EQ(rtNearLink_ScanParcel(kAllRoads | 2, 0, PF_View(image), &count, list), RT_ERR_NOT_SCANNED);
  PF_Record bare;
  bare.noLinkSection = true;
  std::vector<uint16_t> none = PF_ParcelImage(bare, {});
  EXPECT_EQ(rtNearLink_ScanParcel(kAllRoads | 2, 0, PF_View(none), &count, list), RT_ERR_NOT_SCANNED);
  PATH_NearLink n;
  EXPECT_EQ(rtNearLink_ScanRoad(1, 1, 0, 0, &n, PF_View(image)), RT_ERR_NOT_SCANNED);

  // Road 100-102 far away first, then road 101's twin record nearer.
  PF_Record r;
  r.blocks = {PF_Block{false,
                       0x7,
                       {PF_Road(100, {{100, 1000}, {200, 1000}, {300, 1000}}),
                        PF_Road(500, {{100, 110}, {300, 110}}), PF_Road(101, {{100, 200}, {300, 200}})}}};
  std::vector<uint16_t> roads = PF_ParcelImage(r, {});
  uint32_t q = KWI_PackXY(150, 100);
  ASSERT_EQ(rtNearLink_ScanRoad(0, 101, 0, q, &n, PF_View(roads)), 0u);
  EXPECT_EQ(n.record, 0);  // the first hit ends the scan
  EXPECT_EQ(n.point, 1);
  ASSERT_EQ(rtNearLink_ScanRoad(1, 101, 0, q, &n, PF_View(roads)), 0u);
  EXPECT_EQ(n.record, 2);
  EXPECT_EQ(n.distance, 100);
  EXPECT_EQ(n.atNode, 0);
  EXPECT_EQ(rtNearLink_ScanRoad(1, 300, 5, q, &n, PF_View(roads)), RT_ERR_NO_ROAD);
}

TEST(RtNearLinkScan, SmallHelpers) {
  struct {
    uint32_t a;
    uint16_t as;
    uint32_t b;
    uint16_t bs;
    int overlap;
  } ranges[] = {{10, 0, 10, 0, 1}, {10, 5, 15, 0, 1},  {10, 5, 16, 3, 0},
                {20, 0, 10, 9, 0}, {20, 0, 10, 10, 1}, {0xFFFFFFF0u, 0xFFFF, 5, 0, 0}};
  for (auto r : ranges) EXPECT_EQ(rtIdRangesOverlap(r.a, r.as, r.b, r.bs), r.overlap) << r.a << "+" << r.as;
  EXPECT_EQ(rtIsAtShapeEnd(5, 5, 6), 1);
  EXPECT_EQ(rtIsAtShapeEnd(6, 5, 6), 1);
  EXPECT_EQ(rtIsAtShapeEnd(7, 5, 6), 0);
  // The O6 word of the nearest point at or before k that carries one, within m entries.
  PF_Link l = PF_Road(1, {{1, 1}, {2, 2}, {3, 3}, {4, 4}});
  l.points[1].words = {{6, 0x9000}};
  PF_Record r;
  r.blocks = {PF_Block{false, 0x7, {l}}};
  std::vector<uint16_t> image = PF_ParcelImage(r, {});
  KWI_BlockView section;
  ASSERT_TRUE(rtLinkSection(PF_View(image), &section));
  RT_LinkRecord rec;
  ASSERT_EQ(rtFindLinkRecord(section, 0, 0, &rec), 0u);
  uint16_t w = 0;
  EXPECT_EQ(rtFindRegulationWord(section, rec, 3, 4, &w), 1);
  EXPECT_EQ(w, 0x9000);
  EXPECT_EQ(rtFindRegulationWord(section, rec, 3, 2, &w), 0);
  EXPECT_EQ(rtFindRegulationWord(section, rec, 0, 4, &w), 0);
}

}  // namespace
