/*
 * Keeps a route's points in fixed slots and their order in a linked index list, with a second such
 * list for the slots still free. Slot 0 is the start, slot 1 the departure point, slots 2 to 7 a
 * shared pool and slots 8 to 11 are reserved for certain kinds; the destination is simply the slot
 * that is last in the order. Adding a point stores it, links its slot and then rebuilds the
 * display table. Callers' positions index that table, which leaves out slot 1, so a change to the
 * order or to a state needs a rebuild before positions and counts are right again.
 */
#include "navcontrol/uic_pt_dest_list.h"

#include <cstring>

#include "navcontrol/uic_pt_trace.h"
#include "platform/log.h"
#include "navcontrol/loc_position_store.h"
#include "routeplan/pdm_if.h"

// ---- Index list ----

void UIC_PT_IndexList::Init() {
  // Both links at UIC_PT_NONE is the mark of an unlinked element, which CanLink tests, so Remove
  // has to restore it.
  for (uint16_t k = 0; k < UIC_PT_LIST_SENTINEL; ++k) nodes_[k] = Node{k, 0, UIC_PT_NONE, UIC_PT_NONE};
  // The sentinel closes the ring and points at itself while the list is empty. First and last
  // element thus need no special case when linking or unlinking.
  nodes_[UIC_PT_LIST_SENTINEL] = Node{0, 0, UIC_PT_LIST_SENTINEL, UIC_PT_LIST_SENTINEL};
  count_ = 0;
}

// An element already in the list is refused: linking it twice would cut the ring.
bool UIC_PT_IndexList::CanLink(uint16_t element, uint16_t pos) const {
  if (count_ >= UIC_PT_LIST_ELEMENTS || IsInvalid(element) || !IsNode(pos)) return false;
  return nodes_[element].next == UIC_PT_NONE && nodes_[element].prev == UIC_PT_NONE;
}

// With UIC_PT_NONE as the position the element goes to the end of the list: inserting before the
// sentinel is the same as appending. InsertBefore mirrors this and puts it at the head.
uint16_t UIC_PT_IndexList::InsertAfter(uint16_t element, uint16_t pos) {
  if (pos == UIC_PT_NONE) return InsertBefore(element, UIC_PT_LIST_SENTINEL);
  if (!CanLink(element, pos)) return UIC_PT_NONE;
  const uint16_t after = nodes_[pos].next;
  if (!IsNode(after)) return UIC_PT_NONE;
  Link(element, pos, after);
  return element;
}

uint16_t UIC_PT_IndexList::InsertBefore(uint16_t element, uint16_t pos) {
  if (pos == UIC_PT_NONE) return InsertAfter(element, UIC_PT_LIST_SENTINEL);
  if (!CanLink(element, pos)) return UIC_PT_NONE;
  const uint16_t before = nodes_[pos].prev;
  if (!IsNode(before)) return UIC_PT_NONE;
  Link(element, before, pos);
  return element;
}

// Expects checked arguments: before and after must be neighbours, and element unlinked. Both
// insert methods see to that through CanLink and IsNode.
void UIC_PT_IndexList::Link(uint16_t element, uint16_t before, uint16_t after) {
  nodes_[element].next = after;
  nodes_[element].prev = before;
  nodes_[before].next = element;
  nodes_[after].prev = element;
  ++count_;
}

uint16_t UIC_PT_IndexList::GetLast() const {
  const uint16_t last = nodes_[UIC_PT_LIST_SENTINEL].prev;
  if (count_ == 0 || IsInvalid(last)) return UIC_PT_NONE;
  return last;
}

// Positions count from 1, since the walk starts on the sentinel and takes n steps; 0 and numbers
// above the count give UIC_PT_NONE. The cost grows with n.
uint16_t UIC_PT_IndexList::GetAt(uint16_t n) const {
  if (n == 0 || n > count_) return UIC_PT_NONE;
  uint16_t at = UIC_PT_LIST_SENTINEL;
  for (uint16_t step = 0; step < n; ++step) {
    at = nodes_[at].next;
    if (IsInvalid(at)) return UIC_PT_NONE;
  }
  return at;
}

uint16_t UIC_PT_IndexList::Remove(uint16_t element) {
  if (count_ == 0 || IsInvalid(element)) return UIC_PT_NONE;
  const uint16_t before = nodes_[element].prev;
  const uint16_t after = nodes_[element].next;
  // Checked before anything is written, so a refused removal leaves ring and count as they were.
  if (!IsNode(before) || !IsNode(after)) return UIC_PT_NONE;
  nodes_[before].next = after;
  nodes_[after].prev = before;
  nodes_[element].next = UIC_PT_NONE;
  nodes_[element].prev = UIC_PT_NONE;
  --count_;
  return element;
}

