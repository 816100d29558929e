/*
 * Decides for one route node whether the driver needs guidance there and of what sort. Judge
 * copies its inputs into members, PrepareCross tidies the link table and may fuse the node with
 * the one before, and then rules chosen by the guidance level are tried in a fixed order. Many
 * rules write flags_, and MapResult turns the decision into the kind word and final flags. state_
 * carries the previous node's table between calls, so nodes must be judged in route order. Angles
 * take 65536 steps to the circle, 0 being straight ahead and negative values left.
 */
#include "guidance/gud_judge.h"

#include <cstring>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_gp_search.h"
#include "guidance/gud_link.h"
#include "routeplan/pdm_route_reader.h"

namespace {
constexpr uint16_t kGuidePoint = 0x8000;
constexpr uint16_t kLeft = 0x10;
constexpr uint32_t kJoinMetres = 46;
constexpr uint32_t kShortJoinMetres = 15;

int32_t Abs(int32_t v) { return v < 0 ? -v : v; }
int16_t S16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v)); }
bool IsRightOf0(int32_t a) { return a > 0; }  // 0 counts as left
}  // namespace

// Reads bits 13 and 14: 0 is unrestricted, 1 and 2 are one-way, giving 1 along the permitted
// direction and 2 against it, and 3 is passed on as 3. So 0x2000 yields 1 for direction 0 and 2
// for direction 1.
uint32_t GUD_GP_Passability(uint16_t regulation, uint32_t direction) {
  switch ((regulation & 0x6000) >> 13) {
    case 0:
      return 0;
    case 1:
      return direction == 0 ? 1 : 2;
    case 2:
      return direction == 1 ? 1 : 2;
    default:
      return 3;
  }
}

// The side (2 right, 18 left) on which a lies as seen against b. When both are on one side and a
// is no farther out, the answer is the opposite side: a = 1000, b = 3000 gives 18, while a = 3000,
// b = 1000 gives 2.
uint16_t GUD_GP_SideOf(int32_t a, int32_t b) {
  if ((a < 0) == (b < 0) && Abs(a) <= Abs(b)) return b < 0 ? 2 : 18;
  return a < 0 ? 18 : 2;
}

// Returns 0 when the link has no road info. The flag tests run in order of precedence, and only
// kind 1 reads the route; it still returns 1, with value 0, when nothing matches. zero and tag are
// written only on a match, and the last matching entry wins.
uint32_t GUD_GP_FetchLinkRoadInfo(const GUD_LinkRecord& linkRecord, uint16_t linkIndex, uint16_t* kind,
                                  uint16_t* value, uint16_t* zero, uint8_t* tag) {
  const uint16_t w84 = linkRecord.item.segAttr[RT_SEG_HEAD];
  const uint16_t w88 = linkRecord.item.segAttr[RT_SEG_FACILITY_KEY];
  const uint16_t w90 = linkRecord.item.segAttr[RT_SEG_FACILITY_ATTR];
  *value = 0;
  if ((w84 & 0xC000) != 0xC000) return 0;
  if (w90 & 0x800) {
    *kind = 0;
    return 1;
  }
  if ((w90 & 0x3000) == 0) {
    if (w90 & 0x4000) {
      *kind = 12;
      return 1;
    }
    if (w90 & 0x8000) {
      *kind = 0;
      return 1;
    }
    return 0;
  }
  *kind = 1;
  PDM_RouteAccessor route;
  if (route.Attach(-1) == 1) {
    const uint16_t n = route.GetLinkAttr2(linkIndex);
    for (uint16_t j = 0; j < n; ++j) {
      uint16_t a = 0, b = 0, c = 0;
      uint8_t t = 0;
      if (route.GetLinkRoadInfo(linkIndex, j, &a, &b, &c, &t) == 1 && a == w88 && c > 0) {
        *value = c;
        *zero = 0;
        *tag = t;
      }
    }
    route.Detach();
  }
  return 1;
}

// ---- object ------------------------------------------------------------------------------------

namespace {
GUD_GP_Judge* gLiveJudge = nullptr;
}  // namespace

GUD_GP_Judge::GUD_GP_Judge() { gLiveJudge = this; }
GUD_GP_Judge::~GUD_GP_Judge() {
  // A newer judge may have taken over the pointer; destroying an older one must not clear it.
  if (gLiveJudge == this) gLiveJudge = nullptr;
}
GUD_GP_Judge* GUD_LiveJudge() { return gLiveJudge; }

void GUD_GP_Judge::Init(State* saveArea) {
  saveArea_ = saveArea;
  state_ = State{};
}

void GUD_GP_Judge::Restore(State* saveArea) {
  saveArea_ = saveArea;
  if (saveArea_ != nullptr) state_ = *saveArea_;
}

void GUD_GP_Judge::Save() {
  if (saveArea_ != nullptr) *saveArea_ = state_;
}

uint32_t GUD_GP_Judge::Start(GUD_GP_SearchGuidePoint* search) {
  SetSearchContext(search);
  return 0;
}

uint16_t GUD_GP_Judge::Judge(const GUD_LinkRecord& link, const GUD_LinkRecord& next, GUD_BranchTable& table,
                             GUD_GuideInfoEntry* entry, int16_t* back, uint16_t lastKind, uint16_t recordsWritten,
                             uint32_t pendingWord) {
  return Judge(link, next, &table, &entry->guidePointKind, back, lastKind, recordsWritten, pendingWord);
}

uint16_t GUD_GP_Judge::GuidanceLevel() const {
  return searchContext_ != nullptr ? searchContext_->PreKind() : GUD_PRE_KIND_IGNORE;
}

bool GUD_GP_Judge::MainRoadMode() const { return GUD_State().judgeOption != 0; }

int32_t GUD_GP_Judge::AbsA(uint32_t i) const { return Abs(A(i)); }

uint16_t GUD_GP_Judge::Judge(const GUD_LinkRecord& linkRecord, const GUD_LinkRecord& searchData,
                             GUD_GP_CrossLinks* cross, uint16_t* kindOut, int16_t* mergedOut, uint16_t previousKind,
                             uint16_t position, uint32_t routePoint) {
  // The search never gives more than 16 links; a table that says so anyway is read as 16.
  if (cross->count > GUD_BRANCH_MAX) cross->count = GUD_BRANCH_MAX;
  cross_ = cross;
  linkRecord_ = &linkRecord;
  searchData_ = &searchData;
  kindOut_ = kindOut;
  previousKind_ = previousKind;
  position_ = position;
  routePoint_ = routePoint;
  PrepareCross();
  *mergedOut = mergedOut_;
  if (IsRampContinuation()) {
    *kindOut = kindWord_;
    return 0;
  }
  // A node fused with earlier ones is judged by the full rules whatever the level. Levels outside
  // 1 to 4 run no rule and reach MapResult with GUD_DECIDE_NONE.
  const uint16_t level = mergedOut_ >= 1 ? 4 : GuidanceLevel();
  uint16_t decision = GUD_DECIDE_NONE;
  if (level == 1) {
    decision = ClassifySimple();
  } else if (level == 2) {
    decision = ClassifyBasic();
  } else if (level == 3 || level == 4) {
    decision = ClassifyFull();
  }
  MapResult(decision);
  *kindOut = kindWord_;
  state_.lastResult = flags_;
  Save();
  return flags_;
}

