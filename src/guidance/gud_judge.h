// The guide-point judgement: whether a node at which the route leaves one link for another is a
// guide point, of which guide kind and with which direction code. It reads only the node's branch
// table, the node judged before (which it remembers, so nodes must be judged in route order) and
// the main-road setting. Close nodes and the two carriageways of a divided road are joined into one
// junction before the decision rules run.
//
// The node record is the next-link search's 352-byte branch table; the judgement's names for its
// twenty fields are accessors onto it by position (see GUD_CL_* below). Note the two columns whose
// names cross over: the judgement's road class (0-15, smaller the more important road) is the
// table's kind column, its link kind (0-7) the table's class column.
//
// How the search's calls map onto the judgement:
//   the search's judge              Judge(current link, next link, table, &entry.guidePointKind,
//                                         &back, last kind, records written, pending word)
//   start for a search object       SetSearchContext on a judge in its constructed state
//   reset (the search's Clear)      Init without a save area: the judge as constructed
// The branch class that picks the decision level is the search's pre-kind (the lane item's
// FindRouteBranch: 0, 1, 2, or 4 when the node has no branch pattern).
//
// Angles are s16 in 1/65536 of a circle, 0 straight on, positive to the right; sums and
// differences are taken in 32 bits, and a result stored as an angle is truncated to 16 bits.
// Traffic keeps to the left; only the left-hand branch of the side-dependent rules exists.
#pragma once

#include <cstdint>

#include "guidance/gud_judge_if.h"
#include "guidance/gud_records.h"

using GUD_GP_CrossLinks = GUD_BranchTable;

constexpr uint16_t GUD_NO_LINK = 0xFFFF;
constexpr int16_t GUD_ANGLE_NOT_COMPARED = 32767;

// The judgement's field names onto the branch table, by position.
template <typename T> auto& GUD_CL_LinkMark(T& c, uint32_t i) { return c.flag[i]; }
template <typename T> auto& GUD_CL_Angle(T& c, uint32_t i) { return c.angle[i]; }
template <typename T> auto& GUD_CL_RankCode(T& c, uint32_t i) { return c.attribute[i]; }
template <typename T> auto& GUD_CL_RoadClass(T& c, uint32_t i) { return c.kind[i]; }
template <typename T> auto& GUD_CL_LinkKind(T& c, uint32_t i) { return c.roadClass[i]; }
template <typename T> auto& GUD_CL_Regulation(T& c, uint32_t i) { return c.p0Word[i]; }
template <typename T> auto& GUD_CL_RoadAttr(T& c, uint32_t i) { return c.kindWord[i]; }
template <typename T> auto& GUD_CL_RouteCode(T& c, uint32_t i) { return c.lastWord[i]; }
template <typename T> auto& GUD_CL_LayerCode(T& c, uint32_t i) { return c.road[i]; }
template <typename T> auto& GUD_CL_Direction(T& c, uint32_t i) { return c.direction[i]; }
template <typename T> auto& GUD_CL_InnerFlag(T& c, uint32_t i) { return c.class4[i]; }
template <typename T> auto& GUD_CL_PreferFlag(T& c, uint32_t i) { return c.unused1[i]; }
template <typename T> auto& GUD_CL_ExtraMark(T& c, uint32_t i) { return c.restriction[i]; }
// linkCount = count, outLink = chosen, inLink = comeFrom, mainLink = continuing,
// straightestLink = unused0, baseAngle = incomingAngle, distance = chosenLength.

// Passability of a link from its regulation word (one-way code in bits 13-14) and direction byte:
// 0 two-way, 1 drivable away from the node, 2 one-way towards the node, 3 closed.
uint32_t GUD_GP_Passability(uint16_t regulation, uint32_t direction);
inline bool GUD_GP_IsPassable(const GUD_GP_CrossLinks& c, uint32_t i) {
  const uint32_t p = GUD_GP_Passability(GUD_CL_Regulation(c, i), GUD_CL_Direction(c, i));
  return p != 2 && p != 3;
}
inline bool GUD_GP_IsHighway(const GUD_GP_CrossLinks& c, uint32_t i) { return (GUD_CL_RoadAttr(c, i) & 0x100) != 0; }
// 2 when angle a lies to the right of angle b, 18 when to its left; no wrap-around.
uint16_t GUD_GP_SideOf(int32_t a, int32_t b);

