// A section item assembled from a result buffer: the direct result of the parcel search, the limits
// of an append, and the closing step's route point entries and coordinates from the points'
// candidates in a served parcel grid.
#include "routeplan/path_section_route.h"

#include <gtest/gtest.h>

#include <vector>

#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "parcel_fixture.h"
#include "platform/path_work_layout.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_net_end_links.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_section_search.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_route_record.h"
#include "routesearch/path_route_records.h"
#include "routesearch/path_section_result.h"

namespace {

class SectionRouteTest : public ParcelFixture {
 protected:
  void SetUp() override {
    ParcelFixture::SetUp();
    ASSERT_TRUE(LoadMap());
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
    ASSERT_EQ(view_.Init(&heap_), 0);
    ASSERT_EQ(item_.Bind(&heap_), 0);
    // Point 0 and point 1 each have two candidates, index fields 0 and 2.
    for (uint32_t p = 0; p < 2; ++p) {
      PATH_PointLinkSet* set = PATH_RoutePoint_GetRecord356(p);
      set->count = 2;
      for (uint16_t k = 0; k < 2; ++k) {
        PATH_LinkCandidate& c = set->links[k];
        c = PATH_LinkCandidate{};
        c.parcelCode[0] = Code(1, 1).latWord;
        c.parcelCode[1] = Code(1, 1).lonWord;
        c.footX = static_cast<uint16_t>(32 * (1 + k + 4 * p));
        c.footY = 64;
        c.linkId[1] = static_cast<uint16_t>(10 * p + k);
        c.candidateWord = static_cast<uint16_t>((2 * k) << 11);
      }
    }
  }
  void TearDown() override {
    PATH_FreeRoutePointArea();
    ParcelFixture::TearDown();
  }
  virtual bool LoadMap() { return LoadOneRoad(); }
  // One closed result section of n links (link i: id base + i, bit 7 when reversed), with one parcel
  // entry and the candidate indexes.
  void ResultSection(uint16_t n, uint32_t base, uint16_t start, uint16_t goal, bool reversed = false) {
    uint16_t left = 0;
    uint8_t* links = view_.NextLinkSlot(&left);
    ASSERT_GE(left, n);
    uint8_t* marks = view_.NextLinkMark();
    for (uint16_t i = 0; i < n; ++i) {
      PATH_PutLinkRefFirst(links + 18 * i, base + i);
      links[18 * i + PDM_LE_KIND] = reversed ? 0x80 : 0;
      marks[4 * i] = 0x5A;
    }
    view_.SetPendingLinks(n);
    uint8_t* parcel = view_.NextParcelSlot(&left);
    parcel[0] = 0x77;
    view_.SetPendingParcels(1);
    view_.SetStartCandidate(start);
    view_.SetGoalCandidate(goal);
    ASSERT_TRUE(view_.CloseSection());
  }
  uint8_t* B() { return item_.Buffer(); }
  uint16_t Count(uint32_t at) { return PATH_Le16(B() + at); }
  void Position(int column, int row, uint16_t x, uint16_t y, int32_t* lon, int32_t* lat) {
    LonLatOf(column, row, static_cast<int16_t>(x), static_cast<int16_t>(y), lon, lat);
  }

  PATH_HeapRef heap_;
  PATH_ResultBuffer view_;
  PATH_SectionRoute item_;
};

TEST_F(SectionRouteTest, ADirectResultIsSectionZeroOfTheStartBuffer) {
  ResultSection(3, 100, 2, 0, true);
  ResultSection(5, 900, 0, 0);
  ASSERT_EQ(item_.Reset(0), 0);
  ASSERT_EQ(item_.AssembleDirect(view_), 0);
  EXPECT_EQ(Count(PDM_GD_LINK_COUNT), 3u);
  EXPECT_EQ(Count(PDM_GD_PARCEL_COUNT), 1u);
  EXPECT_EQ(B()[PDM_GD_PARCELS], 0x77);
  EXPECT_EQ(PATH_LinkRefFirst(B() + PDM_GD_LINKS + 18 * 2), 102u);
  EXPECT_EQ(B()[PATH_SECTION_GUIDE_SIZE + 4 * 2], 0x5A);  // the marks came along
  EXPECT_NE(B()[PDM_GD_LINKS + PDM_LE_MARKS] & PDM_LE_SECTION_START, 0);
  // Route point entries from the candidates with index 2 (start) and 0 (goal).
  ASSERT_EQ(Count(PDM_GD_POINT_COUNT), 2u);
  EXPECT_EQ(item_.startCandidate, 2u);
  EXPECT_EQ(PATH_Le16(B() + PDM_GD_POINTS + 14), 1u);                       // point 0, candidate 1's id
  EXPECT_EQ(PATH_Le16(B() + PDM_GD_POINTS + PDM_ROUTE_POINT_ENTRY_SIZE + 14), 10u);  // point 1, candidate 0
  EXPECT_EQ(item_.startDirection, 1u);
  EXPECT_EQ(item_.goalDirection, 1u);
  int32_t lon = 0, lat = 0;
  Position(1, 1, 64, 64, &lon, &lat);
  EXPECT_EQ(PATH_LeI32(B() + PDM_GD_START_POS), lon);  // the first section sets the start
  EXPECT_EQ(PATH_LeI32(B() + PDM_GD_START_POS + 4), lat);
  Position(1, 1, 160, 64, &lon, &lat);
  EXPECT_EQ(PATH_LeI32(B() + PDM_GD_END_POS), lon);

  // A later section leaves the start coordinate alone.
  ASSERT_EQ(item_.Reset(1), 0);
  PATH_RoutePoint_GetRecord356(2)->count = 1;
  PATH_RoutePoint_GetRecord356(2)->links[0] = PATH_RoutePoint_GetRecord356(1)->links[0];
  ASSERT_EQ(item_.AssembleDirect(view_), 0);
  EXPECT_EQ(PATH_LeI32(B() + PDM_GD_START_POS), 0);
}

TEST_F(SectionRouteTest, ClosingNeedsLinksAndTheNamedCandidates) {
  ASSERT_EQ(item_.Reset(0), 0);
  EXPECT_EQ(item_.Close(), PATH_ERR_SECTION_EMPTY);
  ResultSection(1, 5, 1, 0);  // no candidate of point 0 has index 1
  EXPECT_EQ(item_.AssembleDirect(view_), PATH_ERR_NO_POINT_CANDIDATE);
  ASSERT_EQ(item_.Reset(0), 0);
  PATH_ResultBuffer empty;
  ASSERT_EQ(empty.Init(&heap_), 0);
  EXPECT_EQ(item_.AssembleDirect(empty), PATH_ERR_RESULT_LINKS);  // the buffer has no section 0
  PATH_SectionRoute unbound;
  EXPECT_EQ(unbound.AssembleDirect(view_), 0x1901);
}

TEST_F(SectionRouteTest, AnAppendUpToTheLimitAndOneBeyond) {
  ResultSection(24, 1, 0, 0);
  ResultSection(1, 1, 0, 0);
  ASSERT_EQ(item_.Reset(0), 0);
  PATH_PutLe16(B() + PDM_GD_LINK_COUNT, 1000);
  ASSERT_EQ(item_.AppendResultSection(view_, 0), 0);
  EXPECT_EQ(Count(PDM_GD_LINK_COUNT), 1024u);
  EXPECT_EQ(item_.AppendResultSection(view_, 1), PATH_ERR_SECTION_LINKS);
  EXPECT_EQ(Count(PDM_GD_LINK_COUNT), 1024u);
  EXPECT_EQ(Count(PDM_GD_PARCEL_COUNT), 1u);  // unchanged by the refused append
  PATH_PutLe16(B() + PDM_GD_LINK_COUNT, 0);
  PATH_PutLe16(B() + PDM_GD_PARCEL_COUNT, 320);
  EXPECT_EQ(item_.AppendResultSection(view_, 1), PATH_ERR_SECTION_PARCELS);
  EXPECT_EQ(item_.AppendResultSection(view_, 2), PATH_ERR_RESULT_LINKS);  // no such section
}

}  // namespace

