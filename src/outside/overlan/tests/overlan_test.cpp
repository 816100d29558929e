// The overlay stand-in with the real drawing engine over a fixture map: overlays draw after each
// refresh in their registration order, polylines with their colour and width through the engine's
// own projection in insertion order, icons only within their scale range and within their count;
// an overlay frees what it holds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "outside/overlan/overlan.h"
#include "outside/overlan/testing/overlan_testing.h"
#include "tilewriter/pmm_writer.h"
#include "wincompat/gdi_record.h"
#include "wincompat/testing/temp_device.h"

namespace {

// The values fit 921600 units a degree: they come to 139.6875 and 35.625, close to the origin in
// the map text below.
constexpr long kLon = 128736000, kLat = 32832000;  // the fixture's middle

// Members are destroyed in reverse order, so engine_ goes before device_, whose folder holds the
// map files it was pointed at.
class OverlanTest : public ::testing::Test {
 protected:
  // The map text becomes tiles, the tiles become files under MAP, and only then is the engine
  // pointed at that folder. A failed ASSERT here skips the test body, but TearDown still runs.
  void SetUp() override {
    MapText map;
    std::string err;
    ASSERT_TRUE(MapText_Parse(R"(
origin 139.6866 35.6243
spacing 60
grid
  a-----b
  |     |
  c-----d
end
road national : a b
road general : c d
road general : a c
road general : b d
)",
                              &map, &err))
        << err;
    std::vector<PmmSourceTile> tiles;
    ASSERT_TRUE(PmmTilesFromMap(map, {1, 2}, &tiles, &err)) << err;
    std::filesystem::create_directories(device_.HostPath("MAP"));
    ASSERT_TRUE(WritePmmFolder(tiles, device_.HostPath("MAP"), nullptr, &err)) << err;
    screen_ = GetDC(nullptr);
    ASSERT_EQ(engine_.Create(screen_, 480, 272), 0);
    engine_.SetMapFolder(u"\\MAP");
    engine_.SetCenter(kLon, kLat);
    engine_.SetRealScale(6250);
  }
  // Runs also when an ASSERT has left the test body early, so recording is stopped here again. The
  // screen DC goes last because the engine was created on it.
  void TearDown() override {
    Gdi_StopRecording();
    engine_.ClearEventClass();
    engine_.Destroy();
    ReleaseDC(nullptr, screen_);
  }
  // Redraws and gives what was drawn on the engine's source surface.
  std::vector<GdiRecord> Redraw() {
    Gdi_StartRecording(engine_.GetSrcDC());
    engine_.SetCompulsionRedraw();
    engine_.Refresh();
    // Copied before the recording stops, so the result does not depend on what stopping does to
    // the list.
    std::vector<GdiRecord> calls = Gdi_Recorded();
    Gdi_StopRecording();
    return calls;
  }
  // Projects with the engine's current centre and scale, so the expected points must be taken
  // while the scale is still the one of the redraw they are compared with.
  POINT View(long lon, long lat) {
    RECT r{0, 0, 480, 272};
    long x = 0, y = 0;
    engine_.GetViewPoint(&r, lon, lat, engine_.GetRealScale(), &x, &y);
    return POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
  }
  // The caller must hand the result to an overlay, which then owns and frees it.
  static CPathSpot* Path(COLORREF color, int width, std::vector<std::pair<long, long>> points) {
    CPathSpot* p = CPathSpot::New();
    p->SetColor(color);
    p->SetWidth(width);
    for (auto [lon, lat] : points) p->AddPoint(lon, lat);
    return p;
  }

  TempDeviceRoot device_;
  HDC screen_ = nullptr;
  CVistrel engine_;
};

TEST_F(OverlanTest, OverlaysDrawTheirPolylinesInRegistrationAndInsertionOrder) {
  COverlan route, marks;
  route.Init();
  marks.Init();
  // The top byte FF is set on purpose: the pen is expected to have 0x0000FF80.
  route.AddPathSpot(Path(0xFF00FF80, 5, {{kLon - 3000, kLat}, {kLon, kLat + 2000}, {kLon + 3000, kLat}}));
  route.AddPathSpot(Path(0x0000FFFF, 3, {{kLon, kLat - 1000}, {kLon + 1000, kLat - 1000}}));
  marks.AddPathSpot(Path(0x00AFAF00, 2, {{kLon - 500, kLat - 500}, {kLon + 500, kLat + 500}}));
  // marks registered first draws first.
  engine_.SetEventClass(&marks);
  engine_.SetEventClass(&route);
  std::vector<GdiRecord> lines;
  // Other polylines may be recorded too, so only the three test colours at width 2 or more are
  // kept. A pen that kept the FF byte would be dropped here and leave two lines instead of three.
  for (const GdiRecord& g : Redraw())
    if (g.op == GdiOp::Polyline && g.penWidth >= 2 && (g.penColor == 0x00AFAF00 || g.penColor == 0x00FF80 || g.penColor == 0x00FFFF))
      lines.push_back(g);
  ASSERT_EQ(lines.size(), 3u);
  // The line of marks comes first although route was declared and filled before it, so an order by
  // construction would fail.
  const struct {
    COLORREF color;
    int width;
    std::vector<POINT> points;
  } want[] = {
      {0x00AFAF00, 2, {View(kLon - 500, kLat - 500), View(kLon + 500, kLat + 500)}},
      {0x0000FF80, 5, {View(kLon - 3000, kLat), View(kLon, kLat + 2000), View(kLon + 3000, kLat)}},
      {0x0000FFFF, 3, {View(kLon, kLat - 1000), View(kLon + 1000, kLat - 1000)}},
  };
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].penColor, want[i].color) << "the low 24 bits of the colour";
    EXPECT_EQ(lines[i].penWidth, want[i].width);
    // Stops the test before the loop below could index past a shorter polyline.
    ASSERT_EQ(lines[i].points.size(), want[i].points.size());
    for (size_t k = 0; k < want[i].points.size(); ++k) {
      EXPECT_EQ(lines[i].points[k].x, want[i].points[k].x);
      EXPECT_EQ(lines[i].points[k].y, want[i].points[k].y);
    }
  }
  // The expected points come from the engine's own projection, so this ties it to a fixed number:
  // half of 480.
  EXPECT_EQ(View(kLon, kLat).x, 240) << "the centre at the surface's centre";

  // Unregistered, it draws no more.
  engine_.DeleteEventClass(&marks);
  // marks still exists and holds its line, so a count of 0 comes from the unregistering alone.
  int afterwards = 0;
  for (const GdiRecord& g : Redraw()) afterwards += g.op == GdiOp::Polyline && g.penColor == 0x00AFAF00;
  EXPECT_EQ(afterwards, 0);
}

