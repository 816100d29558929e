// The parcel-road search engine's work areas, label and run header as the controller prepares them,
// and the engine object with the fields the controller sets before a run. Every in-area reference is
// a 32-bit byte offset from the work memory's base (0 = none), so the areas keep their sizes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "routesearch/path_link_cost.h"
#include "routesearch/path_parcel_cache.h"

class PATH_SearchCtrl;
class PATH_SearchStep;
class PATH_LevelFlagMap;
struct PATH_ParcelSettings;
struct PATH_ParcelRequest;
struct PATH_LinkCandidate;
struct PATH_Coord;

// Work memory of a run (at least 774,076 bytes).
constexpr uint32_t PATH_PARCEL_WORK_MIN = 774076;
constexpr uint32_t PATH_PARCEL_TABLE_AT = 0;
constexpr uint32_t PATH_POINT_LINKS_AT = 208004;
constexpr uint32_t PATH_POINT_LINK_BYTES = 1948;
constexpr uint32_t PATH_ENGINE_AREAS_AT = 270344;
constexpr int PATH_ENGINE_AREA_COUNT = 14;
extern const uint32_t PATH_ENGINE_AREA_OFFSET[PATH_ENGINE_AREA_COUNT];
extern const uint32_t PATH_ENGINE_AREA_BYTES[PATH_ENGINE_AREA_COUNT];

#pragma pack(push, 2)
// A search label; also the form of a label template.
struct PATH_ParcelLabel {
  uint32_t chain;
  uint32_t predecessor;
  uint32_t linkRecord;   // handle of the link's record
  uint8_t linkWord[4];   // little-endian, byte by byte
  uint16_t listWord;
  uint16_t heapIndex;
  uint16_t flags;
  uint16_t side;         // bit 15: against the stored direction
  uint32_t turnCost;
  uint32_t cost;
  uint16_t regulationState;
  uint16_t zoneDistance;
  uint16_t junction[2];
};

// Work area 0. The section's end coordinates and the start-side list lie outside the work memory:
// the engine keeps them (PATH_ParcelSearchEngine::runStartEnd and following).
struct PATH_ParcelRunHeader {
  uint32_t mode;
  uint32_t startTemplates;  // offsets of areas 1 and 2
  uint32_t goalTemplates;
  uint16_t goalCount;
  uint8_t reserved0[6];
  uint32_t startZone;
  uint32_t startEnd;
  uint32_t otherEnd;
  uint32_t startList;
  int16_t startTemplateCount;
  uint16_t reserved1;
};

// A point-link entry of the point-link region.
struct PATH_PointLinkEntry {
  uint16_t one;
  uint32_t identity[2];
  uint16_t count;
  uint32_t list;  // the caller's list lies outside: the controller keeps it beside the table
};
#pragma pack(pop)
static_assert(sizeof(PATH_ParcelLabel) == 40, "label is 40 bytes");
static_assert(sizeof(PATH_ParcelRunHeader) == 40, "run header is 40 bytes");

inline uint32_t PATH_LabelLinkWord(const PATH_ParcelLabel& l) {
  return static_cast<uint32_t>(l.linkWord[0]) | l.linkWord[1] << 8 | l.linkWord[2] << 16 |
         static_cast<uint32_t>(l.linkWord[3]) << 24;
}
inline void PATH_SetLabelLinkWord(PATH_ParcelLabel* l, uint32_t w) {
  for (int i = 0; i < 4; ++i) l->linkWord[i] = static_cast<uint8_t>(w >> (8 * i));
}

constexpr int PATH_ENGINE_PARCELS = 32;

// Label flags.
constexpr uint16_t PATH_LF_ENDS_AT_PREDECESSOR = 0x10;
constexpr uint16_t PATH_LF_CLOSURE = 0x20;
constexpr uint16_t PATH_LF_RESULT = 0x40;
constexpr uint16_t PATH_LF_ZONE = 0x80;
constexpr uint16_t PATH_LF_END_LINK = 0x100;
constexpr uint16_t PATH_LF_JUNCTION = 0x200;
constexpr uint16_t PATH_LF_EXCLUDED_NEAR = 0x400;
constexpr uint16_t PATH_LF_SEED = 0x800;
constexpr uint16_t PATH_LF_OFFERED = 0x1000;
constexpr uint16_t PATH_LF_ON_RESULT = 0x2000;
constexpr uint16_t PATH_LF_MARKED = 0x4000;
constexpr uint16_t PATH_LF_SECOND_SIDE = 0x8000;
constexpr uint16_t PATH_SIDE_AGAINST = 0x8000;

