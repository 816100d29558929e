/*
 * Runs queued message objects on a worker loop and manages the lifetime of the task that owns the
 * search thread and three workers. A post creates a message holding its own copy of the arguments.
 * The loop pops it, executes it with the queue as target and deletes it, and the message then
 * finds its data object through that queue. Calls on the front object are forwarded to one
 * process-wide task, which is created and destroyed together with the front. Start, position
 * attachment and stop pass from the task to its thread and workers, with stop taking the workers
 * in reverse order.
 */
#include "routeplan/path_task.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "routeplan/path_control.h"
#include "routeplan/path_own_route_parts.h"
#include "wincompat/winbase.h"

// ---- Message loop ----

PATH_MessageLoop::PATH_MessageLoop(bool byPriority)
    : byPriority_(byPriority), wake_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}

// Messages still queued are deleted without being executed. The list is emptied without the mutex,
// so no other thread may still be posting or running.
PATH_MessageLoop::~PATH_MessageLoop() {
  while (PATH_LoopMessage* m = static_cast<PATH_LoopMessage*>(list_.Pop())) delete m;
  if (wake_ != nullptr) CloseHandle(wake_);
}

// Ownership passes to the loop whatever the result. The caller must not touch the message
// afterwards, even on 1, because the loop thread may already have executed and deleted it.
int PATH_MessageLoop::Post(PATH_LoopMessage* message) {
  if (message == nullptr) return 0;
  int queued;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    queued = byPriority_ ? List_InsertByPriority(&list_, message) : List_Insert(&list_, message, nullptr);
  }
  if (!queued) {
    delete message;
    return 0;
  }
  // The event is auto-reset and stays signalled until a wait consumes it, so a post that lands
  // between the loop's last empty check and its wait still wakes it.
  if (wake_ != nullptr) SetEvent(wake_);
  return 1;
}

PATH_LoopMessage* PATH_MessageLoop::Next() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stop_) return nullptr;
  return static_cast<PATH_LoopMessage*>(list_.Pop());
}

// Messages execute outside the mutex, so Execute may itself post to this loop or stop it.
void PATH_MessageLoop::Run(void* target) {
  for (;;) {
    while (PATH_LoopMessage* m = Next()) {
      current_ = m;
      m->Execute(target);
      delete m;
      current_ = nullptr;
    }
    {
      // Next returns null both for an empty list and for a stop, so the flag is read again here to
      // tell them apart.
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
    }
    // Nothing to do: sleep until the next post or the stop instead of spinning.
    if (wake_ == nullptr || WaitForSingleObject(wake_, INFINITE) != WAIT_OBJECT_0) return;
  }
}

// The message being executed is finished first; those behind it stay queued until the destructor.
// The flag is not reset, so a later Run returns at once.
void PATH_MessageLoop::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  if (wake_ != nullptr) SetEvent(wake_);
}

int32_t PATH_MessageLoop::Pending() {
  std::lock_guard<std::mutex> lock(mutex_);
  return list_.count;
}

// ---- Search thread object ----

PathThreadBase::PathThreadBase() : loop_(true) {}

void PathThreadBase::Bind() {
  if (control_ == nullptr) return;
  control_->OnStart();
  control_->SetAbortFlag(&abortFlag_);
  PATH_Flag_Clear(&abortFlag_);
}

void PathThreadBase::AttachPosition(LOC_PositionIf* store) {
  if (control_ != nullptr) control_->AttachPositionStore(store);
}

// The control stays attached after its stop, so a later Bind can start it again.
PATH_CtrlBase* PathThreadBase::Unbind() {
  if (control_ != nullptr) control_->OnStop();
  return control_;
}

// ---- Regulation-road worker and its queue ----

void* PATH_RegiRoadWorker::g_bufferA = nullptr;
uint8_t* PATH_RegiRoadWorker::g_bufferB = nullptr;

PATH_RegiRoadWorker::PATH_RegiRoadWorker() {
  g_bufferA = nullptr;
  g_bufferB = nullptr;
}

int PATH_RegiRoadWorker::GetData(PATH_RegiRoadPoint* point, uint32_t* value, uint8_t block[kBlockSize]) const {
  *point = point_;
  *value = value_;
  std::memcpy(block, block_, kBlockSize);
  return 0;
}

// Clearing the pointers makes a repeated call harmless, since freeing null does nothing.
void PATH_RegiRoadWorker::FreeBuffers() {
  std::free(g_bufferA);
  g_bufferA = nullptr;
  delete[] g_bufferB;
  g_bufferB = nullptr;
}

int PATH_RegiRoadData::TakeA(const uint8_t*) { return 0; }
int PATH_RegiRoadData::TakeB(uint16_t, const uint16_t*, uint32_t, uint16_t) { return 0; }
int PATH_RegiRoadData::TakeC(uint32_t, uint32_t, uint32_t, uint16_t, uint32_t) { return 0; }
int PATH_RegiRoadData::TakeD() { return 0; }
int PATH_RegiRoadData::TakeE(uint16_t, uint16_t*) { return 0; }
int PATH_RegiRoadData::TakeF() { return 0; }

