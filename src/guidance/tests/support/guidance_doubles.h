// The guidance test support: doubles of the guidance engine's neighbours, the fake clock, the error
// capture over the log sink, the event log, and the harness that installs them around a case.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "guidance/gud_clock.h"
#include "guidance/gud_event.h"
#include "guidance/gud_payload.h"
#include "guidance/gud_request.h"
#include "guidedata/gdm_interface.h"
#include "routeplan/loc_position_if.h"

class GUD_RouteTask;
class GUD_Service;

// Records every call of the guidance data manager with its arguments, in order, as text
// ("SetRouteState(4294967295)"); the queries answer what the test scripted.
class RecordingGdm : public GDM_Proxy {
 public:
  void Init() override;
  int32_t GetStagedListId() override;
  uint32_t GetDispInfoWord() override;
  uint32_t GetSignalWord() override;
  void SetRouteState(uint32_t state) override;
  void SetDispInfoFlag(uint8_t flag) override;
  void SetDispSubFlag(uint8_t flag) override;
  void SetFirstPointPassed(uint16_t value) override;
  void SetDispLevel(int16_t level) override;
  void SetPassedViaCount(uint16_t count) override;
  void SetNextCrossingDisplay(const GDM_CrossingDisplay& record) override;
  void SetGuidePointCount(uint16_t count) override;
  void SetGuidePointListEntry(uint32_t index, const GDM_GuidePointEntry& entry, uint16_t listId) override;
  void SetArrowCount(uint16_t count) override;
  void SetArrowData(uint32_t index, const GDM_ArrowEntry& entry) override;
  void SetTargetBlock(const uint8_t* tag4, const GDM_TargetBlock& block, int16_t tourWord) override;
  void SetAdviserTag(const uint8_t* tag8) override;
  void SetArrivalTag(const uint8_t* tag8) override;
  void SetAdviserMessage(const uint8_t* block20) override;
  void SetRoadName(const GDM_RoadName& record) override;
  void SetRouteLinkPosition(const uint8_t* block104) override;
  void SetRoutePosition(const uint8_t* block40) override;
  void SetHighwayBoards(const uint8_t* block212) override;
  void SetStateWord(int16_t word) override;
  void SetLinkWordA(int16_t word) override;
  void SetDispInfoWord(uint32_t word) override;
  void SetSignalWord(uint32_t word) override;
  void SetGuideFlagA(uint8_t flag) override;
  uint8_t GetGuideFlagA() override { return guideFlagA; }
  void StartAverageSpeed() override;
  void SetPointListEnabled(int16_t value) override;
  void SampleAverageSpeed() override;
  void ResetAverageSpeed() override;
  uint32_t RefreshDefaultSpeeds() override;
  uint32_t DemoIsActive() override;
  void DemoSetFixedStep(uint32_t step) override;
  void DemoStart() override;
  uint32_t DemoStop() override;
  void DemoAdvance() override;
  void SetPositionStatus(int16_t saveRequestFlag) override;
  void SetRouteDistance(uint32_t distance) override;

  // Calls whose text starts with the prefix (the operation name followed by '(' matches one
  // operation only).
  std::vector<std::string> CallsOf(const std::string& name) const;
  void ClearCalls() { calls.clear(); }

  std::vector<std::string> calls;
  // Scripted answers.
  bool demoActive = false;
  bool defaultSpeedsChanged = false;
  uint32_t dispInfoWord = 0;
  uint32_t signalWord = 0;
  int32_t nextGuidePoint = -1;
  uint8_t guideFlagA = 0;  // follows SetGuideFlagA
  // The last records handed over, byte for byte.
  std::vector<uint8_t> lastBlock;
  GDM_GuidePointEntry lastGuidePoint = {};
  GDM_ArrowEntry lastArrow = {};
  GDM_TargetBlock lastTarget = {};
  GDM_RoadName lastRoadName = {};

 private:
  void Record(const std::string& call) { calls.push_back(call); }
  void Keep(const uint8_t* bytes, size_t size) { lastBlock.assign(bytes, bytes + size); }
};

// The current-position store: keeps the record, tracks the change id as the store does, and
// records the calls.
class RecordingPositionStore : public LOC_PositionIf {
 public:
  void Start1() override { calls.push_back("Start1"); }
  void SetPosition(const LOC_PositionRecord& record, uint32_t flag) override;
  void GetPosition(LOC_PositionRecord* record, uint32_t selector) override;
  void CopyCurrentPosition(PATH_PointRecord* destination, uint32_t mode) override;
  // The pending change id once, then 0.
  uint32_t TakePendingChange();

  LOC_PositionRecord current;
  uint32_t pendingChange = 0;
  uint32_t lastChange = 0;
  std::vector<std::string> calls;
};

