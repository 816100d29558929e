/*
 * Runs the parcel-road search: a label-setting, cheapest-first search whose labels, hash buckets
 * and open list live in one block of work memory and refer to each other by byte offset. Run sets
 * the pool limit, clears the open list and the label pool, reloads remembered parcels and places
 * the seeds; MainLoop then pops labels, costs each one's step and extends it along the link and
 * into the links joined at its node. FindOrAddLabel keeps one label per position and side and
 * feeds the open list through HeapOp. Init has to succeed and workMemory has to be set before Run.
 * The open list's count and position are process-wide.
 */
#include "routesearch/path_parcel_engine.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

#include "mapdata/kwi_records.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_parcel_search.h"

namespace {
// HeapOp keeps the count and array offset here instead of in the engine, so resetting the open
// list for one engine discards that of any other.
PATH_ParcelShared g_shared;
}  // namespace

// Offsets from the base of the work memory, indexed by area number, not by address: area 11
// (271824) lies between areas 8 and 9. Each area ends where the next in memory starts, e.g. 281560
// + 8228 = 289788 for areas 9 and 10, and area 13 ends at 758076 + 16000 = 774076, which is
// PATH_PARCEL_WORK_MIN. Changing one size means moving the areas behind it.
const uint32_t PATH_ENGINE_AREA_OFFSET[PATH_ENGINE_AREA_COUNT] = {
    270344, 270384, 270704, 271024, 271344, 271664, 271704, 271744, 271784, 281560, 289788, 271824, 609788, 758076};
// Area 9 is one 40-byte sentinel label plus 2,047 heap slots of 4 bytes (8,228). Areas 1 to 4 hold
// eight labels each (320).
const uint32_t PATH_ENGINE_AREA_BYTES[PATH_ENGINE_AREA_COUNT] = {40,  320, 320,  320,    320,  40,     40,
                                                                 40,  40,  8228, 320000, 9736, 148288, 16000};

PATH_ParcelShared& PATH_ParcelSharedStorage() { return g_shared; }
void PATH_ParcelSharedReset() { g_shared = PATH_ParcelShared(); }

// With x to the right and y up, the octants run counter-clockwise from just below the negative x
// axis: 0 and 1 have both differences negative, 4 and 5 both non-negative. From (0,0), (5,3) gives
// 4, (3,5) gives 5 and (-5,3) gives 7. Equal points give 4. The differences are taken in 64 bits
// because two 32-bit coordinates can lie further apart than 32 bits hold.
uint16_t PATH_SectionOctant(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
  int64_t dx = static_cast<int64_t>(bx) - ax, dy = static_cast<int64_t>(by) - ay;
  int64_t adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (dx < 0 && dy < 0) return ady >= adx ? 1 : 0;
  if (dx < 0) return ady < adx ? 7 : 6;
  if (dy < 0) return adx < ady ? 2 : 3;
  return adx < ady ? 5 : 4;
}

// Lets the search run on for a while after it has enough. The first round that meets a condition
// is stored in endStart, and the loop ends once the round exceeds it by more than 30.
bool PATH_ParcelEndRule(uint32_t round, uint32_t resultCount, uint32_t maximumResults, uint32_t* endStart,
                        uint32_t* endPhase) {
  if (resultCount >= maximumResults) {
    if (!*endPhase) {
      *endStart = round;
      *endPhase = 1;
    }
    // PATH_MAX_RESULTS ends the search without the extra rounds, since the result area has no
    // further slot.
    if (round > *endStart + 30 || resultCount >= PATH_MAX_RESULTS) return true;
  }
  // A long search settles for fewer results: with one result found early, the end phase starts at
  // round 1500 and the loop finishes at round 1531. An end phase already running keeps its earlier
  // start.
  if (resultCount > 0 && round >= 1500) {
    if (!*endPhase) {
      *endStart = round;
      *endPhase = 1;
    }
    if (round > *endStart + 30) return true;
  }
  // Without a result no round limit applies; the main loop then runs until the open list is empty
  // or an extension stops it.
  return false;
}

// ---- The evaluator's view of a label ----
class PATH_ParcelSearchEngine::LabelView : public PATH_ParcelLabelSource {
 public:
  explicit LabelView(PATH_ParcelSearchEngine* engine) : engine_(engine) {}
  uint32_t StepLength() const override { return PATH_ParcelStepLength(engine_, label); }
  bool NodeRecord(uint16_t* flagWord, uint16_t* gradeWord) const override {
    uint16_t link[KWI_LINK_PART_B_WORDS] = {}, node[KWI_NODE_WORDS];
    // Node words the cache does not fill read as 0xFFFF, not as 0.
    std::fill(std::begin(node), std::end(node), 0xFFFF);
    if (!label || !engine_->Cache() || !engine_->Cache()->GetNodeRecord(engine_->PlaceOf(label), link, node, 0))
      return false;
    *flagWord = link[0];
    *gradeWord = node[2];
    return true;
  }
  uint16_t NodeKind() const override { return label ? engine_->GetNodeKind(label) : 0; }
  uint16_t PointWord() const override {
    uint16_t w = 0;
    if (label && engine_->Cache())
      PATH_NetParcel::SkipRecords(engine_->Cache()->RecordView(label->linkRecord),
                                  PATH_PosPoint(PATH_LabelLinkWord(*label)))
          .Word(0, &w);
    return w;
  }
  // Bytes 4 and 5 of the link element as one little-endian word. GetNodeKind takes its low three
  // bits and CheckJunctionMark its bit 0x20.
  uint16_t NodeFlags() const override {
    uint8_t element[8];
    if (!label || !engine_->Cache() || !engine_->Cache()->CopyRecord(engine_->PlaceOf(label), element)) return 0;
    return static_cast<uint16_t>(element[4] | element[5] << 8);
  }
  uint16_t AttributeWord() const override { return label ? engine_->AttributeWord(label) : 0; }