// Takes from the end, where released slots are appended, so the slot given back last is the first
// to be used again.
uint16_t UIC_PT_IndexList::PopLast() {
  const uint16_t last = GetLast();
  if (last == UIC_PT_NONE) return UIC_PT_NONE;
  return Remove(last);
}

void UIC_PT_IndexList::Assign(const UIC_PT_IndexList& other) {
  if (&other == this) return;
  std::memcpy(nodes_, other.nodes_, sizeof nodes_);
  count_ = other.count_;
}

// ---- Entries ----

void UIC_PT_DestEntry::Assign(const UIC_PT_DestEntry& other) {
  if (&other == this) return;
  point_.Assign(other.point_);
  state_ = other.state_;
  aux_ = other.aux_;
}

// ---- Destination list ----

namespace {

// Every point stored into any list counts; a u32 that wraps.
uint32_t g_changeCounter = 0;

const WCHAR kRevision[] = u"$Revision: 1.12 $ uic_pt_dest_list";
constexpr uint32_t kSortViasReportLine = 664;
constexpr uint32_t kSetOrderReportLine = 734;

// Slots 8 to 11 belong to fixed kinds, see SlotOfKind. Remove keeps them out of the free list, as
// PopLast could otherwise hand one out for an ordinary via point.
bool IsSpecialSlot(int slot) { return slot >= 8 && slot <= 11; }

bool SamePosition(const GEO_Pair& a, const GEO_Pair& b) {
  return a.longitude == b.longitude && a.latitude == b.latitude;
}

}  // namespace

UIC_PT_DestListBase::UIC_PT_DestListBase() {
  UIC_PT_Trace(u"UIC_PT_DestListBase()");
  Clear();
}

UIC_PT_DestListBase::~UIC_PT_DestListBase() { UIC_PT_Trace(u"~UIC_PT_DestListBase()"); }

// Leaves the start and the departure point listed with cleared points. The other slots keep their
// old points but are unlisted; LinkSlot sets their state and aux afresh when they are used again.
// The closing recompute gives a count of 1, the start alone, because the departure point is not
// displayed.
void UIC_PT_DestListBase::Clear() {
  UIC_PT_Trace(u"UIC_PT_DestListBase::Clear()");
  orderList_.Init();
  freeList_.Init();
  // Each at the head: the list reads 7..2, so PopLast hands out 2 first.
  for (uint16_t k = 2; k <= 7; ++k) freeList_.InsertBefore(k, UIC_PT_NONE);
  ResetDisplayTable();
  ResetActiveTable();
  listWord_ = 0;
  for (uint16_t slot = 0; slot < 2; ++slot) {
    entries_[slot].GetPoint()->Clear();
    entries_[slot].SetState(UIC_PT_STATE_ACTIVE);
    orderList_.InsertAfter(slot, UIC_PT_NONE);
  }
  RecomputeDisplayTable();
}

// Copies the derived tables and counts along with the lists, so no recompute is needed. The points
// bypass StorePoint, so GetChangeCount does not move.
void UIC_PT_DestListBase::Assign(const UIC_PT_DestListBase& other) {
  if (&other == this) return;
  for (uint32_t i = 0; i < UIC_PT_SLOTS; ++i) entries_[i].Assign(other.entries_[i]);
  freeList_.Assign(other.freeList_);
  orderList_.Assign(other.orderList_);
  std::memcpy(displayTable_, other.displayTable_, sizeof displayTable_);
  allCount_ = other.allCount_;
  notPassedCount_ = other.notPassedCount_;
  neitherCount_ = other.neitherCount_;
  viaCount_ = other.viaCount_;
  viaNotPassedCount_ = other.viaNotPassedCount_;
  viaNeitherCount_ = other.viaNeitherCount_;
  std::memcpy(activeTable_, other.activeTable_, sizeof activeTable_);
  activeCount_ = other.activeCount_;
  activeState1Count_ = other.activeState1Count_;
  listWord_ = other.listWord_;
}

uint32_t UIC_PT_DestListBase::StateOf(uint16_t slot) const {
  return slot < UIC_PT_SLOTS ? entries_[slot].GetState() : UIC_PT_STATE_NONE;
}

// Translates a display position, counted from 0, to a slot. With the order 0, 1, 2, 3 the table is
// 0, 2, 3, so position 1 is slot 2. Callers must handle UIC_PT_NO_SLOT for positions past the end.
int UIC_PT_DestListBase::SlotAtPos(uint32_t pos) const {
  if (pos >= UIC_PT_SLOTS || pos >= allCount_) return UIC_PT_NO_SLOT;
  return displayTable_[pos];
}

