// The records of route planning that the route search engine reads and writes: the search step with
// its route-setting part and section-end part, the cost parameters of the route condition in use, the
// link candidates of the search points, the parcel-road request block, the end-record lists, and the
// descriptor of a network block's tables with the few helpers every reader of these records shares.
//
// One header for both sides: route planning fills these records, the engine reads them, and neither
// keeps a copy of its own.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mapdata/kwi_view.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_sections.h"

class PATH_LevelProc;
class PATH_SearchDriver;
class PATH_LinkLabelTable;
class PATH_RegulationInfo;
class PATH_SearchCtrl;
class PATH_RoadNetwork;
class PATH_NetLinkCost;
class PATH_EngineOptions;
class PATH_TravelTimeContext;
class PATH_ParcelSearchEngine;
class AL_DynamicMemory;
struct PATH_EndRouteSet;

// A position in 1/256 arc-second: longitude (x) then latitude (y).
struct PATH_Coord {
  int32_t x = 0;
  int32_t y = 0;
};

// ---- Route records of the search (little-endian, byte-exact) ----
#pragma pack(push, 2)
// The head of an output area and of every end-record list.
struct PATH_RouteHead {
  uint16_t passBlock;         // blockId of the section searched at the pass level, 0 when none
  uint16_t routeCount;        // routes delivered, slots filled, or the records of an end-record list
  uint16_t sectionBlocks[9];  // blockNo of each search section in table order
};

// The header of an extracted route, which is also the end record that the next search reads.
struct PATH_RouteHeader {
  uint16_t blockNo;
  uint16_t level;
  uint32_t cost;
  uint32_t distance;
  uint32_t secondDistance;
  uint32_t arrivingSlot;
  uint16_t nodeNo;
  uint16_t exitMask;
  uint16_t linkCount;
  uint16_t parcelCount;
  uint16_t idCount;
  uint16_t recordFlags;
  uint8_t endParcel[8];
  uint16_t endNodePos[2];
  uint16_t startRecord;
  uint16_t goalRecord;
  uint16_t firstValue;
  uint32_t startLinkEnd;
  uint32_t goalLinkEnd;
};
#pragma pack(pop)
static_assert(sizeof(PATH_RouteHead) == 22, "route head is 22 bytes");
static_assert(sizeof(PATH_RouteHeader) == 58, "route header is 58 bytes");
static_assert(offsetof(PATH_RouteHeader, recordFlags) == 30 && offsetof(PATH_RouteHeader, startLinkEnd) == 50,
              "route header field offsets");

// Record flags of an end record that the conditions test.
constexpr uint16_t PATH_END_EXIT_MASK_PENDING = 0x4000;

// An end-record list: a route head whose route count (signed) is the record count, followed by the
// records. The list is route planning's; the engine only reads it.
struct PATH_EndRecordList {
  PATH_RouteHead head;

  // A negative stored count holds no record.
  int16_t Count() const {
    int16_t n = static_cast<int16_t>(head.routeCount);
    return n < 0 ? 0 : n;
  }
  const PATH_RouteHeader* Record(int i) const {
    return reinterpret_cast<const PATH_RouteHeader*>(reinterpret_cast<const uint8_t*>(this) + sizeof(PATH_RouteHead)) + i;
  }
};

// ---- Cost parameters of a route condition ----
class PATH_CostParam {
 public:
  PATH_CostParam();

  bool SetPreset(int preset);
  bool SetPresetLevel(int preset, int level);
  void SetSwitchA(int value);
  void SetSwitchB(int value);
  bool SetMode(int mode);
  bool SetOffset(int16_t value);
  void ApplyConditionWeights();
  void Recompute();

  uint16_t weight0, weight1, weight2, weight3, weight4;
  int16_t offset;
  uint32_t offsetValues[3];
  uint32_t switchA;
  uint32_t switchB;
  uint16_t mode;
  uint8_t presetFlag;
  uint32_t modeValueA, modeValueB;
  uint32_t conditionWeight;
  uint32_t conditionFactors[3];
  uint32_t transition[5];     // T0..T3 derived, T4 fixed
  uint32_t classPenalty[24];  // 4 groups of 6
  uint32_t presetValue;
  const struct PATH_SearchSetting* setting;

