// Section search management: the route points made ready for the sections, the search-end copies
// and the link entries handed to the route assembly.
#include "routeplan/path_section_search.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/path_work_layout.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_point_links.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_route_record.h"

namespace {

class SectionPoints : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
    input_ = std::make_unique<PATH_SearchInput>();
    input_->request.Clear();
  }
  void TearDown() override {
    PATH_FreeRoutePointArea();
    heap_.Close();
  }
  // Point i gets `cands` candidates whose entry ids are 100 i + c, with the given flag words.
  void SetPoint(uint16_t i, const std::vector<uint16_t>& flags) {
    PATH_RequestPoint& p = input_->request.points[i];
    p.SetPositionCount(static_cast<uint16_t>(flags.size()));
    for (size_t c = 0; c < flags.size() && c < PATH_POINT_POSITIONS; ++c) {
      p.positions[c].SetFlags(flags[c]);
      p.positions[c].SetEntryId(100u * i + static_cast<uint32_t>(c));
    }
  }
  PATH_HeapRef heap_;
  std::unique_ptr<PATH_SearchInput> input_;
};

TEST_F(SectionPoints, PointCountsOutsideTwoToSeven) {
  PATH_PointPrep prep;
  prep.input = input_.get();
  struct Case {
    uint16_t points, skip;
    AL_Status code;
  } cases[] = {{0, 0, PATH_ERR_POINTS_TOO_FEW}, {1, 0, PATH_ERR_POINTS_TOO_FEW}, {8, 0, PATH_ERR_POINTS_TOO_MANY},
               {3, 3, PATH_ERR_NO_POINT_LEFT},  {3, 5, PATH_ERR_NO_POINT_LEFT}};
  for (const Case& c : cases) {
    prep.pointCount = c.points;
    prep.skipCount = c.skip;
    EXPECT_EQ(PATH_PreparePoints(prep), c.code) << c.points << " " << c.skip;
  }
}

TEST_F(SectionPoints, KeptPointsCandidatesAndEndStates) {
  for (uint16_t i = 0; i < 7; ++i) SetPoint(i, {0x0003});
  SetPoint(3, {0x0020, 0x0010});
  SetPoint(4, {0x0010, 0x0020});
  input_->request.points[5].SetPositionCount(10);  // only eight are there to copy
  PATH_PointPrep prep;
  prep.input = input_.get();
  prep.pointCount = 7;
  prep.skipCount = 2;
  ASSERT_EQ(PATH_CopyRequestPoints(prep), 5);
  const uint16_t from[5] = {0, 3, 4, 5, 6};
  for (uint16_t k = 0; k < 5; ++k) {
    uint16_t count = 0;
    const PATH_PointPosition* cands = PATH_RoutePoint_GetReqCandList(k, &count);
    ASSERT_GE(count, 1) << k;
    EXPECT_EQ(cands[0].GetEntryId(), 100u * from[k]) << k;
  }
  uint16_t count = 0;
  PATH_RoutePoint_GetReqCandList(3, &count);
  EXPECT_EQ(count, 8);
  EXPECT_EQ(PATH_RoutePoint_GetRecord(1)->endState, PATH_END_STATE_FLAG10);  // 0x20 then 0x10
  EXPECT_EQ(PATH_RoutePoint_GetRecord(2)->endState, PATH_END_STATE_FLAG20);  // 0x10 then 0x20
  EXPECT_EQ(PATH_RoutePoint_GetRecord(0)->endState, PATH_END_STATE_PLAIN);
}

TEST_F(SectionPoints, CollectionFailuresEndThePreparation) {
  SetPoint(0, {0x0003});
  SetPoint(1, {0x0003});
  PATH_PointPrep prep;
  prep.input = input_.get();
  prep.pointCount = 2;
  // No map data: the start's links cannot be found, and the code comes through.
  input_->request.SetRequestWord(PATH_START_SPECIFY_MASK);
  EXPECT_EQ(PATH_PreparePoints(prep), PATH_ERR_NO_POINT_LINK);
  // A re-route's later point comes from the current stored route, which is not there.
  EXPECT_EQ(PATH_CollectFromStoredRoute(prep, 1), PATH_ERR_STORED_ROUTE);
}

TEST_F(SectionPoints, SearchEndAndEndLinkCopies) {
  PATH_RoutePointState* s = PATH_RoutePoint_GetRecord(2);
  s->ends[1].count = 2;
  s->endLinkCounts[1] = 2;
  PATH_RoutePoint_SearchEndAt(0, 2)[1].status = 77;
  PATH_RoutePoint_GetCand48(0, 2)[1].bytes[5] = 9;
  PATH_SearchEnd end;
  std::memset(&end, 0xAA, sizeof end);
  ASSERT_EQ(PATH_GetSearchEnd(0, 2, 1, &end), 0u);
  EXPECT_EQ(end.status, 77);
  std::memset(&end, 0xAA, sizeof end);
  EXPECT_EQ(PATH_GetSearchEnd(0, 2, 2, &end), PATH_ERR_END_INDEX);
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&end);
  for (size_t i = 0; i < sizeof end; ++i) ASSERT_EQ(bytes[i], 0) << i;
  EXPECT_EQ(PATH_GetSearchEnd(0, 3, 0, &end), PATH_ERR_END_TABLE_EMPTY);
  EXPECT_EQ(PATH_GetSearchEnd(0, 7, 0, &end), PATH_ERR_END_TABLE_EMPTY);
  // A count beyond the table's room never reads past the point's row.
  s->ends[1].count = 40;
  EXPECT_EQ(PATH_GetSearchEnd(0, 2, 35, &end), PATH_ERR_END_INDEX);
  PATH_SearchEndLink link;
  ASSERT_EQ(PATH_GetEndLink(0, 2, 1, &link), 0u);
  EXPECT_EQ(link.bytes[5], 9);
  EXPECT_EQ(PATH_GetEndLink(0, 2, 2, &link), PATH_ERR_END_INDEX);
  EXPECT_EQ(PATH_GetEndLink(1, 2, 0, &link), PATH_ERR_END_TABLE_EMPTY);  // no side-1 links, no total
}

