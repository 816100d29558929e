/*
 * Reads routes back out of raw record bytes with PDM_RouteReader and checks the answers to its
 * queries. RouteRecordBuilder writes a record, CreateCursor checks the header and opens it, and
 * the queries then find sections, links, parcels, facility groups, tolls and shapes in it.
 * Positions go through a parcel conversion that has to be installed before a position is asked
 * for. Since answers must not depend on which link was asked for before, several tests ask for the
 * same links in different orders. The last test goes through PDM_RouteAccessor, which locks the
 * route data before it opens the cursor.
 */
#include "routeplan/pdm_route_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mapdata/kwi_parcel.h"
#include "route_data_double.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_route_store.h"
#include "routeplan/testsupport/route_record_builder.h"
#include "grid_conversion.h"

namespace {


// The conversion is set by a free function and outlives a single reader, so it is taken out again
// after each test. That also removes the tracing table one of the tests puts in its place.
class RouteReaderTest : public ::testing::Test {
 protected:
  void SetUp() override { PDM_SetParcelConversion(&kGrid); }
  void TearDown() override { PDM_SetParcelConversion(nullptr); }
};

RRB_Link MakeLink(uint32_t first, uint16_t length, uint16_t x, uint16_t y) {
  RRB_Link l;
  l.first = first;
  l.lengthCode = length;
  l.x = x;
  l.y = y;
  l.level = 2;
  return l;
}

// Two sections, the second from link 40; three parcels; facility groups on links 3, 10 and 45; a
// toll list that the toll gates among them match in route order.
RouteRecordBuilder TwoSectionRoute() {
  // The builder depends on call order: Parcel and Section apply from the next Link on, and
  // FacilityGroup closes its group at the link just added. Link i starts at reference 1000 + 10 *
  // i with length 100 + i, so a wrong index shows up in the value read.
  RouteRecordBuilder b;
  b.Parcel(10, 20);
  for (uint32_t i = 0; i < 60; ++i) {
    // Added before link 25, so link 24 is the last one in parcel (10, 20).
    if (i == 25) b.Parcel(10, 21);
    if (i == 40) b.Section().Parcel(11, 21);
    RRB_Link l = MakeLink(1000 + 10 * i, static_cast<uint16_t>(100 + i), static_cast<uint16_t>(i * 50), 7);
    l.span = 3;
    l.kind = static_cast<uint8_t>(i % 11);
    l.linkClass = (i == 7) ? 1 : 2;
    l.reverse = (i % 2) == 1;
    // 0x0D is 0x05 with bit 3 added. Link 8 thus has the same low three bits as the other links
    // and differs in the flag alone.
    l.byte12 = static_cast<uint8_t>(i == 8 ? 0x0D : 0x05);
    l.byte13 = 0x13;
    // Gives 0x5550: the two top bits hold 1 and the bits from 4 up hold 0x155, which LinkQueries
    // reads back as two separate values.
    l.word10 = static_cast<uint16_t>(0x4000 | (0x155 << 4));
    b.Link(l);
    if (i == 3) b.FacilityGroup({{5, 0x1000}, {9, 0x0040}});
    if (i == 10) b.FacilityGroup({{7, 0x2000}});
    if (i == 45) b.FacilityGroup({{5, 0x1000}, {6, 0x1000}});
  }
  // In each record the second number is the gate's key, the third the fee and the last the value
  // returned as flagA. Key 5 ends two records, so only the route order tells the 300 on link 3
  // from the -20 on link 45.
  b.Toll({1, 5, 300, 0, 1}).Toll({5, 7, 450, 0, 1}).Toll({7, 5, -20, 0, 0}).Toll({5, 6, 120, 0, 2});
  b.Points({{1, 2}, {3, 4}, {5, 6}}, {5, 2, 1});
  RRB_RoutePoint start;
  start.parcelLat = 10;
  start.parcelLon = 20;
  start.x = 1;
  start.y = 2;
  start.level = 2;
  start.linkFirst = 1000;
  // Three fields in one word: 3 from bit 21 up, 100 from bit 9 and 7 in the lowest bits.
  start.packed = (3u << 21) | (100u << 9) | 7u;
  start.value = 9;
  start.lengthA = 0x1003;
  RRB_RoutePoint via = start;
  via.flag = true;
  RRB_RoutePoint goal = start;
  goal.parcelLat = 11;
  goal.parcelLon = 21;
  goal.x = 3000;
  goal.y = 4000;
  b.RoutePoint(start).RoutePoint(via).RoutePoint(goal);
  b.LinkWord(5, 42, 17).Shape(0, 2, {{1, 2}, {-3, 4}});
  b.Summary(30, 25, 870).Status(0xA000).Status2(0x2003);
  b.Highway(1, 2, u"IC-A", u"IC-B", 11, 22);
  b.RouteBox({9, 8, 7, 6});
  // Replaces what the builder works out for section 1. The third word, 0x80000000, must read as a
  // learned time of -1, while the fourth gives the standard time of 12.
  b.SectionEntry(1, {0x10, 500, 0x80000000u, 12});
  return b;
}

TEST_F(RouteReaderTest, RouteAndSectionQueries) {
  std::vector<uint8_t> rec = TwoSectionRoute().Build();
  PDM_RouteReader r;
  ASSERT_EQ(r.CreateCursor(rec.data()), 1);
  EXPECT_EQ(r.GetLinkCount(), 60);
  EXPECT_EQ(r.GetPointCount(), 3);
  EXPECT_EQ(r.GetSectionCount(), 2);
  uint8_t box[16];
  // Two return conventions meet here: calls with a status return 0 for success and a 0xF00A....
  // code for failure, while calls such as CreateCursor and GetHighwayFacility return 1 for success
  // and 0 for failure.
  ASSERT_EQ(r.GetExtra16(box), 0u);
  EXPECT_EQ(PATH_LeI32(box + 12), 6);
  int32_t toll = 0, standard = 0, learned = 0;
  uint32_t u = 0;
  r.GetToll(&toll);
  EXPECT_EQ(toll, 870);
  uint32_t first = 0;
  ASSERT_EQ(r.GetSectionDistance(0, &first), 0u);
  r.GetDistance(&u);
  // Section 0 keeps the length added up from its links, so the total is that sum plus the 500
  // written for section 1.
  EXPECT_EQ(u, first + 500);
  r.GetTimes(&standard, &learned);
  EXPECT_EQ(standard, 25);
  EXPECT_EQ(learned, 30);
  uint16_t status2 = 0;
  r.GetStatus2(&status2);
  EXPECT_EQ(status2, 0x2003);
  // The status was written as 0xA000, which is 0x8000 and 0x2000 together, so the other two flags
  // must read as clear.
  EXPECT_EQ(r.HasFlag8000(), 1);
  EXPECT_EQ(r.HasFlag2000(), 1);
  EXPECT_EQ(r.HasFlag4000(), 0);
  EXPECT_EQ(r.HasFlag1000(), 0);
  uint32_t flags = 0;
  EXPECT_EQ(r.GetRouteFlags(&flags), 0u);

  PDM_HighwayFacility hw;
  ASSERT_EQ(r.GetHighwayFacility(1, &hw), 1);
  EXPECT_EQ(std::u16string(hw.name), u"IC-B");
  EXPECT_EQ(hw.sectionIndex, 1);
  EXPECT_EQ(hw.key, 22);
  EXPECT_EQ(r.GetHighwayFacility(2, &hw), 0);

  GeoPoint p;
  ASSERT_EQ(r.GetPointPos(0, 2, &p), 0u);
  EXPECT_EQ(p.GetLongitude(), 5);
  EXPECT_EQ(r.GetPointPos(0, 3, &p), 0xF00A0102u);
  ASSERT_EQ(r.GetPointPos(1, 2, &p), 0u);  // through the route point entry and the parcel
  EXPECT_EQ(p.GetLongitude(), 21 * 4096 + 3000);
  EXPECT_EQ(p.GetLatitude(), 11 * 4096 + 4000);
  PDM_RoutePointInfo info;
  ASSERT_EQ(r.GetRoutePoint(0, &info), 0u);
  EXPECT_EQ(info.packedHigh, 3);
  EXPECT_EQ(info.packedMid, 100);
  EXPECT_EQ(info.packedLow, 7);
  EXPECT_EQ(info.value, 9);
  EXPECT_EQ(info.level, 2);
  // The length code 0x1003 means 3 times 4, by the same coding as the link lengths.
  EXPECT_EQ(info.lengthA, 12u);
  EXPECT_EQ(info.position, 1u | (2u << 16));
  EXPECT_EQ(PATH_LinkRefFirst(info.linkRef), 1000u);
  EXPECT_EQ(r.GetRoutePoint(3, &info), 0xF00A0102u);
  uint16_t pf = 0xFFFF;
  ASSERT_EQ(r.GetPointFlags(0, &pf), 0u);
  EXPECT_EQ(pf, 1);  // low two bits of 5
  // The failing call also writes its output: pf goes from 1 to 0.
  EXPECT_EQ(r.GetPointFlags(3, &pf), 0xF00A0102u);
  EXPECT_EQ(pf, 0);
  EXPECT_EQ(r.IsRoutePointFlagSet(1), 1);
  EXPECT_EQ(r.IsRoutePointFlagSet(0), 0);
  // Unlike the status calls, this one has no error code, so an index past the three route points
  // simply reads as not set.
  EXPECT_EQ(r.IsRoutePointFlagSet(9), 0);

  EXPECT_EQ(r.GetSectionDistance(1, &u), 0u);
  EXPECT_EQ(u, 500u);
  EXPECT_EQ(r.GetSectionFlags(1, &flags), 0u);
  EXPECT_EQ(flags, 0x10u);
  ASSERT_EQ(r.GetSectionTimes(1, &standard, &learned), 0u);
  EXPECT_EQ(standard, 12);
  EXPECT_EQ(learned, -1);
  EXPECT_EQ(r.GetSectionBox(1, box), 0u);
  // Two sections: index 2 is an old entry, not a section of this route.
  EXPECT_EQ(r.GetSectionDistance(2, &u), 0xF00A0101u);
  EXPECT_EQ(r.GetSectionTimes(6, &standard, &learned), 0xF00A0101u);
}

TEST_F(RouteReaderTest, LinkQueries) {
  std::vector<uint8_t> rec = TwoSectionRoute().Build();
  PDM_RouteReader r;
  ASSERT_EQ(r.CreateCursor(rec.data()), 1);
  // Go by the results and not by the names: IsSectionEnd is 1 on links 0 and 40, the first of each
  // section, and IsSectionBoundary is 1 on links 39 and 59, the last of each section.
  EXPECT_EQ(r.IsSectionEnd(0), 1);
  EXPECT_EQ(r.IsSectionBoundary(39), 1);
  EXPECT_EQ(r.IsSectionEnd(40), 1);
  EXPECT_EQ(r.GetLinkSection(40), 1);
  EXPECT_EQ(r.GetLinkSection(39), 0);
  EXPECT_EQ(r.IsSectionBoundary(38), 0);
  EXPECT_EQ(r.IsSectionEnd(41), 0);
  EXPECT_EQ(r.IsSectionBoundary(59), 1);
  EXPECT_EQ(r.IsFirstLink(0), 1);
  EXPECT_EQ(r.IsFirstLink(1), 0);
  EXPECT_EQ(r.IsLastLink(59), 1);
  EXPECT_EQ(r.IsLastLink(58), 0);
  uint8_t id[6];
  ASSERT_EQ(r.GetLinkId(12, id), 1);
  EXPECT_EQ(PATH_LinkRefFirst(id), 1120u);
  EXPECT_EQ(PATH_Le16(id + 4), 3);
  uint16_t index = 0;
  ASSERT_EQ(r.FindLinkByRef(1123, &index), 1);  // inside link 12's span
  EXPECT_EQ(index, 12);
  EXPECT_EQ(r.FindLinkByRef(1124, &index), 0);
  // The search runs from the given link towards the end and does not wrap, so link 12 is not found
  // from 13.
  EXPECT_EQ(r.FindLinkByRefFrom(13, 1120, &index), 0);
  EXPECT_EQ(r.IsLinkFlagSet(3), 1);
  EXPECT_EQ(r.IsLinkFlagSet(4), 0);
  EXPECT_EQ(r.GetLinkAttr(4), 2);
  EXPECT_EQ(r.GetLinkLength(4), 104u);
  EXPECT_EQ(r.GetLinkLength(200), 159u);  // beyond the end: the last link
  EXPECT_EQ(r.IsLinkClass1(7), 1);
  EXPECT_EQ(r.IsLinkClass1(6), 0);
  EXPECT_EQ(r.GetLinkKind(14), 3);
  // 0x0D gives 5 because bit 3 is masked off; that bit is what the next two checks read.
  EXPECT_EQ(r.GetLinkValue12(8), 5);
  EXPECT_EQ(r.IsLinkFlagCClear(8), 0);
  EXPECT_EQ(r.IsLinkFlagCClear(9), 1);
  EXPECT_EQ(r.GetLinkDirFlag(9), 0);
  EXPECT_EQ(r.GetLinkValue13(9), 3);
  uint16_t high = 0, key = 0;
  ASSERT_EQ(r.GetLinkKeyBits(9, &high, &key), 1);
  EXPECT_EQ(high, 1);
  EXPECT_EQ(key, 0x155);

  uint16_t level = 0;
  uint8_t code[8];
  uint32_t pos = 0;
  ASSERT_EQ(r.GetLinkParcelPos(30, &level, code, &pos), 1);
  EXPECT_EQ(PATH_Le32(code + 4), 21u);
  // x is in the low half and y in the high half, both still relative to the parcel.
  EXPECT_EQ(pos, (30u * 50) | (7u << 16));
  GeoPoint p;
  ASSERT_EQ(r.GetLinkEndPos(24, &p), 1);  // the start of link 25, in the next parcel
  EXPECT_EQ(p.GetLongitude(), 21 * 4096 + 25 * 50);
  ASSERT_EQ(r.GetLinkEndPos(59, &p), 1);  // the destination's route point
  EXPECT_EQ(p.GetLongitude(), 21 * 4096 + 3000);
  EXPECT_EQ(p.GetLatitude(), 11 * 4096 + 4000);
  ASSERT_EQ(r.GetLinkPos(40, &p), 1);
  EXPECT_EQ(p.GetLatitude(), 11 * 4096 + 7);

  EXPECT_EQ(r.GetLinkTime(5), 42u);
  EXPECT_EQ(r.GetLinkDelay(5), 17u);
  // A link that was given no word has time 0xFFFF. The table holds 1,024 words, so link 1024 is
  // the first one outside it and gets the wider 0xFFFFFFFF with a delay of 0.
  EXPECT_EQ(r.GetLinkTime(6), 0xFFFFu);
  EXPECT_EQ(r.GetLinkTime(1024), 0xFFFFFFFFu);
  EXPECT_EQ(r.GetLinkDelay(1024), 0u);
  // The two deltas plus the start and the end of the link make four points.
  EXPECT_EQ(r.GetShapePointCount(0), 4);
  EXPECT_EQ(r.GetShapePointCount(7), 2);  // class 1 has no shape
  ASSERT_EQ(r.GetShapePoint(0, 2, &p), 1);
  // Start (0, 7) plus (dy 1, dx 2) and (dy -3, dx 4), each times 4.
  EXPECT_EQ(p.GetLongitude(), 20 * 4096 + 24);
  EXPECT_EQ(p.GetLatitude(), 10 * 4096 + 7 - 8);
  ASSERT_EQ(r.GetShapePoint(0, 3, &p), 1);  // the end
  EXPECT_EQ(p.GetLongitude(), 20 * 4096 + 50);
}

// Fees of the group ends: the gates are matched against the toll list in route order.
TEST_F(RouteReaderTest, FacilityGroupsAndTollGates) {
  std::vector<uint8_t> rec = TwoSectionRoute().Build();
  PDM_RouteReader r;
  ASSERT_EQ(r.CreateCursor(rec.data()), 1);
  struct Want {
    uint16_t link, j;
    int found;
    uint16_t key, fee;
    uint8_t flagA;
  } wants[] = {
      {3, 0, 1, 5, 300, 1}, {3, 1, 1, 9, 0, 0},  {3, 2, 0, 0, 0, 0},
      {10, 0, 1, 7, 450, 1},  // the second record: the first is used up
      {45, 0, 1, 5, 0, 0},    // matches the record with the fee code -20
      {45, 1, 1, 6, 120, 2},
      {0, 0, 1, 5, 300, 1},   // link 0 belongs to the group ending at link 3
      {11, 0, 1, 5, 0, 0},
  };
  // The list steps back from link 45 to link 0, and the second pass from link 11 to link 3. Toll
  // records used up on the way forward must therefore be matched afresh, or the fees would differ
  // between visits.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Want& w : wants) {
      SCOPED_TRACE(testing::Message() << "link " << w.link << " entry " << w.j);
      // The fee and the flag start at values no case expects, so the zeros wanted for a gate
      // without a toll must really be written.
      uint16_t key = 0, attr = 0, fee = 0xFFFF;
      uint8_t flagA = 0xFF;
      EXPECT_EQ(r.GetLinkRoadInfo(w.link, w.j, &key, &attr, &fee, &flagA), w.found);
      if (w.found) {
        EXPECT_EQ(key, w.key);
        EXPECT_EQ(fee, w.fee);
        EXPECT_EQ(flagA, w.flagA);
      }
    }
  }
  // The answer agrees with the size of the group ending at the link: two entries at link 3, one at
  // link 10 and none at link 4, where no group ends.
  EXPECT_EQ(r.GetLinkAttr2(3), 2);
  EXPECT_EQ(r.GetLinkAttr2(10), 1);
  EXPECT_EQ(r.GetLinkAttr2(4), 0);
  EXPECT_EQ(r.GetLinkRoadInfo(50, 0, nullptr, nullptr, nullptr, nullptr), 0);  // after the last group
}

