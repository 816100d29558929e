// The toll tables of a map data set: TOLL.TBL (ordinary cars), TOLLMID.TBL and TOLLLIG.TBL (the
// larger and the light vehicle classes), written from a table description or from the toll roads of
// a readable map. Big-endian throughout; the head (header, gate index, lists, group records, tables
// A and B) comes first, the fee matrices behind it in 64 KB blocks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

struct MapText;

struct KWW_TollGate {
  uint16_t number = 0;
  bool flagA = false;
  bool flagB = false;
  uint8_t group = 1;      // 1-based
  int16_t position = 0;   // within the group
  int16_t value = 0;      // the flat fee; replaced by the list's offset when the gate has a list
  int list = -1;          // index into KWW_TollTable::lists, or -1
};

struct KWW_TollGroup {
  // fees[e][x]: the fee from the gate at position e to the one at x (the diagonal is not stored).
  std::vector<std::vector<int16_t>> fees;
};

struct KWW_TollTable {
  std::vector<KWW_TollGate> gates;  // written sorted by number
  std::vector<std::vector<uint16_t>> lists;
  std::vector<KWW_TollGroup> groups;
  std::vector<std::pair<uint16_t, uint16_t>> tableA;
  std::vector<std::pair<uint16_t, uint16_t>> tableB;
  // Zero bytes behind the tables, to make a head of a given size.
  uint32_t headPadding = 0;
  // The 64 KB block the matrices start in; 0 puts them directly behind the head.
  uint16_t matrixBlock = 0;
};

// The file bytes; false with a message when the description cannot be stored (duplicate gate
// numbers, a head past the 16-bit offsets, a matrix that is not square).
bool KWW_TollTableFile(const KWW_TollTable& table, std::string* out, std::string* error);

// The fee of a journey of metres between two gates of a toll road for vehicle class 0 (ordinary),
// 1 (larger) or 2 (light): a base fee and a rate per kilometre, rounded to 10 yen and stored in the
// fee unit of the route summary, tens of yen.
int16_t KWW_TollFee(uint32_t metres, int vehicleClass);

// The three toll tables of a map, by file name: every named junction on a toll road is a gate,
// numbered by its facility key (the junctions' keys come first in FACIL.TBL, in node order), all
// in one group in node order, with KWW_TollFee of the straight distance between the gates.
bool KWW_TollTablesOfMap(const MapText& map, std::vector<std::pair<std::string, std::string>>* files,
                         std::string* error);
