/*
 * Reads files through one process-wide AL_FileAccess object that owns a single open handle, and
 * adds helpers for the map data root, whole files and damage reports. AL_ReadFile objects hold no
 * handle of their own: they check names, pass calls to the shared object and turn its error codes
 * into AL_Status values. Since handle and file position are shared, an open, its seeks and its
 * reads have to run under one AL_FileLock. The whole-file helpers open their own handles and do
 * not touch the shared one.
 */
#include "platform/file_access.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "platform/log.h"
#include "wincompat/winbase.h"

namespace {

const WCHAR kSource[] = u"platform/file_access 1.0";

size_t Length(const WCHAR* s) { return std::char_traits<char16_t>::length(s); }

// A closed file has a null handle and a failed open leaves INVALID_HANDLE_VALUE; neither may reach
// a system call.
bool Usable(HANDLE h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }

AL_FileAccess* g_instance = nullptr;
std::mutex g_instanceMutex;

}  // namespace

// ---- AL_FileAccess ----
AL_FileAccess* AL_FileAccess::GetInstance() {
  // The lock keeps two first callers from each creating an object. The returned pointer gives no
  // ownership: it dangles after ReleaseInstance, and the next call here creates a new object.
  std::lock_guard<std::mutex> lock(g_instanceMutex);
  if (!g_instance) g_instance = new AL_FileAccess();
  return g_instance;
}

void AL_FileAccess::ReleaseInstance() {
  AL_FileAccess* released = nullptr;
  {
    std::lock_guard<std::mutex> lock(g_instanceMutex);
    released = g_instance;
    g_instance = nullptr;
  }
  // Deleted outside the instance lock: the destructor takes the object's lock, and a reader holding
  // that lock asks for the instance, so holding both here would invert their order.
  delete released;
}

AL_FileAccess::~AL_FileAccess() { Close(); }

int AL_FileAccess::Open(NC_TextRef path, const WCHAR* mode) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  std::u16string loaded;
  // A path that names a string resource is replaced by the loaded text; otherwise its own text is
  // used.
  const WCHAR* text = LoadResString(loaded, path) ? loaded.c_str() : path.GetText();
  if (!text || !*text) return 0;
  // Any mode that begins with r passes, r+ and rw included, but the file is opened for reading
  // only. This check precedes Close, so a refused mode leaves the current file open.
  if (!mode || mode[0] != u'r') return 0;
  // The same path again keeps the handle and its file position, so callers that need the start
  // must seek. The comparison is exact; another spelling of the path closes and opens anew.
  if (Usable(handle_) && path_ == text) return 1;
  Close();
  // The stored path holds at most 259 characters; a longer one is no path of this device.
  if (Length(text) >= AL_PATH_CHARS) {
    handle_ = INVALID_HANDLE_VALUE;
    return 0;
  }
  // Share mode 0 keeps the file from being opened again until this handle is closed. The Close
  // above therefore has to come first, or the same file under another spelling could not be
  // opened.
  HANDLE h = CreateFileW(text, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (!Usable(h)) {
    handle_ = INVALID_HANDLE_VALUE;
    return 0;
  }
  handle_ = h;
  // Stored only on success. After a failed open the path is empty, so the shortcut above cannot
  // match.
  path_ = text;
  return 1;
}

int AL_FileAccess::Close() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (Usable(handle_)) CloseHandle(handle_);
  handle_ = nullptr;
  path_.clear();
  return 1;
}

// The name is not looked up: every path is answered with the archive attribute.
uint32_t AL_FileAccess::GetAttributes(const WCHAR*) { return FILE_ATTRIBUTE_ARCHIVE; }

uint32_t AL_FileAccess::GetSize() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!Usable(handle_)) return 0xFFFFFFFFu;
  DWORD high = 0;
  // 0xFFFFFFFF can be the low half of a real size, so only the last error tells failure apart. It
  // is cleared first because an old error could otherwise be taken for this call's.
  SetLastError(NO_ERROR);
  DWORD size = ::GetFileSize(handle_, &high);
  if (size == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return 0xFFFFFFFFu;
  // A file beyond 4 GiB has no 32-bit size.
  if (high != 0) return 0xFFFFFFFFu;
  return size;
}

