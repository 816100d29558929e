// Libraries of the host layer: a device library name maps to lib<name>.so in the program folder,
// loaded by its absolute path only, so that no search path and no name from a setting can make the
// program load a library from anywhere else. Module handles are tags in a table of their own, so a
// freed or forged handle is refused instead of handed to the loader.
#include <dirent.h>
#include <dlfcn.h>
#include <link.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "wincompat/host.h"
#include "wincompat/winbase.h"
#include "wincompat/winuser.h"
#include "wincompat/wstring.h"

namespace {

// The device's core library is the host layer itself; its handle is a fixed tag that stays valid.
const uintptr_t kCoreModule = 0x10000;
// So is the common controls library (between the core's tag and the first loaded library's).
const uintptr_t kCommonControlsModule = 0x10008;
constexpr uintptr_t kFirstModule = 0x10010;
constexpr uintptr_t kModuleStep = 0x10;

struct ModuleEntry {
  std::string path;
  void* dl = nullptr;
  struct link_map* map = nullptr;
  unsigned refs = 0;
};

struct ModuleTable {
  std::mutex lock;
  std::unordered_map<uintptr_t, ModuleEntry> byHandle;
  std::unordered_map<std::string, uintptr_t> byPath;
  uintptr_t next = kFirstModule;
};

ModuleTable& Modules() {
  static ModuleTable* t = new ModuleTable;
  return *t;
}

struct CoreExport {
  const char* name;
  FARPROC proc;
};

// A function of any type as the generic export pointer; the caller casts it back to its real type.
// The detour through void(*)() is the form the compiler accepts as a deliberate type change.
template <class F>
FARPROC Proc(F* f) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(f));
}

// What the core library answers by name. The device's memory division call is deliberately not
// here: there is no such division on the host, and the system runs on without it.
const CoreExport kCoreExports[] = {
    {"CloseHandle", Proc(&CloseHandle)},
    {"CreateEventW", Proc(&CreateEventW)},
    {"CreateMutexW", Proc(&CreateMutexW)},
    {"CreateThread", Proc(&CreateThread)},
    {"EventModify", Proc(&EventModify)},
    {"FreeLibrary", Proc(&FreeLibrary)},
    {"GetCurrentProcessId", Proc(&GetCurrentProcessId)},
    {"GetCurrentThreadId", Proc(&GetCurrentThreadId)},
    {"GetLastError", Proc(&GetLastError)},
    {"GetLocalTime", Proc(&GetLocalTime)},
    {"GetProcAddressW", Proc(&GetProcAddressW)},
    {"GetSystemTime", Proc(&GetSystemTime)},
    {"GetTickCount", Proc(&GetTickCount)},
    {"GlobalMemoryStatus", Proc(&GlobalMemoryStatus)},
    {"LoadLibraryW", Proc(&LoadLibraryW)},
    {"LocalAlloc", Proc(&LocalAlloc)},
    {"LocalFree", Proc(&LocalFree)},
    {"ReleaseMutex", Proc(&ReleaseMutex)},
    {"ResetEvent", Proc(&ResetEvent)},
    {"SetEvent", Proc(&SetEvent)},
    {"SetLastError", Proc(&SetLastError)},
    {"SetThreadPriority", Proc(&SetThreadPriority)},
    {"Sleep", Proc(&Sleep)},
    {"WaitForMultipleObjects", Proc(&WaitForMultipleObjects)},
    {"WaitForSingleObject", Proc(&WaitForSingleObject)},
};

const CoreExport kCommonControlsExports[] = {
    {"CreateUpDownControl", Proc(&CreateUpDownControl)},
    {"orvik_ordinal_14", Proc(&CreateUpDownControl)},
};

