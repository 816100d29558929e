// Expectations worked by hand from the grid definitions; every division truncates toward zero, so the
// negative cases differ from a floor by one.
#include <gtest/gtest.h>

#include "gridsquare/gridsquare.h"
#include "gridsquare/tile_item.h"

namespace {

// The default view centre of the map screen.
constexpr int32_t kCentreLon = 128750852;
constexpr int32_t kCentreLat = 32889089;

TEST(GridSquare, ScaleTable) {
  EXPECT_EQ(ScaleOfLevel(0), 781);
  EXPECT_EQ(ScaleOfLevel(4), 12500);
  EXPECT_EQ(ScaleOfLevel(15), 25600000);
  EXPECT_EQ(ScaleOfLevel(16), -1);
  EXPECT_EQ(ScaleOfLevel(-1), -1);
  EXPECT_EQ(LevelOfScale(10000), -1);
  for (int32_t l = 0; l < kScaleLevelCount; ++l) {
    SCOPED_TRACE(l);
    EXPECT_EQ(LevelOfScale(ScaleOfLevel(l)), l);
    EXPECT_EQ(StepOfScale(ScaleOfLevel(l)), 1 << l);
  }
  // Below the table the step is 0; the alignment must still not divide by it.
  EXPECT_EQ(StepOfScale(390), 0);
  EXPECT_EQ(AlignGridX(390, kCentreLon), 143056);
}

TEST(GridSquare, DefaultCentreSquareAndRoundTrip) {
  const int32_t x = kCentreLon / 900, y = kCentreLat / 600;
  ASSERT_EQ(x, 143056);
  ASSERT_EQ(y, 54815);
  int32_t mesh = 0, sx = -1, sy = -1;
  ASSERT_EQ(GridToMesh(x, y, 7, &mesh, &sx, &sy), 1);
  EXPECT_EQ(mesh, 533945);
  EXPECT_EQ(mesh / 100, 5339);
  EXPECT_EQ(sx, 0);
  EXPECT_EQ(sy, 0);
  int32_t gx = 0, gy = 0;
  ASSERT_EQ(MeshToGrid(mesh, 7, 0, 0, &gx, &gy), 1);
  EXPECT_EQ(gx, 142976);  // the south-west corner of the level-7 tile
  EXPECT_EQ(gy, 54784);

  // Level 4: eight by eight sub-tiles of 16 units in the square.
  ASSERT_EQ(GridToMesh(x, y, 4, &mesh, &sx, &sy), 1);
  EXPECT_EQ(mesh, 533945);
  EXPECT_EQ(sx, 5);
  EXPECT_EQ(sy, 1);
  ASSERT_EQ(MeshToGrid(mesh, 4, sx, sy, &gx, &gy), 1);
  EXPECT_EQ(gx, 143056);
  EXPECT_EQ(gy, 54800);
}

TEST(GridSquare, BoundaryPointsBelongEastAndNorth) {
  struct Case {
    const char* what;
    int32_t x, y, mesh;
  } cases[] = {
      {"on the west edge", 142976, 54784, 533945},
      {"one unit west of it", 142975, 54784, 533944},
      {"one unit south of the south edge", 142976, 54783, 533935},
      {"on the first-level square's west edge", 142336, 54784, 533940},
      {"one unit west of the first-level square", 142335, 54784, 533847},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t mesh = 0;
    ASSERT_EQ(GridToMesh(c.x, c.y, 7, &mesh, nullptr, nullptr), 1);
    EXPECT_EQ(mesh, c.mesh);
  }
}

TEST(GridSquare, OutsideTheGridLeavesOutputsAlone) {
  int32_t mesh = 7, sx = 7, sy = 7;
  EXPECT_EQ(GridToMesh(kGridOriginX - 1, 54815, 7, &mesh, &sx, &sy), 0);
  EXPECT_EQ(GridToMesh(143056, kGridOriginY - 1, 7, &mesh, &sx, &sy), 0);
  // A tile key carries five bits of level; levels off the table have no grid.
  EXPECT_EQ(GridToMesh(143056, 54815, 31, &mesh, &sx, &sy), 0);
  EXPECT_EQ(mesh, 7);
  EXPECT_EQ(sx, 7);
  EXPECT_EQ(sy, 7);
}

TEST(GridSquare, AlignmentTruncatesTowardTheOrigin) {
  EXPECT_EQ(AlignGridX(100000, kCentreLon), 142976);
  EXPECT_EQ(AlignGridY(100000, kCentreLat), 54784);
  // West of the origin the quotient truncates toward it, not downward (a floor would give 108416).
  EXPECT_EQ(AlignGridX(100000, (kGridOriginX - 5) * 900), kGridOriginX);
  EXPECT_EQ(AlignGridY(100000, (kGridOriginY - 5) * 600), kGridOriginY);
}

TEST(GridSquare, GridToPixels) {
  // Level 8 (200,000): a tile is 256 grid units, 230,400 map units east-west and 153,600 north-south.
  const int32_t ax = 142976, ay = 54784;
  EXPECT_EQ(GridXToPixels(ax, 200000, ax * 900 + 115200, 320), 160);
  EXPECT_EQ(GridYToPixels(ay, 200000, ay * 600 + 76800, 240), 120);
  EXPECT_EQ(GridYToPixels(ay, 200000, ay * 600, 240), 240);
  // Just outside the tile: -320,000 / 230,400 truncates to -1 (floor: -2); likewise in y.
  EXPECT_EQ(GridXToPixels(ax, 200000, ax * 900 - 1000, 320), -1);
  EXPECT_EQ(GridYToPixels(ay, 200000, ay * 600 - 1000, 240), 241);
}

TEST(GridSquare, DataScaleAndMagnification) {
  struct Case {
    int32_t requested;
    int32_t chosenScale, chosenMag;
    int32_t usedScale, usedMag;
  } cases[] = {
      {12500, 12500, 64, 12500, 128},
      {25000, 25000, 64, 12500, 64},
      // 64 - 5500 / (12500 * 0.015625) + 64 = 99.84.
      {18000, 25000, 99, 12500, 99},
      // The halving stops at 781.25, which fits 781.
      {781, 781, 64, 1562, 128},
      {6250, 6250, 64, 12500, 256},
      {100000, 100000, 64, 50000, 64},
      {400000, 400000, 64, 200000, 64},
      {25600000, 25600000, 64, 25600000, 128},
      {1562, 1562, 64, 1562, 128},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.requested);
    int32_t scale = 0, mag = 0;
    ChooseDataScale(c.requested, &scale, &mag);
    EXPECT_EQ(scale, c.chosenScale);
    EXPECT_EQ(mag, c.chosenMag);
    AdjustDataScale(c.requested, &scale, &mag);
    EXPECT_EQ(scale, c.usedScale);
    EXPECT_EQ(mag, c.usedMag);
  }
}

