// The choice between the meetings of a bidirectional search when several routes are wanted: a score
// per meeting that weighs its cost against how much it differs from the routes already taken, the
// ordered candidate list, the route difference object that measures that difference link by link,
// and the variant meetings made from the detours the search recorded along the taken paths.
#pragma once

#include <cstdint>

#include "routesearch/path_route_records.h"

class PATH_HeapRef;
class PATH_Searcher;
struct PATH_DetourSlot;
struct PATH_MeetingRecord;
struct PATH_SearchCandidateTable;
struct PATH_SearchTree;

constexpr int PATH_CHOICE_NO_VARIANT = 0x2005;  // a variant meeting without its record or detour slot
constexpr int PATH_CHOICE_NO_AREA = 0x2025;     // a trace without comparison area
constexpr uint32_t PATH_SCORE_EXCLUDED = 0xFFFFFFFFu;
constexpr uint16_t PATH_ENTRY_DETOUR = 0x0200;  // an entry with an alternative parent in a detour slot
constexpr uint32_t PATH_CANDIDATE_LIST_PLACES = 32;
constexpr uint32_t PATH_VARIANT_RECORDS = 6;
constexpr uint32_t PATH_DIFF_ROWS = 6;
constexpr uint32_t PATH_DIFF_AREA_LINKS = 800;

// The score of a meeting of the given cost that differs by d percent from the routes taken; lower
// is better, 0xFFFFFFFF excludes it. Unsigned 32-bit, the product formed first.
uint32_t PATH_CandidateScore(uint32_t cost, uint32_t d);

// Meeting indexes, head first.
struct PATH_CandidateList {
  uint16_t items[PATH_CANDIDATE_LIST_PLACES] = {};
  uint32_t count = 0;

  void Insert(uint32_t at, uint16_t meeting);
  void Erase(uint32_t at);
  // Drops the first n meetings.
  void DropFront(uint32_t n);
};

// One variant meeting: the taken route's path with one tree's detour entry given its alternative
// parent.
struct PATH_VariantRecord {
  uint16_t meeting = 0;
  uint16_t side = 0;
  uint16_t detour[2] = {};       // per tree: the first detour entry of the taken path, 0 none
  uint16_t savedParent[2] = {};  // per tree: the detour entry's parent while the variant is applied
};

struct PATH_VariantTable {
  PATH_VariantRecord records[PATH_VARIANT_RECORDS];
  uint32_t count = 0;

  void Clear();
  // The record the next taken route reports its detour entries into; null when the table is full.
  PATH_VariantRecord* Current() { return count < PATH_VARIANT_RECORDS ? &records[count] : nullptr; }
};

class PATH_RouteDiff;

// The meeting of lowest score among the first `meetings` (the first of equal ones).
uint32_t PATH_CandidateBest(const PATH_SearchCandidateTable* table, uint32_t meetings);
// The best meeting, then every other in index order.
void PATH_CandidateListInit(PATH_CandidateList* list, const PATH_SearchCandidateTable* table, uint32_t meetings);
// Every listed meeting that is not excluded takes its smallest difference over the routes taken
// (100 without a difference object) and the score that follows.
void PATH_CandidateRescore(const PATH_RouteDiff* diff, uint32_t taken, PATH_CandidateList* list,
                           PATH_SearchCandidateTable* table, bool type10Switch);
// After the first route the list is sorted by score; after later routes only the head is re-rated,
// as often as it loses its place.
void PATH_CandidateListUpdate(const PATH_RouteDiff* diff, uint32_t taken, PATH_CandidateList* list,
                              PATH_SearchCandidateTable* table, bool type10Switch);

// The trees of a bidirectional search are tree0 and tree0 + 1, with the searcher's detour slots.
// Sets the detour mark on the entry of every filled detour slot of both sides.
void PATH_ExtractMarkDetours(PATH_Searcher* s, PATH_SearchTree* tree0);
// Whether the meeting's path in either tree holds an entry of flag 0x0800.
bool PATH_ExtractPathHasUsableEntry(const PATH_Searcher* s, PATH_SearchTree* tree0, const PATH_MeetingRecord& m);
// The first of the side's detour slots for the entry.
bool PATH_ExtractFindDetourSlot(const PATH_Searcher* s, int side, uint32_t entry, uint32_t* slot);
// Lets the variant meeting's tree path run through its detour; 0 or 0x2005.
int PATH_ExtractApplyVariant(PATH_Searcher* s, PATH_SearchTree* tree0, uint32_t meeting, PATH_VariantTable* variants,
                             uint32_t* record);
// Gives the detour entry its own parent back; nothing for a meeting that is no variant.
void PATH_ExtractUndoVariant(PATH_Searcher* s, PATH_SearchTree* tree0, uint32_t meeting, const PATH_VariantRecord& record);
// A copy of the meeting made through the detour slot, appended to the meeting table.
bool PATH_CandidateAppendVariant(PATH_SearchCandidateTable* table, uint32_t meeting, const PATH_DetourSlot& slot,
                                 uint32_t* index);
// The variant of the record's detour entry on one side, listed behind the taken meeting at `position`.
bool PATH_ExtractAddVariant(PATH_Searcher* s, PATH_VariantRecord* record, int side, PATH_CandidateList* list,
                            uint32_t position);
// The variants that the two sides of the meeting taken at list position `position` offer.
void PATH_ExtractAddVariants(PATH_Searcher* s, PATH_VariantTable* variants, PATH_CandidateList* list, uint32_t position);

// How much the listed meetings differ from each route taken, measured over the links of their paths.
class PATH_RouteDiff {
 public:
  struct AreaLink {
    uint16_t id[3];  // start identifier (high word first) and the difference to the end identifier
    uint32_t length;
  };

  PATH_RouteDiff() = default;
  PATH_RouteDiff(PATH_HeapRef* heap, PATH_Searcher* searcher, PATH_SearchTree* tree0)
      : heap_(heap), searcher_(searcher), tree0_(tree0) {}
  ~PATH_RouteDiff() { Release(); }
  PATH_RouteDiff(const PATH_RouteDiff&) = delete;
  PATH_RouteDiff& operator=(const PATH_RouteDiff&) = delete;

  // Presets the table to 100 and takes the comparison area from the heap (none without one).
  void Prepare();
  void Release();
  // Fills row n - 1 for the listed meetings against the last route taken.
  void RateCandidates(uint32_t n, const PATH_CandidateList& list, const PATH_RouteSlot& last, PATH_VariantTable* variants);
  // The meeting's smallest difference over the first n routes.
  uint8_t MinDiff(uint32_t n, uint32_t meeting) const;
  // The share of the route's length, in percent, that the comparison area does not cover.
  uint8_t DiffPercent(const PATH_RouteSlot* route) const;
  // The meeting's path, both trees, into the comparison area; 0 or the failure code.
  int TracePath(uint32_t meeting, PATH_VariantTable* variants);

  bool HasArea() const { return area_ != nullptr; }
  uint32_t AreaCount() const { return count_; }
  const AreaLink& Link(uint32_t i) const { return area_[i]; }
  uint8_t table[PATH_DIFF_ROWS][PATH_CANDIDATE_LIST_PLACES] = {};

 private:
  int TraceSide(int side, uint32_t entry, uint32_t c0, uint32_t* written);
  AreaLink* area_ = nullptr;
  uint32_t count_ = 0;
  PATH_HeapRef* heap_ = nullptr;
  PATH_Searcher* searcher_ = nullptr;
  PATH_SearchTree* tree0_ = nullptr;
};
