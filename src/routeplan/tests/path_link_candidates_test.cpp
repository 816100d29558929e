// Route end-point link candidates: the ordered insertion and its tie-breaks, the finders' mode words,
// the search over the parcel fixture (skipping parcels that cannot hold a nearer link, the class
// rules of PATH_FindNearLinks), the candidate's fields and the way back to the link.
#include <gtest/gtest.h>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_packed.h"
#include "parcel_fixture.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/rt_link_item.h"
#include "routeplan/rt_near_link.h"

namespace {

// With id left at 0 the distance doubles as the link number, so the expected lists below read as
// distances. Links at equal distance need ids of their own to be told apart.
PATH_NearLink Near(uint16_t distance, bool atNode = false, bool sideB = false, uint16_t id = 0) {
  PATH_NearLink n;
  n.distance = distance;
  n.atNode = atNode ? 1 : 0;
  n.sideB = sideB ? 1 : 0;
  n.linkNumber = id ? id : distance;
  return n;
}

std::vector<uint32_t> Ids(const PATH_NearLink* list, uint16_t count) {
  std::vector<uint32_t> ids;
  for (uint16_t i = 0; i < count; ++i) ids.push_back(list[i].linkNumber);
  return ids;
}

// Links whose distances differ by 1 count as equally near, and then one that is not at a node goes
// before one that is. At a difference of 2 between two node links the nearer one wins again.
TEST(PathNearLinkInsert, OrderWindowAndTieBreaks) {
  struct {
    const char* what;
    // The low digit is how many links are wanted, which is also the length at which the list is
    // full. With PATH_NL_ONE_PER_GROUP side A and side B are the groups, and each keeps a single
    // link.
    uint32_t mode;
    std::vector<PATH_NearLink> found;
    // Link numbers from the front of the list to the back.
    std::vector<uint32_t> kept;
  } cases[] = {
      {"kept at a node, new not: the new one wins", 2, {Near(100, true), Near(101)}, {101, 100}},
      {"new at a node, kept not: the kept one stays", 1, {Near(100), Near(101, true)}, {100}},
      {"neither at a node, 100 first", 1, {Near(100), Near(101)}, {100}},
      {"neither at a node, 101 first", 1, {Near(101), Near(100)}, {100}},
      {"equal distance: the later one in front",
       2,
       {Near(100, false, false, 1), Near(100, false, false, 2)},
       {2, 1}},
      {"both at nodes: the nearer", 2, {Near(100, true), Near(102, true)}, {100, 102}},
      {"outside the window: by distance", 3, {Near(50), Near(10), Near(30)}, {10, 30, 50}},
      {"a full list drops its last link", 2, {Near(10), Near(20), Near(15)}, {10, 15}},
      {"a full list takes nothing farther", 2, {Near(10), Near(20), Near(30)}, {10, 20}},
      {"one per group: nearer replaces",
       PATH_NL_ONE_PER_GROUP | 2,
       {Near(50, false, true), Near(40, false, true)},
       {40}},
      {"one per group: farther stays out",
       PATH_NL_ONE_PER_GROUP | 2,
       {Near(40, false, true), Near(60, false, true)},
       {40}},
      {"one per group: groups side by side",
       PATH_NL_ONE_PER_GROUP | 2,
       {Near(50, false, true), Near(30)},
       {30, 50}},
      {"one per group: within the window by tie-break",
       PATH_NL_ONE_PER_GROUP | 2,
       {Near(50, true, true), Near(51, false, true)},
       {51}},
      {"no links wanted", 0, {Near(10)}, {}},
  };
  for (const auto& c : cases) {
    PATH_NearLink list[15];
    // Insertion reads and updates the count, so each case must start from 0.
    uint16_t count = 0;
    for (const PATH_NearLink& n : c.found) PATH_NearLinkInsert(c.mode, list, &count, n);
    EXPECT_EQ(Ids(list, count), c.kept) << c.what;
  }
  // Both at nodes and equally near: the one whose direction at the foot differs less from the
  // bearing of the foot seen from the query point.
  PATH_NearLink along = Near(100, true, false, 1), across = Near(100, true, false, 2);
  along.queryPoint = across.queryPoint = KWI_PackXY(0, 0);
  along.footPoint = across.footPoint = KWI_PackXY(100, 0);
  // The foot lies due east of the query point, so this is the bearing both directions are compared
  // with.
  uint16_t east = 0;
  KWI_PointDirection(KWI_PackXY(0, 0), KWI_PackXY(100, 0), &east);
  along.direction = east;
  // A quarter turn, since a full circle is 65536. The cast lets the sum wrap at 16 bits.
  across.direction = static_cast<uint16_t>(east + 0x4000);
  PATH_NearLink list[2];
  uint16_t count = 0;
  PATH_NearLinkInsert(2, list, &count, along);
  PATH_NearLinkInsert(2, list, &count, across);
  EXPECT_EQ(Ids(list, count), (std::vector<uint32_t>{1, 2}));
  // Setting the count to 0 is enough to empty the list. The pair then goes in the other way round,
  // to show that this tie-break does not depend on the order of arrival, unlike plain equal
  // distance, where the later link goes in front.
  count = 0;
  PATH_NearLinkInsert(2, list, &count, across);
  PATH_NearLinkInsert(2, list, &count, along);
  EXPECT_EQ(Ids(list, count), (std::vector<uint32_t>{1, 2}));
}

TEST(PathFinders, ModeWords) {
  // The words are sums of parts. For a start link, another role adds 0x800, direction bit 1 adds
  // 0x80, direction bit 0 adds 0x140 and level 2 adds 0x200: 0x800 + 0x200 + 0x1C0 + 1 gives the
  // low half 0x0BC1. The number wanted sits in the lowest digit and is capped at 7.
  struct {
    const char* what;
    uint32_t mode, expect;
  } cases[] = {
      {"start, role 1", PATH_StartLinksMode(0, 0, 1, true), 0xE3FF0001u},
      {"start, other role", PATH_StartLinksMode(0, 0, 0, true), 0xE3FF0801u},
      {"start, direction bit 1", PATH_StartLinksMode(2, 0, 1, true), 0xE3FF0081u},
      {"start, direction bit 0", PATH_StartLinksMode(1, 0, 1, true), 0xE3FF0141u},
      {"start, level 2", PATH_StartLinksMode(3, 2, 0, true), 0xE3FF0BC1u},
      {"start 2, level 2: no level bit", PATH_StartLinksMode(3, 2, 0, false), 0xE3FF09C1u},
      {"near, role 1", PATH_NearLinksMode(0, 1), 0xE3FF01D2u},
      {"near, other role", PATH_NearLinksMode(0, 2), 0xE3FF09D2u},
      {"near, level 4", PATH_NearLinksMode(4, 1), 0xE3FF03D2u},
      {"links near, 3 wanted", PATH_LinksNearMode(0, 3), 0xE3FF0903u},
      {"links near, 8 wanted is 7", PATH_LinksNearMode(0, 8), 0xE3FF0907u},
      {"links near, level 2", PATH_LinksNearMode(2, 1), 0xE3FF0B01u},
      {"by kind, 9 wanted", PATH_LinksByKindMode(0, 9), 0xE3FF09C7u},
  };
  // The mode is printed in hex after the case name, to compare with the table.
  for (auto c : cases) EXPECT_EQ(c.mode, c.expect) << c.what << std::hex << " " << c.mode;
}

// Its road lies near the south-west corner, far from the query points in the middle parcel, so a
// neighbour may be read without ever supplying the nearest link.
PF_Record FarRoad() {
  PF_Record r;
  r.blocks = {PF_Block{false, 0x7, {PF_Road(9000, {{10, 10}, {20, 20}})}}};
  return r;
}

class PathSearchTest : public ParcelFixture {
 protected:
  // 3 x 3 parcels; the middle one holds `roads`.
  bool LoadMiddle(std::vector<PF_Link> roads) {
    PF_Grid g;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column) g.parcels[{column, row}].record = FarRoad();
    PF_Record mid;
    mid.blocks = {PF_Block{false, 0x7, std::move(roads)}};
    g.parcels[{1, 1}].record = mid;
    return Load(g);
  }
  // Counts reads by position only, so a parcel the search skipped gives 0.
  size_t ReadsOf(const KWI_ParcelCode& code) const {
    size_t n = 0;
    for (const auto& r : server_->requests)
      if (r.kind == PF_ParcelServer::Request::kReadEx && r.parcel == code) ++n;
    return n;
  }
};

