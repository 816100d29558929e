// vistrel-shapes-export OUTDIR [FRAMES]: the full redraws of the 480 x 272 sample view that
// bench/vistrel_render times (levels 2, 4 and 6), timed here once more (median of FRAMES, default
// 40), and the lines and areas each redraw drew, per drawing surface in that surface's pixels, as
// CSV files that bench/mapnik/render.py gives a mapnik map of the same size: the same shapes with
// the same widths and colours, so that both draw the same picture (y turned up, as a map's is). OUTDIR/views.txt lists, one
// line per surface: level, the redraw's median milliseconds, the surface's width and height, and
// its CSV file; OUTDIR/map-levelN.png is the map's own picture of each level.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "gridsquare/gridsquare.h"
#include "maptext/maptext.h"
#include "tilewriter/pmm_writer.h"
#include "vistrel/vistrel.h"
#include "wincompat/gdi_record.h"
#include "wincompat/screen.h"
#include "wincompat/testing/temp_device.h"

namespace {

constexpr int kW = 480, kH = 272;

std::string Colour(COLORREF c) {
  char s[8];
  std::snprintf(s, sizeof s, "#%02x%02x%02x", GetRValue(c), GetGValue(c), GetBValue(c));
  return s;
}

std::string Wkt(const GdiRecord& r) {
  std::string s = r.op == GdiOp::Polygon ? "POLYGON((" : "LINESTRING(";
  for (size_t i = 0; i < r.points.size(); ++i) {
    if (i) s += ',';
    s += std::to_string(r.points[i].x) + ' ' + std::to_string(-r.points[i].y);
  }
  if (r.op == GdiOp::Polygon && !r.points.empty())
    s += ',' + std::to_string(r.points[0].x) + ' ' + std::to_string(-r.points[0].y) + "))";
  else
    s += ')';
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: vistrel-shapes-export OUTDIR [FRAMES]\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  const int frames = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
  std::filesystem::create_directories(out);
  TempDeviceRoot dev;
  MapText map;
  std::string err;
  if (!MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &err)) {
    std::fprintf(stderr, "vistrel-shapes-export: %s\n", err.c_str());
    return 1;
  }
  std::vector<PmmSourceTile> tiles;
  std::filesystem::create_directories(dev.HostPath("MAP"));
  if (!PmmTilesFromMap(map, {2, 4, 6}, &tiles, &err) || !WritePmmFolder(tiles, dev.HostPath("MAP"), nullptr, &err)) {
    std::fprintf(stderr, "vistrel-shapes-export: %s\n", err.c_str());
    return 1;
  }
  MapPoint sw, ne;
  map.Bounds(&sw, &ne);
  std::ofstream views(out / "views.txt");
  for (int level : {2, 4, 6}) {
    HDC screen = GetDC(nullptr);
    CVistrel v;
    if (v.Create(screen, kW, kH) != 0) return 1;
    v.SetMapFolder(u"\\MAP");
    v.SetCenter((sw.lon + ne.lon) / 2, (sw.lat + ne.lat) / 2);
    v.SetRealScale(ScaleOfLevel(level));
    v.Refresh();
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      v.SetCompulsionRedraw();
      const auto t0 = std::chrono::steady_clock::now();
      v.Refresh();
      ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    Gdi_StartRecording(nullptr);
    v.SetCompulsionRedraw();
    v.Refresh();
    Gdi_StopRecording();
    std::map<HDC, std::vector<GdiRecord>> bySurface;
    std::vector<HDC> order;
    for (GdiRecord& r : Gdi_Recorded()) {
      if (r.op != GdiOp::Polyline && r.op != GdiOp::Polygon) continue;
      if (r.points.size() < 2) continue;
      if (!bySurface.count(r.hdc)) order.push_back(r.hdc);
      bySurface[r.hdc].push_back(std::move(r));
    }
    Gdi_ClearRecorded();
    // The map's own picture beside mapnik's, for a person to see that both drew the same.
    BitBlt(screen, 0, 0, kW, kH, v.GetSrcDC(), 0, 0, SRCCOPY);
    Screen_SavePNG((out / ("map-level" + std::to_string(level) + ".png")).string());
    int k = 0;
    for (HDC dc : order) {
      BITMAP bm{};
      if (!GetObjectW(GetCurrentObject(dc, OBJ_BITMAP), sizeof bm, &bm)) continue;
      const std::string name = "level" + std::to_string(level) + "-surface" + std::to_string(k++) + ".csv";
      std::ofstream csv(out / name);
      csv << "wkt,op,w,c,f\n";
      for (const GdiRecord& r : bySurface[dc]) {
        const bool area = r.op == GdiOp::Polygon;
        // A polygon with the null brush draws no fill, with the null pen no outline; a polyline's
        // width 0 is GDI's one-pixel line.
        const int w = r.penStyle == PS_NULL ? 0 : std::max(1, r.penWidth);
        const std::string fill = area && r.color != CLR_INVALID ? Colour(r.color) : "";
        if (w == 0 && fill.empty()) continue;
        csv << '"' << Wkt(r) << "\"," << (area ? 'p' : 'l') << ',' << w << ',' << Colour(r.penColor) << ','
            << (fill.empty() ? "none" : fill) << '\n';
      }
      views << level << ' ' << median << ' ' << bm.bmWidth << ' ' << std::abs(bm.bmHeight) << ' ' << name << '\n';
    }
    v.Destroy();
    ReleaseDC(nullptr, screen);
  }
  return 0;
}
