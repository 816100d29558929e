// The route facade as the route confirmation reaches it: the program's facade by default, a test's
// double in its place. The search runs on the screen's worker thread; every other call on the
// user-interface thread.
#pragma once

#include <cstdint>

#include "wincompat/wintypes.h"

struct RSS_RouteCalls {
  void (*resetRequest)();
  bool (*addPoint)(LONG longitude, LONG latitude, uint16_t kind);
  void (*setSearchFlags)(uint32_t word);
  void (*setPointFlags)(uint16_t flags);
  uint16_t (*getFirstPointFlag)();
  void (*setAveSpeed1)(uint16_t kmh);
  void (*setAveSpeed3)(uint16_t kmh);
  void (*setDepartureTime)(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute,
                           uint16_t second);
  bool (*search)();
  uint16_t (*getRouteCount)();
  uint16_t (*buildRouteShape)(uint16_t route);
  bool (*getShapePoint)(LONG* longitude, LONG* latitude, uint16_t route, uint32_t point);
  int32_t (*getShapeSection)(uint16_t route, uint32_t point);
  uint8_t (*getLinkDirFlag)(uint16_t route, uint16_t link);
  uint32_t (*getRouteDistance)(uint16_t route);
  uint32_t (*getRouteTimes)(uint16_t route);
  int32_t (*getRouteToll)(uint16_t route);
};

// The calls in use: the double set for a test, else the program's route facade.
const RSS_RouteCalls& RSS_RouteFacade();
// null: the program's facade again.
void RSS_SetRouteFacadeForTest(const RSS_RouteCalls* calls);
