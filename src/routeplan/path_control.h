// The route search control: it takes a request, adds the vehicle position, makes the three objects
// of one search through its factories, opens the route work heap, lets the runner search and
// afterwards commits the found routes from its work store to the stored-route slots.
#pragma once

#include <cstdint>

#include "platform/al_status.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_request.h"
#include "routeplan/path_search_exec.h"

class LOC_PositionIf;
class PATH_EngineOptions;
class PATH_HeapRef;
class PATH_RouteStoreArea;
class PATH_SearchStep;

constexpr int32_t PATH_ERR_CONTROL = 0x1009;
constexpr int32_t PATH_ERR_TRAVEL_TIME_HEAP = 0x1008;
constexpr int32_t PATH_ERR_WORK_HEAP = 0x1901;
constexpr uint32_t PATH_CTRL_COMMIT_LINE = 333;

// The result of a search (108 bytes, zeroed by the caller).
struct PATH_SearchResult {
  static constexpr uint32_t kRouteCount = 4;
  static constexpr uint32_t kTimeFree = 16;
  static constexpr uint32_t kDetour = 18;  // the detour figures, written by the detour engine alone
  static constexpr uint32_t kSize = 108;

  uint16_t GetRouteCount() const { return PATH_Le16(bytes + kRouteCount); }
  void SetRouteCount(uint16_t v) { PATH_PutLe16(bytes + kRouteCount, v); }
  uint8_t GetTimeFree() const { return bytes[kTimeFree]; }
  void SetTimeFree(uint8_t v) { bytes[kTimeFree] = v; }

  uint8_t bytes[kSize];
};
static_assert(sizeof(PATH_SearchResult) == 108, "a search result is 108 bytes");

// 256 when the byte holds 1, else 0.
uint32_t PATH_AbortFlag_IsSet(const uint8_t* flag);
void PATH_Flag_Clear(uint8_t* flag);

class PATH_CtrlBase {
 public:
  PATH_CtrlBase();
  virtual ~PATH_CtrlBase();
  PATH_CtrlBase(const PATH_CtrlBase&) = delete;
  PATH_CtrlBase& operator=(const PATH_CtrlBase&) = delete;

  // Copies the vehicle position from the attached store; nothing without one.
  virtual void TakeVehiclePosition();
  // A new, initialised search step, or null.
  virtual PATH_SearchStep* NewSearchStep() = 0;
  virtual PATH_TravelTimeContext* NewTravelTime() = 0;
  virtual PATH_SearchRunner* NewSearchRunner() = 0;

  // Installs what a search of route planning needs (PATH_InstallRoutePlanning).
  void OnStart();
  void OnStop() {}
  void BeforeExecute() {}
  void BeforeRun() {}

  // Null detaches the store, and the vehicle record goes back to a new record's values: a search
  // without a store never starts from where an earlier one found the vehicle.
  void AttachPositionStore(LOC_PositionIf* store);
  void SetRouteWorkEntry(PATH_RouteStoreArea* entry) { workEntry_ = entry; }
  void SetAbortFlag(uint8_t* flag) { abortFlag_ = flag; }
  // The first two re-route areas of the search input (where the vehicle is on the route it leaves,
  // and the guide point it was heading for); null leaves that area zero. The control does not make
  // them: the caller that asks for a re-route hands them over before `Execute`, and they go into the
  // input of every search until handed over again.
  void SetRerouteAreas(const uint8_t* areaA, const uint8_t* areaB);

  // One search: 0 on success, else the first failure, the engines' codes unchanged.
  int32_t Execute(const PATH_SearchRequest* request, uint32_t callerWord, PATH_SearchResult* result);
  // Copies work-store route i into stored-route slot i through the route-data interface.
  AL_Status CommitRoute(uint16_t routeIndex);
  // Releases every parcel accessor slot.
  void AfterRun();

  const PATH_SearchRequest& GetRequest() const { return request_; }
  const PATH_PointRecord& GetVehicle() const { return vehicle_; }
  uint32_t GetCallerWord() const { return callerWord_; }
  PATH_RouteStoreArea* GetRouteWorkEntry() const { return workEntry_; }
  uint8_t* GetAbortFlag() const { return abortFlag_; }

 private:
  int32_t RunSearch(PATH_SearchResult* result);

  PATH_SearchRequest request_;
  PATH_PointRecord vehicle_;
  uint32_t reserved_ = 0;
  LOC_PositionIf* positionStore_ = nullptr;
  PATH_RouteStoreArea* workEntry_ = nullptr;
  uint8_t* abortFlag_ = nullptr;
  uint32_t callerWord_ = 0;
  uint8_t rerouteA_[PATH_REROUTE_AREA_A] = {};
  uint8_t rerouteB_[PATH_REROUTE_AREA_B] = {};
};

// The route control of the route facade and the PATH task: its search step, travel-time context and
// runner are those of route planning, over the route search engine.
class PATH_Ctrl : public PATH_CtrlBase {
 public:
  // Null when the step cannot be made or its members not built.
  PATH_SearchStep* NewSearchStep() override;
  PATH_TravelTimeContext* NewTravelTime() override;
  PATH_SearchRunner* NewSearchRunner() override;
};
