/*
 * Turns the guide points of the guide-info area into two records in shared work memory: a crossing
 * item (place, lanes, signs, name, toll) and an arrow item (branches at the node, side roads
 * before it, or a walk round a roundabout). Both read the route-link ring, where an entry's
 * ringIndex is the link arriving at its node and the next record the link leaving it.
 * Map-dependent parts come from the registered item services. A roundabout's arrow item (kind 17)
 * must be built before the following kind 18 item, which takes over its picture through the save
 * area.
 */
#include "guidance/gud_item_data.h"

#include <cstring>

#include "guidance/gud_judge.h"
#include "guidance/gud_link.h"
#include "guidance/gud_next_link.h"
#include "guidance/gud_work_memory.h"
#include "mapdata/kwi_parcel.h"
#include "platform/log.h"
#include "routeplan/rt_next_links.h"

namespace {

constexpr uint16_t kForkLeft = 0x1, kForkMiddle = 0x2, kForkRight = 0x4;

// Codes outside the cases, 0 included, add no bits, so an unknown code leaves the fork mask as it
// was.
uint16_t ForkBits(uint8_t code) {
  switch (code) {
    case 1: case 6: case 23: case 25: return kForkMiddle;
    case 2: case 8: case 9: case 12: case 22: return kForkLeft | kForkMiddle;
    case 3: return kForkLeft;
    case 4: case 10: case 11: case 14: case 18: return kForkLeft | kForkRight;
    case 5: case 7: case 15: case 26: return kForkRight;
    case 13: case 16: case 17: case 19: case 20: case 21: case 24: case 27: case 28: return kForkMiddle | kForkRight;
    default: return 0;
  }
}

}  // namespace

// The bits of all codes are joined: codes 3 and 1 give left 1 and middle 2, so the mask is 3. An
// empty list gives 0.
uint16_t GUD_CrossingTables::ForkMask(const uint8_t list[GUD_FORK_LIST_BYTES]) {
  const uint16_t count = static_cast<uint16_t>(list[0] | list[1] << 8);
  // The list is map data: a count beyond its bytes reads no further than they go.
  const uint32_t n = count < GUD_FORK_LIST_CODES ? count : GUD_FORK_LIST_CODES;
  uint16_t mask = 0;
  // Codes begin at byte 3 and use their low six bits; byte 2 is not read.
  for (uint32_t i = 0; i < n; ++i) mask |= ForkBits(list[3 + i] & 0x3F);
  return mask;
}

// Code 512 is narrowed only when the left bit is set: mask 3 gives 514, 5 gives 513 and 7 gives
// 768. Codes 513 and 514 fall back to 512 when the mask holds the direction they exclude. A code
// narrowed from 512 stays the same when the same mask is applied again.
uint16_t GUD_CrossingTables::RefineFork(uint16_t forkCode, uint16_t m) {
  switch (forkCode) {
    case 512:
      if ((m & 1) == 0) return forkCode;
      if (m == 7) return 768;
      if (m == 3) return 514;
      if (m == 5) return 513;
      return forkCode;
    case 513: return (m & kForkMiddle) ? 512 : forkCode;
    case 514: return (m & kForkRight) ? 512 : forkCode;
    default: return forkCode;
  }
}

// The count is in bits 8 to 11 of the first word. With a count of zero, out->mask is not written,
// so the caller has to initialise it.
int32_t GUD_CrossingTables::DecodeLaneMask(const uint16_t descriptor[2], GUD_LaneMask* out) {
  const uint16_t count = (descriptor[0] >> 8) & 0xF;
  if (count == 0) {
    out->count = 0xFFFF;
    return -1;
  }
  out->count = count;
  uint16_t mask = 0;
  // The upper byte of the second word is mirrored, so its top bit becomes bit 0: 0xA000 has bits
  // 15 and 13 set and gives mask 0x5.
  for (uint32_t i = 0; i < 8; ++i)
    if (descriptor[1] & (0x8000u >> i)) mask |= static_cast<uint16_t>(1u << i);
  out->mask = mask;
  return 0;
}

bool GUD_CrossingTables::IsSpecialKind(uint16_t kindWord) {
  return (kindWord & 0xFF) >= 14 || (kindWord & 0xE000) == 0x8000;
}

// The sequence fills the upper half and the kind picks the lower bits: sequence 3 with kind 17
// gives 0x30000 + 0x1 + 0x1000 = 0x31001.
uint32_t GUD_CrossingTables::MakeItemId(uint16_t sequence, uint16_t kindWord) {
  const uint16_t kind = kindWord & 0xFF;
  uint32_t id = static_cast<uint32_t>(sequence) << 16;
  id |= kind < 6 ? 0x11u : kind <= 9 ? 0x101u : 0x1u;
  if (IsSpecialKind(kindWord)) id |= 0x1000u;
  return id;
}

// Only the low byte decides; flag bits such as 0x100 do not change the type.
uint16_t GUD_ArrowTables::ItemType(uint16_t kindWord) {
  const uint16_t k = kindWord & 0xFF;
  if (k >= 1 && k <= 5) return GUD_ARROW_TYPE_TURN;
  if (k >= 6 && k <= 9) return GUD_ARROW_TYPE_VIA;
  if (k == 10) return GUD_ARROW_TYPE_KIND10;
  if (k == 17) return GUD_ARROW_TYPE_ROUNDABOUT;
  if (k == 18) return GUD_ARROW_TYPE_AFTER_ROUNDABOUT;
  return GUD_ARROW_TYPE_ORDINARY;
}

