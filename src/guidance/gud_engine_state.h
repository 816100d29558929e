// The guidance engine's process-wide state in one object: the state words, the counters of the
// service, the event queue, the kept copies of the publishing wrappers and the guidance data area.
// The program has exactly one; tests reset it between cases.
#pragma once

#include <cstdint>
#include <deque>

#include "guidance/gud_event.h"
#include "guidance/gud_judge_if.h"
#include "guidance/gud_locator.h"
#include "guidance/gud_records.h"
#include "guidedata/gdm_records.h"

class GUD_RouteTask;

// The vehicle locator's process-wide words.
struct GUD_LocatorState {
  int32_t routeStatus = 0;   // last route-mode result: 1 on, 0 within grace, -1 off
  int32_t aheadStatus = 0;   // last look-ahead result: 2 on, 3 within grace, -2 off
  int32_t routeGrace = 0;    // metres driven off the ring since the last route-mode match
  int32_t aheadGrace = 0;
  uint32_t linkStartDistance = 0;
  uint32_t linkOffset = 0;
  GUD_RouteTask* context = nullptr;
  uint16_t topUpWait = 0;
};

constexpr uint32_t GUD_KEPT_ARROWS = 4;

struct GUD_EngineState {
  // Service and controller.
  uint32_t tickCounter = 0;
  uint32_t counterBaseline = 0xFFFFFFFFu;  // so that the first position yields a step of 0
  uint32_t counterAccumulator = 0;
  uint32_t lastPositionTick = 0;
  uint8_t judgeOption = 0;
  uint8_t phraseOption = 0;

  // Guidance state words.
  uint32_t guidanceMode = 0;
  int16_t guidanceState = 0;
  int32_t routeMatchState = 0;
  uint32_t adviserWord = 0;
  int32_t onRouteWord = 0;
  uint16_t firstGuidanceState = 0;
  uint32_t currentRouteId = 0;
  uint32_t pendingRouteEvent = 0;
  uint32_t routeRingWindow = 0;  // count in the low half, start index in the high half
  uint32_t ring32Window = 0;
  int32_t searchStatus = -1;
  int32_t passCrossStatus = -1;
  uint32_t ringProgressMark = 0;
  int16_t saveRequestFlag = 0;
  GUD_LinkRecord* routeLinkRing = nullptr;
  GUD_RouteTask* attachedTask = nullptr;
  GUD_LocatorState locator;
  int32_t aheadMatchState = -2;
  int16_t passedRoutePoints = 0;  // kept by the drop control
  uint16_t passCrossResets = 0;   // look-ahead pass resets, compared by the route adviser
  uint8_t guideInfoFlag = 0;
  uint32_t guideInfoSavesPosted = 0;  // guide-info saves posted to the demo task
  uint32_t searchRouteId = 0;         // the route of the guide-point search's last run
  uint32_t drivenDistance = 0;        // metres since guidance started, kept by the reroute control
  uint8_t guideInfoArea[200] = {};    // the guidance save areas, filled only by their saves
  uint8_t speedArea[12] = {};
  // The trigger control's distance to the current guide point, kept across positions; the guidance
  // reset of the start, load and abort clears it.
  GUD_RingDistanceCache guidePointDistance;
  // Where the current route begins, for the look-ahead walks (link id -1 and index 32767: none).
  GUD_GP_StartReference startReference = {0xFFFFFFFFu, 32767, 0};

  // Voice output.
  uint32_t voiceRequestCounter = 0;  // the last request id handed out
  bool voiceWarmed = false;          // the warm-up command has been posted once

  // Guidance data area beside the guide-info entries.
  GUD_GuideInfoHeader guideInfoHeader = {};
  GUD_ConsumerWindow consumerWindow = {};

  // Events.
  std::deque<GUD_Event> events;

  // Kept by the publishing wrappers.
  uint32_t routeDistance = 0;
  uint32_t routeDistanceCalls = 0;
  bool highwayTraceArmed = false;
  uint32_t distanceCalls = 0;
  bool distanceTraceArmed = false;
  uint16_t guidePointCount = 0;
  uint16_t arrowCount = 0;
  GUD_CrossingItem guidePoint0 = {};
  GDM_ArrowEntry arrows[GUD_KEPT_ARROWS] = {};
  GDM_RoadName roadName = {};
};

GUD_EngineState& GUD_State();
// Back to the state at program start (tests).
void GUD_ResetEngineState();