 private:
  void SetWeights(uint16_t w0, uint16_t w1, uint16_t w2, uint16_t w3, uint16_t w4);
};

// ---- The search step ----
// The route-setting part. The option and weight bytes are set to 0 by the step and nowhere else.
struct PATH_SearchSetting {
  uint32_t side = 0;            // 0 start side, else end side
  uint8_t departure[8] = {};    // BCD: century, year, month, day, weekday, hour, minute, second
  uint16_t dayType = 0;         // from the holiday calendar
  uint16_t categoryMask = 0;    // regulation category mask, 0x2000
  PATH_Coord sectionStart;
  PATH_Coord sectionEnd;
  uint8_t entrySwitch[2] = {};  // both 1: the parcel evaluator's network-entry penalty is 7,500
  uint32_t settingWord = 0;
  uint32_t extraCondition = 0;
  uint8_t optionA = 0, optionB = 0, optionC = 0, weight = 0, optionD = 0, optionE = 0, spare = 0, optionF = 0;
  uint8_t noTime = 0;           // 1 when the request carries no departure time
  uint8_t switchR = 0;
  uint8_t modeBytes[2] = {};
  uint16_t roadMode = 0;        // 0, 1, 2
  uint8_t startRoadFlag = 0;
  uint16_t startRoadValue = 0;
  uint8_t pathTest = 0;
};

// The section-end part: what one search is asked to do and where its results go.
struct PATH_SectionEnds {
  uint16_t requestWord = 0;
  uint16_t secondWord = 0;  // route planning sets 0; the engine tests it for being above 0
  uint16_t routeCount = 0;
  uint16_t stage = 0;
  uint16_t pass = 0;
  uint16_t mode = 0;        // bit 0 one-sided, bit 1 from the end side, bits 2 and 13, bit 14 repeated run
  const PATH_EndRecordList* startRecords = nullptr;
  const PATH_EndRecordList* endRecords = nullptr;
  const PATH_EndRecordList* startOneSided = nullptr;
  const PATH_EndRecordList* endOneSided = nullptr;
  uint8_t* output = nullptr;  // up to 6 routes of 32,720 bytes
  PATH_CostParam* costParam = nullptr;
  uint16_t routeCondition = 0;  // low 4 bits route type, bits 10, 11, 13, 15
  uint16_t routesFound = 0;
  PATH_EndRouteSet* endSets[2] = {};  // start end, goal end, or null
};

// Mode word bits of the section-end part.
constexpr uint16_t PATH_MODE_ONE_SIDED = 0x0001;
constexpr uint16_t PATH_MODE_FROM_END = 0x0002;
constexpr uint16_t PATH_MODE_REPEATED = 0x4000;

// The start link of the request point: position halves (0xFFFF none), offset along it, distance.
struct PATH_StartLinkInput {
  uint16_t link[2] = {0xFFFF, 0xFFFF};
  uint16_t offset = 0;
  uint32_t distance = 0;  // below 20 not used
};

// Route planning's reroute state as the start-side road marking reads and sets it.
struct PATH_RerouteState {
  uint32_t count = 0;      // reroutes so far
  uint8_t traceFlag = 0;   // set when the request point lies on the start link's continuation
};