uint16_t GUD_ArrowTables::SideCode(uint16_t kindWord) {
  const uint16_t k = kindWord & 0xFF;
  if (k == 3 || k == 8) return 1;
  if (k == 4 || k == 9) return 0;
  return 2;
}

// The answer is 0 or 1 for a side, -1 for a turn kind without a side, whose code is written as 0,
// and -2 for one that cannot be used, which writes nothing. Several codes are merged on the way:
// turn kind 5 answers 0 with code 1, turn kind 20 answers 1 with code 17.
GUD_TurnSide GUD_ArrowTables::Side(uint16_t itemType, uint16_t turnKind, uint16_t kindWord) {
  const uint16_t code = turnKind & 0x1F;
  const bool variant = (kindWord & 0x100) != 0;
  // By default a code with a side keeps its code and writes its side.
  auto sided = [code](int32_t answer) { return GUD_TurnSide{answer, true, static_cast<uint16_t>(answer), true, code}; };
  constexpr GUD_TurnSide kNoSide{-2, false, 0, false, 0};
  // For roundabouts the stored side is the opposite of the answer, and only codes 2 and 18 are
  // accepted. Callers that compare branch sides must use the answer, not the item's turningSide.
  if (itemType == GUD_ARROW_TYPE_ROUNDABOUT || itemType == GUD_ARROW_TYPE_AFTER_ROUNDABOUT) {
    if (code == 2) return GUD_TurnSide{0, true, 1, true, code};
    if (code == 18) return GUD_TurnSide{1, true, 0, true, 18};
    return kNoSide;
  }
  GUD_TurnSide r = sided(0);
  switch (code) {
    case 0: case 9: case 10: case 11: case 12: case 13: case 14: case 15: case 16: case 23:
      return GUD_TurnSide{-1, false, 0, true, 0};
    case 1: case 3: case 6: return r;
    case 2: if (variant) r.code = 1; return r;
    case 4: case 5: r.code = 1; return r;
    case 17: case 19: case 22: return sided(1);
    case 18: r = sided(1); if (variant) r.code = 17; return r;
    case 20: case 21: r = sided(1); r.code = 17; return r;
    default: return kNoSide;
  }
}

// The item's itemType must be set before this call, because it selects the table used by Side.
int32_t GUD_ArrowTables::TurnSide(GUD_ArrowItem* item, uint16_t turnKind, uint16_t kindWord) {
  const GUD_TurnSide s = Side(item->itemType, turnKind, kindWord);
  if (s.writesSide) item->turningSide = s.side;
  if (s.writesCode) item->turnCode = s.code;
  return s.answer;
}

// Bits 13 and 14 of the P0 word hold the passage rule: 0 is open both ways, 1 and 2 admit one
// stored direction each, and 3 admits none.
bool GUD_ArrowTables::CanEnter(const RT_LinkItem& branch) {
  switch ((GUD_PointWord(branch, GUD_P0) >> 13) & 3) {
    case 0: return true;
    case 1: return branch.head.direction == 0;
    case 2: return branch.head.direction == 1;
    default: return false;
  }
}

// Angles are 16-bit with 0x10000 as the full circle. For side 0 the key is 0 at 0x4000, 0x4000 at
// angle 0 and 0x7FFF at 0xC000; for the other side it is 0 at 0xC000 and 0x4000 at angle 0.
uint16_t GUD_ArrowTables::SortKey(uint16_t d, uint16_t referenceSide) {
  const int32_t sd = static_cast<int16_t>(d);
  if (referenceSide == 0) {
    if (d >= 0xC000 && d <= 0xFFFE) return static_cast<uint16_t>(0x3FFF - d);
    const int32_t v = static_cast<int32_t>(d) - 0x4000;
    return static_cast<uint16_t>(v < 0 ? -v : v);
  }
  if (sd < 0 || sd > 0x3FFF) {
    const int32_t v = static_cast<int32_t>(d) - 0xC000;
    return static_cast<uint16_t>(v < 0 ? -v : v);
  }
  // Angles from 0 to 0x3FFF lie past the wrap as seen from 0xC000. The plain difference would give
  // angle 0 the key 0xC000 instead of 0x4000.
  return static_cast<uint16_t>(d + 0x4000);
}

// --- Item services ---

namespace {
// Held without ownership: the registered object has to stay alive until it is replaced or set to
// null. The item builders check for null and then leave out the parts it supplies.
GUD_GP_ItemServices* g_itemServices = nullptr;
}  // namespace

void GUD_SetItemServices(GUD_GP_ItemServices* services) { g_itemServices = services; }
GUD_GP_ItemServices* GUD_GetItemServices() { return g_itemServices; }

void GUD_GP_RoundaboutSave::Clear() {
  std::memset(record, 0, sizeof record);
  std::memset(head, 0, sizeof head);
}

// --- Crossing item ---

namespace {
const WCHAR kItemSource[] = u"GUD_GP_GuideItemData";
constexpr uint16_t kNoLink = 0xFFFF;
constexpr uint16_t kTollRoadInfo = 1;    // the road information kind of a toll gate with its fee
constexpr uint32_t kYenPerFeeUnit = 10;  // the route's toll list counts in tens of yen

// The fee of the toll gate at a guide point's node, as the route's toll list has it for the link
// that leaves the node (the gate's facility pair lies on that link). The screens' toll item shows
// the first guide point's fee, in yen.
void FillTollFee(const GUD_LinkRecord& leaving, GUD_CrossingItem* item) {
  // A negative index would turn into a large unsigned one in the cast below. The early returns
  // leave the toll fields as they were.
  if (leaving.routeLinkIndex < 0) return;
  uint16_t kind = 0, value = 0, zero = 0;
  uint8_t tag = 0;
  const uint16_t index = static_cast<uint16_t>(leaving.routeLinkIndex);
  if (GUD_GP_FetchLinkRoadInfo(leaving, index, &kind, &value, &zero, &tag) != 1) return;
  if (kind != kTollRoadInfo || value == 0) return;
  // A list value of 132 becomes 1,320 yen.
  item->tollFee = value * kYenPerFeeUnit;
  item->tollFlag = tag;
}
}  // namespace

