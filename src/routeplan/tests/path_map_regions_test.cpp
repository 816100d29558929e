// The map data's network regions on the sample's data set.
#include "routeplan/path_map_regions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "mapdata/kwi_blockserver.h"
#include "mapdata/kwi_parcel.h"
#include "mapwriter/kwi_netblock.h"
#include "platform/file_access.h"
#include "platform/memory_plan.h"
#include "routeplan/tests/sample_device.h"

namespace {

class MapRegionsTest : public SampleDeviceTest {
 protected:
  KWI_NetIndex* Index() { return KWI_NetServer::Instance()->GetIndex(); }
  // Whether the unit's block has a network (a unit of a cell without roads is empty).
  bool HasRoads(uint16_t level, uint16_t unit) {
    KWI_NetAccessor a;
    if (!a.Read(Index()->GetLevelCodeAt(level), unit)) return false;
    PATH_NetBlockTables t;
    uint16_t first = 0, nodes = 0;
    return PATH_NetBlock_LocateTables(KWI_BlockView(a.GetData(), a.GetSize()), &t, &first, &nodes) == 0;
  }
  // The first unit of the level with roads, and one without (0xFFFF when every unit has them).
  void Units(uint16_t level, uint16_t* roads, uint16_t* empty) {
    *roads = *empty = PATH_NO_NET_ATTRIBUTE;
    for (int32_t u = 0; u < Index()->GetFileEntryCount(level); ++u) {
      uint16_t* slot = HasRoads(level, static_cast<uint16_t>(u)) ? roads : empty;
      if (*slot == PATH_NO_NET_ATTRIBUTE) *slot = static_cast<uint16_t>(u);
    }
  }
};

TEST_F(MapRegionsTest, UnitOfTheLevelLoadsWithItsTablesAndIsReleased) {
  PATH_MapNetworkRegions regions;
  ASSERT_TRUE(Index()->IsLoaded());
  ASSERT_GE(Index()->GetLevelEntryCount(), 1);
  ASSERT_GE(Index()->GetFileEntryCount(0), 1);
  uint16_t unit, empty;
  Units(0, &unit, &empty);
  ASSERT_NE(unit, PATH_NO_NET_ATTRIBUTE);
  PATH_LoadedRegion r;
  ASSERT_TRUE(regions.LoadRegion(2, 0, unit, &r));
  EXPECT_EQ(r.ends.regionId, unit);
  EXPECT_GT(r.data.record.Size(), 0u);
  EXPECT_NE(r.data.tables.nodes, nullptr);
  EXPECT_EQ(r.ends.net.block.Base(), r.data.record.Base());
  EXPECT_EQ(r.levelCount, 0);  // the lowest level: the driver's per-end phase starts there
  EXPECT_EQ(r.ends.level, Index()->GetLevelCodeAt(0));
  // The engine's link entries carry the block id's low byte as the level their positions are
  // placed at, and the road network steps through the attribute records by the third record length.
  EXPECT_EQ(r.data.blockId, Index()->GetLevelCodeAt(0));
  EXPECT_EQ(r.data.recordLengths[2], 2 * KWW_NetBlockLayout().attrStride);

  // Both ends in one region: the unit is held twice and each release gives one hold back.
  PATH_LoadedRegion again;
  ASSERT_TRUE(regions.LoadRegion(2, 0, unit, &again));
  EXPECT_EQ(regions.Held(), 2);
  regions.ReleaseRegion(&r);
  EXPECT_EQ(regions.Held(), 1);
  EXPECT_EQ(r.data.record.Size(), 0u);
  uint16_t first = 0, nodes = 0;
  PATH_NetBlockTables tables;
  EXPECT_EQ(PATH_NetBlock_LocateTables(again.data.record, &tables, &first, &nodes), 0);
  regions.ReleaseRegion(&again);
  EXPECT_EQ(regions.Held(), 0);
}

TEST_F(MapRegionsTest, LevelAboveAsTheIndexSays) {
  PATH_MapNetworkRegions regions;
  uint16_t unit, empty;
  Units(0, &unit, &empty);
  PATH_LoadedRegion below, up;
  ASSERT_TRUE(regions.LoadRegion(2, 0, unit, &below));
  int32_t levels = Index()->GetLevelEntryCount();
  uint16_t upRoads = PATH_NO_NET_ATTRIBUTE, upEmpty;
  if (levels > 1) Units(1, &upRoads, &upEmpty);
  bool expect = levels > 1 && Index()->GetFileEntryCount(1) == 1 && upRoads == 0;
  EXPECT_EQ(regions.LoadRegionUp(below, &up), expect);
  if (expect) {
    EXPECT_EQ(up.data.level, 1);
    EXPECT_EQ(up.ends.level, Index()->GetLevelCodeAt(1));
    regions.ReleaseRegion(&up);
  }
  // Nothing lies above the top level.
  PATH_LoadedRegion top;
  uint16_t topRoads, topEmpty;
  Units(static_cast<uint16_t>(levels - 1), &topRoads, &topEmpty);
  if (regions.LoadRegion(2, static_cast<uint16_t>(levels - 1), topRoads, &top)) {
    EXPECT_FALSE(regions.LoadRegionUp(top, &up));
    regions.ReleaseRegion(&top);
  }
  regions.ReleaseRegion(&below);
  EXPECT_EQ(regions.Held(), 0);
}

// Each unit's region record (the head of its file-table entry) gives the unit's box, which holds
// the unit's nodes and meets the boxes of the units beside it (the section driver searches two
// such units at their own level), and its count word names the unit above whose box holds its
// middle (where the join climbs).
TEST_F(MapRegionsTest, RegionRecordsGiveTheUnitsBoxAndTheUnitAbove) {
  PATH_MapNetworkRegions regions;
  ASSERT_GE(Index()->GetLevelEntryCount(), 2);
  struct Box {
    uint16_t unit;
    int32_t low[2], high[2];
  };
  std::vector<Box> boxes;
  for (int32_t u = 0; u < Index()->GetFileEntryCount(0); ++u) {
    if (!HasRoads(0, static_cast<uint16_t>(u))) continue;
    SCOPED_TRACE(u);
    PATH_LoadedRegion r, up;
    ASSERT_TRUE(regions.LoadRegion(2, 0, static_cast<uint16_t>(u), &r));
    Box b{static_cast<uint16_t>(u), {}, {}};
    ASSERT_TRUE(r.data.GetSelectedCorners(b.low, b.high));
    ASSERT_LT(b.low[0], b.high[0]);
    ASSERT_LT(b.low[1], b.high[1]);
    PATH_NetBlockTables tables;
    uint16_t first = 0, nodes = 0;
    ASSERT_EQ(PATH_NetBlock_LocateTables(r.data.record, &tables, &first, &nodes), 0);
    for (uint16_t n = 0; n < nodes; ++n) {
      GEO_Pair at{};
      ASSERT_EQ(PATH_NodeCoordinate(r.ends.net, n, &at), 0);
      // Corners are kept to 1/8 arc-second (32 units).
      EXPECT_GE(at.longitude, b.low[0] - 32) << n;
      EXPECT_LE(at.longitude, b.high[0] + 32) << n;
      EXPECT_GE(at.latitude, b.low[1] - 32) << n;
      EXPECT_LE(at.latitude, b.high[1] + 32) << n;
    }
    ASSERT_TRUE(regions.LoadRegionUp(r, &up));
    EXPECT_EQ(up.ends.regionId, r.data.GetCount());
    int32_t upLow[2], upHigh[2];
    ASSERT_TRUE(up.data.GetSelectedCorners(upLow, upHigh));
    const int32_t mid[2] = {b.low[0] / 2 + b.high[0] / 2, b.low[1] / 2 + b.high[1] / 2};
    for (int k = 0; k < 2; ++k) {
      EXPECT_GE(mid[k], upLow[k]);
      EXPECT_LE(mid[k], upHigh[k]);
    }
    regions.ReleaseRegion(&up);
    regions.ReleaseRegion(&r);
    boxes.push_back(b);
  }
  ASSERT_GE(boxes.size(), 2u);
  // Neighbouring units overlap by a margin, so that a way past a unit's edge stays in it: every box
  // overlaps another one inside, and meets it by the pair test, yet no box holds another's middle.
  for (const Box& a : boxes) {
    int met = 0, overlapping = 0;
    for (const Box& b : boxes) {
      if (a.unit == b.unit) continue;
      const int32_t pa[4] = {a.low[0], a.low[1], a.high[0], a.high[1]};
      const int32_t pb[4] = {b.low[0], b.low[1], b.high[0], b.high[1]};
      overlapping += a.low[0] < b.high[0] && b.low[0] < a.high[0] && a.low[1] < b.high[1] && b.low[1] < a.high[1];
      const int32_t mid[2] = {b.low[0] / 2 + b.high[0] / 2, b.low[1] / 2 + b.high[1] / 2};
      EXPECT_FALSE(a.low[0] <= mid[0] && mid[0] <= a.high[0] && a.low[1] <= mid[1] && mid[1] <= a.high[1])
          << a.unit << " holds the middle of " << b.unit;
      met += PATH_ComparePointPairs(0, pa, pb);
    }
    EXPECT_GT(overlapping, 0) << "unit " << a.unit << " overlaps no other unit";
    EXPECT_GT(met, 0) << "unit " << a.unit << " meets no other unit";
  }
  EXPECT_EQ(regions.Held(), 0);
}

// A node's parcel code and local position, which the route's links and the search ends carry, name the
// map's own parcel of the unit's level holding the node and the node's place in it.
TEST_F(MapRegionsTest, NodePositionsAreInTheParcelsOfTheUnitsLevel) {
  PATH_MapNetworkRegions regions;
  for (uint16_t level = 0; level < Index()->GetLevelEntryCount(); ++level) {
    const int32_t code = Index()->GetLevelCodeAt(level);
    int checked = 0;
    for (int32_t u = 0; u < Index()->GetFileEntryCount(level) && checked < 200; ++u) {
      if (!HasRoads(level, static_cast<uint16_t>(u))) continue;
      PATH_LoadedRegion r;
      ASSERT_TRUE(regions.LoadRegion(2, level, static_cast<uint16_t>(u), &r));
      PATH_NetBlockTables tables;
      uint16_t first = 0, nodes = 0;
      ASSERT_EQ(PATH_NetBlock_LocateTables(r.data.record, &tables, &first, &nodes), 0);
      for (uint16_t n = 0; n < nodes; ++n, ++checked) {
        SCOPED_TRACE(::testing::Message() << "level " << code << " unit " << u << " node " << n);
        uint32_t parcel[2], local = 0;
        GEO_Pair at{};
        ASSERT_EQ(PATH_NodePosition(r.ends.net, n, parcel, &local), 0);
        ASSERT_EQ(PATH_NodeCoordinate(r.ends.net, n, &at), 0);
        KWI_ParcelCode want;
        int16_t xy[2];
        ASSERT_EQ(KWI_ToLocalXY(at.longitude, at.latitude, code, &want, xy), 1);
        ASSERT_EQ(parcel[0], want.latWord);
        ASSERT_EQ(parcel[1], want.lonWord);
        // Placed back at the level, within one step of the parcel's 1/4096 grid and of the 1/8
        // arc-second (32 units) the coordinate is reckoned in.
        int32_t lon = 0, lat = 0, east = 0, north = 0, west = 0, south = 0;
        ASSERT_EQ(KWI_ParcelToLonLat(parcel[0], parcel[1], local, code, &lon, &lat), 1);
        KWI_ParcelToLonLat(parcel[0], parcel[1], 0, code, &west, &south);
        KWI_ParcelToLonLat(parcel[0], parcel[1], 4096u | (4096u << 16), code, &east, &north);
        EXPECT_LE(std::abs(lon - at.longitude), (east - west) / 4096 + 32);
        EXPECT_LE(std::abs(lat - at.latitude), (north - south) / 4096 + 32);
      }
      regions.ReleaseRegion(&r);
    }
    EXPECT_GT(checked, 0) << code;
  }
  EXPECT_EQ(regions.Held(), 0);
}

TEST_F(MapRegionsTest, AttributesOutsideTheIndexAnswerFalse) {
  PATH_MapNetworkRegions regions;
  const uint16_t units = static_cast<uint16_t>(Index()->GetFileEntryCount(0));
  const uint16_t levels = static_cast<uint16_t>(Index()->GetLevelEntryCount());
  uint16_t roads, empty;
  Units(0, &roads, &empty);
  ASSERT_NE(empty, PATH_NO_NET_ATTRIBUTE);
  struct Case {
    uint16_t level, attribute;
  } cases[] = {{0, PATH_NO_NET_ATTRIBUTE}, {0, units}, {0, 0x7FFF}, {levels, 0}, {0xFFFF, 0}, {0, empty}};
  for (const Case& c : cases) {
    PATH_LoadedRegion r;
    EXPECT_FALSE(regions.LoadRegion(2, c.level, c.attribute, &r)) << c.level << "/" << c.attribute;
    EXPECT_EQ(r.data.record.Size(), 0u);
  }
  EXPECT_EQ(regions.Held(), 0);
  EXPECT_FALSE(regions.LoadRegion(2, 0, 0, nullptr));
}

TEST_F(MapRegionsTest, SectionRegionSideLoadsThroughTheInstalledRegions) {
  PATH_NetworkRegionsIf* previous = PATH_NetworkRegions;
  PATH_NetworkRegions = nullptr;
  PATH_InstallMapNetworkRegions();
  ASSERT_NE(PATH_NetworkRegions, nullptr);
  {
    uint16_t roads, empty;
    Units(0, &roads, &empty);
    PATH_RegionSide side;
    EXPECT_EQ(side.Load(2, 0, roads), 0);
    EXPECT_TRUE(side.Loaded());
    EXPECT_NE(side.Load(2, 0, PATH_NO_NET_ATTRIBUTE), 0);
  }
  PATH_NetworkRegions = previous;
}

// A unit whose block directory names tables past the block's end is no region: false, nothing held.
TEST_F(MapRegionsTest, UnitWithDirectoryPastItsEndAnswersFalse) {
  uint16_t unit, empty;
  Units(0, &unit, &empty);
  ASSERT_NE(unit, PATH_NO_NET_ATTRIBUTE);
  std::string image;
  {
    KWI_NetAccessor a;
    ASSERT_TRUE(a.Read(Index()->GetLevelCodeAt(0), unit));
    const uint8_t* host = a.GetData();
    for (uint32_t i = 0; i + 1 < a.GetSize(); i += 2) image += {static_cast<char>(host[i + 1]), static_cast<char>(host[i])};
  }
  const std::string file = std::string(KWW_MAP_ROOT) + "NET.KWI";
  std::string bytes = device_.Read(file);
  size_t at = bytes.find(image);
  ASSERT_NE(at, std::string::npos);
  // Every directory word (offset, size pairs after the head) made to point far past the unit.
  for (size_t w = 4; w < 64 && 2 * w + 1 < image.size(); ++w) {
    bytes[at + 2 * w] = static_cast<char>(0x7F);
    bytes[at + 2 * w + 1] = static_cast<char>(0xF0);
  }
  device_.Write(file, bytes);
  KWI_DataService::Destroy();
  AL_FileAccess::GetInstance()->Close();
  AL_MemorySystem_Stop();
  AL_MemorySystem_Start();
  ASSERT_NE(KWI_DataService::Instance(), nullptr);
  KWI_DataService::Instance()->Start();

  PATH_MapNetworkRegions regions;
  PATH_LoadedRegion r;
  EXPECT_FALSE(regions.LoadRegion(2, 0, unit, &r));
  EXPECT_EQ(r.data.record.Size(), 0u);
  EXPECT_EQ(regions.Held(), 0);
}

}  // namespace
