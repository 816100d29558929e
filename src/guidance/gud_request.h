// The guidance-manager requests: snapshots of the controller's request block, posted to the
// guidance task, traced, pre-processed and handed to their request execution.
#pragma once

#include <cstdint>

#include "guidance/gud_task.h"
#include "routeplan/path_request.h"
#include "wincompat/wintypes.h"

class GUD_RouteTask;

enum GUD_RequestKind : uint32_t {
  GUD_REQ_POSITION = 0x1,
  GUD_REQ_GUIDE_START = 0x2,
  GUD_REQ_SRAM_LOAD = 0x4,
  GUD_REQ_ABORT = 0x8,
  GUD_REQ_REQUEST_GUIDE = 0x100,
  GUD_REQ_REROUTE_FAIL = 0x200,
  GUD_REQ_DISABLE_ADVISER = 0x10000,
  GUD_REQ_ENABLE_ADVISER = 0x20000,
  GUD_REQ_RETRY_TRIG = 0x40000,
  GUD_REQ_AUTO_RETRY_REROUTE = 0x80000,
  GUD_REQ_FINISH_PREGUIDE = 0x200000,
  GUD_REQ_SAMPLE_SPEED = 0x1000000,
  GUD_REQ_START_REROUTE = 0x2000000,
  GUD_REQ_JAM_FORECAST = 0x4000000,
};

constexpr uint32_t GUD_ERR_ROUTE_ID = 0xF00B0700u;
constexpr uint32_t GUD_ERR_NO_MEMORY = 0xF0000080u;

// The six speed words as the guidance facade gives them.
struct GUD_SpeedSetting {
  uint16_t words[PATH_SPEED_COUNT] = {};
};

struct GUD_PositionRecord {
  GUD_PositionRecord() = default;
  GUD_PositionRecord(const GUD_PositionRecord&) = delete;
  GUD_PositionRecord& operator=(const GUD_PositionRecord&) = delete;
  void Assign(const GUD_PositionRecord& other);

  PATH_PointRecord point;
  uint32_t word = 0;
  uint8_t byte = 0xFF;
};

// The request body, copied into every request and into the guidance task's last request.
struct GUD_RequestBody {
  GUD_RequestBody() = default;
  GUD_RequestBody(const GUD_RequestBody&) = delete;
  GUD_RequestBody& operator=(const GUD_RequestBody&) = delete;
  void Assign(const GUD_RequestBody& other);

  uint32_t kind = 0;
  GUD_PositionRecord position;
  GUD_SpeedSetting speeds;
  uint16_t paramA = 0;
  uint16_t paramB = 0;
  uint16_t word = 0;
  uint16_t adviserSwitch = 0;
  uint16_t sequence = 0;  // a byte in a 16-bit slot
  uint16_t trigSelector = 0;
  uint32_t routeId = 0;
};

struct GUD_RequestBlock {
  GUD_RequestBlock();
  GUD_RequestBlock(const GUD_RequestBlock&) = delete;
  GUD_RequestBlock& operator=(const GUD_RequestBlock&) = delete;
  uint32_t word0 = 0;
  uint32_t word1 = 0;
  GUD_RequestBody body;
};

// The parameters of a search step (from the guidance start, load and abort executions) and of a
// look-ahead pass (from the route adviser). Copied field by field: the position record is not a
// plain value.
constexpr uint32_t GUD_STEP_FROM_START = 0x1;
constexpr uint32_t GUD_STEP_LOAD = 0x10;
constexpr uint32_t GUD_STEP_ABORT = 0x20;
constexpr uint32_t GUD_STEP_PASS_RESET = 0x40;
constexpr uint32_t GUD_STEP_PASS_RUN = 0x80;
struct GUD_StepRecord {
  GUD_StepRecord() = default;
  GUD_StepRecord(const GUD_StepRecord& other) { *this = other; }
  GUD_StepRecord& operator=(const GUD_StepRecord& other);

  uint32_t word = 0;
  uint32_t stepBits = 0;
  uint16_t param = 0;  // on load: the minimum passed route-point count (the request's paramB)
  uint16_t word16 = 0;
  uint32_t routeId = 0;
  PATH_PointRecord position;
  uint32_t positionWord = 0;     // the position record's extra word
  uint32_t positionByte = 0xFF;  // its extra byte; 0xFF unset
  uint8_t field8[8] = {};
  uint8_t sequence = 0;

  // The position record with its two extra words.
  void SetPosition(const GUD_PositionRecord& record);
};

class GUD_GM_ReqBase;

// The request executions, one per request class.
class GUD_GM_ReqFromUiFunction {
 public:
  virtual ~GUD_GM_ReqFromUiFunction() = default;
  virtual void ExecPositionUpdate(GUD_GM_ReqBase& request) = 0;
  virtual void ExecGuideStart(GUD_GM_ReqBase& request) = 0;  // kinds 0x2 and 0x2000000
  virtual void ExecSramLoad(GUD_GM_ReqBase& request) = 0;
  virtual void ExecAbort(GUD_GM_ReqBase& request) = 0;
  virtual void ExecRequestGuide(GUD_GM_ReqBase& request) = 0;
  virtual void ExecRerouteFail(GUD_GM_ReqBase& request) = 0;
  virtual void ExecDisableAdviser(GUD_GM_ReqBase& request) = 0;
  virtual void ExecEnableAdviser(GUD_GM_ReqBase& request) = 0;
  virtual void ExecRetryTrigger(GUD_GM_ReqBase& request) = 0;
  virtual void ExecAutoRetryReroute(GUD_GM_ReqBase& request) = 0;
  virtual void ExecFinishPreguide(GUD_GM_ReqBase& request) = 0;
  virtual void ExecSampleSpeed(GUD_GM_ReqBase& request) = 0;
  virtual void ExecJamForecast(GUD_GM_ReqBase& request) = 0;
  // The two hooks the voice output manager's warm-up command runs; both do nothing.
  virtual uint32_t WarmHookA() { return 0; }
  virtual void WarmHookB() {}
};

// The executions the requests run; null (the default) gives the program's own.
void GUD_SetRequestExecutions(GUD_GM_ReqFromUiFunction* executions);
GUD_GM_ReqFromUiFunction* GUD_GetRequestExecutions();

class GUD_GM_ReqBase : public GUD_Command {
 public:
  explicit GUD_GM_ReqBase(const GUD_RequestBlock& block);
  ~GUD_GM_ReqBase() override = default;
  uint32_t Execute() override;
  virtual uint32_t DoRequest() = 0;
  virtual uint32_t PreProcess();

  // The step record stamped with the current route id and the guidance sequence and handed to the
  // search-step dispatch of the guidance task.
  static uint32_t TraceGpStep(GUD_GM_ReqBase& request, GUD_StepRecord* step);

  void SetTask(GUD_RouteTask* task) { task_ = task; }
  GUD_RouteTask* GetTask() const { return task_; }
  const GUD_RequestBody& Body() const { return body_; }
  uint32_t Word0() const { return word0_; }
  uint32_t Word1() const { return word1_; }
  // The execution's own words (the position request has one, guidance start and retry two).
  uint32_t extraWords[2] = {};

 protected:
  uint32_t TraceName();

  uint32_t word0_;
  uint32_t word1_;
  GUD_RequestBody body_;
  GUD_RouteTask* task_ = nullptr;
};

// The request object of the block's kind; null for an unknown kind or without memory.
GUD_GM_ReqBase* GUD_GM_NewRequest(const GUD_RequestBlock& block);
// The trace text of a request kind, null for the kinds without one.
const WCHAR* GUD_GM_RequestTraceText(uint32_t kind);
