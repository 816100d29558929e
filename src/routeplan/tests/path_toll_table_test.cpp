#include <cstring>
#include <string>
#include <vector>

#include "platform/file_access.h"
#include "platform/testing/told_damage.h"
#include "routeplan/tests/toll_fixture.h"
#include "wincompat/wstring.h"

namespace {
// What the toll reader tells of damaged files while a told-damage guard lives.
std::vector<std::u16string>& gTold = AL_ToldDamage::Texts();

// The lookup table:
//   group 1, fees 100 + 100e + 10x:  gate 100 @0, 101 @1, 102 @2, 103 @3
//   group 2, fees 1000 + 100e + 10x: gate 200 @0 (flat fee 500, flag B), 201 @1 (flag A),
//                                    202 @2 (its list: 100, 201)
//   damaged entries: 300 and 302 name group 9 of 2; 301 stands at position 7 of group 1's four
KWW_TollTable LookupTable(uint16_t matrixBlock = 0, uint32_t headPadding = 0) {
  KWW_TollTable t;
  t.gates = {TollTestGate(100, 1, 0),        TollTestGate(101, 1, 1),
             TollTestGate(102, 1, 2),        TollTestGate(103, 1, 3),
             TollTestGate(200, 2, 0, 500, true), TollTestGate(201, 2, 1, 0, false, true),
             TollTestGate(202, 2, 2, 0, false, false, 0), TollTestGate(300, 9, 0),
             TollTestGate(301, 1, 7),        TollTestGate(302, 9, 1)};
  t.lists = {{100, 201}};
  t.groups = {TollTestGroup(4, 100), TollTestGroup(3, 1000)};
  t.tableA = {{1, 2}, {3, 4}};
  t.tableB = {{5, 6}};
  t.matrixBlock = matrixBlock;
  t.headPadding = headPadding;
  return t;
}

struct FeeCase {
  const char* what;
  uint16_t entry;
  uint16_t exit;
  uint8_t flagBIn;
  int16_t fee;
  uint8_t flagB;
  uint8_t flagA;
};

const FeeCase kFeeCases[] = {
    {"first row, second gate", 100, 101, 0, 100 + 0 + 10, 0, 0},
    {"position 2 to 1 leaves the gate itself out", 102, 101, 0, 100 + 200 + 10, 0, 0},
    {"position 1 to 2 steps back over it", 101, 102, 0, 100 + 100 + 20, 0, 0},
    {"last row, first gate", 103, 100, 0, 100 + 300 + 0, 0, 0},
    {"entry number with bit 15 found without it", 103 | 0x8000, 100, 0, 400, 0, 0},
    {"exit number with bit 15 found without it", 100, 103 | 0x8000, 0, 130, 0, 0},
    {"flat fee of a flag-B gate", 200, 0, 0, 500, 1, 0},
    {"exit flag A", 200, 201, 0, 1000 + 0 + 10, 0, 1},
    {"entry flag A, exit flag B", 201, 200, 0, 1000 + 100 + 0, 1, 1},
    {"flag B is never cleared", 100, 101, 1, 110, 1, 0},
    {"same gate", 100, 100, 0, TOLL_FEE_SAME_GATE, 0, 0},
    {"unknown entry", 999, 100, 0, TOLL_FEE_UNKNOWN_GATE, 0, 0},
    {"unknown exit", 100, 999, 0, TOLL_FEE_UNKNOWN_GATE, 0, 0},
    {"gates of two groups", 100, 200, 0, TOLL_FEE_OTHER_GROUP, 0, 0},
    {"group number beyond the group records", 300, 302, 0, TOLL_FEE_UNKNOWN_GATE, 0, 0},
    {"position beyond the group", 301, 100, 0, TOLL_FEE_UNKNOWN_GATE, 0, 0},
};

class TollTable : public TollTest, public ::testing::WithParamInterface<std::pair<uint16_t, uint32_t>> {};

TEST_P(TollTable, FeesOfJourneys) {
  ASSERT_TRUE(Load(LookupTable(GetParam().first, GetParam().second)));
  for (const FeeCase& c : kFeeCases) {
    uint8_t flagB = c.flagBIn, flagA = 0;
    EXPECT_EQ(TollTableDataManagerBase::GetFee(&table_, c.entry, c.exit, &flagB, &flagA), c.fee) << c.what;
    EXPECT_EQ(flagB, c.flagB) << c.what;
    EXPECT_EQ(flagA, c.flagA) << c.what;
  }
}

// Matrices directly behind a head of a few hundred bytes (a file far shorter than the 14,336 bytes
// the loader asks for), in the second 64 KB block, and behind a head longer than what is read.
INSTANTIATE_TEST_SUITE_P(Layouts, TollTable,
                         ::testing::Values(std::make_pair(uint16_t{0}, 0u), std::make_pair(uint16_t{1}, 0u),
                                           std::make_pair(uint16_t{0}, 15000u)));

TEST(TollFeeOffset, AddressesTheMatrixByBlockOffsetAndPositions) {
  EXPECT_EQ(TollTableDataManagerBase::FeeOffset(1, 100, 4, 2, 1), 65650u);
  EXPECT_EQ(TollTableDataManagerBase::FeeOffset(1, 100, 4, 1, 2), 65644u);
}

TEST_F(TollTest, ShortFileAndLongHeadBothLoad) {
  AL_ToldDamage told;
  std::string small = Bytes(LookupTable());
  ASSERT_LT(small.size(), TOLL_HEAD_SIZE);
  ASSERT_TRUE(Load(LookupTable()));
  EXPECT_EQ(table_.GetState()->headSize, small.size());
  control_->UnloadTable(&table_);
  ASSERT_TRUE(Load(LookupTable(0, 15000)));
  EXPECT_EQ(table_.GetState()->headSize, TOLL_HEAD_SIZE);
  EXPECT_EQ(gTold, std::vector<std::u16string>{}) << "whole heads are no damage";
}

TEST_F(TollTest, GateKnownAndListed) {
  ASSERT_TRUE(Load(LookupTable()));
  const CTollControlBlock::State* s = table_.GetState();
  EXPECT_EQ(TollTableDataManagerBase::IsGateKnown(s, 202), 1);
  EXPECT_EQ(TollTableDataManagerBase::IsGateKnown(s, 202 | 0x8000), 1);
  EXPECT_EQ(TollTableDataManagerBase::IsGateKnown(s, 203), 0);
  EXPECT_EQ(TollTableDataManagerBase::IsGateListed(s, 202, 100), 1);
  EXPECT_EQ(TollTableDataManagerBase::IsGateListed(s, 202, 201), 1);
  EXPECT_EQ(TollTableDataManagerBase::IsGateListed(s, 202, 101), 0);
  EXPECT_EQ(TollTableDataManagerBase::IsGateListed(s, 202, 202), 0);
  EXPECT_EQ(TollTableDataManagerBase::IsGateListed(s, 202 | 0x8000, 100), 0);  // no second try
  control_->UnloadTable(&table_);
  EXPECT_EQ(TollTableDataManagerBase::IsGateKnown(s, 202), 0);
  uint8_t b = 0, a = 0;
  EXPECT_EQ(TollTableDataManagerBase::GetFee(&table_, 100, 101, &b, &a), TOLL_FEE_NOT_LOADED);
}

TEST_F(TollTest, FeeBeyondTheFileGivesSeekAndReadCodes) {
  std::string bytes = Bytes(LookupTable());
  // Group 1's record points its matrix past the end (block 5), group 2's to the file's last byte.
  size_t groups = (static_cast<uint8_t>(bytes[10]) << 8) | static_cast<uint8_t>(bytes[11]);
  bytes[groups + 2] = 0;
  bytes[groups + 3] = 5;
  size_t last = bytes.size() - 1;
  bytes[groups + 6 + 2] = 0;
  bytes[groups + 6 + 3] = 0;
  bytes[groups + 6 + 4] = static_cast<char>(last >> 8);
  bytes[groups + 6 + 5] = static_cast<char>(last);
  WriteToll(bytes);
  AL_ToldDamage told;
  ASSERT_EQ(control_->LoadTable(&table_), 1);
  uint8_t b = 0, a = 0;
  EXPECT_EQ(TollTableDataManagerBase::GetFee(&table_, 100, 101, &b, &a), TOLL_FEE_SEEK_FAILED);
  EXPECT_EQ(TollTableDataManagerBase::GetFee(&table_, 100, 101, &b, &a), TOLL_FEE_SEEK_FAILED);
  // Each told by name, with where and the file's size; a file once per run.
  const std::u16string size = WStr_FromUtf8(std::to_string(bytes.size()));
  ASSERT_EQ(gTold.size(), 1u);
  EXPECT_EQ(gTold[0].rfind(u"\\Storage Card\\kiwi\\TOLL.TBL: the place sought at ", 0), 0u);
  EXPECT_NE(gTold[0].find(u" lies beyond the file's end (the file has " + size + u" bytes)"), std::u16string::npos);
  AL_File_ForgetDamageForTest();
  EXPECT_EQ(TollTableDataManagerBase::GetFee(&table_, 200, 201, &b, &a), TOLL_FEE_READ_FAILED);
  ASSERT_EQ(gTold.size(), 2u);
  EXPECT_EQ(gTold[1], u"\\Storage Card\\kiwi\\TOLL.TBL: a read at " + WStr_FromUtf8(std::to_string(last)) +
                          u" (2 bytes) lies beyond the file's end (the file has " + size + u" bytes)");
  // An answer from the head alone reads nothing and tells nothing.
  EXPECT_EQ(TollTableDataManagerBase::GetFee(&table_, 100, 100, &b, &a), TOLL_FEE_SAME_GATE);
  EXPECT_EQ(gTold.size(), 2u);
}

TEST_F(TollTest, HeadWhoseCountsPassTheFileLoadsAndStaysInside) {
  // Header words: 50 gates at 20, 9 lists at 36, 3 groups at 60, 400 table A entries at 60.
  std::string bytes("\x00\x32\x00\x14\x00\x09\x00\x24\x00\x03\x00\x3C\x01\x90\x00\x3C\x00\x00\x00\x00", 20);
  bytes += std::string("\x00\x64\x00\x01\x00\x00\x00\x00", 8);  // gate 100, group 1, position 0
  bytes += std::string("\x00\x65\x00\x01\x00\x01\x00\x00", 8);  // gate 101, group 1, position 1
  bytes += std::string("\x7F\xFF\x00\x00", 4);                  // a list of 32,767 numbers, cut
  WriteToll(bytes);
  AL_ToldDamage told;
  ASSERT_EQ(control_->LoadTable(&table_), 1);
  // The file is damaged and told, once, at its first cut part.
  EXPECT_EQ(gTold, std::vector<std::u16string>{u"\\Storage Card\\kiwi\\TOLL.TBL: the gate table at 20 (400 bytes) lies "
                                               u"beyond the file's end (the file has 40 bytes)"});
  control_->UnloadTable(&table_);
  ASSERT_EQ(control_->LoadTable(&table_), 1);
  EXPECT_EQ(gTold.size(), 1u);
  const CTollControlBlock::State* s = table_.GetState();
  EXPECT_EQ(TollTableDataManagerBase::IsGateKnown(s, 101), 1);
  EXPECT_EQ(TollTableDataManagerBase::IsGateKnown(s, 102), 0);
  uint8_t b = 0, a = 0;
  EXPECT_EQ(TollTableDataManagerBase::GetFee(&table_, 100, 101, &b, &a), TOLL_FEE_UNKNOWN_GATE);
  // A file longer than the head's 14,336 bytes whose gate table the head places past them.
  control_->UnloadTable(&table_);
  AL_File_ForgetDamageForTest();
  gTold.clear();
  std::string longer("\x07\xD0\x00\x14", 4);  // 2,000 gates at 20
  longer.resize(20000, '\0');
  std::memcpy(&longer[20], "\x00\x64\x00\x01\x00\x00\x00\x00", 8);
  WriteToll(longer);
  ASSERT_EQ(control_->LoadTable(&table_), 1);
  EXPECT_EQ(gTold, std::vector<std::u16string>{u"\\Storage Card\\kiwi\\TOLL.TBL: the gate table at 20 (16000 bytes) lies "
                                               u"beyond the head's 14336 bytes"});
}

TEST_F(TollTest, EveryTableLoadReadsTheFileAgain) {
  KWW_TollTable t = LookupTable();
  ASSERT_TRUE(Load(t));
  uint8_t b = 0, a = 0;
  EXPECT_EQ(TollTableDataManagerBase::GetFee(&table_, 200, 0, &b, &a), 500);
  control_->UnloadTable(&table_);
  t.gates[4].value = 650;
  ASSERT_TRUE(Load(t));
  EXPECT_EQ(TollTableDataManagerBase::GetFee(&table_, 200, 0, &b, &a), 650);
  EXPECT_EQ(control_->GetHeadKind(), 1);
}

TEST_F(TollTest, LoadedHeadOfTheSameKindIsNotReadAgainButAFailedOneIsNeverLoaded) {
  // The base loader reads bare names, so its own load finds the table at the device root.
  LoadTollHeadBase loader;
  ASSERT_EQ(loader.AttachArea(), 1);
  loader.SetKind(0);
  device_.Write("TOLL.TBL", Bytes(LookupTable()));
  ASSERT_EQ(loader.Load(), 1);
  std::remove(device_.HostPath("TOLL.TBL").c_str());
  EXPECT_EQ(loader.Load(), 1);
  EXPECT_TRUE(loader.IsLoaded());
  loader.SetKind(0);
  EXPECT_EQ(loader.Load(), 0);
  EXPECT_FALSE(loader.IsLoaded());
  EXPECT_EQ(loader.Load(), 0);
  EXPECT_EQ(loader.GetHead(), nullptr);
}

TEST(TollFileNames, TheLoaderPutsTheMapDataFolderInFrontAndNamesTheKindsApart) {
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  LoadTollHeadBase base;
  TollHeadLoader loader;
  struct Row {
    uint16_t kind;
    const char16_t* bare;
    const char16_t* inFolder;
  };
  const Row rows[] = {{0, u"TOLL.TBL", u"\\Storage Card\\kiwi\\TOLLMID.TBL"},
                      {1, u"TOLLMID.TBL", u"\\Storage Card\\kiwi\\TOLL.TBL"},
                      {2, u"TOLLLIG.TBL", u"\\Storage Card\\kiwi\\TOLLLIG.TBL"},
                      {7, u"TOLL.TBL", u"\\Storage Card\\kiwi\\TOLL.TBL"}};
  for (const Row& r : rows) {
    WCHAR path[260];
    ASSERT_TRUE(base.GetFileName(r.kind, path));
    EXPECT_EQ(std::u16string(path), r.bare) << r.kind;
    ASSERT_TRUE(loader.GetFileName(r.kind, path));
    EXPECT_EQ(std::u16string(path), r.inFolder) << r.kind;
  }
  // A folder setting that leaves no room for the name gives no path rather than a cut one.
  DataRoot_Set(std::u16string(255, u'a').c_str());
  WCHAR path[260] = u"x";
  EXPECT_FALSE(loader.GetFileName(1, path));
  EXPECT_EQ(path[0], 0);
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
}

TEST_F(TollTest, LoadFailuresAreReportedAndLeaveTheTableUnloaded) {
  struct Row {
    const char* what;
    uint32_t code;
  };
  // A head that cannot be loaded is reported twice: by the loader with its cause, by the manager as
  // "head not loaded".
  const Row rows[] = {{"no file", TOLL_ERR_FILE_MISSING},       {"empty file", TOLL_ERR_FILE_MISSING},
                      {"no loader", TOLL_ERR_NO_HEAD_LOADER},   {"small area", TOLL_ERR_DATA_AREA_SMALL},
                      {"no gates", TOLL_ERR_NO_GATES},          {"path too long", TOLL_ERR_CANNOT_OPEN}};
  for (const Row& r : rows) {
    std::string what = r.what;
    std::remove(device_.HostPath("Storage Card/kiwi/TOLL.TBL").c_str());
    CTollControlBlock table;
    std::vector<uint8_t> area(TOLL_WORK_AREA_SIZE);
    table.SetWorkArea(area.data(), TOLL_WORK_AREA_SIZE, 1);
    TollTableDataManager bare;
    TollTableDataManagerBase* manager = control_->GetManager();
    if (what == "empty file") WriteToll("");
    if (what == "small area" || what == "path too long") WriteToll(Bytes(LookupTable()));
    if (what == "small area") table.SetWorkArea(area.data(), TOLL_RESULT_AREA_SIZE + 500, 1);
    if (what == "no gates") WriteToll(Bytes(KWW_TollTable()));
    if (what == "no loader") manager = &bare;
    if (what == "path too long") DataRoot_Set(std::u16string(255, u'a').c_str());
    TollLogCapture log;
    AL_ToldDamage told;
    EXPECT_EQ(manager->LoadTable(&table), 0) << what;
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    EXPECT_TRUE(log.Has(r.code)) << what;
    // Of these only the empty file is damage.
    EXPECT_EQ(gTold, what == "empty file" ? std::vector<std::u16string>{u"\\Storage Card\\kiwi\\TOLL.TBL: the file has 0 bytes"}
                                          : std::vector<std::u16string>{})
        << what;
    if (what == "no file" || what == "empty file" || what == "path too long") {
      EXPECT_TRUE(log.Has(TOLL_ERR_HEAD_NOT_LOADED)) << what;
    }
    EXPECT_EQ(table.GetState()->tableLoaded, 0) << what;
    EXPECT_FALSE(table.IsOpen()) << what;
  }
}

TEST(TollControlSingleton, NullWhenTheManagerCannotBeMadeAndForwardersThenAnswerNothing) {
  TollControl_SetFactories([]() -> TollTableDataManagerBase* { return nullptr; }, nullptr);
  EXPECT_EQ(TollControl_GetInstance(), nullptr);
  TollControl_SetFactories(nullptr, nullptr);
  TollControl* control = TollControl_GetInstance();
  ASSERT_NE(control, nullptr);
  EXPECT_EQ(TollControl_GetInstance(), control);
  TollControl_Destroy();
  TollControl bare;
  CTollControlBlock table;
  EXPECT_EQ(bare.LoadTable(&table), 0);
  EXPECT_EQ(bare.CalcRouteToll(&table, 1, nullptr), nullptr);
  EXPECT_EQ(bare.GetHeadKind(), 0);
}
}  // namespace
