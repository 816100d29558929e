/*
 * Computes travel times along the current route at intervals and stores them in the guidance data
 * manager. StartForecast posts Setup; SetRouteParams then supplies the position, without which
 * Tick posts nothing. Tick posts Compute followed by ComputeDone, and FinishForecast leads to
 * Finish, which stops, resets or restarts the forecast by its kind. commandState_ tells which
 * command is outstanding and so whether a finish is posted, deferred or ignored.
 */
#include "guidance/gud_forecast.h"

#include <new>

#include "guidance/gud_clock.h"
#include "guidance/gud_event.h"
#include "guidance/gud_locator.h"
#include "guidedata/gdm_average_speed.h"
#include "guidedata/gdm_interface.h"
#include "routeplan/pdm_route_reader.h"

namespace {
constexpr uint32_t kEventDistanceInfo = 7;
constexpr uint32_t kEventForecastReset = 18;
constexpr uint16_t kDefaultKmh = 80;
// Entry v is the event bit of via point v; the index is passed on to SetViaTimes.
constexpr uint16_t kViaFlags[GUD_VF_VIA_POINTS] = {0x2, 0x4, 0x8, 0x10, 0x20};

// The set-up, compute (the computation and its end) and finish commands: each runs its steps of the
// task when the task takes it.
class ForecastCommand : public GUD_Command {
 public:
  using Step = void (GUD_VF_Main::*)();
  ForecastCommand(GUD_VF_Main* main, Step first, Step then = nullptr) : main_(main), first_(first), then_(then) {}
  uint32_t Execute() override {
    (main_->*first_)();
    if (then_ != nullptr) (main_->*then_)();
    return 0;
  }

 private:
  // Not owned, so the object must outlive its posted commands.
  GUD_VF_Main* main_;
  Step first_;
  Step then_;
};

int32_t ViaCountOfCurrentRoute() {
  PDM_RouteAccessor route;
  if (route.Attach(-1) != 1) return 0;
  const uint16_t points = route.GetPointCount();
  // The start and the destination are not via points: 5 route points give 3.
  return points >= 2 ? points - 2 : 0;
}
}  // namespace

int32_t GUD_VF_DecodeScaled(uint16_t v) {
  if (v == 0xFFFF) return -1;
  // The low 13 bits are the value and the top 3 bits a power of 4: 0x2005 gives 5 << 2 = 20. The
  // largest shift is 14, so the result fits 27 bits and stays positive.
  return static_cast<int32_t>((v & 0x1FFFu) << (2 * ((v >> 13) & 7u)));
}

void GUD_VF_WalkSpeeds(const uint16_t set[3], const uint16_t learnt[3], int16_t out[6]) {
  for (uint32_t k = 0; k < 3; ++k) {
    // The walk takes the speeds in reverse order, with 80 for an unset one: {30, 0, 100} becomes
    // {100, 80, 30}. The set speeds fill the first half and the learnt ones the second.
    out[k] = static_cast<int16_t>(set[2 - k] != 0 ? set[2 - k] : kDefaultKmh);
    out[3 + k] = static_cast<int16_t>(learnt[2 - k] != 0 ? learnt[2 - k] : kDefaultKmh);
  }
}

void GUD_VF_Main::InitCalculator() {
  if (calculatorReady_ == 0 && !calculator_.IsBusy()) calculatorReady_ = 1;
}

void GUD_VF_Main::ResetSent() {
  // With sent_ at 0 the next Tick need not wait for the interval.
  sent_ = 0;
  commandState_ = GUD_VF_IDLE;
  enabled_ = 1;
}

bool GUD_VF_Main::Every(uint32_t ms) {
  const uint32_t now = GUD_GetTickCount();
  if (GUD_TicksSince(lastTick_, now) < ms) return false;
  // The mark moves only when the interval has passed, so frequent calls cannot keep postponing it.
  lastTick_ = now;
  return true;
}

void GUD_VF_Main::StartForecast(uint32_t kind) {
  kind_ = kind;
  commandState_ = GUD_VF_SETUP_POSTED;
  // Holds Tick back until SetRouteParams brings a position for this forecast.
  paramsSet_ = 0;
  Post(new (std::nothrow) ForecastCommand(this, &GUD_VF_Main::Setup));
}

