// Time and memory of the host layer: the tick count, wall-clock time as SYSTEMTIME, the machine's
// memory figures in the device's 32-bit form, and the local heap.
#include <sys/sysinfo.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wincompat/winbase.h"

namespace {

// Taken when the layer is loaded, so that tick counts start near 0 as they do after a device boot.
const std::chrono::steady_clock::time_point kLayerStart = std::chrono::steady_clock::now();

void FillSystemTime(const struct tm& t, long nanoseconds, LPSYSTEMTIME st) {
  st->wYear = static_cast<WORD>(t.tm_year + 1900);
  st->wMonth = static_cast<WORD>(t.tm_mon + 1);
  st->wDayOfWeek = static_cast<WORD>(t.tm_wday);  // 0 is Sunday, on both sides
  st->wDay = static_cast<WORD>(t.tm_mday);
  st->wHour = static_cast<WORD>(t.tm_hour);
  st->wMinute = static_cast<WORD>(t.tm_min);
  // A leap second (60) is shown as the last second of its minute: callers expect 0..59.
  st->wSecond = static_cast<WORD>(t.tm_sec > 59 ? 59 : t.tm_sec);
  st->wMilliseconds = static_cast<WORD>(nanoseconds / 1000000);
}

DWORD Clamp32(unsigned long long v) { return v > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<DWORD>(v); }

// Reads the kibibyte figures of /proc/meminfo; false when the file cannot be read.
bool ReadMemInfo(unsigned long long* total, unsigned long long* avail, unsigned long long* swapTotal,
                 unsigned long long* swapFree) {
  FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return false;
  bool haveTotal = false, haveAvail = false;
  unsigned long long memFree = 0;
  bool haveFree = false;
  char line[256];
  while (std::fgets(line, sizeof line, f)) {
    char key[64];
    unsigned long long kb;
    if (std::sscanf(line, "%63[^:]: %llu", key, &kb) != 2) continue;
    if (std::strcmp(key, "MemTotal") == 0) {
      *total = kb * 1024;
      haveTotal = true;
    } else if (std::strcmp(key, "MemAvailable") == 0) {
      *avail = kb * 1024;
      haveAvail = true;
    } else if (std::strcmp(key, "MemFree") == 0) {
      memFree = kb * 1024;
      haveFree = true;
    } else if (std::strcmp(key, "SwapTotal") == 0) {
      *swapTotal = kb * 1024;
    } else if (std::strcmp(key, "SwapFree") == 0) {
      *swapFree = kb * 1024;
    }
  }
  std::fclose(f);
  if (!haveAvail && haveFree) {
    *avail = memFree;  // kernels before 3.14 have no MemAvailable
    haveAvail = true;
  }
  return haveTotal && haveAvail;
}

}  // namespace

DWORD GetTickCount() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - kLayerStart);
  return static_cast<DWORD>(static_cast<unsigned long long>(ms.count()));  // wraps at 2^32
}

void GetLocalTime(LPSYSTEMTIME st) {
  if (!st) return;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  localtime_r(&ts.tv_sec, &t);
  FillSystemTime(t, ts.tv_nsec, st);
}

void GetSystemTime(LPSYSTEMTIME st) {
  if (!st) return;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  struct tm t;
  gmtime_r(&ts.tv_sec, &t);
  FillSystemTime(t, ts.tv_nsec, st);
}

void GlobalMemoryStatus(LPMEMORYSTATUS status) {
  if (!status) return;
  unsigned long long total = 0, avail = 0, swapTotal = 0, swapFree = 0;
  if (!ReadMemInfo(&total, &avail, &swapTotal, &swapFree)) {
    struct sysinfo si;
    if (sysinfo(&si) == 0) {
      unsigned long long unit = si.mem_unit ? si.mem_unit : 1;
      total = si.totalram * unit;
      avail = (si.freeram + si.bufferram) * unit;
      swapTotal = si.totalswap * unit;
      swapFree = si.freeswap * unit;
    }
  }
  if (avail > total) avail = total;
  std::memset(status, 0, sizeof *status);
  status->dwLength = sizeof *status;
  status->dwMemoryLoad = total ? static_cast<DWORD>((total - avail) * 100 / total) : 0;
  // The device's figures are 32-bit: a host with more than 4 GiB reports the largest value, which
  // every caller reads as "plenty".
  status->dwTotalPhys = Clamp32(total);
  status->dwAvailPhys = Clamp32(avail);
  status->dwTotalPageFile = Clamp32(swapTotal);
  status->dwAvailPageFile = Clamp32(swapFree);
  // A 32-bit process sees 2 GiB of address space; this one has more than it can use.
  status->dwTotalVirtual = 0x80000000u;
  status->dwAvailVirtual = 0x7FFF0000u;
}

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes) {
  // Only fixed memory exists here: the handle is the block's address, as on the device for LMEM_FIXED.
  size_t n = bytes ? bytes : 1;
  void* p = (flags & LMEM_ZEROINIT) ? std::calloc(1, n) : std::malloc(n);
  if (!p) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return p;
}

HLOCAL LocalFree(HLOCAL mem) {
  std::free(mem);
  return nullptr;
}
