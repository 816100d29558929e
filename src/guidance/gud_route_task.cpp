/*
 * Builds, wires and tears down the modules behind route guidance, and gives them one access point
 * to the process-wide guidance words. Init creates the modules in dependency order and publishes
 * those that others reach globally; the destructor withdraws and deletes them. Afterwards each
 * request is copied in by SetLastRequest, and later calls read the position from that copy. Route
 * and display changes work in two halves: a setter records that something changed, and a later
 * Send or Flush call reports it once and clears the mark. Many state words live in GUD_State
 * rather than in the task, so they outlast it.
 */
#include "guidance/gud_route_task.h"

#include <new>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_arrive_time.h"
#include "guidance/gud_event.h"
#include "guidance/gud_forecast.h"
#include "guidance/gud_judge.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_payload.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_pass_cross.h"
#include "guidance/gud_reroute.h"
#include "guidance/gud_route_adviser.h"
#include "guidance/gud_save_file.h"
#include "guidance/gud_search_task.h"
#include "guidance/gud_trace.h"
#include "guidance/gud_tour_time.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_work_memory.h"
#include "guidedata/gdm_interface.h"
#include "routeplan/pdm_if.h"

namespace {
// A window packs two numbers into one word: 0x00050003 is a count of 3 records starting at index
// 5.
constexpr uint32_t kWindowCountMask = 0xFFFFu;
// IsRing32Full already answers true at a count of 31; CountRing32Link tests against its own limit,
// GUD_RING32_RECORDS.
constexpr uint32_t kRing32Full = 31;

uint32_t WindowCount(uint32_t window) { return window & kWindowCountMask; }
uint32_t WindowStart(uint32_t window) { return window >> 16; }
}  // namespace

// Takes addresses and sizes as work memory gives them at this moment, so GUD_WorkMemory::Locate
// has to run first, as Init does. The view keeps plain pointers and does not own the areas.
GUD_RouteAreaView::GUD_RouteAreaView() {
  const GUD_Area ring = GUD_WorkMemory::Get(GUD_AREA_ROUTE_RING);
  const GUD_Area ring32Area = GUD_WorkMemory::Get(GUD_AREA_RING32);
  const GUD_Area adviser = GUD_WorkMemory::Get(GUD_AREA_ADVISER);
  routeRingSize = ring.size;
  ring32 = ring32Area.address;
  ring32Size = ring32Area.size;
  adviserArea = adviser.address;
  adviserSize = adviser.size;
  GUD_State().routeLinkRing = reinterpret_cast<GUD_LinkRecord*>(ring.address);
}

void GUD_RouteAreaView::Attach(GUD_RouteTask* task, GUD_Task* search) {
  GUD_State().attachedTask = task;
  searchTask = search;
}

GUD_LinkRecord* GUD_GetRouteLinkRing() { return GUD_State().routeLinkRing; }

GUD_RouteTask::~GUD_RouteTask() {
  // Another task may have attached since, so the process-wide pointer is cleared only if it still
  // names this one.
  if (GUD_State().attachedTask == this) GUD_State().attachedTask = nullptr;
  delete routeAreaView_;
  delete trigTable_;
  delete ownTourTime_;
  delete guideInfoFile_;
  delete speedFile_;
  delete forecast_;
  // An installed adviser or advice store belongs to whoever set it. The pointer is cleared only
  // when it is this task's own object, and the adviser goes before the data it was constructed
  // with.
  if (routeAdviser_ == adviser_) routeAdviser_ = nullptr;
  if (adviceStore_ == adviserData_) adviceStore_ = nullptr;
  delete passCross_;
  delete adviser_;
  delete adviserData_;
  delete firstAnnounce_;
  delete dropControl_;
  delete rerouteControl_;
  // Withdrawn where this task installed them (a test may have installed its own).
  if (GUD_GetArriveTime() == arriveTime_) GUD_SetArriveTime(nullptr);
  if (GUD_GetRerouteControl() == rerouteControl_) GUD_SetRerouteControl(nullptr);
  if (GUD_GetDropControl() == dropControl_) GUD_SetDropControl(nullptr);
  if (GUD_GetGuideInfoFile() == guideInfoFile_) GUD_SetGuideInfoFile(nullptr);
  // Deleted after the reroute control and the first announcement, which both received this pointer
  // through SetNeighbours.
  delete arriveTime_;
  // Its trigger data withdraw their requests from the voice output manager.
  if (triggerControl_ == ownTrigControl_) triggerControl_ = nullptr;
  // Has to precede the release of the voice output manager below, because the withdrawals still
  // need it.
  delete ownTrigControl_;
  if (searchProgress_ == ownSearchTask_) searchProgress_ = nullptr;
  delete ownSearchTask_;
  // The voice output manager is process-wide; the guidance task holds it and lets it go last.
  if (voiceOutput_ != nullptr) GUD_VoiceOutputManager::Release();
}

