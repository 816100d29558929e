// The guidance panels' data: guide points kept in distance order with their names copied, the zoom
// request, via points passed and dropped from the route setting file once each, the bounded texts,
// the reset, and the icons handed to an overlay.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/route_setting.h"
#include "app/user_text.h"
#include "orvikmap/map_inducement.h"
#include "orvikmap/map_parts.h"
#include "orvikmap/tests/support/map_test_support.h"
#include "outside/overlan/overlan.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {

// Each node becomes "name@distance", so one comparison checks order, copied name and distance
// together. The walk starts at the head's next because the head only anchors the list and is no
// guide point.
std::vector<std::string> Order(const CMapInducement& panels) {
  std::vector<std::string> out;
  for (const CGuidePointNode* n = panels.GetGuidePoints()->next; n; n = n->next)
    out.push_back(maptest::Utf8(n->name.c_str()) + "@" + std::to_string(n->distance));
  return out;
}

// The rows pin the insertion rule. A positive distance goes before the first entry that is not
// nearer, so of two entries at 120 the later one comes first. 0 and negative distances are
// appended in the order they arrive, and a later 50 still goes in front of 100.
TEST(MapInducement, GuidePointsStayInDistanceOrderAndKeepTheirOwnNames) {
  const struct {
    const char* what;
    std::vector<std::pair<const char*, int>> added;
    std::vector<std::string> order;
  } rows[] = {
      {"nearer first", {{"a", 650}, {"b", 120}}, {"b@120", "a@650"}},
      {"a second 120 before the first", {{"a", 650}, {"b", 120}, {"c", 120}}, {"c@120", "b@120", "a@650"}},
      {"farther at the end", {{"a", 100}, {"b", 300}}, {"a@100", "b@300"}},
      {"0 and below at the end", {{"a", 100}, {"b", 0}, {"c", -5}, {"d", 50}}, {"d@50", "a@100", "b@0", "c@-5"}},
  };
  for (const auto& row : rows) {
    CMapInducement panels;
    for (const auto& [name, distance] : row.added) {
      // The caller's buffer is gone after the call.
      std::u16string buffer(name, name + 1);
      ASSERT_EQ(panels.AddGuidePointItem(buffer.c_str(), 1, 7, distance, 0, 0, 0), 1);
      // The buffer is still alive here, so a list that had kept the pointer would show "X" when
      // the order is compared.
      buffer[0] = u'X';
    }
    EXPECT_EQ(Order(panels), row.order) << row.what;
  }
  CMapInducement panels;
  // An empty and a null name both return 1 although no node is stored, so the return value does
  // not tell whether the list grew.
  EXPECT_EQ(panels.AddGuidePointItem(u"", 0, 7, 100, 0, 0, 0), 1);
  EXPECT_EQ(panels.AddGuidePointItem(nullptr, 0, 7, 100, 0, 0, 0), 1);
  EXPECT_TRUE(Order(panels).empty()) << "a facility of class 0 without a name is left out";
  // With class 0 the name alone decides: the same arguments with a real name are stored.
  EXPECT_EQ(panels.AddGuidePointItem(u"P", 0, 7, 100, 0, 0, 0), 1);
  EXPECT_EQ(Order(panels), std::vector<std::string>{"P@100"});
}

// 700 is the last distance that counts as near. With both flags set, 700 turns state 0 into 1 and
// leaves 2 alone, while 701 turns 1 into 3 but leaves 0 alone. With no guide point at all, 0 goes
// to 3.
TEST(MapInducement, TheZoomRequestFollowsTheNearestGuidePoint) {
  const struct {
    bool enlarged, trigger;
    int nearest;  // -1: no guide point
    int before, after;
  } rows[] = {
      {true, true, 700, 0, 1},   {true, true, 700, 2, 2},   {true, false, 700, 0, 0},  {true, true, 701, 1, 3},
      {true, true, 701, 0, 0},   {false, false, 700, 2, 3}, {false, false, 700, 3, 3}, {false, true, 700, 1, 0},
      {false, false, 701, 2, 3}, {true, true, -1, 0, 3},
  };
  for (const auto& row : rows) {
    CMapInducement panels;
    // The row with -1 adds nothing, so the request is worked out from an empty list.
    if (row.nearest >= 0) panels.AddGuidePointItem(u"x", 1, 7, row.nearest, 0, 0, 0);
    panels.m_bEnlargedView = row.enlarged;
    panels.m_bZoomTrigger = row.trigger;
    panels.m_nZoomState = row.before;
    EXPECT_EQ(panels.SetGuidePoint(0, 5000, 12), 1);
    EXPECT_EQ(panels.m_nZoomState, row.after)
        << row.enlarged << row.trigger << " " << row.nearest << " from " << row.before;
    EXPECT_EQ(panels.m_nRemainDistance, 5000);
    EXPECT_EQ(panels.m_nRemainTime, 12);
  }
}

