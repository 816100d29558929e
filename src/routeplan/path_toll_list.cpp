/*
 * Condenses a route's facility entries into a gate list and has the toll control compute the
 * route's toll list from it. Init must succeed and SetAreas must supply the buffers before Build
 * does anything. Build first calls PrepareGates, which rewrites the guide data in place, dropping
 * repeated gates and keeping facility groups paired with group-end links, then copies the
 * calculated result out.
 */
#include <cstring>
#include <new>

#include "routeplan/path_bytes.h"
#include "routeplan/path_route_summary.h"
#include "routeplan/path_toll_table.h"
#include "routeplan/path_work_heap.h"

// The gate list is a raw heap block viewed as TollGate entries, and the result is copied whole, so
// these sizes must agree.
static_assert(sizeof(TollGate) == 4, "a gate list entry is 4 bytes");
static_assert(PATH_TOLL_GATES * sizeof(TollGate) == PATH_GATE_LIST_SIZE);
static_assert(TOLL_RESULT_SIZE == PDM_TOLL_LIST_SIZE, "the toll result is the route's toll list");

namespace {
constexpr uint32_t kAttributeBit3 = 0x0008;

uint16_t Word10(const uint8_t* link) { return PATH_Le16(link + PDM_LE_WORD10); }

// The group-end links of the route in order, walked in step with the facility entries.
class GroupEnds {
 public:
  explicit GroupEnds(const PATH_GuideData& guide) : guide_(guide) { Advance(0); }
  bool Done() const { return index_ >= guide_.LinkCount(); }
  void Next() { Advance(index_ + 1); }
  // A key goes only into a link whose key bits are still unset.
  void Key(uint16_t key) {
    if (Done()) return;
    uint8_t* link = guide_.Link(index_);
    uint16_t word = Word10(link);
    // Unset means that every bit under the mask is 1.
    if ((word & PATH_GATE_KEY_BITS) != PATH_GATE_KEY_BITS) return;
    // The low four bits of the word survive and the key moves up by four: key 0x0123 becomes
    // 0x1230 before PATH_GATE_KEYED is added. The top four bits of a key are lost in the 16-bit
    // cast.
    PATH_PutLe16(link + PDM_LE_WORD10, static_cast<uint16_t>((word & 0x000F) | ((key << 4) | PATH_GATE_KEYED)));
  }
  void ClearGroupEnd() {
    if (Done()) return;
    uint8_t* link = guide_.Link(index_);
    PATH_PutLe16(link + PDM_LE_WORD10, static_cast<uint16_t>(Word10(link) & ~PDM_LE_GROUP_END));
  }

 private:
  void Advance(uint32_t from) {
    index_ = from;
    while (index_ < guide_.LinkCount() && !PATH_LinkEndsGroup(guide_.Link(static_cast<uint16_t>(index_)))) ++index_;
  }
  const PATH_GuideData& guide_;
  uint32_t index_ = 0;
};
}  // namespace

PATH_TollListBuilder::~PATH_TollListBuilder() {
  // The table is unloaded while the block and its work area still exist; both are released only
  // afterwards.
  if (block_ != nullptr && ready_ != 0 && control_ != nullptr) control_->UnloadTable(block_);
  delete block_;
  if (heap_ != nullptr) {
    if (work_ != nullptr) heap_->Free(work_);
    if (gateList_ != nullptr) heap_->Free(gateList_);
  }
}

// Each early return leaves ready_ at 0, which turns Build into a no-op. What was obtained up to
// then stays in the members for the destructor to release.
void PATH_TollListBuilder::Init(PATH_HeapRef* heap) {
  ready_ = 0;
  heap_ = heap;
  if (block_ == nullptr) block_ = new (std::nothrow) CTollControlBlock();
  void* work = nullptr;
  void* gates = nullptr;
  if (block_ == nullptr || heap_ == nullptr || !heap_->AllocZeroed(&work, TOLL_WORK_AREA_SIZE)) return;
  work_ = static_cast<uint8_t*>(work);
  if (!heap_->AllocZeroed(&gates, PATH_GATE_LIST_SIZE)) return;
  gateList_ = static_cast<uint8_t*>(gates);
  control_ = TollControl_GetInstance();
  if (control_ == nullptr) return;
  block_->SetWorkArea(work_, TOLL_WORK_AREA_SIZE, 1);
  ready_ = control_->LoadTable(block_) == 1 ? 1 : 0;
}

