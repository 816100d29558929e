// The writer against bytes written by hand from the byte tables of the formats (src/mapdata/README.md).
#include <gtest/gtest.h>

#include "maptext/maptext.h"
#include "mapwriter/kwi_writer.h"

namespace {
std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
std::string Be24(uint32_t v) { return {static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)}; }
}  // namespace

TEST(KwiWriterTest, ManagementDataMatchesHandWrittenBytes) {
  KWW_DataSet set;
  set.unitS = 256;
  set.unitA = 4096;
  set.west = 128102400;  // 139 degrees
  set.east = 128102400 + 921600;
  set.south = 32563200;  // 35 degrees 20 minutes
  set.north = 32563200 + 614400;
  KWW_Level l;
  l.code = -2;
  l.grid2 = {2, 1};
  l.grid3 = {3, 4};
  l.separate = true;
  l.separateFile = "AB";
  l.list1 = {0x1111};
  l.list2 = {0x2222, 0x3333};
  l.list3 = {0x4444};
  set.levels = {l};
  KWW_Output out;
  std::string error;
  ASSERT_TRUE(KWW_Build(set, &out, &error)) << error;

  // Head (30 bytes), one 50-byte record, the index table (10 bytes), two 62-byte separate entries.
  std::string m(4, '\0');
  m += Be16(0x0200) + Be16(31);
  m += Be24((32563200 + 614400) / 32) + Be24(32563200 / 32);  // north, south
  m += Be24(128102400 / 32) + Be24((128102400 + 921600) / 32);  // west, east
  m += Be16(25) + Be16(5) + Be16(3) + Be16(1) + Be16(0);
  m += Be16(static_cast<uint16_t>(-2 << 10) & 0xFC00) + Be16(0) + std::string(20, '\0');
  m += Be16(0x0000) + Be16(0x0001) + Be16(0x0302);  // grids 1 x 1, 2 x 1, 3 x 4
  m += Be16(0x0101) + Be16(0x0101) + Be16(0x0101);  // sub-divisions 2 x 2
  m += Be16(40) + Be16(0);  // index table at byte 80
  m += Be16((0 << 10) | (1 << 5) | 0) + Be16(0x1111) + Be16(0x2222) + Be16(0x3333) + Be16(0x4444);
  ASSERT_EQ(m.size(), 80u);
  m += Be16(0) + Be32(45) + Be32(2);  // location table at byte 90
  for (int c2 = 0; c2 < 2; ++c2) {
    // Pointer records: the first S of the separate file holds record 0, the second record 1.
    m += Be32(static_cast<uint32_t>(c2)) + Be16(1);
    m += std::string("A\0B\0", 4) + std::string(52, '\0');
  }
  EXPECT_EQ(out.mgmtBytes, m);

  // ALLDATA.KWI: units at 472 and 474, kind 0 at offset 4,096 (address 0x100), one unit, no name.
  const std::string& all = out.files.at("ALLDATA.KWI");
  EXPECT_EQ(all.substr(472, 4), Be16(256) + Be16(4096));
  EXPECT_EQ(all.substr(2048, 18), Be32(0x100) + Be16(1) + std::string(12, '\0'));
  EXPECT_EQ(all.substr(224, 25), std::string("DATA VERSION 07/10/05/12\0", 25));
  EXPECT_EQ(all.substr(4096, m.size()), m);

  // The separate file: pointer records, then the blocks at 512 and 768.
  const std::string& ab = out.files.at("AB");
  EXPECT_EQ(ab.substr(0, 6), Be32(0x2) + Be16(1));
  EXPECT_EQ(ab.substr(256, 6), Be32(0x3) + Be16(1));
  EXPECT_EQ(ab.substr(512, 8), Be16(0x4B57) + Be16(0xFFFE) + Be16(0) + Be16(0));
  EXPECT_EQ(ab.substr(768, 8), Be16(0x4B57) + Be16(0xFFFE) + Be16(0) + Be16(1));
}

