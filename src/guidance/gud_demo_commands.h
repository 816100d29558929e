// The demo task's commands: they switch the demo position generator of the guidance data manager
// (start unless it runs, stop and advance while it runs) and queue event 20 at the demo route's end.
#pragma once

#include "guidance/gud_task.h"

class GUD_RouteTask;

class GUD_DemoCommand : public GUD_Command {
 public:
  uint32_t Execute() override {
    DoCommand();
    return 0;
  }
  virtual void DoCommand() = 0;
};

class GUD_DemoStartCommand : public GUD_DemoCommand {
 public:
  void DoCommand() override;
};

class GUD_DemoStopCommand : public GUD_DemoCommand {
 public:
  void DoCommand() override;
};

class GUD_DemoAdvanceCommand : public GUD_DemoCommand {
 public:
  void DoCommand() override;
};

class GUD_DemoRouteEndCommand : public GUD_DemoCommand {
 public:
  explicit GUD_DemoRouteEndCommand(GUD_RouteTask* task) : task_(task) {}
  void DoCommand() override;

 private:
  GUD_RouteTask* task_;
};
