// The network searcher's open list and entry state: a cost-sorted ring of 16-bit entry numbers per
// search tree, kept in the search work area, and the state the search loops pass around for a taken
// entry.
#pragma once

#include <cstdint>

#include "routesearch/path_search_tree.h"

struct PATH_SearchConditions;
struct PATH_EndRecordList;
class PATH_RoadNetwork;

constexpr uint16_t PATH_ENTRY_BLOCKED = 0x0008;
constexpr uint16_t PATH_ENTRY_OPEN = 0x0040;
constexpr uint16_t PATH_ENTRY_SETTLED = 0x0080;
constexpr int PATH_SEARCH_INCONSISTENT = 0x2007;
constexpr int PATH_SEARCH_EXHAUSTED = 0x2012;
constexpr uint32_t PATH_FIRST_NETWORK_ENTRY = 32;

struct PATH_SearchEntryState {
  uint32_t entry = 0;
  uint32_t farNode = 0;
  uint32_t nodeKey = 0;
  uint32_t arrivingSlot = 0;
  uint32_t section = 0;
};

class PATH_Searcher {
 public:
  PATH_Searcher();
  virtual ~PATH_Searcher() = default;

  // The position (unreduced) at which a cost belongs; with keyIsCost false the key is an entry.
  uint32_t FindOpenPosition(const PATH_SearchTree& tree, uint32_t key, bool keyIsCost) const;
  // 0, or the search's exhaustion code when the ring is full (0x2012 bidirectional, 0x2007 one-sided).
  int InsertOpen(PATH_SearchTree* tree, uint16_t entry);
  uint32_t MoveOpen(PATH_SearchTree* tree, uint16_t entry, uint32_t slot, uint32_t newCost);
  uint16_t PopOpen(PATH_SearchTree* tree);
  // The physical slot of an open entry, or -1.
  int32_t FindOpenSlot(const PATH_SearchTree& tree, uint16_t entry) const;
  int LoadEntryState(PATH_SearchTree* tree, PATH_SearchEntryState* state);

  uint8_t* area = nullptr;
  PATH_SearchConditions* conditions = nullptr;
  PATH_RoadNetwork* network = nullptr;
  const PATH_EndRecordList* endRecords[2] = {};  // start side, end side
  uint16_t counters[2][16] = {};

 private:
  uint16_t* Ring(const PATH_SearchTree& t) const { return PATH_AreaAt<uint16_t>(area, t.ring); }
  uint32_t CostAt(const PATH_SearchTree& t, uint32_t position) const;
};
