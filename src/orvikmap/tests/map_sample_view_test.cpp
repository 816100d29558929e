// The guidance panels, the compass and the car mark drawn from the sample's layout and images over
// a view of the sample map, composed as the map screen composes them, each saved as a PNG under
// build/artefacts/; and a drive through the map screen's trace update drawing its trace points on
// the sample map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>

#include "app/image_errors.h"
#include "app/screen_data.h"
#include "orvikmap/map_inducement.h"
#include "orvikmap/map_parts.h"
#include "orvikmap/tests/support/map_test_support.h"
#include "orvikmap/tests/support/panel_script.h"
#include "orvikmap/tests/support/sample_device.h"
#include "vistrel/vistrel.h"
#include "wincompat/host.h"
#include "wincompat/screen.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/testing/window_harness.h"

namespace {

constexpr LONG kLon = maptest::kSampleLongitude, kLat = maptest::kSampleLatitude;
constexpr long kScale = 12500;

maptest::PanelScript NormalRoadScript() { return maptest::NormalRoadScriptAt(kLon, kLat); }
maptest::PanelScript HighwayScript() { return maptest::HighwayScriptAt(kLon, kLat); }

class SampleView : public maptest::SampleDeviceTest<true> {
 protected:
  void SetUp() override {
    SampleDeviceTest::SetUp();
    ASSERT_EQ(panels_.Init(nullptr, &layout_), 1);
    screen_ = GetDC(nullptr);
    ASSERT_EQ(map_.Create(screen_, 480, 272), 0);
    map_.SetMapFolder(u"\\My Flash Disk\\MAP");
    ASSERT_EQ(map_.ImportPalette(u"\\My Flash Disk\\NORMAL.plx"), 0);
    map_.SetCenter(kLon, kLat);
    map_.SetRealScale(kScale);
  }
  void TearDown() override {
    map_.Destroy();
    ReleaseDC(nullptr, screen_);
    SampleDeviceTest::TearDown();
  }
  // The map drawn at the angle and copied to the screen, as the composition begins.
  void DrawMap(long angle = 0) {
    map_.SetAngle(angle);
    map_.Refresh();
    RECT rect{0, 0, 480, 272};
    map_.Blt(screen_, &rect);
  }
  // Distinct colours of a screen rectangle.
  static size_t Colours(const RECT& r) {
    std::set<COLORREF> seen;
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) seen.insert(Screen_GetPixel(x, y));
    return seen.size();
  }

  CMapInducement panels_;
  CVistrel map_;
  HDC screen_ = nullptr;
};

TEST_F(SampleView, TheNormalRoadPanelWithLanesAndSignBoardOverTheMap) {
  maptest::PlayPanelScript(panels_, NormalRoadScript());
  DrawMap();
  RECT board = layout_.GetRect(33);
  const size_t mapColours = Colours(board);
  ASSERT_EQ(panels_.DrawNormalPanel(screen_, &layout_), 1);
  ASSERT_EQ(panels_.DrawLaneAndSign(screen_, &layout_), 1);
  EXPECT_EQ(ErrorBoxes(), 0);
  EXPECT_TRUE(wintest::SaveArtefact("map_panel_normal_road"));

  // The panel's own background beside the bar, and the name box widened beyond item 59 (x 176).
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(6, 120), RGB(0x1b, 0x28, 0x38)));
  EXPECT_TRUE(wintest::Near(Screen_GetPixel(170, 12), RGB(0x0d, 0x47, 0xa1)));
  // The board darkens the map through it: in its lower left corner, off the pattern and the texts,
  // the map's variety stays and no pixel is lighter than the board's own colour.
  board.left += 2;
  board.right = board.left + 18;
  board.top += 48;
  board.bottom = board.top + 22;
  EXPECT_GT(Colours(board), 1u) << "the map shows through the board (" << mapColours << " colours before)";
  for (int y = board.top; y < board.bottom; ++y)
    for (int x = board.left; x < board.right; ++x) {
      const COLORREF c = Screen_GetPixel(x, y);
      ASSERT_TRUE(GetRValue(c) <= 0x28 + 8 && GetGValue(c) <= 0x50 + 8 && GetBValue(c) <= 0xa8 + 8) << x << "," << y;
    }
}

