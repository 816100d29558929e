/*
 * Fills the parts of a crossing item from one guide link's entry in its map extension record.
 * NodeLookup finds the entry through the route ring, stores its offset and raises a flag for each
 * kind of section it has. Most section makers then decode that entry again through EntryOf, pass
 * it to an item class and copy the answer into the item's bytes. The makers keep no state of their
 * own: they share the route ring in GUD_WorkMemory and the installed lane maker, so both must be
 * set up before the calls.
 */
#include "guidance/gud_item_makers.h"

#include <cstring>

#include "guidance/gud_item_figure.h"
#include "guidance/gud_item_maker.h"
#include "guidance/gud_item_names.h"
#include "guidance/gud_item_pictures.h"
#include "guidance/gud_item_point.h"
#include "guidance/gud_point_create.h"
#include "guidance/gud_work_memory.h"

namespace {

constexpr uint16_t kHighwayBit = 0x100;
constexpr uint16_t kGuideKindFacility = 16;
constexpr uint32_t kNameSlotBytes = 80;  // a 72-byte name and its 8-byte trailer
// The two flag words follow both slots, at bytes 160 and 162, so a name buffer needs at least 164
// bytes.
constexpr uint32_t kNameFlagsAt = 2 * kNameSlotBytes;
constexpr uint32_t kLaneRecordBytes = 20;

// Record 0 serves as the base pointer of the whole ring. The item classes index it with guideIndex
// & 0x1FF, so 512 records must lie one after another from here.
const GUD_LinkRecord* RouteLinks() { return GUD_WorkMemory::RouteRingRecord(0); }

// The guide link's decoded entry of the record the builder read.
GUD_GP_LinkExtEntry EntryOf(const GUD_GP_SectionInput& in) {
  GUD_GP_LinkExtEntry entry;
  GUD_GP_ItemMaker().DecodeEntry(in.parcel, in.record.words[0], &entry);
  return entry;
}

// Without an entry the index falls back to ring slot 0. LaneMaker and NameMaker refuse a null
// entry before it matters.
uint32_t GuideIndex(const GUD_GP_SectionInput& in) { return in.entry != nullptr ? in.entry->ringIndex : 0; }

// Copies the full 72 bytes, not just up to the terminator, so the caller must have cleared
// whatever lies behind a short name.
void PutName(uint8_t* slot, const char16_t name[GUD_NAME_CHARS], const GUD_NameTrailer& trailer) {
  std::memcpy(slot, name, GUD_NAME_CHARS * sizeof(char16_t));
  std::memcpy(slot + GUD_NAME_CHARS * sizeof(char16_t), &trailer, sizeof trailer);
}

void PutU16(uint8_t* at, uint16_t v) { std::memcpy(at, &v, sizeof v); }

void PutLink(uint8_t* at, const GUD_LinkRecord& link) {
  std::memcpy(at, &link.item.head.parcel.latWord, 4);
  std::memcpy(at + 4, &link.item.head.parcel.lonWord, 4);
  std::memcpy(at + 8, &link.item.head.linkId, 4);
}

}  // namespace

// The return value is 0 on every path. The caller learns the outcome from out, which is cleared
// first and stays zero when the link, its entry or the record does not fit.
uint32_t GUD_GP_ItemMakers::NodeLookup(const KWI_BlockView& parcel, const GUD_GuideInfoEntry& entry,
                                       GUD_GP_CrossingRecord* out) {
  *out = {};
  const GUD_LinkRecord* link = GUD_WorkMemory::RouteRingRecord(entry.ringIndex);
  if (link == nullptr || GUD_ExtEntryOffset(*link) == GUD_NO_SECTION) return 0;
  GUD_GP_ItemMaker maker;
  // A nonzero answer stops here, before the link's offset is used to read from this record.
  if (maker.MatchRecord(parcel, entry.parcel.latWord, entry.parcel.lonWord) != 0) return 0;
  GUD_GP_LinkExtEntry e;
  maker.DecodeEntry(parcel, GUD_ExtEntryOffset(*link), &e);
  out->words[0] = GUD_ExtEntryOffset(*link);
  const bool lanes = GUD_SectionPresent(e.laneOffset, e.laneCount);
  const bool facilities = GUD_SectionPresent(e.facilityOffset, e.facilityCount);
  if (lanes) out->flags |= GUD_NODE_LANES | GUD_NODE_EXTRA_LANES;
  // A facility section alone raises both the sign and the name flag, because SignMaker's
  // lane-board mode and NameMaker each read facility names from it. A sign list also needs bit
  // 0x2000, the same test MakeSignItem makes.
  if (((e.flags & 0x2000) != 0 && e.signListOffset != GUD_NO_SECTION) || facilities) out->flags |= GUD_NODE_SIGNS;
  if (GUD_SectionPresent(e.roadNameOffset, e.roadNameCount) || facilities) out->flags |= GUD_NODE_NAME;
  if (GUD_SectionPresent(e.illustOffset, e.illustCount)) out->flags |= GUD_NODE_DIRECTION_SIGNS;
  return 0;
}

