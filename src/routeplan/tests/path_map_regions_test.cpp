// The map data's network regions on the sample's data set.
#include "routeplan/path_map_regions.h"

#include <gtest/gtest.h>

#include "mapdata/kwi_blockserver.h"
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