// The road information of a route link (its segment-attribute summary, and the stored route's road
// information entries of route link linkIndex for a toll road): 1 with kind (and value and tag for
// a toll road), 0 when the link carries none.
uint32_t GUD_GP_FetchLinkRoadInfo(const GUD_LinkRecord& linkRecord, uint16_t linkIndex, uint16_t* kind,
                                  uint16_t* value, uint16_t* zero, uint8_t* tag);

// The decision codes of the classifications.
enum GUD_JudgeDecision : uint16_t {
  GUD_DECIDE_INTO_CLASS10 = 1,
  GUD_DECIDE_MARKED = 2,
  GUD_DECIDE_MARKED_FROM_HIGHWAY = 3,
  GUD_DECIDE_MERGE_HIGHWAY = 4,
  GUD_DECIDE_MERGE = 5,
  GUD_DECIDE_HIGHWAY_ENTRANCE = 6,
  GUD_DECIDE_HIGHWAY_BRANCH = 7,
  GUD_DECIDE_HIGHWAY_JUNCTION = 8,
  GUD_DECIDE_RAMP_BRANCH = 9,
  GUD_DECIDE_LEAVE_TO_NON_ROAD = 10,
  GUD_DECIDE_ENTER_FROM_NON_ROAD = 11,
  GUD_DECIDE_TURN = 14,
  GUD_DECIDE_NONE = 16,
  GUD_DECIDE_RAMP_ON_HIGHWAY = 17,
  GUD_DECIDE_U_TURN = 18,
};

class GUD_GP_Judge : public GUD_GP_GuidePointJudge {
 public:
  // The judge's persistent state, copied whole by Save and Restore. It holds no pointer.
  struct State {
    uint8_t freshStart = 1;
    uint8_t uTurnAcross = 0;
    GUD_GP_CrossLinks previous = {};
    uint32_t leavingLength = 0;
    uint32_t mergedCount = 0;
    uint16_t correctionPending = 0;
    int16_t angleCorrection = 0;
    uint32_t correctionLinkId = 0;
    uint32_t rampState = 0;
    uint32_t rampDistance = 0;
    GUD_GP_CrossLinks rampReference = {};
    uint16_t noMergeOnce = 0;
    uint16_t lastResult = 0;
  };

  GUD_GP_Judge();
  ~GUD_GP_Judge() override;

  virtual void Init(State* saveArea);
  virtual void Restore(State* saveArea);
  // The judgement: rewrites cross, writes the guide kind word and the number of nodes joined into
  // this one, and answers the guide flag word (bit 15 a guide point).
  virtual uint16_t Judge(const GUD_LinkRecord& linkRecord, const GUD_LinkRecord& searchData, GUD_GP_CrossLinks* cross,
                         uint16_t* kindOut, int16_t* mergedOut, uint16_t previousKind, uint16_t position,
                         uint32_t routePoint);
  virtual void SetSearchContext(GUD_GP_SearchGuidePoint* search) { searchContext_ = search; }
  virtual void PrepareCross();
  virtual uint16_t ClassifyFull();
  virtual uint16_t ClassifySimple();
  virtual uint16_t ClassifyBasic();
  // The rules both classifications ask first, in order (non-road, class 10, marks, merge, highway
  // entrance and branch); 0 when none of them decides.
  uint16_t ClassifyLeading();
  virtual void MapResult(uint16_t decision);
  virtual void Save();

