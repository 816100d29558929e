// What the map screen tests share: a small device folder of settings, recording doubles of the
// facades behind the shell's seam, a position-record builder, NMEA logs from the drive writer, and
// the in-process map screen started on the headless screen.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/route_setting.h"
#include "nmea/nmea_drive.h"
#include "orvikmap/map_screen.h"
#include "outside/fixtar/gps_record.h"
#include "wfc/bitmap_controls.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace maptest {

// What the facade doubles were asked, in order.
inline std::vector<std::string>& FacadeCalls() {
  static std::vector<std::string> calls;
  return calls;
}
inline std::string Utf8(const WCHAR* text) {
  std::string out;
  for (; text && *text; ++text) out.push_back(static_cast<char>(*text));
  return out;
}
// The route count the route facade double answers.
inline uint16_t& RouteCount() {
  static uint16_t count = 0;
  return count;
}
// The distance to the nearest road the route facade double answers; negative: no road found.
inline LONG& RoadDistance() {
  static LONG metres = -1;
  return metres;
}
inline void RegisterFacadeDoubles() {
  static const APP_RouteFacadeCalls route{
      [] { FacadeCalls().push_back("route clear points"); },
      [](const WCHAR* folder) { FacadeCalls().push_back("route folder " + Utf8(folder)); },
      [] { FacadeCalls().push_back("route destroy"); }, [] { return RouteCount(); },
      [](LONG* metres, LONG, LONG) {
        *metres = RoadDistance();
        return RoadDistance() >= 0;
      }};
  static const APP_GuideFacadeCalls guide{[] { return 0; }, [] { FacadeCalls().push_back("guide stop"); },
                                          [] { FacadeCalls().push_back("guide destroy"); }, nullptr};
  APP_RegisterRouteFacade(&route);
  APP_RegisterGuideFacade(&guide);
  FacadeCalls().clear();
}

// A record whose bytes 100..399, unused by the system, all carry one sequence stamp: a reader of a
// torn record sees two stamps.
inline std::vector<uint8_t> StampedRecord(uint8_t stamp, int32_t longitude, int32_t latitude) {
  GPS_Fix fix;
  fix.status = 'A';
  fix.date = "2026/01/01";
  fix.time = "21:00:00";
  fix.longitude = longitude;
  fix.latitude = latitude;
  fix.mode = 3;
  std::vector<uint8_t> r(GPS_RECORD_SIZE);
  GPS_EncodeRecord(fix, r.data());
  for (size_t i = 100; i < GPS_RECORD_SIZE; ++i) r[i] = stamp;
  return r;
}
inline bool WholeRecord(const uint8_t* r) {
  for (size_t i = 101; i < GPS_RECORD_SIZE; ++i)
    if (r[i] != r[100]) return false;
  return true;
}

// A drive along a small grid of roads near the sample's centre, as an NMEA log in the device root.
inline std::vector<NmeaDriveFix> WriteDriveLog(const TempDeviceRoot& device, const std::string& name) {
  MapText map;
  std::string error;
  EXPECT_TRUE(MapText_Parse(R"(
origin 139.686 35.624
spacing 100
grid
  a---b---c
end
road national : a b
road general : b c
)",
                            &map, &error))
      << error;
  std::vector<NmeaPathPoint> path;
  EXPECT_TRUE(NMEA_PathThroughNodes(map, {"a", "b", "c"}, &path, &error)) << error;
  std::vector<NmeaDriveFix> fixes;
  device.Write(name, NMEA_WriteDrive(path, NmeaDriveOptions{}, &fixes));
  return fixes;
}

// The control classes the screens use, registered once for the process (a second registration fails).
inline bool RegisterControlClasses() {
  static const bool registered = CBmpBtn::RegisterWindowClass() == 1 && CPicture::RegisterWindowClass() == 1;
  return registered;
}

// The map screen started in-process on a small device folder.
class MapScreenFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    setenv("ORVIK_GPS", "none", 1);
    device_.Write("My Flash Disk/Start.rsu", "1,0,1,0,0,0,0,0,480,272\r\n");
    device_.Write("My Flash Disk/MaintainBack.ini", "[Ini]\r\nIniLineCount=0\r\n");
    device_.Write("My Flash Disk/CoordinatesBack.ini", "[Ini]\r\nIniLineCount=0\r\n");
    ASSERT_TRUE(RegisterControlClasses());
    RegisterFacadeDoubles();
  }
  void TearDown() override {
    if (screen_) {
      screen_->Destroy();
      wintest::Pump();
      delete screen_;
    }
    APP_RegisterRouteFacade(nullptr);
    APP_RegisterGuideFacade(nullptr);
    unsetenv("ORVIK_GPS");
    Host_SetProgramPath(previousProgram_);
  }
  CMapScreen& Start() {
    screen_ = new CMapScreen;
    EXPECT_EQ(
        screen_->Create(0, nullptr, u"Orvik", WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr),
        1);
    EXPECT_EQ(screen_->Init(screen_->GetSafeHwnd(), 480, 272), 0);
    return *screen_;
  }
  // Ends the program as the device does and runs the loop to its end; false without WM_QUIT.
  bool EndAndPump() {
    PostMessageW(screen_->GetSafeHwnd(), WM_CLOSE, 0, 0);
    MSG msg{};
    for (int i = 0; i < 5000; ++i) {
      if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        Sleep(1);
        continue;
      }
      if (msg.message == WM_QUIT) return true;
      DispatchMessageW(&msg);
    }
    return false;
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
  CMapScreen* screen_ = nullptr;
};

// Degrees as the map's units (1/256 s of arc).
inline LONG Units(double degrees) { return static_cast<LONG>(std::lround(degrees * 3600 * 256)); }

// The panel's next guide point while it is the one at the node (within 20 units) and still ahead,
// else null.
inline const CGuidePointNode* NextGuidePointAt(const CMapInducement& p, LONG lon, LONG lat) {
  const CGuidePointNode* next = p.GetGuidePoints() ? p.GetGuidePoints()->next : nullptr;
  if (!next || std::hypot(next->longitude - lon, next->latitude - lat) > 20 || next->distance <= 0)
    return nullptr;
  return next;
}

// The lane strip's lanes as the panel holds them, left to right.
inline std::vector<const CLaneNode*> PanelLanes(const CMapInducement& p) {
  std::vector<const CLaneNode*> lanes;
  for (const CLaneNode* l = p.GetLanes() ? p.GetLanes()->next : nullptr; l; l = l->next) lanes.push_back(l);
  return lanes;
}

}  // namespace maptest