// Via points against a real route setting file, with the route facade's double answering a route.
class ViaPassingTest : public ::testing::Test {
 protected:
  // The file and the panels get the same three via points in the same order, A at 300, B at 301
  // and C at 302, so a via point passed in the panels can be matched with its line in the file.
  // The route count of 1 is what lets lines leave the file at all.
  void SetUp() override {
    previousProgram_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
    maptest::RegisterFacadeDoubles();
    maptest::RouteCount() = 1;
    device_.Write("My Flash Disk/Orvik.ini", "[Setting]\r\n");
    ASSERT_EQ(RouteSetting_WriteNew(100, 200, 0, 900, 900, 1, u"Goal"), 1);
    for (int i = 0; i < 3; ++i) {
      const std::u16string name(1, static_cast<char16_t>(u'A' + i));
      ASSERT_EQ(RouteSetting_AddViaPoint(100, 200, 0, 300 + i, 300 + i, 2, name.c_str()), 1);
      panels_.AddViaPoint(300 + i, 300 + i, 2);
    }
    panels_.m_ptStart = APP_GeoPoint{150, 250};
  }
  // The route count, the registered facades and the program path outlive the fixture, so they are
  // put back here or later tests would run against the doubles.
  void TearDown() override {
    maptest::RouteCount() = 0;
    APP_RegisterRouteFacade(nullptr);
    APP_RegisterGuideFacade(nullptr);
    Host_SetProgramPath(previousProgram_);
  }
  // The names of the via lines of the file, in order.
  std::string ViaLines() {
    std::vector<std::u16string> lines;
    LoadTextLines(u"\\My Flash Disk\\RouteSetting.dat", &lines);
    std::string out;
    // The first two lines are skipped and at most six via lines are read. The name is what follows
    // the last comma, and its first character is enough because the fixture's names are one letter
    // long.
    for (size_t i = 2; i < 8 && i < lines.size(); ++i) {
      const size_t comma = lines[i].rfind(u',');
      // A line with nothing but a carriage return after its last comma has no name and adds
      // nothing to the result.
      if (comma != std::u16string::npos && lines[i].size() > comma + 1 && lines[i][comma + 1] != u'\r')
        out.push_back(static_cast<char>(lines[i][comma + 1]));
    }
    return out;
  }
  // One character per via point in list order: a dot while it is still ahead, an x once it is
  // passed.
  std::string Passed() {
    std::string out;
    for (const CViaPointNode* v = panels_.GetViaList()->next; v; v = v->next) out += v->notPassed ? '.' : 'x';
    return out;
  }

  TempDeviceRoot device_;
  std::u16string previousProgram_;
  CMapInducement panels_;
};

// Kinds 2, 3 and 4 stand for the first, second and third via point. A report alone does not pass
// one: 800 leaves it ahead, 300 passes it. The steps share one panel object, so each row builds on
// the state left by the row before.
TEST_F(ViaPassingTest, EachViaPointLeavesTheFileOnceAndAnUnpassedOneStays) {
  ASSERT_EQ(ViaLines(), "ABC");
  const struct {
    int kind, distance;
    std::string passed, file;
  } steps[] = {
      {2, 800, "...", "ABC"},  // reported, not yet near
      {2, 300, "x..", "BC"},   // via point 1 passed
      {2, 100, "x..", "BC"},   // again: nothing new
      {3, 250, "xx.", "C"},    // via point 2: only it leaves the file now
      {4, 20, "xxx", ""},
  };
  for (const auto& s : steps) {
    ASSERT_EQ(panels_.AddGuidePointItem(u"v", 1, s.kind, s.distance, 0, 0, 0), 1);
    EXPECT_EQ(Passed(), s.passed) << s.kind << " at " << s.distance;
    EXPECT_EQ(ViaLines(), s.file) << s.kind << " at " << s.distance;
  }
  // A via point that is already passed still takes new distances: 300 passed it and the later 100
  // replaced that value.
  EXPECT_EQ(panels_.GetViaList()->next->distance, 100) << "the last distance reported for it";
}