  // Borrowed, and set by PrepareEvaluator or EvaluateTurnInto before each Bind; the accessors
  // answer for whichever label was set last.
  const PATH_ParcelLabel* label = nullptr;

 private:
  PATH_ParcelSearchEngine* engine_;
};

PATH_ParcelSearchEngine::PATH_ParcelSearchEngine() = default;

// The engine owns just the evaluator and its view; the work memory and the controller's objects
// are left alone.
PATH_ParcelSearchEngine::~PATH_ParcelSearchEngine() {
  delete evaluator;
  delete view_;
}

// Can be called again: the old evaluator and view are deleted before new ones are made. A null
// controller is accepted and leaves the borrowed pointers null; 0 comes back only when an
// allocation fails.
int PATH_ParcelSearchEngine::Init(PATH_SearchCtrl* ctrl) {
  controller = ctrl;
  step = ctrl ? ctrl->step : nullptr;
  settings = ctrl ? ctrl->settings : nullptr;
  request = ctrl ? ctrl->request : nullptr;
  goalCandidates = ctrl ? ctrl->goalCandidates : nullptr;
  delete evaluator;
  delete view_;
  evaluator = new (std::nothrow) PATH_ParcelLinkCost;
  view_ = new (std::nothrow) LabelView(this);
  if (!evaluator || !view_) return 0;
  // The evaluator receives addresses inside the step, so the step has to outlive its use.
  if (step) {
    conditionContext = &step->flagMap;
    evaluator->setting = &step->setting;
    evaluator->conditions = &step->conditions;
    evaluator->params = step->ends.costParam;
  }
  optionWord = 0;
  evaluator->switchWord = optionWord;
  ClearParcelList();
  ClearRememberedParcels();
  return 1;
}

PATH_NetParcelCache* PATH_ParcelSearchEngine::Cache() const { return controller ? controller->Cache() : nullptr; }

// ---- Work areas and labels ----
uint8_t* PATH_ParcelSearchEngine::GetWorkArea(int n) const {
  if (!workMemory || n < 0 || n >= PATH_ENGINE_AREA_COUNT) return nullptr;
  return workMemory + PATH_ENGINE_AREA_OFFSET[n];
}

// Offset 0 means no label. The upper bound leaves room for a whole label, so 774036 is the last
// offset accepted. Whether the offset falls on a label boundary is not checked.
PATH_ParcelLabel* PATH_ParcelSearchEngine::Label(uint32_t offset) const {
  if (!offset || !workMemory || offset > PATH_PARCEL_WORK_MIN - sizeof(PATH_ParcelLabel)) return nullptr;
  return reinterpret_cast<PATH_ParcelLabel*>(workMemory + offset);
}

// The inverse of Label; null becomes 0, so a label without a predecessor stores "none". The
// argument has to lie in the work memory: a label on the stack has no meaningful offset.
uint32_t PATH_ParcelSearchEngine::OffsetOf(const PATH_ParcelLabel* label) const {
  return label ? static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(label) - workMemory) : 0;
}

// Reads the label without a null test, so callers test first.
PATH_ParcelPlace PATH_ParcelSearchEngine::PlaceOf(const PATH_ParcelLabel* label) const {
  PATH_ParcelPlace p;
  p.record = label->linkRecord;
  p.position = PATH_LabelLinkWord(*label);
  p.listWord = label->listWord;
  return p;
}

uint32_t PATH_ParcelSearchEngine::PointCount(const PATH_ParcelLabel* label) const {
  PATH_NetParcelCache* cache = Cache();
  return cache ? PATH_NetParcelCache::GetPointCount(cache->RecordView(label->linkRecord)) : 0;
}

// ---- Open list ----
namespace {
uint32_t* HeapSlot(uint8_t* work, uint32_t i) {
  return reinterpret_cast<uint32_t*>(work + g_shared.heapArray + 4 * i);
}
}  // namespace

