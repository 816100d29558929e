// The writer of network parcel data: the detailed road layer that the parcel-road search walks.
// One parcel data block whose sub-record 0 holds the link lists, each link with its shape point
// records and one element per point, and the optional node words the elements index. The format is
// described in src/routesearch/README.md ("Network parcel data").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "maptext/maptext.h"

// Position word of a place in a parcel's records.
constexpr uint32_t KWW_NP_NO_PLACE = 0xC0000000u;  // bits 30-31 = 3
constexpr uint32_t KWW_NP_CROSSING = 0x20000000u;  // bit 29: the link continues in a neighbour
inline uint32_t KWW_NetParcelPlace(uint32_t list, uint32_t record, uint32_t point) {
  return (point & 0x1FF) | (record & 0xFFF) << 9 | (list & 0xF) << 21;
}
inline uint32_t KWW_NetParcelCrossing(uint32_t place, uint32_t direction) {
  return place | KWW_NP_CROSSING | (direction & 7) << 25;
}

// How a link's points take their 30-bit identities from the link's first identity (word 0 bits 12-13
// of the link record).
enum KWW_NetIdCoding : uint8_t {
  KWW_ID_DIRECT = 0,    // every point: the first identity
  KWW_ID_BY_INDEX = 1,  // point i: first + i
  KWW_ID_BY_DELTA = 2,  // point i: first + its own 6-bit delta (point word 0 bits 10-15)
};

struct KWW_NetParcelPoint {
  uint16_t x = 0, y = 0;  // as stored: 13-bit value, plus the cell extension in bits 13-15
  uint8_t idDelta = 0;    // KWW_ID_BY_DELTA: 0-63
  uint8_t oneway = 0;     // the segment to the next point: 0 both ways, 1 stored direction only, 2 against, 3 none
  std::vector<std::pair<int8_t, int8_t>> deltas;
  // The element of this point.
  uint32_t place = KWW_NP_NO_PLACE;  // the connected place
  uint16_t nodeFlags = 0;            // bits 0-13 as given; 14-15 are set from the words below
  bool hasFirst = false, hasSecond = false;
  uint16_t firstWord = 0, secondWord = 0;
  // The turn regulation record of this link end, as the bytes after the directory's word swap
  // (header word low byte first); empty: none. Only at a point whose element leads somewhere.
  std::vector<uint8_t> regulation;
};

struct KWW_NetParcelLink {
  uint32_t firstId = 0;  // 30 bits
  uint8_t coding = KWW_ID_BY_INDEX;
  uint16_t word1High = 0;  // bits 8-14 of word 1 (a value half; bit 15 is left clear)
  uint16_t word2High = 0;  // bits 11-15 of word 2
  uint16_t opt[3] = {};    // the optional words, written when the list flags' bits 2, 1, 0 are clear
  uint16_t pair[2] = {};   // the two words that follow the identity range when g has bit 9
  uint16_t g = 0;          // link flags; bit 11 (the identity range) is always set. With list flags 7 it
                           // is also the attribute word: bit 4 network link, bits 12-15 road kind
  std::vector<KWW_NetParcelPoint> points;
};

struct KWW_NetParcelList {
  bool absent = false;
  uint16_t flags = 0x0007;  // the list's first word (no optional words)
  std::vector<KWW_NetParcelLink> links;
};

struct KWW_NetParcel {
  uint32_t code = 0;        // parcel identity: code word (bytes 2-5)
  uint32_t level = 0;       // and level word (bytes 6-9)
  uint16_t levelWord = 0xC000;  // bytes 12-13: kind (bits 14-15), cells - 1 (bits 0-3 x, 4-7 y), grid (8-9)
  uint16_t scaled[2] = {0x0096, 0x0096};  // hundredths values of words 10 and 11
  std::vector<KWW_NetParcelList> lists;
  uint16_t elementWords = 4;  // words per element (the link entry length)
};

// The block in file bytes (big-endian words). False with a message when a count or an offset does not
// fit its field.
bool KWW_NetParcelBytes(const KWW_NetParcel& parcel, std::string* out, std::string* error);

// One parcel from the readable map: the nodes and roads whose points lie in the square of side `size`
// (map units) at `origin`, each road cut at its nodes into links of list 0; link end points carry the
// ring of the links that meet at the node (each end leads to the next end at the same node, a dead
// end to nothing). Link identities: link n of the parcel starts at 64 x (n + 1), by point index.
// Every link carries its road kind and one-way code; the roads of the kinds in `networkKinds` (bit k for
// MapRoadKind k) are network links, and the link ends at a node that a network link touches carry the
// junction mark.
constexpr uint32_t KWW_NET_KINDS_MAIN = 0x1F;  // expressways to prefectural roads
constexpr uint16_t KWW_NODE_JUNCTION = 0x20;
struct KWW_NetParcelFromMap {
  KWW_NetParcel parcel;
  std::vector<std::string> linkNames;  // "a-b" per link of list 0, in record order
};
bool KWW_BuildNetParcel(const MapText& map, MapPoint origin, int32_t size, uint32_t code, uint32_t level,
                        KWW_NetParcelFromMap* out, std::string* error, uint32_t networkKinds = KWW_NET_KINDS_MAIN);
