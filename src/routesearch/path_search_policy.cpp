/*
 * Sets the cost figures of a network search, prices junctions and turns, and decides which paths
 * stay in the candidate table. SetLimits turns the condition word and the distance into stored
 * figures and must run before anything reads them. The pricing methods look at two link slots of
 * one node and swap their roles by search direction. The path methods walk parent chains in the
 * work area and share one mark: the path of an accepted candidate is marked, and that mark then
 * lowers the score of later paths that join it and holds back side branches leaving it.
 */
#include "routesearch/path_search_policy.h"

#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_search_candidates.h"
#include "routesearch/path_search_tree.h"
#include "routesearch/path_start_links.h"

namespace {
// Set by MarkPath and read by the share score and the side-branch promotion. These marks share the
// entry's flag word with the low three bits that pick its node key base, so a new mark must stay
// clear of 0x0007.
constexpr uint16_t kOnCandidatePath = 0x0020;
constexpr uint16_t kDetourMark = 0x0200;  // set by route extraction on the entries of the detour slots
constexpr uint16_t kLevelConnection = 0x0010;
constexpr uint16_t kUsable = 0x0800;
constexpr uint16_t kFerry = 0x0400;

// Takes the shorter way round the circle: 350 and 10 differ by 340, which becomes 20. Both
// headings must lie within one full circle, or the subtraction from 360 would wrap.
uint32_t HeadingDiff(uint32_t a, uint32_t b) {
  uint32_t d = a > b ? a - b : b - a;
  return d > 180 ? 360 - d : d;
}
}  // namespace

void PATH_SearchPolicy::SetLimits(uint32_t kind, uint32_t d, uint32_t flag) {
  // The lower bound belongs to the band: 19,999 gives 0, 20,000 gives 1 and 50,000 gives 2.
  const int32_t band = d < 20000 ? 0 : d < 50000 ? 1 : 2;
  if (maxFirstValue) *maxFirstValue = 0;
  const uint32_t k = kind & 15;
  if (k != 1) {
    k2 = 25;
  } else {
    k2 = (kind & 0x2000) ? 0 : static_cast<uint32_t>(3 * band);
  }
  // With distance 30,000, no flag and class 1, band 1 gives 1550 and 850, which the 40 percent cut
  // below turns into 620 and 340.
  int32_t v3 = flag ? 0 : 350 * band + 1200;
  int32_t v4 = 300 * band + 550;
  if (k == 1 || k == 2) {
    v3 = v3 * 40 / 100;
    v4 = v4 * 40 / 100;
  }
  k3 = static_cast<uint32_t>(v3);
  k4 = static_cast<uint32_t>(v4);
  SetCostFactors(kind);
}

