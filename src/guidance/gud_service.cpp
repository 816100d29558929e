/*
 * Passes the service's calls to one controller, which turns them into requests for the route task
 * and commands for the demo task. The setters mostly just fill a request block kept between calls,
 * and a request is built from whatever the block holds when it is posted, so values must be set
 * before the request that needs them. Position updates also drive a tick that posts periodic work.
 * GUD_GetService makes the service and controller, Create makes the tasks and Start connects them,
 * so they are needed in that order. Calls made without a controller are dropped.
 */
#include "guidance/gud_service.h"

#include <new>

#include "guidance/gud_clock.h"
#include "guidance/gud_demo_commands.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_gdm_link.h"
#include "guidance/gud_item_makers.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_save_file.h"
#include "guidance/gud_voice_buffer.h"
#include "guidedata/gdm_interface.h"
#include "platform/log.h"
#include "routeplan/loc_position_if.h"

namespace {

const WCHAR kSource[] = u"GUD_Controller";
// The highest sequence number; the one after it is 1, not 0.
constexpr uint8_t kLastSequence = 255;
// Tick spreads its work over three updates: ticks 1, 4, 7 may sample the speed, ticks 2, 5, 8 may
// ask for a forecast, and ticks 3, 6, 9 do neither.
constexpr uint32_t kPhases = 3;

// Both are made in GUD_GetService and deleted in GUD_ReleaseService. The service holds no pointer
// to the controller, so its methods go through gController.
GUD_Service* gService = nullptr;
GUD_Controller* gController = nullptr;

}  // namespace

// ---- Controller ----

GDM_Proxy* GUD_ControllerBase::Attach() {
  positionStore_ = LOC_PositionInstanceViaTable();
  dataManager_ = GDM_AccessGetInstance();
  return dataManager_;
}

GUD_Controller::GUD_Controller() = default;

// The link is cleared only while it still names this controller, so that deleting an old one does
// not cut off another that has since taken its place. The position store and data manager are only
// borrowed and are not deleted.
GUD_Controller::~GUD_Controller() {
  GUD_DataManagerLink& link = GUD_GetDataManagerLink();
  if (link.GetController() == this) link.SetController(nullptr);
  delete routeTask_;
  delete demoTask_;
  delete optionSwitch_;
}

// A repeated call keeps the existing tasks. The demo task is made only after the route task, so
// there is no demo task without a route task having been made.
void GUD_Controller::Create() {
  GUD_ControllerBase::Create();
  if (routeTask_ != nullptr) return;
  routeTask_ = new (std::nothrow) GUD_RouteTask();
  if (routeTask_ == nullptr) return;
  demoTask_ = new (std::nothrow) GUD_DemoTask();
}

void GUD_Controller::Start() {
  Attach();
  if (positionStore_ != nullptr) positionStore_->Start1();
  // The data manager reaches the engine through this link only; it must be in place before Init.
  GUD_GetDataManagerLink().SetController(this);
  GDM_SetGuidanceLink(&GUD_GetDataManagerLink());
  if (dataManager_ != nullptr) dataManager_->Init();
  GUD_VG_InstallVoiceModule();
  GUD_InstallItemMakers();
  if (routeTask_ != nullptr) routeTask_->Init();
  if (demoTask_ != nullptr) {
    demoTask_->Init();
    // The demo task gets the route task before it starts; DemoRouteEnd later reads it from there.
    // The pointer is borrowed, as the controller deletes both tasks.
    demoTask_->SetGuidanceTask(routeTask_);
  }
  if (routeTask_ != nullptr) routeTask_->Start();
  if (demoTask_ != nullptr) demoTask_->Start();
  // Start may run again, so the switch is made only once.
  if (optionSwitch_ == nullptr) optionSwitch_ = new (std::nothrow) OptionSwitch();
  GUD_State().judgeOption = 0;
  GUD_State().phraseOption = 0;
}

