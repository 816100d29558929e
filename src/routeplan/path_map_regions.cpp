#include "routeplan/path_map_regions.h"

#include <map>
#include <memory>

#include "mapdata/kwi_blockserver.h"
#include "mapdata/kwi_mgmt.h"
#include "mapdata/kwi_netindex.h"
#include "mapdata/kwi_parcel.h"

namespace {
// The accessor holding each loaded unit, by the unit's address: the region record the driver keeps
// has no room for it.
std::multimap<const uint8_t*, std::unique_ptr<KWI_NetAccessor>>& Holders() {
  static std::multimap<const uint8_t*, std::unique_ptr<KWI_NetAccessor>> holders;
  return holders;
}

// The region record of a unit: the head of its network file-table entry (its box and the count
// word, the unit one level up). Empty when the table is not loaded or does not hold the entry.
KWI_BlockView RegionRecord(KWI_NetIndex* index, uint16_t level, uint16_t attribute) {
  KWI_NetServer* server = KWI_NetServer::Instance();
  KWI_NetFileTable* files = server != nullptr ? server->GetFileTable() : nullptr;
  const uint8_t* table = files != nullptr ? files->GetTableData() : nullptr;
  if (table == nullptr) return KWI_BlockView();
  int64_t at = 0;
  for (int32_t i = 0; i < level; ++i) at += static_cast<int64_t>(index->GetFileEntryCount(i)) * index->GetFileEntrySize(i);
  const int64_t size = index->GetFileEntrySize(level);
  at += static_cast<int64_t>(attribute) * size;
  if (size < 14 || at < 0 || at + size > static_cast<int64_t>(files->GetSize())) return KWI_BlockView();
  return KWI_BlockView(table + at, static_cast<uint32_t>(size));
}
}  // namespace

PATH_MapNetworkRegions::~PATH_MapNetworkRegions() {
  if (PATH_NetworkRegions == this) PATH_NetworkRegions = nullptr;
}

KWI_NetIndex* PATH_MapNetworkRegions::Index() {
  if (index_ != nullptr) return index_;
  KWI_NetServer* server = KWI_NetServer::Instance();
  return server != nullptr ? server->GetIndex() : nullptr;
}

bool PATH_MapNetworkRegions::LoadRegion(uint16_t kind, uint16_t level, uint16_t attribute, PATH_LoadedRegion* out) {
  (void)kind;  // every kind of region is read from the same units
  if (out == nullptr || attribute == PATH_NO_NET_ATTRIBUTE) return false;
  KWI_NetIndex* index = Index();
  if (index == nullptr || !index->IsLoaded()) return false;
  // The level and unit come from route data: both are checked against the index before the server
  // is asked, as it trusts the unit to lie inside its level.
  int32_t levels = index->GetLevelEntryCount();
  if (levels <= 0 || level >= levels) return false;
  int32_t units = index->GetFileEntryCount(level);
  if (units <= 0 || attribute >= units) return false;
  int32_t code = index->GetLevelCodeAt(level);
  if (code < 0) return false;

  auto accessor = std::make_unique<KWI_NetAccessor>();
  if (!accessor->Read(code, attribute) || accessor->GetData() == nullptr) return false;
  KWI_BlockView block(accessor->GetData(), accessor->GetSize());

  PATH_LoadedRegion r;
  r.data.level = level;
  // The block id is the level code the unit is read by: the engine's link entries carry its low
  // byte, and route planning reads the level of a network route's links (the level their parcel
  // codes and positions are placed at) from it.
  r.data.blockId = static_cast<int16_t>(code);
  r.data.recordIndex = attribute;
  // The record lengths of the level's units (the attribute-record stride among them) come with the
  // level's entry of the index; a size the index cannot give stays 0.
  for (int32_t k = 0; k < 5; ++k) {
    const int32_t size = index->GetLevelSize(level, 3 + k);
    r.data.recordLengths[k] = size > 0 && size <= 0xFFFF ? static_cast<uint16_t>(size) : 0;
  }
  r.data.record = block;
  r.data.selected = RegionRecord(index, level, attribute);
  uint16_t first = 0, nodes = 0;
  if (PATH_NetBlock_LocateTables(block, &r.data.tables, &first, &nodes) != 0) return false;
  r.ends.regionId = attribute;
  // The units carry no optional node record: the key is the unit's block number, which the end
  // records name (the search finds its section by it) and link entries name for a far node in the
  // unit; entries naming no far block stay inside. Any node of the block may hold a range.
  r.ends.nodeKey = attribute;
  r.ends.nodeLimit = nodes;
  r.ends.plainEntriesInside = true;
  r.ends.level = code;
  r.ends.net.block = block;
  // The end records of a region count the levels below it: the driver's per-end phase starts at
  // this level (0 for the lowest network level) and the join climbs from there.
  r.levelCount = level;

  const uint8_t* key = accessor->GetData();
  auto& holders = Holders();
  // A unit read twice (both ends in one region) is one block held twice: each region releases its own.
  holders.emplace(key, std::move(accessor));
  *out = r;
  ++held_;
  return true;
}