void PATH_SearchPolicy::SetCostFactors(uint32_t kind) {
  const uint32_t k = kind & 15;
  // The other steps are offsets from steps[0], which must hold its value before this runs.
  steps[1] = steps[0] + 2;
  steps[2] = steps[0] + 4;
  steps[3] = steps[0] + 4;
  const int32_t x = stepBase;
  const int32_t shares[6] = {0, 20, 40, 60, 80, 100};
  // With a base of 250 the row reads 0, 50, 100, 150, 200, 250.
  for (int i = 0; i < 6; ++i) stepTables[0][i] = static_cast<int16_t>(i == 0 ? 0 : i == 5 ? x : x * shares[i] / 100);
  kindClass = (k == 1 || k == 2) ? 3 : 1;
  if (kind & 0x2000) {
    pair1[0] = 800;
    pair1[1] = 0;
  } else {
    pair1[0] = (kind & 0x1000) ? 0 : 200;
    pair1[1] = 200;
  }
  // The cut applies after the flag choices, so kind 0x2001 ends with 320 and 0.
  if (k == 1 || k == 2) {
    pair1[0] = pair1[0] * 40 / 100;
    pair1[1] = pair1[1] * 40 / 100;
  }
  // The flags are tested before the class, so a set flag hides the class value.
  k1 = (kind & 0x1000) ? -75 : (kind & 0x2000) ? 600 : k == 1 ? -15 : k == 2 ? -40 : -30;
  pair2[0] = (kind & 0x4000) ? -75 : (kind & 0x8000) ? 500 : k == 1 ? -17 : k == 2 ? -60 : -55;
  if (k == 0) {
    pair3[0] = -48;
  } else if (k == 1) {
    pair3[0] = -16;
  } else if (k == 2) {
    pair3[0] = -53;
  }
  pair2[1] = pair2[0];
  pair3[1] = pair3[0];
  const uint32_t fixed[5] = {94, 97, 97, 100, 110};
  for (int i = 0; i < 5; ++i) percentages[3 + i] = fixed[i];
  const uint32_t side = setting && setting->roadMode == 1 ? 90 : 115;
  percentages[9] = percentages[10] = side;
  separate[0] = separate[1] = 115;
  auto toward = [&](uint32_t p) -> uint32_t {
    // Signed arithmetic is needed because percentages may lie below 100. It scales the distance
    // from 100: for class 1, 115 becomes 107 and 90 becomes 95; for class 2 they become 137 and
    // 75.
    int32_t v = static_cast<int32_t>(p) - 100;
    if (k == 1) return static_cast<uint32_t>((v >> 1) + 100);
    return static_cast<uint32_t>(v * 10 / 4 + 100);
  };
  if (k == 1 || k == 2) {
    for (uint32_t& p : percentages) p = toward(p);
    for (uint32_t& p : separate) p = toward(p);
  }
  // These fixed values must come after the scaling, which would turn 150 into 225.
  if (k == 2) {
    percentages[9] = 150;
    percentages[10] = 200;
    separate[0] = 150;
    separate[1] = 200;
  }
  turnValue = k == 1 ? 100 : k == 2 ? 400 : 240;
  last = 90;
}

void PATH_SearchPolicy::SetBranchLimit() {
  const uint32_t f = conditions ? conditions->flags : 0;
  branchLimit = (f & PATH_COND_ROAD_TYPE_RULE) ? 2 : 8;
  // Tested last, so either of these bits gives 12 even when the road type rule asked for 2.
  if (f & 0x0060) branchLimit = 12;
}

// Charges for moving between two links of a node that run in nearly the same heading, in two
// cases: both are class 2 without one continuing the other, or link a is class 4 and the entry's
// parent arrived by a class 2 or 4 link. Anything that cannot be resolved costs 0.
uint32_t PATH_SearchPolicy::GetJunctionCost(uint32_t r, uint32_t k, uint32_t a, int direction, uint32_t entry,
                                            uint8_t* area, const PATH_SearchTree& tree) {
  if (!PATH_Net_IsValidLinkSlot(network, r, a)) return 0;
  const uint32_t ca = PATH_Net_GetRoadClass(network, r, a);
  uint32_t heading = 0;
  bool compare = false;
  const bool continues = direction == 0 ? PATH_Net_GetLinkCode(network, r, a) == k : PATH_Net_GetLinkCode(network, r, k) == a;
  if (PATH_Net_GetRoadClass(network, r, k) == 2 && ca == 2 && !continues) {
    heading = PATH_Net_GetLinkField9(network, r, a);
    // Entries below 32 are the start records and have no parent link to look back at, so they are
    // left out.
    compare = true;
  } else if (ca == 4 && entry >= 32 && area) {
    // The link by which the entry's parent arrived at its node.
    const uint16_t* parent = PATH_AreaAt<uint16_t>(area, tree.parent);
    const uint16_t* farNode = PATH_AreaAt<uint16_t>(area, tree.farNode);
    const uint16_t* flags = PATH_AreaAt<uint16_t>(area, tree.flags);
    if (entry >= tree.entryCapacity) return 0;
    uint32_t p = parent[entry];
    if (p >= tree.entryCapacity) return 0;
    uint32_t node = PATH_NodeRef(flags[p] & 7, farNode[p]);
    const PATH_EndRecordList* starts = endRecords[tree.side ? 1 : 0];
    // For a start record the bit 0x4000 says that the low nine bits already hold a heading, so no
    // slot has to be resolved.
    if (p < 32 && starts && static_cast<int>(p) < starts->Count() && (starts->Record(static_cast<int>(p))->arrivingSlot & 0x4000)) {
      heading = starts->Record(static_cast<int>(p))->arrivingSlot & 0x1FF;
      compare = true;
    } else {
      uint32_t slot = 0;
      PATH_TreeArrays view = PATH_TreeView(area, tree, starts);
      if (PATH_Net_ResolveRecordSlot(network, view, node, p, &slot) != 0 || !PATH_Net_IsValidLinkSlot(network, node, slot)) return 0;
      uint32_t cls = PATH_Net_GetRoadClass(network, node, slot);
      if (cls != 2 && cls != 4) return 0;
      heading = PATH_Net_GetLinkField9(network, node, slot);
      compare = true;
    }
  }
  if (!compare) return 0;
  // A difference of exactly 20 is still charged; from 21 on the links count as diverging.
  if (HeadingDiff(PATH_Net_GetLinkField9(network, r, k), heading) > 20) return 0;
  uint32_t cost = junctionBase;
  if (ca == 4) {
    uint32_t length = PATH_Net_GetLinkLength(network, r, a);
    // With a base of 400, a link of length 10 costs 400, one of 20 costs 200 and one of 50 costs
    // 100; from 80 on the cost is a flat 100 whatever the base.
    cost = length < 15 ? junctionBase : length < 30 ? junctionBase / 2 : length < 80 ? junctionBase / 4 : 100;
  }
  uint32_t level = PATH_Net_GetNodeLevel(network, r);
  if (level == 1) cost *= 2;
  if (level == 2 || level == 3) cost *= 5;
  return cost;
}

