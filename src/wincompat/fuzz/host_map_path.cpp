// Device paths come from files and settings: whatever their text, a mapped path stays in the device
// root. The root holds a few folders and links (one inside, one out) so that case matching and link
// checks are exercised.
#include <stdlib.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "wincompat/host.h"
#include "wincompat/testing/temp_device.h"
#include "wincompat/winerror.h"

namespace {

std::string g_root;
std::string g_realRoot;
std::string g_out;

void RemoveRoot() {
  std::error_code ec;
  std::filesystem::remove_all(g_root, ec);
  std::filesystem::remove_all(g_out, ec);
}

void MakeRoot() {
  std::string rootTempl = TempFolderBase() + "/orvik-fuzz-root-XXXXXX";
  std::string outTempl = TempFolderBase() + "/orvik-fuzz-out-XXXXXX";
  g_root = mkdtemp(rootTempl.data());
  std::string out = mkdtemp(outTempl.data());
  g_out = out;
  atexit(RemoveRoot);
  std::filesystem::create_directories(g_root + "/Storage Card/kiwi");
  std::filesystem::create_directories(g_root + "/My Flash Disk");
  std::ofstream(g_root + "/Storage Card/kiwi/ALLDATA.KWI") << "x";
  std::ofstream(out + "/secret") << "x";
  std::filesystem::create_symlink("kiwi", g_root + "/Storage Card/in");
  std::filesystem::create_symlink(out, g_root + "/Storage Card/out");
  std::filesystem::create_symlink("../../..", g_root + "/Storage Card/kiwi/up");
  char real[PATH_MAX];
  g_realRoot = realpath(g_root.c_str(), real) ? real : g_root;
  Host_SetDeviceRoot(g_root);
}

bool Under(const std::string& path, const std::string& top) {
  return path == top || (path.size() > top.size() && path.compare(0, top.size(), top) == 0 && path[top.size()] == '/');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (g_root.empty()) MakeRoot();
  std::u16string path;
  for (size_t i = 0; i + 1 < size; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    // Steer towards the characters that matter: separators, dots, letters of the folders, ':'.
    static const char16_t kSmall[] = u"\\/.:SsTtOoRrAaGgEe CcDdKkIiWwUuPpNn\0";
    if (c < 0x100 && (c & 0x80)) c = kSmall[c % (sizeof kSmall / sizeof kSmall[0] - 1)];
    path += c;
  }
  std::string host;
  if (!Host_MapPath(path, &host)) {
    if (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_INVALID_PARAMETER) abort();
    return 0;
  }
  if (!Under(host, g_root)) abort();
  if (host.find("/../") != std::string::npos || host.find("/./") != std::string::npos) abort();
  if (host.size() >= 3 && host.compare(host.size() - 3, 3, "/..") == 0) abort();
  // The deepest part that exists, links resolved, is inside too.
  std::string probe = host;
  char real[PATH_MAX];
  while (!realpath(probe.c_str(), real)) probe = probe.substr(0, probe.rfind('/'));
  if (!Under(real, g_realRoot)) abort();
  return 0;
}