// ---- preparation -------------------------------------------------------------------------------

void GUD_GP_Judge::DeleteLink(uint32_t d) {
  GUD_GP_CrossLinks& c = X();
  const uint32_t n = c.count;
  if (d >= n) return;
  auto shift = [&](auto& column) {
    for (uint32_t i = d; i + 1 < n; ++i) column[i] = column[i + 1];
    column[n - 1] = {};
  };
  shift(c.flag), shift(c.angle), shift(c.attribute), shift(c.kind), shift(c.roadClass), shift(c.p0Word);
  shift(c.kindWord), shift(c.lastWord), shift(c.road), shift(c.direction), shift(c.class4), shift(c.unused1);
  shift(c.restriction);
  // Indexes behind the removed link move down: removing link 1 turns a chosen index of 3 into 2.
  // continuing needs no change because it is computed after the merging.
  if (c.comeFrom > d && c.comeFrom != GUD_NO_LINK) --c.comeFrom;
  if (c.chosen > d && c.chosen != GUD_NO_LINK) --c.chosen;
  --c.count;
}

void GUD_GP_Judge::PrepareCross() {
  GUD_GP_CrossLinks& c = X();
  GUD_GP_CrossLinks& prev = state_.previous;
  mergedOut_ = 0;
  state_.uTurnAcross = 0;
  joinedByDistance_ = false;

  // allowed gates both ways of fusing this node with the previous one. It is withdrawn, among
  // other cases, when that node led from a kind 0 link onto another kind.
  bool allowed = true;
  if (GUD_CL_LinkKind(prev, prev.comeFrom % GUD_BRANCH_MAX) == 0 &&
      GUD_CL_LinkKind(prev, prev.chosen % GUD_BRANCH_MAX) != 0) {
    allowed = false;
  }
  // With routePoint_ 0x00050001, position 7 is not fused: the upper half is 5 and the low byte is
  // nonzero.
  if (position_ == static_cast<uint16_t>((routePoint_ >> 16) + 2) && (routePoint_ & 0xFF) != 0) allowed = false;
  if (linkRecord_->noJoin != 0) allowed = false;
  if (state_.noMergeOnce == 1) {
    allowed = false;
    state_.noMergeOnce = 0;
  }

  const uint32_t pIn = prev.comeFrom % GUD_BRANCH_MAX, pOut = prev.chosen % GUD_BRANCH_MAX;
  bool joined = false, skipPreparation = false;
  // Join by distance: the link between the two nodes is an inner link of at most 46 m. From 15 m
  // on, a node with three or more links also needs a link of kind 2, or of kind 5 with class below
  // 2.
  if (allowed && GUD_CL_InnerFlag(prev, pOut) == 1 && prev.chosenLength <= kJoinMetres) {
    joined = true;
    const int32_t prevLeave = prev.angle[pOut], leave = A(Out());
    if (prev.comeFrom == 0 && prev.chosen == 0) {
      // Two turns to one side that add up to 24576 or more (135 degrees), ending on a kind 5 link
      // of class 1 or lower, stay separate nodes, and the angle correction and merging are skipped
      // as well.
      joined = false;
    } else if (GUD_CL_InnerFlag(c, In()) == 1 && Kind(Out()) == 5 && Class(In()) > 1 && Class(Out()) <= 1 &&
               Abs(prevLeave + leave) >= 24576 && (prevLeave < 0) == (leave < 0)) {
      joined = false;
      skipPreparation = true;
    } else if (prev.chosenLength >= kShortJoinMetres && Count() >= 3) {
      bool any = false;
      for (uint32_t i = 0; i < Count(); ++i) {
        if (Kind(i) == 2 || (Kind(i) == 5 && Class(i) < 2)) any = true;
      }
      joined = any;
    }
  }
  // Remembered before the carriageway test can set joined, since only a join by distance
  // suppresses the main link search further down.
  joinedByDistance_ = joined;
  if (!joined && !skipPreparation) {
    ApplyAngleCorrection();
    MergeDividedLinks();
    if (allowed && IsSecondCarriagewayNode() == 1) joined = true;
  }

  if (joined && Kind(In()) != 0 && Kind(Out()) != 0) {
    // Into the frame of the node before.
    const int32_t base = c.incomingAngle, prevBase = prev.incomingAngle;
    const int32_t prevLeave = prev.angle[pOut];
    const int32_t leave = A(Out());
    // Two large turns the same way can pass the half circle and flip sign. With incoming angles 0
    // and then -20000, an earlier turn of 20000 and a leaving angle of 15000, the moved value
    // 35000 would wrap to -30536, so it is held at 32767.
    const bool clampLeave = Abs(prevLeave) + Abs(leave) + Abs(base - prevBase) > 32767 && (prevLeave < 0) == (leave < 0);
    for (uint32_t i = 0; i < Count(); ++i) {
      if (i == In()) continue;
      // An absolute heading is incomingAngle minus the link's angle, so adding the difference of
      // the two incoming angles changes the frame but keeps the heading.
      const int16_t moved = S16(A(i) - base + prevBase);
      if (i == Out() && clampLeave && (moved < 0) != (leave < 0)) {
        c.angle[i] = leave < 0 ? int16_t{-32768} : int16_t{32767};
        state_.noMergeOnce = 1;
      } else {
        c.angle[i] = moved;
      }
    }
    const uint32_t in = In();
    GUD_CL_RankCode(c, in) = GUD_CL_RankCode(prev, pIn);
    GUD_CL_RoadClass(c, in) = GUD_CL_RoadClass(prev, pIn);
    GUD_CL_LinkKind(c, in) = GUD_CL_LinkKind(prev, pIn);
    GUD_CL_Regulation(c, in) = GUD_CL_Regulation(prev, pIn);
    GUD_CL_RoadAttr(c, in) = GUD_CL_RoadAttr(prev, pIn);
    GUD_CL_RouteCode(c, in) = GUD_CL_RouteCode(prev, pIn);
    GUD_CL_Direction(c, in) = GUD_CL_Direction(prev, pIn);

    const uint32_t firstAppended = Count();
    // Side roads of the previous node are carried over only if it was itself a guide point. Its
    // two route links, links closed against travel and links pointing back by 24575 or more are
    // left out, and the table stops at GUD_BRANCH_MAX.
    if (state_.lastResult & kGuidePoint) {
      for (uint32_t j = 0; j < prev.count && j < GUD_BRANCH_MAX && c.count < GUD_BRANCH_MAX; ++j) {
        if (j == pIn || j == pOut) continue;
        if (GUD_GP_Passability(GUD_CL_Regulation(prev, j), GUD_CL_Direction(prev, j)) == 2) continue;
        if (Abs(prev.angle[j]) >= 24575) continue;
        const uint32_t k = c.count++;
        c.angle[k] = prev.angle[j];
        GUD_CL_RankCode(c, k) = GUD_CL_RankCode(prev, j);
        GUD_CL_RoadClass(c, k) = GUD_CL_RoadClass(prev, j);
        GUD_CL_LinkKind(c, k) = GUD_CL_LinkKind(prev, j);
        GUD_CL_Regulation(c, k) = GUD_CL_Regulation(prev, j);
        GUD_CL_RoadAttr(c, k) = GUD_CL_RoadAttr(prev, j);
        GUD_CL_RouteCode(c, k) = GUD_CL_RouteCode(prev, j);
        GUD_CL_LayerCode(c, k) = GUD_CL_LayerCode(prev, j);
        GUD_CL_Direction(c, k) = GUD_CL_Direction(prev, j);
        GUD_CL_InnerFlag(c, k) = GUD_CL_InnerFlag(prev, j);
        GUD_CL_PreferFlag(c, k) = GUD_CL_PreferFlag(prev, j);
      }
    }
    // A near-straight exit after a turn: the side roads of the turn stay on the turn's side of it.
    const int32_t out = A(Out());
    if (Abs(out) < 2730 && Abs(prevLeave) > 5461) {
      // After a turn of -8000 with the exit at 100, a side road at -3000 is set to 1010, which is
      // 910 past the exit. Roads at 5462 or more keep their angle.
      for (uint32_t k = firstAppended; k < Count(); ++k) {
        if (AbsA(k) >= 5462) continue;
        if (prevLeave <= 0 && A(k) <= out) {
          c.angle[k] = S16(out + 910);
        } else if (prevLeave > 0 && A(k) >= out) {
          c.angle[k] = S16(out - 910);
        }
      }
    }
    // The angles are in the previous node's frame now; storing its incoming angle with them lets a
    // third close node be fused onto this table in turn.
    c.incomingAngle = prev.incomingAngle;
    if (GUD_CL_PreferFlag(prev, pOut) != 1) std::memset(c.unused1, 0, sizeof c.unused1);
    state_.previous = c;
    state_.leavingLength = c.chosenLength;
    ++state_.mergedCount;
    mergedOut_ = static_cast<int16_t>(state_.mergedCount);
  } else if (Count() < 3 && GUD_CL_InnerFlag(c, In()) != 1 && GUD_CL_InnerFlag(c, Out()) == 1) {
    prev.angle[pOut] = S16(prev.angle[pOut] + A(Out()));
    prev.chosenLength += c.chosenLength;
    state_.leavingLength += c.chosenLength;
    ++state_.mergedCount;
  } else {
    state_.previous = c;
    state_.leavingLength = c.chosenLength;
    state_.mergedCount = 0;
  }

  state_.freshStart = 0;
  const RT_PointEntry& end = linkRecord_->item.head.direction != 0 ? linkRecord_->item.head.end
                                                                    : linkRecord_->item.head.start;
  if ((GUD_EntryAttrWord(end) & 0x08) != 0 || (joinedByDistance_ && (state_.lastResult & kGuidePoint))) {
    c.continuing = GUD_NO_LINK;
  } else {
    FindMainLink();
  }
  flags_ = static_cast<uint16_t>(DirectionOf(c) & ~kGuidePoint);
  // 14 is the default kind; 270 is the same with the highway bit 0x100.
  kindWord_ = Highway(In()) ? 270 : 14;
}

