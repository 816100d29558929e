// Crossing a parcel edge at a node: a point entry with the boundary flag names the next entry of its
// node ring in the parcel (or the sub-parcel of a divided parcel) across the edge or corner its side
// code gives. Also the sub-parcel of a divided parcel that holds a point, and the two checks the node
// walker makes when it arrives in a divided parcel.
#pragma once

#include <cstdint>

#include "routeplan/rt_link_utils.h"

struct RT_LinkItemHead;
struct RT_LinkItem;

// 1 with the target across the edge of ref's side code, 0 when there is none (outside the data, a
// point that has no coordinate, a failing division query).
int rtCrossParcelBoundary(const RT_LinkRef& ref, RT_ConnectTarget* out);
// -1 on failure; 0 for an undivided (or merged) parcel with index 0; else (rows - 1) << 8 |
// (columns - 1) with the index row << 4 | column of the sub-parcel that holds the point.
int32_t rtGetSubParcelIndex(int16_t level, const KWI_ParcelCode& parcel, uint32_t point, uint16_t* index);
// 1 when the new link starts at the point mirrored across the edge the current link ends on.
int rtMatchesBoundaryPoint(const RT_LinkItemHead& current, uint32_t startPoint, uint32_t endPoint,
                           const RT_LinkItem& next);
// Moves a point on a sub-parcel corner one unit back for a second try; 1 when it was moved.
int rtRetryCornerPoint(RT_LinkRef* ref);
