// The notices' layouts: an item a notice needs and its layout lacks is reported once and its part is
// left out.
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
