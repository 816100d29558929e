// The values and texts of the settings screens that need no window: the navigation values read,
// held to their lists and written; the condition words; the demo route file; the GPS texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "navisetupscreen/app_set_screen.h"
#include "navisetupscreen/gps_set_screen.h"
#include "navisetupscreen/navi_set.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"

namespace {

// Keeps the low byte of each unit, which is enough for the digits, dots and ASCII letters expected
// here; a Japanese text would come out garbled, so those are compared as u16string instead.
std::string Narrow(const WCHAR* s) {
  std::string out;
  for (; *s; ++s) out.push_back(static_cast<char>(*s));
  return out;
}

// The program path belongs to the whole process, so the earlier one is kept and put back for the
// tests that run after. device_ is a member, so the temporary device folder exists before SetUp
// and outlives TearDown.
class NaviSetValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = Host_GetProgramPath();
    Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
  }
  void TearDown() override { Host_SetProgramPath(previous_); }
  TempDeviceRoot device_;
  std::u16string previous_;
};

TEST_F(NaviSetValuesTest, StoredValuesOutsideTheirListReadAsZero) {
  const struct {
    // The second row holds for each key the first number past its list (4, 2, 3, 2, 2), and all
    // five fall back to 0. In the third row the -1 becomes 0 while DispColor=1 beside it is kept,
    // so one bad value does not spoil the others; absent keys read as 0.
    const char* stored;
    int condition, reroute, colour, direction, appDisp;
  } cases[] = {
      {"DispCondition=3\r\nDispReroute=1\r\nDispColor=2\r\nDispDirection=1\r\nAppDispSet=1\r\n", 3, 1, 2, 1, 1},
      {"DispCondition=4\r\nDispReroute=2\r\nDispColor=3\r\nDispDirection=2\r\nAppDispSet=2\r\n", 0, 0, 0, 0, 0},
      {"DispReroute=-1\r\nDispColor=1\r\n", 0, 0, 1, 0, 0},
      {"", 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    device_.Write("My Flash Disk/values.ini", std::string("[NaviSetScreenValues]\r\n") + c.stored);
    CNaviSet set;
    // A new set holds -1, so the zeros expected below can only have been put there by LoadValues.
    EXPECT_EQ(set.m_nDispColor, -1) << "not read yet";
    ASSERT_EQ(set.LoadValues(u"\\My Flash Disk\\values.ini"), 0);
    EXPECT_EQ(set.m_nDispCondition, c.condition) << c.stored;
    EXPECT_EQ(set.m_nDispReroute, c.reroute) << c.stored;
    EXPECT_EQ(set.m_nDispColor, c.colour) << c.stored;
    EXPECT_EQ(set.m_nDispDirection, c.direction) << c.stored;
    EXPECT_EQ(set.m_nAppDispSet, c.appDisp) << c.stored;
  }
  CNaviSet set;
  // An empty path is refused with -1 and leaves the members untouched, unlike a path whose file is
  // missing, which succeeds and gives zeros.
  EXPECT_EQ(set.LoadValues(u""), -1);
  EXPECT_EQ(set.m_nDispColor, -1);
  ASSERT_EQ(set.LoadValues(u"\\My Flash Disk\\INIT.ini"), 0) << "a missing file gives all zeros";
  for (int i = 0; i < NAVISET_VALUES; ++i) EXPECT_EQ(*set.Value(i), 0);
}

TEST_F(NaviSetValuesTest, SavedInTheirOrderAsPlainNumbersAndNeverIntoAMissingFile) {
  // The file needs to exist for the save to work, but it may hold the bare section line; the keys
  // are then added under it.
  device_.Write("My Flash Disk/values.ini", "[NaviSetScreenValues]\r\n");
  CNaviSet set;
  set.m_nDispCondition = 2;
  set.m_nDispReroute = 1;
  set.m_nDispColor = 1;
  set.m_nDispDirection = 0;
  set.m_nAppDispSet = 1;
  ASSERT_EQ(set.SaveValues(u"\\My Flash Disk\\values.ini"), 0);
  EXPECT_EQ(device_.Read("My Flash Disk/values.ini"),
            "[NaviSetScreenValues]\r\nDispCondition=2\r\nDispReroute=1\r\nDispColor=1\r\nDispDirection=0\r\n"
            "AppDispSet=1\r\n");
  // A failed save answers 0xFFFF, not the -1 of a failed load, so callers cannot test both results
  // alike.
  EXPECT_EQ(set.SaveValues(u"\\My Flash Disk\\none.ini"), 0xFFFF);
  EXPECT_FALSE(device_.Exists("My Flash Disk/none.ini"));
  EXPECT_EQ(set.SaveValues(u""), 0xFFFF);
}

TEST(NaviSetWords, RouteConditionWords) {
  const struct {
    // Only 1 to 3 have a word of their own; 4 and -1 lie outside the list and give 0, the same as
    // condition 0.
    int condition;
    uint16_t word;
  } display[] = {{0, 0x0000}, {1, 0x0001}, {2, 0x5002}, {3, 0xA800}, {4, 0x0000}, {-1, 0x0000}};
  for (const auto& d : display) EXPECT_EQ(NAVISET_ConditionWord(d.condition), d.word) << d.condition;
  // The demo file's condition lines give the same words as the route setting's.
  const struct {
    // The first three numbers are two-bit fields at bits 14, 12 and 10, and the fourth fills the
    // low end: 1,2,1,5 gives 0x4000 + 0x2000 + 0x0400 + 5 = 0x6405. A 3 in a field adds nothing,
    // so 3,3,3,0 is 0 and not 0xFC00, and 0x12345 is cut to its low 16 bits.
    long a, b, c, d;
    uint16_t word;
  } demo[] = {{0, 0, 0, 0, 0x0000}, {0, 0, 0, 1, 0x0001}, {1, 1, 0, 2, 0x5002}, {2, 2, 2, 0, 0xA800},
              {1, 2, 1, 5, 0x6405}, {3, 3, 3, 0, 0x0000}, {0, 0, 0, 0x12345, 0x2345}};
  for (const auto& d : demo)
    EXPECT_EQ(NAVISET_DemoConditionWord(d.a, d.b, d.c, d.d), d.word) << d.a << d.b << d.c << d.d;
}

TEST(NaviSetDemoRoute, OnlyWellFormedFilesAreRoutes) {
  // Lines are passed with their line end still on, so the empty line that parts the points from
  // the condition is "\n" and not an empty string.
  const std::u16string start = u"100,200,1\n", via1 = u"300,400,0\n", via2 = u"500,600,2\n", dest = u"700,800,0\n";
  const struct {
    const char* what;
    std::vector<std::u16string> lines;
    // Accepted is a start, up to five via points, a destination, an empty line and a condition of
    // four numbers, whose own line end may be absent. The number beyond 32 bits is 2^32 + 100: cut
    // to 32 bits it would pass for the start's 100, so it has to be refused and not wrapped.
    bool accepted;
    uint16_t vias, condition;
  } cases[] = {
      {"start, two via points, destination", {start, via1, via2, dest, u"\n", u"1,1,0,2\n"}, true, 2, 0x5002},
      {"destination right after the start", {start, dest, u"\n", u"0,0,0,0"}, true, 0, 0},
      {"five via points", {start, via1, via1, via1, via1, via2, dest, u"\n", u"2,2,2,0\n"}, true, 5, 0xA800},
      {"no lines", {}, false, 0, 0},
      {"one point only", {start, u"\n", u"0,0,0,0\n"}, false, 0, 0},
      {"no empty line", {start, dest, u"0,0,0,0\n"}, false, 0, 0},
      {"nothing after the empty line", {start, dest, u"\n"}, false, 0, 0},
      {"a point of two numbers", {start, u"300,400\n", dest, u"\n", u"0,0,0,0\n"}, false, 0, 0},
      {"a condition of three numbers", {start, dest, u"\n", u"1,1,0\n"}, false, 0, 0},
      {"six via points", {start, via1, via1, via1, via1, via1, via2, dest, u"\n", u"0,0,0,0\n"}, false, 0, 0},
      {"a word for a number", {start, u"east,400,0\n", dest, u"\n", u"0,0,0,0\n"}, false, 0, 0},
      {"a number beyond 32 bits", {u"4294967396,200,1\n", dest, u"\n", u"0,0,0,0\n"}, false, 0, 0},
  };
  for (const auto& c : cases) {
    NAVISET_DemoRoute route;
    // No row has 77 via points, so finding it again shows that a refused file wrote nothing there,
    // and an accepted one without via points has to replace it with 0.
    route.viaCount = 77;
    const bool accepted = NAVISET_ParseDemoRoute(c.lines, &route);
    EXPECT_EQ(accepted, c.accepted) << c.what;
    if (!accepted) {
      EXPECT_EQ(route.viaCount, 77) << c.what << ": left as it was";
      continue;
    }
    EXPECT_EQ(route.viaCount, c.vias) << c.what;
    EXPECT_EQ(route.condition, c.condition) << c.what;
    EXPECT_EQ(route.start.longitude, 100);
    EXPECT_EQ(route.start.latitude, 200);
    EXPECT_EQ(route.start.kind, 1);
    EXPECT_EQ(route.destination.longitude, 700) << c.what;
    EXPECT_EQ(route.destination.latitude, 800) << c.what;
  }
  // The via points are checked apart, as their number differs from row to row: they must be stored
  // in file order, the first at index 0.
  NAVISET_DemoRoute route;
  ASSERT_TRUE(NAVISET_ParseDemoRoute({start, via1, via2, dest, u"\n", u"1,1,0,2\n"}, &route));
  EXPECT_EQ(route.via[0].longitude, 300);
  EXPECT_EQ(route.via[1].latitude, 600);
  EXPECT_EQ(route.via[1].kind, 2);
}

TEST(GpsSetTexts, CoordinatesHeadingsFixesAndMeasures) {
  WCHAR text[NAVISET_GPS_TEXT];
  const struct {
    // One second of arc is 256 units, so a degree is 921600: 128563200 / 921600 = 139.5, shown as
    // 139.30.0. Parts of a second are cut off and the sign is dropped. INT32_MIN has no positive
    // counterpart in 32 bits, yet must give its full 8388608 seconds, 2330.10.8.
    int32_t value;
    const char* text;
  } coordinates[] = {{128563200, "139.30.0"}, {-128563200, "139.30.0"},   {32834103, "35.37.38"},
                     {0, "0.0.0"},            {INT32_MIN, "2330.10.8"}, {INT32_MAX, "2330.10.7"}};
  for (const auto& c : coordinates) {
    NAVISET_DmsText(c.value, text);
    EXPECT_EQ(Narrow(text), c.text) << c.value;
  }
  const struct {
    // Sixteen sectors of 22.5 degrees are centred on their directions, and a sector's upper bound
    // still belongs to it: 11.25 is sector 0 and 11.26 is sector 1. Above 348.75 the count wraps
    // from 15 to 0, and a slightly negative heading also lands in 0.
    double heading;
    int sector;
  } headings[] = {{0, 0},      {355, 0},  {349, 0},   {348.75, 15}, {348, 15},  {12, 1},    {11.25, 0},
                  {11.26, 1},  {33.75, 1}, {33.76, 2}, {90, 4},      {180, 8},   {270, 12},  {-5, 0}};
  for (const auto& h : headings)
    EXPECT_EQ(NAVISET_CompassSector(h.heading), h.sector) << h.heading;
  // The names must run clockwise from north like the sectors: 15 is centred on 337.5 degrees and 1
  // on 22.5.
  EXPECT_EQ(std::u16string(NAVISET_COMPASS_POINTS[15]), u"北北西");
  EXPECT_EQ(std::u16string(NAVISET_COMPASS_POINTS[1]), u"北北東");
  const struct {
    int32_t mode;
    const char16_t* text;
  } fixes[] = {{0, u"測位不可"}, {1, u"測位不可"}, {2, u"2次元測位"}, {3, u"3次元測位"}, {4, u"測位不可"}};
  for (const auto& f : fixes) EXPECT_EQ(std::u16string(NAVISET_FixText(f.mode)), f.text) << f.mode;
  const struct {
    double value;
    const char* text;
  } measures[] = {{42.5, "42.50km"},
                  {0, "0.00km"},
                  {123456789.0, "123456789.00km"},
                  {1234567890123.0, ""},
                  {std::numeric_limits<double>::quiet_NaN(), ""},
                  {std::numeric_limits<double>::infinity(), ""},
                  {1e300, ""}};
  for (const auto& m : measures) {
    // The buffer still holds the row before, so the empty results show that the text is cleared
    // when a value is not finite or too large, rather than left over or cut short: 1234567890123.0
    // follows directly on a row that filled it.
    NAVISET_MeasureText(m.value, u"%.2fkm", text);
    EXPECT_EQ(Narrow(text), m.text) << m.value;
  }
}

}  // namespace
