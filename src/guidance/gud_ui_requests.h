// The executions of the user interface's requests: guidance start, restart after a power cycle,
// abort, the per-position step, the retry of the guide-info save and the small switches. They
// change the guidance state words, reset or drive the guidance task's modules, queue events and
// stage values in the guidance data manager.
#pragma once

#include "guidance/gud_request.h"

class GUD_RouteTask;

class GUD_GM_UiRequests : public GUD_GM_ReqFromUiFunction {
 public:
  void ExecPositionUpdate(GUD_GM_ReqBase& request) override;
  void ExecGuideStart(GUD_GM_ReqBase& request) override;
  void ExecSramLoad(GUD_GM_ReqBase& request) override;
  void ExecAbort(GUD_GM_ReqBase& request) override;
  void ExecRequestGuide(GUD_GM_ReqBase& request) override;
  void ExecRerouteFail(GUD_GM_ReqBase& request) override;
  void ExecDisableAdviser(GUD_GM_ReqBase& request) override;
  void ExecEnableAdviser(GUD_GM_ReqBase& request) override;
  void ExecRetryTrigger(GUD_GM_ReqBase& request) override;
  void ExecAutoRetryReroute(GUD_GM_ReqBase& request) override;
  void ExecFinishPreguide(GUD_GM_ReqBase& request) override;
  void ExecSampleSpeed(GUD_GM_ReqBase& request) override;
  void ExecJamForecast(GUD_GM_ReqBase& request) override;

  // Shared by the start, the restart and the abort: empties what the display shows of the guidance
  // and puts the guidance modules back to their state before a route.
  static void ResetGuidance(GUD_RouteTask* task);
};

// The executions the program runs (the requests use them unless a test installs others).
GUD_GM_UiRequests& GUD_GM_DefaultRequestExecutions();
