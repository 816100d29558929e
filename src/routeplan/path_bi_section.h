// The network search of one section: the section search object with its work block, and the
// bidirectional driver that turns the two route points' search ends into end tables, runs the engine's
// one-sided searches from each end (the per-end phase) and then the search that joins both sides.
#pragma once

#include <cstdint>

#include "platform/al_status.h"
#include "routeplan/path_net_end_links.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_section_table.h"

class PATH_HeapRef;
class PATH_ResultBuffer;
class PATH_SearchStep;
struct PATH_SearchInput;

constexpr AL_Status PATH_ERR_SECTION_INIT = 0x1009;
constexpr AL_Status PATH_ERR_SECTION_HEAP = 0x1901;
constexpr uint16_t PATH_END_TIME_NONE = 0xFFFF;
constexpr AL_Status PATH_ERR_SECTION_NO_ENTRY = 0x1001;  // no network entry, or a region cannot be loaded
constexpr AL_Status PATH_ERR_SECTION_NO_REGION = 0x1006;
constexpr AL_Status PATH_ERR_SECTION_NO_END_TABLE = 0x1A01;
constexpr AL_Status PATH_SEARCH_JOIN_AGAIN = 0x2012;
constexpr AL_Status PATH_SEARCH_RETRY_FIRST = 0x201E;  // one-sided search: retry from the first start
constexpr AL_Status PATH_SEARCH_RETRY_UNTRIED = 0x201F;
constexpr AL_Status PATH_SEARCH_RETRY_RELOAD = 0x2020;
constexpr AL_Status PATH_SEARCH_NO_ROUTE_B = 0x200B;
constexpr AL_Status PATH_SEARCH_NO_ROUTE_C = 0x200C;
constexpr uint16_t PATH_NO_NET_ATTRIBUTE = 0xFFFF;
// The search step's stage when the join search holds the join level's unit: the engine's stage
// limit, the level above the two levels of the ends' regions.
constexpr uint16_t PATH_JOIN_STAGE = 2;

// The section search's work block and its parts, in this order.
constexpr uint32_t PATH_SECTION_HEAD_SIZE = 3756;
constexpr uint32_t PATH_SECTION_SIDE_AREA_SIZE = 141142;
constexpr uint32_t PATH_SECTION_JOIN_PART_SIZE = 32720;
constexpr uint32_t PATH_SECTION_JOIN_PARTS = 6;
constexpr uint32_t PATH_SECTION_JOIN_AREA_SIZE = PATH_SECTION_JOIN_PARTS * PATH_SECTION_JOIN_PART_SIZE;
constexpr uint32_t PATH_SECTION_WORK_SIZE =
    PATH_SECTION_HEAD_SIZE + 2 * PATH_SECTION_SIDE_AREA_SIZE + PATH_SECTION_JOIN_AREA_SIZE;
static_assert(PATH_SECTION_WORK_SIZE == 482360, "the section work block is 482,360 bytes");
// The driver's own blocks.
constexpr uint32_t PATH_EXTRACTION_BUFFER_SIZE = 35302;
constexpr uint32_t PATH_SECTION_FLAG_BUFFER_SIZE = 51200;

// The time value of an end record: the section's start value plus 9/50 of the end's parcel-section
// value v on side 0, the end value minus it on side 1; 0xFFFF when that reaches 65,535 or falls
// below 0, or when the section's end value is itself 0xFFFF.
uint16_t PATH_EndTimeValue(uint16_t side, uint32_t startValue, uint32_t endValue, uint32_t v);

