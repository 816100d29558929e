// A program that rewrites user files until it is killed, for the test that kills it at every step
// of a rewrite and at random moments. Arguments: the device root, then "step N S" (end itself with
// SIGKILL at step S of the route file's N-th rewrite), "loop" (rewrite until killed), "cut N"
// (one rewrite of every user file, ended with SIGKILL just before the N-th write, flush or rename
// of the host layer; 0: never) or "load" (read ROUTESTG.DAT and GDMAVESP.DAT as the program does at
// start: exit 0 when both are sound, 1 when either is not).
// Rewrite k writes RouteSetting.dat with start and destination at (k, k), and Maintain.ini with
// [S] K=k. The cut rewrite sets Maintain.ini's [S] K=new and Coordinates.ini's [Map] LastLongitude=2,
// adds the registered point "new" (class 9) and the history entry "new", writes RouteSetting.dat
// anew with start and destination at (7, 7), saves ROUTESTG.DAT with route status 2 and GDMAVESP.DAT
// with the learnt speeds 70.0 and 90.0 km/h and the judge option on (after saving them with status 1
// and 60.0 and 80.0 km/h, their old versions, before the cuts count).
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/route_setting.h"
#include "app/user_places.h"
#include "app/user_text.h"
#include "guidance/gud_engine_state.h"
#include "guidance/gud_save_file.h"
#include "guidedata/gdm_average_speed.h"
#include "guidedata/gdm_interface.h"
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

// The learnt speeds in 0.1 km/h, each a little-endian u16, as the learner hands them to its save.
const uint8_t kOldSpeeds[4] = {0x58, 0x02, 0x20, 0x03}, kNewSpeeds[4] = {0xBC, 0x02, 0x84, 0x03};

int CutRewrite() {
  PDM_STG_RouteStorage storage;
  storage.Init();
  storage.SetRouteStatus(1);
  if (storage.Save() != 0) return 8;
  GDM_Proxy* gdm = GDM_GetInstance();
  GDM_AverageSpeed* learner = gdm != nullptr ? gdm->GetAverageSpeed() : nullptr;
  if (learner == nullptr) return 10;
  GUD_SpeedFile speeds;
  learner->SetSaveData(kOldSpeeds);
  if (speeds.Save() != 0) return 10;
  Host_SetFileStepHookForTest(&HostHook);
  if (SETTING_WriteString("S", "K", u"new", u"\\My Flash Disk\\Maintain.ini") != 0) return 4;
  if (SETTING_WriteString("Map", "LastLongitude", u"2", u"\\My Flash Disk\\Coordinates.ini") != 0) return 5;
  if (RegistPoint_Add(u"new", u"", 9, 118000000, 40000000, 118000000, 40000000) < 0) return 6;
  if (SearchHistory_Add(u"new", u"", 9, 118000000, 40000000, u"", u"", 2, 118000000, 40000000) < 0) return 7;
  if (!RouteSetting_WriteNew(7, 7, 0, 7, 7, 0, u"D")) return 3;
  storage.SetRouteStatus(2);
  if (storage.Save() != 0) return 9;
  learner->SetSaveData(kNewSpeeds);
  GUD_State().judgeOption = 1;
  if (speeds.Save() != 0) return 11;
  return 0;
}

int Load() {
  PDM_STG_RouteStorage storage;
  storage.Init();
  GUD_SpeedFile speeds;
  return storage.GetLoadStatus() == 0 && speeds.Load() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  Host_SetDeviceRoot(argv[1]);
  Host_SetProgramPath(u"\\My Flash Disk\\Orvik.exe");
  if (std::strcmp(argv[2], "load") == 0) return Load();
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
