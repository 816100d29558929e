// The look-ahead passes and the pass-cross task that runs them. The passes fill the 32-link
// look-ahead ring of work memory with the links ahead of the vehicle, independent of the guide-point
// search: the route-ahead pass copies the route ahead from the route-link ring and keeps the other
// branches of every node in the branch store; the road-ahead pass follows the road straight on from
// the vehicle's own link, for when the vehicle is off the route. Every step is handed to the pass's
// step recorder (guide-point creation), which fills the adviser-area entry of the same ring index.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "guidance/gud_next_link.h"
#include "guidance/gud_records.h"
#include "guidance/gud_request.h"
#include "guidance/gud_task.h"
#include "platform/geo.h"

class GUD_RouteTask;

constexpr uint32_t GUD_PASS_STOPPED = 0xF00B0200u;      // the stop test ended the road-ahead pass
constexpr uint32_t GUD_PASS_RING_FULL = 0xF00B0201u;    // the normal end: 31 links in the ring
constexpr uint32_t GUD_PASS_NOTHING_NEW = 0xF00B0202u;  // the route window holds nothing new, or ended
constexpr uint32_t GUD_PASS_NO_RECORD = 0xF00B0203u;    // the vehicle link's parcel record is unreadable
constexpr uint32_t GUD_PASS_NO_WINDOW = 0xF00B0205u;    // the route window is empty
constexpr uint32_t GUD_PASS_NO_LINK = 0xF00B0207u;      // a link query or next-link search failed

enum GUD_PassMode : uint32_t { GUD_PASS_ROAD_AHEAD = 0, GUD_PASS_ROUTE_AHEAD = 1 };

// The step recorder of a pass: guide-point creation, which writes the adviser-area entry of the ring
// index for the link.
class GUD_PC_GuidePointMakerIf {
 public:
  virtual ~GUD_PC_GuidePointMakerIf() = default;
  virtual void Make(GUD_PassMode mode, const GUD_LinkRecord& link, uint16_t ringIndex, uint16_t routeIndex) = 0;
  virtual void Reset() = 0;
};

// Who makes a pass's recorder; without a maker (the default) a pass records nothing.
using GUD_PC_MakerFactory = std::function<std::unique_ptr<GUD_PC_GuidePointMakerIf>()>;
void GUD_SetGuidePointMakerFactory(GUD_PC_MakerFactory factory);

// The judgement's work reset, run by the pass-cross reset command; none installed: nothing to clear.
void GUD_SetJudgeWorkReset(std::function<void()> reset);
bool GUD_HasJudgeWorkReset();
void GUD_GP_JudgeWorkReset();

// The process-wide count of pass resets, which the route adviser compares with its last notice.
void GUD_BumpPassCrossResets();
uint16_t GUD_GetPassCrossResets();

// The state both passes share.
class GUD_GP_CrossDetectorBase {
 public:
  explicit GUD_GP_CrossDetectorBase(GUD_RouteTask* task) : task_(task) {}
  virtual ~GUD_GP_CrossDetectorBase();
  GUD_GP_CrossDetectorBase(const GUD_GP_CrossDetectorBase&) = delete;
  GUD_GP_CrossDetectorBase& operator=(const GUD_GP_CrossDetectorBase&) = delete;

  // The step recorder, made on first use (null without a maker).
  virtual GUD_PC_GuidePointMakerIf* GetMaker();
  virtual uint32_t Detect(const GUD_PositionRecord& position) = 0;
  // A new pass: the recorder's reset, state and links cleared, the look-ahead ring emptied.
  virtual void Reset();
  // The current link's end in travel direction; false when it cannot be converted.
  virtual bool EndPoint(GEO_Pair* out) const;
  // True to stop after the link; then the start position becomes the end point.
  virtual bool StopTest(const GUD_LinkRecord& link, const GEO_Pair& endPoint, GEO_Pair* start);

  uint8_t Started() const { return started_; }
  uint16_t WriteIndex() const { return writeIndex_; }
  uint16_t RouteIndex() const { return routeIndex_; }
  const GEO_Pair& StartPosition() const { return start_; }

 protected:
  // The next link by the node search in the given mode, with the other branches kept at `others`.
  int32_t SearchNext(GUD_NextLinkMode mode, RT_LinkItem* next, GUD_BranchStoreEntry* others);
  void Record(GUD_PassMode mode);
  void SetEndPoint();

