// The PATH task: a task structure for message-driven work threads around the route search, with a
// search thread object and three workers. Nothing in this system starts it: it is created, numbers
// requests and is stopped at shut-down. Its message loops, when run, wait on an event between
// messages and end when they are asked to.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/item_queue.h"
#include "platform/root_object.h"
#include "wincompat/wintypes.h"

class LOC_PositionIf;
class PATH_CtrlBase;

// A message of a loop; the loop runs and deletes it.
class PATH_LoopMessage : public PriorityQueueItem {
 public:
  explicit PATH_LoopMessage(int32_t itemPriority = 0) : PriorityQueueItem(itemPriority) {}
  virtual void Execute(void* loop) = 0;
};

// A message list with the loop that works it off: posts may come from any thread; Run takes the
// messages in order and sleeps on its event while the list is empty, until Stop.
class PATH_MessageLoop {
 public:
  explicit PATH_MessageLoop(bool byPriority);
  virtual ~PATH_MessageLoop();  // deletes the messages still queued
  PATH_MessageLoop(const PATH_MessageLoop&) = delete;
  PATH_MessageLoop& operator=(const PATH_MessageLoop&) = delete;

  // 1 when queued; 0 (the message deleted) without memory.
  int Post(PATH_LoopMessage* message);
  // Runs until Stop; each message executes with target and is deleted.
  void Run(void* target);
  void Stop();
  int32_t Pending();
  PATH_LoopMessage* GetCurrent() const { return current_; }

 private:
  PATH_LoopMessage* Next();

  bool byPriority_;
  ItemQueue list_;
  std::mutex mutex_;
  HANDLE wake_ = nullptr;
  bool stop_ = false;
  PATH_LoopMessage* current_ = nullptr;
};

// The base of the search thread object: its message list, the control it drives and the abort
// flag it gives the control.
class PathThreadBase {
 public:
  PathThreadBase();
  virtual ~PathThreadBase() = default;
  PathThreadBase(const PathThreadBase&) = delete;
  PathThreadBase& operator=(const PathThreadBase&) = delete;
  virtual void Run() { loop_.Run(this); }
  virtual int Ready() { return 1; }

  // Starts the control, points its abort flag at this thread's byte and clears the byte.
  void Bind();
  void AttachPosition(LOC_PositionIf* store);
  PATH_CtrlBase* Unbind();
  PATH_MessageLoop& GetLoop() { return loop_; }
  PATH_CtrlBase* GetControl() const { return control_; }
  uint8_t GetAbortFlag() const { return abortFlag_; }

 protected:
  PATH_MessageLoop loop_;
  PATH_CtrlBase* control_ = nullptr;
  uint8_t byteA_ = 0;
  uint8_t byteB_ = 0;
  uint8_t abortFlag_ = 0;
  uint32_t word_ = 0;
  int32_t value_ = -1;
};

// The search thread object. Its control is the concrete search control, which it is given.
class PATH_SearchThread : public PathThreadBase {
 public:
  void SetControl(PATH_CtrlBase* control) { control_ = control; }
};

// ---- Regulation-road worker ----

struct PATH_RegiRoadPoint {
  int32_t longitude = 0;
  int32_t latitude = 0;
};

class PATH_RegiRoadWorker : public RootObject {
 public:
  static constexpr uint32_t kBlockSize = 1204;
  PATH_RegiRoadWorker();
  ~PATH_RegiRoadWorker() override = default;
  virtual void Start() {}
  virtual void Attach() {}
  virtual void Idle() {}
  virtual int QueryA() { return 0; }
  virtual int QueryB() { return 0; }
  virtual int QueryC() { return 0; }
  int GetData(PATH_RegiRoadPoint* point, uint32_t* value, uint8_t block[kBlockSize]) const;
  uint32_t GetBlockSize() const { return 5972; }
  // Frees the two process-wide buffers (the first from the C heap, the second from new[]).
  static void FreeBuffers();
  static void* g_bufferA;
  static uint8_t* g_bufferB;

