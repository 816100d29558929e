// The join level on a map whose national road crosses three units of the upper network level
// (tools/routecheck/fixtures/join.map, three grid squares side by side): what the map writer puts
// there, and the far request that the two-tree search finds only by meeting on it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "mapdata/kwi_blockserver.h"
#include "mapdata/kwi_netindex.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_mapset.h"
#include "routeplan/path_map_regions.h"
#include "routeplan/pdm_route_reader.h"
#include "routeplan/tests/bound_units.h"
#include "routeplan/tests/levels_fixture.h"
#include "routeplan/tests/sample_device.h"
#include "routeplan/tests/sample_request.h"
#include "routesearch/path_road_network.h"

namespace {

const MapText& JoinMap() {
  static MapText map = [] {
    MapText m;
    std::string error;
    EXPECT_TRUE(MapText_ParseFile(ORVIK_SOURCE_DIR "/tools/routecheck/fixtures/join.map", &m, &error))
        << error;
    return m;
  }();
  return map;
}

size_t JoinMapLinkOf(uint32_t id) {
  static const std::vector<uint32_t> starts = KWW_NetLinkStartIds(JoinMap());
  return KWW_NetLinkOfId(starts, id);
}

MapRoadKind KindOf(size_t mapLink) {
  static const std::vector<KWW_MapLink> links = KWW_MapLinks(JoinMap());
  return mapLink < links.size() ? links[mapLink].road->kind : MapRoadKind::Ferry;
}

// The middle of the road between two neighbouring nodes of the fixture.
GEO_Pair Between(const std::string& a, const std::string& b) { return MapMiddleBetween(JoinMap(), a, b); }

template <int Levels>
using JoinDeviceTest = MapDeviceTest<JoinMap, Levels>;

using JoinLevelTest = JoinDeviceTest<3>;

// The join level is one unit (level code 4) holding exactly the national road's links; the region
// record of every upper unit leads to it, and each upper node on the national road has a node there
// with the same links, by which the search finds its counterpart.
TEST_F(JoinLevelTest, OneUnitOverTheUpperUnitsHoldsTheNationalRoad) {
  KWI_NetIndex* index = Index();
  ASSERT_TRUE(index->IsLoaded());
  ASSERT_EQ(index->GetLevelEntryCount(), 3);
  EXPECT_EQ(index->GetLevelCodeAt(2), 4);
  ASSERT_EQ(index->GetFileEntryCount(1), 3) << "a unit per grid square";
  ASSERT_EQ(index->GetFileEntryCount(2), 1);
  std::set<size_t> national;
  for (size_t l = 0; l < KWW_MapLinks(JoinMap()).size(); ++l)
    if (KindOf(l) == MapRoadKind::National) national.insert(l);

  PATH_MapNetworkRegions regions;
  for (uint16_t u = 0; u < 3; ++u) {
    SCOPED_TRACE(::testing::Message() << "upper unit " << u);
    PATH_LoadedRegion upper, join;
    ASSERT_TRUE(regions.LoadRegion(0, 1, u, &upper));
    ASSERT_TRUE(regions.LoadRegionUp(upper, &join));
    EXPECT_EQ(join.data.level, 2);
    BoundUnits bound;
    bound.Bind({upper, join});
    std::set<std::set<size_t>> joinNodes;
    std::set<size_t> onJoin;
    for (uint32_t n : NodesOf(join)) {
      const std::set<size_t> links = bound.LinksAt(PATH_NodeRef(1, n), JoinMapLinkOf);
      joinNodes.insert(links);
      onJoin.insert(links.begin(), links.end());
    }
    EXPECT_EQ(onJoin, national);
    for (uint32_t n : NodesOf(upper)) {
      const std::set<size_t> links = bound.LinksAt(PATH_NodeRef(0, n), JoinMapLinkOf);
      if (links.empty()) continue;
      EXPECT_EQ(joinNodes.count(links), 1u) << "node " << n;
    }
    regions.ReleaseRegion(&join);
    regions.ReleaseRegion(&upper);
  }
  EXPECT_EQ(regions.Held(), 0);
}

template <int Levels>
class FarRequestTest : public MapRouteTest<JoinMap, Levels> {
 protected:
  // From the west grid square to the east one: the national road's upper units are the start's,
  // the goal's and the middle square's.
  int32_t Execute(const char* from, const char* to, PATH_SearchResult* result) {
    PATH_SearchRequest request =
        TwoPointRequest(Between(std::string("n") + from, "n" + std::to_string(std::stoi(from) + 1)),
                        Between(std::string("n") + to, "n" + std::to_string(std::stoi(to) + 1)));
    std::memset(result, 0, sizeof *result);
    return this->rig_.control.Execute(&request, 0, result);
  }
};

using FarRequestWithJoinTest = FarRequestTest<3>;
using FarRequestWithoutJoinTest = FarRequestTest<2>;

// Without the join level the two trees hold only their own units of the upper level and never meet.
TEST_F(FarRequestWithoutJoinTest, AcrossThreeUpperUnitsIsRefused) {
  PATH_SearchResult result;
  Execute("10", "160", &result);
  EXPECT_EQ(result.GetRouteCount(), 0);
}

// With it the route's middle runs on the join level, along the national road alone, as long as the
// road between the two points, and every link lies where its level places it: on the road (the
// join search between two neighbouring upper units once gave the link where the goal's tree left the
// join level the upper level's number with the join level's position, a place 70 km off).
TEST_F(FarRequestWithJoinTest, MeetsOnTheJoinLevelWithEveryLinkInItsPlace) {
  struct Case {
    const char* name;
    const char *from, *to;  // the requests' points: the middles of n<k> - n<k + 1>
    int joinLinks;          // at least this many links on the join level
  };
  const Case cases[] = {
      {"across three upper units", "10", "160", 50},
      {"between two neighbouring upper units", "61", "169", 50},
  };
  const double roadLat = JoinMap().nodes.at(static_cast<size_t>(JoinMap().FindNode("n0"))).pos.lat;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PATH_SearchResult result;
    ASSERT_EQ(Execute(c.from, c.to, &result), 0);
    ASSERT_GE(result.GetRouteCount(), 1);
    ASSERT_EQ(rig_.control.CommitRoute(0), 0);
    std::vector<RouteLinkPlace> links;
    ASSERT_TRUE(CommittedRouteLinks(&links));
    int joined = 0;
    for (size_t i = 0; i < links.size(); ++i) {
      // A join-level position is kept to 1/4096 of a grid square's height, about 18 m.
      EXPECT_NEAR(links[i].at.GetLatitude(), roadLat, 32.0 * 8 * 3) << "link " << i << " on level " << links[i].level;
      if (links[i].level != 4) continue;
      ++joined;
      EXPECT_EQ(KindOf(JoinMapLinkOf(links[i].id)), MapRoadKind::National) << "link " << i;
    }
    EXPECT_GE(joined, c.joinLinks) << "the middle of the route runs on the join level";
    PDM_RouteAccessor route;
    ASSERT_EQ(route.Attach(0), 1);
    uint32_t distance = 0;
    ASSERT_EQ(route.GetDistance(&distance), 0);
    const double shortest = (std::stoi(c.to) - std::stoi(c.from)) * 1500.0;
    EXPECT_NEAR(distance, shortest, 0.01 * shortest);
  }
}


