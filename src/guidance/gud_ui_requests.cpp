/*
 * Turns requests from the user interface into changes of the guidance task, its modules and the
 * values shown on the display. Start and load set the guiding mode, run ResetGuidance and only
 * then store the request's sequence number, which later positions must match to be evaluated. A
 * matching position is located on the route first; the result then drives the trigger control, the
 * route controls, the forecast and the adviser, and may end guidance at the destination. The small
 * helpers check that their module exists, so a request still runs when one is absent.
 */
#include "guidance/gud_ui_requests.h"

#include <cstring>

#include "guidance/gud_arrive_time.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_forecast.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_position.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_reroute.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_tour_time.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_work_memory.h"
#include "guidedata/gdm_interface.h"
#include "routeplan/pdm_route_reader.h"

namespace {

constexpr uint32_t kModeGuiding = 1;
constexpr uint32_t kModeStopped = 2;

GDM_Proxy* Gdm() { return GDM_GetInstance(); }

void SetRerouteState(GUD_RouteTask* task, uint32_t state) {
  if (GUD_GM_RerouteControl* control = task->GetRerouteControl()) control->SetState(state);
}

void SetPointList(int16_t on) {
  if (GDM_Proxy* gdm = Gdm()) gdm->SetPointListEnabled(on);
}

void SendRouteStatus(GUD_RouteTask* task) {
  // Starts as zeros and is passed on even without a reroute control, so an all-zero status then
  // replaces the previous one.
  uint8_t status[GUD_ROUTE_STATUS_BYTES] = {};
  if (GUD_GM_RerouteControl* control = task->GetRerouteControl()) control->MakeRouteStatus(nullptr, status);
  GUD_GM_SetRerouteInfo(status);
}

// The guide flag is sent only when it changes, so an idle reset does not republish it.
void ClearGuideFlagA() {
  GDM_Proxy* gdm = Gdm();
  if (gdm != nullptr && gdm->GetGuideFlagA() != 0) gdm->SetGuideFlagA(0);
}

void ResetRoadNameDisplay(GUD_RouteTask* task) {
  if (GUD_GM_RouteAdviser* adviser = task->GetOwnRouteAdviser()) {
    adviser->ClearSignals();
  } else {
    // Without an adviser to clear its own signals, the empty crossing display is set here before
    // the event is queued, so a handler of the event finds the cleared values.
    GUD_GM_SetCrossingInfo(GDM_CrossingDisplay{});
    GUD_GM_QueueEvent(GUD_EV_ALL_SIGNAL_OFF);
  }
}

void ResetTrigControl(GUD_RouteTask* task) {
  if (GUD_TP_TrigControl* control = task->GetOwnTrigControl()) control->Reset();
}

void EnableAdviser(GUD_RouteTask* task, uint32_t on) {
  if (GUD_GM_AdviserData* data = task->GetAdviserData()) data->SetEnabled(on);
}

void ClearAdviserMessage(GUD_RouteTask* task) {
  if (GUD_GM_AdviserData* data = task->GetAdviserData()) data->ClearAdviceRoad();
}

void StartForecast(GUD_RouteTask* task, uint32_t kind) {
  if (GUD_VF_Main* forecast = task->GetForecast()) forecast->StartForecast(kind);
}

void FinishForecast(GUD_RouteTask* task, uint32_t kind) {
  if (GUD_VF_Main* forecast = task->GetForecast()) forecast->FinishForecast(kind);
}

// Copies paramB and the position out of the request's body into a step record that lives only for
// this call; the step bits tell a load, a start and an abort apart.
void PostSearch(GUD_GM_ReqBase& request, uint32_t stepBits) {
  GUD_StepRecord step;
  step.stepBits = stepBits;
  step.param = request.Body().paramB;
  step.SetPosition(request.Body().position);
  GUD_GM_ReqBase::TraceGpStep(request, &step);
}

// The voice output's first warm-up posts the command that runs the two empty hooks.
void WarmVoice(GUD_RouteTask* task) {
  if (GUD_VoiceOutputManager* voice = task->GetVoiceOutput()) voice->Warm();
}

// Off the route and after the destination an announced off-route change still goes out.
void SendPendingOffRoute(GUD_RouteTask* task) { task->SendOffRoute(); }

// Dropping the pending event matters as much as the two -1 values: an on-route event left from the
// previous route could otherwise still be sent by ExecPositionUpdate.
void ResetRouteTransition(GUD_RouteTask* task) {
  task->SetRouteMatchState(-1);
  GUD_State().onRouteWord = -1;
  task->ClearPendingRouteEvent();
}

// ResetGuidance zeroes both state words again near its end; doing it here as well means they are
// already 0 while the toll event and the events of the reset go out.
void ResetAfterAbort(GUD_RouteTask* task) {
  task->SetGuidanceState(0);
  task->SetFirstGuidanceState(0);
  GUD_GM_NotifyEvent(task, GUD_EV_DISP_TOLL_INFO_OFF);
  GUD_GM_UiRequests::ResetGuidance(task);
}

// Ends guidance without going through ResetGuidance, so the trigger control is not reset and stays
// finished. ExecPositionUpdate relies on that, together with the first-guidance state of 0, to
// hold back later positions.
void DestinationReached(GUD_RouteTask* task) {
  GUD_GM_NotifyEvent(task, GUD_EV_DISP_TOLL_INFO_OFF);
  GUD_GM_SetTollDisplay(0);
  GUD_GM_SetInfoDisplay(0);
  GUD_GM_NotifyEvent(task, GUD_EV_FINISH);
  task->SetGuidanceState(0);
  task->SetFirstGuidanceState(0);
  GUD_GM_SetGuidePointCount(0);
  GUD_GM_SetArrowCount(0);
  GUD_GM_NotifyEvent(task, GUD_EV_GUIDE_POINT_CHG);
  task->SetRouteMatchState(-1);
  GUD_GM_SetRouteStatus(-1);
  task->SetOnRoute(-1);
  SendPendingOffRoute(task);
  SetPointList(0);
}

// The route point the vehicle has passed last, by the section of the route link it is located on;
// false while it is not located on the route.
bool PassedRoutePoint(int16_t* n) {
  if (GUD_State().routeMatchState != 1 || GUD_State().routeLinkRing == nullptr) return false;
  const uint32_t window = GUD_State().routeRingWindow;
  // The low half of the window must be non-zero before the high half is used as a record index:
  // 0x00030002 passes with 2 and reads record 3.
  if ((window & 0xFFFF) == 0) return false;
  const int16_t link = GUD_WorkMemory::RouteRingRecord(window >> 16)->routeLinkIndex;
  PDM_RouteAccessor route;
  // Both bounds are checked before the cast below, which would turn a link index of -1 into 65535.
  if (link < 0 || route.Attach(-1) != 1 || link >= route.GetLinkCount()) return false;
  *n = static_cast<int16_t>(route.GetLinkSection(static_cast<uint16_t>(link)));
  return true;
}

// The route controls' share of the position step while guidance is not finished: the passed route
// points first, the distance driven, then (without a demo drive) the reroute watch and the first
// announcement.
void RouteControlsStep(GUD_RouteTask* task, const GUD_PositionRecord& position) {
  int16_t passed = 0;
  GUD_GM_DropControl* drop = task->GetDropControl();
  if (drop != nullptr && PassedRoutePoint(&passed)) drop->UpdatePassed(passed, position.point);
  // Counted ahead of the demo check, so a demo drive adds to the driven distance too.
  GUD_GM_RerouteControl::AddDrivenDistance(GUD_PositionView(position.point).TravelledDistance());
  GDM_Proxy* gdm = Gdm();
  // With no data manager the drive counts as a real one and the watch below still runs.
  if (gdm != nullptr && gdm->DemoIsActive() != 0) return;
  if (GUD_GM_RerouteControl* control = task->GetRerouteControl()) control->Update(position.point);
  if (GUD_GM_FirstAnnounce* first = task->GetFirstAnnounce()) first->Update(position.point);
}

// The arrival-time update that every position gets, even one for an older route (the road name
// follows the adviser's own evaluation).
void Tail(GUD_RouteTask* task) {
  if (GUD_GM_ArriveTime* arrive = task->GetArriveTime()) arrive->UpdateLink();
}

}  // namespace

