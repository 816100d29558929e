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

class GDM_Proxy;
class GUD_GuideInfoFile;
class GUD_SpeedFile;

// The base of the controller: the position store front and the data manager proxy, null until
// Attach fetches them. Every operation besides Attach returns at once, so a controller that leaves
// one out answers it with nothing.
class GUD_ControllerBase : public RootObject {
 public:
  ~GUD_ControllerBase() override = default;
  virtual void Create() {}
  // Fetches the position store front and the data manager proxy; answers the proxy.
  virtual GDM_Proxy* Attach();
  virtual void Stop() {}
  virtual void UpdatePosition(const GUD_PositionRecord&) {}
  virtual void SetParamA(uint32_t) {}
  virtual void SetParamB(uint32_t) {}
  virtual void SetDemoStep(uint32_t) {}
  virtual void SetAdviserSwitch(uint32_t) {}
  virtual void SetRouteId(uint32_t) {}
  virtual void RequestGuideStart() {}
  virtual void RequestSramLoad() {}
  virtual void RequestAbort() {}
  virtual void RequestGuide() {}
  virtual void RequestRerouteFail() {}
  virtual void RequestNone() {}
  virtual void RequestDisableAdviser() {}
  virtual void RequestEnableAdviser() {}
  virtual void RequestRetryTrig() {}
  virtual void RequestAutoRetryReroute() {}
  virtual void RequestFinishPreguide() {}
  virtual void SetTrigSelector(uint32_t) {}
  virtual void RequestStartReroute() {}
  virtual void DemoStart() {}
  virtual void DemoStop() {}
  virtual void DemoRouteEnd() {}
  virtual void DemoAdvance() {}
  virtual void Tick() {}

  LOC_PositionIf* PositionStore() const { return positionStore_; }
  GDM_Proxy* DataManager() const { return dataManager_; }

 protected:
  GUD_ControllerBase() = default;
  LOC_PositionIf* positionStore_ = nullptr;
  GDM_Proxy* dataManager_ = nullptr;
};
using GUD_ModuleBase = GUD_ControllerBase;

// The service interface. Its slot order is the service's calling convention; the service overrides
// every slot, so the interface carries no bodies of its own.
class GUD_ServiceIf : public RootObject {
 public:
  ~GUD_ServiceIf() override = default;
  virtual void Create() = 0;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual void UpdatePosition(const GUD_PositionRecord& position) = 0;
  virtual void SetSpeedSetting(const GUD_SpeedSetting& setting) = 0;
  virtual void SetParamA(uint32_t value) = 0;
  virtual void SetParamB(uint32_t value) = 0;  // the passed via count
  virtual void SetDemoStep(uint32_t value) = 0;
  virtual void SetAdviserSwitch(uint32_t value) = 0;
  virtual void SetRouteId(uint32_t routeId) = 0;
  virtual void RequestGuideStart() = 0;
  virtual void RequestSramLoad() = 0;
  virtual void RequestAbort() = 0;
  virtual void RequestGuide() = 0;
  virtual void RequestRerouteFail() = 0;
  virtual void RequestNone() = 0;
  virtual void RequestDisableAdviser() = 0;
  virtual void RequestEnableAdviser() = 0;
  virtual void RequestRetryTrig() = 0;
  virtual void RequestAutoRetryReroute() = 0;
  virtual void RequestFinishPreguide() = 0;
  virtual void RequestStartReroute() = 0;
  virtual void DemoStart() = 0;
  virtual void DemoStop() = 0;
  virtual void DemoRouteEnd() = 0;
  virtual void DemoAdvance() = 0;
  virtual void ToggleJudgeOption() = 0;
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
  void Create() override;
  virtual void Start();
  void Stop() override;
  void UpdatePosition(const GUD_PositionRecord& position) override;
  void SetParamA(uint32_t value) override;
  void SetParamB(uint32_t value) override;
  void SetDemoStep(uint32_t value) override;
  void SetAdviserSwitch(uint32_t value) override;
  void SetRouteId(uint32_t routeId) override;
  void RequestGuideStart() override;
  void RequestSramLoad() override;
  void RequestAbort() override;
  void RequestGuide() override;
  void RequestRerouteFail() override;
  void RequestNone() override;
  void RequestDisableAdviser() override;
  void RequestEnableAdviser() override;
  void RequestRetryTrig() override;
  void RequestAutoRetryReroute() override;
  void RequestFinishPreguide() override;
  void SetTrigSelector(uint32_t value) override;
  void RequestStartReroute() override;
  void DemoStart() override;
  void DemoStop() override;
  void DemoRouteEnd() override;
  void DemoAdvance() override;
  void Tick() override;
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
  void UpdatePosition(const GUD_PositionRecord& position) override;
  void SetSpeedSetting(const GUD_SpeedSetting& setting) override;
  void SetParamA(uint32_t value) override;
  void SetParamB(uint32_t value) override;
  void SetDemoStep(uint32_t value) override;
  void SetAdviserSwitch(uint32_t value) override;
  void SetRouteId(uint32_t routeId) override;
  void RequestGuideStart() override;
  void RequestSramLoad() override;
  void RequestAbort() override;
  void RequestGuide() override;
  void RequestRerouteFail() override;
  void RequestNone() override;
  void RequestDisableAdviser() override;
  void RequestEnableAdviser() override;
  void RequestRetryTrig() override;
  void RequestAutoRetryReroute() override;
  void RequestFinishPreguide() override;
  void RequestStartReroute() override;
  void DemoStart() override;
  void DemoStop() override;
  void DemoRouteEnd() override;
  void DemoAdvance() override;
  void ToggleJudgeOption() override;
  GUD_Controller* GetController() override;
  // The further operations.
  virtual GUD_DemoTask* GetDemoTask();
  // The retry payload; null while there is no guidance task.
  virtual GUD_GuideInfoFile* GetGuideInfoFile();
  virtual GUD_SpeedFile* GetSpeedFile();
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