// This uses the one shared handle: whatever file was open before is closed, and nothing is open
// afterwards. The lock is recursive, so the nested calls can take it again.
uint32_t AL_FileAccess::SizeOf(NC_TextRef path) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!Open(path, u"r")) {
    Close();
    return 0xFFFFFFFFu;
  }
  uint32_t size = GetSize();
  Close();
  return size;
}

bool AL_FileAccess::IsOpen() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  return handle_ != INVALID_HANDLE_VALUE;
}

bool AL_FileAccess::SeekDir(uint32_t distance, uint32_t origin, bool forward) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!Usable(handle_) || origin > FILE_END) return false;
  // SetFilePointer takes the 64-bit distance in two halves. One byte backwards is -1: high half
  // -1, low half 0xFFFFFFFF. Three GiB forwards has high half 0, so it is not taken for a negative
  // distance.
  int64_t move = forward ? static_cast<int64_t>(distance) : -static_cast<int64_t>(distance);
  LONG high = static_cast<LONG>(move >> 32);
  SetLastError(NO_ERROR);
  DWORD pos = SetFilePointer(handle_, static_cast<LONG>(static_cast<uint32_t>(move)), &high, origin);
  return !(pos == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool AL_FileAccess::Seek(int32_t distance, uint32_t origin) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (!Usable(handle_) || origin > FILE_END) return false;
  // The high half carries the sign. With 0 there, a distance of -16 would mean 4294967280 bytes
  // forwards.
  LONG high = distance < 0 ? -1 : 0;
  SetLastError(NO_ERROR);
  DWORD pos = SetFilePointer(handle_, distance, &high, origin);
  return !(pos == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

bool AL_FileAccess::Read(void* buffer, uint32_t count, uint32_t* got) {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  // Cleared before the checks, so a failed read reports no bytes.
  if (got) *got = 0;
  if (!buffer || !got || !Usable(handle_)) return false;
  DWORD n = 0;
  if (!ReadFile(handle_, buffer, count, &n, nullptr)) return false;
  if (n > count) n = count;
  *got = n;
  // The caller takes a short read as success: what the file did not supply must not be stale memory.
  if (n < count) std::memset(static_cast<uint8_t*>(buffer) + n, 0, count - n);
  return true;
}

bool AL_FileAccess::ReadItems(void* buffer, uint32_t size, uint32_t count) {
  // The product is formed in 64 bits: 4 * 0x40000000 is 2^32 and is refused, where 32 bits would
  // give 0. A short read still returns true, with the rest of the buffer zeroed.
  uint64_t total = static_cast<uint64_t>(size) * count;
  if (total > 0xFFFFFFFFu) return false;
  uint32_t got = 0;
  return Read(buffer, static_cast<uint32_t>(total), &got);
}

// ---- AL_FileBase ----
int AL_FileBase::Unsupported() {
  // The base class's default operations end here. A derived class overrides what it provides;
  // anything else answers 0 or false and leaves this code as the last error.
  lastError_ = AL_FILE_ERR_UNSUPPORTED;
  return 0;
}

int AL_FileBase::ReadSegments(const AL_FileReadDesc*) { return Unsupported(); }
int AL_FileBase::ReadDesc(const AL_FileReadDesc*) { return Unsupported(); }
int AL_FileBase::Open(const WCHAR*) { return Unsupported(); }
int AL_FileBase::Close() { return Unsupported(); }
bool AL_FileBase::ReadItems(void*, uint32_t, uint32_t) { return Unsupported() != 0; }
int AL_FileBase::SeekDir(uint32_t, uint32_t, bool) { return Unsupported(); }
int AL_FileBase::Seek(int32_t, uint32_t) { return Unsupported(); }
// The answer is 0, not the 0xFFFFFFFF of AL_ReadFile, so only the last error tells it from an
// empty file.
uint32_t AL_FileBase::GetFileSize(const WCHAR*) { return static_cast<uint32_t>(Unsupported()); }
int AL_FileBase::QueryText(WCHAR*, uint32_t) { return Unsupported(); }
bool AL_FileBase::IsOpen() { return Unsupported() != 0; }
uint32_t AL_FileBase::GetAttributes(const WCHAR*) { return static_cast<uint32_t>(Unsupported()); }
uint32_t AL_FileBase::QueryName(const WCHAR*) { return static_cast<uint32_t>(Unsupported()); }
int AL_FileBase::QueryNameText(WCHAR*, uint32_t, const WCHAR*) { return Unsupported(); }

bool AL_FileBase::SetBaseDir(const WCHAR* folder) {
  if (!folder) return false;
  size_t n = Length(folder);
  // A cut folder would name another place; keep the old one instead.
  if (n >= AL_BASE_DIR_CHARS) return false;
  std::memcpy(baseDir_, folder, n * sizeof(WCHAR));
  baseDir_[n] = 0;
  return true;
}

// The destination must hold AL_PATH_CHARS characters. No separator is put between folder and name,
// so the folder has to end in one. One leading slash of the name is dropped, though the length
// check above still counts it; every / in the result becomes \.
bool AL_FileBase::JoinPath(WCHAR* destination, const WCHAR* name) {
  if (!name || !destination) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
    return false;
  }
  size_t base = Length(baseDir_);
  size_t len = Length(name);
  if (base + len >= AL_PATH_CHARS) {
    lastError_ = AL_FILE_ERR_PATH_TOO_LONG;
    return false;
  }
  if (*name == u'/' || *name == u'\\') {
    ++name;
    --len;
  }
  std::memcpy(destination, baseDir_, base * sizeof(WCHAR));
  std::memcpy(destination + base, name, len * sizeof(WCHAR));
  destination[base + len] = 0;
  for (WCHAR* p = destination; *p; ++p) {
    if (*p == u'/') *p = u'\\';
  }
  return true;
}

// Fetches the file layer's last error, stores its translation and reports it by severity: 0 as an
// error, 1 as fatal, 2 not at all. The line is that of the calling method, so the log shows which
// operation failed.
void AL_FileBase::ApplyErrorRule(uint32_t line) {
  uint32_t severity = 2;
  lastError_ = AL_ReadFile_MapError(AL_FileAccess::GetLastFileError(), &severity);
  if (severity == 0) LOG_ReportError(kSource, line, lastError_, AL_NO_OPTION);
  if (severity == 1) LOG_ReportFatal(kSource, line, lastError_, AL_NO_OPTION);
}

AL_Status AL_ReadFile_MapError(uint32_t code, uint32_t* severity) {
  struct Row {
    uint32_t code;
    AL_Status status;
    uint32_t severity;
  };
  // A table, because the status does not always follow from the code: 0x20004006 maps to the
  // status ending in 4005. Codes not listed become AL_FILE_ERR_LAYER_OTHER with severity 0.
  static const Row kRows[] = {
      {0, AL_FILE_OK, 2},
      {0x20004000u, AL_FILE_ERR_LAYER_4000, 0},
      {0x20004002u, AL_FILE_ERR_LAYER_4002, 0},
      {0x20004003u, AL_FILE_ERR_LAYER_4003, 0},
      {0x20004004u, AL_FILE_ERR_LAYER_4004, 0},
      {0x20004006u, AL_FILE_ERR_LAYER_4005, 0},
      {0x20004100u, AL_FILE_ERR_LAYER_4100, 1},
      {0x20004101u, AL_FILE_ERR_LAYER_4101, 0},
      {0x20004102u, AL_FILE_ERR_LAYER_4102, 2},
      {0x20004104u, AL_FILE_ERR_LAYER_4104, 0},
      {0x20004105u, AL_FILE_ERR_LAYER_4105, 0},
      {0x20004106u, AL_FILE_ERR_LAYER_4106, 0},
  };
  for (const Row& r : kRows) {
    if (r.code == code) {
      if (severity) *severity = r.severity;
      return r.status;
    }
  }
  if (severity) *severity = 0;
  return AL_FILE_ERR_LAYER_OTHER;
}

uint32_t AL_ReadFile_MapAttributes(uint32_t a) {
  static const uint32_t kMap[][2] = {
      {FILE_ATTRIBUTE_ARCHIVE, 0x001},   {FILE_ATTRIBUTE_COMPRESSED, 0x002},
      {FILE_ATTRIBUTE_DIRECTORY, 0x004}, {0x40, 0x008},
      {FILE_ATTRIBUTE_HIDDEN, 0x010},    {FILE_ATTRIBUTE_NORMAL, 0x020},
      {FILE_ATTRIBUTE_READONLY, 0x040},  {FILE_ATTRIBUTE_SYSTEM, 0x080},
      {FILE_ATTRIBUTE_TEMPORARY, 0x100},
  };
  uint32_t out = 0;
  // Each bit is translated by itself and unlisted bits are dropped. Read-only with hidden gives
  // 0x040 | 0x010 = 0x050.
  for (const auto& m : kMap) {
    if (a & m[0]) out |= m[1];
  }
  return out;
}

// ---- AL_ReadFile ----
int AL_ReadFile::ReadSegments(const AL_FileReadDesc* desc) {
  if (!desc) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
    return 0;
  }
  // Held from the open to the last read. Without it another thread could open a different file or
  // move the shared position between a seek and its read.
  AL_FileLock lock;
  int result = 0;
  uint32_t count = desc->GetCount();
  const AL_FileSegment* segments = desc->GetSegments();
  if (!Open(desc->GetName())) {
    result = 0;
  } else if (count > 0 && !segments) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
  } else {
    result = 1;
    // Stops at the first segment that fails; the buffers of earlier segments stay filled although
    // the result is 0.
    for (uint32_t i = 0; i < count; ++i) {
      const AL_FileSegment& s = segments[i];
      uint32_t got = 0;
      // Offsets are unsigned 32-bit: seek by the unsigned form so offsets past 2 GiB stay offsets.
      if (!SeekDir(s.offset, FILE_BEGIN, true) || !ReadBytes(s.buffer, s.size, &got)) {
        result = 0;
        break;
      }
      // ReadBytes counts a short read as success and zeroes the rest, so the length has to be
      // compared here.
      if (got != s.size) {
        lastError_ = AL_FILE_ERR_SHORT_READ;
        result = 0;
        break;
      }
    }
  }
  Close();
  return result;
}

