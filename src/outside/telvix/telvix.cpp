// The TV companion library as the navigation program sees it: twelve notices without arguments. The
// companion itself is not here; each notice is written as one line (local time, notice name) to
// "Telvix.log" in the device root, so that a person or a test can see what it would have been told.
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "wincompat/host.h"
#include "wincompat/winbase.h"

namespace {

std::mutex g_logLock;  // notices come from the user-interface thread and the voice thread

void Notice(const char* name) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u.%03u", t.wYear, t.wMonth, t.wDay,
                t.wHour, t.wMinute, t.wSecond, t.wMilliseconds);
  std::lock_guard<std::mutex> lock(g_logLock);
  std::ofstream log(Host_GetDeviceRoot() + "/Telvix.log", std::ios::app | std::ios::binary);
  log << stamp << ' ' << name << '\n';
}

}  // namespace

#define TELVIX_NOTICE(name) \
  extern "C" __attribute__((visibility("default"))) void name() { Notice(#name); }

TELVIX_NOTICE(SendOrvikStart)
TELVIX_NOTICE(SendOrvikExit)
TELVIX_NOTICE(StartTVBrowser)
TELVIX_NOTICE(ExitTVBrowser)
TELVIX_NOTICE(SendStartRouting)
TELVIX_NOTICE(SendStopRouting)
TELVIX_NOTICE(SendStartSearching)
TELVIX_NOTICE(SendStopSearching)
TELVIX_NOTICE(SendFinishMin)
TELVIX_NOTICE(SendFinishMax)
TELVIX_NOTICE(SendStartGuidance)
TELVIX_NOTICE(SendStopGuidance)