void GUD_Controller::Stop() {
  GUD_ControllerBase::Stop();
  if (routeTask_ != nullptr) routeTask_->Stop();
  if (demoTask_ != nullptr) demoTask_->Stop();
}

// The position is written to the store and read back, so the request carries the store's form of
// it. Without a store the caller's record is used as it is. Without a route task nothing happens,
// not even a tick.
void GUD_Controller::UpdatePosition(const GUD_PositionRecord& position) {
  if (routeTask_ == nullptr) return;
  positionStore_ = LOC_PositionInstanceViaTable();
  if (positionStore_ != nullptr) {
    LOC_PositionRecord copy;
    copy.point.Assign(position.point);
    copy.word = position.word;
    copy.byte = position.byte;
    positionStore_->SetPosition(copy, 1);
    LOC_PositionRecord stored;
    positionStore_->GetPosition(&stored, 1);
    block_.body.position.point.Assign(stored.point);
    block_.body.position.word = stored.word;
    block_.body.position.byte = stored.byte;
  } else {
    block_.body.position.Assign(position);
  }
  // Runs while the block still holds the source's raw counter, so a request posted from the tick
  // is built with that and not with the increase worked out below.
  Tick();

  // The position source's first word is a running counter; the request carries its increase.
  GUD_EngineState& state = GUD_State();
  // A reference into the block: assigning to it further down changes what the position request
  // carries.
  uint32_t& counter = block_.body.position.point.travelledDistance;
  // A counter below the baseline means the source started again, so that update counts as no
  // distance instead of wrapping to a huge unsigned value. With baseline 1000, a counter of 1030
  // gives 30; a following 20 sets the baseline to 20 and gives 0; then 50 gives 30.
  if (counter < state.counterBaseline) state.counterBaseline = counter;
  state.counterAccumulator += counter - state.counterBaseline;
  state.counterBaseline = counter;
  // The request takes the whole accumulator, including anything already in it before this update,
  // and it is then emptied so that no distance is sent twice.
  counter = state.counterAccumulator;
  state.counterAccumulator = 0;
  state.lastPositionTick = GUD_GetTickCount();

  Post(GUD_REQ_POSITION);
}

void GUD_Controller::Tick() {
  GUD_EngineState& state = GUD_State();
  ++state.tickCounter;
  const uint32_t phase = state.tickCounter % kPhases;
  // The sample needs a route area view and is left out while the save request flag is 1. A skipped
  // sample is not made up for; the next chance comes three ticks later.
  if (phase == 1 && routeTask_ != nullptr && routeTask_->GetRouteAreaView() != nullptr &&
      state.saveRequestFlag != 1) {
    Post(GUD_REQ_SAMPLE_SPEED);
  }
  if (phase == 2) {
    GDM_Interface* gdm = GDM_GetInstance();
    // The refresh is tried on every tick of this phase, but a forecast is requested only when it
    // answers 1.
    if (gdm != nullptr && gdm->RefreshDefaultSpeeds() == 1) Post(GUD_REQ_JAM_FORECAST);
  }
}

// The one way from the block to the route task. The kind is written into the block first because
// the request is built from it, and the request gets its task before it is posted. When no request
// could be made, the call ends without a report.
void GUD_Controller::Post(uint32_t kind) {
  if (routeTask_ == nullptr) return;
  block_.body.kind = kind;
  GUD_GM_ReqBase* request = GUD_GM_NewRequest(block_);
  if (request == nullptr) return;
  request->SetTask(routeTask_);
  routeTask_->Post(request);
}

// Numbers run 1, 2 and so on to 255, then 1 again, so 0 is seen only before the first draw. The
// number stays in the block, and requests that draw none carry the latest one.
void GUD_Controller::DrawSequence() {
  sequence_ = sequence_ == kLastSequence ? 1 : static_cast<uint8_t>(sequence_ + 1);
  block_.body.sequence = sequence_;
}