// A binary min-heap on cost, with the cheapest label in slot 1 and the children of slot i in 2i
// and 2i+1. Each label stores its slot in heapIndex, which lets a decrease find it without a
// search. Slots and heapIndex must therefore change together, which is what place is for.
PATH_ParcelLabel* PATH_ParcelSearchEngine::HeapOp(int op, PATH_ParcelLabel* label) {
  PATH_ParcelShared& h = g_shared;
  auto costAt = [&](uint32_t i) { return Label(*HeapSlot(workMemory, i))->cost; };
  auto place = [&](uint32_t i, uint32_t offset) {
    *HeapSlot(workMemory, i) = offset;
    Label(offset)->heapIndex = static_cast<uint16_t>(i);
  };
  // An offset at or past the pool's end is turned into null instead of being handed to the caller.
  auto handOut = [&](PATH_ParcelLabel* l) { return OffsetOf(l) >= poolEnd ? nullptr : l; };
  // Moves parents down until the label fits, then writes it once. With costs 10, 20, 30, 40 in
  // slots 1 to 4, a label of cost 5 starting in slot 5 moves 20 to slot 5 and 10 to slot 2 and
  // lands in slot 1. Equal costs do not move.
  auto siftUp = [&](PATH_ParcelLabel* l) {
    uint32_t i = l->heapIndex;
    // Slot 0 holds the sentinel of cost 0, which no label undercuts.
    while (i > 1 && l->cost < costAt(i / 2)) {
      place(i, *HeapSlot(workMemory, i / 2));
      i /= 2;
    }
    place(i, OffsetOf(l));
    return handOut(l);
  };
  switch (op) {
    case PATH_HEAP_RESET: {
      if (!label) return nullptr;
      h.heapCount = 0;
      label->chain = label->predecessor = 0;
      label->cost = 0;
      label->heapIndex = 0;
      // The slots follow the sentinel directly. From area 9 at 281560, slot 0 is at 281600 and
      // slot 2,046 ends at 289788, exactly where the label hash begins; PATH_HEAP_CAPACITY must
      // not grow without the area.
      h.heapArray = OffsetOf(label) + sizeof(PATH_ParcelLabel);
      *HeapSlot(workMemory, 0) = OffsetOf(label);
      return label;
    }
    case PATH_HEAP_INSERT:
      if (!label || h.heapCount >= PATH_HEAP_CAPACITY) return nullptr;
      ++h.heapCount;
      // siftUp starts from heapIndex, so the index has to be set before the call.
      label->heapIndex = static_cast<uint16_t>(h.heapCount);
      *HeapSlot(workMemory, h.heapCount) = OffsetOf(label);
      return siftUp(label);
    case PATH_HEAP_DECREASE:
      // A label that left the open list keeps its old index, which another label may hold by now.
      if (!label || label->heapIndex == 0 || label->heapIndex > h.heapCount ||
          *HeapSlot(workMemory, label->heapIndex) != OffsetOf(label))
        return handOut(label);
      // Works in the upward direction only, so the caller must have lowered the cost, not raised
      // it. A label that was already popped is returned without being queued again.
      return siftUp(label);
    case PATH_HEAP_POP: {
      if (h.heapCount == 0) return nullptr;
      PATH_ParcelLabel* top = Label(*HeapSlot(workMemory, 1));
      // The last label fills the root and then sinks. The popped label keeps its old heapIndex,
      // which is why a decrease compares the slot's content as well.
      place(1, *HeapSlot(workMemory, h.heapCount));
      --h.heapCount;
      uint32_t i = 1, n = h.heapCount;
      while (n >= 2 && 2 * i <= n) {
        uint32_t c = 2 * i;
        // Picks the cheaper child; c < n makes sure that a right child exists.
        if (c < n && costAt(c) > costAt(c + 1)) ++c;
        if (costAt(i) <= costAt(c)) break;
        uint32_t a = *HeapSlot(workMemory, i), b = *HeapSlot(workMemory, c);
        place(i, b);
        place(c, a);
        i = c;
      }
      return handOut(top);
    }
    default:
      return nullptr;
  }
}

// ---- Label hash and pool ----
uint32_t PATH_ParcelSearchEngine::HashOf(const PATH_ParcelLabel& l) {
  // Record 0x1000 with 5 in the low nine bits sums to 0 + 0 + 16 + 4096 + 5 = 4117, bucket 21. The
  // side is left out, so both sides of a position share a bucket. Whatever is hashed here must
  // also be compared by SamePosition, or equal positions could land in different buckets.
  uint32_t r = l.linkRecord;
  return ((r >> 24) + (r >> 16) + (r >> 8) + r + (PATH_LabelLinkWord(l) & 0x1FF)) % PATH_LABEL_BUCKETS;
}