// Kinds 6, 8 and 10 share slot 8, and 7, 9 and 11 share slot 9: they differ only in where AddPoint
// links the slot. A reserved slot is returned even when it is not listed; GetOrderPosOfKind tells
// whether it is.
int UIC_PT_DestListBase::SlotOfKind(uint32_t kind) const {
  switch (kind) {
    case UIC_PT_KIND_START: return 0;
    case UIC_PT_KIND_DEPARTURE: return 1;
    case UIC_PT_KIND_DESTINATION: {
      // The destination has no slot of its own. When the last entry is slot 0 or 1 no destination
      // has been set yet.
      const uint16_t last = orderList_.GetLast();
      if (last == UIC_PT_NONE || last < 2) return UIC_PT_NO_SLOT;
      return last;
    }
    case 6: case 8: case 10: return 8;
    case 7: case 9: case 11: return 9;
    case 12: return 10;
    case 13: return 11;
    default: return UIC_PT_NO_SLOT;
  }
}

// Searches the display table, so the result is a display position from 0, not an orderList_
// position from 1. Only one kind per reserved slot is accepted; AddPoint maps kinds 8 to 11 to 6
// or 7 before asking.
int UIC_PT_DestListBase::GetOrderPosOfKind(uint32_t kind) const {
  int slot;
  switch (kind) {
    case 6: slot = 8; break;
    case 7: slot = 9; break;
    case 12: slot = 10; break;
    case 13: slot = 11; break;
    default: return -1;
  }
  for (uint32_t pos = 0; pos < allCount_ && pos < UIC_PT_SLOTS; ++pos) {
    if (displayTable_[pos] == slot) return static_cast<int>(pos);
  }
  return -1;
}

uint32_t UIC_PT_DestListBase::CopyPointOut(int slot, UIC_PT_PathPointBase* out) {
  if (slot < 0 || slot >= static_cast<int>(UIC_PT_SLOTS) || out == nullptr) return UIC_PT_ERR_BAD;
  out->Assign(*entries_[slot].GetPoint());
  return UIC_PT_OK;
}

uint32_t UIC_PT_DestListBase::StorePoint(int slot, const UIC_PT_PathPointBase& point) {
  if (slot < 0 || slot >= static_cast<int>(UIC_PT_SLOTS)) return UIC_PT_ERR_BAD;
  UIC_PT_DestEntry& entry = entries_[slot];
  GEO_Pair stored{}, fresh{};
  entry.GetPoint()->GetPositionA(&stored);
  point.GetPositionA(&fresh);
  // The aux value belongs to the position: storing a point at the same place keeps it, a moved
  // point starts again from 0. The entry's state is left alone here.
  if (!SamePosition(stored, fresh)) entry.SetAux(0);
  entry.SetPoint(point);
  ++g_changeCounter;
  return UIC_PT_OK;
}

uint32_t UIC_PT_DestListBase::GetChangeCount() const { return g_changeCounter; }

// Puts an already stored slot into the order. Other kinds succeed without linking, which is how
// AddPoint overwrites the point of a slot that is listed already and leaves it in its place.
uint32_t UIC_PT_DestListBase::LinkSlot(uint32_t kind, int slot) {
  if (kind != UIC_PT_KIND_VIA_FIRST && kind != UIC_PT_KIND_VIA_NEXT && kind != UIC_PT_KIND_VIA_LAST) {
    return UIC_PT_OK;
  }
  // At most seven listed points besides the departure point.
  if (allCount_ >= 7) return UIC_PT_ERR_BAD;
  if (slot < 0 || slot >= static_cast<int>(UIC_PT_SLOTS)) return UIC_PT_ERR_BAD;
  const uint16_t s = static_cast<uint16_t>(slot);
  uint16_t linked = UIC_PT_NONE;
  if (kind == UIC_PT_KIND_VIA_FIRST) {
    // Element 1 is the departure point, so the new point becomes the first one after it. In a list
    // without a destination it is also the last, and therefore counts as the destination.
    linked = orderList_.InsertAfter(s, 1);
  } else if (kind == UIC_PT_KIND_VIA_NEXT) {
    // After the last passed via point, or after the departure point when none is passed.
    const uint16_t after = orderList_.GetAt(static_cast<uint16_t>(viaCount_ - viaNotPassedCount_ + 2));
    if (after != UIC_PT_NONE) linked = orderList_.InsertAfter(s, after);
  } else {
    const uint16_t last = orderList_.GetLast();
    if (last == UIC_PT_NONE) return UIC_PT_ERR_BAD;
    // Goes in front of the destination, or straight after the departure point if nothing follows
    // that. In the second case the point becomes the destination, which AddPoint uses to set the
    // first one.
    linked = last == 1 ? orderList_.InsertAfter(s, 1) : orderList_.InsertBefore(s, last);
  }
  if (linked == UIC_PT_NONE) return UIC_PT_ERR_BAD;
  entries_[s].SetState(UIC_PT_STATE_ACTIVE);
  entries_[s].SetAux(0);
  RecomputeDisplayTable();
  return UIC_PT_OK;
}

