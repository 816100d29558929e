// The extension data file EXTDATA.KWI: the grid index down to the record block, the attribute block
// and its cache, damaged and truncated files, and the service's life.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "mapdata/kwi_extdata.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "platform/file_access.h"
#include "wincompat/host.h"
#include "wincompat/winerror.h"
#include "wincompat/testing/temp_device.h"

namespace {
// An area whose extents divide exactly: stage 1 2 x 2 cells of 25,600 x 12,800, stage 2 4 x 4 of
// 6,400 x 3,200, stage 3 2 x 2 of 3,200 x 1,600 (1/256 arc-second; edges are multiples of 32).
constexpr int32_t kW = 32 * 4000, kS = 32 * 9000, kE = kW + 51200, kN = kS + 25600;

class ExtDataTest : public ::testing::Test {
 protected:
  void SetUp() override { DataRoot_Set(u"\\Storage Card\\kiwi\\"); }
  void TearDown() override {
    // As the guidance facade shuts down: a token, then its term.
    EXTDATA_Init();
    EXTDATA_Term();
  }
  void Put(const std::string& bytes) { device_.Write("Storage Card/kiwi/EXTDATA.KWI", bytes); }
  void Put(const KWW_ExtSet& set) {
    std::string bytes, error;
    ASSERT_TRUE(KWW_ExtDataFile(set, &bytes, &error)) << error;
    Put(bytes);
  }
  static uint16_t Query(int32_t lon, int32_t lat, uint32_t id) {
    return EXTDATA_Query(EXTDATA_Init(), GEO_Pair{lon, lat}, id);
  }

  TempDeviceRoot device_;
};

KWW_ExtItem Item(uint32_t id, uint16_t attribute, size_t length = 0, bool bit1 = false) {
  KWW_ExtItem it;
  it.id = id;
  it.hasExtension = true;
  it.attribute = attribute;
  it.extensionWords.assign(length, 0x1234);
  it.flagBit1 = bit1;
  return it;
}

KWW_ExtRecord Record(std::vector<KWW_ExtEntry> entries) {
  KWW_ExtRecord r;
  r.entries = std::move(entries);
  return r;
}

// Every record of stage-1 cells 0 and 3 holds id 7 with an attribute that names its cells.
uint16_t CellAttribute(int c1, int c2, int c3) { return static_cast<uint16_t>(0x1000 | c1 << 8 | c2 << 4 | c3); }

KWW_ExtSet GridSet() {
  KWW_ExtSet set;
  set.west = kW;
  set.south = kS;
  set.east = kE;
  set.north = kN;
  set.stages[0] = {2, 2};
  set.stages[1] = {4, 4};
  set.stages[2] = {2, 2};
  for (int c1 : {0, 3}) {
    auto& cells2 = set.cells[c1];
    cells2.resize(16);
    for (int c2 = 0; c2 < 16; ++c2) {
      cells2[c2].resize(4);
      for (int c3 = 0; c3 < 4; ++c3) {
        cells2[c2][c3].kind = KWW_ExtCell::kRecord;
        cells2[c2][c3].record = Record({{1, {Item(7, CellAttribute(c1, c2, c3))}}});
      }
    }
  }
  return set;
}
}  // namespace

TEST_F(ExtDataTest, PositionsFindTheirCellsAndTheFarEdgesBelongToTheArea) {
  Put(GridSet());
  struct Case {
    const char* what;
    int32_t lon, lat;
    uint32_t id;
    uint16_t want;
  } cases[] = {
      {"south-west corner", kW, kS, 7, CellAttribute(0, 0, 0)},
      {"north-east corner: last cell of every stage", kE, kN, 7, CellAttribute(3, 15, 3)},
      {"east edge: last column", kE, kS + 12801, 7, CellAttribute(3, 3, 1)},
      {"north edge: last row", kW + 25601, kN, 7, CellAttribute(3, 12, 2)},
      {"inside", kW + 6400 + 3201, kS + 6401, 7, CellAttribute(0, 9, 1)},
      {"stage-1 cell without a list", kW + 25605, kS + 5, 7, 0},
      {"west of the area", kW - 1, kS, 7, 0},
      {"south of the area", kW, kS - 1, 7, 0},
      {"east of the area", kE + 1, kN, 7, 0},
      {"north of the area", kE, kN + 1, 7, 0},
      {"another id", kW, kS, 8, 0},
      {"id 0", kW, kS, 0, 0},
      {"id 0xFFFFFFFF", kW, kS, 0xFFFFFFFFu, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.lon, c.lat, c.id), c.want) << c.what;
  const EXTDATA_Service* service = EXTDATA_GetService();
  ASSERT_NE(service, nullptr);
  EXPECT_EQ(service->GetReader().OriginX(), kW);
  EXPECT_EQ(service->GetReader().ExtentY(), kN - kS);
}

