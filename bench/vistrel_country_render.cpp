// The map drawn through the exported interface on a 480 x 272 view of the synthetic country (4 x 4
// grid squares, its settlements at three tenths of their streets a side, as the country's route
// request bench has it): a full redraw at the scales of data levels 2, 4 and 6, over the densest
// town and over open country (the place along a national road with the fewest nodes around it), to
// set beside BM_FullRedraw of the sample in vistrel_render.cpp.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "country_bench_map.h"
#include "gridsquare/gridsquare.h"
#include "maptext/maptext.h"
#include "tilewriter/pmm_writer.h"
#include "vistrel/vistrel.h"
#include "wincompat/testing/temp_device.h"

namespace {

constexpr int kW = 480, kH = 272;
constexpr int32_t kCell = kCountryBenchCell;

struct Country {
  TempDeviceRoot dev;
  MapPoint town, open;
  std::string error;
  bool ready = false;
  Country() {
    MapText map;
    if (!CountryBenchMap(&map, &error)) return;
    std::filesystem::create_directories(dev.HostPath("MAP"));
    size_t tiles = 0;
    if (!PmmWriteMapTiles(map, {2, 4, 6}, dev.HostPath("MAP"), nullptr, &tiles, &error)) return;
    std::map<std::pair<int32_t, int32_t>, size_t> nodes = CountryBenchNodesByCell(map);
    town = CountryBenchDensestTown(map);
    size_t fewest = SIZE_MAX;
    for (const MapRoad& r : map.roads) {
      if (r.kind != MapRoadKind::National) continue;
      for (const MapShapePoint& p : r.shape) {
        const size_t count = nodes[{p.pos.lon / kCell, p.pos.lat / kCell}];
        if (count >= fewest) continue;
        fewest = count;
        open = p.pos;
      }
    }
    ready = !nodes.empty() && fewest != SIZE_MAX;
    if (!ready) error = "no town or no national road";
  }
};

Country& TheCountry() {
  static Country c;
  return c;
}

// A map of a place at the scale of a data level, drawn once.
struct View {
  HDC screen = GetDC(nullptr);
  CVistrel map;
  View(const MapPoint& at, int level) {
    if (map.Create(screen, kW, kH) != 0) abort();
    map.SetMapFolder(u"\\MAP");
    map.SetCenter(at.lon, at.lat);
    map.SetRealScale(ScaleOfLevel(level));
    map.Refresh();
  }
  ~View() {
    map.Destroy();
    ReleaseDC(nullptr, screen);
  }
};

// range(0): the data level; range(1): 0 over the town, 1 over open country.
void BM_CountryFullRedraw(benchmark::State& state) {
  Country& c = TheCountry();
  if (!c.ready) {
    state.SkipWithError(("the country's tiles could not be made: " + c.error).c_str());
    return;
  }
  View v(state.range(1) == 0 ? c.town : c.open, static_cast<int>(state.range(0)));
  // What was drawn: the colours of a grid of the frame's pixels (one colour is a frame of ground).
  std::set<COLORREF> colours;
  for (int y = 0; y < kH; y += 4)
    for (int x = 0; x < kW; x += 4) colours.insert(GetPixel(v.map.GetSrcDC(), x, y));
  if (colours.size() < 2) {
    state.SkipWithError("the view draws no road");
    return;
  }
  state.counters["colours"] = static_cast<double>(colours.size());
  for (auto _ : state) {
    v.map.SetCompulsionRedraw();
    benchmark::DoNotOptimize(v.map.Refresh());
  }
  state.SetItemsProcessed(state.iterations());  // items per second = frames per second
}
BENCHMARK(BM_CountryFullRedraw)
    ->ArgsProduct({{2, 4, 6}, {0, 1}})
    ->ArgNames({"level", "open"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
