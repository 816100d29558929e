// The file tables (FACIL.TBL, ROAD.TBL, HWYID.TBL) and the start-up job's handling of them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "kwi_fixture.h"
#include "mapdata/kwi_startup.h"
#include "mapdata/kwi_tables.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "platform/file_access.h"
#include "wincompat/wstring.h"

namespace {
// Loaded table state is shared by all objects of a table class: a test can load through one object
// and read through another. That is why the state is reset both before and after each test, so no
// test finds a table that an earlier one loaded.
class TableTest : public KwiTest {
 protected:
  void SetUp() override {
    KwiTest::SetUp();
    KWI_ResetStartupTables();
  }
  void TearDown() override {
    KWI_ResetStartupTables();
    KWI_DataInit::Destroy();
    KwiTest::TearDown();
  }
  // Writes into the map root folder, where the facility and road tables are looked for. HWYID.TBL
  // is loaded from 00/MAP instead, so tests that want it found call device_.Write themselves.
  void Put(const std::string& name, const std::string& bytes) { device_.Write("Storage Card/kiwi/" + name, bytes); }
};

// The device's spelling of the same files that Put writes.
const char16_t* kFacil = u"\\Storage Card\\kiwi\\FACIL.TBL";
const char16_t* kRoad = u"\\Storage Card\\kiwi\\ROAD.TBL";
}  // namespace

TEST_F(TableTest, FacilityKeysIgnoreBit15AndCapacityOneGivesEmptyText) {
  // The keys are handed over out of order on purpose; each entry must still be found by its key.
  Put("FACIL.TBL", KWW_FacilityTable({{5, "Hakone"}, {2, "Atami"}, {9, "Odawara"}}));
  KWI_FacilityFront front;
  ASSERT_TRUE(front.Load(kFacil));
  WCHAR text[16];
  KWI_TableData t;
  // 0x8005 without bit 15 is 5, so this read and the next must give the same entry.
  ASSERT_TRUE(t.Read(0x8005, text, 16));
  EXPECT_EQ(std::u16string(text), u"Hakone");
  ASSERT_TRUE(t.Read(0x0005, text, 16));
  EXPECT_EQ(std::u16string(text), u"Hakone");
  // The capacity includes the terminator: 4 leaves room for three characters, and the longer name
  // is cut without an error.
  ASSERT_TRUE(t.Read(9, text, 4));
  EXPECT_EQ(std::u16string(text), u"Oda");
  ASSERT_TRUE(t.Read(2, text, 1));
  EXPECT_EQ(text[0], 0);
  EXPECT_EQ(t.GetStatus(), 0u);
  // Key 3 falls between the existing keys 2 and 5, so the search must end without settling on a
  // neighbour.
  EXPECT_FALSE(t.Read(3, text, 16));
  EXPECT_EQ(t.GetStatus(), KWI_ST_BAD_ARGUMENT);
  // The block's last 4 bytes hold the loaded size.
  uint32_t stored;
  // KWI_FacilityBlockSize() leaves out the size word, so it is also that word's offset: 51196 in a
  // block of 51200 bytes.
  std::memcpy(&stored, static_cast<uint8_t*>(KWI_FacilityBlockAddr()) + KWI_FacilityBlockSize(), 4);
  EXPECT_EQ(stored, t.GetSize());
  EXPECT_EQ(KWI_FacilityBlockSize() + 4, 51200u);
}

TEST_F(TableTest, EmptyFacilityTableFindsNothing) {
  Put("FACIL.TBL", KWW_FacilityTable({}));
  ASSERT_TRUE(KWI_FacilityFront().Load(kFacil));
  WCHAR text[8];
  KWI_TableData t;
  // An empty table counts as loaded, so the answer is a bad argument and not KWI_ST_FILE, which a
  // read without a loaded table reports.
  EXPECT_FALSE(t.Read(0, text, 8));
  EXPECT_EQ(t.GetStatus(), KWI_ST_BAD_ARGUMENT);
}