// A second call does nothing. Allocations use nothrow, so a module that could not be made stays
// null and Init carries on without it; callers have to test the getters for null.
void GUD_RouteTask::Init() {
  if (initialised_ != 0) return;
  sequence_ = 0;
  counterStepSum_ = 0;
  // Finds the work memory areas before the area view below reads their addresses.
  GUD_WorkMemory::Locate();
  dataManager_ = GDM_GetInstance();
  pathService_ = PATH_ServiceTable.get();
  SetRouteMatchState(-1);
  SetGuidanceState(0);
  displayMode_ = 0;
  // Marked as changed so that the first FlushDisplayMode publishes mode 0 even if nobody has set a
  // mode.
  displayModeChanged_ = 1;

  routeAreaView_ = new (std::nothrow) GUD_RouteAreaView();
  trigTable_ = new (std::nothrow) GUD_TP_TrigTable();
  if (trigTable_ != nullptr) trigTable_->LoadDefinitions();
  ownTourTime_ = new (std::nothrow) GUD_TourTime(this);
  // The setters may be called before Init; a module installed that way is kept, and the task's own
  // one is still created beside it.
  if (tourTime_ == nullptr) tourTime_ = ownTourTime_;
  ownTrigControl_ = new (std::nothrow) GUD_TP_TrigControl(this);
  // The search's judgement and its services, unless another (a test's) is installed.
  GUD_InstallJudgement();
  ownSearchTask_ = new (std::nothrow) GUD_SearchTask(this);
  if (ownSearchTask_ != nullptr) {
    ownSearchTask_->Init();
    if (searchProgress_ == nullptr) searchProgress_ = ownSearchTask_;
  }
  if (triggerControl_ == nullptr) triggerControl_ = ownTrigControl_;
  voiceOutput_ = GUD_VoiceOutputManager::Instance();
  if (voiceOutput_ != nullptr) voiceOutput_->Init();

  arriveTime_ = new (std::nothrow) GUD_GM_ArriveTime(this);
  rerouteControl_ = new (std::nothrow) GUD_GM_RerouteControl(this);
  dropControl_ = new (std::nothrow) GUD_GM_DropControl(this);
  firstAnnounce_ = new (std::nothrow) GUD_GM_FirstAnnounce(this);
  // These two get the task's own arrival figures, even when a different object is installed
  // process-wide.
  if (rerouteControl_ != nullptr) rerouteControl_->SetNeighbours(arriveTime_, nullptr);
  if (firstAnnounce_ != nullptr) firstAnnounce_->SetNeighbours(arriveTime_, nullptr);
  // The trigger control reaches them process-wide, unless a test installed its own first.
  if (GUD_GetArriveTime() == nullptr) GUD_SetArriveTime(arriveTime_);
  if (GUD_GetRerouteControl() == nullptr) GUD_SetRerouteControl(rerouteControl_);
  if (GUD_GetDropControl() == nullptr) GUD_SetDropControl(dropControl_);
  forecast_ = new (std::nothrow) GUD_VF_Main(this);
  if (forecast_ != nullptr) forecast_->Init();
  guideInfoFile_ = new (std::nothrow) GUD_GuideInfoFile();
  // Without a task the file cannot reach the modules, and its Save and Restore return an error.
  if (guideInfoFile_ != nullptr) guideInfoFile_->SetTask(this);
  if (GUD_GetGuideInfoFile() == nullptr) GUD_SetGuideInfoFile(guideInfoFile_);
  // The learnt speed and the two options come back from their file.
  speedFile_ = new (std::nothrow) GUD_SpeedFile();
  if (speedFile_ != nullptr) {
    // The result of Load needs no test: it zeroes the speed area first, so with no sound file
    // Restore hands zeros to the learner and sets both options to 0.
    speedFile_->Load();
    speedFile_->Restore();
  }

  // Made before the adviser, whose constructor takes it, possibly as null.
  adviserData_ = new (std::nothrow) GUD_GM_AdviserData(this);
  if (adviserData_ != nullptr) {
    adviserData_->Init();
    if (adviceStore_ == nullptr) adviceStore_ = adviserData_;
  }
  adviser_ = new (std::nothrow) GUD_GM_RouteAdviser(this, adviserData_);
  if (adviser_ != nullptr) {
    adviser_->Init();
    if (routeAdviser_ == nullptr) routeAdviser_ = adviser_;
  }
  passCross_ = new (std::nothrow) GUD_PassCrossTask(this);
  if (passCross_ != nullptr) passCross_->Init();

  // Waits until the search task exists, since the view stores that pointer as it is now.
  if (routeAreaView_ != nullptr) routeAreaView_->Attach(this, GetSearchTask());
  initialised_ = 1;
  if (GUD_TraceLogger* logger = GetLogger()) logger->Open(u"GM");
  SetGuidanceMode(0);
}