 // Words that nothing in this system reads.
  uint32_t word = 0;

 private:
  PATH_RegiRoadPoint point_;
  uint32_t value_ = 0;
  uint8_t block_[kBlockSize] = {};
};

// The data object behind the regulation-road messages; it answers 0 to everything.
class PATH_RegiRoadData {
 public:
  virtual ~PATH_RegiRoadData() = default;
  virtual void Begin() {}
  virtual void Attach() {}
  virtual void End() {}
  void SetFlagA(uint8_t v) { flagA_ = v; }
  void SetFlagB(uint8_t v) { flagB_ = v; }
  uint8_t GetFlagA() const { return flagA_; }
  uint8_t GetFlagB() const { return flagB_; }
  virtual int TakeA(const uint8_t* payload);
  virtual int TakeB(uint16_t count, const uint16_t* values, uint32_t word, uint16_t half);
  virtual int TakeC(uint32_t a, uint32_t b, uint32_t c, uint16_t d, uint32_t e);
  virtual int TakeD();
  virtual int TakeE(uint16_t value, uint16_t* out);
  virtual int TakeF();

 // Values that nothing in this system reads.
  uint8_t byteC = 0;
  uint32_t word = 0;
  uint16_t halves[3] = {1, 1, 1};

 private:
  uint8_t flagA_ = 0;
  uint8_t flagB_ = 0;
};

// The result of one message's execution; it accepts every result.
class PATH_RegiRoadResult {
 public:
  int ResultA1() { return 1; }
  int ResultA2() { return 1; }
  int Result() { return 1; }
};

class PATH_RegiRoadQueue {
 public:
  static constexpr uint32_t kPayloadA = 92;
  static constexpr uint32_t kMaxValuesB = 101;

  PATH_RegiRoadQueue();
  // Takes over the data object (a null one answers every message with nothing).
  explicit PATH_RegiRoadQueue(PATH_RegiRoadData* data);
  virtual ~PATH_RegiRoadQueue();
  PATH_RegiRoadQueue(const PATH_RegiRoadQueue&) = delete;
  PATH_RegiRoadQueue& operator=(const PATH_RegiRoadQueue&) = delete;
  virtual void Run() { loop_.Run(this); }
  virtual int Ready() { return 1; }

  // Each post copies its payload into a new message and queues it: 1, or 0 without memory.
  int PostA(const uint8_t payload[kPayloadA]);
  // At most 101 values are taken; the second flag byte of the data object is cleared first.
  int PostB(uint16_t count, const uint16_t* values, uint32_t word, uint16_t half);
  int PostC(uint32_t a, uint32_t b, uint32_t c, uint16_t d, uint32_t e);
  int PostD();
  int PostE(uint16_t value);
  int PostF();

  PATH_RegiRoadData* GetData() const { return data_; }
  PATH_MessageLoop& GetLoop() { return loop_; }

 private:
  PATH_MessageLoop loop_;
  PATH_RegiRoadData* data_;
};

class PATH_AvoidAreaHandle : public RootObject {
 public:
  virtual void Start() {}
  virtual void Attach() {}
  virtual void Stop() {}

  // Values that nothing in this system reads.
  uint32_t a = 0;
  uint32_t b = 0xFFFFFFFFu;
  uint32_t c = 0;
};

class PATH_AvoidAreaLoop {
 public:
  PATH_AvoidAreaLoop() : loop_(false) {}
  virtual ~PATH_AvoidAreaLoop() { delete handle_; }
  PATH_AvoidAreaLoop(const PATH_AvoidAreaLoop&) = delete;
  PATH_AvoidAreaLoop& operator=(const PATH_AvoidAreaLoop&) = delete;
  virtual void Run() { loop_.Run(this); }
  // The handle member, made once.
  PATH_AvoidAreaHandle* GetHandle();
  PATH_MessageLoop& GetLoop() { return loop_; }

