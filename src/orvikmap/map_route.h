// The route on the map: what a route search is asked for, and the demo drive's path.
#pragma once

#include <cstdint>
#include <vector>

#include "app/app_context.h"

// A route request of the map: the start, up to five via points with their kinds, the destination,
// the start and destination kinds, and whether a demo drive is computed along the route.
constexpr int MAP_MAX_VIA_POINTS = 5;
struct MAP_RouteRequest {
  APP_GeoPoint start;
  APP_GeoPoint destination;
  APP_GeoPoint via[MAP_MAX_VIA_POINTS];
  int32_t viaKinds[MAP_MAX_VIA_POINTS] = {0, 0, 0, 0, 0};
  int viaCount = 0;  // 0..5; via points are taken from the panels' list when the request has none
  int32_t startKind = 0;
  int32_t destinationKind = 0;
  int demo = 0;
};

// The route request the route setup screens left in the context.
MAP_RouteRequest MAP_RequestFromContext(const CAppContext& context, int demo);

// The demo drive's points between two route points (neither included): one every 100 units of the
// distance, in integer steps towards the next point; none when the points are closer than 200.
// The distance is computed in 64 bits.
std::vector<APP_GeoPoint> MAP_DemoSteps(APP_GeoPoint from, APP_GeoPoint to);

// The route line split at every change of the toll flag: each run of points, a run's last point
// being the next run's first.
struct MAP_RouteRun {
  bool toll = false;
  std::vector<APP_GeoPoint> points;
};
struct MAP_ShapePoint {
  APP_GeoPoint point;
  bool toll = false;
};
std::vector<MAP_RouteRun> MAP_SplitRouteByToll(const std::vector<MAP_ShapePoint>& shape);
