// The map's picture, position road and touch input: the view rules and texts as tables, then the
// running map screen on the headless screen with a small layout, the real drawing engine and
// position records given to its listener.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "app/image_errors.h"
#include "app/screen_data.h"
#include "orvikmap/map_guide_event.h"
#include "orvikmap/map_view.h"
#include "support/map_test_support.h"
#include "wfc/messages.h"
#include "wincompat/gdi_record.h"
#include "wincompat/wstring.h"

namespace {

std::u16string Coordinate(LONG v, WCHAR pos, WCHAR neg) {
  WCHAR out[32];
  MAP_CoordinateText(v, pos, neg, out, 32);
  return out;
}

// One degree is 60 * 60 * 256 units, so half a degree is 460800 and one minute 15360.
constexpr LONG kDegree = 921600;  // 1/256 arc-second units

std::string Points(const std::vector<POINT>& points) {
  std::string out;
  for (const POINT& p : points) out += "(" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
  return out;
}

// The scale lookups must match exactly: 7000 lies between two table scales and 3124 is one short
// of 3125, and both give -1 and an empty label.
TEST(MapViewTexts, ScaleTableCoordinatesAndPlaceName) {
  const struct {
    long scale;
    int metres;
    std::u16string label;
  } scales[] = {{781, 5, u"5m"},        {6250, 50, u"50m"},  {100000, 1000, u"1km"}, {25600000, 500000, u"500km"},
                {7000, -1, u""},        {0, -1, u""},        {3124, -1, u""}};
  for (const auto& s : scales) {
    EXPECT_EQ(MAP_ScaleMetres(s.scale), s.metres) << s.scale;
    EXPECT_EQ(std::u16string(MAP_ScaleLabel(s.scale)), s.label) << s.scale;
  }

  // The rows cover both signs, zero and the 32-bit minimum. In the third, 128 of 256 units make 5
  // tenths; in the fourth the 25 odd units fall below one tenth and vanish. The minimum,
  // 2147483648 units without its sign, is 2330 degrees with 155648 left, which is 10 minutes and 8
  // seconds.
  const struct {
    LONG value;
    bool latitude;
    std::u16string text;
  } coordinates[] = {{-35 * kDegree - kDegree / 2, true, u"S35.30.0.0"},
                     {35 * kDegree + kDegree / 2, true, u"N35.30.0.0"},
                     {139 * kDegree + 15360 * 41 + 256 * 7 + 128, false, u"E139.41.7.5"},
                     {-(10 * kDegree + 25), false, u"W10.0.0.0"},
                     {0, true, u"N0.0.0.0"},
                     {INT_MIN, true, u"S2330.10.8.0"}};
  for (const auto& c : coordinates)
    EXPECT_EQ(Coordinate(c.value, c.latitude ? u'N' : u'E', c.latitude ? u'S' : u'W'), c.text) << c.value;
  WCHAR both[64];
  MAP_CoordinatesText(139 * kDegree, -35 * kDegree, both, 64);
  EXPECT_EQ(std::u16string(both), u"E139.0.0.0 S35.0.0.0");

  WCHAR name[MAP_PLACE_NAME_CHARS];
  MAP_JoinPlaceName(u"東京都", u"目黒区", name, MAP_PLACE_NAME_CHARS);
  EXPECT_EQ(std::u16string(name), u"東京都目黒区");
  // The buffer holds 127 characters and the terminator. The first part takes 3, so 124 of the 200
  // remain, which is the size less 4.
  const std::u16string longArea(200, u'あ');
  MAP_JoinPlaceName(u"東京都", longArea.c_str(), name, MAP_PLACE_NAME_CHARS);
  EXPECT_EQ(std::u16string(name), u"東京都" + std::u16string(MAP_PLACE_NAME_CHARS - 4, u'あ'));
  // Null parts count as empty, and the terminator is still written, so the name left by the call
  // before is gone.
  MAP_JoinPlaceName(nullptr, nullptr, name, MAP_PLACE_NAME_CHARS);
  EXPECT_EQ(name[0], 0);
}

// The scale bar's longitude span against the arc of the parallel, metres = N(phi) cos(phi) dLambda:
// the bar's formula measures at the latitude one bar north, a fraction of a percent apart.
TEST(MapViewTexts, ScaleBarSpanMatchesTheParallelArc) {
  for (long latitude : {14L * kDegree, 35L * kDegree + 123456, 45L * kDegree}) {
    // The gap to the plain arc grows with the bar length and the latitude. At 45 degrees a 20000
    // metre bar shifts the latitude by about 0.0031 radians, which changes the span by about 0.3
    // percent and stays within the 0.5 percent allowed.
    for (int metres : {5, 50, 1000, 20000}) {
      const double a = 6377397.155, e2 = 0.006674372227347433;
      const double phi = latitude / 256.0 / 3600.0 * M_PI / 180.0;
      const double n = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
      const double expected = metres / (n * std::cos(phi)) * 180.0 / M_PI * 3600.0 * 256.0;
      EXPECT_NEAR(MAP_ScaleBarLongitudeSpan(metres, latitude), expected, expected * 0.005)
          << latitude << " " << metres;
    }
  }
}

// Each row gives one state and the results of both rule functions, since a paint and the drawing
// of the parts may set different values. In the ninth row north-up makes the paint's front-wide 0,
// while the highway panel makes the parts' 30.
TEST(MapViewRules, PaintViewAndButtonsByState) {
  struct Case {
    int mode;
    bool northUp, follow, highway, hidden, later;
    long angle, frontWide;           // paint
    const char* buttons;             // 0..6 and TV: 1 visible
    long partsFrontWide, partsAngle;
  } cases[] = {
      {0, false, true, false, false, false, 77, 30, "11100101", 30, -1},
      {0, true, true, false, false, false, 0, 0, "11100101", 0, 0},
      {1, false, true, false, false, false, -1, 0, "11111101", 0, -1},
      {1, true, true, false, false, false, 0, 0, "11111101", 0, -1},
      {3, false, false, false, false, false, -1, 0, "11111101", -1, -1},
      {3, false, true, false, false, false, 77, 30, "11100101", 30, -1},
      {3, false, true, false, false, true, 77, 30, "11110101", 30, -1},
      {3, false, true, true, false, false, 77, 30, "00000010", 30, -1},
      {3, true, true, true, false, true, 0, 0, "00010010", 30, 0},
      {3, false, true, true, true, false, 77, 30, "11110101", 30, -1},
  };
  for (const Case& c : cases) {
    MAP_ViewState s;
    s.mapMode = c.mode;
    s.northUp = c.northUp;
    s.followCar = c.follow;
    s.highwayMode = c.highway;
    s.highwayPanelHidden = c.hidden;
    s.rerouteLater = c.later;
    // The saved angle 77 occurs in no rule, so a 77 in the result proves it was passed through,
    // and -1 proves the angle was left alone.
    const MAP_View view = MAP_PaintView(s, 77);
    const MAP_ButtonSet set = MAP_VisibleButtons(s);
    std::string visible;
    for (bool v : set.visible) visible += v ? '1' : '0';
    const std::string name = std::to_string(c.mode) + (c.northUp ? " north" : " heading") + (c.follow ? " follow" : "") +
                             (c.highway ? " highway" : "") + (c.hidden ? " hidden" : "") + (c.later ? " later" : "");
    EXPECT_EQ(view.angle, c.angle) << name;
    EXPECT_EQ(view.frontWide, c.frontWide) << name;
    EXPECT_EQ(visible, c.buttons) << name;
    EXPECT_EQ(set.frontWide, c.partsFrontWide) << name;
    EXPECT_EQ(set.angle, c.partsAngle) << name;
  }
}

// Counted globally because the query is a plain function pointer and cannot carry the test object.
// SetUp sets it back to zero.
int gPlaceQueries = 0;
LONG CountingPlaceQuery(const WCHAR*, LONG, LONG, WCHAR* prefecture, WCHAR* area) {
  ++gPlaceQueries;
  wcscpy(prefecture, u"東京都");
  wcscpy(area, u"目黒区");
  return 0;
}

// The log of guidance steps, each as longitude, latitude, heading and the two further words. It is
// static because the facade's entries are plain function pointers; SetUp empties it for each test.
std::vector<std::string>& GuideCalls() {
  static std::vector<std::string> calls;
  return calls;
}

// The running map screen on a layout of the buttons, the compass and panel areas of the sample's
// geometry (no images: the parts that need them report and draw nothing).
class MapComposeTest : public maptest::MapScreenFixture {
 protected:
  // Sets the test doubles and writes the layout and the last position to the device before a test
  // calls Shown, as the screen reads its files at start-up.
  void SetUp() override {
    MapScreenFixture::SetUp();
    APP_SetErrorBoxForTest([] {});
    MAP_SetPlaceNameQuery(CountingPlaceQuery);
    gPlaceQueries = 0;
    // The last four numbers of a row are left, top, width and height. The row's place gives the
    // item index: item 0, id 1201, zooms out and item 1, id 1202, zooms in; item 3 returns to the
    // car and item 5 is the information button.
    std::string layout =
        "2,1201,0,0,0,0,432,56,44,44\r\n2,1202,0,0,0,0,432,8,44,44\r\n2,1203,0,0,0,0,404,232,72,36\r\n"
        "2,1204,0,0,0,0,328,232,72,36\r\n2,1205,0,0,0,0,252,232,72,36\r\n2,1206,0,0,0,0,64,236,184,32\r\n"
        "2,1207,0,0,0,0,8,232,88,36\r\n";
    for (int i = 7; i <= 10; ++i) layout += "1,0,0,0,0,0,64,2,40,54\r\n";
    layout += "1,0,0,0,0,0,0,0,32,32\r\n1,0,0,0,0,0,64,196,160,36\r\n1,0,0,0,0,0,0,0,60,272\r\n";
    // Empty rows hold the places of items 14 to 33, so the row after them becomes item 34. Adding
    // or dropping one would move that area to another index.
    for (int i = 14; i < 34; ++i) layout += "\r\n";
    layout += "1,0,0,0,0,0,280,0,200,272\r\n";
    device_.Write("My Flash Disk/Map.rsu", layout);
    device_.Write("My Flash Disk/Coordinates.ini",
                  "[Map]\r\nLastLongitude=" + std::to_string(139 * kDegree + 600000) +
                      "\r\nLastLatitude=" + std::to_string(35 * kDegree + 550000) + "\r\n");
    // Static because registration takes its address and the screen uses it after SetUp has
    // returned.
    static const APP_GuideFacadeCalls guide{
        [] { return 0; }, nullptr, nullptr,
        [](LONG lon, LONG lat, int heading, int32_t a, int32_t b) {
          GuideCalls().push_back(std::to_string(lon) + "," + std::to_string(lat) + "," + std::to_string(heading) +
                                 "," + std::to_string(a) + "," + std::to_string(b));
        }};
    APP_RegisterGuideFacade(&guide);
    GuideCalls().clear();
  }
  // The query and the error box hook are global, so they are put back before the base fixture
  // ends; otherwise the next test would start with these doubles.
  void TearDown() override {
    MAP_SetPlaceNameQuery(nullptr);
    APP_SetErrorBoxForTest(nullptr);
    MapScreenFixture::TearDown();
  }
  // Started and shown as the screen manager shows the map (screen 1).
  CMapScreen& Shown() {
    // Starts the screen, lets its queued messages run, then sends the change to screen 1 with the
    // context as wParam. The shown flag matters to later tests: a position record redraws the map
    // just when it is set.
    CMapScreen& s = Start();
    wintest::Pump();
    s.GetContext().m_bMapShown = 1;
    s.GetContext().m_nNextScreenId = 1;
    SendMessageW(s.GetSafeHwnd(), WFC_Messages().changeScreen, reinterpret_cast<WPARAM>(&s.GetContext()), 0);
    wintest::Pump();
    return s;
  }
  static LPARAM At(int x, int y) { return MAKELPARAM(x, y); }
  CVistrel& Map() { return screen_->GetContext().m_MapEngine; }
  void Press(int x, int y) { SendMessageW(screen_->GetSafeHwnd(), WM_LBUTTONDOWN, MK_LBUTTON, At(x, y)); }
  void Release(int x, int y) { SendMessageW(screen_->GetSafeHwnd(), WM_LBUTTONUP, 0, At(x, y)); }
  // Sent straight to the window, so a test decides when a tick happens. Timer 400 drives the held
  // scroll and 401 the zoom-in repeat.
  void Tick(UINT_PTR id) { SendMessageW(screen_->GetSafeHwnd(), WM_TIMER, id, 0); }
  // The held scroll's clock, moved by hand.
  static DWORD& Clock() {
    // The value lives on between tests, so a test adds to it and relies on differences, not on the
    // starting 1000.
    static DWORD now = 1000;
    return now;
  }
  static DWORD FakeClock() { return Clock(); }
  // The centre of a point on the screen of the current view without the front-wide offset.
  APP_GeoPoint MapPointAt(int x, int y) {
    // The front-wide offset is taken out of the view and put into y instead, in whole pixels of
    // the half height 136. At 30 percent that is 4080 / 100 = 40, so y 120 is looked up as 80. The
    // old value is set back afterwards, which leaves the view as it was.
    const long fw = Map().GetFrontWide();
    RECT r{0, 0, 480, 272};
    long lon = 0, lat = 0;
    Map().SetFrontWide(0);
    Map().GetMapPoint(&r, x, y - 136 * fw / 100, Map().GetRealScale(), &lon, &lat);
    Map().SetFrontWide(fw);
    return APP_GeoPoint{static_cast<LONG>(lon), static_cast<LONG>(lat)};
  }
  // Encodes a record and hands it to the listener as the receiver would. The pump then lets the
  // window handle the waiting record, so the effects can be checked as soon as this returns.
  void Fix(char status, LONG lon, LONG lat, int heading, const char* time = "21:34:56") {
    GPS_Fix fix;
    fix.status = status;
    fix.date = "2026/12/19";
    fix.time = time;
    fix.longitude = lon;
    fix.latitude = lat;
    fix.heading = heading;
    fix.mode = 3;
    uint8_t record[GPS_RECORD_SIZE];
    GPS_EncodeRecord(fix, record);
    screen_->GetContext().m_GpsEvent.OnData(record);
    wintest::Pump();
  }
};

TEST_F(MapComposeTest, TapScrollsToThePointHoldKeepsScrollingAndTheCarButtonReturns) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  ASSERT_EQ(c.m_nMapMode, 0);
  // Taken before the press, because the press itself moves the centre and the same pixel would
  // then mean another place.
  const APP_GeoPoint tapped = MapPointAt(100, 120);
  Press(100, 120);
  Release(100, 120);
  EXPECT_EQ(c.m_nMapMode, 1);
  EXPECT_NEAR(Map().GetLongitude(), tapped.longitude, 2);
  EXPECT_NEAR(Map().GetLatitude(), tapped.latitude, 2);
  EXPECT_EQ(Map().GetFrontWide(), 0);