TEST_F(SampleView, TheHighwayPanelWithThreeRowsServicesAndTheJunctionBoardAtTheTop) {
  maptest::PlayPanelScript(panels_, HighwayScript());
  ASSERT_EQ(panels_.m_bHighwayMode, 1);
  DrawMap();
  ASSERT_EQ(panels_.DrawHighwayPanel(screen_, &layout_), 1) << "the junction board is drawn";
  EXPECT_EQ(ErrorBoxes(), 0);
  EXPECT_TRUE(wintest::SaveArtefact("map_panel_highway"));
  // Without lanes the board's white frame runs along the top of the screen.
  const RECT board = layout_.GetRect(46);
  for (int x = board.left; x < board.right - 1; x += 16) EXPECT_TRUE(wintest::Near(Screen_GetPixel(x, 0), RGB(255, 255, 255))) << x;
  // The second row shows its services (bits 3, 15, 14, 9: icons 0, 2, 1, 8) from item 52's place,
  // FacilOffSet + 16 pixels apart; the third only one.
  const ScreenItem* place = layout_.GetRecord(52);
  const int step = panels_.m_nFacilOffset + 16;
  const COLORREF icons[] = {RGB(0x15, 0x65, 0xc0), RGB(0x6a, 0x1b, 0x9a), RGB(0xc6, 0x28, 0x28), RGB(0x28, 0x35, 0x93)};
  for (int i = 0; i < 4; ++i)
    EXPECT_TRUE(wintest::Near(Screen_GetPixel(place->x + i * step + 3, place->y + 2), icons[i], 16)) << "icon " << i;
  // The map keeps the left of the screen.
  EXPECT_GT(Colours(RECT{0, 100, 200, 180}), 2u);
}

// The direction from a centre to the mean of the pixels of one colour, in degrees clockwise from up.
double Bearing(const RECT& r, POINT centre, COLORREF colour) {
  double sx = 0, sy = 0;
  int n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (wintest::Near(Screen_GetPixel(x, y), colour, 24)) {
        sx += x - centre.x;
        sy += y - centre.y;
        ++n;
      }
  EXPECT_GT(n, 0);
  return std::fmod(std::atan2(sx, -sy) * 180 / M_PI + 360, 360);
}
double AngleGap(double a, double b) {
  const double d = std::fabs(std::fmod(a - b + 540, 360) - 180);
  return d;
}

TEST_F(SampleView, TheCompassAndTheCarAtFourHeadingsInBothDirectionModes) {
  CMapDisplayFlags flags;
  CCompass compass;
  ASSERT_EQ(compass.Init(nullptr, &flags, &layout_), 1);
  CCarMark car;
  ASSERT_EQ(car.Init(nullptr, &flags, &layout_), 1);
  const RECT compassRect = layout_.GetRect(10);
  const POINT compassCentre{(compassRect.left + compassRect.right) / 2, (compassRect.top + compassRect.bottom) / 2};
  for (int northUp : {1, 0})
    for (int heading : {0, 90, 200, 315}) {
      SCOPED_TRACE(::testing::Message() << (northUp ? "north up" : "heading up") << ", heading " << heading);
      flags.m_bNorthUp = static_cast<uint8_t>(northUp);
      // Heading up turns the map under the car; the compass shows where north went.
      DrawMap(northUp ? 0 : heading);
      car.SetPosition(kLon, kLat, heading);
      car.SetScreenPos(240, 136);
      compass.SetState(nullptr, heading);
      ASSERT_EQ(car.Draw(screen_, &layout_), 1);
      ASSERT_EQ(compass.Draw(screen_, &layout_), 1);
      EXPECT_TRUE(wintest::SaveArtefact(std::string("map_car_compass_") + (northUp ? "north_up_" : "heading_up_") +
                                        std::to_string(heading)));
      // The car points along its heading on a north-up map, straight up on a turned one.
      const double carTurn = northUp ? heading : 0;
      const double rad = carTurn * M_PI / 180;
      const int fx = 240 + static_cast<int>(std::lround(6 * std::sin(rad)));
      const int fy = 136 - static_cast<int>(std::lround(6 * std::cos(rad)));
      EXPECT_TRUE(wintest::Near(Screen_GetPixel(fx, fy), RGB(0xe0, 0x30, 0x30), 24)) << "the car's nose";
      // The compass needle's red half points to north: up, or turned back by the heading.
      const double north = northUp ? 0 : std::fmod(360 - heading, 360);
      EXPECT_LT(AngleGap(Bearing(compassRect, compassCentre, RGB(0xd6, 0x28, 0x28)), north), 20);
    }
  EXPECT_EQ(ErrorBoxes(), 0);
}

