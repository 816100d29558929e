// The notices' layouts: an item a notice needs and its layout lacks is reported once and its part is
// left out. The searching screen closed over the map leaves nothing for the next screen change.
#include "orvikmap/tests/support/route_doubles.h"
#include "routesetupscreen/tests/support/route_setup_fixture.h"

namespace {

class RouteNoticeLayoutTest : public rsstest::RouteSetupFixture {};

TEST_F(RouteNoticeLayoutTest, AMissingItemIsReportedAndItsPartLeftOut) {
  // The delete confirmation without its no button (item 2 an empty line keeps the numbering).
  device_.Write("My Flash Disk/RouteSettingDelete.rsu",
                "1,0,2320,0,0,0,90,56,300,160\r\n2,1901,2323,2324,0,0,110,160,100,40\r\n\r\n"
                "0,0,0,0,0,0,100,66,280,86,x,202020,15\r\n");
  StartMap();
  Ask(13);
  context_->m_hUnderWnd = Open(13)->GetSafeHwnd();
  Ask(19);
  auto* notice = static_cast<CRouteSetupScreen*>(Open(19));
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->MissingItems(), std::vector<int>{2});
  EXPECT_NE(notice->GetButton(1), nullptr);
  EXPECT_EQ(notice->GetButton(2), nullptr);
  EXPECT_EQ(notice->ButtonId(2), -1);
  EXPECT_EQ(notice->OnCommand(1902, 0), -1) << "no button answers its id";
  EXPECT_EQ(notice->OnCommand(4242, 0), -1);
  MSG msg;
  EXPECT_FALSE(PeekMessageW(&msg, screen_->GetSafeHwnd(), WFC_Messages().changeScreen, WFC_Messages().changeScreen,
                            PM_NOREMOVE));
  EXPECT_EQ(context_->m_nNextScreenId, 19);
  // The dialog lies at item 0's rectangle.
  RECT r{};
  GetWindowRect(notice->GetSafeHwnd(), &r);
  EXPECT_EQ(r.left, 90);
  EXPECT_EQ(r.top, 56);
  EXPECT_EQ(r.right, 390);
  EXPECT_EQ(r.bottom, 216);
}

}  // namespace

// The demo drive from the application settings: the map's first search shows the searching
// screen over the map and closes it, and the drive's end asks for the settings page again.
class RouteSearchingOverTheMapTest : public rsstest::RouteSetupFixture {};

TEST_F(RouteSearchingOverTheMapTest, TheDemoDrivesEndBuildsTheSettingsPageAgain) {
  constexpr LONG kLon = 139 * 921600 + 600000, kLat = 35 * 921600 + 550000;
  CAppContext& c = StartMap({6, 8, 13, 29});
  maptest::RegisterRouteDoubles();
  maptest::Route().shape = {{{kLon, kLat}, false}, {{kLon + 200, kLat}, false}};
  c.m_ptRouteStart = {kLon, kLat};
  c.m_ptDestination = {kLon + 200, kLat};
  Ask(29);
  CWnd* page = Open(29);
  ASSERT_NE(page, nullptr);
  // The demo button: the page replaced by the map in guidance, then the drive.
  c.m_hScreenWnd = page->GetSafeHwnd();
  c.m_nMapMode = 3;
  Ask(1, reinterpret_cast<LPARAM>(page));
  ASSERT_EQ(SendMessageW(screen_->GetSafeHwnd(), WFC_Messages().mapDataWork, 1, 1), 0);
  wintest::Pump();
  EXPECT_EQ(Open(17), nullptr) << "the searching screen was closed when the route was found";
  EXPECT_EQ(c.m_nCurrentScreenId, 1);
  ASSERT_NE(screen_->GetDemoPath(), nullptr);
  // Past the path's end the car stands for the guidance's arrival, ten steps at most.
  for (int i = 0; i <= screen_->GetDemoPath()->GetCount() + 10 && c.m_nCurrentScreenId == 1; ++i) {
    SendMessageW(screen_->GetSafeHwnd(), WM_TIMER, 301, 0);
    wintest::Pump();
  }
  EXPECT_EQ(c.m_nCurrentScreenId, 29);
  EXPECT_NE(Open(29), nullptr) << "the settings page is shown over the map again";
  EXPECT_EQ(c.m_bReuseScreen, 0);
}