TEST_F(PathSearchTest, AParcelThatCannotHoldANearerLinkIsSkipped) {
  int32_t lon, lat;
  LonLatOf(1, 1, 2048, 64, &lon, &lat);  // 64 units above the south edge
  // The south edge is 64 units away. A road at y 1 is 63 away, so nothing beyond the edge can be
  // nearer and (1, 0) is not read. A road at y 128 is exactly 64 away, which does not rule the
  // neighbour out, so it is read once.
  for (auto [roadY, visited] : {std::pair<int16_t, size_t>{1, 0}, {128, 1}}) {
    ASSERT_TRUE(LoadMiddle({PF_Road(10, {{1000, roadY}, {3000, roadY}})}));
    PATH_LinkCandidate c;
    ASSERT_EQ(PATH_FindSingleLink(0, lon, lat, &c), 0u) << roadY;
    EXPECT_EQ(c.distance, roadY == 1 ? 63 : 64);
    EXPECT_EQ(ReadsOf(Code(1, 0)), visited) << "road at y " << roadY;
    // A new fixture for the second road, so that its reads are counted from zero.
    TearDown();
    SetUp();
  }
}

TEST_F(PathSearchTest, NearLinksKeepClassOneAndOneOther) {
  int32_t lon, lat;
  LonLatOf(1, 1, 2048, 2048, &lon, &lat);
  // A level road dy units above the query point. Its x range of 1500 to 2500 spans 2048, so the
  // foot falls inside the road and the distance is exactly dy.
  auto road = [](uint32_t id, int16_t dy, uint16_t attr) {
    return PF_Road(id, {{1500, static_cast<int16_t>(2048 + dy)}, {2500, static_cast<int16_t>(2048 + dy)}},
                   attr);
  };
  const uint16_t classTwo = 0x0840, classOne = 0x0950, classZero = 0x0850;
  // None of these is class 1, so they compete for the one place for other classes and only the
  // nearest, at 10, is returned.
  ASSERT_TRUE(LoadMiddle({road(10, 10, classTwo), road(20, 20, classTwo), road(30, 30, classTwo)}));
  uint16_t count = 0;
  PATH_NearLinkEntry out[2];
  ASSERT_EQ(PATH_FindNearLinks(0, lon, lat, 1, &count, out), 0u);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(out[0].candidate.distance, 10);
  EXPECT_EQ(out[0].linkClass, 2);
  // In this fixture one unit is one metre, so the distance of 10 units reads as 10 metres.
  EXPECT_EQ(out[0].metres, 10);
  TearDown();
  SetUp();
  // Each kind has one place: the class 1 road at 20 loses to the one at 10, and the class 0 road
  // at 15 takes the other place.
  ASSERT_TRUE(LoadMiddle({road(10, 10, classOne), road(20, 20, classOne), road(30, 15, classZero)}));
  ASSERT_EQ(PATH_FindNearLinks(0, lon, lat, 1, &count, out), 0u);
  ASSERT_EQ(count, 2);
  EXPECT_EQ(out[0].candidate.distance, 10);
  EXPECT_EQ(out[0].linkClass, 1);
  EXPECT_EQ(out[1].candidate.distance, 15);
  EXPECT_EQ(out[1].linkClass, 0);
  // Nothing accepted, and nothing there at all.
  TearDown();
  SetUp();
  ASSERT_TRUE(LoadMiddle({road(10, 10, 0xB850)}));  // class 11
  PATH_LinkCandidate c[7];
  // Three different failures: parcels were read but no link was accepted, no parcel lies at the
  // position, and zero links were asked for.
  EXPECT_EQ(PATH_FindLinksNear(0, lon, lat, 7, &count, c), PATH_NL_NO_LINK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(PATH_FindLinksNear(0, kWest - 1000, lat, 7, &count, c), PATH_NL_NO_PARCEL);
  EXPECT_EQ(PATH_FindLinksNear(0, lon, lat, 0, &count, c), PATH_NL_NONE_WANTED);
}

TEST_F(PathSearchTest, CandidateLeadsBackToItsLink) {
  int32_t lon, lat;
  LonLatOf(1, 1, 2048, 2048, &lon, &lat);
  PF_Link l = PF_Road(700, {{1500, 2000}, {2500, 2000}, {3000, 2000}}, 0x0850);  // no side flag
  // The searched link comes second in its block, so its position has index 1; an address always
  // left at 0 would lead to link 1 instead.
  ASSERT_TRUE(LoadMiddle({PF_Road(1, {{10, 10}, {20, 20}}), l}));
  uint16_t count = 0;
  PATH_LinkCandidate c[2];
  ASSERT_EQ(PATH_FindLinksNear(0, lon, lat, 1, &count, c), 0u);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(c[0].parcelCode[0], Code(1, 1).latWord);
  // The link number is stored as two words with the high one first, so a small number such as 700
  // sits in the second.
  EXPECT_EQ(c[0].linkId[1], 700);
  // The foot of the perpendicular from (2048, 2048) onto the road at y 2000, 48 units below the
  // query point.
  EXPECT_EQ(c[0].footX, 2048);
  EXPECT_EQ(c[0].footY, 2000);
  EXPECT_EQ(c[0].linkAddress, rtMakePosition(0, 1, 0));
  // The accessor holds the data that rec views, so it has to live as long as rec is used.
  KWI_ParcelAccessor a;
  KWI_BlockView rec;
  ASSERT_EQ(PATH_LinkFromCandidate(c[0], &a, &rec), 0u);
  uint16_t w2 = 0;
  ASSERT_TRUE(rec.Word(2, &w2));
  EXPECT_EQ(w2, 3);
  RT_LinkItem item;
  ASSERT_EQ(PATH_ResolveLink(c[0], 1, &item), 0u);
  EXPECT_EQ(item.head.linkId, 700u);
  // The direction is the one passed to the call; it is not taken from the candidate.
  EXPECT_EQ(item.head.direction, 1);
  // The foot at x 2048 lies between points 0 and 1, at x 1500 and 2500, so the item starts at
  // point 0.
  EXPECT_EQ(item.startPoint, 0);

  PATH_LinkCandidate moved = c[0];
  // The block holds only links 0 and 1. The parcel is still read, and the failure comes from
  // looking up index 4 in it.
  moved.linkAddress = rtMakePosition(0, 4, 0);
  EXPECT_EQ(PATH_LinkFromCandidate(moved, &a, &rec), RT_ERR_NO_LINK_SECTION);
  EXPECT_EQ(PATH_ResolveLink(moved, 0, &item), PATH_RESOLVE_LOOKUP);
  PATH_LinkCandidate away = c[0];
  // Row 5 lies outside the three rows drawn, so here the parcel read itself fails.
  // PATH_ResolveLink reports the two failures with codes of its own.
  away.parcelCode[0] = Code(1, 5).latWord;
  EXPECT_EQ(PATH_LinkFromCandidate(away, &a, &rec), RT_ERR_AREA_READ);
  EXPECT_EQ(PATH_ResolveLink(away, 0, &item), PATH_RESOLVE_READ);
}

// The candidate's fields from a near link scanned on a parcel drawn here.
TEST(PathCandidate, FieldsFromTheNearLink) {
  PF_Link l = PF_Road(0x00012345, {{100, 100}, {300, 100}, {400, 100}}, 0x5B50 | 0x200);  // class 5, side B
  l.shapeRef = 0x00110022;
  l.points[0].words = {{6, 0x8001}};  // O6 above 32,767 before the foot
  l.points[0].flags = 6;
  l.points[0].runBits = 0x08;  // one-way bit 13
  PF_Record r;
  // The low 15 bits give the metres per unit: 0x8002 is 2, and 0xFFFF below is 32,767.
  r.unitX = r.unitY = 0x8002;  // 2 m per unit
  r.level = 2;
  r.blocks = {PF_Block{false, 0x7, {PF_Road(1, {{1, 1}, {2, 2}}), l}}};
  std::vector<uint16_t> image = PF_ParcelImage(r, {0x1111, 0x2222});
  PATH_NearLink list[1];
  uint16_t count = 0;
  // The link lies on side B, so the mode has to admit that side. The final 1 asks for a single
  // link, which leaves out the short road near the corner.
  ASSERT_EQ(rtNearLink_ScanParcel(0xFFFF0000u | PATH_NL_ADMIT_SIDE_B | 1, KWI_PackXY(130, 90), PF_View(image),
                                  &count, list),
            0u);
  ASSERT_EQ(count, 1);
  PATH_LinkCandidate c;
  PATH_MakeLinkCandidate(3, list[0], &c);
  EXPECT_EQ(c.parcelCode[0], 0x1111u);
  EXPECT_EQ(c.parcelCode[1], 0x2222u);
  EXPECT_EQ(c.footX, 130);
  EXPECT_EQ(c.footY, 100);
  EXPECT_EQ(c.linkId[0], 0x0001);
  EXPECT_EQ(c.linkId[1], 0x2345);
  EXPECT_EQ(c.linkId[2], 0);
  EXPECT_EQ(c.linkWord, 5 | (3 << 4) | (6 << 8) | 0x800 | 0x1000);
  EXPECT_EQ(c.candidateWord, 0xC4FF | 0x100);
  EXPECT_EQ(c.attribute, 0x5B50 | 0x200);
  // Only the low word of the reference 0x00110022 goes into the candidate.
  EXPECT_EQ(c.shapeRef, 0x0022);
  EXPECT_EQ(c.lengthToFoot, 60);     // 30 units of 2 m
  // The foot is at x 130 and the next point at x 300, which makes 170 units of 2 m. The length
  // ends at that point, not at the last one at x 400.
  EXPECT_EQ(c.lengthFromFoot, 340);  // 170 units
  EXPECT_EQ(c.linkAddress, rtMakePosition(0, 1, 0));
  EXPECT_EQ(c.distance, 10);
  EXPECT_EQ(c.sideWord, 0);

  // Lengths that the 16-bit scaled code cannot hold read 0xFFFF.
  PF_Record big;
  big.unitX = big.unitY = 0xFFFF;  // 32,767 m per unit
  big.blocks = {PF_Block{false, 0x7, {PF_Road(5, {{100, 100}, {2300, 100}})}}};
  std::vector<uint16_t> bigImage = PF_ParcelImage(big, {});
  // The scan adds to the list it is given, so the count goes back to 0 before the list is used
  // again.
  count = 0;
  ASSERT_EQ(rtNearLink_ScanParcel(0xFFFF0000u | PATH_NL_ADMIT_SIDE_A | 1, KWI_PackXY(110, 100),
                                  PF_View(bigImage), &count, list),
            0u);
  ASSERT_EQ(count, 1);
  PATH_MakeLinkCandidate(0, list[0], &c);
  // The foot at x 110 is 10 units from the start, or 327,670 m, which the code can still express.
  // The remaining 2,190 units come to about 71.8 million metres, which it cannot.
  EXPECT_NE(c.lengthToFoot, 0xFFFF);
  EXPECT_EQ(c.lengthFromFoot, 0xFFFF);
  EXPECT_EQ(c.candidateWord, 0xC0FF);
  // The road was drawn without a shape reference, and 0xFFFF stands for none.
  EXPECT_EQ(c.shapeRef, 0xFFFF);
  EXPECT_EQ(c.linkWord & 0x800, 0);  // side flag A set
}

// Links of the parcel's data id table are left out unless the mode admits them, and a candidate made
// from one carries bit 9.
TEST(PathCandidate, DataIdTableLinks) {
  PF_Record r;
  r.blocks = {PF_Block{
      false, 0x7, {PF_Road(0x00030007, {{100, 100}, {300, 100}}), PF_Road(0x9, {{100, 140}, {300, 140}})}}};
  // The middle id is the number of the nearer road; link 9 is not in the table.
  r.dataIds = {0x00010002, 0x00030007, 0x00000005};
  std::vector<uint16_t> image = PF_ParcelImage(r, {});
  PATH_NearLink list[2];
  uint16_t count = 0;
  // Two links are wanted, so the single result below comes from leaving out the table link and not
  // from a full list.
  uint32_t mode = 0xFFFF0000u | PATH_NL_ADMIT_SIDE_A | 2;
  ASSERT_EQ(rtNearLink_ScanParcel(mode, KWI_PackXY(150, 110), PF_View(image), &count, list), 0u);
  ASSERT_EQ(count, 1);
  // The road at y 100 is nearer, 10 units against 30, but its number is in the table, so only link
  // 9 remains.
  EXPECT_EQ(list[0].linkNumber, 9u);
  PATH_LinkCandidate c;
  PATH_MakeLinkCandidate(0, list[0], &c);
  EXPECT_EQ(c.candidateWord & 0x200, 0);
  count = 0;
  ASSERT_EQ(
      rtNearLink_ScanParcel(mode | PATH_NL_ADMIT_TABLE, KWI_PackXY(150, 110), PF_View(image), &count, list),
      0u);
  ASSERT_EQ(count, 2);
  // Once admitted, the table link takes its place by distance, ahead of link 9.
  EXPECT_EQ(list[0].linkNumber, 0x00030007u);
  PATH_MakeLinkCandidate(0, list[0], &c);
  EXPECT_EQ(c.candidateWord, 0xC0FF | 0x200);
}

}  // namespace
