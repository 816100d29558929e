// Route search execution: the engine chosen for a request, the runner's preparation and clean-up,
// the values it hands to the search step, the step's members and its network and parcel searches
// against a recording search engine, the travel-time context, and one search through the route
// control from request to result.
#include "routeplan/path_search_exec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <algorithm>

#include "mapdata/kwi_accessors.h"
#include "platform/memory_plan.h"
#include "platform/path_work_layout.h"
#include "platform/route_store_registry.h"
#include "platform/route_work_area.h"
#include "routeplan/path_control.h"
#include "routeplan/path_parcel_slots.h"
#include "routeplan/path_route_points.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/path_intl_record.h"
#include "routeplan/pdm_if.h"
#include "routeplan/pdm_route_store.h"
#include "routeplan/testsupport/route_record_builder.h"

namespace {

using Journal = std::vector<std::string>;

// A route engine that records its calls and answers as told.
class FakeEngine : public PATH_RouteEngine {
 public:
  FakeEngine(Journal* j, std::string name) : j_(j), name_(std::move(name)) {}
  ~FakeEngine() override { j_->push_back("delete " + name_); }
  int32_t Init(PATH_HeapRef*, PATH_RouteStoreArea* workEntry, PATH_SearchStep*, uint8_t*,
               PATH_TravelTimeContext*) override {
    j_->push_back("init " + name_);
    workEntry_ = workEntry;
    return initCode;
  }
  int32_t Prepare(PATH_SearchInput*) override {
    j_->push_back("prepare");
    areaDuringPrepare = PATH_CurrentRoutePointArea != nullptr;
    return prepareCode;
  }
  int32_t Search(PATH_SearchInput*, PATH_SearchResult*) override {
    j_->push_back("search");
    if (routeToWrite != nullptr) {
      PATH_WorkStore store(workEntry_);
      PDM_RouteRecord* slot = nullptr;
      if (store.GetSlot(0, &slot) == 0) std::memcpy(slot->Data(), routeToWrite->data(), routeToWrite->size());
    }
    return searchCode;
  }
  uint16_t RouteCount() const override { return routes; }

  static int32_t initCode, prepareCode, searchCode;
  static uint16_t routes;
  static bool areaDuringPrepare;
  static const std::vector<uint8_t>* routeToWrite;  // written into work store slot 0 by the search

 private:
  Journal* j_;
  std::string name_;
  PATH_RouteStoreArea* workEntry_ = nullptr;
};
int32_t FakeEngine::initCode = 0, FakeEngine::prepareCode = 0, FakeEngine::searchCode = 0;
const std::vector<uint8_t>* FakeEngine::routeToWrite = nullptr;
uint16_t FakeEngine::routes = 1;
bool FakeEngine::areaDuringPrepare = false;

const char* kMemberNames[] = {"driver", "labels", "network", "level", "regulation", "netcost", "parcelctrl"};

// The recording search engine.
class RecordingEngine : public PATH_SearchEngineIf {
 public:
  void* NewMember(Member m) override {
    if (failAt == static_cast<int>(made.size())) return nullptr;
    made.push_back(kMemberNames[m]);
    log.push_back(std::string("new ") + kMemberNames[m]);
    return &tokens[m];
  }
  void DeleteMember(Member m, void* object) override {
    EXPECT_EQ(object, &tokens[m]);
    log.push_back(std::string("delete ") + kMemberNames[m]);
  }
  uint8_t InitDriver(PATH_SearchStep*) override { return driverInit; }
  uint8_t InitParcelCtrl(PATH_SearchStep*) override { return ctrlInit; }
  void BindMember(Member m, PATH_SearchStep*) override { log.push_back(std::string("bind ") + kMemberNames[m]); }
  void GiveSearcher(PATH_SearchStep*) override { log.push_back("searcher"); }
  PATH_RouteEngine* NewEngine(EngineKind kind) override {
    static const char* names[] = {"several", "one", "detour"};
    return new FakeEngine(&log, names[kind]);
  }
  void TakeSearchMemory(PATH_SearchStep*, void* memory) override { memoryGiven = memory; }
  int32_t RunSearch(PATH_SearchStep* step, uint32_t, uint16_t*) override {
    modes.push_back(step->ends.mode);
    routeCounts.push_back(step->ends.routeCount);
    memoryDuringSearch = step->planning.searchMemory;
    return searchCode;
  }
  void SetSearchLimits(PATH_SearchStep*, uint32_t c, uint32_t d, uint32_t o) override {
    log.push_back("limits " + std::to_string(c) + " " + std::to_string(d) + " " + std::to_string(o));
  }
  void SetParcelCondition(PATH_SearchStep*, uint32_t c) override { log.push_back("condition " + std::to_string(c)); }
  void SetSectionValue(PATH_SearchStep*, uint32_t) override {}
  void SetEndWord(PATH_SearchStep*, uint32_t word) override { endWord = word; }
  void ClearPointHistory(PATH_SearchStep*) override { log.push_back("history"); }
  int32_t RunParcelSearch(PATH_SearchStep*, uint32_t out[2]) override {
    log.push_back("parcel search");
    out[0] = 0x1111;
    out[1] = 0x2222;
    return parcelCode;
  }
  uint16_t CollectEndLinks(PATH_SearchStep*, const PATH_Coord&) override {
    PATH_ParcelSlots[0] = new KWI_ParcelAccessor();  // the loaders park what they read
    return endLinks;
  }

