/*
 * Keeps the search's installed neighbours in plain unowned pointers, so that a setter replaces the
 * earlier one and the installed object must outlive its use.
 */
#include "guidance/gud_judge_if.h"

#include "guidance/gud_link_walker.h"

namespace {
GUD_GP_JudgeMaker gJudgeMaker = nullptr;
GUD_GP_JudgeServices* gJudgeServices = nullptr;
GUD_GP_GuideItemBuilderIf* gItemBuilder = nullptr;
GUD_GP_StartReferenceIf* gStartReference = nullptr;
}  // namespace

void GUD_SetJudgeMaker(GUD_GP_JudgeMaker maker) { gJudgeMaker = maker; }
// With no maker installed the answer is an empty pointer, which the caller must test; otherwise
// each call runs the maker and its result passes to the caller's ownership.
std::unique_ptr<GUD_GP_GuidePointJudge> GUD_MakeJudge() { return gJudgeMaker != nullptr ? gJudgeMaker() : nullptr; }
bool GUD_HasJudgeMaker() { return gJudgeMaker != nullptr; }
void GUD_SetJudgeServices(GUD_GP_JudgeServices* services) { gJudgeServices = services; }
GUD_GP_JudgeServices* GUD_GetJudgeServices() { return gJudgeServices; }
void GUD_SetGuideItemBuilder(GUD_GP_GuideItemBuilderIf* builder) { gItemBuilder = builder; }
GUD_GP_GuideItemBuilderIf* GUD_GetGuideItemBuilder() { return gItemBuilder; }
void GUD_SetStartReferenceHolder(GUD_GP_StartReferenceIf* holder) { gStartReference = holder; }
// Without a holder installed the engine's walker keeps the reference.
GUD_GP_StartReferenceIf* GUD_GetStartReferenceHolder() {
  return gStartReference != nullptr ? gStartReference : GUD_DefaultLinkWalker();
}