void GUD_GM_UiRequests::ResetGuidance(GUD_RouteTask* task) {
  if (task == nullptr) return;
  // Both counts are zero before the change events go out, so a listener that reads them on the
  // event sees no guide points or arrows left.
  GUD_GM_SetGuidePointCount(0);
  GUD_GM_SetArrowCount(0);
  GUD_GM_NotifyEvent(task, GUD_EV_GUIDE_POINT_CHG);
  GUD_GM_NotifyEvent(task, GUD_EV_ARW_DAT_CHG);

  const uint8_t tag[4] = {};
  GUD_GM_SetDistanceInfo(tag, GDM_TargetBlock{}, 0);
  GUD_GM_NotifyEvent(task, GUD_EV_DIST_INFO_CHG);

  ResetTrigControl(task);
  ResetRouteTransition(task);

  if (GUD_GM_ArriveTime* arrive = task->GetArriveTime()) arrive->Reset();

  // The passed count exists twice, as a display value and inside the drop control; both are zeroed
  // so that they agree when the next route starts.
  GUD_GM_SetPassedCount(0);
  SendRouteStatus(task);
  GUD_GM_NotifyEvent(task, GUD_EV_PASS_DROP);
  if (GUD_GM_DropControl* drop = task->GetDropControl()) drop->SetPassedCount(0);

  SetPointList(0);

  GUD_GM_SetLinkWord(1);
  uint8_t linkPosition[GDM_ROUTE_LINK_POSITION_BYTES] = {};
  // Only the first four bytes become -1, the rest stay zero. The copy goes through memcpy because
  // a byte array need not be aligned for an int32_t.
  const int32_t noIndex = -1;
  std::memcpy(linkPosition, &noIndex, sizeof noIndex);
  GUD_GM_SetGuideInfo(linkPosition);
  task->SetGuidanceState(0);
  task->SetFirstGuidanceState(0);
  ClearGuideFlagA();
  GUD_GM_SetTollDisplay(0);
}