TEST_F(OverlanTest, IconsShowWithinTheirScaleRangeAndTheOldestGoesBeyondTheCount) {
  COverlan marks;
  marks.Init();
  marks.InitIconSpot(3, 3000, 12500);
  // The four icons lie at offsets 0, 300, 600 and 900. With a limit of 3 the fourth pushes out
  // offset 0, which leaves 300 at index 0.
  for (int i = 0; i < 4; ++i) {
    CIconSpot* icon = CIconSpot::New();
    icon->SetLongitude(kLon + i * 300);
    icon->SetLatitude(kLat);
    icon->SetIconIndex(OVERLAN_TRACE_POINT_ICON);
    marks.AddIconSpot(icon);
  }
  ASSERT_EQ(marks.GetIconCount(), 3);
  EXPECT_EQ(marks.GetIconSpot(0)->GetLongitude(), kLon + 300) << "the first one went";
  engine_.SetEventClass(&marks);
  // Both ends of the range count as inside: 3000 and 12500 still show all three icons, while 1562
  // and 25000 show none.
  const struct {
    long scale;
    size_t icons;
  } rows[] = {{6250, 3}, {3000, 3}, {12500, 3}, {25000, 0}, {1562, 0}};
  for (const auto& row : rows) {
    engine_.SetRealScale(row.scale);
    std::vector<POINT> centres;
    // An icon is recorded as an ellipse, and the middle of its bounding box is the point to
    // compare.
    for (const GdiRecord& g : Redraw())
      if (g.op == GdiOp::Ellipse) centres.push_back(POINT{(g.dst.left + g.dst.right) / 2, (g.dst.top + g.dst.bottom) / 2});
    ASSERT_EQ(centres.size(), row.icons) << row.scale;
    for (size_t i = 0; i < centres.size(); ++i) {
      // i + 1 because the icon at offset 0 is gone: the first centre belongs to offset 300.
      const POINT at = View(kLon + static_cast<long>(i + 1) * 300, kLat);
      EXPECT_EQ(centres[i].x, at.x) << row.scale;
      EXPECT_EQ(centres[i].y, at.y) << row.scale;
    }
  }
}

TEST(Overlan, TheOverlayOwnsItsSpotsAndNewCanBeMadeToFail) {
  // Deleting the overlay frees every polyline and icon (the leak check of the sanitizer build).
  auto* overlay = new COverlan;
  for (int i = 0; i < 10; ++i) {
    CPathSpot* p = CPathSpot::New();
    p->AddPoint(i, i);
    overlay->AddPathSpot(p);
    overlay->AddIconSpot(CIconSpot::New());
  }
  EXPECT_EQ(overlay->GetPathCount(), 10);
  // Ten paths have indexes 0 to 9, so 10 is the first one past the end and gives null.
  EXPECT_EQ(overlay->GetPathSpot(10), nullptr);
  delete overlay;

  Overlan_SetNewFailsForTest(true);
  EXPECT_EQ(CPathSpot::New(), nullptr);
  EXPECT_EQ(CIconSpot::New(), nullptr);
  // The flag is global and would make New fail in later tests too. The two checks above are
  // EXPECTs, which do not leave the test, so this reset is reached even if they fail.
  Overlan_SetNewFailsForTest(false);
  CPathSpot* p = CPathSpot::New();
  ASSERT_NE(p, nullptr);
  p->AddPoint(1, 2);
  p->AddPoint(3, 4);
  EXPECT_EQ(p->GetCount(), 2);
  EXPECT_EQ(p->GetLongitude(1), 3);
  EXPECT_EQ(p->GetLatitude(1), 4);
  // Two points have indexes 0 and 1; an index past them reads as 0.
  EXPECT_EQ(p->GetLatitude(2), 0);
  p->ClearPoint();
  EXPECT_EQ(p->GetCount(), 0);
  // No overlay was given this polyline, so the test frees it itself.
  CPathSpot::Free(p);
}

}  // namespace
