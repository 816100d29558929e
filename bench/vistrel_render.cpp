// The map drawn through the exported interface on a 480 x 272 view of the sample: a full redraw at the
// scales of data levels 2 (detailed, with buildings), 4 and 6 (frames per second), one drag step, a
// Refresh with nothing changed, and beside them one full-frame BitBlt on the same surface, the bound
// no drawing of the whole view can beat, and the lines and areas of one full redraw drawn again
// through GDI alone, what the redraw costs without reading the map.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "gridsquare/gridsquare.h"
#include "maptext/maptext.h"
#include "tilewriter/pmm_writer.h"
#include "vistrel/vistrel.h"
#include "wincompat/gdi_record.h"
#include "wincompat/testing/temp_device.h"

namespace {

constexpr int kW = 480, kH = 272;

struct Sample {
  TempDeviceRoot dev;
  long lon = 0, lat = 0;
  Sample() {
    MapText map;
    std::string err;
    if (!MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &err)) abort();
    std::vector<PmmSourceTile> tiles;
    if (!PmmTilesFromMap(map, {2, 4, 6}, &tiles, &err)) abort();
    std::filesystem::create_directories(dev.HostPath("MAP"));
    if (!WritePmmFolder(tiles, dev.HostPath("MAP"), nullptr, &err)) abort();
    MapPoint sw, ne;
    map.Bounds(&sw, &ne);
    lon = (sw.lon + ne.lon) / 2;
    lat = (sw.lat + ne.lat) / 2;
  }
};

Sample& TheSample() {
  static Sample s;
  return s;
}

// A map of the sample's middle at the scale of a data level (4 unless told), drawn once.
struct View {
  HDC screen = GetDC(nullptr);
  CVistrel map;
  explicit View(int level = 4) {
    Sample& s = TheSample();
    if (map.Create(screen, kW, kH) != 0) abort();
    map.SetMapFolder(u"\\MAP");
    map.SetCenter(s.lon, s.lat);
    map.SetRealScale(ScaleOfLevel(level));
    map.Refresh();
  }
  ~View() {
    map.Destroy();
    ReleaseDC(nullptr, screen);
  }
};

void BM_FullRedraw(benchmark::State& state) {
  View v(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    v.map.SetCompulsionRedraw();
    benchmark::DoNotOptimize(v.map.Refresh());
  }
  state.SetItemsProcessed(state.iterations());  // items per second = frames per second
}
BENCHMARK(BM_FullRedraw)->Arg(2)->Arg(4)->Arg(6)->ArgName("level")->Unit(benchmark::kMillisecond);