// The join fixture with more roads: a national road of 8,300 nodes 30 m apart along the national
// road's south (a town's street crossings, as a large country's national roads have them), so that
// the trunk roads would pass the 8,191 nodes a unit may name, and an expressway along the national
// road's north with an interchange down to it every 15 km (n0, n10 ... n170).
const MapText& CrowdedJoinMap() {
  static MapText map = [] {
    std::ifstream in(ORVIK_SOURCE_DIR "/tools/routecheck/fixtures/join.map");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    char line[80];
    std::string street = "road national :";
    for (int k = 0; k < 8300; ++k) {
      std::snprintf(line, sizeof line, "node m%d %.6f 35.505000\n", k, 139.05 + k * 0.000331);
      text += line;
      street += " m" + std::to_string(k);
    }
    std::string expressway = "road expressway :", ramps;
    for (int k = 0; k < 18; ++k) {
      std::snprintf(line, sizeof line, "node x%d %.6f 35.510000\n", k, 139.05 + k * 0.165484);
      text += line;
      expressway += " x" + std::to_string(k);
      ramps += "road expressway : x" + std::to_string(k) + " n" + std::to_string(10 * k) + "\n";
    }
    text += street + "\n" + expressway + "\n" + ramps;
    MapText m;
    std::string error;
    EXPECT_TRUE(MapText_Parse(text, &m, &error)) << error;
    return m;
  }();
  return map;
}

using CrowdedJoinTest = MapRouteTest<CrowdedJoinMap, 3>;

// Where the trunk roads would name more nodes than a unit may, the map is still written (it was
// refused) and its join unit holds the expressways alone: a far request across three upper units
// meets there, going up to the expressway at the interchanges by its ends.
TEST_F(CrowdedJoinTest, TheJoinUnitKeepsTheExpresswaysAloneAndAFarRequestMeetsThere) {
  KWI_NetIndex* index = Index();
  ASSERT_TRUE(index->IsLoaded());
  ASSERT_EQ(index->GetLevelEntryCount(), 3);
  EXPECT_EQ(index->GetLevelCodeAt(2), 4);
  ASSERT_EQ(index->GetFileEntryCount(2), 1);
  const std::vector<uint32_t> starts = KWW_NetLinkStartIds(CrowdedJoinMap());
  const std::vector<KWW_MapLink> mapLinks = KWW_MapLinks(CrowdedJoinMap());
  auto kindOf = [&](uint32_t id) {
    const size_t l = KWW_NetLinkOfId(starts, id);
    return l < mapLinks.size() ? mapLinks[l].road->kind : MapRoadKind::Ferry;
  };

  PATH_SearchRequest request = TwoPointRequest(MapMiddleBetween(CrowdedJoinMap(), "n10", "n11"),
                                               MapMiddleBetween(CrowdedJoinMap(), "n160", "n161"));
  PATH_SearchResult result;
  std::memset(&result, 0, sizeof result);
  ASSERT_EQ(rig_.control.Execute(&request, 0, &result), 0);
  ASSERT_GE(result.GetRouteCount(), 1);
  ASSERT_EQ(rig_.control.CommitRoute(0), 0);
  std::vector<RouteLinkPlace> links;
  ASSERT_TRUE(CommittedRouteLinks(&links));
  int joined = 0;
  for (size_t i = 0; i < links.size(); ++i) {
    if (links[i].level != 4) continue;
    ++joined;
    EXPECT_EQ(kindOf(links[i].id), MapRoadKind::Expressway) << "link " << i;
  }
  EXPECT_GE(joined, 10) << "the middle of the route runs on the join level";
}

}  // namespace
