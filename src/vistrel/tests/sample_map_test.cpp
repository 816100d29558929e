// The sample map drawn through the library: a device folder built from the readable sources in
// assets/ (as scripts/make-device builds it), views at three scales, three angles and in the three
// palettes saved as PNG artefacts, and the roads of the source found where the conversions put them.
#include <cairo.h>
#include <gtest/gtest.h>
#include <math.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gridsquare/gridsquare.h"
#include "maptext/maptext.h"
#include "tilewriter/drawing_source.h"
#include "tilewriter/pmm_writer.h"
#include "tilewriter/tile_writer.h"
#include "vistrel/style_table.h"
#include "vistrel/vistrel.h"
#include "wincompat/testing/temp_device.h"

namespace {

constexpr int kW = 480, kH = 272;
// Data levels of the three scales the views are drawn at.
constexpr int kLevels[3] = {4, 6, 8};

std::string ReadAsset(const std::string& rel) {
  std::ifstream f(std::string(ORVIK_SOURCE_DIR) + "/" + rel, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

class SampleMap : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    device_ = new TempDeviceRoot();
    map_ = new MapText();
    std::string error;
    ASSERT_TRUE(MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", map_, &error)) << error;
    const std::string flash = device_->HostPath("My Flash Disk");
    for (const char* dir : {"MAP", "LOGOICON", "LOGOMARK"}) std::filesystem::create_directories(flash + "/" + dir);
    for (const char* p : {"normal", "night", "outdoor"}) {
      std::vector<uint32_t> colors;
      std::vector<uint8_t> bytes;
      std::string upper(p);
      for (char& c : upper) c = static_cast<char>(toupper(c));
      ASSERT_TRUE(ParsePaletteText(ReadAsset(std::string("assets/vistrel/") + p + ".txt"), &colors, &error) &&
                  WritePlx(colors, &bytes, &error) && WriteFileBytes(flash + "/" + upper + ".plx", bytes, &error))
          << error;
    }
    LogoSource logos;
    ASSERT_TRUE(ParseLogoText(ReadAsset("assets/vistrel/logos.txt"), &logos, &error)) << error;
    for (const auto& [kind, lib] : logos.libraries) {
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(WritePli(lib, &bytes, &error) &&
                  WriteFileBytes(flash + "/LOGOICON/" + PliFileName(kind), bytes, &error))
          << error;
    }
    std::map<int32_t, std::vector<PlmSourceTile>> marks;
    ASSERT_TRUE(MarkTilesFromFacilities(*map_, logos, &marks, &error)) << error;
    for (const auto& [first, tiles] : marks) {
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(WritePlmFile(tiles, &bytes, &error) &&
                  WriteFileBytes(flash + "/LOGOMARK/" + PlmFileName(first), bytes, &error))
          << error;
    }
    std::vector<PmmSourceTile> tiles;
    ASSERT_TRUE(PmmTilesFromMap(*map_, std::vector<int>(std::begin(kLevels), std::end(kLevels)), &tiles, &error) &&
                WritePmmFolder(tiles, flash + "/MAP", nullptr, &error))
        << error;
  }
  static void TearDownTestSuite() {
    delete map_;
    delete device_;
    map_ = nullptr;
    device_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(map_ && device_);
    screen_ = GetDC(nullptr);
    ASSERT_EQ(v_.Create(screen_, kW, kH), 0);
    v_.SetMapFolder(u"\\My Flash Disk\\MAP");
    v_.SetLogoMarkFolder(u"\\My Flash Disk\\LOGOMARK");
    v_.SetLogoFolder(u"\\My Flash Disk\\LOGOICON");
    for (int kind = 0; kind < 256; ++kind) v_.SetLogoVisibility(static_cast<unsigned short>(kind), 1);
  }
  void TearDown() override {
    v_.Destroy();
    ReleaseDC(nullptr, screen_);
  }

  // Draws the view around the point (the sample's middle when none) and answers the image.
  std::vector<COLORREF> Render(long scale, long angle, const std::u16string& palette,
                               const MapPoint* centre = nullptr) {
    EXPECT_EQ(v_.ImportPalette((u"\\My Flash Disk\\" + palette + u".plx").c_str()), 0);
    MapPoint sw, ne;
    map_->Bounds(&sw, &ne);
    const MapPoint middle{(sw.lon + ne.lon) / 2, (sw.lat + ne.lat) / 2};
    if (!centre) centre = &middle;
    v_.SetCenter(centre->lon, centre->lat);
    v_.SetRealScale(scale);
    v_.SetAngle(angle);
    v_.Refresh();
    return Pixels(v_.GetSrcDC(), kW, kH);
  }

  // The pixels of a DC, top row first, through one blit into a 32-bit picture: a read per pixel
  // would cost most of this suite's time.
  std::vector<COLORREF> Pixels(HDC src, int w, int h) {
    std::vector<COLORREF> px(static_cast<size_t>(w) * h);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = h;  // bottom-up
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    uint8_t* bits = nullptr;
    HBITMAP dib = CreateDIBSection(screen_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    HDC dc = CreateCompatibleDC(screen_);
    EXPECT_TRUE(dib && bits && dc);
    if (dib && bits && dc) {
      HGDIOBJ old = SelectObject(dc, dib);
      EXPECT_TRUE(BitBlt(dc, 0, 0, w, h, src, 0, 0, SRCCOPY));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const uint8_t* p = bits + (static_cast<size_t>(h - 1 - y) * w + x) * 4;
          px[static_cast<size_t>(y) * w + x] = RGB(p[2], p[1], p[0]);
        }
      SelectObject(dc, old);
    }
    if (dc) DeleteDC(dc);
    if (dib) DeleteObject(dib);
    return px;
  }

  // A colour as the map surface stores it and the picture reads it back (the surface has fewer bits
  // per pixel than a COLORREF).
  COLORREF OnSurface(COLORREF c) {
    HDC dc = CreateCompatibleDC(screen_);
    HBITMAP bmp = CreateCompatibleBitmap(screen_, 1, 1);
    HGDIOBJ old = SelectObject(dc, bmp);
    SetPixel(dc, 0, 0, c);
    const COLORREF out = Pixels(dc, 1, 1)[0];
    SelectObject(dc, old);
    DeleteObject(bmp);
    DeleteDC(dc);
    return out;
  }

  static void SavePng(const std::vector<COLORREF>& px, const std::string& name) {
    const std::string dir = std::string(ORVIK_BIN_DIR) + "/../artefacts";
    std::filesystem::create_directories(dir);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cairo_surface_flush(s);
    unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) {
        const COLORREF c = px[static_cast<size_t>(y) * kW + x];
        const uint32_t v = (uint32_t{GetRValue(c)} << 16) | (uint32_t{GetGValue(c)} << 8) | GetBValue(c);
        memcpy(data + y * stride + 4 * x, &v, 4);
      }
    cairo_surface_mark_dirty(s);
    EXPECT_EQ(cairo_surface_write_to_png(s, (dir + "/" + name).c_str()), CAIRO_STATUS_SUCCESS) << name;
    cairo_surface_destroy(s);
  }

  static TempDeviceRoot* device_;
  static MapText* map_;
  HDC screen_ = nullptr;
  CVistrel v_;
};
TempDeviceRoot* SampleMap::device_ = nullptr;
MapText* SampleMap::map_ = nullptr;

int DistinctColours(const std::vector<COLORREF>& px) {
  std::vector<COLORREF> c(px);
  std::sort(c.begin(), c.end());
  return static_cast<int>(std::unique(c.begin(), c.end()) - c.begin());
}

TEST_F(SampleMap, ViewsAtThreeScalesThreeAnglesAndThreePalettesAreSaved) {
  struct View {
    int level;
    long angle;
    std::u16string palette;
    const char* name;
  } views[] = {
      {4, 0, u"NORMAL", "sample_scale-level4_angle0_normal.png"},
      {6, 0, u"NORMAL", "sample_scale-level6_angle0_normal.png"},
      {8, 0, u"NORMAL", "sample_scale-level8_angle0_normal.png"},
      {4, 60, u"NORMAL", "sample_scale-level4_angle60_normal.png"},
      {4, 270, u"NORMAL", "sample_scale-level4_angle270_normal.png"},
      {4, 0, u"NIGHT", "sample_scale-level4_angle0_night.png"},
      {4, 0, u"OUTDOOR", "sample_scale-level4_angle0_outdoor.png"},
  };
  std::vector<COLORREF> dayLevel4;
  for (const View& v : views) {
    const std::vector<COLORREF> px = Render(ScaleOfLevel(v.level), v.angle, v.palette);
    SavePng(px, v.name);
    // A map, not a blank or an "absent" tile: land, roads and their names in many colours.
    EXPECT_GE(DistinctColours(px), 6) << v.name;
    if (v.level == 4 && v.angle == 0 && v.palette == u"NORMAL") {
      dayLevel4 = px;
    } else if (v.level == 4 && !dayLevel4.empty()) {
      EXPECT_NE(px, dayLevel4) << v.name;
    }
  }
}

// The wide view reaches the coast: the sea fills its part of the picture in the sea's area style, and
// the green of parks and woods shows between the roads.
TEST_F(SampleMap, TheSeaAndTheGreenAreDrawn) {
  CMapPalette palette;
  ASSERT_EQ(palette.Import(u"\\My Flash Disk\\NORMAL.plx"), 0u);
  CStyleTable styles;
  styles.Load();
  const StyleTableView areas = SelectStyleTable(&styles, 1, 16);
  ASSERT_TRUE(areas.areas);
  const std::vector<COLORREF> px = Render(ScaleOfLevel(6), 0, u"NORMAL");
  auto share = [&](int style) {
    const COLORREF c = OnSurface(PaletteColor(&palette, areas.areas[style].color));
    return static_cast<double>(std::count(px.begin(), px.end(), c)) / px.size();
  };
  EXPECT_GT(share(8), 0.05);                // the sea
  EXPECT_GT(share(12) + share(10), 0.002);  // parks and woods
  EXPECT_LT(share(8), 0.5);                 // and land, where the roads are
}

// Roads of kinds 0..6 are drawn in the solid line styles whose colour is palette entry 8 + kind.
TEST_F(SampleMap, RoadsOfTheSourceLieWhereTheConversionsPutThem) {
  CMapPalette palette;
  ASSERT_EQ(palette.Import(u"\\My Flash Disk\\NORMAL.plx"), 0u);
  for (long angle : {0L, 90L}) {
    const long scale = ScaleOfLevel(4);
    const std::vector<COLORREF> px = Render(scale, angle, u"NORMAL");
    RECT rect;
    v_.GetRect(&rect);
    int samples = 0, hits = 0, besideHits = 0;
    auto near = [&](int x, int y, COLORREF c) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int X = x + dx, Y = y + dy;
          if (X >= 0 && X < kW && Y >= 0 && Y < kH && px[static_cast<size_t>(Y) * kW + X] == c) return true;
        }
      return false;
    };
    for (const MapRoad& road : map_->roads) {
      const int kind = static_cast<int>(road.kind);
      if (kind > 6) continue;
      const COLORREF colour = OnSurface(PaletteColor(&palette, 8 + kind));
      for (size_t i = 1; i < road.shape.size(); ++i) {
        long x0, y0, x1, y1;
        ASSERT_EQ(v_.GetViewPoint(&rect, road.shape[i - 1].pos.lon, road.shape[i - 1].pos.lat, scale, &x0, &y0), 0);
        ASSERT_EQ(v_.GetViewPoint(&rect, road.shape[i].pos.lon, road.shape[i].pos.lat, scale, &x1, &y1), 0);
        const long mx = (x0 + x1) / 2, my = (y0 + y1) / 2;
        const double len = hypot(double(x1 - x0), double(y1 - y0));
        // Long enough that the middle is a pixel of its own, and well inside the view.
        if (len < 8 || mx < 12 || mx >= kW - 12 || my < 12 || my >= kH - 12) continue;
        ++samples;
        hits += near(static_cast<int>(mx), static_cast<int>(my), colour);
        // Eight pixels to the side of the road, across its direction.
        const int sx = static_cast<int>(lround(mx - 8 * (y1 - y0) / len));
        const int sy = static_cast<int>(lround(my + 8 * (x1 - x0) / len));
        besideHits += near(sx, sy, colour);
      }
    }
    ASSERT_GE(samples, 20) << angle;
    EXPECT_GE(hits, samples * 85 / 100) << "angle " << angle << ": " << hits << " of " << samples;
    EXPECT_LE(besideHits, samples * 25 / 100) << "angle " << angle << ": " << besideHits << " of " << samples;
  }
}