int AL_ReadFile::ReadDesc(const AL_FileReadDesc* desc) {
  if (!desc) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
    return 0;
  }
  AL_FileLock lock;
  int result = 0;
  uint32_t got = 0;
  // A reopen of the open path keeps its position: a whole-file read starts at the start.
  if (Open(desc->GetName()) && Seek(0, FILE_BEGIN) &&
      ReadBytes(desc->GetBuffer(), desc->GetSize(), &got)) {
    if (got == desc->GetSize()) {
      result = 1;
    } else {
      lastError_ = AL_FILE_ERR_SHORT_READ;
    }
  }
  Close();
  return result;
}

int AL_ReadFile::Open(const WCHAR* name) {
  if (!name) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
    return 0;
  }
  // The base folder takes part only in the length check; the name is opened as given, which the
  // readers of this system rely on.
  WCHAR joined[AL_PATH_CHARS];
  // On failure JoinPath has already set the last error. The joined text itself is not used
  // further.
  if (!JoinPath(joined, name)) return 0;
  return OpenMode(name, 1);
}

// Closes nothing: the handle stays with AL_FileAccess until another path is opened, SizeOf runs or
// the instance is released. This is why a later Open of the same path can find an old position.
int AL_ReadFile::Close() { return 1; }

bool AL_ReadFile::ReadItems(void* buffer, uint32_t size, uint32_t count) {
  uint64_t total = static_cast<uint64_t>(size) * count;
  // Nothing to read succeeds before the buffer is looked at, so it may be null here. Otherwise a
  // short read gives false.
  if (total == 0) return true;
  if (total > 0xFFFFFFFFu) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
    return false;
  }
  uint32_t got = 0;
  return ReadBytes(buffer, static_cast<uint32_t>(total), &got) && got == total;
}

