// The region-data lookups that tie a search end (a map-data link) to the level network of a region:
// the link number's range, the link at a node, the node's position, the distance from the end to
// the node; and the rectangle tests the search engine uses.
#pragma once

#include <cstdint>

#include "mapdata/kwi_view.h"
#include "platform/geo.h"
#include "routeplan/path_route_points.h"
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
  uint16_t linkKind = 0;  // bits 4-6 of the attribute record's type word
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
// The node's coordinate (1/256 arc-second): its cell's base point plus its fraction of the cell.
int32_t PATH_NodeCoordinate(const PATH_NetRegion& region, uint16_t node, GEO_Pair* out);
// Metres from an end's position (parcel code, local position, level) to a coordinate: 0 or 0x1503.
int32_t PATH_EndToNodeDistance(const uint32_t endParcel[2], uint32_t endLocal, int32_t level, const GEO_Pair& node,
                               uint32_t* metres);

// The region of a route point's network entry as the end links read it.
struct PATH_EndLinkRegion {
  uint16_t nodeKey = 0;   // the node limit of the range lookup; a link entry naming it joins two entries
  // A node limit of the range lookup of its own (0: the key). Map data keys a region by its block
  // number, which the end records and the far-block words of link entries name.
  uint16_t nodeLimit = 0;
  // Link entries without an extra word lie inside the region (map data writes the far block only
  // where it differs): they join two entries like those that name the key.
  bool plainEntriesInside = false;
  uint16_t regionId = 0;
  int32_t level = 0;      // of the map data the ends' positions are in
  PATH_NetRegion net;
};

// The fields of a search-end link (48 bytes, little-endian).
struct PATH_EndLinkFields {
  static constexpr uint32_t kNodeKey = 0, kNode = 2, kEntryWord = 4, kRegionId = 6, kLinkMask = 8;
  // The network link's id range (first number, span), kept in the words the engine does not read:
  // the section assembly needs it to join an end that lies on one parcel piece of a longer link.
  static constexpr uint32_t kNetFirst = 12, kNetSpan = 16;
  static constexpr uint32_t kDistance = 20, kParcel = 24, kLocal = 32, kForward = 36, kBackward = 42;
};
constexpr uint16_t PATH_EL_AGAINST = 0x8000;  // in the node index: against the link's stored direction
constexpr uint16_t PATH_EL_ATTACHMENTS = 0x80;
constexpr uint16_t PATH_EL_ONEWAY_FORBIDDEN = 0x10;
constexpr uint16_t PATH_EL_ONEWAY_ONLY = 0x20;
constexpr uint16_t PATH_EL_EXIT_DIRECT = 0x40;
constexpr uint16_t PATH_EL_EXITS_CHECKED = 0x100;
constexpr uint16_t PATH_EL_OWN_RESTRICTION = 0x200;
constexpr uint16_t PATH_EL_NO_LEAVING = 0x800;
constexpr uint16_t PATH_EL_NO_ARRIVING = 0x1000;
constexpr uint16_t PATH_EL_FIXED = 0x2000;

// One search end's entries (at most two) appended at out[*count]: 0 or a code. A free end on a link
// that leaves the region for another unit is refused (0x1505) unless crossingEntry, when it takes
// the one entry the region has.
int32_t PATH_MakeEndLink(uint16_t side, uint16_t restriction, uint16_t endIndex,
                         const PATH_EndLinkRegion& region, const PATH_SearchEnd& end, PATH_SearchEndLink* out,
                         uint16_t* count, uint16_t room, bool crossingEntry = false);
// The unit (its block number) that holds the far node of the end's link where that link leaves the
// region for it; 0xFFFF where the link lies inside, or the region does not hold it.
uint16_t PATH_EndCrossedUnit(const PATH_EndLinkRegion& region, const PATH_SearchEnd& end);
// All search ends of a point into its link tables, at most 16 per side: 0, 0x1502 or the last code.
int32_t PATH_BuildEndLinks(uint16_t point, const PATH_EndLinkRegion& region, uint16_t counts[3],
                           bool crossingEntries = false);
// As above, storing the counts in the point's state.
int32_t PATH_PrepareEndLinks(uint16_t point, const PATH_EndLinkRegion& region, bool crossingEntries = false);
// Route point 1's side-1 ends into its side-0 table, the total alone in its state.
int32_t PATH_PrepareRouteGoalLinks(const PATH_EndLinkRegion& region);