void GUD_VF_Main::Setup() {
  if (GDM_Proxy* gdm = GDM_GetInstance()) gdm->SetViaCount(ViaCountOfCurrentRoute());
  InitCalculator();
  ResetSent();
}

void GUD_VF_Main::PostFinish() {
  commandState_ = GUD_VF_FINISH_POSTED;
  Post(new (std::nothrow) ForecastCommand(this, &GUD_VF_Main::Finish));
}

void GUD_VF_Main::FinishForecast(uint32_t kind) {
  // Stored before the state is checked, so a finish already posted or deferred runs with the
  // latest kind.
  finishKind_ = kind;
  // Kind 2 is posted in any state, and clearing enabled_ keeps Tick from posting more until a
  // Setup sets it again.
  if (kind == 2) {
    enabled_ = 0;
    paramsSet_ = 0;
    PostFinish();
    return;
  }
  // A finish arriving while the forecast is computed completes when the computation ends.
  if (commandState_ == GUD_VF_COMPUTE_POSTED) {
    finishDeferred_ = 1;
    return;
  }
  // A posted Setup or Finish will reset the state anyway, so no second command is posted.
  if (commandState_ == GUD_VF_SETUP_POSTED || commandState_ == GUD_VF_FINISH_POSTED) return;
  paramsSet_ = 0;
  PostFinish();
}

void GUD_VF_Main::Tick() {
  if (!Every(GUD_VF_INTERVAL_MS) && sent_ != 0) return;
  if (enabled_ == 0 || paramsSet_ == 0) return;
  sent_ = 1;
  commandState_ = GUD_VF_COMPUTE_POSTED;
  Post(new (std::nothrow) ForecastCommand(this, &GUD_VF_Main::Compute, &GUD_VF_Main::ComputeDone));
}

void GUD_VF_Main::SetRouteParams(uint32_t w1, uint32_t w2, uint32_t w3) {
  // An id of 0xFFFFFFFF is no position; the previous parameters stay in force.
  if (w3 == 0xFFFFFFFFu) return;
  params_[0] = w1;
  params_[1] = w2;
  params_[2] = w3;
  paramsSet_ = 1;
  // Only the first accepted position posts the save; savePosted_ keeps later ones from repeating
  // it.
  if (savePosted_ == 0) {
    savePosted_ = 1;
    GUD_PostGuideInfoSave();
  }
}

void GUD_VF_Main::GetRouteParams(uint32_t out[3]) const {
  for (uint32_t k = 0; k < 3; ++k) out[k] = params_[k];
}

void GUD_VF_Main::RestoreRouteParams(const uint32_t in[3]) {
  // paramsSet_ is left alone, so restored values by themselves do not let Tick start a
  // computation.
  for (uint32_t k = 0; k < 3; ++k) params_[k] = in[k];
}

int32_t GUD_VF_Main::Walk(uint32_t* count, uint8_t* records, PDM_RouteReader* route, const int16_t speeds[6],
                          const ETA_PositionRef* start, const DT_Fields* departure) {
  const ETA_PositionRef end;
  return ETA_CalcLinkTimes(&calculator_, count, GUD_VF_WALK_MASK, GUD_VF_ENTRY_BYTES, records, route, speeds, start,
                           &end, departure);
}