uint32_t PATH_SearchPolicy::GetThroughTurnCost(uint32_t r, uint32_t k, uint32_t a, int direction, uint32_t distance) {
  if (!PATH_Net_IsValidLinkSlot(network, r, a)) return 0;
  // Direction only swaps which slot is the way in, so both search sides price the same movement.
  const uint32_t in = direction == 0 ? a : k, other = direction == 0 ? k : a;
  const uint32_t c = PATH_Net_GetLinkCode(network, r, in);
  // Following the link's own continuation is free; only leaving it can cost something.
  if (other == c || !PATH_Net_IsValidLinkSlot(network, r, c) || !levelProc) return 0;
  if (!levelProc->TestSectionFlagOfLink(r, in, 0x04) || !levelProc->TestSectionFlagOfLink(r, c, 0x04)) return 0;
  // Half of the base is fixed and half shrinks with the remaining share: share 40 and base 600
  // give 70 percent, or 420. Without start links the share is 0 and the cost 300.
  int32_t share = startLinks ? startLinks->GetRemainingShare(distance) : 0;
  // Marked links lie within the first limit, so the share is not negative; a damaged mark that
  // says otherwise costs nothing rather than wrapping round.
  int64_t cost = (static_cast<int64_t>(share) * 50 / 100 + 50) * throughTurnBase / 100;
  return cost > 0 ? static_cast<uint32_t>(cost) : 0;
}

// Scores how much of the path to entry e is its own, in percent, by walking back to the first
// entry marked as a candidate path. The paths of earlier candidates must be marked by then, or a
// path looks wholly new.
int16_t PATH_SearchPolicy::GetPathShareScore(uint8_t* area, const PATH_SearchTree& t, uint32_t e, bool* flagOut) const {
  const uint16_t* parent = PATH_AreaAt<uint16_t>(area, t.parent);
  const uint16_t* flags = PATH_AreaAt<uint16_t>(area, t.flags);
  const uint16_t* farNode = PATH_AreaAt<uint16_t>(area, t.farNode);
  const uint32_t* distance = PATH_AreaAt<uint32_t>(area, t.distance);
  const uint8_t* labelBytes = PATH_AreaAt<uint8_t>(area, t.labels);
  *flagOut = false;
  bool allLevel = true;
  uint32_t at = e;
  // The parent chain is bounded by the entries handed out; a cycle in damaged arrays ends the walk.
  for (uint32_t steps = 0; steps <= t.entryCapacity && at < t.entryCapacity; ++steps) {
    uint16_t f = flags[at];
    // Tested before the loop can stop, so the joining entry counts as well.
    if ((f & kUsable) && !(f & kFerry)) *flagOut = true;
    if ((f & kOnCandidatePath) || at < 32) break;
    if (!(f & kLevelConnection)) allLevel = false;
    at = parent[at];
  }
  if (at >= t.entryCapacity) return 100;
  // The walk reached a start record without meeting a marked path, so nothing is shared.
  if (at < 32 && !(flags[at] & kOnCandidatePath)) return 100;
  const uint32_t total = distance[e], shared = distance[at];
  if (total == 0) return 100;
  if (total < shared) return 0;
  // Widened to 64 bits because the product with 100 can exceed 32. Total 1000 with 400 shared
  // gives 60.
  int16_t s = static_cast<int16_t>(static_cast<uint64_t>(total - shared) * 100 / total);
  uint64_t key = static_cast<uint64_t>(PATH_NodeKeyBase()[flags[at] & 7]) + farNode[at];
  bool candidateNode = key < t.keyCapacity && (labelBytes[key] & 0x40);
  // The sign carries a second answer: the 60 becomes -60 when the path's own part is all level
  // connections and joins at a node whose label has bit 0x40. Callers must take the absolute value
  // for the share.
  return allLevel && candidateNode ? static_cast<int16_t>(-s) : s;
}

