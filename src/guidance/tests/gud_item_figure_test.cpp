// The branch figure: centre and step budget from the box, the shape sampling from the centre, and
// the spreading of branch angles round the route branch.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "guidance/gud_item_figure.h"
#include "guidance/tests/support/route_fixture.h"

namespace {

// The braces fill GUD_CoordBox in declaration order, so reordering its fields would silently swap
// the edges.
GUD_CoordBox Box(int32_t north, int32_t south, int32_t east, int32_t west) { return {north, south, east, west}; }

// Coordinates are in 1/256 second, which makes 180 degrees 165,888,000. In the second row the
// plain mean of the edges is 50,000, on the far side of the globe; taking off half a circle gives
// -165,838,000. The third row has mean -50,000 and adds half a circle instead.
TEST(BranchFigure, TheCentreIsTakenAcrossTheMeridianWhenTheBoxSpansIt) {
  struct Row {
    const char* what;
    GUD_CoordBox box;
    int32_t lon, lat;
  };
  const Row rows[] = {
      {"an ordinary box", Box(200, 100, 500, 300), 400, 150},
      {"west edge at +179.9..., east edge past the meridian", Box(10, 0, 165800000, -165700000), -165838000, 5},
      {"the centre just west of the meridian", Box(10, 0, 165700000, -165800000), 165838000, 5},
  };
  for (const Row& row : rows) {
    const GEO_Pair c = GUD_GP_BranchFigureItem::Centre(row.box);
    EXPECT_EQ(c.longitude, row.lon) << row.what;
    EXPECT_EQ(c.latitude, row.lat) << row.what;
  }
}

// The small box falls under the 30 m floor, so its budget is 30 * 100 / 56 = 53 in whole numbers.
// StartWalk also sets the best difference to the largest 16-bit value, so that a first real
// difference can be smaller.
TEST(BranchFigure, TheBudgetIsTheBoxSizeTimes100Over56WithAtLeast30Metres) {
  GUD_GP_BranchFigureItem item;
  const int32_t lat = 35 * 3600 * 256, lon = 139 * 3600 * 256;
  item.StartWalk(Box(lat + 80, lat, lon + 80, lon));  // about 10 m across
  EXPECT_EQ(item.Budget(), 53);
  EXPECT_EQ(item.BestDifference(), 0xFFFF);
  // Much taller than wide, so the height measured along the west edge decides the budget.
  const GUD_CoordBox big = Box(lat + 8000, lat, lon + 100, lon);
  GEO_Pair nw, sw;
  nw.longitude = sw.longitude = lon;
  nw.latitude = lat + 8000;
  sw.latitude = lat;
  uint32_t metres = 0;
  GEO_Distance(nw, sw, &metres);
  item.StartWalk(big);
  EXPECT_EQ(item.Budget(), metres * 100 / 56);
}

// A figure of branches at positions along a 1,000-unit road.
struct FigureRow {
  const char* what;
  uint16_t side;
  std::vector<uint16_t> positions;
  // Bit value 2 marks the route branch; 4 alone does not, as the last row shows.
  std::vector<uint16_t> flags;
  int16_t routeAngle;
  uint32_t answer;
  std::vector<int16_t> angles;
};

// On side 0 a branch's angle starts as length * 0xFFFF / 1000 - 0x8000, so 250 gives -16385; the
// first branch gets 32767. In the first row that lies above the route's -20000, so branch 1 moves
// halfway between -32768 and -20000, to -26384. In the second row two branches share the gap from
// 20000 to 32767 in steps of 4255.
TEST(BranchFigure, SpreadAnglesKeepsEveryBranchOnItsSideOfTheRouteBranch) {
  const int16_t kMin = static_cast<int16_t>(0x8000);
  const FigureRow rows[] = {
      {"near-side crossing: branch 1 is moved below the route", 0, {0, 250, 500, 750}, {0, 0, 2, 0}, -20000, 1,
       {32767, -26384, -20000, 16383}},
      {"far-side crossing: the branches after the route spread up to 0x7FFF", 0, {0, 200, 400, 600}, {0, 2, 0, 0},
       20000, 1, {32767, 20000, 24257, 28512}},
      {"the other side: near branches are moved above the route", 1, {0, 250, 500}, {0, 0, 2}, 20000, 1,
       {32767, 26384, 20000}},
      {"a late route branch on side 0 turning back becomes 0x7FFF", 0, {0, 800}, {0, 2}, -28672, 1, {32767, 32767}},
      {"a late route branch on the other side becomes 0x8000", 1, {0, 800}, {0, 2}, 0x5000, 1, {32767, kMin}},
      {"a route branch on the own side keeps its angle and nothing moves", 0, {0, 250, 500}, {0, 0, 6}, -20000, 1,
       {32767, -16385, -20000}},
      {"no route branch", 0, {0, 250, 500}, {0, 0, 4}, 0, GUD_ERR_FIGURE_NO_ROUTE_BRANCH, {}},
  };
  for (const FigureRow& row : rows) {
    GUD_ArrowItem figure = {};
    figure.lengthWalked = 1000;
    figure.turningSide = row.side;
    figure.branchCount = static_cast<uint16_t>(row.positions.size());
    for (size_t i = 0; i < row.positions.size(); ++i) {
      figure.branchLengths[i] = row.positions[i];
      figure.branchFlags[i] = row.flags[i];
    }
    GUD_GP_BranchFigureItem item;
    ASSERT_EQ(item.SpreadAngles(&figure, row.routeAngle), row.answer) << row.what;
    if (row.answer != 1) continue;
    std::vector<int16_t> angles(figure.branchAngles, figure.branchAngles + row.positions.size());
    EXPECT_EQ(angles, row.angles) << row.what;
  }
}

// Ten columns of 20 m put b 200 m due east of a.
const char kLine[] = R"(
origin 139.0330 35.0215
spacing 20
grid
a.........b
end
road general : a b
)";

