// Tasks run their commands at once and in order, nested posts depth-first; requests trace their
// kind, check the route id and leave their copy in the guidance task.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_service.h"
#include "guidance/gud_task.h"
#include "guidance/gud_trace.h"
#include "guidance/tests/support/guidance_doubles.h"

namespace {

// Shared by all the commands of a test through a raw pointer, so it has to outlive them and the
// task that runs them. The alive count goes up in the constructor and down in the destructor,
// which makes a leaked command show as a count above zero.
struct Journal {
  std::vector<std::string> order;
  int alive = 0;
  int deleted = 0;
};

class TestTask : public GUD_Task {
 public:
  void Init() override {}
  void Start() override {}
  void Stop() override {}
};

// Writes its name with "+" on entry and "-" on exit, so whatever runs during its Execute lands
// between the two marks in the journal.
class Recorded : public GUD_Command {
 public:
  // The task is needed when inner names are given, because Execute posts through it; without inner
  // names the null default is never dereferenced.
  Recorded(Journal* j, std::string name, GUD_Task* task = nullptr, std::vector<std::string> inner = {})
      : j_(j), name_(std::move(name)), task_(task), inner_(std::move(inner)) {
    ++j_->alive;
  }
  ~Recorded() override {
    --j_->alive;
    ++j_->deleted;
  }
  uint32_t Execute() override {
    j_->order.push_back(name_ + "+");
    // These posts happen while this command is still executing. The inner commands get no task and
    // no names of their own, so the nesting stops one level down.
    for (const std::string& n : inner_) task_->Post(new Recorded(j_, n));
    j_->order.push_back(name_ + "-");
    return 0;
  }

 private:
  Journal* j_;
  std::string name_;
  GUD_Task* task_;
  std::vector<std::string> inner_;
};

TEST(GuidanceTask, PostRunsInOrderNestedDepthFirstAndDeletesEveryCommand) {
  Journal j;
  {
    // The inner block destroys the task before the last alive check, so the check also covers
    // anything its destructor does.
    TestTask task;
    task.Post(new Recorded(&j, "a"));
    task.Post(new Recorded(&j, "b", &task, {"b1", "b2"}));
    task.Post(new Recorded(&j, "c"));
    EXPECT_EQ(task.GetQueuedCount(), 0u);
    // b posts b1 and b2 from its own Execute, so both pairs stand between "b+" and "b-", while c,
    // posted afterwards from outside, follows "b-".
    const std::vector<std::string> expected = {"a+", "a-", "b+", "b1+", "b1-", "b2+", "b2-", "b-", "c+", "c-"};
    EXPECT_EQ(j.order, expected);
    // Five are a, b, b1, b2 and c; the task deletes what it is given, nested commands included.
    EXPECT_EQ(j.deleted, 5);
    EXPECT_EQ(j.alive, 0);
    // A null command must be accepted without a crash and must leave the alive count at zero.
    task.Post(nullptr);
  }
  EXPECT_EQ(j.alive, 0);
}

class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    service = harness.StartService();
    task = harness.RouteTask();
    // Runs recorded while the service started are dropped, so that back() refers to a request the
    // test posted.
    harness.executions.runs.clear();
  }
  // Builds a request from a local block, ties it to the task and posts it. The markers 0xA0, 0xB1,
  // 0x1234 and 42 are what the tests look for in the task's copy. The request runs before Post
  // returns, so callers can check results straight away.
  void Post(uint32_t kind, uint32_t routeId) {
    GUD_RequestBlock block;
    block.word0 = 0xA0;
    block.word1 = 0xB1;
    block.body.kind = kind;
    block.body.routeId = routeId;
    block.body.paramA = 0x1234;
    block.body.position.point.travelledDistance = 42;
    GUD_GM_ReqBase* request = GUD_GM_NewRequest(block);
    ASSERT_NE(request, nullptr);
    request->SetTask(task);
    task->Post(request);
  }

  GuidanceHarness harness;
  GUD_Service* service = nullptr;
  GUD_RouteTask* task = nullptr;
};

