/*
 * Creates the route calculation object for an engine kind; the caller gets null both for an
 * unlisted kind and when the allocation fails.
 */
#include "routesearch/path_route_calc.h"

#include <new>

#include "routesearch/path_search_engine.h"

PATH_RouteEngine* PATH_NewRouteCalc(PATH_SearchEngineIf::EngineKind kind) {
  switch (kind) {
    case PATH_SearchEngineIf::kSeveralRoutes: return new (std::nothrow) PATH_RouteCalcA();
    case PATH_SearchEngineIf::kOneRoute: return new (std::nothrow) PATH_RouteCalcB();
    case PATH_SearchEngineIf::kDetour: return new (std::nothrow) PATH_RouteCalcC();
  }
  return nullptr;
}