  // Preparation rules.
  virtual void ApplyAngleCorrection();
  virtual void MergeDividedLinks();
  virtual uint32_t IsSecondCarriagewayNode();
  virtual uint16_t DirectionOf(const GUD_GP_CrossLinks& c) const;
  // Decision rules.
  virtual uint32_t IsRampContinuation();
  virtual uint32_t IsLeaveToNonRoad();
  virtual uint32_t IsEnterFromNonRoad();
  virtual uint32_t IsBothNonRoad();
  virtual uint32_t IsIntoClass10();
  virtual uint32_t IsMarkedFromHighway();
  virtual uint32_t IsMarkedLink();
  virtual uint32_t CompareRoads(uint32_t i);
  virtual uint32_t IsForkWithSameRoad();
  virtual uint32_t HasStraighterLink();
  virtual uint32_t HasNearSameSideLink();
  virtual uint32_t NoOtherNearStraight();
  virtual uint32_t IsMergeNode();
  virtual uint32_t IsHighwayEntrance();
  virtual uint32_t IsRampBranch();
  virtual uint32_t IsUTurnOnSameRoad();
  virtual uint32_t TurnAtNonRoad(uint32_t force);
  virtual uint32_t UTurnAcrossMedian();
  virtual uint32_t FollowsMainRoadOnly();
  virtual void FindMainLink();
  virtual void ScoreMainLink();
  virtual uint32_t AnglePenalty(int32_t angle) const;
  virtual uint32_t IsOppositeLink(uint32_t i);
  virtual uint32_t KeepAmongNearLinks();
  virtual uint32_t IsTJunction();
  virtual uint32_t FollowsMainLink();
  virtual uint32_t KeepToMainLink();
  virtual uint32_t ArrivingRoadContinues();
  virtual uint32_t IsHighwayCrossing();
  virtual uint32_t IsOffsetCrossroads();
  virtual uint32_t IsHighwayBranch();
  virtual uint32_t IsRampOnHighway();
  virtual uint32_t IsHighwayJunction();
  virtual uint32_t Never() { return 0; }

  // The search's interface.
  uint32_t Start(GUD_GP_SearchGuidePoint* search) override;
  uint16_t Judge(const GUD_LinkRecord& link, const GUD_LinkRecord& next, GUD_BranchTable& table,
                 GUD_GuideInfoEntry* entry, int16_t* back, uint16_t lastKind, uint16_t recordsWritten,
                 uint32_t pendingWord) override;
  void Reset() override { Init(nullptr); }

  const State& PersistentState() const { return state_; }
  // The branch class of this node: the search's, 4 without a search.
  virtual uint16_t GuidanceLevel() const;
  // Main-road mode: the guidance setting that the speed save area keeps.
  virtual bool MainRoadMode() const;

 protected:
  // What one judgement works on.
  GUD_GP_CrossLinks& X() { return *cross_; }
  int32_t A(uint32_t i) const { return cross_->angle[i]; }
  int32_t AbsA(uint32_t i) const;
  uint16_t Kind(uint32_t i) const { return GUD_CL_LinkKind(*cross_, i); }
  uint16_t Class(uint32_t i) const { return GUD_CL_RoadClass(*cross_, i); }
  uint32_t Pass(uint32_t i) const { return GUD_GP_Passability(cross_->p0Word[i], cross_->direction[i]); }
  bool Passable(uint32_t i) const { return GUD_GP_IsPassable(*cross_, i); }
  bool Highway(uint32_t i) const { return GUD_GP_IsHighway(*cross_, i); }
  uint32_t In() const { return cross_->comeFrom; }
  uint32_t Out() const { return cross_->chosen; }
  uint32_t Count() const { return cross_->count; }
  bool Joined() const { return state_.mergedCount != 0; }
  void DeleteLink(uint32_t d);
  // s starts as the flag word; each picked link below the bound gives its side of the leaving link,
  // and two different sides give 0 (conflict). any: some link other than the leaving one was picked.
  template <typename Pick> uint16_t ScanSides(Pick pick, int32_t bound, bool* any, bool* conflict);

  State state_;
  State* saveArea_ = nullptr;
  GUD_GP_SearchGuidePoint* searchContext_ = nullptr;
  // Of the judgement in progress.
  GUD_GP_CrossLinks* cross_ = nullptr;
  const GUD_LinkRecord* linkRecord_ = nullptr;
  const GUD_LinkRecord* searchData_ = nullptr;
  uint16_t* kindOut_ = nullptr;
  uint16_t kindWord_ = 0;
  uint16_t flags_ = 0;
  int16_t mergedOut_ = 0;
  uint16_t previousKind_ = 0;
  uint16_t position_ = 0;
  uint32_t routePoint_ = 0;
  bool joinedByDistance_ = false;
};

// The judgement made last and still alive (the program has one, held by the search's driver); the
// judgement work reset of the pass-cross reset command clears it.
GUD_GP_Judge* GUD_LiveJudge();

// Installs the judgement and its services (pre-judgements, hold test, lane query, continuity check)
// for the guide-point search, the lane item for guide-point creation and the item makers, and the
// judgement work reset; what is already installed (a test's doubles) stays.
void GUD_InstallJudgement();
