#include "routeplan/pdm_if.h"

#include <new>

namespace {

PDM_If* g_interface = nullptr;
PATH_Facade* g_facade = nullptr;

}  // namespace

PATH_ServiceEntry PATH_ServiceTable = {&PATH_Service::Get, &PATH_Service::Destroy};

PDM_If* PATH_Service::Get() {
  if (g_interface == nullptr) g_interface = new (std::nothrow) PDM_If();
  return g_interface;
}

PATH_Facade* PATH_Service::GetFacade() { return g_facade; }

void PATH_Service::Destroy() {
  delete g_interface;
  g_interface = nullptr;
  delete g_facade;
  g_facade = nullptr;
}

PATH_Facade* PDM_If::GetFacade() { return PATH_Service::GetFacade(); }

AL_Status PDM_If::GetRouteSlot(uint16_t routeNumber, uint8_t** record) {
  PATH_Facade* f = GetFacade();
  if (f == nullptr) return AL_ERR_GENERAL;
  return f->GetRouteSlot(routeNumber, record);
}

void PDM_If::LockRouteStore() {
  if (PATH_Facade* f = GetFacade()) f->LockRouteStore();
}

void PDM_If::UnlockRouteStore() {
  if (PATH_Facade* f = GetFacade()) f->UnlockRouteStore();
}

AL_Status PDM_If::StoreRoute(uint16_t routeNumber, PATH_RouteStoreArea* area) {
  PATH_Facade* f = GetFacade();
  if (f == nullptr) return PATH_ERR_WORK_STORE_UNKNOWN;
  return f->LoadRouteFromArea(routeNumber, area);
}

int PDM_If::HasRouteEntry(const PATH_RouteStoreArea* area) {
  PATH_Facade* f = GetFacade();
  return f == nullptr ? 0 : f->ContainsStoreArea(area);
}
