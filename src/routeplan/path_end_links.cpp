/*
 * Loads map parcels around a coordinate, or by a parcel reference, and hands out views of their
 * records. The accessors behind the views sit in the shared PATH_ParcelSlots, so a view may be
 * used only while its slot keeps that accessor; PATH_CtrlBase::AfterRun releases them after a
 * search. PATH_CollectEndLinks fills slots by area index and replaces what was there, whereas the
 * single loaders take the first empty slot. PATH_FillEndLinkIds completes a table that
 * PATH_CollectEndLinks has filled.
 */
#include "routeplan/path_end_links.h"

#include <new>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_records.h"
#include "routeplan/path_parcel_slots.h"
#include "routeplan/rt_near_link.h"

namespace {
constexpr int32_t kPriority = 254;
// Local coordinates run from 0 to 4095 on each axis. Both limits are exclusive, so 0..14 is the
// low edge and 4081..4095 the high edge, 15 values each.
constexpr int16_t kEdgeLow = 15;
constexpr int16_t kEdgeHigh = 4080;
constexpr int16_t kLast = 4095;
constexpr int16_t kMiddle = 2049;

// Neighbour offsets by code, as rows (north positive) and columns (east positive).
constexpr int32_t kRowStep[8] = {1, 1, 0, -1, -1, -1, 0, 1};
// Read with the row steps, the codes go clockwise from north: code 3 is row -1 and column +1, the
// south-east neighbour.
constexpr int32_t kColumnStep[8] = {0, 1, 1, 1, 0, -1, -1, -1};

bool IsHigh(int16_t v) { return v > kEdgeHigh; }
bool IsLow(int16_t v) { return v < kEdgeLow; }

KWI_BlockView Held(KWI_ParcelAccessor& accessor) { return KWI_BlockView(accessor.GetDataPtr(), accessor.GetDataSize()); }

// The first empty slot with a new accessor in it, or null when all are taken or none can be made.
KWI_ParcelAccessor* TakeSlot() {
  for (KWI_ParcelAccessor*& slot : PATH_ParcelSlots) {
    if (slot != nullptr) continue;
    // The slot owns the accessor. If the allocation fails the slot simply stays empty and the
    // caller gets null.
    slot = new (std::nothrow) KWI_ParcelAccessor(kPriority);
    return slot;
  }
  return nullptr;
}

bool Deliver(KWI_ParcelAccessor& accessor, PATH_SingleLink* result) {
  KWI_BlockView record = Held(accessor);
  uint16_t attribute;
  if (record.Empty() || !KWI_GetIdAndAttr(record, result->id, &attribute)) return false;
  result->count = 1;
  result->record = record;
  return true;
}
}  // namespace

uint8_t PATH_CollectEndLinks(int32_t lon, int32_t lat, int32_t level, PATH_EndLinkTable* table) {
  *table = PATH_EndLinkTable();
  RT_EndLinkArea areas[RT_MAX_AREAS];
  if (!rtNearLink_CollectAreasShort(lon, lat, level, areas)) return 0;
  uint32_t ids[PATH_END_LINK_ENTRIES][2] = {};
  uint16_t kinds[PATH_END_LINK_ENTRIES] = {};
  for (uint32_t i = 0; i < RT_MAX_AREAS && i < PATH_END_LINK_ENTRIES; ++i) {
    const RT_EndLinkArea& a = areas[i];
    // Both parcel words at zero mark an unused area; slot i then keeps whatever it held.
    if (a.parcel.latWord == 0 && a.parcel.lonWord == 0) continue;
    // Views taken earlier from this slot's accessor end here, so results of a previous load must
    // no longer be in use.
    delete PATH_ParcelSlots[i];
    KWI_ParcelAccessor* accessor = new (std::nothrow) KWI_ParcelAccessor(kPriority);
    PATH_ParcelSlots[i] = accessor;
    uint16_t attribute = 0;
    // Entries are packed while slots are not: if area 1 fails, area 2 fills entry 1 but its
    // accessor stays in slot 2.
    int16_t n = table->count;
    if (accessor != nullptr &&
        accessor->ReadEx(level, a.parcel.latWord, a.parcel.lonWord, KWI_XOf(a.probe), KWI_YOf(a.probe)) &&
        !Held(*accessor).Empty() && KWI_GetIdAndAttr(Held(*accessor), ids[n], &attribute)) {
      table->entries[n].parcel = a.parcel;
      table->entries[n].record = Held(*accessor);
      // Keeps the top two bits of the attribute, so 0x8000 gives 2, the one kind the duplicate
      // check below removes.
      kinds[n] = static_cast<uint16_t>(attribute >> 14);
      ++table->count;
    } else {
      delete accessor;
      PATH_ParcelSlots[i] = nullptr;
    }
  }
  // The same record reached twice: a merged block's later copy goes.
  for (int16_t k = 0; k < table->count; ++k) {
    for (int16_t j = static_cast<int16_t>(k + 1); j < table->count;) {
      if (ids[j][0] != ids[k][0] || ids[j][1] != ids[k][1] || kinds[j] != 2) {
        ++j;
        continue;
      }
      // The rest moves down one place, with ids and kinds in step with the entries. j does not
      // advance after a removal, because the entry now at j has not been compared yet.
      for (int16_t m = j; m + 1 < table->count; ++m) {
        table->entries[m] = table->entries[m + 1];
        ids[m][0] = ids[m + 1][0], ids[m][1] = ids[m + 1][1];
        kinds[m] = kinds[m + 1];
      }
      --table->count;
      // Clears the vacated last entry so that no stale view remains behind the count.
      table->entries[table->count] = PATH_EndLinkEntry();
    }
  }
  return table->count > 0 ? 1 : 0;
}

