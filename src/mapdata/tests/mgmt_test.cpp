#include <vector>

#include "kwi_fixture.h"
#include "mapdata/kwi_parcel.h"

class MgmtTest : public KwiTest {};

constexpr int32_t kDeg = 921600;

TEST_F(MgmtTest, LevelTableInReverseRecordOrderAndLevelReaders) {
  KWW_DataSet set = SampleSet();
  set.levels = {set.levels[2], set.levels[2], set.levels[2]};
  set.levels[0].code = 4;
  set.levels[1].code = 2;
  set.levels[2].code = 0;
  set.levels[1].list1 = {11, 12};
  set.levels[1].list3 = {31, 32, 33};
  ASSERT_TRUE(LoadSet(set));
  EXPECT_EQ(KWI_g_levelTable.count, 3);
  EXPECT_EQ(KWI_g_levelTable.entries[0].code, 0);
  EXPECT_EQ(KWI_g_levelTable.entries[1].code, 2);
  EXPECT_EQ(KWI_g_levelTable.entries[2].code, 4);
  KWI_MgmtData m;
  EXPECT_EQ(m.FindLevel(2), 1);
  EXPECT_EQ(m.FindLevel(6), -1);
  EXPECT_EQ(m.GetStatus(), KWI_ST_BAD_ARGUMENT);
  EXPECT_EQ(m.GetGrid2Division(0, 0), 8);
  EXPECT_EQ(m.GetGrid3Division(0, 1), 4);
  EXPECT_EQ(m.GetGrid1Division(0, 2), -1);
  EXPECT_EQ(m.GetStatus(), KWI_ST_BAD_ARGUMENT);
  EXPECT_EQ(m.GetSubColumns(1, 0), 2);
  EXPECT_EQ(m.GetSubRows(4, 0), -1);
  EXPECT_EQ(m.GetSubRows(1, 3), -1);
  KWI_LevelLists lists;
  ASSERT_EQ(m.GetLevelLists(2, &lists), 1);
  EXPECT_EQ(lists.count1, 2);
  EXPECT_EQ(lists.count3, 3);
  EXPECT_EQ(lists.list1[1], 12);
  EXPECT_EQ(lists.list3[2], 33);
  EXPECT_EQ(m.GetLatBound(0), set.north);
  EXPECT_EQ(m.GetLonBound(1), set.east);
}

TEST_F(MgmtTest, LevelCodesAndShortRecords) {
  KWW_DataSet set = SampleSet();
  KWW_Output out = Build(set);
  // Hand-patch record words in the written file: 0xFC00 is level -1, 0x2800 level 10; a record size
  // of 40 bytes has no lists.
  std::string& all = out.files["ALLDATA.KWI"];
  size_t m = out.mgmtOffset;
  uint32_t recordBytes = 2 * ((static_cast<uint8_t>(all[m + 20]) << 8) | static_cast<uint8_t>(all[m + 21]));
  all[m + 30] = static_cast<char>(0xFC);
  all[m + 31] = 0;
  all[m + 30 + recordBytes] = 0x28;
  all[m + 31 + recordBytes] = 0;
  WriteFiles(out);
  KWI_AllDataHeader h;
  ASSERT_EQ(h.Load(kAllDataPath), 1);
  KWI_MgmtData mg;
  ASSERT_EQ(mg.Load(kAllDataPath, out.mgmtSize, m), 1);
  EXPECT_EQ(mg.GetLevelCode(0), -1);
  EXPECT_EQ(mg.GetLevelCode(1), 10);
  EXPECT_EQ(mg.GetLevelCode(4), -1);
  EXPECT_EQ(mg.GetStatus(), KWI_ST_BAD_ARGUMENT);


  // A record size of 40 bytes leaves no room for the lists (a base view on host-order words).
  struct RawMgmt : KWI_MgmtDataBase {
    int Load(const WCHAR*, uint32_t, int64_t) override { return 0; }
  } raw;
  uint16_t words[64] = {};
  words[10] = 20;  // record size in words
  words[13] = 1;   // one level record
  raw.SetData(words);
  raw.SetSize(sizeof words);
  KWI_LevelLists lists;
  EXPECT_EQ(raw.GetLevelLists(0, &lists), 0);
  EXPECT_EQ(raw.GetStatus(), KWI_ST_EMPTY_ENTRY);
}

