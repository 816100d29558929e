/*
 * Tests a result buffer that packs route sections, made of links, parcels and ids, into one
 * fixed-size heap block. A writer asks for the next free slot of each array, fills it, sets the
 * pending counts and calls CloseSection, which turns the counts into a table row and moves the
 * running indexes on. The getters then find a section's entries through its row. Candidates,
 * summary, end record and words are set while a section is open, whereas kinds are set by index
 * once it is closed. The fixture opens a heap and initialises a new buffer before each test.
 */
#include "routesearch/path_section_result.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/path_work_layout.h"
#include "routeplan/path_work_heap.h"

namespace {

// Route planning's one-link section for both ends on one link, as it writes it through the buffer.
int WriteOneLinkSection(PATH_ResultBuffer* buffer, const uint8_t link[18], const uint8_t parcel[8],
                        uint16_t startCandidate, uint16_t goalCandidate) {
  // The slot calls need left, but one entry fits whenever the slot is not null, so its value is
  // ignored. Each array has its own return code, which tells the caller which one is full.
  uint16_t left = 0;
  uint8_t* l = buffer->NextLinkSlot(&left);
  if (!l) return 0x4006;
  uint8_t* p = buffer->NextParcelSlot(&left);
  if (!p) return 0x4007;
  // The mark slot is checked but not written, so the mark keeps the value it got from Init.
  uint8_t* m = buffer->NextLinkMark();
  if (!m) return 0x1A01;
  std::memcpy(l, link, 18);
  std::memcpy(p, parcel, 8);
  // Asking for a slot reserves nothing. CloseSection takes these counts to move the running
  // indexes, so they must be set before it.
  buffer->SetPendingLinks(1);
  buffer->SetPendingParcels(1);
  buffer->SetStartCandidate(startCandidate);
  buffer->SetGoalCandidate(goalCandidate);
  buffer->CloseSection();
  return 0;
}

class SectionResult : public ::testing::Test {
 protected:
  void SetUp() override {
    // Init takes its block from this heap, so the heap must be open first; on a closed one Init
    // returns PATH_RESULT_NO_MEMORY.
    ASSERT_EQ(heap.Open(PATH_WORK_HEAP_ID), 1);
    ASSERT_EQ(buffer.Init(&heap), 0);
  }
  // Writes a section of n links, p parcels and d ids, each entry filled with its section's tag.
  void Write(uint16_t n, uint16_t p, uint16_t d, uint8_t tag) {
    // A failed ASSERT in this helper returns from the helper only; the calling test goes on with
    // the section unwritten.
    uint16_t left;
    uint8_t* links = buffer.NextLinkSlot(&left);
    ASSERT_TRUE(links && left >= n);
    std::memset(links, tag, n * 18u);
    uint8_t* parcels = buffer.NextParcelSlot(&left);
    ASSERT_TRUE(parcels && left >= p);
    std::memset(parcels, tag, p * 8u);
    uint8_t* ids = buffer.NextIdSlot(&left);
    ASSERT_TRUE(ids && left >= d);
    std::memset(ids, tag, d * 6u);
    buffer.SetPendingLinks(n);
    buffer.SetPendingParcels(p);
    buffer.SetPendingIds(d);
    ASSERT_TRUE(buffer.CloseSection());
  }
  // Declared before buffer so that it is destroyed after it, as the buffer was initialised with
  // this heap's address.
  PATH_HeapRef heap;
  PATH_ResultBuffer buffer;
};

TEST_F(SectionResult, AfterInitTheBufferIsEmptyWithFullRoomAndUntouchedMarks) {
  // Two arrays of 1024 x 18 bytes (links, shapes), 1024 x 4 for marks, 384 x 8 for parcels, 512 x
  // 6 for ids and 16 table rows of 208 make 50432; four more bytes complete the block.
  EXPECT_EQ(PATH_RESULT_BLOCK_BYTES, 50436u);
  EXPECT_EQ(buffer.GetSectionCount(), 0u);
  uint16_t left = 0;
  EXPECT_EQ(buffer.NextLinkSlot(&left), buffer.Block() + PATH_RESULT_AT_LINKS);
  EXPECT_EQ(left, 1024);
  ASSERT_NE(buffer.NextParcelSlot(&left), nullptr);
  EXPECT_EQ(left, 384);
  ASSERT_NE(buffer.NextIdSlot(&left), nullptr);
  EXPECT_EQ(left, 512);
  const uint8_t untouched[4] = {0xFF, 0xFF, 0, 0};
  EXPECT_EQ(std::memcmp(buffer.NextLinkMark(), untouched, 4), 0);
  // Mark 1023 is the last one, so this shows that the initial fill reaches the end of the array.
  EXPECT_EQ(std::memcmp(buffer.Block() + PATH_RESULT_AT_MARKS + 1023 * 4, untouched, 4), 0);
  const uint8_t* links = nullptr;
  // The preset 7 shows that a refused index leaves the output alone instead of zeroing it.
  uint16_t count = 7;
  EXPECT_FALSE(buffer.GetSectionLinks(0, &links, &count));
  EXPECT_EQ(count, 7);
}

TEST_F(SectionResult, BackToBackSectionsTakeConsecutiveIndexes) {
  Write(0, 0, 0, 0x11);  // an empty section takes the running indexes and moves nothing
  Write(3, 2, 1, 0x22);
  Write(4, 1, 2, 0x33);
  ASSERT_EQ(buffer.GetSectionCount(), 3u);
  // Each first index is the sum of the counts before it: section 2 starts at link 0 + 3 = 3,
  // parcel 0 + 2 = 2 and id 0 + 1 = 1.
  struct Row {
    int section;
    uint16_t links, firstLink, parcels, firstParcel, ids, firstId;
  } rows[] = {{0, 0, 0, 0, 0, 0, 0}, {1, 3, 0, 2, 0, 1, 0}, {2, 4, 3, 1, 2, 2, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.section);
    const uint8_t* p = nullptr;
    uint16_t n = 0;
    ASSERT_TRUE(buffer.GetSectionLinks(r.section, &p, &n));
    EXPECT_EQ(n, r.links);
    EXPECT_EQ(p, buffer.Block() + PATH_RESULT_AT_LINKS + r.firstLink * 18);
    ASSERT_TRUE(buffer.GetSectionParcels(r.section, &p, &n));
    EXPECT_EQ(n, r.parcels);
    EXPECT_EQ(p, buffer.Block() + PATH_RESULT_AT_PARCELS + r.firstParcel * 8);
    ASSERT_TRUE(buffer.GetSectionIds(r.section, &p, &n));
    EXPECT_EQ(n, r.ids);
    EXPECT_EQ(p, buffer.Block() + PATH_RESULT_AT_IDS + r.firstId * 6);
    // Marks and shapes run parallel to the links, so the section's first link index locates them
    // and no count is returned.
    ASSERT_TRUE(buffer.GetSectionLinkMarks(r.section, &p));
    EXPECT_EQ(p, buffer.Block() + PATH_RESULT_AT_MARKS + r.firstLink * 4);
    ASSERT_TRUE(buffer.GetSectionLinkShapes(r.section, &p));
    EXPECT_EQ(p, buffer.Block() + PATH_RESULT_AT_SHAPES + r.firstLink * 18);
  }
  const uint8_t* links;
  uint16_t n;
  ASSERT_TRUE(buffer.GetSectionLinks(2, &links, &n));
  EXPECT_EQ(links[0], 0x33);
  // The byte before section 2 is the last byte of section 1's third link, so there is no gap
  // between sections.
  EXPECT_EQ(links[-1], 0x22);
  EXPECT_FALSE(buffer.GetSectionLinks(3, &links, &n));
  EXPECT_FALSE(buffer.GetSectionLinks(4, &links, &n));
  EXPECT_FALSE(buffer.GetSectionLinks(-1, &links, &n));

  // Clear resets the table and the marks but keeps the entry arrays.
  *buffer.NextLinkMark() = 0x12;
  // With 0 + 3 + 4 links closed, the mark just changed is number 7, the one read back below.
  buffer.Clear();
  EXPECT_EQ(buffer.GetSectionCount(), 0u);
  EXPECT_EQ(buffer.NextLink(), 0);
  EXPECT_EQ(buffer.Block()[PATH_RESULT_AT_LINKS], 0x22);
  EXPECT_EQ(buffer.Block()[PATH_RESULT_AT_MARKS + 7 * 4], 0xFF);
}

TEST_F(SectionResult, WritePositionsGiveNullAtCapacity) {
  Write(1000, 380, 500, 1);
  // A value that no call should return, so that a slot call which fails to write left is noticed.
  uint16_t left = 9;
  ASSERT_NE(buffer.NextLinkSlot(&left), nullptr);
  EXPECT_EQ(left, 24);
  // Fills each array exactly: 1000 + 24 = 1024 links, 380 + 4 = 384 parcels and 500 + 12 = 512
  // ids.
  Write(24, 4, 12, 2);
  EXPECT_EQ(buffer.NextLinkSlot(&left), nullptr);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(buffer.NextParcelSlot(&left), nullptr);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(buffer.NextIdSlot(&left), nullptr);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(buffer.NextLinkMark(), nullptr);
  EXPECT_EQ(buffer.NextLinkShape(), nullptr);
}

TEST_F(SectionResult, OpenFieldsAndWordsAreKeptByteByByte) {
  buffer.SetStartCandidate(2);
  buffer.SetGoalCandidate(5);
  const int32_t ends[4] = {-1, 2, 3, -4};
  buffer.SetEndPositions(ends);
  PATH_AccessSummary summary = {1234, 500, 100, 150, 0x21, 0};
  buffer.SetSummary(summary);
  PATH_AccessEndRecord end;
  // Neighbouring bytes differ, so a copy shifted by a byte would fail the comparison.
  for (int i = 0; i < 144; ++i) end.bytes[i] = static_cast<uint8_t>(i * 7);
  buffer.SetEndRecord(end);
  buffer.SetSearchWord(0xA1B2C3D4u);
  buffer.SetRouteWord(0xFFFFFFFFu);
  ASSERT_TRUE(buffer.CloseSection());

  const uint8_t* section = buffer.Block() + PATH_RESULT_AT_SECTIONS;
  // The word is stored low byte first, directly behind the 144-byte end record: 56 + 144 = 200.
  const uint8_t search[4] = {0xD4, 0xC3, 0xB2, 0xA1};
  EXPECT_EQ(std::memcmp(section + 200, search, 4), 0);
  EXPECT_EQ(std::memcmp(section + 20, ends, 16), 0);
  EXPECT_EQ(std::memcmp(section + 56, end.bytes, 144), 0);
  uint8_t word[4] = {};
  ASSERT_TRUE(buffer.GetRouteWord(0, word));
  // The top byte is cast before its shift because 0xFF << 24 does not fit a signed int.
  uint32_t route = static_cast<uint32_t>(word[0]) | word[1] << 8 | word[2] << 16 | static_cast<uint32_t>(word[3]) << 24;
  EXPECT_EQ(route, 0xFFFFFFFFu);
  EXPECT_EQ(route & 0x1FFFFFF, 0x1FFFFFFu);
  uint16_t v = 0;
  ASSERT_TRUE(buffer.GetStartCandidate(0, &v));
  EXPECT_EQ(v, 2);
  ASSERT_TRUE(buffer.GetGoalCandidate(0, &v));
  EXPECT_EQ(v, 5);
  PATH_AccessSummary got = {};
  ASSERT_TRUE(buffer.GetSummary(0, &got));
  EXPECT_EQ(std::memcmp(&got, &summary, 20), 0);
  PATH_AccessEndRecord gotEnd = {};
  ASSERT_TRUE(buffer.GetEndRecord(0, &gotEnd));
  EXPECT_EQ(std::memcmp(&gotEnd, &end, 144), 0);

  // Kinds by index: a bad index changes nothing.
  buffer.SetStartKind(0, 3);
  buffer.SetGoalKind(0, 6);
  // Only section 0 is closed, so index 1 is out of range even though the table has room for it.
  buffer.SetStartKind(1, 7);
  ASSERT_TRUE(buffer.GetStartKind(0, &v));
  EXPECT_EQ(v, 3);
  ASSERT_TRUE(buffer.GetGoalKind(0, &v));
  EXPECT_EQ(v, 6);
  EXPECT_FALSE(buffer.GetStartKind(1, &v));
  EXPECT_EQ(std::memcmp(section + 208 + 16, "\0\0", 2), 0);
}

TEST_F(SectionResult, ASeventeenthSectionIsRefused) {
  // No ids are written, so the id array stays zero for the last check of this test.
  for (int i = 0; i < 16; ++i) Write(1, 1, 0, static_cast<uint8_t>(i));
  buffer.SetPendingLinks(1);
  buffer.SetStartCandidate(9);  // would land past the table
  EXPECT_FALSE(buffer.CloseSection());
  EXPECT_EQ(buffer.GetSectionCount(), 16u);
  // A refused close does not add the pending link either: the index stays at 16, not 17.
  EXPECT_EQ(buffer.NextLink(), 16);
  // The bytes behind the table are the first id entries, which the open setter must not reach.
  EXPECT_EQ(buffer.Block()[PATH_RESULT_AT_IDS + 12], 0);
}

TEST_F(SectionResult, CopyFromCopiesTheBlockOnlyWhenBothHoldOne) {
  Write(2, 1, 1, 0x5A);
  PATH_ResultBuffer second;
  ASSERT_EQ(second.Init(&heap), 0);
  second.CopyFrom(buffer);
  EXPECT_EQ(second.GetSectionCount(), 1u);
  EXPECT_EQ(second.NextLink(), 2);
  EXPECT_EQ(std::memcmp(second.Block(), buffer.Block(), PATH_RESULT_BLOCK_BYTES), 0);
  EXPECT_NE(second.Block(), buffer.Block());

  // Without a block only the running indexes are copied. The section count goes with the block, so
  // noBlock reports 2 links but 0 sections.
  PATH_ResultBuffer noBlock;
  noBlock.CopyFrom(buffer);
  EXPECT_EQ(noBlock.NextLink(), 2);
  EXPECT_EQ(noBlock.NextParcel(), 1);
  EXPECT_EQ(noBlock.Block(), nullptr);
  EXPECT_EQ(noBlock.GetSectionCount(), 0u);
  buffer.CopyFrom(noBlock);  // counters only; the block stays
  EXPECT_EQ(buffer.GetSectionCount(), 1u);
}

TEST_F(SectionResult, InitWithoutHeapFails) {
  PATH_HeapRef closed;
  PATH_ResultBuffer other;
  EXPECT_EQ(other.Init(&closed), PATH_RESULT_NO_MEMORY);
  EXPECT_EQ(other.Block(), nullptr);
  uint16_t left = 5;
  EXPECT_EQ(other.NextLinkSlot(&left), nullptr);
  EXPECT_EQ(left, 0);
}

TEST_F(SectionResult, OneLinkSectionOfRoutePlanning) {
  uint8_t link[18], parcel[8];
  std::memset(link, 0x44, sizeof link);
  std::memset(parcel, 0x55, sizeof parcel);
  ASSERT_EQ(WriteOneLinkSection(&buffer, link, parcel, 1, 2), 0);
  const uint8_t* p;
  uint16_t n;
  ASSERT_TRUE(buffer.GetSectionLinks(0, &p, &n));
  EXPECT_EQ(n, 1);
  EXPECT_EQ(std::memcmp(p, link, 18), 0);
  ASSERT_TRUE(buffer.GetSectionParcels(0, &p, &n));
  EXPECT_EQ(n, 1);
  ASSERT_TRUE(buffer.GetSectionIds(0, &p, &n));
  EXPECT_EQ(n, 0);
  ASSERT_TRUE(buffer.GetSectionLinkMarks(0, &p));
  const uint8_t untouched[4] = {0xFF, 0xFF, 0, 0};
  EXPECT_EQ(std::memcmp(p, untouched, 4), 0);
  // The kind is set after the close, because the by-index setter accepts only closed sections.
  buffer.SetStartKind(0, 4);
  uint16_t v;
  ASSERT_TRUE(buffer.GetStartCandidate(0, &v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(buffer.GetStartKind(0, &v));
  EXPECT_EQ(v, 4);
}

}  // namespace