GUD_GP_GuideItemData::GUD_GP_GuideItemData() : area_(GUD_WorkMemory::Get(GUD_AREA_CROSSING_ITEMS).address) {}

// Keeps only the pointer, so the entry must outlive Build. Without an entry or a work area the
// slot stays null and Build answers GUD_ERR_ITEM_UNBOUND.
void GUD_GP_GuideItemData::Bind(uint32_t routeId, const GUD_GuideInfoEntry* entry) {
  routeId_ = routeId;
  entry_ = entry;
  slot_ = entry != nullptr && area_ != nullptr ? GUD_WorkMemory::CrossingItem(entry->sequence) : nullptr;
  bound_ = true;
}

const GUD_LinkRecord& GUD_GP_GuideItemData::RingLink(uint32_t after) const {
  return *GUD_WorkMemory::RouteRingRecord(entry_->ringIndex + after);
}

// The slot is reset first, so nothing of an earlier guide point with the same slot remains. The
// result is the status of MakeCrossing alone; the basic fields are filled even when that failed.
uint32_t GUD_GP_GuideItemData::Build() {
  if (slot_ != nullptr) *slot_ = GUD_CrossingItem{};
  if (!bound_ || slot_ == nullptr || entry_ == nullptr) return GUD_ERR_ITEM_UNBOUND;
  const uint32_t s = MakeCrossing();
  if (s != 0) LOG_ReportError(kItemSource, __LINE__, s, -1);
  MakeBasic();
  if (GUD_GP_ItemServices* services = GUD_GetItemServices()) services->ItemHelper(*entry_, slot_);
  // Comes last because it tests the slot's marker, and ItemHelper has been given the slot just
  // before.
  MarkDouble();
  return s;
}

// Reads the parcel, looks up the node, then calls a maker only where the node record's flags
// announce its data. A failed parcel read or node lookup ends it at once, with no makers run and
// the fork code unchanged.
uint32_t GUD_GP_GuideItemData::MakeCrossing() {
  GUD_GP_ItemServices* services = GUD_GetItemServices();
  // Via points and the destination lie on no node of their own.
  if (entry_->linkWord == kNoLink || services == nullptr) return 0;
  GUD_CrossingItem& item = *slot_;
  GUD_ParcelRecordHolder holder;
  GUD_LinkRequest request;
  request.word = GUD_READ_SECOND_KIND;
  request.parcel = entry_->parcel;
  request.position = entry_->position;
  request.linkWord = RingLink(0).item.head.selector;
  GUD_GP_SectionInput in = {};
  if (const uint32_t s = holder.Read(request, &in.parcel); s != 0) return s;
  if (const uint32_t s = services->NodeLookup(in.parcel, *entry_, &in.record); s != 0) return s;
  in.link = &RingLink(0);
  in.next = &RingLink(1);
  in.entry = entry_;
  const uint16_t has = in.record.flags;
  const uint16_t kind = entry_->guidePointKind;
  // Shared by two makers, because the lane board below can fill the same lane parts. The bits are
  // only ever added, so a second call keeps those already set.
  auto laneBits = [&item]() {
    if (item.lanes.part[0].word != 0) item.flagWord |= GUD_CROSSING_LANE_A;
    if (item.lanes.part[1].word != 0) item.flagWord |= GUD_CROSSING_LANE_B;
  };
  if ((has & GUD_NODE_LANES) != 0 && services->LaneMaker(in, &item.lanes)) laneBits();
  if (((kind & 0x100) != 0 || (kind & 0xFF) == 16) && (has & GUD_NODE_SIGNS) != 0 &&
      services->SignMaker(in, GUD_SIGN_LANE_BOARD, &item)) {
    laneBits();
  }
  if ((has & GUD_NODE_SIGNS) != 0 && services->SignMaker(in, GUD_SIGN_SIGNBOARD, &item)) {
    if (item.signs.part[0].word != 0) item.flagWord |= GUD_CROSSING_SIGN_A;
    if (item.signs.part[1].word != 0) item.flagWord |= GUD_CROSSING_SIGN_B;
  }
  if ((has & GUD_NODE_NAME) != 0) {
    if (services->NameMaker(in, item.name)) {
      item.flagWord |= GUD_CROSSING_NAME;
    } else {
      // A maker that fails may have written part of the name; clearing it keeps the name empty
      // whenever its flag is missing.
      std::memset(item.name, 0, sizeof item.name);
    }
  }
  if ((has & GUD_NODE_EXTRA_LANES) != 0 && services->ExtraLaneMaker(in, item.extraLanes)) {
    item.flagWord |= GUD_CROSSING_EXTRA_LANE;
  }
  // Zeroed because decoding a count of zero writes only the count, as 0xFFFF. The decode also runs
  // for nodes without extra lanes.
  GUD_LaneMask mask = {};
  GUD_CrossingTables::DecodeLaneMask(item.extraLanes, &mask);
  item.laneMaskCount = mask.count;
  item.laneMask = mask.mask;
  if ((has & GUD_NODE_DIRECTION_SIGNS) != 0 && services->DirSignMaker(in, &item.directionSigns)) {
    item.flagWord |= GUD_CROSSING_DIRECTION_SIGN;
    if (item.directionSigns.part[1].word != 0) item.flagWord |= GUD_CROSSING_DIRECTION_EXTRA;
  }
  if ((has & GUD_NODE_EXTRA_LANES) != 0 && !services->ForkListMaker(in, item.forkList)) {
    // A cleared list has count 0, so the fork mask below becomes 0 and RefineFork leaves the code
    // alone.
    std::memset(item.forkList, 0, sizeof item.forkList);
  }
  // The status is kept instead of returned here, so that the fork code is still narrowed when the
  // link references fail.
  const uint32_t status = services->LinkRefMaker(in, item.linkRef);
  if (entry_->forkCode != 0) {
    // The entry is the search's; the item carries the narrowed code for the display.
    GUD_GuideInfoEntry* entry = GUD_WorkMemory::GuideInfoEntry(entry_->sequence);
    // Writes only if the bound entry is the live one in the guide-info area; a bound copy stays
    // untouched.
    if (entry == entry_) {
      entry->forkCode = GUD_CrossingTables::RefineFork(entry->forkCode, GUD_CrossingTables::ForkMask(item.forkList));
    }
  }
  return status;
}