// Kind 3 arrives without kind 2 before it, as when the first via point's report never came. Both A
// and B are then marked and both lines go, which keeps the list and the file in step.
TEST_F(ViaPassingTest, PassingALaterViaPointPassesTheEarlierOnesAndTheDeleteButtonDropsTheNext) {
  ASSERT_EQ(panels_.AddGuidePointItem(u"v", 1, 3, 250, 0, 0, 0), 1);
  EXPECT_EQ(Passed(), "xx.");
  EXPECT_EQ(ViaLines(), "C") << "two via lines dropped";
  ASSERT_EQ(panels_.DropNextViaPoint(), 1);
  EXPECT_EQ(Passed(), "xxx");
  EXPECT_EQ(ViaLines(), "");
  // A cleared list starts counting again.
  panels_.ClearViaList();
  // All three via lines have left the file by now, so a count that outlived the list would show up
  // here.
  EXPECT_EQ(panels_.GetDroppedViaCount(), 0);
  EXPECT_EQ(panels_.GetViaList()->count, 0);
}

// Marking a via point as passed does not depend on the route; only the removal from the file does.
TEST_F(ViaPassingTest, WithoutARouteNothingLeavesTheFile) {
  maptest::RouteCount() = 0;
  ASSERT_EQ(panels_.AddGuidePointItem(u"v", 1, 2, 100, 0, 0, 0), 1);
  EXPECT_EQ(Passed(), "x..");
  EXPECT_EQ(ViaLines(), "ABC");
}

// The three setters treat overlong text differently. The cross name takes up to 127 characters and
// refuses longer ones whole, the road name is cut to 128 and returns 0, and the sign text is cut
// to 128 and still returns 1.
TEST(MapInducement, TextsAreBoundedByTheirBuffers) {
  CMapInducement panels;
  const std::u16string n127(127, u'名'), n128(128, u'名'), n129(129, u'名');
  EXPECT_EQ(panels.SetCrossName(n127.c_str()), 1);
  EXPECT_EQ(std::u16string(panels.GetCrossName()), n127);
  EXPECT_EQ(panels.SetCrossName(u"短い"), 1);
  EXPECT_EQ(panels.SetCrossName(n128.c_str()), 0);
  EXPECT_EQ(std::u16string(panels.GetCrossName()), u"短い") << "refused: the name unchanged";

  EXPECT_EQ(panels.SetRoadMode(2, n128.c_str()), 1);
  EXPECT_EQ(panels.m_bHighwayMode, 1);
  EXPECT_EQ(std::u16string(panels.GetRoadName()), n128);
  // A return of 0 does not mean nothing happened: the cut name is stored and the highway mode
  // changes as well.
  EXPECT_EQ(panels.SetRoadMode(1, n129.c_str()), 0);
  EXPECT_EQ(std::u16string(panels.GetRoadName()), n128) << "cut to 128";
  EXPECT_EQ(panels.m_bHighwayMode, 0);

  const std::u16string sign(200, u'S');
  EXPECT_EQ(panels.AddSignItem(1, 1, sign.c_str()), 1);
  EXPECT_EQ(std::u16string(panels.GetSignItems()->next->text), sign.substr(0, 128));
}

// Every group of fields gets a value other than its cleared one first, so whatever survives the
// reset was kept on purpose.
TEST(MapInducement, ResetKeepsTheRouteEndsTheTraceAndTheNoticeOnlyWhenAsked) {
  for (uint8_t keep : {0, 1}) {
    CMapInducement panels;
    panels.m_ptStart = APP_GeoPoint{1, 2};
    panels.m_ptGoal = APP_GeoPoint{3, 4};
    panels.TracePoints().push_back(APP_GeoPoint{5, 6});
    panels.m_IconCodes.push_back(MAP_IconCode{7, 8});
    panels.m_bStartNoticeGiven = 1;
    panels.m_bKeepStartNotice = keep;
    panels.AddGuidePointItem(u"g", 1, 1, 100, 0, 0, 0);
    panels.AddLaneItem(3, 2, 0);
    panels.AddViaPoint(9, 9, 2);
    panels.SetCrossName(u"交差点");
    panels.SetSignBoard(1, 3);
    panels.m_bHighwayMode = panels.m_bEnlargedView = panels.m_bDemo = 1;
    panels.m_nZoomState = 2;
    // Taken before the reset, so that the head's address can be compared afterwards.
    CViaPointNode* head = panels.GetViaList();
    panels.Reset();
    EXPECT_EQ(panels.m_bStartNoticeGiven, keep);
    EXPECT_EQ(panels.m_ptStart.longitude, 1);
    EXPECT_EQ(panels.m_ptGoal.latitude, 4);
    EXPECT_EQ(panels.TracePoints().size(), 1u);
    EXPECT_EQ(panels.m_IconCodes.size(), 1u);
    EXPECT_EQ(panels.GetGuidePoints()->next, nullptr);
    EXPECT_EQ(panels.GetLanes()->count, 0);
    EXPECT_EQ(panels.GetViaList(), head) << "the via head stays: the context borrows it";
    EXPECT_EQ(head->next, nullptr);
    EXPECT_EQ(panels.GetCrossName()[0], 0);
    EXPECT_EQ(panels.m_bSignBoard + panels.m_nSignPattern + panels.m_bHighwayMode + panels.m_bEnlargedView +
                  panels.m_bDemo + panels.m_nZoomState,
              0);
    // The cleared value is -1, which stays distinct from a remaining distance or time of 0.
    EXPECT_EQ(panels.m_nRemainDistance, -1);
    EXPECT_EQ(panels.m_nRemainTime, -1);
  }
}

