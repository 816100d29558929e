// Files of the host layer: device paths opened, read, written, searched and mapped in the device root,
// with the platform's error numbers. Share modes are accepted and not enforced (Linux has no such
// locks); everything else behaves as the system's code expects of its card.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "wincompat/detail/handles.h"
#include "wincompat/detail/paths.h"
#include "wincompat/host.h"
#include "wincompat/winbase.h"
#include "wincompat/winerror.h"
#include "wincompat/wstring.h"

namespace {

// ---- Counters and failure injection ----

struct FileStats {
  // Guards the counters and both injection budgets together, so deciding to fail a call and taking
  // one off the budget is a single step for concurrent callers.
  std::mutex lock;
  HostFileStats stats{};
  unsigned failOpens = 0;
  DWORD failOpenError = 0;
  unsigned failReads = 0;
  DWORD failReadError = 0;
};

// Built on first use and not freed, so calls made while static objects are being destroyed at exit
// still find a live lock.
FileStats& Stats() {
  static FileStats* s = new FileStats;
  return *s;
}

// True (with the error to give) when the injection wants this open to fail.
bool TakeOpenFailure(DWORD* error) {
  FileStats& s = Stats();
  std::lock_guard<std::mutex> guard(s.lock);
  // The test and the decrement share the lock: with two failures left and three threads opening at
  // once, exactly two of them fail.
  if (s.failOpens == 0) return false;
  --s.failOpens;
  *error = s.failOpenError;
  return true;
}

// Counts the read as well as deciding on it, so an injected failure still shows up in reads.
// ReadFile calls this after resolving its handle; a bad handle is neither counted nor takes
// anything off the budget.
bool TakeReadFailure(DWORD* error) {
  FileStats& s = Stats();
  std::lock_guard<std::mutex> guard(s.lock);
  ++s.stats.reads;
  if (s.failReads == 0) return false;
  --s.failReads;
  *error = s.failReadError;
  return true;
}

void CountOpen(bool ok) {
  FileStats& s = Stats();
  std::lock_guard<std::mutex> guard(s.lock);
  // The conditional yields the chosen counter itself, not a copy, so the increment lands in the
  // shared stats. CreateFileW passes false for injected failures too.
  ++(ok ? s.stats.opens : s.stats.openFails);
}

// n is the total of one ReadFile call, not of one host read, and includes bytes that arrived
// before an error.
void CountBytesRead(size_t n) {
  FileStats& s = Stats();
  std::lock_guard<std::mutex> guard(s.lock);
  s.stats.bytesRead += n;
}

// WriteFile counts once per call as soon as the handle is resolved, so a write refused afterwards
// is counted and a write done in several host steps counts as one.
void CountWrite() {
  FileStats& s = Stats();
  std::lock_guard<std::mutex> guard(s.lock);
  ++s.stats.writes;
}

// ---- Host objects ----

class FileObject : public HostObject {
 public:
  // Takes over fd. It is closed when the last shared_ptr goes, so a mapping or a call still
  // running keeps the descriptor usable after its handle is closed.
  FileObject(int fd, bool canRead, bool canWrite)
      : HostObject(Kind::File), fd_(fd), canRead_(canRead), canWrite_(canWrite) {}
  ~FileObject() override { close(fd_); }
  int fd() const { return fd_; }
  bool canRead() const { return canRead_; }
  bool canWrite() const { return canWrite_; }

 private:
  int fd_;
  // The access asked for at opening, kept apart from the descriptor's mode: an open with neither
  // read nor write access holds an O_RDONLY descriptor, yet ReadFile must refuse it.
  bool canRead_;
  bool canWrite_;
};

// The mapping keeps its file open, so that the file handle may be closed before the views are made.
class MappingObject : public HostObject {
 public:
  // The size is fixed when the mapping is made and is at least 1. MapViewOfFile checks its views
  // against this number and does not ask the file again.
  MappingObject(std::shared_ptr<FileObject> file, uint64_t size)
      : HostObject(Kind::Mapping), file_(std::move(file)), size_(size) {}
  int fd() const { return file_->fd(); }
  uint64_t size() const { return size_; }

 private:
  std::shared_ptr<FileObject> file_;
  uint64_t size_;
};

struct FoundEntry {
  std::u16string name;
  DWORD attributes;
  uint64_t size;
  FILETIME written;
};

// Holds the whole result of a search, gathered by FindFirstFileW. Files added or removed later do
// not change what it returns, and the lock makes threads sharing a handle get different entries.
class FindObject : public HostObject {
 public:
  explicit FindObject(std::vector<FoundEntry> entries) : HostObject(Kind::Find), entries_(std::move(entries)) {}
  // The next entry, or false at the end.
  bool Next(FoundEntry* out) {
    std::lock_guard<std::mutex> guard(lock_);
    if (next_ >= entries_.size()) return false;
    *out = entries_[next_++];
    return true;
  }

