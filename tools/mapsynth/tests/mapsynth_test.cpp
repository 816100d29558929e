// The synthetic country: seeded, readable by the map text reader, and written by the map writers
// into a map data set with both network levels.
#include "mapsynth/mapsynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "maptext/maptext.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_mapset.h"

namespace {

// One grid square of 3 x 3 cells, its settlements a fifth of their size a side.
MS_Options Small(uint32_t seed) {
  MS_Options o;
  o.squaresEast = o.squaresNorth = 1;
  o.cells = 3;
  o.streetScale = 0.2;
  o.seed = seed;
  return o;
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kInstrumented = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kInstrumented = true;
#else
constexpr bool kInstrumented = false;
#endif
#else
constexpr bool kInstrumented = false;
#endif

TEST(MapSynthTest, TheSameOptionsGiveTheSameText) {
  std::string a, b, c, error;
  MS_Counts ca, cb, cc;
  ASSERT_TRUE(MS_WriteCountry(Small(7), &a, &ca, &error)) << error;
  ASSERT_TRUE(MS_WriteCountry(Small(7), &b, &cb, &error)) << error;
  ASSERT_TRUE(MS_WriteCountry(Small(8), &c, &cc, &error)) << error;
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}

// A one-square corner: the reader takes every line, the counts are the map's, and the map writers
// make its data set with the upper network level over the lower.
TEST(MapSynthTest, ASmallCountryReadsAndIsWrittenWithBothLevels) {
  // Seed 5 gives cities with interchanges, lanes and turn bans, towns and villages.
  for (uint32_t seed : {5u}) {
    SCOPED_TRACE(seed);
    std::string text, error;
    MS_Counts counts;
    ASSERT_TRUE(MS_WriteCountry(Small(seed), &text, &counts, &error)) << error;
    MapText map;
    ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
    EXPECT_EQ(map.nodes.size(), counts.nodes);
    EXPECT_EQ(map.roads.size(), counts.roads);
    EXPECT_EQ(KWW_MapLinks(map).size(), counts.links);
    EXPECT_EQ(map.turns.size(), counts.turnBans);
    EXPECT_EQ(map.facilities.size(), counts.facilities);
    size_t lanes = 0;
    for (const MapGuide& g : map.guides) lanes += g.kind == MapGuideKind::Lanes ? 1 : 0;
    EXPECT_EQ(lanes, counts.lanes);
    std::set<MapRoadKind> kinds;
    for (const MapRoad& r : map.roads) kinds.insert(r.kind);
    EXPECT_TRUE(kinds.count(MapRoadKind::Expressway));
    EXPECT_TRUE(kinds.count(MapRoadKind::MainLocal));
    EXPECT_TRUE(kinds.count(MapRoadKind::Minor));
    KWW_DeviceSet set;
    ASSERT_TRUE(KWW_BuildMapDataSet(map, &set, &error)) << error;
    KWW_DeviceSet lowest;
    KWW_MapSetOptions one;
    one.networkLevels = 1;
    ASSERT_TRUE(KWW_BuildMapDataSet(map, &lowest, &error, one)) << error;
    const std::string net = std::string(KWW_MAP_ROOT) + "NET.KWI";
    ASSERT_TRUE(set.files.count(net) && lowest.files.count(net));
    EXPECT_GT(set.files.at(net).size(), lowest.files.at(net).size()) << "the upper level's units";
  }
}

// A country wider than the device's network file table can name: with every street in level 0's
// network the map writer refuses it; left to choose, the writer leaves the minor streets out of that
// level over several squares, and a one-square map keeps them unless its table overflows.
TEST(MapSynthTest, ACountryTooDenseForTheNetworkFileTableIsWrittenWithoutItsMinorStreets) {
  struct Case {
    double streets;
    int squares;
    KWW_StreetThinning thinning;
    bool written, thinned;
  };
  const Case cases[] = {
      {1.0, 2, KWW_StreetThinning::Off, false, false},  {1.0, 2, KWW_StreetThinning::Auto, true, true},
      {0.2, 2, KWW_StreetThinning::Off, true, false},   {0.2, 2, KWW_StreetThinning::Auto, true, true},
      {0.2, 1, KWW_StreetThinning::Auto, true, false},  {0.2, 1, KWW_StreetThinning::On, true, true},
  };
  std::map<std::pair<double, int>, std::map<bool, size_t>> netBytes;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.streets << " streets, " << c.squares << " squares, thinning "
                                    << static_cast<int>(c.thinning));
    MS_Options o;
    o.squaresEast = o.squaresNorth = c.squares;
    o.cells = 2;
    o.streetScale = c.streets;
    o.seed = 3;
    std::string text, error;
    MS_Counts counts;
    ASSERT_TRUE(MS_WriteCountry(o, &text, &counts, &error)) << error;
    if (c.squares > 1) {
      ASSERT_GT(counts.cities, 0u) << "a city's streets crowd the network units";
    }
    MapText map;
    ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
    KWW_DeviceSet set;
    KWW_MapSetOptions options;
    options.thinning = c.thinning;
    const bool written = KWW_BuildMapDataSet(map, &set, &error, options);
    ASSERT_EQ(written, c.written) << error;
    if (!written) {
      EXPECT_NE(error.find("file table"), std::string::npos) << error;
      continue;
    }
    EXPECT_EQ(set.squaresEast, c.squares);
    EXPECT_EQ(set.squaresNorth, c.squares);
    EXPECT_EQ(set.thinnedStreets, c.thinned);
    size_t bytes = 0;
    for (const auto& [name, file] : set.files) bytes += file.size();
    netBytes[{c.streets, c.squares}][c.thinned] = bytes;
  }
  // The same map's data set without the minor streets in its network is the smaller one; only the
  // network's files differ.
  const auto& light = netBytes[{0.2, 2}];
  ASSERT_EQ(light.size(), 2u);
  EXPECT_LT(light.at(true), light.at(false));
}

