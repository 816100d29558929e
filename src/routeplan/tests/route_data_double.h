// A recording route-store facade behind the route-data interface, installed into the PATH service's
// entry pair for the length of a test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "routeplan/pdm_if.h"

// Answers route-store calls from fields a test sets, and logs slot, lock, unlock, store and
// contains calls in order as text. While a RouteDataDouble lives, PATH_ServiceTable leads through
// its Get to the interface whose GetFacade returns this facade. The static instance_ links them,
// so only one double may live at a time.
class RecordingFacade : public PATH_Facade {
 public:
  AL_Status Init() override { return 0; }
  int CheckStorage() override { return 0; }
  AL_Status GetRouteSlot(uint16_t routeNumber, uint8_t** record) override {
    calls.push_back("slot " + std::to_string(routeNumber));
    // Tested before the range check, which would otherwise refuse 0xFFFF as a number past the six
    // slots.
    if (routeNumber == 0xFFFF) {
      *record = current;
      return current ? 0 : 0xF00A0140u;
    }
    if (routeNumber >= 6) return 0xF00A0103u;
    *record = slots[routeNumber];
    // An empty slot has written null to the caller's record by now; a number from 6 up leaves it
    // untouched.
    return slots[routeNumber] ? 0 : 0xF00A0140u;
  }
  void LockRouteStore() override { calls.push_back("lock"); }
  void UnlockRouteStore() override { calls.push_back("unlock"); }
  AL_Status LoadRouteFromArea(uint16_t routeNumber, PATH_RouteStoreArea* area) override {
    calls.push_back("store " + std::to_string(routeNumber));
    lastArea = area;
    return storeAnswer;
  }
  int ContainsStoreArea(const PATH_RouteStoreArea* area) override {
    calls.push_back("contains");
    // Without the null test a null area would match known while that is still null.
    return area != nullptr && area == known;
  }
  void GetCurrentRouteRef(uint8_t out[8]) override {
    for (int i = 0; i < 8; ++i) out[i] = currentRef[i];
  }

  std::vector<std::string> calls;
  uint8_t* slots[6] = {};
  uint8_t* current = nullptr;
  uint8_t currentRef[8] = {};  // the store header's re-route record
  const PATH_RouteStoreArea* known = nullptr;
  PATH_RouteStoreArea* lastArea = nullptr;
  AL_Status storeAnswer = 0;
};

class RouteDataDouble {
 public:
  // The previous entry pair is copied before the body overwrites it, for the destructor to put
  // back.
  RouteDataDouble() : saved_(PATH_ServiceTable) {
    instance_ = this;
    PATH_ServiceTable = {&Get, &Destroy};
  }
  ~RouteDataDouble() {
    PATH_ServiceTable = saved_;
    instance_ = nullptr;
  }
  RouteDataDouble(const RouteDataDouble&) = delete;
  RouteDataDouble& operator=(const RouteDataDouble&) = delete;

  RecordingFacade facade;

 private:
  class Interface : public PDM_If {
   public:
    PATH_Facade* GetFacade() override { return instance_ ? &instance_->facade : nullptr; }
  };
  static PDM_If* Get() { return instance_ ? &instance_->pdm_ : nullptr; }
  static void Destroy() {}

  static inline RouteDataDouble* instance_ = nullptr;
  PATH_ServiceEntry saved_;
  Interface pdm_;
};