class FigureSampleTest : public RouteFixture {
 protected:
  void SetUp() override {
    RouteFixture::SetUp();
    ASSERT_TRUE(LoadMap(kLine));
  }
};

// Answer 1 means the bearing is settled, 2 that the walk has to go on. Two equal samples in a row
// settle it, so a straight shape finishes early. With a budget of 53 the skipped part is about 35
// steps.
TEST_F(FigureSampleTest, SamplesEvery18thStepAndSkipsTwoThirdsOfTheBudgetFirst) {
  const RT_LinkItem link = Link("a", "b");
  const GEO_Pair centre = NodePosition("a");
  const int16_t ax = static_cast<int16_t>(link.shape[RT_SHAPE_START_X]);
  const int16_t ay = static_cast<int16_t>(link.shape[RT_SHAPE_START_Y]);
  const int16_t bx = static_cast<int16_t>(link.shape[RT_SHAPE_END_X]);
  // The road must leave room for the skipped steps and two samples after them.
  ASSERT_GT(bx - ax, 200);
  // A straight shape eastwards from beside the centre: the second sample equals the first.
  std::vector<RT_ShapePoint> east = {{static_cast<int16_t>(ax + 5), ay}, {bx, ay}};
  GUD_GP_BranchFigureItem item;
  const int32_t lat = centre.latitude, lon = centre.longitude;
  const GUD_CoordBox tiny = Box(lat, lat, lon, lon);  // budget 53
  struct Row {
    const char* what;
    bool skipping;
    uint32_t points;
    uint32_t answer;
    bool skippingAfter;
  };
  const Row rows[] = {
      {"equal bearings finish the walk", false, 2, 1, false},
      {"skipping ends after two thirds of the budget, then the walk samples", true, 2, 1, false},
      {"a single point goes on", false, 1, 2, false},
  };
  for (const Row& row : rows) {
    // The budget and best difference live in the item, so each row has to start its own walk.
    item.StartWalk(tiny);
    uint16_t bearing = 0x1234;
    bool skipping = row.skipping;
    EXPECT_EQ(item.SampleShape(link.head.parcel.latWord, link.head.parcel.lonWord, east.data(), centre, row.points,
                               &bearing, &skipping),
              row.answer)
        << row.what;
    EXPECT_EQ(skipping, row.skippingAfter) << row.what;
    if (row.answer == 1) {
      // Bearing 0 is east and 0x10000 a full turn. The signed cast lets values just below 0x10000
      // count as small negatives; 200 is about 1.1 degrees.
      EXPECT_LT(std::abs(static_cast<int16_t>(bearing)), 200) << row.what;  // east
    }
  }
  // A short shape of fewer steps than one sample interval ends before any answer.
  std::vector<RT_ShapePoint> stub = {{static_cast<int16_t>(ax + 5), ay}, {static_cast<int16_t>(ax + 15), ay}};
  item.StartWalk(tiny);
  uint16_t bearing = 0x1234;
  bool skipping = false;
  EXPECT_EQ(item.SampleShape(link.head.parcel.latWord, link.head.parcel.lonWord, stub.data(), centre, 2, &bearing,
                             &skipping),
            2u);
  // Without a sample the caller's bearing keeps its old value.
  EXPECT_EQ(bearing, 0x1234);
}

// Whole points change places within the array, each x staying with its y; with an odd count the
// middle point stays put.
TEST(BranchFigure, ReverseShapeTurnsThePointListRound) {
  std::vector<RT_ShapePoint> points = {{1, 2}, {3, 4}, {5, 6}};
  GUD_GP_BranchFigureItem().ReverseShape(points.data(), 3);
  EXPECT_EQ(points[0].x, 5);
  EXPECT_EQ(points[2].y, 2);
}

}  // namespace
