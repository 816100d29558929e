// The map screen on the real engines: a device folder with the sample's settings, layouts and
// interface images and the routing data of a map text (its matching road files, map data set and
// holiday file, written by the tools' writers), the program's own route and guidance facades, and the
// map started and shown past the caution screen.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/image_errors.h"
#include "map_test_support.h"
#include "mapdata/kwi_tables.h"
#include "navcontrol/nc_route_facade.h"
#include "nmea/nmea_drive.h"
#include "orvikmap/map_guide_facade.h"
#include "outside/fixtar/gps_record.h"
#include "sample_device.h"
#include "wfc/messages.h"
#include "wincompat/sound_log.h"
#include "wincompat/testing/wav.h"

namespace maptest {

// The matching road files, the map data set and the holiday file of the map text at mapFile (a host
// path) in the device folder at root. true when everything was written.
inline bool WriteRoutingData(const TempDeviceRoot& device, const std::string& mapFile) {
  const std::string bin = ORVIK_BIN_DIR;
  const std::string make = "'" + bin + "/prmwrite' '" + mapFile + "' '" +
                           device.HostPath("My Flash Disk/ROAD") + "' >/dev/null && '" + bin +
                           "/kwiwrite' --device '" + mapFile + "' '" + device.root() +
                           "' >/dev/null && cp '" + bin + "/../holiday-data/HOLIDAY.DAT' '" +
                           device.HostPath("Storage Card/kiwi/HOLIDAY.DAT") + "'";
  return std::system(make.c_str()) == 0;
}

class OwnFacadesFixture : public MapScreenFixture {
 protected:
  // The device for the map text at mapFile (the drawing tiles of that map too), short voice files
  // when voice is set, the program's facades, the map started and shown.
  CMapScreen& StartOnMap(const std::string& mapFile, bool voice) {
    EXPECT_TRUE(WriteSampleDevice(device_.root(), true, mapFile));
    EXPECT_TRUE(WriteRoutingData(device_, mapFile)) << "the road files, map data set or holiday file";
    for (int i = 1; voice && i <= 34; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "My Flash Disk/VOICE/%03d.wav", i);
      device_.Write(name, TestWav(5));
    }
    APP_SetErrorBoxForTest([] {});
    // The map data's start-up tables are read again from this device's data set.
    KWI_ResetStartupTables();
    NC_RouteFacadeImpl::SetCtrlMaker(nullptr);
    MAP_RegisterRouteFacade();
    MAP_RegisterGuideFacade();
    SoundLog_Clear();

    CMapScreen& s = Start();
    wintest::Pump();
    CAppContext& c = s.GetContext();
    // Agreed on the caution screen: it closes and the map shows.
    CWnd* caution = s.GetScreenManager().GetScreen(4);
    EXPECT_NE(caution, nullptr);
    c.m_hScreenWnd = caution ? caution->GetSafeHwnd() : nullptr;
    c.m_nNextScreenId = 1;
    SendMessageW(s.GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&c), 0);
    wintest::Pump();
    EXPECT_EQ(c.m_bMapShown, 1);
    return s;
  }
  void TearDown() override {
    APP_SetErrorBoxForTest(nullptr);
    MapScreenFixture::TearDown();
  }
};

// A fix of the drive writer given to the map's positioning listener, as the connection delivers it.
inline void Deliver(CMapScreen& s, const NmeaDriveFix& f) {
  GPS_Fix fix;
  fix.status = f.status;
  fix.date = "2026/01/17";
  fix.time = "09:30:00";
  fix.longitude = f.longitude;
  fix.latitude = f.latitude;
  fix.heading = f.course;
  fix.mode = 3;
  uint8_t record[GPS_RECORD_SIZE];
  GPS_EncodeRecord(fix, record);
  s.GetContext().m_GpsEvent.OnData(record);
  wintest::Pump();
}

// A route searched from the car at the request's start and guided as after a re-search, the map
// following the car; false when the search or the guidance's start fails.
inline bool GuideFromTheCar(CMapScreen& s, const MAP_RouteRequest& request) {
  CAppContext& c = s.GetContext();
  c.m_CarMark.SetPosition(request.start.longitude, request.start.latitude, 0);
  if (s.SearchRoute(request) != 1) return false;
  wintest::Pump();
  c.m_nMapMode = 3;
  c.m_bFollowCar = 1;
  SendMessageW(s.GetSafeHwnd(), WFC_Messages().mapDataWork, 0, 2);
  wintest::Pump();
  return c.m_bGuidanceStarted == 1;
}

// The route line's points in order, a point shared by two runs once.
inline std::vector<MapPoint> RouteLine(const COverlan* line) {
  std::vector<MapPoint> points;
  for (int i = 0; line && i < line->GetPathCount(); ++i)
    for (int j = 0; j < line->GetPathSpot(i)->GetCount(); ++j) {
      const MapPoint q{static_cast<int32_t>(line->GetPathSpot(i)->GetLongitude(j)),
                       static_cast<int32_t>(line->GetPathSpot(i)->GetLatitude(j))};
      if (points.empty() || !(points.back() == q)) points.push_back(q);
    }
  return points;
}

}  // namespace maptest
