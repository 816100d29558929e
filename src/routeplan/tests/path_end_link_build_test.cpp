// The search-end links of route points on a network block written from a drawn map inside the
// served parcel grid: one or two entries per end and their marks, the restrictions, the limit of 16
// per side, the tables a side-1-only point writes, and the failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mapwriter/kwi_netblock.h"
#include "parcel_fixture.h"
#include "platform/path_work_layout.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_net_end_links.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_work_heap.h"

namespace {

const char* kRoad = R"(
origin 139.01 35.01
spacing 100
grid
  a---b---c
end
road national : a b c
)";

class EndLinkBuild : public ParcelFixture {
 protected:
  void SetUp() override {
    ParcelFixture::SetUp();
    PF_Grid g;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) g.parcels[{c, r}].record.blocks = {PF_Block{false, 0x7, {PF_Road(1, {{1, 1}, {2, 2}})}}};
    ASSERT_TRUE(Load(g));  // the level table for the positions
    std::string error;
    ASSERT_TRUE(PF_NetBlockOfMap(kRoad, &words_, &error)) << error;
    region_.net.block = KWI_BlockView(words_.data(), 2 * words_.size());
    region_.regionId = 7;
    region_.nodeKey = 0xFFFF;  // 3-word link entries carry 0xFFFF: every link joins two entries
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
  }
  void TearDown() override {
    PATH_FreeRoutePointArea();
    heap_.Close();
    ParcelFixture::TearDown();
  }
  // An end on link 1 (b-c) at a point of parcel (1, 1).
  PATH_SearchEnd End(uint16_t linkWord, bool candidate = true, uint32_t number = KWW_NetLinkStartId(1)) {
    PATH_SearchEnd e{};
    e.candidate.parcelCode[0] = Code(1, 1).latWord;
    e.candidate.parcelCode[1] = Code(1, 1).lonWord;
    e.candidate.footX = 100;
    e.candidate.footY = 100;
    e.candidate.linkId[0] = static_cast<uint16_t>(number >> 16);
    e.candidate.linkId[1] = static_cast<uint16_t>(number);
    e.candidate.linkId[2] = 0;
    e.candidate.linkWord = linkWord;
    e.candidate.candidateWord = candidate ? 0xC0FF : 0xC0F0;
    return e;
  }
  void Ends(uint16_t side, const std::vector<PATH_SearchEnd>& ends) {
    PATH_RoutePointState* s = PATH_RoutePoint_GetRecord(1);
    s->ends[1 + side].count = static_cast<uint16_t>(ends.size());
    s->ends[0].count = static_cast<uint16_t>(s->ends[1].count + s->ends[2].count);
    for (size_t j = 0; j < ends.size(); ++j) PATH_RoutePoint_SearchEndAt(side, 1)[j] = ends[j];
  }
  static uint16_t Word(const PATH_SearchEndLink& l, uint32_t at) { return PATH_Le16(l.bytes + at); }
  int32_t Make(uint16_t side, uint16_t restriction, const PATH_SearchEnd& end, std::vector<PATH_SearchEndLink>* out) {
    PATH_SearchEndLink made[2];
    uint16_t n = 0;
    int32_t code = PATH_MakeEndLink(side, restriction, 3, region_, end, made, &n, 2);
    out->assign(made, made + n);
    return code;
  }

  std::vector<uint16_t> words_;
  PATH_EndLinkRegion region_;
  PATH_HeapRef heap_;
};