namespace {

// The queue's data object; messages of a queue without one do nothing.
PATH_RegiRoadData g_noData;
// The cast is valid only if the loop was run with a PATH_RegiRoadQueue as its target, as that
// class's Run does.
PATH_RegiRoadData* DataOf(void* queue) {
  PATH_RegiRoadData* data = static_cast<PATH_RegiRoadQueue*>(queue)->GetData();
  return data != nullptr ? data : &g_noData;
}

class MessageA : public PATH_LoopMessage {
 public:
  explicit MessageA(const uint8_t* payload) { std::memcpy(payload_, payload, sizeof payload_); }
  void Execute(void* queue) override {
    PATH_RegiRoadData* data = DataOf(queue);
    data->TakeA(payload_);
    PATH_RegiRoadResult result;
    // The flag is read after TakeA, so an override of TakeA can decide which result is reported.
    if (data->GetFlagA()) {
      result.ResultA1();
    } else {
      result.ResultA2();
    }
  }
  uint8_t payload_[PATH_RegiRoadQueue::kPayloadA];
};

class MessageB : public PATH_LoopMessage {
 public:
  MessageB(uint16_t count, const uint16_t* values, uint32_t word, uint16_t half) : word_(word), half_(half) {
    // The count is clamped before the copy: 150 values are cut to 101, which is 202 bytes. With a
    // null array the count is kept and the values stay zero.
    count_ = count < PATH_RegiRoadQueue::kMaxValuesB ? count : PATH_RegiRoadQueue::kMaxValuesB;
    if (values != nullptr) std::memcpy(values_, values, count_ * sizeof(uint16_t));
  }
  void Execute(void* queue) override { DataOf(queue)->TakeB(count_, values_, word_, half_); }
  uint16_t count_;
  uint16_t values_[PATH_RegiRoadQueue::kMaxValuesB] = {};
  uint32_t word_;
  uint16_t half_;
};

class MessageC : public PATH_LoopMessage {
 public:
  MessageC(uint32_t a, uint32_t b, uint32_t c, uint16_t d, uint32_t e) : a_(a), b_(b), c_(c), d_(d), e_(e) {}
  void Execute(void* queue) override {
    DataOf(queue)->TakeC(a_, b_, c_, d_, e_);
    PATH_RegiRoadResult().Result();
  }
  uint32_t a_, b_, c_;
  uint16_t d_;
  uint32_t e_;
};

class MessageD : public PATH_LoopMessage {
 public:
  void Execute(void* queue) override {
    DataOf(queue)->TakeD();
    PATH_RegiRoadResult().Result();
  }
};

class MessageE : public PATH_LoopMessage {
 public:
  explicit MessageE(uint16_t value) : value_(value) {}
  void Execute(void* queue) override {
    // The base TakeE leaves its output alone, so second_ keeps 0 unless an override writes it.
    DataOf(queue)->TakeE(value_, &second_);
    PATH_RegiRoadResult().Result();
  }
  uint16_t value_;
  uint16_t second_ = 0;
};

class MessageF : public PATH_LoopMessage {
 public:
  void Execute(void* queue) override {
    DataOf(queue)->TakeF();
    PATH_RegiRoadResult().Result();
  }
};

}  // namespace

// If the allocation fails the queue still works: data_ is null and DataOf supplies the shared
// default object.
PATH_RegiRoadQueue::PATH_RegiRoadQueue() : PATH_RegiRoadQueue(new (std::nothrow) PATH_RegiRoadData()) {}

PATH_RegiRoadQueue::PATH_RegiRoadQueue(PATH_RegiRoadData* data) : loop_(false), data_(data) {}

// Queued messages are deleted afterwards, when loop_ is destroyed; they hold no pointer to the
// data object, so this order does no harm.
PATH_RegiRoadQueue::~PATH_RegiRoadQueue() { delete data_; }

int PATH_RegiRoadQueue::PostA(const uint8_t payload[kPayloadA]) {
  // Checked here because the MessageA constructor copies its 92 bytes without a test.
  if (payload == nullptr) return 0;
  return loop_.Post(new (std::nothrow) MessageA(payload));
}

int PATH_RegiRoadQueue::PostB(uint16_t count, const uint16_t* values, uint32_t word, uint16_t half) {
  // This happens in the posting thread, before the message is queued and even if queuing then
  // fails, not when the message executes.
  if (data_ != nullptr) data_->SetFlagB(0);
  return loop_.Post(new (std::nothrow) MessageB(count, values, word, half));
}

int PATH_RegiRoadQueue::PostC(uint32_t a, uint32_t b, uint32_t c, uint16_t d, uint32_t e) {
  return loop_.Post(new (std::nothrow) MessageC(a, b, c, d, e));
}