// Route planning's part of the search step: the vehicle values and per-search values the runner
// hands over, and the state of the section searches that run through the step.
struct PATH_StepPlanning {
  uint8_t linkId[6] = {};  // the vehicle record's first link reference
  uint8_t vehicleFlag = 0;
  uint8_t stateC = 0;
  uint16_t valueB = 0;  // low 16 bits
  uint16_t valueA = 0, valueF = 0, valueD = 0;
  uint8_t* workArea = nullptr;
  uint32_t workAreaSize = 0;
  uint32_t engineParameter = 0;
  uint8_t variantMode = 0;
  uint8_t continuation = 0;  // set by the section driver
  uint8_t repeat = 0;        // set by the section driver
  uint32_t runCounter = 0;   // two-sided searches run so far
  int16_t routesWanted = 0;
  int16_t secondValue = 0;
  uint16_t clearedWord = 0;      // cleared by a route builder before each search
  uint8_t firstStep = 0;         // 1 in the first condition step of the alternative routes
  uint32_t sectionDistance = 0;  // straight-line metres of the section searched
  uint32_t sectionWord = 0;
  uint16_t resultPosition = 0;
  uint32_t sectionValue = 0;
  PATH_RouteHeader* sectionEnd = nullptr;
  class PATH_HeapRef* heap = nullptr;
  void* searchMemory = nullptr;  // only while a network search runs
  // The parcel search of a section (route planning's section search fills these before each run):
  // its request block and settings record, the result view the run writes, the re-route record (two
  // words), each candidate's offset in metres (start list, goal list as handed to the engine), and
  // the engine's answer whether it settled the section on its own.
  struct PATH_ParcelRequest* parcelRequest = nullptr;
  struct PATH_ParcelSettings* parcelSettings = nullptr;
  class PATH_ResultBuffer* resultView = nullptr;
  uint32_t rerouteRecord[2] = {};
  uint32_t candidateOffsets[2][8] = {};
  uint16_t parcelSettled = 0;
  // The current route's links ahead of the vehicle for the parcel search: the buffer (count word,
  // then sorted 6-byte ids) and its size; the route-kind flag of the route condition.
  uint8_t* routeAhead = nullptr;
  uint32_t routeAheadSize = 0;
  uint8_t routeKind = 0;
};

// The search step: it owns the engine's members and carries the fields every search reads.
class PATH_SearchStep {
 public:
  PATH_SearchStep() = default;
  virtual ~PATH_SearchStep() = default;
  virtual uint8_t Init() { return 0; }
  virtual void OnCostParam(PATH_CostParam*) {}

  PATH_LevelProc* levelProc = nullptr;
  PATH_EngineOptions* engineOptions = nullptr;
  PATH_SearchDriver* driver = nullptr;
  PATH_ParcelSearchEngine* parcelEngine = nullptr;
  void* trafficMember = nullptr;
  PATH_SearchSetting setting;
  AL_DynamicMemory* memoryBlock = nullptr;
  uint32_t workMemory = 0;
  PATH_TravelTimeContext* travelTime = nullptr;
  PATH_LevelFlagMap flagMap;
  PATH_SectionList sections;
  uint8_t optionBytes[2] = {};
  PATH_SearchConditions conditions;
  uint8_t destinationFlag = 0;  // written by the engine
  uint16_t planningFlag = 0;    // the side whose point route planning changes after a failure
  uint8_t switchS = 0;
  uint8_t transitionSwitch = 0;
  uint8_t extraRoute = 0;
  PATH_SectionEnds ends;
  PATH_StartLinkInput startLink;
  PATH_LinkLabelTable* labels = nullptr;
  PATH_RegulationInfo* regulation = nullptr;
  PATH_SearchCtrl* parcelCtrl = nullptr;
  PATH_RoadNetwork* network = nullptr;
  PATH_NetLinkCost* netLinkCost = nullptr;
  uint8_t runFlag = 0;
  PATH_StepPlanning planning;
};

