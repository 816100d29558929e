// The display controller's fixture: a fresh controller with a recording listener over the scripted
// data manager, the route data's settings and the engine's event queue.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_service.h"
#include "guidance/gud_work_memory.h"
#include "navcontrol/guide_display_ctrl.h"
#include "navcontrol/loc_position_store.h"
#include "navcontrol/nc_guide_facade.h"
#include "navcontrol/nc_guide_position.h"
#include "navcontrol/tests/guide_test_support.h"
#include "navcontrol/uic_pt_dest_list.h"
#include "navcontrol/uic_pt_path_point.h"
#include "navcontrol/uic_pt_route_base.h"
#include "platform/memory_plan.h"
#include "routeplan/pdm_if.h"

// Builds a new controller for each test and drives it through the engine's event queue. SetUp
// starts the memory system and resets the shared state before it makes the controller; TearDown
// deletes the controller before the facade, the services and the memory system go. Run,
// SetRoadKind and FillRoute put a test's events, vehicle position and route in place, and
// listener_ records the calls that come back.
class GuideDisplayCtrlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AL_MemorySystem_Start();
    GUD_ResetEngineState();
    Gdm() = ScriptedGdmAnswers();
    GDM_SetMaker(&MakeScriptedGdm);
    pdm_ = PATH_ServiceTable.get();
    ASSERT_NE(pdm_, nullptr);
    ASSERT_EQ(pdm_->Init(), 0u);
    ctrl_ = new GuideDisplayCtrl();
    ctrl_->listener = &listener_;
  }
  void TearDown() override {
    delete ctrl_;
    NC_GuideFacade::Destroy();
    GDM_SetMaker(nullptr);
    PATH_Service::Destroy();
    LOC_PositionFront::Destroy();
    GUD_ReleaseService();
    GUD_WorkMemory::Forget();
    AL_MemorySystem_Stop();
  }

  // Queues the whole list first and then calls OnEvent once. The result is a copy of the calls of
  // this run alone, so it survives the Clear of the next Run.
  Calls Run(std::initializer_list<GUD_Event> events) {
    listener_.Clear();
    for (const GUD_Event& e : events) GUD_State().events.push_back(e);
    ctrl_->OnEvent();
    return listener_.calls;
  }

  void SetRoadKind(uint16_t kind) {
    LOC_PositionRecord r;
    NC_PosLinkValid(r.point) = 1;
    r.point.valueF = kind;
    LOC_PositionFront::Instance()->SetPosition(r, 0);
  }

  // Start, departure, three via points and the destination, as the controller's route holds them.
  void FillRoute(uint32_t vias) {
    UIC_PT_DestListBase* list = ctrl_->route->GetDestList();
    ASSERT_NE(list, nullptr);
    UIC_PT_PathPoint p;
    list->AddPoint(UIC_PT_KIND_START, p);
    list->AddPoint(UIC_PT_KIND_DEPARTURE, p);
    list->AddPoint(UIC_PT_KIND_DESTINATION, p);
    for (uint32_t i = 0; i < vias; ++i) list->AddPoint(UIC_PT_KIND_VIA_LAST, p);
    // The loop runs over the full count, so the start, departure and destination become active
    // along with the via points.
    for (uint32_t i = 0; i < list->GetCount(UIC_PT_COUNT_ALL); ++i) list->SetStateAt(i, UIC_PT_STATE_ACTIVE);
  }

  PDM_If* pdm_ = nullptr;
  GuideDisplayCtrl* ctrl_ = nullptr;
  RecordingListener listener_;
};