void PATH_FillEndLinkIds(PATH_EndLinkTable* table) {
  int16_t n = table->count < 0 ? 0 : table->count;
  for (int16_t i = 0; i < n && i < static_cast<int16_t>(PATH_END_LINK_ENTRIES); ++i) {
    PATH_EndLinkEntry& e = table->entries[i];
    // Reset first, so an entry whose record lacks sub-record 0 or the id table ends up empty and
    // does not keep ids from an earlier call.
    e.dataIds = KWI_BlockView();
    KWI_BlockView section, ids;
    if (KWI_GetSubRecord(0, e.record, &section) && rtDataIdTable(e.record, &ids)) e.dataIds = ids;
  }
}

void PATH_EdgeFlags(int16_t low, int16_t high, bool* lowAtEdge, bool* highAtEdge) {
  *lowAtEdge = IsLow(low) || IsHigh(low);
  *highAtEdge = IsLow(high) || IsHigh(high);
}

bool PATH_EdgeDirectionNeeded(uint16_t direction, bool lowAtEdge, bool highAtEdge) {
  // North and south look at the high axis, every other direction at the low one. A diagonal with
  // only the high axis at an edge therefore does not count as crossing.
  return direction == 0 || direction == 4 ? highAtEdge : lowAtEdge;
}

// Picks the neighbour that the direction leads into, or none when the position is not at that
// side. A diagonal falls back to a straight neighbour when one axis alone is at its edge:
// direction 1 at (4090, 2000) gives code 2, at (4090, 4090) code 1. False is returned only for a
// direction above 7.
bool PATH_EdgeNeighbourCode(uint16_t d, int16_t low, int16_t high, uint16_t* code) {
  const uint16_t none = PATH_NO_NEIGHBOUR;
  switch (d) {
    case 0: *code = IsHigh(high) ? 0 : none; return true;
    case 1: *code = IsHigh(low) ? (IsHigh(high) ? 1 : 2) : (IsHigh(high) ? 0 : none); return true;
    case 2: *code = IsHigh(low) ? 2 : none; return true;
    case 3: *code = IsHigh(low) ? (IsLow(high) ? 3 : 2) : (IsLow(high) ? 4 : none); return true;
    case 4: *code = IsLow(high) ? 4 : none; return true;
    case 5: *code = IsLow(low) ? (IsLow(high) ? 5 : 6) : (IsLow(high) ? 4 : none); return true;
    case 6: *code = IsLow(low) ? 6 : none; return true;
    case 7: *code = IsLow(low) ? (IsHigh(high) ? 7 : 6) : (IsHigh(high) ? 0 : none); return true;
    default: return false;
  }
}