namespace {

// The link entries the extraction rebuilds at a level change, through the route planning builder.
TEST_F(SectionRouteTest, LinkEntriesRebuiltAtALevelChange) {
  uint8_t in[PATH_LINK_ENTRY_RECORD_BYTES] = {};
  PATH_PutLe32(in, Code(1, 1).latWord);
  PATH_PutLe32(in + 4, Code(1, 1).lonWord);
  uint8_t* entry = in + 8;
  PATH_PutLinkRefFirst(entry, 1000);
  PATH_PutLe16(entry + 4, 10);
  entry[PDM_LE_KIND] = 0x83;
  entry[PDM_LE_MARKS] = 0x80;  // level 0
  PATH_PutLe16(entry + PDM_LE_X, 96);
  PATH_PutLe16(entry + PDM_LE_Y, 160);
  PATH_LinkEntryBuilder& builder = *PATH_RouteLinkEntries();
  uint8_t out[PATH_LINK_ENTRY_RECORD_BYTES] = {};
  // Placed at its own level the position comes back; the id range widens to the named link.
  ASSERT_EQ(builder.MakeLinkEntry(1020, 0, in, out), 0);
  EXPECT_EQ(PATH_Le32(out), Code(1, 1).latWord);
  EXPECT_EQ(PATH_Le16(out + 8 + PDM_LE_X), 96u);
  EXPECT_EQ(PATH_Le16(out + 8 + PDM_LE_Y), 160u);
  EXPECT_EQ(PATH_LinkRefFirst(out + 8), 1000u);
  EXPECT_EQ(PATH_Le16(out + 8 + 4), 20u);
  EXPECT_EQ(out[8 + PDM_LE_KIND], 0x83);
  EXPECT_EQ(builder.MakeLinkEntry(1020, 9, in, out), PATH_LINK_ENTRY_NOT_PLACED);  // no such level
  // Without a point the input's parcel and position stay; a point is placed at the level.
  ASSERT_EQ(builder.MakeLinkEntryFromPoint(990, 0, nullptr, in, out), 0);
  EXPECT_EQ(PATH_Le32(out + 4), Code(1, 1).lonWord);
  EXPECT_EQ(PATH_LinkRefFirst(out + 8), 990u);
  EXPECT_EQ(PATH_Le16(out + 8 + PDM_LE_X), 96u);
  int32_t lon = 0, lat = 0;
  LonLatOf(2, 1, 64, 32, &lon, &lat);
  const PATH_Coord at{lon, lat};
  ASSERT_EQ(builder.MakeLinkEntryFromPoint(990, 0, &at, in, out), 0);
  EXPECT_EQ(PATH_Le32(out), Code(2, 1).latWord);
  EXPECT_EQ(PATH_Le32(out + 4), Code(2, 1).lonWord);
  EXPECT_EQ(PATH_Le16(out + 8 + PDM_LE_X), 64u);
  EXPECT_EQ(PATH_Le16(out + 8 + PDM_LE_Y), 32u);
}

}  // namespace