// Pool, hash and open list.
constexpr uint32_t PATH_LABEL_BUCKETS = 2048;
constexpr uint32_t PATH_LABEL_POOL = 7400;
constexpr uint32_t PATH_LABEL_POOL_BYTES = 320000;  // bucket heads and labels
constexpr uint32_t PATH_HEAP_CAPACITY = 2046;
constexpr int PATH_MAX_RESULTS = 16;
constexpr int PATH_END_LIST = 15;
constexpr int PATH_SEEDS = 16;
constexpr int PATH_CONNECTIONS = 28;

// Result area (work area 11): every label reference is an offset from the work memory's base.
#pragma pack(push, 2)
struct PATH_ParcelResultArea {
  uint32_t startTemplates;
  uint32_t viaResult;
  uint32_t results[PATH_MAX_RESULTS];
  PATH_ParcelLabel endLists[PATH_MAX_RESULTS][PATH_END_LIST];
  uint32_t costs[PATH_MAX_RESULTS];
};
#pragma pack(pop)
static_assert(sizeof(PATH_ParcelResultArea) == 9736, "result area is 9,736 bytes");

// The connections of the node at the end of the label being extended, as the turn costs read them
// (process-wide): the lead entry stands for the label's own link; each entry is a turn descriptor
// (kind, node kind, road class, bearing) beside the label of its connection.
struct PATH_ConnectionScratch {
  PATH_TurnDesc lead;
  uint16_t count;
  PATH_TurnDesc entries[PATH_CONNECTIONS];
  PATH_ParcelLabel labels[PATH_CONNECTIONS];
};

// Route planning's time-dependent data source as the parcel-road search consults it.
class PATH_ParcelTimeSource {
 public:
  virtual ~PATH_ParcelTimeSource() = default;
  // Positive when the record store covers the 6-byte range reference (a closure of the link).
  virtual int ReadRecordByRef(const uint8_t reference[6], uint32_t direction) = 0;
  // The result value of a link query for the link's identifier, position and time values.
  virtual uint32_t EvalSection(const uint8_t reference[6], uint32_t position, uint32_t time) = 0;
  // The step's switches: the closure switch and the two travel-time switches.
  virtual bool ClosureSwitch() const = 0;
  virtual bool TravelTimeSwitch() const = 0;
};

// The process-wide storage of the parcel-road search: the open list's count and array, the seed costs
// and the connection scratch. Only one engine runs at a time.
struct PATH_ParcelShared {
  uint32_t heapCount = 0;
  uint32_t heapArray = 0;  // offset of heap slot 0 in the work memory
  uint32_t seedCosts[2] = {};
  PATH_ConnectionScratch scratch = {};
};
PATH_ParcelShared& PATH_ParcelSharedStorage();
void PATH_ParcelSharedReset();

// Heap and find-or-add operations.
enum PATH_HeapOp : int { PATH_HEAP_RESET = 0, PATH_HEAP_INSERT = 1, PATH_HEAP_POP = 2, PATH_HEAP_DECREASE = 3 };
constexpr int PATH_LABELS_RESET = 0;
constexpr int PATH_LABELS_FIND_OR_ADD = 4;

// The regulation store (work area 13): 2,000 entries of {u16 next (1-based, 0 ends), u16 reserved,
// u32 pending: bits 28-31 elements still to come, bits 0-23 up to six elements of 4 bits}.
constexpr uint32_t PATH_REGULATION_ENTRIES = 2000;
constexpr int PATH_REGULATION_CHAIN = 16;
#pragma pack(push, 2)
struct PATH_RegulationEntry {
  uint16_t next;
  uint16_t reserved;
  uint32_t pending;
};
#pragma pack(pop)
static_assert(sizeof(PATH_RegulationEntry) == 8, "regulation store entry is 8 bytes");

