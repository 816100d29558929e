// The guide-point search task: it runs the guide-point search from the route start, on from where
// it paused, or from the saved guide information, each as a command that runs at once in the
// poster's thread.
#pragma once

#include <cstdint>
#include <memory>

#include "guidance/gud_gp_search.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_request.h"
#include "guidance/gud_task.h"

// The search's result as the guidance task keeps it: 0 paused, 1 finished, -1 failed.
int32_t GUD_SearchResultStatus(uint32_t runResult);

class GUD_SearchTask : public GUD_Task, public GUD_SearchTaskIf {
 public:
  explicit GUD_SearchTask(GUD_RouteTask* task = nullptr) : task_(task) {}
  ~GUD_SearchTask() override = default;
  // Creates the search object when missing.
  void Init() override;
  void Start() override {}
  void Stop() override {}

  void SetStepRecord(const GUD_StepRecord& record) { step_ = record; }
  const GUD_StepRecord& GetStepRecord() const { return step_; }
  void PostStart();
  void PostContinue() override;
  void PostLoad();
  // Cancels the search and clears the look-ahead ring's window.
  void Abort();
  bool IsSearchFinished() const override { return search_ != nullptr && search_->IsFinished(); }
  bool IsSearchPaused() const override { return search_ != nullptr && search_->IsPaused(); }

  GUD_GP_SearchGuidePoint* Search() const { return search_.get(); }
  GUD_RouteTask* GuidanceTask() const { return task_; }

 private:
  GUD_RouteTask* task_;
  std::unique_ptr<GUD_GP_SearchGuidePoint> search_;
  GUD_StepRecord step_;
};

class GUD_SearchCommand : public GUD_Command {
 public:
  explicit GUD_SearchCommand(GUD_SearchTask* task) : step_(task->GetStepRecord()), task_(task) {}
  uint32_t Execute() override {
    Prepare();
    if (search_ != nullptr) DoCommand();
    return 0;
  }
  virtual void DoCommand() = 0;
  // The search object, given the step's route id and sequence.
  virtual void Prepare();

 protected:
  // Guidance state 1, the result status, the first run's bookkeeping (start and load).
  void Finish(uint32_t runResult, bool started);
  // The first-announce object, idle, is armed; on the start and the load only once the display
  // side's window holds an entry.
  void ArmFirstAnnounce(bool needEntries);

  GUD_StepRecord step_;
  GUD_SearchTask* task_;
  GUD_GP_SearchGuidePoint* search_ = nullptr;
};

class GUD_SearchStartCommand : public GUD_SearchCommand {
 public:
  using GUD_SearchCommand::GUD_SearchCommand;
  void DoCommand() override;
};

class GUD_SearchContinueCommand : public GUD_SearchCommand {
 public:
  using GUD_SearchCommand::GUD_SearchCommand;
  void DoCommand() override;
};

// Restores the saved guide information, or searches from the route start when that fails.
class GUD_SearchLoadCommand : public GUD_SearchCommand {
 public:
  using GUD_SearchCommand::GUD_SearchCommand;
  void DoCommand() override;
};