namespace {

// A network route of the join search's output, its links flagged by `starts` (a link starting a
// parcel) and its parcel entries named 1, 2, ...
struct NetRoute {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(PATH_NET_ROUTE_BYTES, 0);
  PATH_RouteSlot slot = PATH_NetRouteSlot(bytes.data(), 0);
  NetRoute(const std::vector<bool>& starts, uint8_t levelFourAt = 0xFF) {
    uint16_t parcels = 0;
    for (size_t j = 0; j < starts.size(); ++j) {
      if (starts[j]) slot.Link(static_cast<uint32_t>(j))[PDM_LE_MARKS] |= PDM_LE_NEXT_PARCEL;
      if (j == levelFourAt) slot.Link(static_cast<uint32_t>(j))[PDM_LE_MARKS] |= 4;
      if (starts[j]) {
        PATH_PutLe32(slot.Parcel(parcels), parcels + 1u);
        ++parcels;
      }
    }
    PATH_PutLe16(slot.header + PATH_RH_LINK_COUNT, static_cast<uint16_t>(starts.size()));
    PATH_PutLe16(slot.header + PATH_RH_PARCEL_COUNT, parcels);
  }
  uint16_t Parcels() const { return PATH_Le16(slot.header + PATH_RH_PARCEL_COUNT); }
  // The parcel entry (its name) of link j by the counting rule.
  uint32_t ParcelOf(uint32_t j) const {
    int n = -1;
    for (uint32_t i = 0; i <= j; ++i) n += (slot.Link(i)[PDM_LE_MARKS] & PDM_LE_NEXT_PARCEL) != 0;
    return n < 0 ? 0 : PATH_Le32(slot.Parcel(static_cast<uint32_t>(n)));
  }
};

TEST(SectionRouteSlots, ALinkGivenItsOwnParcelKeepsEveryOtherLinksParcel) {
  struct Case {
    const char* what;
    std::vector<bool> starts;
    uint32_t j;
    std::vector<uint32_t> parcelOfLinks;  // after: 99 is the new entry
  } cases[] = {
      {"inside a parcel: inserted", {true, false, false, true, false}, 2, {1, 1, 99, 2, 2}},
      {"the last link", {true, false}, 1, {1, 99}},
      {"a link with its own entry: replaced", {true, false, true}, 2, {1, 1, 99}},
  };
  for (const Case& c : cases) {
    NetRoute r(c.starts);
    const uint16_t before = r.Parcels();
    const uint32_t code[2] = {99, 0};
    ASSERT_EQ(PATH_SectionRoute::SetLinkParcel(r.slot, c.j, code), 0) << c.what;
    EXPECT_EQ(r.Parcels(), before + (c.starts[c.j] ? 0 : 1)) << c.what;
    for (uint32_t j = 0; j < c.starts.size(); ++j) EXPECT_EQ(r.ParcelOf(j), c.parcelOfLinks[j]) << c.what << " " << j;
  }
  // A full parcel table takes no further entry; a link beyond the count is refused.
  std::vector<bool> full(40, false);
  for (int j = 0; j < 32; ++j) full[j] = true;
  NetRoute r(full);
  const uint32_t code[2] = {99, 0};
  EXPECT_EQ(PATH_SectionRoute::SetLinkParcel(r.slot, 35, code), PATH_ERR_SECTION_PARCELS);
  EXPECT_EQ(r.Parcels(), 32u);
  EXPECT_EQ(PATH_SectionRoute::SetLinkParcel(r.slot, 40, code), PATH_LINK_ENTRY_NOT_PLACED);
}

TEST(SectionRouteSlots, TheLevelFourFixNeedsALevelFourLinkItCanPlace) {
  NetRoute none({true, false});
  EXPECT_EQ(PATH_SectionRoute::FixSplitLink(none.slot), PATH_LINK_ENTRY_NOT_PLACED);
  // Parcel 1 is no parcel of the map data: the position cannot be placed and nothing changes.
  NetRoute unplaced({true, false, false}, 1);
  EXPECT_EQ(PATH_SectionRoute::FixSplitLink(unplaced.slot), PATH_LINK_ENTRY_NOT_PLACED);
  EXPECT_EQ(unplaced.Parcels(), 1u);
  EXPECT_EQ(unplaced.slot.Link(1)[PDM_LE_MARKS] & PDM_LE_NEXT_PARCEL, 0);
}

TEST_F(SectionRouteTest, LevelItemsAndTheMiddlePartAppendTheirArrays) {
  std::vector<uint8_t> area(PATH_CANDIDATE_ROUTES_BYTES, 0);
  PATH_RouteSlot item = PATH_CandidateSlot(area.data(), 3);
  PATH_PutLe16(item.header + PATH_RH_LINK_COUNT, 3);
  PATH_PutLe16(item.header + PATH_RH_PARCEL_COUNT, 2);
  PATH_PutLe16(item.header + PATH_RH_ID_COUNT, 1);
  for (uint32_t j = 0; j < 3; ++j) {
    PATH_PutLinkRefFirst(item.Link(j), 70 + j);
    item.Mark(j)[0] = static_cast<uint8_t>(0xA0 + j);
    item.Shape(j)[0] = static_cast<uint8_t>(0xB0 + j);
  }
  PATH_PutLe32(item.Parcel(0), 11);
  PATH_PutLe32(item.Parcel(1), 12);
  item.Id(0)[0] = 0x33;
  ASSERT_EQ(item_.Reset(0), 0);
  ASSERT_EQ(item_.AppendLevelItem(item, true), 0);
  NetRoute middle({true, true});
  ASSERT_EQ(item_.AppendMiddle(middle.slot), 0);
  EXPECT_EQ(Count(PDM_GD_LINK_COUNT), 5u);
  EXPECT_EQ(Count(PDM_GD_PARCEL_COUNT), 3u);  // the item's first left out
  EXPECT_EQ(Count(PDM_GD_FACILITY_COUNT), 1u);
  EXPECT_EQ(PATH_Le32(B() + PDM_GD_PARCELS), 12u);
  EXPECT_EQ(PATH_Le32(B() + PDM_GD_PARCELS + 8), 1u);
  EXPECT_EQ(B()[PDM_GD_FACILITIES], 0x33);
  EXPECT_EQ(PATH_LinkRefFirst(B() + PDM_GD_LINKS + 18 * 2), 72u);
  EXPECT_EQ(B()[PATH_SECTION_GUIDE_SIZE + 4 * 2], 0xA2);
  EXPECT_EQ(B()[PATH_SECTION_GUIDE_SIZE + 4 * 1024 + 18 * 1], 0xB1);
  // An item without links adds nothing, not even its parcel entries; counts beyond the item's
  // capacities are refused.
  PATH_PutLe16(item.header + PATH_RH_LINK_COUNT, 0);
  ASSERT_EQ(item_.AppendLevelItem(item, false), 0);
  EXPECT_EQ(Count(PDM_GD_PARCEL_COUNT), 3u);
  PATH_PutLe16(item.header + PATH_RH_LINK_COUNT, 101);
  EXPECT_EQ(item_.AppendLevelItem(item, false), PATH_ERR_SECTION_LINKS);
  PATH_PutLe16(item.header + PATH_RH_LINK_COUNT, 1);
  PATH_PutLe16(item.header + PATH_RH_ID_COUNT, 17);
  EXPECT_EQ(item_.AppendLevelItem(item, false), PATH_ERR_SECTION_FACILITIES);
  EXPECT_EQ(Count(PDM_GD_LINK_COUNT), 5u);
}

}  // namespace

