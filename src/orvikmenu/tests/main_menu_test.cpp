// The main menu opened over the running map screen: which buttons it has, what each asks for, and
// the file-restored notice it asks for first.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "app/image_errors.h"
#include "app/route_setting.h"
#include "orvikmap/tests/support/map_test_support.h"
#include "orvikmenu/main_menu.h"
#include "wfc/messages.h"

namespace {

// Opens the menu through the real screen change of a running map. Open sets context_, which
// Command relies on, so a test calls Open first.
class MainMenuTest : public maptest::MapScreenFixture {
 protected:
  void SetUp() override {
    MapScreenFixture::SetUp();
    APP_SetErrorBoxForTest([] {});
    // Item 0 is the background; items 1 to 12 follow with ids 1501 to 1512, four to a row. For k =
    // 6 that is id 1507 at x = 12 + 2 * 116 = 244 and y = 44 + 76 = 120. Command depends on the id
    // being 1500 plus the item.
    std::string layout = "1,0,600,0,0,0,0,0,480,272\r\n";
    for (int k = 0; k < 12; ++k)
      layout += "2," + std::to_string(1501 + k) + ",0,0,0,0," + std::to_string(12 + (k % 4) * 116) + "," +
                std::to_string(44 + (k / 4) * 76) + ",108,64\r\n";
    device_.Write("My Flash Disk/MainMenu.rsu", layout);
    device_.Write("My Flash Disk/Orvik.ini",
                  "[Setting]\r\nRouteSettingFile=\\My Flash Disk\\RouteSetting.dat\r\n");
    // These values are shared by the tests, so each one starts from the same state.
    maptest::RouteCount() = 0;
    maptest::RoadDistance() = -1;
    // Saved because the map-code test moves the program folder; TearDown puts it back.
    previousDir_ = Host_GetProgramDir();
  }
  void TearDown() override {
    Host_SetProgramDir(previousDir_);
    APP_SetErrorBoxForTest(nullptr);
    MapScreenFixture::TearDown();
  }
  // The map started and the menu opened from it as the menu button does; null when it did not open.
  CMainMenu* Open(const std::function<void()>& beforeMenu = nullptr) {
    CMapScreen& s = Start();
    if (beforeMenu) beforeMenu();
    MENU_RegisterScreens(&s.GetScreenManager());
    // Handles what the start left in the queue, so that a request found later comes from the menu.
    wintest::Pump();
    context_ = &s.GetContext();
    context_->m_nNextScreenId = 5;
    // Sent rather than posted, so the menu has been opened and its Init has run by the next line.
    SendMessageW(s.GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(context_), 0);
    return static_cast<CMainMenu*>(s.GetScreenManager().GetScreen(5));
  }
  // The next screen id the menu's command asks for (its message taken off the queue), -1 without.
  int Command(CMainMenu* menu, int item) {
    // The result is 0 even for a missing button: the -1 of OnCommand does not come back from the
    // window. Only the absence of a request tells the two cases apart.
    EXPECT_EQ(SendMessageW(menu->GetSafeHwnd(), WM_COMMAND, static_cast<WPARAM>(1500 + item), 0), 0) << item;
    MSG msg;
    // Taking the request off the queue keeps the map from acting on it, so the same menu can be
    // pressed again.
    if (!PeekMessageW(&msg, screen_->GetSafeHwnd(), WFC_Messages().changeScreen, WFC_Messages().changeScreen,
                      PM_REMOVE))
      return -1;
    lastRequester_ = msg.lParam;
    return context_->m_nNextScreenId;
  }
  void RouteSettingFile() {
    device_.Write("My Flash Disk/RouteSetting.dat", "");
    // The 2 is the start kind that the route-from-here test expects to find in the context.
    ASSERT_EQ(RouteSetting_WriteNew(100, 200, 2, 300, 400, 0, u"goal"), 1);
  }

  CAppContext* context_ = nullptr;
  LPARAM lastRequester_ = 0;
  std::string previousDir_;
};

TEST_F(MainMenuTest, ButtonsLeadToTheirScreensWithTheMenuAsReturn) {
  CMainMenu* menu = Open();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(context_->m_bMapShown, 0);
  const struct {
    int item, screen;
  } table[] = {{1, 21}, {2, 27}, {3, 25}, {4, 22}, {5, 24}, {6, 23}, {7, 26}, {10, 28}};
  for (const auto& t : table) {
    // Reset each time, so the 5 below must come from this press and not from the one before.
    context_->m_nReturnScreenId = 0;
    EXPECT_EQ(Command(menu, t.item), t.screen) << t.item;
    EXPECT_EQ(context_->m_nReturnScreenId, 5) << t.item;
    EXPECT_EQ(context_->m_hScreenWnd, menu->GetSafeHwnd()) << "the menu closes";
    EXPECT_EQ(lastRequester_, reinterpret_cast<LPARAM>(menu));
  }
  EXPECT_EQ(Command(menu, 8), 1);
  EXPECT_EQ(menu->GetButton(9), nullptr) << "no route and no route setting";
  EXPECT_EQ(menu->GetButton(12), nullptr) << "no map-code library";
  EXPECT_EQ(Command(menu, 12), -1);
}

TEST_F(MainMenuTest, RouteButtonNeedsOneRouteOrASettingFile) {
  // Two routes without a file give no button, which shows that the count must be exactly 1; with a
  // file the count does not matter.
  const struct {
    uint16_t routes;
    bool file;
    bool present;
  } cases[] = {{0, false, false}, {1, false, true}, {2, false, false}, {2, true, true}};
  for (const auto& c : cases) {
    // The device lasts for the whole test, so a file from an earlier case has to go first.
    std::filesystem::remove(device_.HostPath("My Flash Disk/RouteSetting.dat"));
    if (c.file) RouteSettingFile();
    maptest::RouteCount() = c.routes;
    CMainMenu* menu = Open();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->GetButton(9) != nullptr, c.present) << c.routes << c.file;
    // Init decides about the buttons only once, so each case needs a new map and menu. The queue
    // is emptied while the screen object still exists.
    screen_->Destroy();
    wintest::Pump();
    delete screen_;
    screen_ = nullptr;
  }
}

