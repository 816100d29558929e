// The registry file lies in the device folder, where anything may have written it: whatever its
// bytes, reading it never fails hard, and what was read is written back in a form that reads back
// to the same store (writing it twice gives the same file).
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "wincompat/detail/registry.h"
#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/winreg.h"

namespace {

std::string g_root;

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) {
    std::string templ = TempFolderBase() + "/orvik-fuzz-registry-XXXXXX";
    g_root = mkdtemp(templ.data());
    atexit(RemoveRoot);
    Host_SetDeviceRoot(g_root);
  }
  std::string file = HostRegistry_FilePath();
  std::ofstream(file, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                 static_cast<std::streamsize>(size));
  HostRegistry_DropCache();

  // Read what a caller would, then make a change so the store is written out.
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, u"a", 0, KEY_READ, &key) == ERROR_SUCCESS) {
    BYTE buf[16];
    DWORD type = 0, n = sizeof buf;
    RegQueryValueExW(key, u"a", nullptr, &type, buf, &n);
    RegCloseKey(key);
  }
  DWORD one = 1;
  if (RegSetValueExW(HKEY_USERS, u"fuzz", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4) != ERROR_SUCCESS)
    abort();
  std::string first = ReadFile(file);
  HostRegistry_DropCache();
  if (RegSetValueExW(HKEY_USERS, u"fuzz", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), 4) != ERROR_SUCCESS)
    abort();
  if (ReadFile(file) != first) abort();
  return 0;
}