// A guide point's facility class is the way the route turns there: classes 0 and 1 straight on,
// even classes to the right and odd ones to the left (bear 4 and 5, turn 2 and 3, sharp 6 and 7,
// the highway's turns 10 and 11), 8 and 9 the U-turn. On the distance bar each shows its arrow, in
// the large icon of the nearest point within 700 m and in the small one of a farther point: the head
// of the white arrow lies off the icon's middle in the direction of the turn, a sharp turn further
// round than a turn and a turn further than bearing. None is an interchange's badge.
// Where an arrow drawn in white in the rectangle points: the direction from the rectangle's middle
// to its head, the thickest part of the white (the pixels that the most erosions leave), in degrees
// clockwise from up; -1 without white.
double HeadBearing(const RECT& r) {
  const int w = r.right - r.left, h = r.bottom - r.top;
  std::vector<int> ink(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      ink[static_cast<size_t>(y) * w + x] = wintest::Near(Screen_GetPixel(r.left + x, r.top + y), RGB(255, 255, 255), 24);
  std::vector<int> depth(ink.size(), 0), left = ink;
  for (int round = 1;; ++round) {
    std::vector<int> next(left.size(), 0);
    bool any = false;
    for (int y = 1; y + 1 < h; ++y)
      for (int x = 1; x + 1 < w; ++x) {
        bool all = true;
        for (int dy = -1; dy <= 1 && all; ++dy)
          for (int dx = -1; dx <= 1 && all; ++dx) all = left[static_cast<size_t>(y + dy) * w + x + dx] != 0;
        next[static_cast<size_t>(y) * w + x] = all;
        any = any || all;
      }
    for (size_t i = 0; i < left.size(); ++i)
      if (left[i]) depth[i] = round;
    if (!any) break;
    left = next;
  }
  const int deepest = *std::max_element(depth.begin(), depth.end());
  if (deepest == 0) return -1;
  double sx = 0, sy = 0;
  int n = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (depth[static_cast<size_t>(y) * w + x] == deepest) {
        sx += x - (w - 1) / 2.0;
        sy += y - (h - 1) / 2.0;
        ++n;
      }
  return std::fmod(std::atan2(sx / n, -sy / n) * 180 / M_PI + 360, 360);
}

TEST_F(SampleView, EachGuidePointShowsOnTheDistanceBarTheWayTheRouteTurns) {
  struct Case {
    int facilityClass;
    double bearing;  // clockwise from straight up; -1 the U-turn
  } cases[] = {{0, 0},     {1, 0},     {4, 45},    {2, 90},   {6, 135},  {10, 90},
               {5, 315},   {3, 270},   {7, 225},   {11, 270}, {8, -1},   {9, -1}};
  const ScreenItem* bar = layout_.GetRecord(48);
  const ScreenItem* farPlace = layout_.GetRecord(50);
  for (const bool large : {true, false}) {
    const ScreenItem* icon = layout_.GetRecord(large ? 15 : 14);
    const int distance = large ? 300 : 1500;
    // The nearest point's place on the bar, or the far place of a single far point.
    const int y = large ? bar->height - static_cast<int>((bar->height - bar->y) / 700.0 * distance) - 9 : farPlace->y;
    const RECT r{icon->x, y, icon->x + icon->width, y + icon->height};
    std::map<int, std::vector<COLORREF>> pictures;
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << (large ? "large" : "small") << " icon, class " << c.facilityClass);
      maptest::PanelScript script;
      script.guidePoints = {{u"交差点", c.facilityClass, 7, distance, 0, kLon + 3000, kLat}};
      maptest::PlayPanelScript(panels_, script);
      DrawMap();
      ASSERT_EQ(panels_.DrawNormalPanel(screen_, &layout_), 1);
      std::vector<COLORREF> picture;
      for (int py = r.top; py < r.bottom; ++py)
        for (int px = r.left; px < r.right; ++px) picture.push_back(Screen_GetPixel(px, py));
      if (c.bearing >= 0) {
        const double head = HeadBearing(r);
        EXPECT_LT(AngleGap(head, c.bearing), 20) << head;
      }
      const int index = MAP_FacilityIconIndex(c.facilityClass);
      if (pictures.count(index)) {
        EXPECT_EQ(pictures[index], picture) << "classes of one icon show one picture";
      }
      pictures[index] = picture;
      if (large && (c.facilityClass == 6 || c.facilityClass == 8)) {
        EXPECT_TRUE(wintest::SaveArtefact("map_panel_turn_class" + std::to_string(c.facilityClass)));
      }
    }
    // Eight ways to turn, eight pictures.
    ASSERT_EQ(pictures.size(), 8u);
    for (auto a = pictures.begin(); a != pictures.end(); ++a)
      for (auto b = std::next(a); b != pictures.end(); ++b) EXPECT_NE(a->second, b->second) << a->first << " " << b->first;
  }
  EXPECT_EQ(ErrorBoxes(), 0);
}