// These four keep only the low 16 bits, so 65537 is stored as 1; the route id keeps all 32.
// Nothing is posted here: the value goes out with the next request.
void GUD_Controller::SetParamA(uint32_t value) { block_.body.paramA = static_cast<uint16_t>(value); }
void GUD_Controller::SetParamB(uint32_t value) { block_.body.paramB = static_cast<uint16_t>(value); }
void GUD_Controller::SetAdviserSwitch(uint32_t value) { block_.body.adviserSwitch = static_cast<uint16_t>(value); }
void GUD_Controller::SetTrigSelector(uint32_t value) { block_.body.trigSelector = static_cast<uint16_t>(value); }
void GUD_Controller::SetRouteId(uint32_t routeId) { block_.body.routeId = routeId; }

// Goes straight to the data manager and not through the block, so it takes effect without a
// request, and is dropped when there is no data manager.
void GUD_Controller::SetDemoStep(uint32_t value) {
  if (GDM_Proxy* gdm = GDM_GetInstance()) gdm->DemoSetFixedStep(value);
}

// The task is tested before drawing, though Post tests it too, so that no sequence number is used
// up by a request that cannot be posted. The load and the reroute start do the same.
void GUD_Controller::RequestGuideStart() {
  if (routeTask_ == nullptr) return;
  DrawSequence();
  Post(GUD_REQ_GUIDE_START);
}

void GUD_Controller::RequestSramLoad() {
  if (routeTask_ == nullptr) return;
  DrawSequence();
  Post(GUD_REQ_SRAM_LOAD);
}

void GUD_Controller::RequestStartReroute() {
  if (routeTask_ == nullptr) return;
  DrawSequence();
  Post(GUD_REQ_START_REROUTE);
}

// The requests from here on draw no sequence number and so belong to the last start, load or
// reroute. Post itself handles a missing route task.
void GUD_Controller::RequestAbort() { Post(GUD_REQ_ABORT); }
void GUD_Controller::RequestGuide() { Post(GUD_REQ_REQUEST_GUIDE); }
void GUD_Controller::RequestRerouteFail() { Post(GUD_REQ_REROUTE_FAIL); }
void GUD_Controller::RequestNone() {}
void GUD_Controller::RequestDisableAdviser() { Post(GUD_REQ_DISABLE_ADVISER); }
void GUD_Controller::RequestEnableAdviser() { Post(GUD_REQ_ENABLE_ADVISER); }
void GUD_Controller::RequestRetryTrig() { Post(GUD_REQ_RETRY_TRIG); }
void GUD_Controller::RequestAutoRetryReroute() { Post(GUD_REQ_AUTO_RETRY_REROUTE); }
void GUD_Controller::RequestFinishPreguide() { Post(GUD_REQ_FINISH_PREGUIDE); }

namespace {
// Posts a demo command; an allocation failure is reported and nothing is posted.
void PostDemo(GUD_DemoTask* task, GUD_Command* command, uint32_t line) {
  // The callers allocate the command in the argument, so a failed allocation shows up here as
  // null. The line number is theirs, which lets the report tell which demo operation failed.
  if (command == nullptr) {
    LOG_ReportError(kSource, line, GUD_ERR_DEMO_MEMORY, AL_NO_OPTION);
    return;
  }
  if (task == nullptr) {
    // Nobody has taken the command over yet, so it must be deleted here or it would leak.
    delete command;
    return;
  }
  task->Post(command);
}
}  // namespace

void GUD_Controller::DemoStart() { PostDemo(demoTask_, new (std::nothrow) GUD_DemoStartCommand(), __LINE__); }
void GUD_Controller::DemoStop() { PostDemo(demoTask_, new (std::nothrow) GUD_DemoStopCommand(), __LINE__); }
void GUD_Controller::DemoAdvance() { PostDemo(demoTask_, new (std::nothrow) GUD_DemoAdvanceCommand(), __LINE__); }

