// The entry point of the network search: the driver builds the conditions of a search from the search
// step, binds the section set's network blocks and regulation data, prepares the searcher and runs the
// one-sided or the bidirectional search, then turns their outcome into its result codes. It also owns
// the direct connection of the two section ends, which spares a search when the ends share a link or
// a node.
#pragma once

#include <cstdint>

#include "routeplan/path_search_records.h"
#include "routesearch/path_extract.h"

class PATH_Searcher;
class PATH_SearchPolicy;
class PATH_StartLinkCollector;
class PATH_RegulationInfo;
class PATH_LinkLabelTable;
class PATH_LevelProc;
class PATH_SectionList;
class PATH_RoadNetwork;
class PATH_LevelFlagMap;
class PATH_NetLinkCost;
struct PATH_SearchConditions;
struct PATH_SearchTree;
struct PATH_SearchCandidateTable;

// Result codes of the driver and the direct connection.
constexpr int PATH_DRIVER_RETRIED = 0x201E;
constexpr int PATH_DRIVER_SIDE_OUTSIDE = 0x201F;
constexpr int PATH_DIRECT_ON_LINK = 0x200B;
constexpr int PATH_DIRECT_AT_NODE = 0x200C;
constexpr int PATH_DIRECT_COMPLEX = 0x201C;
constexpr int PATH_DIRECT_NO_END = 0x200A;
constexpr uint32_t PATH_NO_DIRECT_COST = 0xFFFFFFFFu;

class PATH_SearchDriverBase {
 public:
  PATH_SearchDriverBase() = default;
  virtual ~PATH_SearchDriverBase() = default;
  virtual bool Init(PATH_SearchStep* /*step*/) { return false; }
};

class PATH_SearchDriver : public PATH_SearchDriverBase {
 public:
  PATH_SearchDriver() = default;
  ~PATH_SearchDriver() override;
  PATH_SearchDriver(const PATH_SearchDriver&) = delete;
  PATH_SearchDriver& operator=(const PATH_SearchDriver&) = delete;

  // Takes the step's members and creates the searcher, the policy and the start-link collector;
  // false (with nothing left created) when a creation fails.
  bool Init(PATH_SearchStep* step) override;
  // One search into the output (up to six routes of 32,720 bytes); the route count is set by the
  // search. 0 or a result code.
  int32_t RunSearch(uint8_t* output, int16_t* routeCount);
  void SetSearchLimits(uint32_t kind, uint32_t distance, uint32_t flag);
  uint32_t GetSettingWord() const { return settingWord; }
  void GetDirectResult(uint16_t* levelBits, uint16_t* start, uint16_t* end) const;
  uint8_t GetOptionByte() const;
  void SetDestinationFlag(uint8_t value);
  void SetPlanningFlag(uint16_t value);
  uint16_t GetMeetLimit() const;

  // The direct connection of the start-side and end-side records: 0, or 0x200B / 0x200C / 0x201C
  // (written at once) or an error. A connection that is not plain is only recorded (flag 0x200).
  int FindDirectConnection(const PATH_EndRecordList* starts, const PATH_EndRecordList* ends, uint8_t* area,
                           uint8_t* output);
  // Writes the recorded direct connection into the output.
  int FinishDirect(PATH_SearchTree* tree0, uint8_t* output, uint32_t* count);
  bool DirectIsCheaper(const PATH_SearchCandidateTable& table) const;

  void PrepareSearch();
  void MarkIslandEnds();
  bool SideOutsideSections();
  bool SectionsChanged();

  // Bindings (the step's members; the driver owns searcher, policy and startLinks).
  PATH_SearchStep* step = nullptr;
  PATH_Searcher* searcher = nullptr;
  PATH_SearchPolicy* policy = nullptr;
  PATH_RegulationInfo* regulation = nullptr;
  uint32_t workMemory = 0;
  AL_DynamicMemory* memoryBlock = nullptr;
  PATH_StartLinkCollector* startLinks = nullptr;
  PATH_SearchSetting* setting = nullptr;
  PATH_SectionEnds* ends = nullptr;
  PATH_Coord positions[2];  // the search's start and end, the road network's end-point table
  PATH_Coord& startPos = positions[0];
  PATH_Coord& endPos = positions[1];
  PATH_SearchConditions* conditions = nullptr;
  PATH_LinkLabelTable* labels = nullptr;
  int32_t directCode = 0;
  uint32_t directCost = PATH_NO_DIRECT_COST;
  int16_t directStart = 0, directEnd = 0;
  uint16_t directLevelBits = 0;
  uint32_t settingWord = 0;
  PATH_LevelProc* levelProc = nullptr;
  PATH_SectionList* sections = nullptr;
  PATH_RoadNetwork* network = nullptr;
  uint8_t* optionBytes = nullptr;
  PATH_LevelFlagMap* levelFlags = nullptr;
  PATH_StartLinkInput* startLinkInput = nullptr;
  PATH_NetLinkCost* linkCost = nullptr;
  uint8_t* trees = nullptr;  // the search work area, written by the step before each run
  // Route extraction with the driver's fields it reads (direct result, level ends, parcel limit).
  PATH_RouteExtractor extractor;

 private:
  struct DirectPair;
  uint32_t FindLinkEndSlot(uint32_t r, uint32_t n0, const PATH_RouteHeader& s, const PATH_RouteHeader& e);
  bool CheckDirectOrder(uint32_t r, uint32_t w, uint32_t d, uint32_t cs, const PATH_RouteHeader& s,
                        const PATH_RouteHeader& e, uint32_t* t);
  int64_t DirectCost(uint32_t r, const PATH_RouteHeader& s, const PATH_RouteHeader& e, uint32_t d, uint32_t t,
                     uint32_t cs);
  bool IsNextLinkAhead(uint32_t r, uint32_t r2, bool haveR2, const PATH_RouteHeader& s, const PATH_RouteHeader& e,
                       uint32_t eNode);
  int FindEndCandidate(uint32_t r, uint32_t slot, const PATH_EndRecordList* ends, uint32_t j, uint32_t* index);
  uint32_t ExitSlot(const PATH_RouteHeader& rec, uint32_t r);
  void ClearRoutes(uint8_t* output, uint32_t count);
  void WriteDirect(uint8_t* output, uint32_t start, uint32_t end, uint8_t* area);
};