  // Held: every tick moves the centre further towards the finger.
  s.SetScrollClock(FakeClock);
  const long startLon = Map().GetLongitude();
  // Pixel 60 lies left of the middle at 240 and y 136 is half the height, so the map must move
  // west and the longitude must fall with each step.
  Press(60, 136);
  long last = Map().GetLongitude();
  EXPECT_LT(last, startLon);
  for (int i = 0; i < 3; ++i) {
    Clock() += 10;
    Tick(400);
    EXPECT_LT(Map().GetLongitude(), last);
    last = Map().GetLongitude();
  }
  Release(60, 136);
  Clock() += 10;
  Tick(400);  // a tick queued before the release moves nothing
  EXPECT_EQ(Map().GetLongitude(), last);

  // "現在地" (item 3) is visible in scroll mode and brings the map back to the car.
  Press(360, 250);
  // The release runs the button's command, so the car position is read after it and compared with
  // the new centre.
  Release(360, 250);
  const APP_GeoPoint car = c.m_CarMark.GetPosition();
  EXPECT_EQ(c.m_nMapMode, 0);
  EXPECT_EQ(c.m_bFollowCar, 1);
  EXPECT_EQ(Map().GetLongitude(), car.longitude);
  EXPECT_EQ(Map().GetLatitude(), car.latitude);
}

