// The flow of the route setup screens, row by row (the runner: support/flow_table.h). Rows of
// screens not built yet are listed and skipped.
#include <filesystem>

#include "orvikmenu/main_menu.h"
#include "routesetupscreen/tests/support/flow_table.h"

namespace {

using rsstest::FlowForm;
using rsstest::FlowRow;
using rsstest::FlowTableTest;
using T = FlowTableTest;

// The map's decision menu (and the main menu's screens) in the table for the rows that start there.
const bool kMenusRegistered = [] {
  // The initialiser is run for its side effect, so the menu screens are in the list before a test
  // runs; the bool itself carries no information.
  rsstest::FlowScreenRegistrations().push_back(&MENU_RegisterScreens);
  return true;
}();

// The decision menu's layout, written as the sample's.
void DecisionMenuLayout(T& t) {
  // Each path is in single quotes because the folder name contains spaces, which the shell would
  // otherwise split into several arguments.
  const std::string command = "'" + std::string(ORVIK_BIN_DIR) + "/cp932write' '" + ORVIK_SOURCE_DIR +
                              "/assets/device/My Flash Disk/DecisionMenu.rsu' '" +
                              t.Device().HostPath("My Flash Disk/DecisionMenu.rsu") + "'";
  // A fatal assertion needs a function returning void, and it leaves only this helper: FromTheMap
  // still goes on to set up the route file after a failure here.
  ASSERT_EQ(std::system(command.c_str()), 0);
}
auto FromTheMap(bool routeFile) {
  return [routeFile](T& t) {
    DecisionMenuLayout(t);
    // Both cases set the file's state explicitly, because it decides the row's result: without the
    // file 3901 opens 7, with it 8. Removing a file that is not there is no error.
    if (!routeFile) std::filesystem::remove(t.Device().HostPath("My Flash Disk/RouteSetting.dat"));
    if (routeFile) t.WriteRoute(T::kCarLon, T::kCarLat);
  };
}
auto ReturnsToTheScrolledMap() {
  return [](T& t) {
    EXPECT_EQ(t.Context().m_nReturnScreenId, 2);
    EXPECT_EQ(t.Context().m_nPrevReturnScreenId, 2);
  };
}

bool RouteFileThere(T& t) { return t.Device().Exists("My Flash Disk/RouteSetting.dat"); }
auto ReturnTo(int id) {
  // Many rows differ only in this id. From 16, for example, button 1605 with 6 goes back to 6 and
  // deletes the route file, while with 5 it goes to 5 and keeps it.
  return [id](T& t) { t.Context().m_nReturnScreenId = id; };
}
auto FileKept(bool kept) {
  return [kept](T& t) { EXPECT_EQ(RouteFileThere(t), kept) << "the route setting file"; };
}

auto ReturnTo6AndTheMenuTo6() {
  return [](T& t) {
    EXPECT_EQ(t.Context().m_nReturnScreenId, 6);
    EXPECT_EQ(t.Context().m_nMenuReturnScreenId, 6);
  };
}
auto PointAt(LONG lon, LONG lat) {
  return [lon, lat](T& t) {
    // The name matters as much as the position: the rows using this later expect GetName() to be
    // null, which proves clearing only if a name was set before.
    t.Context().m_ChosenPoint.SetName(u"point");
    t.Context().m_ChosenPoint.SetLongitude(lon);
    t.Context().m_ChosenPoint.SetLatitude(lat);
  };
}

// A row reads: name, screen beneath (0 for none), screen under test, button id, screen expected
// next, how it appears, a flag, then setup and check, either of which may be nullptr. "19 yes" has
// 19 lying over 16, presses 1901 and expects both closed and the map, 1.
const FlowRow kRows[] = {
    // The route confirmation (16).
    {"16 start a route results", 0, 16, 0, 16, FlowForm::Event, false, ReturnTo(6),
     [](T& t) { EXPECT_NE(t.Context().m_pRouteOverlay, nullptr); }},
    {"16 start no route results", 0, 16, 0, 18, FlowForm::Event, false,
     [](T& t) {
       t.Context().m_nReturnScreenId = 6;
       // The route double now finds nothing, so the same start that stays on 16 in the row above
       // ends at the notice 18.
       rsstest::Route().found = false;
     },
     nullptr},
    {"16 start guidance", 0, 16, 1601, 1, FlowForm::Replace, false, ReturnTo(6),
     [](T& t) {
       EXPECT_EQ(t.Context().m_nMapMode, 3);
       EXPECT_EQ(t.Context().m_nReturnScreenId, -1);
       // Guidance needs the route afterwards, so leaving 16 this way must not delete the file,
       // unlike going back to 6.
       EXPECT_TRUE(RouteFileThere(t));
     }},
    {"16 condition", 0, 16, 1602, 20, FlowForm::Dialog, false, ReturnTo(6), nullptr},
    {"16 map", 0, 16, 1603, 1, FlowForm::Replace, false, ReturnTo(6), FileKept(true)},
    {"16 delete", 0, 16, 1604, 19, FlowForm::Dialog, false, ReturnTo(6),
     [](T& t) {
       EXPECT_NE(t.Open(19), nullptr);
       EXPECT_EQ(t.Context().m_bFollowCar, 1);
     }},
    {"16 back to the point confirmation", 0, 16, 1605, 6, FlowForm::Replace, false, ReturnTo(6),
     [](T& t) {
       EXPECT_FALSE(RouteFileThere(t)) << "the route is cancelled";
       EXPECT_EQ(t.Context().m_nMapMode, 1);
     }},
    {"16 back to the main menu", 0, 16, 1605, 5, FlowForm::Replace, false, ReturnTo(5), FileKept(true)},
    // The notices.
    {"18 OK return 29", 0, 18, 1801, 29, FlowForm::Replace, false, ReturnTo(29), FileKept(false)},
    {"18 OK return 1", 0, 18, 1801, 1, FlowForm::Replace, false,
     [](T& t) {
       // This row and the next both write a route and differ only in the return screen, so the
       // file kept here and deleted there is due to that id alone.
       t.WriteRoute(T::kCarLon, T::kCarLat);
       t.Context().m_nReturnScreenId = 1;
     },
     FileKept(true)},
    {"18 OK other return", 0, 18, 1801, 1, FlowForm::Replace, false,
     [](T& t) {
       t.WriteRoute(T::kCarLon, T::kCarLat);
       t.Context().m_nReturnScreenId = 6;
     },
     [](T& t) {
       EXPECT_FALSE(RouteFileThere(t));
       EXPECT_EQ(t.Context().m_nMapMode, 0);
       EXPECT_EQ(t.Context().m_nCurrentScreenId, 1);
     }},
    {"18 OK with a restored Maintain file", 0, 18, 1801, 49, FlowForm::Replace, false,
     [](T& t) {
       t.Context().m_nReturnScreenId = 6;
       // The flag changes the expected screen from 1 to 49, while both ids checked below must
       // still name the map, so the notice has not lost its destination.
       t.Context().m_bRestored[APP_RESTORED_MAINTAIN] = 1;
     },
     [](T& t) {
       EXPECT_EQ(t.Context().m_nDialogScreenId, 1) << "the notice goes on to the map";
       EXPECT_EQ(t.Context().m_nCurrentScreenId, 1);
     }},
    {"19 yes", 16, 19, 1901, 1, FlowForm::CloseBoth, false, ReturnTo(6),
     [](T& t) {
       EXPECT_FALSE(RouteFileThere(t));
       // The overlay has to go together with the file, or the map would still draw a deleted
       // route; "19 no" checks the opposite for both.
       EXPECT_EQ(t.Context().m_pRouteOverlay, nullptr);
       EXPECT_EQ(t.Context().m_nMapMode, 0);
       EXPECT_EQ(t.Context().m_bStartOnTollRoad, 0);
       EXPECT_EQ(t.Context().m_bReuseScreen, 0);
     }},
    {"19 no", 16, 19, 1902, 16, FlowForm::Back, true, ReturnTo(6),
     [](T& t) {
       EXPECT_TRUE(RouteFileThere(t));
       // Fatal on purpose, since the next line dereferences the pointer.
       ASSERT_NE(t.Context().m_pRouteOverlay, nullptr);
       EXPECT_EQ(t.Context().m_pRouteOverlay->GetPathCount(), 1) << "still showing its route";
       EXPECT_EQ(t.Context().m_bReuseScreen, 0) << "the manager kept the confirmation";
     }},
    {"15 OK", 13, 15, 1551, 13, FlowForm::Back, true, nullptr, nullptr},
    {"9 OK return 2", 6, 9, 951, 2, FlowForm::CloseBoth, false, ReturnTo(2), nullptr},
    {"9 OK other return", 6, 9, 951, 6, FlowForm::Back, true, ReturnTo(6), nullptr},

    // The screens of the route setup's second part and the screens before them.
    {"6 route with a route setting file", 0, 6, 601, 8, FlowForm::Dialog, false,
     [](T& t) { t.WriteRoute(T::kCarLon, T::kCarLat); }, ReturnTo6AndTheMenuTo6()},
    {"6 route without a route setting file", 0, 6, 601, 7, FlowForm::Dialog, false, nullptr, ReturnTo6AndTheMenuTo6()},
    {"6 register", 0, 6, 602, 13, FlowForm::Replace, false, nullptr,
     [](T& t) { EXPECT_EQ(t.Context().m_nReturnScreenId, 6); }},
    {"6 show on map", 0, 6, 603, 2, FlowForm::Replace, false, PointAt(130000000, 33000000),
     [](T& t) {
       EXPECT_EQ(t.Context().m_nReturnScreenId, -1);
       // Compared with the literals given to PointAt, because the chosen point is already cleared
       // here and can no longer supply its own position.
       EXPECT_EQ(t.Context().m_MapEngine.GetLongitude(), 130000000);
       EXPECT_EQ(t.Context().m_MapEngine.GetLatitude(), 33000000);
       EXPECT_EQ(t.Context().m_ChosenPoint.GetName(), nullptr) << "the search data is cleared";
     }},
    {"6 map", 0, 6, 605, 1, FlowForm::Replace, false, PointAt(130000000, 33000000),
     [](T& t) {
       EXPECT_EQ(t.Context().m_nReturnScreenId, -1);
       EXPECT_EQ(t.Context().m_ChosenPoint.GetName(), nullptr);
     }},
    {"6 set as current position", 0, 6, 606, 12, FlowForm::Dialog, false, nullptr,
     [](T& t) { EXPECT_EQ(t.Context().m_nReturnScreenId, 6); }},
    {"6 back", 0, 6, 607, 21, FlowForm::Replace, false,
     [](T& t) {
       // ReturnTo only builds a callback; the second pair of parentheses runs it on this test at
       // once.
       ReturnTo(21)(t);
       // The back button leads to the return screen, so 21 must be registered for the manager to
       // have something to open. Afterwards the return screen is 6, the one just left.
       rsstest::RegisterStandIn(&t.Manager(), 21);  // the address search it came from
     },
     [](T& t) { EXPECT_EQ(t.Context().m_nReturnScreenId, 6); }},
    // The rows of 7, 8, 10, 11 and 20: route_flow_points_test.cpp; of 12, 13 and 14:
    // route_flow_regpoint_test.cpp.
    // The map's decision menu opens these directly for a point on the map, with return screen 2.
    {"39 destination without a route setting file", 0, 39, 3901, 7, FlowForm::Dialog, false, FromTheMap(false),
     ReturnsToTheScrolledMap()},
    {"39 destination with a route setting file", 0, 39, 3901, 8, FlowForm::Dialog, false, FromTheMap(true),
     ReturnsToTheScrolledMap()},
    {"39 current position", 0, 39, 3903, 12, FlowForm::Dialog, false, FromTheMap(false), ReturnsToTheScrolledMap()},
    {"39 register", 0, 39, 3902, 13, FlowForm::Replace, false, FromTheMap(false), ReturnsToTheScrolledMap()},
};

// Defined once for the whole program: the two other row files only instantiate the suite, so their
// rows run through this body too and need this file linked in.
TEST_P(FlowTableTest, Row) { Run(GetParam()); }

// The prefix keeps these rows apart from the RoutePoints and RegisteredPoints ones. GoogleTest
// requires the generated names to be unique within an instantiation, so no two rows here may share
// a name.
INSTANTIATE_TEST_SUITE_P(RouteSetup, FlowTableTest, ::testing::ValuesIn(kRows), rsstest::FlowRowName);

}  // namespace