 private:
  PATH_MessageLoop loop_;
  PATH_AvoidAreaHandle* handle_ = nullptr;
};

// ---- Workers ----

class PATH_TaskWorkerA : public RootObject {
 public:
  ~PATH_TaskWorkerA() override { Stop(); }
  virtual void Start();
  virtual void AttachPosition();
  virtual void Stop();
  PATH_RegiRoadQueue* GetQueue() const { return queue_; }
  PATH_RegiRoadWorker* GetWorker() const { return worker_; }

 private:
  PATH_RegiRoadWorker* worker_ = nullptr;
  PATH_RegiRoadQueue* queue_ = nullptr;
};

class PATH_TaskWorkerB : public RootObject {
 public:
  ~PATH_TaskWorkerB() override { delete loop_; }
  virtual PATH_AvoidAreaLoop* Start();
  virtual void AttachPosition() {}
  virtual void Stop() {}
  PATH_AvoidAreaLoop* GetLoop() const { return loop_; }

 private:
  PATH_AvoidAreaLoop* loop_ = nullptr;
};

class PATH_TaskWorkerC : public RootObject {
 public:
  virtual void Start() {}
  virtual void AttachPosition() {}
  virtual void Stop() {}

  uint32_t word = 0;  // nothing in this system reads it
};

// ---- The task and its front ----

class PATH_Interface {
 public:
  virtual ~PATH_Interface() = default;
};

class PATH_Task : public RootObject {
 public:
  PATH_Task() = default;
  ~PATH_Task() override = default;
  virtual void Start();
  virtual void AttachPosition(LOC_PositionIf* store);
  virtual void Stop();
  virtual void OnStart() {}
  virtual void Command(void*) {}
  // The counter's value, then the counter advances.
  uint32_t NextRequestNo() { return requestCounter_++; }

  PATH_TaskWorkerA& GetWorkerA() { return workerA_; }
  PATH_TaskWorkerB& GetWorkerB() { return workerB_; }
  PATH_TaskWorkerC& GetWorkerC() { return workerC_; }
  PathThreadBase* GetThread() const { return thread_; }

 protected:
  PathThreadBase* thread_ = nullptr;
  PATH_Interface interface_;
  uint32_t requestCounter_ = 0;
  RootObject* extension_ = nullptr;
  PATH_TaskWorkerB workerB_;
  PATH_TaskWorkerA workerA_;
  PATH_TaskWorkerC workerC_;
};

class PATH_MainTask : public PATH_Task {
 public:
  PATH_MainTask() { thread_ = &searchThread_; }
  void Command(void*) override {}
  PATH_SearchThread& GetSearchThread() { return searchThread_; }

 private:
  PATH_SearchThread searchThread_;
};

class PATH_TaskIf : public RootObject {
 public:
  // Through the entry pair: the front, with the task, made on first use.
  static PATH_TaskIf* Instance();
  static PATH_TaskIf* Get();
  static PATH_TaskIf* Create();
  static void Destroy();
  static void DestroyAll();
  static PATH_Task* GetTaskGlobal();

  ~PATH_TaskIf() override = default;
  virtual void Start();
  virtual void AttachPosition(LOC_PositionIf* store);
  virtual void Stop();
  virtual PATH_Task* TaskGetter();
  virtual void Command(void* argument);
  virtual PATH_Task* GetTask() { return TaskGetter(); }

  // Stores the task's next request number in out (a and b are not used).
  void NewRequestNo(uint32_t a, uint32_t* out, uint32_t b);
};

// The result with which a point link request of the task ends, as the point's finish event reads it.
struct PATH_LinkFinishResult {
  uint32_t linkInvalid = 0;  // not 0 when the link is invalid
  uint8_t linkSelected = 0;  // 1 when a link was selected
};

struct PATH_TaskEntry {
  PATH_TaskIf* (*get)();
  void (*destroy)();
};
extern PATH_TaskEntry PATH_TaskTable;
