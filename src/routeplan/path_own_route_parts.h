// Route planning's own route parts: the route pieces and route merge of this module, the point
// preparation of the section search and the section cost parameters. Installed at start-up so that
// the route builders search and store routes for real.
#pragma once

#include <cstdint>

#include "routeplan/path_route_parts.h"

class PATH_OwnRouteParts : public PATH_RouteParts {
 public:
  PATH_RoutePiecesIf* NewPieces() override;
  PATH_RouteMergeIf* NewMerge() override;
  // Every request point is kept: no stored route is re-searched from a later point in this system.
  int32_t PreparePoints(PATH_SearchInput* input) override;
  void SetCostFromPoint(PATH_CostParam* cost, uint16_t condition, const PATH_SearchRequest& request) override;
  // Route 0 against the current route of the route-data interface (PATH_FinishDetour).
  int32_t CompareDetour(PATH_SearchInput* input, PATH_SearchResult* result, PATH_RouteStoreArea* store,
                        PATH_TravelTimeContext* time) override;
};

// Installs route planning's own parts unless parts are installed already (a test's).
void PATH_InstallOwnRouteParts();

// Route planning's start-up: its own route parts, the map data's network regions and the route
// search engine with route planning's link entry builder, each unless a test installed its own.
void PATH_InstallRoutePlanning();