// ---- Candidates and the parcel-road request ----
// One candidate link of a search point, copied by value everywhere.
struct PATH_LinkCandidate {
  uint32_t parcelCode[2];  // code word, level word
  uint16_t footX, footY;   // 1/4096 of the parcel
  uint16_t linkId[3];      // link number high half, low half, span
  uint16_t netAttribute;   // 0xFFFF without a network entry
  uint16_t linkWord;       // road class, level, kind; bits 12-13 one-way; 14-15 direction limits
  uint16_t candidateWord;
  uint16_t attribute;
  uint16_t sideWord;
  uint16_t shapeRef;
  uint16_t lengthToFoot;   // scaled 16-bit lengths, 0xFFFF when unknown
  uint16_t lengthFromFoot;
  uint32_t linkAddress;    // shape segment, record index, block number
  uint16_t distance;
};
static_assert(sizeof(PATH_LinkCandidate) == 44, "link candidate is 44 bytes");

struct PATH_ParcelRequestParcel {
  uint32_t identity[2];
  uint32_t data;  // handle of the parcel's network data in the block pool's arena
  uint32_t value;
};

// The request block of one parcel-road search run.
struct PATH_ParcelRequest {
  uint16_t flags = 0;  // bit 1 no time-conditioned regulations; bit 0 retry after 0xF01A
  int16_t searchType = 0;
  uint16_t reserved0 = 0;
  int16_t startCount = 0;
  const PATH_LinkCandidate* startList = nullptr;
  int16_t parcelCount = 0;
  PATH_ParcelRequestParcel parcels[9] = {};
  uint16_t roadKindMask = 0;
  int16_t goalCount = 0;
  const PATH_LinkCandidate* goalList = nullptr;
  uint8_t* workMemory = nullptr;
  uint32_t workMemorySize = 0;
  uint32_t searchWord = 0;
  uint8_t reserved1[12] = {};
  uint16_t acceptedStarts[8] = {};  // out
  uint8_t markedStart = 0;          // out
};

// What the parcel-road search reads of route planning's settings record: the section's two ends and
// their distance, the start-zone inputs and the route-point links.
struct PATH_ParcelSettings {
  PATH_Coord startEnd;
  PATH_Coord otherEnd;
  uint32_t sectionDistance = 0;
  uint8_t currentPosition = 0;   // 1: the start is the vehicle's position
  uint16_t positionValue = 0xFFFF;
  int32_t startSideValue = 0;
  uint8_t bandFlag = 0;
  uint8_t movingFlag = 0;
  uint8_t speedFlag = 0;         // 1: the set speed, else the measured one
  uint8_t unitFlag = 0;          // 1: unit factor 10, else 8
  uint8_t extraFlag = 0;
  uint16_t measuredSpeed = 0;
  uint16_t setSpeed = 0;
  uint16_t pointLinkCount = 0;
  const uint8_t* pointLinks = nullptr;
  uint8_t startPointFlag = 0;    // written: 1 when the first start candidate is of kind 1
  // Per start candidate (list index): the value whose tenfold the seeds of a search with more than one
  // start candidate cost more, for forward and for reverse searches.
  uint32_t candidateValues[2][32] = {};
};

// Route planning's start-zone record.
struct PATH_StartZoneRecord {
  uint16_t zoneFactor = 0;
};

// ---- Network block tables ----
// The six tables of a network block as located from its section directory.
struct PATH_NetBlockTables {
  const uint16_t* nodes = nullptr;       // first node record
  const uint16_t* links = nullptr;       // link table
  const uint16_t* attributes = nullptr;  // first attribute record
  const uint16_t* attrHeader = nullptr;  // attribute-table header
  const uint16_t* shapes = nullptr;      // shape table
  const uint16_t* optional = nullptr;    // optional table, null when absent
};

// Section directory entries of a network block.
enum PATH_NetDirEntry : int {
  PATH_DIR_NODES = 0,
  PATH_DIR_LINKS = 1,
  PATH_DIR_ATTRIBUTES = 2,
  PATH_DIR_LEVEL_CORR = 3,
  PATH_DIR_CORR_SLOTS = 4,
  PATH_DIR_TIME_RECORDS = 5,
  PATH_DIR_SHAPES = 7,
  PATH_DIR_OPTIONAL = 8,
  PATH_DIR_SHAPE_CODES = 9,
  PATH_DIR_VALUE_TABLE = 10,
  PATH_DIR_LINK_RESTRICTION = 12,
  PATH_DIR_EXPANSION = 13,
  PATH_DIR_RANGE = 14,
  PATH_DIR_ENTRIES = 15,
};
constexpr uint32_t PATH_NET_DIRECTORY = 8;   // byte offset of the section directory
constexpr uint32_t PATH_NET_NO_TABLE = 0xFFFFFFFFu;

