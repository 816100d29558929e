/*
 * Keeps the open entries of each search tree in a ring sorted by cost and makes the decisions the
 * search loops need on the way. InsertOpen and MoveOpen get their place from FindOpenPosition and
 * shift the neighbours, PopOpen takes the cheapest entry from the head, and LoadEntryState works
 * out where a taken entry stands. DecideLevelChange relies on the limits stored by
 * SetLevelChangeLimits, so these must be set before the search. GetFailureCode reads the rejection
 * counters to explain a tree that ran empty. Entries, costs and flags live in the work area, so
 * the area pointer must be bound first.
 */
#include "routesearch/path_searcher.h"

#include <cstring>

#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_sections.h"
#include "routesearch/path_search_candidates.h"
#include "routesearch/path_search_policy.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"
#include "routeplan/path_search_records.h"

namespace {
// The two direction bits of a start record's arriving-slot word.
constexpr uint32_t kSlotWordWith = 0x8000, kSlotWordAgainst = 0x4000;

// Moves count slots from slot `from` one slot towards the tail (overlapping).
void ShiftUp(uint16_t* ring, uint32_t from, uint32_t count) {
  // The last element lands in slot from + count, which must still be inside the ring, so callers
  // split a shift that crosses its end.
  if (count) std::memmove(ring + from + 1, ring + from, count * sizeof(uint16_t));
}
}  // namespace

PATH_Searcher::PATH_Searcher() = default;

uint32_t PATH_Searcher::CostAt(const PATH_SearchTree& t, uint32_t position) const {
  const uint32_t* cost = PATH_AreaAt<uint32_t>(area, t.cost);
  // The mask replaces a modulo and needs a power of two as capacity; the layout gives 2,048.
  return cost[Ring(t)[position & (t.ringCapacity - 1)]];
}

