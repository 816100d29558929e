/*
 * Connects the route planner's own parts to the interface that the search calls, and installs them
 * at start-up. The methods mostly check for null and pass the call on to the function that does
 * the work.
 */
#include "routeplan/path_own_route_parts.h"

#include <new>

#include "routeplan/path_detour_compare.h"
#include "routeplan/path_map_parcels.h"
#include "routeplan/path_map_regions.h"
#include "routeplan/path_parcel_section.h"
#include "routeplan/path_request.h"
#include "routeplan/path_route_merge.h"
#include "routeplan/path_route_pieces.h"
#include "routeplan/path_section_search.h"
#include "routesearch/path_search_engine.h"

// Returns null when memory runs out instead of throwing, so the result has to be tested.
PATH_RoutePiecesIf* PATH_OwnRouteParts::NewPieces() { return new (std::nothrow) PATH_RoutePieces(); }

PATH_RouteMergeIf* PATH_OwnRouteParts::NewMerge() { return new (std::nothrow) PATH_RouteMerge(); }

int32_t PATH_OwnRouteParts::PreparePoints(PATH_SearchInput* input) {
  if (input == nullptr) return static_cast<int32_t>(PATH_ERR_POINTS_TOO_FEW);
  PATH_PointPrep prep;
  prep.input = input;
  prep.pointCount = input->request.GetPointCount();
  return static_cast<int32_t>(PATH_PreparePoints(prep));
}

void PATH_OwnRouteParts::SetCostFromPoint(PATH_CostParam* cost, uint16_t condition, const PATH_SearchRequest& request) {
  if (cost != nullptr) PATH_CostParam_SetFromPoint(cost, condition, request);
}

int32_t PATH_OwnRouteParts::CompareDetour(PATH_SearchInput* input, PATH_SearchResult* result, PATH_RouteStoreArea* store,
                                          PATH_TravelTimeContext* time) {
  // Only the input and the result are checked here; the store and the time context are passed on
  // as they are.
  if (input == nullptr || result == nullptr) return PATH_ERR_DETOUR_NO_CURRENT;
  return PATH_FinishDetour(store, time, *input, result);
}

void PATH_InstallOwnRouteParts() {
  static PATH_OwnRouteParts parts;
  // Parts that are already installed stay, so a replacement must be set before this call.
  if (PATH_InstalledRouteParts == nullptr) PATH_InstalledRouteParts = &parts;
}

void PATH_InstallRoutePlanning() {
  PATH_InstallOwnRouteParts();
  PATH_InstallMapNetworkRegions();
  // The finder must be set before the engine is installed, since its current value is handed over.
  if (PATH_ParcelFinder == nullptr) PATH_ParcelFinder = PATH_MapParcels();
  PATH_InstallEngine(PATH_RouteLinkEntries(), PATH_ParcelFinder);
}
