/*
 * Carries one route search from the request to the result and gives the search its building
 * blocks. A runner's Init stores the collaborators and creates the engine that suits the request;
 * Run then allocates the work areas, fills the search step, lets the engine search and tears
 * everything down again. The step operations further down start one network or parcel search each,
 * passing their input through the step's planning, ends and setting parts. The members of the
 * search engine are reached through PATH_SearchEngine, which has to be installed before a search
 * step can be initialised.
 */
#include "routeplan/path_search_exec.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "platform/date_time.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_control.h"
#include "routeplan/path_intl_record.h"
#include "routeplan/path_parcel_slots.h"
#include "routeplan/path_route_builders.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_if.h"

uint16_t PATH_StartLinkConstraint = PATH_NO_START_CONSTRAINT;
PATH_IntlBeginFn PATH_IntlBegin = &PATH_IntlBeginSearch;
// Null until an engine is installed. In that state a search step fails its Init,
// PATH_CtrlSearchRunner gets no engine for the kinds it asks for here, and the step operations do
// nothing or return an error code.
PATH_SearchEngineIf* PATH_SearchEngine = nullptr;

namespace {

// Eight zero bytes stand for "no time" in the BCD times handled below, so callers test for them
// before decoding.
bool AllZero(const uint8_t* bytes, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i)
    if (bytes[i] != 0) return false;
  return true;
}

// Without a route point area the answer is 0, which reads as "position not valid" and sends both
// callers to the vehicle record instead.
uint16_t CurrentPositionFlags() {
  return PATH_CurrentRoutePointArea != nullptr ? PATH_CurrentRoutePointArea->curPos.flags : 0;
}

}  // namespace

// ---- Travel-time context ----

int PATH_TravelTimeContext::BindHeap(PATH_HeapRef* heap) {
  // The heap is left unchanged while busy; the runner's Prepare turns this 0 into
  // PATH_ERR_TRAVEL_TIME_HEAP and the search ends there.
  if (busy_) return 0;
  heap_ = heap;
  return 1;
}

void PATH_TravelTimeContext::SetSpeeds(const uint16_t speeds[6]) {
  for (int i = 0; i < 6; ++i) speeds_[i] = speeds[i];
}

void PATH_TravelTimeContext::SetDepartureTime(const uint8_t* time) {
  departure_ = (time != nullptr && !AllZero(time, 8)) ? ToSeconds(time) : 0;
}

void PATH_TravelTimeContext::BCDToFields(const uint8_t time[8], DT_Fields* fields) {
  PATH_DepartureTime_Decode(time, fields);
}

bool PATH_TravelTimeContext::FieldsToBCD(const DT_Fields& fields, uint8_t out[8]) {
  return PATH_DepartureTime_Encode(fields, out);
}

uint32_t PATH_CtrlTravelTime::AddSeconds(const uint8_t* time, uint8_t* out, uint32_t seconds) {
  if (seconds == 0xFFFFFFFFu || time == nullptr || AllZero(time, 8)) return 0;
  DT_Fields fields{};
  BCDToFields(time, &fields);
  DateTime calendar;
  uint32_t start = calendar.ToSeconds(&fields);
  if (start == DT_INVALID_SECONDS) return 0;
  // A sum past the calendar's range names no instant.
  uint64_t sum = static_cast<uint64_t>(start) + seconds;
  // The sum is formed in 64 bits because 32 bits could wrap to a plausible early time:
  // 4,000,000,000 + 400,000,000 would become 105,032,704 and pass this test.
  if (sum >= DT_INVALID_SECONDS) return 0;
  DT_Fields later{};
  calendar.FromSeconds(&later, static_cast<uint32_t>(sum));
  uint8_t bcd[8];
  // Encoding goes to a local buffer first, so out stays untouched on failure. As time has been
  // read completely by now, out may be the same buffer as time.
  if (!FieldsToBCD(later, bcd)) return 0;
  std::memcpy(out, bcd, sizeof bcd);
  return 1;
}

