/*
 * Checks a path point and its packed point value directly, without a route around them. The point
 * tests cover what a new point holds, how setters and getters refuse bad arguments, how a link
 * request moves between idle, executing and finished, and that assignment copies the whole point.
 * The value tests pack five small fields into one 16-bit word, unpack them again and merge one
 * value over another. Link request numbers come from one counter shared between points, so the
 * expectations there are relative to the first number taken.
 */
#include "navcontrol/uic_pt_path_point.h"

#include <gtest/gtest.h>

#include <cstring>

#include "routeplan/path_task.h"

namespace {

TEST(PathPoint, ClearedPointHoldsEmptyCandidatesAndNoReference) {
  UIC_PT_PathPoint point;
  EXPECT_EQ(point.GetCandidateCount(), 0u);
  EXPECT_EQ(point.GetRefIndex(), 0xFFFF);
  EXPECT_EQ(point.GetLinkState(), UIC_PT_LINK_IDLE);
  for (const PATH_PointPosition& p : point.GetEntry()->positions) EXPECT_EQ(p.GetEntryId(), PATH_ENTRY_ID_NONE);
  EXPECT_FALSE(point.IsExtraValueSet());
}

// Each refused call is followed by a read showing that nothing changed. A count of 9 leaves the
// count at 2, and index 8 is refused as a candidate position.
TEST(PathPoint, CandidateAndPositionAccessorsCheckTheirArguments) {
  UIC_PT_PathPoint point;
  ASSERT_EQ(point.SetCandidateCount(2), UIC_PT_OK);
  EXPECT_EQ(point.SetCandidateCount(9), UIC_PT_ERR_BAD);
  EXPECT_EQ(point.GetCandidateCount(), 2u);
  EXPECT_EQ(point.SetCandidatePos(1, GEO_Pair{10, 20}), UIC_PT_OK);
  EXPECT_EQ(point.SetCandidatePos(8, GEO_Pair{1, 1}), UIC_PT_ERR_BAD);
  // The value 7 is a marker: a failing read must leave the caller's pair as it was, so 7 has to
  // survive the call for index 2.
  GEO_Pair out{7, 7};
  EXPECT_EQ(point.GetCandidatePos(1, &out), UIC_PT_OK);
  EXPECT_EQ(out.longitude, 10);
  EXPECT_EQ(out.latitude, 20);
  out = GEO_Pair{7, 7};
  EXPECT_EQ(point.GetCandidatePos(2, &out), UIC_PT_ERR_BAD);  // beyond the count
  EXPECT_EQ(out.longitude, 7);
  EXPECT_EQ(point.GetCandidatePos(0, nullptr), UIC_PT_ERR_BAD);
  // The candidate lies in the request point's bytes, where the route search reads it.
  EXPECT_EQ(point.GetEntry()->positions[1].GetCoordinate().latitude, 20);

  // The names do not pair up: GetPositionA returns what SetPosition stored, while GetPosition
  // returns what SetPositionB stored. Different coordinates make a mix-up of the two visible.
  point.SetPosition(GEO_Pair{100, 200});
  point.SetPositionB(GEO_Pair{300, 400});
  GEO_Pair a{}, b{};
  EXPECT_EQ(point.GetPositionA(&a), UIC_PT_OK);
  EXPECT_EQ(point.GetPosition(&b), UIC_PT_OK);
  EXPECT_EQ(a.longitude, 100);
  EXPECT_EQ(b.longitude, 300);
  EXPECT_EQ(point.GetPositionA(nullptr), UIC_PT_ERR_BAD);
  EXPECT_EQ(point.GetPosition(nullptr), UIC_PT_ERR_BAD);

  uint8_t text[UIC_PT_TEXT_A_BYTES];
  // Starting at 1 keeps the first byte from being zero, so a copy that never happened cannot match
  // the zeroed buffer.
  for (uint32_t i = 0; i < sizeof text; ++i) text[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(point.SetTextA(text), UIC_PT_OK);
  EXPECT_EQ(point.SetTextB(nullptr), UIC_PT_ERR_BAD);
  uint8_t back[UIC_PT_TEXT_A_BYTES] = {};
  EXPECT_EQ(point.GetTextA(back), UIC_PT_OK);
  EXPECT_EQ(std::memcmp(text, back, sizeof text), 0);
  EXPECT_EQ(point.GetTextC(nullptr), UIC_PT_ERR_BAD);

  // Zero is a real value here: setting it still marks the extra value as set, so callers must ask
  // the flag and not compare with 0.
  point.SetExtraValue(0);
  EXPECT_TRUE(point.IsExtraValueSet());
}

// The link request takes its numbers from the real route task in turn.
TEST(PathPoint, LinkRequestIsRefusedWhileExecutingAndTakesTheNextNumber) {
  UIC_PT_PathPoint point;
  ASSERT_EQ(point.PointLinkInfoRequest(), UIC_PT_OK);
  const uint32_t first = point.GetRequestNo();
  EXPECT_EQ(point.GetLinkState(), UIC_PT_LINK_EXECUTING);
  EXPECT_EQ(point.PointLinkInfoRequest(), UIC_PT_ERR_EXECUTING);
  EXPECT_EQ(point.GetRequestNo(), first);

  // A copy of an executing point is executing too.
  UIC_PT_PathPoint copy;
  copy.AssignPathPoint(point);
  EXPECT_EQ(copy.GetLinkState(), UIC_PT_LINK_EXECUTING);
  EXPECT_EQ(copy.GetRequestNo(), first);
  EXPECT_EQ(copy.PointLinkInfoRequest(), UIC_PT_ERR_EXECUTING);

  PATH_LinkFinishResult invalid;
  invalid.linkInvalid = 1;
  PATH_LinkFinishResult selected;
  selected.linkSelected = 1;
  // Either result ends the execution and lets the next request through. With a first number of 1,
  // the two passes take 2 and 3, and the other point below takes 4.
  for (const PATH_LinkFinishResult* r : {&invalid, &selected}) {
    point.OnPathPointLinkFinishEvent(*r);
    EXPECT_EQ(point.GetLinkState(), UIC_PT_LINK_FINISHED);
    const uint32_t before = point.GetRequestNo();
    ASSERT_EQ(point.PointLinkInfoRequest(), UIC_PT_OK);
    EXPECT_EQ(point.GetRequestNo(), before + 1);
  }
  EXPECT_EQ(point.GetRequestNo(), first + 2);
  // Another point's request takes the number after.
  UIC_PT_PathPoint other;
  ASSERT_EQ(other.PointLinkInfoRequest(), UIC_PT_OK);
  EXPECT_EQ(other.GetRequestNo(), first + 3);
  PATH_TaskIf::Destroy();
}

TEST(PathPoint, AssignCopiesEveryFieldAndIgnoresItself) {
  UIC_PT_PathPoint a;
  a.SetKind(3);
  a.SetCandidateCount(4);
  a.SetPosition(GEO_Pair{1, 2});
  a.SetCandidateLink(0x12345678);
  a.SetExtraValue(9);
  a.SetUserWord(5);
  a.SetSide(2);
  a.SetRefIndex(6);
  const uint32_t ext = 77;
  a.SetExtWord(&ext);
  uint8_t text[UIC_PT_TEXT_C_BYTES] = {'a', 'b'};
  a.SetTextC(text);
  // Self-assignment must leave the fields intact; clearing the target before copying would lose
  // the kind of 3.
  a.Assign(a);
  EXPECT_EQ(a.GetKind(), 3u);
  UIC_PT_PathPoint b;
  b.Assign(a);
  EXPECT_EQ(b.GetKind(), 3u);
  EXPECT_EQ(b.GetCandidateCount(), 4u);
  EXPECT_EQ(b.GetCandidateLink(), 0x12345678u);
  EXPECT_EQ(b.GetExtraValue(), 9);
  EXPECT_TRUE(b.IsExtraValueSet());
  EXPECT_EQ(b.GetUserWord(), 5u);
  EXPECT_EQ(b.GetSide(), 2u);
  EXPECT_EQ(b.GetRefIndex(), 6);
  EXPECT_EQ(b.GetExtWord(), 77u);
  uint8_t back[UIC_PT_TEXT_C_BYTES] = {};
  b.GetTextC(back);
  EXPECT_EQ(back[1], 'b');
  // The request point is compared as raw bytes, which also covers the position and candidate data
  // that have no check of their own above.
  EXPECT_EQ(std::memcmp(a.GetEntry(), b.GetEntry(), sizeof(PATH_RequestPoint)), 0);
}

// Each row: fields, the flag for decoding, the word.
TEST(PointValue, EncodeAndDecodeFollowTheWordTable) {
  struct Case {
    uint32_t mode, a, b, c, d;
    uint32_t flag;
    uint16_t word;
  };
  // Worked row 0x9A02: optionA 2 gives 0x8000, optionB 1 gives 0x1000, optionC 2 gives 0x0800,
  // optionD 0 gives 0x0200 and mode 2 gives 2. OptionD is inverted: its bit is set for 0 and clear
  // for 1.
  const Case cases[] = {
      {1, 1, 0, 0, 0, 0, 0x4201},  // round-trips
      {0, 0, 0, 0, 1, 0, 0x0000},
      {2, 2, 1, 2, 0, 0, 0x9A02},
      {6, 0, 2, 1, 1, 0, 0x2403},
      {4, 0, 0, 0, 1, 1, 0x0001},  // modes 4 and 5 come back only with the flag
      {5, 0, 0, 0, 1, 1, 0x0002},
      {3, 0, 0, 0, 1, 1, 0x0000},  // mode 3 encodes as 0
  };
  for (const Case& c : cases) {
    // The trace prints the word in decimal, so a failure in the 0x4201 row shows 16897.
    SCOPED_TRACE(c.word);
    UIC_PT_PointValue v;
    v.mode = c.mode;
    v.optionA = c.a;
    v.optionB = c.b;
    v.optionC = c.c;
    v.optionD = c.d;
    EXPECT_EQ(v.Encode(), c.word);
    UIC_PT_PointValue back;
    back.Decode(c.word, c.flag);
    EXPECT_EQ(back.mode, c.mode);
    EXPECT_EQ(back.optionA, c.a);
    EXPECT_EQ(back.optionB, c.b);
    EXPECT_EQ(back.optionC, c.c);
    EXPECT_EQ(back.optionD, c.d);
  }
  // Without the flag the same low bits read as 1, 2 and 0; an unused low value reads 0 (3 flagged).
  UIC_PT_PointValue v;
  v.Decode(0x0001, 0);
  EXPECT_EQ(v.mode, 1u);
  v.Decode(0x0009, 0);
  EXPECT_EQ(v.mode, 0u);
  v.Decode(0x0009, 1);
  EXPECT_EQ(v.mode, 3u);
  // Both bits of an option: the first one wins.
  v.Decode(0xC000, 0);
  // 0x4000 alone reads as 1 and 0x8000 alone as 2, so a result of 1 means that the 0x4000 bit
  // takes precedence.
  EXPECT_EQ(v.optionA, 1u);
}

TEST(PointValue, MergeTakesOnlySetFields) {
  UIC_PT_PointValue base;
  base.Decode(0x9A02, 0);
  UIC_PT_PointValue merged(base);
  // A newly made value has its fields unset, so merging it must change nothing.
  merged.Merge(UIC_PT_PointValue());
  EXPECT_EQ(merged.Encode(), base.Encode());
  EXPECT_EQ(merged.mode, base.mode);
  EXPECT_EQ(merged.optionD, base.optionD);

  UIC_PT_PointValue some;
  // Zero counts as set and replaces the 1 from the base word. Only the unset markers are passed
  // over, which is why mode and optionA keep their 2.
  some.optionB = 0;
  some.optionD = 1;
  merged.Merge(some);
  EXPECT_EQ(merged.mode, 2u);
  EXPECT_EQ(merged.optionA, 2u);
  EXPECT_EQ(merged.optionB, 0u);
  EXPECT_EQ(merged.optionD, 1u);
  merged.Reset();
  EXPECT_EQ(merged.mode, UIC_PT_MODE_UNSET);
  EXPECT_EQ(merged.optionC, UIC_PT_OPTION_UNSET);
  EXPECT_EQ(merged.optionD, UIC_PT_OPTION_D_UNSET);
}

}  // namespace