uint32_t PATH_SearchPolicy::CompareRanges(uint32_t sa, uint32_t la, uint32_t sb, uint32_t lb, uint32_t* overlap) {
  // The halves are swapped so that the starts compare in the right order: 0x00020001 becomes
  // 0x00010002.
  const uint64_t a = (sa >> 16) | (sa << 16), b = (sb >> 16) | (sb << 16);
  // The ends are inclusive, hence the + 1 in the overlaps, and are kept in 64 bits so that a range
  // near the top does not wrap. Ranges 10 to 15 and 13 to 18 overlap by 3 with code 9; exchanging
  // them gives code 10.
  const uint64_t ea = (a & 0xFFFFFFFF) + la, eb = (b & 0xFFFFFFFF) + lb;
  const uint64_t A = a & 0xFFFFFFFF, B = b & 0xFFFFFFFF;
  if (A == B) {
    if (ea == eb) return *overlap = la + 1, 2;
    if (eb > ea) return *overlap = la + 1, 6;
    return *overlap = lb + 1, 5;
  }
  if (A < B) {
    if (ea < B) return *overlap = 0, 0;
    if (ea == eb) return *overlap = lb + 1, 3;
    if (ea < eb) return *overlap = static_cast<uint32_t>(ea - B + 1), 9;
    return *overlap = lb + 1, 7;
  }
  if (eb < A) return *overlap = 0, 1;
  if (ea == eb) return *overlap = la + 1, 4;
  if (eb < ea) return *overlap = static_cast<uint32_t>(eb - A + 1), 10;
  return *overlap = la + 1, 8;
}

void PATH_SearchPolicy::MarkCandidatePath(uint8_t* area, const PATH_SearchTree& t, uint32_t e) const {
  MarkPath(area, t, e, nullptr);
}

void PATH_SearchPolicy::MarkPath(uint8_t* area, const PATH_SearchTree& t, uint32_t e, uint16_t* detour) {
  const uint16_t* parent = PATH_AreaAt<uint16_t>(area, t.parent);
  uint16_t* flags = PATH_AreaAt<uint16_t>(area, t.flags);
  uint32_t at = e;
  // Bounded like the share walk: damaged parent arrays cannot loop.
  for (uint32_t steps = 0; steps <= t.entryCapacity && at < t.entryCapacity; ++steps) {
    // Marks run from an entry all the way to its start, so beyond a marked entry there is nothing
    // left to mark.
    if (flags[at] & kOnCandidatePath) return;
    flags[at] = static_cast<uint16_t>(flags[at] | kOnCandidatePath);
    // Keeps the detour entry nearest to e; 0 stands for none found yet.
    if (detour && *detour == 0 && (flags[at] & kDetourMark)) *detour = static_cast<uint16_t>(at);
    // Checked after marking, so the start entry carries the mark too and the share walk can
    // recognise it.
    if (at < PATH_CANDIDATE_PLACES) return;
    at = parent[at];
  }
}

