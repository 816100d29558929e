// The guidance task: the task every guidance request runs on. It owns the guidance modules, keeps a
// copy of the last request and reaches the process-wide guidance state words.
#pragma once

#include <cstdint>

#include "guidance/gud_records.h"
#include "guidance/gud_request.h"
#include "guidance/gud_task.h"

class GDM_Interface;
class PDM_If;
class GUD_RouteTask;
class GUD_GM_TourTime;
class GUD_TourTime;
class GUD_TP_TrigControl;
class GUD_SearchTask;
class GUD_TP_TrigTableBase;
class GUD_VoiceOutputManager;
class GUD_SearchTaskIf;
class GUD_RouteAdviserIf;
class GUD_TriggerControlIf;
class GUD_GM_ArriveTime;
class GUD_GM_RerouteControl;
class GUD_GM_DropControl;
class GUD_GM_FirstAnnounce;
class GUD_VF_Main;
class GUD_GuideInfoFile;
class GUD_SpeedFile;
class GUD_GP_SearchGuidePoint;
class GUD_AdviceStoreIf;
class GUD_PassCrossTask;
class GUD_GM_RouteAdviser;
class GUD_GM_AdviserData;

enum GUD_PendingRouteEvent : uint32_t {
  GUD_ROUTE_EVENT_NONE = 0,
  GUD_ROUTE_EVENT_ON = 1,
  GUD_ROUTE_EVENT_OFF = 2,
};

constexpr uint16_t GUD_FIRST_GUIDANCE_SENT = 2;
constexpr uint32_t GUD_COUNTER_STEP_LIMIT = 500;

struct GUD_RingWindow {
  uint16_t count;
  uint16_t start;
};

// A small view onto the three ring areas of work memory; constructing one refreshes the process-wide
// route-link ring address.
class GUD_RouteAreaView {
 public:
  GUD_RouteAreaView();
  GUD_RouteAreaView(const GUD_RouteAreaView&) = delete;
  GUD_RouteAreaView& operator=(const GUD_RouteAreaView&) = delete;
  virtual ~GUD_RouteAreaView() = default;
  // Records the guidance task process-wide and the search task in the view.
  virtual void Attach(GUD_RouteTask* task, GUD_Task* searchTask);

  uint32_t routeRingSize = 0;
  uint8_t* ring32 = nullptr;
  uint32_t ring32Size = 0;
  uint8_t* adviserArea = nullptr;
  uint32_t adviserSize = 0;
  GUD_Task* searchTask = nullptr;
};

// The process-wide route-link ring address, set by the last constructed route-area view.
GUD_LinkRecord* GUD_GetRouteLinkRing();

class GUD_RouteTask : public GUD_Task {
 public:
  GUD_RouteTask() = default;
  ~GUD_RouteTask() override;
  void Init() override;
  void Start() override;
  void Stop() override;

  // Modules. Those of later parts of the engine are created here as they are built; until then
  // their getters answer null and callers skip them.
  GUD_RouteAreaView* GetRouteAreaView() const { return routeAreaView_; }
  GDM_Interface* GetDataManager() const { return dataManager_; }
  PDM_If* GetPathService() const { return pathService_; }
  GUD_Task* GetSearchTask() const;
  GUD_SearchTask* GetOwnSearchTask() const { return ownSearchTask_; }
  // The guide-point search of the search task, the route adviser and the trigger control, as the
  // vehicle locator calls them; installed by their owners (tests install doubles), null until then.
  GUD_SearchTaskIf* GetSearchProgress() const { return searchProgress_; }
  void SetSearchProgress(GUD_SearchTaskIf* search) { searchProgress_ = search; }
  GUD_RouteAdviserIf* GetRouteAdviser() const { return routeAdviser_; }
  void SetRouteAdviser(GUD_RouteAdviserIf* adviser) { routeAdviser_ = adviser; }
  GUD_TriggerControlIf* GetTriggerControl() const { return triggerControl_; }
  void SetTriggerControl(GUD_TriggerControlIf* control) { triggerControl_ = control; }
  // The trigger table's current selector; 0 while there is no trigger table.
  uint16_t GetTriggerSelector() const { return 0; }
  GUD_TP_TrigTableBase* GetTrigTable() const { return trigTable_; }
  GUD_VoiceOutputManager* GetVoiceOutput() const { return voiceOutput_; }
  // The trigger control's tour time; null until the trigger control exists (tests set theirs).
  GUD_GM_TourTime* GetTourTime() const { return tourTime_; }
  void SetTourTime(GUD_GM_TourTime* tourTime) { tourTime_ = tourTime; }
  // The tour time this task keeps (Start, Clear, the saved state).
  GUD_TourTime* GetOwnTourTime() const { return ownTourTime_; }
  // The way-ahead figures, the route controls, the forecast task and the save descriptors, made by
  // Init.
  GUD_GM_ArriveTime* GetArriveTime() const { return arriveTime_; }
  GUD_GM_RerouteControl* GetRerouteControl() const { return rerouteControl_; }
  GUD_GM_DropControl* GetDropControl() const { return dropControl_; }
  GUD_GM_FirstAnnounce* GetFirstAnnounce() const { return firstAnnounce_; }
  GUD_VF_Main* GetForecast() const { return forecast_; }
  GUD_GuideInfoFile* GetGuideInfoFile() const { return guideInfoFile_; }
  GUD_SpeedFile* GetSpeedFile() const { return speedFile_; }
  // The search task's guide-point search and the route adviser's advice store, as the guide-info
  // save reaches them; installed by their owners (tests install theirs), null until then.
  // The installed one, else the search task's own.
  GUD_GP_SearchGuidePoint* GetGuidePointSearch() const;
  void SetGuidePointSearch(GUD_GP_SearchGuidePoint* search) { guidePointSearch_ = search; }
  GUD_AdviceStoreIf* GetAdviceStore() const { return adviceStore_; }
  void SetAdviceStore(GUD_AdviceStoreIf* store) { adviceStore_ = store; }
  // The look-ahead pass task, the route adviser and its advice data, made by Init.
  GUD_PassCrossTask* GetPassCrossTask() const { return passCross_; }
  GUD_GM_RouteAdviser* GetOwnRouteAdviser() const { return adviser_; }
  GUD_GM_AdviserData* GetAdviserData() const { return adviserData_; }
  // The trigger control this task keeps (GetTriggerControl answers it unless a test set another).
  GUD_TP_TrigControl* GetOwnTrigControl() const { return ownTrigControl_; }