// What one request execution saw.
struct ExecutedRequest {
  std::string execution;
  uint32_t kind;
  uint32_t routeId;
  uint16_t sequence;
  uint16_t trigSelector;
  uint16_t adviserSwitch;
  uint16_t paramB;
  uint32_t counterStep;  // the position record's first word
};

// Records which execution ran with the request's copied block; an optional action runs inside
// the execution (to post nested requests).
class RecordingExecutions : public GUD_GM_ReqFromUiFunction {
 public:
  void ExecPositionUpdate(GUD_GM_ReqBase& request) override { Run("PositionUpdate", request); }
  void ExecGuideStart(GUD_GM_ReqBase& request) override { Run("GuideStart", request); }
  void ExecSramLoad(GUD_GM_ReqBase& request) override { Run("SramLoad", request); }
  void ExecAbort(GUD_GM_ReqBase& request) override { Run("Abort", request); }
  void ExecRequestGuide(GUD_GM_ReqBase& request) override { Run("RequestGuide", request); }
  void ExecRerouteFail(GUD_GM_ReqBase& request) override { Run("RerouteFail", request); }
  void ExecDisableAdviser(GUD_GM_ReqBase& request) override { Run("DisableAdviser", request); }
  void ExecEnableAdviser(GUD_GM_ReqBase& request) override { Run("EnableAdviser", request); }
  void ExecRetryTrigger(GUD_GM_ReqBase& request) override { Run("RetryTrigger", request); }
  void ExecAutoRetryReroute(GUD_GM_ReqBase& request) override { Run("AutoRetryReroute", request); }
  void ExecFinishPreguide(GUD_GM_ReqBase& request) override { Run("FinishPreguide", request); }
  void ExecSampleSpeed(GUD_GM_ReqBase& request) override { Run("SampleSpeed", request); }
  void ExecJamForecast(GUD_GM_ReqBase& request) override { Run("JamForecast", request); }

  std::vector<std::string> Names() const;

  std::vector<ExecutedRequest> runs;
  std::function<void(GUD_GM_ReqBase&)> action;

 private:
  void Run(const char* name, GUD_GM_ReqBase& request);
};

// The clock behind the engine's clock seam while installed.
class FakeClock {
 public:
  FakeClock();
  ~FakeClock();
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;
  void Advance(uint32_t ms) { ticks += ms; }

  uint32_t ticks = 0;
  SYSTEMTIME time = {};
};

struct CapturedError {
  std::string source;
  uint32_t code;
  uint32_t option;
};

// Switches the error reports (and, when asked, the guidance trace) on and collects them through the
// log sink while it lives.
class ErrorCapture {
 public:
  explicit ErrorCapture(bool withTrace = false);
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;
  std::vector<uint32_t> Codes() const;

  std::vector<CapturedError> errors;
  std::vector<std::string> traceLines;  // every other delivered line, as ASCII

 private:
  static void Sink(void* context, const WCHAR* line);
  bool withTrace_;
};

// Empties the event queue through the service as the guidance display controller does after each
// step, and keeps what it popped.
class EventLog {
 public:
  // The events popped by this call.
  std::vector<GUD_Event> Drain();
  std::vector<uint32_t> Ids() const;
  void Clear() { events.clear(); }

  std::vector<GUD_Event> events;
};

// Installs the doubles (data manager, position store, request executions, clock), starts the
// memory plan and resets the engine state; everything is undone by the destructor.
// A save file descriptor: counts its saves and restores; the restore's answer is scripted.
class SaveFileDouble : public GUD_SaveFile {
 public:
  uint32_t Restore() override {
    ++restores;
    return restoreResult;
  }
  uint32_t Save() override {
    ++saves;
    return 0;
  }
  void SetRouteId(uint32_t id) override { routeId = id; }
  void SetMinimumValue(int16_t value) override { minimum = value; }
  uint32_t routeId = 0;
  int16_t minimum = 0;
  uint32_t saves = 0;
  uint32_t restores = 0;
  uint32_t restoreResult = 0;
};

class GuidanceHarness {
 public:
  // Without ownsMemorySystem the memory plan is left to the caller (a map-data fixture that starts
  // and stops it around its own server).
  explicit GuidanceHarness(bool ownsMemorySystem = true);
  ~GuidanceHarness();
  GuidanceHarness(const GuidanceHarness&) = delete;
  GuidanceHarness& operator=(const GuidanceHarness&) = delete;

  RecordingGdm& Gdm();
  RecordingPositionStore& Store();
  // The service created and started, as the guidance facade does at start-up; its guidance task.
  GUD_Service* StartService();
  GUD_RouteTask* RouteTask();
  RecordingExecutions executions;
  FakeClock clock;
  SaveFileDouble guideInfoFile;  // installed as the guide-info descriptor

 private:
  bool ownsMemorySystem_;
};

// ASCII form of a wide text (tests compare names and trace texts).
std::string ToAscii(const WCHAR* text);
