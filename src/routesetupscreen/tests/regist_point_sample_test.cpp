// A point of the sample map registered from the map: the edit screen's preview is the sample's map
// drawn by the real engine around the point, and the record written holds what was typed.
#include <set>

#include "orvikmap/tests/support/sample_device.h"
#include "routesetupscreen/tests/support/regist_point_support.h"
#include "wincompat/screen.h"

namespace {

class RegistPointSampleTest : public rsstest::RouteSetupFixture {};

TEST_F(RegistPointSampleTest, APointOnTheSampleMapIsPreviewedAndRegistered) {
  ASSERT_TRUE(maptest::WriteSampleDevice(device_.root(), true));
  StartMap({6, 8});
  rsstest::ChosenPoint p;
  p.name = u"";
  p.lon = maptest::kSampleLongitude;
  p.lat = maptest::kSampleLatitude;
  p.points.clear();
  rsstest::Choose(*context_, p, 2, 2);  // from the map's decision menu
  Ask(13);
  auto* edit = static_cast<CRegistPointEdit*>(Open(13));
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->MissingItems().empty()) << "the sample's layout";
  RedrawWindow(edit->GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // The preview (8, 8, 184 x 156) shows the map: many colours, not one flat background.
  std::set<COLORREF> colours;
  for (int y = 10; y < 162; y += 3)
    for (int x = 10; x < 190; x += 3) colours.insert(Screen_GetPixel(x, y));
  EXPECT_GT(colours.size(), 4u);
  Shot("regist_point_sample", {edit->GetSafeHwnd()});

  Screen_InjectTouch(400, 45);
  wintest::Pump();
  Screen_InjectText(u"交差点");
  wintest::Pump();
  SendMessageW(edit->GetSafeHwnd(), WM_COMMAND, 1305, 0);
  Settle();
  auto* confirm = static_cast<CRouteSetupScreen*>(Open(14));
  ASSERT_NE(confirm, nullptr);
  Shot("regist_point_sample_confirm", {edit->GetSafeHwnd(), confirm->GetSafeHwnd()});
  Press(confirm, 1);
  Settle();
  const auto lines = rsstest::RegistLines();
  ASSERT_EQ(lines.size(), 1u);
  const auto f = rsstest::Fields(lines[0]);
  ASSERT_EQ(f.size(), 8u);
  EXPECT_EQ(f[0], u"交差点");
  EXPECT_EQ(f[2], u"621");
  EXPECT_EQ(f[5], f[3]) << "no point list: the point is the record's own position";
  EXPECT_EQ(f[6], f[4]);
  EXPECT_EQ(context_->m_nCurrentScreenId, 23);
}

}  // namespace
