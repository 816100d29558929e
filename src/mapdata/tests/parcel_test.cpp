/*
 * Checks the arithmetic between longitude and latitude, parcel code words with a local position of
 * 0 to 4095 per axis, block corners and file offsets. Coordinates count 256 units per arc-second.
 * The conversions read the level table shared by the whole process, which LoadSet fills from a
 * written data set, so a test loads a set first, and one that loads a second set clears the tables
 * before it. Expected values are worked out from the table's cell sizes or from the set's edges.
 */
#include <random>
#include <vector>

#include "kwi_fixture.h"
#include "mapdata/kwi_parcel.h"

class ParcelTest : public KwiTest {};

TEST_F(ParcelTest, CodeWords) {
  // A code word holds a corner in 1/8 arc-seconds, 32 units each, in its upper 24 bits: 1,000,000
  // / 32 = 31,250. The top bit is a sign beside the magnitude, not two's complement, so the
  // negative corner keeps the same 31,250.
  EXPECT_EQ(KWI_CornerToCodeWord(1000000), 31250u << 8);
  EXPECT_EQ(KWI_CornerToCodeWord(-1000000), (31250u | 0x800000u) << 8);
  EXPECT_EQ(KWI_CodeWordToCorner(31250u << 8), 1000000);
  EXPECT_EQ(KWI_CodeWordToCorner((31250u | 0x800000u) << 8), -1000000);
  const uint8_t stored[3] = {0x80, 0x7A, 0x12};  // -31,250 / 8 arc-second
  EXPECT_EQ(KWI_Read24Coord(stored), -1000000);
}

TEST_F(ParcelTest, NothingBeforeTheLevelTableIsReady) {
  KWI_ParcelCode code;
  int16_t xy[2];
  int32_t lon, lat;
  EXPECT_EQ(KWI_ToLocalXY(128102400, 32563200, 0, &code, xy), 0);
  EXPECT_EQ(KWI_ParcelToLonLat(0, 0, 0, 0, &lon, &lat), 0);
  EXPECT_EQ(KWI_InDataRect(128102400, 32563200), 0);
  // With units loaded this address would name block 0x100 and give an offset above zero, so 0 here
  // can only mean that the table is not ready.
  const uint16_t addr[2] = {1, 0};
  EXPECT_EQ(KWI_AddrToOffset(addr), 0);
}

TEST_F(ParcelTest, RoundTripOnEveryLevelWithinOneStep) {
  ASSERT_TRUE(LoadSet(SampleSet()));
  const KWW_DataSet set = SampleSet();
  // A fixed seed keeps the points the same on each run, so a failure can be repeated.
  std::mt19937 rng(5339);
  std::uniform_int_distribution<int32_t> lonDist(set.west, set.east - 1), latDist(set.south, set.north - 1);
  for (int level : {-4, -2, 0, 2}) {
    int32_t index;
    ASSERT_EQ(KWI_FindLevelEntry(level, &index), 1);
    const KWI_LevelEntry& e = KWI_g_levelTable.entries[index];
    // One local step in map units, rounded up: a parcel 28,800 wide gives 28,800 / 4,096 = 7.03,
    // so 8 units.
    int32_t stepLon = (e.wd3 + 4095) / 4096, stepLat = (e.ht3 + 4095) / 4096;
    for (int i = 0; i < 2000; ++i) {
      int32_t lon = lonDist(rng), lat = latDist(rng);
      KWI_ParcelCode code;
      int16_t xy[2];
      ASSERT_EQ(KWI_ToLocalXY(lon, lat, level, &code, xy), 1);
      ASSERT_GE(xy[0], 0);
      ASSERT_LE(xy[0], 4095);
      ASSERT_GE(xy[1], 0);
      ASSERT_LE(xy[1], 4095);
      // The parcel's corner lies south-west of the point.
      int32_t cLon, cLat;
      // Position 0 asks for the parcel's own corner.
      ASSERT_EQ(KWI_ParcelToLonLat(code.latWord, code.lonWord, 0, level, &cLon, &cLat), 1);
      ASSERT_LE(cLon, lon);
      ASSERT_LE(cLat, lat);
      int32_t bLon, bLat;
      ASSERT_EQ(KWI_ParcelToLonLat(code.latWord, code.lonWord, KWI_PackXY(xy[0], xy[1]), level, &bLon, &bLat), 1);
      // Both directions round down, so the way back may fall short of the point by up to one step
      // but must not pass it.
      ASSERT_LE(lon - bLon, stepLon) << "level " << level;
      ASSERT_GE(lon - bLon, 0) << "level " << level;
      ASSERT_LE(lat - bLat, stepLat) << "level " << level;
      ASSERT_GE(lat - bLat, 0) << "level " << level;
    }
  }
}

