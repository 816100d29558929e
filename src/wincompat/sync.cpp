// Events, mutexes, waits, critical sections and interlocked operations of the host layer.
//
// One lock guards the state of every waitable object. A thread that has to wait registers itself;
// every change that can signal an object hands the signalled objects to the registered waiters,
// oldest first, so that a pulse reaches exactly the threads that wait at that moment and an
// auto-reset event wakes one waiter only.
//
// A named mutex is seen by every process of the user: besides the in-process object, a lock file in
// a private runtime folder carries open file description locks (released by the kernel when the
// process dies, however it dies). Byte 0 serialises creation and removal of the file, a shared lock
// on byte 1 marks each process that holds the mutex open, and an exclusive lock on byte 2 is the
// ownership across processes.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <list>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "wincompat/detail/sync.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

constexpr DWORD kMaxWaitObjects = 64;
// How often a waiter looks again at a mutex another process may release.
constexpr auto kPollInterval = std::chrono::milliseconds(5);

struct Waiter {
  std::vector<std::shared_ptr<HostSyncObject>> objects;
  bool waitAll = false;
  DWORD tid = 0;
  bool done = false;
  DWORD result = WAIT_FAILED;
  std::condition_variable wake;
};

struct SyncState {
  std::mutex lock;
  std::list<Waiter*> waiters;
  std::set<class MutexObject*> mutexes;
};

SyncState& Sync() {
  static SyncState* s = new SyncState;  // outlives every static destructor that closes handles
  return *s;
}

// ---- Lock files of named mutexes ----

constexpr off_t kGuardByte = 0;
constexpr off_t kPresenceByte = 1;
constexpr off_t kOwnerByte = 2;

bool RangeLock(int fd, short type, off_t at, bool wait) {
  struct flock fl = {};
  fl.l_type = type;
  fl.l_whence = SEEK_SET;
  fl.l_start = at;
  fl.l_len = 1;
  fl.l_pid = 0;
  for (;;) {
    if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &fl) == 0) return true;
    if (errno != EINTR) return false;
  }
}

// A folder only this user can enter, so no other user can plant or remove the lock files.
bool PrivateFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

std::string FindRuntimeFolder() {
  std::string uid = std::to_string(getuid());
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  if (xdg && xdg[0] == '/' && PrivateFolder(std::string(xdg) + "/orvik")) return std::string(xdg) + "/orvik";
  for (const char* base : {"/dev/shm", "/tmp"}) {
    std::string path = std::string(base) + "/orvik-" + uid;
    if (PrivateFolder(path)) return path;
  }
  return std::string();
}

const std::string& RuntimeFolder() {
  static const std::string* folder = new std::string(FindRuntimeFolder());
  return *folder;
}

// The lock file's name is the mutex name's UTF-8 in hex, so no name can reach outside the folder or
// clash with another; a very long name keeps a prefix and a hash of the whole to stay a valid name.
std::string LockFileName(const std::u16string& name) {
  static const char kHex[] = "0123456789abcdef";
  std::string utf8 = WStr_ToUtf8(name);
  std::string hex;
  for (unsigned char c : utf8) {
    hex += kHex[c >> 4];
    hex += kHex[c & 15];
  }
  if (hex.size() > 200) {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : utf8) h = (h ^ c) * 1099511628211ull;
    hex.resize(160);
    hex += '-';
    for (int shift = 60; shift >= 0; shift -= 4) hex += kHex[(h >> shift) & 15];
    hex += '-' + std::to_string(utf8.size());
  }
  return "mutex-" + hex;
}

// Opens the lock file and marks this process as a holder. *existed tells whether another process
// held it open already.
int OpenLockFile(const std::string& path, bool* existed) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    if (!RangeLock(fd, F_WRLCK, kGuardByte, true)) {
      close(fd);
      return -1;
    }
    struct stat mine, named;
    if (fstat(fd, &mine) == 0 && stat(path.c_str(), &named) == 0 && mine.st_dev == named.st_dev &&
        mine.st_ino == named.st_ino) {
      // Only a holder under the guard ever locks byte 1 exclusively, so the shared lock that follows
      // is granted at once (and converts an exclusive one atomically).
      *existed = !RangeLock(fd, F_WRLCK, kPresenceByte, false);
      bool held = RangeLock(fd, F_RDLCK, kPresenceByte, true);
      RangeLock(fd, F_UNLCK, kGuardByte, false);
      if (held) return fd;
      close(fd);
      return -1;
    }
    // The last holder removed the file between our open and our lock: start over with a new one.
    close(fd);
  }
  return -1;
}

