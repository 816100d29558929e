// Guidance work memory: memory-plan block 0x1102000A cut into fixed areas, each a view onto the one
// block (other modules read the same bytes by offset), and block 0x1102000B, located but unused.
#pragma once

#include <cstddef>
#include <cstdint>

#include "guidance/gud_records.h"

constexpr uint32_t GUD_WORK_BLOCK_ID = 0x1102000Au;
constexpr uint32_t GUD_WORK_BLOCK_SIZE = 307200;
constexpr uint32_t GUD_SPARE_BLOCK_ID = 0x1102000Bu;

constexpr uint32_t GUD_ROUTE_RING_RECORDS = 512;
constexpr uint32_t GUD_RING32_RECORDS = 32;
constexpr uint32_t GUD_GUIDE_INFO_ENTRIES = 16;
constexpr uint32_t GUD_ADVISER_ENTRIES = 32;
constexpr uint32_t GUD_GUIDE_ITEMS = 16;
constexpr uint32_t GUD_BRANCH_STORE_ENTRIES = 32;

enum GUD_WorkArea : uint32_t {
  GUD_AREA_ROUTE_RING = 0,
  GUD_AREA_GUIDE_INFO,
  GUD_AREA_RING32,
  GUD_AREA_ADVISER,
  GUD_AREA_SEARCH,
  GUD_AREA_CROSSING_ITEMS,
  GUD_AREA_SEARCH_ITEM,
  GUD_AREA_ARROW_ITEMS,
  GUD_AREA_ITEM_WORK,
  GUD_AREA_BRANCH_STORE,
  GUD_AREA_PASS_CROSS_LINKS,
  GUD_AREA_PARTIAL_LINKS,
  GUD_AREA_DEMO1,
  GUD_AREA_DEMO2,
  GUD_AREA_DEMO3,
  GUD_AREA_COUNT
};

struct GUD_AreaLayout {
  uint32_t offset;
  uint32_t size;
};
// The areas by offset and size inside block 0x1102000A.
const GUD_AreaLayout& GUD_GetAreaLayout(GUD_WorkArea area);

struct GUD_Area {
  uint8_t* address;
  uint32_t size;
};

// The located blocks. Locate runs once (the guidance task's Init); the blocks belong to the memory
// plan for the program's lifetime, so nothing is released.
class GUD_WorkMemory {
 public:
  // Locates both blocks; false when block 0x1102000A is missing or smaller than its areas.
  static bool Locate();
  static bool IsLocated();
  // Forgets the located addresses (tests restart the memory plan between cases).
  static void Forget();
  static uint8_t* SpareBlock();

  // {address, size} of an area; {null, 0} before Locate.
  static GUD_Area Get(GUD_WorkArea area);

  // Typed entries, every index masked as the rings are.
  static GUD_LinkRecord* RouteRingRecord(uint32_t linkIndex);
  static GUD_LinkRecord* Ring32Record(uint32_t index);
  static GUD_GuideInfoEntry* GuideInfoEntry(uint32_t index);
  static GUD_AdviserEntry* AdviserEntry(uint32_t index);
  static GUD_CrossingItem* CrossingItem(uint32_t index);
  static GUD_ArrowItem* ArrowItem(uint32_t index);
  static GUD_BranchStoreEntry* BranchStoreEntry(uint32_t index);
  static GUD_PartialLinkTable* PartialLinks();
};
