/*
 * Keeps its own logical position and moves the system file pointer there before each transfer, so
 * seek and tell leave the handle alone. Small reads are served from the 4096-byte buffer, while
 * large reads and writes bypass it. Calls that change the file empty the buffer first. Failed
 * transfers set the sticky error flag, and a seek clears only the end-of-file flag. The void*
 * wrappers at the end pass an element size of 1, which turns element counts into byte counts.
 */
#include "pellock/detail/rtfile.h"

#include <cstring>
#include <new>

#include "wincompat/winbase.h"

namespace {
constexpr uint32_t kBufferSize = 4096;
}

// Reads go through a buffer because the search database reads small records one at a time; a
// write or a seek outside the buffered range drops it, so the buffer never holds stale bytes.
struct dmt_rtfile {
  HANDLE handle = INVALID_HANDLE_VALUE;
  uint32_t position = 0;   // logical position
  uint32_t buf_start = 0;  // file offset of buf[0]
  uint32_t buf_len = 0;    // valid bytes in buf
  bool eof = false;
  bool error = false;
  bool can_read = false;
  bool can_write = false;
  uint8_t buf[kBufferSize];
};

namespace {

bool PlaceHandle(dmt_rtfile* f, uint32_t pos) {
  // INVALID_SET_FILE_POINTER can also be the low half of a real position, so the return value
  // alone does not prove failure. Clearing a stale last error makes the check below depend on this
  // call only.
  SetLastError(NO_ERROR);
  DWORD r = SetFilePointer(f->handle, static_cast<LONG>(pos), nullptr, FILE_BEGIN);
  return !(r == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
}

}  // namespace

// The mode must match one of four exact strings, so "r" or "rb+" gives null. The two "w" modes
// empty an existing file, and the two "r" modes need the file to exist.
dmt_rtfile* dmt_rt_open(const char16_t* path, const char* mode) {
  if (!path || !mode) return nullptr;
  DWORD access = 0, creation = 0;
  bool r = false, w = false;
  if (std::strcmp(mode, "rb") == 0) {
    access = GENERIC_READ, creation = OPEN_EXISTING, r = true;
  } else if (std::strcmp(mode, "r+b") == 0) {
    access = GENERIC_READ | GENERIC_WRITE, creation = OPEN_EXISTING, r = w = true;
  } else if (std::strcmp(mode, "wb") == 0) {
    access = GENERIC_WRITE, creation = CREATE_ALWAYS, w = true;
  } else if (std::strcmp(mode, "w+b") == 0) {
    access = GENERIC_READ | GENERIC_WRITE, creation = CREATE_ALWAYS, r = w = true;
  } else {
    return nullptr;
  }
  HANDLE h = CreateFileW(reinterpret_cast<LPCWSTR>(path), access, FILE_SHARE_READ, nullptr,
                         creation, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE || h == nullptr) return nullptr;
  auto* f = new (std::nothrow) dmt_rtfile;
  if (!f) {
    // No object owns the handle yet, so it would leak without this.
    CloseHandle(h);
    return nullptr;
  }
  f->handle = h;
  f->can_read = r;
  f->can_write = w;
  return f;
}

int32_t dmt_rt_close(dmt_rtfile* f) {
  if (!f) return -1;
  BOOL ok = CloseHandle(f->handle);
  delete f;
  return ok ? 0 : -1;
}

uint32_t dmt_rt_read(void* buffer, uint32_t size, uint32_t count, dmt_rtfile* f) {
  if (!f || size == 0 || count == 0) return 0;
  uint64_t want64 = static_cast<uint64_t>(size) * count;
  // The product is formed in 64 bits so it cannot wrap, then capped so that a byte count also fits
  // the int32_t the wrappers return.
  if (want64 > 0x7FFFFFFFu) want64 = 0x7FFFFFFFu;
  uint32_t want = static_cast<uint32_t>(want64);
  if (!f->can_read) {
    f->error = true;
    return 0;
  }
  auto* out = static_cast<uint8_t*>(buffer);
  uint32_t done = 0;
  // Each pass copies from the buffer, reads directly or refills. With 1000 bytes buffered, a
  // 5000-byte read copies those 1000, then refills for the remaining 4000, which is below the
  // direct-read limit.
  while (done < want) {
    if (f->position >= f->buf_start && f->position < f->buf_start + f->buf_len) {
      uint32_t off = f->position - f->buf_start;
      uint32_t n = f->buf_len - off;
      if (n > want - done) n = want - done;
      std::memcpy(out + done, f->buf + off, n);
      done += n;
      f->position += n;
      continue;
    }
    uint32_t left = want - done;
    if (left >= kBufferSize) {
      // Large reads go straight to the caller's buffer.
      DWORD got = 0;
      if (!PlaceHandle(f, f->position) || !ReadFile(f->handle, out + done, left, &got, nullptr)) {
        f->error = true;
        break;
      }
      done += got;
      f->position += got;
      if (got < left) {
        f->eof = true;
        break;
      }
      continue;
    }
    DWORD got = 0;
    // Emptied before the refill, because a failed read may leave buf partly overwritten while
    // buf_start still describes the old contents.
    f->buf_len = 0;
    if (!PlaceHandle(f, f->position) || !ReadFile(f->handle, f->buf, kBufferSize, &got, nullptr)) {
      f->error = true;
      break;
    }
    f->buf_start = f->position;
    f->buf_len = got;
    if (got == 0) {
      f->eof = true;
      break;
    }
  }
  // Only whole elements count, but the position has passed every byte read: 10 bytes at size 4
  // return 2 and advance by 10.
  return done / size;
}

uint32_t dmt_rt_write(const void* buffer, uint32_t size, uint32_t count, dmt_rtfile* f) {
  if (!f || size == 0 || count == 0) return 0;
  uint64_t want64 = static_cast<uint64_t>(size) * count;
  if (want64 > 0x7FFFFFFFu) want64 = 0x7FFFFFFFu;
  uint32_t want = static_cast<uint32_t>(want64);
  if (!f->can_write) {
    f->error = true;
    return 0;
  }
  // Dropped before the attempt, so even a failed or partial write leaves no old bytes to be
  // served.
  f->buf_len = 0;
  DWORD put = 0;
  if (!PlaceHandle(f, f->position) || !WriteFile(f->handle, buffer, want, &put, nullptr)) {
    f->error = true;
    return 0;
  }
  f->position += put;
  if (put < want) f->error = true;
  return put / size;
}

int32_t dmt_rt_seek(dmt_rtfile* f, int32_t offset, int32_t origin) {
  if (!f) return -1;
  int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = f->position; break;
    case 2: base = dmt_rt_size(f); break;
    default: return -1;
  }
  int64_t target = base + offset;
  if (target < 0 || target > 0xFFFFFFFFll) return -1;
  // Only the number changes. The buffer stays, so a seek back into its range costs no file access.
  f->position = static_cast<uint32_t>(target);
  f->eof = false;
  return 0;
}

