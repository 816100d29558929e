// Route search execution: the runner that chooses and creates the route engine for a request,
// prepares the work areas, hands the request's time and vehicle values to the search step and runs
// the engine; the search step's operations that run one network or parcel search; the search step
// of the route control, which builds the engine's members; and the travel-time context.
//
// The route search engine's members are reached through PATH_SearchEngineIf, which the engine
// installs; route planning never sees their classes.
#pragma once

#include <cstdint>

#include "routeplan/eta_calculator.h"
#include "routeplan/eta_road_network.h"
#include "routeplan/path_request.h"
#include "routeplan/path_search_records.h"

class PATH_HeapRef;
class PATH_RouteStoreArea;
class PDM_RouteReader;
struct PATH_SearchResult;

constexpr int32_t PATH_ERR_NO_SEARCH_MEMORY = 0x2025;
constexpr int32_t PATH_ERR_NO_END_LINK = 0x4000;
constexpr uint32_t PATH_SEARCH_MEMORY_SIZE = 1152332;
constexpr uint32_t PATH_RUNNER_AREA_SIZE = 6148;
constexpr uint16_t PATH_NO_START_CONSTRAINT = 0xFFFF;

// Mode word additions of a network search.
constexpr uint16_t PATH_MODE_CONTINUATION = 0x0004;
constexpr uint16_t PATH_MODE_REPEAT = 0x2000;
constexpr uint16_t PATH_CONDITION_FLAGS = 0x2000;

// Flag bits of the current-position record that decide the start mode.
constexpr uint16_t PATH_CURPOS_VALID = 0x8000;
constexpr uint16_t PATH_CURPOS_BACKWARD = 0x4000;
constexpr uint16_t PATH_CURPOS_FREE = 0x2000;

// The start-link constraint of the search that runs: 0, 1, or 0xFFFF for none.
extern uint16_t PATH_StartLinkConstraint;

// The travel-time context of one search: the departure time and the average speeds.
class PATH_TravelTimeContext {
 public:
  PATH_TravelTimeContext() = default;
  virtual ~PATH_TravelTimeContext() = default;
  virtual uint32_t AddSeconds(const uint8_t* /*time*/, uint8_t* /*out*/, uint32_t /*seconds*/) { return 0; }
  virtual uint32_t DepartureHour() { return 0; }
  virtual uint32_t ToSeconds(const uint8_t* /*time*/) { return 0; }
  // Runs the calculator over the reader's route: 0 on success. The base has no calculator: it
  // succeeds with no records, so every time stays unknown.
  virtual int32_t SectionTime(uint32_t* count, uint32_t mask, uint32_t size, uint8_t* records, PDM_RouteReader* reader,
                              const int16_t speeds[6], const ETA_PositionRef* start, const ETA_PositionRef* end,
                              const DT_Fields* date) {
    (void)mask, (void)size, (void)records, (void)reader, (void)speeds, (void)start, (void)end, (void)date;
    *count = 0;
    return 0;
  }
  virtual uint32_t LinkTimeHook(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t* out) = 0;
  // Learned and standard seconds (0xFFFFFFFF unknown) of the first result of evaluating a stored
  // record's links startLink to endLink from the BCD time: 1, or 0 when it cannot be evaluated. This
  // base has no travel-time calculator and evaluates nothing; a context that owns one answers.
  virtual int EvalRecordTimes(const uint8_t* record, const uint8_t time[8], uint16_t startLink, uint16_t endLink,
                              uint32_t* learned, uint32_t* standard);
  // The learned and standard seconds of an assembled section route (44,160 bytes) from the BCD time
  // on, with offset metres already travelled; both 0xFFFFFFFF when it cannot be evaluated.
  virtual void EvalPieceTimes(const uint8_t* piece, const uint8_t time[8], uint32_t times[2], uint32_t offset);

