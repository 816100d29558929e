// The search sections of a network search (at most five network blocks, one level each), the level
// flag map that tells which time-conditioned regulation records of each section are in force at the
// departure time, and the time-condition test shared with the parcel-road search.
#pragma once

#include <cstdint>

#include "mapdata/kwi_view.h"

struct PATH_SearchSetting;
struct PATH_SectionTable;
struct PATH_SectionEntry;
class PATH_RegionData;

// Every object of this class reads and writes the one global section table.
class PATH_SectionList {
 public:
  static PATH_SectionTable& Table();
  // Route planning's clearing before each search.
  static void Clear();

  uint16_t Append(const PATH_RegionData& region, uint16_t marker);
  int AppendPair(const PATH_RegionData& first, const PATH_RegionData& second);
  int ComparePair(const PATH_RegionData& first, const PATH_RegionData& second) const;

  uint16_t Count() const;
  uint16_t PairCount() const;
  uint16_t GetLevel(int i) const;
  uint16_t GetBlockId(int i) const;
  bool AllSingle() const;
  bool IsTopLevel(int i) const;
  bool IsMaxLevel(int i) const;
  bool IsPairOverlapping(int i) const;
  static int OtherEnd(int i) { return i ^ 1; }
  const PATH_SectionEntry* Entry(int i) const;

  int FindNext(int i, int16_t step) const;
  // key: 6 bytes, a 32-bit start as two host words (high first) and a 16-bit length.
  bool FindRegionEntry(int i, const uint16_t key[3], uint16_t* kind, uint16_t* value) const;
};

class PATH_LevelFlagMap {
 public:
  static constexpr int kRows = 6;
  static constexpr int kCommonRow = 5;
  static constexpr int kRowBytes = 64;

  PATH_LevelFlagMap();
  virtual ~PATH_LevelFlagMap() = default;

  int Test(int row, int flag) const;
  void Set(int row, int flag, bool on);
  // block: the section's network block, empty for none.
  void BuildRow(const uint8_t dateTime[8], uint16_t dayType, uint16_t categoryMask, int row,
                const KWI_BlockView& block);
  // record: the network parcel data that holds the regulation block.
  bool IsChainActive(const KWI_BlockView& record, uint16_t firstIndex) const;
  static bool IsTimeConditionActive(const uint16_t record[3], const uint8_t dateTime[8], uint16_t dayType);

  uint8_t rows[kRows][kRowBytes];
  const PATH_SearchSetting* clock = nullptr;
};
