/*
 * Divides one memory block into fixed areas and returns typed pointers into it. Locate has to
 * succeed first: it keeps the block's address in a file-level pointer, and while that pointer is
 * null, before Locate or after Forget, the area and record accessors give null. A record's address
 * is its area's offset from the table plus the masked index times the record size. Nothing is
 * copied, so callers asking for the same entry share the same bytes.
 */
#include "guidance/gud_work_memory.h"

#include "platform/memory_block.h"

namespace {

// Rows are indexed by GUD_WorkArea, so their order must follow the enum. The areas do not overlap,
// but bytes 89344 to 105727 and 129472 to 130495 belong to none of them.
constexpr GUD_AreaLayout kAreas[GUD_AREA_COUNT] = {
    {0, 59392},       // route-link ring: 512 records of 116 bytes
    {59392, 768},     // guide-info area: 16 entries of 48 bytes
    {60160, 3712},    // 32-link ring: 32 records of 116 bytes
    {63872, 23808},   // adviser area: 32 entries of 744 bytes
    {87680, 1664},    // guide-point search area
    {105728, 18240},  // 16 crossing items of 1,140 bytes
    {123968, 1664},   // guide-point search and item area
    {125632, 3840},   // 16 arrow items of 240 bytes
    {130496, 16384},  // item work area
    {146880, 46720},  // branch store: 32 entries of 1,460 bytes
    {193600, 51200},  // pass-cross link list
    {244800, 844},    // partial-link table
    {245644, 1664},   // demo area 1
    {247308, 1664},   // demo area 2
    {248972, 16384},  // demo area 3
};
// A record type that changes size stops the build here instead of shifting entries within its area
// or running into the next one.
static_assert(kAreas[GUD_AREA_ROUTE_RING].size == GUD_ROUTE_RING_RECORDS * sizeof(GUD_LinkRecord));
static_assert(kAreas[GUD_AREA_GUIDE_INFO].size == GUD_GUIDE_INFO_ENTRIES * sizeof(GUD_GuideInfoEntry));
static_assert(kAreas[GUD_AREA_RING32].size == GUD_RING32_RECORDS * sizeof(GUD_LinkRecord));
static_assert(kAreas[GUD_AREA_ADVISER].size == GUD_ADVISER_ENTRIES * sizeof(GUD_AdviserEntry));
static_assert(kAreas[GUD_AREA_CROSSING_ITEMS].size == GUD_GUIDE_ITEMS * sizeof(GUD_CrossingItem));
static_assert(kAreas[GUD_AREA_ARROW_ITEMS].size == GUD_GUIDE_ITEMS * sizeof(GUD_ArrowItem));
static_assert(kAreas[GUD_AREA_BRANCH_STORE].size == GUD_BRANCH_STORE_ENTRIES * sizeof(GUD_BranchStoreEntry));
static_assert(kAreas[GUD_AREA_PARTIAL_LINKS].size == sizeof(GUD_PartialLinkTable));
static_assert(kAreas[GUD_AREA_DEMO3].offset + kAreas[GUD_AREA_DEMO3].size <= GUD_WORK_BLOCK_SIZE);

uint8_t* gBlock = nullptr;
uint8_t* gSpare = nullptr;

// The mask stands in for a range check and needs a power-of-two record count: with 512 route
// records, index 513 becomes 513 & 511 = 1. An index past the end wraps round rather than failing.
template <typename T>
T* Entry(GUD_WorkArea area, uint32_t index, uint32_t mask) {
  if (gBlock == nullptr) return nullptr;
  return reinterpret_cast<T*>(gBlock + kAreas[area].offset + (index & mask) * sizeof(T));
}

}  // namespace

// The area must be below GUD_AREA_COUNT. This works before Locate, since it reads only the
// constant table.
const GUD_AreaLayout& GUD_GetAreaLayout(GUD_WorkArea area) { return kAreas[area]; }

bool GUD_WorkMemory::Locate() {
  if (gBlock != nullptr) return true;
  AL_WorkMemHandle work(GUD_WORK_BLOCK_ID);
  auto* address = static_cast<uint8_t*>(work.GetAddr());
  // The size needed is the end of the last area, 248972 + 16384 = 265356 bytes. On failure gBlock
  // stays null, so a later call tries again.
  if (address == nullptr || work.GetSize() < kAreas[GUD_AREA_DEMO3].offset + kAreas[GUD_AREA_DEMO3].size) {
    return false;
  }
  gBlock = address;
  AL_WorkMemHandle spare(GUD_SPARE_BLOCK_ID);
  // The spare address does not affect the result, so SpareBlock can give null even after Locate
  // has returned true.
  gSpare = static_cast<uint8_t*>(spare.GetAddr());
  return true;
}

bool GUD_WorkMemory::IsLocated() { return gBlock != nullptr; }

void GUD_WorkMemory::Forget() {
  gBlock = nullptr;
  gSpare = nullptr;
}

uint8_t* GUD_WorkMemory::SpareBlock() { return gSpare; }

GUD_Area GUD_WorkMemory::Get(GUD_WorkArea area) {
  if (gBlock == nullptr || area >= GUD_AREA_COUNT) return {nullptr, 0};
  return {gBlock + kAreas[area].offset, kAreas[area].size};
}

GUD_LinkRecord* GUD_WorkMemory::RouteRingRecord(uint32_t linkIndex) {
  return Entry<GUD_LinkRecord>(GUD_AREA_ROUTE_RING, linkIndex, GUD_ROUTE_RING_RECORDS - 1);
}
GUD_LinkRecord* GUD_WorkMemory::Ring32Record(uint32_t index) {
  return Entry<GUD_LinkRecord>(GUD_AREA_RING32, index, GUD_RING32_RECORDS - 1);
}
GUD_GuideInfoEntry* GUD_WorkMemory::GuideInfoEntry(uint32_t index) {
  return Entry<GUD_GuideInfoEntry>(GUD_AREA_GUIDE_INFO, index, GUD_GUIDE_INFO_ENTRIES - 1);
}
GUD_AdviserEntry* GUD_WorkMemory::AdviserEntry(uint32_t index) {
  return Entry<GUD_AdviserEntry>(GUD_AREA_ADVISER, index, GUD_ADVISER_ENTRIES - 1);
}
GUD_CrossingItem* GUD_WorkMemory::CrossingItem(uint32_t index) {
  return Entry<GUD_CrossingItem>(GUD_AREA_CROSSING_ITEMS, index, GUD_GUIDE_ITEMS - 1);
}
GUD_ArrowItem* GUD_WorkMemory::ArrowItem(uint32_t index) {
  return Entry<GUD_ArrowItem>(GUD_AREA_ARROW_ITEMS, index, GUD_GUIDE_ITEMS - 1);
}
GUD_BranchStoreEntry* GUD_WorkMemory::BranchStoreEntry(uint32_t index) {
  return Entry<GUD_BranchStoreEntry>(GUD_AREA_BRANCH_STORE, index, GUD_BRANCH_STORE_ENTRIES - 1);
}
GUD_PartialLinkTable* GUD_WorkMemory::PartialLinks() {
  return gBlock == nullptr ? nullptr
                           : reinterpret_cast<GUD_PartialLinkTable*>(gBlock + kAreas[GUD_AREA_PARTIAL_LINKS].offset);
}