void GUD_GP_Judge::ApplyAngleCorrection() {
  GUD_GP_CrossLinks& c = X();
  // The correction belongs to the one link MergeDividedLinks stored it for. It shifts
  // incomingAngle and the link angles alike, which keeps absolute headings, and is cleared whether
  // or not it was used.
  if (state_.correctionPending == 1 && state_.correctionLinkId == linkRecord_->item.head.linkId) {
    c.incomingAngle = S16(c.incomingAngle + state_.angleCorrection);
    for (uint32_t i = 0; i < Count(); ++i) {
      if (i != In()) c.angle[i] = S16(A(i) + state_.angleCorrection);
    }
  }
  state_.correctionPending = 0;
  state_.angleCorrection = 0;
  state_.correctionLinkId = 0;
}

// Replaces the two one-way links of a divided road by one, so the rules do not count the road
// twice. A link closed to travel (Pass 2) of kind 2 or 5 looks for an open partner with the same
// kind, class, route code and inner flag within 16383 and with no link between them.
void GUD_GP_Judge::MergeDividedLinks() {
  GUD_GP_CrossLinks& c = X();
  if (Count() < 3) return;
  uint32_t i = 0;
  while (i < Count()) {
    const uint16_t kind = Kind(i);
    if (!((kind == 2 || kind == 5) && Pass(i) == 2)) {
      ++i;
      continue;
    }
    bool skip = false;
    for (uint32_t j = 0; j < Count(); ++j) {
      if (Kind(j) == kind && Pass(j) == 1 && Abs(A(i) - A(j)) > 27306) skip = true;
    }
    uint32_t partner = GUD_NO_LINK;
    for (uint32_t j = 0; !skip && j < Count(); ++j) {
      if (j == i || Kind(j) != kind || Class(j) != Class(i) || GUD_CL_RouteCode(c, j) != GUD_CL_RouteCode(c, i) ||
          GUD_CL_InnerFlag(c, j) != GUD_CL_InnerFlag(c, i) || Pass(j) != 1 || Abs(A(i) - A(j)) > 16383) {
        continue;
      }
      // The closed link must not lie left of its partner, and a partner of the arriving link must
      // not have a negative angle; other pairs are not taken as two halves of one road.
      if (i != In() ? A(i) < A(j) : A(j) < 0) continue;
      const int32_t lo = A(i) < A(j) ? A(i) : A(j), hi = A(i) < A(j) ? A(j) : A(i);
      bool blocked = false;
      for (uint32_t k = 0; k < Count(); ++k) {
        if (k == i || k == j) continue;
        if (A(k) > lo && A(k) < hi) blocked = true;
        if (Kind(k) == Kind(j) && Pass(k) == 2 && Abs(A(j) - A(k)) > 27306) blocked = true;
      }
      if (!blocked) partner = j;
    }
    if (partner == GUD_NO_LINK) {
      ++i;
      continue;
    }
    if (i != In()) {
      if (partner == Out() && c.chosenLength < kJoinMetres) {
        // The next node lies on the carriageway the route takes: turn it by the same half difference.
        state_.correctionPending = 1;
        // Computed before the partner's angle is overwritten below. With the partner at 1000 and i
        // at 3000 the middle is 2000 and the correction -1000, applied once the next link is the
        // arriving one.
        state_.angleCorrection = S16(A(partner) - (A(i) + A(partner)) / 2);
        state_.correctionLinkId = searchData_->item.head.linkId;
      }
      c.angle[partner] = S16((A(partner) + A(i)) / 2);
      // i does not advance, because the following link has just moved into its place.
      DeleteLink(i);
      continue;
    }
    if (partner == Out()) {
      // Arriving on one carriageway and leaving by the other is a turn back; both links stay, and
      // UTurnAcrossMedian picks the mark up.
      state_.uTurnAcross = 1;
      ++i;
      continue;
    }
    // Half the gap between the partner and the arriving link: 32767 and 30000 give 1383. The
    // incoming angle and the link angles rise by it and the previous node's leaving angle falls by
    // it, so both nodes agree on the connecting link's heading.
    const int32_t corr = A(partner) < 1 ? -(A(partner) + A(In())) / 2 : (A(In()) - A(partner)) / 2;
    DeleteLink(partner);
    c.incomingAngle = S16(c.incomingAngle + corr);
    GUD_GP_CrossLinks& prev = state_.previous;
    const uint32_t pOut = prev.chosen % GUD_BRANCH_MAX;
    prev.angle[pOut] = S16(prev.angle[pOut] - corr);
    for (uint32_t k = 0; k < Count(); ++k) {
      if (k != In()) c.angle[k] = S16(A(k) + corr);
    }
    i = In() + 1;
  }
}

