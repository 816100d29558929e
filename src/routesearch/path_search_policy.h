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
  // The place for a new candidate: the count while there is room, else the place of an evicted
  // candidate of the most populated direction class, or 32 when none may go.
  uint32_t MakeCandidateRoom(PATH_SearchCandidateTable* table) const;
  // Fills free candidate places with side branches at the end of a one-sided search.
  void PromoteSideBranches(uint8_t* area, const PATH_SearchTree& tree, PATH_SearchCandidateTable* table) const;
  // The penalty of a start record whose record flags ask for one.
  uint32_t GetStartPenalty() const;
  // The area-entry cost of the search's stage.
  uint32_t GetAreaBandCost() const;
  static uint32_t CompareRanges(uint32_t startA, uint32_t lengthA, uint32_t startB, uint32_t lengthB,
                                uint32_t* overlapOut);

  const PATH_SearchSetting* setting = nullptr;
  PATH_SearchConditions* conditions = nullptr;
  PATH_RoadNetwork* network = nullptr;
  PATH_LinkLabelTable* labels = nullptr;
  PATH_LevelProc* levelProc = nullptr;
  const PATH_StartLinkCollector* startLinks = nullptr;
  const PATH_EndRecordList* endRecords[2] = {};
  uint16_t* maxFirstValue = nullptr;  // the word kept after the search conditions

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