TEST_F(MgmtTest, RefusedShapesAtLoad) {
  struct Case {
    const char* what;
    KWW_DataSet set;
  };
  KWW_DataSet eleven = SampleSet();
  while (eleven.levels.size() < 10) eleven.levels.push_back(eleven.levels[2]);
  KWW_DataSet zero = OneLevelSet(0, 0, 100, 100, {1, 1}, {1, 1}, {256, 1});  // 100 / 256 = 0
  KWW_DataSet flat = OneLevelSet(0, 1000, 1000, 1000, {1, 1}, {1, 1}, {1, 1});
  for (const Case& c : {Case{"zero cells", zero}, Case{"empty rectangle", flat}}) {
    ResetTables();
    KWW_Output out = Build(c.set);
    WriteFiles(out);
    KWI_MgmtData m;
    EXPECT_EQ(m.Load(kAllDataPath, out.mgmtSize, out.mgmtOffset), 0) << c.what;
    EXPECT_EQ(m.GetStatus(), KWI_ST_EMPTY_ENTRY) << c.what;
    EXPECT_FALSE(m.IsLoaded());
  }
  // Eleven level records: the writer refuses them, so patch the count of a ten-level set.
  ResetTables();
  KWW_Output out = Build(eleven);
  out.files["ALLDATA.KWI"][out.mgmtOffset + 27] = 11;
  WriteFiles(out);
  KWI_MgmtData m;
  EXPECT_EQ(m.Load(kAllDataPath, out.mgmtSize, out.mgmtOffset), 0);
  EXPECT_EQ(m.GetStatus(), KWI_ST_EMPTY_ENTRY);
  EXPECT_EQ(KWI_BuildLevelTable(nullptr, 0, 1, 1), 0);
  EXPECT_FALSE(KWI_g_levelTable.ready);
}

