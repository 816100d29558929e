// The guidance engine's front: the service the navigation control layer holds, the controller it
// forwards to, and the demo task.
#pragma once

#include <cstdint>

#include "guidance/gud_event.h"
#include "guidance/gud_request.h"
#include "guidance/gud_task.h"
#include "platform/root_object.h"

class GDM_Interface;
class LOC_PositionIf;
class GUD_Controller;
class GUD_RouteTask;

constexpr uint32_t GUD_ERR_DEMO_NO_TASK = 0xF00B0F04u;
constexpr uint32_t GUD_ERR_DEMO_MEMORY = 0xF0000080u;

// The base of the controller: the position store front and the data manager, null until Start,
// and the create and stop hooks, which do nothing.
class GUD_ControllerBase : public RootObject {
 public:
  ~GUD_ControllerBase() override = default;
  virtual void CreateHook() {}
  virtual void StopHook() {}

 protected:
  GUD_ControllerBase() = default;
  LOC_PositionIf* positionStore_ = nullptr;
  GDM_Interface* dataManager_ = nullptr;
};
using GUD_ModuleBase = GUD_ControllerBase;

// The service interface: the three lifecycle operations and the controller the rest reaches.
class GUD_ServiceIf : public RootObject {
 public:
  ~GUD_ServiceIf() override = default;
  virtual void Create() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual GUD_Controller* GetController() = 0;

 protected:
  GUD_ServiceIf() = default;
};

// The demo task; its commands belong to the demo drive.
class GUD_DemoTask : public GUD_Task {
 public:
  void Init() override {}
  void Start() override {}
  void Stop() override {}
  void SetGuidanceTask(GUD_RouteTask* task) { guidanceTask_ = task; }
  GUD_RouteTask* GetGuidanceTask() const { return guidanceTask_; }

 private:
  GUD_RouteTask* guidanceTask_ = nullptr;
};

class GUD_Controller : public GUD_ControllerBase {
 public:
  GUD_Controller();
  ~GUD_Controller() override;
  virtual void Create();
  virtual void Start();
  virtual void Stop();
  virtual void UpdatePosition(const GUD_PositionRecord& position);
  virtual void SetParamA(uint32_t value);
  virtual void SetParamB(uint32_t value);
  virtual void SetDemoStep(uint32_t value);
  virtual void SetAdviserSwitch(uint32_t value);
  virtual void SetRouteId(uint32_t routeId);
  virtual void RequestGuideStart();
  virtual void RequestSramLoad();
  virtual void RequestAbort();
  virtual void RequestGuide();
  virtual void RequestRerouteFail();
  virtual void RequestNone();
  virtual void RequestDisableAdviser();
  virtual void RequestEnableAdviser();
  virtual void RequestRetryTrig();
  virtual void RequestAutoRetryReroute();
  virtual void RequestFinishPreguide();
  virtual void SetTrigSelector(uint32_t value);
  virtual void RequestStartReroute();
  virtual void DemoStart();
  virtual void DemoStop();
  virtual void DemoRouteEnd();
  virtual void DemoAdvance();
  virtual void Tick();
  virtual void SetSpeedSetting(const GUD_SpeedSetting& setting);
  virtual void GetSpeedSetting(GUD_SpeedSetting* setting) const;
  virtual bool IsEventQueueEmpty();
  virtual bool PopEvent(GUD_Event* event);
  virtual void ClearEvents();

  void ToggleJudgeOption();
  GUD_RouteTask* GetRouteTask() const { return routeTask_; }
  GUD_DemoTask* GetDemoTask() const { return demoTask_; }
  const GUD_RequestBlock& GetBlock() const { return block_; }
  uint8_t GetSequence() const { return sequence_; }

 private:
  void Post(uint32_t kind);
  void DrawSequence();

  GUD_RouteTask* routeTask_ = nullptr;
  GUD_DemoTask* demoTask_ = nullptr;
  uint8_t sequence_ = 0;
  GUD_RequestBlock block_;
  // Exists only to reach the two option flags.
  struct OptionSwitch {};
  OptionSwitch* optionSwitch_ = nullptr;
};

class GUD_Service : public GUD_ServiceIf {
 public:
  ~GUD_Service() override = default;
  void Create() override;
  void Start() override;
  void Stop() override;
  virtual void UpdatePosition(const GUD_PositionRecord& position);
  virtual void SetSpeedSetting(const GUD_SpeedSetting& setting);
  virtual void SetParamA(uint32_t value);
  virtual void SetParamB(uint32_t value);
  virtual void SetDemoStep(uint32_t value);
  virtual void SetAdviserSwitch(uint32_t value);
  virtual void SetRouteId(uint32_t routeId);
  virtual void RequestGuideStart();
  virtual void RequestSramLoad();
  virtual void RequestAbort();
  virtual void RequestGuide();
  virtual void RequestRerouteFail();
  virtual void RequestNone();
  virtual void RequestDisableAdviser();
  virtual void RequestEnableAdviser();
  virtual void RequestRetryTrig();
  virtual void RequestAutoRetryReroute();
  virtual void RequestFinishPreguide();
  virtual void RequestStartReroute();
  virtual void DemoStart();
  virtual void DemoStop();
  virtual void DemoRouteEnd();
  virtual void DemoAdvance();
  virtual void ToggleJudgeOption();
  GUD_Controller* GetController() override;
  virtual GUD_DemoTask* GetDemoTask();
  virtual bool IsEventQueueEmpty();
  virtual bool PopEvent(GUD_Event* event);
  virtual void ClearEvents();
};

// The singleton; the first call creates the service and the controller (nothing else).
GUD_Service* GUD_GetService();
// Deletes the service and the controller.
void GUD_ReleaseService();
void GUD_GetSpeedSetting(GUD_SpeedSetting* setting);

// The two-entry accessor table {get, release} and its callers.
struct GUD_ServiceAccess {
  GUD_Service* (*get)();
  void (*release)();
};
extern const GUD_ServiceAccess GUD_ServiceTable;
GUD_Service* GUD_AccessGetService();
void GUD_AccessReleaseService();
