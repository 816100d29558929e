// Link shapes of the current route for the display side and guidance: the map data and shape points
// of the route link the vehicle is on (or of the route's first link), the next route link after a
// given one with its shape, whether a link continues the route, and small route facts. Every query
// attaches the current route for its own duration and keeps nothing between calls.
#pragma once

#include <cstdint>

#include "routeplan/rt_link_item.h"
#include "routeplan/rt_next_links.h"

class PATH_PointRecord;

constexpr AL_Status RT_ERR_LAST_ROUTE_LINK = 0xF0070008u;  // the link is the route's last

// The candidate area at the front of a next-link query's buffer: one item per link at the node.
constexpr uint32_t RT_CANDIDATE_AREA_BYTES = RT_NEXT_LINKS_MAX * sizeof(RT_LinkItem);
static_assert(sizeof(RT_LinkItem) == 104 && RT_CANDIDATE_AREA_BYTES == 1664,
              "guidance lays link items into its work memory at this size");

// A stored route entry as the queries compare it: it stands for the map links id .. id + span, all
// travelled in its direction (0 in stored order).
struct RT_RouteLinkEntry {
  uint16_t idHigh = 0xFFFF, idLow = 0xFFFF, span = 0xFFFF;
  uint8_t direction = 0xFF;
  uint32_t Id() const { return (static_cast<uint32_t>(idHigh) << 16) | idLow; }
  // All ones: no entry, which holds no link whatever a candidate says.
  bool IsNone() const { return idHigh == 0xFFFF && idLow == 0xFFFF && span == 0xFFFF && direction == 0xFF; }
};
// Entry b is all ones when the route has no next entry in the section.
struct RT_RouteLinkPair {
  RT_RouteLinkEntry a, b;
};

// The request of rtGetLinkShapeForSrch: a route link (the stored entry to look from), or the route's
// first link with the start flag 1, and where its shape points go.
struct rtShapeRequest {
  RT_LinkItem item;
  uint32_t routeLink = 0;
  uint16_t startFlag = 0;
  RT_ShapePoint* buffer = nullptr;
  uint32_t capacity = 0;  // bytes
};

// The request of rtGetLinkShapeForSrch2: the buffer's first RT_CANDIDATE_AREA_BYTES hold the link
// items at the node (it must be aligned for them); the rest takes shape points.
struct rtNextShapeRequest {
  RT_LinkItem item;
  uint32_t routeLink = 0;
  void* buffer = nullptr;
  uint32_t capacity = 0;  // bytes
};

struct rtShapeResult {
  RT_LinkItem item;
  uint32_t routeLink = 0;
  RT_ShapeOutput shape;
};

// The link the vehicle is on (from the request's route link on), else the request's own link, or
// the route's first link: its item and shape points in travel order.
AL_Status rtGetLinkShapeForSrch(const rtShapeRequest& request, rtShapeResult* result);
// The route link that follows the request's link, across at most five section boundaries.
AL_Status rtGetLinkShapeForSrch2(const rtNextShapeRequest& request, rtShapeResult* result);

// 2 when the candidate is a link of entry b, 1 of entry a, else 0; the link the walk came from never
// matches.
int rtShapeQuery_Step(const RT_RouteLinkPair& pair, const RT_LinkItem& candidate);
// The link at the end node of `item` that continues the route: the answer of rtShapeQuery_Step for
// the last candidate that matched (0 none), copied out with its shape descriptor when a shape
// capacity was given.
int rtNextRouteLinkWithShape(const RT_RouteLinkPair& pair, const RT_LinkItem& item,
                             RT_LinkItem candidates[RT_NEXT_LINKS_MAX], RT_ShapePoint* shapeBuffer,
                             uint32_t shapeCapacity, RT_LinkItem* out, RT_ShapeOutput* outShape);
void rtReverseShapePoints(RT_ShapeOutput* shape);
// The segment (points[i - 1], points[i]) nearest to p, the first of equal ones; false below two points.
bool rtShapeQuery_Collect(uint32_t point, uint32_t count, const RT_ShapePoint* points, uint32_t* index);
// Section i's distance into a[1], with b[0] the distance and b[1] the index; nothing written when i
// names no section of the current route or an output is missing.
void rtGetRouteLinkForSrch(uint16_t section, uint32_t a[2], uint32_t b[2]);
// True when the position's matched link has the highway flag.
bool rtShapeQuery_InitPoint(const PATH_PointRecord& position);
// True when the position lies on an ordinary road link (kind not 10, class below 7) with its link
// references present, and the destination is more than 100 m away in a straight line.
bool rtGetRouteShapeSegment(const PATH_PointRecord& position);