void GUD_Controller::DemoRouteEnd() {
  // Tested before the command is made, because its constructor takes the guidance task. Unlike the
  // other demo operations, a missing demo task is reported here and not passed over in silence.
  if (demoTask_ == nullptr || demoTask_->GetGuidanceTask() == nullptr) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_DEMO_NO_TASK, AL_NO_OPTION);
    return;
  }
  PostDemo(demoTask_, new (std::nothrow) GUD_DemoRouteEndCommand(demoTask_->GetGuidanceTask()), __LINE__);
}

// The speeds stay in the block, so every request built afterwards carries them until they are set
// again.
void GUD_Controller::SetSpeedSetting(const GUD_SpeedSetting& setting) { block_.body.speeds = setting; }

void GUD_Controller::GetSpeedSetting(GUD_SpeedSetting* setting) const {
  if (setting != nullptr) *setting = block_.body.speeds;
}

bool GUD_Controller::IsEventQueueEmpty() { return GUD_IsEventQueueEmpty(); }
bool GUD_Controller::PopEvent(GUD_Event* event) { return GUD_PopEvent(event); }
void GUD_Controller::ClearEvents() { GUD_ClearEvents(); }

void GUD_Controller::ToggleJudgeOption() {
  // A reference into the engine state, so the new value is in place before Save gathers it. Any
  // value other than 0 turns to 0.
  uint8_t& option = GUD_State().judgeOption;
  option = option == 0 ? 1 : 0;
  // The task comes from the engine state, not from routeTask_. With no task attached, or no speed
  // file, the option changes in memory only.
  GUD_RouteTask* task = GUD_State().attachedTask;
  if (task != nullptr && task->GetSpeedFile() != nullptr) task->GetSpeedFile()->Save();
}

// ---- Service: every operation fetches the controller afresh ----

namespace {
template <typename F>
void WithController(F f) {
  // The function runs before this returns, which is why the callers may capture their arguments by
  // reference. Without a controller the call is dropped, and the caller is not told.
  if (gController != nullptr) f(*gController);
}
}  // namespace

