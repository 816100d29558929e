/*
 * Each command fetches the data manager afresh when it runs and checks the demo's state first, so
 * a command that comes too late or twice does nothing; a missing manager counts as no running
 * demo.
 */
#include "guidance/gud_demo_commands.h"

#include "guidance/gud_event.h"
#include "guidance/gud_route_task.h"
#include "guidedata/gdm_interface.h"

namespace {
bool DemoRuns(GDM_Proxy* gdm) { return gdm != nullptr && gdm->DemoIsActive() == 1; }
}  // namespace

void GUD_DemoStartCommand::DoCommand() {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (gdm != nullptr && !DemoRuns(gdm)) gdm->DemoStart();
}

void GUD_DemoStopCommand::DoCommand() {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (DemoRuns(gdm)) gdm->DemoStop();
}

void GUD_DemoAdvanceCommand::DoCommand() {
  GDM_Proxy* gdm = GDM_GetInstance();
  if (DemoRuns(gdm)) gdm->DemoAdvance();
}

void GUD_DemoRouteEndCommand::DoCommand() {
  if (DemoRuns(GDM_GetInstance())) GUD_GM_NotifyEvent(task_, GUD_EV_UNDEF_EVENT);
}