  bool IsInitialised() const { return initialised_ != 0; }

  void SetLastRequest(uint32_t word0, uint32_t word1, const GUD_RequestBody& body);
  const GUD_RequestBlock& GetLastRequest() const { return lastRequest_; }
  const PATH_PointRecord& GetLastPosition() const { return lastRequest_.body.position.point; }

  void SetGuidanceSequence(uint8_t sequence) { sequence_ = sequence; }
  uint8_t GetGuidanceSequence() const { return sequence_; }
  void ClearGuidanceSequence() { sequence_ = 0; }

  int16_t GetGuidanceState() const;
  void SetGuidanceState(int16_t state);
  void SetRouteMatchState(int32_t state);
  int32_t GetRouteMatchState() const;
  void SetAdviserWord(uint32_t word);
  uint32_t GetAdviserWord() const;
  void SetCurrentRouteId(uint32_t routeId);
  void GetCurrentRouteId(uint32_t* routeId) const;
  void SetGuidanceMode(uint32_t mode);
  uint32_t GetGuidanceMode() const;
  void SetFirstGuidanceState(uint16_t state);
  void ClearPendingRouteEvent();

  void SetOnRoute(int32_t value);
  void SendOnRoute();
  void SendOffRoute();
  void CheckFirstGuidance();
  void AddCounterStep();
  uint32_t GetCounterStepSum() const { return counterStepSum_; }
  bool IsCurrentGuidance() const;

  void SetDisplayMode(uint8_t mode);
  void FlushDisplayMode();
  void StartSpeedLearning();
  // Step 1 starts the search from the route start, 16 the load, 32 the abort; answers the step
  // started, 0 when none was (another value, or no search task yet).
  uint32_t DispatchSearchStep(const GUD_StepRecord& step);

  // Ring windows: count in the low 16 bits, start index in the high 16 bits.
  void GetRing32Window(uint32_t* window) const;
  void SetRing32Window(uint32_t window);
  void ClearRing32Window();
  bool IsRing32Full() const;
  bool CountRing32Link();
  void GetRouteRingWindow(uint32_t* window) const;
  void SetRouteRingWindow(uint32_t window);
  GUD_RingWindow GetRouteRingWindowHalves() const;

  void SetSearchStatus(int32_t status);
  int32_t GetSearchStatus() const;
  void SetPassCrossStatus(int32_t status);
  int32_t GetPassCrossStatus() const;

 private:
  uint32_t initialised_ = 0;
  uint8_t sequence_ = 0;
  uint32_t counterStepSum_ = 0;
  GUD_RequestBlock lastRequest_;
  uint8_t displayMode_ = 0;
  uint32_t displayModeChanged_ = 0;
  GUD_RouteAreaView* routeAreaView_ = nullptr;
  GDM_Interface* dataManager_ = nullptr;
  PDM_If* pathService_ = nullptr;
  GUD_TP_TrigTableBase* trigTable_ = nullptr;
  GUD_VoiceOutputManager* voiceOutput_ = nullptr;
  GUD_GM_TourTime* tourTime_ = nullptr;
  GUD_TourTime* ownTourTime_ = nullptr;  // the one created by Init; a test may set another
  GUD_TP_TrigControl* ownTrigControl_ = nullptr;
  GUD_SearchTask* ownSearchTask_ = nullptr;
  GUD_SearchTaskIf* searchProgress_ = nullptr;
  GUD_RouteAdviserIf* routeAdviser_ = nullptr;
  GUD_TriggerControlIf* triggerControl_ = nullptr;
  GUD_GM_ArriveTime* arriveTime_ = nullptr;
  GUD_GM_RerouteControl* rerouteControl_ = nullptr;
  GUD_GM_DropControl* dropControl_ = nullptr;
  GUD_GM_FirstAnnounce* firstAnnounce_ = nullptr;
  GUD_VF_Main* forecast_ = nullptr;
  GUD_GuideInfoFile* guideInfoFile_ = nullptr;
  GUD_SpeedFile* speedFile_ = nullptr;
  GUD_GP_SearchGuidePoint* guidePointSearch_ = nullptr;
  GUD_AdviceStoreIf* adviceStore_ = nullptr;
  GUD_PassCrossTask* passCross_ = nullptr;
  GUD_GM_AdviserData* adviserData_ = nullptr;
  GUD_GM_RouteAdviser* adviser_ = nullptr;
};