void CloseLockFile(int fd, const std::string& path) {
  RangeLock(fd, F_WRLCK, kGuardByte, true);
  if (RangeLock(fd, F_WRLCK, kPresenceByte, false)) unlink(path.c_str());  // we were the last holder
  close(fd);  // drops every lock of this open file description
}

// ---- Objects ----

class EventObject : public HostSyncObject {
 public:
  EventObject(bool manual, bool initial) : HostSyncObject(Kind::Event), manual(manual), state(initial) {}
  bool TryAcquire(DWORD, bool*) override {
    if (!state) return false;
    if (!manual) state = false;
    return true;
  }
  void Undo(DWORD, bool) override {
    if (!manual) state = true;
  }
  const bool manual;
  bool state;
};

class MutexObject : public HostSyncObject {
 public:
  MutexObject() : HostSyncObject(Kind::Mutex) {
    std::lock_guard<std::mutex> lock(Sync().lock);
    Sync().mutexes.insert(this);
  }
  ~MutexObject() override {
    {
      std::lock_guard<std::mutex> lock(Sync().lock);
      Sync().mutexes.erase(this);
    }
    if (fd >= 0) CloseLockFile(fd, lockPath);
  }
  bool TryAcquire(DWORD tid, bool* abandonedOut) override {
    if (count > 0 && owner != tid) return false;
    if (count == 0 && fd >= 0 && !RangeLock(fd, F_WRLCK, kOwnerByte, false)) return false;
    owner = tid;
    ++count;
    *abandonedOut = abandoned;
    abandoned = false;
    return true;
  }
  void Undo(DWORD, bool wasAbandoned) override {
    if (--count == 0) {
      owner = 0;
      abandoned = wasAbandoned;
      if (fd >= 0) RangeLock(fd, F_UNLCK, kOwnerByte, false);
    }
  }
  bool NeedsPolling() const override { return fd >= 0; }

  // Guarded by the sync lock.
  DWORD owner = 0;
  unsigned count = 0;
  bool abandoned = false;
  // Set once at creation.
  int fd = -1;
  std::string lockPath;
};

// Events and mutexes share one name space, as on the device.
struct NameSpace {
  std::mutex lock;
  std::unordered_map<std::u16string, std::weak_ptr<HostSyncObject>> objects;
};

NameSpace& Names() {
  static NameSpace* n = new NameSpace;
  return *n;
}

bool ValidName(LPCWSTR name, std::u16string* out) {
  out->clear();
  if (!name) return true;
  for (const WCHAR* p = name; *p; ++p) {
    if (out->size() >= MAX_PATH) return false;
    *out += *p;
  }
  return true;
}

// The live object of that name, or null. Forgets names whose objects have died.
std::shared_ptr<HostSyncObject> FindNamed(const std::u16string& name) {
  NameSpace& ns = Names();
  auto it = ns.objects.find(name);
  if (it == ns.objects.end()) return nullptr;
  std::shared_ptr<HostSyncObject> obj = it->second.lock();
  if (!obj) ns.objects.erase(it);
  return obj;
}

bool TrySatisfy(Waiter& w) {
  size_t n = w.objects.size();
  if (w.waitAll) {
    std::vector<char> abandoned(n, 0);
    size_t i = 0;
    for (; i < n; ++i) {
      bool a = false;
      if (!w.objects[i]->TryAcquire(w.tid, &a)) break;
      abandoned[i] = a;
    }
    if (i < n) {
      while (i-- > 0) w.objects[i]->Undo(w.tid, abandoned[i] != 0);
      return false;
    }
    auto first = std::find(abandoned.begin(), abandoned.end(), 1);
    w.result = first == abandoned.end() ? WAIT_OBJECT_0
                                        : WAIT_ABANDONED + static_cast<DWORD>(first - abandoned.begin());
    return true;
  }
  for (size_t i = 0; i < n; ++i) {
    bool a = false;
    if (w.objects[i]->TryAcquire(w.tid, &a)) {
      w.result = (a ? WAIT_ABANDONED : WAIT_OBJECT_0) + static_cast<DWORD>(i);
      return true;
    }
  }
  return false;
}

