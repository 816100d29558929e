// The map matching engine's exported interface: snaps GPS positions to the route the map shows or to
// the road shapes around the vehicle, and estimates the heading from the positions it is given.
// Coordinates are 1/256 arc-second; headings are whole degrees counter-clockwise from north.
#pragma once

#include <stdint.h>

#include "snaptor/snaptor_export.h"
#include "wincompat/wintypes.h"

class MatchCore;
class MatchShapeStore;

class SNAPTOR_API MatchingIO {
 public:
  MatchingIO();
  ~MatchingIO();
  // The object owns its engine core and its loader thread: a copy would stop and free them twice.
  MatchingIO(const MatchingIO&) = delete;
  MatchingIO& operator=(const MatchingIO&) = delete;

  // 0 no match, 1 matched to the route, 2 matched to a road. The outputs always receive a position and
  // a heading, except for a non-positive position (0, outputs untouched). The heading argument is not
  // used: the engine works from its own estimate.
  int32_t Match(int32_t lon, int32_t lat, int32_t heading, int32_t* outLon, int32_t* outLat,
                int32_t* outHeading);

  // A new route: clearRouteData, addRoutePoint for every point in drawing order, setRouteData.
  void clearRouteData();
  void addRoutePoint(double lon, double lat);
  void setRouteData();

  // The device folder of the ".prm" road files; null or empty leaves none. Empties the road cache.
  void SetMatchingFolder(const WCHAR* folder);
  const WCHAR* GetMatchingFolder();

 private:
  friend struct MatchingIOAccess;
  MatchCore* core_ = nullptr;
  MatchShapeStore* store_ = nullptr;
};