int PATH_RegiRoadQueue::PostD() { return loop_.Post(new (std::nothrow) MessageD()); }
int PATH_RegiRoadQueue::PostE(uint16_t value) { return loop_.Post(new (std::nothrow) MessageE(value)); }
int PATH_RegiRoadQueue::PostF() { return loop_.Post(new (std::nothrow) MessageF()); }

PATH_AvoidAreaHandle* PATH_AvoidAreaLoop::GetHandle() {
  // After a failed allocation the pointer is still null, so the next call tries again.
  if (handle_ == nullptr) handle_ = new (std::nothrow) PATH_AvoidAreaHandle();
  return handle_;
}

// ---- Workers ----

void PATH_TaskWorkerA::Start() {
  // Existing objects are kept, so a second Start neither replaces the queue nor loses its
  // messages.
  if (queue_ == nullptr) queue_ = new (std::nothrow) PATH_RegiRoadQueue();
  if (worker_ == nullptr) worker_ = new (std::nothrow) PATH_RegiRoadWorker();
  if (worker_ != nullptr) worker_->Start();
}

void PATH_TaskWorkerA::AttachPosition() {
  if (worker_ != nullptr) worker_->Attach();
}

// Also called by the destructor. The nulled pointers allow a repeated Stop, and let a later Start
// build a fresh pair.
void PATH_TaskWorkerA::Stop() {
  delete queue_;
  queue_ = nullptr;
  delete worker_;
  worker_ = nullptr;
}

PATH_AvoidAreaLoop* PATH_TaskWorkerB::Start() {
  if (loop_ == nullptr) loop_ = new (std::nothrow) PATH_AvoidAreaLoop();
  if (loop_ != nullptr) {
    if (PATH_AvoidAreaHandle* handle = loop_->GetHandle()) handle->Start();
  }
  return loop_;
}

// ---- Task ----

void PATH_Task::Start() {
  // The route builders search and store with route planning's own parts, network sections read
  // their regions from the map data, the engine searches: unless a test installed its own.
  PATH_InstallRoutePlanning();
  // The hook for derived tasks runs after the route planning parts are installed and before the
  // thread is bound or a worker starts.
  OnStart();
  if (thread_ != nullptr) thread_->Bind();
  workerB_.Start();
  workerA_.Start();
  workerC_.Start();
}

void PATH_Task::AttachPosition(LOC_PositionIf* store) {
  if (thread_ != nullptr) thread_->AttachPosition(store);
  workerB_.AttachPosition();
  workerA_.AttachPosition();
  workerC_.AttachPosition();
}

void PATH_Task::Stop() {
  workerC_.Stop();
  workerA_.Stop();
  workerB_.Stop();
  if (thread_ != nullptr) thread_->Unbind();
}

namespace {
PATH_TaskIf* g_front = nullptr;
PATH_Task* g_task = nullptr;
}  // namespace

// Instance and Destroy go through these two pointers, so replacing them redirects both; Get,
// Create and DestroyAll called directly bypass the table.
PATH_TaskEntry PATH_TaskTable = {&PATH_TaskIf::Get, &PATH_TaskIf::DestroyAll};

PATH_TaskIf* PATH_TaskIf::Instance() { return PATH_TaskTable.get(); }

PATH_TaskIf* PATH_TaskIf::Get() { return Create(); }

PATH_TaskIf* PATH_TaskIf::Create() {
  if (g_front == nullptr) {
    g_task = new (std::nothrow) PATH_MainTask();
    g_front = new (std::nothrow) PATH_TaskIf();
  }
  return g_front;
}

void PATH_TaskIf::Destroy() { PATH_TaskTable.destroy(); }

// With both pointers cleared, the next Create builds a new pair whose request numbers begin at 0
// again.
void PATH_TaskIf::DestroyAll() {
  delete g_front;
  g_front = nullptr;
  delete g_task;
  g_task = nullptr;
}

PATH_Task* PATH_TaskIf::GetTaskGlobal() { return g_task; }

// Virtual, so a derived front can direct the forwarded calls to another task.
PATH_Task* PATH_TaskIf::TaskGetter() { return g_task; }

void PATH_TaskIf::Start() {
  if (PATH_Task* t = TaskGetter()) t->Start();
}

void PATH_TaskIf::AttachPosition(LOC_PositionIf* store) {
  if (PATH_Task* t = TaskGetter()) t->AttachPosition(store);
}

void PATH_TaskIf::Stop() {
  if (PATH_Task* t = TaskGetter()) t->Stop();
}

void PATH_TaskIf::Command(void* argument) {
  if (PATH_Task* t = TaskGetter()) t->Command(argument);
}

// The first number is 0, the next 1. Without a task, out is left unwritten, so the caller should
// initialise it.
void PATH_TaskIf::NewRequestNo(uint32_t, uint32_t* out, uint32_t) {
  if (PATH_Task* t = TaskGetter()) *out = t->NextRequestNo();
}
