// Link shape codes of route results: a link's shape as at most 8 intermediate points in signed byte
// offsets with one scale shift, reduced from longer shapes to 10 characteristic points (the ends, the
// extremes and the points farthest from the line through their neighbours).
#pragma once

#include <cstdint>

class PATH_RoadNetwork;

// One point of the selection: running sums u (of the pairs' second bytes) and v (of the first).
struct PATH_ShapeEntry {
  uint16_t index = 0;
  int32_t u = 0;
  int32_t v = 0;
  uint8_t selected = 0;
};

// The step from one selected point to the next.
class PATH_ShapeDelta {
 public:
  virtual ~PATH_ShapeDelta() = default;
  int32_t u = 0;
  int32_t v = 0;
};

constexpr uint32_t PATH_SHAPE_POINTS = 10;
constexpr uint32_t PATH_SHAPE_CODE_BYTES = 2 + 2 * 8;

// Distance x 100 of point q from the line through a and b; each point (u, v).
uint32_t PATH_Shape_LineDistance(const int32_t a[2], const int32_t b[2], const int32_t q[2]);
// The ten steps between the selected entries and their common shift; 1, or 0 when there are not
// exactly ten or no shift up to 15 makes them fit a signed byte.
int PATH_Shape_EncodeSteps(const PATH_ShapeEntry* entries, uint32_t count, PATH_ShapeDelta* steps, uint32_t stepCount,
                           uint32_t* shift);
// Selects the ten points of entries 0 .. last (entry 0 the origin); 1 or 0.
int PATH_Shape_Select(PATH_ShapeEntry* entries, uint32_t last);
// For the parcel-road search: n offset pairs (first byte v, second u) and the end point (u, v) as a
// shape code of 8 pairs in out (18 bytes, little-endian header). 1, or 0 with out untouched.
int PATH_SimplifyShape(const int8_t (*offsets)[2], uint8_t* out, uint32_t n, const int32_t end[2], int reverse);
// The selection for a shape record of n pairs with scale shift s, into the accessor's work area.
int PATH_Net_SimplifyShape(PATH_RoadNetwork* net, const int8_t (*pairs)[2], uint32_t n, uint32_t s);
// The shape record of an attribute index of the section's block: its header word and pairs, or null
// (no table, a zero word at byte 12, an index beyond the list, an entry 0x7FFF, or a record that
// leaves the table).
const uint8_t* PATH_Net_GetLinkShapeRecord(PATH_RoadNetwork* net, uint32_t section, uint32_t attrIndex);
// The shape code of link slot k at node r, walked from the far end when reverse; out (18 bytes) is
// not written when the link has no shape record or its record has no offsets.
void PATH_Net_GetLinkShapeCode(PATH_RoadNetwork* net, uint32_t r, uint32_t k, int reverse, uint8_t* out);
