/*
 * Turns request blocks into request objects and runs them against the route task.
 * GUD_GM_NewRequest chooses the class by the block's kind and the new object copies the block.
 * Execute then traces the request, brings the task's stored request and route id up to date, runs
 * the execution bound to the class and publishes the position status. The executions belong to one
 * shared object that can be replaced, with a default behind it. TraceGpStep is a separate way into
 * the task, completing a step record and dispatching it.
 */
#include "guidance/gud_request.h"

#include <cstring>
#include <new>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_publish.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_trace.h"
#include "guidance/gud_ui_requests.h"
#include "platform/log.h"

namespace {

const WCHAR kSource[] = u"GUD_GM_ReqBase";

// Borrowed pointer, not deleted here, so an installed object must stay alive while requests can
// run. Null selects the default executions.
GUD_GM_ReqFromUiFunction* gExecutions = nullptr;

using Execution = void (GUD_GM_ReqFromUiFunction::*)(GUD_GM_ReqBase&);

// The thirteen request classes differ only in the execution they run.
template <Execution exec>
class Request : public GUD_GM_ReqBase {
 public:
  explicit Request(const GUD_RequestBlock& block) : GUD_GM_ReqBase(block) {}
  // The execution is fixed at compile time, but the object it runs on is looked up at each call,
  // so replacing the executions also affects requests already created.
  uint32_t DoRequest() override {
    (GUD_GetRequestExecutions()->*exec)(*this);
    return 0;
  }
};

// Kinds that may bring a route id different from the task's current one without an error report.
// PreProcess stores the id for the other kinds too.
bool KeepsRouteId(uint32_t kind) {
  return kind == GUD_REQ_POSITION || kind == GUD_REQ_GUIDE_START || kind == GUD_REQ_SRAM_LOAD ||
         kind == GUD_REQ_ABORT || kind == GUD_REQ_START_REROUTE;
}

}  // namespace

// Copies field by field, so a field added to the record must be added here or assignments lose it.
// The self test also keeps memcpy from being given overlapping memory.
GUD_StepRecord& GUD_StepRecord::operator=(const GUD_StepRecord& other) {
  if (this == &other) return *this;
  word = other.word;
  stepBits = other.stepBits;
  param = other.param;
  word16 = other.word16;
  routeId = other.routeId;
  position.Assign(other.position);
  positionWord = other.positionWord;
  positionByte = other.positionByte;
  std::memcpy(field8, other.field8, sizeof field8);
  sequence = other.sequence;
  return *this;
}

// Replaces only the three position fields; step bits, route id and sequence stay as they were.
void GUD_StepRecord::SetPosition(const GUD_PositionRecord& record) {
  position.Assign(record.point);
  positionWord = record.word;
  positionByte = record.byte;
}

void GUD_PositionRecord::Assign(const GUD_PositionRecord& other) {
  if (this == &other) return;
  point.Assign(other.point);
  word = other.word;
  byte = other.byte;
}

// The request constructor copies its block through this, so a field left out here would not reach
// the execution.
void GUD_RequestBody::Assign(const GUD_RequestBody& other) {
  if (this == &other) return;
  kind = other.kind;
  position.Assign(other.position);
  speeds = other.speeds;
  paramA = other.paramA;
  paramB = other.paramB;
  word = other.word;
  adviserSwitch = other.adviserSwitch;
  sequence = other.sequence;
  trigSelector = other.trigSelector;
  routeId = other.routeId;
}

// A block whose position is not filled in carries 0xFF in this byte, and the request copies it
// unchanged.
GUD_RequestBlock::GUD_RequestBlock() { body.position.byte = 0xFF; }

void GUD_SetRequestExecutions(GUD_GM_ReqFromUiFunction* executions) { gExecutions = executions; }
GUD_GM_ReqFromUiFunction* GUD_GetRequestExecutions() {
  return gExecutions != nullptr ? gExecutions : &GUD_GM_DefaultRequestExecutions();
}

GUD_GM_ReqBase::GUD_GM_ReqBase(const GUD_RequestBlock& block) : word0_(block.word0), word1_(block.word1) {
  body_.Assign(block.body);
}

// Null means the kind has no trace text, as for position, speed sample and jam forecast requests.
// TraceName then writes nothing and still returns 0.
const WCHAR* GUD_GM_RequestTraceText(uint32_t kind) {
  switch (kind) {
    case GUD_REQ_GUIDE_START: return u"->GUIDE_START";
    case GUD_REQ_SRAM_LOAD: return u"->SRAM_LOAD";
    case GUD_REQ_ABORT: return u"->ABORT";
    case GUD_REQ_REQUEST_GUIDE: return u"->REQUEST_GUIDE";
    case GUD_REQ_REROUTE_FAIL: return u"->REROUTE_FAIL";
    case GUD_REQ_DISABLE_ADVISER: return u"->DISABLE_ADVISER";
    case GUD_REQ_ENABLE_ADVISER: return u"->ENABLE_ADVISER";
    case GUD_REQ_RETRY_TRIG: return u"->RETRY_TRIG";
    case GUD_REQ_AUTO_RETRY_REROUTE: return u"->AUTO_RETRY_REROUTE";
    case GUD_REQ_FINISH_PREGUIDE: return u"->FINISH_PREGUIDE";
    case GUD_REQ_START_REROUTE: return u"->START_REROUTE";
    default: return nullptr;
  }
}