// An end table as the engine reads it (1,878 bytes): a head whose route count is the record count,
// then up to 32 packed 58-byte end records. The head's first word is the region id of the first end
// link, its words 2-5 the route point's coordinate (x, y as little-endian u32).
constexpr int PATH_END_TABLE_RECORDS = 32;
#pragma pack(push, 2)
struct PATH_EndTable {
  PATH_RouteHead head;
  PATH_RouteHeader records[PATH_END_TABLE_RECORDS];
};
#pragma pack(pop)
static_assert(sizeof(PATH_EndTable) == 1878, "an end table is 1,878 bytes");
// The end record's fields under the names the engine's header gives them: blockNo the region key,
// level, cost the scaled distance, distance, secondDistance the attachment distance, arrivingSlot the
// section word (low half), nodeNo, exitMask the link mask, linkCount/parcelCount/idCount the running
// item counts, recordFlags, endParcel and endNodePos the search end's parcel code and local position,
// startRecord the parent index, firstValue the time value, startLinkEnd the end's link number.
constexpr uint16_t PATH_ER_STATUS_BIT1 = 2;
constexpr uint16_t PATH_ER_WRONG_WAY = 4;
constexpr uint16_t PATH_ER_IN_SECTION = 64;
constexpr uint16_t PATH_ER_OWN_SECTION = 128;
constexpr uint16_t PATH_ER_FIXED = 0x1000;
// The section word of a record is its search end's (bytes 22-23 of the end: the parcel search writes
// the end's own section in bits 4-7, 15 for none, and bit 14 or 15 by the end link's direction; a
// link candidate's reads 15). Bit 15 is what the engine takes as a valid arriving-slot word, and it
// needs one to start from a record that is no plain start (an end with its own restriction). A record
// without a search end has none.
constexpr uint16_t PATH_ER_NO_SECTION = 0xFFFF;

// The number of records of a table held in bytes of the engine's (an extraction buffer, the start of a
// side's work area): the head's count, never more than 32.
uint16_t PATH_EndTable_Count(const PATH_EndTable& table);

// One region of the upper-level network as a region side object holds it.
struct PATH_LoadedRegion {
  PATH_RegionData data;     // record, corners and count word, as the engine's section list takes it
  PATH_EndLinkRegion ends;  // what the search-end links read of it
  uint16_t levelCount = 0;  // the levels below the region (its end records' level; 0 at the lowest)
};

// The map's network accessor as the region side objects use it. Installed by the map-data side;
// without one no region loads (0x1001).
class PATH_NetworkRegionsIf {
 public:
  virtual ~PATH_NetworkRegionsIf() = default;
  // The region of a network attribute at a level: true with the region filled.
  virtual bool LoadRegion(uint16_t kind, uint16_t level, uint16_t attribute, PATH_LoadedRegion* out) = 0;
  // The region one level above a loaded one.
  virtual bool LoadRegionUp(const PATH_LoadedRegion& below, PATH_LoadedRegion* out) = 0;
  virtual void ReleaseRegion(PATH_LoadedRegion* region) = 0;
  // The network entry attribute of a search end: by default the attribute its candidate carries.
  virtual uint16_t EntryAttribute(const PATH_LinkCandidate& end) { return end.netAttribute; }
};
extern PATH_NetworkRegionsIf* PATH_NetworkRegions;

// A search end's network entry attribute: the installed regions' answer, else its candidate's own.
uint16_t PATH_EndEntryAttribute(const PATH_SearchEnd& end);

// A region side object: one loaded region, kept while the same (level, attribute) is asked for again.
class PATH_RegionSide {
 public:
  PATH_RegionSide() = default;
  ~PATH_RegionSide() { Release(); }
  PATH_RegionSide(const PATH_RegionSide&) = delete;
  PATH_RegionSide& operator=(const PATH_RegionSide&) = delete;

  // 0, or 0x1001 when the attribute is 0xFFFF or the region cannot be had.
  AL_Status Load(uint16_t kind, uint16_t level, uint16_t attribute);
  // The region one level above the one below: 0 or 0x1001.
  AL_Status LoadUp(const PATH_RegionSide& below);
  void Release();
  bool Loaded() const { return loaded_; }
  uint16_t Level() const { return level_; }
  uint16_t Attribute() const { return attribute_; }
  uint16_t LevelCount() const { return region_.levelCount; }
  // The region record's count word (the attribute of the region it belongs to one level up).
  uint16_t Count() const { return loaded_ ? region_.data.GetCount() : PATH_NO_NET_ATTRIBUTE; }
  const PATH_LoadedRegion& Region() const { return region_; }

 private:
  PATH_LoadedRegion region_;
  bool loaded_ = false;
  uint16_t level_ = 0, attribute_ = PATH_NO_NET_ATTRIBUTE;
};

// The bidirectional section driver.
class PATH_BiSectionSearch {
 public:
  PATH_BiSectionSearch() = default;
  virtual ~PATH_BiSectionSearch();
  PATH_BiSectionSearch(const PATH_BiSectionSearch&) = delete;
  PATH_BiSectionSearch& operator=(const PATH_BiSectionSearch&) = delete;