void GUD_RouteTask::Start() {
  GUD_ClearEvents();
  if (voiceOutput_ != nullptr) voiceOutput_->StartPrepareTask();
}

void GUD_RouteTask::Stop() {
  GUD_ClearEvents();
  if (voiceOutput_ != nullptr) voiceOutput_->StopPrepareTask();
}

// Has to run before AddCounterStep and GetLastPosition for the same request, as both read this
// copy.
void GUD_RouteTask::SetLastRequest(uint32_t word0, uint32_t word1, const GUD_RequestBody& body) {
  lastRequest_.word0 = word0;
  lastRequest_.word1 = word1;
  lastRequest_.body.Assign(body);
}

int16_t GUD_RouteTask::GetGuidanceState() const { return GUD_State().guidanceState; }

// The state is kept in two places, so change it through this method; writing GUD_State directly
// would leave the data manager with the old word.
void GUD_RouteTask::SetGuidanceState(int16_t state) {
  GUD_State().guidanceState = state;
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->SetStateWord(state);
}

void GUD_RouteTask::SetRouteMatchState(int32_t state) { GUD_State().routeMatchState = state; }
int32_t GUD_RouteTask::GetRouteMatchState() const { return GUD_State().routeMatchState; }
void GUD_RouteTask::SetAdviserWord(uint32_t word) { GUD_State().adviserWord = word; }
uint32_t GUD_RouteTask::GetAdviserWord() const { return GUD_State().adviserWord; }
void GUD_RouteTask::SetCurrentRouteId(uint32_t routeId) { GUD_State().currentRouteId = routeId; }
void GUD_RouteTask::GetCurrentRouteId(uint32_t* routeId) const {
  if (routeId != nullptr) *routeId = GUD_State().currentRouteId;
}
void GUD_RouteTask::SetGuidanceMode(uint32_t mode) { GUD_State().guidanceMode = mode; }
uint32_t GUD_RouteTask::GetGuidanceMode() const { return GUD_State().guidanceMode; }
// Any value other than GUD_FIRST_GUIDANCE_SENT lets CheckFirstGuidance announce the start again.
void GUD_RouteTask::SetFirstGuidanceState(uint16_t state) { GUD_State().firstGuidanceState = state; }
// Drops an unsent event but leaves the on-route word alone, so repeating the same SetOnRoute value
// does not raise it again.
void GUD_RouteTask::ClearPendingRouteEvent() { GUD_State().pendingRouteEvent = GUD_ROUTE_EVENT_NONE; }