int AL_ReadFile::ReadBytes(void* buffer, uint32_t count, uint32_t* got) {
  if (!buffer || !got) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
    return 0;
  }
  *got = 0;
  if (count == 0) return 1;
  AL_FileAccess* file = AL_FileAccess::GetInstance();
  AL_FileLock lock;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  uint32_t total = 0;
  while (total < count) {
    // Reads at most AL_READ_PIECE bytes at a time. A piece that comes back short does not end the
    // loop; only a read of 0 bytes does, and the next piece starts right behind the bytes
    // received.
    uint32_t piece = count - total < AL_READ_PIECE ? count - total : AL_READ_PIECE;
    uint32_t n = 0;
    if (!file->Read(p + total, piece, &n)) {
      *got = total;
      // got already holds the bytes of the pieces before the failed one.
      ApplyErrorRule(__LINE__);
      return 0;
    }
    if (n == 0) break;
    total += n;
  }
  // Read zeroes only the rest of its own piece; this clears the buffer to its full length.
  if (total < count) std::memset(p + total, 0, count - total);
  *got = total;
  return 1;
}

int AL_ReadFile::SeekDir(uint32_t distance, uint32_t origin, bool forward) {
  if (AL_FileAccess::GetInstance()->SeekDir(distance, origin, forward)) return 1;
  ApplyErrorRule(__LINE__);
  return 0;
}