// A turned view touches other tiles than a north-up one, and its areas are turned point by point: at
// 8 angles and 3 scales (the three whose tiles are drawn at half size) each pixel of the turned view
// is compared with the same place on a north-up view large enough to hold it. The sea, the ground and
// the absent tiles lie where the north-up view has them; a tile left undrawn or an area filled wrong
// would show the ground (the background) or an area where the other has none. Centred on the
// sample's middle and on its four corners (where the car can be, and a turned view reaches far past
// the data): no view shows the no-data look, and past the cut of the south-east corner, where the
// sample's sea meets its edge, the sea goes on.
TEST_F(SampleMap, AreasFillTheViewWholeAtEveryAngleAndScale) {
  CMapPalette palette;
  ASSERT_EQ(palette.Import(u"\\My Flash Disk\\NORMAL.plx"), 0u);
  CStyleTable styles;
  styles.Load();
  const StyleTableView areas = SelectStyleTable(&styles, 1, 16);
  ASSERT_TRUE(areas.areas);
  const COLORREF sea = OnSurface(PaletteColor(&palette, areas.areas[8].color));
  const COLORREF ground = OnSurface(PaletteColor(&palette, areas.areas[0].color));
  const COLORREF absent = OnSurface(PaletteColor(&palette, areas.areas[26].color));
  ASSERT_TRUE(sea != ground && sea != absent && ground != absent);
  MapPoint sw, ne;
  map_->DrawingBounds(&sw, &ne);
  const struct {
    const char* name;
    MapPoint centre;
    bool seaPastTheCut;  // the view's places beyond the data are mostly sea
  } centres[] = {{"middle", {(sw.lon + ne.lon) / 2, (sw.lat + ne.lat) / 2}, false},
                 {"south-east", {ne.lon, sw.lat}, true},
                 {"south-west", {sw.lon, sw.lat}, false},
                 {"north-east", {ne.lon, ne.lat}, false},
                 {"north-west", {sw.lon, ne.lat}, false}};
  // The turned views are drawn as the map screen draws heading-up, the centre 30 % lower, the car's
  // place; the north-up view holds them whole: its side is twice the farthest corner, (240, 177) away.
  constexpr int kSide = 600;
  CVistrel wide;
  ASSERT_EQ(wide.Create(screen_, kSide, kSide), 0);
  wide.SetMapFolder(u"\\My Flash Disk\\MAP");
  ASSERT_EQ(wide.ImportPalette(u"\\My Flash Disk\\NORMAL.plx"), 0);
  RECT view, wideRect;
  v_.GetRect(&view);
  enum Kind { kOther, kSea, kAbsent, kGround };
  auto kind = [&](COLORREF c) {
    return c == sea ? kSea : c == absent ? kAbsent : c == ground ? kGround : kOther;
  };
  for (const auto& c : centres) {
    wide.SetCenter(c.centre.lon, c.centre.lat);
    for (long scale : {25000L, 100000L, 400000L}) {
      wide.SetRealScale(scale);
      wide.SetAngle(0);
      wide.Refresh();
      wide.GetRect(&wideRect);
      const std::vector<COLORREF> north = Pixels(wide.GetSrcDC(), kSide, kSide);
      EXPECT_EQ(std::count(north.begin(), north.end(), absent), 0)
          << c.name << ", scale " << scale << ", north-up";
      for (long angle = 0; angle < 360; angle += 45) {
        SCOPED_TRACE(::testing::Message() << c.name << ", scale " << scale << ", angle " << angle);
        v_.SetFrontWide(30);
        const std::vector<COLORREF> px = Render(scale, angle, u"NORMAL", &c.centre);
        if (angle % 90 == 45 && (c.seaPastTheCut || std::string(c.name) == "middle"))
          SavePng(px, std::string("sample_areas_") + c.name + "_scale" + std::to_string(scale) + "_angle" +
                          std::to_string(angle) + ".png");
        // Each sampled pixel is sorted by the area it shows (roads, names and marks over an area,
        // which a turn moves, are left out) and must find the same area at its place on the north-up
        // view, or beside it: the pixel grid turning moves an edge by up to three pixels. A tile left
        // out shows the map's ground, its background, over the sea or an absent tile: hundreds of
        // samples.
        constexpr long kNear = 3;
        auto northNear = [&](long nx, long ny, Kind k) {
          for (long dy = -kNear; dy <= kNear; ++dy)
            for (long dx = -kNear; dx <= kNear; ++dx) {
              const long X = nx + dx, Y = ny + dy;
              if (X >= 0 && X < kSide && Y >= 0 && Y < kSide &&
                  kind(north[static_cast<size_t>(Y) * kSide + X]) == k)
                return true;
            }
          return false;
        };
        int compared = 0, seaSamples = 0, misplaced = 0, absentSamples = 0, past = 0, seaPast = 0;
        for (int y = 1; y < kH; y += 3)
          for (int x = 1; x < kW; x += 3) {
            long glon, glat, nx, ny;
            ASSERT_EQ(v_.GetMapPoint(&view, x, y, scale, &glon, &glat), 0);
            ASSERT_EQ(wide.GetViewPoint(&wideRect, glon, glat, scale, &nx, &ny), 0);
            ASSERT_TRUE(nx >= 0 && nx < kSide && ny >= 0 && ny < kSide) << x << "," << y;
            const Kind here = kind(px[static_cast<size_t>(y) * kW + x]);
            const Kind there = kind(north[static_cast<size_t>(ny) * kSide + nx]);
            absentSamples += here == kAbsent;
            if (glon > ne.lon + 2000 && glat < sw.lat - 2000 && here != kOther) {
              ++past;
              seaPast += here == kSea;
            }
            if (here == kOther || there == kOther) continue;
            ++compared;
            seaSamples += here == kSea;
            misplaced += !northNear(nx, ny, here);
          }
        EXPECT_GT(compared, 5000);
        EXPECT_EQ(absentSamples, 0) << "the no-data look";
        if (scale >= 100000 && std::string(c.name) == "middle") {
          EXPECT_GT(seaSamples, 300);  // the coast is in view
        }
        if (c.seaPastTheCut) {
          EXPECT_GT(past, 50);
          EXPECT_GE(seaPast, past * 99 / 100) << seaPast << " of " << past << " beyond the cut";
        }
        EXPECT_LE(misplaced, compared / 200) << misplaced << " of " << compared;
      }
    }
  }
  wide.Destroy();
}

}  // namespace