// Status codes of the table lookup.
constexpr int PATH_NET_NO_NODES = 0x1801;
constexpr int PATH_NET_NO_LINKS = 0x1802;
constexpr int PATH_NET_NO_ATTRIBUTES = 0x1803;
constexpr int PATH_NET_NO_SHAPES = 0x1804;
constexpr int PATH_NET_BAD_DATA = 0x2000;

// Directory entry e: its word offset and its size in words. False when the entry lies outside.
bool PATH_NetBlock_Entry(const KWI_BlockView& block, int entry, uint32_t* wordOffset, uint16_t* sizeWords);
// The bytes of directory entry e as a view; empty when the table is absent (offset 0xFFFFFFFF or size 0)
// or does not lie inside the block.
KWI_BlockView PATH_NetBlock_Table(const KWI_BlockView& block, int entry);

// Fills the descriptor from the block's directory. 0, 0x1801-0x1804 for an empty table, 0x2000 when a
// table or its header leaves the block; on an error the descriptor keeps what was filled before it.
int PATH_NetBlock_LocateTables(const KWI_BlockView& block, PATH_NetBlockTables* tables, uint16_t* firstWord,
                               uint16_t* nodeCount);

// 1 when a corner of either box lies inside the other, bounds included. A box is a low corner then a
// high corner (x, y each).
int PATH_ComparePointPairs(int level, const int32_t boxA[4], const int32_t boxB[4]);

// 1 when bit 3 of the header's second byte is set and the 30-bit identity lies within the header's
// identity range (first identity in words 1-2, count in word 3).
int rtCheckLinkContinuity(const KWI_BlockView& header, const uint16_t identity[2]);

// The entry of a node in a complex-node point list, as byte offsets inside the list.
struct PATH_PointListHit {
  uint32_t entry = 0;        // the entry
  uint32_t indexTable = 0;   // its table of 16-bit attribute indexes
  uint32_t afterIndexes = 0; // behind that table
  uint32_t groups = 0;       // behind the next table, where the groups of inner links begin
};
// Finds the first entry of the node. False when none matches or when the list is damaged (an entry
// of size 0 or one that leaves the list); the hit is then not written.
bool PATH_PointList_Find(const KWI_BlockView& list, uint16_t node, uint16_t linkCount, PATH_PointListHit* hit);

// Route planning's builders of one route link entry from a link reference, used for the links at
// which a network route changes level. The records are a parcel code (8 bytes) followed by the 18-byte
// route link entry.
constexpr uint32_t PATH_LINK_ENTRY_RECORD_BYTES = 26;
constexpr int PATH_LINK_ENTRY_NOT_PLACED = 0x1605;
class PATH_LinkEntryBuilder {
 public:
  virtual ~PATH_LinkEntryBuilder() = default;
  // The entry of the named link in the parcel of `level` that holds the input entry's node position;
  // 0, or 0x1605 when the position cannot be placed.
  virtual int MakeLinkEntry(uint32_t linkRef, uint16_t level, const uint8_t in[PATH_LINK_ENTRY_RECORD_BYTES],
                            uint8_t out[PATH_LINK_ENTRY_RECORD_BYTES]) = 0;
  // The same without placing the position: with a null point the parcel code and the position are the
  // input record's.
  virtual int MakeLinkEntryFromPoint(uint32_t linkRef, uint16_t level, const PATH_Coord* point,
                                     const uint8_t in[PATH_LINK_ENTRY_RECORD_BYTES],
                                     uint8_t out[PATH_LINK_ENTRY_RECORD_BYTES]) = 0;
};
