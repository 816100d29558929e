/*
 * Tests how PATH_CtrlBase runs one search, from its factories to the clean-up, with the engine
 * replaced by fakes. FakeControl hands out a step, a time context and a runner that write into one
 * shared Journal, so a test can compare the exact order of creation, Init, Run and deletion. The
 * fixture keeps its own view of the store memory the control works on and fills it with known
 * values, which shows what a search cleared and what it left. Further tests cover the source of
 * the vehicle record, committing a route with its error log line, and the abort flag.
 */
#include "routeplan/path_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "mapdata/kwi_accessors.h"
#include "platform/log.h"
#include "platform/memory_plan.h"
#include "platform/path_work_layout.h"
#include "platform/route_store_registry.h"
#include "platform/route_work_area.h"
#include "routeplan/loc_position_if.h"
#include "routeplan/path_parcel_slots.h"
#include "routeplan/path_search_records.h"
#include "routeplan/path_work_heap.h"
#include "routeplan/pdm_route_store.h"
#include "position_store_double.h"
#include "route_data_double.h"

namespace {

// What the fake objects of one search saw, in order.
struct Journal {
  // Compared as a whole list, so a missing, extra or reordered step fails; deletions count too,
  // since the fakes log from their destructors.
  std::vector<std::string> events;
  bool heapOpenAtInit = false;
  uint16_t routesWantedSeen = 0;
  uint32_t callerWordSeen = 0;
  int32_t vehicleKindSeen = 0;
  bool objectsJoined = false;  // the step had the time context and the runner the step's options
};

class FakeStep : public PATH_SearchStep {
 public:
  explicit FakeStep(Journal* j) : j_(j) {}
  ~FakeStep() override { j_->events.push_back("delete step"); }

 private:
  Journal* j_;
};

class FakeTime : public PATH_TravelTimeContext {
 public:
  explicit FakeTime(Journal* j) : j_(j) {}
  ~FakeTime() override { j_->events.push_back("delete time"); }
  uint32_t LinkTimeHook(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t*) override { return 0; }

 private:
  Journal* j_;
};

class FakeRunner : public PATH_SearchRunner {
 public:
  FakeRunner(Journal* j, int32_t initCode, int32_t runCode, uint16_t routes)
      : j_(j), initCode_(initCode), runCode_(runCode), routes_(routes) {}
  ~FakeRunner() override { j_->events.push_back("delete runner"); }
  // Everything is recorded before initCode is returned, so a refused Init can be checked just like
  // an accepted one.
  int32_t Init(PATH_HeapRef* heap, PATH_RouteStoreArea*, PATH_SearchStep* step, PATH_SearchInput* input,
               uint8_t*, PATH_TravelTimeContext* time) override {
    j_->events.push_back("init");
    // The control has to join the objects before this call: the time context set in the step, and
    // the step's options handed to the runner, whose own getter is asked here.
    j_->objectsJoined = step != nullptr && step->travelTime == time && step->engineOptions != nullptr &&
                        GetEngineOptions() == step->engineOptions;
    j_->heapOpenAtInit = heap->GetWorkBuf() != nullptr && heap->GetWorkBuf()->IsOpen();
    j_->routesWantedSeen = input->request.GetRoutesWanted();
    j_->callerWordSeen = input->callerWord;
    j_->vehicleKindSeen = input->vehicle.kindWord;
    return initCode_;
  }
  // The route count is written on success alone; after a failure the result keeps the 0 that
  // Refill put there.
  int32_t Run(PATH_SearchResult* result) override {
    j_->events.push_back("run");
    if (runCode_ == 0) result->SetRouteCount(routes_);
    return runCode_;
  }

 private:
  Journal* j_;
  int32_t initCode_, runCode_;
  uint16_t routes_;
};

// A control whose factories fail or answer as a case says.
class FakeControl : public PATH_CtrlBase {
 public:
  explicit FakeControl(Journal* j) : j_(j) {}
  // A factory told to fail returns before it logs, so the journal names only objects that were
  // made.
  PATH_SearchStep* NewSearchStep() override {
    if (noStep) return nullptr;  // as a step whose initialisation failed
    j_->events.push_back("new step");
    step = new FakeStep(j_);
    // Only an address to recognise: the fakes compare it and never read through it. The token
    // belongs to the control, so it outlives the step.
    step->engineOptions = reinterpret_cast<PATH_EngineOptions*>(&optionsToken_);
    return step;
  }
  PATH_TravelTimeContext* NewTravelTime() override {
    if (noTime) return nullptr;
    j_->events.push_back("new time");
    return new FakeTime(j_);
  }
  PATH_SearchRunner* NewSearchRunner() override {
    if (noRunner) return nullptr;
    j_->events.push_back("new runner");
    return new FakeRunner(j_, initCode, runCode, routes);
  }

