/*
 * Tests the layer that leads from a map position to the bytes of a search file. A position becomes
 * a grid cell, the cell's codes choose a file, and the cell reader follows that file's block table
 * to the facilities of one sub-cell. The grid and naming tests are pure arithmetic and string
 * checks. The reader and damage tests write files through the shared fixture and run once per
 * storage form. Those two also depend on process-wide state, the open counter and the record of
 * damage already told, so they reset it before they measure.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "search_fixture.h"
#include "pellock/pellock.h"
#include "searchdb/sch_files.h"
#include "wincompat/wstring.h"

namespace {

// Sub-cell (lat3 2, lon3 5) of second-level square (lat2 4, lon2 6) of first-level square 5339.
constexpr LONG kWest = (139 * 8 + 6) * 8 * 14400 + 5 * 14400;
// A second-level square is 8 sub-cells of 14400 by 9600, and a first-level square is 8 of those,
// so it spans 921600 in longitude and 614400 in latitude.
constexpr LONG kSouth = (53 * 8 + 4) * 8 * 9600 + 2 * 9600;

// Cells are half-open: a point on the west or south edge belongs to the cell, while one at +14400
// or +9600 already belongs to the neighbour. The first-level longitude is stored less 100, so 139
// gives 39.
TEST(SearchGrid, CellOfAPoint) {
  struct Row {
    const char* what;
    LONG lon, lat;
    int lon3, lat3;
  } rows[] = {
      {"south-west corner", kWest, kSouth, 5, 2},
      {"inside", kWest + 100, kSouth + 100, 5, 2},
      {"west edge of the next cell", kWest + 14400, kSouth, 6, 2},
      {"south edge of the next cell", kWest, kSouth + 9600, 5, 3},
      {"just inside the north-east", kWest + 14399, kSouth + 9599, 5, 2},
  };
  for (const Row& r : rows) {
    SCH_GridCell c(r.lon, r.lat);
    EXPECT_EQ(c.lat1, 53) << r.what;
    EXPECT_EQ(c.lon1, 39) << r.what;
    EXPECT_EQ(c.lat2, 4) << r.what;
    EXPECT_EQ(c.lon2, 6) << r.what;
    EXPECT_EQ(c.lon3, r.lon3) << r.what;
    EXPECT_EQ(c.lat3, r.lat3) << r.what;
  }
  SCH_GridCell c(kWest, kSouth);
  // The codes are decimal digits side by side: 53 and 39 give 5339, then 4 and 6 give 533946.
  EXPECT_EQ(c.FirstCode(), 5339);
  EXPECT_EQ(c.SecondCode(), 533946);
}

TEST(SearchGrid, MoveCarriesInBaseEight) {
  struct Six {
    int lat1, lon1, lat2, lon2, lat3, lon3;
  };
  struct Row {
    const char* what;
    Six from;
    int dx, dy;
    Six to;
  } rows[] = {
      {"west across both levels", {53, 39, 4, 0, 2, 0}, -1, 0, {53, 38, 4, 7, 2, 7}},
      {"eight east is one square", {53, 39, 4, 3, 2, 0}, 8, 0, {53, 39, 4, 4, 2, 0}},
      {"north into the next first-level square", {53, 39, 7, 3, 7, 1}, 0, 1, {54, 39, 0, 3, 0, 1}},
      {"far south", {53, 39, 0, 3, 0, 1}, 0, -17, {52, 39, 5, 3, 7, 1}},
  };
  for (const Row& r : rows) {
    SCH_GridCell c;
    c.lat1 = r.from.lat1, c.lon1 = r.from.lon1, c.lat2 = r.from.lat2, c.lon2 = r.from.lon2;
    c.lat3 = r.from.lat3, c.lon3 = r.from.lon3;
    // Moves count sub-cells, 64 to a first-level square. In the far south row, 53 * 64 - 17 =
    // 3375, which is 52 * 64 + 47, and 47 is 5 * 8 + 7, hence 52, 5, 7.
    c.Move(r.dx, r.dy);
    EXPECT_EQ(std::make_tuple(c.lat1, c.lon1, c.lat2, c.lon2, c.lat3, c.lon3),
              std::make_tuple(r.to.lat1, r.to.lon1, r.to.lat2, r.to.lon2, r.to.lat3, r.to.lon3))
        << r.what;
  }
}

// The upper edges are included here, unlike in the point-to-cell rule: a point far to the east
// clamps to kWest + 14400, which as a position lies in the next cell.
TEST(SearchGrid, NearestPointClampsToTheClosedCell) {
  SCH_GridCell c(kWest + 10, kSouth + 10);
  struct Row {
    LONG lon, lat, wantLon, wantLat;
  } rows[] = {
      {kWest + 7, kSouth + 8, kWest + 7, kSouth + 8},
      {kWest - 500, kSouth + 8, kWest, kSouth + 8},
      {kWest + 99999, kSouth - 3, kWest + 14400, kSouth},
      {kWest + 20, kSouth + 99999, kWest + 20, kSouth + 9600},
  };
  for (const Row& r : rows) {
    LONG x = 0, y = 0;
    c.NearestPoint(r.lon, r.lat, &x, &y);
    EXPECT_EQ(x, r.wantLon);
    EXPECT_EQ(y, r.wantLat);
  }
}

// The result tells the family: 1 for a ".psc" file, 0 for a grid ".ppc" file, -1 for failure. A
// grid code loses its last two digits and is padded to four, so 533946 gives 5339 and 12345 gives
// 0123. The number in a 0x5 code is printed in decimal, so 0x123 becomes 291.
TEST(SearchFiles, FileCodesNameTheirFiles) {
  struct Row {
    DWORD code;
    int family;
    const char16_t* path;
  } rows[] = {
      {0x10000007, 1, u"\\A\\Adr07.psc.mdf"},
      {0x20000000, 1, u"\\A\\ZipCode.psc.mdf"},
      {0x30000000, 1, u"\\P\\Genre.psc.mdf"},
      {0x40000000, 1, u"\\P\\Station.psc.mdf"},
      {0x50000123, 1, u"\\P\\291.psc.mdf"},
      {0x30000001, 0, u"\\P\\8053063.ppc.mdf"},  // not exactly 0x30000000: a grid code
      {0x20000001, 0, u"\\P\\5368709.ppc.mdf"},
      {533946, 0, u"\\P\\5339.ppc.mdf"},
      {12345, 0, u"\\P\\0123.ppc.mdf"},
  };
  for (const Row& r : rows) {
    WCHAR path[MAX_PATH];
    EXPECT_EQ(SCH_MakePoiFileName(u"\\P", u"\\A", r.code, path), r.family) << std::hex << r.code;
    EXPECT_EQ(std::u16string(path), r.path) << std::hex << r.code;
  }
  // A folder too long for the path fails rather than cut a name.
  std::u16string longFolder(MAX_PATH - 5, u'x');
  WCHAR path[MAX_PATH];
  // On failure the path is emptied as well.
  EXPECT_EQ(SCH_MakePoiFileName(longFolder.c_str(), u"\\A", 533946, path), -1);
  EXPECT_EQ(path[0], 0);
}

// Valid numbers run from 0 to 48. The names go into file names, so the odd capital in "HIroshima"
// must stay.
TEST(SearchFiles, RegionNamesKeepTheirSpellings) {
  EXPECT_EQ(std::u16string(SCH_RegionName(0)), u"Zenkoku");
  EXPECT_EQ(std::u16string(SCH_RegionName(13)), u"Tokyo");
  EXPECT_EQ(std::u16string(SCH_RegionName(34)), u"HIroshima");
  EXPECT_EQ(std::u16string(SCH_RegionName(48)), u"Biz");
  EXPECT_EQ(SCH_RegionName(49), nullptr);
  EXPECT_EQ(SCH_RegionName(-1), nullptr);
}

class SearchCellReader : public SearchTest {};

TEST_P(SearchCellReader, UsesTheBlockTableAndOpensOncePerSquare) {
  // Two facilities in square (lat2 4, lon2 6), block entry 4 + 6 * 8 = 52, and one in (0, 0).
  std::vector<sw::GridFacility> f(3);
  f[0].lon = kWest + 10, f[0].lat = kSouth + 10, f[0].classCode = 0x1000;
  f[1].lon = kWest + 20, f[1].lat = kSouth + 20, f[1].classCode = 0x2000;
  f[2].lon = 139 * 921600 + 5, f[2].lat = 53 * 614400 + 5, f[2].classCode = 0x3000;
  folder_.PutGrid(f);
  SCH_ResetFileCounters();
  SCH_CellReader reader;
  DWORD block = 0, cell = 0;
  // The sub-cell is passed longitude first. The block offset counts from the start of the file,
  // the cell offset from the start of the block.
  SCH_File* file = reader.Open(kFolder, 533946, 5, 2, &block, &cell);
  ASSERT_NE(file, nullptr);
  uint32_t table = 0;
  ASSERT_TRUE(file->ReadLe32(52 * 4, &table));
  EXPECT_EQ(block, table);
  uint32_t count = 0;
  ASSERT_TRUE(file->ReadLe32(uint64_t(block) + cell, &count));
  EXPECT_EQ(count, 2u);
  uint8_t entry[14];
  // The 14-byte entries follow the 4-byte count; the class code is stored high byte first, the
  // longitude low byte first.
  ASSERT_TRUE(file->Read(uint64_t(block) + cell + 4, entry, 14));
  EXPECT_EQ(SCH_Be16(entry), 0x1000);
  EXPECT_EQ(static_cast<LONG>(SCH_Le32(entry + 2)), kWest + 10);
  // An empty sub-cell and an empty square answer null; the square's file stays open.
  EXPECT_EQ(reader.Open(kFolder, 533946, 0, 0, &block, &cell), nullptr);
  // The two outputs show where the search ended: an absent cell means the block exists but the
  // sub-cell is empty, an absent block means the square has no data.
  EXPECT_EQ(cell, SCH_ABSENT);
  EXPECT_EQ(reader.Open(kFolder, 533977, 0, 0, &block, &cell), nullptr);
  EXPECT_EQ(block, SCH_ABSENT);
  EXPECT_NE(reader.Open(kFolder, 533900, 0, 0, &block, &cell), nullptr);
  EXPECT_EQ(SCH_GetFileCounters().opens, 1u);
  // Another first-level square without a file.
  EXPECT_EQ(reader.Open(kFolder, 543900, 0, 0, &block, &cell), nullptr);
  // The failed attempt to open the missing file counts too.
  EXPECT_EQ(SCH_GetFileCounters().opens, 2u);
  reader.Close();
}

INSTANTIATE_TEST_SUITE_P(Forms, SearchCellReader, ::testing::Values(FileForm::kPlain, FileForm::kStored), FormName);

// Kept at namespace scope because the listener is a lambda without captures.
std::vector<std::u16string> gToldDamage;

class SearchFileDamage : public SearchTest {};

// A search file the card lacks is no damage; one whose index sends a read past its end, or one cut
// short on the card, is told once, by name, however often it is read.
TEST_P(SearchFileDamage, ADamagedFileIsToldOnceByName) {
  // Both storage forms use the same paths, so without this the second run could find its damage
  // already told.
  SCH_ForgetDamageForTest();
  gToldDamage.clear();
  SCH_SetDamageListener([](const WCHAR* text) { gToldDamage.push_back(text); });
  sw::Bytes bytes(100);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  folder_.Put("x.mdf", bytes);
  SCH_File file;
  EXPECT_FALSE(file.Open(u"\\SEARCH\\none.mdf"));
  EXPECT_TRUE(gToldDamage.empty()) << "a missing file is not damage";
  ASSERT_TRUE(file.Open(u"\\SEARCH\\x.mdf"));
  uint8_t out[20];
  // This read ends exactly at byte 100, the file's length, and so is still valid.
  EXPECT_TRUE(file.Read(80, out, 20));
  EXPECT_TRUE(gToldDamage.empty());
  EXPECT_FALSE(file.Read(90, out, 20));
  EXPECT_FALSE(file.Read(95, out, 10));
  ASSERT_EQ(gToldDamage.size(), 1u);
  EXPECT_EQ(gToldDamage[0], u"\\SEARCH\\x.mdf: the 20 bytes at 90 lie beyond the file's end (the file has 100 bytes)");
  file.Close();

  // Cut short on the card: whatever the form, its reads (or its opening) fail and it is told.
  const std::string stored = folder_.root().Read("SEARCH/x.mdf");
  folder_.root().Write("SEARCH/y.mdf", stored.substr(0, stored.size() / 2));
  dmt_fcache_flush();
  gToldDamage.clear();
  if (file.Open(u"\\SEARCH\\y.mdf")) {
    // Half a file may still serve its first 20 bytes, so only success of both reads would be
    // wrong.
    EXPECT_FALSE(file.Read(0, out, 20) && file.Read(80, out, 20));
  }
  ASSERT_EQ(gToldDamage.size(), 1u);
  // Only the leading path is compared, since the reason after it may differ between forms.
  EXPECT_EQ(gToldDamage[0].rfind(u"\\SEARCH\\y.mdf: ", 0), 0u) << U8(gToldDamage[0].c_str());
  SCH_SetDamageListener(nullptr);
  SCH_ForgetDamageForTest();
}

INSTANTIATE_TEST_SUITE_P(Forms, SearchFileDamage, ::testing::Values(FileForm::kPlain, FileForm::kStored), FormName);

}  // namespace
