#include "vistrel/detail/tile_file.h"

#include <atomic>
#include <mutex>
#include <new>
#include <set>

#include "vistrel/vistrel.h"

#include "wincompat/winbase.h"

bool Vistrel_ReadAt(HANDLE file, uint64_t offset, void* out, uint32_t n) {
  // The files are read with 32-bit signed positions: nothing at or past 2 GB belongs to them.
  if (offset > 0x7FFFFFFFu) return false;
  const DWORD at = static_cast<DWORD>(offset);
  if (SetFilePointer(file, static_cast<LONG>(at), nullptr, FILE_BEGIN) != at) return false;
  DWORD got = 0;
  return ReadFile(file, out, n, &got, nullptr) && got == n;
}

namespace {
std::atomic<VistrelDamageListener> gDamageListener{nullptr};
std::mutex gDamageMutex;
std::set<std::u16string>& DamagedPaths() {
  static std::set<std::u16string> paths;
  return paths;
}
}  // namespace

void fnVistrelSetDamageListener(VistrelDamageListener listener) { gDamageListener = listener; }

void Vistrel_ReportDamage(const std::u16string& path, const std::u16string& what) {
  try {
    {
      std::lock_guard<std::mutex> l(gDamageMutex);
      if (!DamagedPaths().insert(path).second) return;
    }
    if (VistrelDamageListener listener = gDamageListener) listener((path + what).c_str());
  } catch (const std::bad_alloc&) {
    // Untold: the tile is drawn as absent all the same.
  }
}

void Vistrel_ForgetDamageForTest() {
  std::lock_guard<std::mutex> l(gDamageMutex);
  DamagedPaths().clear();
}