// Tests whether this node and the one before are the two halves of one crossing with a divided
// road: a one-way link here must have, at the previous node, a link of opposite passability with
// equal class and route code and a heading within 2730.
uint32_t GUD_GP_Judge::IsSecondCarriagewayNode() {
  const GUD_GP_CrossLinks& c = X();
  const GUD_GP_CrossLinks& prev = state_.previous;
  if (Count() < 3 || prev.count < 3 || state_.freshStart != 0 || state_.leavingLength >= kJoinMetres) return 0;
  for (uint32_t i = 0; i < Count(); ++i) {
    const uint32_t p = Pass(i);
    if (i == In() || (Kind(i) != 2 && Kind(i) != 5) || (p != 1 && p != 2)) continue;
    if (!((p == 1 && A(i) >= 0) || (p == 2 && A(i) <= 0))) continue;
    const uint32_t opposite = p == 1 ? 2 : 1;
    bool across = false;
    for (uint32_t m = 0; m < Count(); ++m) {
      if (m != i && (Kind(m) == 2 || Kind(m) == 5) && Pass(m) == opposite && Abs(A(i) - A(m)) > 27306) across = true;
    }
    if (!across) continue;
    for (uint32_t j = 0; j < prev.count && j < GUD_BRANCH_MAX; ++j) {
      const uint16_t pk = GUD_CL_LinkKind(prev, j);
      if (j == prev.chosen || (pk != 2 && pk != 5) || GUD_CL_RoadClass(prev, j) != Class(i) ||
          GUD_CL_RouteCode(prev, j) != GUD_CL_RouteCode(c, i)) {
        continue;
      }
      if (GUD_GP_Passability(GUD_CL_Regulation(prev, j), GUD_CL_Direction(prev, j)) != opposite) continue;
      // Angles of different nodes compare only as absolute headings: 10000 - 16000 is -6000 and
      // 9000 - 16384 is -7384, a difference of 1384, which counts as parallel.
      const int32_t heading = S16(c.incomingAngle - A(i)), prevHeading = S16(prev.incomingAngle - prev.angle[j]);
      if (Abs(S16(heading - prevHeading)) <= 2730) return 1;
    }
  }
  return 0;
}

// Codes 0 to 3 grow with the angle, plus 16 for left. Between 5462 and 10922 the code depends on
// the neighbours: 7000 gives 2, but 1 when another link lies farther out on the same side, say at
// 12000.
uint16_t GUD_GP_Judge::DirectionOf(const GUD_GP_CrossLinks& c) const {
  const uint32_t out = c.chosen % GUD_BRANCH_MAX;
  const int32_t a = c.angle[out];
  const uint16_t side = a < 0 ? 16 : 0;
  const int32_t abs = Abs(a);
  if (abs >= 21846) return 3 + side;
  if (abs >= 10923) return 2 + side;
  if (abs >= 5462) {
    for (uint32_t i = 0; i < c.count && i < GUD_BRANCH_MAX; ++i) {
      if (i == out || i == c.comeFrom) continue;
      if ((a > 0 && c.angle[i] > 0 && c.angle[i] > a) || (a < 0 && c.angle[i] < 0 && c.angle[i] < a)) {
        return 1 + side;
      }
    }
    return 2 + side;
  }
  if (abs >= 2731) return 1 + side;
  return side;
}

// ---- main link ---------------------------------------------------------------------------------

void GUD_GP_Judge::FindMainLink() {
  GUD_GP_CrossLinks& c = X();
  const uint32_t in = In(), out = Out();
  c.continuing = GUD_NO_LINK;
  if (Class(in) >= 5 && Class(out) >= 5) return;
  if (Count() == 2) {
    c.continuing = static_cast<uint16_t>(out);
    return;
  }
  if (Class(in) != 9 && Class(out) != 9) {
    bool allNine = true;
    for (uint32_t i = 0; i < Count(); ++i) {
      if (i != in && i != out && Class(i) != 9) allNine = false;
    }
    if (allNine) {
      c.continuing = static_cast<uint16_t>(out);
      return;
    }
  }
  uint32_t candidate = GUD_NO_LINK;
  // The cone widens in steps of 2730 and stops at the first step holding a link with the arriving
  // road's class and layer code. Two such links in one step are ambiguous and leave no main link.
  for (int32_t w = 1; w <= 7 && candidate == GUD_NO_LINK; ++w) {
    uint32_t found = 0;
    for (uint32_t i = 0; i < Count(); ++i) {
      if (i == in || AbsA(i) > w * 2730) continue;
      if (Pass(i) == 2 && (AbsA(i) > 5461 || AbsA(out) < 5461)) continue;
      if (Class(i) != Class(in) || GUD_CL_LayerCode(c, i) != GUD_CL_LayerCode(c, in)) continue;
      ++found;
      candidate = i;
    }
    if (found > 1) return;
  }
  if (candidate != GUD_NO_LINK) {
    const int32_t ac = AbsA(candidate);
    for (uint32_t k = 0; k < Count(); ++k) {
      if (k == in || k == candidate || Class(k) >= 5) continue;
      if (!Joined() && Pass(k) == 2) continue;
      const bool otherSide = (A(k) < 0) != (A(candidate) < 0);
      // The candidate falls if a rival of class below 5 is too near in angle. At 7000 that means a
      // rival under 9730, or one on the other side under 28497.
      if (ac >= 10922 || AbsA(k) < ac + 2730 || (ac >= 6371 && otherSide && AbsA(k) < 35497 - ac)) {
        candidate = GUD_NO_LINK;
        break;
      }
    }
  }
  c.continuing = static_cast<uint16_t>(candidate);
  if (Kind(in) == 0) {
    for (uint32_t i = 0; i < Count(); ++i) {
      if (i != in && i != out && Kind(i) == 0) {
        c.continuing = static_cast<uint16_t>(i);
        break;
      }
    }
  }
}

// Steps, not a straight scale: up to 910 the penalty is the angle divided by 182 (0 to 5), then it
// jumps to 7 and ends at 15 beyond 10922.
uint32_t GUD_GP_Judge::AnglePenalty(int32_t angle) const {
  const int32_t a = Abs(angle);
  if (a > 10922) return 15;
  if (a > 8191) return 11;
  if (a > 5461) return 10;
  if (a > 3640) return 9;
  if (a > 1820) return 8;
  if (a > 910) return 7;
  return static_cast<uint32_t>(a / 182);
}

