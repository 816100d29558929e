/*
 * Exercises the path task at three levels: the single front with its request numbers, a main task
 * that starts and stops its search thread and two workers, and the loops that run posted messages.
 * Where a loop runs beside the test, the pattern is the same: run it on a second thread, spin on
 * an atomic count until the work is done, then stop and join before the records are read. The
 * first test destroys the shared task at its end, so its numbering carries over to no later test.
 */
#include "routeplan/path_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "routeplan/loc_position_if.h"
#include "routeplan/path_control.h"

namespace {

TEST(PathTask, FrontAndTaskLiveTogetherAndNumberRequests) {
  PATH_TaskIf* front = PATH_TaskIf::Instance();
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(PATH_TaskIf::Instance(), front);
  ASSERT_NE(PATH_TaskIf::GetTaskGlobal(), nullptr);
  // Neither variable starts at an expected number, so the checks for 0 and 1 also prove that both
  // calls wrote their result.
  uint32_t a = 9, b = 9;
  front->NewRequestNo(0, &a, 0);
  front->NewRequestNo(0, &b, 0);
  EXPECT_EQ(a, 0u);
  EXPECT_EQ(b, 1u);
  // Stopping a task that never started finds nothing to delete.
  front->Stop();
  PATH_Task* task = front->GetTask();
  EXPECT_EQ(task->GetWorkerA().GetQueue(), nullptr);
  EXPECT_EQ(task->GetWorkerB().GetLoop(), nullptr);
  PATH_TaskIf::Destroy();
  EXPECT_EQ(PATH_TaskIf::GetTaskGlobal(), nullptr);
  PATH_TaskIf* again = PATH_TaskIf::Instance();
  again->NewRequestNo(0, &a, 0);
  EXPECT_EQ(a, 0u);  // a new task counts from 0
  PATH_TaskIf::Destroy();
}

struct Control : PATH_CtrlBase {
  PATH_SearchStep* NewSearchStep() override { return nullptr; }
  PATH_TravelTimeContext* NewTravelTime() override { return nullptr; }
  PATH_SearchRunner* NewSearchRunner() override { return nullptr; }
};

struct Store : LOC_PositionIf {
  void Start1() override {}
  void SetPosition(const LOC_PositionRecord&, uint32_t) override {}
  void GetPosition(LOC_PositionRecord*, uint32_t) override {}
  void CopyCurrentPosition(PATH_PointRecord*, uint32_t) override {}
};

TEST(PathTask, StartAttachAndStopReachTheThreadAndTheWorkers) {
  PATH_MainTask task;
  Control ctrl;
  // The control has to be set before Start, because the test then looks for the abort flag through
  // this same control.
  task.GetSearchThread().SetControl(&ctrl);
  task.Start();
  ASSERT_NE(ctrl.GetAbortFlag(), nullptr);
  EXPECT_EQ(*ctrl.GetAbortFlag(), 0);
  ASSERT_NE(task.GetWorkerA().GetQueue(), nullptr);
  ASSERT_NE(task.GetWorkerA().GetWorker(), nullptr);
  PATH_AvoidAreaLoop* loop = task.GetWorkerB().GetLoop();
  ASSERT_NE(loop, nullptr);
  EXPECT_EQ(task.GetWorkerB().Start(), loop);  // made once
  EXPECT_EQ(task.GetWorkerA().GetWorker()->GetBlockSize(), 5972u);
  // Locals are destroyed in reverse order, so store and ctrl are gone before task is; the task's
  // destructor must not call either of them.
  Store store;
  task.AttachPosition(&store);
  task.Stop();
  EXPECT_EQ(task.GetWorkerA().GetQueue(), nullptr);
  EXPECT_EQ(task.GetWorkerA().GetWorker(), nullptr);
  // The control went in through GetSearchThread and comes back through GetThread, so both reach
  // the same binding, and Stop has left it in place.
  EXPECT_EQ(task.GetThread()->Unbind(), &ctrl);
}

// Written by the loop's thread; the test reads the calls after the thread has ended, and the count
// while it runs.
struct RecordingData : PATH_RegiRoadData {
  // Each Take method raises this as its last step, after recording its data, so a count of 4 means
  // that four complete records exist.
  std::atomic<int> done{0};
  std::vector<std::string> calls;
  std::vector<uint8_t> payloadA;
  std::vector<uint16_t> valuesB;
  int TakeA(const uint8_t* payload) override {
    calls.push_back("A");
    payloadA.assign(payload, payload + 92);
    ++done;
    return 0;
  }
  int TakeB(uint16_t count, const uint16_t* values, uint32_t, uint16_t) override {
    calls.push_back("B");
    valuesB.assign(values, values + count);
    ++done;
    return 0;
  }
  int TakeD() override {
    calls.push_back("D");
    ++done;
    return 0;
  }
  // Also records what out holds on entry; the "E33/0" expected below shows that the caller hands
  // in a zeroed value.
  int TakeE(uint16_t value, uint16_t* out) override {
    calls.push_back("E" + std::to_string(value) + "/" + std::to_string(*out));
    ++done;
    return 0;
  }
};

TEST(PathTask, PostsCopyTheirPayloadsAndTheLoopRunsThemInOrderUntilStopped) {
  RecordingData* data = new RecordingData();
  PATH_RegiRoadQueue queue(data);
  uint8_t payload[92];
  for (int i = 0; i < 92; ++i) payload[i] = static_cast<uint8_t>(i);
  std::vector<uint16_t> values(120);
  // Value i + 1 at index i makes the cut visible: of the 120 values posted, the last to arrive is
  // index 100, holding 101.
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(i + 1);
  data->SetFlagB(1);
  ASSERT_EQ(queue.PostA(payload), 1);
  ASSERT_EQ(queue.PostB(120, values.data(), 7, 8), 1);
  EXPECT_EQ(data->GetFlagB(), 0);  // cleared by the post
  ASSERT_EQ(queue.PostE(33), 1);
  std::memset(payload, 0xFF, sizeof payload);  // the message keeps its own copy
  // Both sources are overwritten before the runner starts. Had the queue kept pointers,
  // payloadA[91] would arrive as 255 and valuesB[100] as 0.
  values.assign(values.size(), 0);
  std::thread runner([&] { queue.Run(); });
  ASSERT_EQ(queue.PostD(), 1);  // posted while the loop waits or runs
  // Wait until the loop has taken every message, then stop it: Run returns.
  while (data->done < 4) std::this_thread::yield();
  // Stopping any earlier could leave messages unrun: a stopped loop returns with its messages
  // still pending, as the next test shows.
  queue.GetLoop().Stop();
  runner.join();
  EXPECT_EQ(data->calls, (std::vector<std::string>{"A", "B", "E33/0", "D"}));
  ASSERT_EQ(data->payloadA.size(), 92u);
  EXPECT_EQ(data->payloadA[91], 91);
  ASSERT_EQ(data->valuesB.size(), 101u);  // at most 101 values travel
  EXPECT_EQ(data->valuesB[100], 101);
}

std::atomic<int> g_executed{0};
struct Ordered : PATH_LoopMessage {
  Ordered(int32_t p, std::vector<int32_t>* seen) : PATH_LoopMessage(p), seen_(seen) {}
  void Execute(void*) override {
    seen_->push_back(priority);
    ++g_executed;
  }
  std::vector<int32_t>* seen_;
};

TEST(PathTask, TheSearchThreadTakesMessagesByPriorityAndDeletesTheRestAtTheEnd) {
  // Declared outside the block because the messages keep a bare pointer to it, and four of them
  // are still queued when the thread object is destroyed. The final check also shows that none of
  // those four ran during destruction, since they would have added their priorities here.
  std::vector<int32_t> seen;
  {
    PATH_SearchThread thread;
    for (int32_t p : {5, 3, 3, 4}) thread.GetLoop().Post(new Ordered(p, &seen));
    thread.GetLoop().Stop();  // a stopped loop returns at once
    thread.Run();
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(thread.GetLoop().Pending(), 4);
  }
  PATH_MessageLoop loop(true);
  // All four are queued before the runner starts, so the order in which they run depends on
  // priority and not on timing.
  for (int32_t p : {5, 3, 3, 4}) loop.Post(new Ordered(p, &seen));
  // The reset must come before the runner starts; a later one could wipe counts already made and
  // leave the wait below without an end.
  g_executed = 0;
  std::thread runner([&] { loop.Run(nullptr); });
  while (g_executed < 4) std::this_thread::yield();
  loop.Stop();
  runner.join();
  // Posted as 5, 3, 3, 4, the messages run from the highest number down, so 4 overtakes both 3s.
  // The two 3s look alike here, so their order among themselves is not tested.
  EXPECT_EQ(seen, (std::vector<int32_t>{5, 4, 3, 3}));
}

}  // namespace
