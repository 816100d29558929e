/*
 * Holds the shared parcel slot table; slots start null and return to null, so release can be
 * repeated.
 */
#include "routeplan/path_parcel_slots.h"

#include "mapdata/kwi_accessors.h"

KWI_ParcelAccessor* PATH_ParcelSlots[PATH_PARCEL_SLOT_COUNT] = {};

void PATH_ParcelSlots_ReleaseAll() {
  for (KWI_ParcelAccessor*& slot : PATH_ParcelSlots) {
    delete slot;
    slot = nullptr;
  }
}
