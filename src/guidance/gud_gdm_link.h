// The guidance engine's side of what the data manager calls of it: the speed setting, the
// controller's task and speed save area, the payload path, the route-ring search and the demo
// generator. The controller registers it with the data manager when it starts.
#pragma once

#include "guidedata/gdm_guidance_link.h"

class GUD_Controller;

class GUD_DataManagerLink : public GDM_GuidanceLink {
 public:
  void SetController(GUD_Controller* controller) { controller_ = controller; }
  GUD_Controller* GetController() const { return controller_; }

  void GetSpeedSetting(uint16_t speeds[6]) override;
  GDM_EngineTask* GetControllerTask() override;
  GDM_SpeedStore* GetAveSpeedStore() override;
  void PostPayload(GDM_EngineTask* task, GDM_SpeedStore* store) override;
  uint32_t ExecutePayload(GDM_EngineTask* task, GDM_SpeedStore* store) override;
  uint32_t SearchRing(const LOC_PositionRecord* position, const uint8_t* linkId, uint32_t* distance,
                      uint32_t* length, GDM_Position* start, GDM_Position* end) override;
  GDM_DemoGenerator* CreateDemoGenerator(GDM_Impl* owner) override;

 private:
  GUD_Controller* controller_ = nullptr;
};

// The one link of the process.
GUD_DataManagerLink& GUD_GetDataManagerLink();