// Statuses of a run.
enum PATH_ParcelRunStatus : int {
  PATH_PR_NO_WAY_OUT = 0xF00C,
  PATH_PR_NO_SEED = 0xF011,
  PATH_PR_NOT_LOADED = 0xF017,
  PATH_PR_NOTHING = 0xF019,
  PATH_PR_ROAD_KIND = 0xF01A,
  PATH_PR_DIRECTION = 0xF01B,
  PATH_PR_TIME_CONDITION = 0xF01C,
};

// Refusal counters.
enum PATH_RefusalCounter : int { PATH_RC_DIRECTION = 0, PATH_RC_TIME = 1, PATH_RC_RESERVED = 2, PATH_RC_ROAD_KIND = 3 };

// The section octant from a to b (0-7).
uint16_t PATH_SectionOctant(int32_t ax, int32_t ay, int32_t bx, int32_t by);

// The end rules of the main loop: called once per round with the round number, updates the end-phase
// start round and reports whether the loop finishes.
bool PATH_ParcelEndRule(uint32_t round, uint32_t resultCount, uint32_t maximumResults, uint32_t* endStart,
                        uint32_t* endPhase);

class PATH_ParcelSearchEngine {
 public:
  PATH_ParcelSearchEngine();
  virtual ~PATH_ParcelSearchEngine();
  PATH_ParcelSearchEngine(const PATH_ParcelSearchEngine&) = delete;
  PATH_ParcelSearchEngine& operator=(const PATH_ParcelSearchEngine&) = delete;

  int Init(PATH_SearchCtrl* ctrl);
  // One search from the prepared header into the result area; 0 or a status of the 0xF0xx family.
  virtual int Run(PATH_ParcelRunHeader* header, uint8_t* resultArea);
  // Binds the run header and the result area that the result handling works on (Run does it first).
  void BindRun(PATH_ParcelRunHeader* header, uint8_t* resultArea);

  // Virtual operations.
  virtual uint32_t IsEndPhase() const { return endPhase; }
  virtual uint32_t GetDistanceBandLimit() const;
  virtual void AddOneWayPenalty(const PATH_ParcelRunHeader* header, int point, const PATH_LinkCandidate* goal,
                                int directionIndex);
  virtual void AddSeedLabel(PATH_ParcelLabel* seed, uint32_t cost, uint16_t side, int seedSide);
  virtual bool CheckRegulationFlag(const PATH_ParcelLabel* label, bool* nodeMet);
  virtual uint32_t GetFixedLimit() const { return 1400; }
  virtual bool CheckUpstreamFlag(uint32_t mode, int fromNetwork, int toNetwork, const PATH_ParcelLabel* from);

  // Turn regulations, road kinds, excluded links and node connections (virtual so that tests can
  // control them). Classes: 0 forward with B's side clear, 1 forward with it set, 2 and 3 reverse.
  virtual uint32_t EvalNodeRegulations(PATH_ParcelLabel* a, PATH_ParcelLabel* b, int searchClass);
  virtual int IsExcludedLink(const PATH_ParcelLabel* label);
  virtual int HasExcludedNeighbour(const PATH_ParcelLabel* label);
  virtual uint32_t RegulationDepth(const PATH_ParcelLabel* label);
  virtual bool IsRefusedPosition(const PATH_ParcelLabel* label);
  virtual int GatherConnections(int count, PATH_ParcelLabel* evaluatorLabel, PATH_ParcelLabel* label);
  // Whether a time condition (code 1..122) of the link's parcel is in force at the departure time.
  virtual bool ConditionInForce(const PATH_ParcelLabel* link, uint32_t code);
  // The time-dependent test: 65,535, 0, 100,000 or a value of the time source.
  virtual uint32_t TimeDependentTest(const PATH_ParcelLabel* label, bool reverse);