// Where an arrow of one ink colour in the rectangle points, in degrees clockwise from up (5-degree
// steps): the direction from the ink's middle along which the ink ahead is widest across compared
// with the ink behind, the head against the stem. -1 without ink.
double ArrowBearing(const RECT& r, COLORREF colour) {
  std::vector<std::pair<double, double>> ink;
  double mx = 0, my = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      if (wintest::Near(Screen_GetPixel(x, y), colour, 24)) {
        ink.push_back({x, y});
        mx += x;
        my += y;
      }
  if (ink.empty()) return -1;
  mx /= ink.size();
  my /= ink.size();
  double best = -1, bestGap = -1e9;
  for (int degrees = 0; degrees < 360; degrees += 5) {
    const double a = degrees * M_PI / 180, ux = std::sin(a), uy = -std::cos(a);
    // Across the arrow, slice by slice along the direction: the widest slice ahead and behind.
    std::map<int, std::pair<double, double>> slices;
    for (const auto& [x, y] : ink) {
      const double t = (x - mx) * ux + (y - my) * uy, across = (x - mx) * -uy + (y - my) * ux;
      auto [it, added] = slices.emplace(static_cast<int>(std::floor(t)), std::make_pair(across, across));
      if (!added) it->second = {std::min(it->second.first, across), std::max(it->second.second, across)};
    }
    double widest[2] = {0, 0};
    for (const auto& [t, span] : slices) widest[t >= 0] = std::max(widest[t >= 0], span.second - span.first);
    if (widest[1] - widest[0] > bestGap) {
      bestGap = widest[1] - widest[0];
      best = degrees;
    }
  }
  return best;
}