  // An evaluation: from the start link (with its length to the link's end, or 0xFFFFFFFF: the whole
  // of link 0, else nothing) to the end link, or with kNoEndLink to the route's end, reporting every
  // section end.
  static constexpr uint32_t kNoEndLink = 0xFFFFFFFFu;
  struct EvalRange {
    const uint8_t* time = nullptr;  // BCD, or null
    uint32_t startLink = 0;
    uint32_t endLink = kNoEndLink;
    uint32_t startLength = 0xFFFFFFFFu;
    uint32_t offset = 0;
  };
  // 1 when the calculator ran over the record (45,140 bytes) and gave records.
  int EvalRecord(const uint8_t* record, const EvalRange& desc);
  // Learned and standard seconds of the first result record; both unknown without one, both the
  // standard seconds when only the learned time is unknown.
  void FirstRecordTimes(uint32_t times[2]) const;
  // Takes the first result's times into the pair (an unknown value stays unknown); the learned
  // seconds of the result, or unknown.
  uint32_t TakeSectionTimes(uint32_t pair[2]) const;
  // Learned minutes from the vehicle's position on the route, searched from the start link, to the
  // route's end; 0xFFFFFFFF when the position is not on the route or cannot be evaluated.
  uint32_t TimeToEnd(PDM_RouteReader* reader, const uint8_t* time, const PATH_PointRecord& vehicle, uint16_t startLink);
  uint32_t ResultCount() const { return resultCount_; }
  const uint8_t* Results() const { return results_; }

  static uint32_t SecondsToMinutes(uint32_t seconds);
  static uint32_t DecodeValue(uint16_t code);
  static uint32_t SectionMask(uint32_t pointCount);
  static uint8_t SpeedClass(uint32_t kmh);
  // The request's speed order to the calculator's.
  static void CalculatorSpeeds(const uint16_t context[6], int16_t out[6]);

  // 1 when the heap was taken; 0 while the calculator is busy with another search.
  int BindHeap(PATH_HeapRef* heap);
  void SetSpeeds(const uint16_t speeds[6]);
  // Departure seconds from the BCD time, 0 without a time.
  void SetDepartureTime(const uint8_t* time);

  static void BCDToFields(const uint8_t time[8], DT_Fields* fields);
  static bool FieldsToBCD(const DT_Fields& fields, uint8_t out[8]);

  PATH_HeapRef* Heap() const { return heap_; }
  const uint16_t* Speeds() const { return speeds_; }
  uint32_t DepartureSeconds() const { return departure_; }
  void SetBusy(bool busy) { busy_ = busy; }

 private:
  PATH_HeapRef* heap_ = nullptr;
  uint16_t speeds_[6] = {80, 80, 30, 80, 80, 30};
  uint32_t departure_ = 0;
  bool busy_ = false;

 protected:
  // Set by a subclass to the calculator it owns.
  ETA_Calculator* calculator_ = nullptr;

 private:
  int Evaluate(const uint8_t* guideData, PDM_RouteReader* reader, const EvalRange& desc);

  uint32_t resultCount_ = 0;
  uint8_t results_[6 * ETA_RECORD_SIZE] = {};
};

// A search section as the search engine hands it over for its time and speed class.
struct PATH_SectionEval {
  uint32_t length = 0;  // metres
  uint16_t kind = 0;
  uint16_t flagA = 0;
  uint16_t flagB = 0;
  uint16_t counter1 = 0;
  uint16_t counter2 = 0;
  uint16_t marker = 0;
  uint32_t defaultTime = 0;  // seconds
  uint32_t word1 = 0;
  uint32_t word2 = 0;
  uint32_t time = 0;          // out, seconds
  uint8_t speedClass = 255;   // out
};
void PATH_EvalSection(PATH_TravelTimeContext* context, PATH_SectionEval* section);
// 1 when the calculator's link-time table has an entry for the range and direction; no calculator
// of this system has such a table.
int PATH_ReadRecordByRef(const ETA_Calculator* calculator, uint32_t first, uint16_t span, bool reverse);