TEST_F(TableTest, RoadNamesByIdWithBitsAbove14Ignored) {
  Put("ROAD.TBL", KWW_RoadTable({"Route 1", "Bayshore"}));
  KWI_RoadTable front;
  ASSERT_TRUE(front.Load(kRoad));
  WCHAR text[32];
  KWI_RoadTableData t;
  // Ids count from 1 in list order. 0x4001 and 0xC002 keep only their low 14 bits and become 1 and
  // 2.
  ASSERT_TRUE(t.Read(0x4001, text, 32));
  EXPECT_EQ(std::u16string(text), u"Route 1");
  ASSERT_TRUE(t.Read(0xC002, text, 32));
  EXPECT_EQ(std::u16string(text), u"Bayshore");
  ASSERT_TRUE(t.Read(1, text, 1));
  EXPECT_EQ(text[0], 0);
  // The misses are the id below the first, the one just past the last of two names, and the
  // largest id 14 bits can hold.
  for (uint32_t id : {0u, 3u, 0x3FFFu}) {
    EXPECT_FALSE(t.Read(id, text, 32)) << id;
    EXPECT_EQ(t.GetStatus(), KWI_ST_BAD_ARGUMENT);
  }
}

TEST_F(TableTest, HighwayIdsLookupAndEmptyTable) {
  KWI_HwyIdTable front;
  // 0xFFFFFFF0 would sort before 3 if keys were compared as signed numbers, so this entry checks
  // that they are treated as unsigned.
  device_.Write("00/MAP/HWYID.TBL", KWW_HwyIdTable({{7, 70}, {0xFFFFFFF0u, 1}, {3, 30}}));
  ASSERT_TRUE(front.Load(KWI_HWYID_PATH));
  uint32_t v = 0;
  KWI_HwyIdTableData t;
  ASSERT_TRUE(t.Lookup(0xFFFFFFF0u, &v));
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(t.GetStatus(), 0u);
  ASSERT_TRUE(t.Lookup(3, &v));
  EXPECT_EQ(v, 30u);
  EXPECT_FALSE(t.Lookup(5, &v));
  // A missing highway id reports an empty entry, where the facility and road tables report a bad
  // argument.
  EXPECT_EQ(t.GetStatus(), KWI_ST_EMPTY_ENTRY);
  // Drops the loaded table first, so that the lookup below is answered from the empty file and not
  // from the three entries above.
  KWI_HwyIdTableData::ResetLoaded();
  device_.Write("00/MAP/HWYID.TBL", KWW_HwyIdTable({}));
  ASSERT_TRUE(KWI_HwyIdTable().Load(KWI_HWYID_PATH));
  EXPECT_FALSE(t.Lookup(0, &v));
  EXPECT_EQ(t.GetStatus(), KWI_ST_EMPTY_ENTRY);
}