uint32_t PATH_CtrlTravelTime::ToSeconds(const uint8_t* time) {
  DT_Fields fields{};
  BCDToFields(time, &fields);
  return DateTime().ToSeconds(&fields);
}

uint32_t PATH_CtrlTravelTime::DepartureHour() {
  DT_Fields fields{};
  // Works from the seconds kept by SetDepartureTime; without a departure time these are 0, and the
  // hour is that of the calendar's second 0.
  DateTime().FromSeconds(&fields, DepartureSeconds());
  return fields.hour;
}

uint32_t PATH_CtrlTravelTime::LinkTimeHook(uint32_t, uint32_t, uint32_t c, uint32_t, uint32_t, uint32_t* out) {
  *out = c;
  return 0;
}

// ---- Runner ----

PATH_SearchRunner::~PATH_SearchRunner() { delete engine_; }

int32_t PATH_SearchRunner::Init(PATH_HeapRef* heap, PATH_RouteStoreArea* workEntry, PATH_SearchStep* step,
                                PATH_SearchInput* input, uint8_t* abortFlag, PATH_TravelTimeContext* time) {
  if (heap == nullptr || workEntry == nullptr || step == nullptr || input == nullptr || abortFlag == nullptr ||
      time == nullptr)
    return PATH_ERR_CONTROL;
  input_ = input;
  workEntry_ = workEntry;
  step_ = step;
  heap_ = heap;
  time_ = time;
  // Options given through SetEngineOptions before Init take precedence; the step's own are only
  // the fallback.
  if (engineOptions_ == nullptr) engineOptions_ = step->engineOptions;
  // CreateEngine reads the request through input_, so the members above must be set first.
  engine_ = CreateEngine();
  if (engine_ == nullptr) return PATH_ERR_CONTROL;
  int32_t code = engine_->Init(heap, workEntry, step, abortFlag, time);
  // An engine that failed to initialise is dropped at once, so a later Run answers
  // PATH_ERR_CONTROL instead of searching with it.
  if (code != 0) {
    delete engine_;
    engine_ = nullptr;
  }
  return code;
}

// The toll variants are route planning's own builder whichever runner asks.
PATH_RouteEngine* PATH_SearchRunner::NewMultiRoute() { return new (std::nothrow) PATH_MultiRoute; }

// The order of the tests decides when several apply: a detour request for three routes gets the
// detour engine, and a toll request for one route still gets the multi-route builder. The number
// of routes counts only when neither mask matches.
PATH_RouteEngine* PATH_SearchRunner::CreateEngine() {
  uint32_t word = input_->request.GetRequestWord();
  if (PATH_HasMask(word, PATH_REQ_DETOUR_MASK)) return NewDetour();
  if (word & PATH_REQ_TOLL_CONSIDER_MASK) return NewMultiRoute();
  if (input_->request.GetRoutesWanted() <= 1) return NewOneRoute();
  return NewSeveralRoutes();
}

// Good for one search per Init, because Finish deletes the engine and a second Run returns
// PATH_ERR_CONTROL. The result is stored before Prepare since SetUpStep writes the time-free mark
// into it.
int32_t PATH_SearchRunner::Run(PATH_SearchResult* result) {
  if (engine_ == nullptr) return PATH_ERR_CONTROL;
  result_ = result;
  int32_t code = Prepare();
  if (code == 0) code = engine_->Search(input_, result);
  if (code == 0) {
    // The count has to be taken here, while the engine still exists; Finish deletes it.
    result->SetRouteCount(engine_->RouteCount());
    PATH_ParcelSlots_ReleaseAll();
  }
  WriteBackRerouteRecord();
  Finish();
  return code;
}

void PATH_SearchRunner::WriteBackRerouteRecord() {
  if (!rerouteCounted_) return;
  // Cleared before the write, so one counted search writes its record back at most once.
  rerouteCounted_ = false;
  uint8_t record[PATH_INTL_RECORD_SIZE];
  PATH_IntlCopy(record);
  if (PDM_If* pdm = PATH_ServiceTable.get()) pdm->SetCurrentRouteRef(record, workEntry_);
}