  // 0; 0x1009 without heap, step or abort flag; 0x1901 when a block cannot be had (none is kept).
  AL_Status Init(PATH_HeapRef* heap, PATH_SearchStep* step, uint8_t* abortFlag);
  uint8_t* ExtractionBuffer(int i) const { return i == 0 || i == 1 ? extraction_[i] : nullptr; }
  uint8_t* SectionFlags() const { return sectionFlags_; }
  PATH_SearchStep* Step() const { return step_; }
  const uint8_t* AbortFlag() const { return abortFlag_; }

  // What the section search object hands over before a section: the section's start and end values,
  // the current-route flag and the two result-buffer views (side 0, side 1; either may be null).
  void SetSectionValues(uint32_t startValue, uint32_t endValue, uint32_t currentRoute, PATH_ResultBuffer* const* views);
  // The two route points' search ends into the end tables: 0, 0x1001, 0x1A01 or a code of the
  // search-end links.
  AL_Status SetupEnds(uint16_t section, uint16_t regionKind, uint16_t startAttribute, uint16_t goalAttribute);
  // The per-end and join phases: 0 or the engine's code. areas: the six join parts, then side 0, side 1.
  AL_Status Run(uint16_t section, uint32_t limitWord, uint8_t* const* areas);
  void ReleaseRegions();
  // Whether a point entered by one way alone from its own region is searched in the region of its
  // other ends that enters it most (the second try of a section whose trees ran out).
  void SetWideEnds(bool wide) { wideEnds_ = wide; }
  // Whether a free end on a link that leaves its region for another unit takes the one entry its
  // region has (the last try of a section whose trees ran out; see PATH_MakeEndLink).
  void SetCrossingEntries(bool crossing) { crossingEntries_ = crossing; }
  // The number of levels used on a side (0 or 1).
  uint16_t LevelsUsed(uint16_t side) const { return side < 2 ? levelsUsed_[side] : 0; }

  const PATH_EndTable& EndTable(uint16_t side) const { return tables_[side & 1]; }
  uint16_t LevelIndex() const { return levelIndex_; }
  // The network attribute pair of a level: start (side 0) and goal (side 1).
  uint16_t Attribute(uint16_t level, uint16_t side) const { return pairs_[level & 1][side & 1]; }
  uint16_t SideRecordCount(uint16_t level, uint16_t side) const { return recordCounts_[level & 1][side & 1]; }
  uint16_t TriedCount(uint16_t side) const { return triedCount_[side & 1]; }

 private:
  void FreeBlocks();
  AL_Status FillEndTable(uint16_t side, uint16_t point, const PATH_RegionSide& region);
  AL_Status LoadEnds(uint16_t side, uint16_t point, const PATH_RegionSide& region);
  // The number of the side's end links of the point (high half) and of the point's ends on the side
  // they enter (low half): the larger, the more ways the region enters the point by.
  uint32_t EndsEntered(uint16_t side, uint16_t point) const;
  // The point's ends on a side into the region of *attribute at the present level; where that region
  // builds no entry, or (wide ends) one alone and leaves some ends without, the regions of the
  // point's other ends on the side in their order: the one with the most entries wins, then the one
  // that enters the most ends, the first on a tie (the attribute and the point's entry attribute
  // become the one chosen). With crossing entries, the units its ends' links cross into instead,
  // which win a tie. 0 or the first region's code when none builds.
  AL_Status LoadPointEnds(uint16_t side, uint16_t point, uint16_t regionKind, uint16_t* attribute,
                          PATH_RegionSide* region);
  void RecordSection(uint16_t side, uint16_t section, uint16_t entryWord, PATH_RouteHeader* r, uint32_t* v) const;
  AL_Status RunEnds(uint16_t section, uint32_t limitWord, uint8_t* const* areas, bool* ready);
  AL_Status RunJoin(uint16_t section, uint32_t limitWord, uint8_t* const* areas);
  // 0 success, 1-3 the retry modes, 4 any other answer.
  static int MapResult(AL_Status code);
  void PrepareSide(uint16_t section, uint16_t side, int mode);
  bool PickStart(uint16_t side, int mode, uint16_t* id);
  void StoreSideResult(uint16_t side, const uint8_t* workArea);
  void StampRecords(uint16_t side);
  void SetupStep(uint16_t section, uint16_t side, uint32_t limitWord, uint8_t* area, uint32_t size);
  void ClearTried();
  PATH_RegionSide& Side(uint16_t level, uint16_t side) { return sides_[(level & 1) * 2 + (side & 1)]; }

