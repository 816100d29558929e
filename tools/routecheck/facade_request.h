// A route request through the route facade as the route confirmation fills it: the points in order
// (the first with its start kind), the condition's point flags, the set speeds of the sample's
// settings (60 and 30 km/h) and one fixed departure time, so that a check, a benchmark and a test
// ask the same thing.
#pragma once

#include <cstddef>
#include <cstdint>

#include "navcontrol/nc_route_facade.h"

inline void RC_FillRequest(const GEO_Pair* points, size_t count, uint16_t startKind, uint16_t pointFlags) {
  NC_RouteFacade::ResetRequest();
  for (size_t i = 0; i < count; ++i) NC_RouteFacade::AddPoint(&points[i], static_cast<uint16_t>(i == 0 ? startKind : 0));
  NC_RouteFacade::SetSearchFlags(1);
  NC_RouteFacade::SetPointFlags(pointFlags);
  NC_RouteFacade::SetAveSpeed1(60);
  NC_RouteFacade::SetAveSpeed3(30);
  NC_RouteFacade::SetDepartureTime(2026, 6, 15, 10, 0, 0);
}