TEST_F(MapComposeTest, AHeldPressScrollsNoFasterThanAScreenWidthASecond) {
  CMapScreen& s = Shown();
  s.SetScrollClock(FakeClock);
  Map().SetRealScale(25000);  // 200 m
  Map().Refresh();
  // One screen width as a longitude difference, measured at half height. The distance scrolled is
  // later divided by it, which makes the limit independent of the scale.
  const APP_GeoPoint left = MapPointAt(0, 136), right = MapPointAt(480, 136);
  const double width = static_cast<double>(right.longitude - left.longitude);
  ASSERT_GT(width, 0);

  // The press centres the pressed point, then 1.2 s of 10 ms ticks held near the right edge.
  Press(470, 136);
  // The jump of the press itself is not part of the speed, so the baseline is taken after it.
  const long pressed = Map().GetLongitude(), pressedLat = Map().GetLatitude();
  for (int i = 0; i < 120; ++i) {
    Clock() += 10;
    Tick(400);
    // The clock has not moved since the tick before, so no time has passed and the step is zero.
    // If steps were counted by ticks, these three extra ones would add distance.
    if (i % 40 == 0) Tick(400);  // a second tick in the same millisecond steps nowhere
  }
  Release(470, 136);
  const double moved = (Map().GetLongitude() - pressed) / width;
  // 120 ticks of 10 ms are 1.2 seconds, so at one width a second the map may move 1.2 widths; the
  // 0.01 leaves room for rounding.
  EXPECT_LE(moved, 1.2 + 0.01);
  EXPECT_GE(moved, 1.1);  // it does keep pace with the hand
  EXPECT_NEAR(Map().GetLatitude(), pressedLat, 2);
}

