// The writer of the route network index, the network file table and the network data units, and of
// parcel data blocks (block header, sub-record directory, counted tables, link and node records,
// shape point lists).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// ---- Route network ----
// The region record that heads a unit's file-table entry: the unit's box (1/256 arc-second) and the
// count word, the number of the unit one level up that holds it.
struct KWW_NetRegion {
  int32_t west = 0, south = 0, east = 0, north = 0;
  uint16_t upper = 0;
};

struct KWW_NetLevel {
  int code = 0;
  std::vector<std::string> units;  // the unit bytes as file bytes (big-endian words)
  std::vector<KWW_NetRegion> regions;  // by unit; a unit without one gets a zero record
  uint16_t entryWords = 12;        // file-table entry size in words (mode 100 adds the name)
  uint16_t sizes[5] = {};          // level entry words 3-7
};

struct KWW_NetSet {
  uint16_t mode = 0;            // 0 or 1: units in the table's file; 100: one file per unit
  std::string tableFile;        // file of the table (and of the units in modes 0/1); empty: the index's
  std::vector<KWW_NetLevel> levels;
  uint16_t levelEntryWords = 8;
};

struct KWW_NetOutput {
  std::string index;                         // the route network index bytes
  std::map<std::string, std::string> files;  // table file and, in mode 100, the unit files
  uint32_t tableOffset = 0;                  // in its file
  uint32_t tableSize = 0;                    // bytes as recorded (a multiple of S)
  std::vector<uint32_t> entryOffsets;        // byte offset of each entry in the table, in order
};

// tableBase: where the table will lie in its file (a multiple of unitA, so that its address is exact).
bool KWW_BuildNetwork(const KWW_NetSet& set, uint16_t unitS, uint16_t unitA, uint32_t tableBase,
                      KWW_NetOutput* out, std::string* error);
// The unit file name of mode 100: "NW<level+10><unit>.KWI".
std::string KWW_NetUnitFile(int level, size_t unit);

// ---- Parcel data blocks ----
struct KWW_ShapePoint {
  uint16_t x = 0, y = 0;  // as stored (13-bit value plus the extension bits)
  std::vector<std::pair<int8_t, int8_t>> deltas;
};

struct KWW_LinkRecord {
  uint16_t word0Extra = 0;  // bits 12-15 of word 0 (the length is filled in)
  uint32_t value = 0;       // words 1-2; bit 31 flags the trailing word
  uint16_t word3 = 0;
  uint16_t opt[3] = {};     // written when flags bits 2, 1, 0 are clear
  uint16_t g = 0;
  uint32_t shapeStart = 0;  // G bit 11
  uint16_t shapeCount = 0;
  uint16_t bit9[2] = {};    // G bit 9
  uint16_t bit1 = 0;        // G bit 1
  uint16_t trailing = 0;
};

struct KWW_NodeRecord {
  uint32_t id = 0;
  uint16_t flags = 0;
  std::vector<uint16_t> words;  // first word, then the optional words in flag order
};

// Sub-record contents (already file bytes) by index 0-4; missing ones are absent (size 0).
struct KWW_ParcelBlock {
  uint32_t id1 = 0, id2 = 0;
  uint16_t attribute = 0x8000;
  uint16_t word7 = 0;
  uint16_t scaled[2] = {};
  std::vector<std::pair<int, uint16_t>> levels;  // level code, attribute
  std::map<int, std::string> subRecords;
};

std::string KWW_ParcelBlockBytes(const KWW_ParcelBlock& block);
// A counted table: A list entries, then B entries pointing at the records (offsets from the table).
std::string KWW_CountedTable(const std::vector<std::pair<uint16_t, uint16_t>>& listEntries,
                             const std::vector<std::string>& records);
std::string KWW_SortedKeyTable(std::vector<std::pair<uint16_t, uint16_t>> keys);
// A link list: the flags word, then the records.
std::string KWW_LinkList(uint16_t flags, const std::vector<KWW_LinkRecord>& links);
// Node references (8 bytes each) followed by the node records; offsets in words from the start.
std::string KWW_NodeArea(const std::vector<KWW_NodeRecord>& nodes);
// A shape point list: 4 header words, the point records, then an optional second list.
std::string KWW_ShapeList(const std::vector<KWW_ShapePoint>& points, const std::string& second = {});