TEST(SectionLinks, PointLinkRecordAndWidenedLinkEntries) {
  PATH_LinkCandidate c{};
  c.parcelCode[0] = 0x11223344;
  c.parcelCode[1] = 0x00000002;
  c.footX = 100;
  c.footY = 200;
  c.linkId[0] = 0x0001;
  c.linkId[1] = 0x0203;
  c.linkId[2] = 5;
  c.linkWord = 0x0A37;
  c.candidateWord = 0xC4FF;
  c.attribute = 0x1234;
  c.lengthToFoot = 11;
  c.lengthFromFoot = 22;
  c.linkAddress = 0xCAFEBABE;
  uint8_t rec[32];
  PATH_MakePointLinkRecord(c, rec);
  EXPECT_EQ(PATH_Le32(rec), 0x11223344u);
  EXPECT_EQ(PATH_Le32(rec + 4), 2u);
  EXPECT_EQ(PATH_Le32(rec + 8), 100u | 200u << 16);
  EXPECT_EQ(PATH_LinkRefFirst(rec + 12), 0x00010203u);
  EXPECT_EQ(PATH_Le16(rec + 16), 5);
  EXPECT_EQ(rec[18], 7);         // road class
  EXPECT_EQ(rec[19], 0x80 + 3);  // level, side flag B
  EXPECT_EQ(PATH_Le16(rec + 20), 0x1234);
  // The stored route's point entry, as the route reader unpacks it: 22-23 reserved, the lengths
  // at 24 and 26, the link address at 28 (written two bytes early, a via point's lengths and
  // position read as the neighbouring fields).
  EXPECT_EQ(PATH_Le16(rec + 22), 0);
  EXPECT_EQ(PATH_Le16(rec + 24), 11);
  EXPECT_EQ(PATH_Le16(rec + 26), 22);
  EXPECT_EQ(PATH_Le32(rec + 28), 0xCAFEBABEu);

  uint8_t piece[18] = {};
  PATH_PutLinkRefFirst(piece, 1000);
  PATH_PutLe16(piece + 4, 10);
  piece[6] = 0x93;
  piece[7] = 0x82;
  PATH_PutLe16(piece + 8, 0x8123);
  PATH_PutLe32(piece + 14, 0x00400080);
  struct Case {
    uint32_t link;
    uint32_t first;
    uint16_t span;
  } cases[] = {{1005, 1000, 10}, {990, 990, 20}, {1030, 1000, 30}, {1000, 1000, 10}};
  for (const Case& k : cases) {
    uint8_t out[18];
    PATH_FillLinkEntry(k.link, 4, piece, out);
    EXPECT_EQ(PATH_LinkRefFirst(out), k.first) << k.link;
    EXPECT_EQ(PATH_Le16(out + 4), k.span) << k.link;
    EXPECT_EQ(out[6], 0x93);
    EXPECT_EQ(out[7], 0x84);
    EXPECT_EQ(std::memcmp(out + 8, piece + 8, 10), 0);
  }
  PATH_RoutePieceLink p{};
  p.parcelCode[0] = 7;
  p.parcelCode[1] = 8;
  std::memcpy(p.entry, piece, sizeof piece);
  uint8_t code[8], entry[18];
  ASSERT_EQ(PATH_MakeLinkEntryFromPoint(1020, 2, nullptr, p, code, entry), 0u);
  EXPECT_EQ(PATH_Le32(code), 7u);
  EXPECT_EQ(PATH_Le16(entry + 4), 20);
  const uint8_t given[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(PATH_MakeLinkEntryFromPoint(1020, 2, given, p, code, entry), 0u);
  EXPECT_EQ(std::memcmp(code, given, 8), 0);

  uint8_t links[3 * 18], copy[3 * 18] = {};
  for (size_t i = 0; i < sizeof links; ++i) links[i] = static_cast<uint8_t>(i);
  PATH_CopyPointRecord(copy, links, 2);
  EXPECT_EQ(std::memcmp(copy, links, 36), 0);
  EXPECT_EQ(copy[36], 0);
  uint8_t small[24] = {};
  PATH_CopyPointRecord2(small, links, 2);
  EXPECT_EQ(std::memcmp(small, links, 16), 0);
  EXPECT_EQ(small[16], 0);
}

}  // namespace