// What the cursor knows at a link, as the read operations show it.
std::tuple<uint16_t, uint32_t, uint16_t, uint16_t, uint16_t, int> StateAt(PDM_RouteReader& r, uint16_t i) {
  uint16_t level = 0, key = 0, fee = 0;
  uint8_t code[8] = {};
  uint32_t pos = 0;
  r.GetLinkParcelPos(i, &level, code, &pos);
  int found = r.GetLinkRoadInfo(i, 0, &key, nullptr, &fee, nullptr);
  // Longitude times 100 plus latitude makes one number of the parcel code: (10, 21) becomes 2110.
  // It stays unique while latitudes are below 100, as they are in TwoSectionRoute.
  return {r.GetLinkSection(i), PATH_Le32(code + 4) * 100 + PATH_Le32(code), key, fee, r.GetLinkAttr2(i), found};
}

TEST_F(RouteReaderTest, ForwardBackwardAndJumpingWalksAgreeAtEveryLink) {
  std::vector<uint8_t> rec = TwoSectionRoute().Build();
  PDM_RouteReader r;
  ASSERT_EQ(r.CreateCursor(rec.data()), 1);
  std::vector<decltype(StateAt(r, 0))> forward;
  // The forward walk is the reference for the other two, so the three checks after it first
  // confirm that it saw both parcel changes.
  for (uint16_t i = 0; i < 60; ++i) forward.push_back(StateAt(r, i));
  EXPECT_EQ(std::get<1>(forward[24]), 2010u);
  EXPECT_EQ(std::get<1>(forward[25]), 2110u);
  EXPECT_EQ(std::get<1>(forward[40]), 2111u);
  for (int i = 59; i >= 0; --i) {
    EXPECT_EQ(StateAt(r, static_cast<uint16_t>(i)), forward[i]) << "backward at " << i;
  }
  // The fixed seed gives the same jumps on each run, so a failure can be repeated.
  std::mt19937 rng(24);
  for (int n = 0; n < 300; ++n) {
    uint16_t i = static_cast<uint16_t>(rng() % 60);
    EXPECT_EQ(StateAt(r, i), forward[i]) << "jump to " << i;
  }
}

