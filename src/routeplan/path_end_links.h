// The loaders of the map records at the ends of a section while a search runs. Each parks its parcel
// accessor in the process-wide slot table (path_parcel_slots.h) so that the records stay readable
// until the table is released after the search.
#pragma once

#include <cstdint>

#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_view.h"

constexpr uint32_t PATH_END_LINK_ENTRIES = 4;
constexpr uint16_t PATH_NO_NEIGHBOUR = 0xFFFF;

// One end link: its parcel and record, and the parcel's data id table once filled.
struct PATH_EndLinkEntry {
  KWI_ParcelCode parcel;
  KWI_BlockView record;   // held by the accessor in the entry's slot
  KWI_BlockView dataIds;  // empty until PATH_FillEndLinkIds, and when the parcel has none
};

struct PATH_EndLinkTable {
  int16_t count = 0;
  PATH_EndLinkEntry entries[PATH_END_LINK_ENTRIES];
};

// What a single loader delivers.
struct PATH_SingleLink {
  uint16_t count = 0;  // 1 when a record was loaded
  uint32_t id[2] = {};
  KWI_BlockView record;
};

// 1 when at least one end link around the coordinate was loaded (slots 0-3, one per area).
uint8_t PATH_CollectEndLinks(int32_t lon, int32_t lat, int32_t level, PATH_EndLinkTable* table);
void PATH_FillEndLinkIds(PATH_EndLinkTable* table);
// The record at the coordinate, or across the parcel edge the direction (0 north, 2 east, 4 south,
// 6 west, odd the corners between) leads over: 1 when loaded.
uint32_t PATH_LoadLinkAtPosition(int32_t lon, int32_t lat, int32_t level, uint16_t direction, PATH_SingleLink* result);
// The level's parcel record that holds the coordinate (the sub-parcel by the local position): 1 when
// loaded. A failed read gives its slot back at once.
uint32_t PATH_LoadParcelAt(int32_t lon, int32_t lat, int32_t level, PATH_SingleLink* result);
// The level-0 record of a parcel, the sub-parcel taken from a reference word whose top bits are 01.
uint32_t PATH_LoadLinkByRef(uint32_t parcelLow, uint32_t parcelHigh, uint16_t reference, PATH_SingleLink* result);

// The helpers of the position loader; a position half is at the edge below 15 or above 4080.
void PATH_EdgeFlags(int16_t low, int16_t high, bool* lowAtEdge, bool* highAtEdge);
bool PATH_EdgeDirectionNeeded(uint16_t direction, bool lowAtEdge, bool highAtEdge);
// The neighbour code 0-7, PATH_NO_NEIGHBOUR for the own parcel; false for a direction above 7.
bool PATH_EdgeNeighbourCode(uint16_t direction, int16_t low, int16_t high, uint16_t* code);
void PATH_EdgeAdjustPosition(int16_t low, int16_t high, uint16_t direction, uint16_t code, bool crossing,
                             int16_t* newLow, int16_t* newHigh);