// Reset rebuilds the buckets and the free list and returns null. Find-or-add looks for t's
// position on the given side, improves that label if the new cost is lower, and otherwise takes a
// fresh one. Null means that no label could be had, for instance because the pool is used up.
PATH_ParcelLabel* PATH_ParcelSearchEngine::FindOrAddLabel(int op, const PATH_ParcelLabel* t,
                                                          PATH_ParcelLabel* predecessor, uint32_t cost,
                                                          uint16_t side) {
  uint8_t* area = GetWorkArea(10);
  if (!area) return nullptr;
  auto* heads = reinterpret_cast<uint32_t*>(area);
  const uint32_t pool = PATH_ENGINE_AREA_OFFSET[10] + 4 * PATH_LABEL_BUCKETS;
  if (op == PATH_LABELS_RESET) {
    std::fill(heads, heads + PATH_LABEL_BUCKETS, 0u);
    for (uint32_t i = 0; i < PATH_LABEL_POOL; ++i) {
      PATH_ParcelLabel* l = Label(pool + i * sizeof(PATH_ParcelLabel));
      std::memset(l, 0, sizeof *l);
      // The chain field links free labels first and bucket members later. The last label's 0 makes
      // Label return null once the pool is exhausted.
      l->chain = i + 1 < PATH_LABEL_POOL ? pool + (i + 1) * static_cast<uint32_t>(sizeof(PATH_ParcelLabel)) : 0;
    }
    freeList = pool;
    return nullptr;
  }
  if (op != PATH_LABELS_FIND_OR_ADD || !t) return nullptr;
  const uint32_t h = HashOf(*t);
  // Before Run sets poolEnd it is 0, and every lookup ends here.
  if (heads[h] >= poolEnd) return nullptr;
  uint32_t at = heads[h];
  for (uint32_t steps = 0; at; ++steps) {
    // The step count bounds the walk even if a chain should loop back on itself.
    if (steps >= PATH_LABEL_POOL - 1 || at >= poolEnd) return nullptr;
    PATH_ParcelLabel* l = Label(at);
    if (!l) return nullptr;
    if (SamePosition(l, t) && l->side == side) {
      // An equal or cheaper label wins and is returned unchanged, so a non-null return does not
      // tell the caller that its offer was taken.
      if (l->cost <= cost) return l;
      // A seed keeps its own cost and predecessor even against a cheaper offer, unless it is
      // marked as second side.
      if ((l->flags & PATH_LF_SEED) && !(l->flags & PATH_LF_SECOND_SIDE)) return l;
      l->cost = cost;
      l->predecessor = OffsetOf(predecessor);
      l->turnCost = t->turnCost;
      // The label now stands for another path, so marks of the old one go, among them seed,
      // closure and result. The zone flag stays only if both the old path and the new one carry
      // it.
      l->flags = l->flags & t->flags & PATH_LF_ZONE;
      l->regulationState = t->regulationState;
      l->zoneDistance = t->zoneDistance;
      l->junction[0] = t->junction[0];
      l->junction[1] = t->junction[1];
      return HeapOp(PATH_HEAP_DECREASE, l);
    }
    at = l->chain;
  }
  PATH_ParcelLabel* l = Label(freeList);
  if (!l) return nullptr;
  // The next free label has to be read before the memset wipes the chain.
  freeList = l->chain;
  std::memset(l, 0, sizeof *l);
  l->chain = heads[h];
  heads[h] = OffsetOf(l);
  l->linkRecord = t->linkRecord;
  std::memcpy(l->linkWord, t->linkWord, 4);
  l->listWord = t->listWord;
  l->flags = t->flags;
  l->turnCost = t->turnCost;
  l->side = side;
  l->cost = cost;
  l->predecessor = OffsetOf(predecessor);
  l->regulationState = t->regulationState;
  l->junction[0] = t->junction[0];
  l->junction[1] = t->junction[1];
  // A seed starts its zone distance with its own cost, capped at 16 bits: 70000 is stored as
  // 65535. MainLoop relies on this and adds nothing for seeds.
  l->zoneDistance = (t->flags & PATH_LF_SEED) ? static_cast<uint16_t>(std::min<uint32_t>(cost, 0xFFFF)) : t->zoneDistance;
  return HeapOp(PATH_HEAP_INSERT, l);
}

// ---- Positions ----
int PATH_ParcelSearchEngine::Step(int mode, const PATH_ParcelLabel* from, PATH_ParcelLabel* to) {
  PATH_NetParcelCache* cache = Cache();
  if (!from || !to || !cache) return 1;
  const PATH_ParcelPlace source = PlaceOf(from);
  to->linkRecord = from->linkRecord;
  std::memcpy(to->linkWord, from->linkWord, 4);
  to->listWord = from->listWord;
  PATH_ParcelPlace target;
  int rc = cache->ExpandLink(mode, source, &target);
  if (rc) return rc;
  // A connected link counts only if its parcel is in the cache's table; otherwise the step fails
  // like one without a connection.
  if (mode == 3 && cache->FindSlot(target.record) < 0) return 1;
  to->linkRecord = target.record;
  // The bits above the list belong to the writer; a connected link starts without them.
  uint32_t keep = mode == 3 ? 0 : PATH_LabelLinkWord(*from) & 0xFE000000u;
  // The low 25 bits are the position. Moving along a link keeps the upper seven: 0x82000003
  // stepping to position 4 becomes 0x82000004.
  PATH_SetLabelLinkWord(to, (target.position & 0x01FFFFFFu) | keep);
  to->listWord = target.listWord;
  return 0;
}

// Compares the record and the 25 position bits; side and upper bits do not count, so
// FindOrAddLabel tests the side itself.
int PATH_ParcelSearchEngine::SamePosition(const PATH_ParcelLabel* a, const PATH_ParcelLabel* b) {
  return a && b && a->linkRecord == b->linkRecord &&
                 ((PATH_LabelLinkWord(*a) ^ PATH_LabelLinkWord(*b)) & 0x01FFFFFFu) == 0
             ? 1
             : 0;
}

// Also ignores the low nine bits, so positions that differ only there belong to the same link.
int PATH_ParcelSearchEngine::SameLink(const PATH_ParcelLabel* a, const PATH_ParcelLabel* b) {
  return a && b && a->linkRecord == b->linkRecord &&
                 ((PATH_LabelLinkWord(*a) ^ PATH_LabelLinkWord(*b)) & 0x01FFFE00u) == 0
             ? 1
             : 0;
}

uint16_t PATH_ParcelSearchEngine::AttributeWord(const PATH_ParcelLabel* label) const {
  PATH_NetParcelCache* cache = Cache();
  if (!label || !cache) return 0;
  const uint16_t lw = label->listWord;
  // The word's place depends on which list bits are set: a clear bit 4 moves it on by two words, a
  // clear bit 2 or 1 by one each. List word 7 reads word 4, list word 5 reads word 5 and list word
  // 0 reads word 8.
  uint32_t index = ((lw & 4) ? 0 : 2) + ((lw & 2) ? 0 : 1) + ((lw & 1) ? 0 : 1);
  uint16_t w = 0;
  cache->RecordView(label->linkRecord).Word(4 + index, &w);
  return w;
}