TEST(GridSquare, SideOfLine) {
  struct Case {
    const char* what;
    int32_t x, y;
    int side;
  } cases[] = {
      {"left", 5, 5, 1},      {"right", 5, -5, -1},   {"behind", -3, 0, -1},
      {"beyond", 15, 0, 1},   {"on the segment", 5, 0, 0}, {"on the end point", 10, 0, 0},
      {"on the start point", 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(SideOfLine(0, 0, 10, 0, c.x, c.y), c.side);
  }
  // Products that overflow 32 bits.
  EXPECT_EQ(SideOfLine(0, 0, 2000000000, 0, 1, 2000000000), 1);
}

TEST(TileItem, BlockHeads) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    BlockHeadZeroTag zero;
    int tag;
    int32_t consumed;
  } cases[] = {
      {"short length", {68, 0x05, 9}, kZeroTagAsOne, 68, 2},
      {"five-byte head", {68, 0xC5, 0, 0, 0, 9}, kZeroTagAsOne, 68, 5},
      {"filler", {0xFF, 0xC0, 9}, kZeroTagAsOne, 0xFF, 2},
      {"tag 0 in tiles", {0, 0xC0, 9}, kZeroTagAsOne, 1, 0},
      {"tag 0 in land names", {0, 0xC0, 9}, kZeroTagEnds, 0, 0},
      {"head longer than the data", {68, 0xC5, 0}, kZeroTagAsOne, -1, 0},
      {"lone tag", {68}, kZeroTagAsOne, -1, 0},
      {"nothing", {}, kZeroTagAsOne, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint8_t* p = c.bytes.data();
    int32_t remaining = static_cast<int32_t>(c.bytes.size());
    EXPECT_EQ(ReadBlockHead(&p, &remaining, c.zero), c.tag);
    EXPECT_EQ(p - c.bytes.data(), c.consumed);
    EXPECT_EQ(remaining, static_cast<int32_t>(c.bytes.size()) - c.consumed);
  }
  const uint8_t word[] = {0x12, 0x34, 0x56, 0x78, 0x9A};
  const uint8_t* p = word;
  int32_t remaining = 5;
  uint32_t v = 0;
  ASSERT_TRUE(ReadBigEndian32(&p, &remaining, &v));
  EXPECT_EQ(v, 0x12345678u);
  EXPECT_FALSE(ReadBigEndian32(&p, &remaining, &v));
  EXPECT_EQ(remaining, 1);
}

}  // namespace