  PATH_HeapRef* heap_ = nullptr;
  PATH_SearchStep* step_ = nullptr;
  uint8_t* abortFlag_ = nullptr;  // held; no step of a section search depends on it
  uint8_t* extraction_[2] = {nullptr, nullptr};
  uint8_t* sectionFlags_ = nullptr;

  PATH_EndTable tables_[2] = {};
  uint16_t levelIndex_ = 0;
  uint16_t pairs_[2][2] = {{PATH_NO_NET_ATTRIBUTE, PATH_NO_NET_ATTRIBUTE}, {PATH_NO_NET_ATTRIBUTE, PATH_NO_NET_ATTRIBUTE}};
  uint16_t recordCounts_[2][2] = {};
  uint16_t levelsUsed_[2] = {};
  uint16_t tried_[2][8] = {};
  uint16_t triedCount_[2] = {};
  bool firstPhaseCall_ = true;
  bool wideEnds_ = false;
  bool crossingEntries_ = false;
  uint32_t startValue_ = 0, endValue_ = 0, currentRoute_ = 0;
  PATH_ResultBuffer* views_[2] = {nullptr, nullptr};
  PATH_RegionSide join_;
  PATH_RegionSide sides_[4];
};

class PATH_SectionSearch {
 public:
  enum Status : uint16_t { kFound = 0, kReported200B = 1, kReported200C = 2 };
  // The areas in the order the driver takes them: the six join parts, then side 0 and side 1.
  static constexpr int kAreas = PATH_SECTION_JOIN_PARTS + 2;

  PATH_SectionSearch() = default;
  virtual ~PATH_SectionSearch();
  PATH_SectionSearch(const PATH_SectionSearch&) = delete;
  PATH_SectionSearch& operator=(const PATH_SectionSearch&) = delete;

  // 0, 0x1009 or 0x1901; the work block and the driver's blocks come from the heap.
  AL_Status Init(PATH_HeapRef* heap, PATH_SearchStep* step, uint8_t* abortFlag);
  uint8_t* Area(int i) const { return i >= 0 && i < kAreas ? areas_[i] : nullptr; }
  uint8_t* Head() const { return work_; }
  const PATH_BiSectionSearch& Driver() const { return driver_; }

  // What the route pieces object hands over before every section.
  // resultViews: the two section result buffers (side 0, side 1).
  void SetSectionValues(const PATH_SearchInput* input, uint32_t limitWord, uint32_t currentRoute,
                        PATH_ResultBuffer* const* resultViews);
  // The value of route point p from the request (the u32 at byte 1,336 + 4p); 0 for point 0.
  uint32_t PointValue(uint32_t p) const;
  uint16_t GetStatus() const { return status_; }
  uint16_t GetStartEndCount() const { return driver_.LevelsUsed(0); }
  uint16_t GetGoalEndCount() const { return driver_.LevelsUsed(1); }
  PATH_SearchStep* Step() const { return step_; }
  uint32_t LimitWord() const { return limitWord_; }
  uint32_t CurrentRoute() const { return currentRoute_; }
  PATH_ResultBuffer* const* ResultViews() const { return resultViews_; }
  PATH_BiSectionSearch& Driver() { return driver_; }

 private:
  void CarveWork();

  PATH_HeapRef* heap_ = nullptr;
  PATH_SearchStep* step_ = nullptr;
  uint8_t* work_ = nullptr;
  uint8_t* areas_[kAreas] = {};
  PATH_BiSectionSearch driver_;
  uint16_t status_ = kFound;
  const PATH_SearchInput* input_ = nullptr;
  uint32_t limitWord_ = 0;
  uint32_t currentRoute_ = 0;
  PATH_ResultBuffer* const* resultViews_ = nullptr;
  friend AL_Status PATH_SearchSection(PATH_SectionSearch* search, uint16_t section);
};

// The network search of section i (route point i to i+1): 0 or the driver's code. A search that
// reports 0x200B or 0x200C completes with 0 and the status 1 or 2.
AL_Status PATH_SearchSection(PATH_SectionSearch* search, uint16_t section);
