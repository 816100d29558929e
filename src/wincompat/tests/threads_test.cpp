// Threads, events, mutexes and waits of the host layer, including a named mutex seen by a second
// process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "wincompat/detail/handles.h"
#include "wincompat/detail/sync.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Cuts off the fraction of a millisecond, so 59.9 ms reads as 59; lower bounds in the tests allow
// for that.
long ElapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// A thread that waits on one handle and ends with the wait's result as its exit code.
struct WaitJob {
  // The job is passed by pointer, so it has to outlive the threads that use it.
  HANDLE handle;
  DWORD ms;
};

// Returning the wait result as the exit code lets the test see how a wait ended on another thread.
DWORD WINAPI WaitAndReturn(LPVOID p) {
  WaitJob* job = static_cast<WaitJob*>(p);
  return WaitForSingleObject(job->handle, job->ms);
}

DWORD ExitCodeOf(HANDLE thread) {
  DWORD code = 0;
  EXPECT_TRUE(GetExitCodeThread(thread, &code));
  return code;
}

TEST(Events, AutoAndManualResetAndTimeout) {
  HANDLE autoEv = CreateEventW(nullptr, FALSE, TRUE, nullptr);
  HANDLE manual = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  ASSERT_NE(autoEv, nullptr);
  ASSERT_NE(manual, nullptr);
  // An auto-reset event lets one wait through and resets; a manual one stays set until reset.
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(autoEv, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(EventModify(manual, EVENT_RESET));
  Clock::time_point start = Clock::now();
  EXPECT_EQ(WaitForSingleObject(manual, 60), static_cast<DWORD>(WAIT_TIMEOUT));
  // One millisecond less than the timeout, because ElapsedMs rounds down.
  EXPECT_GE(ElapsedMs(start), 59);
  EXPECT_TRUE(EventModify(manual, EVENT_SET));
  EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
  // A number that is none of the event operations is refused.
  EXPECT_FALSE(EventModify(manual, 99));
  EXPECT_TRUE(CloseHandle(autoEv));
  EXPECT_TRUE(CloseHandle(manual));
}

// Runs the same steps for both kinds of event; they differ in what happens to the second waiter
// after one SetEvent.
TEST(Events, SetWakesOneWaiterOfAnAutoEventAndAllOfAManualOne) {
  for (BOOL manualReset : {FALSE, TRUE}) {
    SCOPED_TRACE(manualReset ? "manual" : "auto");
    HANDLE ev = CreateEventW(nullptr, manualReset, FALSE, nullptr);
    WaitJob job{ev, INFINITE};
    HANDLE threads[2] = {CreateThread(nullptr, 0, WaitAndReturn, &job, 0, nullptr),
                         CreateThread(nullptr, 0, WaitAndReturn, &job, 0, nullptr)};
    // Neither thread may end while the event is unset. The 30 ms also give both time to reach
    // their wait.
    EXPECT_EQ(WaitForMultipleObjects(2, threads, FALSE, 30), static_cast<DWORD>(WAIT_TIMEOUT));
    ASSERT_TRUE(SetEvent(ev));
    DWORD first = WaitForMultipleObjects(2, threads, FALSE, 5000);
    // Stops the test on a timeout or failure, whose value would give a wrong index in the next
    // line.
    ASSERT_LT(first, WAIT_OBJECT_0 + 2);
    // If the second thread ended first, the index is 1 and the other is threads[0].
    HANDLE other = threads[1 - (first - WAIT_OBJECT_0)];
    if (manualReset) {
      EXPECT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
    } else {
      // The first waiter used up the signal, so the other stays blocked until the event is set
      // once more.
      EXPECT_EQ(WaitForSingleObject(other, 50), static_cast<DWORD>(WAIT_TIMEOUT));
      EXPECT_EQ(ExitCodeOf(other), STILL_ACTIVE);
      ASSERT_TRUE(SetEvent(ev));
      EXPECT_EQ(WaitForSingleObject(other, 5000), WAIT_OBJECT_0);
    }
    // Thread handles stay signalled after exit, so waiting for both again succeeds at once.
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(threads[0]), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(threads[1]), WAIT_OBJECT_0);
    for (HANDLE h : threads) CloseHandle(h);
    CloseHandle(ev);
  }
}

