// The map canvas: defaults, the property table's results and flags, the visible tiles of a view, the
// layer passes and tile corners handed to the renderer, the background, and the offscreen surface.
#include <gtest/gtest.h>

#include <vector>

#include "gridsquare/gridsquare.h"
#include "vistrel/canvas.h"
#include "vistrel/drag.h"

namespace {

// The screen surface keeps 5-6-5 bits per pixel: compare colours at that depth.
bool SameAt565(COLORREF a, COLORREF b) {
  for (int shift : {0, 8, 16}) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > 8 || d < -8) return false;
  }
  return true;
}

struct Call {
  TileKey key;
  int x, y, px, py, pass, labels, level;
};

class RecordingRenderer : public CMapRenderer {
 public:
  CLogoVisibility logos;
  CLogoIconCache iconCache;
  CLogoVisibility& logoVisibility() override { return logos; }
  const CLogoVisibility& logoVisibility() const override { return logos; }
  CLogoIconCache& icons() override { return iconCache; }
  std::vector<Call>* calls;
  int begins = 0;
  POINT centre{};
  explicit RecordingRenderer(std::vector<Call>* c) : calls(c) {}
  void BeginDraw(int32_t lon, int32_t lat, int32_t s, POINT c) override {
    CMapRenderer::BeginDraw(lon, lat, s, c);
    ++begins;
    centre = c;
  }
  void DrawTile(const TileRecord* r, HDC, int x, int y, int px, int py, int, int, int level, int pass, int,
                int* end, int labels, const RECT&) override {
    EXPECT_NE(r, nullptr);
    EXPECT_EQ(*end, -1);
    calls->push_back({{}, x, y, px, py, pass, labels, level});
  }
};

struct Fixture {
  std::vector<Call> calls;
  RecordingRenderer* rec = nullptr;
  CMapCanvas canvas{[this] {
    auto r = std::make_unique<RecordingRenderer>(&calls);
    rec = r.get();
    return r;
  }()};
  HDC screen = GetDC(nullptr);
  Fixture() { canvas.Create(screen, 480, 272); }
  void Cycle() {
    canvas.RefreshTiles();
    canvas.DrawMap();
    canvas.Repaint();
  }
};

TEST(Canvas, DefaultsAndCreate) {
  std::vector<Call> calls;
  CMapCanvas c(std::make_unique<RecordingRenderer>(&calls));
  EXPECT_EQ(c.GetLongitude(), 128750852);
  EXPECT_EQ(c.GetLatitude(), 32889089);
  EXPECT_EQ(c.GetRealScale(), 12500);
  EXPECT_EQ(c.dataScale(), 12500);
  EXPECT_EQ(c.magnification(), 128);
  EXPECT_EQ(c.GetAngle(), 0);
  EXPECT_EQ(c.dirtyFlags(), 0u);
  c.Create(GetDC(nullptr), 480, 272);
  EXPECT_EQ(c.dirtyFlags(), 7u);
  EXPECT_NE(c.GetMapDC(), nullptr);
}

