// The link record functions: end segments, the angle window, side classes, link references and the
// match of a position against a ring record.
#include <gtest/gtest.h>

#include "guidance/gud_link.h"
#include "guidance/gud_position.h"
#include "guidance/tests/support/position_script.h"

namespace {

// A link whose shape ends carry distinct points and point words (P0 = 10, P1 = 11, ...).
RT_LinkItem Shaped(uint8_t direction, bool collapseStart = false, bool collapseEnd = false) {
  RT_LinkItem r;
  r.head.direction = direction;
  const int16_t xs[4] = {100, 200, 300, 400};
  for (int p = 0; p < 4; ++p) {
    // Three words a point: the point word, x and y. The four points differ in word and x, so a
    // result shows which of them was read.
    r.shape[3 * p] = static_cast<uint16_t>(10 + p);
    r.shape[3 * p + 1] = static_cast<uint16_t>(xs[p]);
    r.shape[3 * p + 2] = 50;
  }
  // With y the same everywhere, equal x makes the two points coincide and leaves that end segment
  // without length.
  if (collapseStart) r.shape[3 * 1 + 1] = 100;  // P1 on P0
  if (collapseEnd) r.shape[3 * 2 + 1] = 400;    // P2 on P3
  return r;
}

TEST(LinkRecordFunctions, EndSegmentsInTravelDirection) {
  struct Row {
    const char* name;
    uint8_t direction;
    bool first, collapse;
    int16_t ax, bx;
    uint16_t word;
  };
  // The word belongs to the segment's inner point. When that point coincides with the link end,
  // the opposite end replaces it, not the next shape point: with P1 on P0 the first segment runs
  // from 100 to 400 with P3's word 13, and P2 at 300 is passed over.
  const Row rows[] = {
      {"0 first", 0, true, false, 100, 200, 11},        {"0 last", 0, false, false, 300, 400, 12},
      {"1 first", 1, true, false, 400, 300, 12},        {"1 last", 1, false, false, 200, 100, 11},
      {"0 first, P1 on P0", 0, true, true, 100, 400, 13}, {"0 last, P2 on P3", 0, false, true, 100, 400, 10},
      {"1 first, P2 on P3", 1, true, true, 400, 100, 10}, {"1 last, P1 on P0", 1, false, true, 400, 100, 13},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The first segment in direction 0 and the last in direction 1 both lie at P0, the other two
    // cases at P3. The collapse has to be put at the end being asked for, or the row would test an
    // ordinary segment.
    const bool atStart = (row.direction == 0) == row.first;
    RT_LinkItem r = Shaped(row.direction, row.collapse && atStart, row.collapse && !atStart);
    uint32_t points[2] = {};
    uint16_t word = 0;
    ASSERT_EQ(GUD_LinkEndSegment(r, row.first, points, &word), 0u);
    EXPECT_EQ(KWI_XOf(points[0]), row.ax);
    EXPECT_EQ(KWI_XOf(points[1]), row.bx);
    EXPECT_EQ(word, row.word);
  }
  RT_LinkItem bad = Shaped(2);
  uint32_t points[2];
  uint16_t word;
  EXPECT_EQ(GUD_LinkEndSegment(bad, true, points, &word), GUD_ERR_BAD_DIRECTION);
  const uint32_t same[2] = {KWI_PackXY(5, 5), KWI_PackXY(5, 5)};
  // The preset value shows that angle is left alone on this error, as two equal points give no
  // direction.
  uint16_t angle = 0x1234;
  EXPECT_EQ(GUD_SegmentDirection(same, {}, &angle), GUD_ERR_ZERO_SEGMENT);
  EXPECT_EQ(angle, 0x1234);
}

TEST(LinkRecordFunctions, AngleWindowKinds) {
  struct Row {
    uint32_t kind, flag;
    uint16_t a, b, low, high;
  };
  // Kind 1 builds the window on b and kind 2 on a; with flag 0 both limits fall on that one angle.
  // The half turn added or taken off depends on the sign, so 0x1000 in kind 2 gives 0x9000 but
  // 0xF000 gives 0x6FFF.
  const Row rows[] = {
      {1, 1, 0x1000, 0x2000, 0xA000, 0x2000},  // b >= 0: b - 32768
      {1, 1, 0x1000, 0xE000, 0x5FFF, 0xE000},  // b < 0: b + 32767
      {1, 0, 0x1000, 0x2000, 0x2000, 0x2000},
      {2, 1, 0x1000, 0x2000, 0x1000, 0x9000},
      {2, 1, 0xF000, 0x2000, 0xF000, 0x6FFF},
      {2, 0, 0x1000, 0x2000, 0x1000, 0x1000},
      {3, 1, 0x1000, 0x2000, 32767, 0},
      {3, 0, 0x1000, 0x2000, 0, 32767},
      {4, 1, 0x1000, 0x2000, 0xAAAA, 0xBBBB},  // other kinds leave both
  };
  for (const Row& row : rows) {
    uint16_t low = 0xAAAA, high = 0xBBBB;
    GUD_AngleWindow(row.a, row.b, row.kind, row.flag, &low, &high);
    EXPECT_EQ(low, row.low) << row.kind << "/" << row.flag << "/" << row.b;
    EXPECT_EQ(high, row.high) << row.kind << "/" << row.flag << "/" << row.b;
  }
  // The difference is taken across zero: 0x1000 lies 0x2000 beyond 0xF000.
  EXPECT_EQ(GUD_AngleDiff(0x1000, 0xF000), 0x2000);
  EXPECT_EQ(GUD_AngleDiff(0x8000, 0x0001), 0x7FFF);
}

TEST(LinkRecordFunctions, SideClassAndLinkReference) {
  struct Row {
    uint16_t code;
    uint32_t direction;
    uint16_t side;
  };
  // Bits 13 and 14 alone decide: 0x9FFF sets all the others and still gives 0. Codes 1 and 2 swap
  // with the direction.
  const Row rows[] = {{0x0000, 0, 0}, {0x6000, 1, 3}, {0x2000, 0, 1}, {0x2000, 1, 2},
                      {0x4000, 1, 1}, {0x4000, 0, 2}, {0x9FFF, 0, 0}};
  for (const Row& row : rows) EXPECT_EQ(GUD_SideClass(row.code, row.direction), row.side) << row.code;

  RT_LinkItem r = Shaped(1);
  r.head.parcel = {7, 8};
  r.head.linkId = 42;
  r.head.nodeO4 = 0x44;
  r.head.start = {0x20000000u, 3, 0, 0};  // boundary flag, attribute 3
  r.head.end = {0, 5, 1, 0};
  r.linkAttr = 0x5104;
  r.shapeRef = 0xABCD1234u;
  struct RefRow {
    uint8_t direction;
    uint32_t startFlag;
    int16_t x;
    uint16_t attr;
    uint8_t endFlag;
  };
  // The start in travel direction is P0 for direction 0 and P3 for direction 1.
  const RefRow refs[] = {{0, 1, 100, 3, 1}, {0, 0, 400, 0x105, 0}, {1, 1, 400, 0x105, 0}, {1, 0, 100, 3, 1}};
  // Point, attribute and flag have to come from the same end: x 100 goes with 3 and the boundary
  // flag, x 400 with 0x105, which is 5 plus the third field as 0x100. The other fields do not
  // depend on the end.
  for (const RefRow& row : refs) {
    r.head.direction = row.direction;
    GUD_LinkRef ref;
    GUD_MakeLinkRef(r, row.startFlag, &ref);
    EXPECT_EQ(KWI_XOf(ref.endPoint), row.x);
    EXPECT_EQ(ref.endAttr, row.attr);
    EXPECT_EQ(ref.endFlag, row.endFlag);
    EXPECT_EQ(ref.parcel, (KWI_ParcelCode{7, 8}));
    EXPECT_EQ(ref.linkId, 42u);
    EXPECT_EQ(ref.nodeO4, 0x44);
    EXPECT_EQ(ref.linkKind, 5);
    EXPECT_EQ(ref.lastWord, 0xABCD);  // the shape reference's high half
    EXPECT_EQ(ref.flag, 1);
  }
}

TEST(LinkRecordFunctions, APositionMatchesByIdentityDirectionAndNode) {
  RingLinkDesc desc;
  // Both halves of the id are non-zero, so the last check can change the high half alone and show
  // that it is compared too.
  desc.linkId = 0x00120034;
  RT_LinkItem r = MakeRingRecord(desc).item;
  r.head.selector = 9;
  r.block = 2;
  r.startPoint = 4;
  r.endPoint = 5;
  PositionScript script;
  struct Row {
    const char* name;
    uint8_t recordDirection;
    uint32_t valueB;
    uint16_t from, to;
    bool matches;
  };
  const Row rows[] = {
      {"stored order, from-node is the start", 0, 0, 4, 5, true},
      {"against stored order, to-node is the start", 1, 1, 5, 4, true},
      {"direction differs", 1, 0, 4, 5, false},
      {"node differs", 0, 0, 5, 4, false},
      {"value B 2 skips the direction test", 1, 2, 5, 4, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    r.head.direction = row.recordDirection;
    GUD_PositionRecord p;
    script.On(r, 10, 0, &p);
    // The position is first made on the record, then its direction and nodes are replaced and
    // written back, so that position and record can be made to disagree.
    PATH_PositionLink link = PATH_GetPositionLink(p.point);
    link.direction = row.valueB;
    link.fromNode = row.from;
    link.toNode = row.to;
    GUD_PositionWriter(p.point).SetLink(link);
    EXPECT_EQ(GUD_LinkMatchesPosition(p.point, r), row.matches);
  }
  // Every identity field takes part.
  r.head.direction = 0;
  GUD_PositionRecord p;
  script.On(r, 10, 0, &p);
  // The unchanged record has to match first, otherwise the refusals below would prove nothing.
  // Each of them starts from a new copy of r, so one field differs at a time.
  ASSERT_TRUE(GUD_LinkMatchesPosition(p.point, r));
  RT_LinkItem other = r;
  other.head.selector = 8;
  EXPECT_FALSE(GUD_LinkMatchesPosition(p.point, other));
  other = r;
  other.head.parcel.lonWord ^= 1;
  EXPECT_FALSE(GUD_LinkMatchesPosition(p.point, other));
  other = r;
  other.record ^= 1;
  EXPECT_FALSE(GUD_LinkMatchesPosition(p.point, other));
  other = r;
  other.head.linkId = 0x00130034;
  EXPECT_FALSE(GUD_LinkMatchesPosition(p.point, other));
}

}  // namespace