// Both answers are non-zero, so callers have to compare with 1 and not use the value as a
// condition.
int PATH_ParcelSearchEngine::IsNetworkLink(const PATH_ParcelLabel* label) const {
  return (AttributeWord(label) & 0x10) ? 1 : -1;
}

// 0 is also the answer when the element cannot be read.
uint16_t PATH_ParcelSearchEngine::GetNodeKind(const PATH_ParcelLabel* label) {
  uint8_t element[8];
  PATH_NetParcelCache* cache = Cache();
  if (!label || !cache || !cache->CopyRecord(PlaceOf(label), element)) return 0;
  return element[4] & 7;
}

// Sets the junction flag but does not clear it when the mark is absent.
int PATH_ParcelSearchEngine::CheckJunctionMark(PATH_ParcelLabel* label) {
  uint8_t element[8];
  PATH_NetParcelCache* cache = Cache();
  if (!label || !cache || !cache->CopyRecord(PlaceOf(label), element) || !(element[4] & 0x20)) return 0;
  label->flags |= PATH_LF_JUNCTION;
  return 1;
}

bool PATH_ParcelSearchEngine::GetParcelIdentity(const PATH_ParcelLabel* label, uint32_t out[2]) const {
  PATH_NetParcelCache* cache = Cache();
  int slot = cache && label ? cache->FindSlot(label->linkRecord) : -1;
  if (slot < 0) return false;
  const PATH_ParcelEntry& e = cache->Table()->entries[slot];
  out[0] = e.identity[0];
  out[1] = e.identity[1];
  return true;
}

// ---- Parcels of the run ----
int PATH_ParcelSearchEngine::AddParcel(const uint32_t identity[2], int added) {
  if (parcelCount >= PATH_ENGINE_PARCELS) return 0;
  ParcelListEntry& e = parcels[parcelCount++];
  e.identity[0] = identity[0];
  e.identity[1] = identity[1];
  e.visited = 0;
  if (added == 1) ++parcelsAdded;
  return 1;
}

void PATH_ParcelSearchEngine::ClearParcelList() {
  parcelCount = parcelsVisited = parcelsAdded = 0;
  std::memset(parcels, 0, sizeof parcels);
}

void PATH_ParcelSearchEngine::ClearRegulationStore() {
  regulationStoreCount = 0;
  // Entry numbers start at 1, so zeroed entries read as the end of a chain.
  if (uint8_t* store = GetWorkArea(13)) std::memset(store, 0, PATH_ENGINE_AREA_BYTES[13]);
}

void PATH_ParcelSearchEngine::ClearRememberedParcels() {
  rememberedCount = 0;
  std::memset(rememberedIdentity, 0, sizeof rememberedIdentity);
  std::memset(rememberedLevel, 0, sizeof rememberedLevel);
  // Without this flag Run skips the reload of remembered parcels.
  hasRun = 0;
}

// The more results there are, the fewer extra parcels are worth loading: no limit here without a
// result, up to five with one to four results, up to three with five, none from six on.
int PATH_ParcelSearchEngine::MayLoadParcel() const {
  if (resultCount == 0) return 1;
  if (resultCount >= 6 || (resultCount == 5 && parcelsAdded >= 3)) return 0;
  return parcelsAdded < 5 ? 1 : 0;
}

int PATH_ParcelSearchEngine::LoadParcelAt(const PATH_ParcelLabel* label) {
  if (parcelCount >= PATH_ENGINE_PARCELS || parcelsAdded >= PATH_ENGINE_PARCELS) return PATH_PR_NOT_LOADED;
  PATH_NetParcelFinder* finder = controller ? controller->Finder() : nullptr;
  int32_t at[2];
  if (!finder || !controller->GetLabelPosition(label, at)) return PATH_PR_NOT_LOADED;
  // The node lies on the edge its link crosses, where the position names the parcel east or north
  // of the edge: a crossing to the west or south would load the label's own parcel again. The
  // node's crossing direction takes the position one unit into the parcel the link leads into.
  uint32_t d = 0;
  if (Cache() && Cache()->CrossingDirection(label->linkRecord, PATH_LabelLinkWord(*label), &d)) {
    // Directions count clockwise from +y: 0 is +y, 2 is +x, 4 is -y and 6 is -x. Direction 7 gives
    // x - 1 and y + 1.
    if (d >= 1 && d <= 3) ++at[0];
    if (d >= 5 && d <= 7) --at[0];
    if (d == 0 || d == 1 || d == 7) ++at[1];
    if (d >= 3 && d <= 5) --at[1];
  }
  uint8_t record[20] = {};
  if (!finder->FindNetParcelAt(at[0], at[1], 0, record)) return PATH_PR_NOT_LOADED;
  uint32_t identity[2], data, value;
  std::memcpy(identity, record + 4, 8);
  std::memcpy(&data, record + 12, 4);
  std::memcpy(&value, record + 16, 4);
  // The parcel enters the run's list before the table, so one that the controller refuses still
  // takes a place and counts as added.
  if (!AddParcel(identity, 1) || controller->InsertParcel(identity, data, value)) return PATH_PR_NOT_LOADED;
  // The point links are rebuilt after each insertion and before the via links are collected; Run
  // keeps the same order.
  controller->BuildPointLinks();
  if (header_ && controller->CollectViaLinks(header_)) return PATH_PS_NO_GOAL_LIST;
  return 0;
}

