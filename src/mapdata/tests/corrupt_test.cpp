// Cut and damaged header and management files load with the failure code of the step that refuses
// them or as valid data, never with a read outside what was loaded (run under AddressSanitizer).
#include <filesystem>
#include <random>

#include "kwi_fixture.h"
#include "mapdata/kwi_parcel.h"

class CorruptTest : public KwiTest {
 protected:
  // Every reader, on whatever was loaded.
  void ReadEverything() {
    KWI_AllDataHeader h;
    KWI_DirEntry e;
    for (int k = 0; k < KWI_DIR_KINDS; k += 7) h.GetDirEntry(&e, k);
    KWI_DataVersion v;
    h.GetDataVersion(&v);
    h.GetKeyDYER();
    h.GetKeyVDID();
    KWI_MgmtData m;
    int32_t c[3];
    KWI_BlockLocation loc;
    KWI_LevelLists lists;
    WCHAR path[100];
    for (int level = -4; level <= 4; level += 2) {
      m.GetCellIndexes(level, 128102400 + 5000, 32563200 + 5000, c);
      m.GetLevelLists(level, &lists);
      for (int c1 = 0; c1 < 4; c1 += 3) {
        for (int c2 = 0; c2 < 64; c2 += 21) {
          m.GetBlockLocation(level, c1, c2, &loc);
          m.GetBlockFilePath(level, c1, c2, path, 200);
        }
      }
      KWI_ParcelCode code;
      int16_t xy[2];
      int32_t lon, lat;
      if (KWI_ToLocalXY(128102400 + 5000, 32563200 + 5000, level, &code, xy)) {
        KWI_ParcelToLonLat(code.latWord, code.lonWord, KWI_PackXY(xy[0], xy[1]), level, &lon, &lat);
      }
    }
  }

  // The step of the start-up load that refused what lies on the device, and the code it answered.
  enum class Step { None, Header, Directory, Management, Levels };
  struct Refusal {
    Step step = Step::None;
    AL_Status status = KWI_ST_OK;
  };
  Refusal LoadWithRefusal() {
    ResetTables();
    Refusal r;
    KWI_AllDataHeader header;
    KWI_DirEntry e;
    KWI_MgmtData mgmt;
    if (!header.Load(kAllDataPath)) {
      r = {Step::Header, header.GetStatus()};
    } else if (!header.GetDirEntry(&e, 0)) {
      r = {Step::Directory, header.GetStatus()};
    } else if (!mgmt.Load(DataRoot_MakePath(e.name).c_str(), static_cast<uint32_t>(e.size), e.offset)) {
      r = {Step::Management, mgmt.GetStatus()};
    } else if (KWI_BuildLevelTable(mgmt.GetData(), mgmt.GetSize(), header.GetSizeUnit(),
                                   header.GetAddrUnit()) != 1) {
      r = {Step::Levels, KWI_ST_EMPTY_ENTRY};
    }
    ReadEverything();
    return r;
  }
};

TEST_F(CorruptTest, EveryCutOfHeaderAndManagementData) {
  // A small set, so that every cut of its management data can be tried; the management data in a
  // file of its own, so that a cut there leaves the header whole.
  KWW_DataSet set = SampleSet();
  set.levels = {set.levels[1], set.levels[3]};
  set.levels[0].grid2 = {2, 2};
  set.levels[0].grid3 = {64, 64};
  set.mgmtFile = "MG.KWI";
  KWW_Output out = Build(set);
  const std::string all = out.files["ALLDATA.KWI"], mgmt = out.files["MG.KWI"];
  WriteFiles(out);
  ASSERT_EQ(LoadWithRefusal().step, Step::None);
  for (size_t cut = 0; cut < 4096; ++cut) {
    std::filesystem::resize_file(device_.HostPath("Storage Card/kiwi/ALLDATA.KWI"), cut);
    KWI_AllDataHeader::ResetLoaded();
    KWI_AllDataHeader h;
    ASSERT_EQ(h.Load(kAllDataPath), 0) << cut;
    ASSERT_EQ(h.GetStatus(), KWI_ST_FILE) << cut;
  }
  device_.Write("Storage Card/kiwi/ALLDATA.KWI", all);
  size_t used = out.mgmtBytes.size();
  for (size_t cut = 0; cut < used + 8; ++cut) {
    device_.Write("Storage Card/kiwi/MG.KWI", mgmt.substr(0, cut));
    const Refusal r = LoadWithRefusal();
    // A cut into the tables is refused by the management data's check; one in the padding after them
    // leaves valid data.
    if (cut >= used) {
      ASSERT_EQ(r.step, Step::None) << cut;
    } else {
      ASSERT_EQ(r.step, Step::Management) << cut;
      ASSERT_EQ(r.status, KWI_ST_EMPTY_ENTRY) << cut;
      KWI_MgmtData m;
      ASSERT_FALSE(m.IsLoaded());
    }
  }
}

TEST_F(CorruptTest, RandomBytesInHeaderAndManagementData) {
  KWW_DataSet set = SampleSet();
  set.mgmtFile = "MG.KWI";
  KWW_Output out = Build(set);
  WriteFiles(out);
  const std::string all = out.files["ALLDATA.KWI"], mgmt = out.files["MG.KWI"];
  std::mt19937 rng(12);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int round = 0; round < 200; ++round) {
    std::string a = all, m = mgmt;
    // Damage a few bytes of one of them, or replace one wholly by noise.
    std::string* target = round % 2 ? &a : &m;
    int flips = round % 5 == 0 ? static_cast<int>(target->size()) : 1 + round % 8;
    std::uniform_int_distribution<size_t> at(0, (round % 2 ? 4095 : out.mgmtBytes.size() - 1));
    for (int i = 0; i < flips; ++i) {
      size_t p = flips == static_cast<int>(target->size()) ? i : at(rng);
      (*target)[p] = static_cast<char>(byte(rng));
    }
    device_.Write("Storage Card/kiwi/ALLDATA.KWI", a);
    device_.Write("Storage Card/kiwi/MG.KWI", m);
    const Refusal r = LoadWithRefusal();
    SCOPED_TRACE(round);
    // The header's bytes are taken as they are; a damaged directory entry shows when the management
    // data is read through it (no file, a size or offset out of bounds, or data that is no table).
    // Damaged management data is refused by its check. Nothing else refuses, and noise throughout a
    // file is always refused.
    if (flips == static_cast<int>(target->size())) {
      EXPECT_EQ(r.step, Step::Management);
    }
    if (r.step == Step::None) continue;
    EXPECT_EQ(r.step, Step::Management);
    if (target == &m) {
      EXPECT_EQ(r.status, KWI_ST_EMPTY_ENTRY);
    } else {
      EXPECT_TRUE(r.status == KWI_ST_FILE || r.status == KWI_ST_BAD_ARGUMENT ||
                  r.status == KWI_ST_EMPTY_ENTRY)
          << std::hex << r.status;
    }
  }
}