uint32_t GUD_GM_ReqBase::TraceName() {
  GUD_TraceLogger* logger = task_ != nullptr ? task_->GetLogger() : nullptr;
  if (logger == nullptr) return GUD_ERR_NO_MEMORY;
  if (const WCHAR* text = GUD_GM_RequestTraceText(body_.kind)) logger->Write(text);
  return 0;
}

// PreProcess must run before DoRequest, because it puts the route id into the task and the trigger
// selector into the body that the execution is given. The save flag is read last, so a change made
// by the execution is published in the same call. The results of the steps are not passed on, and
// without a task the execution still runs.
uint32_t GUD_GM_ReqBase::Execute() {
  TraceName();
  PreProcess();
  DoRequest();
  GUD_GM_SetPositionStatus(GUD_State().saveRequestFlag);
  return 0;
}

uint32_t GUD_GM_ReqBase::PreProcess() {
  uint32_t result = 0;
  if (task_ == nullptr) return result;
  // The adviser data's route-advice switch follows adviserSwitch here once the route adviser exists.
  uint32_t current = 0;
  task_->GetCurrentRouteId(&current);
  // Compared before the task's id is overwritten below. With current id 5, a REQUEST_GUIDE
  // carrying 7 is reported, yet processing goes on and 7 becomes current, so the next request with
  // 7 matches.
  if (body_.routeId != current && !KeepsRouteId(body_.kind)) {
    result = GUD_ERR_ROUTE_ID;
    LOG_ReportError(kSource, __LINE__, GUD_ERR_ROUTE_ID, body_.kind);
  }
  // Called before the selector is replaced, so the task is handed the one that came with the
  // block.
  task_->SetLastRequest(word0_, word1_, body_);
  task_->SetCurrentRouteId(body_.routeId);
  // The selector of the trigger table replaces the one the controller stored, so a selector set
  // through the controller never takes effect.
  body_.trigSelector = task_->GetTriggerSelector();
  return result;
}

uint32_t GUD_GM_ReqBase::TraceGpStep(GUD_GM_ReqBase& request, GUD_StepRecord* step) {
  GUD_RouteTask* task = request.task_;
  if (task == nullptr || step == nullptr) return 0;
  if (GUD_TraceLogger* logger = task->GetLogger()) {
    // The first match wins: bits 0x11 are traced as SRAM_LOAD and 0x21 as INIT. The bits choose
    // only the text here; the step is dispatched in every case.
    if ((step->stepBits & 0x10u) != 0) {
      logger->Write(u"GM-GP_SRAM_LOAD ");
    } else if ((step->stepBits & 0x1u) != 0) {
      logger->Write(u"GM-GP_INIT ");
    } else if ((step->stepBits & 0x20u) != 0) {
      logger->Write(u"GM-GP_ABORT ");
    } else {
      logger->Write(u"GM-GP_UNDEF ");
    }
  }
  // Route id and sequence are taken from the task just before dispatch, overwriting whatever the
  // caller had put in the step.
  task->GetCurrentRouteId(&step->routeId);
  step->sequence = task->GetGuidanceSequence();
  task->DispatchSearchStep(*step);
  return 0;
}

// The caller owns the returned object. Null stands for an unknown kind and, because of nothrow,
// also for failed allocation.
GUD_GM_ReqBase* GUD_GM_NewRequest(const GUD_RequestBlock& block) {
  using F = GUD_GM_ReqFromUiFunction;
  switch (block.body.kind) {
    case GUD_REQ_POSITION: return new (std::nothrow) Request<&F::ExecPositionUpdate>(block);
    case GUD_REQ_GUIDE_START:
    // Both start kinds share one execution, which can still tell them apart by the kind in the
    // copied body.
    case GUD_REQ_START_REROUTE: return new (std::nothrow) Request<&F::ExecGuideStart>(block);
    case GUD_REQ_SRAM_LOAD: return new (std::nothrow) Request<&F::ExecSramLoad>(block);
    case GUD_REQ_ABORT: return new (std::nothrow) Request<&F::ExecAbort>(block);
    case GUD_REQ_REQUEST_GUIDE: return new (std::nothrow) Request<&F::ExecRequestGuide>(block);
    case GUD_REQ_REROUTE_FAIL: return new (std::nothrow) Request<&F::ExecRerouteFail>(block);
    case GUD_REQ_DISABLE_ADVISER: return new (std::nothrow) Request<&F::ExecDisableAdviser>(block);
    case GUD_REQ_ENABLE_ADVISER: return new (std::nothrow) Request<&F::ExecEnableAdviser>(block);
    case GUD_REQ_RETRY_TRIG: return new (std::nothrow) Request<&F::ExecRetryTrigger>(block);
    case GUD_REQ_AUTO_RETRY_REROUTE: return new (std::nothrow) Request<&F::ExecAutoRetryReroute>(block);
    case GUD_REQ_FINISH_PREGUIDE: return new (std::nothrow) Request<&F::ExecFinishPreguide>(block);
    case GUD_REQ_SAMPLE_SPEED: return new (std::nothrow) Request<&F::ExecSampleSpeed>(block);
    case GUD_REQ_JAM_FORECAST: return new (std::nothrow) Request<&F::ExecJamForecast>(block);
    default: return nullptr;
  }
}