TEST(Canvas, PropertyTable) {
  struct Row {
    const char* what;
    int (*set)(CMapCanvas&);
    int result;
    uint32_t flags;
  };
  const Row rows[] = {
      {"same longitude", [](CMapCanvas& c) { return c.SetLongitude(128750852); }, 1, 0},
      {"new longitude", [](CMapCanvas& c) { return c.SetLongitude(128750000); }, 0, 7},
      {"new latitude", [](CMapCanvas& c) { return c.SetLatitude(32880000); }, 0, 7},
      {"same scale", [](CMapCanvas& c) { return c.SetRealScale(12500); }, 1, 0},
      {"new scale", [](CMapCanvas& c) { return c.SetRealScale(25000); }, 0, 7},
      {"new angle", [](CMapCanvas& c) { return c.SetAngle(90); }, 0, 1},
      {"same angle", [](CMapCanvas& c) { return c.SetAngle(0); }, 1, 0},
      {"front wide", [](CMapCanvas& c) { c.SetFrontWide(30); return 0; }, 0, 7},
      {"blance", [](CMapCanvas& c) { c.SetBlance(20); return 0; }, 0, 0},
      {"ext mark", [](CMapCanvas& c) { c.SetExtMark(0); return 0; }, 0, 3},
      {"same ext mark", [](CMapCanvas& c) { c.SetExtMark(1); return 0; }, 0, 0},
      {"logo shown", [](CMapCanvas& c) { c.SetLogoVisibility(5, 1); return c.GetLogoVisibility(5); }, 1, 7},
      {"last logo hidden", [](CMapCanvas& c) { c.SetLogoVisibility(5, 1); c.Repaint();
                                               c.SetLogoVisibility(5, 0); return c.GetLogoVisibility(5); }, 0, 0},
      {"compulsion repaint", [](CMapCanvas& c) { c.SetCompulsionRepaint(); return 0; }, 0, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    Fixture f;
    f.Cycle();
    ASSERT_EQ(f.canvas.dirtyFlags(), 0u);
    EXPECT_EQ(row.set(f.canvas), row.result);
    EXPECT_EQ(f.canvas.dirtyFlags(), row.flags);
  }
}

// Requests outside the drawable scales are drawn at the nearest end; they must never reach a data
// scale without tiles (a step of 0, or a level past the cell table).
TEST(Canvas, RealScaleIsClampedToTheDrawableRange) {
  struct Row {
    long requested;
    int32_t stored;
  } rows[] = {{0, 781}, {-12500, 781}, {100, 781}, {780, 781}, {781, 781},
              {25600000, 25600000}, {25600001, 25600000}, {2000000000, 25600000}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.requested);
    Fixture f;
    f.Cycle();
    EXPECT_EQ(f.canvas.SetRealScale(static_cast<int32_t>(row.requested)), 0);
    EXPECT_EQ(f.canvas.GetRealScale(), row.stored);
    EXPECT_GT(StepOfScale(f.canvas.dataScale()), 0);
    const int32_t level = LevelOfScale(f.canvas.dataScale());
    EXPECT_GE(level, 0);
    EXPECT_LE(level, kScaleLevelCount - 1);
    EXPECT_GE(f.canvas.magnification(), 64);
    EXPECT_LE(f.canvas.magnification(), 256);
    // The same request again changes nothing.
    f.Cycle();
    EXPECT_EQ(f.canvas.SetRealScale(static_cast<int32_t>(row.requested)), 1);
    f.calls.clear();
    f.canvas.SetCompulsionRedraw();
    f.Cycle();
    ASSERT_FALSE(f.calls.empty());
    for (const Call& c : f.calls) EXPECT_EQ(c.level, level);
    // The screen conversions clamp the scale they are given the same way.
    long lon = 0, lat = 0, x = 0, y = 0;
    const RECT rect = f.canvas.GetRect();
    EXPECT_EQ(Vistrel_ScreenToMap(f.canvas, rect, 10, 10, row.requested, &lon, &lat), 0u);
    EXPECT_EQ(Vistrel_MapToScreen(f.canvas, rect, lon, lat, row.requested, &x, &y), 0u);
    EXPECT_NEAR(x, 10, 2);
    EXPECT_NEAR(y, 10, 2);
  }
}

TEST(Canvas, ViewCentreAndPalette) {
  Fixture f;
  f.canvas.SetFrontWide(50);
  const POINT c = f.canvas.ViewCentre(RECT{0, 0, 480, 272});
  EXPECT_EQ(c.x, 240);
  EXPECT_EQ(c.y, 204);
  const COLORREF before = f.canvas.palette().colors[5];
  EXPECT_EQ(f.canvas.ImportPalette(u"\\nowhere\\none.plx"), 0x80004005u);
  EXPECT_EQ(f.canvas.palette().colors[5], before);
}