// Main-road mode's replacement for FindMainLink: each eligible link gets penalty points for its
// angle and for differing from the arriving road, and the lowest scores compete. unused0 receives
// the eligible link nearest to straight ahead.
void GUD_GP_Judge::ScoreMainLink() {
  GUD_GP_CrossLinks& c = X();
  const uint32_t in = In(), out = Out();
  if (Count() == 2) {
    c.continuing = c.unused0 = static_cast<uint16_t>(out);
    return;
  }
  c.continuing = c.unused0 = GUD_NO_LINK;
  const bool t = IsTJunction() != 0;
  bool p = false;
  for (uint32_t i = 0; i < Count(); ++i) {
    if (i != out && GUD_CL_PreferFlag(c, i) != 0) p = true;
  }
  uint16_t score[GUD_BRANCH_MAX];
  uint32_t m = 0xFFFF;
  for (uint32_t i = 0; i < Count(); ++i) {
    score[i] = 0xFFFF;
    if (i == in || AbsA(i) >= 19115 || Pass(i) == 2) continue;
    if (IsOppositeLink(i) && (AbsA(i) > 5461 || A(i) > 0)) continue;
    // A link one class number higher at angle 2000, equal in all else, scores 2 + 8 = 10.
    uint32_t s = 0;
    if (GUD_CL_RouteCode(c, in) != 0xFFFF && GUD_CL_RouteCode(c, i) != GUD_CL_RouteCode(c, in)) s += 7;
    if (Class(i) > Class(in)) s += 2;
    if (Class(i) < Class(in)) s += 5;
    if (Kind(i) != Kind(in)) s += 5;
    if (GUD_CL_LayerCode(c, i) != GUD_CL_LayerCode(c, in)) s += 5;
    if (p && GUD_CL_PreferFlag(c, i) == 0) s += 12;
    s += AnglePenalty(A(i));
    if (GUD_CL_RankCode(c, i) < GUD_CL_RankCode(c, in)) s += 10;
    if (A(i) >= 1 && AbsA(i) > 8191) s += 5;
    score[i] = static_cast<uint16_t>(s);
    if (s < m) m = s;
    if (c.unused0 == GUD_NO_LINK || AbsA(i) < AbsA(c.unused0)) c.unused0 = static_cast<uint16_t>(i);
  }
  uint32_t main = GUD_NO_LINK;
  if (m != 0xFFFF) {
    // With a best score of 10, links below 20 stay in the running, and 24 is the ceiling. At a
    // T-junction the limit is fixed at 15, whatever the best score is.
    uint32_t limit = t ? 15 : m + 10;
    if (limit > 24) limit = 24;
    uint32_t list[GUD_BRANCH_MAX];
    uint32_t n = 0;
    for (uint32_t i = 0; i < Count(); ++i) {
      if (score[i] < 24 && score[i] < limit) list[n++] = i;
    }
    if (n == 1) {
      main = list[0];
    } else if (n > 1) {
      // Links sharing the arriving road's rank code take precedence. If that leaves no single one,
      // the straightest wins unless another lies within 5461 of it; then there is no main link.
      uint32_t same[GUD_BRANCH_MAX];
      uint32_t k = 0;
      for (uint32_t j = 0; j < n; ++j) {
        if (GUD_CL_RankCode(c, list[j]) == GUD_CL_RankCode(c, in)) same[k++] = list[j];
      }
      if (k == 1) {
        main = same[0];
      } else {
        if (k > 1) {
          std::memcpy(list, same, k * sizeof list[0]);
          n = k;
        }
        uint32_t best = list[0];
        for (uint32_t j = 1; j < n; ++j) {
          if (AbsA(list[j]) < AbsA(best)) best = list[j];
        }
        main = best;
        for (uint32_t j = 0; j < n; ++j) {
          if (list[j] != best && Abs(A(list[j]) - A(best)) < 5461) main = GUD_NO_LINK;
        }
      }
    }
  }
  c.continuing = static_cast<uint16_t>(main);
  if (main != GUD_NO_LINK && main != out && AbsA(out) < 5461 && AbsA(main) < 5461) {
    const uint16_t code = A(main) > A(out) ? 17 : 1;
    flags_ = code;
    // The keep-side code is dropped if another open link earns the same code and lies farther to
    // that side, because the code would describe that link as well.
    for (uint32_t l = 0; l < Count(); ++l) {
      if (Pass(l) == 2) continue;
      GUD_GP_CrossLinks copy = c;
      copy.chosen = static_cast<uint16_t>(l);
      if (DirectionOf(copy) != code) continue;
      if ((code == 1 && A(l) > A(out)) || (code == 17 && A(l) < A(out))) flags_ = 0;
    }
  }
  if (main == GUD_NO_LINK && AbsA(out) < 2730) KeepAmongNearLinks();
}

// ---- decision rules ----------------------------------------------------------------------------

uint32_t GUD_GP_Judge::IsRampContinuation() {
  if (state_.rampState != 1) return 0;
  // Cleared on reading, so one setting skips one node.
  state_.rampState = 0;
  return 1;
}

uint32_t GUD_GP_Judge::IsLeaveToNonRoad() { return Kind(In()) != 0 && Kind(Out()) == 0 && TurnAtNonRoad(0) != 0; }

uint32_t GUD_GP_Judge::IsEnterFromNonRoad() {
  return Kind(In()) == 0 && Kind(Out()) != 0 && (previousKind_ & 0xFF) == 17 && TurnAtNonRoad(1) != 0;
}

uint32_t GUD_GP_Judge::IsBothNonRoad() { return Kind(In()) == 0 && Kind(Out()) == 0; }

uint32_t GUD_GP_Judge::IsIntoClass10() { return Class(Out()) == 10 && Class(In()) != 10; }

uint32_t GUD_GP_Judge::IsMarkedFromHighway() {
  const uint16_t k = Kind(In());
  return GUD_CL_LinkMark(X(), Out()) == 1 && Highway(In()) && k >= 1 && k <= 3;
}

uint32_t GUD_GP_Judge::IsMarkedLink() { return GUD_CL_LinkMark(X(), Out()) == 1; }

// Class and rank differences packed into one number: class 2 to class 3 adds 8, rank 5 to rank 3
// adds 2, giving the 10 that ClassifyFull tests for. A rank of 0xFFFF on either side leaves rank
// out.
uint32_t GUD_GP_Judge::CompareRoads(uint32_t i) {
  const GUD_GP_CrossLinks& c = X();
  uint32_t code = 0;
  if (Class(In()) < Class(i)) code = 8;
  if (Class(In()) > Class(i)) code = 4;
  const uint16_t ri = GUD_CL_RankCode(c, In()), rl = GUD_CL_RankCode(c, i);
  if (ri != 0xFFFF && rl != 0xFFFF) {
    if (ri > rl) code += 2;
    if (ri < rl) code += 1;
  }
  return code;
}