// Chooses a slot and a link kind, stores the point, then links the slot. A destination or reserved
// point that is listed already keeps its kind as link kind, so LinkSlot leaves its place and state
// unchanged. Storing comes first, so even a refused link has raised the change counter.
uint32_t UIC_PT_DestListBase::AddPoint(uint32_t kind, const UIC_PT_PathPointBase& point) {
  int slot = UIC_PT_NO_SLOT;
  uint32_t linkKind = kind;
  // Only a slot popped here may go back on failure. The slot of an existing destination or a
  // reserved slot was never taken from the free list.
  bool fromFreeList = false;
  const auto popFree = [&]() {
    const uint16_t s = freeList_.PopLast();
    fromFreeList = s != UIC_PT_NONE;
    return s == UIC_PT_NONE ? UIC_PT_NO_SLOT : static_cast<int>(s);
  };
  switch (kind) {
    case UIC_PT_KIND_VIA_FIRST: case UIC_PT_KIND_VIA_NEXT: case UIC_PT_KIND_VIA_LAST:
      slot = popFree();
      break;
    case UIC_PT_KIND_DESTINATION:
      slot = SlotOfKind(kind);
      if (slot == UIC_PT_NO_SLOT) {
        slot = popFree();
        // With no destination present the last entry is slot 1, so linking as the last via point
        // appends the new slot and makes it the destination.
        linkKind = UIC_PT_KIND_VIA_LAST;
      }
      break;
    case 6: case 7:
      slot = SlotOfKind(kind);
      if (GetOrderPosOfKind(kind) == -1) linkKind = UIC_PT_KIND_VIA_LAST;
      break;
    case 8: case 9: case 12: case 13:
      slot = SlotOfKind(kind);
      if (GetOrderPosOfKind(kind == 8 ? 6 : kind == 9 ? 7 : kind) == -1) linkKind = UIC_PT_KIND_VIA_FIRST;
      break;
    case 10: case 11:
      slot = SlotOfKind(kind);
      if (GetOrderPosOfKind(kind == 10 ? 6 : 7) == -1) linkKind = UIC_PT_KIND_VIA_NEXT;
      break;
    default:
      slot = SlotOfKind(kind);
      break;
  }
  if (slot == UIC_PT_NO_SLOT || StorePoint(slot, point) != UIC_PT_OK) {
    if (fromFreeList) freeList_.InsertAfter(static_cast<uint16_t>(slot), UIC_PT_NONE);
    return UIC_PT_ERR_BAD;
  }
  if (LinkSlot(linkKind, slot) != UIC_PT_OK) {
    // The point stays stored in its unlisted slot, but the slot goes back to the free list so the
    // list keeps its capacity.
    if (fromFreeList) freeList_.InsertAfter(static_cast<uint16_t>(slot), UIC_PT_NONE);
    return UIC_PT_ERR_BAD;
  }
  return UIC_PT_OK;
}

uint32_t UIC_PT_DestListBase::SetPointAt(uint32_t pos, const UIC_PT_PathPointBase& point) {
  return StorePoint(SlotAtPos(pos), point);
}

uint32_t UIC_PT_DestListBase::GetPointAt(uint32_t pos, UIC_PT_PathPointBase* out) {
  return CopyPointOut(SlotAtPos(pos), out);
}

// Kinds 8 to 11 are refused although SlotOfKind knows them: their slots are read through kinds 6
// and 7.
uint32_t UIC_PT_DestListBase::GetPointByKind(uint32_t kind, UIC_PT_PathPointBase* out) {
  switch (kind) {
    case 0: case 1: case 5: case 6: case 7: case 12: case 13:
      return CopyPointOut(SlotOfKind(kind), out);
    default:
      return UIC_PT_ERR_BAD;
  }
}

