// The network searcher's open list and entry state: a cost-sorted ring of 16-bit entry numbers per
// search tree, kept in the search work area, and the state the search loops pass around for a taken
// entry.
#pragma once

#include <cstdint>

#include "mapdata/kwi_view.h"
#include "routesearch/path_search_tree.h"

struct PATH_SearchConditions;
struct PATH_EndRecordList;
struct PATH_Coord;
class PATH_RoadNetwork;
class PATH_SearchPolicy;
class PATH_SectionList;
class PATH_SearchStep;
class PATH_SearchDriver;
class PATH_LinkLabelTable;
class PATH_LevelFlagMap;
class PATH_LevelProc;
class PATH_StartLinkCollector;
class PATH_NetLinkCost;
struct PATH_SearchSetting;
struct PATH_SectionEnds;
struct PATH_StartLinkInput;
class PATH_LinkInfoSource;

// Route extraction at the end of a search: it turns the finished tree and its candidate table into
// route records in the output area. The searcher only calls it.
class PATH_RouteExtraction {
 public:
  virtual ~PATH_RouteExtraction() = default;
  virtual int ExtractRoutes(PATH_SearchTree* tree, uint32_t lastNode, const PATH_EndRecordList* startRecords,
                            const PATH_EndRecordList* goalRecords, uint8_t* output, uint32_t* routeCount) = 0;
};

// A detour slot of a tree side, kept in descending order of cost for route extraction.
struct PATH_DetourSlot {
  uint16_t entry = 0;
  uint16_t alternativeParent = 0;
  uint32_t cost = 0;
  uint32_t difference = 0;
  uint16_t unsharedPercent = 0;
};

constexpr uint16_t PATH_ENTRY_BLOCKED = 0x0008;
constexpr uint16_t PATH_ENTRY_OPEN = 0x0040;
constexpr uint16_t PATH_ENTRY_SETTLED = 0x0080;
constexpr int PATH_SEARCH_INCONSISTENT = 0x2007;
constexpr int PATH_SEARCH_EXHAUSTED = 0x2012;
constexpr uint32_t PATH_FIRST_NETWORK_ENTRY = 32;
constexpr uint16_t PATH_ENTRY_LEVEL_LINK = 0x0010;
constexpr uint16_t PATH_ENTRY_ON_PATH = 0x0020;
constexpr uint16_t PATH_ENTRY_SLOW_CLASS = 0x0100;
constexpr uint16_t PATH_ENTRY_FERRY = 0x0400;
constexpr uint16_t PATH_ENTRY_USABLE = 0x0800;
constexpr uint16_t PATH_FAR_NODE_ELSEWHERE = 0xFFF0;
constexpr uint16_t PATH_FAR_NODE_UNKNOWN = 0xFFFF;
// Node label bytes.
constexpr uint8_t PATH_NODE_START_SIDE = 0x10;
constexpr uint8_t PATH_NODE_END_SIDE = 0x20;
constexpr uint8_t PATH_NODE_CANDIDATE = 0x40;
constexpr uint8_t PATH_NODE_EXPANDED = 0x80;
// Result codes of the tree set-up, expansion and the candidate table.
constexpr int PATH_SEARCH_NO_KEY = 0x2006;
constexpr int PATH_SEARCH_SLOT_RANGE = 0x200A;
constexpr int PATH_SEARCH_NO_NEXT_LEVEL = 0x200D;
constexpr int PATH_SEARCH_NO_OPEN_EXIT = 0x2016;
constexpr int PATH_SEARCH_NO_START = 0x201B;
constexpr int PATH_SEARCH_LEVEL_LINKS_FOUND = 0x2023;
constexpr int PATH_SEARCH_ALL_UNUSABLE = 0x2101;

struct PATH_SearchEntryState {
  uint32_t entry = 0;
  uint32_t farNode = 0;
  uint32_t nodeKey = 0;
  uint32_t arrivingSlot = 0;
  uint32_t section = 0;
};