// Goes from the record's handle to its cache slot and then by identity to the run's list.
// parcelsVisited rises only on the first visit; 0 means that the parcel is not in the cache or not
// in the list.
int PATH_ParcelSearchEngine::MarkParcelVisited(uint32_t record) {
  PATH_NetParcelCache* cache = Cache();
  int slot = cache ? cache->FindSlot(record) : -1;
  if (slot < 0) return 0;
  const PATH_ParcelEntry& e = cache->Table()->entries[slot];
  for (int i = 0; i < parcelCount; ++i) {
    ParcelListEntry& p = parcels[i];
    if (p.identity[0] != e.identity[0] || p.identity[1] != e.identity[1]) continue;
    if (!p.visited) {
      p.visited = 1;
      ++parcelsVisited;
    }
    return 1;
  }
  return 0;
}

// The return value is the direction-tested state; the octant comes back through the pointer, with
// values above 7 given as 0.
uint32_t PATH_ParcelSearchEngine::GetDirectionOctant(uint16_t* octant) const {
  if (octant) *octant = sectionOctant > 7 ? 0 : sectionOctant;
  return directionTested;
}

bool PATH_ParcelSearchEngine::Reverse() const { return header_ && (header_->mode & PATH_PMODE_REVERSE); }

const PATH_LinkCandidate* PATH_ParcelSearchEngine::StartCandidate(int index) const {
  auto* list = static_cast<const PATH_LinkCandidate*>(runStartList);
  if (!list || !request) return nullptr;
  return index >= 0 && index < request->startCount ? &list[index] : nullptr;
}

bool PATH_ParcelSearchEngine::PrepareEvaluator(PATH_ParcelLabel* label) {
  if (!evaluator || !view_) return false;
  // Bind works through the view, so the label has to be in place first.
  view_->label = label;
  if (step) evaluator->params = step->ends.costParam;
  evaluator->Bind(view_, evaluator->params, optionWord);
  const bool against = (label->side & PATH_SIDE_AGAINST) != 0;
  // The bit is set when exactly one of the two holds: a forward search on a label against the
  // stored direction, or a reverse search on one along it.
  evaluator->PrepareLink(0, Reverse() != against ? 0x8000 : 0);
  return true;
}

uint32_t PATH_ParcelSearchEngine::EvaluateLink(PATH_ParcelLabel* label) {
  uint32_t cost = PATH_COST_UNSET;
  if (PrepareEvaluator(label)) evaluator->GetCachedCost(0, &cost);
  return cost;
}

uint32_t PATH_ParcelSearchEngine::EvaluateLinkOfLength(PATH_ParcelLabel* label, uint32_t length) {
  if (!PrepareEvaluator(label)) return PATH_COST_UNSET;
  // The length has to replace the link's own after PrepareLink has filled the slot and before the
  // cost is read.
  evaluator->links[0].length = length;
  uint32_t cost = PATH_COST_UNSET;
  evaluator->GetCachedCost(0, &cost);
  // Run for its effect on the evaluator's time value; the result is not needed, and the cost above
  // is already fixed.
  TimeDependentTest(label, Reverse());
  return cost;
}

// Returns the turn cost and, as a second result, writes the turn time to the entered label, capped
// at 65535 and 0 when there is none. It reads the shared connection scratch, which must describe
// the node in question.
uint32_t PATH_ParcelSearchEngine::EvaluateTurnInto(PATH_ParcelLabel* bound, PATH_ParcelLabel* entered,
                                                   PATH_ParcelLabel* previous) {
  if (!evaluator || !view_) return 0;
  view_->label = bound;
  if (step) evaluator->params = step->ends.costParam;
  evaluator->Bind(view_, evaluator->params, optionWord);
  evaluator->EvaluateTurn(this, bound, entered, previous, Reverse() ? 1 : 0, &PATH_ParcelSharedStorage().scratch);
  uint32_t t = 0, seconds = 0;
  evaluator->GetTurnCostValue(&t);
  if (!evaluator->GetTurnSeconds(&seconds)) seconds = 0;
  entered->junction[1] = static_cast<uint16_t>(std::min<uint32_t>(seconds, 0xFFFF));
  return t;
}

// ---- Run ----
void PATH_ParcelSearchEngine::BindRun(PATH_ParcelRunHeader* header, uint8_t* resultArea) {
  header_ = header;
  results_ = reinterpret_cast<PATH_ParcelResultArea*>(resultArea);
}