TEST_F(ExtDataTest, QueriesInOneRecordBlockReadItsAttributeBlockOnce) {
  Put(GridSet());
  ASSERT_EQ(Query(kW + 10, kS + 10, 7), CellAttribute(0, 0, 0));
  Host_ResetFileStats();
  ASSERT_EQ(Query(kW + 3000, kS + 1500, 7), CellAttribute(0, 0, 0));
  // The index block's header and entry, the record block's 40-byte header and its 6-byte reference.
  EXPECT_EQ(Host_GetFileStats().reads, 4u);
  EXPECT_EQ(Host_GetFileStats().bytesRead, 56u);
  Host_ResetFileStats();
  ASSERT_EQ(Query(kW + 3300, kS + 10, 7), CellAttribute(0, 0, 1));
  EXPECT_GT(Host_GetFileStats().bytesRead, 56u);  // another block: its head and the block itself
  EXPECT_EQ(Host_GetFileStats().opens, 0u);
}

TEST_F(ExtDataTest, AttributeTableVisitsEntriesInKeyOrderAndPassesOverZeroYields) {
  KWW_ExtSet set;
  set.west = kW;
  set.south = kS;
  set.east = kE;
  set.north = kN;
  KWW_ExtItem plain;  // no extension: never yields
  plain.id = 14;
  plain.flagBit1 = true;
  KWW_ExtRecord rec = Record({
      {9, {Item(13, 0x40), Item(12, 6)}},
      {3, {Item(10, 0, 3), Item(11, 5, 0), Item(12, 0, 0), Item(13, 0x20)}},
      {5, {plain, Item(14, 0x30), Item(15, 0x50, 2, true)}},
  });
  set.cells[0] = {{KWW_ExtCell()}};
  set.cells[0][0][0].kind = KWW_ExtCell::kRecord;
  set.cells[0][0][0].record = rec;
  Put(set);
  struct Case {
    const char* what;
    uint32_t id;
    uint16_t want;
  } cases[] = {
      {"attribute 0 with length 3", 10, 8},
      {"attribute 5 with length 0", 11, 5},
      {"attribute 0 with length 0 passed over to the next match", 12, 6},
      {"lower key first", 13, 0x20},
      {"an item without extension is passed over", 14, 0x30},
      {"two more bytes before the extension", 15, 0x58},
      {"no such item", 16, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(kW + 100, kS + 100, c.id), c.want) << c.what;
}

class ExtDataIndexTest : public ExtDataTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ExtDataIndexTest, NoDataEntriesAndClampedSubIndex) {
  KWW_ExtSet set;
  set.west = kW;
  set.south = kS;
  set.east = kE;
  set.north = kN;
  set.stages[0] = {2, 2};
  set.stages[1] = {4, 4};
  set.stages[2] = {2, 2};
  set.stages[3] = {3, 3};  // sub-index pair 4: 3 x 3 sub-cells of 1,066 x 533 in a 3,200 x 1,600 cell
  set.wideIndexEntries = GetParam();
  auto& cells2 = set.cells[0];
  cells2.resize(2);  // stage-2 cell 1 has size 0
  cells2[0].resize(4);
  cells2[0][1].kind = KWW_ExtCell::kSubIndex;
  cells2[0][1].subPair = 1;
  for (int k = 0; k < 9; ++k) cells2[0][1].subCells.push_back(Record({{1, {Item(7, static_cast<uint16_t>(0x100 + k))}}}));
  cells2[0][2].kind = KWW_ExtCell::kRecord;
  cells2[0][2].record = Record({{1, {Item(7, 0x77)}}});
  Put(set);
  struct Case {
    const char* what;
    int32_t dx, dy;
    uint16_t want;
  } cases[] = {
      {"index entry of size 0 with field 0xFFFFFFFF", 10, 10, 0},
      {"record entry", 10, 1610, 0x77},
      {"sub-cell 0", 3200, 0, 0x100},
      {"sub-cell 4", 3200 + 1066, 533, 0x104},
      {"column and row past the last sub-cell are clamped", 3200 + 3199, 1599, 0x108},
      {"stage-2 entry of size 0", 6400 + 10, 10, 0},
      {"stage-2 cell past the entry list", 2 * 6400 + 10, 10, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Query(kW + c.dx, kS + c.dy, 7), c.want) << c.what;
}
INSTANTIATE_TEST_SUITE_P(EntryWidths, ExtDataIndexTest, ::testing::Bool());

TEST_F(ExtDataTest, WrongMarkAnswersZeroForThatBlockWithoutReadingItAgain) {
  KWW_ExtSet set = GridSet();
  set.cells[0][0][0].record.mark = 0xCC000101u;
  set.cells[0][0][1].record.noAttributes = true;
  Put(set);
  EXPECT_EQ(Query(kW + 10, kS + 10, 7), 0);
  Host_ResetFileStats();
  EXPECT_EQ(Query(kW + 20, kS + 20, 7), 0);
  EXPECT_EQ(Host_GetFileStats().bytesRead, 56u);
  EXPECT_EQ(Query(kW + 3300, kS + 10, 7), 0) << "reference of length 0";
  EXPECT_EQ(Query(kW + 10, kS + 1700, 7), CellAttribute(0, 0, 2));
  EXPECT_EQ(Query(kW + 10, kS + 10, 7), 0);
}

TEST_F(ExtDataTest, MissingFileOrShortIndexReadAnswersZeroForEveryQuery) {
  EXPECT_EQ(Query(kW, kS, 7), 0);
  EXPECT_EQ(Query(kE, kN, 7), 0);
  EXPECT_TRUE(EXTDATA_GetService()->GetReader().Empty());
  EXTDATA_Term();

  Put(GridSet());
  ASSERT_EQ(Query(kW, kS, 7), CellAttribute(0, 0, 0));
  EXTDATA_Term();
  Host_FailNextReads(2, ERROR_INVALID_HANDLE);  // the directory entry and the index header
  EXPECT_EQ(Query(kW, kS, 7), 0);
  Host_FailNextReads(0, 0);
  EXPECT_EQ(Query(kW, kS, 7), 0);  // the index stays empty: no second load
  EXPECT_EQ(Query(kE, kN, 7), 0);
}

TEST_F(ExtDataTest, TermReleasesTheServiceAndCreatesItWhenNoQueryRan) {
  Put(GridSet());
  EXTDATA_Term();  // no token: nothing happens
  EXPECT_EQ(EXTDATA_GetService(), nullptr);
  EXPECT_NE(EXTDATA_Init(), nullptr);
  EXPECT_EQ(EXTDATA_Init(), EXTDATA_Init());
  Host_ResetFileStats();
  EXTDATA_Term();
  EXPECT_EQ(Host_GetFileStats().opens, 1u);  // opened and the index loaded, only to be released
  EXPECT_GT(Host_GetFileStats().bytesRead, 0u);
  EXPECT_EQ(EXTDATA_GetService(), nullptr);
  // The file is closed: it can be replaced, and a new service reads the new one.
  KWW_ExtSet other = GridSet();
  other.cells[0][0][0].record = Record({{1, {Item(7, 0x55)}}});
  Put(other);
  EXPECT_EQ(Query(kW, kS, 7), 0x55);
}

// ---- A file written by hand from the byte tables of src/mapdata/README.md ----
namespace {
struct Bytes {
  std::string b;
  void U8(uint32_t v) { b.push_back(static_cast<char>(v & 0xFF)); }
  void Be16(uint32_t v) { U8(v >> 8), U8(v); }
  void Be32(uint32_t v) { Be16(v >> 16), Be16(v); }
  void Zeros(size_t n) { b.append(n, '\0'); }
  void PadTo(size_t at) { b.resize(at, '\0'); }
};

// Area x -3,200 .. 3,200 (a west edge of -100 in 1/8 arc-second), y 32,000 .. 38,400; level 0 with two
// stage-1 columns; a level -2 record and cell record first, which level 0 must not take.
std::string GoldenFile() {
  Bytes f;
  f.PadTo(2048);
  f.Be32(0x00000101);  // 2,048 + 1 x 32 = 2,080
  f.Be16(0);
  f.Zeros(12);
  f.PadTo(2080);
  f.Zeros(8);
  f.U8(0x00), f.U8(0x04), f.U8(0xB0);  // north 1,200
  f.U8(0x00), f.U8(0x03), f.U8(0xE8);  // south 1,000
  f.U8(0x80), f.U8(0x00), f.U8(0x64);  // west -100
  f.U8(0x00), f.U8(0x00), f.U8(0x64);  // east 100
  f.Be16(18);                          // size1: 36 bytes
  f.Be16(5);                           // size2: 10 bytes
  f.Be16(0);
  f.Be16(2);  // level records
  f.Be16(2);  // cell records
  // Level -2 (0xF8: bits 2-7 = -2): 1 x 1 everywhere.
  f.U8(0xF8);
  f.Zeros(35);
  // Level 0: pair 1 at bytes 24 (rows - 1) and 25 (columns - 1).
  f.U8(0x00);
  f.Zeros(23);
  f.U8(0), f.U8(1);
  f.Zeros(10);
  // Cell records: level -2 cell 1, then level 0 cell 1, each with G = 3.
  f.U8(0xF8), f.U8(1), f.Zeros(4), f.Be32(3);
  f.U8(0x00), f.U8(1), f.Zeros(4), f.Be32(3);
  // Their entry blocks, in record order.
  f.Be32(0xFFFFFFFFu), f.Be16(1);
  f.Be32(0x00000106), f.Be16(1);  // index block at 2,048 + 6 x 32 = 2,240
  f.PadTo(2240);
  f.Zeros(4);                     // index block header: 6-byte entries
  f.Be32(0x00000107), f.Be16(2);  // record block at 2,272, 64 bytes
  f.PadTo(2272);
  f.Zeros(34);
  f.Be16(1);  // n
  f.Zeros(4);  // the rest of the 40-byte header
  f.Zeros(4 + 2);
  f.Be32(32), f.Be16(28);  // attribute block 64 bytes on, 56 bytes long
  f.PadTo(2336);
  f.Zeros(12);
  f.Be32(0xCC000100u);
  f.Be16(2);  // k: the table at 20
  f.Be16(1);
  f.Be32(1), f.Be16(14), f.Be16(2);  // key 1, items at byte 28, two of them
  f.U8(0), f.U8(3), f.Be32(0x12345678u), f.Be16(0), f.Be16(0), f.Be16(0x40), f.Be16(1), f.Be16(0xABCD);
  f.U8(0), f.U8(1), f.Be32(42), f.Be16(0), f.Be16(7), f.Be16(0);
  EXPECT_EQ(f.b.size(), 2392u);
  return f.b;
}

struct Probe {
  int32_t lon, lat;
  uint32_t id;
  uint16_t want;
};
const Probe kGoldenProbes[] = {
    {100, 33000, 0x12345678u, 0x48}, {3200, 38400, 42, 7}, {-100, 33000, 42, 0}, {0, 38401, 42, 0}};
}  // namespace

TEST_F(ExtDataTest, HandWrittenFileAnswersAsTheTablesSay) {
  Put(GoldenFile());
  for (const Probe& p : kGoldenProbes) EXPECT_EQ(Query(p.lon, p.lat, p.id), p.want) << p.lon << " " << p.id;
  EXPECT_EQ(EXTDATA_GetService()->GetReader().OriginX(), -3200);
  EXPECT_EQ(EXTDATA_GetService()->GetReader().OriginY(), 32000);
  EXPECT_EQ(EXTDATA_GetService()->GetReader().ExtentX(), 6400);
}

TEST_F(ExtDataTest, WriterPlacesFieldsWhereTheTablesSay) {
  KWW_ExtSet set = GridSet();
  set.west = -3200;  // 1/256: -100 in 1/8
  std::string bytes, error;
  ASSERT_TRUE(KWW_ExtDataFile(set, &bytes, &error)) << error;
  auto u8 = [&](size_t at) { return static_cast<uint8_t>(bytes.at(at)); };
  auto be16 = [&](size_t at) { return static_cast<uint32_t>(u8(at) << 8 | u8(at + 1)); };
  auto be32 = [&](size_t at) { return be16(at) << 16 | be16(at + 2); };
  auto offset = [](uint32_t a) { return static_cast<size_t>(a >> 8) * 2048 + (a & 63) * 32; };
  size_t ix = offset(be32(2048));
  EXPECT_EQ(ix % 32, 0u);
  EXPECT_EQ(be16(ix + 14) << 8 | u8(ix + 16), 0x800064u);  // west, sign-magnitude in 1/8
  EXPECT_EQ(be16(ix + 17) << 8 | u8(ix + 19), static_cast<uint32_t>(kE / 32));
  uint32_t size1 = be16(ix + 20), size2 = be16(ix + 22);
  EXPECT_GE(2 * size1, 36u);
  EXPECT_GE(2 * size2, 10u);
  ASSERT_EQ(be16(ix + 26), 1u);
  ASSERT_EQ(be16(ix + 28), 2u);
  size_t level = ix + 30;
  EXPECT_EQ(u8(level) >> 2, 0u);
  EXPECT_EQ(u8(level + 24), 1u);  // stage 1: rows - 1, columns - 1
  EXPECT_EQ(u8(level + 25), 1u);
  EXPECT_EQ(u8(level + 26), 3u);
  EXPECT_EQ(u8(level + 27), 3u);
  size_t cells = level + 2 * size1;
  EXPECT_EQ(u8(cells + 1), 0u);
  EXPECT_EQ(be32(cells + 6), 48u);  // 16 entries of 3 words
  EXPECT_EQ(u8(cells + 2 * size2 + 1), 3u);
  // First stage-2 entry, its index block, the first record and its attribute block.
  size_t entries = cells + 4 * size2;
  size_t block = offset(be32(entries));
  EXPECT_EQ(be16(entries + 4), 1u);
  size_t record = offset(be32(block + 4));
  EXPECT_GT(be16(block + 8), 0u);
  EXPECT_EQ(be16(record + 34), 0u);
  size_t attr = record + 2 * be32(record + 42);
  EXPECT_EQ(be32(attr + 12), 0xCC000100u);
  size_t table = attr + 16 + 2 * be16(attr + 16);
  ASSERT_EQ(be16(attr + 18), 1u);
  size_t item = attr + 2 * be16(table + 4);
  EXPECT_EQ(be16(table + 6), 1u);
  EXPECT_EQ(u8(item + 1), 1u);
  EXPECT_EQ(be32(item + 2), 7u);
  EXPECT_EQ(be16(item + 8), CellAttribute(0, 0, 0));
  EXPECT_EQ(be16(item + 10), 0u);
  EXPECT_EQ(be16(record + 46), 20u);  // the header, k and count, one entry, one item with extension
}

TEST_F(ExtDataTest, DamagedFieldsAnswerZero) {
  struct Case {
    const char* what;
    size_t at;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"data address past the file", 2048, {0xFF, 0xFF, 0xFF, 0x3F}},
      {"level records too short for the division pairs", 2080 + 20, {0, 17}},
      {"cell records too short for G", 2080 + 22, {0, 4}},
      {"more cell records than the file holds", 2080 + 28, {0xFF, 0xFF}},
      {"G far past the file", 2110 + 72 + 16, {0xFF, 0xFF, 0xFF, 0xFF}},
      {"zero extent: no cell size", 2080 + 17, {0x80, 0x00, 0x64}},
      {"index entry past the index block", 2146 + 28, {7, 7}},  // stage 3 of 8 x 8 cells
      {"index block of size 0", 2110 + 72 + 20 + 6 + 4, {0, 0}},
      {"sub-index outside the index block", 2240 + 4, {0x00, 0x00, 0x10, 0x00, 0, 0}},
      {"record count pushes the reference out of the record block", 2272 + 34, {0xFF, 0xFF}},
      {"attribute block beyond 2 GiB", 2272 + 46, {0x7F, 0xFF, 0xFF, 0xFF}},
      {"attribute block shorter than its header", 2272 + 50, {0, 4}},
      {"entry table past the block", 2336 + 16, {0xFF, 0xFF}},
      {"items past the block", 2336 + 24, {0xFF, 0xFF}},
      {"extension length past the block", 2336 + 28 + 12, {0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    std::string file = GoldenFile();
    for (size_t k = 0; k < c.bytes.size(); ++k) file[c.at + k] = static_cast<char>(c.bytes[k]);
    Put(file);
    EXTDATA_Init();
    EXPECT_EQ(Query(100, 33000, 0x12345678u), 0) << c.what;
    EXPECT_EQ(Query(3200, 38400, 42), 0) << c.what;
    EXPECT_EQ(Query(-3200, 32000, 42), 0) << c.what;
    EXTDATA_Term();
  }
}

TEST_F(ExtDataTest, FileCutAtEveryByteAnswersZero) {
  const std::string file = GoldenFile();
  for (size_t n = 0; n < file.size(); ++n) {
    Put(file.substr(0, n));
    EXTDATA_Init();
    for (const Probe& p : kGoldenProbes) ASSERT_EQ(Query(p.lon, p.lat, p.id), 0) << "cut at " << n;
    EXTDATA_Term();
  }
}

namespace {
std::vector<std::u16string> gToldFiles;
}  // namespace

// A file whose index does not load, or whose index names a record past the file's end, is told once
// by name with why (its queries answer nothing); a sound file and no file tell nothing.
TEST_F(ExtDataTest, ADamagedFileIsToldOnceByNameWithWhy) {
  std::string sound, error;
  ASSERT_TRUE(KWW_ExtDataFile(GridSet(), &sound, &error)) << error;
  const struct {
    const char* what;
    bool write;
    size_t keep;           // bytes of the sound file kept
    const char16_t* told;  // what the text begins with; null: nothing
  } cases[] = {
      {"sound", true, sound.size(), nullptr},
      {"absent", false, 0, nullptr},
      {"cut inside its index", true, 2100,
       u"\\Storage Card\\kiwi\\EXTDATA.KWI: the index cannot be read (the file has 2100 bytes)"},
      {"cut before its last record", true, sound.size() - 40, u"\\Storage Card\\kiwi\\EXTDATA.KWI: the record at "},
  };
  AL_File_SetDamageListener([](const WCHAR* text) { gToldFiles.push_back(text); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AL_File_ForgetDamageForTest();
    gToldFiles.clear();
    std::remove(device_.HostPath("Storage Card/kiwi/EXTDATA.KWI").c_str());
    if (c.write) Put(sound.substr(0, c.keep));
    for (int twice = 0; twice < 2; ++twice) {
      Query(kW, kS, 7);
      Query(kE, kN, 7);
    }
    EXTDATA_Term();
    if (!c.told) {
      EXPECT_TRUE(gToldFiles.empty());
      continue;
    }
    ASSERT_EQ(gToldFiles.size(), 1u);
    EXPECT_EQ(gToldFiles[0].rfind(c.told, 0), 0u);
  }
  AL_File_SetDamageListener(nullptr);
  AL_File_ForgetDamageForTest();
}