bool PATH_MapNetworkRegions::LoadRegionUp(const PATH_LoadedRegion& below, PATH_LoadedRegion* out) {
  if (out == nullptr) return false;
  KWI_NetIndex* index = Index();
  if (index == nullptr || !index->IsLoaded()) return false;
  uint32_t up = static_cast<uint32_t>(below.data.level) + 1;
  if (up >= static_cast<uint32_t>(index->GetLevelEntryCount())) return false;
  uint16_t attribute = PATH_NO_NET_ATTRIBUTE;
  if (below.data.selected.Size() >= 14) {
    attribute = below.data.GetCount();
  } else if (index->GetFileEntryCount(static_cast<int32_t>(up)) == 1) {
    attribute = 0;  // a level of one unit holds every region below it
  }
  return LoadRegion(0, static_cast<uint16_t>(up), attribute, out);
}

uint16_t PATH_MapNetworkRegions::EntryAttribute(const PATH_LinkCandidate& end) {
  KWI_NetIndex* index = Index();
  if (index == nullptr || !index->IsLoaded() || index->GetLevelEntryCount() <= 0) return PATH_NO_NET_ATTRIBUTE;
  const int32_t code = index->GetLevelCodeAt(0);
  KWI_MgmtData mgmt;
  if (code < 0 || !mgmt.IsLoaded()) return PATH_NO_NET_ATTRIBUTE;
  int32_t level = -1;
  for (int32_t i = 0; i < mgmt.GetLevelCount() && level < 0; ++i)
    if (mgmt.GetLevelCode(i) == code) level = i;
  int32_t lon = 0, lat = 0, cells[3] = {};
  const uint32_t xy = static_cast<uint32_t>(end.footY) << 16 | end.footX;
  if (level < 0 || !KWI_ParcelToLonLat(end.parcelCode[0], end.parcelCode[1], xy, code, &lon, &lat) ||
      !mgmt.GetCellIndexes(code, lon, lat, cells))
    return PATH_NO_NET_ATTRIBUTE;
  // A unit per second-grid cell, or every cell split alike into s x s units of whole parcels (a cell
  // too dense for its entry ranges): the level's unit count is s x s times its cells.
  const int64_t perCell = static_cast<int64_t>(mgmt.GetGrid2Division(level, 0)) * mgmt.GetGrid2Division(level, 1);
  const int64_t cells1 = static_cast<int64_t>(mgmt.GetGrid1Division(level, 0)) * mgmt.GetGrid1Division(level, 1);
  const int32_t cols3 = mgmt.GetGrid3Division(level, 0), rows3 = mgmt.GetGrid3Division(level, 1);
  const int64_t units = index->GetFileEntryCount(0);
  if (perCell <= 0 || cells1 <= 0 || cols3 <= 0 || rows3 <= 0 || units <= 0 || units % (perCell * cells1) != 0)
    return PATH_NO_NET_ATTRIBUTE;
  const int64_t parts = units / (perCell * cells1);
  int64_t split = 1;
  while (split * split < parts) ++split;
  if (split * split != parts || cols3 % split != 0 || rows3 % split != 0) return PATH_NO_NET_ATTRIBUTE;
  const int64_t subCol = (cells[2] % cols3) / (cols3 / split), subRow = (cells[2] / cols3) / (rows3 / split);
  const int64_t unit = (static_cast<int64_t>(cells[0]) * perCell + cells[1]) * parts + subRow * split + subCol;
  if (unit < 0 || unit >= units) return PATH_NO_NET_ATTRIBUTE;
  return static_cast<uint16_t>(unit);
}

void PATH_MapNetworkRegions::ReleaseRegion(PATH_LoadedRegion* region) {
  if (region == nullptr) return;
  auto& holders = Holders();
  auto it = holders.find(region->data.record.Base());
  if (it != holders.end()) {
    holders.erase(it);
    if (held_ > 0) --held_;
  }
  *region = PATH_LoadedRegion();
}

void PATH_InstallMapNetworkRegions() {
  static PATH_MapNetworkRegions regions;
  if (PATH_NetworkRegions == nullptr) PATH_NetworkRegions = &regions;
}