  int failAt = -1;
  uint8_t driverInit = 1, ctrlInit = 1;
  int32_t searchCode = 0, parcelCode = 0;
  uint16_t endLinks = 1;
  uint32_t endWord = 0;
  void* memoryGiven = nullptr;
  void* memoryDuringSearch = nullptr;
  std::vector<uint16_t> modes;
  std::vector<uint16_t> routeCounts;  // the section end's route count of each network search
  std::vector<std::string> made, log;
  int tokens[7] = {};
};

class SearchExec : public ::testing::Test {
 protected:
  void SetUp() override {
    PATH_SearchEngine = &engine_;
    ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    input_.request.Clear();
    input_.request.SetRequestWord(1);
    input_.request.SetRoutesWanted(1);
    for (uint32_t i = 0; i < PATH_SPEED_COUNT; ++i) input_.request.SetSpeed(i, static_cast<uint16_t>(40 + i));
    std::memset(&result_, 0, sizeof result_);
    FakeEngine::initCode = FakeEngine::prepareCode = FakeEngine::searchCode = 0;
    FakeEngine::routes = 1;
  }
  void TearDown() override {
    PATH_FreeRoutePointArea();
    PATH_ParcelSlots_ReleaseAll();
    heap_.Close();
    PATH_SearchEngine = nullptr;
    PATH_StartLinkConstraint = PATH_NO_START_CONSTRAINT;
  }
  int32_t InitRunner(PATH_SearchRunner* runner) {
    step_.engineOptions = &options_;
    return runner->Init(&heap_, workEntry(), &step_, &input_, &abort_, &time_);
  }
  static PATH_RouteStoreArea* workEntry() { return reinterpret_cast<PATH_RouteStoreArea*>(&token_); }

  RecordingEngine engine_;
  PATH_HeapRef heap_;
  PATH_SearchStep step_;
  PATH_EngineOptions options_;
  PATH_CtrlTravelTime time_;
  PATH_SearchInput input_;
  PATH_SearchResult result_;
  uint8_t abort_ = 0;
  static int token_;
};
int SearchExec::token_ = 0;

// A runner of the route control whose toll variants are recorded.
class TollRecordingRunner : public PATH_CtrlSearchRunner {
 public:
  explicit TollRecordingRunner(Journal* j) : j_(j) {}

 protected:
  PATH_RouteEngine* NewMultiRoute() override { return new FakeEngine(j_, "multi"); }

 private:
  Journal* j_;
};

// The base runner with every factory recorded.
class RecordingRunner : public PATH_SearchRunner {
 public:
  explicit RecordingRunner(Journal* j) : j_(j) {}

 protected:
  PATH_RouteEngine* NewSeveralRoutes() override { return new FakeEngine(j_, "build several"); }
  PATH_RouteEngine* NewOneRoute() override { return new FakeEngine(j_, "build one"); }
  PATH_RouteEngine* NewDetour() override { return new FakeEngine(j_, "build detour"); }
  PATH_RouteEngine* NewMultiRoute() override { return new FakeEngine(j_, "multi"); }

