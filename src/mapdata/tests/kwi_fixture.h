// Test fixture of the map data tests: a throw-away device root, a started memory system, the
// class-wide table state reset around each test, and the writer's files laid into the map root.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mapdata/kwi_blocks.h"
#include "mapdata/kwi_header.h"
#include "mapdata/kwi_mgmt.h"
#include "mapwriter/kwi_writer.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "wincompat/testing/temp_device.h"

inline const char16_t* kAllDataPath = u"\\Storage Card\\kiwi\\ALLDATA.KWI";

class KwiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    AL_MemorySystem_Start();
    ResetTables();
  }
  void TearDown() override {
    // A file left open in the shared file object would outlive the device root.
    AL_FileAccess::GetInstance()->Close();
    ResetTables();
    AL_MemorySystem_Stop();
  }
  static void ResetTables() {
    KWI_AllDataHeader::ResetLoaded();
    KWI_MgmtData::ResetLoaded();
    KWI_ResetLevelTable();
  }

  void WriteFiles(const KWW_Output& out) {
    for (const auto& [name, bytes] : out.files) device_.Write("Storage Card/kiwi/" + name, bytes);
  }
  KWW_Output Build(const KWW_DataSet& set) {
    KWW_Output out;
    std::string error;
    EXPECT_TRUE(KWW_Build(set, &out, &error)) << error;
    return out;
  }
  // Writes the set and loads header, management data and level table as the start-up job does.
  bool LoadSet(const KWW_DataSet& set) {
    WriteFiles(Build(set));
    return LoadFromDevice();
  }
  bool LoadFromDevice() {
    KWI_AllDataHeader header;
    if (!header.Load(kAllDataPath)) return false;
    KWI_DirEntry e;
    if (!header.GetDirEntry(&e, 0)) return false;
    std::u16string path = DataRoot_MakePath(e.name);
    KWI_MgmtData mgmt;
    if (!mgmt.Load(path.c_str(), static_cast<uint32_t>(e.size), e.offset)) return false;
    return KWI_BuildLevelTable(mgmt.GetData(), mgmt.GetSize(), header.GetSizeUnit(),
                               header.GetAddrUnit()) == 1;
  }

  TempDeviceRoot device_;
};

inline KWW_DataSet SampleSet() { return KWW_GridSquareDataSet(5339); }

// A data set of one level over an arbitrary rectangle.
inline KWW_DataSet OneLevelSet(int32_t west, int32_t south, int32_t east, int32_t north, KWW_Grid g1,
                               KWW_Grid g2, KWW_Grid g3) {
  KWW_DataSet set;
  set.west = west;
  set.south = south;
  set.east = east;
  set.north = north;
  KWW_Level l;
  l.code = 0;
  l.grid1 = g1;
  l.grid2 = g2;
  l.grid3 = g3;
  set.levels = {l};
  return set;
}