void GUD_Service::Create() { WithController([](GUD_Controller& c) { c.Create(); }); }
void GUD_Service::Start() { WithController([](GUD_Controller& c) { c.Start(); }); }
void GUD_Service::Stop() { WithController([](GUD_Controller& c) { c.Stop(); }); }
void GUD_Service::UpdatePosition(const GUD_PositionRecord& position) {
  WithController([&](GUD_Controller& c) { c.UpdatePosition(position); });
}
void GUD_Service::SetSpeedSetting(const GUD_SpeedSetting& setting) {
  WithController([&](GUD_Controller& c) { c.SetSpeedSetting(setting); });
}
void GUD_Service::SetParamA(uint32_t value) { WithController([=](GUD_Controller& c) { c.SetParamA(value); }); }
void GUD_Service::SetParamB(uint32_t value) { WithController([=](GUD_Controller& c) { c.SetParamB(value); }); }
void GUD_Service::SetDemoStep(uint32_t value) { WithController([=](GUD_Controller& c) { c.SetDemoStep(value); }); }
void GUD_Service::SetAdviserSwitch(uint32_t value) {
  WithController([=](GUD_Controller& c) { c.SetAdviserSwitch(value); });
}
void GUD_Service::SetRouteId(uint32_t routeId) { WithController([=](GUD_Controller& c) { c.SetRouteId(routeId); }); }
void GUD_Service::RequestGuideStart() { WithController([](GUD_Controller& c) { c.RequestGuideStart(); }); }
void GUD_Service::RequestSramLoad() { WithController([](GUD_Controller& c) { c.RequestSramLoad(); }); }
void GUD_Service::RequestAbort() { WithController([](GUD_Controller& c) { c.RequestAbort(); }); }
void GUD_Service::RequestGuide() { WithController([](GUD_Controller& c) { c.RequestGuide(); }); }
void GUD_Service::RequestRerouteFail() { WithController([](GUD_Controller& c) { c.RequestRerouteFail(); }); }
void GUD_Service::RequestNone() { WithController([](GUD_Controller& c) { c.RequestNone(); }); }
void GUD_Service::RequestDisableAdviser() { WithController([](GUD_Controller& c) { c.RequestDisableAdviser(); }); }
void GUD_Service::RequestEnableAdviser() { WithController([](GUD_Controller& c) { c.RequestEnableAdviser(); }); }
void GUD_Service::RequestRetryTrig() { WithController([](GUD_Controller& c) { c.RequestRetryTrig(); }); }
void GUD_Service::RequestAutoRetryReroute() {
  WithController([](GUD_Controller& c) { c.RequestAutoRetryReroute(); });
}
void GUD_Service::RequestFinishPreguide() { WithController([](GUD_Controller& c) { c.RequestFinishPreguide(); }); }
void GUD_Service::RequestStartReroute() { WithController([](GUD_Controller& c) { c.RequestStartReroute(); }); }
void GUD_Service::DemoStart() { WithController([](GUD_Controller& c) { c.DemoStart(); }); }
void GUD_Service::DemoStop() { WithController([](GUD_Controller& c) { c.DemoStop(); }); }
void GUD_Service::DemoRouteEnd() { WithController([](GUD_Controller& c) { c.DemoRouteEnd(); }); }
void GUD_Service::DemoAdvance() { WithController([](GUD_Controller& c) { c.DemoAdvance(); }); }
void GUD_Service::ToggleJudgeOption() { WithController([](GUD_Controller& c) { c.ToggleJudgeOption(); }); }
GUD_Controller* GUD_Service::GetController() { return gController; }
// Null as long as Create has not run, even when the controller exists, so callers must test it.
GUD_DemoTask* GUD_Service::GetDemoTask() { return gController != nullptr ? gController->GetDemoTask() : nullptr; }
GUD_GuideInfoFile* GUD_Service::GetGuideInfoFile() {
  GUD_RouteTask* task = gController != nullptr ? gController->GetRouteTask() : nullptr;
  return task != nullptr ? task->GetGuideInfoFile() : nullptr;
}
GUD_SpeedFile* GUD_Service::GetSpeedFile() {
  GUD_RouteTask* task = gController != nullptr ? gController->GetRouteTask() : nullptr;
  return task != nullptr ? task->GetSpeedFile() : nullptr;
}
// The event operations go to the queue directly and not through the controller, so they also work
// when there is none.
bool GUD_Service::IsEventQueueEmpty() { return GUD_IsEventQueueEmpty(); }
bool GUD_Service::PopEvent(GUD_Event* event) { return GUD_PopEvent(event); }
void GUD_Service::ClearEvents() { GUD_ClearEvents(); }

GUD_Service* GUD_GetService() {
  if (gService != nullptr) return gService;
  gService = new (std::nothrow) GUD_Service();
  // Made only together with the service. If this allocation fails the service is still returned,
  // and its forwarded calls do nothing.
  if (gService != nullptr) gController = new (std::nothrow) GUD_Controller();
  return gService;
}

// Both pointers are set back to null so that the next GUD_GetService builds a fresh pair, which
// needs Create and Start again. Service, controller and task pointers kept from before are
// dangling after this.
void GUD_ReleaseService() {
  delete gService;
  gService = nullptr;
  delete gController;
  gController = nullptr;
}

void GUD_GetSpeedSetting(GUD_SpeedSetting* setting) {
  // Without a controller the caller's record is left untouched, so it should hold usable values
  // beforehand.
  if (gController != nullptr) gController->GetSpeedSetting(setting);
}

// Holds only function addresses, so it is filled in before any code runs and can be used during
// static initialisation. The extern declaration in the header is what makes this const visible to
// other files.
const GUD_ServiceAccess GUD_ServiceTable = {&GUD_GetService, &GUD_ReleaseService};
GUD_Service* GUD_AccessGetService() { return GUD_ServiceTable.get(); }
void GUD_AccessReleaseService() { GUD_ServiceTable.release(); }