TEST_F(MapComposeTest, ZoomButtonsZoomOnceOnATapRepeatWhileHeldAndStopAtTheirLimits) {
  CMapScreen& s = Shown();
  Map().SetRealScale(100000);
  // Released before the first tick: the tick still zooms once, then the repeat ends.
  Press(450, 30);
  Release(450, 30);
  // State 3 means released before the first tick, with one zoom still owed. The tick pays it and
  // returns to 0, so the second tick changes nothing.
  EXPECT_EQ(s.GetZoomState(true), 3);
  EXPECT_EQ(Map().GetRealScale(), 100000);
  Tick(401);
  EXPECT_EQ(Map().GetRealScale(), 50000);
  EXPECT_EQ(s.GetZoomState(true), 0);
  Tick(401);
  EXPECT_EQ(Map().GetRealScale(), 50000);

  // Held: each tick halves, down to 6250.
  Press(450, 30);
  // Starting at 50000, three ticks reach 25000, 12500 and 6250. The other two find the limit and
  // leave the scale alone, while state 2 shows the button is still held.
  for (int i = 0; i < 5; ++i) Tick(401);
  EXPECT_EQ(Map().GetRealScale(), 6250);
  EXPECT_EQ(s.GetZoomState(true), 2);
  EXPECT_EQ(s.GetScale(), 6250);
  Release(450, 30);
  EXPECT_EQ(s.GetZoomState(true), 0);

  // Zoom out: 1562 doubles to 3125, never above 6400000.
  CScreenData* layout = s.GetScreenData();
  Map().SetRealScale(1562);
  EXPECT_EQ(s.OnMapCommand(layout->GetId(0)), 0);
  // Plain doubling would give 3124, which is not in the scale table, so the bar would lose its
  // label. The command lands on 3125 instead.
  EXPECT_EQ(Map().GetRealScale(), 3125);
  Map().SetRealScale(6400000);
  // A zoom beyond the limit is refused with -1 and keeps the scale. Zooming in ends the same way:
  // 12500 goes to 6250 and the next command is refused.
  EXPECT_EQ(s.OnMapCommand(layout->GetId(0)), -1);
  EXPECT_EQ(Map().GetRealScale(), 6400000);
  Map().SetRealScale(12500);
  EXPECT_EQ(s.OnMapCommand(layout->GetId(1)), 0);
  EXPECT_EQ(s.OnMapCommand(layout->GetId(1)), -1);
  EXPECT_EQ(Map().GetRealScale(), 6250);
}

