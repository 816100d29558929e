// Around the route itself rather than around a guide point: the reroute control that tells the user
// interface when the vehicle is no longer matched (event 3), has left the route (event 4) or is back
// (event 5), with the route status of where the vehicle is and which link lies about a kilometre
// ahead; the drop control that keeps and publishes the passed route-point count (event 6); and the
// one repeat of the current announcement after a (re)start when the next guide point is far away.
#pragma once

#include <cstdint>

#include "guidance/gud_trigger.h"
#include "routeplan/path_position.h"

class GUD_GM_AdviserData;
class GUD_GM_ArriveTime;
class GUD_RouteTask;

constexpr uint32_t GUD_ROUTE_STATUS_BYTES = 40;
constexpr uint32_t GUD_REROUTE_GUIDE_BYTES = 8;

enum GUD_RerouteState : uint32_t {
  GUD_RR_IDLE = 0,
  GUD_RR_WAIT_MATCH = 1,
  GUD_RR_REROUTING = 2,
  GUD_RR_FAILED = 3,
  GUD_RR_STARTED = 4,
};

// The trigger control's side that these objects use; null skips the calls.
class GUD_GM_GuideWindowIf {
 public:
  virtual ~GUD_GM_GuideWindowIf() = default;
  virtual int32_t CurrentDistance() = 0;
  virtual void PassViaPoint() = 0;
  virtual void RepeatCurrent() = 0;
};

// The guidance task's trigger control as that side (answers -1 and does nothing without one).
class GUD_GM_TrigWindow : public GUD_GM_GuideWindowIf {
 public:
  explicit GUD_GM_TrigWindow(GUD_RouteTask* task) : task_(task) {}
  int32_t CurrentDistance() override;
  void PassViaPoint() override;
  void RepeatCurrent() override;

 private:
  GUD_TP_TrigControl* Control() const;
  GUD_RouteTask* task_;
};

// The 40-byte route status for the passed count `passed`, written byte by byte; 0 when the vehicle
// has no position on the route-link ring, else 1. The position (may be null) gives the road flag
// that stretches the look-ahead.
uint32_t GUD_GM_MakeRouteStatus(int16_t passed, const PATH_PointRecord* position,
                                uint8_t out[GUD_ROUTE_STATUS_BYTES]);
// The 8-byte reroute guide record of the first guide point at trigger distance d.
void GUD_GM_MakeRerouteGuide(int32_t distance, uint8_t out[GUD_REROUTE_GUIDE_BYTES]);

class GUD_GM_RerouteControl : public GUD_GM_RerouteControlIf {
 public:
  explicit GUD_GM_RerouteControl(GUD_RouteTask* task = nullptr) : task_(task), ownWindow_(task) {}
  ~GUD_GM_RerouteControl() override = default;
  // Without a window the guidance task's trigger control serves.
  void SetNeighbours(GUD_GM_ArriveTime* arrive, GUD_GM_GuideWindowIf* window) {
    arrive_ = arrive;
    window_ = window != nullptr ? window : &ownWindow_;
  }

  void Update(const PATH_PointRecord& position);
  bool CheckState(const PATH_PointRecord& position);
  // The failure state starts its 30 s wait now.
  void SetState(uint32_t state);
  uint32_t GetState() override { return state_; }
  uint32_t MakeRouteStatus(const PATH_PointRecord* position, uint8_t out[GUD_ROUTE_STATUS_BYTES]) const;
  void PublishRerouteGuide();

  static void AddDrivenDistance(uint32_t metres);
  static uint32_t GetDrivenDistance();
  static void ResetDrivenDistance();

 private:
  void SendRouteStatus(const PATH_PointRecord& position);
  // The advice road looked up unless the adviser data holds one; the adviser data, null without it.
  GUD_GM_AdviserData* LookUpAdviceRoad(const PATH_PointRecord& position);

  uint32_t state_ = GUD_RR_IDLE;
  uint32_t lastNotice_ = 0;
  GUD_RouteTask* task_;
  GUD_GM_ArriveTime* arrive_ = nullptr;
  GUD_GM_TrigWindow ownWindow_;
  GUD_GM_GuideWindowIf* window_ = &ownWindow_;
};

class GUD_GM_DropControl : public GUD_GM_DropControlIf {
 public:
  explicit GUD_GM_DropControl(GUD_RouteTask* task = nullptr);
  ~GUD_GM_DropControl() override = default;
  // The route-point number the position step found; `position` is that step's record.
  void UpdatePassed(int16_t routePoint, const PATH_PointRecord& position);
  // Publishes count n (event 6) with the route status of the stored count.
  void Drop(uint16_t n) override;
  void SetPassedCount(int16_t n) override;
  int16_t GetPassedCount() override;
};

class GUD_GM_FirstAnnounce {
 public:
  explicit GUD_GM_FirstAnnounce(GUD_RouteTask* task = nullptr) : task_(task), ownWindow_(task) {}
  virtual ~GUD_GM_FirstAnnounce() = default;
  // Without a window the guidance task's trigger control serves.
  void SetNeighbours(GUD_GM_ArriveTime* arrive, GUD_GM_GuideWindowIf* window) {
    arrive_ = arrive;
    window_ = window != nullptr ? window : &ownWindow_;
  }
  void Update(const PATH_PointRecord& position);
  void SetState(uint16_t state) { state_ = state; }
  uint16_t GetState() const { return state_; }
  void SetEnabled(uint16_t on) { enabled_ = on; }
  uint16_t IsEnabled() const { return enabled_; }
  bool DistanceToReference(const PATH_PointRecord& position, uint32_t* distance, uint32_t* flag) const;
  GUD_RouteTask* Task() const { return task_; }

 private:
  GUD_RouteTask* task_;
  uint16_t state_ = 0;
  uint16_t enabled_ = 0;
  GUD_GM_ArriveTime* arrive_ = nullptr;
  GUD_GM_TrigWindow ownWindow_;
  GUD_GM_GuideWindowIf* window_ = &ownWindow_;
};