// Unlinking comes before the release, so a slot that is not listed cannot enter the free list.
// Removing the last entry turns the one before it into the destination, unless that is slot 1.
uint32_t UIC_PT_DestListBase::Remove(int slot) {
  // The start and the departure point stay listed: their slots never enter the free list.
  if (slot < 2 || slot >= static_cast<int>(UIC_PT_SLOTS)) return UIC_PT_ERR_BAD;
  const uint16_t s = static_cast<uint16_t>(slot);
  if (orderList_.Remove(s) == UIC_PT_NONE) return UIC_PT_ERR_BAD;
  if (!IsSpecialSlot(slot)) freeList_.InsertAfter(s, UIC_PT_NONE);
  RecomputeDisplayTable();
  return UIC_PT_OK;
}

uint32_t UIC_PT_DestListBase::RemoveAt(uint32_t pos) { return Remove(SlotAtPos(pos)); }

uint32_t UIC_PT_DestListBase::RemoveByKind(uint32_t kind) {
  switch (kind) {
    case 5: case 6: case 7: case 12: case 13:
      return Remove(SlotOfKind(kind));
    default:
      return UIC_PT_ERR_BAD;
  }
}

uint32_t UIC_PT_DestListBase::RemovePassed() {
  const uint16_t n = orderList_.GetCount();
  if (n < 3) return UIC_PT_OK;
  // Runs from the end, because a removal shifts the entries behind it and would make a forward
  // walk miss one. Stopping at 3 spares start and departure; the destination is included.
  for (uint16_t pos = n; pos >= 3; --pos) {
    const uint16_t slot = orderList_.GetAt(pos);
    if (slot == UIC_PT_NONE) return UIC_PT_ERR_BAD;
    const uint32_t state = entries_[slot].GetState();
    if ((state == UIC_PT_STATE_PASSED || state == UIC_PT_STATE_SKIPPED) && Remove(slot) != UIC_PT_OK) {
      return UIC_PT_ERR_BAD;
    }
  }
  return UIC_PT_OK;
}

// Marks via points from the front, never the destination, and stops after the first newly marked
// one whose point is not of kind 3. For vias of kinds 3, 3 and another, all = 0 gives passed,
// skipped, skipped and returns 1; all = 1 gives three passed and returns 3. Skipped entries are
// not counted in the result.
uint32_t UIC_PT_DestListBase::MarkPassed(uint32_t all) {
  const uint16_t n = orderList_.GetCount();
  uint32_t marked = 0;
  bool skipping = false;
  for (uint16_t pos = 3; pos < n; ++pos) {
    const uint16_t slot = orderList_.GetAt(pos);
    if (slot == UIC_PT_NONE) break;
    UIC_PT_DestEntry& entry = entries_[slot];
    // Only passed entries are stepped over. A skipped one is looked at again, so a later call can
    // still turn it into passed.
    if (entry.GetState() == UIC_PT_STATE_PASSED) continue;
    if (skipping) {
      entry.SetState(UIC_PT_STATE_SKIPPED);
    } else {
      entry.SetState(UIC_PT_STATE_PASSED);
      ++marked;
    }
    if (entry.GetPoint()->GetKind() != 3) break;
    if (all == 0) skipping = true;
  }
  RecomputeDisplayTable();
  return marked;
}

uint32_t UIC_PT_DestListBase::GetReferencePosition(uint32_t kind, GEO_Pair* out) {
  if (out == nullptr) return UIC_PT_ERR_BAD;
  // These kinds measure from the departure point; the others start from the current vehicle
  // position and fail without a position store.
  if (kind == UIC_PT_KIND_VIA_FIRST || kind == UIC_PT_KIND_VIA_NEXT) {
    return entries_[1].GetPoint()->GetPositionB(out);
  }
  LOC_PositionFront* front = LOC_PositionFront::Instance();
  if (front == nullptr || front->GetStore() == nullptr) return UIC_PT_ERR_BAD;
  LOC_PositionRecord vehicle;
  front->GetPosition(&vehicle, 0);
  *out = GEO_Pair{vehicle.point.position.GetLongitude(), vehicle.point.position.GetLatitude()};
  return UIC_PT_OK;
}

uint32_t UIC_PT_DestListBase::MoveLeadingPassed(UIC_PT_IndexList* src, UIC_PT_IndexList* dst) {
  const uint16_t initial = src->GetCount();
  // Fewer than four entries means start, departure and at most a destination, so there is no via
  // point to move.
  if (initial < 4) return UIC_PT_OK;
  for (uint16_t i = 3; i < initial && i < src->GetCount(); ++i) {
    // Position 3 is read in each round, because the removal below moves the next entry up into it.
    const uint16_t slot = src->GetAt(3);
    if (slot == UIC_PT_NONE) return UIC_PT_ERR_BAD;
    if (entries_[slot].GetState() != UIC_PT_STATE_PASSED) break;
    if (dst->InsertAfter(slot, UIC_PT_NONE) == UIC_PT_NONE || src->Remove(slot) == UIC_PT_NONE) {
      return UIC_PT_ERR_BAD;
    }
  }
  return UIC_PT_OK;
}