TEST(MapInducement, TheEnlargedViewIconsGoToTheOverlayWithValue16) {
  CMapInducement panels;
  // Made-up handle values: they are only compared, never drawn.
  HICON a = reinterpret_cast<HICON>(0x10), b = reinterpret_cast<HICON>(0x20);
  panels.AddIcon(100, 200, a);
  panels.AddIcon(300, 400, b);
  COverlan overlay;
  EXPECT_EQ(panels.AddIconSpots(&overlay), 1);
  ASSERT_EQ(overlay.GetIconCount(), 2);
  EXPECT_EQ(overlay.GetIconSpot(0)->GetIcon(), a);
  EXPECT_EQ(overlay.GetIconSpot(1)->GetLongitude(), 300);
  EXPECT_EQ(overlay.GetIconSpot(1)->GetLatitude(), 400);
  EXPECT_EQ(panels.AddIconSpots(nullptr), 1) << "no overlay: nothing added";
  panels.ClearIconList();
  EXPECT_EQ(panels.GetIcons()->next, nullptr);
  // Resetting a list that is already empty also succeeds.
  EXPECT_EQ(panels.ResetIconList(), 1);
}

}  // namespace

namespace {

// The distance is the straight line to the last point added, not the last one offered. (300, 400)
// is exactly 500 from the start and is added; (300, 900) is only 201 from the refused (300, 699)
// but 500 from (300, 400), so it is added too.
TEST(MapInducement, ATracePointEveryFiveHundredUnitsAndTheFirstAfterAResetAlways) {
  CMapInducement panels;
  COverlan marks;
  marks.InitIconSpot(2000, 6250, 400000);
  constexpr LONG lon = 128736000, lat = 32832000;  // far from (0, 0): 32-bit squares overflow
  const struct {
    LONG dLon, dLat;
    int added;
  } steps[] = {{0, 0, 1}, {499, 0, 0}, {300, 400, 1}, {300, 699, 0}, {300, 900, 1}, {-100, 900, 0}};
  for (const auto& s : steps)
    EXPECT_EQ(panels.AddTracePoint(&marks, lon + s.dLon, lat + s.dLat), s.added) << s.dLon << "," << s.dLat;
  ASSERT_EQ(marks.GetIconCount(), 3);
  EXPECT_EQ(marks.GetIconSpot(2)->GetIconIndex(), OVERLAN_TRACE_POINT_ICON);
  EXPECT_EQ(marks.GetIconSpot(2)->GetLatitude(), lat + 900);
  EXPECT_EQ(panels.TracePoints().size(), 3u);
  panels.Reset();
  EXPECT_EQ(panels.TracePoints().size(), 3u) << "kept by a reset";
  // The same position as the last stored point is accepted, because the reset clears the reference
  // position while keeping the points.
  EXPECT_EQ(panels.AddTracePoint(&marks, lon + 300, lat + 900), 1) << "the last point is (0, 0) again";
  panels.ClearTracePoints();
  EXPECT_TRUE(panels.TracePoints().empty());
}

}  // namespace

