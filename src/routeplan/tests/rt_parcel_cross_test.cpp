// Parcel boundary crossing: every row of the crossing rules on a 3 x 3 grid whose east parcel is
// divided 2 x 2, the sub-parcel index, the mirrored-point check and the corner retry.
#include <gtest/gtest.h>

#include "parcel_fixture.h"
#include "routeplan/rt_link_item.h"
#include "routeplan/rt_parcel_cross.h"

namespace {

// Checks how a link that reaches the edge of a parcel is carried into the parcel or sub-parcel
// beyond it. The grid tests load a map first, because the answer depends on which parcels exist
// and which are divided; they then build a reference from side, point and selector and compare the
// target that comes back. The last two tests use hand-built values and load no grid. Throughout, a
// parcel runs from 0 to 4096 on both axes, and a divided one splits between 2047 and 2048.
class RtCrossTest : public ParcelFixture {
 protected:
  static RT_LinkRef Ref(uint32_t side, int16_t x, int16_t y, uint16_t selector, int column = 1, int row = 1) {
    RT_LinkRef r;
    // The side takes bits 25 to 27, so 0 to 7 fits without touching the fixed bit 29 above it.
    r.ref = 0x20000000u | (side << 25) | rtMakePosition(0, 0, 0);
    r.target.parcel = Code(column, row);
    r.target.point = KWI_PackXY(x, y);
    r.target.selector = selector;
    return r;
  }
};

TEST_F(RtCrossTest, EveryRowOfTheCrossingRules) {
  ASSERT_TRUE(Load(PF_CrossGrid()));
  struct Row {
    const char* what;
    // Sides run clockwise from 0 for north in eighths of a turn, so odd values are the diagonals.
    uint32_t side;
    int16_t x, y;
    uint16_t selector;  // of the reference's parcel
    int column, row;    // expected target parcel
    int16_t ex, ey;
    // 0 where the target parcel is undivided, otherwise 0x4000 plus the sub-parcel row times 16
    // plus its column: 0x4010 is the upper left quarter.
    uint16_t eSelector;
  } rows[] = {
      {"north, on the edge: next row", 0, 100, 4096, 0, 1, 2, 100, 0, 0},
      {"north, inside: next sub-parcel", 0, 100, 2047, 0x4000, 1, 1, 100, 2048, 0x4010},
      {"north-east, top edge", 1, 100, 4096, 0, 1, 2, 101, 0, 0},
      {"north-east, inside", 1, 2047, 2047, 0x4000, 1, 1, 2048, 2048, 0x4011},
      {"north-east, east edge: divided neighbour", 1, 4096, 100, 0, 2, 1, 0, 101, 0x4000},
      {"north-east, corner", 1, 4096, 4096, 0, 2, 2, 0, 0, 0},
      {"east, on the edge: upper sub-parcel", 2, 4096, 3000, 0, 2, 1, 0, 3000, 0x4010},
      {"east, inside", 2, 2047, 300, 0x4000, 1, 1, 2048, 300, 0x4001},
      {"south-east, corner", 3, 4096, 0, 0, 2, 0, 0, 4095, 0},
      {"south-east, east edge", 3, 4096, 500, 0, 2, 1, 0, 499, 0x4000},
      {"south-east, south edge", 3, 500, 0, 0, 1, 0, 501, 4095, 0},
      {"south-east, inside", 3, 2047, 2048, 0x4010, 1, 1, 2048, 2047, 0x4001},
      {"south, on the edge", 4, 300, 0, 0, 1, 0, 300, 4095, 0},
      {"south, inside", 4, 300, 2048, 0x4010, 1, 1, 300, 2047, 0x4000},
      {"south-west, corner", 5, 0, 0, 0, 0, 0, 4095, 4095, 0},
      {"south-west, west edge", 5, 0, 700, 0, 0, 1, 4095, 699, 0},
      {"south-west, south edge", 5, 700, 0, 0, 1, 0, 699, 4095, 0},
      {"south-west, inside", 5, 2048, 2048, 0x4011, 1, 1, 2047, 2047, 0x4000},
      {"west, on the edge", 6, 0, 800, 0, 0, 1, 4095, 800, 0},
      {"west, inside", 6, 2048, 800, 0x4001, 1, 1, 2047, 800, 0x4000},
      {"north-west, corner", 7, 0, 4096, 0, 0, 2, 4095, 0, 0},
      {"north-west, west edge", 7, 0, 900, 0, 0, 1, 4095, 901, 0},
      {"north-west, north edge", 7, 900, 4096, 0, 1, 2, 899, 0, 0},
      {"north-west, inside", 7, 2048, 2047, 0x4001, 1, 1, 2047, 2048, 0x4010},
  };
  for (const Row& r : rows) {
    RT_ConnectTarget t;
    // A refused crossing ends the whole test, as the target's fields would mean nothing; a wrong
    // field below is only reported, and the remaining rows still run.
    ASSERT_EQ(rtCrossParcelBoundary(Ref(r.side, r.x, r.y, r.selector), &t), 1) << r.what;
    EXPECT_EQ(t.parcel, Code(r.column, r.row)) << r.what;
    // Crossing east turns x 4096 into 0, but crossing west turns 0 into 4095, not 4096. A diagonal
    // side on a plain edge also moves one unit along it: side 1 at (4096, 100) enters at (0, 101).
    EXPECT_EQ(KWI_XOf(t.point), r.ex) << r.what;
    EXPECT_EQ(KWI_YOf(t.point), r.ey) << r.what;
    EXPECT_EQ(t.selector, r.eSelector) << r.what;
  }
}

TEST_F(RtCrossTest, NoTargetOutsideTheDataOrTheSubParcelGrid) {
  ASSERT_TRUE(Load(PF_CrossGrid()));
  RT_ConnectTarget t;
  // Rows and columns of the grid run from 0 to 2, so row 3 does not exist.
  EXPECT_EQ(rtCrossParcelBoundary(Ref(0, 100, 4096, 0, 1, 2), &t), 0);  // north of the top row
  EXPECT_EQ(rtCrossParcelBoundary(Ref(6, 0, 100, 0, 0, 1), &t), 0);     // west of the first column
  // A sub-parcel step west of column 0 has no selector to name it.
  EXPECT_EQ(rtCrossParcelBoundary(Ref(6, 2048, 100, 0x4000), &t), 0);
  // Into a divided neighbour at x = 2048: the second column (2048 > 2047).
  ASSERT_EQ(rtCrossParcelBoundary(Ref(0, 2048, 4096, 0, 2, 0), &t), 1);
  EXPECT_EQ(t.parcel, Code(2, 1));
  // The link enters at y = 0, the lower half, so only the column part of the selector is set.
  EXPECT_EQ(t.selector, 0x4001);
}

TEST_F(RtCrossTest, SubParcelIndex) {
  PF_Grid g = PF_CrossGrid();
  // Taking the parcel out before loading is what makes the last case return -1 instead of 0.
  g.parcels.erase({0, 0});
  ASSERT_TRUE(Load(g));
  struct {
    int column, row;
    int16_t x, y;
    // 0 for an undivided parcel, 0x101 for a divided one, -1 for a parcel without data.
    int32_t result;
    uint16_t index;
  } cases[] = {
      {1, 1, 3000, 3000, 0, 0},        {2, 1, 0, 0, 0x101, 0x00},       {2, 1, 2047, 2048, 0x101, 0x10},
      {2, 1, 2048, 2047, 0x101, 0x01}, {2, 1, 4096, 4096, 0x101, 0x11}, {0, 0, 10, 10, -1, 0},
  };
  for (auto c : cases) {
    // Starts at a value no case expects, so an index of 0 shows that the call wrote it, even when
    // it returns 0 or -1.
    uint16_t index = 0xFFFF;
    EXPECT_EQ(rtGetSubParcelIndex(0, Code(c.column, c.row), KWI_PackXY(c.x, c.y), &index), c.result)
        << c.column << "," << c.row << " " << c.x << "," << c.y;
    EXPECT_EQ(index, c.index) << c.x << "," << c.y;
  }
}

// A point at 2048 along the edge its side names is moved to 2047, which puts it in the other
// sub-parcel for a second try. Sides 0 and 4 move x, sides 2 and 6 move y. A point off that edge,
// such as (2048, 2048) for side 0, stays put, as does one on a diagonal side.
TEST(RtCrossChecks, RetryCornerPoint) {
  struct {
    uint32_t side;
    int16_t x, y;
    int moved;
    int16_t ex, ey;
  } cases[] = {
      {0, 2048, 4096, 1, 2047, 4096},
      {0, 100, 4096, 0, 100, 4096},
      {0, 2048, 2048, 0, 2048, 2048},
      {2, 4096, 2048, 1, 4096, 2047},
      {2, 4096, 0, 0, 4096, 0},
      {4, 2048, 0, 1, 2047, 0},
      {4, 0, 0, 0, 0, 0},
      {6, 0, 2048, 1, 0, 2047},
      {1, 2048, 4096, 0, 2048, 4096},
  };
  for (auto c : cases) {
    RT_LinkRef r;
    r.ref = 0x20000000u | (c.side << 25);
    r.target.point = KWI_PackXY(c.x, c.y);
    EXPECT_EQ(rtRetryCornerPoint(&r), c.moved) << c.side << " " << c.x << "," << c.y;
    EXPECT_EQ(KWI_XOf(r.target.point), c.ex);
    EXPECT_EQ(KWI_YOf(r.target.point), c.ey);
  }
}

TEST(RtCrossChecks, MatchesBoundaryPoint) {
  // The current link ends (direction 0) or starts (direction 1) on the boundary entry.
  auto head = [](uint32_t side, uint8_t direction) {
    RT_LinkItemHead h;
    h.direction = direction;
    // Travelled against its stored order, a link leaves through its start, so the boundary entry
    // goes there.
    RT_PointEntry& e = direction == 1 ? h.start : h.end;
    e.ref = 0x20000000u | (side << 25);
    return h;
  };
  auto next = [](uint8_t direction, uint16_t x, uint16_t y) {
    RT_LinkItem n;
    n.head.direction = direction;
    // The near end of the next link is its start in direction 0 and its end in direction 1; only
    // that end is filled in.
    n.shape[direction == 0 ? RT_SHAPE_START_X : RT_SHAPE_END_X] = x;
    n.shape[direction == 0 ? RT_SHAPE_START_Y : RT_SHAPE_END_Y] = y;
    return n;
  };
  // Direction 0 compares with e, direction 1 with s. Only the coordinate along the edge is taken
  // from them; the other must be the opposite edge of the neighbour. Side 2 with e therefore
  // expects (0, 4096), although e has x = 700, and side 6 with s expects (4096, 200). The diagonal
  // side 1 finds no match.
  uint32_t s = KWI_PackXY(100, 200), e = KWI_PackXY(700, 4096);
  struct {
    uint32_t side;
    uint8_t currentDirection, nextDirection;
    uint16_t x, y;
    int match;
  } cases[] = {
      {0, 0, 0, 700, 0, 1},    {0, 0, 1, 700, 0, 1},  {0, 0, 0, 701, 0, 0},    {0, 1, 0, 100, 0, 1},
      {2, 0, 0, 0, 4096, 1},   {2, 0, 0, 1, 4096, 0}, {4, 0, 0, 700, 4096, 1}, {4, 0, 0, 700, 0, 0},
      {6, 1, 0, 4096, 200, 1}, {6, 1, 0, 0, 200, 0},  {1, 0, 0, 700, 0, 0},
  };
  for (auto c : cases)
    EXPECT_EQ(rtMatchesBoundaryPoint(head(c.side, c.currentDirection), s, e, next(c.nextDirection, c.x, c.y)),
              c.match)
        << c.side << " " << int(c.currentDirection) << int(c.nextDirection) << " " << c.x << "," << c.y;
}

}  // namespace