TEST_F(TableTest, CapacityCountsAndRepeatedLoads) {
  // Exactly the capacity loads, one byte more does not.
  std::string road = KWW_RoadTable({"A"});
  // Zero bytes pad the valid table up to the block size; the bytes after its last name do not
  // disturb the load.
  road.resize(KWI_RoadBlockSize(), '\0');
  Put("ROAD.TBL", road);
  KWI_RoadTableData t;
  ASSERT_TRUE(t.Load(kRoad)) << std::hex << t.GetStatus();
  KWI_RoadTableData::ResetLoaded();
  road.push_back('\0');
  Put("ROAD.TBL", road);
  EXPECT_FALSE(t.Load(kRoad));
  EXPECT_EQ(t.GetStatus(), KWI_ST_NO_MEMORY);
  // The refused load leaves no table behind, so a read reports a file error.
  WCHAR text[4];
  EXPECT_FALSE(t.Read(1, text, 4));
  EXPECT_EQ(t.GetStatus(), KWI_ST_FILE);
  // Counts that run past the loaded bytes are refused before anything is swapped.
  Put("ROAD.TBL", std::string("\x7F\xFF\x00\x00", 4));
  EXPECT_FALSE(t.Load(kRoad));
  EXPECT_EQ(t.GetStatus(), KWI_ST_EMPTY_ENTRY);
  // The explicit length is needed because the bytes contain zeros; built from the literal alone,
  // the string would end at the first one.
  Put("FACIL.TBL", std::string("\x00\x02\x00\x01\x00\x00", 6));
  KWI_TableData f;
  EXPECT_FALSE(f.Load(kFacil));
  EXPECT_EQ(f.GetStatus(), KWI_ST_EMPTY_ENTRY);
  device_.Write("00/MAP/HWYID.TBL", std::string("\x20\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x02", 12));
  KWI_HwyIdTableData h;
  EXPECT_FALSE(h.Load(KWI_HWYID_PATH));
  EXPECT_EQ(h.GetStatus(), KWI_ST_EMPTY_ENTRY);
  // A second load after a successful one reads nothing.
  Put("ROAD.TBL", KWW_RoadTable({"B"}));
  ASSERT_TRUE(t.Load(kRoad));
  // The counters are cleared after the first load, so they cover only the second. That one goes
  // through another object, which shows that the loaded state is not kept per object.
  Host_ResetFileStats();
  EXPECT_TRUE(KWI_RoadTable().Load(kRoad));
  EXPECT_EQ(Host_GetFileStats().reads, 0u);
}

TEST_F(TableTest, StartUpJobWithoutAllDataStillLoadsTablesAndHwyIdOnlyAtItsPath) {
  Put("FACIL.TBL", KWW_FacilityTable({{1, "X"}}));
  Put("ROAD.TBL", KWW_RoadTable({"Y"}));
  Put("HWYID.TBL", KWW_HwyIdTable({{1, 2}}));  // under the map root: not used
  KWI_DataInit::Instance()->LoadAllData();
  EXPECT_FALSE(KWI_AllDataHeader().IsLoaded());
  EXPECT_TRUE(KWI_TableData().IsLoaded());
  EXPECT_TRUE(KWI_RoadTableData().IsLoaded());
  EXPECT_FALSE(KWI_HwyIdTableData().IsLoaded());
  device_.Write("00/MAP/HWYID.TBL", KWW_HwyIdTable({{1, 2}}));
  // A table that was absent in an earlier pass is not given up: once the file is at its path, the
  // next run loads it.
  KWI_DataInit::Instance()->Run();
  EXPECT_TRUE(KWI_HwyIdTableData().IsLoaded());
}

// The listener lambda captures nothing, so it hands its texts to the test through this global,
// which each case clears.
std::vector<std::u16string> gToldDamage;