// Records an event only when the state crosses 1. The values 1, 1, 0 from an off-route start give
// ON, nothing, OFF. There is one pending slot, so leaving the route before SendOnRoute runs
// replaces ON with OFF. While off route, another value that is not 1 is not even stored.
void GUD_RouteTask::SetOnRoute(int32_t value) {
  GUD_EngineState& state = GUD_State();
  if (value == 1 && state.onRouteWord != 1) {
    state.onRouteWord = 1;
    state.pendingRouteEvent = GUD_ROUTE_EVENT_ON;
  } else if (value != 1 && state.onRouteWord == 1) {
    state.onRouteWord = value;
    state.pendingRouteEvent = GUD_ROUTE_EVENT_OFF;
  }
}

void GUD_RouteTask::SendOnRoute() {
  GUD_EngineState& state = GUD_State();
  if (state.pendingRouteEvent != GUD_ROUTE_EVENT_ON) return;
  GUD_GM_NotifyEvent(this, GUD_EV_ROUTE_STS_CHG);
  state.pendingRouteEvent = GUD_ROUTE_EVENT_NONE;
  if (GUD_TraceLogger* logger = GetLogger()) logger->Write(u"ON_ROUTE");
  // The reroute control's state returns to 0 here once the reroute control exists.
  SetGuidanceState(1);
}

// Unlike SendOnRoute, this leaves the guidance state as it was.
void GUD_RouteTask::SendOffRoute() {
  GUD_EngineState& state = GUD_State();
  if (state.pendingRouteEvent != GUD_ROUTE_EVENT_OFF) return;
  GUD_GM_NotifyEvent(this, GUD_EV_ROUTE_STS_CHG);
  state.pendingRouteEvent = GUD_ROUTE_EVENT_NONE;
  if (GUD_TraceLogger* logger = GetLogger()) logger->Write(u"OFF_ROUTE");
}

void GUD_RouteTask::CheckFirstGuidance() {
  GUD_EngineState& state = GUD_State();
  if (state.firstGuidanceState == GUD_FIRST_GUIDANCE_SENT) return;
  // An empty route ring means there is nothing to guide along yet; the state is left unsent so
  // that a later call tries again.
  if (WindowCount(state.routeRingWindow) == 0) return;
  GUD_GM_SetGuidanceStarted(1);
  GUD_GM_NotifyEvent(this, GUD_EV_GUIDE_START);
  state.firstGuidanceState = GUD_FIRST_GUIDANCE_SENT;
}

// Adds the last request's distance, so calling it twice for one request counts that distance
// twice. Passing the limit restarts at 0 and drops the excess: 300 then 200 gives 500, which
// stays, and a further 10 makes 510, which becomes 0.
void GUD_RouteTask::AddCounterStep() {
  counterStepSum_ += lastRequest_.body.position.point.travelledDistance;
  if (counterStepSum_ > GUD_COUNTER_STEP_LIMIT) counterStepSum_ = 0;
}

bool GUD_RouteTask::IsCurrentGuidance() const {
  // Sequence 0 means no guidance; without the first test it would match a header whose own
  // sequence is 0.
  return sequence_ != 0 && sequence_ == GUD_State().guideInfoHeader.searchSequence;
}

void GUD_RouteTask::SetDisplayMode(uint8_t mode) {
  // The mark is never taken back here, so switching to another mode and back before a flush still
  // publishes once.
  if (mode != displayMode_) displayModeChanged_ = 1;
  displayMode_ = mode;
}