namespace {

// The network branch of the assembly on engine-shaped records: the route points' search ends (the
// candidate word's low nibbles naming the piece kind and its result section), the end distances,
// both result buffers, the join output's network route and the sides' level blocks.
class SectionEndsTest : public SectionRouteTest {
 protected:
  void SetUp() override {
    SectionRouteTest::SetUp();
    ASSERT_EQ(goal_.Init(&heap_), 0);
    PATH_PointLinkSet* set = PATH_RoutePoint_GetRecord356(2);
    *set = *PATH_RoutePoint_GetRecord356(1);
  }
  // Search end j of a point on a side: link `first` with n segments, the end at point s of it.
  PATH_SearchEnd& End(uint16_t side, uint32_t point, uint16_t j, uint16_t kind, uint16_t sub, uint32_t first,
                      uint16_t n, uint16_t s, bool reversed = false) {
    PATH_RoutePointState* state = PATH_RoutePoint_GetRecord(point);
    if (state->ends[1 + side].count <= j) state->ends[1 + side].count = static_cast<uint16_t>(j + 1);
    state->ends[0].count = static_cast<uint16_t>(state->ends[1].count + state->ends[2].count);
    PATH_SearchEnd& e = PATH_RoutePoint_SearchEndAt(side, point)[j];
    e = PATH_SearchEnd{};
    // The network search names the end by its search-end link: here link j stands for end j.
    EndLink(side, point, j, j);
    PATH_LinkCandidate& c = e.candidate;
    c.parcelCode[0] = Code(1, 1).latWord;
    c.parcelCode[1] = Code(1, 1).lonWord;
    c.footX = 96;
    c.footY = 64;
    c.linkId[0] = static_cast<uint16_t>(first >> 16);
    c.linkId[1] = static_cast<uint16_t>(first);
    c.linkId[2] = n;
    c.linkWord = 0x0003;  // kind 3 at level 0
    c.candidateWord = static_cast<uint16_t>(kind | (sub << 4) | 0x400);
    c.sideWord = reversed ? 1 : 0;
    c.lengthToFoot = 20;
    c.lengthFromFoot = 30;
    c.linkAddress = s;
    c.distance = 777;
    return e;
  }
  // Search-end link k of a point on a side, made from search end j.
  static void EndLink(uint16_t side, uint32_t point, uint16_t k, uint16_t j) {
    PATH_RoutePointState* state = PATH_RoutePoint_GetRecord(point);
    if (state->endLinkCounts[1 + side] <= k) state->endLinkCounts[1 + side] = static_cast<uint16_t>(k + 1);
    state->endLinkCounts[0] = static_cast<uint16_t>(state->endLinkCounts[1] + state->endLinkCounts[2]);
    PATH_SearchEndLink& l = PATH_RoutePoint_GetCand48(side, point)[k];
    l = PATH_SearchEndLink{};
    PATH_PutLe16(l.bytes + PATH_EndLinkFields::kEntryWord, j);
  }
  void Distances(uint16_t side, uint32_t point, uint16_t j, uint32_t forward, uint32_t backward) {
    uint16_t count = 0;
    PATH_EndDistance* table = nullptr;
    PATH_RoutePoint_SelectDistances(side, point, &count, &table);
    table[j] = {forward, backward};
  }
  // A closed section of n links (ids base + i, one parcel entry 0x77) in a buffer.
  static void Section(PATH_ResultBuffer& b, uint16_t n, uint32_t base, uint16_t start, uint16_t goal) {
    uint16_t left = 0;
    uint8_t* links = b.NextLinkSlot(&left);
    for (uint16_t i = 0; i < n; ++i) {
      PATH_PutLinkRefFirst(links + 18 * i, base + i);
      links[18 * i + PDM_LE_MARKS] = i == 0 ? PDM_LE_NEXT_PARCEL : 0;
    }
    b.SetPendingLinks(n);
    b.NextParcelSlot(&left)[0] = 0x77;
    b.SetPendingParcels(1);
    b.SetStartCandidate(start);
    b.SetGoalCandidate(goal);
    ASSERT_TRUE(b.CloseSection());
  }
  // A fresh route item and result buffer for an end on a piece of network link netFirst (netSpan
  // segments) whose record is link `first` (n segments) with the end at point s, `toNode` metres
  // from the network node at (1234, 567) of parcel (1, 1); the piece's section is links 500, 501.
  PATH_ResultBuffer& PieceEnd(uint16_t side, uint32_t first, uint16_t n, uint16_t s, bool reversed, uint32_t netFirst,
                              uint16_t netSpan, uint32_t toNode) {
    EXPECT_EQ(item_.Reset(0), 0);
    PATH_ResultBuffer& buffer = side == 0 ? view_ : goal_;
    buffer.Clear();
    Section(buffer, 2, 500, 2, 0);
    End(side, side, 0, 0, 0, first, n, s, reversed);
    Distances(side, side, 0, 300, 400);
    PATH_SearchEndLink& link = PATH_RoutePoint_GetCand48(side, side)[0];
    PATH_PutLe32(link.bytes + PATH_EndLinkFields::kNetFirst, netFirst);
    PATH_PutLe16(link.bytes + PATH_EndLinkFields::kNetSpan, netSpan);
    PATH_PutLe32(link.bytes + PATH_EndLinkFields::kParcel, Code(1, 1).latWord);
    PATH_PutLe32(link.bytes + PATH_EndLinkFields::kParcel + 4, Code(1, 1).lonWord);
    PATH_PutLe32(link.bytes + PATH_EndLinkFields::kLocal, 1234u | (567u << 16));
    PATH_PutLe32(link.bytes + PATH_EndLinkFields::kDistance, toNode);
    return buffer;
  }
  const uint8_t* Link(uint32_t i) { return B() + PDM_GD_LINKS + 18 * i; }
  uint32_t Id(uint32_t i) { return PATH_LinkRefFirst(Link(i)); }
  // Every link's parcel entry exists by the counting rule, and the counts agree.
  void ExpectParcelsAligned() {
    int covering = -1;
    for (uint32_t i = 0; i < Count(PDM_GD_LINK_COUNT); ++i) covering += (Link(i)[PDM_LE_MARKS] & 0x80) != 0;
    EXPECT_EQ(covering + 1, static_cast<int>(Count(PDM_GD_PARCEL_COUNT)));
  }

