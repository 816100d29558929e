// The route setting file "RouteSetting.dat" (setting "Setting"/"RouteSettingFile", default
// "\My Flash Disk\RouteSetting.dat"): the route the user is setting up, nine lines:
//   1    start: "lon,lat,kind,出発地点" (1/256 arc-second)
//   2    destination: "lon,lat,kind,name"
//   3-8  six via lines used from the top, a point as line 2 or an empty line (at most five points)
//   9    the route condition: "0,0,0,0", "0,0,0,1", "1,1,0,2" or "2,2,2,0" for condition 0-3
// The condition comes from the caller or from "NaviSetScreenValues"/"DispCondition" of the
// maintenance file; a value outside 0-3 writes no condition line. Positions in a loaded file are
// what the operations go by: its last line is taken as the condition line.
//
// Every operation rewrites the file whole through WriteTextLines (the old file stays until the new
// one is complete) and answers 1, or 0 when the path cannot be read, the file has no line or cannot
// be written. Names are written with their line breaks escaped and "," as U+FF0C, so that a name
// never splits its line.
#pragma once

#include "wincompat/wintypes.h"

int RouteSetting_Exists();
int RouteSetting_WriteNew(LONG startLon, LONG startLat, int startKind, LONG destLon, LONG destLat, int destKind,
                          const WCHAR* destName);
int RouteSetting_SetStartAndDestination(LONG startLon, LONG startLat, int startKind, LONG destLon, LONG destLat,
                                        int destKind, const WCHAR* destName);
int RouteSetting_SetStartKind(int kind);
// Via points stored (lines before the first empty line, less two); -1 when the file cannot be read.
int RouteSetting_CountViaPoints();
// Writes the via point into the first empty line of lines 2-7; with none the point is not stored
// (still 1).
int RouteSetting_AddViaPoint(LONG startLon, LONG startLat, int startKind, LONG viaLon, LONG viaLat, int viaKind,
                             const WCHAR* viaName);
// The start moves to lon, lat (its kind kept) and the first passedCount via points (0-5) go.
int RouteSetting_DropPassedViaPoints(LONG lon, LONG lat, int passedCount);
int RouteSetting_SetStartAndCondition(int condition, LONG lon, LONG lat);
int RouteSetting_SetStartKindAndCondition(int condition, LONG lon, LONG lat, int kind);
// The kind (third number) of line lineIndex (0 start, 1 destination); 1, or 0 when it cannot be read.
int RouteSetting_GetStartKind(int* kind, int lineIndex);
int RouteSetting_Delete();

// The guidance and route facades as CancelRoute reaches them. Each facade registers here when it
// starts; without one there is no route, and its steps do nothing.
class CGuideEvent;
struct APP_GuideFacadeCalls {
  int (*getState)();      // non-zero while guidance runs
  void (*stopGuidance)();
  void (*destroy)();      // program end, before the route facade
  // The guidance step of one fix (car position, heading 0, two zero words); the guidance listener is
  // called from inside it.
  void (*updatePosition)(LONG longitude, LONG latitude, int heading, int32_t spare1, int32_t spare2);
  // The map's guidance: the listener kept for the next start, start, whether a route is there and
  // whether guidance runs.
  void (*setListener)(CGuideEvent* listener) = nullptr;
  void (*startGuidance)() = nullptr;
  bool (*hasRoute)() = nullptr;
  bool (*isGuiding)() = nullptr;
};
struct APP_RouteFacadeCalls {
  void (*clearPoints)();
  void (*setRouteFolder)(const WCHAR* folder);  // ends in "\"
  void (*destroy)();                            // program end
  uint16_t (*getRouteCount)();                  // routes of the last search
  // true and the distance in metres when a road is found near the point.
  bool (*distanceToRoad)(LONG* metres, LONG longitude, LONG latitude);
  // The map's route search: points in order (start, via points, destination) with their kinds, the
  // search flags, the average speeds (which 1, 2 or 3), the departure (year, month, day, hour,
  // minute, second), the search itself, and the shape of a found route with each point's section and
  // each section's direction flag (low byte: toll).
  bool (*addPoint)(LONG longitude, LONG latitude, uint16_t kind) = nullptr;
  void (*setSearchFlags)(uint32_t flags) = nullptr;
  void (*setAveSpeed)(int which, uint16_t speed) = nullptr;
  void (*setDepartureTime)(const int16_t values[6]) = nullptr;
  bool (*search)() = nullptr;
  uint16_t (*buildRouteShape)(uint16_t route) = nullptr;
  bool (*getShapePoint)(LONG* longitude, LONG* latitude, uint16_t route, uint32_t point) = nullptr;
  int32_t (*getShapeSection)(uint16_t route, uint32_t point) = nullptr;
  uint8_t (*getLinkDirFlag)(uint16_t route, uint16_t section) = nullptr;
  // Before a re-route, while the guidance still runs: notes where it has the car on the route.
  void (*takeReroutePlace)() = nullptr;
};
void APP_RegisterGuideFacade(const APP_GuideFacadeCalls* calls);  // null: none
void APP_RegisterRouteFacade(const APP_RouteFacadeCalls* calls);
// What is registered, or null.
const APP_GuideFacadeCalls* APP_GuideFacade();
const APP_RouteFacadeCalls* APP_RouteFacade();

class CAppContext;
// Cancels the current route: guidance stopped when it runs, the route points cleared, the map
// told (WM_OR_MAPDATAWORK 8), the route overlay taken from the drawing engine and deleted, the
// route request emptied; with deleteSetting the route setting file goes too (its result then).
int CancelRoute(CAppContext* context, int deleteSetting);

// The start's name on line 1.
extern const WCHAR ROUTESETTING_START_NAME[];
