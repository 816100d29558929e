// The network parcels of the parcel-road search over the map data: the level-0 parcel records, read
// through parcel accessors parked in the search's slot table (path_parcel_slots.h), named by their
// place in the map data service's parcel memory (the search's parcel arena).
#pragma once

#include <cstdint>

#include "routesearch/path_parcel_search.h"

struct PATH_LinkCandidate;
struct PATH_ParcelRequest;

class PATH_MapParcelFinder : public PATH_NetParcelFinder {
 public:
  // codeWord, levelWord: the parcel code; pointLevel: the level word naming the sub-parcel.
  int FindNetParcel(uint32_t codeWord, uint32_t levelWord, uint16_t pointLevel, uint8_t record[20]) override;
  int FindNetParcelAt(int32_t x, int32_t y, uint32_t level, uint8_t record[20]) override;
  bool GetArena(PATH_ParcelArena* arena) const override;
};

// The parcel memory of the map data service as an arena: handle h is the byte at base + h. The base
// lies in front of the memory so that no block has handle 0 (no data).
PATH_ParcelArena PATH_MapParcelArena();

// Lists the parcels of the request's start and goal candidates (each once, at most nine) in the
// request, as the parcel-road search starts from them; parcels that cannot be loaded are left out.
void PATH_ListCandidateParcels(PATH_NetParcelFinder* finder, PATH_ParcelRequest* request);

PATH_MapParcelFinder* PATH_MapParcels();