// The highway panel's rows read the facility class as the distance bar does: the way the route turns
// there. Each row's arrow (items 42, 41, 40 for rows 0-2, in the row's own ink) bears left for the
// odd classes, right for the even ones and points ahead for classes 0, 1 and 12, in every row.
TEST_F(SampleView, EachHighwayRowShowsTheWayTheRouteTurnsAtItsFacility) {
  const struct {
    int facilityClass;
    double bearing;  // clockwise from straight up
  } cases[] = {{3, 315}, {5, 315}, {11, 315}, {2, 45}, {4, 45}, {10, 45}, {0, 0}, {1, 0}, {12, 0}};
  const int arrowItems[3] = {42, 41, 40};
  const COLORREF inks[3] = {RGB(0xe0, 0x8a, 0x00), RGB(0x1f, 0x4e, 0x79), RGB(0x40, 0x60, 0x7c)};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "class " << c.facilityClass);
    maptest::PanelScript script = HighwayScript();
    for (auto& point : script.guidePoints) point.facilityClass = c.facilityClass;
    maptest::PlayPanelScript(panels_, script);
    DrawMap();
    ASSERT_EQ(panels_.DrawHighwayPanel(screen_, &layout_), 1);
    for (int row = 0; row < 3; ++row) {
      const double head = ArrowBearing(layout_.GetRect(arrowItems[row]), inks[row]);
      EXPECT_LT(AngleGap(head, c.bearing), 20) << "row " << row << ": " << head;
    }
    if (c.facilityClass == 3) {
      EXPECT_TRUE(wintest::SaveArtefact("map_panel_highway_rows_class3"));
    }
  }
  EXPECT_EQ(ErrorBoxes(), 0);
}

// A drive through the running map screen: one trace point per 500 units travelled, the first
// straight away, drawn by the overlay engine on the sample map.
class SampleTraceDrive : public maptest::MapScreenFixture {};

TEST_F(SampleTraceDrive, ATracePointPer500UnitsTheFirstAtOnceDrawnOnTheMap) {
  ASSERT_TRUE(maptest::WriteSampleDevice(device_.root(), true));
  CMapScreen& screen = Start();
  CAppContext& context = screen.GetContext();
  ASSERT_NE(context.m_pMarkOverlay, nullptr);
  std::vector<APP_GeoPoint> expected;
  for (int step = 0; step < 40; ++step) {
    const LONG lon = kLon - 2000 + step * 100, lat = kLat + step * 20;
    context.m_CarMark.SetPosition(lon, lat, 80);
    screen.UpdateTrace();
    // 100 units east and 20 north a step: about 102 units, so every fifth step reaches 500.
    if (step % 5 == 0) expected.push_back({lon, lat});
  }
  ASSERT_EQ(context.m_pMarkOverlay->GetIconCount(), static_cast<int>(expected.size()));
  ASSERT_EQ(screen.GetInducement().TracePoints().size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    const CIconSpot* spot = context.m_pMarkOverlay->GetIconSpot(static_cast<int>(i));
    EXPECT_EQ(spot->GetIconIndex(), OVERLAN_TRACE_POINT_ICON);
    EXPECT_EQ(spot->GetLongitude(), expected[i].longitude) << i;
    EXPECT_EQ(spot->GetLatitude(), expected[i].latitude) << i;
  }

  // Drawn as the map screen will once it registers the mark overlay.
  CVistrel& map = context.m_MapEngine;
  map.SetEventClass(context.m_pMarkOverlay);
  map.SetCenter(kLon, kLat);
  map.SetRealScale(kScale);
  map.SetAngle(0);
  map.Refresh();
  HDC dc = GetDC(nullptr);
  RECT rect{0, 0, 480, 272};
  map.Blt(dc, &rect);
  ReleaseDC(nullptr, dc);
  EXPECT_TRUE(wintest::SaveArtefact("map_trace_points"));
  for (const APP_GeoPoint& p : expected) {
    long x = 0, y = 0;
    map.GetViewPoint(&rect, p.longitude, p.latitude, kScale, &x, &y);
    EXPECT_TRUE(wintest::Near(Screen_GetPixel(static_cast<int>(x), static_cast<int>(y)), RGB(0, 64, 255), 16))
        << "a trace mark at " << x << "," << y;
  }
  map.DeleteEventClass(context.m_pMarkOverlay);
}

}  // namespace