// Greedy ordering: each round moves the entry nearest to the reference from src to dst, and that
// entry becomes the next reference. This need not give the shortest total way. Start and departure
// must already be in dst; they stay behind in src.
uint32_t UIC_PT_DestListBase::OrderByNearest(uint32_t kind, GEO_Pair reference, UIC_PT_IndexList* src,
                                             UIC_PT_IndexList* dst) {
  // For kinds 1 and 3 the destination takes part in the ordering.
  const uint16_t withLast = (kind == 1 || kind == 3) ? 1 : 0;
  // The loops end before n, so withLast decides whether the last entry is a candidate. For src 0,
  // 1, a, b, d there are two rounds over a and b, or three that include d, which may then end up
  // anywhere.
  const uint16_t n = static_cast<uint16_t>(src->GetCount() + withLast);
  for (uint16_t r = 3; r < n; ++r) {
    // Taken anew in each round, since src loses one entry per round.
    const uint16_t m = static_cast<uint16_t>(src->GetCount() + withLast);
    uint16_t best = UIC_PT_NONE;
    uint32_t bestDistance = 0;
    for (uint16_t pos = 3; pos < m; ++pos) {
      const uint16_t slot = src->GetAt(pos);
      if (slot == UIC_PT_NONE) return UIC_PT_ERR_BAD;
      GEO_Pair position{};
      if (entries_[slot].GetPoint()->GetPositionB(&position) != UIC_PT_OK) return UIC_PT_ERR_BAD;
      uint32_t distance = 0;
      GEO_Distance(reference, position, &distance);
      // Equal distances keep the earlier position.
      if (best == UIC_PT_NONE || distance < bestDistance) {
        best = slot;
        bestDistance = distance;
      }
    }
    if (best == UIC_PT_NONE) return UIC_PT_ERR_BAD;
    if (dst->InsertAfter(best, UIC_PT_NONE) == UIC_PT_NONE || src->Remove(best) == UIC_PT_NONE) {
      return UIC_PT_ERR_BAD;
    }
    entries_[best].GetPoint()->GetPositionB(&reference);
  }
  // The destination stays last; a list of only the start and the departure point has none.
  if (withLast == 0 && src->GetCount() > 2) {
    const uint16_t last = src->GetLast();
    if (last == UIC_PT_NONE || dst->InsertAfter(last, UIC_PT_NONE) == UIC_PT_NONE ||
        src->Remove(last) == UIC_PT_NONE) {
      return UIC_PT_ERR_BAD;
    }
  }
  return UIC_PT_OK;
}

// Refused while a reserved point is listed. The new order is built in local lists and copied over
// only when complete, so a failure leaves the present order untouched.
uint32_t UIC_PT_DestListBase::SortVias(uint32_t kind) {
  for (uint32_t special : {6u, 7u, 12u, 13u}) {
    if (GetOrderPosOfKind(special) != -1) return UIC_PT_ERR_BAD;
  }
  UIC_PT_IndexList src(orderList_);
  UIC_PT_IndexList dst;
  GEO_Pair reference{};
  bool ok = GetReferencePosition(kind, &reference) == UIC_PT_OK;
  ok = ok && dst.InsertAfter(0, UIC_PT_NONE) != UIC_PT_NONE && dst.InsertAfter(1, UIC_PT_NONE) != UIC_PT_NONE;
  ok = ok && MoveLeadingPassed(&src, &dst) == UIC_PT_OK;
  ok = ok && OrderByNearest(kind, reference, &src, &dst) == UIC_PT_OK;
  if (!ok) {
    LOG_ReportError(kRevision, kSortViasReportLine, UIC_PT_ERR_BAD, 0xFFFFFFFFu);
    return UIC_PT_ERR_BAD;
  }
  orderList_.Assign(dst);
  RecomputeDisplayTable();
  return UIC_PT_OK;
}

