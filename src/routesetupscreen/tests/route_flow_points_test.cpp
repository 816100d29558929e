// The flow of the point's dialogs, row by row through the flow table (support/flow_table.h): the
// destination and via point dialogs (7, 8), the road choice dialogs (10, 11) and the route condition
// dialog (20), with the road queries answered by a double and the route setting file read back after
// each step.
#include <filesystem>

#include "orvikmenu/main_menu.h"
#include "platform/settings.h"
#include "routesetupscreen/tests/support/flow_table.h"
#include "routesetupscreen/tests/support/road_double.h"
#include "wincompat/wstring.h"

namespace {

using rsstest::FlowForm;
using rsstest::FlowRow;
using rsstest::FlowTableTest;
using T = FlowTableTest;

constexpr LONG kCarLon = T::kCarLon, kCarLat = T::kCarLat;
// The chosen facility and its access point, the point the dialogs write.
constexpr LONG kRecordLon = kCarLon + 5900, kRecordLat = kCarLat + 3100;
constexpr LONG kPointLon = kCarLon + 6000, kPointLat = kCarLat + 3000;
constexpr long kNone = -1;

const bool kMenusRegistered = [] {
  rsstest::FlowScreenRegistrations().push_back(&MENU_RegisterScreens);
  return true;
}();

// What the rows start from: the roads the two queries find at the point and the first finds at the
// car (metres; kNone: none), the return screen, the route setting file there (with via points), and
// what the earlier dialogs left in the context.
struct Scene {
  long first = kNone, second = kNone, car = kNone;
  int returnTo = 6;
  bool routeFile = false;
  int vias = 0;
  uint16_t purpose = 0;
  int destKind = 0, viaKind = 0;
  int condition = 0;  // the Maintain file's
};

std::vector<std::pair<LONG, LONG>> Vias(int n) {
  std::vector<std::pair<LONG, LONG>> vias;
  for (int i = 0; i < n; ++i) vias.emplace_back(kCarLon + 1000 * (i + 1), kCarLat + 500);
  return vias;
}

std::u16string Via(int i);

auto Given(Scene s) {
  return [s](T& t) {
    rsstest::UseRoadDouble();
    rsstest::Roads().At(kPointLon, kPointLat, s.first, s.second);
    rsstest::Roads().At(kCarLon, kCarLat, s.car, kNone);
    CAppContext& c = t.Context();
    rsstest::ChoosePoint(c, kRecordLon, kRecordLat, kPointLon, kPointLat);
    if (s.routeFile) {
      t.WriteRoute(kCarLon, kCarLat, Vias(s.vias < 5 ? s.vias : 5), s.condition);
      if (s.vias > 5) {
        // A file edited by hand to fill the empty sixth via line as well.
        std::vector<std::u16string> lines;
        LoadTextLines(u"\\My Flash Disk\\RouteSetting.dat", &lines);
        ASSERT_EQ(lines.size(), 9u);
        lines[7] = Via(5) + u"\n";
        ASSERT_EQ(WriteTextLines(u"\\My Flash Disk\\RouteSetting.dat", lines), 1);
      }
    } else {
      std::filesystem::remove(t.Device().HostPath("My Flash Disk/RouteSetting.dat"));
      t.Device().Write("My Flash Disk/Maintain.ini",
                       "[NaviSetScreenValues]\r\nDispCondition=" + std::to_string(s.condition) + "\r\n");
    }
    c.m_nReturnScreenId = s.returnTo;
    c.m_wPointPurpose = s.purpose;
    c.m_nDestKind = s.destKind;
    c.m_nViaKind = s.viaKind;
  };
}

std::u16string Line(LONG lon, LONG lat, int kind, const char* name) {
  return WStr_FromUtf8(std::to_string(lon) + "," + std::to_string(lat) + "," + std::to_string(kind) + "," + name);
}
const char* kStart = "出発地点";
const char* kPoint = "港の市場";
std::u16string Start(int kind) { return Line(kCarLon, kCarLat, kind, kStart); }
std::u16string ThePoint(int kind) { return Line(kPointLon, kPointLat, kind, kPoint); }
// The destination and via lines WriteRoute writes.
std::u16string Goal() { return Line(kCarLon + 4000, kCarLat + 2000, 0, "goal"); }
std::u16string Via(int i) { return Line(kCarLon + 1000 * (i + 1), kCarLat + 500, 0, "via"); }
const char16_t* kConditionLines[] = {u"0,0,0,0", u"0,0,0,1", u"1,1,0,2", u"2,2,2,0"};

// The file read back holds exactly these lines.
auto File(std::vector<std::u16string> lines) {
  return [lines](T&) { EXPECT_EQ(rsstest::RouteLines(), lines); };
}
std::vector<std::u16string> NewRoute(int startKind, int pointKind, int condition = 0) {
  return {Start(startKind), ThePoint(pointKind), u"", u"", u"", u"", u"", u"", kConditionLines[condition]};
}
auto NoFile() {
  return [](T& t) { EXPECT_FALSE(t.Device().Exists("My Flash Disk/RouteSetting.dat")); };
}
// The kind kept for the start road dialog, nothing written yet.
auto Kept(uint16_t purpose, int destKind, int viaKind) {
  return [=](T& t) {
    EXPECT_EQ(t.Context().m_wPointPurpose, purpose);
    EXPECT_EQ(t.Context().m_nDestKind, destKind);
    EXPECT_EQ(t.Context().m_nViaKind, viaKind);
  };
}
template <class... Checks>
auto All(Checks... checks) {
  return [=](T& t) { (checks(t), ...); };
}

constexpr int kOk7 = 701, kCancel7 = 702, kOk8 = 801, kCancel8 = 802, kRoad2 = 1001, kRoad1 = 1002, kStartRoad2 = 1101,
              kStartRoad1 = 1102, kOk20 = 2001, kCancel20 = 2003;

const FlowRow kRows[] = {
    // 7: a new route. The road choice rule: a road of the first query within 100 m, whatever the second.
    {"7 OK point 80 m from a road", 6, 7, kOk7, 10, FlowForm::Replace, true, Given({.first = 80, .second = 20}),
     All(Kept(1, 0, 0), NoFile())},
    {"7 OK point 300 m and 400 m", 6, 7, kOk7, 10, FlowForm::Replace, true, Given({.first = 300, .second = 400}),
     NoFile()},
    {"7 OK second road nearer car near", 6, 7, kOk7, 11, FlowForm::Replace, true,
     Given({.first = 300, .second = 150, .car = 50}), All(Kept(1, 0, 0), NoFile())},
    {"7 OK second road nearer car far", 6, 7, kOk7, 16, FlowForm::CloseBoth, false,
     Given({.first = 300, .second = 150, .car = 500}), File(NewRoute(0, 0))},
    {"7 OK only the second query finds a road car near", 6, 7, kOk7, 11, FlowForm::Replace, true,
     Given({.second = 60, .car = 100}), NoFile()},
    {"7 OK no road anywhere", 6, 7, kOk7, 16, FlowForm::CloseBoth, false, Given({.car = 50}),
     All(File(NewRoute(0, 0)), Kept(0, 0, 0))},
    {"7 OK replaces an old route", 6, 7, kOk7, 16, FlowForm::CloseBoth, false, Given({.routeFile = true, .vias = 2}),
     File(NewRoute(0, 0))},
    {"7 cancel return 2", 6, 7, kCancel7, 2, FlowForm::CloseBoth, false, Given({.returnTo = 2}), NoFile()},
    {"7 cancel other return", 6, 7, kCancel7, 6, FlowForm::Back, true, Given({}), NoFile()},
    // 8: a via point (the radio button checked when it opens) on a route there.
    {"8 OK five via points", 6, 8, kOk8, 9, FlowForm::Replace, true, Given({.routeFile = true, .vias = 5}),
     File({Start(0), Goal(), Via(0), Via(1), Via(2), Via(3), Via(4), u"", kConditionLines[0]})},
    {"8 OK six via points", 6, 8, kOk8, 9, FlowForm::Replace, true, Given({.routeFile = true, .vias = 6}),
     File({Start(0), Goal(), Via(0), Via(1), Via(2), Via(3), Via(4), Via(5), kConditionLines[0]})},
    {"8 OK four via points", 6, 8, kOk8, 16, FlowForm::CloseBoth, false, Given({.routeFile = true, .vias = 4}),
     File({Start(0), Goal(), Via(0), Via(1), Via(2), Via(3), ThePoint(0), u"", kConditionLines[0]})},
    {"8 OK needs a road choice", 6, 8, kOk8, 10, FlowForm::Replace, true,
     Given({.first = 300, .second = 400, .routeFile = true}), Kept(2, 0, 0)},
    {"8 OK car near a road", 6, 8, kOk8, 11, FlowForm::Replace, true,
     Given({.first = 300, .second = 150, .car = 50, .routeFile = true}), Kept(2, 0, 0)},
    {"8 OK no road at the point car near", 6, 8, kOk8, 11, FlowForm::Replace, true,
     Given({.car = 50, .routeFile = true}), Kept(2, 0, 0)},
    {"8 OK", 6, 8, kOk8, 16, FlowForm::CloseBoth, false, Given({.car = 101, .routeFile = true, .vias = 1, .condition = 2}),
     All(File({Start(0), Goal(), Via(0), ThePoint(0), u"", u"", u"", u"", kConditionLines[2]}), Kept(0, 0, 0))},
    {"8 cancel return 2", 6, 8, kCancel8, 2, FlowForm::CloseBoth, false, Given({.returnTo = 2, .routeFile = true}),
     nullptr},
    {"8 cancel other return", 6, 8, kCancel8, 6, FlowForm::Back, true, Given({.routeFile = true}), nullptr},
    // 10: the point's road; item 1 gives kind 2, item 2 kind 1.
    {"10 road 2 car near a road", 6, 10, kRoad2, 11, FlowForm::Replace, true, Given({.car = 100, .purpose = 1}),
     All(Kept(1, 2, 0), NoFile())},
    {"10 road 1 via point car near a road", 6, 10, kRoad1, 11, FlowForm::Replace, true,
     Given({.car = 40, .routeFile = true, .purpose = 2}), Kept(2, 0, 1)},
    {"10 road 2 new destination", 6, 10, kRoad2, 16, FlowForm::CloseBoth, false, Given({.purpose = 1}),
     All(File(NewRoute(0, 2)), [](T& t) { EXPECT_EQ(t.Context().m_wPointPurpose, 0); })},
    {"10 road 1 via point", 6, 10, kRoad1, 16, FlowForm::CloseBoth, false,
     Given({.car = 101, .routeFile = true, .purpose = 2}),
     File({Start(0), Goal(), ThePoint(1), u"", u"", u"", u"", u"", kConditionLines[0]})},
    {"10 road 1 new destination of the route", 6, 10, kRoad1, 16, FlowForm::CloseBoth, false,
     Given({.routeFile = true, .vias = 1, .purpose = 3}),
     File({Start(0), ThePoint(1), Via(0), u"", u"", u"", u"", u"", kConditionLines[0]})},
    // 11: the start's road, the point's kind kept by 10.
    {"11 road 2 new destination", 6, 11, kStartRoad2, 16, FlowForm::CloseBoth, false,
     Given({.purpose = 1, .destKind = 1}), All(File(NewRoute(2, 1)), [](T& t) {
       EXPECT_EQ(t.Context().m_nStartKind, 2);
     })},
    {"11 road 1 via point", 6, 11, kStartRoad1, 16, FlowForm::CloseBoth, false,
     Given({.routeFile = true, .purpose = 2, .viaKind = 2}),
     File({Start(1), Goal(), ThePoint(2), u"", u"", u"", u"", u"", kConditionLines[0]})},
    {"11 road 1 from the main menu", 5, 11, kStartRoad1, 16, FlowForm::CloseBoth, false,
     Given({.returnTo = 5, .routeFile = true, .vias = 1, .condition = 1}),
     File({Start(1), Goal(), Via(0), u"", u"", u"", u"", u"", kConditionLines[1]})},
    {"11 road 2 from the condition dialog", 16, 11, kStartRoad2, 16, FlowForm::CloseBoth, false,
     [](T& t) {
       // The condition dialog has stored condition 3 as the user's setting already.
       Given({.returnTo = 20, .routeFile = true})(t);
       t.Device().Write("My Flash Disk/Maintain.ini", "[NaviSetScreenValues]\r\nDispCondition=3\r\n");
       t.Context().m_nRouteCondition = 3;
     },
     File({Start(2), Goal(), u"", u"", u"", u"", u"", u"", kConditionLines[3]})},
    // 20: the route condition over the route confirmation; the stored condition is checked.
    {"20 OK car near a road", 16, 20, kOk20, 11, FlowForm::Replace, true, Given({.car = 50, .routeFile = true, .condition = 2}),
     [](T& t) {
       EXPECT_EQ(t.Context().m_nRouteCondition, 2);
       EXPECT_EQ(t.Context().m_nReturnScreenId, 20);
       // The file waits for the start road.
       EXPECT_EQ(rsstest::RouteLines().back(), u"1,1,0,2");
       EXPECT_EQ(SETTING_GetInt("NaviSetScreenValues", "DispCondition", -1, u"\\My Flash Disk\\Maintain.ini"), 2);
     }},
    {"20 OK", 16, 20, kOk20, 16, FlowForm::CloseBoth, false, Given({.car = 101, .routeFile = true, .condition = 3}),
     [](T& t) {
       EXPECT_EQ(rsstest::RouteLines().back(), u"2,2,2,0");
       EXPECT_EQ(t.Context().m_bReuseScreen, 0);
       EXPECT_EQ(rsstest::Route().pointFlags, 0xA800) << "the new confirmation searched with the condition";
     }},
    {"20 cancel", 16, 20, kCancel20, 16, FlowForm::Back, true, Given({.routeFile = true, .condition = 1}),
     [](T&) { EXPECT_EQ(rsstest::Route().searches, 1) << "no new search"; }},
};


INSTANTIATE_TEST_SUITE_P(RoutePoints, FlowTableTest, ::testing::ValuesIn(kRows), rsstest::FlowRowName);

}  // namespace
