// The tunable numbers of the network search and the rules that use them: cost factors per search
// kind, the branching limit, the junction cost of parallel roads and ramps, the path share score of
// connection candidates, and the range comparison of route extraction.
#pragma once

#include <cstdint>

struct PATH_SearchConditions;
struct PATH_SearchSetting;
struct PATH_SearchTree;
struct PATH_EndRecordList;
struct PATH_SearchCandidateTable;
class PATH_RoadNetwork;
class PATH_LinkLabelTable;
class PATH_LevelProc;
class PATH_StartLinkCollector;
class PATH_Searcher;
struct PATH_SearchEntryState;
struct PATH_RouteHeader;

class PATH_SearchPolicy {
 public:
  PATH_SearchPolicy() = default;
  virtual ~PATH_SearchPolicy() = default;

  void SetLimits(uint32_t kind, uint32_t distance, uint32_t flag);
  void SetCostFactors(uint32_t kind);
  void SetBranchLimit();
  // The junction cost of taking slot k at node r arrived at by slot a: parallel roads (class 2) and
  // ramps (class 4) that keep their heading.
  uint32_t GetJunctionCost(uint32_t r, uint32_t k, uint32_t a, int direction, uint32_t entry, uint8_t* area,
                           const PATH_SearchTree& tree);
  // The cost of leaving the start road at node r: slot k taken, slot a arrived by, the entry's distance.
  uint32_t GetThroughTurnCost(uint32_t r, uint32_t k, uint32_t a, int direction, uint32_t distance);
  int16_t GetPathShareScore(uint8_t* area, const PATH_SearchTree& tree, uint32_t entry, bool* flagOut) const;
  // Sets the candidate-path flag from the entry up to the first entry that already carries it.
  void MarkCandidatePath(uint8_t* area, const PATH_SearchTree& tree, uint32_t entry) const;
  // The same marking along a taken route's path; the first entry on the way that carries the detour
  // mark is reported into *detour when that is still 0 (null: nothing reported).
  static void MarkPath(uint8_t* area, const PATH_SearchTree& tree, uint32_t entry, uint16_t* detour);
  // The place for a new candidate: the count while there is room, else the place of an evicted
  // candidate of the most populated direction class, or 32 when none may go.
  uint32_t MakeCandidateRoom(PATH_SearchCandidateTable* table) const;
  // Fills free candidate places with side branches at the end of a one-sided search.
  void PromoteSideBranches(uint8_t* area, const PATH_SearchTree& tree, PATH_SearchCandidateTable* table) const;
  // 1 when the node of a taken entry qualifies as a connection candidate (it is then marked).
  int IsExitCandidate(PATH_SearchTree* tree, uint32_t node, const PATH_SearchEntryState& state);
  // Fills candidate record `index` for the node: 0, 0x200D or 0x2016.
  int StoreCandidate(PATH_SearchTree* tree, uint32_t node, const PATH_SearchEntryState& state, uint32_t index);
  // The level exits of the node reached by the arriving slot; false when none is open.
  bool GetExitMask(uint32_t node, uint32_t arriving, uint16_t* mask, bool* ownTop);
  // Whether entry e's link is the straight continuation of its parent's link.
  bool ContinuesParent(const PATH_SearchTree& tree, uint32_t e) const;
  // Whether entry e, at node r, reaches r on a path from a start entry at r itself.
  bool ReturnsToItsStartNode(const PATH_SearchTree& tree, uint32_t r, uint32_t e) const;
  // The bit of slot k's level exit.
  uint16_t LevelExitBit(uint32_t node, uint32_t k) const;
  // The start cost of end record i reached at the node through its exit slot (0x200A none).
  uint32_t GetStartCost(const PATH_RouteHeader& record, uint32_t node, uint32_t exitSlot);
  // The area-entry cost of the end identifier v at the node's link k.
  uint32_t GetAreaEntryCost(uint32_t node, uint32_t k, uint32_t v);
  // The penalty of a start record whose record flags ask for one.
  uint32_t GetStartPenalty() const;
  // The area-entry cost of the search's stage.
  uint32_t GetAreaBandCost() const;
  // Meetings of a bidirectional search; trees[0] grows from the start, trees[1] from the end.
  // 1 when the taken entry completes a meeting (recorded at the table's count), else 0.
  int TestMeeting(PATH_SearchTree* const trees[2], uint32_t node, const PATH_SearchEntryState& state, uint32_t side);
  // The test at one node: 1 = meeting, recorded unless its cost is not below bound.
  int CheckMeetingAt(PATH_SearchTree* const trees[2], uint32_t node, const PATH_SearchEntryState& state, uint32_t side,
                     uint32_t bound);
  // Both trees' costs of the meeting link, less the link's own cost taken once.
  uint32_t GetMeetingCost(PATH_SearchTree* const trees[2], uint32_t node, const PATH_SearchEntryState& state,
                          uint32_t otherEntry, uint32_t side);
  // The side to expand next (the cheaper head, ties to tree 0), stored as the search direction.
  uint32_t ChooseSide(PATH_SearchTree* const trees[2]);
  // Settles the open entries of meeting 0's side below its entry and tests each for a meeting.
  void SweepAfterMeeting(PATH_SearchTree* const trees[2]);
  bool BothEndsHaveNormalRecords(const PATH_EndRecordList* startList, const PATH_EndRecordList* endList) const;
  // Whether either tree's path to the meeting uses a ferry link; sets the meeting's flag.
  bool MeetingUsesType10Link(PATH_SearchTree* const trees[2], uint32_t meeting);
  static uint32_t CompareRanges(uint32_t startA, uint32_t lengthA, uint32_t startB, uint32_t lengthB,
                                uint32_t* overlapOut);

  const PATH_SearchSetting* setting = nullptr;
  PATH_SearchConditions* conditions = nullptr;
  PATH_RoadNetwork* network = nullptr;
  PATH_LinkLabelTable* labels = nullptr;
  PATH_LevelProc* levelProc = nullptr;
  const PATH_StartLinkCollector* startLinks = nullptr;
  const PATH_EndRecordList* endRecords[2] = {};
  uint16_t* maxFirstValue = nullptr;
  PATH_Searcher* searcher = nullptr;  // the searcher whose trees and turn test the candidate rules use  // the word kept after the search conditions

  uint16_t branchLimit = 32;
  uint32_t areaBand[4] = {200000, 600000, 1000000, 3000000};
  uint32_t junctionBase = 8000;
  uint32_t throughTurnBase = 1400;
  uint32_t startPenaltyBase = 12000;
  int32_t k1 = -30;
  uint32_t k2 = 25, k3 = 0, k4 = 0;
  uint32_t steps[4] = {4, 4, 4, 4};
  int16_t stepTables[3][6] = {{0, -10, -20, -30, -40, -50}, {0, -7, -14, -21, -28, -35}, {0, -4, -9, -14, -19, -24}};
  int32_t stepBase = -50;
  int32_t pair1[2] = {200, 200};
  int32_t pair2[2] = {0, 0};
  int32_t pair3[2] = {0, 0};
  uint16_t kindClass = 0;
  uint16_t turnValue = 240;
  uint32_t percentages[15] = {};
  uint32_t separate[2] = {115, 115};
  uint32_t last = 90;
};