// The width picks the formula: from 460,800 units, half a degree, the division is split into
// smaller factors. The two widths lie on either side of that limit.
TEST_F(ParcelTest, SplitFormulasFromHalfADegree) {
  struct Case {
    int32_t width;
    bool split;
  } cases[] = {{460800, true}, {460799, false}};
  for (const Case& c : cases) {
    ResetTables();
    // 32 parcels c.width wide (edges are whole 1/8 arc-seconds), 4,096 x 128 units high.
    ASSERT_TRUE(LoadSet(OneLevelSet(0, 0, 32 * c.width, 4096 * 128, {1, 1}, {1, 1}, {32, 1})));
    ASSERT_EQ(KWI_g_levelTable.entries[0].wd3, c.width);
    // The point lies in the second column, 300,000 units past its corner; there both formulas give
    // x = 2,666. The height is 128 units per step, so y is 409,677 / 128 = 3,200 either way.
    int32_t lon = c.width + 300000, lat = 4096 * 100 + 77;
    KWI_ParcelCode code;
    int16_t xy[2];
    ASSERT_EQ(KWI_ToLocalXY(lon, lat, 0, &code, xy), 1);
    int64_t dLon = lon - c.width;
    int64_t x = c.split ? (dLon << 4) / (c.width / 256) : (dLon << 12) / c.width;
    EXPECT_EQ(xy[0], x) << c.width;
    EXPECT_EQ(xy[1], c.split ? (static_cast<int64_t>(lat) << 4) / (4096 * 128 / 256)
                             : (static_cast<int64_t>(lat) << 12) / (4096 * 128));
    int32_t bLon, bLat;
    ASSERT_EQ(KWI_ParcelToLonLat(code.latWord, code.lonWord, KWI_PackXY(xy[0], 0), 0, &bLon, &bLat), 1);
    // A width of 460,799 is no multiple of 32, so the code word keeps 460,768. The way back starts
    // from that stored corner, which is why the expected value does too.
    int64_t corner = KWI_CodeWordToCorner(code.lonWord);  // whole 1/8 arc-seconds
    int64_t expected = c.split ? corner + (c.width / 4096) * x + (x * (c.width % 4096)) / 4096
                               : corner + (x * c.width) / 4096;
    EXPECT_EQ(bLon, expected) << c.width;
  }
}

TEST_F(ParcelTest, LevelMinus4CornersNeedLevelMinus2) {
  ASSERT_TRUE(LoadSet(SampleSet()));
  const KWW_DataSet set = SampleSet();
  // The fourth parcel of a level -2 parcel's width: its corner is 5,400 units east, which the code
  // word (whole 1/8 arc-seconds) cannot hold.
  int32_t lon = set.west + 3 * 1800 + 10, lat = set.south + 2400 + 10;
  KWI_ParcelCode code;
  int16_t xy[2];
  ASSERT_EQ(KWI_ToLocalXY(lon, lat, -4, &code, xy), 1);
  // 5,400 / 32 = 168.75 is cut to 168, which is 5,376 and so 24 short. The latitude offset of
  // 2,400 is exactly 75 steps and loses nothing.
  EXPECT_EQ(KWI_CodeWordToCorner(code.lonWord), set.west + 5400 - 24);
  int32_t cLon, cLat;
  ASSERT_EQ(KWI_ParcelToLonLat(code.latWord, code.lonWord, 0, -4, &cLon, &cLat), 1);
  EXPECT_EQ(cLon, set.west + 5400);
  EXPECT_EQ(cLat, set.south + 2400);

  ResetTables();
  KWW_DataSet without = SampleSet();
  // Entry 1 is level -2. Without it a point still converts to a code, but the way back has nothing
  // to restore the lost 24 units from and is refused.
  without.levels.erase(without.levels.begin() + 1);
  ASSERT_TRUE(LoadSet(without));
  EXPECT_EQ(KWI_ToLocalXY(lon, lat, -4, &code, xy), 1);
  EXPECT_EQ(KWI_ParcelToLonLat(code.latWord, code.lonWord, 0, -4, &cLon, &cLat), 0);
}

