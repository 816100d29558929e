// The search trees of the network search and their place in the search work area: two 88-byte tree
// records at the area's head, then the per-tree label arrays, the shared arrays and the candidate
// table. Every array place in a tree record is a 32-bit byte offset from the area's head (0 = none),
// so the area keeps its stated size and layout on any target.
#pragma once

#include <cstdint>

#include "routesearch/path_net_relations.h"

struct PATH_Coord;
struct PATH_SearchConditions;
struct PATH_EndRecordList;
class PATH_SectionList;

constexpr uint32_t PATH_SEARCH_AREA_BYTES = 1152332;
constexpr uint32_t PATH_ONE_SIDED_AREA_BYTES = 270092;

struct PATH_SearchTree {
  uint32_t side;
  uint32_t entryCapacity;
  uint32_t keyCapacity;
  uint32_t ringCapacity;
  uint32_t entriesInUse;
  uint32_t openCount;
  uint32_t ringHead;
  uint32_t ringMask;
  // Byte offsets from the area's head.
  uint32_t cost, parent, farNode, flags, firstValue, secondValue, thirdValue, distance;
  uint32_t nodeKeyMap, labels, ring, scratch;
  uint32_t startRecords;  // 1 + the side whose end-record list the tree starts from; 0 none
  uint32_t candidates;
};
static_assert(sizeof(PATH_SearchTree) == 88, "search tree record is 88 bytes");

// One direction-class block of the candidate table: per tree side and network level.
struct PATH_ClassBlock {
  uint16_t classMask;
  uint16_t takenMask;
  uint16_t openMask;
  uint16_t counters[8];
  uint16_t secondCounters[8];
};
static_assert(sizeof(PATH_ClassBlock) == 38, "class block is 19 words");

struct PATH_SearchCandidateTable {
  uint16_t candidateCount;
  uint16_t branchingCount;
  uint16_t sideBranchCount;
  uint16_t reserved;
  PATH_ClassBlock blocks[6];  // block s + 2 L for side s and level L
  uint8_t records[1008];      // 56 candidate records of 18 bytes, or 32 meeting records of 20
};
static_assert(sizeof(PATH_SearchCandidateTable) == 1244, "candidate table is 1,244 bytes");

template <typename T>
T* PATH_AreaAt(uint8_t* area, uint32_t offset) {
  return offset ? reinterpret_cast<T*>(area + offset) : nullptr;
}

// Lays the tree records out at the head of the area for a one-sided or a bidirectional search.
void PATH_LayoutTrees(uint8_t* area, uint32_t oneSided);
PATH_SearchTree* PATH_Tree(uint8_t* area, int side);
// Clears the tree's arrays; tree 0 also clears the candidate table and sets its open masks.
void PATH_ResetTree(uint8_t* area, PATH_SearchTree* tree, const PATH_Coord& start, const PATH_Coord& end,
                    const PATH_SearchConditions& conditions);
void PATH_SetDirectionMasks(uint8_t* area, const PATH_SearchTree* tree0, const PATH_Coord& start, const PATH_Coord& end,
                            const PATH_SearchConditions& conditions);
// The direction class 0-7 of the vector from a to b (0 west-south-west, going round by the south).
uint32_t PATH_DirectionClass(const PATH_Coord& a, const PATH_Coord& b);
uint16_t PATH_GetMeetLimit(const PATH_SearchConditions& conditions, const PATH_SectionList& sections);
// The arrays of a laid-out tree, as entry resolution reads them.
PATH_TreeArrays PATH_TreeView(uint8_t* area, const PATH_SearchTree& tree, const PATH_EndRecordList* startRecords);

// Every per-entry and per-node array of a laid-out tree, for the search loops and node expansion.
struct PATH_TreeData {
  uint32_t* cost = nullptr;
  uint16_t* parent = nullptr;
  uint16_t* farNode = nullptr;
  uint16_t* flags = nullptr;
  uint16_t* firstValue = nullptr;
  uint16_t* secondValue = nullptr;
  uint16_t* thirdValue = nullptr;
  uint32_t* distance = nullptr;
  uint16_t* nodeKeyMap = nullptr;
  uint8_t* labels = nullptr;
};
PATH_TreeData PATH_TreeDataOf(uint8_t* area, const PATH_SearchTree& tree);