 private:
  Journal* j_;
};

TEST_F(SearchExec, TheEngineForARequest) {
  struct {
    const char* what;
    uint32_t word;
    uint16_t routes;
    const char* ctrl;  // made by the route control's runner
    const char* base;  // made by the base runner
  } cases[] = {
      {"detour and start specify", PATH_REQ_DETOUR_MASK | PATH_START_SPECIFY_MASK, 1, "detour", "build detour"},
      {"detour before toll", PATH_REQ_DETOUR_MASK | PATH_REQ_TOLL_CONSIDER_MASK, 3, "detour", "build detour"},
      {"detour missing one bit is none", 0x80010000u, 1, "one", "build one"},
      {"toll considered", PATH_REQ_TOLL_CONSIDER_MASK | 1, 1, "multi", "multi"},
      {"toll with several routes", PATH_REQ_TOLL_CONSIDER_MASK, 4, "multi", "multi"},
      {"no route wanted: one", 1, 0, "one", "build one"},
      {"one route", 1, 1, "one", "build one"},
      {"two routes: several", 1, 2, "several", "build several"},
      {"six routes", 1, 6, "several", "build several"},
  };
  for (auto c : cases) {
    input_.request.SetRequestWord(c.word);
    input_.request.SetRoutesWanted(c.routes);
    engine_.log.clear();
    {
      TollRecordingRunner runner(&engine_.log);
      ASSERT_EQ(InitRunner(&runner), 0) << c.what;
    }
    EXPECT_EQ(engine_.log, (Journal{std::string("init ") + c.ctrl, std::string("delete ") + c.ctrl})) << c.what;
    Journal j;
    {
      RecordingRunner runner(&j);
      ASSERT_EQ(InitRunner(&runner), 0) << c.what;
    }
    EXPECT_EQ(j.front(), std::string("init ") + c.base) << c.what;
  }
}

TEST_F(SearchExec, InitRefusesNullsAndDropsAnEngineThatFails) {
  PATH_CtrlSearchRunner runner;
  EXPECT_EQ(runner.Init(nullptr, workEntry(), &step_, &input_, &abort_, &time_), PATH_ERR_CONTROL);
  EXPECT_EQ(runner.Init(&heap_, nullptr, &step_, &input_, &abort_, &time_), PATH_ERR_CONTROL);
  EXPECT_EQ(runner.Init(&heap_, workEntry(), nullptr, &input_, &abort_, &time_), PATH_ERR_CONTROL);
  EXPECT_EQ(runner.Init(&heap_, workEntry(), &step_, nullptr, &abort_, &time_), PATH_ERR_CONTROL);
  EXPECT_EQ(runner.Init(&heap_, workEntry(), &step_, &input_, nullptr, &time_), PATH_ERR_CONTROL);
  EXPECT_EQ(runner.Init(&heap_, workEntry(), &step_, &input_, &abort_, nullptr), PATH_ERR_CONTROL);
  FakeEngine::initCode = 0x1234;
  EXPECT_EQ(InitRunner(&runner), 0x1234);
  EXPECT_EQ(runner.GetEngine(), nullptr);
  EXPECT_EQ(engine_.log, (Journal{"init one", "delete one"}));
  EXPECT_EQ(runner.Run(&result_), PATH_ERR_CONTROL);
  // Without the search engine there is no engine to make.
  PATH_SearchEngine = nullptr;
  FakeEngine::initCode = 0;
  EXPECT_EQ(InitRunner(&runner), PATH_ERR_CONTROL);
}

TEST_F(SearchExec, RunPreparesSearchesAndCleansUpOnEveryPath) {
  struct {
    const char* what;
    bool closedHeap, busyTime;
    int32_t prepareCode, searchCode;
    int32_t expect;
    bool searched;
  } cases[] = {
      {"success", false, false, 0, 0, 0, true},
      {"no work heap", true, false, 0, 0, PATH_ERR_WORK_HEAP, false},
      {"travel time busy", false, true, 0, 0, PATH_ERR_TRAVEL_TIME_HEAP, false},
      {"engine preparation fails", false, false, 0x1101, 0, 0x1101, false},
      {"search fails", false, false, 0, 0x200B, 0x200B, true},
  };
  for (auto c : cases) {
    engine_.log.clear();
    FakeEngine::prepareCode = c.prepareCode;
    FakeEngine::searchCode = c.searchCode;
    FakeEngine::routes = 3;
    time_.SetBusy(c.busyTime);
    std::memset(&result_, 0, sizeof result_);
    PATH_CtrlSearchRunner runner;
    ASSERT_EQ(InitRunner(&runner), 0) << c.what;
    if (c.closedHeap) {
      heap_.Close();
    }
    EXPECT_EQ(runner.Run(&result_), c.expect) << c.what;
    EXPECT_EQ(std::find(engine_.log.begin(), engine_.log.end(), "search") != engine_.log.end(), c.searched)
        << c.what;
    EXPECT_EQ(result_.GetRouteCount(), c.expect == 0 ? 3 : 0) << c.what;
    EXPECT_EQ(engine_.log.back(), "delete one") << c.what;
    EXPECT_EQ(runner.GetEngine(), nullptr) << c.what;
    EXPECT_EQ(PATH_CurrentRoutePointArea, nullptr) << c.what;
    EXPECT_EQ(step_.planning.workArea, nullptr) << c.what;
    if (c.closedHeap) {
      ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
    }
    // Everything the run took is back: the whole heap can be had again in one block.
    void* all = nullptr;
    ASSERT_EQ(heap_.Alloc(&all, PATH_WORK_HEAP_SIZE - 4096), 1) << c.what;
    heap_.Free(all);
  }
  time_.SetBusy(false);
  EXPECT_EQ(time_.Speeds()[5], 45);
  EXPECT_EQ(time_.Heap(), &heap_);
}

TEST_F(SearchExec, TheStepTakesTheRequestsTimeAndConditions) {
  struct {
    const char* what;
    uint32_t word;
    bool withTime;
    uint8_t stepFree, resultFree;
  } cases[] = {
      {"no departure time", 1, false, 1, 1},
      {"time free by the request word", 1 | PATH_TIME_FREE_MASK, true, 1, 1},
      {"a time given", 1, true, 0, 0},
  };
  const uint8_t time[8] = {0x20, 0x26, 0x05, 0x04, 0x01, 0x08, 0x30, 0x00};
  PATH_SetHolidayCalendar([](const uint8_t d[8]) -> uint16_t { return d[2] == 0x05 ? 1 : 0; });
  for (auto c : cases) {
    step_ = PATH_SearchStep();
    input_.request.SetRequestWord(c.word);
    uint8_t none[8] = {};
    input_.request.SetDepartureTime(c.withTime ? time : none);
    input_.request.SetEngineParameter(77);
    input_.request.SetRoutesWanted(1);
    result_.SetTimeFree(0xAA);
    PATH_CtrlSearchRunner runner;
    ASSERT_EQ(InitRunner(&runner), 0);
    ASSERT_EQ(runner.Run(&result_), 0);
    EXPECT_EQ(step_.setting.noTime, c.stepFree) << c.what;
    EXPECT_EQ(result_.GetTimeFree(), c.resultFree) << c.what;
    EXPECT_EQ(step_.setting.categoryMask, PATH_CONDITION_FLAGS);
    EXPECT_EQ(step_.planning.engineParameter, 77u);
    EXPECT_EQ(step_.planning.routesWanted, 1);
    EXPECT_EQ(step_.planning.secondValue, 0);
    EXPECT_EQ(std::memcmp(step_.setting.departure, c.withTime ? time : none, 8), 0) << c.what;
    EXPECT_EQ(step_.setting.dayType, c.withTime ? 1 : 0) << c.what;
    EXPECT_EQ(time_.DepartureSeconds() != 0, c.withTime) << c.what;
  }
  PATH_SetHolidayCalendar(nullptr);
}

TEST_F(SearchExec, StartModeAndVehicleValues) {
  struct {
    const char* what;
    uint16_t curPos;  // flags of the current-position record
    bool startSpecify;
    uint16_t valueF, valueG;
    uint8_t stateC;
    uint32_t valueB;
    uint16_t constraint;
    uint8_t vehicleFlag;
  } cases[] = {
      {"valid, free", 0xA000, false, 1, 1, 1, 0, 0xFFFF, 1},
      {"valid, backward", 0xC000, false, 1, 1, 1, 0, 1, 1},
      {"valid, forward", 0x8000, true, 0xFFFF, 0xFFFF, 0, 5, 0, 1},
      {"start given", 0, true, 1, 1, 1, 0, 0xFFFF, 0},
      {"no road class", 0, false, 0xFFFF, 1, 1, 0, 0xFFFF, 1},
      {"not matched", 0, false, 1, 0xFFFF, 2, 0, 0xFFFF, 0},
      {"matched, forward", 0, false, 3, 7, 1, 0, 0, 1},
      {"matched, backward", 0, false, 3, 7, 1, 0x10002, 1, 1},
  };
  for (auto c : cases) {
    ASSERT_EQ(PATH_AllocRoutePointArea(&heap_), 0);
    PATH_RoutePoint_GetCurPosRecord()->flags = c.curPos;
    input_.request.SetRequestWord(c.startSpecify ? PATH_START_SPECIFY_MASK : 0);
    PATH_PointRecord& v = input_.vehicle;
    v.valueF = c.valueF;
    v.valueG = c.valueG;
    v.stateC = c.stateC;
    v.valueB = c.valueB;
    v.valueA = 11;
    v.valueD = 222;
    v.linkRefs[0].linkId[3] = 0x42;
    PATH_CtrlSearchRunner runner;
    ASSERT_EQ(InitRunner(&runner), 0);
    runner.SetStartMode();
    runner.SetVehicleValues();
    EXPECT_EQ(PATH_StartLinkConstraint, c.constraint) << c.what;
    EXPECT_EQ(step_.planning.vehicleFlag, c.vehicleFlag) << c.what;
    EXPECT_EQ(step_.planning.valueB, static_cast<uint16_t>(c.valueB));
    EXPECT_EQ(step_.planning.valueA, 11);
    EXPECT_EQ(step_.planning.valueD, 222);
    EXPECT_EQ(step_.planning.valueF, c.valueF);
    EXPECT_EQ(step_.planning.stateC, c.stateC);
    EXPECT_EQ(step_.planning.linkId[3], 0x42);
    PATH_FreeRoutePointArea();
  }
}

TEST_F(SearchExec, StepMembersInOrderAndNoneLeftWhenOneFails) {
  const Journal order = {"driver", "labels", "network", "level", "regulation", "netcost", "parcelctrl"};
  {
    PATH_CtrlSearchStep step;
    ASSERT_EQ(step.Init(), 1);
    EXPECT_EQ(engine_.made, order);
    EXPECT_NE(step.engineOptions, nullptr);
    EXPECT_EQ(Journal(engine_.log.begin() + 7, engine_.log.end()),
              (Journal{"bind network", "bind labels", "bind regulation", "bind level", "bind netcost", "searcher"}));
    engine_.log.clear();
  }
  EXPECT_EQ(engine_.log, (Journal{"delete driver", "delete labels", "delete network", "delete level",
                                  "delete regulation", "delete netcost", "delete parcelctrl"}));
  // A member that cannot be made: every one made before it goes, nothing is bound.
  for (int failAt = 0; failAt < 7; ++failAt) {
    engine_.made.clear();
    engine_.log.clear();
    engine_.failAt = failAt;
    PATH_CtrlSearchStep step;
    EXPECT_EQ(step.Init(), 0) << failAt;
    EXPECT_EQ(static_cast<int>(engine_.made.size()), failAt);
    Journal deleted;
    for (const std::string& e : engine_.log)
      if (e.rfind("delete ", 0) == 0) deleted.push_back(e.substr(7));
    EXPECT_EQ(deleted, engine_.made) << failAt;
    EXPECT_EQ(step.driver, nullptr);
    EXPECT_EQ(step.engineOptions, nullptr);
    EXPECT_EQ(step.parcelCtrl, nullptr);
  }
  engine_.failAt = -1;
  // A driver or parcel control that does not get ready: all eight go.
  for (int which = 0; which < 2; ++which) {
    engine_.log.clear();
    engine_.driverInit = which == 0 ? 0 : 1;
    engine_.ctrlInit = which == 1 ? 0 : 1;
    PATH_CtrlSearchStep step;
    EXPECT_EQ(step.Init(), 0);
    EXPECT_EQ(std::count_if(engine_.log.begin(), engine_.log.end(),
                            [](const std::string& e) { return e.rfind("delete ", 0) == 0; }),
              7);
    EXPECT_EQ(step.engineOptions, nullptr);
  }
  engine_.driverInit = engine_.ctrlInit = 1;
  // The route control gives no step that is not ready.
  PATH_Ctrl control;
  engine_.made.clear();
  engine_.failAt = 3;
  EXPECT_EQ(control.NewSearchStep(), nullptr);
  engine_.failAt = -1;
  PATH_SearchStep* step = control.NewSearchStep();
  ASSERT_NE(step, nullptr);
  delete step;
  PATH_SearchEngine = nullptr;
  EXPECT_EQ(control.NewSearchStep(), nullptr);
}

TEST_F(SearchExec, NetworkSearchModeWordsAndTheirMemory) {
  step_.planning.heap = &heap_;
  PATH_CostParam cost;
  step_.ends.costParam = &cost;
  struct {
    const char* what;
    bool two;
    uint32_t side;
    uint8_t repeat, continuation;
    uint16_t mode;
  } cases[] = {
      {"one-sided, start side", false, 0, 0, 0, 1},
      {"one-sided, goal side", false, 1, 0, 0, 3},
      {"one-sided, repeat and continuation", false, 0, 1, 1, 1 | 0x2000 | 4},
      {"two-sided, start side", true, 0, 0, 0, 0},
      {"two-sided, goal side", true, 1, 0, 0, 2},
      {"two-sided, repeat and continuation", true, 1, 1, 1, 2 | 0x2000 | 4},
  };
  for (auto c : cases) {
    step_.setting.side = c.side;
    step_.planning.repeat = c.repeat;
    step_.planning.continuation = c.continuation;
    step_.planning.runCounter = 0;
    engine_.modes.clear();
    // The search fails every time: its memory must come back all the same, or the third would not fit.
    engine_.searchCode = 0x200C;
    for (int run = 0; run < 3; ++run) {
      ASSERT_EQ(c.two ? PATH_SearchStep_Run2(&step_) : PATH_SearchStep_Run1(&step_), 0x200C) << c.what;
      EXPECT_NE(engine_.memoryDuringSearch, nullptr);
      EXPECT_EQ(engine_.memoryGiven, engine_.memoryDuringSearch);
      EXPECT_EQ(step_.planning.searchMemory, nullptr);
    }
    EXPECT_EQ(engine_.modes.front(), c.mode) << c.what;
    // A second two-sided run is a repeated one.
    EXPECT_EQ(engine_.modes[1], c.two ? (c.mode | PATH_MODE_REPEATED) : c.mode) << c.what;
    EXPECT_EQ(step_.planning.runCounter, c.two ? 3u : 0u);
  }
  EXPECT_EQ(cost.setting, &step_.setting);
  // No heap, or no room: no search.
  void* hog = nullptr;
  ASSERT_EQ(heap_.Alloc(&hog, PATH_WORK_HEAP_SIZE - PATH_SEARCH_MEMORY_SIZE), 1);
  engine_.modes.clear();
  EXPECT_EQ(PATH_SearchStep_Run1(&step_), PATH_ERR_NO_SEARCH_MEMORY);
  heap_.Free(hog);
  step_.planning.heap = nullptr;
  EXPECT_EQ(PATH_SearchStep_Run2(&step_), PATH_ERR_NO_SEARCH_MEMORY);
  EXPECT_TRUE(engine_.modes.empty());
}

// The section end asks the engine for the routes the builder wants of this search: each condition
// step of the alternative routes its own count (at most the six the output holds), a one-route
// search the 0 it has always run with.
TEST_F(SearchExec, TheSectionEndAsksForTheRoutesTheStepWants) {
  step_.planning.heap = &heap_;
  PATH_CostParam cost;
  step_.ends.costParam = &cost;
  engine_.searchCode = 0x200C;
  const struct {
    int16_t wanted;
    uint16_t asked;
  } cases[] = {{2, 2}, {1, 0}, {2, 2}, {9, 6}, {0, 0}};
  for (const auto& c : cases) {
    step_.planning.routesWanted = c.wanted;
    engine_.routeCounts.clear();
    ASSERT_EQ(PATH_SearchStep_Run2(&step_), 0x200C);
    ASSERT_EQ(PATH_SearchStep_Run1(&step_), 0x200C);
    EXPECT_EQ(engine_.routeCounts, (std::vector<uint16_t>{c.asked, c.asked})) << "routes wanted " << c.wanted;
  }
}

TEST_F(SearchExec, ParcelSearchOfTheSectionEnd) {
  PATH_RouteHeader end{};
  end.level = 9;
  end.cost = 0xAAAABBBBu;
  PATH_SearchStep_SetInput(&step_, &end);
  EXPECT_EQ(engine_.endWord, 9u);
  engine_.endWord = 0;
  // No end link there: 0x4000, no search, and the slots are empty afterwards.
  engine_.endLinks = 0;
  EXPECT_EQ(PATH_SearchStep_Finish(&step_), PATH_ERR_NO_END_LINK);
  EXPECT_EQ(PATH_ParcelSlots[0], nullptr);
  EXPECT_TRUE(engine_.log.empty());
  EXPECT_EQ(end.blockNo, 0);
  engine_.endLinks = 2;
  engine_.parcelCode = 0xF01A;
  EXPECT_EQ(PATH_SearchStep_Finish(&step_), 0xF01A);
  EXPECT_EQ(engine_.log, (Journal{"parcel search"}));
  EXPECT_EQ(engine_.endWord, 9u);
  EXPECT_EQ(end.blockNo, 0x1111);
  EXPECT_EQ(end.cost, 0xAAAA2222u);
  EXPECT_EQ(PATH_ParcelSlots[0], nullptr);
  engine_.log.clear();
  PATH_SearchStep_SetCondition(&step_, 3, 5000, 7);
  PATH_SearchStep_ClearPointHistory(&step_);
  EXPECT_EQ(engine_.log, (Journal{"limits 3 5000 7", "condition 3", "history"}));
}

TEST(CtrlTravelTime, AddsSecondsToABcdTime) {
  PATH_CtrlTravelTime t;
  const uint8_t time[8] = {0x20, 0x26, 0x12, 0x31, 0x04, 0x23, 0x59, 0x30};
  uint8_t out[8];
  std::memset(out, 0x77, sizeof out);
  EXPECT_EQ(t.AddSeconds(time, out, 0xFFFFFFFFu), 0u);
  for (uint8_t b : out) EXPECT_EQ(b, 0x77);
  const uint8_t none[8] = {};
  EXPECT_EQ(t.AddSeconds(none, out, 10), 0u);
  const uint8_t badMonth[8] = {0x20, 0x26, 0x13, 0x01, 0x00, 0x00, 0x00, 0x00};
  EXPECT_EQ(t.AddSeconds(badMonth, out, 10), 0u);
  for (uint8_t b : out) EXPECT_EQ(b, 0x77);
  ASSERT_EQ(t.AddSeconds(time, out, 45), 1u);
  const uint8_t expect[8] = {0x20, 0x27, 0x01, 0x01, 0x05, 0x00, 0x00, 0x15};  // a Friday
  EXPECT_EQ(std::memcmp(out, expect, 8), 0);
  t.SetDepartureTime(time);
  EXPECT_EQ(t.DepartureHour(), 23u);
  EXPECT_EQ(t.DepartureSeconds(), t.ToSeconds(time));
  t.SetDepartureTime(none);
  EXPECT_EQ(t.DepartureSeconds(), 0u);
  uint32_t kept = 0;
  EXPECT_EQ(t.LinkTimeHook(1, 2, 345, 4, 5, &kept), 0u);
  EXPECT_EQ(kept, 345u);
}

// One search through the route control, from the request to the result, over the recording engine.
TEST_F(SearchExec, OneSearchThroughTheRouteControl) {
  heap_.Close();  // the control opens the heap itself
  AL_MemorySystem_Start();
  PATH_RouteStoreArea* area = PATH_RouteStoreRegistry::GetInstance()->Create();
  ASSERT_NE(area, nullptr);
  PATH_Ctrl control;
  control.SetRouteWorkEntry(area);
  control.SetAbortFlag(&abort_);
  PATH_SearchRequest request;
  request.Clear();
  request.SetRequestWord(1);
  request.SetRoutesWanted(1);
  request.SetPointCount(2);
  FakeEngine::routes = 1;
  EXPECT_EQ(control.Execute(&request, 0, &result_), 0);
  EXPECT_EQ(result_.GetRouteCount(), 1);
  EXPECT_EQ(result_.GetTimeFree(), 1);
  EXPECT_EQ(engine_.log.back(), "delete parcelctrl");
  EXPECT_NE(std::find(engine_.log.begin(), engine_.log.end(), "search"), engine_.log.end());
  EXPECT_EQ(PATH_CurrentRoutePointArea, nullptr);
  // Without the search engine the control has no step to search with.
  PATH_SearchEngine = nullptr;
  EXPECT_EQ(control.Execute(&request, 0, &result_), PATH_ERR_CONTROL);
  PATH_RouteStoreRegistry::ReleaseInstance();
  AL_MemorySystem_Stop();
  ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
}

// The re-route record goes back to the route after every re-route search: committed with the new
// route, so the next re-route counts on from it; kept with the route being guided when the search
// fails; and a plain search starts the history again. Over the real route store.
TEST_F(SearchExec, TheRerouteRecordTravelsWithTheCurrentRoute) {
  heap_.Close();
  AL_MemorySystem_Start();
  PDM_If* pdm = PATH_Service::Get();
  ASSERT_NE(pdm, nullptr);
  ASSERT_EQ(pdm->Init(), 0);
  PATH_RouteStoreArea* area = pdm->PrepareWorkArea();
  ASSERT_NE(area, nullptr);
  RRB_Link link;
  link.first = 100;
  const std::vector<uint8_t> route = RouteRecordBuilder().Parcel(1, 1).Links(3, link).Build();
  ASSERT_EQ(route.size(), PDM_ROUTE_RECORD_SIZE);
  uint8_t* slot = nullptr;
  ASSERT_EQ(pdm->GetRouteSlot(0, &slot), 0);
  std::memcpy(slot, route.data(), route.size());
  ASSERT_EQ(pdm->SR_SaveTempRoute(0), 0);
  FakeEngine::routeToWrite = &route;

  PATH_Ctrl control;
  control.SetRouteWorkEntry(area);
  control.SetAbortFlag(&abort_);
  PATH_SearchRequest request;
  request.Clear();
  request.SetRoutesWanted(1);
  request.SetPointCount(2);
  auto search = [&](uint32_t word, int32_t engineCode) {
    request.SetRequestWord(word);
    FakeEngine::searchCode = engineCode;
    int32_t code = control.Execute(&request, 0, &result_);
    if (code == 0) {
      EXPECT_EQ(control.CommitRoute(0), 0);
      EXPECT_EQ(pdm->SR_SaveTempRoute(0), 0);
    }
    uint8_t ref[8];
    pdm->GetCurrentRouteRef(ref);
    return std::vector<uint8_t>(ref, ref + 8);
  };
  // Nothing fills the re-route areas here and the control has no position store: the vehicle is on
  // link 0, off the road (state C not 1) with key 0xFFFF, a plain re-route each time. Bytes: class,
  // count, class-3 count, class-4 count, same-key count, class-3 mark, key (u16).
  const uint32_t reroute = 1 | PATH_REROUTE_MASK;
  EXPECT_EQ(search(reroute, 0), (std::vector<uint8_t>{0, 1, 0, 0, 1, 0, 0xFF, 0xFF}));
  EXPECT_EQ(search(reroute, 0), (std::vector<uint8_t>{0, 2, 0, 0, 2, 0, 0xFF, 0xFF}));
  // Off the road the count stops at 2; the same-key count goes on. A re-route that finds nothing
  // leaves the old route guided, with this re-route counted.
  EXPECT_EQ(search(reroute, 0x4000), (std::vector<uint8_t>{0, 2, 0, 0, 3, 0, 0xFF, 0xFF}));
  EXPECT_EQ(search(reroute, 0), (std::vector<uint8_t>{0, 2, 0, 0, 4, 0, 0xFF, 0xFF}));
  // A plain search resets it.
  EXPECT_EQ(search(1, 0), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 255, 0}));

  FakeEngine::routeToWrite = nullptr;
  PATH_Service::Destroy();
  PATH_RouteStoreRegistry::ReleaseInstance();
  AL_MemorySystem_Stop();
  ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
}