// Clears the previous run's results and label pool, so offsets kept from an earlier run no longer
// refer to its labels.
int PATH_ParcelSearchEngine::Run(PATH_ParcelRunHeader* header, uint8_t* resultArea) {
  if (!header || !resultArea || !workMemory) return PATH_PR_NO_WAY_OUT;
  BindRun(header, resultArea);
  maximumResults = PATH_MAX_RESULTS;
  auto* from = static_cast<const PATH_Coord*>(runStartEnd);
  auto* to = static_cast<const PATH_Coord*>(runOtherEnd);
  PATH_Coord a = from ? *from : PATH_Coord(), b = to ? *to : PATH_Coord();
  sectionOctant = PATH_SectionOctant(a.x, a.y, b.x, b.y);
  startEndCoord[0] = a.x;
  startEndCoord[1] = a.y;
  directionTested = 0;
  resultFlags = 0;

  std::fill(std::begin(counters), std::end(counters), uint16_t{0});
  // Has to precede the resets and the seeding, because HeapOp and FindOrAddLabel reject offsets at
  // or beyond poolEnd.
  poolEnd = PATH_ENGINE_AREA_OFFSET[10] + PATH_LABEL_POOL_BYTES;
  results_->startTemplates = 0;
  results_->viaResult = 0;
  std::fill(std::begin(results_->results), std::end(results_->results), 0u);
  for (auto& list : results_->endLists)
    for (PATH_ParcelLabel& l : list) l.linkRecord = 0;
  results_->startTemplates = header->startTemplates;
  HeapOp(PATH_HEAP_RESET, reinterpret_cast<PATH_ParcelLabel*>(GetWorkArea(9)));
  FindOrAddLabel(PATH_LABELS_RESET, nullptr, nullptr, 0, 0);
  viaState = 0;

  PATH_NetParcelFinder* finder = controller ? controller->Finder() : nullptr;
  // Reloads parcels of the last run whose main loop completed, for sections of up to 10000 only.
  if (hasRun && sectionDistance <= 10000 && finder) {
    // At most 30 of the 32 remembered parcels are reloaded, from the last of these to the first.
    for (int i = std::min<int>(rememberedCount, 30) - 1; i >= 0; --i) {
      uint8_t record[20] = {};
      if (!finder->FindNetParcel(rememberedIdentity[i][0], rememberedIdentity[i][1], rememberedLevel[i], record))
        continue;
      uint32_t identity[2], data, value;
      std::memcpy(identity, record + 4, 8);
      std::memcpy(&data, record + 12, 4);
      std::memcpy(&value, record + 16, 4);
      if (!AddParcel(identity, 0)) continue;
      controller->InsertParcel(identity, data, value);
      controller->BuildPointLinks();
      controller->CollectViaLinks(header);
    }
  }

  std::memset(seeds, 0, sizeof seeds);
  pointIndex = 0;
  const bool reverse = Reverse();
  if (!reverse && settings) settings->startPointFlag = 0;
  auto* forward = reinterpret_cast<PATH_ParcelLabel*>(GetWorkArea(3));
  auto* backward = reinterpret_cast<PATH_ParcelLabel*>(GetWorkArea(4));
  // Areas 3 and 4 have room for eight templates each. A single start point without an allowed
  // direction ends the run, even if earlier points were seeded.
  for (int i = 0; i < header->startTemplateCount && i < 8; ++i) {
    uint32_t allowed = 0;
    if (SetupSeeds(header, i, &forward[i], &backward[i], &allowed, reverse)) return PATH_PR_NO_WAY_OUT;
    if (allowed == 0) return PATH_PR_NO_SEED;
    PlaceSeeds(header, i, &forward[i], &backward[i], allowed, reverse, request ? request->acceptedStarts[i] : 0);
    ++pointIndex;
  }

  int outState = 2;
  int rc = MainLoop(&outState);
  if (rc) return rc;

  // Remembers what the cache holds after the search, whether or not it found a result.
  if (PATH_ParcelTable* t = Cache() ? Cache()->Table() : nullptr) {
    rememberedCount = static_cast<int16_t>(std::min<int>(t->count, PATH_ENGINE_PARCELS));
    for (int i = 0; i < rememberedCount; ++i) {
      rememberedIdentity[i][0] = t->entries[i].identity[0];
      rememberedIdentity[i][1] = t->entries[i].identity[1];
      rememberedLevel[i] = t->entries[i].levelWord;
    }
  }
  hasRun = 1;

  if (outState == 0) return 0;
  // Without a result the status names one refusal reason, checked in the order road kind, time,
  // direction, however often each occurred.
  if (counters[PATH_RC_ROAD_KIND]) return PATH_PR_ROAD_KIND;
  if (counters[PATH_RC_TIME]) return PATH_PR_TIME_CONDITION;
  if (counters[PATH_RC_DIRECTION]) return PATH_PR_DIRECTION;
  return PATH_PR_NOTHING;
}