int AL_ReadFile::Seek(int32_t distance, uint32_t origin) {
  if (AL_FileAccess::GetInstance()->Seek(distance, origin)) return 1;
  ApplyErrorRule(__LINE__);
  return 0;
}

// With a name, the size is that of the file below the base folder, whereas Open takes the name as
// given. That route goes through SizeOf and closes the shared file, so further reads need a new
// Open. A null name asks for the size of the file now open.
uint32_t AL_ReadFile::GetFileSize(const WCHAR* name) {
  uint32_t size;
  if (name) {
    WCHAR joined[AL_PATH_CHARS];
    // Returns without ApplyErrorRule, which would overwrite the reason JoinPath has stored.
    if (!JoinPath(joined, name)) return 0xFFFFFFFFu;
    size = AL_FileAccess::GetInstance()->SizeOf(joined);
  } else {
    size = AL_FileAccess::GetInstance()->GetSize();
  }
  if (size == 0xFFFFFFFFu) ApplyErrorRule(__LINE__);
  return size;
}

int AL_ReadFile::QueryText(WCHAR* buffer, uint32_t) {
  if (!buffer) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
    return 0;
  }
  ApplyErrorRule(__LINE__);
  return 0;
}

bool AL_ReadFile::IsOpen() { return AL_FileAccess::GetInstance()->IsOpen(); }

uint32_t AL_ReadFile::GetAttributes(const WCHAR* name) {
  if (!name) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
    return 0xFFFFFFFFu;
  }
  WCHAR joined[AL_PATH_CHARS];
  if (!JoinPath(joined, name)) return 0xFFFFFFFFu;
  uint32_t a = AL_FileAccess::GetInstance()->GetAttributes(joined);
  if (a == 0xFFFFFFFFu) {
    ApplyErrorRule(__LINE__);
    return 0xFFFFFFFFu;
  }
  return AL_ReadFile_MapAttributes(a);
}

