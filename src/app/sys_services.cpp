/*
 * Sets the device's memory division, registers and selects a keyboard input method, and opens and
 * closes files for the caller. The two memory calls differ only in the setting they read and share
 * one helper, which finds the system call at run time through a lookup that tests can replace. The
 * keyboard path builds its texts first, then writes the registry, then selects the method, so an
 * unusable folder leaves the registry untouched.
 */
#include "app/sys_services.h"

#include <cstring>

#include "platform/settings.h"
#include "wincompat/winreg.h"
#include "wincompat/wstring.h"

const CLSID SIP_KEYBOARD_CLSID = {0x2E631E30, 0x4B88, 0x4180, {0xAE, 0xFF, 0xCD, 0xCF, 0xFC, 0x9D, 0x96, 0x3C}};

namespace {

SYS_ProcLookup gLookup = nullptr;

typedef DWORD (*SetSystemMemoryDivisionFn)(DWORD storePages);

void SetMemoryDivision(const char* key) {
  HMODULE core = LoadLibraryW(u"coredll.dll");
  // The export is found by name, so the program still starts where it is absent. The library is
  // held until after the call, because the pointer is valid only while the library stays loaded.
  FARPROC proc = core ? (gLookup ? gLookup : &GetProcAddressW)(core, u"SetSystemMemoryDivision") : nullptr;
  const int value = SETTING_GetInt("System", key, 0, nullptr);
  if (value != 0 && proc) reinterpret_cast<SetSystemMemoryDivisionFn>(proc)(static_cast<DWORD>(value));
  if (core) FreeLibrary(core);
}

// Text values are stored at their full registry width: the text padded with zeros to 128 units.
constexpr int kTextUnits = 128;

#define SIP_CLSID_KEY u"CLSID\\{2E631E30-4B88-4180-AEFF-CDCFFC9D963C}"

}  // namespace

void SYS_SetProcLookupForTest(SYS_ProcLookup lookup) { gLookup = lookup; }

void SYS_SetExtendMemory() { SetMemoryDivision("ExtendMemorySize"); }
void SYS_SetDefaultMemory() { SetMemoryDivision("DefaultMemorySize"); }

void SIP_RegisterKeyboard() {
  WCHAR folder[260] = {};
  if (SETTING_GetString("SoftwareKeyboad", "DllFolder", "", folder, 260, nullptr) == 0 || folder[0] == 0) return;
  WCHAR icon[kTextUnits] = {}, server[kTextUnits] = {};
  // A folder whose values would be cut is not registered at all: a cut path names another library.
  const int iconLength = swprintf(icon, kTextUnits, u"%s\\DavoZavuzu.dll,0", folder);
  const int serverLength = swprintf(server, kTextUnits, u"%s\\DavoZavuzu.dll", folder);
  // The icon text adds 17 characters to the folder and needs room for its terminator: a folder of
  // 110 gives 127 and fits, one of 111 gives 128 and is refused.
  if (iconLength < 0 || iconLength >= kTextUnits || serverLength < 0 || serverLength >= kTextUnits) return;
  WCHAR name[kTextUnits] = {};
  std::memcpy(name, u"Rovo-LargeKey(Japanese)", sizeof u"Rovo-LargeKey(Japanese)");
  const DWORD one = 1;

  struct Row {
    const WCHAR* key;
    const WCHAR* valueName;
    DWORD type;
    const void* data;
    DWORD size;
  };
  const Row rows[] = {
      {SIP_CLSID_KEY, nullptr, REG_SZ, name, sizeof name},
      {SIP_CLSID_KEY u"\\DefaultIcon", nullptr, REG_SZ, icon, sizeof icon},
      {SIP_CLSID_KEY u"\\InProcServer32", nullptr, REG_SZ, server, sizeof server},
      {SIP_CLSID_KEY u"\\IsSIPInputMethod", u"(Default)", REG_DWORD, &one, sizeof one},
  };
  for (const Row& row : rows) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, row.key, 0, nullptr, 1, KEY_ALL_ACCESS, nullptr, &key, &disposition) !=
        ERROR_SUCCESS)
      continue;
    RegSetValueExW(key, row.valueName, 0, row.type, static_cast<const BYTE*>(row.data), row.size);
    RegCloseKey(key);
  }
  CLSID clsid = SIP_KEYBOARD_CLSID;
  SipSetCurrentIM(&clsid);
}

HANDLE SYS_OpenFileForWrite(LPCWSTR path, DWORD* error) {
  // OPEN_ALWAYS keeps an existing file's contents and starts at offset 0, so a caller that wants
  // to append must seek first.
  HANDLE h = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  *error = h == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  return h;
}

int SYS_CloseFile(HANDLE handle, DWORD* error) {
  *error = 0;
  if (handle == INVALID_HANDLE_VALUE) return 0;
  if (CloseHandle(handle)) return 1;
  *error = GetLastError();
  return 0;
}