// Finds a link within 2730 of straight ahead that has a lower class number than the exit, or equal
// class and no lower rank code. With the exit at 500 and that link at 2000 the flags become
// 0x8011, keep left.
uint32_t GUD_GP_Judge::IsForkWithSameRoad() {
  const GUD_GP_CrossLinks& c = X();
  const uint32_t in = In(), out = Out();
  const bool sameKind = Kind(in) == Kind(out) && (Kind(in) == 1 || Kind(in) == 2);
  for (uint32_t l = 0; l < Count(); ++l) {
    if (l == in || l == out || !Passable(l) || AbsA(l) >= 2730) continue;
    if (!(Class(l) < Class(out) || (Class(l) == Class(out) && GUD_CL_RankCode(c, out) <= GUD_CL_RankCode(c, l)))) {
      continue;
    }
    if (sameKind && Kind(l) != Kind(in)) continue;
    if ((A(out) < 0) != (A(l) < 0)) {
      flags_ = static_cast<uint16_t>(0x8001 | (flags_ & kLeft));
    } else {
      flags_ = A(out) < A(l) ? 0x8011 : 0x8001;
    }
    return 1;
  }
  return 0;
}

uint32_t GUD_GP_Judge::HasStraighterLink() {
  for (uint32_t i = 0; i < Count(); ++i) {
    if (AbsA(i) < AbsA(Out())) return 1;
  }
  return 0;
}

// Yields 0 only if each link counted lies on the exit's side and at least 5461 farther out. With
// the exit at 6000, a link at 11460 or one on the other side gives 1. Class 9 side roads are
// ignored between roads of class below 5.
uint32_t GUD_GP_Judge::HasNearSameSideLink() {
  const uint32_t in = In(), out = Out();
  for (uint32_t l = 0; l < Count(); ++l) {
    if (l == in || l == out) continue;
    if (Class(l) == 9 && Class(in) < 5 && Class(out) < 5) continue;
    if (!Joined() && !Passable(l)) continue;
    if (IsRightOf0(A(l)) != IsRightOf0(A(out)) || AbsA(l) < AbsA(out) + 5461) return 1;
  }
  return 0;
}

uint32_t GUD_GP_Judge::NoOtherNearStraight() {
  for (uint32_t i = 0; i < Count(); ++i) {
    if (i != Out() && Passable(i) && AbsA(i) < 10922) return 0;
  }
  return 1;
}

// Two roads flowing into one: the exit is nearly straight, and the third link has its class and
// points back by 24576 or more, beside the way in.
uint32_t GUD_GP_Judge::IsMergeNode() {
  const uint32_t in = In(), out = Out();
  if (Count() != 3 || AbsA(out) >= 8192) return 0;
  uint32_t t = 0;
  while (t == in || t == out) ++t;
  if (AbsA(t) < 24576 || Class(t) != Class(out)) return 0;
  if (!(Highway(in) || Class(in) > Class(out))) return 0;
  if (Kind(in) == 1 || Kind(in) == 2) return Kind(t) == 3 && Class(in) == 1;
  if (Kind(t) == 7) return 0;
  if (Kind(in) == 5 && Kind(out) == 5) return 0;
  if (Kind(in) == 3 && Kind(t) == 5) return 0;
  if (Kind(in) == 4 && Kind(t) == 4) return 0;
  if (Class(out) != 10) return 1;
  if (Class(t) == 10) return 0;
  return 1;
}

uint32_t GUD_GP_Judge::IsHighwayEntrance() {
  if (Highway(In()) || !Highway(Out()) || Class(In()) <= 1 || Kind(Out()) != 5) return 0;
  flags_ = HasStraighterLink() ? static_cast<uint16_t>(0x8004 | (flags_ & kLeft)) : uint16_t{0x8009};
  return 1;
}

// Lets each picked link within bound vote through GUD_GP_SideOf on the side the exit takes. Links
// at -4000 and 4000 around an exit at 0 vote 2 and 18, so the result is 0 with conflict set.
// Without a vote the earlier flags_ come back; any is set even by links beyond bound.
template <typename Pick>
uint16_t GUD_GP_Judge::ScanSides(Pick pick, int32_t bound, bool* any, bool* conflict) {
  uint16_t s = flags_;
  bool first = true;
  *any = false;
  *conflict = false;
  for (uint32_t l = 0; l < Count(); ++l) {
    if (l == Out() || !pick(l)) continue;
    *any = true;
    if (AbsA(l) >= bound) continue;
    const uint16_t side = GUD_GP_SideOf(A(Out()), A(l));
    if (!first && side != s) {
      *conflict = true;
      return 0;
    }
    s = side;
    first = false;
  }
  return s;
}

uint32_t GUD_GP_Judge::IsRampBranch() {
  const uint32_t in = In(), out = Out();
  if (AbsA(out) > 8191) return 0;
  bool nearRoad = false;
  for (uint32_t i = 0; i < Count(); ++i) {
    if (AbsA(i) < 5461 && (Kind(i) == 1 || Kind(i) == 2)) nearRoad = true;
  }
  if (!nearRoad || !(Kind(in) == 1 || Kind(in) == 2) || Kind(out) != 5 || Class(in) != Class(out) || Highway(in) ||
      Highway(out)) {
    return 0;
  }
  bool any = false, conflict = false;
  const uint16_t s = ScanSides(
      [&](uint32_t l) { return Class(l) == Class(in) && A(l) != GUD_ANGLE_NOT_COMPARED; }, 13653, &any, &conflict);
  if (!any) return 0;
  flags_ = s != 0 ? static_cast<uint16_t>(s | 0x8020) : static_cast<uint16_t>((A(out) >= 0 ? 2 : 18) | 0x8020);
  return 1;
}

uint32_t GUD_GP_Judge::IsUTurnOnSameRoad() {
  const uint32_t in = In(), out = Out();
  auto uKind = [&](uint32_t i) { return Kind(i) == 2 || Kind(i) == 5 || Kind(i) == 6; };
  if (!uKind(in) || !uKind(out) || AbsA(out) <= 30037 || Class(in) != Class(out) || !Joined() ||
      GUD_CL_RouteCode(X(), in) != GUD_CL_RouteCode(X(), out)) {
    return 0;
  }
  flags_ = 0x8006;
  return 1;
}

// The first other link of kind 0 decides. flags_ is set even when the answer is 0: an exit to the
// right of that link counts only if force is 1.
uint32_t GUD_GP_Judge::TurnAtNonRoad(uint32_t force) {
  for (uint32_t k = 0; k < Count(); ++k) {
    if (k == In() || k == Out() || Kind(k) != 0) continue;
    flags_ = A(Out()) > A(k) ? 0x8002 : 0x8012;
    return flags_ == 0x8012 || force == 1;
  }
  return 0;
}

uint32_t GUD_GP_Judge::UTurnAcrossMedian() {
  if (state_.uTurnAcross != 1) return 0;
  flags_ = 0x8006;
  return 1;
}

// True when no passable link within 10923 rivals the exit. A lower class number rivals it, as does
// a higher one below 5; an equal class does so only with a suitable kind and position.
uint32_t GUD_GP_Judge::FollowsMainRoadOnly() {
  const uint32_t in = In(), out = Out();
  if (AbsA(out) >= 5462 || Class(in) != Class(out)) return 0;
  bool right = false, left = false;
  for (uint32_t i = 0; i < Count(); ++i) {
    if (i == in) continue;
    (IsRightOf0(A(i)) ? right : left) = true;
  }
  const bool bothSides = right && left;
  const bool outRoad = Kind(out) == 1 || Kind(out) == 2;
  for (uint32_t l = 0; l < Count(); ++l) {
    if (l == out || !Passable(l) || AbsA(l) >= 10923) continue;
    if (Class(l) < Class(in)) return 0;
    if (Class(l) == Class(in) && (Kind(l) == 1 || Kind(l) == 2 || !outRoad) && (bothSides || AbsA(l) <= AbsA(out))) {
      return 0;
    }
    if (Class(l) > Class(in) && Class(l) < 5) return 0;
  }
  return 1;
}