// The build's program folder holds the map-code library's stand-in (src/outside/codrant).
TEST_F(MainMenuTest, MapCodeButtonOnlyWithTheLibrary) {
  ASSERT_TRUE(std::filesystem::exists(std::string(ORVIK_BIN_DIR) + "/libCodrant.so"));
  // Must come before Open, because Init looks for the library while it builds the buttons.
  Host_SetProgramDir(ORVIK_BIN_DIR);
  CMainMenu* menu = Open();
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(menu->GetButton(12), nullptr);
  EXPECT_EQ(Command(menu, 12), 50);
}

TEST_F(MainMenuTest, RouteFromHereChoosesTheStartRoadNearARoadElseConfirmsTheRoute) {
  RouteSettingFile();
  // The largest distance that still counts as near; 101 below is the first that does not.
  maptest::RoadDistance() = 100;
  CMainMenu* menu = Open();
  ASSERT_NE(menu, nullptr);
  // Both start at 1, so a sum of 0 afterwards proves that each was cleared.
  uint8_t later = 1, deferred = 1;
  context_->m_pRerouteLater = &later;
  context_->m_pRerouteDeferred = &deferred;
  EXPECT_EQ(Command(menu, 9), 11);
  EXPECT_EQ(context_->m_wPointPurpose, 4);
  EXPECT_EQ(context_->m_nDestKind, 2) << "the start kind of the route setting";
  EXPECT_EQ(context_->m_hScreenWnd, nullptr) << "the menu stays under the road choice";
  EXPECT_EQ(context_->m_hUnderWnd, menu->GetSafeHwnd());
  // A request without a requester, since the menu is not to be closed.
  EXPECT_EQ(lastRequester_, 0);
  EXPECT_EQ(context_->m_nMenuReturnScreenId, 5);
  EXPECT_EQ(later + deferred, 0);

  maptest::RoadDistance() = 101;
  EXPECT_EQ(Command(menu, 9), 16);
  EXPECT_EQ(context_->m_hScreenWnd, menu->GetSafeHwnd());
  // The file was written with start kind 2, so reading 0 shows that the second press stored the
  // new kind.
  int kind = -1;
  ASSERT_EQ(RouteSetting_GetStartKind(&kind, 0), 1);
  EXPECT_EQ(kind, 0);
}

TEST_F(MainMenuTest, BackReturnsToTheCarOrToTheScrolledMapAtItsSavedCentre) {
  CMainMenu* menu = Open();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Command(menu, 11), 1);
  EXPECT_EQ(context_->m_nReturnScreenId, -1);
  context_->m_nMapMode = 1;
  // Longitude and latitude differ clearly, so a swapped pair in SetCenter would show.
  context_->m_nSavedLongitude = 139 * 921600 + 12345;
  context_->m_nSavedLatitude = 35 * 921600 + 6789;
  EXPECT_EQ(Command(menu, 11), 2);
  EXPECT_EQ(context_->m_MapEngine.GetLongitude(), context_->m_nSavedLongitude);
  EXPECT_EQ(context_->m_MapEngine.GetLatitude(), context_->m_nSavedLatitude);
  // In mode 3 the follow flag alone decides: 1 leads to the car, 0 to the saved centre.
  context_->m_nMapMode = 3;
  context_->m_bFollowCar = 1;
  EXPECT_EQ(Command(menu, 11), 1);
  context_->m_bFollowCar = 0;
  EXPECT_EQ(Command(menu, 11), 2);
}

TEST_F(MainMenuTest, ARestoredRouteSettingIsToldFirstOverTheMenu) {
  // Damaged after the start (cut inside its last line): the menu's check takes it away and says it
  // restored it.
  CMainMenu* menu = Open([this] { device_.Write("My Flash Disk/RouteSetting.dat", "cut"); });
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(context_->m_bRestored[APP_RESTORED_ROUTE_SETTING], 1);
  EXPECT_EQ(context_->m_nNextScreenId, 49);
  EXPECT_EQ(context_->m_bReuseScreen, 1);
  EXPECT_EQ(context_->m_hUnderWnd, menu->GetSafeHwnd());
  // The current screen id was already 5 when Init ran, so the notice records the menu as the
  // screen beneath it.
  EXPECT_EQ(context_->m_nDialogScreenId, 5);
  MSG msg;
  // Only looks at the queue: the request must be waiting there, still unhandled, after the menu
  // has opened.
  EXPECT_TRUE(PeekMessageW(&msg, screen_->GetSafeHwnd(), WFC_Messages().changeScreen, WFC_Messages().changeScreen,
                           PM_NOREMOVE));
}

}  // namespace
