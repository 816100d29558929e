// The travel-time forecast task: while guidance runs, at most once a minute, the distance and the
// expected time from the vehicle to each via point and to the destination, from route planning's
// travel-time walk with the local time and the learnt average speeds, handed to the guidance data
// manager. Its set-up, compute and finish commands run in the posting thread like every task's.
#pragma once

#include <cstdint>

#include "guidance/gud_task.h"
#include "platform/date_time.h"
#include "routeplan/eta_calculator.h"

class GUD_RouteTask;
class PDM_RouteReader;

constexpr uint32_t GUD_VF_INTERVAL_MS = 60000;
constexpr uint32_t GUD_VF_ENTRY_BYTES = 176;  // 11 entries of 16 bytes
constexpr uint32_t GUD_VF_WALK_MASK = 127;
constexpr uint32_t GUD_VF_TIME_LIST = 5;
constexpr uint32_t GUD_VF_VIA_POINTS = 5;

constexpr uint16_t GUD_VF_DESTINATION = 0x1;
constexpr uint16_t GUD_VF_TIME_ENTRY = 0x40;

enum GUD_VF_CommandState : uint32_t {
  GUD_VF_IDLE = 0,
  GUD_VF_SETUP_POSTED = 1,
  GUD_VF_FINISH_POSTED = 2,
  GUD_VF_COMPUTE_POSTED = 3,
};

// The inverse of route planning's value encoding: -1 for 0xFFFF, else the mantissa times 4 to the
// exponent.
int32_t GUD_VF_DecodeScaled(uint16_t v);
// The walk's six speeds: the set speeds reversed, then the learnt ones reversed, 0 becoming 80.
void GUD_VF_WalkSpeeds(const uint16_t set[3], const uint16_t learnt[3], int16_t out[6]);

class GUD_VF_Main : public GUD_Task {
 public:
  explicit GUD_VF_Main(GUD_RouteTask* task = nullptr) : task_(task) {}
  void Init() override { InitCalculator(); }
  void Start() override {}
  void Stop() override {}

  void StartForecast(uint32_t kind);
  void FinishForecast(uint32_t kind);
  void Tick();
  void SetRouteParams(uint32_t w1, uint32_t w2, uint32_t w3);
  void GetRouteParams(uint32_t out[3]) const;
  // Restores the saved parameters (a restore keeps their presence).
  void RestoreRouteParams(const uint32_t in[3]);

  // The commands' bodies.
  void Setup();
  void Compute();
  void ComputeDone();
  void Finish();

  uint32_t Kind() const { return kind_; }
  uint32_t CommandState() const { return commandState_; }
  bool Enabled() const { return enabled_ != 0; }
  bool ParamsSet() const { return paramsSet_ != 0; }
  bool FinishDeferred() const { return finishDeferred_ != 0; }
  bool Sent() const { return sent_ != 0; }
  GUD_RouteTask* Task() const { return task_; }

 protected:
  // The travel-time walk over the current route (tests put a double here).
  virtual int32_t Walk(uint32_t* count, uint8_t* records, PDM_RouteReader* route, const int16_t speeds[6],
                       const ETA_PositionRef* start, const DT_Fields* departure);

 private:
  void InitCalculator();
  void ResetSent();
  bool Every(uint32_t ms);
  void PostFinish();

  uint32_t kind_ = 0;
  uint32_t finishKind_ = 0;
  uint32_t commandState_ = GUD_VF_IDLE;
  uint8_t enabled_ = 0, paramsSet_ = 0, calculatorReady_ = 0, savePosted_ = 0, finishDeferred_ = 0;
  ETA_CalculatorA calculator_;
  uint32_t sent_ = 0;
  uint32_t lastTick_ = 0;
  GUD_RouteTask* task_;
  uint32_t params_[3] = {};
};