namespace {

// Each character shifts the value by four bits, and one that is no hexadecimal digit repeats the
// digit before it. For "Gas station" the kind starts at "station": s and t give 0, a gives A, the
// following letters and the tab repeat A, then 1a2 follows, and the low 16 bits are A1A2.
TEST(MapParts, IconCodeLinesFollowTheirHexadecimalRule) {
  const struct {
    std::u16string line;
    bool ok;
    uint16_t code, kind;
  } rows[] = {
      {u"Station\t1a2 3c \r\n", true, 0x01A2, 0x003C},
      {u"Gas station\t1a2 3c \r\n", true, 0x01A2, 0xA1A2},  // the kind is read after the name's blank
      {u"Shop\t1G2 FF\r\n", true, 0x0112, 0x00FF},            // G repeats the digit before it
      {u"Shop\tx1 1\r\n", true, 0x0001, 0x0001},              // at the start: 0
      {u"Long\t123456 1\r\n", true, 0x3456, 0x0001},          // kept to 16 bits
      {u"no tab 12\r\n", false, 0, 0},
  };
  for (const auto& row : rows) {
    MAP_IconCode r;
    ASSERT_EQ(MAP_ParseIconCodeLine(row.line, &r), row.ok) << maptest::Utf8(row.line.c_str());
    // After a refused line the record's contents are not part of the rule.
    if (!row.ok) continue;
    EXPECT_EQ(r.code, row.code) << maptest::Utf8(row.line.c_str());
    EXPECT_EQ(r.logoKind, row.kind) << maptest::Utf8(row.line.c_str());
  }
}

// With north up the car images are 15 degrees apart and centred on their heading: 353 to 7 gives
// image 0, 8 gives 1 and 352 gives 23. In heading-up the car keeps image 0.
TEST(MapParts, CarAndCompassImagesByHeading) {
  const struct {
    int heading, northUp, image;
  } car[] = {{353, 1, 0}, {352, 1, 23}, {8, 1, 1}, {7, 1, 0}, {0, 1, 0}, {180, 1, 12}, {200, 0, 0}};
  for (const auto& c : car) EXPECT_EQ(APP_CarImageIndex(c.heading, c.northUp), c.image) << c.heading;
  // The compass is not centred that way: 15 still gives image 0 and 30 still gives 1. In
  // heading-up, angles outside 0 to 359 give -1, and with north up the image is 0.
  const struct {
    int angle, northUp, image;
  } compass[] = {{15, 0, 0}, {30, 0, 1}, {0, 0, 0}, {359, 0, 23}, {360, 0, -1}, {-1, 0, -1}, {200, 1, 0}};
  for (const auto& c : compass) EXPECT_EQ(MAP_CompassImageIndex(c.angle, c.northUp), c.image) << c.angle;
}

}  // namespace

namespace {

// A result of 0 does not mean an empty table: the three records read before the line without a tab
// stay loaded, and the line after it is never reached.
TEST(MapParts, TheIconCodeFileSkipsCommentsAndTheRestOfLongLinesAndStopsAtALineWithoutATab) {
  TempDeviceRoot device;
  const std::u16string previous = Host_GetProgramPath();
  Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
  // The tab and the name take 5 of the first 255 characters, leaving 250 ones, of which the code
  // keeps the last four digits. The cut comes before the blank and the 2.
  const std::string longLine = "Long\t" + std::string(300, '1') + " 2\r\n";
  device.Write("My Flash Disk/land2.init",
               "# comment\ttab 99\r\nStation\t1a2 3c \r\n" + longLine + "Bank\t20 4b\r\nno tab here\r\nAfter\t30 5\r\n");
  CMapInducement panels;
  EXPECT_EQ(panels.LoadIconCodeTable(), 0) << "ended by the line without a tab";
  ASSERT_EQ(panels.m_IconCodes.size(), 3u);
  EXPECT_EQ(panels.m_IconCodes[0].code, 0x01A2);
  EXPECT_EQ(panels.m_IconCodes[1].code, 0x1111) << "the long line's first 255 characters";
  EXPECT_EQ(panels.m_IconCodes[2].code, 0x0020) << "its rest was skipped, not read as a line";
  EXPECT_EQ(panels.m_IconCodes[2].logoKind, 0x004B);
  device.Write("My Flash Disk/land2.init", "Station\t1a2 3c\r\n");
  CMapInducement sound;
  EXPECT_EQ(sound.LoadIconCodeTable(), 1);
  CMapInducement none;
  std::filesystem::remove(device.HostPath("My Flash Disk/land2.init"));
  // A missing file gives the same 0 as a file that ends early.
  EXPECT_EQ(none.LoadIconCodeTable(), 0);
  Host_SetProgramPath(previous);
}

}  // namespace