// The re-route areas the caller hands the control reach the re-route record: it counts a re-route
// only from a link of the current route, and starts its history again after 3,000 m driven with a
// guide point known. Over the real route store and control, as above.
TEST_F(SearchExec, TheControlHandsItsRerouteAreasToTheRerouteRecord) {
  heap_.Close();
  AL_MemorySystem_Start();
  PDM_If* pdm = PATH_Service::Get();
  ASSERT_NE(pdm, nullptr);
  ASSERT_EQ(pdm->Init(), 0);
  PATH_RouteStoreArea* area = pdm->PrepareWorkArea();
  ASSERT_NE(area, nullptr);
  RRB_Link link;
  link.first = 100;
  const std::vector<uint8_t> route = RouteRecordBuilder().Parcel(1, 1).Links(3, link).Build();
  uint8_t* slot = nullptr;
  ASSERT_EQ(pdm->GetRouteSlot(0, &slot), 0);
  std::memcpy(slot, route.data(), route.size());
  ASSERT_EQ(pdm->SR_SaveTempRoute(0), 0);
  FakeEngine::routeToWrite = &route;

  PATH_Ctrl control;
  control.SetRouteWorkEntry(area);
  control.SetAbortFlag(&abort_);
  PATH_SearchRequest request;
  request.Clear();
  request.SetRoutesWanted(1);
  request.SetPointCount(2);
  request.SetRequestWord(1 | PATH_REROUTE_MASK);
  struct Case {
    const char* what;
    uint16_t linkIndex;  // area A, bytes 2-3
    uint32_t driven;     // area A, bytes 18-21
    uint16_t guide;      // area B, bytes 0-1: the count n
    uint8_t count;       // the record's re-route count afterwards
  };
  const Case cases[] = {
      {"no place on the route: not counted", 0xFFFF, 0, 0xFFFF, 0},
      {"a link index past the route's three links: not counted", 3, 0, 0xFFFF, 0},
      {"on its last link: counted", 2, 100, 1, 1},
      {"again, 2,999 m on: counted on", 1, 2999, 1, 2},
      {"3,000 m on with a guide point known: the history starts again", 1, 3000, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint8_t a[PATH_REROUTE_AREA_A] = {};
    uint8_t b[PATH_REROUTE_AREA_B] = {};
    PATH_PutLe16(a + 2, c.linkIndex);
    PATH_PutLe32(a + 18, c.driven);
    PATH_PutLe16(b, c.guide);
    PATH_PutLe16(b + 2, 0xFFFF);  // far from it: no heading agreement
    control.SetRerouteAreas(a, b);
    ASSERT_EQ(control.Execute(&request, 0, &result_), 0);
    ASSERT_EQ(control.CommitRoute(0), 0);
    ASSERT_EQ(pdm->SR_SaveTempRoute(0), 0);
    uint8_t ref[8];
    pdm->GetCurrentRouteRef(ref);
    EXPECT_EQ(ref[1], c.count);
  }
  // Handed nothing, the areas are zero again: link 0 of the route, counted.
  control.SetRerouteAreas(nullptr, nullptr);
  ASSERT_EQ(control.Execute(&request, 0, &result_), 0);
  ASSERT_EQ(control.CommitRoute(0), 0);
  ASSERT_EQ(pdm->SR_SaveTempRoute(0), 0);
  uint8_t ref[8];
  pdm->GetCurrentRouteRef(ref);
  EXPECT_EQ(ref[1], 2);

  FakeEngine::routeToWrite = nullptr;
  PATH_Service::Destroy();
  PATH_RouteStoreRegistry::ReleaseInstance();
  AL_MemorySystem_Stop();
  ASSERT_EQ(heap_.Open(PATH_WORK_HEAP_ID), 1);
}

}  // namespace
