// The junction kind words of the sample's motorway exits, judged against the exit angles of the
// exits' `lanes` lines: each named junction's highway facility names the ramp it leads onto, and the
// lane line says how far clockwise from straight on that ramp leaves, so the word's side must agree.
#include <gtest/gtest.h>

#include <string>

#include "maptext/maptext.h"
#include "mapwriter/kwi_linksection.h"

namespace {

TEST(SampleJunctionWords, EachNamedExitCarriesTheSideItsLaneLineGivesTheRamp) {
  MapText map;
  std::string error;
  ASSERT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/assets/map/sample.map", &map, &error)) << error;
  const std::vector<KWW_MapLink> links = KWW_MapLinks(map);
  const std::map<std::pair<size_t, int>, uint16_t> words = KWW_JunctionKindWords(map);
  // The word of the arrival from `from` at `via`; 0 when it has none.
  auto wordOf = [&](int from, int via) -> uint16_t {
    for (const KWW_MapLink& l : links) {
      const int a = l.road->shape[l.from].node, b = l.road->shape[l.to].node;
      for (int direction : {0, 1}) {
        if ((direction == 0 ? a : b) != from || (direction == 0 ? b : a) != via) continue;
        auto it = words.find({l.number, direction});
        if (it != words.end()) return it->second;
      }
    }
    return 0;
  };
  int exits = 0;
  for (const MapGuide& facility : map.guides) {
    if (facility.kind != MapGuideKind::Facility || !facility.exitSide) continue;
    SCOPED_TRACE(facility.name);
    for (const MapGuide& lanes : map.guides) {
      if (lanes.kind != MapGuideKind::Lanes || lanes.from != facility.from || lanes.via != facility.via) continue;
      for (const MapLaneExit& x : lanes.exits) {
        if (x.to != facility.to) continue;
        ++exits;
        const uint16_t expected = x.angle > 0 && x.angle < 180 ? KWW_JUNCTION_EXIT_RIGHT : KWW_JUNCTION_EXIT_LEFT;
        EXPECT_EQ(wordOf(facility.from, facility.via), expected) << "ramp angle " << x.angle;
      }
    }
  }
  EXPECT_EQ(exits, 3);
  // Beside the named exits, two unnamed forks of the main line.
  EXPECT_EQ(words.size(), 5u);
}

}  // namespace