// Runs after failed searches too, so it copes with areas that were never allocated. The step
// outlives this search, which is why its work area pointer and size are cleared along with the
// memory.
void PATH_SearchRunner::Finish() {
  PATH_FreeRoutePointArea();
  if (workArea_ != nullptr) {
    heap_->Free(workArea_);
    workArea_ = nullptr;
    step_->planning.workArea = nullptr;
    step_->planning.workAreaSize = 0;
  }
  delete engine_;
  engine_ = nullptr;
}

// A failure part way frees nothing here; Run calls Finish afterwards, and that gives back whatever
// was obtained.
int32_t PATH_SearchRunner::AllocWorkAreas() {
  int32_t code = PATH_AllocRoutePointArea(heap_);
  if (code != 0) return code;
  void* area = nullptr;
  if (heap_->AllocZeroed(&area, PATH_RUNNER_AREA_SIZE) != 1) return PATH_ERR_WORK_HEAP;
  workArea_ = area;
  step_->planning.workArea = static_cast<uint8_t*>(area);
  step_->planning.workAreaSize = PATH_RUNNER_AREA_SIZE;
  // With the flags at 0, the start mode and vehicle values come from the vehicle record unless a
  // later preparation step marks the current position valid.
  PATH_CurrentRoutePointArea->curPos.flags = 0;
  // RunNetworkSearch takes its search memory from this heap and fails without it.
  step_->planning.heap = heap_;
  return 0;
}

int32_t PATH_SearchRunner::Prepare() {
  int32_t code = AllocWorkAreas();
  if (code != 0) return code;
  if (time_->BindHeap(heap_) != 1) return PATH_ERR_TRAVEL_TIME_HEAP;
  uint16_t speeds[PATH_SPEED_COUNT];
  for (uint32_t i = 0; i < PATH_SPEED_COUNT; ++i) speeds[i] = input_->request.GetSpeed(i);
  time_->SetSpeeds(speeds);
  code = engine_->Prepare(input_);
  if (code != 0) return code;
  if (PATH_IntlBegin != nullptr) {
    code = PATH_IntlBegin(input_->request.GetRequestWord(), input_->vehicle, input_->rerouteA, input_->rerouteB);
    if (code != 0) return code;
    // Reached only after the reroute record was started successfully, so a failed start or a null
    // hook leaves nothing to write back.
    rerouteCounted_ = input_->request.Has(PATH_REROUTE_MASK);
  }
  // Comes last so that it sees the current-position flags as the engine's Prepare and the reroute
  // start have left them.
  SetUpStep();
  return 0;
}

void PATH_SearchRunner::SetUpStep() {
  const PATH_SearchRequest& request = input_->request;
  bool timeFree = !request.HasDepartureTime() || request.Has(PATH_TIME_FREE_MASK);
  if (timeFree) step_->setting.noTime = 1;
  if (result_ != nullptr) result_->SetTimeFree(timeFree ? 1 : 0);
  SetStartMode();
  SetVehicleValues();
  if (engineOptions_ != nullptr) engineOptions_->Reset();
  step_->planning.engineParameter = request.GetEngineParameter();
  step_->planning.routesWanted = static_cast<int16_t>(request.GetRoutesWanted());
  // The copy must precede the day type and the travel-time context, which both read it from the
  // step. It is made for time-free requests as well.
  std::memcpy(step_->setting.departure, request.GetDepartureTime(), sizeof step_->setting.departure);
  step_->setting.dayType = PATH_IsHoliday(step_->setting.departure);
  time_->SetDepartureTime(step_->setting.departure);
  // Query follows the Reset above, so the value reflects freshly reset options; without options it
  // is 0.
  step_->planning.secondValue = engineOptions_ != nullptr ? engineOptions_->Query(1) : 0;
  step_->setting.categoryMask = PATH_CONDITION_FLAGS;
}

