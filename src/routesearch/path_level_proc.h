// The level processor: one 32-bit word per link record of every search section's block (traffic
// marks, the regulation mark, a 4-bit value per direction), cached per block in the static search work
// area from one search to the next, and one flag byte per link record in route planning's buffer.
#pragma once

#include <cstdint>

#include "mapdata/kwi_view.h"
#include "routeplan/path_search_records.h"

struct PATH_SearchConditions;
struct PATH_SectionEntry;
class PATH_RoadNetwork;

constexpr uint32_t PATH_LEVEL_AREA_OFFSET = 61512;  // behind the label tables
constexpr uint32_t PATH_LEVEL_MAX_LINKS = 10000;
constexpr uint32_t PATH_SECTION_FLAG_BYTES = 51200;

struct PATH_LevelSlot {
  int16_t level;
  uint16_t blockNo;
  uint16_t linkCount;
  uint16_t slotFlags;
};

struct PATH_LevelSlotTable {
  uint32_t slotCount;
  PATH_LevelSlot slots[5];
  uint32_t words[5][PATH_LEVEL_MAX_LINKS];
};
static_assert(sizeof(PATH_LevelSlotTable) == 200044, "level slot table is 200,044 bytes");

// Slot flags.
constexpr uint16_t PATH_SLOT_IN_USE = 0x4000;
constexpr uint16_t PATH_SLOT_KEEP = 0x8000;
constexpr uint16_t PATH_SLOT_REGULATED = 0x100;
// Traffic kinds, and the bits that say a kind was applied.
constexpr uint16_t PATH_TRAFFIC_CONGESTION = 0x4;
constexpr uint16_t PATH_TRAFFIC_POINTS = 0x40;
constexpr uint16_t PATH_TRAFFIC_COVERAGE = 0x200;

// Link word bits.
constexpr uint32_t PATH_WORD_POINT_MARK = 0x100;
constexpr uint32_t PATH_WORD_REGULATED = 0x200;

// The traffic lists of route planning's traffic member. No provider fills them in this system; the
// tests give synthetic ones.
class PATH_TrafficSource {
 public:
  virtual ~PATH_TrafficSource() = default;
  virtual uint8_t CongestionReset() const = 0;
  virtual uint8_t PointReset() const = 0;
  // List i (0 congestion, 1 coverage areas, 2-6 point areas); empty when absent.
  virtual KWI_BlockView List(int i) const = 0;
  virtual int ListCount() const = 0;
};

class PATH_LevelProc {
 public:
  PATH_LevelProc() = default;
  virtual ~PATH_LevelProc() = default;

  void Init(PATH_SearchStep* step);
  // The static search work area that holds the slot table behind the label tables.
  void AttachStaticArea(uint8_t* area, uint32_t size);
  int Process(uint16_t skipWhenUnchanged);
  void ResetSlots();
  void ClearSectionFlags(uint8_t* buffer);
  bool HasSectionFlags(uint32_t section) const;
  void SetSectionFlag(uint32_t section, uint32_t record, uint8_t bits);
  void ClearSectionFlagOfLink(uint32_t ref, uint32_t slot, uint8_t bits);
  bool TestSectionFlagOfLink(uint32_t ref, uint32_t slot, uint8_t bits);
  // All the section flag bits of the link at the node's slot; 0 where TestSectionFlagOfLink finds none.
  uint8_t SectionFlagsOfLink(uint32_t ref, uint32_t slot);

  uint32_t GetLinkWord(uint32_t ref, uint32_t slot);
  static uint32_t GetNibble(uint32_t word, int direction) { return direction ? (word >> 4) & 15 : word & 15; }
  static uint32_t GetCongestion(uint32_t word, int direction) { return direction ? (word >> 13) & 7 : (word >> 10) & 7; }
  static bool IsRegulated(uint32_t word) { return (word & PATH_WORD_REGULATED) != 0; }
  static bool IsPointMarked(uint32_t word) { return (word & PATH_WORD_POINT_MARK) != 0; }
  bool IsPointMarkedAt(uint32_t section, uint32_t record) const;
  void MarkRegulated(uint32_t section, uint32_t record);
  void SetRegulationDone(uint32_t section);
  bool IsRegulationDone(uint32_t section) const;
  void SetLinkNibble(uint32_t ref, uint32_t slot, uint32_t value);
  bool IsInTrafficArea(uint32_t section, const PATH_Coord& position, const uint16_t range[3]) const;

  PATH_LevelSlotTable* Slots() const { return slots_; }

  PATH_NetBlockTables descriptors[5];
  uint32_t direction = 0;
  uint8_t firstRun = 1;
  const PATH_TrafficSource* traffic = nullptr;
  const PATH_SearchSetting* setting = nullptr;
  const PATH_SectionEnds* ends = nullptr;
  const PATH_SearchConditions* conditions = nullptr;
  PATH_RoadNetwork* network = nullptr;

 private:
  int BindSlotTable();
  int ProcessSection(uint32_t section, uint16_t kinds);
  void MarkRanges(uint32_t section, uint16_t kind, const KWI_BlockView& list, uint32_t rangeWords, uint32_t count);
  uint32_t MarkRange(uint32_t section, uint16_t kind, uint32_t lo, uint32_t hi, uint32_t groupEnd, uint64_t s,
                     uint64_t e, uint32_t length, uint32_t level);
  void Mark(uint32_t section, uint32_t record, uint32_t percent, uint32_t level, uint16_t kind);
  bool Record(uint32_t section, uint32_t index, uint64_t* start, uint64_t* end, uint32_t* length) const;
  bool CellMeets(uint32_t section, const uint8_t* origin) const;

  uint8_t* area_ = nullptr;
  uint32_t areaSize_ = 0;
  PATH_LevelSlotTable* slots_ = nullptr;
  uint32_t* current_ = nullptr;
  uint32_t* wordsUnchecked_[5] = {};
  uint32_t* words_[5] = {};
};

// Route planning's reset before tests and after a failed run: the slot cache forgets every block.
void PATH_LevelProc_ClearCache();