uint32_t GUD_GP_Judge::IsOppositeLink(uint32_t i) {
  for (uint32_t j = 0; j < Count(); ++j) {
    if (j == In() || j == i || Class(j) != Class(i) || Kind(j) != Kind(i)) continue;
    // Angles are subtracted without wrapping, so the band lies on both sides of the half circle
    // 32768: -17000 and 17000 differ by 34000 and count as opposite.
    const int32_t d = Abs(A(i) - A(j));
    if (d >= 30038 && d <= 35496) return 1;
  }
  return 0;
}

// Names the side among near-straight links, the exit included. With two, the side follows from the
// other link; with more, from the straightest one, and an exit that is itself straightest gets
// 0x8000. With fewer, flags_ is untouched.
uint32_t GUD_GP_Judge::KeepAmongNearLinks() {
  const uint32_t out = Out();
  uint32_t n = 0, best = GUD_NO_LINK, nearest = GUD_NO_LINK;
  for (uint32_t l = 0; l < Count(); ++l) {
    if (l == In() || !Passable(l) || AbsA(l) >= 5462) continue;
    ++n;
    if (best == GUD_NO_LINK || AbsA(l) < AbsA(best)) best = l;
    if (l != out && (nearest == GUD_NO_LINK || AbsA(l) < AbsA(nearest))) nearest = l;
  }
  if (n == 2 && nearest != GUD_NO_LINK) {
    flags_ = A(nearest) < A(out) ? 0x8001 : 0x8011;
  } else if (n > 2) {
    flags_ = best != out ? (A(best) < A(out) ? 0x8001 : 0x8011) : 0x8000;
  }
  return 1;
}

uint32_t GUD_GP_Judge::IsTJunction() {
  const uint32_t in = In(), out = Out();
  if (Count() != 3) return 0;
  uint32_t t = 0;
  while (t == in || t == out) ++t;
  const int32_t d = Abs(A(out) - A(t));
  if (d < 30038 || d > 35496) return 0;
  for (uint32_t i = 0; i < Count(); ++i) {
    if (i != in && AbsA(i) < 10922) return 0;
  }
  return 1;
}

uint32_t GUD_GP_Judge::FollowsMainLink() { return X().continuing == Out(); }

uint32_t GUD_GP_Judge::KeepToMainLink() {
  const uint16_t main = X().continuing;
  if (main == GUD_NO_LINK || main == Out()) return 0;
  flags_ = GUD_GP_SideOf(A(Out()), A(main)) == 18 ? 0x8011 : 0x8001;
  return 1;
}

uint32_t GUD_GP_Judge::ArrivingRoadContinues() {
  const uint32_t in = In(), out = Out();
  if (Class(in) >= Class(out)) return 0;
  for (uint32_t l = 0; l < Count(); ++l) {
    if (l != in && l != out && Passable(l) && AbsA(l) < 5462 && Class(l) == Class(in)) return 1;
  }
  return 0;
}

uint32_t GUD_GP_Judge::IsHighwayCrossing() {
  const uint32_t in = In(), out = Out();
  if (Count() != 4 || !(Highway(in) || Highway(out)) || AbsA(out) > 2729) return 0;
  uint32_t o[2], n = 0;
  for (uint32_t i = 0; i < Count(); ++i) {
    if (i != in && i != out) o[n++] = i;
  }
  return Abs(A(o[0]) - A(o[1])) > 30037;
}

uint32_t GUD_GP_Judge::IsOffsetCrossroads() {
  const uint32_t in = In(), out = Out();
  if (Count() != 4) return 0;
  uint32_t s = GUD_NO_LINK;
  for (uint32_t i = 0; i < Count() && s == GUD_NO_LINK; ++i) {
    if (i != in && AbsA(i) <= 2730) s = i;
  }
  if (s == GUD_NO_LINK) return 0;
  uint32_t o[GUD_BRANCH_MAX], n = 0;
  for (uint32_t i = 0; i < Count(); ++i) {
    if (i == in || i == s) continue;
    if (AbsA(i) > 27306 || Abs(A(i) - A(s)) < 5461) return 0;
    o[n++] = i;
  }
  if (n == 2 && Abs(A(o[0]) - A(o[1])) < 30037) return 0;
  // An exit on the near-straight link returns 1 with flags_ 0, which ClassifyFull turns into no
  // guidance instead of trying further rules.
  flags_ = s != out ? static_cast<uint16_t>(0x8002 | (flags_ & kLeft)) : uint16_t{0};
  return 1;
}

uint32_t GUD_GP_Judge::IsHighwayBranch() {
  const uint32_t in = In(), out = Out();
  const uint16_t k = Kind(in);
  if (!(k == 1 || k == 2 || k == 7) || Kind(out) != 5 || Class(in) != Class(out) || !Highway(in) || !Highway(out)) {
    return 0;
  }
  // 10 stays when the other open links lie on both sides or there are none; 21 is used when all
  // are right of the exit, 5 when none is.
  uint16_t code = 10;
  if (Count() >= 3) {
    bool right = false, left = false;
    for (uint32_t l = 0; l < Count(); ++l) {
      if (l == in || l == out || Pass(l) == 2) continue;
      (A(l) > A(out) ? right : left) = true;
    }
    if (right && !left) code = 21;
    if (left && !right) code = 5;
  }
  flags_ = static_cast<uint16_t>(code | kGuidePoint);
  return 1;
}

uint32_t GUD_GP_Judge::IsRampOnHighway() {
  if (Joined() || NoOtherNearStraight()) return 0;
  const uint32_t in = In(), out = Out();
  const bool same = Class(in) == Class(out) && Highway(in) && Highway(out);
  bool any = false, conflict = false;
  uint16_t s = 0;
  if (Kind(in) == 5) {
    if (Kind(out) != 5 || !Highway(in) || !Highway(out)) return 0;
    s = ScanSides([&](uint32_t l) { return l != in && Highway(l) && Kind(l) != 7 && Pass(l) != 2; }, 13653, &any, &conflict);
    if (!any) return 0;
  } else if (Kind(in) == 3 && Kind(out) == 3) {
    s = ScanSides([&](uint32_t l) { return l != in && Kind(l) != 7; }, 13653, &any, &conflict);
    if (!any) return 0;
  } else if (Kind(in) == 3 && Kind(out) == 5) {
    if (!same) return 0;
    s = ScanSides([&](uint32_t l) { return l != in; }, 13653, &any, &conflict);
  } else {
    if (!same) return 0;
    for (uint32_t l = 0; l < Count(); ++l) {
      if (l != in && l != out && Kind(l) != 3 && Kind(l) != 5 && Kind(l) != 7) return 0;
    }
    flags_ |= kGuidePoint;
    return 1;
  }
  flags_ = static_cast<uint16_t>(s | kGuidePoint);
  return 1;
}

