/*
 * Holds three process-wide settings: the device root, the program's device path and the program's
 * host folder. Each getter works its value out on the first call, from an environment variable or
 * else a fallback, and keeps it; later changes to the environment have no effect. A setter
 * replaces the value whether or not it was read before. One mutex guards all three, and getters
 * return copies, so a caller's string is not changed by a later setter.
 */
#include "wincompat/host.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <mutex>

#include "wincompat/wstring.h"

namespace {

// Each value has its own flag, so an empty string given to a setter still counts as set.
struct HostSettings {
  std::mutex lock;
  bool rootSet = false;
  std::string root;
  bool programSet = false;
  std::u16string program;
  bool dirSet = false;
  std::string dir;
};

HostSettings& Settings() {
  static HostSettings* s = new HostSettings;
  return *s;
}

// The size test keeps the root itself: "/data//" becomes "/data", but "/" stays "/".
std::string StripTrailingSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

std::string Host_GetDeviceRoot() {
  HostSettings& s = Settings();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.rootSet) {
    const char* env = std::getenv("ORVIK_DEVICE_ROOT");
    char cwd[PATH_MAX];
    // A variable that is set but empty counts as missing; "." is left when getcwd fails.
    s.root = StripTrailingSlash(env && *env ? env : (getcwd(cwd, sizeof cwd) ? cwd : "."));
    s.rootSet = true;
  }
  return s.root;
}

void Host_SetDeviceRoot(const std::string& hostFolder) {
  HostSettings& s = Settings();
  std::lock_guard<std::mutex> guard(s.lock);
  s.root = StripTrailingSlash(hostFolder);
  s.rootSet = true;
}

std::u16string Host_GetProgramPath() {
  HostSettings& s = Settings();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.programSet) {
    const char* env = std::getenv("ORVIK_PROGRAM_PATH");
    s.program = env && *env ? WStr_FromUtf8(env) : std::u16string(u"\\My Flash Disk\\Orvik.exe");
    s.programSet = true;
  }
  return s.program;
}

void Host_SetProgramPath(const std::u16string& devicePath) {
  HostSettings& s = Settings();
  std::lock_guard<std::mutex> guard(s.lock);
  s.program = devicePath;
  s.programSet = true;
}

std::string Host_GetProgramDir() {
  HostSettings& s = Settings();
  std::lock_guard<std::mutex> guard(s.lock);
  if (!s.dirSet) {
    const char* env = std::getenv("ORVIK_PROGRAM_DIR");
    if (env && *env) {
      s.dir = StripTrailingSlash(env);
    } else {
      char exe[PATH_MAX];
      // readlink writes no terminator, so the string is built from the returned length.
      ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
      std::string path = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string(".");
      size_t slash = path.rfind('/');
      // "/opt/app" gives "/opt"; for "/app" the slash is at 0 and one character is kept, giving
      // "/".
      s.dir = slash == std::string::npos ? std::string(".") : path.substr(0, slash ? slash : 1);
    }
    s.dirSet = true;
  }
  return s.dir;
}

void Host_SetProgramDir(const std::string& hostFolder) {
  HostSettings& s = Settings();
  std::lock_guard<std::mutex> guard(s.lock);
  s.dir = StripTrailingSlash(hostFolder);
  s.dirSet = true;
}
