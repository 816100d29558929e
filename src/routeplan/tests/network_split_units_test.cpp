// A synthetic country of two squares with a city, whose level-0 units are split (each cell 2 x 2
// units that overlap their neighbours by a margin) below two upper units: a search climbs from each
// level-0 unit into the upper unit its region names, so every node that climbs must name a node of
// that unit at the same place. A margin node across the squares' edge named a node of the other
// upper unit by its number there, and routes jumped tens of kilometres where they climbed.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "mapdata/kwi_netindex.h"
#include "mapsynth/mapsynth.h"
#include "maptext/maptext.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_mapset.h"
#include "routeplan/path_map_regions.h"
#include "routeplan/tests/bound_units.h"
#include "routeplan/tests/sample_device.h"

namespace {

const MapText& SplitMap() {
  static MapText map = [] {
    MS_Options o;
    o.squaresEast = 2;
    o.squaresNorth = 1;
    o.cells = 2;
    o.seed = 5;
    std::string text, error;
    MS_Counts counts;
    EXPECT_TRUE(MS_WriteCountry(o, &text, &counts, &error)) << error;
    EXPECT_GT(counts.cities, 0u);
    MapText m;
    EXPECT_TRUE(MapText_Parse(text, &m, &error)) << error;
    return m;
  }();
  return map;
}

size_t SplitMapLinkOf(uint32_t id) {
  static const std::vector<uint32_t> starts = KWW_NetLinkStartIds(SplitMap());
  return KWW_NetLinkOfId(starts, id);
}

class SplitUnitsTest : public SampleDeviceTest {
 protected:
  const KWW_DeviceSet& DeviceSet() override {
    static KWW_DeviceSet set = [] {
      KWW_DeviceSet s;
      std::string error;
      EXPECT_TRUE(KWW_BuildMapDataSet(SplitMap(), &s, &error)) << error;
      return s;
    }();
    return set;
  }
};

TEST_F(SplitUnitsTest, ANodeThatClimbsNamesTheSamePlaceInTheUnitItsRegionLeadsTo) {
  KWI_NetIndex* index = KWI_NetServer::Instance()->GetIndex();
  ASSERT_TRUE(index->IsLoaded());
  // Level 0, the upper level, and the join level over the upper level's two units.
  ASSERT_EQ(index->GetLevelEntryCount(), 3);
  // 2 squares of 8 x 8 second-grid cells, each split: more units than cells, and two above.
  ASSERT_GT(index->GetFileEntryCount(0), 128);
  ASSERT_GE(index->GetFileEntryCount(1), 2);

  PATH_MapNetworkRegions regions;
  size_t climbing = 0;
  std::map<uint16_t, std::set<uint32_t>> named;  // upper unit -> its nodes named from below
  for (int32_t u = 0; u < index->GetFileEntryCount(0); ++u) {
    PATH_LoadedRegion low, high;
    if (!regions.LoadRegion(0, 0, static_cast<uint16_t>(u), &low)) continue;
    const std::vector<uint32_t> nodes = NodesOf(low);
    if (nodes.empty() || !regions.LoadRegionUp(low, &high)) {
      regions.ReleaseRegion(&low);
      continue;
    }
    SCOPED_TRACE(::testing::Message() << "level-0 unit " << u);
    BoundUnits bound;
    bound.Bind({low, high});
    size_t wrong = 0;
    for (uint32_t n : nodes) {
      const uint32_t r = PATH_NodeRef(0, n);
      if (PATH_Net_GetUpperLevelCount(bound.Net(), r) == 0) continue;
      ++climbing;
      const uint32_t upper = PATH_Net_MapNodeToLevel(bound.Net(), r, 1);
      ASSERT_LT(upper, 8192u) << "node " << n;
      // The upper node's links are main road links that meet the node below.
      const std::set<size_t> below = bound.LinksAt(r, SplitMapLinkOf);
      const std::set<size_t> above = bound.LinksAt(PATH_NodeRef(1, upper), SplitMapLinkOf);
      bool within = !above.empty();
      for (size_t l : above) within = within && below.count(l) != 0;
      if (!within && ++wrong <= 3) ADD_FAILURE() << "node " << n << " names upper node " << upper << " elsewhere";
      named[high.data.recordIndex].insert(upper);
    }
    EXPECT_EQ(wrong, 0u);
    regions.ReleaseRegion(&high);
    regions.ReleaseRegion(&low);
  }
  EXPECT_GT(climbing, 100u);
  // Climbing is not lost: every node of each upper unit is named from some unit below.
  for (int32_t u = 0; u < index->GetFileEntryCount(1); ++u) {
    PATH_LoadedRegion high;
    ASSERT_TRUE(regions.LoadRegion(0, 1, static_cast<uint16_t>(u), &high));
    const size_t nodes = NodesOf(high).size();
    const auto it = named.find(high.data.recordIndex);
    EXPECT_EQ(it == named.end() ? 0u : it->second.size(), nodes) << "upper unit " << u;
    regions.ReleaseRegion(&high);
  }
  EXPECT_EQ(regions.Held(), 0);
}

}  // namespace