void PATH_SearchRunner::SetStartMode() {
  uint16_t constraint = PATH_NO_START_CONSTRAINT;
  uint16_t f = CurrentPositionFlags();
  const PATH_PointRecord& v = input_->vehicle;
  if (f & PATH_CURPOS_VALID) {
    // Flags 0x8000 give constraint 0, 0xC000 give 1, and 0xA000 give none. A valid but free
    // position does not fall back to the vehicle record.
    if (!(f & PATH_CURPOS_FREE)) constraint = (f & PATH_CURPOS_BACKWARD) ? 1 : 0;
  } else if (!input_->request.Has(PATH_START_SPECIFY_MASK) && v.valueF != 0xFFFF && v.stateC == 1) {
    constraint = v.valueB == 0 ? 0 : 1;
  }
  PATH_StartLinkConstraint = constraint;
}

// The flag here depends on valueG, whereas SetStartMode looks at valueF and stateC. The two can
// differ: a record with valueG known and valueF 0xFFFF gives vehicleFlag 1 but no start
// constraint.
void PATH_SearchRunner::SetVehicleValues() {
  uint16_t f = CurrentPositionFlags();
  const PATH_PointRecord& v = input_->vehicle;
  PATH_StepPlanning& p = step_->planning;
  if (f & PATH_CURPOS_VALID)
    p.vehicleFlag = 1;
  else if (!input_->request.Has(PATH_START_SPECIFY_MASK))
    p.vehicleFlag = v.valueG != 0xFFFF ? 1 : 0;
  else
    p.vehicleFlag = 0;
  // The values are copied whatever vehicleFlag says, so a reader has to check the flag itself.
  p.valueA = v.valueA;
  p.valueB = static_cast<uint16_t>(v.valueB);
  p.stateC = v.stateC;
  std::memcpy(p.linkId, v.linkRefs[0].linkId, sizeof p.linkId);
  p.valueF = v.valueF;
  p.valueD = v.valueD;
}

// The runner destroys its engine with plain delete, so the installed implementation must hand out
// objects made with new.
PATH_RouteEngine* PATH_CtrlSearchRunner::NewSeveralRoutes() {
  return PATH_SearchEngine != nullptr ? PATH_SearchEngine->NewEngine(PATH_SearchEngineIf::kSeveralRoutes) : nullptr;
}

PATH_RouteEngine* PATH_CtrlSearchRunner::NewOneRoute() {
  return PATH_SearchEngine != nullptr ? PATH_SearchEngine->NewEngine(PATH_SearchEngineIf::kOneRoute) : nullptr;
}

PATH_RouteEngine* PATH_CtrlSearchRunner::NewDetour() {
  return PATH_SearchEngine != nullptr ? PATH_SearchEngine->NewEngine(PATH_SearchEngineIf::kDetour) : nullptr;
}

// ---- Search step of the route control ----

PATH_CtrlSearchStep::~PATH_CtrlSearchStep() {
  DeleteMembers();
  PATH_ParcelSlots_ReleaseAll();
}

// Members go back to the engine that made them, because their classes are not known here; only the
// options are deleted directly. PATH_SearchEngine must therefore still be installed when a step is
// destroyed. Each slot is set to null, which makes a second call harmless, as happens when the
// destructor follows a failed Init.
void PATH_CtrlSearchStep::DeleteMembers() {
  PATH_SearchEngineIf* e = PATH_SearchEngine;
  auto drop = [e](PATH_SearchEngineIf::Member m, auto*& slot) {
    if (slot != nullptr && e != nullptr) e->DeleteMember(m, slot);
    slot = nullptr;
  };
  drop(PATH_SearchEngineIf::kDriver, driver);
  drop(PATH_SearchEngineIf::kLabels, labels);
  drop(PATH_SearchEngineIf::kNetwork, network);
  drop(PATH_SearchEngineIf::kLevelProc, levelProc);
  drop(PATH_SearchEngineIf::kRegulation, regulation);
  drop(PATH_SearchEngineIf::kNetLinkCost, netLinkCost);
  delete engineOptions;
  engineOptions = nullptr;
  drop(PATH_SearchEngineIf::kParcelCtrl, parcelCtrl);
}