// The most meetings a bidirectional search collects, written once per search.
extern uint16_t PATH_MeetLimit;
constexpr double PATH_MEETING_BAND = 1.8;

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
  // The turn at node r from the arriving slot onto the new one (direction 0 forward, 1 backward):
  // 0 free, 1 conditionally regulated (in force at the departure time), 2 forbidden.
  int TestTurnRegulation(uint32_t r, uint32_t arriving, uint32_t newSlot, int direction);
  // The code of a tree that ran empty without a result, from its side's rejection counters.
  int GetFailureCode(const PATH_SearchTree& tree);
  // 32 candidates, and every direction class holds one or took a level change.
  bool IsCandidateTableComplete() const;
  // Whether a one-sided search has enough candidates for the entries it has spent.
  static bool IsEarlyEnd(uint32_t entriesInUse, uint32_t candidateCount);
  void ResetCounters();
  void SetDetourThreshold(uint32_t distance);
  // The link-restriction table of the last section's block, when the route condition asks for it.
  void SetLinkRestriction();
  void SetPlanningFlag(uint16_t value);
  void SetDestinationFlag(uint8_t value);
  // Prepares a tree from its end-record list: start entries 0-31, their start costs and labels.
  // 0, 0x201B (no record usable), 0x2101 (every record unusable) or a failure code.
  int SetUp(PATH_SearchTree* tree, const PATH_EndRecordList* list);
  // Grows one tree from the section end of the search direction and collects connection candidates,
  // then hands them to route extraction. 0 or a result code.
  int SearchOneSided(uint8_t* result, uint32_t* info);
  // Grows tree 0 from the start records and tree 1 from the end records, always on the side whose
  // cheapest open entry is cheaper, collects the meetings of both trees and hands them to route
  // extraction. 0 or a result code.
  int SearchBidirectional(uint8_t* result, uint32_t* info);
  // Labels the links leaving the node of a taken entry, on its own level and the levels above.
  int ExpandNode(PATH_SearchTree* tree, uint32_t node, const PATH_SearchEntryState& state);
  // Gives the node its block of entries, one per connected-link slot.
  int AllocNodeEntries(uint32_t node, PATH_SearchTree* tree);
  // 1 when slot k of the node may be taken from the state's entry; a rejection is counted.
  int IsLinkAdmissible(PATH_SearchTree* tree, uint32_t node, const PATH_SearchEntryState& state, uint32_t slot);
  // The update of the labelled entry f (slot k of the node) offered a path at cost c.
  int RelaxOpenEntry(PATH_SearchTree* tree, uint32_t node, const PATH_SearchEntryState& state, uint32_t slot,
                     uint32_t f, uint32_t newCost);
  // The second and third per-entry values from the evaluator's link and turn times.
  void SetEntryValues(uint32_t slot, PATH_SearchTree* tree, uint32_t f, uint32_t linkType);
  // The first per-entry value of f from its parent's and the link information result v.
  void UpdateFirstValue(PATH_SearchTree* tree, uint32_t f, uint32_t v);
  // Whether start entry i's end record is a plain start of the search's pass.
  bool IsPlainStart(const PATH_SearchTree& tree, uint32_t i) const;
  // The end-record list a tree starts from (the search direction's in a one-sided search).
  const PATH_EndRecordList* StartList(const PATH_SearchTree& tree) const;
  // The side whose counters, start state and labels a tree uses.
  uint32_t Side(const PATH_SearchTree& tree) const;
  // Offers an alternative parent of entry f to the detour slots of the tree's side.
  void OfferDetour(PATH_SearchTree* tree, uint32_t f, uint32_t e, uint32_t c);
  // The level-change limits of the search about to run (route type from the conditions).
  void SetLevelChangeLimits();
  // Whether the search climbs to the next level at the node: 0 no, 1 yes, 3 skip the pass.
  int DecideLevelChange(PATH_SearchTree* tree, uint32_t node, const PATH_SearchEntryState& state, uint32_t level);

  // Collaborators, bound by the driver; the searcher owns none of them.
  PATH_SearchStep* step = nullptr;
  const PATH_SearchSetting* setting = nullptr;
  PATH_SearchDriver* driver = nullptr;
  PATH_LinkLabelTable* labels = nullptr;
  const PATH_SectionEnds* ends = nullptr;
  PATH_SearchConditions* conditions = nullptr;
  const PATH_SectionList* sections = nullptr;
  const PATH_StartLinkInput* startLinkInput = nullptr;
  const PATH_LevelFlagMap* flagMap = nullptr;
  PATH_RoadNetwork* network = nullptr;
  PATH_LevelProc* levelProc = nullptr;
  PATH_StartLinkCollector* startLinks = nullptr;
  PATH_SearchPolicy* policy = nullptr;
  PATH_NetLinkCost* linkCost = nullptr;
  const PATH_EndRecordList* endRecords[2] = {};  // start side, end side
  // Rejection counters per tree side, detour slots, the detour distance threshold.
  uint16_t counters[2][16] = {};
  PATH_DetourSlot detours[2][8];
  uint32_t detourThreshold = 0;
  uint16_t startState[2] = {};
  uint16_t startBlock[2] = {0xFFFF, 0xFFFF};
  KWI_BlockView linkRestriction;  // indexed by 15-bit link number; empty when none
  uint16_t linkRestrictionMask = 0xFFFF;
  uint32_t meetFlag = 0;
  PATH_LinkInfoSource* linkInfo = nullptr;
  PATH_RouteExtraction* extraction = nullptr;
  uint16_t maxFirstValue = 0;  // used when the policy keeps none
  uint8_t* area = nullptr;
  PATH_SearchCandidateTable* candidates = nullptr;
  const uint8_t* switchS = nullptr;   // the search step's switch byte S
  PATH_Coord* startPos = nullptr;     // the driver's positions of both ends
  PATH_Coord* endPos = nullptr;
  // Level-change switch, factors [free][p1 >= 2], class limits and the entry limit.
  uint32_t upperSwitch = 0;
  uint32_t factors[2][2] = {};
  uint32_t classLimit1 = 0, classLimit2 = 0;
  uint32_t limitA[2] = {}, limitB[2] = {}, limitC[2] = {};
  uint32_t entryLimit = 0;
  // The bidirectional loop's state as the last search left it: meeting state (0 normal, 1 the first
  // meeting's paths use a ferry link, 2 a later one's do not), entry budget and cost bound.
  uint32_t meetingState = 0, meetingBudget = 0, meetingBound = 0;

 private:
  bool IsAncestor(const PATH_SearchTree& tree, uint32_t g, uint32_t e) const;
  bool RampReparents(PATH_SearchTree* tree, uint32_t f, uint32_t e);
  bool NearStartTurnBack(PATH_SearchTree* tree, uint32_t node, uint32_t f, uint32_t e);
  bool LoopTest(PATH_SearchTree* tree, uint32_t node, uint32_t slot, uint32_t f, uint32_t e);
  int RecordUpwardCandidate(PATH_SearchTree* tree, uint32_t node, const PATH_SearchEntryState& state, uint32_t slot,
                            uint32_t f, uint32_t upper, uint32_t upperSlot);
  int RecordLevelLinkCandidate(PATH_SearchTree* tree, uint32_t node, uint32_t slot, uint32_t f);
  uint16_t* Ring(const PATH_SearchTree& t) const { return PATH_AreaAt<uint16_t>(area, t.ring); }
  uint32_t CostAt(const PATH_SearchTree& t, uint32_t position) const;
};