TEST_F(ParcelTest, NeighboursAndNormalising) {
  ASSERT_TRUE(LoadSet(SampleSet()));
  const KWW_DataSet set = SampleSet();
  KWI_ParcelCode sw{KWI_CornerToCodeWord(set.south), KWI_CornerToCodeWord(set.west)};
  KWI_ParcelCode n;
  // The row step comes before the column step, and the latitude word before the longitude word;
  // swapped arguments would still compile.
  ASSERT_EQ(KWI_NeighbourParcel(1, 2, 0, sw.latWord, sw.lonWord, &n), 1);
  EXPECT_EQ(KWI_CodeWordToCorner(n.lonWord), set.west + 2 * 28800);
  EXPECT_EQ(KWI_CodeWordToCorner(n.latWord), set.south + 19200);
  EXPECT_EQ(KWI_NeighbourParcel(0, 31, 0, sw.latWord, sw.lonWord, &n), 1);  // the last column
  EXPECT_EQ(KWI_NeighbourParcel(0, 32, 0, sw.latWord, sw.lonWord, &n), 0);  // past the east edge
  EXPECT_EQ(KWI_NeighbourParcel(0, -1, 0, sw.latWord, sw.lonWord, &n), 0);  // past the west edge
  EXPECT_EQ(KWI_NeighbourParcel(-1, 0, 0, sw.latWord, sw.lonWord, &n), 0);  // south of the data

  KWI_ParcelCode out;
  uint32_t xy;
  // Local x ends at 4095, so 4096 carries into the next parcel to the east and becomes 0 there.
  ASSERT_EQ(KWI_NormalizeParcelPoint(0, sw.latWord, sw.lonWord, KWI_PackXY(4096, 100), &out, &xy), 1);
  EXPECT_EQ(KWI_CodeWordToCorner(out.lonWord), set.west + 28800);
  EXPECT_EQ(out.latWord, sw.latWord);
  EXPECT_EQ(KWI_XOf(xy), 0);
  EXPECT_EQ(KWI_YOf(xy), 100);
  // At the data's west edge the call succeeds but returns parcel and position as they came, so a
  // caller can still receive a coordinate outside 0 to 4095.
  ASSERT_EQ(KWI_NormalizeParcelPoint(0, sw.latWord, sw.lonWord, KWI_PackXY(-1, 5), &out, &xy), 1);
  EXPECT_EQ(out, sw);
  EXPECT_EQ(xy, KWI_PackXY(-1, 5));
}

