#include "routesearch/path_searcher.h"

#include <cstring>

#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"

namespace {
// Moves count slots from slot `from` one slot towards the tail (overlapping).
void ShiftUp(uint16_t* ring, uint32_t from, uint32_t count) {
  if (count) std::memmove(ring + from + 1, ring + from, count * sizeof(uint16_t));
}
}  // namespace

PATH_Searcher::PATH_Searcher() = default;

uint32_t PATH_Searcher::CostAt(const PATH_SearchTree& t, uint32_t position) const {
  const uint32_t* cost = PATH_AreaAt<uint32_t>(area, t.cost);
  return cost[Ring(t)[position & (t.ringCapacity - 1)]];
}

uint32_t PATH_Searcher::FindOpenPosition(const PATH_SearchTree& t, uint32_t key, bool keyIsCost) const {
  const uint32_t k = keyIsCost ? key : PATH_AreaAt<uint32_t>(area, t.cost)[key];
  const uint32_t h = t.ringHead, n = t.openCount;
  if (n == 0) return h;
  if (n == 1) return k > CostAt(t, h) ? h + 1 : h;
  uint32_t lo = h, hi = h + n - 1;
  for (;;) {
    uint32_t mid = (lo + hi) / 2;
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

int PATH_Searcher::InsertOpen(PATH_SearchTree* t, uint16_t entry) {
  const uint32_t c = t->ringCapacity, h = t->ringHead, n = t->openCount;
  // A full ring would overwrite its head: the search has run out of room like out of entries.
  if (n >= c) return conditions && conditions->oneSided ? PATH_SEARCH_INCONSISTENT : PATH_SEARCH_EXHAUSTED;
  uint16_t* ring = Ring(*t);
  const uint32_t p = FindOpenPosition(*t, entry, false);
  if (p > c - 1) {
    ShiftUp(ring, p & (c - 1), h + n - p);
  } else if (h + n > c - 1) {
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

uint32_t PATH_Searcher::MoveOpen(PATH_SearchTree* t, uint16_t entry, uint32_t slot, uint32_t newCost) {
  const uint32_t c = t->ringCapacity;
  uint16_t* ring = Ring(*t);
  uint32_t* cost = PATH_AreaAt<uint32_t>(area, t->cost);
  const uint32_t s = FindOpenPosition(*t, newCost, true) & (c - 1);
  if (s > slot) {
    ShiftUp(ring, 0, slot);
    ring[0] = ring[c - 1];
    ShiftUp(ring, s, c - 1 - s);
  } else if (s < slot) {
    ShiftUp(ring, s, slot - s);
  }
  ring[s] = entry;
  cost[entry] = newCost;
  return s;
}

uint16_t PATH_Searcher::PopOpen(PATH_SearchTree* t) {
  uint16_t* ring = Ring(*t);
  uint16_t e = ring[t->ringHead];
  PATH_AreaAt<uint16_t>(area, t->flags)[e] |= PATH_ENTRY_SETTLED;
  --t->openCount;
  t->ringHead = (t->ringHead + 1) & (t->ringCapacity - 1);
  return e;
}

int32_t PATH_Searcher::FindOpenSlot(const PATH_SearchTree& t, uint16_t entry) const {
  const uint16_t* ring = Ring(t);
  for (uint32_t p = t.ringHead; p < t.ringHead + t.openCount; ++p) {
    uint32_t s = p & (t.ringCapacity - 1);
    if (ring[s] == entry) return static_cast<int32_t>(s);
  }
  return -1;
}

int PATH_Searcher::LoadEntryState(PATH_SearchTree* t, PATH_SearchEntryState* st) {
  const uint32_t e = st->entry;
  const uint16_t* flags = PATH_AreaAt<uint16_t>(area, t->flags);
  st->farNode = PATH_AreaAt<uint16_t>(area, t->farNode)[e];
  st->section = flags[e] & 7;
  st->nodeKey = PATH_NodeKeyBase()[st->section] + st->farNode;
  const uint32_t r = PATH_NodeRef(st->section, st->farNode);
  const PATH_EndRecordList* starts = endRecords[t->side ? 1 : 0];
  PATH_TreeArrays view = PATH_TreeView(area, *t, starts);
  uint32_t slot = 0;
  int rc = PATH_Net_ResolveRecordSlot(network, view, r, e, &slot);
  if (e < PATH_FIRST_NETWORK_ENTRY && rc == PATH_NET_NOT_MATCHED && starts && static_cast<int>(e) < starts->Count() &&
      (starts->Record(static_cast<int>(e))->arrivingSlot & 0x8000)) {
    slot = starts->Record(static_cast<int>(e))->arrivingSlot;
    rc = 0;
  }
  if (rc != 0) return rc;
  st->arrivingSlot = slot;
  if (conditions && !conditions->oneSided && e >= PATH_FIRST_NETWORK_ENTRY && t->openCount <= 1) {
    const uint32_t island = t->side == 0 ? 0x80000u : 0x100000u;
    if (slot < PATH_Net_GetNodeLinkCount(network, r) && !(conditions->flags & island) &&
        counters[t->side ? 1 : 0][7] == 0 && PATH_Net_GetLinkType4(network, r, slot) == 10) {
      conditions->flags |= island;
    }
  }
  return 0;
}