bool GUD_GP_ItemMakers::LaneMaker(const GUD_GP_SectionInput& in, GUD_CrossingSection* lanes) {
  GUD_PC_LaneMaker* maker = GUD_PC_GetLaneMaker();
  if (maker == nullptr || in.link == nullptr || in.entry == nullptr) return false;
  uint8_t record[kLaneRecordBytes] = {};
  // The record is built locally and copied only on the answer 1, so a failure leaves the lane
  // section as it was.
  if (maker->MakeLaneInfo(record, *in.link, in.parcel, EntryOf(in), 2, in.entry->sequence) != 1) return false;
  std::memcpy(&lanes->part[0], record, sizeof record);
  return true;
}

bool GUD_GP_ItemMakers::SignMaker(const GUD_GP_SectionInput& in, GUD_SignMode mode, GUD_CrossingItem* item) {
  if (in.link == nullptr || RouteLinks() == nullptr) return false;
  const GUD_GP_LinkExtEntry entry = EntryOf(in);
  if (mode == GUD_SIGN_LANE_BOARD) {
    char16_t name[GUD_NAME_CHARS] = {};
    GUD_FacilityResult facility = {};
    if (GUD_GP_HwyFacilityItem().MakeFacilityName(in.parcel, entry, RouteLinks(), GuideIndex(in), GUD_FACILITY_EXIT,
                                                  name, &facility) != 1)
      return false;
    static_assert(sizeof name <= sizeof item->lanes.part[1]);
    // The copy comes before the empty test: with an empty name the bytes of part[1] are still
    // overwritten, though the answer is false.
    std::memcpy(&item->lanes.part[1], name, sizeof name);
    return name[0] != 0;
  }
  GUD_SignRecord signs = {};
  // MakeSignItem returns an error code, and 0 also when the link has no sign list. The panel count
  // is what tells a real signboard from an empty one.
  if (GUD_GP_SignItem().MakeSignItem(in.parcel, entry, RouteLinks(), GuideIndex(in), in.link->item.head.direction,
                                     &signs) != 0 ||
      signs.panelCount == 0)
    return false;
  static_assert(sizeof signs == sizeof item->signs.part[0]);
  std::memcpy(&item->signs.part[0], &signs, sizeof signs);
  return true;
}

bool GUD_GP_ItemMakers::NameMaker(const GUD_GP_SectionInput& in, uint8_t name[GUD_CROSSING_NAME_BYTES]) {
  if (in.link == nullptr || in.entry == nullptr) return false;
  std::memset(name, 0, GUD_CROSSING_NAME_BYTES);
  const GUD_GP_LinkExtEntry entry = EntryOf(in);
  bool any = false;
  uint16_t flags[2] = {0, 0};
  char16_t text[GUD_NAME_CHARS] = {};
  GUD_NameTrailer trailer = {};
  // The road name goes into slot 0 first and stays there only if no exit-side facility name
  // replaces it below.
  if (GUD_GP_RoadNameItem().MakeRoadName(in.parcel, entry, in.link->item.head.direction, text, &trailer) == 1) {
    PutName(name, text, trailer);
    flags[0] = text[0] != 0 ? 1 : 0;
    any = true;
  }
  const bool facilities = GUD_SectionPresent(entry.facilityOffset, entry.facilityCount);
  // Either the link attribute or the low byte of the guide point kind is enough to make the
  // exit-side lookup worthwhile.
  const bool highway = (in.link->item.linkAttr & kHighwayBit) != 0 ||
                       (in.entry->guidePointKind & 0xFF) == kGuideKindFacility;
  GUD_GP_HwyFacilityItem facilityItem;
  if (facilities && highway && RouteLinks() != nullptr) {
    GUD_FacilityResult facility = {};
    // MakeFacilityName resets just the first character, and PutName copies all 72 bytes, so the
    // road name's tail would otherwise end up behind a shorter facility name.
    std::memset(text, 0, sizeof text);
    if (facilityItem.MakeFacilityName(in.parcel, entry, RouteLinks(), GuideIndex(in), GUD_FACILITY_EXIT, text,
                                      &facility) == 1) {
      PutName(name, text, facility.trailer);
      // The flag is set anew with the name: an empty facility name turns off the flag the road
      // name had set.
      flags[0] = text[0] != 0 ? 1 : 0;
      any = true;
    }
  }
  if (facilities && RouteLinks() != nullptr) {
    GUD_FacilityResult facility = {};
    std::memset(text, 0, sizeof text);
    if (facilityItem.MakeFacilityName(in.parcel, entry, RouteLinks(), GuideIndex(in), GUD_FACILITY_ENTRANCE, text,
                                      &facility) == 1) {
      PutName(name + kNameSlotBytes, text, facility.trailer);
      // The entrance slot takes its display flag from the trailer's last word, not from the text
      // as slot 0 does.
      flags[1] = facility.trailer.w[3] != 0 ? 1 : 0;
      any = true;
    }
  }
  PutU16(name + kNameFlagsAt, flags[0]);
  PutU16(name + kNameFlagsAt + 2, flags[1]);
  return any;
}