uint32_t GUD_GP_Judge::IsHighwayJunction() {
  const uint32_t in = In(), out = Out();
  if (!(Highway(in) || Highway(out)) || Count() < 3 || !(Kind(in) == 1 || Kind(in) == 2)) return 0;
  bool near = false;
  for (uint32_t l = 0; l < Count(); ++l) {
    if (l != in && l != out && AbsA(l) < 13654) near = true;
  }
  if (!near) return 0;
  if (Kind(out) == 3 || Kind(out) == 5) {
    for (uint32_t l = 0; l < Count(); ++l) {
      if (l != out && (Kind(l) == 5 || Kind(l) == 7)) return 0;
    }
  } else {
    if (Class(in) != 1) return 0;
    for (uint32_t l = 0; l < Count(); ++l) {
      if (l != out && l != in && Kind(l) != 3) return 0;
    }
  }
  bool any = false, conflict = false;
  const uint16_t s = ScanSides([&](uint32_t l) { return l != in; }, 13653, &any, &conflict);
  // Agreement gives 0x8042 for right and 0x8052 for left; contradicting links give 0x8040 without
  // a side.
  flags_ = conflict ? uint16_t{0x8040} : static_cast<uint16_t>((s & kLeft) | 0x8042);
  return 1;
}

// ---- classifications ---------------------------------------------------------------------------

uint16_t GUD_GP_Judge::ClassifySimple() {
  if (IsIntoClass10()) return GUD_DECIDE_INTO_CLASS10;
  // Comes before IsMarkedLink, which is also true for these links and would hide this case.
  if (IsMarkedFromHighway()) return GUD_DECIDE_MARKED_FROM_HIGHWAY;
  if (IsMarkedLink()) return GUD_DECIDE_MARKED;
  return GUD_DECIDE_NONE;
}

uint16_t GUD_GP_Judge::ClassifyLeading() {
  if (IsLeaveToNonRoad()) return GUD_DECIDE_LEAVE_TO_NON_ROAD;
  if (IsEnterFromNonRoad()) return GUD_DECIDE_ENTER_FROM_NON_ROAD;
  if (IsBothNonRoad()) return GUD_DECIDE_NONE;
  const uint16_t simple = ClassifySimple();
  if (simple != GUD_DECIDE_NONE) return simple;
  if (IsMergeNode()) return Highway(In()) ? GUD_DECIDE_MERGE_HIGHWAY : GUD_DECIDE_MERGE;
  if (IsHighwayEntrance()) return GUD_DECIDE_HIGHWAY_ENTRANCE;
  if (IsHighwayBranch()) return GUD_DECIDE_HIGHWAY_BRANCH;
  // 0 means undecided, and the callers go on with their own rules.
  return 0;
}

uint16_t GUD_GP_Judge::ClassifyBasic() {
  if (const uint16_t d = ClassifyLeading()) return d;
  if (IsHighwayJunction()) return GUD_DECIDE_HIGHWAY_JUNCTION;
  if (IsRampBranch()) return GUD_DECIDE_RAMP_BRANCH;
  if (IsRampOnHighway()) return GUD_DECIDE_RAMP_ON_HIGHWAY;
  return GUD_DECIDE_NONE;
}

uint16_t GUD_GP_Judge::ClassifyFull() {
  const bool mainRoad = MainRoadMode();
  // Runs before the rules because it overwrites continuing, which FollowsMainLink reads, and may
  // preset flags_ that a later rule replaces.
  if (mainRoad) ScoreMainLink();
  if (const uint16_t d = ClassifyLeading()) return d;
  if (IsRampBranch()) return GUD_DECIDE_RAMP_BRANCH;
  if (IsOffsetCrossroads()) return (flags_ & kGuidePoint) ? GUD_DECIDE_TURN : GUD_DECIDE_NONE;
  if (IsHighwayJunction()) return GUD_DECIDE_HIGHWAY_JUNCTION;
  if (IsRampOnHighway()) return GUD_DECIDE_RAMP_ON_HIGHWAY;
  if (UTurnAcrossMedian()) return GUD_DECIDE_U_TURN;
  if (IsUTurnOnSameRoad() && Count() > 2) return GUD_DECIDE_U_TURN;
  if (Never() || FollowsMainLink()) return GUD_DECIDE_NONE;
  const int32_t a = AbsA(Out());
  if (a > 10922 && Count() > 2) return GUD_DECIDE_TURN;
  // In main-road mode the scored link alone settles what is left; the angle rules below serve the
  // other mode.
  if (!mainRoad) {
    if (a < 5461 && KeepToMainLink()) return GUD_DECIDE_TURN;
    if (a > 5461 && HasNearSameSideLink() && Count() > 2) return GUD_DECIDE_TURN;
    if (a >= 2731 && a <= 5461 && !NoOtherNearStraight() && !FollowsMainRoadOnly()) return GUD_DECIDE_TURN;
    if (a <= 2730) {
      if (IsForkWithSameRoad()) return GUD_DECIDE_TURN;
      if (CompareRoads(Out()) == 10 && !NoOtherNearStraight()) return GUD_DECIDE_TURN;
      if (ArrivingRoadContinues()) return GUD_DECIDE_TURN;
    }
    return GUD_DECIDE_NONE;
  }
  return X().continuing == Out() ? GUD_DECIDE_NONE : GUD_DECIDE_TURN;
}

// Decisions without a flags_ assignment here keep what the matching rule wrote, so a rule must
// leave flags_ complete when it returns true.
void GUD_GP_Judge::MapResult(uint16_t decision) {
  const uint16_t keptHighway = kindWord_ & 0x100;
  switch (decision) {
    case 1:
      kindWord_ = static_cast<uint16_t>(10 | keptHighway);
      flags_ = 0x800F;
      break;
    case 2:
      kindWord_ = 12;
      flags_ = 0x800B;
      break;
    case 3:
      kindWord_ = 268;
      flags_ = 0x800B;
      break;
    case 4:
    case 5:
      kindWord_ = 0;
      flags_ = 0;
      break;
    case 6:
      kindWord_ = 16;
      break;
    case 7:
      kindWord_ = 275;
      break;
    case 8:
    case 17:
      kindWord_ = 270;
      break;
    case 9:
      kindWord_ = 15;
      break;
    case 10:
      kindWord_ = 17;
      break;
    case 11:
      kindWord_ = 18;
      break;
    case 12:
      flags_ = 0x8006;
      break;
    case 13:
      flags_ = 0x8013;
      break;
    case 14: {
      const uint32_t in = In(), out = Out();
      const bool keep = Highway(in) && Highway(out) && (Kind(out) == 7 || Kind(in) == 1 || Kind(in) == 2);
      if (!keep) kindWord_ = static_cast<uint16_t>(kindWord_ & ~0x100);
      // Some turn rules answer without touching flags_, so the guide-point bit is added here to
      // the direction PrepareCross found.
      flags_ |= kGuidePoint;
      break;
    }
    case 15:
      flags_ = static_cast<uint16_t>(0x8001 | (flags_ & kLeft));
      break;
    case 18:
      kindWord_ = 14;
      break;
    default:
      break;
  }
}
