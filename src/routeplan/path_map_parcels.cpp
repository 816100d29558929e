/*
 * Answers the parcel-road search's requests for a network parcel, by parcel code or by coordinate,
 * and lists the parcels a request starts from. A lookup by code first tries the blocks already
 * held in the slot table and loads one only when none matches; a lookup by coordinate goes
 * straight to the loader. Both end in one step that turns the block into a 20-byte record, whose
 * data handle is an offset into the parcel arena.
 */
#include "routeplan/path_map_parcels.h"

#include <cstring>
#include <iterator>

#include "mapdata/kwi_accessors.h"
#include "mapdata/kwi_dataservice.h"
#include "platform/memory_block.h"
#include "routeplan/path_end_links.h"
#include "routeplan/path_parcel_slots.h"
#include "routeplan/path_search_records.h"

namespace {
// Room in front of the parcel memory: handle 0 means "no data", so no block may start at it.
constexpr uint32_t kArenaFront = 64;

struct BlockIdentity {
  uint32_t code = 0, level = 0;
  uint16_t levelWord = 0;
};

// The identity a parcel block names itself by, as the parcel-road search's table reads it.
bool IdentityOf(const KWI_BlockView& block, BlockIdentity* out) {
  return block.Dword(1, &out->code) && block.Dword(3, &out->level) && block.Word(6, &out->levelWord);
}

// The parcel record: found flag, reserved, identity, data handle, 0 (no excluded-link table).
int Deliver(const KWI_BlockView& block, uint8_t record[20]) {
  // Cleared first, so that every refusal below leaves found flag 0 and handle 0 instead of the
  // caller's old bytes.
  std::memset(record, 0, 20);
  BlockIdentity id;
  const PATH_ParcelArena arena = PATH_MapParcelArena();
  if (block.Empty() || !IdentityOf(block, &id) || arena.base == nullptr || block.Base() < arena.base + kArenaFront ||
      static_cast<uint64_t>(block.Base() - arena.base) + block.Size() > arena.size)
    return 0;
  const uint16_t found = 1;
  const uint32_t handle = arena.HandleOf(block.Base());
  std::memcpy(record, &found, 2);
  std::memcpy(record + 4, &id.code, 4);
  std::memcpy(record + 8, &id.level, 4);
  std::memcpy(record + 12, &handle, 4);
  return 1;
}

// A parcel already parked in the slot table by its identity: no second slot for the same block.
KWI_BlockView Parked(uint32_t code, uint32_t level, uint16_t levelWord) {
  for (KWI_ParcelAccessor* a : PATH_ParcelSlots) {
    if (a == nullptr || a->GetDataPtr() == nullptr) continue;
    KWI_BlockView block(a->GetDataPtr(), a->GetDataSize());
    BlockIdentity id;
    // All three words must match: blocks with the same code and level can still be different
    // sub-parcels, told apart by the level word.
    if (IdentityOf(block, &id) && id.code == code && id.level == level && id.levelWord == levelWord) return block;
  }
  return KWI_BlockView();
}
}  // namespace

PATH_ParcelArena PATH_MapParcelArena() {
  PATH_ParcelArena arena;
  AL_WorkMemHandle area(KWI_PARCEL_AREA_ID);
  const uint8_t* base = static_cast<const uint8_t*>(area.GetAddr());
  if (base == nullptr) return arena;
  // With the base 64 bytes early, the first byte of the parcel memory has handle 64. The size
  // grows by the same 64, so the arena still ends where the memory ends.
  arena.base = base - kArenaFront;
  arena.size = static_cast<uint64_t>(area.GetSize()) + kArenaFront;
  return arena;
}

int PATH_MapParcelFinder::FindNetParcel(uint32_t codeWord, uint32_t levelWord, uint16_t pointLevel,
                                        uint8_t record[20]) {
  KWI_BlockView block = Parked(codeWord, levelWord, pointLevel);
  if (block.Empty()) {
    PATH_SingleLink loaded;
    if (PATH_LoadLinkByRef(codeWord, levelWord, pointLevel, &loaded) == 0) {
      std::memset(record, 0, 20);
      return 0;
    }
    block = loaded.record;
  }
  return Deliver(block, record);
}

int PATH_MapParcelFinder::FindNetParcelAt(int32_t x, int32_t y, uint32_t level, uint8_t record[20]) {
  PATH_SingleLink loaded;
  // The range test comes before the cast, so a huge unsigned level cannot reach the loader as a
  // negative one.
  if (level > 7 || PATH_LoadParcelAt(x, y, static_cast<int32_t>(level), &loaded) == 0) {
    std::memset(record, 0, 20);
    return 0;
  }
  return Deliver(loaded.record, record);
}

bool PATH_MapParcelFinder::GetArena(PATH_ParcelArena* arena) const {
  *arena = PATH_MapParcelArena();
  return arena->base != nullptr;
}

void PATH_ListCandidateParcels(PATH_NetParcelFinder* finder, PATH_ParcelRequest* request) {
  request->parcelCount = 0;
  if (finder == nullptr) return;
  const int capacity = static_cast<int>(std::size(request->parcels));
  auto take = [&](const PATH_LinkCandidate* list, int16_t count) {
    for (int16_t i = 0; list != nullptr && i < count && request->parcelCount < capacity; ++i) {
      const PATH_LinkCandidate& c = list[i];
      uint8_t record[20];
      if (!finder->FindNetParcel(c.parcelCode[0], c.parcelCode[1], c.netAttribute, record)) continue;
      PATH_ParcelRequestParcel p;
      // Takes code and level in one copy, as they lie side by side at offsets 4 and 8 of the
      // record.
      std::memcpy(p.identity, record + 4, 8);
      std::memcpy(&p.data, record + 12, 4);
      p.value = 0;
      bool listed = false;
      // One block has one handle, so a start and a goal candidate in the same parcel give a single
      // entry.
      for (int16_t k = 0; k < request->parcelCount; ++k) listed = listed || request->parcels[k].data == p.data;
      if (!listed) request->parcels[request->parcelCount++] = p;
    }
  };
  // Start candidates go first: if they fill the array, the goal parcels are left out.
  take(request->startList, request->startCount);
  take(request->goalList, request->goalCount);
}

PATH_MapParcelFinder* PATH_MapParcels() {
  static PATH_MapParcelFinder finder;  // no state of its own: the slot table holds the records
  return &finder;
}
