// Route extraction of the one-sided search: every connection candidate becomes a short route in a
// slot of the candidate set, written from the tree's parent chain by the route link list writer
// (link entries, marks, shapes, regulated-link ids, the node cells and the parcels the route passes).
#pragma once

#include <cstdint>

#include "routesearch/path_route_choice.h"
#include "routesearch/path_route_records.h"
#include "routesearch/path_searcher.h"

class PATH_HeapRef;
class PATH_LinkEntryBuilder;
class PATH_RegulationInfo;
struct PATH_CandidateRecord;
struct PATH_MeetingRecord;

constexpr int PATH_EXTRACT_NONE = 0x2001;
constexpr int PATH_EXTRACT_LEVEL_END = 0x2005;
constexpr int PATH_EXTRACT_NO_LIST = 0x2008;
constexpr int PATH_EXTRACT_NO_REF = 0x2009;
constexpr int PATH_EXTRACT_NO_SLOT = 0x200A;
constexpr int PATH_EXTRACT_CAPACITY = 0x200E;
constexpr int PATH_EXTRACT_PARCELS = 0x200F;
constexpr int PATH_EXTRACT_NO_GOALS = 0x2011;
constexpr int PATH_EXTRACT_UNRESOLVED = 0x2013;
constexpr int PATH_EXTRACT_NO_UPPER_NODE = 0x2015;
constexpr int PATH_EXTRACT_NO_RELATION = 0x2016;
constexpr int PATH_EXTRACT_IDS = 0x2018;
constexpr int PATH_EXTRACT_NO_END_SET = 0x2025;

constexpr uint32_t PATH_NODE_CELL_WORDS = 801;

class PATH_RouteExtractor : public PATH_RouteExtraction {
 public:
  // Candidate sets (one-sided searches) and network routes (bidirectional searches). Network routes
  // after the first are chosen by score: cost against the difference from the routes taken, which
  // the difference object measures in a comparison area taken from the run's route work heap
  // (without one every meeting counts as 100 % different), and variant meetings run through the
  // detours the search recorded.
  int ExtractRoutes(PATH_SearchTree* tree, uint32_t lastNode, const PATH_EndRecordList* startRecords,
                    const PATH_EndRecordList* goalRecords, uint8_t* output, uint32_t* routeCount) override;

  // A search that ended with the two ends directly connected: record 0 from the end records alone
  // (directStart and directGoal, the driver's direct result).
  int ExtractDirectRoute(PATH_SearchTree* tree, uint32_t lastNode, uint8_t* output);
  // The head of the output: 0x2001 when the candidate table holds no candidate.
  int WriteHead(uint8_t* output);
  // One candidate's route into its slot; 0 or the status that discards the slot.
  int BuildRoute(PATH_SearchTree* tree, const PATH_RouteSlot& slot, uint32_t lastNode, uint32_t candidate);
  // The link entry of a link from its attribute record (bytes 0-13; the node position stays).
  void FillLinkEntry(uint32_t r, const uint16_t* attr, int direction, uint8_t* entry);
  // The parcel code (8 bytes) of a parcel of the section's shape table.
  bool ParcelCode(uint32_t section, uint32_t parcel, uint8_t out[8]);
  // Copies the candidate set's slots into the stored end set of the current section end.
  int StoreEndSets(uint8_t* output, uint32_t slots);
  // Adds to each route the stored route of its end record when that record came from an end set.
  int JoinEndRoutes(uint8_t* output, PATH_SearchTree* tree, uint32_t routes);
  // The network routes' final order (nothing with flags bit 0x0400); the count may change.
  void ArrangeRoutes(uint8_t* output, uint32_t withSecondDistance, uint32_t* count);
  // Network routes: records from `taken` up to `wanted` - 1 become copies of record 0.
  static void FillMissingRoutes(uint8_t* output, uint32_t taken, uint32_t wanted);

  PATH_Searcher* searcher = nullptr;
  PATH_RegulationInfo* regulation = nullptr;  // expands the routes' regulated links; none: kept as listed
  uint16_t parcelLimit = 32;
  uint16_t directStart = 0, directGoal = 0;  // the end records of a direct connection
  // Level ends of a network route, per tree: set where the tree's walk left its level, with the link
  // end one level up from which the builder rebuilds that link's entry.
  bool levelEnd[2] = {false, false};
  uint32_t levelEndLink[2] = {0, 0};
  PATH_LinkEntryBuilder* entryBuilder = nullptr;
  // The route work heap from which a network extraction takes its comparison area (9,600 bytes);
  // none bound: the heap route planning gives the search step for the run (`planning.heap`).
  PATH_HeapRef* heap = nullptr;
  // The route choice of the last network extraction: the variant meetings and the candidate list.
  PATH_VariantTable variants;
  PATH_CandidateList list;
  bool type10Switch = false;