class PATH_CtrlTravelTime : public PATH_TravelTimeContext {
 public:
  // 1 with out set; 0 for unknown seconds, no time, or a time the calendar cannot place, leaving out
  // untouched.
  uint32_t AddSeconds(const uint8_t* time, uint8_t* out, uint32_t seconds) override;
  uint32_t DepartureHour() override;
  uint32_t ToSeconds(const uint8_t* time) override;
  // The calculator places a vehicle inside a link through the map data's road network.
  PATH_CtrlTravelTime() {
    calculator_ = &calculator;
    calculator.SetRoadNetwork(&roadNetwork_);
  }
  // The context points at its own calculator: a copy would point at the original's.
  PATH_CtrlTravelTime(const PATH_CtrlTravelTime&) = delete;
  PATH_CtrlTravelTime& operator=(const PATH_CtrlTravelTime&) = delete;
  // Stores c in out: the section keeps the time it was given.
  uint32_t LinkTimeHook(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t* out) override;
  // The calculator's walk; the date fields are not passed on, so the departure does not change the
  // times of a search.
  int32_t SectionTime(uint32_t* count, uint32_t mask, uint32_t size, uint8_t* records, PDM_RouteReader* reader,
                      const int16_t speeds[6], const ETA_PositionRef* start, const ETA_PositionRef* end,
                      const DT_Fields* date) override;

  ETA_Calculator calculator;

 private:
  ETA_MapRoadNetwork roadNetwork_;
};

// A route engine: a route builder, or one of the search engine's engines derived from them.
class PATH_RouteEngine {
 public:
  virtual ~PATH_RouteEngine() = default;
  virtual int32_t Init(PATH_HeapRef* heap, PATH_RouteStoreArea* workEntry, PATH_SearchStep* step, uint8_t* abortFlag,
                       PATH_TravelTimeContext* time) = 0;
  virtual int32_t Prepare(PATH_SearchInput* input) = 0;
  virtual int32_t Search(PATH_SearchInput* input, PATH_SearchResult* result) = 0;
  virtual uint16_t RouteCount() const = 0;
};

// The reroute record's start for a search: 0 or its failure code. The reroute record's own start
// unless a test puts another in place; null starts a search with nothing to compare.
using PATH_IntlBeginFn = int32_t (*)(uint32_t requestWord, const PATH_PointRecord& vehicle, uint8_t* areaA,
                                     uint8_t* areaB);
extern PATH_IntlBeginFn PATH_IntlBegin;

class PATH_SearchRunner {
 public:
  PATH_SearchRunner() = default;
  // An engine still held (initialised but never run) goes with the runner.
  virtual ~PATH_SearchRunner();
  PATH_SearchRunner(const PATH_SearchRunner&) = delete;
  PATH_SearchRunner& operator=(const PATH_SearchRunner&) = delete;

  virtual int32_t Init(PATH_HeapRef* heap, PATH_RouteStoreArea* workEntry, PATH_SearchStep* step,
                       PATH_SearchInput* input, uint8_t* abortFlag, PATH_TravelTimeContext* time);
  virtual int32_t Run(PATH_SearchResult* result);

  void SetEngineOptions(PATH_EngineOptions* options) { engineOptions_ = options; }
  PATH_EngineOptions* GetEngineOptions() const { return engineOptions_; }
  PATH_RouteEngine* GetEngine() const { return engine_; }

  // The engine for the input's request word and routes wanted, or null.
  PATH_RouteEngine* CreateEngine();
  int32_t Prepare();
  void SetUpStep();
  void SetStartMode();
  void SetVehicleValues();

 protected:
  virtual PATH_RouteEngine* NewSeveralRoutes() { return nullptr; }
  virtual PATH_RouteEngine* NewOneRoute() { return nullptr; }
  virtual PATH_RouteEngine* NewDetour() { return nullptr; }
  // The toll-considering variants, for every runner class alike.
  virtual PATH_RouteEngine* NewMultiRoute();

 private:
  int32_t AllocWorkAreas();
  // After a re-route search, whatever its outcome: the record this search counted goes back to the
  // route it travels with.
  void WriteBackRerouteRecord();
  void Finish();

  PATH_RouteEngine* engine_ = nullptr;
  PATH_SearchStep* step_ = nullptr;
  PATH_HeapRef* heap_ = nullptr;
  PATH_TravelTimeContext* time_ = nullptr;
  PATH_SearchInput* input_ = nullptr;
  PATH_SearchResult* result_ = nullptr;
  PATH_RouteStoreArea* workEntry_ = nullptr;
  bool rerouteCounted_ = false;  // the re-route record was loaded and updated for this search
  void* workArea_ = nullptr;
  PATH_EngineOptions* engineOptions_ = nullptr;
};

