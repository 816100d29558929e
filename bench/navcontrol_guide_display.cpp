// The display controller's OnEvent for one display-information event with every display item
// holding something to show (lanes, direction board, point list, crossing name, enlarged view,
// toll, and the spare item), over a scripted guidance data manager and the engine's real event
// queue. The listener records every call, as the map screen's does its drawing requests; the
// counters show how many listener calls one event makes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_service.h"
#include "guidance/gud_work_memory.h"
#include "navcontrol/guide_display_ctrl.h"
#include "navcontrol/loc_position_store.h"
#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/nc_guide_position.h"
#include "navcontrol/nc_route_facade.h"
#include "navcontrol/tests/guide_test_support.h"
#include "platform/memory_plan.h"
#include "routeplan/pdm_if.h"

namespace {

// A controller in guidance with a guide point whose every display exists.
struct Displays {
  GuideDisplayCtrl* ctrl = nullptr;
  RecordingListener listener;

  Displays() {
    AL_MemorySystem_Start();
    GUD_ResetEngineState();
    Gdm() = ScriptedGdmAnswers();
    GDM_SetMaker(&MakeScriptedGdm);
    PDM_If* pdm = PATH_ServiceTable.get();
    if (pdm == nullptr || pdm->Init() != 0) return;
    pdm->SetStgWord0(1);
    pdm->SetStgWord4(1);
    LOC_PositionRecord r;
    NC_PosLinkValid(r.point) = 1;
    r.point.valueF = 1;
    LOC_PositionFront::Instance()->SetPosition(r, 0);

    ScriptedGdmAnswers& g = Gdm();
    g.pointInfo.state = 1;
    g.pointInfo.count = 3;
    for (uint32_t i = 0; i < 3; ++i) {
      g.pointInfo.entries[i].displayCode = 2;
      g.pointInfo.entries[i].distance = 250 + 400 * i;
    }
    CopyWide(g.pointInfo.entries[0].name, u"日比谷");
    g.list.count = 3;
    CopyWide(g.display.name, u"日比谷");
    // Three lanes, the middle one the route's; two direction-board entries.
    g.display.lanes.count = 3;
    g.display.lanes.lanes[0] = 1;
    g.display.lanes.lanes[1] = 2 | GDM_LANE_HIGHLIGHT;
    g.display.lanes.lanes[2] = 3;
    g.display.signs.count = 2;
    g.display.signs.boardKind = 1;
    const char16_t first[] = u"新橋", second[] = u"銀座";
    std::memcpy(g.display.signs.entries, first, sizeof(first));
    std::memcpy(g.display.signs.entries + GDM_SIGN_ENTRY_BYTES, second, sizeof(second));
    g.crossing.body.lanes = g.display.lanes;
    g.crossing.body.signs = g.display.signs;
    CopyWide(g.crossing.body.name, u"内幸町");
    g.signs.count = 2;
    const uint16_t marks = 2;
    std::memcpy(g.marks + 2, &marks, 2);
    g.tollFee = 1200;
    g.tollFlag = 1;
    g.tollChange = 1;

    ctrl = new GuideDisplayCtrl();
    ctrl->listener = &listener;
    ctrl->guiding = 1;
    ctrl->rangeDisplay = 1;
    ctrl->enlargedView = 1;
    ctrl->laneDisplayEnabled = 1;
    ctrl->target->guidePoint = 1;
    ctrl->target->guidePointRecord = g.pointInfo;
    // The crossing name is read on the signal events only.
    ctrl->crossName->UpdateFor(GUD_Event{GUD_EV_SIGNAL_ON, 0, 0, 0});
  }
  ~Displays() {
    delete ctrl;
    NC_GuideFacade::Destroy();
    NC_RouteFacade::Destroy();
    GDM_SetMaker(nullptr);
    PATH_Service::Destroy();
    LOC_PositionFront::Destroy();
    GUD_ReleaseService();
    GUD_WorkMemory::Forget();
    AL_MemorySystem_Stop();
  }
  size_t OneEvent() {
    listener.Clear();
    GUD_State().events.push_back(GUD_Event{GUD_EV_DISP_INFO_ON, 0, 0x1F, 0});
    ctrl->OnEvent();
    return listener.calls.size();
  }
};

void BM_OnEventAllItems(benchmark::State& state) {
  Displays d;
  if (d.ctrl == nullptr) {
    state.SkipWithError("the route data could not be started");
    return;
  }
  size_t calls = d.OneEvent();
  const std::string all = Joined(d.listener.calls);
  for (const char* shown : {"ShowLaneList", "ShowSignBoard", "ShowGuidePointList", "ShowCrossName", "ShowCrossView", "ShowRouteInfo"}) {
    if (all.find(shown) == std::string::npos) {
      std::fprintf(stderr, "no %s in: %s\n", shown, all.c_str());
      state.SkipWithError("not every display item showed");
      return;
    }
  }
  for (auto _ : state) calls = d.OneEvent();
  state.counters["listener_calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_OnEventAllItems);

}  // namespace