  PATH_ResultBuffer goal_;
};

TEST_F(SectionEndsTest, EndLinksRunFromTheEndsNodeToTheLinksEndInTheTravelDirection) {
  // Link 1,000 with 5 segments; the end lies at its point 2 (node 1,002).
  struct Case {
    const char* what;
    uint16_t side;
    bool reversed;
    uint16_t s;
    uint16_t joinable;  // 0x200 marks an end that may not be joined
    int links;          // end links made (0 when the range is empty)
    uint32_t first;
    uint16_t count, direction;
    uint32_t length;
  } cases[] = {
      {"start, along", 0, false, 2, 0, 1, 1003, 2, 0, 300},
      {"start, against", 0, true, 2, 0, 1, 1000, 2, 1, 400},
      {"goal, along", 1, false, 2, 0, 1, 1002, 3, 1, 300},
      {"goal, against", 1, true, 2, 0, 1, 1000, 1, 0, 400},
      {"start at the link's last node", 0, false, 5, 0, 0, 0, 0, 0, 0},
      {"goal against at the first node", 1, true, 0, 0, 0, 0, 0, 0, 0},
      // A range that would hold no segment makes no end link: a link of span 0 would name a
      // segment the route does not run.
      {"start on the link's last segment", 0, false, 4, 0, 0, 0, 0, 0, 0},
      {"goal along at the link's last node", 1, false, 5, 0, 0, 0, 0, 0, 0},
      {"start against on the link's first segment", 0, true, 0, 0, 0, 0, 0, 0, 0},
      {"not joinable", 0, false, 2, 0x200, 0, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(item_.Reset(0), 0);
    PATH_ResultBuffer& buffer = c.side == 0 ? view_ : goal_;
    buffer.Clear();
    Section(buffer, 2, 500, 2, 0);
    End(c.side, c.side, 0, 0, 0, 1000, 5, c.s, c.reversed).candidate.candidateWord |= c.joinable;
    Distances(c.side, c.side, 0, 300, 400);
    uint32_t added = 0;
    ASSERT_EQ(item_.AssembleEnd(c.side, 0, buffer, &added), 0);
    ASSERT_EQ(added, 2u + c.links);
    ExpectParcelsAligned();
    // The start side's piece comes before its end link, the goal side's after.
    EXPECT_EQ(Id(c.side == 0 ? 0 : c.links), 500u);
    if (c.links == 0) continue;
    const uint8_t* end = Link(c.side == 0 ? 2 : 0);
    EXPECT_EQ(PATH_LinkRefFirst(end), c.first);
    EXPECT_EQ(PATH_Le16(end + PDM_LE_SPAN), c.count);
    EXPECT_EQ(end[PDM_LE_KIND], (c.direction << 7) | 3);
    EXPECT_EQ(end[PDM_LE_MARKS], PDM_LE_NEXT_PARCEL);
    EXPECT_EQ(PATH_Le16(end + PDM_LE_LENGTH), 0x8000 | c.length);
    EXPECT_EQ(PATH_Le16(end + PDM_LE_X), 96u);
    EXPECT_EQ(PATH_Le32(B() + PDM_GD_PARCELS + 8 * (c.side == 0 ? 1 : 0)), Code(1, 1).latWord);
    EXPECT_EQ(c.side == 0 ? item_.startCandidate : item_.goalCandidate, c.side == 0 ? 2u : 0u);
  }
}

// A network link cut by parcel edges is one record per piece; the network search ends at the
// network link's own node. The end link then runs over the whole network link between that node and
// the piece's node, and on the goal side it begins at the network node.
TEST_F(SectionEndsTest, AnEndOnAPieceOfALongerNetworkLinkRunsToTheNetworkNode) {
  // Network link 1,000 with 12 segments; the end's record is its piece 1,004 with 3 segments.
  struct Case {
    const char* what;
    uint16_t side;
    bool reversed;
    uint32_t netFirst;
    uint16_t netSpan;
    uint32_t toNode;  // metres from the end to the network node
    uint32_t first;
    uint16_t count, direction, x;
  } cases[] = {
      {"goal, along", 1, false, 1000, 12, 40, 1004, 8, 1, 1234},
      {"goal, against", 1, true, 1000, 12, 40, 1000, 3, 0, 1234},
      {"start, along", 0, false, 1000, 12, 40, 1005, 7, 0, 96},
      {"start, against", 0, true, 1000, 12, 40, 1000, 4, 1, 96},
      // A network range that does not hold the record, or an end that lies at the network node
      // already, leaves the record's own range (node 1,006).
      {"goal, unrelated network link", 1, false, 2000, 12, 40, 1006, 1, 1, 96},
      {"goal, at the network node", 1, false, 1000, 12, 2, 1006, 1, 1, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PATH_ResultBuffer& buffer = PieceEnd(c.side, 1004, 3, 2, c.reversed, c.netFirst, c.netSpan, c.toNode);
    uint32_t added = 0;
    ASSERT_EQ(item_.AssembleEnd(c.side, 0, buffer, &added), 0);
    ASSERT_EQ(added, 3u);
    ExpectParcelsAligned();
    const uint8_t* end = Link(c.side == 0 ? 2 : 0);
    EXPECT_EQ(PATH_LinkRefFirst(end), c.first);
    EXPECT_EQ(PATH_Le16(end + PDM_LE_SPAN), c.count);
    EXPECT_EQ(end[PDM_LE_KIND], (c.direction << 7) | 3);
    EXPECT_EQ(PATH_Le16(end + PDM_LE_X), c.x);
    EXPECT_EQ(PATH_Le16(end + PDM_LE_Y), c.x == 1234 ? 567u : 64u);
  }
}

// Over a road cut into pieces by parcel edges the end link is as long as the stretch of the road it
// names, over every piece (the side cost of the piece's own record falls short).
class SectionEndsOnACutRoadTest : public SectionEndsTest {
 protected:
  bool LoadMap() override { return Load(PF_RoadOverThreeParcels()); }
};

TEST_F(SectionEndsOnACutRoadTest, AnEndLinkIsAsLongAsTheStretchItRuns) {
  // The end lies in the middle piece at its segment 1,002 (point 1); the network link is the road.
  struct Case {
    const char* what;
    uint16_t side;
    bool reversed;
    uint32_t first;
    uint16_t count;
    uint32_t metres;
  } cases[] = {
      {"goal, along", 1, false, 1002, 2, 1000 + 2596},
      {"goal, against", 1, true, 1000, 1, 500},
      {"start, along", 0, false, 1003, 1, 2596},
      {"start, against", 0, true, 1000, 2, 500 + 1596},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PATH_ResultBuffer& buffer = PieceEnd(c.side, 1002, 0, 1, c.reversed, 1000, 4, 40);
    uint32_t added = 0;
    ASSERT_EQ(item_.AssembleEnd(c.side, 0, buffer, &added), 0);
    ASSERT_EQ(added, 3u);
    const uint8_t* end = Link(c.side == 0 ? 2 : 0);
    EXPECT_EQ(PATH_LinkRefFirst(end), c.first);
    EXPECT_EQ(PATH_Le16(end + PDM_LE_SPAN), c.count);
    EXPECT_EQ(KWI_DecodeScaled16(PATH_Le16(end + PDM_LE_LENGTH) & 0x7FFF), c.metres);
  }
}

// On a network link the end record's end bits give the way the parcel search went over the end's
// label (bit 15 along the link, bit 14 against it, turned over when the route ended at the link
// before the label); the goal side is searched backwards. The end link covers the network link
// between the label and the network node, with the label's segment when the piece does not run it.
TEST_F(SectionEndsTest, OnANetworkLinkTheEndBitsAndThePieceGiveTheStretchToTheNode) {
  // Network link 1,000 with 12 segments; the end's label is its segment 1,004.
  struct Case {
    const char* what;
    uint16_t side, bits;
    bool ran;  // the piece runs the label's segment
    uint32_t label;
    int links;  // end links made (0 when the stretch is empty)
    uint32_t first;
    uint16_t count, direction;
  } cases[] = {
      {"start, searched along, label run", 0, 0x8000, true, 1004, 1, 1005, 7, 0},
      {"start, along, ended before the label", 0, 0x4000, false, 1004, 1, 1004, 8, 0},
      {"start, searched against, label run", 0, 0x4000, true, 1004, 1, 1000, 4, 1},
      {"start, against, ended before the label", 0, 0x8000, false, 1004, 1, 1000, 5, 1},
      {"goal, searched against, ended before the label", 1, 0x8000, false, 1004, 1, 1000, 5, 0},
      {"goal, searched against, label run", 1, 0x4000, true, 1004, 1, 1000, 4, 0},
      {"goal, searched along, label run", 1, 0x8000, true, 1004, 1, 1005, 7, 1},
      {"goal, along, ended before the label", 1, 0x4000, false, 1004, 1, 1004, 8, 1},
      {"start, the label is the last segment", 0, 0x8000, true, 1011, 0, 0, 0, 0},
      {"goal, the label is the first segment", 1, 0x4000, true, 1000, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(item_.Reset(0), 0);
    PATH_ResultBuffer& buffer = c.side == 0 ? view_ : goal_;
    buffer.Clear();
    // The piece's last link (start) or first link (goal) is the label's segment when it runs it.
    Section(buffer, 2, c.ran ? c.label - (c.side == 0 ? 1 : 0) : 500, 2, 0);
    End(c.side, c.side, 0, 0, 0, c.label, 0, 1).candidate.linkWord |= c.bits;
    Distances(c.side, c.side, 0, 300, 400);
    PATH_SearchEndLink& link = PATH_RoutePoint_GetCand48(c.side, c.side)[0];
    PATH_PutLe32(link.bytes + PATH_EndLinkFields::kNetFirst, 1000);
    PATH_PutLe16(link.bytes + PATH_EndLinkFields::kNetSpan, 12);
    PATH_PutLe32(link.bytes + PATH_EndLinkFields::kDistance, 40);
    uint32_t added = 0;
    ASSERT_EQ(item_.AssembleEnd(c.side, 0, buffer, &added), 0);
    ASSERT_EQ(added, 2u + c.links);
    if (c.links == 0) continue;
    const uint8_t* end = Link(c.side == 0 ? 2 : 0);
    EXPECT_EQ(PATH_LinkRefFirst(end), c.first);
    EXPECT_EQ(PATH_Le16(end + PDM_LE_SPAN), c.count);
    EXPECT_EQ(end[PDM_LE_KIND] >> 7, c.direction);
  }
}

// A start piece that ended at the link before its end label, on a network link of one record: the
// end link runs over the whole network link from the label to the network node. The side cost,
// walked from the junction the piece ended at, is 0 there; the link is given the straight line to
// the network node instead.
TEST_F(SectionEndsTest, AnEndLinkToTheNetworkNodeIsAtLeastTheStraightLineLong) {
  ASSERT_EQ(item_.Reset(0), 0);
  Section(view_, 2, 500, 2, 0);
  End(0, 0, 0, 0, 0, 1000, 0, 1).candidate.linkWord |= 0x4000;
  Distances(0, 0, 0, 0, 0);
  PATH_SearchEndLink& link = PATH_RoutePoint_GetCand48(0, 0)[0];
  PATH_PutLe32(link.bytes + PATH_EndLinkFields::kNetFirst, 1000);
  PATH_PutLe16(link.bytes + PATH_EndLinkFields::kNetSpan, 3);
  PATH_PutLe32(link.bytes + PATH_EndLinkFields::kDistance, 40);
  uint32_t added = 0;
  ASSERT_EQ(item_.AssembleEnd(0, 0, view_, &added), 0);
  ASSERT_EQ(added, 3u);
  EXPECT_EQ(PATH_LinkRefFirst(Link(2)), 1000u);
  EXPECT_EQ(PATH_Le16(Link(2) + PDM_LE_SPAN), 3u);
  EXPECT_EQ(PATH_Le16(Link(2) + PDM_LE_LENGTH) & 0x7FFF, 40u);
}

TEST_F(SectionEndsTest, ARequestCandidateEndKeepsItsLinkAndAddsItsStretchToTheLength) {
  ASSERT_EQ(item_.Reset(0), 0);
  End(0, 0, 1, 15, 15, 2000, 4, 1).candidate.candidateWord |= 2 << 11;
  Distances(0, 0, 1, 100, 0xFFFFFFFF);
  uint32_t added = 0;
  ASSERT_EQ(item_.AssembleEnd(0, 1, view_, &added), 0);
  ASSERT_EQ(added, 1u);
  EXPECT_EQ(Id(0), 2000u);
  EXPECT_EQ(PATH_Le16(Link(0) + PDM_LE_SPAN), 4u);
  EXPECT_EQ(PATH_Le16(Link(0) + PDM_LE_LENGTH), 0x8000 | 130u);  // end distance + the stretch from the foot
  EXPECT_EQ(item_.startCandidate, 2u);                              // the candidate's own index field
  EXPECT_EQ(item_.startKind, 15u);
  // Against the link the end distance is not known: the candidate's distance stands.
  ASSERT_EQ(item_.Reset(0), 0);
  End(0, 0, 1, 15, 15, 2000, 4, 1, true);
  ASSERT_EQ(item_.AssembleEnd(0, 1, view_, &added), 0);
  EXPECT_EQ(PATH_Le16(Link(0) + PDM_LE_LENGTH), 0x8000 | 777u);
  // A search end the point does not have.
  EXPECT_EQ(item_.AssembleEnd(0, 5, view_, &added), PATH_ERR_END_ENTRY);
}

TEST_F(SectionEndsTest, EndsOnlyAndChainsAssembleInRouteOrder) {
  Section(view_, 2, 500, 2, 0);
  Section(goal_, 3, 600, 0, 0);
  End(0, 0, 0, 0, 0, 1000, 5, 2);
  End(1, 1, 0, 0, 0, 3000, 5, 2);
  NetRoute middle({true, false, true});
  for (uint32_t j = 0; j < 3; ++j) PATH_PutLinkRefFirst(middle.slot.Link(j), 700 + j);
  // Ends only: start piece and end link, then the goal's end link and piece.
  ASSERT_EQ(item_.Reset(0), 0);
  ASSERT_EQ(item_.AssembleEnds(middle.slot, view_, goal_), 0);
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < Count(PDM_GD_LINK_COUNT); ++i) ids.push_back(Id(i));
  EXPECT_EQ(ids, (std::vector<uint32_t>{500, 501, 1003, 3002, 600, 601, 602}));
  EXPECT_EQ(Count(PDM_GD_POINT_COUNT), 2u);
  ExpectParcelsAligned();

  // A chain without levels puts the middle part between the ends.
  ASSERT_EQ(item_.Reset(0), 0);
  uint8_t* const none[2] = {nullptr, nullptr};
  ASSERT_EQ(item_.AssembleChain(0, 0, middle.slot, none, view_, goal_), 0);
  ids.clear();
  for (uint32_t i = 0; i < Count(PDM_GD_LINK_COUNT); ++i) ids.push_back(Id(i));
  EXPECT_EQ(ids, (std::vector<uint32_t>{500, 501, 1003, 700, 701, 702, 3002, 600, 601, 602}));
  ExpectParcelsAligned();

  // Nothing between the ends: the first section has no route, a later one keeps its start end.
  NetRoute empty({});
  ASSERT_EQ(item_.Reset(0), 0);
  EXPECT_EQ(item_.AssembleChain(0, 0, empty.slot, none, view_, goal_), PATH_ERR_CHAIN_EMPTY);
  End(0, 1, 0, 0, 0, 1000, 5, 2);
  End(1, 2, 0, 0, 0, 3000, 5, 2);
  ASSERT_EQ(item_.Reset(1), 0);
  ASSERT_EQ(item_.AssembleChain(0, 0, empty.slot, none, view_, goal_), 0);
  EXPECT_EQ(Count(PDM_GD_LINK_COUNT), 3u);
  EXPECT_EQ(Count(PDM_GD_PARCEL_COUNT), 2u);
  EXPECT_EQ(Id(2), 1003u);
}

// The network result names its end by search-end link; an end that gave two links (one per
// direction) shifts the numbers of the ends after it, so link 2 is the second end's.
TEST_F(SectionEndsTest, TheResultsEndLinkNamesTheSearchEndItCameFrom) {
  Section(view_, 2, 500, 2, 0);
  Section(goal_, 3, 600, 0, 0);
  Section(goal_, 2, 800, 0, 0);
  End(0, 0, 0, 0, 0, 1000, 5, 2);
  End(1, 1, 0, 0, 0, 3000, 5, 2);
  End(1, 1, 1, 0, 1, 4000, 5, 2);
  EndLink(1, 1, 1, 0);
  EndLink(1, 1, 2, 1);
  NetRoute middle({true});
  PATH_PutLinkRefFirst(middle.slot.Link(0), 700);
  PATH_PutLe16(middle.slot.header + PATH_RH_GOAL_RECORD, 2);
  ASSERT_EQ(item_.Reset(0), 0);
  uint8_t* const none[2] = {nullptr, nullptr};
  ASSERT_EQ(item_.AssembleChain(0, 0, middle.slot, none, view_, goal_), 0);
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < Count(PDM_GD_LINK_COUNT); ++i) ids.push_back(Id(i));
  EXPECT_EQ(ids, (std::vector<uint32_t>{500, 501, 1003, 700, 4002, 800, 801}));
  // A link number past the point's links names no end.
  PATH_PutLe16(middle.slot.header + PATH_RH_GOAL_RECORD, 3);
  ASSERT_EQ(item_.Reset(0), 0);
  EXPECT_EQ(item_.AssembleChain(0, 0, middle.slot, none, view_, goal_), PATH_ERR_END_ENTRY);
  // A link naming an end the point does not have.
  EndLink(1, 1, 2, 5);
  PATH_PutLe16(middle.slot.header + PATH_RH_GOAL_RECORD, 2);
  ASSERT_EQ(item_.Reset(0), 0);
  EXPECT_EQ(item_.AssembleChain(0, 0, middle.slot, none, view_, goal_), PATH_ERR_END_RECORD);
}

TEST_F(SectionEndsTest, LevelItemsJoinTheMiddlePartWithRebuiltJointLinks) {
  Section(view_, 1, 500, 2, 0);
  Section(goal_, 1, 600, 0, 0);
  End(0, 0, 4, 0, 0, 1000, 5, 2);
  End(1, 1, 6, 0, 0, 3000, 5, 2);
  // Each side's level block: item 3, standing on end piece 4 (start) or 6 (goal), with two links in
  // one parcel.
  std::vector<uint8_t> blocks[2] = {std::vector<uint8_t>(PATH_CANDIDATE_ROUTES_BYTES, 0),
                                    std::vector<uint8_t>(PATH_CANDIDATE_ROUTES_BYTES, 0)};
  for (uint16_t side = 0; side < 2; ++side) {
    PATH_RouteSlot item = PATH_CandidateSlot(blocks[side].data(), 3);
    PATH_PutLe16(item.header + PATH_RH_START_RECORD, side == 0 ? 4 : 6);
    for (uint32_t j = 0; j < 2; ++j) {
      PATH_PutLinkRefFirst(item.Link(j), 800 + 100 * side + 10 * j);
      PATH_PutLe16(item.Link(j) + PDM_LE_SPAN, 2);
      PATH_PutLe16(item.Link(j) + PDM_LE_X, 96);
      PATH_PutLe16(item.Link(j) + PDM_LE_Y, 64);
    }
    item.Link(0)[PDM_LE_MARKS] = PDM_LE_NEXT_PARCEL;
    PATH_PutLe32(item.Parcel(0), Code(1, 1).latWord);
    PATH_PutLe32(item.Parcel(0) + 4, Code(1, 1).lonWord);
    PATH_PutLe16(item.header + PATH_RH_LINK_COUNT, 2);
    PATH_PutLe16(item.header + PATH_RH_PARCEL_COUNT, 1);
  }
  NetRoute middle({true, true});
  PATH_PutLe16(middle.slot.header + PATH_RH_START_RECORD, 3);
  PATH_PutLe16(middle.slot.header + PATH_RH_GOAL_RECORD, 3);
  middle.slot.header[PATH_RH_FLAGS] = 0x30;  // both joints rebuilt
  PATH_PutLe32(middle.slot.header + PATH_RH_START_LINK_END, 815);
  PATH_PutLe32(middle.slot.header + PATH_RH_GOAL_LINK_END, 895);
  uint8_t* const areas[2] = {blocks[0].data(), blocks[1].data()};
  ASSERT_EQ(item_.Reset(0), 0);
  ASSERT_EQ(item_.AssembleChain(1, 1, middle.slot, areas, view_, goal_), 0);
  // start piece, end link, item (800, 810 widened to 815), middle, item (895 widened from 900, 910),
  // end link, goal piece.
  ASSERT_EQ(Count(PDM_GD_LINK_COUNT), 10u);
  EXPECT_EQ(Id(3), 810u);
  EXPECT_EQ(PATH_Le16(Link(3) + PDM_LE_SPAN), 5u);
  EXPECT_EQ(Id(6), 895u);
  EXPECT_EQ(PATH_Le16(Link(6) + PDM_LE_SPAN), 7u);
  EXPECT_NE(Link(7)[PDM_LE_MARKS] & PDM_LE_NEXT_PARCEL, 0);  // keeps the parcel the first link had
  ExpectParcelsAligned();
  // A top item beyond the level block.
  PATH_PutLe16(middle.slot.header + PATH_RH_GOAL_RECORD, 40);
  ASSERT_EQ(item_.Reset(0), 0);
  EXPECT_EQ(item_.AssembleChain(1, 1, middle.slot, areas, view_, goal_), PATH_ERR_CHAIN_EMPTY);
}

}  // namespace

namespace {

TEST_F(SectionEndsTest, JoinedEndsMeetAtANodeOrOnOneLink) {
  Section(view_, 2, 500, 2, 0);
  Section(goal_, 3, 600, 0, 0);
  NetRoute joined({});
  struct Case {
    const char* what;
    uint16_t startKind, goalKind;
    uint16_t goalPoint;        // the goal end's point on link 1,000 (the start's is 2, towards node 1,003)
    uint16_t goalEndBit;       // 0x8000 towards the higher node, 0 at the node itself
    uint32_t listed;           // a node listed among the goal end's exits, 0 none
    int32_t code;
    std::vector<uint32_t> ids;
  } cases[] = {
      {"pieces meet at one node", 0, 0, 2, 0x8000, 0, 0, {500, 501, 600, 601, 602}},
      {"the start piece runs through the goal's exits", 0, 0, 2, 0x8000, 501, PATH_ERR_JOIN, {}},
      {"only one end has a piece", 0, 15, 2, 0x8000, 0, PATH_ERR_JOIN, {}},
      {"a link between the ends", 0, 0, 4, 0, 0, 0, {500, 501, 1003, 600, 601, 602}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PATH_LinkCandidate& s = End(0, 0, 0, c.startKind, 0, 1000, 5, 2).candidate;
    s.linkWord |= 0x8000;
    PATH_SearchEnd& g = End(1, 1, 0, c.goalKind, 0, 1000, 5, c.goalPoint);
    g.candidate.linkWord |= c.goalEndBit;
    g.exitCount = c.listed != 0 ? 1 : 0;
    g.exitLinks[0] = c.listed;
    Distances(0, 0, 0, 300, 300);
    Distances(1, 1, 0, 250, 250);
    ASSERT_EQ(item_.Reset(0), 0);
    ASSERT_EQ(item_.AssembleJoin(joined.slot, view_, goal_), c.code);
    if (c.code != 0) continue;
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < Count(PDM_GD_LINK_COUNT); ++i) ids.push_back(Id(i));
    EXPECT_EQ(ids, c.ids);
    ExpectParcelsAligned();
    EXPECT_EQ(Count(PDM_GD_POINT_COUNT), 2u);
  }
  // The joining link is as long as the ends are apart.
  EXPECT_EQ(PATH_Le16(Link(2) + PDM_LE_LENGTH), 0x8000 | 50u);
  EXPECT_EQ(PATH_Le16(Link(2) + PDM_LE_SPAN), 1u);
}

TEST_F(SectionEndsTest, TwoRoutePointsOnOneLinkGiveOneLinkAndACompleteSection) {
  // Both ends are the points' own candidates (index field 0) on link 2,000.
  PATH_LinkCandidate& s = End(0, 0, 0, 15, 15, 2000, 3, 1).candidate;
  PATH_LinkCandidate& g = End(1, 1, 0, 15, 15, 2000, 3, 1).candidate;
  s.lengthToFoot = 50;
  g.lengthToFoot = 20;
  Distances(0, 0, 0, 100, 100);
  Distances(1, 1, 0, 40, 40);
  NetRoute joined({});
  ASSERT_EQ(item_.Reset(0), 0);
  ASSERT_EQ(item_.AssembleJoin(joined.slot, view_, goal_), 0);
  ASSERT_EQ(Count(PDM_GD_LINK_COUNT), 1u);
  EXPECT_EQ(Id(0), 2000u);
  EXPECT_EQ(Link(0)[PDM_LE_KIND], 0x80 | 3);  // the start lies farther along: against the link
  EXPECT_NE(Link(0)[PDM_LE_MARKS] & PDM_LE_SECTION_START, 0);
  // The side costs with the stretch from each foot, 100 + 30 and 40 + 30, are 60 m apart.
  EXPECT_EQ(PATH_Le16(Link(0) + PDM_LE_LENGTH), 0x8000 | 60u);
  // Route points and both coordinates as every closed section has them.
  EXPECT_EQ(Count(PDM_GD_POINT_COUNT), 2u);
  int32_t lon = 0, lat = 0;
  Position(1, 1, 32, 64, &lon, &lat);
  EXPECT_EQ(PATH_LeI32(B() + PDM_GD_START_POS), lon);
  Position(1, 1, 160, 64, &lon, &lat);
  EXPECT_EQ(PATH_LeI32(B() + PDM_GD_END_POS), lon);
  // Ends at the same offset are one point: a link of length 0.
  g.lengthToFoot = 50;
  ASSERT_EQ(item_.Reset(0), 0);
  ASSERT_EQ(item_.AssembleJoin(joined.slot, view_, goal_), 0);
  EXPECT_EQ(PATH_Le16(Link(0) + PDM_LE_LENGTH), 0x8000u);
}

}  // namespace