// The national roads and the expressway are one network over the whole country: a far route that
// keeps to them (the map writer's top network level holds them alone) is found between the
// settlements on them, empty cells or not; so too where they pass the settlements on bypasses,
// which meet the streets at three nodes a settlement in place of every crossing of its middle street.
TEST(MapSynthTest, TheNationalRoadsAndExpresswaysAreOneNetwork) {
  std::map<bool, size_t> mostInASettlement;  // national road nodes of one settlement's streets
  for (bool bypasses : {false, true}) {
    SCOPED_TRACE(bypasses ? "bypasses" : "through the settlements");
    MS_Options o;
    o.squaresEast = 2;
    o.squaresNorth = 2;
    o.streetScale = 0.1;
    o.bypasses = bypasses;
    std::string text, error;
    MS_Counts counts;
    ASSERT_TRUE(MS_WriteCountry(o, &text, &counts, &error)) << error;
    MapText map;
    ASSERT_TRUE(MapText_Parse(text, &map, &error)) << error;
    EXPECT_EQ(map.nodes.size(), counts.nodes);
    std::map<int, int> parent;
    auto root = [&](int n) {
      while (parent.emplace(n, n).first->second != n) n = parent[n] = parent[parent[n]];
      return n;
    };
    size_t national = 0;
    std::map<std::string, std::set<int>> bySettlement;
    for (const MapRoad& r : map.roads) {
      if (r.kind != MapRoadKind::National && r.kind != MapRoadKind::Expressway) continue;
      national += r.kind == MapRoadKind::National ? 1 : 0;
      int last = -1;
      for (const MapShapePoint& p : r.shape) {
        if (p.node < 0) continue;
        if (last >= 0) parent[root(last)] = root(p.node);
        last = p.node;
        // Street nodes are named t<settlement>_<column>_<row>.
        const std::string& name = map.nodes[static_cast<size_t>(p.node)].name;
        if (r.kind == MapRoadKind::National && name.size() > 1 && name[0] == 't')
          bySettlement[name.substr(0, name.find('_'))].insert(p.node);
      }
    }
    for (const auto& [settlement, nodes] : bySettlement)
      mostInASettlement[bypasses] = std::max(mostInASettlement[bypasses], nodes.size());
    std::map<int, size_t> pieces;
    for (const auto& [node, up] : parent) ++pieces[root(node)];
    size_t largest = 0;
    for (const auto& [piece, nodes] : pieces) largest = std::max(largest, nodes);
    EXPECT_GT(national, 4u * 8u) << "national roads along several rows and columns of every square";
    // A settlement whose neighbours on both its national routes are empty cells stays a piece apart,
    // reached by prefectural roads alone.
    EXPECT_GE(largest, parent.size() * 9 / 10) << pieces.size() << " pieces";
  }
  // A bypass meets the middle streets at their ends and the centre: five nodes where both national
  // routes pass.
  EXPECT_LE(mostInASettlement[true], 5u);
  EXPECT_GT(mostInASettlement[false], 5u);
}

// The default country is of the size the formats are made for.
TEST(MapSynthTest, TheDefaultCountryHasAMillionLinks) {
  // Writing 38 MB of text takes 20 s instrumented and checks nothing the small country does not.
  if (kInstrumented) GTEST_SKIP() << "the full-size text is written in the uninstrumented builds";
  std::string text, error;
  MS_Counts counts;
  ASSERT_TRUE(MS_WriteCountry(MS_Options(), &text, &counts, &error)) << error;
  EXPECT_GE(counts.links, 1000000u);
  EXPECT_GT(counts.interchanges, 0u);
  EXPECT_GT(counts.lanes, 0u);
  EXPECT_GT(counts.cities + counts.towns + counts.villages, 16u * 32u);
}

TEST(MapSynthTest, RefusesOptionsThatNameNoCountry) {
  struct Case {
    const char* name;
    int east, north, mesh, cells;
  };
  const Case cases[] = {
      {"no square", 0, 1, 5339, 8},         {"too wide", 17, 1, 5339, 8}, {"no cell", 1, 1, 5339, 0},
      {"beyond the squares", 3, 1, 5399, 8}, {"no mesh code", 1, 1, 12, 8},
  };
  {
    MS_Options tiny;
    tiny.streetScale = 0.01;
    std::string text, error;
    MS_Counts counts;
    EXPECT_FALSE(MS_WriteCountry(tiny, &text, &counts, &error)) << "street scale";
  }
  for (const Case& c : cases) {
    MS_Options o;
    o.squaresEast = c.east;
    o.squaresNorth = c.north;
    o.southWestMesh = c.mesh;
    o.cells = c.cells;
    std::string text, error;
    MS_Counts counts;
    EXPECT_FALSE(MS_WriteCountry(o, &text, &counts, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
  }
}

}  // namespace
