// The map screen's start and end in-process on the headless screen, with a small device folder:
// the user-file checks into the restored flags, the map's centre from the saved position, and
// closing the window ending the program through the screen-change protocol.
#include <gtest/gtest.h>

#include <string>

#include "orvikmap/map_screen.h"
#include "orvikmap/tests/support/map_test_support.h"
#include "wfc/bitmap_controls.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace {

class MapScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    device_.Write("My Flash Disk/Start.rsu", "1,0,1,0,0,0,0,0,480,272\r\n");
    device_.Write("My Flash Disk/MaintainBack.ini", "[Ini]\r\nIniLineCount=3\r\n[NaviSetScreenValues]\r\n");
    device_.Write("My Flash Disk/CoordinatesBack.ini", "[Ini]\r\nIniLineCount=0\r\n");
    ASSERT_TRUE(maptest::RegisterControlClasses());
  }
  void TearDown() override {
    screen_.Destroy();
    wintest::Pump();
    Host_SetProgramPath(previousProgram_);
  }
  void Start() {
    ASSERT_EQ(screen_.Create(0, nullptr, u"Orvik", WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(screen_.Init(screen_.GetSafeHwnd(), 480, 272), 0);
  }
  void Coordinates(const std::string& longitude, const std::string& latitude) {
    device_.Write("My Flash Disk/Coordinates.ini",
                  "[Map]\r\nLastLongitude=" + longitude + "\r\nLastLatitude=" + latitude + "\r\n");
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
  CMapScreen screen_;
};

TEST_F(MapScreenTest, StartChecksTheUserFilesShowsTheOpeningScreenAndCentresOnTheSavedPosition) {
  // Maintain.ini one line short of its backup's count: restored. The route file without its final
  // CR LF: deleted, which the check also answers with 1. The registered points: missing.
  device_.Write("My Flash Disk/Maintain.ini", "[NaviSetScreenValues]\r\nDispColor=2\r\n");
  device_.Write("My Flash Disk/RouteSetting.dat", "broken");
  Coordinates("128733944", "32832000");
  Start();
  CAppContext& c = screen_.GetContext();
  EXPECT_EQ(c.m_bRestored[APP_RESTORED_ROUTE_SETTING], 1) << "the damaged route file deleted";
  EXPECT_EQ(c.m_bRestored[APP_RESTORED_REGIST_POINT], 0) << "no file, nothing restored";
  EXPECT_EQ(c.m_bRestored[APP_RESTORED_MAINTAIN], 1) << "Maintain.ini from its backup";
  EXPECT_EQ(c.m_bRestored[APP_RESTORED_COORDINATES], 0);
  EXPECT_FALSE(device_.Exists("My Flash Disk/RouteSetting.dat"));
  EXPECT_EQ(c.m_nCurrentScreenId, 3);
  EXPECT_NE(c.m_hTransientWnd, nullptr) << "the opening screen";
  EXPECT_EQ(c.m_hMainWnd, screen_.GetSafeHwnd());
  EXPECT_TRUE(IsWindowEnabled(screen_.GetSafeHwnd()));
  EXPECT_EQ(c.m_CarMark.GetPosition().longitude, 128733944);
  EXPECT_EQ(c.m_CarMark.GetPosition().latitude, 32832000);
  EXPECT_EQ(c.m_MapEngine.GetLongitude(), 128733944);
  EXPECT_EQ(c.m_nSavedScale, screen_.GetScale());
  EXPECT_GT(screen_.GetScale(), 0);

  // The start-up's end reaches the opening screen, which asks for the caution screen.
  wintest::Pump();
  EXPECT_EQ(c.m_nCurrentScreenId, 4);
}

TEST_F(MapScreenTest, OnlyAPositionWithBothValuesMovesTheMap) {
  const struct {
    const char *longitude, *latitude;
  } rows[] = {{"0", "32832000"}, {"128733944", "0"}, {"", ""}};
  long defaultLongitude = 0;
  {
    CMapScreen fresh;
    ASSERT_EQ(fresh.Create(0, nullptr, u"fresh", 0, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    fresh.Init(fresh.GetSafeHwnd(), 480, 272);
    defaultLongitude = fresh.GetContext().m_MapEngine.GetLongitude();
    fresh.Destroy();
    wintest::Pump();
  }
  for (const auto& row : rows) {
    Coordinates(row.longitude, row.latitude);
    CMapScreen screen;
    ASSERT_EQ(screen.Create(0, nullptr, u"row", 0, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    screen.Init(screen.GetSafeHwnd(), 480, 272);
    EXPECT_EQ(screen.GetContext().m_MapEngine.GetLongitude(), defaultLongitude) << row.longitude << "," << row.latitude;
    EXPECT_EQ(screen.GetContext().m_CarMark.GetPosition().longitude, defaultLongitude) << "the car at the engine's centre";
    screen.Destroy();
    wintest::Pump();
  }
}

TEST_F(MapScreenTest, ClosingTheWindowSavesThePositionAndEndsTheLoop) {
  Coordinates("128733944", "32832000");
  device_.Write("My Flash Disk/CoordinatesBack.ini", "[Ini]\r\nIniLineCount=0\r\n");
  Start();
  wintest::Pump();
  screen_.GetContext().m_CarMark.SetPosition(128000000, 32832000, 0);
  PostMessageW(screen_.GetSafeHwnd(), WM_CLOSE, 0, 0);
  MSG msg{};
  bool quit = false;
  for (int i = 0; i < 1000 && !quit; ++i) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
    if (msg.message == WM_QUIT) quit = true;
    else DispatchMessageW(&msg);
  }
  EXPECT_TRUE(quit) << "WM_CLOSE: screen id 0, the exit path, WM_DESTROY, the loop's end";
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(device_.Read("My Flash Disk/Coordinates.ini"), "[Map]\r\nLastLongitude=128000000\r\nLastLatitude=32832000\r\n");
  EXPECT_TRUE(IsWindow(screen_.GetSafeHwnd())) << "the window stays until the application object goes";
}

}  // namespace
