// Travel time from a position inside a route link of the upper network level, on a drawn map whose
// far routes climb (tools/routecheck/fixtures/levels.map): the upper level's parcels carry no link
// records, so the sub-links after the position are measured in the level-0 parcels below. (A level-0
// route link names one segment: a position on it has only its own metres left.)
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "mapdata/kwi_parcel.h"
#include "mapwriter/kwi_linksection.h"
#include "routeplan/eta_calculator.h"
#include "routeplan/eta_road_network.h"
#include "routeplan/path_bytes.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/tests/levels_fixture.h"
#include "routeplan/tests/sample_device.h"
#include "routeplan/tests/sample_request.h"

namespace {

// The map link whose identifiers hold the id.
const KWW_MapLink& MapLinkOf(uint32_t id) { return LevelsMapLinks().at(LevelsMapLinkOf(id)); }

using EtaLevelsTest = LevelsDeviceTest<2>;

// Both ways along the national road, far enough to climb: on each upper-level link, a position on
// the link's first sub-link with 100 m of it left. The upper level's parcels hold no link records,
// so the link's ids are found on level 0, two levels down: none is unknown, and as each such map
// link is one straight segment, nothing follows the position's sub-link: 100 m, also where a parcel
// edge cuts the segment and both pieces' records hold both its ids.
TEST_F(EtaLevelsTest, APositionInsideAnUpperLevelLinkIsMeasuredOnTheLevelBelow) {
  SampleRouteRig rig;
  ASSERT_TRUE(rig.Start());
  const struct {
    const char* name;
    char from[2], to[2];
  } cases[] = {{"eastwards", {'b', 'c'}, {'r', 's'}}, {"westwards", {'r', 's'}, {'b', 'c'}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PATH_SearchRequest request = TwoPointRequest(LevelsBetween(c.from[0], c.from[1]), LevelsBetween(c.to[0], c.to[1]));
    PDM_RouteAccessor route;
    ASSERT_TRUE(SearchAndCommit(rig, &request, &route));
    ETA_MapRoadNetwork network;
    ETA_Calculator calculator;
    calculator.SetRoadNetwork(&network);
    static const int16_t kSpeeds[6] = {30, 60, 80, 30, 60, 80};
    int upper = 0, whole = 0;
    for (uint16_t k = 0; k < route.GetLinkCount(); ++k) {
      uint16_t level = 0;
      uint8_t code[8], id[6];
      uint32_t position = 0;
      ASSERT_EQ(route.GetLinkParcelPos(k, &level, code, &position), 1);
      ASSERT_EQ(route.GetLinkId(k, id), 1);
      if (level == 0) continue;
      ++upper;
      SCOPED_TRACE(::testing::Message() << "link " << k);
      const uint32_t first = PATH_LinkRefFirst(id), span = PATH_Le16(id + 4);
      ASSERT_GE(span, 1u) << "the position's sub-link is followed by another";
      ETA_PositionRef start, end;
      start.linkIndex = end.linkIndex = k;
      start.mode = 0;
      start.usedLength = 100;
      // Id k names the segment from point k to point k + 1, either way it is driven.
      start.id = first;
      end.id = route.IsLinkFlagSet(k) ? first : first + span;
      end.usedLength = 0;  // the end position at the link's end
      uint32_t count = 0;
      uint8_t records[4 * ETA_RECORD_SIZE];
      ASSERT_EQ(calculator.Calculate(&count, ETA_EVENT_END, sizeof records, records, &route, kSpeeds, &start, &end),
                0);
      ASSERT_GE(count, 1u);
      const ETA_Event last = ETA_GetEvent(records + (count - 1) * ETA_RECORD_SIZE);
      EXPECT_EQ(last.event & ETA_EVENT_END, ETA_EVENT_END);
      const uint32_t metres = ETA_DecodeValue(last.distance);
      const std::vector<MapPoint>& line = MapLinkOf(first).points;
      ASSERT_EQ(line.size(), 2u);
      KWI_ParcelCode parcels[2];
      int16_t local[2];
      for (int e = 0; e < 2; ++e) ASSERT_TRUE(KWI_ToLocalXY(line[e].lon, line[e].lat, 0, &parcels[e], local));
      if (parcels[0] == parcels[1]) ++whole;
      EXPECT_EQ(metres, 100u);
    }
    EXPECT_GE(upper, 10);
    EXPECT_GE(whole, 3);
  }
  rig.Stop();
}

}  // namespace
