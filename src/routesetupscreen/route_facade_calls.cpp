/*
 * Routes calls for route requests, searches and results through a table of function pointers, so
 * that storing one pointer redirects all calls made through it. The default table forwards its
 * entries to NC_RouteFacade by lambdas without captures; they are matched to the struct's fields
 * by position, so both must keep the same order. A null replacement pointer selects the default
 * table.
 */
#include "routesetupscreen/route_facade_calls.h"

#include <atomic>

#include "navcontrol/nc_route_facade.h"

namespace {

GEO_Pair Pair(LONG longitude, LONG latitude) { return GEO_Pair{longitude, latitude}; }

const RSS_RouteCalls kProgramFacade{
    [] { NC_RouteFacade::ResetRequest(); },
    [](LONG longitude, LONG latitude, uint16_t kind) {
      const GEO_Pair p = Pair(longitude, latitude);
      return NC_RouteFacade::AddPoint(&p, kind);
    },
    [](uint32_t word) { NC_RouteFacade::SetSearchFlags(word); },
    [](uint16_t flags) { NC_RouteFacade::SetPointFlags(flags); },
    [] { return NC_RouteFacade::GetFirstPointFlag(); },
    [](uint16_t v) { NC_RouteFacade::SetAveSpeed1(v); },
    [](uint16_t v) { NC_RouteFacade::SetAveSpeed3(v); },
    [](uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s) {
      NC_RouteFacade::SetDepartureTime(y, mo, d, h, mi, s);
    },
    [] { return NC_RouteFacade::Search(); },
    [] { return NC_RouteFacade::GetRouteCount(); },
    [](uint16_t route) { return NC_RouteFacade::BuildRouteShape(route); },
    [](LONG* longitude, LONG* latitude, uint16_t route, uint32_t point) {
      // The outputs are written even when false is returned; they are 0, 0 if the facade left the
      // pair untouched.
      GEO_Pair p{0, 0};
      const bool ok = NC_RouteFacade::GetShapePoint(&p, route, point);
      *longitude = p.longitude;
      *latitude = p.latitude;
      return ok;
    },
    [](uint16_t route, uint32_t point) { return NC_RouteFacade::GetShapeSection(route, point); },
    [](uint16_t route, uint16_t link) { return NC_RouteFacade::GetLinkDirFlag(route, link); },
    [](uint16_t route) { return NC_RouteFacade::GetRouteDistance(route); },
    [](uint16_t route) { return NC_RouteFacade::GetRouteTimes(route); },
    [](uint16_t route) { return NC_RouteFacade::GetRouteToll(route); },
};

std::atomic<const RSS_RouteCalls*> gCalls{nullptr};

}  // namespace

const RSS_RouteCalls& RSS_RouteFacade() {
  // Loaded once, so the null test and the dereference see the same table even if another thread
  // stores in between.
  const RSS_RouteCalls* calls = gCalls.load();
  return calls ? *calls : kProgramFacade;
}

// Only the pointer is kept: the table must outlive every use.
void RSS_SetRouteFacadeForTest(const RSS_RouteCalls* calls) { gCalls.store(calls); }
