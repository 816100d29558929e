// Test support: the sample's map data set, written by the map writer from assets/map/sample.map into
// a throw-away device root and served by the real map-data service for each test.
#pragma once

#include <gtest/gtest.h>

#include "mapdata/kwi_dataservice.h"
#include "mapdata/kwi_parcelserver.h"
#include "mapdata/kwi_tables.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "routeplan/tests/sample_map_set.h"
#include "wincompat/testing/temp_device.h"

class SampleDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const KWW_DeviceSet& set = DeviceSet();
    ASSERT_FALSE(set.files.empty());
    for (const auto& [name, bytes] : set.files) device_.Write(name, bytes);
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    // Memory and a map-data service that an earlier test of the process left behind would keep
    // their old blocks and tables: start both afresh, and without the parcel server a test's own
    // parcel accessor made, whose management data lay in the memory of an earlier start.
    KWI_DataService::Destroy();
    KWI_ParcelServer::Destroy();
    AL_FileAccess::GetInstance()->Close();
    AL_MemorySystem_Stop();
    AL_MemorySystem_Start();
    KWI_DataService* s = KWI_DataService::Instance();
    ASSERT_NE(s, nullptr);
    s->Start();
  }
  // The map data set served; a test of another map gives its own.
  virtual const KWW_DeviceSet& DeviceSet() { return SampleDeviceSet(); }
  void TearDown() override {
    KWI_DataService::Destroy();
    AL_FileAccess::GetInstance()->Close();
    AL_MemorySystem_Stop();
  }

  TempDeviceRoot device_;
};
