// The geometry of the near-link search: the parcels (at most four) that can hold the link nearest
// to a coordinate, loading such a parcel with the coordinate in its frame, the scans that project the
// coordinate on every link of a parcel, and the lengths on either side of the foot point.
#pragma once

#include <cstdint>

#include "routeplan/path_near_link.h"
#include "routeplan/rt_link_utils.h"

class KWI_ParcelAccessorBase;

constexpr AL_Status RT_ERR_AREA_READ = 0xF0070100u;    // an area's parcel record could not be read
constexpr AL_Status RT_ERR_NOT_SCANNED = 0xF0071001u;  // no link section, or more than 16 link blocks
constexpr AL_Status RT_ERR_NO_ROAD = 0xF0071002u;      // the road scan found none of the key's links

constexpr uint32_t RT_MAX_AREAS = 4;
constexpr uint32_t RT_MAX_SCAN_BLOCKS = 16;

// Edge table entries: edges of the coordinate's sub-parcel, then the corners.
enum RT_Edge {
  RT_EDGE_N = 0,
  RT_EDGE_S,
  RT_EDGE_W,
  RT_EDGE_E,
  RT_CORNER_NW,
  RT_CORNER_NE,
  RT_CORNER_SW,
  RT_CORNER_SE,
  RT_EDGES
};

struct RT_AreaSet {
  uint16_t distance[RT_MAX_AREAS] = {};  // least distance, local units; 0 for area 0
  uint32_t probe[RT_MAX_AREAS] = {};     // a point inside the area to read it at
  uint32_t relative[RT_MAX_AREAS] = {};  // the coordinate in the area's frame
  uint16_t division[RT_MAX_AREAS] = {};  // low byte columns - 1, high byte rows - 1; 0 undivided
  uint16_t column[RT_MAX_AREAS] = {}, row[RT_MAX_AREAS] = {};
  KWI_ParcelCode parcel[RT_MAX_AREAS];
};

struct RT_NearLinkArea {
  KWI_ParcelCode parcel;
  uint32_t probe = 0;
  uint32_t relative = 0;
  uint16_t zero = 0;
  uint16_t distance = 0;
};

struct RT_EndLinkArea {
  KWI_ParcelCode parcel;
  uint32_t probe = 0;
  uint16_t selector = 0;  // 0x1000 | row << 4 | column of a divided parcel, else 0
};

struct RT_LoadedArea {
  uint32_t point = 0;  // the coordinate in the loaded record's frame
  uint16_t selector = 0;
  KWI_ParcelCode parcel;
};

int rtCollectAreaParcels(int32_t lon, int32_t lat, int32_t level, uint16_t* count, RT_AreaSet* areas);
int rtNearLink_CollectAreas(int32_t lon, int32_t lat, int32_t level, uint16_t* count,
                            RT_NearLinkArea entries[RT_MAX_AREAS]);
int rtNearLink_CollectAreasShort(int32_t lon, int32_t lat, int32_t level,
                                 RT_EndLinkArea entries[RT_MAX_AREAS]);
// 1 when the area was read into record (and entry filled), 0 when an earlier merged block covers it
// or it cannot be read.
int rtNearLink_LoadArea(int32_t level, const KWI_ParcelCode& parcel, uint32_t probe, uint32_t relative,
                        uint16_t loadedCount, const RT_LoadedArea* loaded, KWI_ParcelAccessorBase* accessor,
                        KWI_BlockView* record, RT_LoadedArea* entry);
AL_Status rtReadAreaParcel(int mode, int32_t level, const KWI_ParcelCode& parcel, uint32_t point,
                           KWI_ParcelAccessorBase* accessor, KWI_BlockView* record);
// 1 with the block column and row of target inside the merged block (selector top bits 10) at block.
int rtMergedBlockOffset(int32_t level, const KWI_ParcelCode& target, const KWI_ParcelCode& block,
                        uint16_t selector, uint16_t* column, uint16_t* row);

// Scans every accepted link of the parcel into list (mode's maximum entries), by the ordered insertion.
AL_Status rtNearLink_ScanParcel(uint32_t mode, uint32_t query, const KWI_BlockView& parcel, uint16_t* count,
                                PATH_NearLink* list);
// The nearest segment of the key's links (link number, span); with firstOnly 0 the first one found.
AL_Status rtNearLink_ScanRoad(uint8_t firstOnly, uint32_t keyNumber, uint16_t keySpan, uint32_t query,
                              PATH_NearLink* out, const KWI_BlockView& parcel);

// Runs are word offsets from the link section start.
int rtNearestPointOnShape(const KWI_BlockView& section, uint32_t query, uint16_t runStart, uint16_t runEnd,
                          uint32_t* foot, uint16_t* distance, uint16_t* segment, uint16_t* direction);
// out: metres from the link's start to the foot and from the foot to its end; returns the second.
uint32_t rtLinkLengthsAtFoot(const KWI_BlockView& parcel, uint16_t runStart, uint16_t runEnd,
                             uint16_t segment, uint32_t foot, uint32_t out[2]);
float rtShapeLength(float sx, float sy, const KWI_BlockView& section, uint16_t run, uint16_t endRun);
// The packed local point (x in the low half) where the shape run at `run` starts.
bool rtRunStartPoint(const KWI_BlockView& section, uint16_t run, uint32_t* point);
float rtShapeLengthTo(float sx, float sy, const KWI_BlockView& section, uint16_t run, uint32_t segments,
                      uint32_t target);
uint32_t rtSegmentLengthMeters(const PATH_NearLink& link);
// 1 and the O6 word of the nearest entry at or before point k (at most m entries back) carrying it.
int rtFindRegulationWord(const KWI_BlockView& section, const RT_LinkRecord& record, uint32_t k, uint32_t m,
                         uint16_t* out);
// Whether the parcel's data id table (sub-record 3, marked 0xBF070001) lists the link.
bool rtInDataIdTable(const KWI_BlockView& parcel, uint32_t number, uint16_t span);
// The parcel's data id table (sub-record 3 opening with 0xBF070001); false when it has none.
bool rtDataIdTable(const KWI_BlockView& parcel, KWI_BlockView* table);
// The division word of a located parcel: (rows - 1) << 8 | (columns - 1) for a divided one, else 0;
// 0 when the parcel cannot be located or has no division data, else 1.
int rtParcelDivision(int32_t level, const KWI_ParcelCode& parcel, uint16_t* division);
int rtIdRangesOverlap(uint32_t firstA, uint16_t spanA, uint32_t firstB, uint16_t spanB);
int rtIsAtShapeEnd(uint32_t foot, uint32_t a, uint32_t b);
uint16_t rtSegmentDirectionAt(uint32_t foot, uint32_t a, uint32_t b, uint16_t direction);