TEST_F(RequestTest, PreProcessOverAllKinds) {
  struct Row {
    uint32_t kind;
    // Whether a route id that differs from the current one is an error for this kind. The new id
    // becomes current in either case.
    bool reportsRouteId;
    const char* trace;  // null: the kind has no trace text
  };
  const Row table[] = {
      {GUD_REQ_POSITION, false, nullptr},
      {GUD_REQ_GUIDE_START, false, "->GUIDE_START"},
      {GUD_REQ_SRAM_LOAD, false, "->SRAM_LOAD"},
      {GUD_REQ_ABORT, false, "->ABORT"},
      {GUD_REQ_REQUEST_GUIDE, true, "->REQUEST_GUIDE"},
      {GUD_REQ_REROUTE_FAIL, true, "->REROUTE_FAIL"},
      {GUD_REQ_DISABLE_ADVISER, true, "->DISABLE_ADVISER"},
      {GUD_REQ_ENABLE_ADVISER, true, "->ENABLE_ADVISER"},
      {GUD_REQ_RETRY_TRIG, true, "->RETRY_TRIG"},
      {GUD_REQ_AUTO_RETRY_REROUTE, true, "->AUTO_RETRY_REROUTE"},
      {GUD_REQ_FINISH_PREGUIDE, true, "->FINISH_PREGUIDE"},
      {GUD_REQ_SAMPLE_SPEED, true, nullptr},
      {GUD_REQ_START_REROUTE, false, "->START_REROUTE"},
      {GUD_REQ_JAM_FORECAST, true, nullptr},
  };
  // The first row posts 101 and the last of the fourteen posts 114, so no row repeats the id its
  // predecessor left behind.
  uint32_t routeId = 100;
  for (const Row& row : table) {
    // Made anew for each row, so the error count belongs to this row's request alone.
    ErrorCapture capture(true);
    harness.Gdm().ClearCalls();
    ++routeId;  // differs from the current route id every time
    Post(row.kind, routeId);
    SCOPED_TRACE(testing::Message() << std::hex << row.kind);
    if (row.reportsRouteId) {
      // An assertion rather than an expectation, since the next lines index the first error.
      ASSERT_EQ(capture.errors.size(), 1u);
      EXPECT_EQ(capture.errors[0].code, GUD_ERR_ROUTE_ID);
      EXPECT_EQ(capture.errors[0].option, row.kind);
    } else {
      EXPECT_TRUE(capture.errors.empty());
    }
    // The request still ran, and its route id is the current one now.
    EXPECT_EQ(harness.executions.runs.back().kind, row.kind);
    uint32_t current = 0;
    task->GetCurrentRouteId(&current);
    EXPECT_EQ(current, routeId);
    // The last request was copied, words and body.
    const GUD_RequestBlock& last = task->GetLastRequest();
    EXPECT_EQ(last.word0, 0xA0u);
    EXPECT_EQ(last.word1, 0xB1u);
    EXPECT_EQ(last.body.kind, row.kind);
    EXPECT_EQ(last.body.paramA, 0x1234);
    EXPECT_EQ(task->GetLastPosition().travelledDistance, 42u);
    // Every request ends by handing the save-request flag over.
    ASSERT_FALSE(harness.Gdm().calls.empty());
    EXPECT_EQ(harness.Gdm().calls.back(), "SetPositionStatus(0)");
    // The trace text sits in the guidance task's line (nothing is flushed yet).
    const std::string line = ToAscii(task->GetLogger()->Line()->Text());
    // The heading appears once text follows it: the abort kind gives "GM ->ABORT ", whereas a kind
    // without text leaves the line empty even after Open was given "GM".
    if (row.trace != nullptr) {
      EXPECT_EQ(line, std::string("GM ") + row.trace + " ");
    } else {
      EXPECT_EQ(line, "");
    }
    task->GetLogger()->Open(u"GM");  // a fresh line for the next row
  }
}

TEST_F(RequestTest, ASameRouteIdReportsNothing) {
  ErrorCapture capture;
  // Guide start takes on a differing id without an error, which makes 9 current. Enabling the
  // adviser would report a difference, but now finds the same 9.
  Post(GUD_REQ_GUIDE_START, 9);
  Post(GUD_REQ_ENABLE_ADVISER, 9);
  EXPECT_TRUE(capture.errors.empty());
}

TEST_F(RequestTest, RequestsAreSnapshotsOfTheBlockWhenMade) {
  GUD_RequestBlock block;
  block.body.kind = GUD_REQ_REQUEST_GUIDE;
  block.body.paramB = 5;
  GUD_GM_ReqBase* request = GUD_GM_NewRequest(block);
  block.body.paramB = 6;  // a later change does not reach the made request
  request->SetTask(task);
  task->Post(request);
  EXPECT_EQ(harness.executions.runs.back().paramB, 5);
}

TEST_F(RequestTest, ARequestPostedInsideAnExecutionRunsNested) {
  std::vector<std::string> order;
  harness.executions.action = [&](GUD_GM_ReqBase& request) {
    order.push_back("run " + std::to_string(request.Body().kind));
    // The abort is requested through the service while the guide start is still inside its
    // execution, which is the nested case under test.
    if (request.Body().kind == GUD_REQ_GUIDE_START) service->RequestAbort();
    order.push_back("end " + std::to_string(request.Body().kind));
  };
  service->RequestGuideStart();
  // Guide start is kind 2 and abort kind 8, so the abort's pair must sit inside that of the guide
  // start.
  const std::vector<std::string> expected = {"run 2", "run 8", "end 8", "end 2"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(task->GetQueuedCount(), 0u);
}

TEST_F(RequestTest, TraceGpStepStampsTheRecordAndNamesTheStep) {
  struct Row {
    uint32_t bits;
    const char* text;
  };
  // The bits are read as a combination: 0x11 names the SRAM load although it contains 0x1, which
  // alone names the init step. A value without a name, such as 0x4, gives the UNDEF text.
  const Row table[] = {{0x11, "GM-GP_SRAM_LOAD "}, {0x1, "GM-GP_INIT "}, {0x20, "GM-GP_ABORT "}, {0x4, "GM-GP_UNDEF "}};
  ErrorCapture capture(true);
  // The route id and sequence are set on the task, not on the step, so finding 31 and 7 in the
  // record proves that the trace call copied them over.
  task->SetCurrentRouteId(31);
  task->SetGuidanceSequence(7);
  for (const Row& row : table) {
    task->GetLogger()->Open(u"GM");
    GUD_RequestBlock block;
    block.body.kind = GUD_REQ_GUIDE_START;
    GUD_GM_ReqBase* request = GUD_GM_NewRequest(block);
    request->SetTask(task);
    GUD_StepRecord step;
    step.stepBits = row.bits;
    EXPECT_EQ(GUD_GM_ReqBase::TraceGpStep(*request, &step), 0u);
    EXPECT_EQ(step.routeId, 31u);
    EXPECT_EQ(step.sequence, 7);
    // The table text already ends in a space and the trace adds another, so the line ends in two.
    EXPECT_EQ(ToAscii(task->GetLogger()->Line()->Text()), std::string("GM ") + row.text + " ");
    // This request was never posted, so no task owns it and the test must delete it.
    delete request;
  }
}

}  // namespace