uint8_t PATH_CtrlSearchStep::Init() {
  PATH_SearchEngineIf* e = PATH_SearchEngine;
  if (e == nullptr) return 0;
  auto make = [e](PATH_SearchEngineIf::Member m, auto*& slot) {
    // The cast from void* adjusts nothing, so NewMember must return a pointer of exactly the type
    // the slot holds.
    slot = static_cast<std::remove_reference_t<decltype(slot)>>(e->NewMember(m));
    return slot != nullptr;
  };
  // The chain stops at the first member that cannot be made; DeleteMembers then skips the slots
  // that are still null.
  bool made = make(PATH_SearchEngineIf::kDriver, driver) && make(PATH_SearchEngineIf::kLabels, labels) &&
              make(PATH_SearchEngineIf::kNetwork, network) && make(PATH_SearchEngineIf::kLevelProc, levelProc) &&
              make(PATH_SearchEngineIf::kRegulation, regulation) &&
              make(PATH_SearchEngineIf::kNetLinkCost, netLinkCost) &&
              (engineOptions = new (std::nothrow) PATH_EngineOptions()) != nullptr &&
              make(PATH_SearchEngineIf::kParcelCtrl, parcelCtrl);
  if (!made || e->InitDriver(this) != 1 || e->InitParcelCtrl(this) != 1) {
    DeleteMembers();
    return 0;
  }
  // The binding calls report no failure, so everything that can fail is checked before them.
  e->BindMember(PATH_SearchEngineIf::kNetwork, this);
  e->BindMember(PATH_SearchEngineIf::kLabels, this);
  e->BindMember(PATH_SearchEngineIf::kRegulation, this);
  e->BindMember(PATH_SearchEngineIf::kLevelProc, this);
  engineOptions->Init(this);
  e->BindMember(PATH_SearchEngineIf::kNetLinkCost, this);
  e->GiveSearcher(this);
  return 1;
}

// ---- Step operations ----

namespace {

// One network search with the given mode word. The search memory lives for this call only, and is
// given back whatever the search answers.
int32_t RunNetworkSearch(PATH_SearchStep* step, uint16_t mode) {
  PATH_SearchEngineIf* e = PATH_SearchEngine;
  if (e == nullptr) return PATH_ERR_CONTROL;
  step->OnCostParam(step->ends.costParam);
  // The additions are combined with the caller's bits: mode 1 with both set becomes 0x2005.
  if (step->planning.repeat == 1) mode |= PATH_MODE_REPEAT;
  if (step->planning.continuation == 1) mode |= PATH_MODE_CONTINUATION;
  step->ends.mode = mode;
  // The engine takes as many routes from one search as the section end asks for: without the
  // builder's count each condition step of the alternative routes got one route and filled its
  // other slots with copies of it. A one-route search keeps the word at 0, as its searches have
  // always run (the engine takes one route for either).
  const int16_t wanted = step->planning.routesWanted;
  step->ends.routeCount = wanted > 1 ? static_cast<uint16_t>(std::min<int16_t>(wanted, PATH_MAX_ROUTES)) : 0;
  PATH_HeapRef* heap = step->planning.heap;
  void* memory = nullptr;
  if (heap == nullptr || heap->Alloc(&memory, PATH_SEARCH_MEMORY_SIZE) != 1) return PATH_ERR_NO_SEARCH_MEMORY;
  step->planning.searchMemory = memory;
  e->TakeSearchMemory(step, memory);
  if (step->ends.costParam != nullptr) {
    // The cost parameter is pointed at this step's setting before every search, as ends.costParam
    // may be a different object from one search to the next.
    step->ends.costParam->setting = &step->setting;
    step->ends.costParam->ApplyConditionWeights();
  }
  int32_t code = e->RunSearch(step, step->planning.sectionWord, &step->planning.resultPosition);
  // Cleared before the memory is freed, so the step never holds a pointer to released memory.
  step->planning.searchMemory = nullptr;
  heap->Free(memory);
  return code;
}

}  // namespace

int32_t PATH_SearchStep_Run1(PATH_SearchStep* step) {
  // Bit 0 is set for this kind of search and clear for Run2; a non-zero side adds 2 in both.
  return RunNetworkSearch(step, step->setting.side != 0 ? 3 : 1);
}

