// A program that rewrites user files until it is killed, for the test that kills it at every step
// of a rewrite and at random moments. Arguments: the device root, then "step N S" (end itself with
// SIGKILL at step S of the route file's N-th rewrite), "loop" (rewrite until killed) or "cut N"
// (one rewrite of every user file, ended with SIGKILL just before the N-th write, flush or rename
// of the host layer; 0: never).
// Rewrite k writes RouteSetting.dat with start and destination at (k, k), and Maintain.ini with
// [S] K=k. The cut rewrite sets Maintain.ini's [S] K=new and Coordinates.ini's [Map] LastLongitude=2,
// adds the registered point "new" (class 9) and the history entry "new", writes RouteSetting.dat
// anew with start and destination at (7, 7) and saves ROUTESTG.DAT with route status 2 (after saving
// it with status 1, its old version, before the cuts count).
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/route_setting.h"
#include "app/user_places.h"
#include "app/user_text.h"
#include "platform/settings.h"
#include "routeplan/pdm_stg_storage.h"
#include "wincompat/host.h"
#include "wincompat/wstring.h"

namespace {

int gRewrite = 0, gKillAt = 0, gKillStep = 0, gHostSteps = 0;

void Hook(int step) {
  if (gRewrite == gKillAt && step == gKillStep) raise(SIGKILL);
}

void HostHook(int) {
  if (++gHostSteps == gKillAt) raise(SIGKILL);
}

int CutRewrite() {
  PDM_STG_RouteStorage storage;
  storage.Init();
  storage.SetRouteStatus(1);
  if (storage.Save() != 0) return 8;
  Host_SetFileStepHookForTest(&HostHook);
  if (SETTING_WriteString("S", "K", u"new", u"\\My Flash Disk\\Maintain.ini") != 0) return 4;
  if (SETTING_WriteString("Map", "LastLongitude", u"2", u"\\My Flash Disk\\Coordinates.ini") != 0) return 5;
  if (RegistPoint_Add(u"new", u"", 9, 118000000, 40000000, 118000000, 40000000) < 0) return 6;
  if (SearchHistory_Add(u"new", u"", 9, 118000000, 40000000, u"", u"", 2, 118000000, 40000000) < 0) return 7;
  if (!RouteSetting_WriteNew(7, 7, 0, 7, 7, 0, u"D")) return 3;
  storage.SetRouteStatus(2);
  if (storage.Save() != 0) return 9;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Host_SetDeviceRoot(argv[1]);
  Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
  if (std::strcmp(argv[2], "cut") == 0) {
    if (argc < 4) return 2;
    gKillAt = std::atoi(argv[3]);
    return CutRewrite();
  }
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