void GUD_GP_GuideItemData::MakeBasic() {
  GUD_CrossingItem& item = *slot_;
  const GUD_GuideInfoEntry& e = *entry_;
  item.holdFlag = e.holdFlag;
  item.turnKind = e.turnKind;
  const RT_LinkItem& link = RingLink(0).item;
  const RT_LinkItem& next = RingLink(1).item;
  item.linkKind = GUD_LinkKindOf(link);
  item.linkLastWord = static_cast<int16_t>(link.shapeRef >> 16);
  item.nextLinkKind = GUD_LinkKindOf(next);
  item.nextLinkLastWord = static_cast<int16_t>(next.shapeRef >> 16);
  item.guidePointKind = e.guidePointKind;
  KWI_ParcelToLonLat(e.parcel.latWord, e.parcel.lonWord, e.position, GUD_ROUTE_LEVEL, &item.longitude, &item.latitude);
  item.routeId = routeId_;
  item.itemId = GUD_CrossingTables::MakeItemId(e.sequence, e.guidePointKind);
  // Depends on the name flag set by MakeCrossing, so this method has to run after it.
  if ((item.flagWord & GUD_CROSSING_NAME) != 0) {
    item.nameRouteId = routeId_;
    item.nameSequence = e.sequence;
  }
  item.laneCountTimes10 = static_cast<uint32_t>(e.laneCount) * 10;
  item.laneValue3 = e.laneValue2;
  // Via points and the destination lie on no node of their own and pass no gate there.
  if (e.linkWord != kNoLink) FillTollFee(RingLink(1), &item);
  item.flagWord |= GUD_CROSSING_BASIC;
}

// Needs attribute bit 0x10 on both the arriving and the leaving link as well as marker 1. Kinds
// with bit 0x100 are never marked.
void GUD_GP_GuideItemData::MarkDouble() {
  if ((entry_->guidePointKind & 0x100) != 0) return;
  if ((RingLink(0).item.linkAttr & 0x10) != 0 && (RingLink(1).item.linkAttr & 0x10) != 0 && slot_->marker == 1) {
    slot_->doubleFlag = 1;
  }
}

// --- Arrow item ---

namespace {

// A node's candidates in the item work area (the items, then their shape points); the shape
// descriptors stay here.
struct NodeCandidates {
  RT_LinkItem* items = nullptr;
  RT_ShapeOutput shapes[RT_NEXT_LINKS_MAX];
  uint16_t count = 0;
};

// Every call refills the same work area, so candidates from an earlier call are lost. A link
// needed afterwards must be copied out first. Without shapes, no point buffer is handed over.
uint32_t CandidatesAt(const RT_LinkItem& link, bool withShapes, NodeCandidates* node) {
  const GUD_Area area = GUD_WorkMemory::Get(GUD_AREA_ITEM_WORK);
  node->items = reinterpret_cast<RT_LinkItem*>(area.address);
  constexpr uint32_t kItems = RT_NEXT_LINKS_MAX * sizeof(RT_LinkItem);
  RT_ShapePoint* points = reinterpret_cast<RT_ShapePoint*>(area.address + kItems);
  node->count = 0;
  return rtGetNextLinkAndShape(link.head, GUD_PointXY(link, GUD_P0), GUD_PointXY(link, GUD_P3), node->items,
                               node->shapes, withShapes ? points : nullptr, withShapes ? area.size - kItems : 0,
                               &node->count);
}

// The direction in which the link arrives at its end node (travel direction).
uint32_t ArrivalDirection(const RT_LinkItem& r, uint16_t* angle) {
  uint32_t points[2];
  uint16_t word = 0;
  // Only this error means the segment could not be read. Other non-zero results come from the
  // direction calculation, and callers go on with them, in some places widening the angle.
  if (GUD_LinkEndSegment(r, false, points, &word) != 0) return GUD_ERR_ARROW_ARRIVING_SEGMENT;
  return GUD_SegmentDirection(points, r.head.parcel, angle);
}

// The direction in which a candidate leaves the node; GUD_ERR_ARROW_BRANCH_SEGMENT for an unusable
// segment, GUD_ERR_ZERO_SEGMENT when its first segment has no length.
uint32_t DepartureDirection(const RT_LinkItem& r, uint16_t* angle) {
  uint32_t points[2];
  uint16_t word = 0;
  if (GUD_LinkEndSegment(r, true, points, &word) != 0) return GUD_ERR_ARROW_BRANCH_SEGMENT;
  return GUD_SegmentDirection(points, r.head.parcel, angle);
}

// A ringClosed value of 1 marks the candidate by which the node was reached; the rest are ways
// out.
bool Arriving(const RT_LinkItem& candidate) { return candidate.ringClosed == 1; }

GUD_GuideInfoEntry& EntryOf(uint32_t sequence) { return *GUD_WorkMemory::GuideInfoEntry(sequence); }
GUD_LinkRecord& RingOf(uint32_t index) { return *GUD_WorkMemory::RouteRingRecord(index); }

}  // namespace