void BM_DragStep(benchmark::State& state) {
  View v;
  RECT rect{0, 0, kW, kH};
  POINT p{kW / 2, kH / 2};
  v.map.OnMouseDown(&rect, &p);
  int i = 0;
  for (auto _ : state) {
    POINT q{kW / 2 + ((++i & 1) ? 6 : -6), kH / 2 + 3};
    benchmark::DoNotOptimize(v.map.OnMouseMove(&rect, &q));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMicrosecond);

void BM_RefreshNoChange(benchmark::State& state) {
  View v;
  for (auto _ : state) benchmark::DoNotOptimize(v.map.Refresh());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RefreshNoChange)->Unit(benchmark::kMicrosecond);

// One BitBlt of the whole map surface into a surface of the same format.
void BM_FullFrameBitBlt(benchmark::State& state) {
  View v;
  HDC dst = CreateCompatibleDC(v.screen);
  HBITMAP bmp = CreateCompatibleBitmap(v.screen, kW, kH);
  HGDIOBJ old = SelectObject(dst, bmp);
  for (auto _ : state) benchmark::DoNotOptimize(BitBlt(dst, 0, 0, kW, kH, v.map.GetSrcDC(), 0, 0, SRCCOPY));
  state.SetItemsProcessed(state.iterations());
  SelectObject(dst, old);
  DeleteObject(bmp);
  DeleteDC(dst);
}
BENCHMARK(BM_FullFrameBitBlt)->Unit(benchmark::kMicrosecond);

// With ORVIK_PEER_SHAPES=DIR, the lines and areas of the map surface (the DC most of them went to;
// its coordinates are the view's) are written to DIR/shapes-<level>.txt for a drawing peer
// (bench/mapnik_peer): one shape a line, in drawing order, "L <pen width> <r> <g> <b> <x> <y> ..."
// for a solid polyline, "P <r> <g> <b> <x> <y> ..." for a filled polygon (its pen follows as an L
// line when it has one).
void WritePeerShapes(const std::vector<GdiRecord>& shapes, const char* dir, int level) {
  std::map<HDC, int> count;
  for (const GdiRecord& r : shapes) ++count[r.hdc];
  HDC map = nullptr;
  for (const auto& c : count)
    if (!map || c.second > count[map]) map = c.first;
  const std::string path = std::string(dir) + "/shapes-" + std::to_string(level) + ".txt";
  FILE* f = std::fopen(path.c_str(), "w");
  if (!f) abort();
  auto points = [f](const GdiRecord& r) {
    for (const POINT& p : r.points) std::fprintf(f, " %ld %ld", static_cast<long>(p.x), static_cast<long>(p.y));
    std::fputc('\n', f);
  };
  for (const GdiRecord& r : shapes) {
    if (r.hdc != map) continue;
    if (r.op == GdiOp::Polygon && r.color != CLR_INVALID) {
      std::fprintf(f, "P %d %d %d", GetRValue(r.color), GetGValue(r.color), GetBValue(r.color));
      points(r);
    }
    if (r.penStyle == PS_NULL) continue;
    std::fprintf(f, "L %d %d %d %d", std::max(r.penWidth, 1), GetRValue(r.penColor), GetGValue(r.penColor),
                 GetBValue(r.penColor));
    if (r.op == GdiOp::Polygon && !r.points.empty()) {
      GdiRecord closed = r;
      closed.points.push_back(r.points.front());
      points(closed);
    } else {
      points(r);
    }
  }
  std::fclose(f);
}

// The lines and areas one full redraw at a level drew, replayed in the same order with the same pens
// and brushes on the same surfaces (the map draws into its tile surfaces): the share of the redraw that is the drawing itself. Counters: the
// shapes, and the wide lines (the ones stroked by cairo) with their segments.
void BM_RedrawShapesAlone(benchmark::State& state) {
  View v(static_cast<int>(state.range(0)));
  Gdi_StartRecording(nullptr);
  v.map.SetCompulsionRedraw();
  v.map.Refresh();
  Gdi_StopRecording();
  std::vector<GdiRecord> shapes;
  for (GdiRecord& r : Gdi_Recorded())
    if (r.op == GdiOp::Polyline || r.op == GdiOp::Polygon) shapes.push_back(std::move(r));
  Gdi_ClearRecorded();
  if (const char* dir = std::getenv("ORVIK_PEER_SHAPES")) WritePeerShapes(shapes, dir, static_cast<int>(state.range(0)));
  std::map<std::tuple<int, int, COLORREF>, HPEN> pens;
  std::map<COLORREF, HBRUSH> brushes;
  double wide = 0, segments = 0;
  for (const GdiRecord& r : shapes) {
    auto& pen = pens[{r.penStyle, r.penWidth, r.penColor}];
    if (!pen) pen = CreatePen(r.penStyle, r.penWidth, r.penColor);
    if (r.op == GdiOp::Polygon && r.color != CLR_INVALID && !brushes[r.color]) brushes[r.color] = CreateSolidBrush(r.color);
    if (r.op == GdiOp::Polyline && r.penWidth > 1) {
      ++wide;
      segments += static_cast<double>(r.points.size() - 1);
    }
  }
  std::map<HDC, std::pair<HGDIOBJ, HGDIOBJ>> kept;  // each surface's own pen and brush
  for (const GdiRecord& r : shapes)
    if (!kept.count(r.hdc))
      kept[r.hdc] = {SelectObject(r.hdc, GetStockObject(NULL_PEN)), SelectObject(r.hdc, GetStockObject(NULL_BRUSH))};
  for (auto _ : state) {
    for (const GdiRecord& r : shapes) {
      const HDC dc = r.hdc;
      SelectObject(dc, pens[{r.penStyle, r.penWidth, r.penColor}]);
      const int n = static_cast<int>(r.points.size());
      if (r.op == GdiOp::Polyline) {
        Polyline(dc, r.points.data(), n);
      } else {
        SelectObject(dc, r.color == CLR_INVALID ? GetStockObject(NULL_BRUSH) : brushes[r.color]);
        Polygon(dc, r.points.data(), n);
      }
    }
  }
  for (auto& k : kept) {
    SelectObject(k.first, k.second.first);
    SelectObject(k.first, k.second.second);
  }
  for (auto& p : pens) DeleteObject(p.second);
  for (auto& b : brushes) DeleteObject(b.second);
  state.counters["shapes"] = static_cast<double>(shapes.size());
  state.counters["wide_lines"] = wide;
  state.counters["wide_segments"] = segments;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RedrawShapesAlone)->Arg(2)->Arg(4)->Arg(6)->ArgName("level")->Unit(benchmark::kMillisecond);

}  // namespace