DWORD Wait(const HANDLE* handles, DWORD count, bool waitAll, DWORD ms) {
  if (!handles || count == 0 || count > kMaxWaitObjects) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  Waiter w;  // before the lock: the objects it holds are released after the lock is
  w.waitAll = waitAll;
  w.tid = GetCurrentThreadId();
  bool polls = false;
  for (DWORD i = 0; i < count; ++i) {
    std::shared_ptr<HostObject> obj = HostHandle_Get(handles[i]);
    if (!obj) return WAIT_FAILED;
    HostObject::Kind k = obj->kind();
    if (k != HostObject::Kind::Event && k != HostObject::Kind::Mutex && k != HostObject::Kind::Thread) {
      SetLastError(ERROR_INVALID_HANDLE);
      return WAIT_FAILED;
    }
    auto sync = std::static_pointer_cast<HostSyncObject>(obj);
    if (waitAll && std::find(w.objects.begin(), w.objects.end(), sync) != w.objects.end()) {
      SetLastError(ERROR_INVALID_PARAMETER);  // one object twice cannot be waited for "all"
      return WAIT_FAILED;
    }
    polls = polls || sync->NeedsPolling();
    w.objects.push_back(std::move(sync));
  }

  using Clock = std::chrono::steady_clock;
  const bool forever = ms == INFINITE;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(forever ? 0 : ms);
  SyncState& s = Sync();
  std::unique_lock<std::mutex> lock(s.lock);
  if (TrySatisfy(w)) return w.result;
  if (ms == 0) return WAIT_TIMEOUT;
  s.waiters.push_back(&w);
  for (;;) {
    if (w.done) return w.result;
    Clock::time_point now = Clock::now();
    if (!forever && now >= deadline) {
      s.waiters.remove(&w);
      return WAIT_TIMEOUT;
    }
    if (polls) {
      Clock::time_point next = now + kPollInterval;
      w.wake.wait_until(lock, forever ? next : std::min(next, deadline));
      if (!w.done && TrySatisfy(w)) {
        w.done = true;
        s.waiters.remove(&w);
      }
    } else if (forever) {
      w.wake.wait(lock);
    } else {
      w.wake.wait_until(lock, deadline);
    }
  }
}

std::shared_ptr<EventObject> EventOf(HANDLE h) { return HostHandle_As<EventObject>(h, HostObject::Kind::Event); }

}  // namespace

std::mutex& HostSync_Lock() { return Sync().lock; }

void HostSync_Dispatch() {
  std::list<Waiter*>& waiters = Sync().waiters;
  for (auto it = waiters.begin(); it != waiters.end();) {
    Waiter* w = *it;
    if (TrySatisfy(*w)) {
      w->done = true;
      w->wake.notify_one();
      it = waiters.erase(it);
    } else {
      ++it;
    }
  }
}

void HostSync_AbandonMutexesOf(DWORD tid) {
  bool any = false;
  for (MutexObject* m : Sync().mutexes) {
    if (m->count > 0 && m->owner == tid) {
      m->count = 0;
      m->owner = 0;
      m->abandoned = true;
      if (m->fd >= 0) RangeLock(m->fd, F_UNLCK, kOwnerByte, false);
      any = true;
    }
  }
  if (any) HostSync_Dispatch();
}

std::string HostSync_NamedMutexLockPath(const std::u16string& name) {
  const std::string& folder = RuntimeFolder();
  return folder.empty() ? std::string() : folder + "/" + LockFileName(name);
}