void PATH_TollListBuilder::SetAreas(uint8_t* guideData, uint8_t* tollList) {
  guideData_ = guideData;
  tollList_ = tollList;
}

const TollGate* PATH_TollListBuilder::GetGates() const { return reinterpret_cast<const TollGate*>(gateList_); }

// Entries are compacted in place. Since kept does not exceed i, a write cannot overwrite an entry
// still to be read.
int16_t PATH_TollListBuilder::PrepareGates() {
  if (guideData_ == nullptr || gateList_ == nullptr) return 0;
  PATH_GuideData guide(guideData_);
  uint16_t n = guide.FacilityCount();
  if (n == 0) return 0;
  GroupEnds link(guide);
  if (link.Done()) {
    guide.SetFacilityCount(0);
    return 0;
  }
  auto* gates = reinterpret_cast<TollGate*>(gateList_);
  uint16_t kept = 0;
  uint32_t lastId = 0;
  // Whether the group being walked has kept an entry: a group made only of repeated gates loses its
  // group end, so that groups and group-end links stay paired.
  bool groupKept = false;
  for (uint16_t i = 0; i < n && !link.Done(); ++i) {
    uint8_t* e = guide.Facility(i);
    uint16_t key = PATH_Le16(e), attribute = PATH_Le16(e + 2), flags = PATH_Le16(e + 4);
    uint32_t id = (static_cast<uint32_t>(key) << 16) | attribute;
    bool continues = (flags & PATH_FACILITY_CONTINUES) != 0;
    // Compared with the last kept entry, ignoring bit 3: attributes 0x0001 and 0x0009 under one
    // key are the same gate. A repeat is dropped, but if it opens a group the walk must still move
    // to the next link.
    if (i > 0 && (id & ~kAttributeBit3) == (lastId & ~kAttributeBit3)) {
      if (!continues) {
        if (!groupKept) link.ClearGroupEnd();
        link.Next();
        groupKept = false;
      }
      continue;
    }
    if (kept >= PATH_TOLL_GATES) break;
    if (i > 0 && !continues) {
      if (!groupKept) link.ClearGroupEnd();
      link.Next();
      if (link.Done()) break;
      link.Key(key);
    } else if (i == 0) {
      // The first entry belongs to the first group-end link whatever its continues flag says.
      link.Key(key);
    } else if (!groupKept) {
      // The first gate of a group whose earlier entries were all repeats begins that group now.
      flags = static_cast<uint16_t>(flags & ~PATH_FACILITY_CONTINUES);
      link.Key(key);
    }
    gates[kept] = TollGate{attribute, key};
    uint8_t* to = guide.Facility(kept);
    std::memmove(to, e, PDM_FACILITY_ENTRY_SIZE);
    // The move copied the old flags, so the possibly changed value is written over them.
    PATH_PutLe16(to + 4, flags);
    ++kept;
    lastId = id;
    groupKept = true;
  }
  // Handles a last group made only of repeats; it does nothing if the links have run out.
  if (!groupKept) link.ClearGroupEnd();
  guide.SetFacilityCount(kept);
  return static_cast<int16_t>(kept);
}

void PATH_TollListBuilder::Build() {
  if (guideData_ == nullptr || block_ == nullptr || ready_ == 0 || tollList_ == nullptr) return;
  int16_t gates = PrepareGates();
  const uint8_t* result = gates > 0 ? control_->CalcRouteToll(block_, gates, GetGates()) : nullptr;
  if (result == nullptr) {
    // Without a result only the count and the total are zeroed; the record bytes keep their old
    // content.
    PATH_PutLe16(tollList_, 0);
    PATH_PutLe16(tollList_ + 2, 0);
    return;
  }
  std::memcpy(tollList_, result, PDM_TOLL_LIST_SIZE);
  // One journey whose fee is not known makes the whole toll unknown.
  int16_t count = PATH_LeI16(tollList_);
  for (int16_t i = 0; i < count && i < static_cast<int16_t>(PDM_TOLL_RECORDS); ++i) {
    // Records start at byte 4 and the fee lies 4 bytes into each, so the first fee is at byte 8. A
    // negative fee clears the total, while the count and the records stay.
    if (PATH_LeI16(tollList_ + 4 + PDM_TOLL_RECORD_SIZE * i + 4) < 0) {
      PATH_PutLe16(tollList_ + 2, 0);
      break;
    }
  }
}
