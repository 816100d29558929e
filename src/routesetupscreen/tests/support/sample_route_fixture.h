// The route setup screens on the sample device with the program's route facade and engines: the
// sample's settings, layouts, images, palette and tiles, its map data set and the matching engine's
// road files.
#pragma once

#include <string>

#include "mapdata/kwi_tables.h"
#include "navcontrol/nc_route_facade.h"
#include "orvikmap/map_guide_facade.h"
#include "orvikmap/tests/support/sample_device.h"
#include "platform/file_access.h"
#include "platform/settings.h"
#include "routeplan/tests/sample_map_set.h"
#include "routesetupscreen/route_point.h"
#include "routesetupscreen/tests/support/route_setup_fixture.h"

namespace rsstest {

class SampleRouteFixture : public RouteSetupFixture {
 protected:
  void SetUp() override {
    RouteSetupFixture::SetUp();
    RSS_SetRouteFacadeForTest(nullptr);  // the program's route facade
    RSS_SetRoadFacadeForTest(nullptr);
    ASSERT_TRUE(maptest::WriteSampleDevice(device_.root(), true));
    ASSERT_FALSE(SampleDeviceSet().files.empty());
    for (const auto& [name, bytes] : SampleDeviceSet().files) device_.Write(name, bytes);
    DataRoot_Set(u"\\Storage Card\\kiwi\\");
    // The map screen hands its route folder to the route facade as the map data's folder.
    ASSERT_EQ(SETTING_WriteString("Route", "RouteFolder", u"\\Storage Card\\kiwi", nullptr), 0);
    KWI_ResetStartupTables();
    // The matching engine's road files, for a drive after the start of guidance.
    const std::string source = ORVIK_SOURCE_DIR, bin = ORVIK_BIN_DIR;
    const std::string roads = "'" + bin + "/prmwrite' '" + source + "/assets/map/sample.map' '" +
                              device_.HostPath("My Flash Disk/ROAD") + "' >/dev/null";
    ASSERT_EQ(std::system(roads.c_str()), 0);
    ASSERT_NE(NC_RouteFacade::Instance(), nullptr);
    // The program's facades behind the shell's seam: the map starts guidance through them.
    MAP_RegisterRouteFacade();
    MAP_RegisterGuideFacade();
  }
  void TearDown() override {
    RouteSetupFixture::TearDown();
    NC_RouteFacade::Destroy();
  }
};

}  // namespace rsstest
