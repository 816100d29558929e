// The toll table writer against bytes written by hand from the table's byte layout, and the toll
// tables of a readable map.
#include <gtest/gtest.h>

#include <iterator>

#include "maptext/maptext.h"
#include "mapwriter/kwi_tollwriter.h"

namespace {
std::string Be16(uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
uint16_t At16(const std::string& s, size_t at) {
  return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) | static_cast<uint8_t>(s[at + 1]));
}
}  // namespace

TEST(KwiTollWriterTest, SmallTableMatchesHandWrittenBytes) {
  KWW_TollTable t;
  KWW_TollGate b;
  b.number = 7;
  b.position = 1;
  b.flagB = true;
  b.list = 0;
  KWW_TollGate a;
  a.number = 5;
  a.flagA = true;
  a.value = 300;
  t.gates = {b, a};  // written sorted
  t.lists = {{5}};
  t.groups = {KWW_TollGroup{{{0, 120}, {130, 0}}}};
  t.tableA = {{1, 2}};
  std::string bytes, error;
  ASSERT_TRUE(KWW_TollTableFile(t, &bytes, &error)) << error;
  std::string want = Be16(2) + Be16(20) + Be16(1) + Be16(36) + Be16(1) + Be16(40) + Be16(1) + Be16(46) + Be16(0) +
                     Be16(0);
  want += Be16(5) + std::string("\x40\x01", 2) + Be16(0) + Be16(300);  // gate 5: flag A, group 1, @0, flat 300
  want += Be16(7) + std::string("\x80\x01", 2) + Be16(1) + Be16(36);   // gate 7: flag B, @1, its list at 36
  want += Be16(1) + Be16(5);                                           // the list
  want += Be16(2) + Be16(0) + Be16(50);                                // group 1: 2 gates, block 0, at 50
  want += Be16(1) + Be16(2);                                           // table A
  want += Be16(120) + Be16(130);                                       // rows 0 and 1 without the diagonal
  EXPECT_EQ(bytes, want);
}

TEST(KwiTollWriterTest, MatricesOfALaterBlockStayInsideOneBlock) {
  KWW_TollTable t;
  t.gates = {KWW_TollGate{}};
  t.gates[0].number = 1;
  t.groups = {KWW_TollGroup{{{0, 1}, {2, 0}}}};
  t.matrixBlock = 2;
  std::string bytes, error;
  ASSERT_TRUE(KWW_TollTableFile(t, &bytes, &error)) << error;
  size_t groups = At16(bytes, 10);
  EXPECT_EQ(At16(bytes, groups + 2), 2);
  EXPECT_EQ(At16(bytes, groups + 4), 0);
  EXPECT_EQ(bytes.size(), 2u * 65536 + 4);
  t.gates.push_back(t.gates[0]);
  EXPECT_FALSE(KWW_TollTableFile(t, &bytes, &error));
}

TEST(KwiTollWriterTest, JunctionsOnTollRoadsAreTheGatesOfTheMap) {
  // 2 km between the two toll junctions (grid columns are 500 m apart); keys follow the node order,
  // and the junction on the ordinary road takes a key but is no gate.
  const char* text = R"(
origin 139.5 35.5
spacing 500
grid
  a-b-c   d-e
end
road expressway toll : a b c
road general : d e
junction a name="West"
junction d name="Town"
junction c name="East"
)";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
  std::vector<std::pair<std::string, std::string>> files;
  ASSERT_TRUE(KWW_TollTablesOfMap(map, &files, &error)) << error;
  ASSERT_EQ(files.size(), 3u);
  const char* names[] = {"TOLL.TBL", "TOLLMID.TBL", "TOLLLIG.TBL"};
  for (size_t k = 0; k < 3; ++k) {
    const std::string& f = files[k].second;
    EXPECT_EQ(files[k].first, names[k]);
    ASSERT_EQ(At16(f, 0), 2);  // gates
    EXPECT_EQ(At16(f, 20), 1);  // West: key 1
    EXPECT_EQ(At16(f, 28), 2);  // East: key 2
    size_t groups = At16(f, 10);
    size_t matrix = At16(f, groups + 4);
    EXPECT_EQ(At16(f, matrix), static_cast<uint16_t>(KWW_TollFee(2000, static_cast<int>(k))));
  }
  EXPECT_EQ(KWW_TollFee(2000, 0), 20);  // 150 + 49.2 yen, in tens of yen
  EXPECT_EQ(KWW_TollFee(2000, 1), 24);
  EXPECT_EQ(KWW_TollFee(2000, 2), 16);
}

