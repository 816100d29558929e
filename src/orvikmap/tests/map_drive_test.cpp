// A writer-made drive along the sample's roads through the running map screen with the sample's
// layout, images, drawing tiles and road files: every fix moves the car onto a road of the source and
// the car mark is drawn where the matched position lies on the screen; heading-up, north-up, scroll
// mode and back, each state saved as a PNG under build/artefacts/.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/image_errors.h"
#include "maptext/maptext.h"
#include "orvikmap/tests/support/map_test_support.h"
#include "orvikmap/tests/support/sample_device.h"
#include "wfc/messages.h"
#include "wincompat/screen.h"

namespace {

// Metres from a position to the nearest road shape of the source.
double MetresToRoad(const MapText& map, LONG lon, LONG lat) {
  const double mLat = 30.8184 / 256.0, mLon = mLat * std::cos(lat / 921600.0 * M_PI / 180.0);
  double best = std::numeric_limits<double>::max();
  for (const MapRoad& road : map.roads)
    for (size_t i = 1; i < road.shape.size(); ++i) {
      const double ax = (road.shape[i - 1].pos.lon - lon) * mLon, ay = (road.shape[i - 1].pos.lat - lat) * mLat;
      const double bx = (road.shape[i].pos.lon - lon) * mLon, by = (road.shape[i].pos.lat - lat) * mLat;
      const double dx = bx - ax, dy = by - ay, len = dx * dx + dy * dy;
      double t = len > 0 ? -(ax * dx + ay * dy) / len : 0;
      t = t < 0 ? 0 : t > 1 ? 1 : t;
      best = std::min(best, std::hypot(ax + t * dx, ay + t * dy));
    }
  return best;
}

class SampleDrive : public maptest::MapScreenFixture {};

TEST_F(SampleDrive, EveryFixPutsTheCarOnARoadWhereItsMarkIsDrawn) {
  ASSERT_TRUE(maptest::WriteSampleDevice(device_.root(), true));
  const std::string source = ORVIK_SOURCE_DIR, bin = ORVIK_BIN_DIR;
  const std::string roads = "'" + bin + "/prmwrite' '" + source + "/assets/map/sample.map' '" +
                            device_.HostPath("My Flash Disk/ROAD") + "' >/dev/null";
  ASSERT_EQ(std::system(roads.c_str()), 0);
  MapText map;
  std::vector<NmeaPathPoint> path;
  std::vector<NmeaDriveFix> fixes;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(source + "/assets/map/sample.map", &map, &error)) << error;
  ASSERT_TRUE(NMEA_PathAlongRoads(map, "n1000", 30, &path, &error)) << error;
  NMEA_WriteDrive(path, NmeaDriveOptions{}, &fixes);
  ASSERT_GT(fixes.size(), 120u);
  APP_SetErrorBoxForTest([] { ADD_FAILURE() << "an error box"; });

  CMapScreen& screen = Start();
  CAppContext& c = screen.GetContext();
  wintest::Pump();
  // Agreed on the caution screen: it closes and the map shows.
  CWnd* caution = screen.GetScreenManager().GetScreen(4);
  ASSERT_NE(caution, nullptr);
  c.m_hScreenWnd = caution->GetSafeHwnd();
  c.m_nNextScreenId = 1;
  SendMessageW(screen.GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&c), 0);
  wintest::Pump();
  ASSERT_EQ(c.m_bMapShown, 1);

  const auto drive = [&](size_t from, size_t to) {
    for (size_t i = from; i < to && i < fixes.size(); ++i) {
      GPS_Fix fix;
      fix.status = fixes[i].status;
      fix.time = "10:00:00";
      fix.longitude = fixes[i].longitude;
      fix.latitude = fixes[i].latitude;
      fix.heading = fixes[i].course;
      fix.mode = 3;
      uint8_t record[GPS_RECORD_SIZE];
      GPS_EncodeRecord(fix, record);
      c.m_GpsEvent.OnData(record);
      screen.OnGpsData(0, 0);
      const APP_GeoPoint car = c.m_CarMark.GetPosition();
      EXPECT_LT(MetresToRoad(map, car.longitude, car.latitude), 1.0) << "fix " << i;
      RECT rect{0, 0, 480, 272};
      long x = 0, y = 0;
      c.m_MapEngine.GetViewPoint(&rect, car.longitude, car.latitude, c.m_MapEngine.GetRealScale(), &x, &y);
      EXPECT_EQ(c.m_CarMark.GetScreenX(), x) << "fix " << i;
      EXPECT_EQ(c.m_CarMark.GetScreenY(), y) << "fix " << i;
    }
  };

  // Heading-up: the car low on the screen, centred across, the map turned under it.
  drive(0, 40);
  EXPECT_EQ(c.m_MapEngine.GetFrontWide(), 30);
  EXPECT_NEAR(c.m_CarMark.GetScreenX(), 240, 1) << "rounded through the turned view";
  EXPECT_GT(c.m_CarMark.GetScreenY(), 136);
  EXPECT_TRUE(wintest::SaveArtefact("map_drive_heading_up"));

  // North-up: the car at the centre, the map unturned.
  c.m_DisplayFlags.m_bNorthUp = 1;
  RedrawWindow(screen.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  drive(40, 80);
  EXPECT_EQ(c.m_MapEngine.GetAngle(), 0);
  EXPECT_EQ(c.m_CarMark.GetScreenX(), 240);
  EXPECT_EQ(c.m_CarMark.GetScreenY(), 136);
  EXPECT_TRUE(wintest::SaveArtefact("map_drive_north_up"));

  // A tap scrolls: the car drives on, the map stays; "現在地" brings it back.
  SendMessageW(screen.GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(120, 80));
  SendMessageW(screen.GetSafeHwnd(), WM_LBUTTONUP, 0, MAKELPARAM(120, 80));
  ASSERT_EQ(c.m_nMapMode, 1);
  const long centre = c.m_MapEngine.GetLongitude();
  drive(80, 100);
  EXPECT_EQ(c.m_MapEngine.GetLongitude(), centre);
  EXPECT_TRUE(wintest::SaveArtefact("map_drive_scrolled"));
  EXPECT_EQ(screen.OnMapCommand(screen.GetScreenData()->GetId(3)), 0);
  EXPECT_EQ(c.m_nMapMode, 0);
  drive(100, 120);
  EXPECT_EQ(c.m_CarMark.GetScreenX(), 240);
  EXPECT_EQ(c.m_CarMark.GetScreenY(), 136);
  EXPECT_TRUE(wintest::SaveArtefact("map_drive_back_to_car"));
  APP_SetErrorBoxForTest(nullptr);
}

}  // namespace