// The command belongs to the button under the release, not the one pressed. The press at (430,
// 250) falls in id 1203 and the release at (150, 250) in id 1206, which runs from x 64 to 248.
TEST_F(MapComposeTest, ReleaseFiresTheButtonUnderTheFingerAndIgnoreAreasTakeNoPress) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  // Pressed on the menu button, released on the information button: the information text moves on.
  Press(430, 250);
  EXPECT_EQ(s.GetPressedId(), 1203);
  Release(150, 250);
  EXPECT_EQ(s.GetInfoMode(), 1);
  EXPECT_EQ(c.m_nNextScreenId, 1) << "the menu was not asked for";
  // The release has already set mode 1, so three more commands give 2, 3 and then 4 % 4 = 0.
  for (int k = 2; k <= 4; ++k) {
    EXPECT_EQ(s.OnMapCommand(1206), 0);
    EXPECT_EQ(s.GetInfoMode(), k % 4);
  }
  EXPECT_EQ(s.HitTest(POINT{70, 10}), -1) << "the compass area";
  EXPECT_EQ(s.HitTest(POINT{10, 100}), 0) << "the panel area only counts in guidance";
  // The same point gives 0 outside guidance and -1 in mode 3, so a hit test depends on the map
  // mode as well as on the layout.
  c.m_nMapMode = 3;
  EXPECT_EQ(s.HitTest(POINT{10, 100}), -1);
  EXPECT_EQ(s.OnMapCommand(4242), -1);
}

// The information button's text by its mode: place name, coordinates, time, and the road name that
// the guidance gives through its listener (and takes back with it).
TEST_F(MapComposeTest, TheInformationTextShowsTheRoadNameTheGuidanceGives) {
  CMapScreen& s = Shown();
  ASSERT_NE(s.GetGuideEvent(), nullptr);
  s.GetGuideEvent()->SetRoadMode(1, u"国道6007号線");
  HDC dc = GetDC(s.GetSafeHwnd());
  // The text drawn in the information button (item 5's rectangle) at the current mode.
  auto infoText = [&] {
    // Records one full draw and keeps the last text drawn in the button's rectangle, whose right
    // edge is 64 + 184 = 248. The start value "(none)" tells a button without any text draw from
    // one drawn with an empty text.
    Gdi_StartRecording(s.GetCompositionDC());
    s.Draw(dc, RECT{0, 0, 480, 272});
    std::u16string text = u"(none)";
    for (const GdiRecord& g : Gdi_Recorded())
      if (g.op == GdiOp::DrawText && g.dst.left == 64 && g.dst.top == 236 && g.dst.right == 248) text = g.text;
    Gdi_StopRecording();
    return text;
  };
  std::u16string texts[4];
  // Each pass draws first and then moves the mode on, so the fourth command brings it back to 0.
  for (int mode = 0; mode < 4; ++mode) {
    ASSERT_EQ(s.GetInfoMode(), mode);
    texts[mode] = infoText();
    if (mode == 3) {
      EXPECT_TRUE(wintest::SaveArtefact("map_info_road_name"));
    }
    EXPECT_EQ(s.OnMapCommand(1206), 0);
  }
  EXPECT_EQ(texts[0], u"東京都目黒区");
  EXPECT_EQ(texts[1], std::u16string(s.GetCoordinates()));
  EXPECT_EQ(texts[3], u"国道6007号線");
  s.GetGuideEvent()->HideRoadMode();
  // From mode 0 three commands reach mode 3 again, where the road name must now be empty.
  for (int k = 0; k < 3; ++k) s.OnMapCommand(1206);
  ASSERT_EQ(s.GetInfoMode(), 3);
  EXPECT_EQ(infoText(), u"");
  ReleaseDC(s.GetSafeHwnd(), dc);
}