// Walks the route from the stored position and sorts the resulting event records into the facility
// list, the via times and the destination time. Without an attached route it only passes on an
// empty list.
void GUD_VF_Main::Compute() {
  InitCalculator();
  PDM_RouteAccessor route;
  GDM_Proxy* gdm = GDM_GetInstance();
  uint32_t timeCount = 0;
  GDM_TimeItem items[GUD_VF_TIME_LIST] = {};
  GDM_TimePair pairs[GUD_VF_TIME_LIST] = {};
  if (route.Attach(-1) == 1) {
    ETA_PositionRef start;
    start.usedLength = params_[0];
    start.linkIndex = params_[1];
    start.id = params_[2];

    uint16_t set[3] = {0, 0, 0}, learnt[3] = {0, 0, 0};
    if (gdm != nullptr) {
      if (GDM_AverageSpeed* store = gdm->GetAverageSpeed()) {
        store->GetDefaultSpeeds(set);
        store->GetAverageSpeeds(learnt);
      }
    }
    int16_t speeds[6];
    GUD_VF_WalkSpeeds(set, learnt, speeds);

    SYSTEMTIME now = {};
    GUD_GetLocalTime(&now);
    const DT_Fields departure{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wDayOfWeek};

    uint8_t records[GUD_VF_ENTRY_BYTES] = {};
    uint32_t count = 0;
    calculator_.Begin();
    const int32_t walked = Walk(&count, records, &route, speeds, &start, &departure);
    calculator_.End();
    // The walk writes within the size it is given; a count beyond it is never trusted.
    if (walked != 0 && walked != ETA_ERR_BUFFER) count = 0;
    if (count > GUD_VF_ENTRY_BYTES / ETA_RECORD_SIZE) count = GUD_VF_ENTRY_BYTES / ETA_RECORD_SIZE;

    for (uint32_t i = 0; i < count; ++i) {
      const ETA_Event e = ETA_GetEvent(records + ETA_RECORD_SIZE * i);
      if (e.event == 0) continue;
      // The learnt time comes first, the standard time second; either is -1 when the record has
      // none.
      const GDM_TimePair pair{GUD_VF_DecodeScaled(e.learned), GUD_VF_DecodeScaled(e.standard)};
      // Entries beyond GUD_VF_TIME_LIST are left out of the list, but their via and destination
      // bits are still handled below.
      if ((e.event & GUD_VF_TIME_ENTRY) != 0 && timeCount < GUD_VF_TIME_LIST) {
        // The key is stored low byte first: 0x1234 becomes 0x34, 0x12.
        items[timeCount].bytes[0] = static_cast<uint8_t>(e.facilityKey);
        items[timeCount].bytes[1] = static_cast<uint8_t>(e.facilityKey >> 8);
        pairs[timeCount] = pair;
        ++timeCount;
      }
      if (gdm == nullptr) continue;
      // One record may carry several bits, so each via point is tested and the destination is
      // checked separately.
      for (uint32_t v = 0; v < GUD_VF_VIA_POINTS; ++v) {
        if ((e.event & kViaFlags[v]) != 0) gdm->SetViaTimes(static_cast<int32_t>(v), &pair, 1);
      }
      if ((e.event & GUD_VF_DESTINATION) != 0) gdm->SetDestinationTime(&pair);
    }
  }
  if (gdm != nullptr) {
    uint32_t taken = 0;
    gdm->SetArrivalTimeList(timeCount, items, pairs, &taken);
  }
}

void GUD_VF_Main::ComputeDone() {
  // Idle must be set before a deferred finish is posted, as PostFinish sets the state to
  // GUD_VF_FINISH_POSTED.
  commandState_ = GUD_VF_IDLE;
  GUD_GM_QueueEvent(kEventDistanceInfo);
  // The finish that arrived during the computation runs now; dropping it would leave the old
  // forecast on display after the default speeds changed.
  if (finishDeferred_ != 0) {
    finishDeferred_ = 0;
    paramsSet_ = 0;
    PostFinish();
  }
}

void GUD_VF_Main::Finish() {
  // The via times are cleared for each kind, before the kinds part ways.
  if (GDM_Proxy* gdm = GDM_GetInstance()) gdm->ResetViaTimes();
  commandState_ = GUD_VF_IDLE;
  // Kind 2 ends the forecast, kind 3 refreshes the via count and lets the next position trigger a
  // new computation, and other kinds go through Setup again.
  if (finishKind_ == 2) {
    kind_ = 0;
  } else if (finishKind_ == 3) {
    if (GDM_Proxy* gdm = GDM_GetInstance()) gdm->SetViaCount(ViaCountOfCurrentRoute());
    sent_ = 0;
    GUD_GM_QueueEvent(kEventForecastReset);
  } else {
    sent_ = 0;
    // Set after the idle state above, so that a finish arriving before Setup has run is ignored.
    commandState_ = GUD_VF_SETUP_POSTED;
    Post(new (std::nothrow) ForecastCommand(this, &GUD_VF_Main::Setup));
  }
}