// A pulse reaches those waiting at that moment and then leaves the event unset, even with manual
// reset.
TEST(Events, PulseReleasesWaitersAndLeavesTheEventReset) {
  HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  // Without waiters a pulse leaves nothing behind.
  EXPECT_TRUE(PulseEvent(ev));
  EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  WaitJob job{ev, INFINITE};
  HANDLE threads[2] = {CreateThread(nullptr, 0, WaitAndReturn, &job, 0, nullptr),
                       CreateThread(nullptr, 0, WaitAndReturn, &job, 0, nullptr)};
  // The waiters start on their own time: pulse until both have been released by one.
  Clock::time_point start = Clock::now();
  DWORD r;
  // One pulse may come before a thread has begun to wait and would be lost on it, so pulses repeat
  // every 10 ms or so. A thread already released has ended and is not affected by later ones.
  do {
    EXPECT_TRUE(EventModify(ev, EVENT_PULSE));
    r = WaitForMultipleObjects(2, threads, TRUE, 10);
  } while (r == static_cast<DWORD>(WAIT_TIMEOUT) && ElapsedMs(start) < 5000);
  EXPECT_EQ(r, WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(ev, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  for (HANDLE h : threads) CloseHandle(h);
  CloseHandle(ev);
}

// Both events are auto-reset, so a successful wait shows which signals it took by what the next
// wait finds.
TEST(Waits, AnyAnswersTheLowestSignalledAndAllTakesNothingUntilAllAreSignalled) {
  HANDLE ev[2] = {CreateEventW(nullptr, FALSE, FALSE, nullptr), CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  EXPECT_EQ(WaitForMultipleObjects(2, ev, FALSE, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(ev[1]);
  // The answer is WAIT_OBJECT_0 plus the index of the event that ended the wait.
  EXPECT_EQ(WaitForMultipleObjects(2, ev, FALSE, 0), WAIT_OBJECT_0 + 1);
  SetEvent(ev[0]);
  SetEvent(ev[1]);
  // Both are set and index 0 wins. The signal of index 1 is left untouched, which the next wait
  // confirms.
  EXPECT_EQ(WaitForMultipleObjects(2, ev, FALSE, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForMultipleObjects(2, ev, FALSE, 0), WAIT_OBJECT_0 + 1);
  // Waiting for all: the one set event must not be consumed by a wait that times out.
  SetEvent(ev[1]);
  // If this failed wait had taken the signal of ev[1], the wait after setting ev[0] would time out
  // as well.
  EXPECT_EQ(WaitForMultipleObjects(2, ev, TRUE, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(ev[0]);
  EXPECT_EQ(WaitForMultipleObjects(2, ev, TRUE, 0), WAIT_OBJECT_0);
  // The successful wait for all reset both events together.
  EXPECT_EQ(WaitForSingleObject(ev[0], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(ev[1], 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // One object twice cannot be waited for all.
  HANDLE twice[2] = {ev[0], ev[0]};
  EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  for (HANDLE h : ev) CloseHandle(h);
}

// Tries a closed handle, an invented one, null and INVALID_HANDLE_VALUE.
TEST(Waits, BadHandlesFail) {
  HANDLE ev = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  CloseHandle(ev);
  HANDLE forged = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(0x12345));
  for (HANDLE h : {ev, forged, static_cast<HANDLE>(nullptr), INVALID_HANDLE_VALUE}) {
    // Cleared in each round, or the error of the round before could satisfy the check.
    SetLastError(0);
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  }
  // A count of zero leaves nothing to wait for and is a failure, not a timeout.
  EXPECT_EQ(WaitForMultipleObjects(0, &ev, FALSE, 0), WAIT_FAILED);
  EXPECT_FALSE(SetEvent(forged));
}

// The delay gives the main thread time to start waiting; the result of the close becomes the exit
// code.
DWORD WINAPI CloseSoon(LPVOID p) {
  Sleep(15);
  return CloseHandle(static_cast<HANDLE>(p));
}

TEST(Waits, AWaitInProgressKeepsItsObjectAlive) {
  // The handle is closed by another thread while this one waits; should the close come first on a
  // busy machine, the wait fails cleanly and the round is tried again.
  int waitedThrough = 0;
  for (int round = 0; round < 10 && waitedThrough == 0; ++round) {
    HANDLE ev = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE closer = CreateThread(nullptr, 0, CloseSoon, ev, 0, nullptr);
    // The close is due after about 15 ms, well inside the 80 ms. A timeout therefore means that
    // the wait went on after its handle was closed.
    DWORD r = WaitForSingleObject(ev, 80);
    if (r == static_cast<DWORD>(WAIT_TIMEOUT)) ++waitedThrough;
    else EXPECT_EQ(r, WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(closer, 5000), WAIT_OBJECT_0);
    // The close must succeed in either order of events, since nobody else closes this handle.
    EXPECT_EQ(ExitCodeOf(closer), static_cast<DWORD>(TRUE));
    CloseHandle(closer);
  }
  // The loop stops at the first round that waited through; none in ten rounds is a failure.
  EXPECT_EQ(waitedThrough, 1);
}

TEST(Events, NamedEventsAreSharedWithinTheProcess) {
  const char16_t* name = u"OrvikTestEvent";
  HANDLE a = CreateEventW(nullptr, TRUE, FALSE, name);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  // The arguments ask for auto reset and a set event, yet the waits below find it unset at first
  // and manual reset later, as a created it.
  HANDLE b = CreateEventW(nullptr, FALSE, TRUE, name);  // the existing event, its arguments ignored
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // Two handles for one event; each needs its own close before the name is free again.
  EXPECT_NE(a, b);
  EXPECT_EQ(WaitForSingleObject(b, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  SetEvent(a);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);  // still manual reset
  // Events and mutexes share the names.
  EXPECT_EQ(CreateMutexW(nullptr, FALSE, name), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
  CloseHandle(a);
  CloseHandle(b);
  HANDLE c = CreateEventW(nullptr, TRUE, FALSE, name);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));  // the name died with its last handle
  CloseHandle(c);
}

// Shared between a test and its thread. The atomic members are written by the thread while the
// test may read them; go and code are filled in before the thread starts.
struct ThreadProbe {
  HANDLE go;
  std::atomic<DWORD> seenId{0};
  std::atomic<int> ran{0};
  std::atomic<int> finished{0};
  DWORD code;
};

DWORD WINAPI ProbeThread(LPVOID p) {
  ThreadProbe* probe = static_cast<ThreadProbe*>(p);
  probe->seenId = GetCurrentThreadId();
  probe->ran = 1;
  // A null go lets the thread run straight through, which the suspended thread test uses.
  if (probe->go) WaitForSingleObject(probe->go, INFINITE);
  // Copied before finished is set, because the probe may be gone after that.
  DWORD code = probe->code;
  probe->finished = 1;  // the last touch of the probe: the test may drop it right after
  return code;
}

// Follows a thread from running to ended, with its priority, id and exit code on the way.
TEST(Threads, HandleSignalsAtExitWithTheExitCode) {
  ThreadProbe probe;
  probe.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  probe.code = 1234;
  DWORD id = 0;
  HANDLE t = CreateThread(nullptr, 0, ProbeThread, &probe, 0, &id);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  // The thread has not ended, so the exit code reads STILL_ACTIVE and the call itself succeeds.
  EXPECT_EQ(ExitCodeOf(t), STILL_ACTIVE);
  EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_HIGHEST));
  EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_HIGHEST);
  EXPECT_TRUE(SetThreadPriority(t, 7));  // the lowest of the eight levels
  // Levels run from 0 to 7, so the values just outside are both refused.
  EXPECT_FALSE(SetThreadPriority(t, 8));
  EXPECT_FALSE(SetThreadPriority(t, -1));
  SetEvent(probe.go);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);  // stays signalled
  EXPECT_EQ(ExitCodeOf(t), 1234u);
  EXPECT_EQ(probe.seenId.load(), id);
  EXPECT_NE(id, GetCurrentThreadId());
  CloseHandle(t);
  CloseHandle(probe.go);
  EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL));
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_BELOW_NORMAL);
  // Puts the priority of the test thread back for the tests that follow.
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST(Threads, SuspendedThreadRunsOnlyAfterResume) {
  ThreadProbe probe;
  probe.go = nullptr;
  probe.code = 7;
  HANDLE t = CreateThread(nullptr, 0, ProbeThread, &probe, CREATE_SUSPENDED, nullptr);
  EXPECT_EQ(WaitForSingleObject(t, 30), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(probe.ran.load(), 0);
  // ResumeThread answers the suspend count from before the call: 1 for the suspended thread, and 0
  // below once it has run.
  EXPECT_EQ(ResumeThread(t), 1u);
  EXPECT_EQ(WaitForSingleObject(t, 5000), WAIT_OBJECT_0);
  EXPECT_EQ(probe.ran.load(), 1);
  EXPECT_EQ(ResumeThread(t), 0u);
  CloseHandle(t);
}

TEST(Threads, ClosingTheHandleDoesNotStopTheThread) {
  ThreadProbe probe;
  probe.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  probe.code = 0;
  HANDLE t = CreateThread(nullptr, 0, ProbeThread, &probe, 0, nullptr);
  // From here on the thread can no longer be waited for, so its end is watched through the probe.
  EXPECT_TRUE(CloseHandle(t));
  SetEvent(probe.go);
  // The thread ends on its own; the event it waited on outlives it here.
  Clock::time_point start = Clock::now();
  while (probe.finished.load() == 0 && ElapsedMs(start) < 5000) Sleep(1);
  EXPECT_EQ(probe.finished.load(), 1);
  // The event may go now: finished is set after the thread has returned from its wait on it.
  CloseHandle(probe.go);
}

TEST(Mutexes, RecursiveOwnershipByThread) {
  HANDLE m = CreateMutexW(nullptr, TRUE, nullptr);
  ASSERT_NE(m, nullptr);
  // The mutex was created owned, so this second claim by the same thread succeeds at once and
  // needs a second release.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);  // owned twice now
  WaitJob job{m, 0};
  HANDLE t = CreateThread(nullptr, 0, WaitAndReturn, &job, 0, nullptr);
  WaitForSingleObject(t, 5000);
  EXPECT_EQ(ExitCodeOf(t), static_cast<DWORD>(WAIT_TIMEOUT));
  CloseHandle(t);
  EXPECT_TRUE(ReleaseMutex(m));
  job.ms = 20;
  t = CreateThread(nullptr, 0, WaitAndReturn, &job, 0, nullptr);
  WaitForSingleObject(t, 5000);
  EXPECT_EQ(ExitCodeOf(t), static_cast<DWORD>(WAIT_TIMEOUT));  // still owned once
  CloseHandle(t);
  EXPECT_TRUE(ReleaseMutex(m));
  // Two claims and two releases are balanced; a third release finds no owner.
  EXPECT_FALSE(ReleaseMutex(m));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));
  // A thread that ends owning the mutex abandons it: the next waiter gets it, told so.
  job.ms = 0;
  // The worker claims the free mutex and ends without releasing it, which sets up the abandoned
  // state.
  t = CreateThread(nullptr, 0, WaitAndReturn, &job, 0, nullptr);
  WaitForSingleObject(t, 5000);
  EXPECT_EQ(ExitCodeOf(t), WAIT_OBJECT_0);
  CloseHandle(t);
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_ABANDONED);
  EXPECT_TRUE(ReleaseMutex(m));
  // The abandoned state is reported once; after a release the mutex works as before.
  EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

TEST(CriticalSections, RecursiveAndExclusive) {
  CRITICAL_SECTION cs;
  InitializeCriticalSection(&cs);
  EnterCriticalSection(&cs);
  EXPECT_TRUE(TryEnterCriticalSection(&cs));
  // It captures nothing, so it converts to the plain function pointer that CreateThread takes; the
  // section comes in through the parameter.
  auto tryFromOther = [](LPVOID p) -> DWORD {
    LPCRITICAL_SECTION c = static_cast<LPCRITICAL_SECTION>(p);
    if (!TryEnterCriticalSection(c)) return 0;
    // Left on the thread that entered it, so a successful try does not keep the section from the
    // main thread.
    LeaveCriticalSection(c);
    return 1;
  };
  auto run = [&] {
    HANDLE t = CreateThread(nullptr, 0, tryFromOther, &cs, 0, nullptr);
    WaitForSingleObject(t, 5000);
    DWORD code = ExitCodeOf(t);
    CloseHandle(t);
    return code;
  };
  EXPECT_EQ(run(), 0u);
  LeaveCriticalSection(&cs);
  EXPECT_EQ(run(), 0u);  // entered twice, left once
  LeaveCriticalSection(&cs);
  EXPECT_EQ(run(), 1u);
  DeleteCriticalSection(&cs);
}

TEST(Interlocked, CountsFromManyThreads) {
  // Static, so that the lambda can reach it without a capture; it is reset for repeated runs
  // within one process.
  static LONG counter;
  counter = 0;
  auto bump = [](LPVOID) -> DWORD {
    for (int i = 0; i < 10000; ++i) InterlockedIncrement(&counter);
    for (int i = 0; i < 5000; ++i) InterlockedDecrement(&counter);
    return 0;
  };
  HANDLE threads[4];
  for (HANDLE& t : threads) t = CreateThread(nullptr, 0, bump, nullptr, 0, nullptr);
  EXPECT_EQ(WaitForMultipleObjects(4, threads, TRUE, 10000), WAIT_OBJECT_0);
  for (HANDLE t : threads) CloseHandle(t);
  // Each of four threads adds 10000 and takes away 5000, leaving 4 times 5000.
  EXPECT_EQ(counter, 20000);
  LONG v = 5;
  // The new value comes second and the expected one third. As v is 5 and not 4, nothing is stored;
  // either way the old value is returned.
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 4), 5);
  EXPECT_EQ(v, 5);
  EXPECT_EQ(InterlockedCompareExchange(&v, 9, 5), 5);
  EXPECT_EQ(v, 9);
  EXPECT_EQ(InterlockedExchange(&v, -1), 9);
  EXPECT_EQ(v, -1);
}

// ---- A named mutex between two processes ----

// A helper process with a pipe to its stdin and one from its stdout; killed and reaped when the
// test lets go of it, whatever the test's outcome.
class Helper {
 public:
  // On a failed pipe or spawn pid_ stays or becomes -1, which started() reports.
  Helper(const char* mode, const std::u16string& name) {
    int in[2], out[2];
    // Close-on-exec keeps the test's pipe ends out of the helper. Otherwise it would hold the
    // writing end of its own stdin and never see it end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The copies made as 0 and 1 do not carry the close-on-exec flag, so these two ends survive
    // into the helper.
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::string utf8 = WStr_ToUtf8(name);
    std::string path = WINCOMPAT_MUTEX_HELPER;
    char* argv[] = {path.data(), const_cast<char*>(mode), utf8.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv, environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    // The test lets go of the helper's ends. If it kept the writing end of the output, ReadAnswer
    // would block after the helper's death instead of seeing the end.
    close(in[0]);
    close(out[1]);
    toChild_ = in[1];
    fromChild_ = out[0];
  }
  ~Helper() {
    if (toChild_ >= 0) close(toChild_);
    if (fromChild_ >= 0) close(fromChild_);
    // Kill and ExitCode set pid_ to -1 after reaping, so a process is not killed or reaped twice.
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

  // The first line the helper writes ("0" or "1"), or -1 when it ended first.
  int ReadAnswer() {
    char c = 0;
    // Blocks until the helper has opened the mutex and reported, so it also puts the two processes
    // in order.
    if (read(fromChild_, &c, 1) != 1) return -1;
    return c - '0';
  }
  // Ends the helper as a crash would: no chance to close anything.
  void Kill() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // The exit status of a helper that ends on its own (probe mode).
  int ExitCode() {
    int status = 0;
    if (waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    // A helper that was ended by a signal has no exit status and gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
  int toChild_ = -1;
  int fromChild_ = -1;
};

std::u16string UniqueMutexName(const char* what) {
  static int serial = 0;
  // The process id keeps parallel runs apart and the serial number keeps tests within one run
  // apart. The text beyond ASCII goes through the conversion to UTF-8 and back in the helper.
  return WStr_FromUtf8(std::string("Orvikテスト-") + what + "-" + std::to_string(getpid()) + "-" +
                       std::to_string(++serial));
}

bool LockFileExists(const std::u16string& name) {
  return access(HostSync_NamedMutexLockPath(name).c_str(), F_OK) == 0;
}

// Looks at the name from a second process while it is open and after its last handle is closed.
TEST(NamedMutexes, SecondProcessSeesItWhileItIsOpen) {
  std::u16string name = UniqueMutexName("seen");
  HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  HANDLE again = CreateMutexW(nullptr, FALSE, name.c_str());
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  CloseHandle(again);
  {
    Helper probe("probe", name);
    ASSERT_TRUE(probe.started());
    // In probe mode 1 means that the mutex existed; 0 further down means that the name was free
    // again.
    EXPECT_EQ(probe.ExitCode(), 1);
  }
  EXPECT_TRUE(CloseHandle(m));
  EXPECT_FALSE(LockFileExists(name));
  {
    Helper probe("probe", name);
    EXPECT_EQ(probe.ExitCode(), 0);
  }
}

TEST(NamedMutexes, ProcessThatDiesReleasesTheName) {
  std::u16string name = UniqueMutexName("dies");
  Helper holder("hold", name);
  ASSERT_TRUE(holder.started());
  // Without waiting for this answer, the mutex could be created here before the helper has made
  // it.
  ASSERT_EQ(holder.ReadAnswer(), 0);
  HANDLE m = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // Now the helper alone keeps the name alive, so the kill decides whether it is released.
  CloseHandle(m);
  holder.Kill();
  m = CreateMutexW(nullptr, FALSE, name.c_str());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
  CloseHandle(m);
  EXPECT_FALSE(LockFileExists(name));
}

TEST(NamedMutexes, OwnershipHoldsAcrossProcesses) {
  std::u16string name = UniqueMutexName("owned");
  Helper owner("own", name);
  ASSERT_TRUE(owner.started());
  ASSERT_EQ(owner.ReadAnswer(), 0);
  HANDLE m = CreateMutexW(nullptr, TRUE, name.c_str());  // exists: not granted
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The helper still owns the mutex, so the wait times out and the release below is refused,
  // although this handle is valid.
  EXPECT_EQ(WaitForSingleObject(m, 20), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_FALSE(ReleaseMutex(m));
  owner.Kill();
  // The dead owner lets go of the mutex. Across processes this reads as a plain WAIT_OBJECT_0,
  // unlike the WAIT_ABANDONED within one process.
  EXPECT_EQ(WaitForSingleObject(m, 5000), WAIT_OBJECT_0);
  {
    Helper other("own", name);
    EXPECT_EQ(other.ReadAnswer(), 1);
  }
  // The second helper asked for ownership, found the mutex existing and was killed at the end of
  // its block; this thread must still be the owner.
  EXPECT_TRUE(ReleaseMutex(m));
  CloseHandle(m);
}

}  // namespace
