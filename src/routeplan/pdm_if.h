// The route-data interface: the one door to the stored routes. Every operation forwards unchanged to
// the route-store facade, which the PATH service creates with it; callers reach the interface only
// through the service's entry pair {get, destroy}.
#pragma once

#include <cstdint>

#include "platform/al_status.h"
#include "platform/root_object.h"
#include "routeplan/pdm_route_record.h"

class PATH_RouteStoreArea;

// The route-store facade as the interface sees it.
class PATH_Facade : public RootObject {
 public:
  ~PATH_Facade() override = default;

  // Address of the record of route number 0-5, or 65,535 for the current route.
  virtual AL_Status GetRouteSlot(uint16_t routeNumber, uint8_t** record) = 0;
  // Callers pair them around record access.
  virtual void LockRouteStore() = 0;
  virtual void UnlockRouteStore() = 0;
  // Copies route i of a work store into the main store's slot i.
  virtual AL_Status LoadRouteFromArea(uint16_t routeNumber, PATH_RouteStoreArea* area) = 0;
  virtual int ContainsStoreArea(const PATH_RouteStoreArea* area) = 0;
};

class PDM_IfBase : public RootObject {
 public:
  ~PDM_IfBase() override = default;
  virtual PATH_Facade* GetFacade() = 0;
};

class PDM_If : public PDM_IfBase {
 public:
  ~PDM_If() override = default;
  PATH_Facade* GetFacade() override;

  AL_Status GetRouteSlot(uint16_t routeNumber, uint8_t** record);
  void LockRouteStore();
  void UnlockRouteStore();
  AL_Status StoreRoute(uint16_t routeNumber, PATH_RouteStoreArea* area);
  int HasRouteEntry(const PATH_RouteStoreArea* area);
};

// The PATH service's singletons.
class PATH_Service {
 public:
  // The interface, created on the first call; null when it cannot be allocated.
  static PDM_If* Get();
  static PATH_Facade* GetFacade();
  static void Destroy();
};

// The entry pair through which every caller reaches the route-data interface.
struct PATH_ServiceEntry {
  PDM_If* (*get)();
  void (*destroy)();
};
extern PATH_ServiceEntry PATH_ServiceTable;