 private:
  std::mutex lock_;
  std::vector<FoundEntry> entries_;
  size_t next_ = 0;
};

// Views are unmapped by the address handed out; the real start and length are kept here.
struct ViewTable {
  std::mutex lock;
  // The key is the address the caller got, which may lie inside the first page; the value is what
  // munmap needs, the start and length of the region.
  std::map<const void*, std::pair<void*, size_t>> views;
};

ViewTable& Views() {
  static ViewTable* t = new ViewTable;
  return *t;
}

// ---- Helpers ----

BOOL Fail(DWORD error) {
  // Returns FALSE so that a caller can set the error and leave in one statement.
  SetLastError(error);
  return FALSE;
}

bool IsDirectory(const std::string& hostPath) {
  struct stat st;
  // stat follows links, so a link to a folder counts as a folder. A path that cannot be examined
  // counts as none.
  return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string ParentOf(const std::string& hostPath) {
  size_t slash = hostPath.rfind('/');
  // "a/b" gives "a", "/a" gives "/" because the length is raised to 1, and a plain "a" gives ".".
  return slash == std::string::npos ? std::string(".") : hostPath.substr(0, slash ? slash : 1);
}

// The device tells a missing file in an existing folder from a missing folder.
DWORD MissingError(const std::string& hostPath) {
  return IsDirectory(ParentOf(hostPath)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

// Only ENOENT looks at hostPath, so callers that work on an open descriptor pass an empty string.
// The code comes by value because the stat inside MissingError may overwrite errno.
DWORD ErrorFromErrno(int err, const std::string& hostPath) {
  switch (err) {
    case ENOENT:
      return MissingError(hostPath);
    case ENOTDIR:
    case ELOOP:
      return ERROR_PATH_NOT_FOUND;
    // The general answer for a taken name. OpenFile for CREATE_NEW and CopyFileW turn it into
    // ERROR_FILE_EXISTS.
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EACCES:
    case EPERM:
    case EISDIR:
    // rename gives EXDEV for a move across file systems and EINVAL for a folder moved below
    // itself; the caller sees both as a refusal.
    case EBUSY:
    case EXDEV:
    case EINVAL:
      return ERROR_ACCESS_DENIED;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case ENOSPC:
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_INVALID_NAME;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_ACCESS_DENIED;
  }
}

// The card's read-only attribute is the owner's write bit. It is checked here rather than left to
// the host, which lets a privileged user write anyway.
bool IsReadOnly(const struct stat& st) { return (st.st_mode & S_IWUSR) == 0; }

DWORD AttributesOf(const struct stat& st) {
  // Whatever is not a folder is reported as ARCHIVE, so a file of mode 0444 gives ARCHIVE with
  // READONLY. A folder lacking the owner's write bit gets READONLY as well.
  DWORD a = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (IsReadOnly(st)) a |= FILE_ATTRIBUTE_READONLY;
  return a;
}

// 100-nanosecond steps since 1601-01-01, as the device counts file times.
FILETIME FileTimeOf(const struct timespec& ts) {
  constexpr uint64_t kEpochDelta = 11644473600ull;
  // Seconds are shifted from the 1970 epoch to 1601 and scaled to 100 ns: one second into 1970
  // gives 11644473601 * 10000000 = 116446736010000000 at most by its seconds, with nanoseconds
  // divided by 100 added. Times before 1970 become 0.
  uint64_t t = ts.tv_sec < 0 ? 0
                             : (static_cast<uint64_t>(ts.tv_sec) + kEpochDelta) * 10000000ull +
                                   static_cast<uint64_t>(ts.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

void FillFindData(const FoundEntry& e, LPWIN32_FIND_DATAW data) {
  // Clears the fields not set below, so the caller's old contents do not remain in them. All three
  // times carry the modification time, the one time a FoundEntry keeps.
  std::memset(data, 0, sizeof *data);
  data->dwFileAttributes = e.attributes;
  data->ftCreationTime = e.written;
  data->ftLastAccessTime = e.written;
  data->ftLastWriteTime = e.written;
  data->nFileSizeHigh = static_cast<DWORD>(e.size >> 32);
  data->nFileSizeLow = static_cast<DWORD>(e.size);
  // Longer names are cut to leave room for the terminator; the count is in UTF-16 units, not
  // characters.
  size_t n = std::min(e.name.size(), static_cast<size_t>(MAX_PATH - 1));
  std::copy(e.name.begin(), e.name.begin() + static_cast<std::ptrdiff_t>(n), data->cFileName);
  data->cFileName[n] = 0;
}

// '*' any run of characters, '?' one character, letters without regard to ASCII case.
bool WildMatch(std::u16string_view pat, std::u16string_view name) {
  // starP is the last '*' met and starN the place in the name where its run currently ends. Going
  // back to the last star is enough. "*ab" against "aab": 'a' matches, 'b' fails on the second
  // 'a', the star takes one letter, then "ab" matches.
  size_t p = 0, n = 0, starP = std::u16string_view::npos, starN = 0;
  while (n < name.size()) {
    // Tested before the plain comparison, because a host name may itself contain '*' and the
    // pattern's star must still act as a wildcard.
    if (p < pat.size() && pat[p] == u'*') {
      starP = p++;
      starN = n;
    } else if (p < pat.size() && (pat[p] == u'?' || HostPath_Fold(pat[p]) == HostPath_Fold(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::u16string_view::npos) {
      // Mismatch after a star: let the star take one more character and try the rest of the
      // pattern again from there.
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pat.size() && pat[p] == u'*') ++p;
  // The name is used up, so the pattern matches only if nothing but stars was left of it.
  return p == pat.size();
}

// As on the device, "name.*" also takes a name without any extension ("*.*" takes every name).
bool PatternMatches(std::u16string_view pat, std::u16string_view name) {
  if (WildMatch(pat, name)) return true;
  // "read.*" fails against "read" for want of a dot, so the last two characters are dropped and
  // "read" is tried alone. A name with a dot already had its fair test above.
  if (pat.size() >= 2 && pat.substr(pat.size() - 2) == u".*" && name.find(u'.') == std::u16string_view::npos)
    return WildMatch(pat.substr(0, pat.size() - 2), name);
  return false;
}

bool Entry(const std::string& hostPath, std::u16string name, FoundEntry* out) {
  struct stat st;
  // lstat shows whether the entry is a link. A link is followed only when HostPath_InsideRoot
  // accepts it, and then st describes its target; a refused or dangling link is treated as not
  // there.
  if (lstat(hostPath.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode) && (!HostPath_InsideRoot(hostPath) || stat(hostPath.c_str(), &st) != 0)) return false;
  *out = FoundEntry{std::move(name), AttributesOf(st), static_cast<uint64_t>(st.st_size), FileTimeOf(st.st_mtim)};
  return true;
}

// Gives null when h is not an open file. Callers then return failure without setting an error of
// their own, leaving that to HostHandle_As.
std::shared_ptr<FileObject> GetFile(HANDLE h) { return HostHandle_As<FileObject>(h, HostObject::Kind::File); }

// Opens a regular file without blocking on whatever else a folder may hold (a FIFO would hang).
int OpenRegular(const std::string& hostPath, int flags, mode_t mode, DWORD* error) {
  int fd;
  do {
    fd = open(hostPath.c_str(), flags | O_CLOEXEC | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    *error = ErrorFromErrno(errno, hostPath);
    return -1;
  }
  struct stat st;
  // The type is checked on the open descriptor, not on the path beforehand, so it holds for the
  // very file opened. A folder opened read-only gets past open and is stopped here.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    *error = ERROR_ACCESS_DENIED;  // a folder (or device) is not a file
    return -1;
  }
  // O_NONBLOCK served the open alone; it is cleared, with the other flags kept, before the
  // descriptor is used for reads and writes.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return fd;
}

// An open for writing of a read-only file is refused before the host is asked.
bool WriteRefused(const std::string& hostPath, bool forWrite) {
  struct stat st;
  // A missing path or one that is no regular file is not refused here; the open that follows
  // reports the fitting error.
  return forWrite && stat(hostPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && IsReadOnly(st);
}

// Does the work of CreateFileW. On failure the reason goes to *error and not to the last error,
// which CreateFileW sets at the end. *existed becomes true only when OPEN_ALWAYS or CREATE_ALWAYS
// opened a file that was already there.
HANDLE OpenFile(LPCWSTR name, DWORD access, DWORD creation, DWORD flags, DWORD* error, bool* existed) {
  *existed = false;
  std::string path;
  if (!name) {
    *error = ERROR_INVALID_PARAMETER;
    return INVALID_HANDLE_VALUE;
  }
  if (!Host_MapPath(name, &path)) {
    *error = GetLastError();
    return INVALID_HANDLE_VALUE;
  }
  bool canRead = (access & GENERIC_READ) != 0;
  bool canWrite = (access & GENERIC_WRITE) != 0;
  // Without read or write access the file is still opened, as O_RDONLY, since open has to be given
  // some mode; the FileObject's flags then refuse reads and writes.
  int base = canWrite ? (canRead ? O_RDWR : O_WRONLY) : O_RDONLY;
  if (flags & FILE_FLAG_WRITE_THROUGH) base |= O_DSYNC;
  const mode_t kMode = 0666;

  int fd = -1;
  bool truncate = false;
  switch (creation) {
    case CREATE_NEW:
      fd = OpenRegular(path, base | O_CREAT | O_EXCL, kMode, error);
      // ERROR_ALREADY_EXISTS is what CreateFileW reports beside a successful open, so a refused
      // CREATE_NEW gets the other code.
      if (fd < 0 && *error == ERROR_ALREADY_EXISTS) *error = ERROR_FILE_EXISTS;
      break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
      // Create first and fall back to opening, so that a file appearing in between is not lost.
      for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
        // O_EXCL tells a created file from an existing one. If the file vanishes before the second
        // open, that open gives ERROR_FILE_NOT_FOUND and the next round creates it. A dangling
        // link answers "exists" and "not found" every time, so the rounds are limited to four.
        fd = OpenRegular(path, base | O_CREAT | O_EXCL, kMode, error);
        if (fd >= 0 || *error != ERROR_ALREADY_EXISTS) break;
        // CREATE_ALWAYS is checked as a write whatever access was asked for; OPEN_ALWAYS only when
        // it asks to write.
        if (WriteRefused(path, canWrite || creation == CREATE_ALWAYS)) {
          *error = ERROR_ACCESS_DENIED;
          break;
        }
        fd = OpenRegular(path, base, 0, error);
        if (fd >= 0) {
          *existed = true;
          truncate = creation == CREATE_ALWAYS;
        } else if (*error != ERROR_FILE_NOT_FOUND) {
          break;
        }
      }
      break;
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      // Emptying goes through ftruncate, which needs a descriptor open for writing, so the request
      // is refused before the file is touched.
      if (creation == TRUNCATE_EXISTING && !canWrite) {
        *error = ERROR_INVALID_PARAMETER;
        return INVALID_HANDLE_VALUE;
      }
      if (WriteRefused(path, canWrite)) {
        *error = ERROR_ACCESS_DENIED;
        return INVALID_HANDLE_VALUE;
      }
      fd = OpenRegular(path, base, 0, error);
      truncate = creation == TRUNCATE_EXISTING;
      break;
    default:
      *error = ERROR_INVALID_PARAMETER;
      return INVALID_HANDLE_VALUE;
  }
  if (fd < 0) return INVALID_HANDLE_VALUE;
  // Emptying waits until OpenRegular has confirmed a regular file. On failure fd is closed by
  // hand, as no FileObject owns it yet.
  if (truncate && ftruncate(fd, 0) != 0) {
    *error = ErrorFromErrno(errno, path);
    close(fd);
    return INVALID_HANDLE_VALUE;
  }
  return HostHandle_Open(std::make_shared<FileObject>(fd, canRead, canWrite));
}

}  // namespace

// ---- Counters ----

HostFileStats Host_GetFileStats() {
  FileStats& s = Stats();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.stats;
}

void Host_ResetFileStats() {
  FileStats& s = Stats();
  std::lock_guard<std::mutex> guard(s.lock);
  // Clears the counters only; failures still waiting to be injected stay in force.
  s.stats = HostFileStats{};
}

void Host_FailNextOpens(unsigned n, DWORD error) {
  FileStats& s = Stats();
  std::lock_guard<std::mutex> guard(s.lock);
  // Replaces what was left of an earlier request instead of adding to it, so n = 0 cancels the
  // injection.
  s.failOpens = n;
  s.failOpenError = error;
}

void Host_FailNextReads(unsigned n, DWORD error) {
  FileStats& s = Stats();
  std::lock_guard<std::mutex> guard(s.lock);
  // Only ReadFile draws on this budget; the reads inside CopyFileW go straight to the host.
  s.failReads = n;
  s.failReadError = error;
}

// ---- Files ----

HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD /*share*/, LPSECURITY_ATTRIBUTES /*sa*/, DWORD creation,
                   DWORD flags, HANDLE /*templ*/) {
  DWORD error = 0;
  // Comes before the name is looked at, so even an open with a null name uses up one injected
  // failure and gets its error.
  if (TakeOpenFailure(&error)) {
    CountOpen(false);
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
  }
  bool existed = false;
  HANDLE h = OpenFile(name, access, creation, flags, &error, &existed);
  CountOpen(h != INVALID_HANDLE_VALUE);
  // OPEN_ALWAYS and CREATE_ALWAYS succeed on an existing file and say so in the last error.
  SetLastError(h == INVALID_HANDLE_VALUE ? error : existed ? ERROR_ALREADY_EXISTS : NO_ERROR);
  return h;
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED ov) {
  // Set first, so that each early return below leaves a count of 0.
  if (read) *read = 0;
  std::shared_ptr<FileObject> f = GetFile(h);
  if (!f) return FALSE;
  DWORD injected = 0;
  if (TakeReadFailure(&injected)) return Fail(injected);
  if (ov) return Fail(ERROR_NOT_SUPPORTED);  // the system reads synchronously only
  if (!buffer && toRead) return Fail(ERROR_INVALID_PARAMETER);
  if (!f->canRead()) return Fail(ERROR_ACCESS_DENIED);
  size_t done = 0;
  // Host reads may come up short, so they are repeated until the request is filled or the file
  // ends. Asking for 100 bytes with 60 left reads 60, then 0, and succeeds with a count of 60.
  while (done < toRead) {
    ssize_t n = ::read(f->fd(), static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved at once, as the calls before its use may change errno. The bytes already read are
      // reported along with the failure, since the file position has moved past them.
      int err = errno;
      CountBytesRead(done);
      if (read) *read = static_cast<DWORD>(done);
      return Fail(ErrorFromErrno(err, std::string()));
    }
    if (n == 0) break;  // end of file: a short count, not an error
    done += static_cast<size_t>(n);
  }
  CountBytesRead(done);
  if (read) *read = static_cast<DWORD>(done);
  SetLastError(NO_ERROR);
  return TRUE;
}

namespace {
// Atomic, so a test may set or clear the hook while other threads are writing.
std::atomic<void (*)(int)> gFileStepHook{nullptr};
}  // namespace

void Host_SetFileStepHookForTest(void (*hook)(int step)) { gFileStepHook = hook; }
void Host_FileStep(int step) {
  // Loaded once, so the pointer tested is the pointer called. The hook runs in the calling thread
  // and returns before the step it announces is carried out.
  if (void (*hook)(int) = gFileStepHook.load()) hook(step);
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED ov) {
  if (written) *written = 0;
  std::shared_ptr<FileObject> f = GetFile(h);
  if (!f) return FALSE;
  CountWrite();
  if (ov) return Fail(ERROR_NOT_SUPPORTED);
  if (!buffer && toWrite) return Fail(ERROR_INVALID_PARAMETER);
  if (!f->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  size_t done = 0;
  // Once per call, ahead of the first byte, however many host writes follow; an empty write does
  // not announce a step.
  if (toWrite) Host_FileStep(HOST_STEP_WRITE);
  while (done < toWrite) {
    ssize_t n = ::write(f->fd(), static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0 && errno == EINTR) continue;
    // A write of 0 bytes for a non-empty request is taken as a full disk; carrying on would repeat
    // it without progress.
    if (n <= 0) {
      int err = n < 0 ? errno : ENOSPC;
      if (written) *written = static_cast<DWORD>(done);
      return Fail(ErrorFromErrno(err, std::string()));
    }
    done += static_cast<size_t>(n);
  }
  if (written) *written = static_cast<DWORD>(done);
  SetLastError(NO_ERROR);
  return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, PLONG distanceHigh, DWORD method) {
  std::shared_ptr<FileObject> f = GetFile(h);
  if (!f) return INVALID_SET_FILE_POINTER;
  // With a high half the low half is unsigned: high 0 and distance -16 mean 4294967280, high -1
  // and distance -16 mean -16. Without it the distance is a signed 32-bit number.
  int64_t move = distanceHigh
                     ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                            static_cast<uint32_t>(distance))
                     : static_cast<int64_t>(distance);
  // The starting point is found without moving the file position, so a request refused by the
  // checks below leaves the position as it was.
  int64_t from;
  if (method == FILE_BEGIN) {
    from = 0;
  } else if (method == FILE_CURRENT) {
    from = lseek(f->fd(), 0, SEEK_CUR);
  } else if (method == FILE_END) {
    struct stat st;
    from = fstat(f->fd(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
  } else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (from < 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_SET_FILE_POINTER;
  }
  int64_t to;
  if (__builtin_add_overflow(from, move, &to)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (to < 0) {
    SetLastError(ERROR_NEGATIVE_SEEK);
    return INVALID_SET_FILE_POINTER;
  }
  // Without the high half the caller could not learn a position past 4 GiB.
  if (!distanceHigh && to > 0xFFFFFFFFll) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  if (lseek(f->fd(), static_cast<off_t>(to), SEEK_SET) < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_SET_FILE_POINTER;
  }
  // Both input and output: the move's high half is replaced by the new position's, on success
  // only.
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(to) >> 32);
  // The low half of a valid position can equal INVALID_SET_FILE_POINTER, for example at
  // 4294967295. The cleared last error lets the caller tell it from a failure.
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(to);
}

DWORD GetFileSize(HANDLE h, LPDWORD sizeHigh) {
  std::shared_ptr<FileObject> f = GetFile(h);
  if (!f) return INVALID_FILE_SIZE;
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return INVALID_FILE_SIZE;
  }
  uint64_t size = static_cast<uint64_t>(st.st_size);
  // A 5 GiB file returns 1073741824 with 1 in the high half, so callers that may meet such files
  // must pass sizeHigh.
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(size);
}

BOOL SetEndOfFile(HANDLE h) {
  std::shared_ptr<FileObject> f = GetFile(h);
  if (!f) return FALSE;
  if (!f->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  // The new end is the current position, usually placed by SetFilePointer. Position 100 cuts a
  // 300-byte file to 100 bytes; a position past the end extends the file with zeros.
  off_t at = lseek(f->fd(), 0, SEEK_CUR);
  if (at < 0 || ftruncate(f->fd(), at) != 0) return Fail(ErrorFromErrno(errno, std::string()));
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE h) {
  std::shared_ptr<FileObject> f = GetFile(h);
  if (!f) return FALSE;
  if (!f->canWrite()) return Fail(ERROR_ACCESS_DENIED);
  Host_FileStep(HOST_STEP_FLUSH);
  if (fsync(f->fd()) != 0) return Fail(ErrorFromErrno(errno, std::string()));
  return TRUE;
}

BOOL CopyFileW(LPCWSTR from, LPCWSTR to, BOOL failIfExists) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  std::string src, dst;
  if (!Host_MapPath(from, &src) || !Host_MapPath(to, &dst)) return FALSE;
  DWORD error = 0;
  // The source is opened first, so a missing source leaves the target untouched.
  int in = OpenRegular(src, O_RDONLY, 0, &error);
  if (in < 0) return Fail(error);
  struct stat srcStat;
  fstat(in, &srcStat);
  // Copying a file onto itself would truncate it before its bytes were read.
  struct stat dstStat;
  bool dstExists = stat(dst.c_str(), &dstStat) == 0;
  // Device and inode are compared instead of paths, so a hard link or a symbolic link to the
  // source is recognised too.
  if (dstExists && dstStat.st_dev == srcStat.st_dev && dstStat.st_ino == srcStat.st_ino) {
    close(in);
    return Fail(failIfExists ? ERROR_FILE_EXISTS : ERROR_SHARING_VIOLATION);
  }
  // Applies only when the target may be replaced; with failIfExists the O_EXCL open below reports
  // the existing file.
  if (dstExists && !failIfExists && S_ISREG(dstStat.st_mode) && IsReadOnly(dstStat)) {
    close(in);
    return Fail(ERROR_ACCESS_DENIED);
  }
  int out = OpenRegular(dst, O_WRONLY | O_CREAT | (failIfExists ? O_EXCL : O_TRUNC), 0666, &error);
  if (out < 0) {
    close(in);
    return Fail(error == ERROR_ALREADY_EXISTS ? ERROR_FILE_EXISTS : error);
  }
  char buf[65536];
  DWORD copyError = NO_ERROR;
  for (;;) {
    ssize_t n = ::read(in, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      copyError = ErrorFromErrno(errno, src);
      break;
    }
    if (n == 0) break;
    // The host may take less than was offered, so off advances until the block is out. A failure
    // leaves only this inner loop; copyError carries it to the outer one.
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out, buf + off, static_cast<size_t>(n - off));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        copyError = ErrorFromErrno(w < 0 ? errno : ENOSPC, dst);
        break;
      }
      off += w;
    }
    if (copyError != NO_ERROR) break;
  }
  close(in);
  // Some file systems report a failed write only at close, so its result counts, but it does not
  // displace an earlier error.
  if (close(out) != 0 && copyError == NO_ERROR) copyError = ErrorFromErrno(errno, dst);
  if (copyError != NO_ERROR) {
    unlink(dst.c_str());  // a half copy is worse than none: the caller would take it for the file
    return Fail(copyError);
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  std::string path;
  if (!Host_MapPath(name, &path)) return FALSE;
  struct stat st;
  // lstat, so that a link is deleted itself and its target is left alone.
  if (lstat(path.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno, path));
  // Unlinking on Linux depends on the folder's permissions, not the file's, so without this test a
  // read-only file would be deleted.
  if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && IsReadOnly(st))) return Fail(ERROR_ACCESS_DENIED);
  if (unlink(path.c_str()) != 0) return Fail(ErrorFromErrno(errno, path));
  return TRUE;
}

// The host paths of a move and its source's status; false, with the error set, when a path is
// refused, the source is missing or it is the device root itself.
static bool MovePaths(LPCWSTR from, LPCWSTR to, std::string* src, std::string* dst, struct stat* st) {
  if (!from || !to) return Fail(ERROR_INVALID_PARAMETER);
  if (!Host_MapPath(from, src) || !Host_MapPath(to, dst)) return false;
  if (lstat(src->c_str(), st) != 0) return Fail(ErrorFromErrno(errno, *src));
  if (*src == Host_GetDeviceRoot()) return Fail(ERROR_ACCESS_DENIED);
  return true;
}

BOOL MoveFileW(LPCWSTR from, LPCWSTR to) {
  std::string src, dst;
  struct stat st;
  if (!MovePaths(from, to, &src, &dst, &st)) return FALSE;
  if (dst == src) {
    // The target names the source itself, only cased differently: a rename of the case.
    std::u16string target(to);
    // Takes the last part as the caller wrote it: with "A.TXT" stored, a move to "a.txt" maps both
    // names to "A.TXT", and dst is rebuilt as the parent plus "a.txt".
    size_t cut = target.find_last_of(u"\\/");
    std::string given = WStr_ToUtf8(cut == std::u16string::npos ? target : target.substr(cut + 1));
    dst = ParentOf(src) + "/" + given;
    // The same spelling, or a last part that is no real name, leaves nothing to rename and counts
    // as success.
    if (dst == src || given.empty() || given == "." || given == "..") return TRUE;
  }
  // The device never replaces an existing target; renameat2 keeps that atomic.
  Host_FileStep(HOST_STEP_RENAME);
  if (renameat2(AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return TRUE;
  int err = errno;
  // A file system without RENAME_NOREPLACE gives EINVAL, a kernel without the call ENOSYS. Plain
  // rename would replace the target, so its existence is looked up first. A folder moved below
  // itself also gives EINVAL and fails again in rename.
  if (err == EINVAL || err == ENOSYS) {
    if (lstat(dst.c_str(), &st) == 0) return Fail(ERROR_ALREADY_EXISTS);
    if (rename(src.c_str(), dst.c_str()) == 0) return TRUE;
    err = errno;
  }
  return Fail(err == EEXIST ? ERROR_ALREADY_EXISTS : ErrorFromErrno(err, dst));
}

BOOL MoveFileExW(LPCWSTR from, LPCWSTR to, DWORD flags) {
  if (!(flags & MOVEFILE_REPLACE_EXISTING)) {
    if (!MoveFileW(from, to)) return FALSE;
  } else {
    std::string src, dst;
    struct stat st;
    if (!MovePaths(from, to, &src, &dst, &st)) return FALSE;
    // A folder is never put in place of another name, nor anything in place of a folder.
    if (S_ISDIR(st.st_mode) || (lstat(dst.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) return Fail(ERROR_ACCESS_DENIED);
    // rename replaces the target in one step: the name always holds the old or the new file.
    Host_FileStep(HOST_STEP_RENAME);
    if (rename(src.c_str(), dst.c_str()) != 0) return Fail(ErrorFromErrno(errno, dst));
  }
  if (flags & MOVEFILE_WRITE_THROUGH) {
    // The rename is on the disk only once the folder is.
    std::string dst;
    // Reached from both branches, so the target is mapped again here; fsync on the folder that
    // holds it is what writes out the new name.
    if (Host_MapPath(to, &dst)) {
      int dfd = open(ParentOf(dst).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
      }
    }
  }
  return TRUE;
}

BOOL CreateDirectoryW(LPCWSTR name, LPSECURITY_ATTRIBUTES /*sa*/) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  std::string path;
  if (!Host_MapPath(name, &path)) return FALSE;
  if (mkdir(path.c_str(), 0777) != 0) {
    int err = errno;
    // For mkdir ENOENT means that a folder on the way is missing, so no further lookup is needed.
    // A name already taken, by file or folder, gives ERROR_ALREADY_EXISTS.
    return Fail(err == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(err, path));
  }
  return TRUE;
}

BOOL RemoveDirectoryW(LPCWSTR name) {
  if (!name) return Fail(ERROR_INVALID_PARAMETER);
  std::string path;
  if (!Host_MapPath(name, &path)) return FALSE;
  if (path == Host_GetDeviceRoot()) return Fail(ERROR_ACCESS_DENIED);
  struct stat st;
  // lstat, so a link to a folder is not taken for a folder and is refused below.
  if (lstat(path.c_str(), &st) != 0) return Fail(ErrorFromErrno(errno, path));
  if (!S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED);
  if (rmdir(path.c_str()) != 0) return Fail(ErrorFromErrno(errno, path));
  return TRUE;
}

DWORD GetFileAttributesW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_FILE_ATTRIBUTES;
  }
  std::string path;
  if (!Host_MapPath(name, &path)) return INVALID_FILE_ATTRIBUTES;
  struct stat st;
  // stat follows links, so the attributes are those of the target.
  if (stat(path.c_str(), &st) != 0) {
    SetLastError(ErrorFromErrno(errno, path));
    return INVALID_FILE_ATTRIBUTES;
  }
  return AttributesOf(st);
}

// ---- Searches ----

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data) {
  if (!pattern || !data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::u16string full(pattern);
  // The separator stays with the folder: "\Maps\*.dat" splits into "\Maps\" and "*.dat". Without
  // one the folder part is empty.
  size_t cut = full.find_last_of(u"\\/");
  std::u16string folder = cut == std::u16string::npos ? std::u16string() : full.substr(0, cut + 1);
  std::u16string last = cut == std::u16string::npos ? full : full.substr(cut + 1);
  if (folder.find_first_of(u"*?") != std::u16string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    return INVALID_HANDLE_VALUE;
  }
  if (last.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }

  std::vector<FoundEntry> found;
  if (last.find_first_of(u"*?") == std::u16string::npos) {
    // No wildcard: the one entry the path names, under the name it is stored with.
    std::string path;
    if (!Host_MapPath(full, &path)) return INVALID_HANDLE_VALUE;
    FoundEntry e;
    if (path == Host_GetDeviceRoot()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    if (!Entry(path, WStr_FromUtf8(path.substr(path.rfind('/') + 1)), &e)) {
      SetLastError(MissingError(path));
      return INVALID_HANDLE_VALUE;
    }
    found.push_back(std::move(e));
  } else {
    std::string dirPath;
    if (!Host_MapPath(folder, &dirPath)) return INVALID_HANDLE_VALUE;
    DIR* dir = opendir(dirPath.c_str());
    if (!dir) {
      SetLastError(ERROR_PATH_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> names;
    while (dirent* d = readdir(dir)) {
      // "." and ".." are left out, so a search for "*" in an empty folder ends in
      // ERROR_FILE_NOT_FOUND.
      std::string_view n(d->d_name);
      if (n != "." && n != "..") names.emplace_back(n);
    }
    closedir(dir);
    // Sorted, so that a search answers in the same order on every host.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
      std::u16string wide = WStr_FromUtf8(n);
      FoundEntry e;
      // The name is tested first, so the status is read only for matching entries. One that has
      // vanished since the listing is dropped by Entry.
      if (PatternMatches(last, wide) && Entry(dirPath + "/" + n, wide, &e)) found.push_back(std::move(e));
    }
    if (found.empty()) {
      SetLastError(ERROR_FILE_NOT_FOUND);
      return INVALID_HANDLE_VALUE;
    }
  }
  auto find = std::make_shared<FindObject>(std::move(found));
  FoundEntry first;
  // Cannot fail: both branches above return early when nothing was found. It also moves the search
  // on, so FindNextFileW begins with the second entry.
  find->Next(&first);
  FillFindData(first, data);
  HANDLE h = HostHandle_Open(find);
  SetLastError(NO_ERROR);
  return h;
}

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) {
  std::shared_ptr<FindObject> f = HostHandle_As<FindObject>(find, HostObject::Kind::Find);
  if (!f) return FALSE;
  if (!data) return Fail(ERROR_INVALID_PARAMETER);
  FoundEntry e;
  // The position stays at the end, so further calls give the same answer until FindClose.
  if (!f->Next(&e)) return Fail(ERROR_NO_MORE_FILES);
  FillFindData(e, data);
  return TRUE;
}

BOOL FindClose(HANDLE find) {
  // The kind is checked before closing, so a file or mapping handle passed by mistake is not
  // closed here.
  if (!HostHandle_Get(find, HostObject::Kind::Find)) return FALSE;
  return HostHandle_Close(find) ? TRUE : FALSE;
}

// ---- Mappings ----

HANDLE CreateFileMappingW(HANDLE file, LPSECURITY_ATTRIBUTES /*sa*/, DWORD protect, DWORD sizeHigh, DWORD sizeLow,
                          LPCWSTR /*name*/) {
  std::shared_ptr<FileObject> f = GetFile(file);
  if (!f) return nullptr;
  if (protect != PAGE_READONLY) {
    SetLastError(ERROR_NOT_SUPPORTED);  // mappings are read-only here
    return nullptr;
  }
  if (!f->canRead()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  struct stat st;
  if (fstat(f->fd(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  uint64_t fileSize = static_cast<uint64_t>(st.st_size);
  uint64_t want = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  // Size 0 asks for the whole file as it is now. An empty file has nothing to map and gets its own
  // error.
  if (want == 0) {
    if (fileSize == 0) {
      SetLastError(ERROR_FILE_INVALID);
      return nullptr;
    }
    want = fileSize;
  } else if (want > fileSize) {
    SetLastError(ERROR_ACCESS_DENIED);  // a read-only mapping cannot grow its file
    return nullptr;
  }
  HANDLE h = HostHandle_Open(std::make_shared<MappingObject>(f, want));
  SetLastError(NO_ERROR);
  return h;
}

LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  std::shared_ptr<MappingObject> m = HostHandle_As<MappingObject>(mapping, HostObject::Kind::Mapping);
  if (!m) return nullptr;
  if (access & FILE_MAP_WRITE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  uint64_t offset = (static_cast<uint64_t>(offsetHigh) << 32) | offsetLow;
  // The offset is tested first, so the subtraction cannot wrap, and no sum is formed that could
  // overflow. With size 10000 and offset 9000, 1000 bytes pass and 1001 do not.
  if (offset >= m->size() || bytes > m->size() - offset) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  // Zero means the rest of the mapping, which is at least one byte because the offset lies below
  // the size; mmap refuses a length of 0.
  if (bytes == 0) bytes = static_cast<SIZE_T>(m->size() - offset);
  // The device wants offsets on its allocation grain; any offset is taken here, the view starting
  // on the page below it.
  uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
  // With 4096-byte pages, offset 5000 and 100 bytes: start is 4096, length 904 + 100 = 1004, and
  // the caller gets base + 904.
  uint64_t start = offset - offset % page;
  size_t length = static_cast<size_t>(offset - start) + bytes;
  // The host keeps the region after the descriptor is closed, so a view outlasts both the mapping
  // handle and the file handle.
  void* base = mmap(nullptr, length, PROT_READ, MAP_SHARED, m->fd(), static_cast<off_t>(start));
  if (base == MAP_FAILED) {
    SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_ACCESS_DENIED);
    return nullptr;
  }
  void* view = static_cast<char*>(base) + (offset - start);
  ViewTable& t = Views();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    t.views[view] = {base, length};
  }
  SetLastError(NO_ERROR);
  return view;
}

BOOL UnmapViewOfFile(LPCVOID base) {
  std::pair<void*, size_t> region;
  ViewTable& t = Views();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.views.find(base);
    // Only the exact address handed out is accepted; one inside the view, or one already unmapped,
    // is refused.
    if (it == t.views.end()) return Fail(ERROR_INVALID_PARAMETER);
    region = it->second;
    // Removed before munmap: once the region is released, another thread's mmap may get the same
    // address, and its new entry must not be the one erased.
    t.views.erase(it);
  }
  munmap(region.first, region.second);
  return TRUE;
}

// ---- Modules ----

DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  if (module) {
    // A loaded library's own path is the loader's to tell; this layer knows only the program's.
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  if (!buffer && size) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string path = Host_GetProgramPath();
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // Equality counts as too small because of the terminator. A path of 10 units with size 10 gives
  // 9 units and a terminator and returns 10; size 11 holds it whole and also returns 10, so the
  // last error tells the two apart.
  if (path.size() >= size) {
    std::copy(path.begin(), path.begin() + (size - 1), buffer);
    buffer[size - 1] = 0;
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
  }
  std::copy(path.begin(), path.end(), buffer);
  buffer[path.size()] = 0;
  SetLastError(NO_ERROR);
  return static_cast<DWORD>(path.size());
}