// The save area may be null; then nothing is carried from a roundabout to the item after it.
GUD_GP_GuideArrowData::GUD_GP_GuideArrowData(GUD_GP_RoundaboutSave* save)
    : save_(save), area_(GUD_WorkMemory::Get(GUD_AREA_ARROW_ITEMS).address) {}

// Success is 1 here, not 0; any other result is an error code. The kind selects the work: 1 to 10
// need only type and side code, 17 walks the roundabout, 18 reuses that walk, and the rest
// describe the node itself.
uint32_t GUD_GP_GuideArrowData::Build(uint16_t sequence) {
  if (area_ == nullptr) return GUD_ERR_ARROW_NO_ROUTE_LINK;
  GUD_ArrowItem* item = GUD_WorkMemory::ArrowItem(sequence);
  *item = GUD_ArrowItem{};
  const GUD_GuideInfoEntry& entry = EntryOf(sequence);
  const uint16_t kindWord = entry.guidePointKind;
  const uint16_t k = kindWord & 0xFF;
  uint32_t r = 1;
  if ((k >= 1 && k <= 10)) {
    item->itemType = GUD_ArrowTables::ItemType(kindWord);
    if (k <= 9) item->sideCode = GUD_ArrowTables::SideCode(kindWord);
  } else if (k == 17) {
    item->itemType = GUD_ARROW_TYPE_ROUNDABOUT;
    r = Roundabout(sequence, item, kindWord);
    if (r == 1) {
      if (GUD_GP_ItemServices* services = GUD_GetItemServices()) services->RoundaboutMaker(item, sequence, box_);
      item->sequence = sequence;
      if (save_ != nullptr) {
        // The item is saved in two pieces, the bytes before GUD_ARROW_RECORD_OFFSET as head and
        // those from it as record. Kind 18 copies both back.
        std::memcpy(save_->record, reinterpret_cast<const uint8_t*>(item) + GUD_ARROW_RECORD_OFFSET,
                    GUD_ARROW_RECORD_BYTES);
        std::memcpy(save_->head, item, GUD_ARROW_RECORD_OFFSET);
      }
      r = SideBranches(sequence, item, kindWord);
      item->sideBranchCountCopy = item->sideBranchCount;
    }
  } else if (k == 18) {
    // Side branches are gathered in a separate item, since the restored bytes would otherwise
    // overwrite them.
    GUD_ArrowItem own = {};
    own.itemType = GUD_ARROW_TYPE_AFTER_ROUNDABOUT;
    r = SideBranches(sequence, &own, kindWord);
    if (r == 1) {
      if (save_ != nullptr) {
        std::memcpy(reinterpret_cast<uint8_t*>(item) + GUD_ARROW_RECORD_OFFSET, save_->record, GUD_ARROW_RECORD_BYTES);
        std::memcpy(item, save_->head, GUD_ARROW_RECORD_OFFSET);
      }
      // Set after the copies, because they bring in bytes of the saved roundabout item.
      item->itemType = GUD_ARROW_TYPE_AFTER_ROUNDABOUT;
      uint16_t kept = 0;
      for (uint16_t i = 0; i < own.sideBranchCount && i < GUD_ARROW_SIDE_BRANCHES; ++i) {
        if ((item->sideBranchFlags[i] & 1) == 0) continue;
        item->sideBranches[kept++] = own.sideBranches[i];
      }
      item->sideBranchCountCopy = kept;
    }
  } else {
    item->itemType = GUD_ARROW_TYPE_ORDINARY;
    r = NodeArrow(sequence, item);
    if (r == 1) r = SideBranches(sequence, item, kindWord);
    item->sideBranchCountCopy = item->sideBranchCount;
  }
  // A failed build leaves an empty item, and clearing the save area keeps a later kind 18 from
  // showing the picture of an earlier roundabout.
  if (r != 1) {
    *item = GUD_ArrowItem{};
    if (save_ != nullptr) save_->Clear();
  }
  // Written on failure too, and after the copies above, so the slot carries the sequence it was
  // built for.
  item->sequence = sequence;
  return r;
}

