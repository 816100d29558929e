#include "routeplan/path_map_regions.h"

#include <map>
#include <memory>

#include "mapdata/kwi_blockserver.h"
#include "mapdata/kwi_netindex.h"

namespace {
// The accessor holding each loaded unit, by the unit's address: the region record the driver keeps
// has no room for it.
std::multimap<const uint8_t*, std::unique_ptr<KWI_NetAccessor>>& Holders() {
  static std::multimap<const uint8_t*, std::unique_ptr<KWI_NetAccessor>> holders;
  return holders;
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
  r.data.blockId = static_cast<int16_t>(attribute + 1);
  r.data.recordIndex = attribute;
  r.data.record = block;
  uint16_t first = 0, nodes = 0;
  if (PATH_NetBlock_LocateTables(block, &r.data.tables, &first, &nodes) != 0) return false;
  r.ends.regionId = attribute;
  r.ends.level = code;
  r.ends.net.block = block;
  r.levelCount = static_cast<uint16_t>(levels);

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