// Binary search over positions counted on from the head without wrapping, so the result can reach
// or pass the capacity and callers must mask it. With costs 10, 20, 30 at positions 5 to 7, key 25
// gives 7 and key 35 gives 8. An equal cost returns the position of the entry found, so a new
// entry goes in front of it.
uint32_t PATH_Searcher::FindOpenPosition(const PATH_SearchTree& t, uint32_t key, bool keyIsCost) const {
  const uint32_t k = keyIsCost ? key : PATH_AreaAt<uint32_t>(area, t.cost)[key];
  const uint32_t h = t.ringHead, n = t.openCount;
  if (n == 0) return h;
  if (n == 1) return k > CostAt(t, h) ? h + 1 : h;
  uint32_t lo = h, hi = h + n - 1;
  for (;;) {
    uint32_t mid = (lo + hi) / 2;
    // Only two neighbouring positions are left here; without this exit, lo = mid would repeat
    // forever.
    if (mid == lo) {
      uint32_t cl = CostAt(t, lo), ch = CostAt(t, hi);
      if (k == cl) return lo;
      if (k == ch) return hi;
      if (cl > k) return lo;
      if (k < ch) return hi;
      return hi + 1;
    }
    uint32_t cm = CostAt(t, mid);
    if (k == cm) return mid;
    if (k < cm) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
}

// The entry's cost must already be in the cost array, because the position is looked up from it.
// The entry's flags are left as they are.
int PATH_Searcher::InsertOpen(PATH_SearchTree* t, uint16_t entry) {
  const uint32_t c = t->ringCapacity, h = t->ringHead, n = t->openCount;
  // A full ring would overwrite its head: the search has run out of room like out of entries.
  if (n >= c) return conditions && conditions->oneSided ? PATH_SEARCH_INCONSISTENT : PATH_SEARCH_EXHAUSTED;
  uint16_t* ring = Ring(*t);
  const uint32_t p = FindOpenPosition(*t, entry, false);
  if (p > c - 1) {
    // The place itself lies past the wrap, so only entries at the start of the array move.
    ShiftUp(ring, p & (c - 1), h + n - p);
  } else if (h + n > c - 1) {
    // The place lies before the array's end but the tail goes past it, so the shift takes three
    // steps from the tail backwards. With head 2046, three entries and p = 2047, slot 0 moves to
    // 1, slot 2047 moves to 0, and the new entry takes 2047. Another order would overwrite entries
    // not yet moved.
    ShiftUp(ring, 0, h + n - c);
    ring[0] = ring[c - 1];
    ShiftUp(ring, p, c - 1 - p);
  } else {
    ShiftUp(ring, p, h + n - p);
  }
  ring[p & (c - 1)] = entry;
  ++t->openCount;
  return 0;
}

// Moves an open entry towards the head after its cost fell; slot is its present physical slot.
// newCost must be lower than the old cost, since a move towards the tail would be taken for the
// wrapped case below.
uint32_t PATH_Searcher::MoveOpen(PATH_SearchTree* t, uint16_t entry, uint32_t slot, uint32_t newCost) {
  const uint32_t c = t->ringCapacity;
  uint16_t* ring = Ring(*t);
  uint32_t* cost = PATH_AreaAt<uint32_t>(area, t->cost);
  const uint32_t s = FindOpenPosition(*t, newCost, true) & (c - 1);
  // A lower cost can only have a higher physical slot when the old slot lies past the wrap and the
  // new one before it. The entry's old slot is overwritten by the first shift.
  if (s > slot) {
    ShiftUp(ring, 0, slot);
    ring[0] = ring[c - 1];
    ShiftUp(ring, s, c - 1 - s);
  } else if (s < slot) {
    ShiftUp(ring, s, slot - s);
  }
  ring[s] = entry;
  // The cost is stored last because the search above needs the ring still sorted by the old costs.
  cost[entry] = newCost;
  return s;
}

// Takes the cheapest entry and marks it settled. The ring must not be empty, as neither the head
// nor the count is checked.
uint16_t PATH_Searcher::PopOpen(PATH_SearchTree* t) {
  uint16_t* ring = Ring(*t);
  uint16_t e = ring[t->ringHead];
  PATH_AreaAt<uint16_t>(area, t->flags)[e] |= PATH_ENTRY_SETTLED;
  --t->openCount;
  t->ringHead = (t->ringHead + 1) & (t->ringCapacity - 1);
  return e;
}

// Scans from the head instead of searching by cost, since several entries can share one cost.
int32_t PATH_Searcher::FindOpenSlot(const PATH_SearchTree& t, uint16_t entry) const {
  const uint16_t* ring = Ring(t);
  for (uint32_t p = t.ringHead; p < t.ringHead + t.openCount; ++p) {
    uint32_t s = p & (t.ringCapacity - 1);
    if (ring[s] == entry) return static_cast<int32_t>(s);
  }
  return -1;
}

// The caller sets only st->entry; the rest is filled in from the tree. On a failure code the
// arriving slot keeps its previous value while the node fields are already new.
int PATH_Searcher::LoadEntryState(PATH_SearchTree* t, PATH_SearchEntryState* st) {
  const uint32_t e = st->entry;
  const uint16_t* flags = PATH_AreaAt<uint16_t>(area, t->flags);
  st->farNode = PATH_AreaAt<uint16_t>(area, t->farNode)[e];
  st->section = flags[e] & 7;
  // Keys number the nodes of all sections in one sequence: the section's base plus the node
  // number.
  st->nodeKey = PATH_NodeKeyBase()[st->section] + st->farNode;
  const uint32_t r = PATH_NodeRef(st->section, st->farNode);
  const PATH_EndRecordList* starts = StartList(*t);
  PATH_TreeArrays view = PATH_TreeView(area, *t, starts);
  uint32_t slot = 0;
  int rc = PATH_Net_ResolveRecordSlot(network, view, r, e, &slot);
  // A record that ends a parcel-section route carries that route's section word here, whose bit 15
  // or bit 14 says only in which direction the route left its first link: either way the record's
  // node is reached off the network, and its entry goes on without an arriving link. Taking bit 15
  // alone dropped every end whose route began against its link's stored direction.
  if (e < PATH_FIRST_NETWORK_ENTRY && rc == PATH_NET_NOT_MATCHED && starts &&
      static_cast<int>(e) < starts->Count() &&
      (starts->Record(static_cast<int>(e))->arrivingSlot & (kSlotWordWith | kSlotWordAgainst))) {
    slot = starts->Record(static_cast<int>(e))->arrivingSlot;
    rc = 0;
  }
  if (rc != 0) return rc;
  st->arrivingSlot = slot;
  // Notes, per side, that the open list had shrunk to at most one entry when a link of type 10, a
  // ferry, was taken. Start entries are left out, as is a side whose rejection counter 7 has
  // already counted.
  if (conditions && !conditions->oneSided && e >= PATH_FIRST_NETWORK_ENTRY && t->openCount <= 1) {
    const uint32_t island = t->side == 0 ? 0x80000u : 0x100000u;
    if (slot < PATH_Net_GetNodeLinkCount(network, r) && !(conditions->flags & island) &&
        counters[t->side ? 1 : 0][7] == 0 && PATH_Net_GetLinkType4(network, r, slot) == 10) {
      conditions->flags |= island;
    }
  }
  return 0;
}

// Turns the route type, the low four bits of the route condition, into the limits
// DecideLevelChange compares with. A one-sided search uses the factors and class limits, a
// bidirectional one the A, B and C limits.
void PATH_Searcher::SetLevelChangeLimits() {
  if (!conditions) return;
  const uint32_t t = conditions->routeCondition & 15, f = conditions->flags;
  if (conditions->oneSided) {
    if (policy) policy->SetBranchLimit();
    const bool plain = t == 0 || t == 1;
    factors[0][0] = plain ? 2 : 1;
    factors[0][1] = 1;
    factors[1][0] = plain ? 3 : 2;
    factors[1][1] = 1;
    classLimit1 = t == 2 ? 8 : 16;
    classLimit2 = t == 2 ? 4 : 8;
    return;
  }
  // With a single pair the limits keep whatever values they had.
  if (conditions->pairCount <= 1) return;
  upperSwitch = (f & PATH_COND_TWINS) || (sections && sections->AllSingle()) ? 1 : 0;
  uint32_t m = 1;
  // m raises only the limits at index 1, used for free directions, so the search stays longer on
  // its level there. With m = 5 and b = 12 they become 75, 60 and 20, against 15, 12 and 4 at
  // index 0.
  if (!(f & 0x0008) && t != 2 && upperSwitch == 1) m = (f & 0x0080) ? 30 : 5;
  const uint32_t b = (f & PATH_COND_ROAD_TYPE_RULE) ? 15 : 12;
  limitA[0] = 15;
  limitA[1] = 15 * m;
  limitB[0] = b;
  limitB[1] = b * m;
  limitC[0] = 4;
  limitC[1] = 4 * m;
  entryLimit = t == 1 ? 3000 : t == 2 ? 600 : 1000;
}

// Weighs how many candidates the node's direction class already has against the distance from the
// tree's own end. Level must be at most 2, because the table has blocks for three levels.
int PATH_Searcher::DecideLevelChange(PATH_SearchTree* t, uint32_t r, const PATH_SearchEntryState& state, uint32_t level) {
  (void)state;
  auto* table = PATH_AreaAt<PATH_SearchCandidateTable>(area, t->candidates);
  if (!table || !conditions || level > 2) return 0;
  PATH_TreeArrays view = PATH_TreeView(area, *t, endRecords[t->side ? 1 : 0]);
  const uint32_t c = PATH_Net_GetOctant(network, view, r), opp = (c + 4) % 8;
  const bool oneSided = conditions->oneSided != 0;
  PATH_ClassBlock& block = table->blocks[oneSided ? 2 * level : t->side + 2 * level];
  auto has = [](uint16_t mask, uint32_t cls) { return ((mask >> (cls % 8)) & 1) != 0; };
  auto counted = [&](uint32_t cls) { return block.counters[cls % 8] != 0; };
  const uint16_t open = block.openMask;
  const uint32_t down1 = (c + 7) % 8, down2 = (c + 6) % 8, up1 = (c + 1) % 8, up2 = (c + 2) % 8;
  // A class is free when it is open, or when the next two classes on one side are open and still
  // without candidates. With classes 2, 3 and 4 open, class 5 can be free through 4 and 3, while
  // class 6 cannot, as 5 is closed.
  const bool free = has(open, c) || (has(open, down1) && has(open, down2) && !counted(down1) && !counted(down2)) ||
                    (has(open, up1) && has(open, up2) && !counted(up1) && !counted(up2));
  const bool oppFree = has(open, opp);
  // Squared distance from the search's own end, in whole arc-seconds.
  int32_t pos[2] = {0, 0};
  PATH_Net_GetNodePosition(network, r, pos);
  const PATH_Coord* own = t->side == 0 ? startPos : endPos;
  // Without a position for the own end the distance is 0, so none of the distance tests below can
  // pass.
  int64_t dx = own ? static_cast<int64_t>(pos[0]) / 256 - own->x / 256 : 0;
  int64_t dy = own ? static_cast<int64_t>(pos[1]) / 256 - own->y / 256 : 0;
  const uint64_t d = static_cast<uint64_t>(dx * dx + dy * dy);
  // Records the climb for the class, so that later nodes of the same class can follow without
  // passing the distance test again.
  auto take = [&]() {
    block.takenMask = static_cast<uint16_t>(block.takenMask | (1u << c));
    return 1;
  };
  const uint32_t p1 = block.counters[c];
  if (oneSided) {
    if (has(block.takenMask, c)) return 1;
    // With 32 candidates collected, distance no longer matters: a free class stays, and another
    // climbs from two candidates on.
    if (table->candidateCount >= 32) {
      if (free) return 0;
      return p1 >= 2 ? take() : 0;
    }
    // A one-sided search has no second tree, so the side 1 block of the level supplies the second
    // count.
    const uint32_t p2 = table->blocks[2 * level + 1].counters[c];
    uint64_t threshold;
    if (p1 >= classLimit2 || p2 >= classLimit1) {
      threshold = 60000;
    } else {
      if (p1 < 2 && p2 < 2) return 0;
      // For route type 0, a free class with p1 = 1, p2 = 3 and 400 entries gets 3 * 100,000 =
      // 300,000, a distance of about 548 arc-seconds. From p1 = 2 on the factor is 1.
      threshold = static_cast<uint64_t>(factors[free ? 1 : 0][p1 >= 2 ? 1 : 0]) * (t->entriesInUse > 500 ? 80000 : 100000);
      if (threshold == 0) return 0;
    }
    return d > threshold ? take() : 0;
  }
  const uint32_t sectionLevel = PATH_Net_GetNodeLevel(network, r);
  if (sectionLevel + 1 >= static_cast<uint32_t>(conditions->pass) + conditions->pairCount) return 0;
  const PATH_SectionEntry* e = sections ? sections->Entry(static_cast<int>(PATH_RefSection(r))) : nullptr;
  const bool secondWord2 = e && e->blockId == 2;
  const uint32_t meetings = table->candidateCount;
  uint32_t oppLimit = 30, closedLimit = 100;
  // This switch makes the search give up the level sooner: the pass is skipped from five meetings
  // instead of 25, and the count limits drop to 5.
  if (switchS && *switchS == 1) {
    if (meetings > 4) return 3;
    if (d > 2000 && secondWord2 && free && p1 > 30) return take();
    oppLimit = closedLimit = 5;
  }
  if (meetings > 24) return 3;
  if (d > 2000 && secondWord2) {
    if (oppFree && p1 > oppLimit) return take();
    if (!free && !oppFree && p1 > closedLimit) return take();
  }
  // Holds a free direction on its level until two meetings exist or the entry limit is passed. It
  // comes before the takenMask test, so even a class that has climbed is held.
  if (upperSwitch == 1 && meetings < 2 && t->entriesInUse <= entryLimit && free) return 0;
  if (has(block.takenMask, c)) return 1;
  const uint32_t p2 = block.secondCounters[c];
  const int fi = free ? 1 : 0;
  uint64_t threshold;
  // Many candidates lower the required distance to about 283 arc-seconds (the root of 80,000), and
  // too few rule out the climb. In between, it falls from about 592 to 387 once more than 500
  // entries are in use.
  if (p1 >= limitA[fi] || p2 >= limitB[fi]) {
    threshold = 80000;
  } else if (p1 < limitC[fi]) {
    return 0;
  } else {
    threshold = t->entriesInUse <= 500 ? 350000 : 150000;
  }
  // Matters when only the second count reached its limit: a block with no count and no climb yet
  // does not start one.
  bool anything = block.takenMask != 0;
  for (uint16_t n : block.counters) anything = anything || n != 0;
  return d > threshold && anything ? take() : 0;
}

// Counts left from an earlier search would make GetFailureCode report the wrong cause.
void PATH_Searcher::ResetCounters() {
  for (auto& side : counters)
    for (uint16_t& c : side) c = 0;
}

// A quarter of the distance, or half of it for twins: 10,000 gives 2,500 or 5,000. The detour
// slots of both sides are emptied as well.
void PATH_Searcher::SetDetourThreshold(uint32_t distance) {
  detourThreshold = distance / 4;
  if (conditions && (conditions->flags & PATH_COND_TWINS)) detourThreshold *= 2;
  for (auto& side : detours)
    for (PATH_DetourSlot& d : side) d = PATH_DetourSlot();
}

void PATH_Searcher::SetPlanningFlag(uint16_t value) {
  if (step) step->planningFlag = value;
}

void PATH_Searcher::SetDestinationFlag(uint8_t value) {
  if (step) step->destinationFlag = value;
}

void PATH_Searcher::SetLinkRestriction() {
  // Reset first, so each early return below leaves an empty table and a full mask.
  linkRestriction = KWI_BlockView();
  linkRestrictionMask = 0xFFFF;
  if (!conditions || !ends || !ends->costParam || !setting || !sections || sections->Count() < 1) return;
  if (ends->costParam->presetFlag == 0 || (conditions->routeCondition & 0x0C00) || (conditions->roadPrefs & 0x0010) ||
      setting->roadMode != 0 || setting->switchR == 1) {
    return;
  }
  const PATH_SectionEntry* last = sections->Entry(sections->Count() - 1);
  KWI_BlockView block(last->record, last->recordSize);
  uint32_t offset = 0;
  uint16_t size = 0;
  if (!PATH_NetBlock_Entry(block, PATH_DIR_LINK_RESTRICTION, &offset, &size) || offset == PATH_NET_NO_TABLE) return;
  // The offset counts 16-bit words, and the view starts 8 words behind it. The sum is widened to
  // 64 bits so that it cannot wrap.
  linkRestriction = block.From(2ull * (static_cast<uint64_t>(offset) + 8));
  // The block order of the first two sections and one route condition bit select one of four 3-bit
  // groups, each four bits apart: a = 1 and t = 0 give 7 << 8 = 0x0700.
  const uint32_t a = sections->Count() >= 2 && sections->Entry(0)->blockNo >= sections->Entry(1)->blockNo ? 1 : 0;
  const uint32_t t = (conditions->routeCondition & 0x2000) ? 1 : 0;
  linkRestrictionMask = static_cast<uint16_t>(7u << (4 * (2 * a + t)));
}

// Tests the causes in a fixed order, so the first counter that fits decides even if others counted
// too. Exhaustion, 0x2010 and 0x2011 return at once; only the codes that reach the end, and 0x2020
// for the planning flag, touch the step's flags.
int PATH_Searcher::GetFailureCode(const PATH_SearchTree& tree) {
  const bool oneSided = conditions && conditions->oneSided;
  // A one-sided search always lays out its tree as side 0, so the direction, not the tree, tells
  // which end it grew from.
  const uint32_t v = oneSided ? (conditions->reverse ? 1 : 0) : (tree.side ? 1 : 0);
  if (startState[v] != 0) {
    if (!oneSided && startState[v] == 1) return PATH_SEARCH_EXHAUSTED;
    if (v == 1) SetPlanningFlag(1);
    return 0x2020;
  }
  const uint16_t* c = counters[v];
  uint32_t total = 0;
  for (int i = 0; i < 16; ++i) total += c[i];
  int code;
  // Nothing was rejected at all, so the tree had no link to try.
  if (total == 0) {
    code = 0x2101;
  } else if (c[7]) {
    return PATH_SEARCH_EXHAUSTED;
  } else if (c[5]) {
    return tree.entriesInUse > 1000 ? PATH_SEARCH_EXHAUSTED : 0x2010;
  } else if (c[1] > 0) {
    code = 0x2103;
  } else if (c[0] == 0 && c[3] == 0) {
    // Only U-turns and other rejections: 0x2011 when something beside the U-turns was refused.
    if (total != c[2]) return 0x2011;
    if (conditions && (conditions->flags & 0x0002)) return 0x2010;
    const PATH_EndRecordList* list = endRecords[v];
    // Only U-turns were refused: a single end record without bit 0x0080 gives 0x2100, anything
    // else 0x2102.
    code = list && list->Count() == 1 && !(list->Record(0)->recordFlags & 0x0080) ? 0x2100 : 0x2102;
  } else {
    code = 0x2100;
  }
  if (v == 1) SetPlanningFlag(1);
  // The destination flag survives only a failure in the first pass with at most 50 entries in use
  // and condition bit 0x0002 clear.
  const bool keep = conditions && conditions->pass == 0 && tree.entriesInUse < 51 && !(conditions->flags & 0x0002);
  if (!keep) SetDestinationFlag(0);
  return code;
}

// Goes through the node's two-byte records in order, and the first match with a deciding code
// settles the turn. A timed code that is not in force does not decide, so a later record still
// can.
int PATH_Searcher::TestTurnRegulation(uint32_t r, uint32_t arriving, uint32_t newSlot, int direction) {
  const uint16_t* list = PATH_Net_GetNodeListsStart(network, r);
  const uint32_t count = PATH_Net_GetRegulationCount(network, r);
  if (!list) return 0;
  // The turn as driven: from the arriving link into the new one, or the other way round backwards.
  const uint32_t into = direction == 0 ? newSlot : arriving, outOf = direction == 0 ? arriving : newSlot;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t bytes[2];
    std::memcpy(bytes, list + i, 2);
    const uint32_t code = bytes[0] & 0x7F, recInto = bytes[1] & 15, recOut = bytes[1] >> 4;
    bool match;
    // Bit 7 marks a record about a pair of links: the low half of the second byte is the link
    // entered, the high half the one left, and 15 fits any link. Going forward from slot 2 into 5
    // matches 0x25; a backward search arriving by 2 and taking 5 needs 0x52. Without bit 7 the
    // record concerns the new slot alone, with 15 in the other half.
    if (bytes[0] & 0x80) {
      match = (recInto == into && (recOut == outOf || recOut == 15)) || (recOut == outOf && recInto == 15);
    } else {
      match = direction == 0 ? recInto == newSlot && recOut == 15 : recOut == newSlot && recInto == 15;
    }
    if (!match) continue;
    // Codes 0 and 124 free the turn for good, so later records that would forbid it are not read.
    if (code == 0 || code == 124) return 0;
    if (code == 123 || code == 127) return 2;
    // The remaining codes index the section's flags; without a flag map, or with time rules
    // switched off, they have no effect.
    if (flagMap && conditions && !(conditions->flags & PATH_COND_NO_TIME) &&
        flagMap->Test(static_cast<int>(PATH_RefSection(r)), static_cast<int>(code))) {
      return 1;
    }
  }
  return 0;
}

// One mask must be full by itself: four classes with candidates and the other four with level
// changes do not count as complete.
bool PATH_Searcher::IsCandidateTableComplete() const {
  if (!candidates || candidates->candidateCount < PATH_CANDIDATE_PLACES) return false;
  const PATH_ClassBlock* block =
      PATH_CandidateClassBlock(candidates, conditions ? conditions->pass : 0);
  return block && (block->classMask == 255 || block->takenMask == 255);
}

// The more entries are spent, the fewer candidates suffice: 1,500 entries need 25, 2,500 need 12
// and 3,500 need 6. Up to 1,000 entries the search goes on whatever the count.
bool PATH_Searcher::IsEarlyEnd(uint32_t u, uint32_t c) {
  return (u > 1000 && c >= 25) || (u > 2000 && c >= 12) || (u > 3000 && c >= 6);
}