TEST(VisibleTiles, RingsAxesAndCorners) {
  Vistrel_FillTrigTables();
  EXPECT_EQ(g_cosTable[45], 0);  // truncated, not rounded
  EXPECT_EQ(g_sinTable[45], 255);
  const POINT c{240, 136};
  const RECT rect{0, 0, 480, 272};
  TileGeometry g = Vistrel_TileGeometry(12500, 128, 128750852, 32889089, 0, c);
  CTileIdList pmm;
  CMarkTileIdList plm;
  Vistrel_ComputeVisibleTiles(g, rect, true, &pmm, &plm);
  ASSERT_GE(pmm.Count(), 1);
  EXPECT_LE(pmm.Count(), 16);
  EXPECT_EQ(pmm.Get(0), MakeTileKey(g.xc, g.yc, 4));  // the centre tile first
  EXPECT_EQ(pmm.Get(99), TileKey{});
  EXPECT_GE(plm.Count(), 1);
  for (int i = 0; i < plm.Count(); ++i)
    for (int k = 0; k < i; ++k) EXPECT_FALSE(plm.Get(i) == plm.Get(k));
  // At level 6 (data 50000) no ".plm" tiles.
  CTileIdList pmm6;
  CMarkTileIdList plm6;
  Vistrel_ComputeVisibleTiles(Vistrel_TileGeometry(50000, 128, 128750852, 32889089, 0, c), rect, true, &pmm6, &plm6);
  EXPECT_EQ(plm6.Count(), 0);
  // At 90 degrees (index 45): ax points down the screen, ay to the left.
  g = Vistrel_TileGeometry(12500, 128, 128750852, 32889089, 45, c);
  EXPECT_EQ(g.ax.x, 0);
  EXPECT_GT(g.ax.y, 0);
  EXPECT_LT(g.ay.x, 0);
  EXPECT_EQ(g.ay.y, 0);
  // A view centred on a tile corner lists the four tiles around it, and all four are distinct.
  const int32_t lon = AlignGridX(12500, 128750852) * 900, lat = AlignGridY(12500, 32889089) * 600;
  g = Vistrel_TileGeometry(12500, 64, lon, lat, 0, c);
  CTileIdList corner;
  CMarkTileIdList none;
  Vistrel_ComputeVisibleTiles(g, RECT{200, 100, 280, 172}, false, &corner, &none);
  EXPECT_EQ(corner.Count(), 4);
  // Duplicates are kept in the ".pmm" list, not in the ".plm" list.
  CTileIdList d;
  CMarkTileIdList m;
  d.Add(1, 2);
  EXPECT_EQ(d.Add(1, 2), 1);
  m.Add(1, 2);
  EXPECT_EQ(m.Add(1, 2), -1);
  for (int i = 0; i < 20; ++i) d.Add(i, 0);
  EXPECT_EQ(d.Count(), 16);
}

TEST(Canvas, PassesCornersBackgroundAndLabels) {
  Fixture f;
  f.Cycle();
  ASSERT_FALSE(f.calls.empty());
  const int n = f.canvas.pmmTiles().Count();
  ASSERT_EQ(static_cast<int>(f.calls.size()), 3 * n);  // no logo kind shown: three passes
  EXPECT_EQ(f.rec->begins, 1);
  EXPECT_EQ(f.rec->centre.x, 240);
  const TileGeometry g = f.canvas.Geometry();
  for (size_t i = 0; i < f.calls.size(); ++i) {
    const Call& c = f.calls[i];
    const int passes[3] = {0x1F, 0x20, 0x80};
    EXPECT_EQ(c.pass, passes[i / n]);
    EXPECT_EQ(c.labels, c.pass == 0x80 ? 1 : 0);
    int32_t x, y, level;
    SplitTileKey(f.canvas.pmmTiles().Get(static_cast<int>(i % n)), &x, &y, &level);
    const int tx = (x - g.xc) / g.step, ty = (y - g.yc) / g.step;
    EXPECT_EQ(c.x, g.nw.x + tx * g.ax.x - ty * g.ay.x);
    EXPECT_EQ(c.y, g.nw.y + tx * g.ax.y - ty * g.ay.y);
  }
  // Background: the fake renderer draws nothing, so the map DC shows the fill.
  EXPECT_TRUE(SameAt565(GetPixel(f.canvas.GetMapDC(), 10, 10), f.canvas.BackgroundColor()));
  // A logo kind at 12500: a fourth pass; at 10000 (no scale level) none, though ".plm" tiles list.
  f.calls.clear();
  f.canvas.SetLogoVisibility(3, 1);
  f.Cycle();
  EXPECT_GT(f.canvas.plmTiles().Count(), 0);
  EXPECT_EQ(f.calls.back().pass, 0x40);
  f.calls.clear();
  f.canvas.SetRealScale(10000);
  f.Cycle();
  EXPECT_GT(f.canvas.plmTiles().Count(), 0);
  EXPECT_NE(f.calls.back().pass, 0x40);
  // An angle change alone (flag 1) still recomputes and redraws everything.
  f.calls.clear();
  f.canvas.SetAngle(90);
  f.Cycle();
  EXPECT_FALSE(f.calls.empty());
}

