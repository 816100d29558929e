// Names as the device reads them, in code page 932: the extract's French and Italian names keep their
// letters without the accents the code page lacks, and every name of the sample converts whole.
#include <gtest/gtest.h>

#include <string>

#include "maptext/maptext.h"
#include "mapwriter/kwi_parcelwriter.h"

namespace {

TEST(KwiNames, LatinLettersLoseOnlyTheirAccents) {
  struct Case {
    const char* utf8;
    std::string sjis;
  };
  const Case cases[] = {
      {"Avenue Président Kennedy", "Avenue President Kennedy"},
      {"Avenue de la Côte d'Azur", "Avenue de la Cote d'Azur"},
      {"Place du Casino", "Place du Casino"},
      {"Rue Grimaldi", "Rue Grimaldi"},
      {"Œuvre Saint-Louis, façade", "OEuvre Saint-Louis, facade"},
      {"Straße Łódź Čakovec", "Strasse Lodz Cakovec"},
      {"ÀÉÎÕÜÿ", "AEIOUy"},
      // What the code page has stays as it is: kana, kanji, the multiplication sign.
      {"料金所", "\x97\xbf\x8b\xe0\x8f\x8a"},
      {"3×4", "3\x81\x7e" "4"},
  };
  for (const Case& c : cases) EXPECT_EQ(KWW_ToAnsi(c.utf8), c.sjis) << c.utf8;
}

TEST(KwiNames, EveryNameOfTheSampleConvertsWithoutAReplacement) {
  MapText map;
  std::string err;
  ASSERT_TRUE(MapText_ParseFile(std::string(ORVIK_SOURCE_DIR) + "/assets/map/sample.map", &map, &err)) << err;
  int named = 0;
  for (const MapRoad& road : map.roads) {
    if (road.name.empty()) continue;
    ++named;
    const std::string sjis = KWW_ToAnsi(road.name);
    ASSERT_FALSE(sjis.empty()) << road.name;
    EXPECT_EQ(sjis.find('?') != std::string::npos, road.name.find('?') != std::string::npos) << road.name;
  }
  EXPECT_GT(named, 100);
}

}  // namespace
