// A program that rewrites user files until it is killed, for the test that kills it at every step
// of a rewrite and at random moments. Arguments: the device root, then "step N S" (end itself with
// SIGKILL at step S of the route file's N-th rewrite) or "loop" (rewrite until killed).
// Rewrite k writes RouteSetting.dat with start and destination at (k, k), and Maintain.ini with
// [S] K=k.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/route_setting.h"
#include "app/user_text.h"
#include "platform/settings.h"
#include "wincompat/host.h"
#include "wincompat/wstring.h"

namespace {

int gRewrite = 0, gKillAt = 0, gKillStep = 0;

void Hook(int step) {
  if (gRewrite == gKillAt && step == gKillStep) raise(SIGKILL);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Host_SetDeviceRoot(argv[1]);
  Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
  const bool loop = std::strcmp(argv[2], "loop") == 0;
  if (!loop) {
    if (argc < 5) return 2;
    gKillAt = std::atoi(argv[3]);
    gKillStep = std::atoi(argv[4]);
    UTX_SetRewriteHookForTest(&Hook);
  }
  for (gRewrite = 1; loop || gRewrite <= gKillAt; ++gRewrite) {
    if (!RouteSetting_WriteNew(gRewrite, gRewrite, 0, gRewrite, gRewrite, 0, u"D")) return 3;
    WCHAR value[16];
    swprintf(value, 16, u"%d", gRewrite);
    if (SETTING_WriteString("S", "K", value, u"\\My Flash Disk\\Maintain.ini") != 0) return 4;
  }
  return 0;
}