void GUD_RouteTask::FlushDisplayMode() {
  if (displayModeChanged_ == 0) return;
  GUD_GM_SetDisplayMode(displayMode_);
  displayModeChanged_ = 0;
}

void GUD_RouteTask::StartSpeedLearning() {
  if (GDM_Interface* gdm = GDM_GetInstance()) gdm->ResetAverageSpeed();
}

// Defined here because converting to GUD_Task* needs the full search task type, which the header
// only declares.
GUD_Task* GUD_RouteTask::GetSearchTask() const { return ownSearchTask_; }

GUD_GP_SearchGuidePoint* GUD_RouteTask::GetGuidePointSearch() const {
  if (guidePointSearch_ != nullptr) return guidePointSearch_;
  return ownSearchTask_ != nullptr ? ownSearchTask_->Search() : nullptr;
}

uint32_t GUD_RouteTask::DispatchSearchStep(const GUD_StepRecord& step) {
  if (ownSearchTask_ == nullptr) return 0;
  // Compares the whole value, not single bits, so 17 starts nothing and answers 0. For start and
  // load the record is stored before posting, so that the posted work finds it; an abort ignores
  // the record.
  switch (step.stepBits) {
    case 1:
      ownSearchTask_->SetStepRecord(step);
      ownSearchTask_->PostStart();
      return 1;
    case 16:
      ownSearchTask_->SetStepRecord(step);
      ownSearchTask_->PostLoad();
      return 16;
    case 32:
      ownSearchTask_->Abort();
      return 32;
    default:
      return 0;
  }
}

void GUD_RouteTask::GetRing32Window(uint32_t* window) const {
  if (window != nullptr) *window = GUD_State().ring32Window;
}
void GUD_RouteTask::SetRing32Window(uint32_t window) { GUD_State().ring32Window = window; }
void GUD_RouteTask::ClearRing32Window() { GUD_State().ring32Window = 0; }
bool GUD_RouteTask::IsRing32Full() const { return WindowCount(GUD_State().ring32Window) >= kRing32Full; }

bool GUD_RouteTask::CountRing32Link() {
  uint32_t& window = GUD_State().ring32Window;
  if (WindowCount(window) >= GUD_RING32_RECORDS) return false;
  // Replaces the low half alone, so the start index survives: 0x00050003 becomes 0x00050004.
  window = (window & ~kWindowCountMask) | (WindowCount(window) + 1);
  return true;
}

void GUD_RouteTask::GetRouteRingWindow(uint32_t* window) const {
  if (window != nullptr) *window = GUD_State().routeRingWindow;
}

void GUD_RouteTask::SetRouteRingWindow(uint32_t window) {
  GUD_EngineState& state = GUD_State();
  state.routeRingWindow = window;
  // The progress mark is only ever raised from here: with the mark at 5, a start of 7 raises it
  // and a start of 4 leaves it. The guide-info save picks its ring record by this mark.
  if (WindowStart(window) > state.ringProgressMark) GUD_GP_Link::RaiseProgressMark(WindowStart(window));
}

GUD_RingWindow GUD_RouteTask::GetRouteRingWindowHalves() const {
  const uint32_t window = GUD_State().routeRingWindow;
  // Both halves fit in 16 bits, so the casts lose nothing.
  return {static_cast<uint16_t>(WindowCount(window)), static_cast<uint16_t>(WindowStart(window))};
}

// These status words are plain process-wide stores, and the destructor does not reset them.
void GUD_RouteTask::SetSearchStatus(int32_t status) { GUD_State().searchStatus = status; }
int32_t GUD_RouteTask::GetSearchStatus() const { return GUD_State().searchStatus; }
void GUD_RouteTask::SetPassCrossStatus(int32_t status) { GUD_State().passCrossStatus = status; }
int32_t GUD_RouteTask::GetPassCrossStatus() const { return GUD_State().passCrossStatus; }