TEST(Canvas, BackgroundOfTheDetailedScales) {
  Fixture f;
  f.canvas.SetRealScale(3125);
  f.Cycle();
  const COLORREF detailed = f.canvas.BackgroundColor();
  EXPECT_TRUE(SameAt565(GetPixel(f.canvas.GetMapDC(), 5, 5), detailed));
  // Entry 40 of the detailed areas and entry 0 of the areas are different colours.
  f.canvas.SetRealScale(12500);
  EXPECT_NE(f.canvas.BackgroundColor(), detailed);
}

TEST(Canvas, SmallestScaleShiftsTheGrid) {
  Vistrel_FillTrigTables();
  const POINT c{240, 136};
  const TileGeometry a = Vistrel_TileGeometry(12800000, 64, 128750852, 32889089, 0, c);
  const TileGeometry b = Vistrel_TileGeometry(25600000, 64, 128750852, 32889089, 0, c);
  const int32_t u = -GridXToPixels(b.xc, 25600000, 128750852, 320);
  const int32_t v = -GridYToPixels(b.yc, 25600000, 32889089, 240);
  EXPECT_EQ(b.nw.x, c.x + u - 160);
  EXPECT_EQ(b.nw.y, c.y + v + 120);
  (void)a;
}

TEST(OffscreenSurface, BlitsAndFailures) {
  COffscreenSurface none;
  HDC screen = GetDC(nullptr);
  EXPECT_EQ(none.BltTo(screen, nullptr), 0x80004005u);
  EXPECT_EQ(none.CopyToSource(0, 0, 0, 0, 0, 0), 0x80004005u);
  EXPECT_EQ(none.FillMap(0), 0x80004005u);
  COffscreenSurface s;
  ASSERT_EQ(s.Create(screen, 480, 272), 0u);
  EXPECT_EQ(s.BltTo(nullptr, nullptr), 0x80004005u);
  s.FillMap(RGB(0, 0, 255));
  SetPixel(s.GetMapDC(), 120, 68, RGB(255, 0, 0));
  ASSERT_EQ(s.CopyToSource(0, 0, 0, 0, 0, 0), 0u);
  HDC target = CreateCompatibleDC(screen);
  HBITMAP bmp = CreateCompatibleBitmap(screen, 240, 136);
  HGDIOBJ old = SelectObject(target, bmp);
  RECT r{0, 0, 240, 136};
  ASSERT_EQ(s.BltTo(target, &r), 0u);
  EXPECT_EQ(GetPixel(target, 0, 0) & 0xFFFFFF, RGB(255, 0, 0));
  EXPECT_EQ(GetPixel(target, 1, 1) & 0xFFFFFF, RGB(0, 0, 255));
  SelectObject(target, old);
  DeleteObject(bmp);
  DeleteDC(target);
  // A canvas whose surface could not be made: later blits report it.
  std::vector<Call> calls;
  CMapCanvas c(std::make_unique<RecordingRenderer>(&calls));
  EXPECT_EQ(c.Create(screen, 0, 0), 0u);
  EXPECT_EQ(c.Blt(screen, nullptr), 0x80004005u);
}

}  // namespace