  FakeStep* step = nullptr;
  bool noStep = false, noTime = false, noRunner = false;
  int32_t initCode = 0, runCode = 0;
  uint16_t routes = 1;

 private:
  Journal* j_;
  int optionsToken_ = 0;
};

class PathControlTest : public ::testing::Test {
 protected:
  // The memory system has to run before the registry makes the area. store_ is laid over the
  // area's own memory, so the slots a test reads are the ones a search changes through area_.
  void SetUp() override {
    AL_MemorySystem_Start();
    area_ = PATH_RouteStoreRegistry::GetInstance()->Create();
    ASSERT_NE(area_, nullptr);
    ASSERT_EQ(store_.Init(area_->GetStoreMemory(), area_->GetStoreSize(), nullptr), 0);
    Refill();
  }
  // Runs again before each table case, because a search that reached the engine has cleared part
  // of the store. It also resets the request, so a test sets its own request values afterwards.
  void Refill() {
    // Every slot holds an old route: a link count that a clear zeroes.
    for (uint16_t k = 0; k < 6; ++k) {
      PDM_RouteRecord* slot = nullptr;
      if (store_.GetSlot(k, &slot) != 0) return;
      // Counts run from 100 to 105: none equals the 0 a clear leaves, and no slot can pass for
      // another.
      PATH_PutLe16(slot->GetGuideData(), static_cast<uint16_t>(100 + k));
    }
    std::memset(store_.GetBase(), 0x5A, PDM_STORE_HEADER_SIZE);
    request_.Clear();
    request_.SetRequestWord(PATH_START_SPECIFY_MASK);
    request_.SetRoutesWanted(1);
    request_.SetPointCount(2);
    std::memset(&result_, 0, sizeof result_);
  }
  // Takes down in reverse: parked parcel accessors, then the registry with its area, and the
  // memory system last.
  void TearDown() override {
    PATH_ParcelSlots_ReleaseAll();
    PATH_RouteStoreRegistry::ReleaseInstance();
    AL_MemorySystem_Stop();
  }
  uint16_t OldLinkCount(uint16_t k) {
    PDM_RouteRecord* slot = nullptr;
    store_.GetSlot(k, &slot);
    return PATH_Le16(slot->GetGuideData());
  }
  // Checks the link count of all six slots, but samples the header at bytes 0 and 15 only.
  bool StoreUntouched() {
    for (uint16_t k = 0; k < 6; ++k) {
      if (OldLinkCount(k) != 100 + k) return false;
    }
    return store_.GetBase()[0] == 0x5A && store_.GetBase()[15] == 0x5A;
  }

