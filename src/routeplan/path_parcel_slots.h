// The process-wide table of parcel accessors that the end-link loaders park while a search runs.
// Record pointers taken through a slot are valid until the table is released.
#pragma once

#include <cstdint>

class KWI_ParcelAccessor;

constexpr uint32_t PATH_PARCEL_SLOT_COUNT = 32;

extern KWI_ParcelAccessor* PATH_ParcelSlots[PATH_PARCEL_SLOT_COUNT];

// Deletes the accessor of every slot (its block goes back to the map data server) and empties it.
void PATH_ParcelSlots_ReleaseAll();