// Stores each branch as an angle relative to the arriving direction. One of the branches examined
// has to be the route's next link, or the node is refused.
uint32_t GUD_GP_GuideArrowData::NodeArrow(uint16_t sequence, GUD_ArrowItem* item) {
  const GUD_GuideInfoEntry& entry = EntryOf(sequence);
  const RT_LinkItem& link = RingOf(entry.ringIndex).item;
  const RT_LinkItem& after = RingOf(entry.ringIndex + 1u).item;
  uint16_t in = 0;
  const uint32_t a = ArrivalDirection(link, &in);
  if (a == GUD_ERR_ARROW_ARRIVING_SEGMENT) return a;
  // Bit 1 stands for an arriving segment without a usable direction and lasts for the whole loop;
  // 2 is added for a single candidate and taken off again. With both, widen is 3 for that
  // candidate and then back to 1.
  uint32_t widen = a != 0 ? 1 : 0;
  NodeCandidates node;
  if (const uint32_t s = CandidatesAt(link, false, &node); s != 0) return s;
  bool found = false;
  for (uint32_t i = 0; i < node.count && i < GUD_ARROW_BRANCHES; ++i) {
    const RT_LinkItem& c = node.items[i];
    uint16_t flags = Arriving(c) ? GUD_ARROW_BRANCH_ARRIVING : 0;
    uint16_t out = 0;
    const uint32_t d = DepartureDirection(c, &out);
    if (d == GUD_ERR_ARROW_BRANCH_SEGMENT) return d;
    if (d != 0) widen += 2;
    uint16_t from = in;
    if (widen != 0) {
      uint16_t low = in, high = out;
      GUD_AngleWindow(in, out, widen, Arriving(c) ? 1 : 0, &low, &high);
      from = low;
      out = high;
      if (widen != 1) widen -= 2;
    }
    item->branchAngles[i] = GUD_AngleDiff(from, out);
    if (GUD_ArrowTables::CanEnter(c)) flags |= GUD_ARROW_BRANCH_ENTERABLE;
    if (GUD_LinkIsSame(c, after)) {
      flags |= GUD_ARROW_BRANCH_ROUTE;
      found = true;
    }
    item->branchFlags[i] = flags;
  }
  if (!found) return GUD_ERR_ARROW_NO_ROUTE_LINK;
  item->branchCount = node.count;
  return 1;
}

// Walks back along the ring from the guide point and records each node with a branch on the
// turning side, at one record per node however many branches it has. The angle test takes branches
// beyond the route's own turn.
uint32_t GUD_GP_GuideArrowData::SideBranches(uint16_t sequence, GUD_ArrowItem* item, uint16_t kindWord) {
  const GUD_GuideInfoEntry& entry = EntryOf(sequence);
  const int32_t side = GUD_ArrowTables::TurnSide(item, entry.turnKind, kindWord);
  if (side == -2) return GUD_ERR_ARROW_NO_SIDE;
  // A turn without a side is no error: the item simply gets no side branches.
  if (side == -1 || entry.ringIndex == 0 || item->sideBranchCount >= GUD_ARROW_SIDE_BRANCHES) return 1;
  const uint32_t limit = (kindWord & 0x100) != 0 ? 1000 : 400;
  // The previous guide point's link bounds the look back; the first guide point has none.
  const bool hasPrevious = sequence != 0 && EntryOf(sequence - 1u).sequence == static_cast<uint16_t>(sequence - 1u);
  const uint16_t previousLink = hasPrevious ? EntryOf(sequence - 1u).ringIndex : 0;
  uint32_t running = 0;
  for (uint32_t j = entry.ringIndex - 1u; item->sideBranchCount < GUD_ARROW_SIDE_BRANCHES; --j) {
    const RT_LinkItem current = RingOf(j).item;
    const RT_LinkItem next = RingOf(j + 1).item;
    // Running is the distance from this node to the guide point. With limit 400 and links of 150,
    // 200 and 100 going back, the nodes at 150 and 350 are examined and the one at 450 ends the
    // walk.
    running += GUD_LinkLength(next);
    if (running > limit || (hasPrevious && j == previousLink)) break;
    uint16_t in = 0, out = 0;
    if (ArrivalDirection(current, &in) == GUD_ERR_ARROW_ARRIVING_SEGMENT) return GUD_ERR_ARROW_ARRIVING_SEGMENT;
    if (DepartureDirection(next, &out) == GUD_ERR_ARROW_BRANCH_SEGMENT) return GUD_ERR_ARROW_BRANCH_SEGMENT;
    const int16_t routeTurn = GUD_AngleDiff(in, out);
    NodeCandidates node;
    if (const uint32_t s = CandidatesAt(current, false, &node); s != 0) return s;
    bool counted = false;
    uint16_t flag = 0;
    for (uint32_t i = 0; i < node.count; ++i) {
      const RT_LinkItem& c = node.items[i];
      if (Arriving(c) || GUD_LinkIsSame(c, next)) continue;
      uint16_t branch = 0;
      if (DepartureDirection(c, &branch) == GUD_ERR_ARROW_BRANCH_SEGMENT) return GUD_ERR_ARROW_BRANCH_SEGMENT;
      const int16_t t = GUD_AngleDiff(in, branch);
      if (side == 0 ? routeTurn < t : t < routeTurn) {
        counted = true;
        // The node is recorded even if none of its branches can be entered; the flag tells the two
        // cases apart.
        if (GUD_ArrowTables::CanEnter(c)) flag |= 1;
      }
    }
    if (counted) {
      const uint16_t n = item->sideBranchCount;
      item->sideBranches[n].ringIndex = static_cast<uint16_t>(j);
      item->sideBranches[n].passedMark = 0;
      item->sideBranches[n].linkId = next.head.linkId;
      item->sideBranchFlags[n] = flag;
      item->sideBranchCount = static_cast<uint16_t>(n + 1);
    }
    // j is unsigned, so the loop must stop at 0 before the decrement wraps.
    if (j == 0) break;
  }
  return 1;
}

