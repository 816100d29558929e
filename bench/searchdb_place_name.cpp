// The map screen's place name, asked twice per paint on the user-interface thread: the address of a
// point at random positions of the sample, staying in one second-level square and alternating
// between two, beside the drawing engine's full redraw of a 480 x 272 view of the sample in the same
// run, so that the place name's share of a paint can be read off.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "gridsquare/gridsquare.h"
#include "maptext/maptext.h"
#include "searchdata/search_writer.h"
#include "searchdb/sch_files.h"
#include "searchdb/sch_landname.h"
#include "tilewriter/pmm_writer.h"
#include "vistrel/vistrel.h"
#include "wincompat/testing/temp_device.h"

namespace sw = search_writer;

namespace {

constexpr int kW = 480, kH = 272;

// The sample's map with a ward of 27 town areas laid over it, as the sample's addresses are, and
// the drawing tiles of its data level 4.
struct Sample {
  TempDeviceRoot dev;
  MapText map;
  MapPoint sw, ne;
  Sample() {
    std::string err;
    if (!MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &err)) abort();
    std::string text = "overlay\t13,25\n1\t-\t13\t東京都\tトウキョウト\t-\t139.69,35.68\n"
                       "2\t13\t25\t目黒区\tメグロク\t-\t139.69,35.63\n";
    for (int t = 1; t <= 27; ++t) {
      text += "3\t13,25\t" + std::to_string(t) + "\t町" + std::to_string(t) + "\tマチ\t1520000\t139.69,35.62\n";
    }
    sw::AddressText addresses;
    sw::AddressOverlay overlay;
    std::map<uint32_t, sw::Bytes> files;
    if (!sw::ParseAddressText(text, &addresses, &err) || !overlay.Build(map, addresses, &err) ||
        !sw::BuildLandNameFiles(addresses, overlay, &files, &err)) {
      abort();
    }
    for (const auto& [first, bytes] : files) {
      sw::Bytes b = sw::WrapStored(bytes);
      dev.Write("LANDNAME/" + sw::LandNameFileName(first), std::string(b.begin(), b.end()));
    }
    std::vector<PmmSourceTile> tiles;
    if (!PmmTilesFromMap(map, {4}, &tiles, &err)) abort();
    std::filesystem::create_directories(dev.HostPath("MAP"));
    if (!WritePmmFolder(tiles, dev.HostPath("MAP"), nullptr, &err)) abort();
    map.Bounds(&sw, &ne);
  }
};

Sample& TheSample() {
  static Sample s;
  return s;
}

void PlaceNames(benchmark::State& state, bool alternate) {
  Sample& s = TheSample();
  std::mt19937 rng(7);
  // The second-level square of the sample's middle, and the sliver of the sample in the square west
  // of it; positions inside the sample's bounds.
  SCH_GridCell home((s.sw.lon + s.ne.lon) / 2, (s.sw.lat + s.ne.lat) / 2);
  LONG west = ((home.lon1 + 100) * 8 + home.lon2) * 115200;
  LONG east = std::min<LONG>(west + 115199, s.ne.lon);
  std::uniform_int_distribution<LONG> inHome(west, east), inWest(s.sw.lon, west - 1), dy(s.sw.lat, s.ne.lat);
  int i = 0;
  for (auto _ : state) {
    LONG lon = alternate && (++i & 1) && s.sw.lon < west ? inWest(rng) : inHome(rng);
    LONG lat = dy(rng);
    WCHAR pref[10], area[129];
    benchmark::DoNotOptimize(SCH_GetAddressOfPoint(u"\\LANDNAME", lon, lat, pref, area));
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_PlaceNameOneSquare(benchmark::State& state) { PlaceNames(state, false); }
BENCHMARK(BM_PlaceNameOneSquare)->Unit(benchmark::kMicrosecond);

void BM_PlaceNameAlternatingSquares(benchmark::State& state) { PlaceNames(state, true); }
BENCHMARK(BM_PlaceNameAlternatingSquares)->Unit(benchmark::kMicrosecond);

// The peer: the full redraw of a view of the sample's middle, as bench/vistrel_render draws it.
void BM_FullRedraw(benchmark::State& state) {
  Sample& s = TheSample();
  HDC screen = GetDC(nullptr);
  CVistrel map;
  if (map.Create(screen, kW, kH) != 0) abort();
  map.SetMapFolder(u"\\MAP");
  map.SetCenter((s.sw.lon + s.ne.lon) / 2, (s.sw.lat + s.ne.lat) / 2);
  map.SetRealScale(ScaleOfLevel(4));
  map.Refresh();
  for (auto _ : state) {
    map.SetCompulsionRedraw();
    benchmark::DoNotOptimize(map.Refresh());
  }
  state.SetItemsProcessed(state.iterations());
  map.Destroy();
  ReleaseDC(nullptr, screen);
}
BENCHMARK(BM_FullRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