TEST_F(MapComposeTest, MenuAndDecidePointWriteTheContextAndAPressClosesTheDecisionMenu) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  Map().SetRealScale(25000);
  Map().SetAngle(40);
  // Both pointers are cleared and the flag below is set to 1, so the checks can see that the menu
  // command itself fills the pointers and resets the flag.
  c.m_pRerouteLater = nullptr;
  c.m_pKeepStartNotice = nullptr;
  s.GetInducement().m_bKeepStartNotice = 1;
  EXPECT_EQ(s.OnMapCommand(1203), 0);
  EXPECT_EQ(c.m_nNextScreenId, 5);
  EXPECT_EQ(c.m_nSavedScale, 25000);
  EXPECT_EQ(c.m_nSavedAngle, 40);
  EXPECT_EQ(c.m_nSavedLongitude, Map().GetLongitude());
  EXPECT_EQ(c.m_pRerouteLater, &s.RerouteLater());
  EXPECT_EQ(c.m_pKeepStartNotice, &s.GetInducement().m_bKeepStartNotice);
  EXPECT_EQ(s.GetInducement().m_bKeepStartNotice, 0);
  MSG msg;
  // Takes the posted request out of the queue, which proves it was posted and keeps the screen
  // change from running later in the test.
  EXPECT_TRUE(PeekMessageW(&msg, s.GetSafeHwnd(), WFC_Messages().changeScreen, WFC_Messages().changeScreen, PM_REMOVE));

  EXPECT_EQ(s.OnMapCommand(1205), 0);
  EXPECT_EQ(c.m_nNextScreenId, 39);
  EXPECT_EQ(c.m_bPopupShown, 1);
  EXPECT_EQ(c.m_bMapShown, 0);
  // The chosen point is the map centre, and its name is the two parts of the counting query
  // joined.
  EXPECT_EQ(c.m_ChosenPoint.GetLongitude(), Map().GetLongitude());
  EXPECT_EQ(c.m_ChosenPoint.GetLatitude(), Map().GetLatitude());
  EXPECT_EQ(std::u16string(c.m_ChosenPoint.GetName()), u"東京都目黒区");
  EXPECT_TRUE(PeekMessageW(&msg, s.GetSafeHwnd(), WFC_Messages().changeScreen, WFC_Messages().changeScreen, PM_REMOVE));

  // The decision menu is open: a press anywhere closes it by asking for the scrolled map.
  Press(100, 100);
  // -2 marks a press that was spent on closing the decision menu, so it is no button and starts no
  // scroll.
  EXPECT_EQ(s.GetPressedId(), -2);
  Release(100, 100);
  EXPECT_EQ(c.m_bPopupShown, 0);
  EXPECT_EQ(c.m_nNextScreenId, 2);
  EXPECT_EQ(c.m_nReturnScreenId, -1);
  EXPECT_EQ(c.m_bMapShown, 1);
}

