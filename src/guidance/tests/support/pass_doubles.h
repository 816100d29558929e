// Doubles of the look-ahead passes' neighbours: the step recorder (guide-point creation), the
// judgement's work reset and the trigger control's side the route adviser speaks through.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "guidance/gud_pass_cross.h"
#include "guidance/gud_route_adviser.h"

// Installed as the passes' recorder maker while it lives: records every step, and lets a test fill
// the adviser entry of the step as guide-point creation would.
class GuidePointMakerDouble {
 public:
  struct Step {
    GUD_PassMode mode;
    uint32_t linkId;
    uint16_t ringIndex;
    uint16_t routeIndex;
  };
  GuidePointMakerDouble();
  ~GuidePointMakerDouble();
  GuidePointMakerDouble(const GuidePointMakerDouble&) = delete;
  GuidePointMakerDouble& operator=(const GuidePointMakerDouble&) = delete;

  std::vector<Step> steps;
  uint32_t resets = 0;
  std::function<void(const GUD_LinkRecord&, uint16_t ringIndex)> onMake;
};

// Counts the judgement work resets while it lives.
class JudgeWorkResetDouble {
 public:
  JudgeWorkResetDouble();
  ~JudgeWorkResetDouble();
  JudgeWorkResetDouble(const JudgeWorkResetDouble&) = delete;
  JudgeWorkResetDouble& operator=(const JudgeWorkResetDouble&) = delete;
  uint32_t resets = 0;
};

// The trigger side of the adviser: a scripted guide point and the announcements made.
class AdviserTrigDouble : public GUD_GM_AdviserTrigIf {
 public:
  struct Said {
    uint32_t number;
    uint32_t variant;
    bool operator==(const Said& o) const { return number == o.number && variant == o.variant; }
  };
  int32_t CurrentDistance() override { return distance; }
  bool HasGuidePoint() override { return guidePoint; }
  void Announce(uint32_t number, uint32_t variant) override { said.push_back({number, variant}); }

  int32_t distance = 0;
  bool guidePoint = false;
  std::vector<Said> said;
};
