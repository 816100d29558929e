// Test support: the sample's map data set, written by the map writer from assets/map/sample.map into
// a throw-away device root and served by the real map-data service for each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "mapdata/kwi_dataservice.h"
#include "mapdata/kwi_tables.h"
#include "maptext/maptext.h"
#include "mapwriter/kwi_mapset.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "wincompat/testing/temp_device.h"

inline const MapText& SampleMapText() {
  static MapText map = [] {
    MapText m;
    std::string error;
    EXPECT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &m, &error)) << error;
    return m;
  }();
  return map;
}

inline const KWW_DeviceSet& SampleMapDataSet() {
  static KWW_DeviceSet set = [] {
    KWW_DeviceSet s;
    std::string error;
    EXPECT_TRUE(KWW_BuildMapDataSet(SampleMapText(), &s, &error)) << error;
    return s;
  }();
  return set;
}

class SampleDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(SampleMapDataSet().files.empty());
    for (const auto& [name, bytes] : SampleMapDataSet().files) device_.Write(name, bytes);
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    AL_MemorySystem_Start();
    KWI_ResetStartupTables();
    KWI_DataService* s = KWI_DataService::Instance();
    ASSERT_NE(s, nullptr);
    s->Start();
  }
  void TearDown() override {
    KWI_DataService::Destroy();
    AL_FileAccess::GetInstance()->Close();
    AL_MemorySystem_Stop();
  }

  TempDeviceRoot device_;
};
