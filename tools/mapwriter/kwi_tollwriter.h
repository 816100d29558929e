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

// The facility keys of a map as FACIL.TBL numbers them: the named junctions first (1, 2, ... in node
// order), then the toll gates in the map's order on the next multiples of 4 (guidance reads the low two
// bits of a link's facility key as a branch restriction, which a gate must not set), then the named
// facilities one by one. False when a key would pass the 15 bits a facility entry holds.
struct KWW_FacilityKeys {
  std::vector<uint16_t> junctions;   // by node; 0 where none
  std::vector<uint16_t> gates;       // by toll gate
  std::vector<uint16_t> facilities;  // by map facility; 0 for one without a name
};
bool KWW_FacilityKeysOf(const MapText& map, KWW_FacilityKeys* out, std::string* error);

// The facility attribute of a toll gate in the parcel data and in a route's facility entries: a
// barrier where each car pays the gate's own flat fee (bit 13), which route planning's toll
// calculation charges as the car passes it.
constexpr uint16_t KWW_TOLL_GATE_ATTRIBUTE = 0x2000;
// The head word of a toll gate's segment attribute record: the facility pair follows (bit 15), and
// the link is marked for guidance (bit 14), which announces the gate where the route enters it.
constexpr uint16_t KWW_TOLL_GATE_SEGMENT_HEAD = 0xC000;

// The metres toll gate `gate` (of MapText::tollGates) charges for: the toll road from the gate, the
// way the road runs, through nodes where it only continues, up to the next gate or junction; the
// longest such run where several toll roads pass the gate.
double KWW_TollGateMetres(const MapText& map, size_t gate);

// The three toll tables of a map, by file name: every named junction on a toll road and every toll
// gate is a gate numbered by its facility key (KWW_FacilityKeysOf), all in one group in key order, with KWW_TollFee of the straight distance between the gates. A toll gate's
// flat fee is KWW_TollFee of KWW_TollGateMetres.
bool KWW_TollTablesOfMap(const MapText& map, std::vector<std::pair<std::string, std::string>>* files,
                         std::string* error);
