// The neighbours of the guide-point search that other modules of the engine provide: the judgement
// object, the pre-judgements with their work record, the hold test, the lane query and the
// continuous-point check, the guide item builders and the look-ahead walker's start reference.
// The search reaches each one through the interface here; until a module installs its own, the
// search skips it (no judgement means no guide point from the judgement, no item builder means no
// items, no pre-judgement means "ignore").
#pragma once

#include <cstdint>
#include <memory>

#include "guidance/gud_records.h"

class GUD_GP_SearchGuidePoint;

// The judgement: whether the node at the end of the current link is a guide point.
class GUD_GP_GuidePointJudge {
 public:
  virtual ~GUD_GP_GuidePointJudge() = default;
  // Given the search object (from which it reads what it needs), then started; the answer is the
  // start's status.
  virtual uint32_t Start(GUD_GP_SearchGuidePoint* search) = 0;
  // Fills the entry from its guide-point kind on and answers the turn-kind word (bit 15 a guide
  // point); back is the number of ring links behind the node at which the guide point lies.
  // The pending word holds the pending ring index in its high half and the flag byte in its low byte.
  // The judgement may rewrite the table in place (joined nodes, merged carriageways).
  virtual uint16_t Judge(const GUD_LinkRecord& link, const GUD_LinkRecord& next, GUD_BranchTable& table,
                         GUD_GuideInfoEntry* entry, int16_t* back, uint16_t lastKind, uint16_t recordsWritten,
                         uint32_t pendingWord) = 0;
  virtual void Reset() = 0;
};

// The judgement's maker; null (the default) makes no judgement.
using GUD_GP_JudgeMaker = std::unique_ptr<GUD_GP_GuidePointJudge> (*)();
void GUD_SetJudgeMaker(GUD_GP_JudgeMaker maker);
std::unique_ptr<GUD_GP_GuidePointJudge> GUD_MakeJudge();
bool GUD_HasJudgeMaker();

// The pre-judgement record: four words the kind pre-judgement leaves for the entry it asks for.
struct GUD_GP_PreJudgeRecord {
  uint16_t words[4];
};
static_assert(sizeof(GUD_GP_PreJudgeRecord) == 8);

constexpr uint16_t GUD_PRE_KIND_NONE = 0;
constexpr uint16_t GUD_PRE_KIND_IGNORE = 4;

// The work record the two pre-judgements share for one node.
class GUD_GP_PreJudgeWork {
 public:
  virtual ~GUD_GP_PreJudgeWork() = default;
};

class GUD_GP_JudgeServices {
 public:
  virtual ~GUD_GP_JudgeServices() = default;
  virtual std::unique_ptr<GUD_GP_PreJudgeWork> NewPreJudgeWork() = 0;
  // 0 none, 4 ignore, anything else asks for an entry made from the pre-judgement.
  virtual uint16_t PreJudgeKind(GUD_GP_PreJudgeWork& work, int16_t routeLinkIndex, const GUD_LinkRecord& current,
                                const GUD_LinkRecord& next, GUD_GP_PreJudgeRecord* out) = 0;
  virtual uint8_t PreJudgeCross(GUD_GP_PreJudgeWork& work, int16_t routeLinkIndex, const GUD_LinkRecord& current,
                                const GUD_LinkRecord& next, const GUD_BranchTable& table) = 0;
  virtual void MakeEntryFromPreJudge(GUD_GP_PreJudgeWork& work, const GUD_LinkRecord& current,
                                     const GUD_BranchTable& table, const GUD_GP_PreJudgeRecord& record,
                                     GUD_GuideInfoEntry* out) = 0;
  // Marks continuous guide points in both kind words; distance in metres between the two.
  virtual void CheckContPoint(uint16_t* previousKind, uint16_t* kind, int32_t distance, uint32_t previousFlag,
                              uint32_t flag) = 0;
  // True while a held guide point must stay held.
  virtual bool HoldTest(uint16_t kindWord, uint32_t metres, uint32_t flag) = 0;
  // True, with a count, when the node at the end of the link has lane data.
  virtual bool LaneQuery(const GUD_LinkRecord& next, int16_t routeLinkIndex, uint16_t* unused, uint16_t* count,
                         uint16_t* value1, uint16_t* value2) = 0;
};

// Null (the default) leaves the search without pre-judgements, lanes and continuity marks.
void GUD_SetJudgeServices(GUD_GP_JudgeServices* services);
GUD_GP_JudgeServices* GUD_GetJudgeServices();

// The builders of a guide point's crossing item and arrow item.
// save: the search's copy of the last roundabout's arrow item.
struct GUD_GP_RoundaboutSave;
class GUD_GP_GuideItemBuilderIf {
 public:
  virtual ~GUD_GP_GuideItemBuilderIf() = default;
  virtual uint32_t BuildCrossing(uint32_t routeId, const GUD_GuideInfoEntry& entry) = 0;
  virtual uint32_t BuildArrow(uint32_t sequence, GUD_GP_RoundaboutSave* save) = 0;
};

// The look-ahead walker's start reference: where the current route begins.
struct GUD_GP_StartReference {
  uint32_t linkId;
  uint16_t linkIndex;
  uint16_t extra;
};
static_assert(sizeof(GUD_GP_StartReference) == 8);

class GUD_GP_StartReferenceIf {
 public:
  virtual ~GUD_GP_StartReferenceIf() = default;
  virtual void SetStartReference(const GUD_GP_StartReference& reference) = 0;
};

// Null (the default) skips the item builders; the start reference goes to the engine's look-ahead
// walker unless a holder is installed.
void GUD_SetGuideItemBuilder(GUD_GP_GuideItemBuilderIf* builder);
GUD_GP_GuideItemBuilderIf* GUD_GetGuideItemBuilder();
void GUD_SetStartReferenceHolder(GUD_GP_StartReferenceIf* holder);
GUD_GP_StartReferenceIf* GUD_GetStartReferenceHolder();
