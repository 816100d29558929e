// The kinds of match the engine commits, as the hooks report them.
#pragma once

#include <stdint.h>

// What a committed match was made on. The values are reported outside the engine (Snaptor_LastKind,
// the replay command's output), so they stay as they are.
enum SnaptorMatchKind : int32_t {
  kMatchNone = 0,
  kMatchRouteSegment = 1,       // a route segment, from the fix itself
  kMatchRouteMidpoints = 2,     // the route, through the chord of its segments' midpoints
  kMatchRouteEnd = 3,           // the route's last point
  kMatchLastRoad = 4,           // a segment of the road matched last
  kMatchLastRoadMidpoints = 5,  // the road matched last, through its midpoints' chord
  kMatchSameClassRoad = 6,      // a nearby road of the last match's class
  kMatchAnyRoad = 7,            // any nearby road
};

inline bool IsRouteMatch(int32_t kind) { return kind >= kMatchRouteSegment && kind <= kMatchRouteEnd; }