// The runner of the route control: its engines are the search engine's.
class PATH_CtrlSearchRunner : public PATH_SearchRunner {
 protected:
  PATH_RouteEngine* NewSeveralRoutes() override;
  PATH_RouteEngine* NewOneRoute() override;
  PATH_RouteEngine* NewDetour() override;
};

// What route planning asks of the route search engine. The engine installs its implementation in
// PATH_SearchEngine; the members it makes are its own objects, kept in the step's typed slots.
class PATH_SearchEngineIf {
 public:
  enum Member { kDriver, kLabels, kNetwork, kLevelProc, kRegulation, kNetLinkCost, kParcelCtrl };
  enum EngineKind { kSeveralRoutes, kOneRoute, kDetour };
  virtual ~PATH_SearchEngineIf() = default;

  virtual void* NewMember(Member member) = 0;  // null without memory
  virtual void DeleteMember(Member member, void* object) = 0;
  virtual uint8_t InitDriver(PATH_SearchStep* step) = 0;      // 1 when the driver is ready
  virtual uint8_t InitParcelCtrl(PATH_SearchStep* step) = 0;  // 1; it sets the step's parcel engine
  // Binds a member (network, labels, regulation, level processor, net link cost) to the step.
  virtual void BindMember(Member member, PATH_SearchStep* step) = 0;
  // The search driver's searcher takes the parcel search control's searcher.
  virtual void GiveSearcher(PATH_SearchStep* step) = 0;
  virtual PATH_RouteEngine* NewEngine(EngineKind kind) = 0;

  // One network search: the driver, its searcher and its parameters take the memory, the travel
  // time and the heap; the driver reads the mode word from the step.
  virtual void TakeSearchMemory(PATH_SearchStep* step, void* memory) = 0;
  virtual int32_t RunSearch(PATH_SearchStep* step, uint32_t sectionWord, uint16_t* resultPosition) = 0;
  virtual void SetSearchLimits(PATH_SearchStep* step, uint32_t condition, uint32_t distance, uint32_t offset) = 0;
  virtual void SetParcelCondition(PATH_SearchStep* step, uint32_t condition) = 0;
  virtual void SetSectionValue(PATH_SearchStep* step, uint32_t value) = 0;
  virtual void SetEndWord(PATH_SearchStep* step, uint32_t word) = 0;
  virtual void ClearPointHistory(PATH_SearchStep* step) = 0;
  // The parcel-road search that joins a section's end links; its two result words go to out.
  virtual int32_t RunParcelSearch(PATH_SearchStep* step, uint32_t out[2]) = 0;
  // The end links at a coordinate (level 0) into the step's end-link table, with their record ids;
  // the number found.
  virtual uint16_t CollectEndLinks(PATH_SearchStep* step, const PATH_Coord& at) = 0;
};
extern PATH_SearchEngineIf* PATH_SearchEngine;

// The search step of the route control: it builds the engine's eight members.
class PATH_CtrlSearchStep : public PATH_SearchStep {
 public:
  PATH_CtrlSearchStep() = default;
  ~PATH_CtrlSearchStep() override;
  PATH_CtrlSearchStep(const PATH_CtrlSearchStep&) = delete;
  PATH_CtrlSearchStep& operator=(const PATH_CtrlSearchStep&) = delete;
  // 1 when every member was made and bound; 0 with none left.
  uint8_t Init() override;

 private:
  void DeleteMembers();
};

// The step operations of one section's searches.
int32_t PATH_SearchStep_Run1(PATH_SearchStep* step);
int32_t PATH_SearchStep_Run2(PATH_SearchStep* step);
// The parcel-road search that joins the end links at the section end; 0x4000 when none is there.
int32_t PATH_SearchStep_Finish(PATH_SearchStep* step);
void PATH_SearchStep_SetInput(PATH_SearchStep* step, PATH_RouteHeader* sectionEnd);
void PATH_SearchStep_SetSectionValue(PATH_SearchStep* step, uint32_t value);
void PATH_SearchStep_SetCondition(PATH_SearchStep* step, uint32_t condition, uint32_t distance, uint32_t offset);
void PATH_SearchStep_ClearPointHistory(PATH_SearchStep* step);