  // Work areas and labels.
  PATH_NetParcelCache* Cache() const;
  uint8_t* GetWorkArea(int n) const;
  PATH_ParcelLabel* Label(uint32_t offset) const;
  uint32_t OffsetOf(const PATH_ParcelLabel* label) const;
  PATH_ParcelLabel* HeapOp(int op, PATH_ParcelLabel* label);
  PATH_ParcelLabel* FindOrAddLabel(int op, const PATH_ParcelLabel* t, PATH_ParcelLabel* predecessor, uint32_t cost,
                                   uint16_t side);
  static uint32_t HashOf(const PATH_ParcelLabel& label);
  // Mode 1 next point, 2 previous point, 3 the connected link; 0 on success.
  int Step(int mode, const PATH_ParcelLabel* from, PATH_ParcelLabel* to);
  static int SamePosition(const PATH_ParcelLabel* a, const PATH_ParcelLabel* b);
  static int SameLink(const PATH_ParcelLabel* a, const PATH_ParcelLabel* b);
  // 1 on a network link, else -1.
  int IsNetworkLink(const PATH_ParcelLabel* label) const;
  uint16_t AttributeWord(const PATH_ParcelLabel* label) const;
  uint16_t GetNodeKind(const PATH_ParcelLabel* label);
  int CheckJunctionMark(PATH_ParcelLabel* label);
  bool GetParcelIdentity(const PATH_ParcelLabel* label, uint32_t out[2]) const;
  PATH_ParcelPlace PlaceOf(const PATH_ParcelLabel* label) const;
  uint32_t PointCount(const PATH_ParcelLabel* label) const;

  // Parcels of the run.
  int AddParcel(const uint32_t identity[2], int added);
  void ClearParcelList();
  void ClearRegulationStore();
  void ClearRememberedParcels();
  int MayLoadParcel() const;
  int LoadParcelAt(const PATH_ParcelLabel* label);
  int MarkParcelVisited(uint32_t record);
  uint32_t GetDirectionOctant(uint16_t* octant) const;

  // Seeding, extensions and results.
  uint16_t GetLinkDirections(const PATH_ParcelLabel* position, bool reverse);
  int SetupSeeds(const PATH_ParcelRunHeader* header, int point, PATH_ParcelLabel* forward, PATH_ParcelLabel* backward,
                 uint32_t* allowed, bool reverse);
  void PlaceSeeds(const PATH_ParcelRunHeader* header, int point, PATH_ParcelLabel* forward,
                  PATH_ParcelLabel* backward, uint32_t allowed, bool reverse, int candidate);
  void RegisterSeed(PATH_ParcelLabel* label, uint32_t cost, int seedSide);
  int FindSeedCandidate(const PATH_ParcelLabel* label) const;
  int ExtendAlongLink(PATH_ParcelLabel* p, uint32_t linkCost, uint32_t base, bool connection);
  int ExtendIntoConnection(PATH_ParcelLabel* k, PATH_ParcelLabel* p, uint32_t linkCost, uint32_t base);
  bool DirectionTest(const PATH_ParcelLabel* n, uint32_t cost);
  bool TestResult(PATH_ParcelLabel* p, PATH_ParcelLabel* n);
  void UpdateDetourLimit(const PATH_ParcelLabel* p);
  // The result slot P takes (a replaced one or the next free one), or -1 when P is dropped.
  int FindResultForEnd(const PATH_ParcelLabel* p) const;
  bool MarkResultChain(PATH_ParcelLabel* p, int k);
  // 1 when the direct route was found and the search ends.
  int ViaCheck(PATH_ParcelLabel* p);
  void BuildEndLists();
  // The evaluator bound to a label, with the direction the main loop gives it; its link cost.
  virtual uint32_t EvaluateLink(PATH_ParcelLabel* label);
  // The evaluator bound to a label evaluates the turn into `entered` from `previous`; the turn cost,
  // with the turn time as the entered label's second junction value.
  virtual uint32_t EvaluateTurnInto(PATH_ParcelLabel* bound, PATH_ParcelLabel* entered, PATH_ParcelLabel* previous);
  // The link cost of a label's step for a given length in metres, as the main loop evaluates it, with
  // the time-dependent test run after it; PATH_COST_UNSET when the evaluator gives none.
  virtual uint32_t EvaluateLinkOfLength(PATH_ParcelLabel* label, uint32_t length);
  // The penalty of leaving the first start zone at a zone distance.
  uint32_t ZonePenalty(uint32_t zoneDistance) const;
  // The regulation record of a label's link entry, bounded inside its directory; empty when the entry
  // has none (or it does not lie inside the directory).
  KWI_BlockView RegulationRecord(const PATH_ParcelLabel* label);
  // The index of x relative to l in l's node ring: 1 for l itself, 0 when not reached within 14 links.
  int RingIndex(const PATH_ParcelLabel* l, const PATH_ParcelLabel* x);
  uint32_t RoadKindCheck(const PATH_ParcelLabel* entered, const PATH_ParcelLabel* own, bool reverse);
  uint32_t RestrictedAreaCheck(const PATH_ParcelLabel* entered, const PATH_ParcelLabel* other);
  PATH_RegulationEntry* RegulationEntry(uint32_t index) const;

