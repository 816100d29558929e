// Decoding every tile of the sample's most detailed stored level (level 0 has no cells of its own;
// level 1 is what the town-map scales draw from), and the canvas's draw cycle over a 480 x 272 view of
// the sample without the drawing itself (tile lists, tile reads and decoding, the tile loop, the
// repaint), which the renderer's share can be told from. The drawing with the real renderer is
// BM_FullRedraw in vistrel_render.cpp.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "tilewriter/pmm_writer.h"
#include "vistrel/canvas.h"
#include "vistrel/pmm_reader.h"
#include "wincompat/testing/temp_device.h"

namespace {

struct Sample {
  TempDeviceRoot dev;
  std::vector<PmmSourceTile> tiles;
  std::vector<std::vector<uint8_t>> blocks;
  Sample() {
    MapText map;
    std::string err;
    if (!MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &err)) abort();
    std::vector<int> levels(std::begin(kPmmSampleLevels), std::end(kPmmSampleLevels));
    if (!PmmTilesFromMap(map, levels, &tiles, &err)) abort();
    std::filesystem::create_directories(dev.HostPath("MAP"));
    if (!WritePmmFolder(tiles, dev.HostPath("MAP"), nullptr, &err)) abort();
    for (const auto& t : tiles) {
      if (t.level != 1) continue;
      std::vector<uint8_t> b;
      WritePmmBlock(t, &b, &err);
      blocks.push_back(std::move(b));
    }
  }
};

Sample& TheSample() {
  static Sample s;
  return s;
}

void BM_DecodeLevel1Tiles(benchmark::State& state) {
  Sample& s = TheSample();
  CStyleTable styles;
  styles.Load();
  CPmmBuilder b;
  b.SetStyles(&styles);
  for (auto _ : state) {
    for (const auto& block : s.blocks) {
      auto r = b.Decode(block.data(), static_cast<uint32_t>(block.size()), 1);
      benchmark::DoNotOptimize(r.get());
    }
  }
  state.counters["tiles/s"] =
      benchmark::Counter(static_cast<double>(s.blocks.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DecodeLevel1Tiles);

// Draws nothing: what remains is the canvas's own work.
class NullRenderer : public CMapRenderer {
 public:
  CLogoVisibility logos;
  CLogoIconCache iconCache;
  CLogoVisibility& logoVisibility() override { return logos; }
  const CLogoVisibility& logoVisibility() const override { return logos; }
  CLogoIconCache& icons() override { return iconCache; }
  void DrawTile(const TileRecord*, HDC, int, int, int, int, int, int, int, int, int, int*, int,
                const RECT&) override {}
};

void BM_DrawCycleWithoutDrawing(benchmark::State& state) {
  TheSample();
  CMapCanvas canvas(std::make_unique<NullRenderer>());
  canvas.Create(GetDC(nullptr), 480, 272);
  canvas.SetMapFolder(u"\\MAP");
  canvas.SetLongitude(128738304);  // in the sample network
  canvas.SetLatitude(32827392);
  for (auto _ : state) {
    canvas.SetCompulsionRedraw();
    canvas.RefreshTiles();
    canvas.DrawMap();
    canvas.Repaint();
  }
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrawCycleWithoutDrawing);

}  // namespace
