// The settings pages' and dialogs' rows of the setup screens' flow table, run by the route setup
// screens' runner (routesetupscreen/tests/support/flow_table.h) through the real screen manager.
#include <string>

#include "navisetupscreen/navi_set.h"
#include "outside/overlan/overlan.h"
#include "routesetupscreen/tests/support/flow_table.h"

namespace {

using rsstest::FlowForm;
using rsstest::FlowRow;
using rsstest::FlowTableTest;
using T = FlowTableTest;

const bool kSettingsRegistered = [] {
  rsstest::FlowScreenRegistrations().push_back(&NAVISET_RegisterScreens);
  return true;
}();

// The settings' layouts and the sample's Maintain file with its backup (so that the display page's
// check at its opening finds nothing to restore); the pages are reached through the main menu,
// which leaves the map hidden.
void SettingsDevice(T& t) {
  for (const char* name : {"NaviSet.rsu", "IconSetScreen.rsu", "GpsSetScreen.rsu", "NaviEnd.rsu",
                           "TracePointReset.rsu", "FileRestored.rsu", "Maintain.ini", "MaintainBack.ini"})
    t.WriteSampleFile(name);
  t.Context().m_bMapShown = 0;
}
// Trace points of the drive so far, and their icons on the map.
void WithTracePoints(T& t) {
  SettingsDevice(t);
  t.Map().GetInducement().TracePoints() = {{128812032, 32810240}, {128812532, 32810740}};
  ASSERT_NE(t.Context().m_pMarkOverlay, nullptr);
  for (const APP_GeoPoint& p : t.Map().GetInducement().TracePoints()) {
    CIconSpot* icon = CIconSpot::New();
    ASSERT_NE(icon, nullptr);
    icon->SetLongitude(p.longitude);
    icon->SetLatitude(p.latitude);
    icon->SetIconIndex(16);
    t.Context().m_pMarkOverlay->AddIconSpot(icon);
  }
}
auto TracePointsLeft(size_t points) {
  return [points](T& t) {
    EXPECT_EQ(t.Map().GetInducement().TracePoints().size(), points);
    ASSERT_NE(t.Context().m_pMarkOverlay, nullptr);
    EXPECT_EQ(t.Context().m_pMarkOverlay->GetIconCount(), static_cast<int>(points)) << "the trace icons on the map";
  };
}
template <class... Checks>
auto All(Checks... checks) {
  return [=](T& t) { (checks(t), ...); };
}

// The screen asked for is the current one after the change, and a settings screen is there; the
// row's screen is disabled while a dialog is over it.
auto Reaches(int id) {
  return [id](T& t) {
    EXPECT_EQ(t.Context().m_nCurrentScreenId, id);
    if (id >= 28) {
      EXPECT_NE(t.Open(id), nullptr) << "screen " << id << " open";
    }
    if (IsWindow(t.RowWindow())) {
      EXPECT_FALSE(IsWindowEnabled(t.RowWindow())) << "disabled under the dialog";
    }
  };
}
// Back from a dialog: the page under it is the current screen again and takes input.
auto BackTo(int id) {
  return [id](T& t) {
    EXPECT_EQ(t.Context().m_nCurrentScreenId, id);
    ASSERT_NE(t.Open(id), nullptr);
    EXPECT_TRUE(IsWindowEnabled(t.Open(id)->GetSafeHwnd())) << "the page takes input again";
  };
}

const FlowRow kRows[] = {
    // The display settings page (28).
    {"28 1303 application page", 0, 28, 1303, 29, FlowForm::Replace, false, SettingsDevice, Reaches(29)},
    {"28 1304 application page", 0, 28, 1304, 29, FlowForm::Replace, false, SettingsDevice, Reaches(29)},
    {"28 1305 map", 0, 28, 1305, 1, FlowForm::Replace, false, SettingsDevice, Reaches(1)},
    {"28 1306 main menu", 0, 28, 1306, 5, FlowForm::Replace, false, SettingsDevice, Reaches(5)},
    {"28 1308 icon settings", 0, 28, 1308, 32, FlowForm::Replace, false, SettingsDevice, Reaches(32)},
    {"28 1301 navigation end", 0, 28, 1301, 40, FlowForm::Dialog, false, SettingsDevice, Reaches(40)},
    // The application settings page (29).
    {"29 1401 GPS settings", 0, 29, 1401, 31, FlowForm::Replace, false, SettingsDevice, Reaches(31)},
    {"29 1404 main menu", 0, 29, 1404, 5, FlowForm::Replace, false, SettingsDevice, Reaches(5)},
    {"29 1405 display page", 0, 29, 1405, 28, FlowForm::Replace, false, SettingsDevice, Reaches(28)},
    {"29 1406 display page", 0, 29, 1406, 28, FlowForm::Replace, false, SettingsDevice, Reaches(28)},
    {"29 1407 map", 0, 29, 1407, 1, FlowForm::Replace, false, SettingsDevice, Reaches(1)},
    {"29 1410 trace point reset", 0, 29, 1410, 41, FlowForm::Dialog, false, SettingsDevice, Reaches(41)},
    // The GPS settings page (31) and the icon settings page (32).
    {"31 1620 back", 0, 31, 1620, 29, FlowForm::Replace, false, SettingsDevice, Reaches(29)},
    {"31 1621 map", 0, 31, 1621, 1, FlowForm::Replace, false, SettingsDevice, Reaches(1)},
    {"32 1503 back", 0, 32, 1503, 28, FlowForm::Replace, false, SettingsDevice, Reaches(28)},
    {"32 1504 map", 0, 32, 1504, 1, FlowForm::Replace, false, SettingsDevice, Reaches(1)},
    // The dialogs over their pages (the navigation end's yes ends the program, and the restored-file
    // notice follows a page's own opening: both in settings_screens_test.cpp).
    {"40 no", 28, 40, 1702, 28, FlowForm::Back, true, SettingsDevice, BackTo(28)},
    {"41 yes", 29, 41, 1711, 29, FlowForm::Back, true, WithTracePoints, All(BackTo(29), TracePointsLeft(0))},
    {"41 no", 29, 41, 1712, 29, FlowForm::Back, true, WithTracePoints, All(BackTo(29), TracePointsLeft(2))},
};

TEST_P(FlowTableTest, Row) { Run(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Settings, FlowTableTest, ::testing::ValuesIn(kRows), rsstest::FlowRowName);

}  // namespace
