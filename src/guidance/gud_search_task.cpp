/*
 * Runs the guide-point search through commands that share one search object, owned by the task.
 * Each post method builds a command, which fetches that object and gives it the step's route id
 * and sequence before its own work runs. A start or load clears the search first, while a continue
 * goes on with what is there; each run is followed by publishing the window and writing the result
 * to the engine state. The step record must be set before posting, and Init must have made the
 * search object, or the command does nothing.
 */
#include "guidance/gud_search_task.h"

#include <new>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_link.h"
#include "guidance/gud_payload.h"
#include "guidance/gud_reroute.h"
#include "guidance/gud_save_file.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/gud_trigger.h"

int32_t GUD_SearchResultStatus(uint32_t runResult) {
  if (runResult == GUD_SEARCH_PAUSED) return 0;
  return runResult == 0 ? 1 : -1;
}

void GUD_SearchTask::Init() {
  if (!search_) search_ = std::make_unique<GUD_GP_SearchGuidePoint>();
}

// The command copies the task's step record while it is being constructed, so a record set after
// this call no longer reaches it.
void GUD_SearchTask::PostStart() { Post(new (std::nothrow) GUD_SearchStartCommand(this)); }
void GUD_SearchTask::PostContinue() { Post(new (std::nothrow) GUD_SearchContinueCommand(this)); }
void GUD_SearchTask::PostLoad() { Post(new (std::nothrow) GUD_SearchLoadCommand(this)); }

void GUD_SearchTask::Abort() {
  if (search_) search_->Cancel();
  GUD_State().ring32Window = 0;
}

// Without a search object search_ stays null, and Execute then skips DoCommand; that is why the
// DoCommand bodies use search_ unchecked.
void GUD_SearchCommand::Prepare() {
  search_ = task_->Search();
  if (search_ != nullptr) search_->SetParams(step_.routeId, step_.sequence);
}

void GUD_SearchCommand::Finish(uint32_t runResult, bool started) {
  if (started) GUD_State().guidanceState = 1;
  GUD_State().searchStatus = GUD_SearchResultStatus(runResult);
  search_->SetPaused();
}

// Only state 0 is moved to 1, so an announcement that has already gone further is not set back by
// a later search.
void GUD_SearchCommand::ArmFirstAnnounce(bool needEntries) {
  GUD_RouteTask* task = task_->GuidanceTask();
  GUD_GM_FirstAnnounce* first = task != nullptr ? task->GetFirstAnnounce() : nullptr;
  if (first == nullptr || first->GetState() != 0) return;
  if (needEntries) {
    const GUD_ConsumerWindow* window = GUD_GuideInfoView().ConsumerAddress();
    if (window == nullptr || window->count < 1) return;
  }
  first->SetState(1);
}

// Clear and the restart come before the run, so that nothing found for an earlier route is carried
// into this one.
void GUD_SearchStartCommand::DoCommand() {
  search_->Init();
  search_->AttachViews();
  search_->Clear();
  search_->RestartFromRouteStart();
  GUD_GuideInfoView().SyncWithConsumer();
  const uint32_t r = search_->Run();
  search_->PublishWindow(0);
  // A new route: no route point passed yet, and no advice given on it.
  if (GUD_GM_DropControlIf* drop = GUD_GetDropControl()) {
    drop->SetPassedCount(0);
  } else {
    GUD_State().passedRoutePoints = 0;
  }
  if (GUD_RouteTask* task = task_->GuidanceTask()) {
    if (GUD_AdviceStoreIf* advice = task->GetAdviceStore()) {
      // Eight zero bytes become the last advice, which moves the old route's advice to the
      // previous place.
      const uint8_t none[8] = {};
      advice->PushAdvice(none);
    }
  }
  ArmFirstAnnounce(true);
  GUD_GP_Link::ArmTopUpWait();
  Finish(r, true);
}

void GUD_SearchContinueCommand::DoCommand() {
  GUD_GuideInfoView().SyncWithConsumer();
  const uint32_t r = search_->Run();
  search_->PublishWindow(0);
  ArmFirstAnnounce(false);
  Finish(r, false);
}

// The route id and minimum must be in the save file before the payload runs, since the restore
// matches the saved area by route id.
void GUD_SearchLoadCommand::DoCommand() {
  search_->Init();
  search_->AttachViews();
  search_->Clear();
  GUD_Service* service = GUD_GetService();
  GUD_DemoTask* demo = service != nullptr ? service->GetDemoTask() : nullptr;
  GUD_SaveFile* file = GUD_GetGuideInfoFile();
  if (file != nullptr) {
    file->SetRouteId(step_.routeId);
    file->SetMinimumValue(static_cast<int16_t>(step_.param));
  }
  if (GUD_GM_ExecutePayload(demo, file) != 0) {
    // Nothing to resume: a search from the route start, before this command ends.
    search_->Init();
    search_->Clear();
    search_->RestartFromRouteStart();
    // The record goes back into the task first because the start command copies it on
    // construction. That command does its own Finish and arming, hence the return without either.
    task_->SetStepRecord(step_);
    task_->PostStart();
    return;
  }
  const uint32_t r = search_->Run();
  search_->PublishWindow(0);
  ArmFirstAnnounce(true);
  Finish(r, true);
}