uint32_t AL_ReadFile::QueryName(const WCHAR* name) {
  if (!name) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
    return 0xFFFFFFFFu;
  }
  WCHAR joined[AL_PATH_CHARS];
  if (!JoinPath(joined, name)) return 0xFFFFFFFFu;
  return 0;
}

int AL_ReadFile::QueryNameText(WCHAR* buffer, uint32_t length, const WCHAR* name) {
  if (!buffer || length == 0 || !name) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
    return 0;
  }
  WCHAR joined[AL_PATH_CHARS];
  if (!JoinPath(joined, name)) return 0;
  buffer[0] = 0;
  return 0;
}

int AL_ReadFile::OpenMode(const WCHAR* name, uint32_t mode) {
  // The mode is an index into this table. AL_FileAccess::Open accepts only the first three, which
  // begin with r; indexes 3 to 6 pass the range check here and fail there.
  static const WCHAR* const kModes[] = {u"rw", u"r", u"r+", u"w", u"w+", u"a", u"a+"};
  if (mode >= sizeof kModes / sizeof kModes[0] || !name) {
    lastError_ = AL_FILE_ERR_BAD_ARGUMENT;
    return 0;
  }
  if (AL_FileAccess::GetInstance()->Open(name, kModes[mode])) return 1;
  ApplyErrorRule(__LINE__);
  return 0;
}

// ---- AL_MemImageHeader ----
namespace {
// Copies at most capacity - 1 characters and fills the rest with zeros, so the text is terminated
// and nothing of an older, longer one remains. With capacity 5, ABCDEFG becomes ABCD; a null
// source clears the field.
void CopyBounded(WCHAR* dst, size_t capacity, const WCHAR* src) {
  size_t i = 0;
  if (src) {
    for (; i + 1 < capacity && src[i]; ++i) dst[i] = src[i];
  }
  for (size_t j = i; j < capacity; ++j) dst[j] = 0;
}
}  // namespace

void AL_MemImageHeader::SetMagic(const WCHAR* magic) { CopyBounded(magic_, 5, magic); }
void AL_MemImageHeader::SetVersion(const WCHAR* version) { CopyBounded(version_, 8, version); }

void AL_MemImageHeader::SetAll(const WCHAR* name, const WCHAR* magic, const WCHAR* version,
                               uint32_t dataSize, uint32_t fileSize) {
  SetFileName(name);
  SetMagic(magic);
  SetVersion(version);
  SetDataSize(dataSize);
  SetFileSize(fileSize);
}

// ---- Map data root ----
namespace {
std::mutex g_rootMutex;
// Built on first use, so it is ready even for code that runs during static initialisation. Callers
// must hold g_rootMutex while they use the reference.
std::u16string& Root() {
  static std::u16string root = u"\\Storage Card\\kiwi\\";
  return root;
}
}  // namespace

std::u16string DataRoot_Get() {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  // Returned as a copy, since the string may change as soon as the lock is released.
  return Root();
}

void DataRoot_Set(const WCHAR* text) {
  if (!text) return;
  std::lock_guard<std::mutex> lock(g_rootMutex);
  Root() = text;
}

std::u16string DataRoot_MakePath(const WCHAR* name) {
  std::lock_guard<std::mutex> lock(g_rootMutex);
  // Plain joining: the root must bring its own closing separator, as the default does. The name
  // a.dat gives \Storage Card\kiwi\a.dat, and a null name gives the root alone.
  std::u16string path = Root();
  if (name) path += name;
  return path;
}

// ---- Whole files ----

bool AL_File_ReadWhole(const std::u16string& path, std::string* text) {
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  bool ok = false;
  DWORD size = GetFileSize(h, nullptr);
  if (size != INVALID_FILE_SIZE) {
    text->assign(size, '\0');
    DWORD got = 0;
    // An empty file succeeds without a read. Fewer bytes than the size count as failure, and the
    // text is then cleared so that no partial content gets out.
    ok = size == 0 || (ReadFile(h, text->data(), size, &got, nullptr) && got == size);
  }
  CloseHandle(h);
  if (!ok) text->clear();
  return ok;
}