// What a library of the host layer itself answers for an export name.
template <size_t N>
FARPROC BuiltInExport(const CoreExport (&exports)[N], const std::string& symbol) {
  for (const CoreExport& e : exports) {
    if (symbol == e.name) return e.proc;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

bool EqualsIgnoreCase(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// The library file name for a device name, or empty when the name is refused.
bool LibraryFileName(const std::u16string& name, std::string* component, std::string* file) {
  std::string utf8 = WStr_ToUtf8(name);
  if (utf8.empty() || utf8.find("..") != std::string::npos) return false;
  size_t sep = utf8.find_last_of("\\/");
  std::string last = sep == std::string::npos ? utf8 : utf8.substr(sep + 1);
  for (unsigned char c : last) {
    if (c < 0x20 || c == 0x7F) return false;
  }
  size_t dot = last.rfind('.');
  std::string base = dot == std::string::npos ? last : last.substr(0, dot);
  if (base.empty()) return false;
  *component = last;
  *file = "lib" + base + ".so";
  return true;
}

// The program folder as an absolute path: a relative one would make the loader's own rules decide.
std::string ProgramFolder() {
  std::string dir = Host_GetProgramDir();
  if (!dir.empty() && dir[0] == '/') return dir;
  char cwd[PATH_MAX];
  if (!getcwd(cwd, sizeof cwd)) return std::string();
  return dir.empty() || dir == "." ? std::string(cwd) : std::string(cwd) + "/" + dir;
}

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The library's path in the folder: the exact name, else one that differs only in letter case (the
// device's folders do not tell case apart).
std::string FindLibrary(const std::string& folder, const std::string& file) {
  std::string exact = folder + "/" + file;
  if (IsRegularFile(exact)) return exact;
  DIR* d = opendir(folder.c_str());
  if (!d) return std::string();
  std::string found;
  while (struct dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, file.c_str()) == 0 && IsRegularFile(folder + "/" + e->d_name)) {
      found = folder + "/" + e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}

// The export's ASCII name, or empty for a name that no library can export.
std::string ExportName(LPCWSTR name) {
  if (IS_INTRESOURCE(name)) {
    WORD ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
    return ordinal ? "orvik_ordinal_" + std::to_string(ordinal) : std::string();
  }
  std::string out;
  for (const WCHAR* p = name; *p; ++p) {
    if (*p >= 0x80 || out.size() >= 255) return std::string();
    out += static_cast<char>(*p);
  }
  return out;
}

}  // namespace

HMODULE LoadLibraryW(LPCWSTR name) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::u16string text;
  for (const WCHAR* p = name; *p; ++p) text += *p;
  std::string component, file;
  if (!LibraryFileName(text, &component, &file)) {
    SetLastError(ERROR_INVALID_NAME);
    return nullptr;
  }
  if (EqualsIgnoreCase(component, "coredll.dll") || EqualsIgnoreCase(component, "coredll")) {
    return reinterpret_cast<HMODULE>(kCoreModule);
  }
  if (EqualsIgnoreCase(component, "commctrl.dll") || EqualsIgnoreCase(component, "commctrl")) {
    return reinterpret_cast<HMODULE>(kCommonControlsModule);
  }
  std::string folder = ProgramFolder();
  std::string path = folder.empty() ? std::string() : FindLibrary(folder, file);
  if (path.empty()) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  ModuleTable& t = Modules();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto known = t.byPath.find(path);
    if (known != t.byPath.end()) {
      ++t.byHandle[known->second].refs;
      return reinterpret_cast<HMODULE>(known->second);
    }
  }
  // Loaded outside the lock: the library's initialisers may load libraries of their own.
  void* dl = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  struct link_map* map = nullptr;
  if (!dl || dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map) {
    if (dl) dlclose(dl);
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  std::unique_lock<std::mutex> guard(t.lock);
  auto known = t.byPath.find(path);
  if (known != t.byPath.end()) {
    // Another thread loaded it meanwhile: keep its entry, give back the loader's extra reference.
    ++t.byHandle[known->second].refs;
    HMODULE h = reinterpret_cast<HMODULE>(known->second);
    guard.unlock();
    dlclose(dl);
    return h;
  }
  uintptr_t value = t.next;
  do {
    value = t.next;
    t.next += kModuleStep;
    if (t.next >= 0x7FFFFFF0u) t.next = kFirstModule;
  } while (t.byHandle.count(value));
  ModuleEntry& e = t.byHandle[value];
  e.path = path;
  e.dl = dl;
  e.map = map;
  e.refs = 1;
  t.byPath[path] = value;
  return reinterpret_cast<HMODULE>(value);
}

FARPROC GetProcAddressW(HMODULE module, LPCWSTR name) {
  std::string symbol = ExportName(name);
  uintptr_t value = reinterpret_cast<uintptr_t>(module);
  if (value == kCoreModule) return BuiltInExport(kCoreExports, symbol);
  if (value == kCommonControlsModule) return BuiltInExport(kCommonControlsExports, symbol);
  ModuleTable& t = Modules();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.byHandle.find(value);
  if (it == t.byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (symbol.empty()) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  void* sym = dlsym(it->second.dl, symbol.c_str());
  // The loader also finds what the library's own dependencies define (the C library's malloc, say);
  // only what the library itself defines is its export.
  Dl_info info;
  struct link_map* owner = nullptr;
  if (!sym || dladdr1(sym, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0 ||
      owner != it->second.map) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE module) {
  uintptr_t value = reinterpret_cast<uintptr_t>(module);
  if (value == kCoreModule || value == kCommonControlsModule) return TRUE;
  void* toClose = nullptr;
  {
    ModuleTable& t = Modules();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.byHandle.find(value);
    if (it == t.byHandle.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    if (--it->second.refs == 0) {
      toClose = it->second.dl;
      t.byPath.erase(it->second.path);
      t.byHandle.erase(it);
    }
  }
  if (toClose) dlclose(toClose);  // outside the lock: a library's destructors may load others
  return TRUE;
}

int LoadStringW(HINSTANCE, UINT, LPWSTR buffer, int size) {
  if (buffer && size > 0) buffer[0] = 0;
  return 0;
}
