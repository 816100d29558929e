#include "platform/module_call.h"

#include <string>

#include "wincompat/winbase.h"

namespace {

// Only a plain file name is taken, and it is joined to the program's own folder: a library of the
// same name elsewhere on the search path (or a name that climbs out) is never loaded.
bool ProgramFolderPath(const WCHAR* module, std::u16string* path) {
  if (module == nullptr || *module == 0) return false;
  std::u16string name(module);
  if (name.find_first_of(u"\\/:") != std::u16string::npos || name == u"." || name == u"..") return false;
  WCHAR program[MAX_PATH + 1] = {};
  DWORD n = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (n == 0 || n > MAX_PATH) return false;
  std::u16string folder(program, n);
  size_t slash = folder.find_last_of(u"\\/");
  folder.resize(slash == std::u16string::npos ? 0 : slash);
  *path = folder + u"\\" + name;
  return true;
}

}  // namespace

HMODULE MODULE_Load(const WCHAR* module) {
  std::u16string path;
  if (!ProgramFolderPath(module, &path)) return nullptr;
  return LoadLibraryW(path.c_str());
}

int MODULE_CallExport(const WCHAR* module, const WCHAR* name) {
  if (name == nullptr || *name == 0) return 0;
  HMODULE library = MODULE_Load(module);
  if (library == nullptr) return 0;
  FARPROC proc = GetProcAddressW(library, name);
  int called = 0;
  if (proc != nullptr) {
    reinterpret_cast<void (*)()>(proc)();
    called = 1;
  }
  FreeLibrary(library);
  return called;
}

int MODULE_IsPresent(const WCHAR* module) {
  HMODULE library = MODULE_Load(module);
  if (library == nullptr) return 0;
  FreeLibrary(library);
  return 1;
}