// ---- Events ----

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  std::u16string key;
  if (!ValidName(name, &key)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::shared_ptr<HostSyncObject> obj;  // before the lock: may be the last reference when refused
  std::lock_guard<std::mutex> guard(Names().lock);
  if (!key.empty()) {
    obj = FindNamed(key);
    if (obj) {
      if (obj->kind() != HostObject::Kind::Event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      HANDLE h = HostHandle_Open(obj);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
  }
  obj = std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE);
  if (!key.empty()) Names().objects[key] = obj;
  HANDLE h = HostHandle_Open(obj);
  SetLastError(ERROR_SUCCESS);
  return h;
}

BOOL EventModify(HANDLE event, DWORD func) {
  if (func != EVENT_SET && func != EVENT_RESET && func != EVENT_PULSE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::shared_ptr<EventObject> e = EventOf(event);
  if (!e) return FALSE;
  std::lock_guard<std::mutex> lock(Sync().lock);
  switch (func) {
    case EVENT_SET:
      e->state = true;
      HostSync_Dispatch();
      break;
    case EVENT_RESET:
      e->state = false;
      break;
    default:
      // Releases the threads waiting right now (one of them for an auto-reset event), then resets.
      e->state = true;
      HostSync_Dispatch();
      e->state = false;
      break;
  }
  return TRUE;
}

BOOL SetEvent(HANDLE event) { return EventModify(event, EVENT_SET); }
BOOL ResetEvent(HANDLE event) { return EventModify(event, EVENT_RESET); }
BOOL PulseEvent(HANDLE event) { return EventModify(event, EVENT_PULSE); }

// ---- Mutexes ----

HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR name) {
  std::u16string key;
  if (!ValidName(name, &key)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  DWORD tid = GetCurrentThreadId();
  std::shared_ptr<HostSyncObject> found;  // before the lock: may be the last reference when refused
  std::shared_ptr<MutexObject> m;
  std::lock_guard<std::mutex> guard(Names().lock);
  bool existed = false;
  if (!key.empty()) {
    found = FindNamed(key);
    if (found) {
      if (found->kind() != HostObject::Kind::Mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
      }
      // An existing mutex is opened, not taken: the initial owner argument is for its creator.
      HANDLE h = HostHandle_Open(found);
      SetLastError(ERROR_ALREADY_EXISTS);
      return h;
    }
    m = std::make_shared<MutexObject>();
    std::string path = HostSync_NamedMutexLockPath(key);
    int fd = path.empty() ? -1 : OpenLockFile(path, &existed);
    if (fd < 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    m->fd = fd;
    m->lockPath = path;
  } else {
    m = std::make_shared<MutexObject>();
  }
  if (initialOwner && !existed) {
    std::lock_guard<std::mutex> lock(Sync().lock);
    bool abandoned = false;
    m->TryAcquire(tid, &abandoned);  // no other holder exists, so this cannot fail
  }
  if (!key.empty()) Names().objects[key] = m;
  HANDLE h = HostHandle_Open(m);
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return h;
}

BOOL ReleaseMutex(HANDLE mutex) {
  std::shared_ptr<MutexObject> m = HostHandle_As<MutexObject>(mutex, HostObject::Kind::Mutex);
  if (!m) return FALSE;
  DWORD tid = GetCurrentThreadId();
  std::lock_guard<std::mutex> lock(Sync().lock);
  if (m->count == 0 || m->owner != tid) {
    SetLastError(ERROR_NOT_OWNER);
    return FALSE;
  }
  if (--m->count == 0) {
    m->owner = 0;
    if (m->fd >= 0) RangeLock(m->fd, F_UNLCK, kOwnerByte, false);
    HostSync_Dispatch();
  }
  return TRUE;
}

// ---- Waits ----

DWORD WaitForSingleObject(HANDLE h, DWORD ms) { return Wait(&h, 1, false, ms); }

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD ms) {
  return Wait(handles, count, waitAll != FALSE, ms);
}

// ---- Critical sections ----

void InitializeCriticalSection(LPCRITICAL_SECTION cs) { cs->impl = new std::recursive_mutex; }

void DeleteCriticalSection(LPCRITICAL_SECTION cs) {
  delete static_cast<std::recursive_mutex*>(cs->impl);
  cs->impl = nullptr;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->impl)->lock(); }

void LeaveCriticalSection(LPCRITICAL_SECTION cs) { static_cast<std::recursive_mutex*>(cs->impl)->unlock(); }

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs) {
  return static_cast<std::recursive_mutex*>(cs->impl)->try_lock() ? TRUE : FALSE;
}

// ---- Interlocked ----

LONG InterlockedIncrement(LONG volatile* value) { return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedDecrement(LONG volatile* value) { return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST); }

LONG InterlockedExchange(LONG volatile* target, LONG value) {
  return __atomic_exchange_n(target, value, __ATOMIC_SEQ_CST);
}

LONG InterlockedCompareExchange(LONG volatile* target, LONG exchange, LONG comparand) {
  __atomic_compare_exchange_n(target, &comparand, exchange, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
  return comparand;  // the value found, whether or not it was replaced
}