  PATH_RouteStoreArea* area_ = nullptr;
  PATH_RouteStore store_;
  PATH_SearchRequest request_;
  PATH_SearchResult result_;
};

// A factory that returns null gives 0x1009 and a busy work heap 0x1901, both with the old routes
// still in the store. Once the heap is open the store is cleared, even if Init then refuses, and
// the engine's own code comes back unchanged.
TEST_F(PathControlTest, ExecuteFailuresAndPassThrough) {
  // The objects are deleted in the order they were made, not in reverse.
  const std::vector<std::string> fullRun = {"new step", "new time", "new runner", "init",
                                            "run", "delete step", "delete time", "delete runner"};
  struct Case {
    const char* name;
    bool noStep, noTime, noRunner, holdHeap;
    int32_t initCode, runCode, want;
    std::vector<std::string> events;
    bool storeUntouched;
  } cases[] = {
      {"step initialisation fails", true, false, false, false, 0, 0, 0x1009, {}, true},
      {"no travel-time context", false, true, false, false, 0, 0, 0x1009, {"new step", "delete step"}, true},
      {"no runner", false, false, true, false, 0, 0, 0x1009,
       {"new step", "new time", "delete step", "delete time"}, true},
      {"work heap held elsewhere", false, false, false, true, 0, 0, 0x1901,
       {"new step", "new time", "new runner", "delete step", "delete time", "delete runner"},
       true},
      {"engine refuses at init", false, false, false, false, 0x1502, 0, 0x1502,
       {"new step", "new time", "new runner", "init", "delete step", "delete time",
        "delete runner"},
       false},
      {"engine fails the search", false, false, false, false, 0, 0x4000, 0x4000, fullRun, false},
      {"search succeeds", false, false, false, false, 0, 0, 0, fullRun, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Refill();
    Journal j;
    FakeControl ctrl(&j);
    ctrl.SetRouteWorkEntry(area_);
    ctrl.noStep = c.noStep;
    ctrl.noTime = c.noTime;
    ctrl.noRunner = c.noRunner;
    ctrl.initCode = c.initCode;
    ctrl.runCode = c.runCode;
    // Differs from the one route the request wants, so a count of 2 in the result can only come
    // from the runner.
    ctrl.routes = 2;
    PATH_HeapRef other;
    // Holding the same heap id through another ref makes the control's own open fail.
    if (c.holdHeap) {
      ASSERT_EQ(other.Open(PATH_WORK_HEAP_ID), 1);
    }
    // A parcel accessor parked by the search: it goes on every path.
    PATH_ParcelSlots[5] = new KWI_ParcelAccessor();

    EXPECT_EQ(ctrl.Execute(&request_, 7, &result_), c.want);
    EXPECT_EQ(j.events, c.events);
    EXPECT_EQ(StoreUntouched(), c.storeUntouched);
    EXPECT_EQ(PATH_ParcelSlots[5], nullptr);
    EXPECT_EQ(result_.GetRouteCount(), c.want == 0 ? 2 : 0);
    // Without an Init the journal still has its initial values, so these checks would fail for no
    // reason.
    if (std::find(j.events.begin(), j.events.end(), "init") != j.events.end()) {
      EXPECT_TRUE(j.heapOpenAtInit);
      EXPECT_TRUE(j.objectsJoined);
      EXPECT_EQ(j.callerWordSeen, 7u);
    }
    // The heap is closed again whatever happened.
    other.Close();
    // This open succeeds only if Execute let the heap go. The ref leaves scope with the case,
    // before the next one needs the heap.
    PATH_HeapRef again;
    EXPECT_EQ(again.Open(PATH_WORK_HEAP_ID), 1);
  }
}

// The mark depends on the start flag alone: 0x20000000 neither sets it nor prevents it. With 0
// routes wanted no slot is cleared, yet the header still is.
TEST_F(PathControlTest, RoutesWantedClearsThatManySlotsAndTheMarkFollowsTheStartFlag) {
  struct Case {
    uint32_t word;
    uint16_t wanted;
    bool marked;
  } cases[] = {{PATH_START_SPECIFY_MASK, 3, true}, {0, 3, false}, {0x20000000u, 1, false},
               {PATH_START_SPECIFY_MASK | 0x20000000u, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wanted);
    Refill();
    Journal j;
    FakeControl ctrl(&j);
    ctrl.SetRouteWorkEntry(area_);
    request_.SetRequestWord(c.word);
    request_.SetRoutesWanted(c.wanted);
    ASSERT_EQ(ctrl.Execute(&request_, 0, &result_), 0);
    // With 3 wanted, slots 0 to 2 read 0 and slots 3 to 5 keep 103 to 105.
    for (uint16_t k = 0; k < 6; ++k) EXPECT_EQ(OldLinkCount(k), k < c.wanted ? 0 : 100 + k) << k;
    PDM_RouteStoreHeader* h = store_.GetHeader();
    EXPECT_EQ(h->IsMarked(), c.marked);
    // Starts at 0 to show that GetItemId writes the "no id" value even when it returns false.
    uint32_t id = 0;
    uint16_t value = 0;
    EXPECT_FALSE(h->GetItemId(&id, &value));  // cleared: no id, no value
    EXPECT_EQ(id, 0xFFFFFFFFu);
    EXPECT_EQ(j.routesWantedSeen, c.wanted);
  }
}

// One control runs all the searches here, so a vehicle record kept from an earlier search would
// show in the next.
TEST_F(PathControlTest, VehiclePositionComesFromTheStoreOnlyWhenOneIsAttached) {
  Journal j;
  FakeControl ctrl(&j);
  ctrl.SetRouteWorkEntry(area_);
  ASSERT_EQ(ctrl.Execute(&request_, 0, &result_), 0);
  EXPECT_EQ(j.vehicleKindSeen, 0x4000);  // the initial record
  FakePositionStore pos;
  pos.record.kindWord = 0x1234;
  ctrl.AttachPositionStore(&pos);
  ASSERT_EQ(ctrl.Execute(&request_, 0, &result_), 0);
  EXPECT_EQ(j.vehicleKindSeen, 0x1234);
  EXPECT_EQ(pos.modeSeen, 1u);
  EXPECT_EQ(ctrl.GetVehicle().kindWord, 0x1234);
  // Detached, the control forgets the store's record: the next search starts from a new one.
  ctrl.AttachPositionStore(nullptr);
  // Read before the next Execute: detaching itself resets the record, not the search that follows.
  EXPECT_EQ(ctrl.GetVehicle().kindWord, 0x4000);
  ASSERT_EQ(ctrl.Execute(&request_, 0, &result_), 0);
  EXPECT_EQ(j.vehicleKindSeen, 0x4000);
  // The request copy stays in the control; later changes of the caller's do not reach it.
  request_.SetRoutesWanted(4);
  EXPECT_EQ(ctrl.GetRequest().GetRoutesWanted(), 1);
}

struct LogCapture {
  std::vector<std::u16string> lines;
  // Copies the line, so the captured text does not depend on the logger's buffer after the call.
  static void Sink(void* self, const WCHAR* line) {
    static_cast<LogCapture*>(self)->lines.emplace_back(line);
  }
};

// Each commit first asks whether the interface knows the area and only then stores; the store's
// answer is returned as it is.
TEST_F(PathControlTest, CommitRouteGoesThroughTheRouteDataInterface) {
  RouteDataDouble pdm;
  Journal j;
  FakeControl ctrl(&j);
  ctrl.SetRouteWorkEntry(area_);
  pdm.facade.known = area_;

  EXPECT_EQ(ctrl.CommitRoute(2), 0u);
  EXPECT_EQ(pdm.facade.lastArea, area_);
  pdm.facade.storeAnswer = 0xF00A0103u;
  EXPECT_EQ(ctrl.CommitRoute(6), 0xF00A0103u);
  EXPECT_EQ(pdm.facade.calls, (std::vector<std::string>{"contains", "store 2", "contains", "store 6"}));

  LogCapture cap;
  LOG_SetSink(&LogCapture::Sink, &cap);
  LOG_SetCategoryOn(LOG_CAT_ERROR, true);
  // With the area unknown, the commit ends in the control's own code and one error line.
  pdm.facade.known = nullptr;
  EXPECT_EQ(ctrl.CommitRoute(0), 0xF00A0600u);
  // Logging is unhooked before the ASSERT below, which leaves the test on failure and would
  // otherwise leave the sink pointing at a destroyed cap.
  LOG_SetAllCategoriesOff();
  LOG_SetSink(nullptr, nullptr);
  ASSERT_EQ(cap.lines.size(), 1u);
  // The whole text is compared, including the Line field and the closing CR LF, so a change to any
  // part of the message fails here.
  EXPECT_EQ(cap.lines[0], u"ERROR Code:0xf00a0600 Option:0xffffffff Line:333 FileInfo:PATH_CtrlBase\r\n");
}

// The flag counts as set for the value 1 alone, not for any nonzero value: 2 reads as not set. The
// answer is 256, whose low byte is 0, so a caller that narrowed it to 8 bits would lose it.
TEST(PathAbortFlag, SetOnlyForOne) {
  uint8_t flag = 1;
  EXPECT_EQ(PATH_AbortFlag_IsSet(&flag), 256u);
  flag = 2;
  EXPECT_EQ(PATH_AbortFlag_IsSet(&flag), 0u);
  PATH_Flag_Clear(&flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(PATH_AbortFlag_IsSet(&flag), 0u);
}

}  // namespace
