// Route point link collection: the finder chosen by a request candidate's flag word, the thinning of
// two near links, the collection from request candidates (a key that names the link ends the
// collection when it fails), the vehicle record's key and registered links, and the alternative end
// links of a repeated search, over a parcel fixture whose roads lie at known distances.
#include "routeplan/path_point_links.h"

#include <gtest/gtest.h>

#include <vector>

#include "mapdata/kwi_parcel.h"
#include "parcel_fixture.h"
#include "platform/path_work_layout.h"
#include "routeplan/path_link_candidates.h"
#include "routeplan/path_work_heap.h"

namespace {

uint32_t LinkNumber(const PATH_LinkCandidate& c) { return (static_cast<uint32_t>(c.linkId[0]) << 16) | c.linkId[1]; }

TEST(PointLinks, FinderCodeFromTheFlagWord) {
  struct {
    const char* what;
    uint16_t flags, code, direction;
  } cases[] = {
      {"d 0", 0x0, 2, 0},
      {"d 0, bit 2", 0x4, 1, 0},
      {"d 0, bit 3 alone", 0x8, 2, 0},
      {"d 1 (a start point)", 0x1, 0, 2},
      {"d 1, bit 2", 0x5, 3, 0},
      {"d 1, bit 3 alone", 0x9, 0, 2},
      {"d 2 (a destination)", 0x2, 0, 1},
      {"d 2, bit 3", 0xA, 4, 0},
      {"d 2, bit 2 alone", 0x6, 0, 1},
      {"d 3 (a via point)", 0x3, 0, 3},
      {"d 3, bits 2 and 3", 0xF, 0, 3},
      {"higher bits do not count", 0xFFF2, 0, 1},
  };
  for (auto c : cases) {
    uint16_t code = 99, direction = 99;
    PATH_FinderCodeFromFlags(c.flags, &code, &direction);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(direction, c.direction) << c.what;
  }
}

PATH_NearLinkEntry Entry(uint32_t id, uint16_t linkClass, uint16_t metres) {
  PATH_NearLinkEntry e;
  e.candidate.linkId[1] = static_cast<uint16_t>(id);
  e.linkClass = linkClass;
  e.metres = metres;
  return e;
}

TEST(PointLinks, TwoNearLinksThinned) {
  struct {
    const char* what;
    bool byClass;
    uint16_t found;
    PATH_NearLinkEntry first, second;
    std::vector<uint32_t> kept;
  } cases[] = {
      {"one found", false, 1, Entry(1, 1, 5), Entry(2, 0, 6), {1}},
      {"second below 151 m: both", false, 2, Entry(1, 2, 20), Entry(2, 0, 150), {1, 2}},
      {"second at 151 m: the first", false, 2, Entry(1, 2, 20), Entry(2, 0, 151), {1}},
      {"class 1 first at 700 m: second, first", false, 2, Entry(1, 1, 700), Entry(2, 0, 710), {2, 1}},
      {"class 1 first at 701 m: the second", false, 2, Entry(1, 1, 701), Entry(2, 0, 710), {2}},
      {"by class, one found", true, 1, Entry(1, 1, 5), Entry(2, 0, 6), {1}},
      {"by class, first not class 1", true, 2, Entry(1, 2, 5), Entry(2, 1, 6), {1}},
      {"by class, first class 1: second, first", true, 2, Entry(1, 1, 900), Entry(2, 0, 950), {2, 1}},
  };
  for (const auto& c : cases) {
    PATH_NearLinkEntry entries[2] = {c.first, c.second};
    PATH_FinderResult out;
    if (c.byClass)
      PATH_PickTwoNearClass(c.found, entries, &out);
    else
      PATH_PickTwoNear(c.found, entries, &out);
    std::vector<uint32_t> kept;
    for (uint16_t i = 0; i < out.count; ++i) kept.push_back(out.links[i].linkId[1]);
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

// The middle parcel of a 3 x 3 grid holds horizontal roads at known distances (1 m per local unit)
// from the test point at local (2048, 2048).
class PointLinksMap : public ParcelFixture {
 protected:
  struct Road {
    uint32_t id;
    int16_t dy;
    uint16_t attr = 0x0840;  // class 2 (side flag A)
  };
  static constexpr uint16_t kClassZero = 0x0850;  // no side flag
  static constexpr uint16_t kClassOne = 0x0950;   // side flag B

  bool LoadRoads(const std::vector<Road>& roads) {
    PF_Grid g;
    for (int row = 0; row < 3; ++row)
      for (int column = 0; column < 3; ++column) {
        PF_Record far;
        far.blocks = {PF_Block{false, 0x7, {PF_Road(9000 + row * 3 + column, {{10, 10}, {20, 20}})}}};
        g.parcels[{column, row}].record = far;
      }
    PF_Record mid;
    std::vector<PF_Link> links;
    for (const Road& r : roads) {
      int16_t y = static_cast<int16_t>(2048 + r.dy);
      links.push_back(PF_Road(r.id, {{1500, y}, {2600, y}}, r.attr));
    }
    mid.blocks = {PF_Block{false, 0x7, links}};
    g.parcels[{1, 1}].record = mid;
    if (!Load(g)) return false;
    LonLatOf(1, 1, 2048, 2048, &lon_, &lat_);
    return true;
  }

  // A request candidate as the route facade writes it, with the given flags and key.
  PATH_PointPosition Cand(uint16_t flags, uint32_t key = PATH_ENTRY_ID_NONE, uint16_t side = 0) const {
    PATH_PointPosition p{};
    p.SetFlags(flags);
    PATH_PutLe16(p.bytes + PATH_CAND_SIDE_WORD, side);
    p.SetCoordinate(GEO_Pair{lon_, lat_});
    p.SetEntryId(key);
    return p;
  }

  // The link a start `dy` units north of the middle takes; 0 when it takes none.
  uint32_t StartLinkAt(int16_t dy) const {
    PATH_PointPosition cand[1] = {Cand(PATH_POINT_KIND_START)};
    int32_t lon = 0, lat = 0;
    LonLatOf(1, 1, 2048, static_cast<int16_t>(2048 + dy), &lon, &lat);
    cand[0].SetCoordinate(GEO_Pair{lon, lat});
    PATH_PointLinkSet point{};
    if (PATH_CollectRouteLinks(1, cand, nullptr, &point) != 0 || point.count != 1) return 0;
    return LinkNumber(point.links[0]);
  }

  int32_t lon_ = 0, lat_ = 0;
};

TEST_F(PointLinksMap, AKeyThatNamesTheLinkEndsTheCollectionWhenItFails) {
  ASSERT_TRUE(LoadRoads({{700, 30}, {701, 40}}));
  const uint16_t kNamed = 0x30, kVia = 3;
  {
    // The second candidate's link is not there: the first stays, and that is success.
    PATH_PointPosition c[3] = {Cand(kNamed | kVia, 700, 1), Cand(kNamed | kVia, 5555), Cand(kNamed | kVia, 701)};
    PATH_LinkWorkSet set;
    ASSERT_EQ(PATH_LinksFromRequestCands(3, c, &set), 0u);
    ASSERT_EQ(set.count, 1);
    EXPECT_EQ(LinkNumber(set.links[0]), 700u);
    EXPECT_EQ(set.links[0].sideWord, 0x1000);  // side bits 1
    EXPECT_EQ(set.links[0].candidateWord & 0x3800, 0);
  }
  {
    // The first one fails: the finder's code, and the point's set stays as it was.
    PATH_PointPosition c[2] = {Cand(kNamed | kVia, 5555), Cand(kNamed | kVia, 700)};
    PATH_LinkWorkSet set;
    EXPECT_EQ(PATH_LinksFromRequestCands(2, c, &set), PATH_NL_NO_LINK);
    PATH_PointLinkSet point{};
    point.count = 5;
    EXPECT_EQ(PATH_CollectRouteLinks(2, c, nullptr, &point), PATH_ERR_NO_POINT_LINK);
    EXPECT_EQ(point.count, 5);
  }
  {
    // A plain key that fails is skipped; every kept link carries its candidate's index in bits 11-13.
    PATH_PointPosition c[3] = {Cand(kVia, 5555), Cand(kVia, 701), Cand(kNamed | kVia, 700, 2)};
    PATH_PointLinkSet point{};
    ASSERT_EQ(PATH_CollectRouteLinks(3, c, nullptr, &point), 0u);
    ASSERT_EQ(point.count, 2);
    EXPECT_EQ(LinkNumber(point.links[0]), 701u);
    EXPECT_EQ((point.links[0].candidateWord >> 11) & 7, 1);
    EXPECT_EQ(point.links[0].sideWord, 0);  // only a named key marks the side
    EXPECT_EQ(LinkNumber(point.links[1]), 700u);
    EXPECT_EQ((point.links[1].candidateWord >> 11) & 7, 2);
    EXPECT_EQ(point.links[1].sideWord, 0x2000);
  }
  {
    // Keys that are no road key go to the finders: 0, "none", and bits 26-29 reading 10.
    PATH_PointPosition c[3] = {Cand(kVia, 0), Cand(kVia, 0x3FFFFFFF), Cand(kVia, (10u << 26) | 701)};
    PATH_LinkWorkSet set;
    ASSERT_EQ(PATH_LinksFromRequestCands(3, c, &set), 0u);
    ASSERT_EQ(set.count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(LinkNumber(set.links[i]), 700u) << "nearest, by the via finder";
  }
  PATH_LinkWorkSet set;
  PATH_PointPosition nine[9];
  for (auto& p : nine) p = Cand(kVia);
  EXPECT_EQ(PATH_LinksFromRequestCands(9, nine, &set), PATH_ERR_NO_POINT_LINK);
  EXPECT_EQ(PATH_LinksFromRequestCands(0, nine, &set), PATH_ERR_NO_POINT_LINK);
}

TEST_F(PointLinksMap, ASingleCandidateWithTwoNearLinksUsesOnlyTheFirst) {
  // Direction code 0, bit 2 clear: the two-near finder. The near-link search keeps a second link
  // beside a class 1 one: class 1 at 20 m, class 0 at 120 m, taken in the order second, first.
  ASSERT_TRUE(LoadRoads({{800, 20, kClassOne}, {801, 120, kClassZero}}));
  PATH_PointPosition c[1] = {Cand(0)};
  PATH_LinkWorkSet set;
  ASSERT_EQ(PATH_LinksFromRequestCands(1, c, &set), 0u);
  EXPECT_EQ(set.kind, PATH_SET_TWO_LINKS);
  ASSERT_EQ(set.count, 2);
  EXPECT_EQ(LinkNumber(set.links[0]), 801u);
  EXPECT_EQ(LinkNumber(set.links[1]), 800u);
  PATH_PointLinkSet point{};
  ASSERT_EQ(PATH_CollectRouteLinks(1, c, nullptr, &point), 0u);
  EXPECT_EQ(point.count, 1);
  EXPECT_EQ(LinkNumber(point.links[0]), 801u);
  // With a second candidate the pair is not kept: each candidate gives its first link.
  PATH_PointPosition two[2] = {Cand(0), Cand(0)};
  ASSERT_EQ(PATH_CollectRouteLinks(2, two, nullptr, &point), 0u);
  EXPECT_EQ(point.count, 2);
  EXPECT_EQ(LinkNumber(point.links[1]), 801u);
  EXPECT_EQ((point.links[1].candidateWord >> 11) & 7, 1);
  // Bit 2 set: the class finder, which keeps the pair whatever the distance.
  PATH_PointPosition byClass[1] = {Cand(0x4)};
  ASSERT_EQ(PATH_LinksFromRequestCands(1, byClass, &set), 0u);
  EXPECT_EQ(set.kind, PATH_SET_TWO_LINKS);
}

TEST_F(PointLinksMap, AFirstClassOneLinkFromSevenHundredAndOneMetresIsDropped) {
  ASSERT_TRUE(LoadRoads({{800, 701, kClassOne}, {801, 710, kClassZero}}));
  PATH_PointPosition c[1] = {Cand(0)};
  PATH_LinkWorkSet set;
  ASSERT_EQ(PATH_LinksFromRequestCands(1, c, &set), 0u);
  EXPECT_EQ(set.kind, PATH_SET_FROM_CANDS);
  ASSERT_EQ(set.count, 1);
  EXPECT_EQ(LinkNumber(set.links[0]), 801u);
}

TEST_F(PointLinksMap, ThePointKindOfAFacadeRequestIsItsDirectionCode) {
  // A side-A road 25 units and a side-B road 27 units (about a metre farther) from the point: the
  // start point's direction flags admit side B, the destination's side A, a via point's both.
  ASSERT_TRUE(LoadRoads({{900, 25}, {901, 27, kClassOne}}));
  struct {
    uint16_t kind;
    uint32_t link;
  } cases[] = {{PATH_POINT_KIND_START, 901}, {PATH_POINT_KIND_DESTINATION, 900}, {PATH_POINT_KIND_VIA, 900}};
  for (auto c : cases) {
    PATH_PointPosition cand[1] = {Cand(c.kind)};
    PATH_PointLinkSet point{};
    ASSERT_EQ(PATH_CollectRouteLinks(1, cand, nullptr, &point), 0u) << c.kind;
    ASSERT_EQ(point.count, 1);
    EXPECT_EQ(LinkNumber(point.links[0]), c.link) << c.kind;
  }
}

// Where no side-B road lies near a start, the start takes the nearest road of any kind.
TEST_F(PointLinksMap, AStartWithoutASideBRoadTakesTheNearestRoad) {
  ASSERT_TRUE(LoadRoads({{900, 25}, {902, 40}}));
  PATH_PointPosition cand[1] = {Cand(PATH_POINT_KIND_START)};
  PATH_PointLinkSet point{};
  ASSERT_EQ(PATH_CollectRouteLinks(1, cand, nullptr, &point), 0u);
  ASSERT_EQ(point.count, 1);
  EXPECT_EQ(LinkNumber(point.links[0]), 900u);
}

// A start takes a side-B road only where it lies as near as the nearest road (5 m more at most):
// one farther off took a start on a street to an expressway hundreds of metres away. Side-A road
// 900 and side-B road 901 north of the middle (about 0.53 m a unit), the start at the given height.
TEST_F(PointLinksMap, AStartTakesASideBRoadOnlyAsNearAsTheNearestRoad) {
  ASSERT_TRUE(LoadRoads({{900, 25}, {901, 45, kClassOne}}));
  struct {
    int16_t dy;
    uint32_t link;
  } cases[] = {
      {0, 900},   // side B 11 m farther
      {25, 900},  // on the side-A road, side B 11 m off
      {33, 901},  // side B 2 m farther
      {40, 901},  // side B the nearest
  };
  for (auto c : cases) EXPECT_EQ(StartLinkAt(c.dy), c.link) << c.dy;
}

// A start on a road keeps it though a side-B road lies within the 5 m: a car on a street node took a
// tunnel passing 5 m beside it, and the route joined the tunnel where no road leads in.
TEST_F(PointLinksMap, AStartOnARoadKeepsItThoughASideBRoadPassesWithin5m) {
  ASSERT_TRUE(LoadRoads({{900, 25}, {901, 34, kClassOne}}));
  EXPECT_EQ(StartLinkAt(25), 900u) << "on the side-A road, side B 5 m off";
  EXPECT_EQ(StartLinkAt(29), 901u) << "off the roads, side B 1 m farther";
}

TEST_F(PointLinksMap, TheVehicleRecordsKeyAndRegisteredLinks) {
  ASSERT_TRUE(LoadRoads({{600, 10}, {601, 60}}));
  PATH_PointRecord record;
  record.position.SetLongitude(lon_);
  record.position.SetLatitude(lat_);
  PATH_PointPosition c[1] = {Cand(3)};
  PATH_PointLinkSet point{};
  // A new record has no key: the request candidates decide.
  PATH_LinkCandidate one;
  EXPECT_EQ(PATH_CollectPointLinks2(record, &one), PATH_ERR_NO_RECORD_LINK);
  EXPECT_EQ(LinkNumber(one), 0u);
  ASSERT_EQ(PATH_CollectRouteLinks(1, c, &record, &point), 0u);
  EXPECT_EQ(LinkNumber(point.links[0]), 600u);
  // With the key of the farther road, that road.
  PATH_PutLe16(record.linkRefs[0].linkId, 0);
  PATH_PutLe16(record.linkRefs[0].linkId + 2, 601);
  ASSERT_EQ(PATH_CollectRouteLinks(0, nullptr, &record, &point), 0u);
  ASSERT_EQ(point.count, 1);
  EXPECT_EQ(LinkNumber(point.links[0]), 601u);
  ASSERT_EQ(PATH_CollectPointLinks2(record, &one), 0u);
  EXPECT_EQ(LinkNumber(one), 601u);
  // A key not on the map falls back to the start-link search (the nearest road).
  PATH_PutLe16(record.linkRefs[0].linkId + 2, 4444);
  ASSERT_EQ(PATH_CollectRouteLinks(0, nullptr, &record, &point), 0u);
  EXPECT_EQ(LinkNumber(point.links[0]), 600u);
  // A registered list (kind 1 in the third byte) is taken before the key: its last entry's ids.
  record.candidates.count = 0x00010002;
  record.candidates.entries[1].idA = 0;
  record.candidates.entries[1].idB = 601;
  record.candidates.entries[1].position.SetLongitude(lon_);
  record.candidates.entries[1].position.SetLatitude(lat_);
  ASSERT_EQ(PATH_CollectRouteLinks(0, nullptr, &record, &point), 0u);
  EXPECT_EQ(LinkNumber(point.links[0]), 601u);
  // An entry without ids leaves the record's own coordinate to the start-link search.
  record.candidates.entries[1].idA = 0xFFFF;
  ASSERT_EQ(PATH_CollectRouteLinks(0, nullptr, &record, &point), 0u);
  EXPECT_EQ(LinkNumber(point.links[0]), 600u);
  // A count past the eight entries names none.
  record.candidates.count = 0x000100FF;
  ASSERT_EQ(PATH_CollectRouteLinks(0, nullptr, &record, &point), 0u);
  EXPECT_EQ(LinkNumber(point.links[0]), 600u);
  // Nothing near the record: no link.
  record.position.SetLongitude(kWest - 100000);
  EXPECT_EQ(PATH_CollectRouteLinks(0, nullptr, &record, &point), PATH_ERR_NO_POINT_LINK);
  PATH_LinkCandidate via;
  EXPECT_EQ(PATH_CollectViaLinks(0, 601, lon_, lat_, &via), 0u);
  EXPECT_EQ(LinkNumber(via), 601u);
  EXPECT_EQ(PATH_CollectViaLinks(0, 4444, lon_, lat_, &via), PATH_NL_NO_LINK);
}

TEST_F(PointLinksMap, GoalLinksOutsideTheCurrentRange) {
  ASSERT_TRUE(LoadRoads({{10, 5, kClassZero}, {20, 15, kClassZero}, {21, 25, kClassZero}}));
  struct {
    const char* what;
    uint16_t id[3];
    AL_Status code;
    std::vector<uint32_t> kept;
  } cases[] = {
      {"number + span dropped, + 1 kept", {0, 10, 10}, 0, {21}},
      {"below the number kept", {0, 20, 0}, 0, {10, 21}},
      {"all in range", {0, 10, 11}, PATH_ERR_NO_POINT_LINK, {}},
      {"an all-zero id keeps every link above 0", {0, 0, 0}, 0, {10, 20, 21}},
  };
  for (const auto& c : cases) {
    PATH_GoalAltSet set{};
    EXPECT_EQ(PATH_CollectGoalLinks(lon_, lat_, c.id, &set), c.code) << c.what;
    std::vector<uint32_t> kept;
    for (uint16_t i = 0; i < set.count; ++i) kept.push_back(LinkNumber(set.links[i]));
    EXPECT_EQ(kept, c.kept) << c.what;
    EXPECT_EQ(set.state, c.code == 0 ? PATH_GOAL_ALT_FILLED : 0) << c.what;
  }
  // A filled set is left alone.
  PATH_GoalAltSet filled{};
  filled.state = PATH_GOAL_ALT_FILLED | 2;
  filled.count = 1;
  const uint16_t zero[3] = {0, 0, 0};
  EXPECT_EQ(PATH_CollectGoalLinks(lon_, lat_, zero, &filled), 0u);
  EXPECT_EQ(filled.count, 1);
  EXPECT_EQ(filled.state, PATH_GOAL_ALT_FILLED | 2);
}

TEST_F(PointLinksMap, AlternativesAreTakenOneAfterAnother) {
  ASSERT_TRUE(LoadRoads({{10, 5, kClassZero}, {20, 15, kClassZero}, {30, 25, kClassZero}, {40, 35, kClassZero}}));
  PATH_HeapRef heap;
  ASSERT_EQ(heap.Open(PATH_WORK_HEAP_ID), 1);
  ASSERT_EQ(PATH_AllocRoutePointArea(&heap), 0);
  const uint32_t n = 2;
  PATH_RoutePoint_GetReqCands(n)[0] = Cand(2);
  PATH_RoutePointState* s = PATH_RoutePoint_GetRecord(n);
  s->endState = 1;
  s->reqCandCount = 1;
  // The point's present end is road 10: the alternatives are the other three.
  s->ends[0].count = 1;
  PATH_RoutePoint_SearchEndAt(0, n)->candidate.linkId[1] = 10;
  s->endLinkCounts[0] = 4;
  s->results[1] = PATH_CountPair{2, 1};
  std::vector<uint32_t> taken;
  for (int call = 0; call < 3; ++call) {
    ASSERT_EQ(PATH_SetupGoalAlt(n), 0u) << call;
    const PATH_SearchEnd* end = PATH_RoutePoint_SearchEndAt(0, n);
    taken.push_back(LinkNumber(end->candidate));
    EXPECT_EQ(end->endFlags, PATH_END_FROM_ALTERNATIVE);
    EXPECT_EQ(end->exitCount, 0);
    EXPECT_EQ(PATH_RoutePoint_LinkCount(n), 1);
    EXPECT_EQ(LinkNumber(*PATH_RoutePoint_GetMatchPos(n)), taken.back());
    EXPECT_EQ(s->endState, 1);
    EXPECT_EQ(s->reqCandCount, 1);
    EXPECT_EQ(s->netAttribute, end->candidate.netAttribute);
    EXPECT_EQ(s->ends[0].count, 1);
    EXPECT_EQ(s->endLinkCounts[0], 0);
    EXPECT_EQ(s->results[1].count, 0);
    EXPECT_EQ(PATH_RoutePoint_GetGoalAlts(n)->state, PATH_GOAL_ALT_FILLED | (call + 1));
  }
  EXPECT_EQ(taken, (std::vector<uint32_t>{20, 30, 40}));
  EXPECT_EQ(PATH_SetupGoalAlt(n), PATH_ERR_ALTS_USED);
  PATH_FreeRoutePointArea();
  heap.Close();
}

TEST_F(PointLinksMap, ParcelPositionAtAnotherLevel) {
  ASSERT_TRUE(LoadRoads({{1, 5}}));
  const int32_t lon = lon_ + 12345, lat = lat_ + 6789;
  KWI_ParcelCode code;
  int16_t xy[2];
  ASSERT_EQ(KWI_ToLocalXY(lon, lat, 0, &code, xy), 1);
  int32_t back[2];
  ASSERT_EQ(KWI_ParcelToLonLat(code.latWord, code.lonWord, KWI_PackXY(xy[0], xy[1]), 0, &back[0], &back[1]), 1);
  KWI_ParcelCode upper;
  int16_t upperXY[2];
  // The fixture's map has one level; the conversion goes through the coordinate all the same.
  ASSERT_EQ(KWI_ToLocalXY(back[0], back[1], 0, &upper, upperXY), 1);
  const uint32_t in[2] = {code.latWord, code.lonWord};
  uint32_t out[2] = {0, 0};
  uint16_t x = 0, y = 0;
  ASSERT_TRUE(PATH_ConvertParcelPos(in, static_cast<uint16_t>(xy[0]), static_cast<uint16_t>(xy[1]), 0, 0, out, &x,
                                    &y));
  EXPECT_EQ(out[0], upper.latWord);
  EXPECT_EQ(out[1], upper.lonWord);
  EXPECT_EQ(x, static_cast<uint16_t>(upperXY[0]));
  EXPECT_EQ(y, static_cast<uint16_t>(upperXY[1]));
  EXPECT_FALSE(PATH_ConvertParcelPos(in, 0, 0, 0, 99, out, &x, &y));
  EXPECT_FALSE(PATH_ConvertParcelPos(in, 0, 0, 99, 0, out, &x, &y));
}

}  // namespace