// The parcel and point each conversion was given.
std::vector<std::tuple<uint32_t, uint32_t, int16_t, int16_t>> g_converted;
// Notes the parcel and the point before passing the call on, because the final longitude and
// latitude would look the same whether or not the reader had moved to the neighbour parcel.
int TracingToLonLat(uint32_t lat, uint32_t lon, uint32_t xy, int32_t level, int32_t* outLon, int32_t* outLat) {
  g_converted.emplace_back(lat, lon, KWI_XOf(xy), KWI_YOf(xy));
  return GridToLonLat(lat, lon, xy, level, outLon, outLat);
}
const PDM_ParcelConversion kTracing = {&TracingToLonLat, &GridNeighbour};

TEST_F(RouteReaderTest, ShapeDeltasPastTheParcelEdgeUseTheNeighbour) {
  using Pairs = std::vector<std::pair<int8_t, int8_t>>;
  // Coordinates from -4,096 to 4,096 inclusive stay in the parcel. A delta is scaled by the shift:
  // 64 << 6 is 4,096, so starting at x 1 gives 4,097, which becomes x 1 in column 21. Five steps
  // of -125 << 3 reach -5,000, which becomes -904 in row 9.
  struct Case {
    const char* name;
    uint16_t startX;
    uint8_t shift;
    Pairs deltas;  // {dy, dx}
    uint16_t point;
    std::tuple<uint32_t, uint32_t, int16_t, int16_t> want;
  } cases[] = {
      {"4,096 stays in the parcel", 0, 6, {{0, 64}}, 1, {10, 20, 4096, 0}},
      {"4,097 is x 1 in the next column", 1, 6, {{0, 64}}, 1, {10, 21, 1, 0}},
      {"-5,000 is y -904 one row lower", 0, 3, Pairs(5, {-125, 0}), 5, {9, 20, 0, -904}},
      {"-4,096 stays", 0, 5, {{-128, 0}}, 1, {10, 20, 0, -4096}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RouteRecordBuilder b;
    b.Parcel(10, 20).Link(MakeLink(1, 10, c.startX, 0)).Link(MakeLink(2, 10, 100, 100));
    b.Shape(0, c.shift, c.deltas);
    std::vector<uint8_t> rec = b.Build();
    PDM_SetParcelConversion(&kTracing);
    PDM_RouteReader r;
    ASSERT_EQ(r.CreateCursor(rec.data()), 1);
    // Cleared after the cursor is open, so that the count below covers GetShapePoint alone.
    g_converted.clear();
    GeoPoint p;
    ASSERT_EQ(r.GetShapePoint(0, c.point, &p), 1);
    // Just the requested point is converted; the points passed on the way, four of them in the
    // third case, are only added up.
    ASSERT_EQ(g_converted.size(), 1u);
    EXPECT_EQ(g_converted[0], c.want);
  }
}

TEST_F(RouteReaderTest, RebuiltCurrentRouteOfThreeThousandLinks) {
  RouteRecordBuilder b;
  b.Parcel(1, 1);
  for (uint32_t i = 0; i < 3000; ++i) {
    if (i > 0 && i % 500 == 0) b.Parcel(1, 1 + i / 500);
    if (i == 1800) b.Section();
    // The lengths stay below 4,096, where the code has no scale bits and equals the length itself.
    b.Link(MakeLink(i, static_cast<uint16_t>(i % 4000), 0, 0));
  }
  b.Points({{0, 0}, {1, 1}, {2, 2}});
  std::vector<uint8_t> area = b.BuildCurrentRoute(3);
  // The record starts 40 bytes into the area, after the store's own header.
  const uint8_t* record = area.data() + 40;
  PDM_RouteReader r;
  EXPECT_EQ(r.CreateCursor(record), 0);  // the list lies behind the 45,140 bytes of the record
  ASSERT_EQ(r.CreateCursor(record, PDM_CURRENT_ROUTE_EXTENT), 1);
  EXPECT_EQ(r.GetLinkCount(), 3000);
  for (uint16_t i = 0; i < 3000; ++i) {
    uint8_t id[6];
    ASSERT_EQ(r.GetLinkId(i, id), 1);
    ASSERT_EQ(PATH_LinkRefFirst(id), i);
    ASSERT_EQ(r.GetLinkSection(i), i < 1800 ? 0 : 1) << i;
    ASSERT_EQ(r.GetLinkLength(i), i % 4000u);
  }
  // A move of more than 1,024 links still reads the link asked for.
  uint8_t id[6];
  ASSERT_EQ(r.GetLinkId(0, id), 1);
  ASSERT_EQ(r.GetLinkId(2999, id), 1);
  EXPECT_EQ(PATH_LinkRefFirst(id), 2999u);
  // Steps back across the section start at link 1800 after the jump to the end, so the section has
  // to be found again.
  EXPECT_EQ(r.GetLinkSection(10), 0);
  uint16_t level = 0;
  uint8_t code[8];
  uint32_t pos = 0;
  ASSERT_EQ(r.GetLinkParcelPos(2600, &level, code, &pos), 1);
  EXPECT_EQ(PATH_Le32(code + 4), 6u);
  // Link 1024 exists in this route, yet the per-link tables still end at 1023. Time and delay give
  // their fallback values, and the shape is left with just its two ends.
  EXPECT_EQ(r.GetLinkTime(1024), 0xFFFFFFFFu);
  EXPECT_EQ(r.GetLinkDelay(1024), 0u);
  EXPECT_EQ(r.GetShapePointCount(1024), 2);
}

// The header gives array positions in 16-bit words from the start of the guide data, which is
// 21,632 bytes long. For example, 10,800 is byte 21,600, and five parcel codes of 8 bytes from
// there would end at 21,640.
TEST_F(RouteReaderTest, HeaderArraysOutsideTheRecordAreRefused) {
  std::vector<uint8_t> rec = TwoSectionRoute().Build();
  // {header offset, value} written into the guide data header of a good record.
  const std::vector<std::vector<std::pair<uint32_t, uint16_t>>> cases = {
      {{0, 1202}},                // 1,202 links from byte 32 run past the record's end
      {{10, 10800}, {2, 5}},      // five parcels from byte 21,600
      {{12, 10}},                 // route points over the header
      {{6, 65535}},               // facility count
      {{8, 10816}},               // links behind the record, without the current route's area
  };
  for (const auto& writes : cases) {
    std::vector<uint8_t> bad = rec;
    for (const auto& [at, value] : writes) PATH_PutLe16(bad.data() + 23508 + at, value);
    PDM_RouteReader r;
    EXPECT_EQ(r.CreateCursor(bad.data()), 0) << writes[0].first;
    // A refused record leaves the reader empty instead of half open, so later queries find no
    // links.
    EXPECT_EQ(r.GetLinkCount(), 0);
    EXPECT_EQ(r.GetLinkLength(3), 0u);
  }
  // Up to the end of the record is fine.
  std::vector<uint8_t> full = rec;
  // 32 + 1200 * 18 is exactly 21,632, so an array may end on the last byte.
  PATH_PutLe16(full.data() + 23508, 1200);
  PDM_RouteReader fits;
  EXPECT_EQ(fits.CreateCursor(full.data()), 1);
  // A cleared record reads as empty.
  std::vector<uint8_t> cleared(PDM_ROUTE_RECORD_SIZE, 0xAA);
  // Clear leaves the arrays filled with 0xAA, so the zero counts alone must keep the reader from
  // using them.
  PDM_RouteRecord h;
  h.Bind(cleared.data(), PDM_ROUTE_RECORD_SIZE, nullptr);
  h.Clear();
  PDM_RouteReader r;
  ASSERT_EQ(r.CreateCursor(cleared.data()), 1);
  EXPECT_EQ(r.GetLinkCount(), 0);
  EXPECT_EQ(r.GetPointCount(), 0);
  EXPECT_EQ(r.GetSectionCount(), 0);
  uint8_t id[6] = {};
  EXPECT_EQ(r.GetLinkId(0, id), 0);
  // The failed call overwrites the id with 0xFF, so it cannot be taken for link reference 0.
  EXPECT_EQ(id[5], 0xFF);
  EXPECT_EQ(r.IsSectionEnd(0), 0);
  PDM_RoutePointInfo info;
  // A record without route points has its own code, different from the 0xF00A0102 for an index
  // past the last point.
  EXPECT_EQ(r.GetRoutePoint(0, &info), 0xF00A0130u);
}

TEST_F(RouteReaderTest, AttachGoesThroughTheRouteDataInterface) {
  RouteDataDouble pdm;
  std::vector<uint8_t> rec = TwoSectionRoute().Build();
  RRB_Link l = MakeLink(0, 10, 0, 0);
  std::vector<uint8_t> area = RouteRecordBuilder().Parcel(1, 1).Links(1500, l).BuildCurrentRoute(1);
  pdm.facade.slots[2] = rec.data();
  pdm.facade.current = area.data() + 40;
  PDM_RouteAccessor a;
  EXPECT_EQ(a.Attach(6), 0);
  EXPECT_FALSE(a.IsAttached());
  ASSERT_EQ(a.Attach(2), 1);
  EXPECT_EQ(a.GetLinkCount(), 60);
  // -1 reaches the interface as 65535, the current route. Its 1,500 links lie behind the record,
  // so the cursor has to be opened with the larger extent here.
  ASSERT_EQ(a.Attach(-1), 1);
  EXPECT_EQ(a.GetLinkCount(), 1500);
  EXPECT_EQ(a.GetRouteNumber(), 65535);
  ASSERT_EQ(a.Attach(65535), 1);
  a.Detach();
  EXPECT_FALSE(a.IsAttached());
  EXPECT_EQ(a.GetLinkCount(), 1500);  // the cursor stays until the next attach
  // A second Detach must not unlock again: the expected calls hold four locks and four unlocks. A
  // failed Attach unlocks at once, and an Attach over an open one unlocks first.
  a.Detach();
  EXPECT_EQ(pdm.facade.calls,
            (std::vector<std::string>{"lock", "slot 6", "unlock", "lock", "slot 2", "unlock", "lock",
                                      "slot 65535", "unlock", "lock", "slot 65535", "unlock"}));
}

}  // namespace