// Gives each candidate its leaving direction and a side flag: 1 when it lies beyond the ring's
// continuation, seen from the arriving direction, otherwise 0. Success is 0 here.
uint32_t GUD_GP_GuideArrowData::RingSides(const RT_LinkItem& current, const RT_LinkItem* candidates, uint32_t count,
                                         bool atEntry, const RT_LinkItem& routeNext, uint16_t* directions,
                                         uint16_t* sideFlags) {
  uint16_t in = 0;
  const uint32_t a = ArrivalDirection(current, &in);
  if (a == GUD_ERR_ARROW_ARRIVING_SEGMENT) return a;
  uint32_t widen = a != 0 ? 1 : 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t out = 0;
    const uint32_t d = DepartureDirection(candidates[i], &out);
    if (d == GUD_ERR_ARROW_BRANCH_SEGMENT) return d;
    if (d != 0) widen += 2;
    if (widen != 0) {
      uint16_t low = in, high = out;
      GUD_AngleWindow(in, out, widen, Arriving(candidates[i]) ? 1 : 0, &low, &high);
      out = high;
      if (widen != 1) widen -= 2;
    }
    directions[i] = out;
  }
  // The reference is the ring link the walk arrives on, turned round; the continuation the other
  // ring link at the node.
  int32_t arrive = -1, onward = -1;
  for (uint32_t i = 0; i < count; ++i) {
    // Road class 0 is what the walk treats as the ring itself; other classes are roads joining it.
    if (GUD_RoadClassOf(candidates[i]) != 0) continue;
    const bool isArrival = atEntry ? !GUD_LinkIsSame(candidates[i], routeNext) : Arriving(candidates[i]);
    if (isArrival && arrive < 0) {
      arrive = static_cast<int32_t>(i);
    } else if (!isArrival && onward < 0) {
      onward = static_cast<int32_t>(i);
    }
  }
  // The candidate points back along the ring, so half a turn gives the direction of travel: 0x2000
  // becomes 0xA000.
  const uint16_t r = arrive >= 0 ? static_cast<uint16_t>(directions[arrive] - 0x8000) : 0;
  const uint16_t k = onward >= 0 ? directions[onward] : r;
  const int16_t limit = GUD_AngleDiff(r, k);
  for (uint32_t i = 0; i < count; ++i) sideFlags[i] = GUD_AngleDiff(r, directions[i]) > limit ? 1 : 0;
  return 0;
}

// Points that cannot be converted are skipped, so they do not distort the box.
void GUD_GP_GuideArrowData::GrowBox(const RT_LinkItem& candidate, const RT_ShapeOutput& shape) {
  for (uint32_t i = 0; i < shape.count && shape.points != nullptr; ++i) {
    const uint32_t xy = KWI_PackXY(shape.points[i].x, shape.points[i].y);
    int32_t lon = 0, lat = 0;
    if (KWI_ParcelToLonLat(candidate.head.parcel.latWord, candidate.head.parcel.lonWord, xy, GUD_ROUTE_LEVEL, &lon,
                           &lat) != 1) {
      continue;
    }
    if (lat > box_.maxLat) box_.maxLat = lat;
    if (lat < box_.minLat) box_.minLat = lat;
    if (lon > box_.maxLon) box_.maxLon = lon;
    if (lon < box_.minLon) box_.minLon = lon;
  }
}