TEST_F(MgmtTest, ElevenWellFormedLevelRecordsAreRefused) {
  // Ten one-cell levels as loaded (host-order words), then an eleventh record, a copy of the tenth,
  // laid in after them: every offset behind the records moves by one record, so the eleven-record
  // data is sound in every other way and only the level table's room can refuse it.
  KWW_DataSet set = OneLevelSet(0, 0, 1024, 1024, {1, 1}, {1, 1}, {1, 1});
  while (set.levels.size() < 10) set.levels.push_back(set.levels[0]);
  KWW_Output out = Build(set);
  WriteFiles(out);
  KWI_MgmtData m;
  ASSERT_EQ(m.Load(kAllDataPath, out.mgmtSize, out.mgmtOffset), 1);
  const uint8_t* ten = m.GetData();
  const uint32_t size = m.GetSize();
  auto word = [](const uint8_t* p, uint32_t at) { return KWI_Host16(p + at); };
  auto put = [](uint8_t* p, uint32_t at, uint32_t v) {
    p[at] = static_cast<uint8_t>(v);
    p[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  const uint32_t record = 2u * word(ten, KWI_MGMT_RECORD_WORDS);
  const uint32_t recordsEnd = KWI_MGMT_HEAD_SIZE + 10 * record;
  std::vector<uint8_t> eleven(ten, ten + recordsEnd);
  eleven.insert(eleven.end(), ten + recordsEnd - record, ten + recordsEnd);
  eleven.insert(eleven.end(), ten + recordsEnd, ten + size);
  for (int k = 0; k < 11; ++k) {
    uint8_t* r = eleven.data() + KWI_MGMT_HEAD_SIZE + k * record;
    uint32_t indexAt = word(r, KWI_LVL_INDEX_TABLE);
    if (k < 10) {
      // Each level's one index entry names its location table by a word offset (high word first).
      uint8_t* e = eleven.data() + 2 * indexAt + record;
      uint32_t table = (static_cast<uint32_t>(word(e, 2)) << 16 | word(e, 4)) + record / 2;
      put(e, 2, table >> 16);
      put(e, 4, table & 0xFFFF);
    }
    // The eleventh shares the tenth's index entry, already moved.
    put(r, KWI_LVL_INDEX_TABLE, indexAt + record / 2);
  }
  // Counted as ten records, the moved data is accepted, so the refusal below is the count's alone.
  put(eleven.data(), KWI_MGMT_LEVEL_COUNT, 10);
  EXPECT_EQ(KWI_CheckMgmtData(eleven.data(), static_cast<uint32_t>(eleven.size())), KWI_ST_OK);
  put(eleven.data(), KWI_MGMT_LEVEL_COUNT, 11);
  EXPECT_EQ(KWI_CheckMgmtData(eleven.data(), static_cast<uint32_t>(eleven.size())), KWI_ST_EMPTY_ENTRY);
  EXPECT_EQ(KWI_BuildLevelTable(eleven.data(), static_cast<uint32_t>(eleven.size()), 1, 1), 0);
  EXPECT_FALSE(KWI_g_levelTable.ready);
}

TEST_F(MgmtTest, CellIndexesEdgesAndEveryCell) {
  ASSERT_TRUE(LoadSet(SampleSet()));
  KWI_MgmtData m;
  const KWW_DataSet set = SampleSet();
  int32_t c[3];
  EXPECT_EQ(m.GetCellIndexes(-4, set.west, set.south, c), 1);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 0);
  EXPECT_EQ(m.GetCellIndexes(-4, set.east - 1, set.north - 1, c), 1);
  EXPECT_EQ(c[0], 3);
  EXPECT_EQ(c[1], 15);
  EXPECT_EQ(c[2], 64 * 32 - 1);
  EXPECT_EQ(m.GetCellIndexes(-4, set.east, set.south, c), 0);
  EXPECT_EQ(m.GetStatus(), KWI_ST_OUTSIDE);
  EXPECT_EQ(m.GetCellIndexes(-4, set.west, set.north, c), 0);
  EXPECT_EQ(m.GetCellIndexes(6, set.west, set.south, c), 0);
  EXPECT_EQ(m.GetStatus(), KWI_ST_BAD_ARGUMENT);
  EXPECT_EQ(m.ContainsPoint(set.west, 82944001), 0);
  EXPECT_EQ(m.GetStatus(), KWI_ST_BAD_ARGUMENT);
  // A point in the middle of every cell of every grid of level 0 names that cell.
  for (int row = 0; row < 8 * 4; ++row) {
    for (int col = 0; col < 8 * 4; ++col) {
      int32_t lon = set.west + col * 28800 + 14400, lat = set.south + row * 19200 + 9600;
      ASSERT_EQ(m.GetCellIndexes(0, lon, lat, c), 1);
      EXPECT_EQ(c[0], 0);
      EXPECT_EQ(c[1], (row / 4) * 8 + col / 4);
      EXPECT_EQ(c[2], (row % 4) * 4 + col % 4);
    }
  }
}

TEST_F(MgmtTest, RectangleAcrossLongitude180) {
  // 170 degrees east to 170 degrees west, 30 to 40 degrees north.
  KWW_DataSet set = OneLevelSet(170 * kDeg, 30 * kDeg, -170 * kDeg, 40 * kDeg, {4, 2}, {1, 1}, {1, 1});
  ASSERT_TRUE(LoadSet(set));
  KWI_MgmtData m;
  EXPECT_EQ(m.ContainsPoint(-179 * kDeg, 35 * kDeg), 1);
  EXPECT_EQ(m.ContainsPoint(169 * kDeg, 35 * kDeg), 0);
  EXPECT_EQ(m.ContainsPoint(180 * kDeg, 35 * kDeg), 0);
  EXPECT_EQ(m.GetStatus(), KWI_ST_BAD_ARGUMENT);
  EXPECT_EQ(KWI_g_levelTable.entries[0].wd1, 20 * kDeg / 4);
  int32_t c[3];
  ASSERT_EQ(m.GetCellIndexes(0, -175 * kDeg, 31 * kDeg, c), 1);
  EXPECT_EQ(c[0], 3);  // the fourth column: 175 to 180 degrees west
  EXPECT_EQ(KWI_InDataRect(-175 * kDeg, 35 * kDeg), 1);
  EXPECT_EQ(KWI_InDataRect(0, 35 * kDeg), 0);
}

TEST_F(MgmtTest, CellIndexesClampedWhenExtentIsNoMultiple) {
  // 1,000 units across 3 columns: cells of 333, and the last unit would name column 3.
  ASSERT_TRUE(LoadSet(OneLevelSet(0, 0, 1024, 1024, {3, 3}, {1, 1}, {1, 1})));
  KWI_MgmtData m;
  int32_t c[3];
  ASSERT_EQ(m.GetCellIndexes(0, 1023, 1023, c), 1);
  EXPECT_EQ(c[0], 8);
  EXPECT_EQ(c[1], 0);
  EXPECT_EQ(c[2], 0);
}

TEST_F(MgmtTest, BlockLocationsInFileAndInSeparateFiles) {
  KWW_Output out = Build(SampleSet());
  WriteFiles(out);
  ASSERT_TRUE(LoadFromDevice());
  KWI_MgmtData m;
  int checked = 0;
  for (const KWW_Placed& p : out.blocks) {
    KWI_BlockLocation loc;
    ASSERT_EQ(m.GetBlockLocation(p.level, p.cell1, p.cell2, &loc), 1) << p.level << " " << p.cell2;
    EXPECT_EQ(loc.offset, p.offset);
    EXPECT_EQ(loc.size, p.size);
    std::u16string expected = u"\\Storage Card\\kiwi\\" + std::u16string(p.file.begin(), p.file.end());
    EXPECT_EQ(std::u16string(loc.path), expected);
    WCHAR path[100];
    ASSERT_EQ(m.GetBlockFilePath(p.level, p.cell1, p.cell2, path, 200), 1);
    EXPECT_EQ(std::u16string(path), expected);
    // The block at that place is the one of this cell.
    std::string block = out.files[p.file].substr(p.offset, 8);
    KWW_Level level;
    level.code = p.level;
    EXPECT_EQ(block, KWW_KeyBlock(level, p.cell1, p.cell2));
    ++checked;
  }
  EXPECT_EQ(checked, 64 + 64 + 64 + 1);
  KWI_BlockLocation loc;
  EXPECT_EQ(m.GetBlockLocation(0, 0, 64, &loc), 0);
  EXPECT_EQ(m.GetStatus(), KWI_ST_BAD_ARGUMENT);
  EXPECT_EQ(m.GetBlockLocation(-4, 4, 0, &loc), 0);
  EXPECT_EQ(m.GetBlockLocation(6, 0, 0, &loc), 0);
}

TEST_F(MgmtTest, EmptyIndexEntriesAndMissingSeparateFile) {
  KWW_DataSet set = SampleSet();
  set.hasData = [](const KWW_Level& l, int cell1) { return !(l.code == -4 && cell1 == 2); };
  KWW_Output out = Build(set);
  out.files.erase("LEVELM2.KWI");
  WriteFiles(out);
  ASSERT_TRUE(LoadFromDevice());
  KWI_MgmtData m;
  KWI_BlockLocation loc;
  EXPECT_EQ(m.GetBlockLocation(-4, 2, 0, &loc), 0);
  EXPECT_EQ(m.GetStatus(), KWI_ST_EMPTY_ENTRY);
  EXPECT_EQ(m.GetBlockLocation(-4, 3, 5, &loc), 1);
  EXPECT_EQ(m.GetBlockLocation(-2, 0, 0, &loc), 0);
  EXPECT_EQ(m.GetStatus(), KWI_ST_NO_FILE);
  WCHAR path[100];
  EXPECT_EQ(m.GetBlockFilePath(-2, 0, 0, path, 200), 1);  // nothing is read for the path
  EXPECT_EQ(std::u16string(path), u"\\Storage Card\\kiwi\\LEVELM2.KWI");
  EXPECT_EQ(m.GetBlockFilePath(-2, 0, 0, path, 20), 1);
  EXPECT_EQ(std::u16string(path), u"\\Storage ");
}

TEST_F(MgmtTest, SeparateNamesMustBePlainFileNames) {
  for (const char* name : {"..", "..\\ALLDATA.KWI", "SUB/LEVEL.KWI", "C:LEVEL.KWI"}) {
    ResetTables();
    KWW_DataSet set = SampleSet();
    set.levels[1].separateFile = name;
    ASSERT_TRUE(LoadSet(set));
    KWI_MgmtData m;
    KWI_BlockLocation loc;
    EXPECT_EQ(m.GetBlockLocation(-2, 0, 0, &loc), 0) << name;
    EXPECT_EQ(m.GetStatus(), KWI_ST_EMPTY_ENTRY) << name;
  }
}

namespace {
// The readers' own word access, over a block of a known size.
class WordProbe : public KWI_MgmtDataBase {
 public:
  int Load(const WCHAR*, uint32_t, int64_t) override { return 0; }
  bool At(uint64_t at, uint16_t* v) const { return Word(at, v); }
  bool PairAt(uint64_t at, uint32_t* v) const { return Dword(at, v); }
};
}  // namespace

TEST(MgmtWordAccess, OffsetsThatWrapOrLeaveTheDataAreRefused) {
  uint8_t block[8] = {1, 0, 2, 0, 3, 0, 4, 0};
  WordProbe probe;
  probe.SetData(block);
  probe.SetSize(sizeof block);
  uint16_t w = 0;
  uint32_t d = 0;
  EXPECT_TRUE(probe.At(6, &w));
  EXPECT_EQ(w, 4);
  EXPECT_FALSE(probe.At(7, &w));
  // An offset computed from a stored -1 wraps to just below 2^64; "at + 2" would wrap back inside.
  EXPECT_FALSE(probe.At(UINT64_MAX, &w));
  EXPECT_FALSE(probe.At(UINT64_MAX - 1, &w));
  EXPECT_TRUE(probe.PairAt(4, &d));
  EXPECT_EQ(d, 0x00030004u);
  EXPECT_FALSE(probe.PairAt(UINT64_MAX - 3, &d));
}