TEST_F(MapComposeTest, FixesMoveTheCarAndTheMapByModeAndDirection) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  const LONG lon = 139 * kDegree + 610000, lat = 35 * kDegree + 560000;
  // Heading-up, driving east: the map turns to the matched heading, the car is drawn upright.
  c.m_DisplayFlags.m_bNorthUp = 0;
  // The four fixes lie 2000 units apart to the east, but each record says heading 0. A map angle
  // other than 0 must therefore come from the matching of the drive, not from the record.
  for (int k = 0; k < 4; ++k) Fix('A', lon + 2000 * k, lat, 0);
  EXPECT_EQ(c.m_CarMark.GetPosition().longitude, lon + 6000);
  EXPECT_EQ(Map().GetLongitude(), lon + 6000) << "car-position mode follows the car";
  const long matched = Map().GetAngle();
  EXPECT_NE(matched, 0) << "the matcher's heading of the drive";
  EXPECT_EQ(s.GetCompass().GetAngle(), matched);
  EXPECT_EQ(c.m_CarMark.GetHeading(), 0);
  EXPECT_EQ(std::u16string(s.GetTimeText()), u"TIME 21:34");
  EXPECT_EQ(std::u16string(s.GetInducement().GetGpsTime()), u"21:34:56");
  EXPECT_TRUE(GuideCalls().empty()) << "no guidance step before guidance starts";

  // North-up: the map stays north-up and the car takes the heading.
  c.m_DisplayFlags.m_bNorthUp = 1;
  // One more step east on the same line. The angle that turned the map before is now expected on
  // the car mark, while map and compass stand at 0.
  Fix('A', lon + 8000, lat, 0);
  EXPECT_EQ(Map().GetAngle(), 0);
  EXPECT_EQ(s.GetCompass().GetAngle(), 0);
  EXPECT_EQ(c.m_CarMark.GetHeading(), matched);
  EXPECT_EQ(c.m_CarMark.GetPosition().longitude, lon + 8000);
  const LONG at = lon + 8000;

  // Unusable fixes move nothing.
  const struct {
    char status;
    LONG lon, lat;
    bool demo;
  } unusable[] = {{'V', lon + 900, lat, false}, {'A', 0, lat, false}, {'A', lon + 900, 0, false},
                  {'A', lon + 900, lat, true}};
  // Each row breaks one condition: the status, a zero longitude, a zero latitude, or a running
  // demo drive. The car must still be at the last good fix after each.
  for (const auto& u : unusable) {
    s.GetInducement().m_bDemo = u.demo;
    Fix(u.status, u.lon, u.lat, 10);
    EXPECT_EQ(c.m_CarMark.GetPosition().longitude, at) << u.status << u.lon << u.demo;
  }
  s.GetInducement().m_bDemo = 0;

  // Scroll mode: the car moves, the map does not.
  c.m_nMapMode = 1;
  const long centre = Map().GetLongitude();
  Fix('A', at + 2000, lat, 10);
  EXPECT_EQ(c.m_CarMark.GetPosition().longitude, at + 2000);
  EXPECT_EQ(Map().GetLongitude(), centre);

  // Guidance started: one guidance step per fix with the car position, heading 0, two zero words.
  c.m_bGuidanceStarted = 1;
  Fix('A', at + 4000, lat, 10);
  // The list holds exactly one entry, so the fixes before guidance started added none. The heading
  // is 0 although the record says 10.
  EXPECT_EQ(GuideCalls(), (std::vector<std::string>{std::to_string(at + 4000) + "," + std::to_string(lat) + ",0,0,0"}));
}

TEST_F(MapComposeTest, AFixRedrawsOnlyAShownMapAndAPaintLooksTheNameUpOnce) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  Gdi_StartRecording(s.GetCompositionDC());
  c.m_bMapShown = 0;
  Fix('A', 139 * kDegree + 610000, 35 * kDegree + 560000, 0);
  EXPECT_TRUE(Gdi_Recorded().empty()) << "the map is not on top";
  c.m_bMapShown = 1;
  // The record carries no usable position, yet the recording fills, so the redraw hangs on the map
  // being shown and not on the car having moved.
  Fix('V', 0, 0, 0);
  EXPECT_FALSE(Gdi_Recorded().empty()) << "a fix without position still redraws";
  Gdi_StopRecording();

  c.m_nMapMode = 1;
  Map().SetCenter(139 * kDegree + 700000, 35 * kDegree + 500000);
  // Reset after the centre has changed, so that earlier lookups do not count. The redraw below
  // paints before it returns, and one lookup must serve both the paint and the parts.
  gPlaceQueries = 0;
  RedrawWindow(s.GetSafeHwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  EXPECT_EQ(gPlaceQueries, 1) << "the paint and the parts look the same centre up once";
  EXPECT_EQ(std::u16string(s.GetPlaceName()), u"東京都目黒区");
}

