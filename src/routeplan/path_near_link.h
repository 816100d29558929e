// The near-link search's records: the mode word, the near link a parcel scan finds, and the ordered
// insertion that keeps the nearest ones. The link candidate made from a near link is the route
// search's record (path_search_records.h).
#pragma once

#include <cstdint>

#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_view.h"
#include "platform/al_status.h"

// Mode word: bits 0-3 the number of links to keep, bits 4-11 acceptance flags, bits 16-31 the
// road-class mask.
constexpr uint32_t PATH_NL_ONE_PER_GROUP = 0x10;
constexpr uint32_t PATH_NL_ADMIT_TABLE = 0x20;
constexpr uint32_t PATH_NL_ADMIT_SIDE_A = 0x40;
constexpr uint32_t PATH_NL_ADMIT_SIDE_B = 0x80;
constexpr uint32_t PATH_NL_ADMIT_NO_SIDE = 0x100;
constexpr uint32_t PATH_NL_ADMIT_BIT15 = 0x200;
constexpr uint32_t PATH_NL_ADMIT_CLOSED = 0x400;
constexpr uint32_t PATH_NL_ADMIT_REGULATED = 0x800;
constexpr uint32_t PATH_NL_CLASS_MASK = 0xE3FF0000u;  // refuses road classes 10-12

inline uint32_t PATH_NearLinkMax(uint32_t mode) { return mode & 0xF; }

// One link found near a query point, with where it lies in its parcel. The views are valid while the
// accessor that read the parcel holds its block.
struct PATH_NearLink {
  uint32_t queryPoint = 0;  // packed local points of the parcel scanned
  uint32_t footPoint = 0;
  uint32_t linkNumber = 0;
  uint16_t linkSpan = 0;
  uint8_t sideA = 0, sideB = 0;
  uint16_t direction = 0;  // of the foot point's shape segment, 1/65536 circle
  uint16_t distance = 0;   // local units
  uint16_t block = 0, record = 0, point = 0, segment = 0, blockFlags = 0;
  uint8_t regulation = 0;  // bits 0x60 of the high byte of point j's run word
  uint16_t roadClass = 0;
  uint8_t pointFlags = 0;  // bits 0-2 of point j's flag byte
  uint8_t atNode = 0;
  KWI_BlockView parcel;               // the parcel record
  KWI_BlockView section;              // its link section
  KWI_BlockView linkRecord;           // the link record, bounded to its length
  uint16_t runStart = 0, runEnd = 0;  // word offsets of point j's and point j+1's shape runs
};

// Puts a new link into the list (ascending by distance) as the mode word's rules say; count grows
// up to the mode's maximum. 1 when the link was kept.
int PATH_NearLinkInsert(uint32_t mode, PATH_NearLink* list, uint16_t* count, const PATH_NearLink& link);