bool AL_File_WriteWhole(const std::u16string& path, const std::string& text) {
  // An existing file is emptied at once, so a failed write loses its old content. Writing to a
  // fresh path and then calling AL_File_Replace keeps the old file until the new one is complete.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return false;
  DWORD written = 0;
  bool ok = text.empty() || (WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                             written == text.size());
  // The calls stand left of ok so that flush and close run even after a failed write. An error in
  // either makes the result false.
  ok = FlushFileBuffers(h) && ok;
  ok = CloseHandle(h) && ok;
  return ok;
}

bool AL_File_Replace(const std::u16string& fresh, const std::u16string& path) {
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, so both paths have to lie on the
  // same one.
  return MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

namespace {
std::atomic<AL_DamageListener> gDamageListener{nullptr};
std::mutex gDamageMutex;
std::set<std::u16string>& ToldDamage() {
  static std::set<std::u16string> paths;
  return paths;
}
}  // namespace

void AL_File_SetDamageListener(AL_DamageListener listener) { gDamageListener = listener; }

void AL_File_TellDamageTo(AL_DamageListener listener, uint32_t logCategory, const std::u16string& path,
                          const std::u16string& what) {
  try {
    {
      std::lock_guard<std::mutex> l(gDamageMutex);
      // Each path is told once per process; a second report is dropped even if it says something
      // else. The lock covers only this set, so a listener that reports damage itself does not
      // deadlock.
      if (!ToldDamage().insert(path).second) return;
    }
    const std::u16string text = path + u": " + what;
    LOG_Printf(logCategory, u"%s", text.c_str());
    if (listener) listener(text.c_str());
  } catch (const std::bad_alloc&) {
    // Untold: the reader fails as it would all the same.
  }
}

void AL_File_TellDamage(const std::u16string& path, const std::u16string& what) {
  AL_File_TellDamageTo(gDamageListener, LOG_CAT_FILE, path, what);
}

// True with an empty badPath means the file had no bytes to keep. False means there is no such
// file or the copy failed.
bool AL_File_KeepAsBad(const std::u16string& path, std::u16string* badPath) {
  if (badPath) badPath->clear();
  uint64_t size = 0;
  if (!AL_File_SizeOf(path, &size)) return false;
  if (size == 0) return true;
  const std::u16string bad = path + u".bad";
  // FALSE lets the copy replace an older .bad file, so only the latest damaged bytes are kept.
  if (!CopyFileW(path.c_str(), bad.c_str(), FALSE)) return false;
  if (badPath) *badPath = bad;
  return true;
}

void AL_File_KeepAndTellDamage(const std::u16string& path, const std::u16string& what) {
  try {
    std::u16string bad;
    // The text has three forms: the place of the copy, nothing extra for an empty file, or a note
    // that the bytes could not be kept.
    const bool kept = AL_File_KeepAsBad(path, &bad);
    // The user is told where the bytes are, or that the next save of the file writes over them.
    AL_File_TellDamage(path, what + (!bad.empty() ? u"; its bytes are kept in " + bad
                                     : kept       ? std::u16string()
                                                  : std::u16string(u"; its bytes could not be kept aside")));
  } catch (const std::bad_alloc&) {
    // Untold: the reader goes on with its defaults all the same.
  }
}

bool AL_File_SizeOf(const std::u16string& path, uint64_t* size) {
  WIN32_FIND_DATAW found;
  // Asks the directory and does not open the file, so it also works while another handle holds the
  // file exclusively.
  HANDLE h = FindFirstFileW(path.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
  // The two halves form a 64-bit size: high 1 and low 0 is 4294967296 bytes.
  if (size) *size = (static_cast<uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
  return true;
}

void AL_File_ForgetDamageForTest() {
  std::lock_guard<std::mutex> l(gDamageMutex);
  // After this, paths already reported are told again.
  ToldDamage().clear();
}