void PATH_EdgeAdjustPosition(int16_t low, int16_t high, uint16_t d, uint16_t code, bool crossing, int16_t* newLow,
                             int16_t* newHigh) {
  *newLow = low;
  *newHigh = high;
  // Without a crossing the low coordinate is kept and the high one moves to the middle, whatever
  // the direction.
  if (!crossing) {
    *newHigh = kMiddle;
    return;
  }
  // Entering a neighbour moves the position to the side that faces the old parcel: direction 2
  // from (4090, 2000) continues at (0, 2000). A diagonal into a straight neighbour lands in a
  // corner, such as (0, 4095) for direction 1 and code 2.
  auto set = [&](int16_t l, int16_t h) { *newLow = l, *newHigh = h; };
  switch (code) {
    case 0: d == 0 ? set(low, 0) : d == 1 ? set(kLast, 0) : set(0, 0); break;
    case 1: set(0, 0); break;
    case 2: d == 2 ? set(0, high) : d == 1 ? set(0, kLast) : set(0, 0); break;
    case 3: set(0, kLast); break;
    case 4: d == 4 ? set(low, kLast) : d == 3 ? set(kLast, kLast) : set(0, kLast); break;
    case 5: set(kLast, kLast); break;
    case 6: d == 6 ? set(kLast, high) : d == 5 ? set(kLast, 0) : set(kLast, kLast); break;
    case 7: set(kLast, 0); break;
    default: break;  // the own parcel: the position stays
  }
}

uint32_t PATH_LoadLinkAtPosition(int32_t lon, int32_t lat, int32_t level, uint16_t direction, PATH_SingleLink* result) {
  *result = PATH_SingleLink();
  KWI_ParcelCode parcel;
  int16_t xy[2];
  if (!KWI_ToLocalXY(lon, lat, level, &parcel, xy)) return 0;
  bool lowEdge, highEdge;
  PATH_EdgeFlags(xy[0], xy[1], &lowEdge, &highEdge);
  bool crossing = PATH_EdgeDirectionNeeded(direction, lowEdge, highEdge);
  uint16_t code = 0;
  if (crossing) {
    if (!PATH_EdgeNeighbourCode(direction, xy[0], xy[1], &code)) return 0;
    // An edge on the wrong side gives no neighbour: direction 0 with high 5 is at the south edge.
    // The own parcel is then read at the unchanged position, not at the middle.
    if (code != PATH_NO_NEIGHBOUR) {
      KWI_ParcelCode neighbour;
      if (!KWI_NeighbourParcel(kRowStep[code], kColumnStep[code], level, parcel.latWord, parcel.lonWord, &neighbour))
        return 0;
      parcel = neighbour;
    }
  }
  int16_t low, high;
  PATH_EdgeAdjustPosition(xy[0], xy[1], direction, code, crossing, &low, &high);
  KWI_ParcelAccessor* accessor = TakeSlot();
  // A failed read keeps its accessor in the slot until the table is released.
  if (accessor == nullptr || !accessor->ReadEx(level, parcel.latWord, parcel.lonWord, low, high)) return 0;
  return Deliver(*accessor, result) ? 1 : 0;
}

uint32_t PATH_LoadParcelAt(int32_t lon, int32_t lat, int32_t level, PATH_SingleLink* result) {
  *result = PATH_SingleLink();
  KWI_ParcelCode parcel;
  int16_t xy[2];
  if (!KWI_ToLocalXY(lon, lat, level, &parcel, xy)) return 0;
  KWI_ParcelAccessor* accessor = TakeSlot();
  if (accessor == nullptr) return 0;
  if (!accessor->ReadEx(level, parcel.latWord, parcel.lonWord, xy[0], xy[1]) || !Deliver(*accessor, result)) {
    // The slot is emptied before the accessor is deleted, so a later release cannot delete it
    // twice and the slot can be taken again.
    for (KWI_ParcelAccessor*& slot : PATH_ParcelSlots)
      if (slot == accessor) slot = nullptr;
    delete accessor;
    *result = PATH_SingleLink();
    return 0;
  }
  return 1;
}

uint32_t PATH_LoadLinkByRef(uint32_t parcelLow, uint32_t parcelHigh, uint16_t reference, PATH_SingleLink* result) {
  *result = PATH_SingleLink();
  int32_t first = 0, second = 0;
  // Only a reference with top bits 01 carries two 4-bit numbers: 0x4035 gives 5 and 3, while
  // 0x8035 leaves both at 0.
  if ((reference & 0xC000) == 0x4000) {
    first = reference & 15;
    second = (reference >> 4) & 15;
  }
  KWI_ParcelAccessor* accessor = TakeSlot();
  if (accessor == nullptr || !accessor->Read(0, parcelLow, parcelHigh, first, second)) return 0;
  if (Held(*accessor).Empty()) return 0;
  result->count = 1;
  // The id comes from the arguments, not from the record as in the other loaders, so no id lookup
  // can fail here.
  result->id[0] = parcelLow;
  result->id[1] = parcelHigh;
  result->record = Held(*accessor);
  return 1;
}
