// The writer of parcel link sections: sub-record 0 of a parcel record, the link blocks that route
// planning's link utilities and the parcel-road search read (layout in src/routeplan/README.md, "Link
// sections of parcel records", and src/routesearch/README.md, "Network parcel data").
//
// A section is described block by block, link record by link record and point by point, with node
// rings, boundary references, node words, node and segment attribute records and shape runs spelled
// out; KWW_LinkSectionWords computes the offsets, head lengths and record lengths. KWW_MapLinkSections
// makes the sections of every parcel of level 0 from a readable map: one record per map link (a road
// cut at its nodes) and parcel or sub-parcel, cut where the link crosses a record's edge, the two
// sides of a cut naming each other across the edge, and the ring of a node on such an edge running on
// across it. The map's turn rules become regulation records of the arriving link ends: one simple
// entry per forbidden turn, the way on named by its place in the node's ring counted from the
// arriving end (1), which the entry's three bits bound to seven.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "mapwriter/kwi_netwriter.h"

#include "maptext/maptext.h"

// Reference word fields of a point entry.
constexpr uint32_t KWW_LS_NO_ENTRY = 0x1FFFFFF;   // link position of "no other entry"
constexpr uint32_t KWW_LS_BOUNDARY = 0x20000000u;  // the ring continues across the edge of the side code
inline uint32_t KWW_LinkPosition(uint32_t block, uint32_t record, uint32_t point) {
  return (block & 0xF) << 21 | (record & 0xFFF) << 9 | (point & 0x1FF);
}

struct KWW_LinkPoint {
  int16_t x = 0, y = 0;            // the point (the start of its shape run)
  int kind = -1;                   // point kind 0-3; -1: 1 for the first point, 2 for the last, else 0
  bool boundary = false;           // the ring continues across the parcel edge of `side`
  uint32_t side = 0;               // side code 0-7 (north, north-east, ... north-west)
  uint32_t ring = 0x1FF;           // link position of the next ring entry; 0x1FF none
  uint8_t flags = 0;               // flag byte bits 0-5
  std::map<int, uint16_t> words;   // optional node words O1-O7 by number (O3 comes from nodeAttr)
  std::optional<uint16_t> o0;      // the trailing node word (flag byte bit 6)
  std::vector<uint16_t> nodeAttr;  // node attribute record R0, R1, ...; O3 points at it
  std::vector<std::pair<int16_t, int16_t>> via;  // shape points between this point and the next
  uint16_t runBits = 0;                          // bits 10-15 of the run's first word
  std::vector<uint16_t> segAttr;                 // this point's segment attribute record, head word first
  // The turn regulation record of this link end, as the parcel-road search reads it (bytes after the
  // word swap, header word low byte first; src/routesearch/README.md, "Turn regulation record of a
  // link end"): written behind the node data, which names it by its word offset in O2. Empty: none.
  std::vector<uint8_t> regulation;
};

struct KWW_LinkRecordSpec {
  uint16_t attr = 0x0800;  // link attribute word: bit 11 ids, bit 9 shape reference, bit 1 extra word
  uint32_t firstId = 0;
  uint16_t span = 0;
  uint32_t shapeRef = 0;
  uint16_t extra = 0;
  uint16_t w0Flags = 0;        // bit 15 as given; bit 14: four extra words before the segment attributes
  std::optional<uint16_t> w8;  // with w1 bit 15
  uint16_t w3Words = 0;        // words between the head (or the inline runs) and the point entries
  uint16_t endWord = 0;        // first word of the end record behind the last run
  // The shape runs inside the record, right behind its head (where the parcel-road search reads
  // them); else behind the blocks.
  bool inlineRuns = false;
  std::vector<KWW_LinkPoint> points;
};

struct KWW_LinkBlock {
  bool empty = false;    // directory entry 0xFFFF
  uint16_t flags = 0x7;  // block flags word: bits 2, 1, 0 mark w4, w5, w6 absent
  std::vector<KWW_LinkRecordSpec> links;
};

// A link record through the given points (first id `firstId`, one id per point with attribute bit 6
// unless attr says otherwise).
KWW_LinkRecordSpec KWW_LinkThrough(uint32_t firstId, std::vector<std::pair<int16_t, int16_t>> points,
                                   uint16_t attr = 0x0840);

// The link section in host word order; false with *error for what does not fit the format.
bool KWW_LinkSectionWords(const std::vector<KWW_LinkBlock>& blocks, std::vector<uint16_t>* words,
                          std::string* error);
// The same in file bytes (big-endian words).
std::string KWW_LinkSectionBytes(const std::vector<uint16_t>& words);

// A parcel record in file bytes: the block with word 0 set to the header's length in words (where
// the link section, sub-record 0, starts).
std::string KWW_ParcelRecordBytes(const KWW_ParcelBlock& block);

// Unit words of a parcel of the given side lengths in metres: metres per 1/4096 of the side, in
// hundredths (bit 15 clear) or, beyond 327.67 m, whole metres (bit 15 set).
uint16_t KWW_UnitWord(double sideMetres);

