#include "routesearch/path_parcel_engine.h"

#include <cstring>

#include "platform/log.h"

namespace {
const WCHAR kSource[] = u"PATH_ParcelSearchEngine";
}

const uint32_t PATH_ENGINE_AREA_OFFSET[PATH_ENGINE_AREA_COUNT] = {
    270344, 270384, 270704, 271024, 271344, 271664, 271704, 271744, 271784, 281560, 289788, 271824, 609788, 758076};
const uint32_t PATH_ENGINE_AREA_BYTES[PATH_ENGINE_AREA_COUNT] = {40,  320, 320,  320,    320,  40,     40,
                                                                 40,  40,  8228, 320000, 9736, 148288, 16000};

int PATH_ParcelSearchEngine::Init(PATH_SearchCtrl* ctrl) {
  controller = ctrl;
  ClearParcelList();
  return 1;
}

int PATH_ParcelSearchEngine::Run(PATH_ParcelRunHeader*, uint8_t*) {
  // The label search itself is not part of this engine yet: a run finds nothing.
  LOG_ReportError(kSource, __LINE__, 0xF00C, 0);
  return 0xF00C;
}

uint8_t* PATH_ParcelSearchEngine::GetWorkArea(int n) const {
  if (!workMemory || n < 0 || n >= PATH_ENGINE_AREA_COUNT) return nullptr;
  return workMemory + PATH_ENGINE_AREA_OFFSET[n];
}

int PATH_ParcelSearchEngine::AddParcel(const uint32_t identity[2], int added) {
  if (parcelCount >= PATH_ENGINE_PARCELS) return 0;
  ParcelListEntry& e = parcels[parcelCount++];
  e.identity[0] = identity[0];
  e.identity[1] = identity[1];
  e.visited = 0;
  if (added == 1) ++parcelsAdded;
  return 1;
}

void PATH_ParcelSearchEngine::ClearParcelList() {
  parcelCount = parcelsVisited = parcelsAdded = 0;
  std::memset(parcels, 0, sizeof parcels);
}

void PATH_ParcelSearchEngine::ClearRegulationStore() {
  regulationStoreCount = 0;
  if (uint8_t* store = GetWorkArea(13)) std::memset(store, 0, PATH_ENGINE_AREA_BYTES[13]);
}
