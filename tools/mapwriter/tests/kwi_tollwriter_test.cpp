// The toll table writer against bytes written by hand from the table's byte layout, and the toll
// tables of a readable map.
#include <gtest/gtest.h>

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
