// The sample's facilities in the logo kinds the icon settings page switches (src/navisetupscreen,
// NAVISET_ICONS: station 96, fast food 49, family restaurant 50, store 74, bank 75, education 80,
// public office 81, hospital 83, gas station 34), so that each of those switches shows or hides marks
// on the map.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "maptext/maptext.h"
#include "tilewriter/drawing_source.h"

namespace {

std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SampleLogos, EveryKindTheIconPageSwitchesHasMarksOnTheSample) {
  LogoSource logos;
  std::string error;
  ASSERT_TRUE(ParseLogoText(Read(ORVIK_SOURCE_DIR "/assets/vistrel/logos.txt"), &logos, &error)) << error;
  MapText map;
  ASSERT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &map, &error)) << error;
  std::map<int32_t, std::vector<PlmSourceTile>> marks;
  ASSERT_TRUE(MarkTilesFromFacilities(map, logos, &marks, &error)) << error;
  std::map<int, int> byKind;
  for (const auto& [first, tiles] : marks)
    for (const PlmSourceTile& t : tiles)
      for (const PlmSourcePoint& p : t.points) ++byKind[p.id >> 8];
  for (int kind : {96, 49, 50, 74, 75, 80, 81, 83, 34}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(logos.libraries.count(kind), 1u) << "no logo library of the kind";
    EXPECT_GT(byKind[kind], 0) << "no facility of the sample shows it";
  }
  // The kinds the sample had before keep their facilities; its fuel stations are the gas station's.
  for (int kind : {0x20, 0x30}) EXPECT_GT(byKind[kind], 0) << kind;
  EXPECT_EQ(byKind[0x10], 0) << "fuel stations left in a kind no switch of the page reaches";
  // The lists still find the gas station's class icon, whose logo code is its class code 0x1000.
  EXPECT_EQ(logos.libraries.count(0x10), 1u);
}

}  // namespace

namespace {

// The extract's branded facilities of the sample (fuel "Total Express", supermarket "Solis Bio") are
// marked with their brand's image, within the logo kind the icon page switches for their kind.
TEST(SampleLogos, BrandedFacilitiesShowTheirBrandsImageInTheirKind) {
  LogoSource logos;
  std::string error;
  ASSERT_TRUE(ParseLogoText(Read(ORVIK_SOURCE_DIR "/assets/vistrel/logos.txt"), &logos, &error)) << error;
  MapText map;
  ASSERT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &map, &error)) << error;
  const struct {
    const char* name;
    const char* kind;
    const char* brand;
    int logoKind;  // the icon page's switch
  } cases[] = {{"Total Express", "fuel", "Total", 0x22}, {"Solis Bio", "supermarket", "Biocoop", 0x4A}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const MapFacility* f = nullptr;
    for (const MapFacility& g : map.facilities)
      if (g.name == c.name) f = &g;
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->kind, c.kind);
    EXPECT_EQ(f->brand, c.brand);
    MapText one;
    one.facilities.push_back(*f);
    std::map<int32_t, std::vector<PlmSourceTile>> marks;
    ASSERT_TRUE(MarkTilesFromFacilities(one, logos, &marks, &error)) << error;
    ASSERT_EQ(marks.size(), 1u);
    const int code = marks.begin()->second.at(0).points.at(0).id;
    EXPECT_EQ(code >> 8, c.logoKind);
    EXPECT_NE(code, logos.codeOfName.at(c.kind)) << "the kind's own image, not the brand's";
  }
}

// Every station of the extract open to the public is one facility of the station's kind: the
// nodes, and the station building mapped as a way where no node stands for it; the building "Gare
// de Cap d'Ail" beside the node "Cap d'Ail" is no second station.
TEST(SampleLogos, EveryStationIsOneFacilityNodeOrBuilding) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &map, &error)) << error;
  std::vector<std::string> stations;
  const MapFacility* building = nullptr;
  for (const MapFacility& f : map.facilities) {
    if (f.kind != "station") continue;
    stations.push_back(f.name);
    if (f.name == "Peillon Sainte-Thècle") building = &f;
  }
  std::sort(stations.begin(), stations.end());
  EXPECT_EQ(stations, (std::vector<std::string>{"Cap d'Ail", "Carnolès", "Monaco - Monte Carlo",
                                                "Peillon Sainte-Thècle", "Roquebrune-Cap-Martin", "Èze"}));
  // The station mapped as a building stands within its walls, not at a corner.
  ASSERT_NE(building, nullptr);
  const MapArea* walls = nullptr;
  for (const MapArea& a : map.areas)
    if (a.kind == MapAreaKind::Building && a.name == building->name) walls = &a;
  ASSERT_NE(walls, nullptr);
  bool inside = false;
  const MapPoint p = building->pos;
  for (size_t i = 0, j = walls->ring.size() - 2; i + 1 < walls->ring.size(); j = i++) {
    const MapPoint a = walls->ring[i], b = walls->ring[j];
    if ((a.lat > p.lat) != (b.lat > p.lat) &&
        p.lon < a.lon + static_cast<double>(b.lon - a.lon) * (p.lat - a.lat) / (b.lat - a.lat))
      inside = !inside;
  }
  EXPECT_TRUE(inside);
  for (const MapPoint& corner : walls->ring) EXPECT_NE(corner, p);
}

}  // namespace