  // Fields (the controller sets some before a run).
  PATH_SearchStep* step = nullptr;
  PATH_ParcelLinkCost* evaluator = nullptr;
  const PATH_LevelFlagMap* conditionContext = nullptr;
  uint16_t regulationStoreCount = 0;
  uint32_t scaleFactors[2] = {};  // metres per coordinate unit in y and in x, times 256
  uint32_t resultCount = 0;
  uint16_t roadKindMasks[2] = {};
  uint16_t detourLimit = 20;
  uint32_t poolEnd = 0;  // offset
  uint16_t sectionOctant = 0;
  int32_t startEndCoord[2] = {};
  uint32_t freeList = 0;  // offset
  uint32_t goalExtraCosts[2] = {};
  uint32_t maximumResults = PATH_MAX_RESULTS;
  uint16_t counters[4] = {};
  uint32_t directionTested = 0;
  uint32_t endPhase = 0;
  uint16_t resultFlags = 0;
  struct Seed {
    uint32_t label;  // offset
    uint8_t point;
    uint16_t side;
    uint16_t point16;
  };
  Seed seeds[PATH_SEEDS] = {};
  uint8_t pointIndex = 0;
  uint32_t secondZoneLength = 0;
  const PATH_LinkCandidate* const* goalCandidates = nullptr;
  uint16_t firstZoneLength = 0;
  uint8_t* workMemory = nullptr;
  uint16_t gridValues[3] = {};
  uint32_t sectionDistance = 0;
  struct ParcelListEntry {
    uint32_t identity[2];
    uint16_t visited;
  };
  uint16_t parcelCount = 0;
  uint16_t parcelsVisited = 0;
  uint16_t parcelsAdded = 0;
  ParcelListEntry parcels[PATH_ENGINE_PARCELS] = {};
  uint32_t regulationSwitch = 0;
  uint8_t* pointLinks = nullptr;
  int16_t rememberedCount = 0;
  uint32_t rememberedIdentity[PATH_ENGINE_PARCELS][2] = {};
  uint16_t rememberedLevel[PATH_ENGINE_PARCELS] = {};
  uint8_t hasRun = 0;
  uint32_t optionWord = 0;
  PATH_SearchCtrl* controller = nullptr;
  PATH_ParcelSettings* settings = nullptr;
  PATH_ParcelRequest* request = nullptr;
  PATH_ParcelTimeSource* timeData = nullptr;
  uint16_t viaState = 0;
  // The run's outside references (see the run header).
  const void* runStartEnd = nullptr;
  const void* runOtherEnd = nullptr;
  const void* runStartList = nullptr;

 protected:
  PATH_ParcelRunHeader* header_ = nullptr;
  PATH_ParcelResultArea* results_ = nullptr;
  int MainLoop(int* outState);
  // Binds the evaluator to a label with the main loop's direction and prepares its link slot.
  bool PrepareEvaluator(PATH_ParcelLabel* label);
  bool Reverse() const;
  const PATH_LinkCandidate* StartCandidate(int index) const;
  // The evaluator's view of a label.
  class LabelView;
  LabelView* view_ = nullptr;
  uint32_t lastTimeValue_ = 0;
};