// The positions are display positions in the wanted order, and the array must hold count of them.
// For the table 0, 2, 3, 4 the input 0, 2, 1, 3 gives the order 0, 1, 3, 2, 4. The start must stay
// first, and the departure point is added here because it has no display position.
uint32_t UIC_PT_DestListBase::SetOrder(uint32_t count, const uint16_t* positions) {
  UIC_PT_IndexList order;
  bool ok = positions != nullptr && count == allCount_ && count > 0 && positions[0] == 0;
  ok = ok && order.InsertAfter(0, UIC_PT_NONE) != UIC_PT_NONE && order.InsertAfter(1, UIC_PT_NONE) != UIC_PT_NONE;
  for (uint32_t i = 1; ok && i < count; ++i) {
    // A repeated position fails by itself, as CanLink refuses a slot that is already linked.
    ok = positions[i] < allCount_ && order.InsertAfter(displayTable_[positions[i]], UIC_PT_NONE) != UIC_PT_NONE;
  }
  if (!ok) {
    LOG_ReportError(kRevision, kSetOrderReportLine, UIC_PT_ERR_BAD, 0xFFFFFFFFu);
    return UIC_PT_ERR_BAD;
  }
  orderList_.Assign(order);
  RecomputeDisplayTable();
  return UIC_PT_OK;
}

// Returns counts cached by the last RecomputeDisplayTable; an unknown selector gives 0.
uint16_t UIC_PT_DestListBase::GetCount(uint32_t which) const {
  switch (which) {
    case UIC_PT_COUNT_ALL: return allCount_;
    case UIC_PT_COUNT_NOT_PASSED: return notPassedCount_;
    case UIC_PT_COUNT_VIA: return viaCount_;
    case UIC_PT_COUNT_VIA_NOT_PASSED: return viaNotPassedCount_;
    case UIC_PT_COUNT_VIA_NEITHER: return viaNeitherCount_;
    case UIC_PT_COUNT_NEITHER: return neitherCount_;
    default: return 0;
  }
}

// Setting UIC_PT_STATE_NONE takes the entry out of the display table while its slot stays in the
// order. Later positions then move up by one, and the entry can no longer be reached by position.
uint32_t UIC_PT_DestListBase::SetStateAt(uint32_t pos, uint32_t state) {
  const int slot = SlotAtPos(pos);
  if (slot == UIC_PT_NO_SLOT) return UIC_PT_ERR_BAD;
  entries_[slot].SetState(state);
  return RecomputeDisplayTable();
}

uint32_t UIC_PT_DestListBase::SetStateByKind(uint32_t kind, uint32_t state) {
  const int slot = SlotOfKind(kind);
  if (slot == UIC_PT_NO_SLOT) return UIC_PT_ERR_BAD;
  entries_[slot].SetState(state);
  return RecomputeDisplayTable();
}

uint32_t UIC_PT_DestListBase::GetStateAt(uint32_t pos) const {
  const int slot = SlotAtPos(pos);
  return slot == UIC_PT_NO_SLOT ? 0 : entries_[slot].GetState();
}

uint32_t UIC_PT_DestListBase::GetStateByKind(uint32_t kind) const {
  const int slot = SlotOfKind(kind);
  return slot == UIC_PT_NO_SLOT ? 0 : entries_[slot].GetState();
}

uint32_t UIC_PT_DestListBase::SetAuxAt(uint32_t pos, uint32_t aux) {
  const int slot = SlotAtPos(pos);
  if (slot == UIC_PT_NO_SLOT) return UIC_PT_ERR_BAD;
  entries_[slot].SetAux(aux);
  return RecomputeDisplayTable();
}

uint32_t UIC_PT_DestListBase::SetAuxByKind(uint32_t kind, uint32_t aux) {
  const int slot = SlotOfKind(kind);
  if (slot == UIC_PT_NO_SLOT) return UIC_PT_ERR_BAD;
  entries_[slot].SetAux(aux);
  return RecomputeDisplayTable();
}

// An aux of 0 is also what a freshly linked entry has, so the result does not tell whether the
// position exists.
uint32_t UIC_PT_DestListBase::GetAuxAt(uint32_t pos) const {
  const int slot = SlotAtPos(pos);
  return slot == UIC_PT_NO_SLOT ? 0 : entries_[slot].GetAux();
}

uint32_t UIC_PT_DestListBase::GetAuxByKind(uint32_t kind) const {
  const int slot = SlotOfKind(kind);
  return slot == UIC_PT_NO_SLOT ? 0 : entries_[slot].GetAux();
}

void UIC_PT_DestListBase::ResetDisplayTable() {
  std::memset(displayTable_, 0, sizeof displayTable_);
  allCount_ = notPassedCount_ = neitherCount_ = viaCount_ = viaNotPassedCount_ = viaNeitherCount_ = 0;
}

void UIC_PT_DestListBase::ResetActiveTable() {
  std::memset(activeTable_, 0, sizeof activeTable_);
  activeCount_ = activeState1Count_ = 0;
}