TEST_F(EndLinkBuild, TwoEntriesOneEachWayWithTheirOneWayMarks) {
  std::vector<PATH_SearchEndLink> out;
  ASSERT_EQ(Make(0, 0, End(0x1000), &out), 0);
  ASSERT_EQ(out.size(), 2u);
  bool against0 = (Word(out[0], PATH_EndLinkFields::kNode) & PATH_EL_AGAINST) != 0;
  EXPECT_NE(against0, (Word(out[1], PATH_EndLinkFields::kNode) & PATH_EL_AGAINST) != 0) << "exactly one against";
  for (const PATH_SearchEndLink& l : out) {
    bool against = (Word(l, PATH_EndLinkFields::kNode) & PATH_EL_AGAINST) != 0;
    uint16_t w = Word(l, PATH_EndLinkFields::kEntryWord);
    EXPECT_EQ(w & 0xF, 3) << "the end index";
    EXPECT_EQ(w & 0x30, against ? PATH_EL_ONEWAY_FORBIDDEN : PATH_EL_ONEWAY_ONLY);
    EXPECT_EQ(Word(l, PATH_EndLinkFields::kRegionId), 7);
    EXPECT_EQ(Word(l, PATH_EndLinkFields::kNodeKey), 0xFFFF);
    EXPECT_NE(PATH_Le32(l.bytes + PATH_EndLinkFields::kLinkMask), 0u);
    EXPECT_LT(PATH_Le32(l.bytes + PATH_EndLinkFields::kDistance), 5000u);
  }
  EXPECT_NE(Word(out[0], PATH_EndLinkFields::kNode) & 0x7FFF, Word(out[1], PATH_EndLinkFields::kNode) & 0x7FFF)
      << "the two nodes of the link";
  // A restriction leaves one entry: 0x4000 the one against the stored direction.
  ASSERT_EQ(Make(0, 0x4000, End(0x1000), &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_NE(Word(out[0], PATH_EndLinkFields::kNode) & PATH_EL_AGAINST, 0);
  EXPECT_EQ(Word(out[0], PATH_EndLinkFields::kEntryWord) & 0x30, 0) << "its one-way marks cleared";
  ASSERT_EQ(Make(0, 0x8000, End(0), &out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(Word(out[0], PATH_EndLinkFields::kNode) & PATH_EL_AGAINST, 0);
}

// A section end as the engine writes its end record, by byte position: the exit list's count at 44,
// link numbers from 48, the flag word at 108, the bearing word at 110 and the exit words from 112.
// The route's own end link, driven along (0x6000) or against (0xA000) its stored direction, leaves
// the start side by the entry of that direction alone, and a one-way link driven its own way keeps
// no wrong-way mark.
TEST_F(EndLinkBuild, TheEnginesEndRecordChoosesTheEntryItsRouteLeavesBy) {
  const struct {
    uint16_t exitWord, linkWord;
    bool against;
  } rows[] = {{0x6000, 0x1000, false}, {0xA000, 0x2000, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.exitWord);
    const PATH_SearchEnd base = End(row.linkWord, false);
    uint8_t record[sizeof(PATH_SearchEnd)];
    std::memcpy(record, &base, sizeof record);
    PATH_PutLe16(record + 44, 1);
    PATH_PutLe32(record + 48, KWW_NetLinkStartId(1));
    PATH_PutLe16(record + 108, 0);
    PATH_PutLe16(record + 110, 0x8000 | 0x100 | 0x200);  // a valid bearing of 256 degrees
    PATH_PutLe16(record + 112, row.exitWord);
    PATH_SearchEnd end;
    std::memcpy(&end, record, sizeof end);
    std::vector<PATH_SearchEndLink> out;
    ASSERT_EQ(Make(0, 0, end, &out), 0);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ((Word(out[0], PATH_EndLinkFields::kNode) & PATH_EL_AGAINST) != 0, row.against);
    const uint16_t w = Word(out[0], PATH_EndLinkFields::kEntryWord);
    EXPECT_EQ(w & 0x30, PATH_EL_ONEWAY_ONLY);
    EXPECT_EQ(w & PATH_EL_EXITS_CHECKED, PATH_EL_EXITS_CHECKED);
  }
}

// A destination's end that its parcel search left at a node where its access route goes on along
// another road: its exit list names the moves on the node's other links that may not come before the
// access route (a turn the node bans), in route order. The entry at that node bars the links whose
// move comes into it, as links the network search may not reach it by, with the end's own link, and
// is no longer tested as if the route went on along the end's link; the entry at the link's other
// node, where no exit lies, stays as it was. So with a direction carried from the point's candidates,
// which leaves one entry. A move that leaves the node, and the start's side, bar nothing.
TEST_F(EndLinkBuild, ADestinationsEndLeftAtANodeBarsTheLinksThatMayNotComeBeforeItsAccessRoute) {
  const struct {
    uint16_t side, exitWord;
    bool bars;
  } rows[] = {
      {1, 0x8000, true},   // a-b driven along its stored direction comes into b
      {1, 0x4000, false},  // against it, the move leaves b
      {0, 0x8000, false},  // the start's side
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "side " << row.side << ", exit word " << row.exitWord);
    const PATH_SearchEnd base = End(0, false);  // on b-c
    uint8_t record[sizeof(PATH_SearchEnd)];
    std::memcpy(record, &base, sizeof record);
    PATH_PutLe16(record + 44, 1);
    PATH_PutLe32(record + 48, KWW_NetLinkStartId(0));  // a-b, which meets b-c at b
    PATH_PutLe16(record + 110, 0x8000 | 0x100 | 0x200);
    PATH_PutLe16(record + 112, row.exitWord);
    PATH_SearchEnd end;
    std::memcpy(&end, record, sizeof end);
    std::vector<PATH_SearchEndLink> out;
    ASSERT_EQ(Make(row.side, 0, end, &out), 0);
    ASSERT_EQ(out.size(), 2u) << "both entries kept";
    int barring = 0;
    for (const PATH_SearchEndLink& l : out) {
      const uint16_t w = Word(l, PATH_EndLinkFields::kEntryWord);
      const uint32_t mask = PATH_Le32(l.bytes + PATH_EndLinkFields::kLinkMask);
      EXPECT_EQ(w & PATH_EL_EXITS_CHECKED, PATH_EL_EXITS_CHECKED);
      if ((w & PATH_EL_OWN_RESTRICTION) != 0) {
        ++barring;
        EXPECT_EQ(__builtin_popcount(mask), 2) << "the barred link and the end's own";
      } else {
        EXPECT_EQ(__builtin_popcount(mask), 1) << "the end's own link alone";
      }
    }
    EXPECT_EQ(barring, row.bars ? 1 : 0) << "only the entry at b, where a-b meets the end's link";
    int barred = 0;
    for (uint16_t restriction : {0x4000, 0x8000}) {
      ASSERT_EQ(Make(row.side, restriction, end, &out), 0);
      ASSERT_EQ(out.size(), 1u);
      const uint16_t w = Word(out[0], PATH_EndLinkFields::kEntryWord);
      if ((w & PATH_EL_OWN_RESTRICTION) != 0) {
        ++barred;
        EXPECT_EQ(__builtin_popcount(PATH_Le32(out[0].bytes + PATH_EndLinkFields::kLinkMask)), 2);
      }
    }
    EXPECT_EQ(barred, row.bars ? 1 : 0) << "the entry at b, under the one restriction that picks it";
  }
  // Exits on the end's own link are its direction marks, not barred links.
  const PATH_SearchEnd base = End(0, false);
  uint8_t record[sizeof(PATH_SearchEnd)];
  std::memcpy(record, &base, sizeof record);
  PATH_PutLe16(record + 44, 1);
  PATH_PutLe32(record + 48, KWW_NetLinkStartId(1));
  PATH_PutLe16(record + 110, 0x8000 | 0x100 | 0x200);
  PATH_PutLe16(record + 112, 0x8000);
  PATH_SearchEnd end;
  std::memcpy(&end, record, sizeof end);
  std::vector<PATH_SearchEndLink> out;
  ASSERT_EQ(Make(1, 0, end, &out), 0);
  for (const PATH_SearchEndLink& l : out)
    EXPECT_EQ(Word(l, PATH_EndLinkFields::kEntryWord) & PATH_EL_OWN_RESTRICTION, 0);
}

TEST_F(EndLinkBuild, OneEntryLinksAndTheEndsOwnRestriction) {
  region_.nodeKey = 40;  // no link entry names it: one entry per end
  std::vector<PATH_SearchEndLink> out;
  EXPECT_EQ(Make(0, 0, End(0), &out), PATH_ERR_END_DIRECTION) << "a candidate never has a one-entry link";
  // A section end whose link begins at the range takes the link word's limit as its own.
  std::vector<PATH_SearchEndLink> probe;
  region_.nodeKey = 0xFFFF;
  ASSERT_EQ(Make(0, 0, End(0), &probe), 0);
  region_.nodeKey = 40;
  bool firstAgainst = (Word(probe[0], PATH_EndLinkFields::kNode) & PATH_EL_AGAINST) != 0;
  uint16_t offered = firstAgainst ? 0x4000 : 0x8000;  // the direction bit the first entry does not carry
  uint16_t other = offered == 0x8000 ? 0x4000 : 0x8000;
  uint32_t number = offered == 0x8000 ? KWW_NetLinkStartId(0) : KWW_NetLinkStartId(0) + 64 + 1;
  ASSERT_EQ(Make(0, 0, End(offered, false, number), &out), 0);
  ASSERT_EQ(out.size(), 1u);
  uint16_t w = Word(out[0], PATH_EndLinkFields::kEntryWord);
  EXPECT_EQ(w & PATH_EL_OWN_RESTRICTION, PATH_EL_OWN_RESTRICTION);
  EXPECT_EQ(PATH_Le32(out[0].bytes + PATH_EndLinkFields::kLinkMask), 0u) << "no exits: an empty exit mask";
  EXPECT_EQ(Make(0, 0, End(other, false, number), &out), PATH_ERR_END_DIRECTION);
}

TEST_F(EndLinkBuild, SixteenEntriesPerSideAndTheCarriedRestriction) {
  Ends(0, std::vector<PATH_SearchEnd>(10, End(0)));
  uint16_t counts[3];
  EXPECT_EQ(PATH_BuildEndLinks(1, region_, counts), 0);
  EXPECT_EQ(counts[0], 16) << "8 ends of two entries; the ninth would make 18";
  EXPECT_EQ(counts[1], 0);
  EXPECT_EQ(Word(PATH_RoutePoint_GetCand48(0, 1)[15], PATH_EndLinkFields::kEntryWord) & 0xF, 7);
  // Candidates limited 0x4000, 0, 0x8000: the second is handled with 0x4000.
  Ends(0, {End(0x4000), End(0), End(0x8000)});
  Ends(1, {End(0)});
  ASSERT_EQ(PATH_PrepareEndLinks(1, region_), 0);
  const PATH_RoutePointState& s = *PATH_RoutePoint_GetRecord(1);
  EXPECT_EQ(s.endLinkCounts[1], 3);
  EXPECT_EQ(s.endLinkCounts[2], 2);
  EXPECT_EQ(s.endLinkCounts[0], 5);
  const PATH_SearchEndLink* side0 = PATH_RoutePoint_GetCand48(0, 1);
  EXPECT_NE(Word(side0[0], PATH_EndLinkFields::kNode) & PATH_EL_AGAINST, 0);
  EXPECT_NE(Word(side0[1], PATH_EndLinkFields::kNode) & PATH_EL_AGAINST, 0) << "carried 0x4000";
  EXPECT_EQ(Word(side0[2], PATH_EndLinkFields::kNode) & PATH_EL_AGAINST, 0);
  EXPECT_EQ(Word(side0[1], PATH_EndLinkFields::kEntryWord) & 0xF, 1);
}

TEST_F(EndLinkBuild, ASideOneOnlyPointWritesTheSideZeroTableAndFailuresAreKept) {
  Ends(1, {End(0)});
  uint16_t counts[3];
  ASSERT_EQ(PATH_BuildEndLinks(1, region_, counts), 0);
  EXPECT_EQ(counts[0], 2);
  EXPECT_EQ(counts[2], 0);
  EXPECT_NE(PATH_Le32(PATH_RoutePoint_GetCand48(0, 1)[1].bytes + PATH_EndLinkFields::kLinkMask), 0u);
  EXPECT_EQ(PATH_Le32(PATH_RoutePoint_GetCand48(1, 1)[0].bytes + PATH_EndLinkFields::kLinkMask), 0u);
  // The goal's ends: side 1 into the side-0 table, the total alone.
  ASSERT_EQ(PATH_PrepareRouteGoalLinks(region_), 0);
  EXPECT_EQ(PATH_RoutePoint_GetRecord(1)->endLinkCounts[0], 2);
  // An end whose link the region does not hold; a point without ends.
  Ends(1, {End(0, true, 9)});
  EXPECT_EQ(PATH_BuildEndLinks(1, region_, counts), PATH_ERR_END_NOT_IN_REGION);
  Ends(1, {});
  EXPECT_EQ(PATH_BuildEndLinks(1, region_, counts), PATH_ERR_END_NOT_IN_REGION);
}

}  // namespace