// Follows the same pattern as ExecGuideStart, with these differences: the forecast starts with 2
// instead of 1, the tour time is cleared whatever the request's kind, and the average speed is
// started. The adviser state, the road names and the arrival reference are not set here.
void GUD_GM_UiRequests::ExecSramLoad(GUD_GM_ReqBase& request) {
  GUD_RouteTask* task = request.GetTask();
  if (task == nullptr) return;
  task->SetGuidanceMode(kModeGuiding);
  ResetGuidance(task);
  // Must come after the mode and the reset: from here on positions carrying this number are
  // accepted. Zero counts as no guidance in ExecPositionUpdate and ExecRequestGuide.
  task->SetGuidanceSequence(static_cast<uint8_t>(request.Body().sequence));
  SetRerouteState(task, GUD_RR_STARTED);
  ClearAdviserMessage(task);
  EnableAdviser(task, 1);
  ResetTrigControl(task);
  if (GUD_TourTime* tour = task->GetOwnTourTime()) tour->Clear();
  StartForecast(task, 2);
  WarmVoice(task);
  PostSearch(request, GUD_STEP_LOAD);
  if (GDM_Proxy* gdm = Gdm()) gdm->StartAverageSpeed();
}

void GUD_GM_UiRequests::ExecGuideStart(GUD_GM_ReqBase& request) {
  GUD_RouteTask* task = request.GetTask();
  if (task == nullptr) return;
  task->SetGuidanceMode(kModeGuiding);
  ResetGuidance(task);
  task->SetGuidanceSequence(static_cast<uint8_t>(request.Body().sequence));
  // The position step puts this back to idle once the on-route event is pending.
  SetRerouteState(task, GUD_RR_STARTED);
  ClearAdviserMessage(task);
  const uint8_t boards[GDM_HIGHWAY_BOARDS_BYTES] = {};
  GUD_GM_SetAdviserState(boards);
  EnableAdviser(task, 1);
  ResetRoadNameDisplay(task);
  // Taken after ResetGuidance, because that call resets the same arrival-time module.
  if (GUD_GM_ArriveTime* arrive = task->GetArriveTime()) arrive->SetReferenceFromRoute();
  ResetTrigControl(task);
  StartForecast(task, 1);
  // A reroute keeps the tour's start time and what was learned of the driver's speeds.
  if (request.Body().kind == GUD_REQ_GUIDE_START) {
    if (GUD_TourTime* tour = task->GetOwnTourTime()) tour->Clear();
    task->StartSpeedLearning();
  }
  WarmVoice(task);
  PostSearch(request, GUD_STEP_FROM_START);
}

