/*
 * Checks the table functions behind the crossing and arrow items directly, without a map or a
 * route. The crossing cases turn list bytes and packed words into masks, fork codes and item ids.
 * The arrow cases map kinds and turn codes to item types and sides, then cover the entry rule, the
 * sort keys and the branch sort built on those keys. The last case fixes where the display record
 * lies inside the arrow item.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guidance/gud_item_data.h"
#include "guidance/gud_link.h"

namespace {

// Each listed code adds direction bits, which are ORed: 3 gives 1 (left), 1 gives 2 (middle), 5
// gives 4 (right), so {3, 5} makes 5. An empty list and code 29 add nothing.
TEST(GuideItemTables, ForkMaskCombinesTheDirectionsOfEveryListedCode) {
  struct Case {
    std::vector<uint8_t> codes;
    uint16_t mask;
  };
  const Case cases[] = {
      {{}, 0},        {{1}, 2},       {{3}, 1},          {{5}, 4},      {{2}, 3},
      {{4}, 5},       {{13}, 6},      {{3, 5}, 5},       {{3, 1, 5}, 7}, {{29}, 0},
      {{0x40 | 3}, 1},  // only the low 6 bits name the code
      {{25, 26, 28}, 6},
  };
  for (const Case& c : cases) {
    uint8_t list[GUD_FORK_LIST_BYTES] = {};
    list[0] = static_cast<uint8_t>(c.codes.size());
    // Byte 0 is the low byte of the count word; the codes start at byte 3.
    for (size_t i = 0; i < c.codes.size(); ++i) list[3 + i] = c.codes[i];
    EXPECT_EQ(GUD_CrossingTables::ForkMask(list), c.mask) << c.codes.size();
  }
}

// The count claims 771 codes, so the scan must be bounded by GUD_FORK_LIST_BYTES as well. One byte
// further it would meet the 5 and answer 5 instead of 1.
TEST(GuideItemTables, ForkMaskStopsAtTheListsEndWhateverItsCount) {
  uint8_t list[GUD_FORK_LIST_BYTES + 8] = {};
  std::memset(list, 3, sizeof list);  // every byte a "left" code, the count word 0x0303
  list[GUD_FORK_LIST_BYTES] = 5;       // right, but outside the list
  EXPECT_EQ(GUD_CrossingTables::ForkMask(list), 1);
}

// Fork code 512 is narrowed by the mask: left and middle (3) give 514, left and right (5) give
// 513, all three give 768, the other masks tested leave it. A narrowed code is worked out afresh,
// so 513 with mask 2 returns to 512.
TEST(GuideItemTables, ForkRefinement) {
  const struct {
    uint16_t code, mask, refined;
  } cases[] = {
      {512, 7, 768}, {512, 3, 514}, {512, 5, 513}, {512, 1, 512}, {512, 6, 512}, {512, 2, 512},
      {513, 2, 512}, {513, 5, 513}, {514, 4, 512}, {514, 3, 514}, {0, 7, 0},     {768, 7, 768},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GUD_CrossingTables::RefineFork(c.code, c.mask), c.refined) << c.code << " m=" << c.mask;
}

// The count is the low four bits of the first word's high byte, so 0xF4FF gives 4. The mask is not
// cut to that count: 0x12 reversed is 0x48 even with a count of 4. A zero count answers -1, stores
// 0xFFFF as the count and leaves the mask untouched.
TEST(GuideItemTables, LaneMaskReversesTheHighByteOfTheSecondWord) {
  const struct {
    uint16_t w0, w1;
    int32_t answer;
    uint16_t count, mask;
  } cases[] = {
      {0x0300, 0x8000, 0, 3, 0x01}, {0x0300, 0x0100, 0, 3, 0x80}, {0x0F00, 0xC0FF, 0, 15, 0x03},
      {0xF4FF, 0x1234, 0, 4, 0x48}, {0x00FF, 0xFFFF, -1, 0xFFFF, 0xAAAA},
  };
  for (const auto& c : cases) {
    const uint16_t d[2] = {c.w0, c.w1};
    GUD_LaneMask out{0, 0xAAAA};
    EXPECT_EQ(GUD_CrossingTables::DecodeLaneMask(d, &out), c.answer) << std::hex << c.w0 << " " << c.w1;
    EXPECT_EQ(out.count, c.count);
    EXPECT_EQ(out.mask, c.mask) << std::hex << c.w0 << " " << c.w1;
  }
}

// The sequence fills the upper 16 bits. The rows test both ends of each kind range: 1 and 5 add
// 0x10, 6 and 9 add 0x100, 10 and 13 add nothing, 14 and 17 add 0x1000. Bit 15 of the kind adds
// 0x1000 too, unless bit 13 is also set.
TEST(GuideItemTables, ItemIdCarriesSequenceKindClassAndTheSpecialBit) {
  const struct {
    uint16_t sequence, kind;
    uint32_t id;
  } cases[] = {
      {7, 1, 0x00070011},      {7, 5, 0x00070011},      {7, 6, 0x00070101},     {7, 9, 0x00070101},
      {7, 10, 0x00070001},     {7, 13, 0x00070001},     {7, 14, 0x00071001},    {7, 17, 0x00071001},
      {7, 0x8001, 0x00071011}, {7, 0xA001, 0x00070011}, {7, 0x0106, 0x00070101}, {0xFFFF, 0, 0xFFFF0011},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GUD_CrossingTables::MakeItemId(c.sequence, c.kind), c.id) << std::hex << c.kind;
}

// Side code 2 is the answer for kinds that name no side. The last row sets bit 8 and must still
// answer like plain kind 3.
TEST(GuideArrowTables, ItemTypeAndSideCodeByKind) {
  const struct {
    uint16_t kind, type, side;
  } cases[] = {
      {0, 0, 2},  {1, 4, 2},  {3, 4, 1},  {4, 4, 0},  {5, 4, 2},  {6, 3, 2},      {8, 3, 1},
      {9, 3, 0},  {10, 2, 2}, {11, 0, 2}, {17, 5, 2}, {18, 6, 2}, {19, 0, 2},     {0x0103, 4, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GUD_ArrowTables::ItemType(c.kind), c.type) << c.kind;
    EXPECT_EQ(GUD_ArrowTables::SideCode(c.kind), c.side) << c.kind;
  }
}

// All 32 turn codes, for ordinary items with and without the kind's variant bit.
TEST(GuideArrowTables, TurnSideForEveryCode) {
  struct Row {
    int32_t answer;
    int32_t code;         // normalised code without the variant bit, -1 when not written
    int32_t variantCode;  // with it
  };
  Row rows[32];
  for (uint16_t c = 0; c < 32; ++c) rows[c] = {-2, -1, -1};
  // These codes have no side but still store code 0, while codes left at -2 write neither field.
  for (uint16_t c : {0, 9, 10, 11, 12, 13, 14, 15, 16, 23}) rows[c] = {-1, 0, 0};
  rows[1] = {0, 1, 1};
  // The variant bit folds 2 into 1, and likewise 18 into 17 below.
  rows[2] = {0, 2, 1};
  rows[3] = {0, 3, 3};
  rows[4] = {0, 1, 1};
  rows[5] = {0, 1, 1};
  rows[6] = {0, 6, 6};
  rows[17] = {1, 17, 17};
  rows[18] = {1, 18, 17};
  rows[19] = {1, 19, 19};
  rows[20] = {1, 17, 17};
  rows[21] = {1, 17, 17};
  rows[22] = {1, 22, 22};
  for (uint16_t c = 0; c < 32; ++c) {
    for (bool variant : {false, true}) {
      GUD_ArrowItem item{};
      item.itemType = GUD_ARROW_TYPE_TURN;
      // No row expects 0x55, so finding it afterwards proves the field was not written.
      item.turningSide = 0x55;
      item.turnCode = 0x55;
      const uint16_t kind = variant ? 0x0101 : 0x0001;
      // Bits above the low five do not change the code.
      const int32_t answer = GUD_ArrowTables::TurnSide(&item, static_cast<uint16_t>(0x8000 | 0x20 | c), kind);
      EXPECT_EQ(answer, rows[c].answer) << "code " << c;
      const int32_t code = variant ? rows[c].variantCode : rows[c].code;
      EXPECT_EQ(item.turnCode, code < 0 ? 0x55 : code) << "code " << c << " variant " << variant;
      EXPECT_EQ(item.turningSide, answer >= 0 ? answer : 0x55) << "code " << c;
    }
  }
}

// Codes 2 and 18 store a side opposite to the answer, unlike turn items, where turningSide equals
// the answer.
TEST(GuideArrowTables, RoundaboutItemsAcceptOnlyTheRoundaboutCodes) {
  for (uint16_t type : {GUD_ARROW_TYPE_ROUNDABOUT, GUD_ARROW_TYPE_AFTER_ROUNDABOUT}) {
    for (uint16_t c = 0; c < 32; ++c) {
      const GUD_TurnSide s = GUD_ArrowTables::Side(type, c, 17);
      if (c == 2) {
        EXPECT_EQ(s.answer, 0);
        EXPECT_EQ(s.side, 1);
        EXPECT_EQ(s.code, 2);
      } else if (c == 18) {
        EXPECT_EQ(s.answer, 1);
        EXPECT_EQ(s.side, 0);
        EXPECT_EQ(s.code, 18);
      } else {
        EXPECT_EQ(s.answer, -2) << c;
        EXPECT_FALSE(s.writesSide || s.writesCode) << c;
      }
    }
  }
}

// Bit 13 bars direction 1 and bit 14 bars direction 0. With bits = 1 the word is 0xBFFF, so a link
// of direction 0 can be entered and one of direction 1 cannot.
TEST(GuideArrowTables, CanEnterByTheOneWayBitsAndTheDirection) {
  const struct {
    uint16_t bits;
    uint8_t direction;
    bool enter;
  } cases[] = {{0, 0, true}, {0, 1, true}, {1, 0, true}, {1, 1, false},
               {2, 0, false}, {2, 1, true}, {3, 0, false}, {3, 1, false}};
  for (const auto& c : cases) {
    RT_LinkItem branch{};
    branch.shape[3 * GUD_P0] = static_cast<uint16_t>(c.bits << 13 | 0x9FFF);  // other bits do not count
    branch.head.direction = c.direction;
    EXPECT_EQ(GUD_ArrowTables::CanEnter(branch), c.enter) << c.bits << "/" << int(c.direction);
  }
}

// On side 0 the key grows with the distance from 0x4000, so 0x0000 and 0x8000 tie; from 0xC000 to
// 0xFFFE it falls again, and 0xFFFF stands apart with 0xBFFF. On side 1 it is d + 0x4000 in 16
// bits, so 0xC000 wraps to 0.
TEST(GuideArrowTables, RoundaboutSortKeysAreUnsignedWithTheirSpecialRanges) {
  const struct {
    uint16_t d, side, key;
  } cases[] = {
      {0x4000, 0, 0},      {0x0000, 0, 0x4000}, {0x8000, 0, 0x4000}, {0xBFFF, 0, 0x7FFF},
      {0xC000, 0, 0x7FFF}, {0xFFFE, 0, 0x4001}, {0xFFFF, 0, 0xBFFF}, {0x3FFF, 1, 0x7FFF},
      {0x0000, 1, 0x4000}, {0x4000, 1, 0x8000}, {0xC000, 1, 0},      {0xFFFF, 1, 0x3FFF},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GUD_ArrowTables::SortKey(c.d, c.side), c.key) << std::hex << c.d << " side " << c.side;
}

// Five candidates at a roundabout node, the reference arriving from direction 0 (so the keys
// measure from 0x8000); each array carries the candidate's number so that a row torn apart shows.
TEST(GuideArrowTables, SortBranchesMovesTheParallelArraysTogether) {
  for (uint16_t side : {0, 1}) {
    SCOPED_TRACE(side);
    const uint16_t dirs[5] = {0x0000, 0x4000, 0xC000, 0x8000, 0x2000};
    RT_LinkItem candidates[5]{};
    uint16_t directions[5], sides[5];
    int shapes[5];
    for (uint32_t i = 0; i < 5; ++i) {
      candidates[i].head.linkId = 100 + i;
      directions[i] = dirs[i];
      sides[i] = i == 0 ? side : static_cast<uint16_t>(10 + i);
      shapes[i] = static_cast<int>(1000 + i);
    }
    EXPECT_EQ(GUD_ArrowTables::SortBranches(candidates, 5, 0, directions, sides, shapes), 0);
    uint16_t previous = 0;
    for (uint32_t i = 0; i < 5; ++i) {
      const uint32_t n = candidates[i].head.linkId - 100;
      ASSERT_LT(n, 5u);
      EXPECT_EQ(directions[i], dirs[n]);
      EXPECT_EQ(sides[i], n == 0 ? side : 10 + n);
      EXPECT_EQ(shapes[i], static_cast<int>(1000 + n));
      // The reference's side applies to every candidate, whatever its own entry in sides holds. On
      // side 1 candidates 2, 3 and 1 have keys 0, 0x4000 and 0x8000 and come out in that order.
      const uint16_t key = GUD_ArrowTables::SortKey(static_cast<uint16_t>(0x8000 - dirs[n]), side);
      EXPECT_GE(key, previous) << i;
      previous = key;
    }
  }
  // Side 0 keys: 0x4000 (ref), 0, 0x7FFF, 0x4000, 0x2000 -> 1, 4, 0, 3, 2 with equal keys in order.
  RT_LinkItem candidates[5]{};
  uint16_t directions[5] = {0x0000, 0x4000, 0xC000, 0x8000, 0x2000}, sides[5] = {};
  int shapes[5] = {};
  for (uint32_t i = 0; i < 5; ++i) candidates[i].head.linkId = i;
  GUD_ArrowTables::SortBranches(candidates, 5, 0, directions, sides, shapes);
  const uint32_t order[5] = {1, 4, 0, 3, 2};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(candidates[i].head.linkId, order[i]) << i;
}

TEST(GuideArrowRecord, TheDisplayRecordStartsWithTheSequence) {
  GUD_ArrowItem item{};
  item.sequence = 0x1234;
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&item);
  EXPECT_EQ(bytes[GUD_ARROW_RECORD_OFFSET] | bytes[GUD_ARROW_RECORD_OFFSET + 1] << 8, 0x1234);
  // The record must run to the very end of the struct, so a field added behind it fails here.
  EXPECT_EQ(GUD_ARROW_RECORD_OFFSET + GUD_ARROW_RECORD_BYTES, sizeof(GUD_ArrowItem));
}

}  // namespace