// The scale bar: its polylines and five label draws at a table scale; no label outside the table;
// the length within one pixel of the parallel's arc.
TEST_F(MapComposeTest, ScaleBarIsDrawnAtItsOriginWithItsLabel) {
  CMapScreen& s = Shown();
  HDC dc = GetDC(s.GetSafeHwnd());
  for (long scale : {6250L, 100000L, 7000L}) {
    Map().SetRealScale(scale);
    Map().Refresh();
    Gdi_StartRecording(s.GetCompositionDC());
    s.Draw(dc, RECT{0, 0, 480, 272});
    std::vector<GdiRecord> lines, labels;
    for (const GdiRecord& g : Gdi_Recorded()) {
      if (g.op == GdiOp::Polyline && g.points.size() == 4) lines.push_back(g);
      if (g.op == GdiOp::DrawText && g.text == MAP_ScaleLabel(scale) && *MAP_ScaleLabel(scale)) labels.push_back(g);
    }
    Gdi_StopRecording();
    ASSERT_EQ(lines.size(), 2u) << scale;
    // The bar starts 6 pixels inside item 12, whose rectangle is 64, 196, 160, 36. That gives x =
    // 70 and the bottom line b = 226.
    const int x = 64 + 6, b = 196 + 36 - 6;
    const int length = lines[1].points[2].x - x;
    // The wider line is drawn first and starts one pixel higher; the narrow one follows on top of
    // it, so the wide one shows as an edge. Swapping the two would cover the narrow bar.
    EXPECT_EQ(Points(lines[0].points), Points({{x, b - 1}, {x, b + 4}, {x + length, b + 4}, {x + length, b - 1}}));
    EXPECT_EQ(lines[0].penWidth, 4);
    EXPECT_EQ(Points(lines[1].points), Points({{x, b}, {x, b + 4}, {x + length, b + 4}, {x + length, b}}));
    EXPECT_EQ(lines[1].penWidth, 2);
    const int metres = MAP_ScaleMetres(scale);
    if (metres < 0) {
      EXPECT_TRUE(labels.empty());
      // A scale outside the table has -1 metres, which projects to at most one pixel, so the bar
      // shrinks to nearly nothing.
      EXPECT_LE(length, 1);
      continue;
    }
    ASSERT_EQ(labels.size(), 5u) << scale;
    // The last of the five draws is the black text at the bar's left end, on top of the four
    // before it.
    EXPECT_EQ(labels[4].textColor, RGB(0, 0, 0));
    EXPECT_EQ(labels[4].dst.left, x);
    // The same length from the arc of the parallel, through the engine's projection.
    const double a = 6377397.155, e2 = 0.006674372227347433;
    const double phi = Map().GetLatitude() / 256.0 / 3600.0 * M_PI / 180.0;
    const double n = a / std::sqrt(1 - e2 * std::sin(phi) * std::sin(phi));
    const long span = std::lround(metres / (n * std::cos(phi)) * 180.0 / M_PI * 3600.0 * 256.0);
    RECT view{0, 0, 480, 272};
    long x1, y1, x2, y2;
    // Projects the centre and a point one bar length east of it. The distance is taken with both
    // differences because a turned map gives the eastward line a vertical part.
    Map().GetViewPoint(&view, Map().GetLongitude(), Map().GetLatitude(), scale, &x1, &y1);
    Map().GetViewPoint(&view, Map().GetLongitude() + span, Map().GetLatitude(), scale, &x2, &y2);
    EXPECT_NEAR(length, std::hypot(x2 - x1, y2 - y1), 1.0) << scale;
  }
  ReleaseDC(s.GetSafeHwnd(), dc);
}

TEST_F(MapComposeTest, CompanionMinimisesRestoresAndCloses) {
  CMapScreen& s = Shown();
  CAppContext& c = s.GetContext();
  wintest::EnsureClass(u"MapComposeOther", DefWindowProcW);
  HWND other = CreateWindowExW(0, u"MapComposeOther", u"", WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  // A window in a context slot with state 1 stands for an open screen. Minimising must hide it and
  // set state 3, and activation must show it again.
  c.m_aWindows[0] = APP_WindowSlot{other, 1};
  SendMessageW(s.GetSafeHwnd(), WFC_Messages().toMap, 130, 0);
  EXPECT_EQ(c.m_bMinimized, 1);
  EXPECT_EQ(c.m_aWindows[0].state, 3);
  EXPECT_FALSE(IsWindowVisible(other));
  // An unknown code must change nothing, and WM_ACTIVATE with 0 reports the window becoming
  // inactive, so the program stays minimised through both.
  SendMessageW(s.GetSafeHwnd(), WFC_Messages().toMap, 777, 0);
  SendMessageW(s.GetSafeHwnd(), WM_ACTIVATE, 0, 0);
  EXPECT_EQ(c.m_bMinimized, 1) << "a deactivation restores nothing";
  SendMessageW(s.GetSafeHwnd(), WM_ACTIVATE, 1, 0);
  EXPECT_EQ(c.m_bMinimized, 0);
  EXPECT_TRUE(IsWindowVisible(other));
  // The slot is emptied before the window is destroyed, so the closing request below meets no dead
  // handle.
  c.m_aWindows[0] = APP_WindowSlot{};
  DestroyWindow(other);
  // Code 100 ends the program through the usual protocol: the next screen id becomes 0.
  SendMessageW(s.GetSafeHwnd(), WFC_Messages().toMap, 100, 0);
  EXPECT_EQ(c.m_nNextScreenId, 0);
  EXPECT_EQ(c.m_hScreenWnd, nullptr);
}

}  // namespace