  // The complex node that entry e reached, on the level of e's parent (`node`: its number on e's
  // level): the node number of the parent's end record, or the neighbour of the node where the
  // parent's link begins that maps to `node`. 0, 0x2009 or 0x2015.
  int FindUpperNode(PATH_SearchTree* tree, uint32_t e, uint32_t node, uint32_t* number, uint32_t* section);
  // Rebuilds the level-change link of each tree whose level end is set; 0, 0x2005 or the builder's status.
  int FixLevelEnds(const PATH_RouteSlot& slot, uint32_t linkCount, const uint16_t* nodeCells);

 private:
  struct Walk {
    uint32_t count = 0;      // links written
    uint32_t ids = 0;        // id entries written
    uint32_t node = 0;       // the node the last step reported
    uint32_t end = 0;        // its replacement end reference, or the node
    bool replaced = false;
    uint32_t lastX = 0, lastY = 0;  // the position placed for the node after the last link
    int32_t key = -1;               // the way through a complex node the last step found, or -1
    uint32_t keyNode = 0;           // the complex node on the level where that way was found
  };
  // Inserts the inner links of the complex node for the way `key` next to position p (moved to the
  // last inner link) and gives their node words the node; q is the node word the step placed.
  // The key of the way through a complex node: the arriving slot and the parent's slot at it; 0 or
  // the status of the look-up that failed.
  int NodeKey(const PATH_TreeArrays& view, uint32_t node, uint32_t ref, uint32_t k, uint32_t parent, int side,
              int32_t* key);
  int ExpandComplexNode(const PATH_RouteSlot& slot, uint32_t node, int side, int32_t key, int64_t* p, uint32_t q, Walk* w);
  uint32_t earlier_ = 0;
  uint32_t lastNode_ = 0;  // the search's last node: the end of a route without tree links  // links the start tree wrote before the goal tree's walk
  int WalkTree(PATH_SearchTree* tree, const PATH_RouteSlot& slot, const PATH_CandidateRecord& cand, Walk* w);
  // The per-link step; meetingAgain: the goal tree's meeting entry, whose link the start tree wrote.
  int WriteTreeLink(PATH_SearchTree* tree, uint32_t e, const PATH_RouteSlot& slot, uint32_t p, int side, Walk* w,
                    uint32_t* idPos, bool meetingAgain);
  // One tree's links from entry e at position p, downward (side 0) or upward; the start entry reached.
  int WalkSide(PATH_SearchTree* tree, const PATH_RouteSlot& slot, uint32_t e, int side, int64_t p, uint32_t goalMeeting,
               Walk* w, uint32_t* idPos, uint32_t* reached);
  int AddEndRecord(const PATH_RouteSlot& slot, const PATH_EndRecordList* list, uint32_t e, int side, bool goalTree,
                   const Walk& w, uint32_t fallback);
  void MoveToFront(const PATH_RouteSlot& slot, uint32_t count, uint32_t ids);
  int WalkMeeting(PATH_SearchTree* tree0, const PATH_RouteSlot& slot, const PATH_MeetingRecord& m, Walk* w);
  int BuildNetRoute(PATH_SearchTree* tree0, const PATH_RouteSlot& slot, uint32_t meeting);
  int ExtractNetRoutes(PATH_SearchTree* tree0, uint8_t* output, uint32_t* routeCount);
  // Expands the route's regulated links when a regulation source is bound; 0 or its status.
  int ExpandRegulated(const PATH_RouteSlot& slot);
  // Builds the meeting into the slot and expands its regulated links; 0 or the status that discards it.
  int TakeMeeting(PATH_SearchTree* tree0, const PATH_RouteSlot& slot, uint32_t meeting);
  // Marks the taken meeting's paths, reporting their detour entries into the current variant record;
  // a variant meeting's own part starts at its detour's alternative parent, and its variant is undone.
  void MarkTakenPaths(PATH_SearchTree* tree0, uint32_t meeting, bool variantApplied, uint32_t record);
  uint32_t uncounted_ = 0xFFFFFFFFu;  // the start tree's meeting entry when the goal tree counts it
  void PlaceNode(const PATH_RouteSlot& slot, uint32_t q, uint32_t ref, Walk* w);
  void MarkBoundaryNodes(const PATH_RouteSlot& slot, uint32_t count);
  int ListParcels(const PATH_RouteSlot& slot, uint32_t count, const PATH_CandidateRecord& cand);
  uint16_t* NodeCells(PATH_SearchTree* tree) const;

  int JoinSide(const PATH_RouteSlot& route, const PATH_RouteSlot& stored, bool front, bool repair, uint16_t passBlock,
               uint32_t recordField);
  uint16_t* cells_ = nullptr;
};