// A map data set cut short or emptied on the card is told once at start, naming the file and the
// part that is not there; a sound set and a set the card lacks tell nothing.
TEST_F(TableTest, AStartUpOverADamagedDataSetTellsTheFileOnce) {
  const KWW_Output out = Build(SampleSet());
  ASSERT_TRUE(out.files.count("ALLDATA.KWI"));
  const std::string all = out.files.at("ALLDATA.KWI");
  // Only the start of the message is compared with told, so the cut case does not fix which
  // directory entry is named.
  const struct {
    const char* what;
    bool write;
    std::string bytes;
    const char16_t* told;  // null: nothing
  } cases[] = {
      {"sound", true, all, nullptr},
      {"absent", false, "", nullptr},
      {"0 bytes", true, "",
       u"\\Storage Card\\kiwi\\ALLDATA.KWI: the header (4096 bytes) cannot be read (the file has 0 bytes)"},
      {"cut just after its header", true, all.substr(0, 4096 + 16),
       u"\\Storage Card\\kiwi\\ALLDATA.KWI: the part of directory entry "},
  };
  KWI_SetDamageListener([](const WCHAR* text) { gToldDamage.push_back(text); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both the loaded tables and the memory of what was already told must go, or a case would
    // depend on the one before it.
    ResetTables();
    KWI_ForgetDamageForTest();
    gToldDamage.clear();
    // The whole set is written again for each case and then only ALLDATA.KWI is replaced or
    // removed, so the other files are as built.
    WriteFiles(out);
    if (c.write) Put("ALLDATA.KWI", c.bytes);
    else std::remove(device_.HostPath("Storage Card/kiwi/ALLDATA.KWI").c_str());
    KWI_DataInit::Instance()->LoadAllData();
    KWI_DataInit::Instance()->LoadAllData();  // told once, however often the data starts
    if (!c.told) {
      EXPECT_TRUE(gToldDamage.empty());
      continue;
    }
    ASSERT_EQ(gToldDamage.size(), 1u);
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(gToldDamage[0].rfind(c.told, 0), 0u);
  }
  KWI_SetDamageListener(nullptr);
  KWI_ForgetDamageForTest();
}

std::vector<std::u16string> gToldFiles;

// A table file that is there but does not load is told once by name with why (its readers then
// answer nothing, as without the file); a sound table and a table the card lacks tell nothing.
TEST_F(TableTest, ATableThatDoesNotLoadIsToldOnceByName) {
  // One byte over the block size, the smallest file that is refused for its length.
  std::string tooBig = KWW_RoadTable({"A"});
  tooBig.resize(KWI_RoadBlockSize() + 1, '\0');
  const struct {
    const char* what;
    const char* file;  // under the device root; null: none written
    std::string bytes;
    const char16_t* told;  // null: nothing
  } cases[] = {
      {"sound", "Storage Card/kiwi/FACIL.TBL", KWW_FacilityTable({{1, "X"}}), nullptr},
      {"absent", nullptr, "", nullptr},
      {"facility count past its bytes", "Storage Card/kiwi/FACIL.TBL", std::string("\x00\x02\x00\x01\x00\x00", 6),
       u"\\Storage Card\\kiwi\\FACIL.TBL: its entry count or an entry does not fit the file's 6 bytes"},
      {"road names larger than their block", "Storage Card/kiwi/ROAD.TBL", tooBig,
       u"\\Storage Card\\kiwi\\ROAD.TBL: the file's "},
      {"highway ids of 0 bytes", "00/MAP/HWYID.TBL", "",
       u"\\00\\MAP\\HWYID.TBL: its entry count or an entry does not fit the file's 0 bytes"},
      {"highway id count past its bytes", "00/MAP/HWYID.TBL",
       std::string("\x20\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x02", 12),
       u"\\00\\MAP\\HWYID.TBL: its entry count or an entry does not fit the file's 12 bytes"},
  };
  // This listener belongs to the file access layer and is separate from the map data listener used
  // in the test above.
  AL_File_SetDamageListener([](const WCHAR* text) { gToldFiles.push_back(text); });
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KWI_ResetStartupTables();
    AL_File_ForgetDamageForTest();
    gToldFiles.clear();
    // All three files are removed first, so at most one table exists in a case and a single
    // message can only be about that one.
    for (const char* name : {"Storage Card/kiwi/FACIL.TBL", "Storage Card/kiwi/ROAD.TBL", "00/MAP/HWYID.TBL"})
      std::remove(device_.HostPath(name).c_str());
    if (c.file) device_.Write(c.file, c.bytes);
    KWI_DataInit::Instance()->Run();
    KWI_DataInit::Instance()->Run();  // told once, however often the tables are asked for
    if (!c.told) {
      EXPECT_TRUE(gToldFiles.empty());
      continue;
    }
    ASSERT_EQ(gToldFiles.size(), 1u);
    EXPECT_EQ(gToldFiles[0].rfind(c.told, 0), 0u) << WStr_ToUtf8(gToldFiles[0]);
  }
  AL_File_SetDamageListener(nullptr);
  AL_File_ForgetDamageForTest();
}