void GUD_GM_UiRequests::ExecAbort(GUD_GM_ReqBase& request) {
  GUD_RouteTask* task = request.GetTask();
  if (task == nullptr) return;
  // The sequence number is left as it is, so positions may still match it; the stopped mode is
  // what keeps them out of the guidance block, leaving them just the arrival-time update.
  task->SetGuidanceMode(kModeStopped);
  SetPointList(0);
  SetRerouteState(task, GUD_RR_IDLE);
  FinishForecast(task, 2);
  PostSearch(request, GUD_STEP_ABORT);
  ResetRoadNameDisplay(task);
  ResetAfterAbort(task);
  ClearGuideFlagA();
  if (GUD_GM_ArriveTime* arrive = task->GetArriveTime()) arrive->ClearReference();
}

void GUD_GM_UiRequests::ExecPositionUpdate(GUD_GM_ReqBase& request) {
  GUD_RouteTask* task = request.GetTask();
  if (task == nullptr) return;
  // The stored number has eight bits, so the request's is cut the same way: 0x0103 matches a
  // stored 3.
  if (static_cast<uint8_t>(request.Body().sequence) != task->GetGuidanceSequence()) {
    Tail(task);
    return;
  }
  GUD_TP_TrigControl* trig = task->GetOwnTrigControl();
  // Once the destination has been reached (the finish put the first-guidance state back) the
  // guidance modules stay still until the next start or load: run on, every later position would end
  // the guidance again and start it anew on the display.
  if (trig != nullptr && trig->IsFinished() && GUD_State().firstGuidanceState != GUD_FIRST_GUIDANCE_SENT) {
    Tail(task);
    return;
  }
  if (task->GetGuidanceMode() == kModeGuiding && task->GetGuidanceSequence() != 0) {
    if (GUD_State().firstGuidanceState != GUD_FIRST_GUIDANCE_SENT) {
      task->CheckFirstGuidance();
      // Runs only in the step in which the first guidance goes out, since the outer test skips
      // this block afterwards.
      if (GUD_State().firstGuidanceState == GUD_FIRST_GUIDANCE_SENT) task->SetGuidanceState(1);
    }
    GUD_PositionRecord position;
    position.Assign(request.Body().position);
    const int32_t onRoute = GUD_GP_Link::Locate(task, position, GUD_LOCATE_ROUTE);
    // The match result is stored before the modules run, because PassedRoutePoint tests the match
    // state further down in this same step.
    task->SetRouteMatchState(onRoute);
    GUD_GM_SetRouteStatus(onRoute);
    task->SetOnRoute(onRoute);
    SendPendingOffRoute(task);

    if (trig != nullptr) trig->Update(position);
    // The position that reaches the destination leaves here, so the forecast, the tour time, the
    // route status and the arrival time are not updated for it.
    if (trig != nullptr && trig->IsFinished()) {
      DestinationReached(task);
      return;
    }
    RouteControlsStep(task, position);
    if (GUD_VF_Main* forecast = task->GetForecast()) {
      uint32_t params[3];
      GUD_GP_Link::RouteParams(position, params);
      forecast->SetRouteParams(params[0], params[1], params[2]);
      forecast->Tick();
    }
    // The requests only clear the tour time; it is started here, so it begins with a guided
    // position and not with the request itself.
    if (GUD_TourTime* tour = task->GetOwnTourTime()) tour->Start();
    SendRouteStatus(task);
    GDM_Proxy* gdm = Gdm();
    if (gdm == nullptr || gdm->DemoIsActive() == 0) {
      task->AddCounterStep();
      if (GUD_GM_RouteAdviser* adviser = task->GetOwnRouteAdviser()) adviser->Evaluate(position);
    }
    // The counterpart of the off-route sending above. Being on the new route ends the started
    // state of the reroute control and switches on the point list that ResetGuidance had switched
    // off.
    if (GUD_State().pendingRouteEvent == GUD_ROUTE_EVENT_ON) {
      task->SendOnRoute();
      SetRerouteState(task, GUD_RR_IDLE);
      SetPointList(1);
    }
  }
  Tail(task);
}

