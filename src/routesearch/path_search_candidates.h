// The records of the candidate table of a one-sided search: places 0-31 hold the connection
// candidates, places 32-55 the side branches that may fill free candidate places at the end.
#pragma once

#include <cstdint>

#include "routesearch/path_search_tree.h"

struct PATH_CandidateRecord {
  uint16_t node;
  uint16_t section;
  uint16_t entry;
  uint16_t nextLevelNode;  // at most 8,191
  uint16_t exitMask;       // one bit per level exit
  uint16_t flags;          // PATH_CAND_* below, link type in bits 2-5
  uint16_t directionClass;
  uint16_t heading;        // degrees, 511 when not known
  uint16_t firstValue;
};
static_assert(sizeof(PATH_CandidateRecord) == 18, "candidate record is 18 bytes");

constexpr uint16_t PATH_CAND_FROM_LEVEL_LINK = 0x01;
constexpr uint16_t PATH_CAND_BRANCHING = 0x02;
constexpr uint16_t PATH_CAND_ROAD_CLASS_2 = 0x40;
constexpr uint16_t PATH_CAND_USABLE = 0x80;
constexpr uint16_t PATH_CAND_TOP_ATTRIBUTE = 0x100;
constexpr uint32_t PATH_CANDIDATE_PLACES = 32;
constexpr uint32_t PATH_SIDE_BRANCH_PLACES = 24;

inline PATH_CandidateRecord* PATH_Candidate(PATH_SearchCandidateTable* table, uint32_t index) {
  return reinterpret_cast<PATH_CandidateRecord*>(table->records + sizeof(PATH_CandidateRecord) * index);
}

// The class block in which a one-sided search of the given pass keeps its candidate classes (the
// next block counts near-duplicates); null for a pass the table has no block for.
inline PATH_ClassBlock* PATH_CandidateClassBlock(PATH_SearchCandidateTable* table, int32_t pass) {
  return pass >= 0 && pass < 3 ? &table->blocks[2 * pass] : nullptr;
}

// A meeting of the two trees of a bidirectional search, in the candidate table's record area: the
// meeting link as an entry of each tree.
struct PATH_MeetingRecord {
  uint16_t side;
  uint16_t difference;  // percent; written by route extraction
  uint16_t entry0;      // 0xFFFF for a direct connection of the ends
  uint16_t entry1;
  uint32_t cost;
  uint32_t score;
  uint16_t variant;
  uint16_t type10;
};
static_assert(sizeof(PATH_MeetingRecord) == 20, "meeting record is 20 bytes");
constexpr uint32_t PATH_MEETING_PLACES = 32;

inline PATH_MeetingRecord* PATH_Meeting(PATH_SearchCandidateTable* table, uint32_t index) {
  return reinterpret_cast<PATH_MeetingRecord*>(table->records + sizeof(PATH_MeetingRecord) * index);
}
