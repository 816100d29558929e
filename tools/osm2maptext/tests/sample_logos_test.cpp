// The sample's facilities in the logo kinds the icon settings page switches (src/navisetupscreen,
// NAVISET_ICONS: station 96, fast food 49, family restaurant 50, store 74, bank 75, education 80,
// public office 81, hospital 83, gas station 34), so that each of those switches shows or hides marks
// on the map.
#include <gtest/gtest.h>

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
  ASSERT_TRUE(MarkTilesFromFacilities(map, logos.codeOfName, &marks, &error)) << error;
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