void GUD_GM_UiRequests::ExecRetryTrigger(GUD_GM_ReqBase& request) {
  GUD_RouteTask* task = request.GetTask();
  if (task != nullptr) {
    if (GUD_GM_AdviserData* data = task->GetAdviserData()) data->RestorePreviousAdvice();
  }
  // Stands outside the task check, so the save is posted for a request without a task as well.
  GUD_PostGuideInfoSave();
}

void GUD_GM_UiRequests::ExecRequestGuide(GUD_GM_ReqBase& request) {
  GUD_RouteTask* task = request.GetTask();
  // A sequence of 0 means no route is being guided, so there is no announcement to repeat.
  if (task == nullptr || task->GetGuidanceSequence() == 0) return;
  if (GUD_TP_TrigControl* trig = task->GetOwnTrigControl()) trig->RepeatCurrent();
}

void GUD_GM_UiRequests::ExecRerouteFail(GUD_GM_ReqBase& request) {
  if (GUD_RouteTask* task = request.GetTask()) SetRerouteState(task, GUD_RR_FAILED);
}

void GUD_GM_UiRequests::ExecAutoRetryReroute(GUD_GM_ReqBase& request) {
  if (GUD_RouteTask* task = request.GetTask()) SetRerouteState(task, GUD_RR_IDLE);
}

void GUD_GM_UiRequests::ExecDisableAdviser(GUD_GM_ReqBase& request) {
  if (GUD_RouteTask* task = request.GetTask()) EnableAdviser(task, 0);
}

void GUD_GM_UiRequests::ExecEnableAdviser(GUD_GM_ReqBase& request) {
  if (GUD_RouteTask* task = request.GetTask()) EnableAdviser(task, 1);
}

void GUD_GM_UiRequests::ExecFinishPreguide(GUD_GM_ReqBase& request) {
  GUD_RouteTask* task = request.GetTask();
  GUD_GM_FirstAnnounce* first = task != nullptr ? task->GetFirstAnnounce() : nullptr;
  // Only enables the announcement; RouteControlsStep drives it with the following positions,
  // outside a demo drive.
  if (first != nullptr) first->SetEnabled(1);
}

void GUD_GM_UiRequests::ExecSampleSpeed(GUD_GM_ReqBase&) {
  // Works on the data manager alone, so the request needs no task. ExecSramLoad starts the average
  // that is sampled here.
  if (GDM_Proxy* gdm = Gdm()) gdm->SampleAverageSpeed();
}

// Posted when the default speeds of the speed setting changed: the forecast made with the old ones
// is finished.
void GUD_GM_UiRequests::ExecJamForecast(GUD_GM_ReqBase& request) {
  if (GUD_RouteTask* task = request.GetTask()) FinishForecast(task, 3);
}

GUD_GM_UiRequests& GUD_GM_DefaultRequestExecutions() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  static GUD_GM_UiRequests executions;
  return executions;
}