int32_t PATH_SearchStep_Run2(PATH_SearchStep* step) {
  uint16_t mode = step->setting.side != 0 ? 2 : 0;
  // The first search after the counter was 0 runs without this bit, and later ones carry it. The
  // counter goes up even when a search fails, so a retry counts as repeated.
  if (step->planning.runCounter != 0) mode |= PATH_MODE_REPEATED;
  int32_t code = RunNetworkSearch(step, mode);
  ++step->planning.runCounter;
  return code;
}

int32_t PATH_SearchStep_Finish(PATH_SearchStep* step) {
  PATH_SearchEngineIf* e = PATH_SearchEngine;
  // This code stands both when no end link is found and when no engine is installed; only a parcel
  // search replaces it.
  int32_t code = PATH_ERR_NO_END_LINK;
  if (e != nullptr && e->CollectEndLinks(step, step->setting.sectionEnd) != 0) {
    step->OnCostParam(step->ends.costParam);
    PATH_RouteHeader* end = step->planning.sectionEnd;
    if (end != nullptr) e->SetEndWord(step, end->level);
    if (step->ends.costParam != nullptr) {
      step->ends.costParam->setting = &step->setting;
      step->ends.costParam->ApplyConditionWeights();
    }
    uint32_t words[2] = {0, 0};
    code = e->RunParcelSearch(step, words);
    if (end != nullptr) {
      // The first and the third 16-bit word of the end record.
      uint8_t* bytes = reinterpret_cast<uint8_t*>(end);
      // Only the low 16 bits of each word are kept, in little-endian order: 0x00012345 is stored
      // as bytes 45 23. Bytes 2 and 3 of the record stay as they were. The words are written even
      // if the search returned an error, and are 0 unless it set them.
      PATH_PutLe16(bytes, static_cast<uint16_t>(words[0]));
      PATH_PutLe16(bytes + 4, static_cast<uint16_t>(words[1]));
    }
  }
  PATH_ParcelSlots_ReleaseAll();
  return code;
}

void PATH_SearchStep_SetInput(PATH_SearchStep* step, PATH_RouteHeader* sectionEnd) {
  // The step only borrows the record, and PATH_SearchStep_Finish writes into it, so it must stay
  // alive until then.
  step->planning.sectionEnd = sectionEnd;
  if (PATH_SearchEngine != nullptr && sectionEnd != nullptr) PATH_SearchEngine->SetEndWord(step, sectionEnd->level);
}

void PATH_SearchStep_SetSectionValue(PATH_SearchStep* step, uint32_t value) {
  step->planning.sectionValue = value;
  if (PATH_SearchEngine != nullptr) PATH_SearchEngine->SetSectionValue(step, value);
}

void PATH_SearchStep_SetCondition(PATH_SearchStep* step, uint32_t condition, uint32_t distance, uint32_t offset) {
  if (PATH_SearchEngine == nullptr) return;
  // The same condition goes to the network search and the parcel search so that both work under
  // one setting. Nothing is kept in the step, so a call without an engine has no effect later.
  PATH_SearchEngine->SetSearchLimits(step, condition, distance, offset);
  PATH_SearchEngine->SetParcelCondition(step, condition);
}

void PATH_SearchStep_ClearPointHistory(PATH_SearchStep* step) {
  if (PATH_SearchEngine != nullptr) PATH_SearchEngine->ClearPointHistory(step);
}

// ---- The route control ----

PATH_SearchStep* PATH_Ctrl::NewSearchStep() {
  PATH_CtrlSearchStep* step = new (std::nothrow) PATH_CtrlSearchStep();
  if (step == nullptr) return nullptr;
  if (step->Init() != 1) {
    // The destructor calls DeleteMembers again, which finds only null slots after a failed Init.
    delete step;
    return nullptr;
  }
  return step;
}

PATH_TravelTimeContext* PATH_Ctrl::NewTravelTime() { return new (std::nothrow) PATH_CtrlTravelTime(); }

PATH_SearchRunner* PATH_Ctrl::NewSearchRunner() { return new (std::nothrow) PATH_CtrlSearchRunner(); }
