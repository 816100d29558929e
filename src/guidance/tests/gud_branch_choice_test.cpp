// The straight-on choice among the branches of a node and the restriction flag of a branch, on
// branch tables and link items written out in the test.
#include <gtest/gtest.h>

#include <vector>

#include "guidance/gud_next_link.h"

namespace {

// Only the angle has no default, so a row written as {8000} is an ordinary branch of link kind 1,
// road class 5 and side class 0.
struct BranchRow {
  int16_t angle;
  uint16_t kind = 1;
  uint16_t roadClass = 5;
  uint16_t p0Word = 0;  // bits 13-14: the side class
};

// The place of a branch in its list is its number, and the expected value is such a number. In a
// 16-bit full circle 30 degrees is 65536 / 12 = 5461.3 units, so 5461 is still within the limit
// and 5462 is beyond it.
TEST(StraightBranch, NearStraightFirstThenLinkKindThenRoadClass) {
  struct Case {
    const char* name;
    std::vector<BranchRow> branches;  // branch 0 is the link the vehicle comes from
    uint16_t expected;
  };
  const BranchRow from{GUD_NO_ANGLE};
  const Case cases[] = {
      {"beyond 30 degrees the smaller angle wins", {from, {8000}, {-6000}}, 2},
      {"a branch within 30 degrees is never left for one beyond", {from, {3000}, {6000}}, 1},
      {"5,462 counts as beyond 30 degrees", {from, {5462}, {5461}}, 2},
      {"the arriving link's kind is preferred", {from, {100, 2}, {3000, 1}}, 2},
      {"between other kinds the lower kind", {from, {100, 3}, {3000, 2}}, 2},
      {"same kind: the lower road class", {from, {100, 1, 5}, {3000, 1, 2}}, 2},
      {"road class 0 is not taken for its class", {from, {100, 1, 5}, {50, 1, 0}}, 1},
      {"road class 2 counts as 1", {from, {3000, 1, 1}, {100, 1, 2}}, 2},
      {"side classes 2 and 3 are skipped", {from, {0, 1, 5, 0x6000}, {4000}, {10, 1, 5, 0x4000}}, 2},
      {"no usable branch: the come-from", {{GUD_NO_ANGLE, 1, 5, 0x6000}, {0, 1, 5, 0x6000}}, 0},
  };
  GUD_LinkRecord current{};
  // The kind cases depend on this value: with branches {100, 2} and {3000, 1} the second wins
  // although its angle is larger, because its kind equals the arriving link's.
  current.item.linkAttr = 0x1000;  // link kind 1
  for (const Case& c : cases) {
    GUD_BranchTable table{};
    table.count = static_cast<uint16_t>(c.branches.size());
    // Branch 0 is never a candidate but counts in the table's count. Its number is also the result
    // when no other branch is usable, as the last case expects 0.
    table.comeFrom = 0;
    for (size_t i = 0; i < c.branches.size(); ++i) {
      table.angle[i] = c.branches[i].angle;
      table.kind[i] = c.branches[i].kind;
      table.roadClass[i] = c.branches[i].roadClass;
      // 0x4000 puts 2 into bits 13-14 and 0x6000 puts 3 there. In the side class case this removes
      // the branches at angles 0 and 10, which leaves the one at 4000.
      table.p0Word[i] = c.branches[i].p0Word;
    }
    EXPECT_EQ(GUD_GP_GetNextLinkAndAngle().StraightBranch(current, table), c.expected) << c.name;
  }
}

TEST(BranchRestriction, TruthTableOfCodeAndDirection) {
  struct Row {
    uint8_t direction;
    bool forwardValid;
    uint16_t code;
    uint8_t expected;  // from a flag that was 7 before
  };
  const Row rows[] = {
      {0, true, 0, 0}, {0, true, 1, 1}, {0, true, 2, 7}, {0, true, 3, 1}, {0, false, 3, 0},
      {1, false, 0, 0}, {1, false, 1, 7}, {1, false, 2, 1}, {1, false, 3, 1},
  };
  for (const Row& row : rows) {
    RT_LinkItem c;
    c.head.direction = row.direction;
    // The top bit matters for direction 0: code 3 gives 1 with it and 0 without it.
    c.segAttr[RT_SEG_HEAD] = row.forwardValid ? 0x8000 : 0;
    // The code sits in the two low bits, in this word for direction 0 and in the next one for
    // direction 1. The word of the other direction gets code 0, and the bits above the code are
    // filled with ones, so reading the wrong word or failing to mask gives a wrong flag.
    c.segAttr[RT_SEG_FACILITY_KEY] = static_cast<uint16_t>(0xFC | (row.direction == 0 ? row.code : 0));
    c.segAttr[RT_SEG_PREV_KEY] = static_cast<uint16_t>(0xFFFC | (row.direction == 1 ? row.code : 0));
    // 7 is no result of the function. The rows that expect 7, code 2 in direction 0 and code 1 in
    // direction 1, prove that the flag is left unwritten there.
    uint8_t flag = 7;
    GUD_BranchRestriction(c, &flag);
    EXPECT_EQ(flag, row.expected) << int(row.direction) << "/" << row.forwardValid << "/" << row.code;
  }
}

}  // namespace