// Rebuilds table and counts from orderList_ and the entry states. Order 0, 1, 2, 3, 4 with slot 2
// passed and slot 3 skipped gives the table 0, 2, 3, 4: 4 in all, 3 not passed, 2 neither passed
// nor skipped, and of the 2 vias 1 not passed and 0 neither.
uint32_t UIC_PT_DestListBase::RecomputeDisplayTable() {
  const uint16_t n = orderList_.GetCount();
  // Built locally, so a broken walk returns with the old table and counts still matching each
  // other.
  uint16_t table[UIC_PT_SLOTS] = {};
  uint16_t k = 0, passed = 0, passedOrSkipped = 0, viaPassed = 0, viaSkipped = 0;
  for (uint16_t pos = 1; pos <= n; ++pos) {
    const uint16_t slot = orderList_.GetAt(pos);
    if (slot == UIC_PT_NONE) return UIC_PT_ERR_BAD;
    const uint32_t state = entries_[slot].GetState();
    if (slot == 1 || state == UIC_PT_STATE_NONE || k >= UIC_PT_SLOTS) continue;
    table[k++] = slot;
    if (state == UIC_PT_STATE_PASSED) {
      ++passed;
      ++passedOrSkipped;
      // Start and destination are no via points; the destination is recognised by being last in
      // the order.
      if (slot != 0 && pos != n) ++viaPassed;
    } else if (state == UIC_PT_STATE_SKIPPED) {
      ++passedOrSkipped;
      ++viaSkipped;
    }
  }
  std::memcpy(displayTable_, table, sizeof displayTable_);
  const uint16_t viaPassedOrSkipped = static_cast<uint16_t>(viaPassed + viaSkipped);
  allCount_ = k;
  notPassedCount_ = k < passed ? 0 : static_cast<uint16_t>(k - passed);
  neitherCount_ = k < passed ? 0 : static_cast<uint16_t>(k - passedOrSkipped);
  // The 2 are the start and the destination. With fewer than two entries the subtraction would
  // wrap, hence the 0.
  viaCount_ = k < 2 ? 0 : static_cast<uint16_t>(k - 2);
  viaNotPassedCount_ = viaCount_ < viaPassed ? 0 : static_cast<uint16_t>(viaCount_ - viaPassed);
  viaNeitherCount_ = viaCount_ < viaPassedOrSkipped ? 0 : static_cast<uint16_t>(viaCount_ - viaPassedOrSkipped);
  return UIC_PT_OK;
}

// Counterpart of the display table that lists the departure point and leaves out the start.
// Adding, removing and reordering refresh only the display table, so this has to be run again
// after such a change before activeTable_ is used.
uint32_t UIC_PT_DestListBase::RecomputeActiveTable() {
  const uint16_t n = orderList_.GetCount();
  uint16_t table[UIC_PT_SLOTS] = {};
  uint16_t k = 0, active = 0;
  for (uint16_t pos = 1; pos <= n; ++pos) {
    const uint16_t slot = orderList_.GetAt(pos);
    if (slot == UIC_PT_NONE) return UIC_PT_ERR_BAD;
    const uint32_t state = entries_[slot].GetState();
    if (slot == 0 || state == UIC_PT_STATE_NONE || k >= UIC_PT_SLOTS) continue;
    table[k++] = slot;
    if (state == UIC_PT_STATE_ACTIVE) ++active;
  }
  std::memcpy(activeTable_, table, sizeof activeTable_);
  activeCount_ = k;
  activeState1Count_ = active;
  return UIC_PT_OK;
}

// Works from the setting held by the route planning service, not from this object's lists. With 5
// points, 1 counted as passed and 1 in state 3, it gives 5 - (1 + 1 + 2) = 1. Without a service
// the result is 0.
uint16_t UIC_PT_DestListBase::StoredViaRemaining() const {
  PDM_If* pdm = PATH_Service::Get();
  if (pdm == nullptr) return 0;
  uint16_t points = 0, passed = 0;
  pdm->GetStgHalf70(&points);
  pdm->GetStgHalf26(&passed);
  const uint32_t spent = pdm->CountStgPointsInState3() + passed + 2u;
  // A setting without its two ends (or with more passed than held) has no via point left, not 65534.
  return points > spent ? static_cast<uint16_t>(points - spent) : 0;
}

// Counts the points in state 3 as passed too, the same two figures that StoredViaRemaining
// subtracts.
uint16_t UIC_PT_DestListBase::StoredViaPassed() const {
  PDM_If* pdm = PATH_Service::Get();
  if (pdm == nullptr) return 0;
  uint16_t passed = 0;
  pdm->GetStgHalf26(&passed);
  return static_cast<uint16_t>(passed + pdm->CountStgPointsInState3());
}