bool GUD_GP_ItemMakers::ExtraLaneMaker(const GUD_GP_SectionInput& in, uint16_t pair[2]) {
  GUD_PC_LaneMaker* maker = GUD_PC_GetLaneMaker();
  if (maker == nullptr || RouteLinks() == nullptr) return false;
  uint16_t arrowWord = 0, laneMask = 0;
  if (maker->CheckTurnLanes(in.parcel, EntryOf(in), RouteLinks(), GuideIndex(in), &arrowWord, &laneMask) != 1)
    return false;
  pair[0] = arrowWord;
  pair[1] = laneMask;
  return true;
}

// Works in two stages: FindIllust picks the references that fit the route, SetIllust lays them out
// as bytes. SetIllust can fail after writing some fields, so the local buffer keeps a half-filled
// part out of the item.
bool GUD_GP_ItemMakers::DirSignMaker(const GUD_GP_SectionInput& in, GUD_SignSection* signs) {
  if (RouteLinks() == nullptr) return false;
  GUD_GP_IllustItem illust;
  GUD_IllustResult result;
  if (illust.FindIllust(in.parcel, EntryOf(in), RouteLinks(), GuideIndex(in), &result) != 1) return false;
  uint8_t part[GUD_ILLUST_PART_SIZE] = {};
  if (illust.SetIllust(part, result) != 1) return false;
  static_assert(sizeof part <= sizeof *signs);
  std::memcpy(signs, part, sizeof part);
  return true;
}

bool GUD_GP_ItemMakers::ForkListMaker(const GUD_GP_SectionInput&, uint8_t list[GUD_CROSSING_FORK_BYTES]) {
  std::memset(list, 0, GUD_CROSSING_FORK_BYTES);
  return false;
}

// The guide link takes bytes 0 to 11 and the next link bytes 12 to 23. A missing link leaves its
// twelve bytes zero.
uint32_t GUD_GP_ItemMakers::LinkRefMaker(const GUD_GP_SectionInput& in, uint8_t part[GUD_CROSSING_LINK_REF_BYTES]) {
  std::memset(part, 0, GUD_CROSSING_LINK_REF_BYTES);
  if (in.link != nullptr) PutLink(part, *in.link);
  if (in.next != nullptr) PutLink(part + 12, *in.next);
  return 0;
}

void GUD_GP_ItemMakers::ItemHelper(const GUD_GuideInfoEntry& entry, GUD_CrossingItem* item) {
  // The point item writes the approach heading back into the search's entry.
  GUD_GuideInfoEntry* own = GUD_WorkMemory::GuideInfoEntry(entry.sequence);
  // Compared by address: with a copy of the entry the heading would be written to another object
  // than the caller's, so the point is left unset.
  if (own != &entry) return;
  GUD_GP_PointItem point;
  point.SetSource(own);
  GUD_GP_PointRecord record;
  if (point.MakePoint(&record) == 1) std::memcpy(item->point, &record, sizeof record);
}

void GUD_GP_ItemMakers::RoundaboutMaker(GUD_ArrowItem* item, uint16_t sequence, const GUD_CoordBox& box) {
  if (GUD_GP_BranchFigureItem().MakeFigure(item, sequence, box) == 1) return;
  // Count, angles and flags are cleared together, so no branch of an earlier figure stays behind.
  item->branchCount = 0;
  std::memset(item->branchAngles, 0, sizeof item->branchAngles);
  std::memset(item->branchFlags, 0, sizeof item->branchFlags);
}

void GUD_InstallItemMakers() {
  // Static, because the installed services pointer must stay valid after this function returns.
  // The lane maker and the pass recorder are installed even when other item services are already
  // in place.
  static GUD_GP_ItemMakers makers;
  if (GUD_GetItemServices() == nullptr) GUD_SetItemServices(&makers);
  GUD_PC_InstallLaneMaker();
  GUD_PC_InstallPassRecorder();
}
