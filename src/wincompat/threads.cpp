// Threads of the host layer: CreateThread over std::thread, thread handles that become signalled when
// the thread ends, priorities that are remembered but not enforced, and the calling thread's ids.
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

#include "wincompat/detail/sync.h"
#include "wincompat/winbase.h"

namespace {

// The value GetCurrentThread answers: it stands for "the calling thread" wherever it is used.
const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
// What GetThreadPriority answers for a handle that is not a thread.
constexpr int kPriorityErrorReturn = 0x7FFFFFFF;

class ThreadObject : public HostSyncObject {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID param, bool suspended)
      : HostSyncObject(Kind::Thread), start(start), param(param), suspendCount(suspended ? 1 : 0) {}

  bool TryAcquire(DWORD, bool*) override { return ended; }
  void Undo(DWORD, bool) override {}

  const LPTHREAD_START_ROUTINE start;
  const LPVOID param;
  // Guarded by HostSync_Lock().
  DWORD suspendCount;
  bool idKnown = false;
  DWORD id = 0;
  bool ended = false;
  DWORD exitCode = STILL_ACTIVE;
  int priority = THREAD_PRIORITY_NORMAL;
  std::condition_variable gate;  // start-up hand-shake and resumption
};

// The object of the calling thread when CreateThread made it; the priority of any other thread
// (the main thread, threads of the host's own libraries) is kept beside it.
thread_local ThreadObject* t_self = nullptr;
thread_local int t_priority = THREAD_PRIORITY_NORMAL;

bool ValidPriority(int p) {
  return p >= THREAD_PRIORITY_TIME_CRITICAL && p <= THREAD_PRIORITY_IDLE;
}

std::shared_ptr<ThreadObject> ThreadOf(HANDLE h) {
  return HostHandle_As<ThreadObject>(h, HostObject::Kind::Thread);
}

void RunThread(const std::shared_ptr<ThreadObject>& obj) {
  DWORD tid = GetCurrentThreadId();
  t_self = obj.get();
  {
    std::unique_lock<std::mutex> lock(HostSync_Lock());
    obj->id = tid;
    obj->idKnown = true;
    obj->gate.notify_all();
    obj->gate.wait(lock, [&] { return obj->suspendCount == 0; });
  }
  DWORD code = obj->start(obj->param);
  {
    std::lock_guard<std::mutex> lock(HostSync_Lock());
    obj->ended = true;
    obj->exitCode = code;
    HostSync_AbandonMutexesOf(tid);
    HostSync_Dispatch();
  }
  t_self = nullptr;
}

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID param, DWORD flags,
                    LPDWORD threadId) {
  // The stack size is a device figure far below what the host's threads get anyway: accepted, unused.
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Everything the call allocates comes before the thread starts: a failure then means no thread, so
  // the caller may free what it handed over, and no exception leaves the call.
  std::shared_ptr<ThreadObject> obj;
  HANDLE handle = nullptr;
  try {
    obj = std::make_shared<ThreadObject>(start, param, (flags & CREATE_SUSPENDED) != 0);
    handle = HostHandle_Open(obj);
    std::thread([obj] { RunThread(obj); }).detach();
  } catch (const std::exception&) {  // std::bad_alloc, or std::system_error from the thread
    if (handle) HostHandle_Close(handle);
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD id;
  {
    // The id is the new thread's own, so it is known only once the thread runs.
    std::unique_lock<std::mutex> lock(HostSync_Lock());
    obj->gate.wait(lock, [&] { return obj->idKnown; });
    id = obj->id;
  }
  if (threadId) *threadId = id;
  return handle;
}

DWORD ResumeThread(HANDLE thread) {
  if (thread == kCurrentThreadPseudo) return 0;  // a running thread is not suspended
  std::shared_ptr<ThreadObject> obj = ThreadOf(thread);
  if (!obj) return 0xFFFFFFFFu;
  std::lock_guard<std::mutex> lock(HostSync_Lock());
  DWORD previous = obj->suspendCount;
  if (obj->suspendCount > 0 && --obj->suspendCount == 0) obj->gate.notify_all();
  return previous;
}

BOOL SetThreadPriority(HANDLE thread, int priority) {
  if (!ValidPriority(priority)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (thread == kCurrentThreadPseudo && !t_self) {
    t_priority = priority;
    return TRUE;
  }
  std::shared_ptr<ThreadObject> obj;
  ThreadObject* target = t_self;
  if (thread != kCurrentThreadPseudo) {
    obj = ThreadOf(thread);
    if (!obj) return FALSE;
    target = obj.get();
  }
  std::lock_guard<std::mutex> lock(HostSync_Lock());
  target->priority = priority;
  return TRUE;
}

int GetThreadPriority(HANDLE thread) {
  if (thread == kCurrentThreadPseudo && !t_self) return t_priority;
  std::shared_ptr<ThreadObject> obj;
  ThreadObject* target = t_self;
  if (thread != kCurrentThreadPseudo) {
    obj = ThreadOf(thread);
    if (!obj) return kPriorityErrorReturn;
    target = obj.get();
  }
  std::lock_guard<std::mutex> lock(HostSync_Lock());
  return target->priority;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD code) {
  if (!code) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (thread == kCurrentThreadPseudo) {
    *code = STILL_ACTIVE;
    return TRUE;
  }
  std::shared_ptr<ThreadObject> obj = ThreadOf(thread);
  if (!obj) return FALSE;
  std::lock_guard<std::mutex> lock(HostSync_Lock());
  *code = obj->ended ? obj->exitCode : STILL_ACTIVE;
  return TRUE;
}

HANDLE GetCurrentThread() { return kCurrentThreadPseudo; }

DWORD GetCurrentThreadId() {
  // The kernel's thread id: unique among the machine's live threads. Not cached, so that a child
  // made by fork() answers its own.
  return static_cast<DWORD>(syscall(SYS_gettid));
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(getpid()); }

void Sleep(DWORD ms) {
  if (ms == 0) {
    sched_yield();  // gives the rest of the time slice to another ready thread, as on the device
    return;
  }
  if (ms == INFINITE) {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
