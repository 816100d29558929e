// The region-data lookups that tie a search end (a map-data link) to the level network of a region:
// the link number's range, the link at a node, the node's position, the distance from the end to
// the node; and the rectangle tests the search engine uses.
#pragma once

#include <cstdint>

#include "mapdata/kwi_view.h"
#include "routeplan/path_search_records.h"

constexpr int32_t PATH_ERR_END_NO_ENTRY = 0x1501;
constexpr int32_t PATH_ERR_END_NOT_IN_REGION = 0x1502;
constexpr int32_t PATH_ERR_END_NO_DISTANCE = 0x1503;
constexpr int32_t PATH_ERR_END_DIRECTION = 0x1505;
constexpr int32_t PATH_ERR_NO_NODE_POSITIONS = 0x1805;
constexpr int32_t PATH_ERR_NO_NODE_TABLE = 0x1806;

constexpr uint8_t PATH_EITHER_DIRECTION = 255;

// Flags of a located link.
constexpr uint16_t PATH_LN_UNUSABLE = 0x8000;
constexpr uint16_t PATH_LN_BOUNDARY = 0x4000;
constexpr uint16_t PATH_LN_EXTRA_WORD = 0x2000;
constexpr uint16_t PATH_LL_DIRECTION = 0x8000;
constexpr uint16_t PATH_LL_ATTACHMENTS = 0x4000;
constexpr uint16_t PATH_LL_RANGE_LEVEL = 0x2000;

// A link found in the region data.
struct PATH_LocatedLink {
  uint16_t nodeFlags = 0;
  uint16_t node = 0;
  uint16_t linkCount = 0;
  uint16_t linkFlags = 0;
  uint16_t farNode = 0;
  uint16_t rangeIndex = 0;
  uint16_t linkIndex = 0xFFFF;
  uint16_t extraWord = 0xFFFF;
  uint32_t rangeFirst = 0;
  uint16_t rangeSpan = 0;
  uint32_t length = 0;  // metres
};

// One region's network block as the lookups read it.
struct PATH_NetRegion {
  KWI_BlockView block;
  uint16_t attrStride = 6;  // words per attribute (range-table) record
};

// -1 below the range, 0 inside (first to first + span, both ends), 1 above.
int PATH_RangeCompare(uint32_t number, uint32_t first, uint16_t span);
// Whether the point lies in the box {low x, low y, high x, high y} widened by the margins.
bool PATH_PointInBox(const int32_t point[2], const int32_t box[4], int32_t marginX, int32_t marginY);

// The link at a node: direction 0, 1 or 255 (either). False when the node is unusable, has no links,
// or none of its links holds the number in its range; the node's flags are written all the same.
bool PATH_FindLinkAtNode(const PATH_NetRegion& region, uint32_t number, uint8_t direction, uint16_t node,
                         PATH_LocatedLink* out);
// The link through the range table: the range that holds the number names the node (below the node
// limit), where the link is looked up; a boundary node without it gives the range itself.
bool PATH_LocateNetLink(const PATH_NetRegion& region, uint32_t number, uint16_t span, uint8_t direction,
                        uint16_t nodeLimit, PATH_LocatedLink* out);
// The node's parcel code (8 bytes, as the map data codes parcels) and local position (x low, y high).
int32_t PATH_NodePosition(const PATH_NetRegion& region, uint16_t node, uint32_t parcel[2], uint32_t* local);
// Metres from an end's position (parcel code, local position, level) to the node's: 0 or 0x1503.
int32_t PATH_EndToNodeDistance(const uint32_t endParcel[2], uint32_t endLocal, int32_t level,
                               const uint32_t nodeParcel[2], uint32_t nodeLocal, uint32_t* metres);