int32_t dmt_rt_tell(dmt_rtfile* f) { return f ? static_cast<int32_t>(f->position) : -1; }
int32_t dmt_rt_eof(dmt_rtfile* f) { return f && f->eof ? 1 : 0; }
int32_t dmt_rt_error(dmt_rtfile* f) { return f && f->error ? 1 : 0; }

int32_t dmt_rt_flush(dmt_rtfile* f) {
  if (!f) return -1;
  // FlushFileBuffers needs write access, so its failure on a read-only file still counts as
  // success.
  return FlushFileBuffers(f->handle) || !f->can_write ? 0 : -1;
}

uint32_t dmt_rt_size(dmt_rtfile* f) {
  if (!f) return 0;
  DWORD size = GetFileSize(f->handle, nullptr);
  return size == INVALID_FILE_SIZE ? 0 : size;
}

namespace {
dmt_size_source g_input_size = nullptr;
}  // namespace

void dmt_set_input_size_source(dmt_size_source source) { g_input_size = source; }

uint32_t dmt_rt_input_size(dmt_rtfile* f) { return g_input_size ? g_input_size(f) : dmt_rt_size(f); }

int32_t dmt_rt_truncate(dmt_rtfile* f, uint32_t size) {
  if (!f || !f->can_write) return -1;
  // Buffered bytes may lie beyond the new end. The logical position is left where it was, even if
  // that is now past the end.
  f->buf_len = 0;
  if (!PlaceHandle(f, size) || !SetEndOfFile(f->handle)) return -1;
  return 0;
}

int32_t dmt_rt_io_read(void* handle, void* buffer, uint32_t count) {
  return static_cast<int32_t>(dmt_rt_read(buffer, 1, count, static_cast<dmt_rtfile*>(handle)));
}
int32_t dmt_rt_io_write(void* handle, const void* buffer, uint32_t count) {
  return static_cast<int32_t>(dmt_rt_write(buffer, 1, count, static_cast<dmt_rtfile*>(handle)));
}
int32_t dmt_rt_io_seek(void* handle, int32_t offset, int32_t origin) {
  return dmt_rt_seek(static_cast<dmt_rtfile*>(handle), offset, origin);
}
int32_t dmt_rt_io_tell(void* handle) { return dmt_rt_tell(static_cast<dmt_rtfile*>(handle)); }