TEST_F(ParcelTest, FarEdgesOfARectangleThatIsNoMultipleOfItsGridNameTheLastCells) {
  // 1,024 units each way over 3 x 3, 2 x 2 and 2 x 2 cells of 341, 170 and 85: the first grid leaves
  // a strip of 1 unit at the north and east edges, the second one a strip of 1 inside its last cells.
  ASSERT_TRUE(LoadSet(OneLevelSet(0, 0, 1024, 1024, {3, 3}, {2, 2}, {2, 2})));
  const KWI_LevelEntry& e = KWI_g_levelTable.entries[0];
  ASSERT_EQ(e.wd1, 341);
  ASSERT_EQ(e.wd3, 85);
  struct Case {
    const char* what;
    int32_t lon, lat;
    int32_t cells[3];  // as the management data names them: row x columns + column per grid
  } cases[] = {
      {"south-west corner", 0, 0, {0, 0, 0}},
      {"last whole parcel", 1021, 1021, {8, 3, 3}},
      {"strip of the second grid", 1022, 1022, {8, 3, 3}},
      {"north-east corner, in the first grid's strip", 1023, 1023, {8, 3, 3}},
      {"south-east corner", 1023, 0, {2, 1, 1}},
      {"north-west corner", 0, 1023, {6, 2, 2}},
      {"east edge", 1023, 500, {5, 1, 3}},
      {"north edge", 500, 1023, {7, 2, 3}},
  };
  KWI_MgmtData m;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    int32_t cells[3];
    // Column and row are held to the last cell in each grid. For the east edge, 1023 / 341 = 3
    // becomes column 2 and 500 / 341 is row 1, so the first cell is 1 x 3 + 2 = 5.
    ASSERT_EQ(m.GetCellIndexes(0, c.lon, c.lat, cells), 1);
    EXPECT_EQ(std::vector<int32_t>(cells, cells + 3), std::vector<int32_t>(c.cells, c.cells + 3));
    // The block corner and parcel name the same three cells.
    int32_t corner[2], parcel[2];
    ASSERT_EQ(KWI_PointToBlock(c.lon, c.lat, 0, corner, parcel), 1);
    // Dividing the corner needs no such limit, as a corner lies inside its own cell: 852 / 341 =
    // 2, then 170 / 170 = 1.
    int32_t col1 = corner[0] / e.wd1, row1 = corner[1] / e.ht1;
    int32_t col2 = (corner[0] - col1 * e.wd1) / e.wd2, row2 = (corner[1] - row1 * e.ht1) / e.ht2;
    EXPECT_EQ(row1 * 3 + col1, c.cells[0]);
    EXPECT_EQ(row2 * 2 + col2, c.cells[1]);
    EXPECT_EQ(parcel[1] * 2 + parcel[0], c.cells[2]);
    // The parcel-local position stays inside the parcel that holds the point.
    KWI_ParcelCode code;
    int16_t xy[2];
    ASSERT_EQ(KWI_ToLocalXY(c.lon, c.lat, 0, &code, xy), 1);
    EXPECT_EQ(code.lonWord, KWI_CornerToCodeWord(corner[0] + parcel[0] * e.wd3));
    EXPECT_EQ(code.latWord, KWI_CornerToCodeWord(corner[1] + parcel[1] * e.ht3));
    EXPECT_GE(xy[0], 0);
    // At longitude 1023 the parcel starts at 937, and plain scaling would give 86 x 4096 / 85 =
    // 4144, so the position has to be held at the parcel's edge.
    EXPECT_LE(xy[0], 4095);
    EXPECT_GE(xy[1], 0);
    EXPECT_LE(xy[1], 4095);
  }
}

TEST_F(ParcelTest, PointToBlockAndAddresses) {
  ASSERT_TRUE(LoadSet(SampleSet()));
  const KWW_DataSet set = SampleSet();
  int32_t corner[2], parcel[2];
  // Level 0 blocks are four parcels each way, 115,200 by 76,800 units. The extra unit puts the
  // point just inside its parcel.
  ASSERT_EQ(KWI_PointToBlock(set.west + 3 * 115200 + 1 * 28800 + 1, set.south + 76800 + 2 * 19200 + 1, 0,
                             corner, parcel), 1);
  EXPECT_EQ(corner[0], set.west + 3 * 115200);
  EXPECT_EQ(corner[1], set.south + 76800);
  EXPECT_EQ(parcel[0], 1);
  EXPECT_EQ(parcel[1], 2);
  EXPECT_EQ(KWI_PointToBlock(set.west, set.south, 4, corner, parcel), 0);   // above the highest level
  EXPECT_EQ(KWI_PointToBlock(set.west, set.south, -6, corner, parcel), 0);  // below the lowest
  EXPECT_EQ(KWI_PointToBlock(set.west - 1, set.south, 0, corner, parcel), 0);
  const uint16_t addr[2] = {0x0001, 0x2345};  // block 0x123, sub-step 5
  // The high word comes first, giving 0x00012345: the bits above the low byte are the block, the
  // last hex digit is the sub-step, and the 4 between them does not count. The result is 291 x
  // 4096 + 5 x 2048 = 1,202,176.
  EXPECT_EQ(KWI_AddrToOffset(addr), 0x123 * 4096 + 5 * 2048);
}
