// The sample's device folder as the map screen reads it, written by the scripts and writers the
// sample itself is made with: the settings, layouts, interface images and icon code file
// (scripts/lib/write-settings, with the build's OrvikResource.dat) and, on request, the day palette
// and the drawing tiles of the sample map.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/image_errors.h"
#include "app/screen_data.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace maptest {

// The sample map's centre (1/256 arc-second): a crossing in the middle of its network.
constexpr long kSampleLongitude = static_cast<long>(139.6905 * 3600 * 256);
constexpr long kSampleLatitude = static_cast<long>(35.6230 * 3600 * 256);

// true when everything was written. The tiles are drawn from the map text at mapFile (a host path),
// the sample map when it is empty.
inline bool WriteSampleDevice(const std::string& root, bool withMap, const std::string& mapFile = "") {
  const std::string source = ORVIK_SOURCE_DIR, bin = ORVIK_BIN_DIR, flash = root + "/My Flash Disk";
  const std::string map = mapFile.empty() ? source + "/assets/map/sample.map" : mapFile;
  std::string command = "'" + source + "/scripts/lib/write-settings' '" + root + "' '" + bin + "/..'";
  if (withMap)
    command += " && '" + bin + "/tilewrite' palette '" + source + "/assets/vistrel/normal.txt' '" + flash +
               "/NORMAL.plx' && mkdir -p '" + flash + "/MAP' && '" + bin + "/pmm_tiles' '" + map + "' '" +
               flash + "/MAP' >/dev/null";
  return std::system(command.c_str()) == 0;
}

// Tests on one sample device folder written for the whole suite (with the map's palette and tiles
// when WithMap), on the headless screen, with the layout "Map.rsu" loaded and the error box counted.
template <bool WithMap>
class SampleDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    device_ = new TempDeviceRoot;
    written_ = WriteSampleDevice(device_->root(), WithMap);
  }
  static void TearDownTestSuite() {
    delete device_;
    device_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(written_);
    wintest::UseHeadlessScreen();
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    ErrorBoxes() = 0;
    APP_SetErrorBoxForTest([] { ++ErrorBoxes(); });
    ASSERT_EQ(layout_.LoadFile(u"Map.rsu", -1), 1);
  }
  void TearDown() override {
    APP_SetErrorBoxForTest(nullptr);
    Host_SetProgramPath(previousProgram_);
  }
  // The error boxes shown since the test began.
  static int& ErrorBoxes() {
    static int count = 0;
    return count;
  }

  static inline TempDeviceRoot* device_ = nullptr;
  static inline bool written_ = false;
  std::u16string previousProgram_;
  CScreenData layout_;
};

}  // namespace maptest