  GUD_RouteTask* task_;
  GEO_Pair start_ = {};
  GEO_Pair end_ = {};
  GEO_Pair vehicle_ = {};
  uint8_t startedCopy_ = 0;
  uint8_t started_ = 0;
  uint16_t writeIndex_ = 0;
  uint16_t routeIndex_ = 0;
  uint16_t carriedAngle_ = 0;
  GUD_LinkRecord current_ = {};
  GUD_LinkRecord next_ = {};
  GUD_BranchTable table_ = {};
  GUD_GP_GetNextLinkAndAngle nextLink_;
  std::unique_ptr<GUD_PC_GuidePointMakerIf> maker_;
};

class GUD_GP_RouteAheadPass : public GUD_GP_CrossDetectorBase {
 public:
  using GUD_GP_CrossDetectorBase::GUD_GP_CrossDetectorBase;
  uint32_t Detect(const GUD_PositionRecord& position) override;
};

class GUD_GP_RoadAheadPass : public GUD_GP_CrossDetectorBase {
 public:
  using GUD_GP_CrossDetectorBase::GUD_GP_CrossDetectorBase;
  uint32_t Detect(const GUD_PositionRecord& position) override;
};

// The pass-cross task's result status of a pass: 0 stopped, 3 ring full, for nothing new 1 when the
// last search finished and 2 otherwise, -1 for a failure.
int32_t GUD_PassCrossResultStatus(uint32_t passResult, int32_t searchStatus);

// The pass-cross task: runs one look-ahead pass per command, at once in the poster's thread.
class GUD_PassCrossTask : public GUD_Task {
 public:
  explicit GUD_PassCrossTask(GUD_RouteTask* task = nullptr) : task_(task) {}
  ~GUD_PassCrossTask() override = default;
  // Creates the passes that are missing, the route-ahead pass first.
  void Init() override;
  void Start() override {}
  void Stop() override {}

  void SetResetRecord(const GUD_StepRecord& record) { reset_ = record; }
  void SetRunRecord(const GUD_StepRecord& record) { run_ = record; }
  const GUD_StepRecord& GetResetRecord() const { return reset_; }
  const GUD_StepRecord& GetRunRecord() const { return run_; }
  // Nothing is posted when the command cannot be made.
  void PostReset();
  void PostRun();
  // The route adviser's road mode decides: 0 or 1 the route-ahead pass, any other the road-ahead one.
  GUD_GP_CrossDetectorBase* SelectPass();

  GUD_RouteTask* GuidanceTask() const { return task_; }
  GUD_GP_RouteAheadPass* RouteAhead() const { return routeAhead_.get(); }
  GUD_GP_RoadAheadPass* RoadAhead() const { return roadAhead_.get(); }

 private:
  GUD_RouteTask* task_;
  GUD_StepRecord reset_;
  GUD_StepRecord run_;
  std::unique_ptr<GUD_GP_RouteAheadPass> routeAhead_;
  std::unique_ptr<GUD_GP_RoadAheadPass> roadAhead_;
};

class GUD_PassCrossCommand : public GUD_Command {
 public:
  GUD_PassCrossCommand(GUD_PassCrossTask* task, const GUD_StepRecord& step) : step_(step), task_(task) {}
  uint32_t Execute() override {
    Prepare();
    if (pass_ != nullptr) DoCommand();
    return 0;
  }
  virtual void DoCommand() = 0;
  // The pass chosen by the road mode, with its step recorder made.
  virtual void Prepare();

 protected:
  // Runs the pass on the step's position, keeps its result status and frees the adviser's latch.
  void RunPass();

  GUD_StepRecord step_;
  GUD_PassCrossTask* task_;
  GUD_GP_CrossDetectorBase* pass_ = nullptr;
};

class GUD_PassCrossResetCommand : public GUD_PassCrossCommand {
 public:
  using GUD_PassCrossCommand::GUD_PassCrossCommand;
  void DoCommand() override;
};

class GUD_PassCrossRunCommand : public GUD_PassCrossCommand {
 public:
  using GUD_PassCrossCommand::GUD_PassCrossCommand;
  void DoCommand() override;
};
