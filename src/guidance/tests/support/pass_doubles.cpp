/*
 * Installs a recorder of look-ahead steps and a counter of judgement work resets, each through a
 * hook that its destructor clears.
 */
#include "guidance/tests/support/pass_doubles.h"

#include <memory>

namespace {
class Recorder : public GUD_PC_GuidePointMakerIf {
 public:
  explicit Recorder(GuidePointMakerDouble* owner) : owner_(owner) {}
  void Make(GUD_PassMode mode, const GUD_LinkRecord& link, uint16_t ringIndex, uint16_t routeIndex) override {
    owner_->steps.push_back({mode, link.item.head.linkId, ringIndex, routeIndex});
    // The step is already stored, so onMake finds it at the back of steps.
    if (owner_->onMake) owner_->onMake(link, ringIndex);
  }
  void Reset() override { ++owner_->resets; }

 private:
  GuidePointMakerDouble* owner_;
};
}  // namespace

GuidePointMakerDouble::GuidePointMakerDouble() {
  // Recorders keep this pointer and must not outlive the double.
  GUD_SetGuidePointMakerFactory([this] { return std::make_unique<Recorder>(this); });
}
GuidePointMakerDouble::~GuidePointMakerDouble() { GUD_SetGuidePointMakerFactory(nullptr); }

JudgeWorkResetDouble::JudgeWorkResetDouble() {
  GUD_SetJudgeWorkReset([this] { ++resets; });
}
JudgeWorkResetDouble::~JudgeWorkResetDouble() { GUD_SetJudgeWorkReset(nullptr); }
