// The drawing peer of the map's full redraw: mapnik 3.1 (AGG) drawing on a 480 x 272 image the same
// lines and areas, in the same order, with the same widths and colours, that one full redraw of the
// sample at a data level drew on the map surface (written by bench_vistrel_render with
// ORVIK_PEER_SHAPES=DIR, see bench/vistrel_render.cpp; no labels, marks or text). Built and run by
// bench/mapnik_peer/run, outside the project's build: it needs libmapnik-dev.
//   mapnik_redraw DIR [benchmark options]   reads DIR/shapes-2.txt, -4.txt and -6.txt
// Mapnik draws with antialiasing (AGG has no other mode); the map's GDI draws without.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <mapnik/agg_renderer.hpp>
#include <mapnik/color.hpp>
#include <mapnik/datasource.hpp>
#include <mapnik/expression.hpp>
#include <mapnik/feature.hpp>
#include <mapnik/feature_factory.hpp>
#include <mapnik/feature_type_style.hpp>
#include <mapnik/geometry.hpp>
#include <mapnik/image.hpp>
#include <mapnik/image_util.hpp>
#include <mapnik/layer.hpp>
#include <mapnik/map.hpp>
#include <mapnik/memory_datasource.hpp>
#include <mapnik/rule.hpp>
#include <mapnik/symbolizer.hpp>

namespace {

constexpr int kW = 480, kH = 272;
std::string g_dir;

// One level's shapes as a mapnik map: one layer over a memory datasource, one style whose rules
// pick each distinct pen or brush by a feature attribute, so features keep their drawing order.
struct PeerMap {
  mapnik::Map map{kW, kH};
  size_t shapes = 0;
  explicit PeerMap(int level) {
    std::ifstream in(g_dir + "/shapes-" + std::to_string(level) + ".txt");
    if (!in) {
      std::fprintf(stderr, "no shapes for level %d in %s\n", level, g_dir.c_str());
      std::abort();
    }
    mapnik::parameters params;
    params["type"] = "memory";
    auto ds = std::make_shared<mapnik::memory_datasource>(params);
    auto ctx = std::make_shared<mapnik::context_type>();
    ctx->push("k");
    std::map<std::tuple<char, int, int, int, int>, int> kinds;
    mapnik::feature_type_style style;
    std::string line;
    mapnik::value_integer id = 0;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      char op = 0;
      int width = 0, r = 0, g = 0, b = 0;
      ls >> op;
      if (op == 'L') ls >> width;
      ls >> r >> g >> b;
      std::vector<std::pair<double, double>> pts;
      long x, y;
      // Mapnik's y runs up: the view's row y is kH - y, pixel centres at half pixels as GDI's pens.
      while (ls >> x >> y) pts.emplace_back(x + 0.5, kH - (y + 0.5));
      if (pts.size() < 2) continue;
      auto key = std::make_tuple(op, width, r, g, b);
      auto found = kinds.find(key);
      if (found == kinds.end()) {
        const int k = static_cast<int>(kinds.size());
        found = kinds.emplace(key, k).first;
        mapnik::rule rule;
        rule.set_filter(mapnik::parse_expression("[k] = " + std::to_string(k)));
        if (op == 'P') {
          mapnik::polygon_symbolizer sym;
          mapnik::put(sym, mapnik::keys::fill, mapnik::color(r, g, b));
          rule.append(std::move(sym));
        } else {
          mapnik::line_symbolizer sym;
          mapnik::put(sym, mapnik::keys::stroke, mapnik::color(r, g, b));
          mapnik::put(sym, mapnik::keys::stroke_width, static_cast<double>(width));
          mapnik::put(sym, mapnik::keys::stroke_linecap, mapnik::ROUND_CAP);
          mapnik::put(sym, mapnik::keys::stroke_linejoin, mapnik::ROUND_JOIN);
          rule.append(std::move(sym));
        }
        style.add_rule(std::move(rule));
      }
      mapnik::feature_ptr f(mapnik::feature_factory::create(ctx, ++id));
      f->put("k", static_cast<mapnik::value_integer>(found->second));
      if (op == 'P') {
        mapnik::geometry::polygon<double> poly;
        for (const auto& p : pts) poly.exterior_ring.add_coord(p.first, p.second);
        poly.exterior_ring.add_coord(pts.front().first, pts.front().second);
        f->set_geometry(std::move(poly));
      } else {
        mapnik::geometry::line_string<double> path;
        for (const auto& p : pts) path.add_coord(p.first, p.second);
        f->set_geometry(std::move(path));
      }
      ds->push(f);
      ++shapes;
    }
    map.insert_style("shapes", std::move(style));
    mapnik::layer layer("shapes");
    layer.set_datasource(ds);
    layer.add_style("shapes");
    map.add_layer(layer);
    map.set_background(mapnik::color(255, 255, 255));
    map.zoom_to_box(mapnik::box2d<double>(0, 0, kW, kH));
  }
};

void BM_MapnikRedraw(benchmark::State& state) {
  PeerMap peer(static_cast<int>(state.range(0)));
  mapnik::image_rgba8 image(kW, kH);
  for (auto _ : state) {
    mapnik::agg_renderer<mapnik::image_rgba8> renderer(peer.map, image);
    renderer.apply();
    benchmark::DoNotOptimize(image.data());
  }
  // ORVIK_PEER_PNG=DIR keeps the last image as DIR/mapnik-<level>.png, to look at beside the map's.
  if (const char* png = std::getenv("ORVIK_PEER_PNG"))
    mapnik::save_to_file(image, std::string(png) + "/mapnik-" + std::to_string(state.range(0)) + ".png", "png");
  state.counters["shapes"] = static_cast<double>(peer.shapes);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MapnikRedraw)->Arg(2)->Arg(4)->Arg(6)->ArgName("level")->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mapnik_redraw DIR [benchmark options]\n");
    return 2;
  }
  g_dir = argv[1];
  argv[1] = argv[0];
  --argc;
  ++argv;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