// Toll gates on a toll motorway, 500 m between grid columns: the gate at b charges for b-c (1,000 m,
// up to the junction c where the side road leaves), the one at d for d-e-f (2,000 m, through e where
// the motorway only continues). Keys: the junction first, the gates on the next multiples of 4, the
// facility after them.
const char* kGated = R"(
origin 139.5 35.5
spacing 500
grid
  a-b-c-d-e-f
      |
      g
end
road expressway oneway toll : a b c
road expressway oneway toll : c d
road expressway oneway toll : d e
road expressway oneway toll : e f
road general : c g
junction a name="West"
tollgate @b name="Barrier"
tollgate @d
facility @g name="Shop"
)";

TEST(KwiTollWriterTest, TollGatesTakeKeysAfterTheJunctionsAndAFlatFeeForTheRoadTheyClose) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(kGated, &map, &error)) << error;
  KWW_FacilityKeys keys;
  ASSERT_TRUE(KWW_FacilityKeysOf(map, &keys, &error)) << error;
  EXPECT_EQ(keys.junctions[static_cast<size_t>(map.FindNode("a"))], 1);
  EXPECT_EQ(keys.gates, (std::vector<uint16_t>{4, 8}));
  EXPECT_EQ(keys.facilities[0], 9);
  EXPECT_NEAR(KWW_TollGateMetres(map, 0), 1000, 1);
  EXPECT_NEAR(KWW_TollGateMetres(map, 1), 2000, 1);

  std::vector<std::pair<std::string, std::string>> files;
  ASSERT_TRUE(KWW_TollTablesOfMap(map, &files, &error)) << error;
  ASSERT_EQ(files.size(), 3u);
  // Fees in tens of yen: 150 yen + 24.6 yen a kilometre, 1.2 and 0.8 times for the other classes.
  struct Gate {
    uint16_t key;
    uint8_t flags;      // flag A on a toll gate: a fee makes the route a toll route
    int16_t value[3];   // a toll gate's flat fee per class; 0 for a junction
  } const gates[] = {
      {1, 0x00, {0, 0, 0}},
      {4, 0x40, {17, 21, 14}},  // 174.6, 209.5 and 139.7 yen
      {8, 0x40, {20, 24, 16}},  // 199.2, 239.0 and 159.4 yen
  };
  for (size_t k = 0; k < 3; ++k) {
    const std::string& f = files[k].second;
    ASSERT_EQ(At16(f, 0), std::size(gates));
    for (size_t g = 0; g < std::size(gates); ++g) {
      SCOPED_TRACE(gates[g].key);
      const size_t at = 20 + 8 * g;
      EXPECT_EQ(At16(f, at), gates[g].key);
      EXPECT_EQ(static_cast<uint8_t>(f[at + 2]), gates[g].flags);
      EXPECT_EQ(static_cast<uint8_t>(f[at + 3]), 1);   // one group
      EXPECT_EQ(At16(f, at + 4), g);                   // in node order, the junctions first
      EXPECT_EQ(static_cast<int16_t>(At16(f, at + 6)), gates[g].value[k]);
    }
  }
}

// A gate at a shape point charges for the rest of its toll road, up to where an ordinary road goes on.
TEST(KwiTollWriterTest, AGateAtAShapePointChargesTheRestOfItsTollRoad) {
  const char* text = R"(
node a 139.50 35.5
node c 139.52 35.5
node d 139.53 35.5
road expressway oneway toll : a 139.51,35.5 c
road general : c d
tollgate 139.51 35.5
)";
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
  // 0.01 degree of longitude at 35.5 N: about 906 m.
  const double metres = MapPoint_DistanceMetres(map.roads[0].shape[1].pos, map.roads[0].shape[2].pos);
  EXPECT_NEAR(metres, 906, 2);
  EXPECT_NEAR(KWW_TollGateMetres(map, 0), metres, 0.01);
}
