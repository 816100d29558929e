// Test fixture of the route facade: the sample device (its map data set and the build's HOLIDAY.DAT)
// in a throw-away root, with the facade's search control scripted.
#pragma once

#include <gtest/gtest.h>

#include "mapdata/kwi_tables.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/scripted_search.h"
#include "platform/file_access.h"
#include "wincompat/testing/temp_device.h"

// The sample device in the root: the map data set and the build's HOLIDAY.DAT, the map data's
// start-up tables loading again for it. False without a map data set.
inline bool WriteFacadeDevice(TempDeviceRoot* device) {
  if (SampleDeviceSet().files.empty()) return false;
  for (const auto& [name, bytes] : SampleDeviceSet().files) device->Write(name, bytes);
  device->Write("Storage Card/kiwi/HOLIDAY.DAT", SampleHolidayFile());
  DataRoot_Set(u"\\Storage Card\\kiwi\\");
  KWI_ResetStartupTables();
  return true;
}

// The sample device with the facade's control scripted; the facade is destroyed after each test.
class RouteFacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(WriteFacadeDevice(&device_)) << "the sample map data set could not be made";
    CurrentScript() = &script_;
    NC_RouteFacadeImpl::SetCtrlMaker(&MakeScriptedCtrl);
    NC_RouteFacade::Instance();
    impl_ = NC_RouteFacadeImpl::Instance();
    ASSERT_NE(impl_, nullptr);
  }
  void TearDown() override {
    NC_RouteFacade::Destroy();
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    CurrentScript() = nullptr;
  }

  TempDeviceRoot device_;
  SearchScript script_;
  NC_RouteFacadeImpl* impl_ = nullptr;
};

inline void FillSampleRequest() { ASSERT_TRUE(AddSampleRequest()); }