// Returns a place for a new candidate, or PATH_CANDIDATE_PLACES when there is none. A full table
// gives up one record of the fullest direction class, but only while some class has fewer than
// two.
uint32_t PATH_SearchPolicy::MakeCandidateRoom(PATH_SearchCandidateTable* table) const {
  if (table->candidateCount < PATH_CANDIDATE_PLACES) return table->candidateCount;
  PATH_ClassBlock* block = PATH_CandidateClassBlock(table, conditions ? conditions->pass : 0);
  if (!block) return PATH_CANDIDATE_PLACES;
  uint32_t most = 0, fewest = 0;
  for (uint32_t c = 1; c < 8; ++c) {
    if (block->counters[c] > block->counters[most]) most = c;
    if (block->counters[c] < block->counters[fewest]) fewest = c;
  }
  if (block->counters[fewest] >= 2) return PATH_CANDIDATE_PLACES;
  // Searches from the back, so the last suitable record goes first; records from a level link or
  // with a branching are kept.
  for (uint32_t i = PATH_CANDIDATE_PLACES; i-- > 0;) {
    PATH_CandidateRecord* r = PATH_Candidate(table, i);
    if (r->directionClass != most || (r->flags & (PATH_CAND_FROM_LEVEL_LINK | PATH_CAND_BRANCHING))) continue;
    *r = PATH_CandidateRecord{};
    --table->candidateCount;
    if (block->counters[most] > 0) --block->counters[most];
    // The freed place can lie in the middle of the table, so the caller must fill this index and
    // not the one at candidateCount.
    return i;
  }
  return PATH_CANDIDATE_PLACES;
}

void PATH_SearchPolicy::PromoteSideBranches(uint8_t* area, const PATH_SearchTree& t,
                                            PATH_SearchCandidateTable* table) const {
  if (table->candidateCount >= PATH_CANDIDATE_PLACES) return;
  const uint16_t* flags = PATH_AreaAt<uint16_t>(area, t.flags);
  const uint32_t h = table->sideBranchCount < PATH_SIDE_BRANCH_PLACES ? table->sideBranchCount : PATH_SIDE_BRANCH_PLACES;
  // Side branches are stored behind the candidate places and are taken from the last to the first.
  for (uint32_t j = PATH_CANDIDATE_PLACES + h; j-- > PATH_CANDIDATE_PLACES;) {
    if (table->candidateCount >= PATH_CANDIDATE_PLACES) return;
    const PATH_CandidateRecord branch = *PATH_Candidate(table, j);
    const uint32_t remaining = j - PATH_CANDIDATE_PLACES + 1;
    const uint32_t freePlaces = PATH_CANDIDATE_PLACES - table->candidateCount;
    // A branch off a path that already leads to a candidate yields while others can fill the places.
    const bool onPath = branch.entry < t.entryCapacity && (flags[branch.entry] & kOnCandidatePath);
    // With 3 places free, a branch on a marked path is passed over while 4 or more branches remain
    // and accepted from the third-last on. A branch passed over is not tried again.
    if (onPath && remaining > freePlaces) continue;
    // Marking at once lets this branch count against the ones still to come.
    MarkCandidatePath(area, t, branch.entry);
    *PATH_Candidate(table, table->candidateCount) = branch;
    ++table->candidateCount;
  }
}

// The first matching rule wins: condition flag 0x0004, then road mode 0 without a usable start
// road, then the size of the setting word.
uint32_t PATH_SearchPolicy::GetStartPenalty() const {
  if (conditions && (conditions->flags & 0x0004)) return 2400;
  const bool startRoad = setting && setting->startRoadFlag == 1 && setting->startRoadValue > 0;
  if ((!setting || setting->roadMode == 0) && !startRoad) return 6000;
  const uint32_t word = setting ? setting->settingWord : 0;
  // The limits are exclusive: 100,000 gives 18,000, and 50,000 falls through to the base value.
  if (word > 100000) return 24000;
  if (word > 50000) return 18000;
  return startPenaltyBase;
}

uint32_t PATH_SearchPolicy::GetAreaBandCost() const {
  // Without conditions stage 0 applies; a stage outside 0 to 3 costs nothing and never indexes the
  // table.
  const int32_t stage = conditions ? conditions->stage : 0;
  return stage >= 0 && stage < 4 ? areaBand[stage] : 0;
}
