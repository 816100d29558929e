// The map screen's start and end in-process on the headless screen, with a small device folder:
// the user-file checks into the restored flags, the map's centre from the saved position, the map
// parts from the sample's layout and images, and closing the window ending the program through the
// screen-change protocol.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/image_errors.h"
#include "orvikmap/map_screen.h"
#include "orvikmap/tests/support/map_test_support.h"
#include "orvikmap/tests/support/sample_device.h"
#include "platform/log.h"
#include "wfc/bitmap_controls.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace {

// Runs the map screen against a temporary device folder: a test writes the files its case needs,
// creates and initialises a CMapScreen, then reads the result from the screen's context, parts and
// map engine. The files have to be in place before the start, because the start-up checks and
// loads them. Steps that the start-up or a close leaves in the message queue happen only once
// messages are pumped, so a test can check the state before and after a pump separately. The
// fixture's own screen serves the start and close tests; the table-driven tests build a new one
// per row.
class MapScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wintest::UseHeadlessScreen();
    // The program path is global to the process, so the old one is kept here and put back in
    // TearDown for the tests that follow.
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    device_.Write("My Flash Disk/Start.rsu", "1,0,1,0,0,0,0,0,480,272\r\n");
    // The count of 3 is what a test's Maintain.ini is measured against: a file with only two lines
    // is short by one and gets replaced.
    device_.Write("My Flash Disk/MaintainBack.ini", "[Ini]\r\nIniLineCount=3\r\n[NaviSetScreenValues]\r\n");
    device_.Write("My Flash Disk/CoordinatesBack.ini", "[Ini]\r\nIniLineCount=0\r\n");
    ASSERT_TRUE(maptest::RegisterControlClasses());
  }
  // The screen goes first and its remaining messages are pumped while the device folder and the
  // program path are still in force.
  void TearDown() override {
    screen_.Destroy();
    wintest::Pump();
    Host_SetProgramPath(previousProgram_);
  }
  // Returns void because the ASSERT macros need it. A failed ASSERT here leaves only this helper,
  // not the calling test.
  void Start() {
    ASSERT_EQ(screen_.Create(0, nullptr, u"Orvik", WS_VISIBLE, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(screen_.Init(screen_.GetSafeHwnd(), 480, 272), 0);
  }
  // Takes text rather than numbers so that a test can also write empty values. Call it before the
  // screen starts.
  void Coordinates(const std::string& longitude, const std::string& latitude) {
    device_.Write("My Flash Disk/Coordinates.ini",
                  "[Map]\r\nLastLongitude=" + longitude + "\r\nLastLatitude=" + latitude + "\r\n");
  }

  // Declared before screen_, so it is destroyed after it: the folder outlives the screen that uses
  // it.
  TempDeviceRoot device_;
  std::u16string previousProgram_;
  CMapScreen screen_;
};

TEST_F(MapScreenTest, StartChecksTheUserFilesShowsTheOpeningScreenAndCentresOnTheSavedPosition) {
  // Maintain.ini one line short of its backup's count: restored. The route file without its final
  // CR LF: deleted, which the check also answers with 1. The registered points: missing.
  device_.Write("My Flash Disk/Maintain.ini", "[NaviSetScreenValues]\r\nDispColor=2\r\n");
  // Six bytes with no line end, which is enough for the check to count the file as damaged.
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
  // The id was 3 before the pump. The move to 4 comes from queued messages, not from Init itself.
  EXPECT_EQ(c.m_nCurrentScreenId, 4);
  EXPECT_EQ(screen_.GetScreenManager().GetScreen(3), nullptr) << "the sender named itself: its object went too";
  EXPECT_NE(screen_.GetScreenManager().GetScreen(4), nullptr);
}

// A zero or empty value in either field makes the whole position count as absent. The valid half
// must not be used alone: with "128733944" and "0" the longitude still stays at the default.
TEST_F(MapScreenTest, OnlyAPositionWithBothValuesMovesTheMap) {
  const struct {
    const char *longitude, *latitude;
  } rows[] = {{"0", "32832000"}, {"128733944", "0"}, {"", ""}};
  long defaultLongitude = 0;
  {
    // No Coordinates.ini exists yet, so this screen shows the engine's own centre. Measuring it
    // here saves writing the default into the test as a number.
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

// These are globals because the error box hook and the log sink are plain functions, which cannot
// capture a test's local variables.
int gMapErrorBoxes = 0;
std::vector<std::string> gMissingItemLines;
void KeepMissingItemLines(void*, const WCHAR* line) {
  const std::string text = maptest::Utf8(line);
  // Tracing is switched on for all categories, so lines that do not mention the layout file are
  // dropped here.
  if (text.find("Map.rsu") != std::string::npos) gMissingItemLines.push_back(text);
}

TEST_F(MapScreenTest, TheSampleLayoutGivesEveryMapPartItsImagesAndAMissingItemLeavesOnlyItsPartOut) {
  ASSERT_TRUE(maptest::WriteSampleDevice(device_.root(), false));
  const std::string sample = device_.Read("My Flash Disk/Map.rsu");
  // The layout with one item's line emptied (an empty line keeps the numbering).
  auto without = [&](int item) {
    std::string out;
    size_t at = 0;
    for (int line = 0; at < sample.size(); ++line) {
      const size_t end = sample.find("\r\n", at);
      if (line != item) out += sample.substr(at, end - at);
      out += "\r\n";
      // On a last line without CR LF, find gives npos: substr has then taken the rest of the text,
      // and moving to the end stops the loop.
      at = end == std::string::npos ? sample.size() : end + 2;
    }
    return out;
  };
  const struct {
    const char* what;
    int emptied;  // -1 none, -2 no layout file
    bool compass, carMark, panels;
    const char* reported;  // the one trace line of the missing item or file, or none
  } cases[] = {{"the sample", -1, true, true, true, nullptr},
               {"without the 2D state icon", 8, false, true, true, "Map.rsu: item 8 is missing: the compass"},
               {"without the car", 11, true, false, true, "Map.rsu: item 11 is missing: the car mark"},
               {"without a highway row arrow", 40, true, true, false, "Map.rsu: item 40 is missing: the guidance panel"},
               {"without the layout", -2, false, false, false, "Map.rsu has no items"}};
  // The hook, the trace setting and the sink are global to the process, so all three are reset
  // after the last case.
  APP_SetErrorBoxForTest([] { ++gMapErrorBoxes; });
  LOG_ApplyTraceSetting("all");
  LOG_SetSink(KeepMissingItemLines, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gMapErrorBoxes = 0;
    gMissingItemLines.clear();
    // Every other case writes the layout afresh from the copy read at the beginning, so no case
    // depends on the one before it.
    if (c.emptied == -2) std::filesystem::remove(device_.HostPath("My Flash Disk/Map.rsu"));
    else device_.Write("My Flash Disk/Map.rsu", c.emptied < 0 ? sample : without(c.emptied));
    CMapScreen screen;
    // Filled with a non-zero pattern so that the zeros checked below prove that the start cleared
    // the record.
    screen.GetContext().m_GpsRecord.fill(0x55);
    ASSERT_EQ(screen.Create(0, nullptr, u"parts", 0, 0, 0, 480, 272, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(screen.Init(screen.GetSafeHwnd(), 480, 272), 0);
    EXPECT_EQ(gMapErrorBoxes, 0) << "a missing item is left out, never shown as a failed image";
    if (c.reported) {
      // ASSERT rather than EXPECT, because the next line reads element 0.
      ASSERT_EQ(gMissingItemLines.size(), 1u);
      EXPECT_NE(gMissingItemLines[0].find(c.reported), std::string::npos) << gMissingItemLines[0];
    } else {
      EXPECT_TRUE(gMissingItemLines.empty());
    }
    const CMapScreen::PartsShown& shown = screen.GetPartsShown();
    EXPECT_EQ(shown.compass, c.compass);
    EXPECT_EQ(shown.carMark, c.carMark);
    EXPECT_EQ(shown.panels, c.panels);
    CMapInducement& panels = screen.GetInducement();
    // The last image of the table's last set: every set before it was loaded too.
    EXPECT_EQ(panels.GetImage(MAP_IMG_SERVICE_ICONS, 12) != nullptr, c.panels);
    EXPECT_EQ(screen.GetDemoInducement().GetImage(MAP_IMG_SERVICE_ICONS, 12) != nullptr, c.panels);
    EXPECT_EQ(panels.m_IconCodes.size(), c.panels ? 3u : 0u);
    // The panels get their parent window only when they are set up; with one of their items
    // missing it stays null.
    EXPECT_EQ(panels.m_hParentWnd, c.panels ? screen.GetSafeHwnd() : nullptr);
    const CAppContext& context = screen.GetContext();
    EXPECT_TRUE(std::all_of(context.m_GpsRecord.begin(), context.m_GpsRecord.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(context.m_nMapMode, 0);
    // Half of the 480 pixel width, expected even in the cases where the car mark itself is left
    // out.
    EXPECT_EQ(context.m_CarMark.GetScreenX(), 240);
    screen.Destroy();
    wintest::Pump();
    EXPECT_EQ(screen.GetScreenData(), nullptr) << "the layout goes with the end";
  }
  LOG_SetSink(nullptr, nullptr);
  LOG_SetAllCategoriesOff();
  APP_SetErrorBoxForTest(nullptr);
}

TEST_F(MapScreenTest, ClosingTheWindowSavesThePositionAndEndsTheLoop) {
  Coordinates("128733944", "32832000");
  device_.Write("My Flash Disk/CoordinatesBack.ini", "[Ini]\r\nIniLineCount=0\r\n");
  Start();
  wintest::Pump();
  // Differs from the longitude loaded at the start, so the file checked below can only match if
  // closing wrote the car's current position.
  screen_.GetContext().m_CarMark.SetPosition(128000000, 32832000, 0);
  PostMessageW(screen_.GetSafeHwnd(), WM_CLOSE, 0, 0);
  MSG msg{};
  bool quit = false;
  // An own loop, since the test has to see WM_QUIT itself. PeekMessageW does not wait: if the quit
  // never comes, the empty queue or the limit of 1000 ends the loop and the test fails instead of
  // hanging.
  for (int i = 0; i < 1000 && !quit; ++i) {
    if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) break;
    // WM_QUIT belongs to no window, so it is not dispatched; msg keeps it for the exit code check
    // below.
    if (msg.message == WM_QUIT) quit = true;
    else DispatchMessageW(&msg);
  }
  EXPECT_TRUE(quit) << "WM_CLOSE: screen id 0, the exit path, WM_DESTROY, the loop's end";
  EXPECT_EQ(msg.wParam, 0u);
  EXPECT_EQ(device_.Read("My Flash Disk/Coordinates.ini"), "[Map]\r\nLastLongitude=128000000\r\nLastLatitude=32832000\r\n");
  EXPECT_TRUE(IsWindow(screen_.GetSafeHwnd())) << "the window stays until the application object goes";
}

}  // namespace