// The out state is 0 with a result, 1 when an extension stopped the loop and 2 when it ended with
// nothing found. The return value is 0 on each path.
int PATH_ParcelSearchEngine::MainLoop(int* o) {
  *o = 2;
  uint32_t endStart = 0xFFFF, round = 0;
  endPhase = 0;
  resultCount = 0;
  detourLimit = 20;
  auto* neighbour = reinterpret_cast<PATH_ParcelLabel*>(GetWorkArea(7));
  auto* node = reinterpret_cast<PATH_ParcelLabel*>(GetWorkArea(5));
  auto* connected = reinterpret_cast<PATH_ParcelLabel*>(GetWorkArea(6));
  PATH_ParcelLabel probe;
  for (PATH_ParcelLabel* label = HeapOp(PATH_HEAP_POP, nullptr); label; label = HeapOp(PATH_HEAP_POP, nullptr)) {
    std::this_thread::yield();
    // In the end phase, labels off the network are dropped without counting as a round, so the
    // remaining rounds go to network links.
    if (!(IsEndPhase() == 1 && IsNetworkLink(label) != 1)) {
      ++round;
      if (PATH_ParcelEndRule(round, resultCount, maximumResults, &endStart, &endPhase)) break;
      std::memset(neighbour, 0, sizeof *neighbour);
      const bool against = (label->side & PATH_SIDE_AGAINST) != 0;
      // The neighbour is the other end of the label's step: the next point for a label against the
      // stored direction, the previous one otherwise. If there is none, the label is dropped.
      if (Step(against ? 1 : 2, label, neighbour) == 0) {
        neighbour->side = label->side;
        uint32_t linkCost = EvaluateLink(neighbour);
        // The link's time in whole seconds, as the network search gives its links: route planning
        // times the route from these marks, and tenths made town roads ten times slower.
        uint32_t secondValue = 0;
        if (evaluator && !evaluator->GetFirstTimeSeconds(&secondValue)) secondValue = 0;
        // Comes after the cost and time are read, because the test can change the evaluator's time
        // value.
        if (TimeDependentTest(against ? label : neighbour, Reverse()) == 100000) label->flags |= PATH_LF_CLOSURE;
        uint32_t base = 0;
        bool passable = true;
        // A seed's cost already contains its own link, so it becomes the link cost on a base of 0.
        // A seed of cost 40 gives 0 + 40, while a label of cost 100 with a link of 12 gives 100 +
        // 12.
        if (label->flags & PATH_LF_SEED) {
          linkCost = label->cost;
        } else {
          label->junction[0] = static_cast<uint16_t>(std::min<uint32_t>(secondValue, 0xFFFF));
          base = label->cost;
          passable = linkCost != PATH_COST_UNSET;
        }
        if (passable) {
          if (IsNetworkLink(label) == 1 && TestResult(label, neighbour)) {
            int k = FindResultForEnd(label);
            if (k >= 0 && MarkResultChain(label, k)) {
              results_->results[k] = OffsetOf(label);
              uint32_t cost = label->cost;
              // The label's cost excludes its own link, which is added here without the top bit.
              // Seeds already contain it, and a route ending at the predecessor does not use it.
              if (!(label->flags & (PATH_LF_ENDS_AT_PREDECESSOR | PATH_LF_SEED))) cost += linkCost & 0x7FFFFFFFu;
              results_->costs[k] = cost;
              // Only a newly used slot raises the count; a lower k replaces an earlier result.
              if (static_cast<uint32_t>(k) == resultCount) ++resultCount;
            }
          }
          uint8_t element[8];
          if (Cache() && Cache()->CopyRecord(PlaceOf(label), element) && (element[1] & 0x20))
            MarkParcelVisited(label->linkRecord);
          // A direct route ends the search at once with success, whatever results were found so
          // far.
          if ((header_->mode & PATH_PMODE_DIRECT) && viaState != 2 && ViaCheck(label)) {
            BuildEndLists();
            *o = 0;
            return 0;
          }
          // Fills the connection scratch before the extensions below, whose turn costs read it.
          GatherConnections(0, neighbour, label);
          // The walk round the node moves this copy, while the label itself stays as the mark for
          // having come full circle.
          std::memcpy(node, label, sizeof *node);
          bool connection = false;
          if (firstZoneLength) connection = Step(3, node, &probe) == 0;
          // Added before the extension so that it sees the distance including this link. Seeds
          // received theirs in FindOrAddLabel.
          if (!(label->flags & PATH_LF_SEED))
            label->zoneDistance = static_cast<uint16_t>(std::min<uint32_t>(label->zoneDistance + linkCost, 0xFFFF));
          ExtendAlongLink(label, linkCost, base, connection);
          // Each step goes to the next link joined at the node. The walk ends when a step fails,
          // when it is back at the label, or after 15 links.
          for (int n = 0; n < 15; ++n) {
            std::memset(connected, 0, sizeof *connected);
            if (Step(3, node, connected) || SamePosition(connected, label)) break;
            if (ExtendIntoConnection(connected, label, linkCost, base)) {
              *o = 1;
              break;
            }
            std::memcpy(node, connected, sizeof *node);
          }
        }
      }
    }
    if (*o == 1) break;
  }
  BuildEndLists();
  // The first result slot decides, so a loop that was stopped early still succeeds if it had
  // stored a result.
  if (results_->results[0]) *o = 0;
  return 0;
}

// Gives 65535 without time data or link record, 0 for no closure, 100000 for a closure, or the
// time source's own value.
uint32_t PATH_ParcelSearchEngine::TimeDependentTest(const PATH_ParcelLabel* label, bool) {
  PATH_NetParcelCache* cache = Cache();
  if (!timeData || !cache || !label || !evaluator) return 65535;
  int64_t identity = cache->GetLinkRecord(PlaceOf(label));
  if (identity < 0) return 65535;
  // The range reference: the 32-bit start with its halves swapped, then a length of 0.
  const uint32_t id = static_cast<uint32_t>(identity);
  // For 0x12345678 the halves are 0x5678 and 0x1234, followed by 0.
  const uint16_t halves[3] = {static_cast<uint16_t>(id), static_cast<uint16_t>(id >> 16), 0};
  uint8_t ref[6];
  std::memcpy(ref, halves, 6);
  const uint32_t direction = (label->side & PATH_SIDE_AGAINST) ? 1 : 0;
  if (!timeData->TravelTimeSwitch()) {
    if (!timeData->ClosureSwitch()) return 0;
    if (timeData->ReadRecordByRef(ref, direction) > 0) {
      // Ten times the returned 100000, the same scale as r * 10 below.
      evaluator->timeValue = 1000000;
      return 100000;
    }
    return 0;
  }
  uint32_t r = timeData->EvalSection(ref, evaluator->positionValue, evaluator->timeValue);
  // The time value changes only when the answer differs from the previous one: 45 sets it to 450,
  // and a second 45 in a row leaves it as it is. The value is also passed into the next query.
  if (r != lastTimeValue_) evaluator->timeValue = r * 10;
  lastTimeValue_ = r;
  return r;
}