TEST(KwiWriterTest, AddressesAndGridSquares) {
  uint32_t a = 0;
  EXPECT_TRUE(KWW_Address(0x123 * 4096 + 2048, 2048, 4096, &a));
  EXPECT_EQ(a, 0x12301u);
  EXPECT_FALSE(KWW_Address(100, 2048, 4096, &a));
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse("node a 139.5 35.5\nnode b 139.6 35.6\nroad general : a b\n", &map, &error))
      << error;
  int mesh = 0;
  ASSERT_TRUE(KWW_MeshOfMap(map, &mesh, &error)) << error;
  EXPECT_EQ(mesh, 5339);
  ASSERT_TRUE(MapText_Parse("node a 139.5 35.5\nnode b 140.1 35.6\nroad general : a b\n", &map, &error));
  EXPECT_FALSE(KWW_MeshOfMap(map, &mesh, &error));
}

// A map over several squares becomes one data set over the rectangle of its squares, each square a
// first-grid cell of every level (two by two on level -4), so the lower levels' parcels keep the
// size they have in one square.
TEST(KwiWriterTest, AMapOfSeveralSquaresIsOneDataSetOverThem) {
  struct Case {
    const char* nodes;
    bool ok;
    KWW_Squares squares;
  } cases[] = {
      {"node a 139.5 35.5\nnode b 139.6 35.6\n", true, {5339, 1, 1}},
      {"node a 139.5 35.5\nnode b 140.1 35.6\n", true, {5339, 2, 1}},
      {"node a 139.5 35.5\nnode b 139.6 37.2\n", true, {5339, 1, 3}},  // 35 deg 20 min to 37 deg 20 min
      {"node a 139.5 35.5\nnode b 141.5 36.0\n", true, {5339, 3, 2}},
      {"node a 99.5 35.5\nnode b 100.5 35.6\n", false, {}},  // west of the system's first column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nodes);
    MapText map;
    std::string error;
    ASSERT_TRUE(MapText_Parse(std::string(c.nodes) + "road general : a b\n", &map, &error)) << error;
    KWW_Squares squares;
    ASSERT_EQ(KWW_SquaresOfMap(map, &squares, &error), c.ok) << error;
    if (!c.ok) continue;
    EXPECT_EQ(squares.southWest, c.squares.southWest);
    EXPECT_EQ(squares.east, c.squares.east);
    EXPECT_EQ(squares.north, c.squares.north);
  }

  const KWW_DataSet one = KWW_GridSquaresDataSet({5339, 1, 1});
  const KWW_DataSet six = KWW_GridSquaresDataSet({5339, 3, 2});
  // 1/256 arc-second: a square is 40 minutes high and a degree wide.
  EXPECT_EQ(six.south, 53 * 614400);
  EXPECT_EQ(six.north, 55 * 614400);
  EXPECT_EQ(six.west, 139 * 921600);
  EXPECT_EQ(six.east, 142 * 921600);
  ASSERT_EQ(six.levels.size(), one.levels.size());
  for (size_t k = 0; k < six.levels.size(); ++k) {
    const KWW_Level &a = one.levels[k], &b = six.levels[k];
    SCOPED_TRACE(b.code);
    EXPECT_EQ(b.grid1.cols, 3 * a.grid1.cols);
    EXPECT_EQ(b.grid1.rows, 2 * a.grid1.rows);
    EXPECT_EQ(b.grid2.cols, a.grid2.cols);
    EXPECT_EQ(b.grid2.rows, a.grid2.rows);
    // The upper level's network units are cut from quarter-square parcels in a country.
    const int finer = b.code == 2 ? 2 : 1;
    EXPECT_EQ(b.grid3.cols, finer * a.grid3.cols);
    EXPECT_EQ(b.grid3.rows, finer * a.grid3.rows);
  }
  // Six squares' index and location tables fit the management data's offsets, the sample's too.
  KWW_Output out;
  std::string error;
  EXPECT_TRUE(KWW_Build(six, &out, &error)) << error;
  EXPECT_TRUE(KWW_Build(KWW_GridSquaresDataSet({5339, 4, 4}), &out, &error)) << error;
}
