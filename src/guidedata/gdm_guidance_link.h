// What the data manager calls of the guidance engine, behind one interface: the guidance engine
// uses the data manager, never the reverse, so the engine's controller registers its side here when
// it starts (just before it initialises the manager). With nothing registered the manager takes the
// missing cases: the learner reports a missing task, the ring search answers 0 and there is no demo
// generator.
#pragma once

#include <cstdint>

#include "guidedata/gdm_records.h"

class LOC_PositionRecord;
class GDM_Impl;

// The engine's objects the manager only hands back to the engine: the controller's task and the
// average-speed save area. Never dereferenced here.
struct GDM_EngineTask;
struct GDM_SpeedStore;

// The demo-drive position generator the manager owns (its operations, as the proxy calls them).
class GDM_DemoGenerator {
 public:
  virtual ~GDM_DemoGenerator() = default;
  virtual uint32_t NextPosition(LOC_PositionRecord* record) = 0;
  virtual uint32_t IsActive() = 0;
  virtual void Start() = 0;
  virtual uint32_t Stop() = 0;
  virtual void Advance() = 0;
  virtual void SetFixedStep(uint32_t step) = 0;
};

class GDM_GuidanceLink {
 public:
  virtual ~GDM_GuidanceLink() = default;
  // The controller's speed setting: six speeds in km/h, aveSpeed3, aveSpeed2, aveSpeed1 twice.
  virtual void GetSpeedSetting(uint16_t speeds[6]) = 0;
  virtual GDM_EngineTask* GetControllerTask() = 0;
  virtual GDM_SpeedStore* GetAveSpeedStore() = 0;
  // Has the task run the store's save at once (nothing while the demo drive runs).
  virtual void PostPayload(GDM_EngineTask* task, GDM_SpeedStore* store) = 0;
  // Runs the store's restore at once and answers its status.
  virtual uint32_t ExecutePayload(GDM_EngineTask* task, GDM_SpeedStore* store) = 0;
  // The route-ring search; 1 when the link was found.
  virtual uint32_t SearchRing(const LOC_PositionRecord* position, const uint8_t* linkId, uint32_t* distance,
                              uint32_t* length, GDM_Position* start, GDM_Position* end) = 0;
  // A new demo generator owned by the implementation; null when there is none.
  virtual GDM_DemoGenerator* CreateDemoGenerator(GDM_Impl* owner) = 0;
};

// Registers the engine's side (null unregisters); the link is not owned.
void GDM_SetGuidanceLink(GDM_GuidanceLink* link);
GDM_GuidanceLink* GDM_GetGuidanceLink();