// The link attribute word of a map road's records: road class (the route network's link type) in
// bits 12-15, link ids by point index (bits 11 and 6), bit 4 on the roads of the level network's
// kinds, side flag B (bit 8) on expressways.
uint16_t KWW_LinkAttributeOf(const MapRoad& road);

// The link kind a map road's point entries carry in bits 0-2 of their flag byte, the value guidance
// judges a junction by: 0 no ordinary road (a roundabout's ring, a ferry), 5 a ramp or connecting
// link, 2 a national road (the road-name guidance names a numbered road of that kind by its number),
// 1 every other road.
constexpr uint8_t KWW_LINK_KIND_NO_ROAD = 0, KWW_LINK_KIND_ROAD = 1, KWW_LINK_KIND_NATIONAL = 2,
                  KWW_LINK_KIND_RAMP = 5;
uint8_t KWW_LinkKindOf(const MapRoad& road);

// The junction kind word that a link arriving at an expressway fork carries as value A of the node
// attribute record on its records' first point: guidance hands it to the highway board as the guide
// point's road word. The arrival is on an expressway's main line and at least two ways on leave the
// node: all of them main lines of expressways, or a highway facility line of kind JCT on the arrival,
// a junction between expressways (0x300); else an exit,
// on the left of the main line going on (0x201), on its right (0x202), or on both sides or with no
// main line going on (0x200). The side is taken 50 m along each way on.
constexpr uint16_t KWW_JUNCTION_EXIT = 0x200, KWW_JUNCTION_EXIT_LEFT = 0x201, KWW_JUNCTION_EXIT_RIGHT = 0x202,
                   KWW_JUNCTION_EXPRESSWAYS = 0x300;
// By map link number (KWW_MapLinks) and direction of travel (0 along its road, 1 against it): the
// word of the link's arrival at its end, for the arrivals that have one.
std::map<std::pair<size_t, int>, uint16_t> KWW_JunctionKindWords(const MapText& map);

// The road number that a national road's records carry as value A of the node attribute record on
// their first point (for both directions): guidance names an unnamed national road by it
// ("国道" n "号線"). 0xFFFF for every other road, for a road without a number and for a number that
// does not fit below 0xFFFF. Junction kind words are written only on expressways, so the two never
// meet on one record, and value A reads as a number only with the national link kind.
uint16_t KWW_RoadNumberOf(const MapRoad& road);

// The map's links: each road cut at its nodes, numbered over the whole map in road order as the route
// network numbers them (link n's ids start at KWW_NetLinkStartId(n), one per shape segment).
struct KWW_MapLink {
  const MapRoad* road = nullptr;
  size_t number = 0;
  size_t from = 0, to = 0;  // shape point indexes of its end nodes
  std::vector<MapPoint> points;
};
std::vector<KWW_MapLink> KWW_MapLinks(const MapText& map);

// The parcels of level 0 and their records: parcel (column, row) of the grid from the south-west
// corner; a divided parcel has sub-parcel records of subColumns x subRows.
struct KWW_LinkGrid {
  int64_t west = 0, south = 0;  // 1/256 arc-second
  int64_t parcelWidth = 0, parcelHeight = 0;
  int columns = 0, rows = 0;
  int subColumns = 2, subRows = 2;
  std::function<bool(int column, int row)> divided;
  // Node word O5 of the point entries at a node: the guidance entry of the road's arrival there
  // (road index, node index; 0 for none). Unset: no such words.
  std::function<uint16_t(int road, int node)> guideEntry;
  // The records of named roads name their road: attribute bit 9 with the word offset of the name's
  // record in the parcel record's name data (KWW_MapLinkSections::names) in the high half of the
  // shape reference, the low half 0xFFFF (no shape).
  bool linkNames = false;
  // The roads whose links the records hold (an upper level's road classes); every road when unset.
  std::function<bool(const MapRoad&)> roads;
  // The turn regulation records of the link ends, which the parcel-road search reads; it walks the
  // level-0 records alone.
  bool regulations = true;
};

// The record of a parcel: (column, row, sub-parcel index row-major, -1 for an undivided parcel).
using KWW_LinkCell = std::tuple<int, int, int>;

// A record that holds a link id's segment: its cell and the link position of the segment's start
// point (block, record, point index).
struct KWW_LinkPlace {
  KWW_LinkCell cell;
  uint32_t position = 0;
};

struct KWW_MapLinkSections {
  std::map<KWW_LinkCell, std::vector<uint16_t>> sections;  // host words; records without links absent
  // With linkNames, the name data of each record with a named road (its sub-record 2, host words):
  // one name record per name, in the order the record's links first name them.
  std::map<KWW_LinkCell, std::vector<uint16_t>> names;
  size_t records = 0;
  // By link id, the records that hold it in the road's stored order (two where a record's edge
  // cuts the segment).
  std::map<uint32_t, std::vector<KWW_LinkPlace>> places;
};

bool KWW_BuildMapLinkSections(const MapText& map, const KWW_LinkGrid& grid, KWW_MapLinkSections* out,
                              std::string* error);