// Goes round the ring node by node, starting at the entry, until the entry link shows up among the
// candidates again. It collects the joining roads with their angle and distance, the outline box
// and the number of exits up to the route's exit.
uint32_t GUD_GP_GuideArrowData::Roundabout(uint16_t sequence, GUD_ArrowItem* item, uint16_t kindWord) {
  const GUD_GuideInfoEntry& entry = EntryOf(sequence);
  const int32_t side = GUD_ArrowTables::TurnSide(item, entry.turnKind, kindWord);
  if (side < 0) return GUD_ERR_ARROW_NO_SIDE;
  // The limits start inverted, so the first point replaces all four.
  box_ = GUD_CoordBox{static_cast<int32_t>(0x80000000u), 0x7FFFFFFF, static_cast<int32_t>(0x80000000u), 0x7FFFFFFF};
  item->lengthWalked = 0;
  std::memset(item->branchLengths, 0, sizeof item->branchLengths);
  item->exitsPassed = 0;
  uint32_t c = 0;
  bool exitPending = true;
  const RT_LinkItem entryLink = RingOf(entry.ringIndex).item;
  const RT_LinkItem routeNext = RingOf(entry.ringIndex + 1u).item;
  // The exit link's ring position is the next entry's recordsWritten, so that entry must be filled
  // before this arrow is built.
  const RT_LinkItem exitLink = RingOf(EntryOf(sequence + 1u).recordsWritten).item;
  uint16_t reference = 0;
  uint16_t exitSide = 0;
  RT_LinkItem current = entryLink;
  uint16_t directions[RT_NEXT_LINKS_MAX] = {};
  uint16_t sides[RT_NEXT_LINKS_MAX] = {};
  for (uint32_t step = 0; step < kMaxSteps; ++step) {
    const bool atEntry = step == 0;
    NodeCandidates node;
    if (const uint32_t s = CandidatesAt(current, true, &node); s != 0) return s;
    const uint32_t n = node.count;
    RT_LinkItem* cand = node.items;
    uint16_t in = 0;
    if (ArrivalDirection(current, &in) == GUD_ERR_ARROW_ARRIVING_SEGMENT) return GUD_ERR_ARROW_ARRIVING_SEGMENT;
    bool found = false, back = false;
    uint32_t f = 0;
    if (atEntry) {
      reference = in;
      for (uint32_t i = 0; i < n && !found; ++i) {
        if (Arriving(cand[i])) {
          found = true;
          f = i;
        }
      }
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        if (!found && GUD_LinkIsSameDir(cand[i], exitLink)) {
          found = true;
          f = i;
        }
        if (GUD_LinkIsSame(cand[i], entryLink)) back = true;
      }
      // From here no more exits are counted, but the walk goes on so that the picture covers the
      // whole ring.
      if (found) exitPending = false;
      // Added on reaching a node, so branches at the entry have length 0. With ring links of 20
      // and 35, those at the next two nodes get 20 and 55.
      item->lengthWalked += GUD_LinkLength(current);
    }
    if (const uint32_t s = RingSides(current, cand, n, atEntry, routeNext, directions, sides); s != 0) return s;
    // Sorting can move candidates, so the index f is not used after this; later steps search for
    // the links again.
    if (found) GUD_ArrowTables::SortBranches(cand, n, f, directions, sides, node.shapes);
    int32_t continuation = -1;
    uint16_t sideCount[2] = {0, 0};
    // The closing node is the entry node, whose branches were stored in the first step.
    if (!back) {
      for (uint32_t i = 0; i < n; ++i) {
        if (c >= GUD_ARROW_BRANCHES) return GUD_ERR_ARROW_NO_ROUTE_LINK;
        const RT_LinkItem& b = cand[i];
        uint16_t flags = 0;
        if (!atEntry && GUD_LinkIsSameDir(b, exitLink)) {
          flags |= GUD_ARROW_BRANCH_ROUTE;
          exitSide = sides[i];
        }
        if (atEntry && Arriving(b)) flags |= GUD_ARROW_BRANCH_ARRIVING;
        if (GUD_RoadClassOf(b) != 0) {
          if ((sides[i] == 1 && side == 0) || (sides[i] == 0 && side == 1)) flags |= GUD_ARROW_BRANCH_TURN_SIDE;
          item->branchAngles[c] = GUD_AngleDiff(reference, directions[i]);
          const bool enterable = GUD_ArrowTables::CanEnter(b);
          if (enterable) flags |= GUD_ARROW_BRANCH_ENTERABLE;
          item->branchLengths[c] = static_cast<uint16_t>(item->lengthWalked);
          item->branchFlags[c] = flags;
          ++c;
          if (exitPending && !found && enterable) {
            // Enterable branches with a passage rule count at once; those open both ways are
            // tallied by side, and only the larger tally is added below. One of the first sort
            // plus two and one of the second on the two sides add 1 + 2 = 3.
            if (((GUD_PointWord(b, GUD_P0) >> 13) & 3) != 0) {
              ++item->exitsPassed;
            } else {
              ++sideCount[sides[i] & 1];
            }
          }
        } else {
          GrowBox(b, node.shapes[i]);
          if (continuation < 0 && (atEntry ? GUD_LinkIsSame(b, routeNext) : !Arriving(b))) {
            continuation = static_cast<int32_t>(i);
          }
        }
      }
    }
    if (!found && exitPending) {
      item->exitsPassed = static_cast<uint16_t>(item->exitsPassed + (sideCount[0] > sideCount[1] ? sideCount[0]
                                                                                                 : sideCount[1]));
    } else if (found && atEntry) {
      // The branches between the entry and the ring on the entry's side are exits as well.
      int32_t at = -1;
      for (uint32_t i = 0; i < n && at < 0; ++i)
        if (Arriving(cand[i])) at = static_cast<int32_t>(i);
      for (uint32_t i = static_cast<uint32_t>(at) + 1; at >= 0 && i < n; ++i) {
        if (GUD_RoadClassOf(cand[i]) != 0 && sides[i] == sides[at] && GUD_ArrowTables::CanEnter(cand[i])) {
          ++item->exitsPassed;
        }
      }
    } else if (found) {
      // Relies on the sorted order: branches on the exit's side are counted up to and including
      // the exit itself, provided they can be entered.
      for (uint32_t i = 0; i < n; ++i) {
        const bool isExit = GUD_LinkIsSameDir(cand[i], exitLink);
        if (GUD_RoadClassOf(cand[i]) != 0 && sides[i] == exitSide && GUD_ArrowTables::CanEnter(cand[i])) {
          ++item->exitsPassed;
        }
        if (isExit) break;
      }
    }
    if (back) {
      item->branchCount = static_cast<uint16_t>(c);
      return 1;
    }
    if (continuation < 0) return GUD_ERR_ARROW_NO_CONTINUATION;
    // Copied by value, because the next candidate search overwrites the work area that cand points
    // into.
    current = cand[continuation];
    if (c >= GUD_ARROW_BRANCHES) return GUD_ERR_ARROW_NO_ROUTE_LINK;
  }
  // The step limit ends a walk that never meets the entry link again.
  return GUD_ERR_ARROW_NO_CONTINUATION;
}

// --- The search's builders ---

uint32_t GUD_GP_GuideItemBuilders::BuildCrossing(uint32_t routeId, const GUD_GuideInfoEntry& entry) {
  // The builder object is temporary; its result stays in the work-memory slot chosen by the
  // entry's sequence.
  GUD_GP_GuideItemData data;
  data.Bind(routeId, &entry);
  return data.Build();
}

// The save area belongs to the caller and must be the same for a roundabout and the item after it,
// since each call makes a new builder.
uint32_t GUD_GP_GuideItemBuilders::BuildArrow(uint32_t sequence, GUD_GP_RoundaboutSave* save) {
  GUD_GP_GuideArrowData data(save);
  return data.Build(static_cast<uint16_t>(sequence));
}

GUD_GP_GuideItemBuilders* GUD_DefaultGuideItemBuilders() {
  // One shared object, created on first use; callers must not delete it.
  static GUD_GP_GuideItemBuilders builders;
  return &builders;
}
