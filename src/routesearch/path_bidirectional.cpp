// The bidirectional search: tree 0 grows from the start records and tree 1 from the end records,
// always on the side whose cheapest open entry is cheaper, until the trees meet on a link. The search
// keeps collecting meetings within a cost band and an entry budget and hands them to route extraction.
#include <algorithm>
#include <thread>

#include "routeplan/path_link_info.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_link_cost.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_search_candidates.h"
#include "routesearch/path_search_driver.h"
#include "routesearch/path_search_policy.h"
#include "routesearch/path_searcher.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"
#include "routesearch/path_start_links.h"

// Meetings the main loop collects before it stops. SearchBidirectional sets it anew on each run
// that gets past its first checks.
uint16_t PATH_MeetLimit = 32;

namespace {
constexpr uint32_t kNoCost = 0xFFFFFFFFu;
constexpr uint32_t kFirstBudget = 1200;
constexpr uint32_t kHeavyLink = 20000;
constexpr uint32_t kSlowChainSteps = 13;
constexpr uint32_t kLevelChainSteps = 800;
constexpr uint32_t kParallelEntries = 60;
constexpr uint32_t kTwinMeetingLimit = 24;
constexpr uint32_t kSweepAdds = 2;
constexpr uint16_t kUnrecorded = 0xFFFF;

void Yield() { std::this_thread::yield(); }

// Nodes of all sections share one key range: the section's base plus the node. A section outside
// the table gives the largest 64-bit value, which fails the capacity tests, so compare a key with
// keyCapacity before using it as an index.
uint64_t KeyOf(uint32_t section, uint32_t node) {
  if (section >= PATH_NODE_KEY_BASES) return ~0ull;
  return static_cast<uint64_t>(PATH_NodeKeyBase()[section]) + node;
}

bool IsStart(uint32_t e) { return e < PATH_FIRST_NETWORK_ENTRY; }
}  // namespace

// ---- Meetings ----

uint32_t PATH_SearchPolicy::ChooseSide(PATH_SearchTree* const trees[2]) {
  // If only one side has open entries it is taken; if both have, the cheaper ring head decides,
  // and a tie goes to tree 0. The choice is also stored in conditions->reverse. The mask on the
  // head index needs a ring capacity that is a power of two.
  const PATH_SearchTree* t0 = trees[0];
  const PATH_SearchTree* t1 = trees[1];
  uint32_t side = 0;
  if (t0->openCount > 0 && t1->openCount == 0) {
    side = 0;
  } else if (t0->openCount == 0 && t1->openCount > 0) {
    side = 1;
  } else if (t0->openCount > 0 && searcher && searcher->area) {
    uint8_t* area = searcher->area;
    auto head = [area](const PATH_SearchTree* t) {
      const uint16_t e = PATH_AreaAt<uint16_t>(area, t->ring)[t->ringHead & (t->ringCapacity - 1)];
      return PATH_AreaAt<uint32_t>(area, t->cost)[e];
    };
    side = head(t0) > head(t1) ? 1 : 0;
  }
  if (conditions) conditions->reverse = side;
  return side;
}

// Both trees have paid for the link they meet on, so its cost comes off once: 700 and 500 over a
// link of 200 make 1,000. If the link cannot be priced, the plain sum of 1,200 stands. The result
// is held below kNoCost, which means no cost yet.
uint32_t PATH_SearchPolicy::GetMeetingCost(PATH_SearchTree* const trees[2], uint32_t r, const PATH_SearchEntryState& st,
                                           uint32_t f, uint32_t side) {
  uint8_t* area = searcher->area;
  const PATH_TreeData own = PATH_TreeDataOf(area, *trees[side]);
  const PATH_TreeData other = PATH_TreeDataOf(area, *trees[side ^ 1]);
  uint32_t linkCost = 0;
  PATH_NetLinkCost* eval = searcher->linkCost;
  if (eval && conditions) {
    // The arriving link as the other tree priced it: against this side's direction.
    const uint32_t saved = conditions->reverse;
    conditions->reverse = side ^ 1;
    const uint32_t hour = searcher->linkInfo ? searcher->linkInfo->LookupEntryValue(own.firstValue[st.entry]) : 0;
    eval->Bind(r, searcher->ends ? searcher->ends->costParam : nullptr, hour);
    eval->PrepareNode();
    const int direction = static_cast<int>(PATH_Net_GetLinkFlag13(network, r, st.arrivingSlot) ^ conditions->reverse);
    eval->PrepareLink(static_cast<int>(st.arrivingSlot), direction);
    if (!eval->GetCachedCost(static_cast<int>(st.arrivingSlot), &linkCost)) linkCost = 0;
    // The direction belongs to the caller, so it is put back before the return.
    conditions->reverse = saved;
  }
  const uint64_t sum = static_cast<uint64_t>(other.cost[f]) + own.cost[st.entry];
  const uint64_t m = sum > linkCost ? sum - linkCost : 0;
  return m < kNoCost ? static_cast<uint32_t>(m) : kNoCost - 1;
}

namespace {

// The node an entry's link leaves from: the far node of its parent.
uint32_t OriginRef(const PATH_TreeData& d, uint32_t e) {
  const uint32_t p = d.parent[e];
  return PATH_NodeRef(d.flags[p] & 7u, d.farNode[p]);
}

}  // namespace

// Looks for the other tree's entry over the same link and, if the pair passes the tests, writes a
// record at index candidateCount without raising the count. Entry e arrived at node r through slot
// a; the other tree must hold an entry that leaves r by that slot. Returns 0 for no meeting and 1
// for one, but also 1 when the cost is not below bound, and then nothing is written.
int PATH_SearchPolicy::CheckMeetingAt(PATH_SearchTree* const trees[2], uint32_t r, const PATH_SearchEntryState& st,
                                      uint32_t side, uint32_t bound) {
  uint8_t* area = searcher->area;
  PATH_SearchTree* ownTree = trees[side];
  PATH_SearchTree* otherTree = trees[side ^ 1];
  const PATH_TreeData own = PATH_TreeDataOf(area, *ownTree);
  const PATH_TreeData other = PATH_TreeDataOf(area, *otherTree);
  PATH_SearchCandidateTable* table = searcher->candidates;
  const uint32_t e = st.entry, a = st.arrivingSlot;
  const uint32_t count = table->candidateCount;
  const uint64_t key = KeyOf(PATH_RefSection(r), PATH_RefNode(r));
  uint32_t m = kNoCost;
  bool haveCost = false;

  // Runs when the link itself is no meeting: if both trees have expanded the node e came from and
  // the other's entry for the same slot is settled, both entries are blocked. With e = 103 in a
  // group from 100 and the other group from 240, that entry is 243. Nothing is blocked while
  // either tree has 60 entries or fewer, and the result is 0 in every case.
  auto parallel = [&]() {
    const uint32_t p = own.parent[e];
    const uint64_t k = KeyOf(own.flags[p] & 7u, own.farNode[p]);
    if (k >= otherTree->keyCapacity || k >= ownTree->keyCapacity) return 0;
    if (other.nodeKeyMap[k] == 0xFFFF || own.nodeKeyMap[k] == 0xFFFF) return 0;
    if (ownTree->entriesInUse <= kParallelEntries || otherTree->entriesInUse <= kParallelEntries) return 0;
    if (e < own.nodeKeyMap[k]) return 0;
    const uint32_t g = other.nodeKeyMap[k] + (e - own.nodeKeyMap[k]);
    if (g < otherTree->entryCapacity && (other.flags[g] & PATH_ENTRY_SETTLED)) {
      own.flags[e] |= PATH_ENTRY_BLOCKED;
      other.flags[g] |= PATH_ENTRY_BLOCKED;
    }
    return 0;
  };

  if (key >= otherTree->keyCapacity || other.nodeKeyMap[key] == 0xFFFF) return parallel();
  // A node's entries lie one after another in slot order, so the first one plus the slot is the
  // entry for this link.
  const uint32_t f = other.nodeKeyMap[key] + a;
  if (f >= otherTree->entryCapacity || f >= otherTree->entriesInUse) return parallel();
  const bool upward = (own.flags[e] & PATH_ENTRY_UPWARD) != 0;
  // An upward entry can meet only an entry whose section, held in the low three flag bits, differs
  // from its parent's.
  if (upward && (other.flags[other.parent[f]] & 7u) == (other.flags[f] & 7u)) return 0;
  if ((count > 0 || upward) && (other.flags[f] & PATH_ENTRY_OPEN) && !(other.flags[f] & PATH_ENTRY_SETTLED)) {
    m = GetMeetingCost(trees, r, st, f, side);
    haveCost = true;
    // The link cost part of the sum: a heavy link settles the other side's entry right away.
    const uint64_t sum = static_cast<uint64_t>(other.cost[f]) + own.cost[e];
    const uint64_t linkCost = sum > m ? sum - m : 0;
    if (linkCost > kHeavyLink) {
      const uint64_t first = count > 0 ? PATH_Meeting(table, 0)->cost : 0;
      // A meeting needs the other entry settled. A link dearer than 20,000 may settle it early,
      // but once there is a meeting only if the new cost is below one and a half times the first:
      // with 40,000 that means below 60,000.
      if (count == 0 || static_cast<uint64_t>(m) * 2 < first * 3) other.flags[f] |= PATH_ENTRY_SETTLED;
    }
  }
  if (!(other.flags[f] & PATH_ENTRY_SETTLED)) return parallel();

  const uint32_t ePar = own.parent[e], fPar = other.parent[f];
  // A slow-class link can carry a meeting in pass 0 only, and only close to an end: one parent
  // must be a start record, and the chain from the other parent must reach its own start over
  // slow-class entries in at most 12 steps.
  if (own.flags[e] & PATH_ENTRY_SLOW_CLASS) {
    if (conditions && conditions->pass != 0) return 0;
    if (!IsStart(ePar) && !IsStart(fPar)) return 0;
    const bool ownChain = !IsStart(ePar);
    const PATH_TreeData& d = ownChain ? own : other;
    const uint32_t capacity = ownChain ? ownTree->entryCapacity : otherTree->entryCapacity;
    uint32_t at = ownChain ? ePar : fPar, steps = 0;
    for (; !IsStart(at) && steps < kSlowChainSteps; at = d.parent[at], ++steps) {
      if (at >= capacity || !(d.flags[at] & PATH_ENTRY_SLOW_CLASS)) return 0;
    }
    if (steps >= kSlowChainSteps) return 0;
  }
  if ((own.flags[e] & PATH_ENTRY_LEVEL_LINK) && (other.flags[f] & PATH_ENTRY_LEVEL_LINK)) {
    // A level-link chain counts when it ends below a node that has no node on the next level.
    auto chain = [&](const PATH_TreeData& d, uint32_t start, uint32_t capacity) {
      if (IsStart(start)) return false;
      uint32_t at = start, steps = 0;
      while (steps < kLevelChainSteps) {
        const uint32_t p = d.parent[at];
        if (p >= capacity || IsStart(p) || !(d.flags[p] & PATH_ENTRY_LEVEL_LINK)) break;
        if (!searcher->sections || searcher->sections->GetLevel(static_cast<int>(d.flags[p] & 7u)) !=
                             searcher->sections->GetLevel(static_cast<int>(d.flags[at] & 7u)))
          break;
        at = p;
        ++steps;
      }
      if (steps >= kLevelChainSteps) return false;
      if (IsStart(d.parent[at])) return false;
      const uint32_t origin = OriginRef(d, at);
      uint16_t ref[2];
      if (PATH_Net_MakeNodeRef(network, PATH_RefSection(origin), PATH_RefNode(origin), ref) != 0) return false;
      return PATH_Net_MapNodeToLevel(network, origin, 1) >= 8192;
    };
    const bool otherChain = chain(other, f, otherTree->entryCapacity);
    const bool ownChain = chain(own, e, ownTree->entryCapacity);
    // One chain that counts is enough. A chain that leads back to a start record, or still runs
    // after 800 steps, does not.
    if (!otherChain && !ownChain) {
      own.flags[e] |= PATH_ENTRY_BLOCKED;
      other.flags[f] |= PATH_ENTRY_BLOCKED;
      return 0;
    }
  }
  if (other.flags[f] & (PATH_ENTRY_BLOCKED | PATH_ENTRY_UPWARD)) return 0;
  const uint32_t origin = OriginRef(own, e);
  const uint64_t originKey = KeyOf(PATH_RefSection(origin), PATH_RefNode(origin));
  // An earlier meeting marks both nodes of its link in the arriving tree, so a neighbouring link
  // is not taken for a new meeting. Pairs where either parent is a start record are exempt.
  const bool originMarked = originKey < ownTree->keyCapacity && (own.labels[originKey] & PATH_NODE_CANDIDATE);
  if ((originMarked || (own.labels[key] & PATH_NODE_CANDIDATE)) && !IsStart(ePar) && !IsStart(fPar)) return 0;
  if (!haveCost) m = GetMeetingCost(trees, r, st, f, side);
  if (m >= bound) return 1;
  // Index PATH_MEETING_PLACES itself is allowed: SweepAfterMeeting uses it as a spare place when
  // the table is full.
  if (count <= PATH_MEETING_PLACES) {
    PATH_MeetingRecord* rec = PATH_Meeting(table, count);
    *rec = PATH_MeetingRecord{};
    rec->side = static_cast<uint16_t>(side);
    rec->entry0 = static_cast<uint16_t>(side == 0 ? e : f);
    rec->entry1 = static_cast<uint16_t>(side == 0 ? f : e);
    rec->cost = m;
    rec->score = m;
  }
  // Blocking both entries keeps this pair from being counted again from either side.
  own.flags[e] |= PATH_ENTRY_BLOCKED;
  other.flags[f] |= PATH_ENTRY_BLOCKED;
  own.labels[key] |= PATH_NODE_CANDIDATE;
  if (originKey < ownTree->keyCapacity) own.labels[originKey] |= PATH_NODE_CANDIDATE;
  return 1;
}

// The record of a found meeting waits at index candidateCount, and the count is left to the
// callers, which raise it or copy the record elsewhere.
int PATH_SearchPolicy::TestMeeting(PATH_SearchTree* const trees[2], uint32_t r, const PATH_SearchEntryState& st,
                                   uint32_t side) {
  if (!searcher || !searcher->area || !searcher->candidates || !network) return 0;
  const uint32_t e = st.entry, a = st.arrivingSlot;
  if (IsStart(e)) return 0;
  PATH_SearchCandidateTable* table = searcher->candidates;
  if (searcher->sections && searcher->sections->FindNext(static_cast<int>(st.section), 1) >= 0 && table->candidateCount > kTwinMeetingLimit)
    return 0;
  if (a >= 15 || a >= PATH_Net_GetNodeLinkCount(network, r)) return 0;
  const uint32_t roadClass = PATH_Net_GetRoadClass(network, r, a);
  if ((roadClass == 3 || (roadClass >= 5 && roadClass <= 7)) && conditions && conditions->pass != 0) return 0;
  const PATH_TreeData own = PATH_TreeDataOf(searcher->area, *trees[side]);
  if (own.flags[e] & PATH_ENTRY_BLOCKED) return 0;
  uint32_t best = kNoCost;
  const uint32_t count = table->candidateCount;
  // A record at the count is written only by a meeting the check keeps.
  PATH_MeetingRecord* next = count <= PATH_MEETING_PLACES ? PATH_Meeting(table, count) : nullptr;
  // CheckMeetingAt can return 1 without writing, so this mark, which is no valid side, shows
  // afterwards whether a record was written and its cost can serve as the bound.
  if (next) next->side = kUnrecorded;
  if (CheckMeetingAt(trees, r, st, side, best) && next && next->side != kUnrecorded) best = next->cost;
  if (searcher->sections && PATH_Label_IsSetB(*searcher->sections, r)) {
    // Twin sections are numbered in pairs, 0 with 1 and 2 with 3. The same link is looked up from
    // the twin node and checked again; the cost of a meeting just recorded is the bound, so a twin
    // that costs as much or more does not overwrite it.
    const uint32_t twinSection = PATH_RefSection(r) ^ 1u;
    const uint16_t twinNode = PATH_Label_GetB(PATH_RefSection(r), PATH_RefNode(r));
    if (twinNode == 0xFFFF) return 0;
    uint16_t ref[2];
    if (PATH_Net_MakeNodeRef(network, twinSection, twinNode, ref) != 0) return 0;
    const uint32_t r2 = PATH_NodeRef(twinSection, twinNode);
    uint32_t a2 = 0;
    if (PATH_Net_FindSameLink(network, r2, r, a, &a2) != 0 || a2 >= 16) return 0;
    PATH_SearchEntryState twin = st;
    twin.section = twinSection;
    twin.farNode = twinNode;
    twin.arrivingSlot = a2;
    twin.nodeKey = static_cast<uint32_t>(KeyOf(twinSection, twinNode));
    return CheckMeetingAt(trees, r2, twin, side, best);
  }
  return best != kNoCost ? 1 : 0;
}

// True when each end has at least one record with neither bit 0x0004 nor 0x0200; a null or empty
// list gives false. The conditions are tested first and can rule it out alone. SearchBidirectional
// uses the answer to decide whether a first meeting with a type-10 link suspends its band and
// budget.
bool PATH_SearchPolicy::BothEndsHaveNormalRecords(const PATH_EndRecordList* startList,
                                                  const PATH_EndRecordList* endList) const {
  if (!conditions) return false;
  if (conditions->routeCondition & 0x0400) return false;
  if (conditions->flags & (0x80000u | 0x100000u)) return false;
  if (conditions->routeCount == 1 && !(conditions->routeCondition & 0x0800)) return false;
  auto normal = [](const PATH_EndRecordList* list) {
    if (!list) return false;
    for (int i = 0; i < list->Count(); ++i)
      if (!(list->Record(i)->recordFlags & (0x0004 | 0x0200))) return true;
    return false;
  };
  return normal(startList) && normal(endList);
}

// Follows the parents from both entries of the meeting back to a start record, and notes a hit in
// the record's type10 field as well as in the result. The step count ends the walk even if the
// parents never reach a start.
bool PATH_SearchPolicy::MeetingUsesType10Link(PATH_SearchTree* const trees[2], uint32_t meeting) {
  if (!searcher || !searcher->candidates) return false;
  PATH_MeetingRecord* m = PATH_Meeting(searcher->candidates, meeting);
  for (uint32_t s = 0; s < 2; ++s) {
    const PATH_TreeData d = PATH_TreeDataOf(searcher->area, *trees[s]);
    uint32_t e = s == 0 ? m->entry0 : m->entry1;
    for (uint32_t steps = 0; e < trees[s]->entryCapacity && steps <= trees[s]->entriesInUse; ++steps) {
      if (d.flags[e] & PATH_ENTRY_FERRY) {
        m->type10 = 1;
        return true;
      }
      if (IsStart(e)) break;
      e = d.parent[e];
    }
  }
  return false;
}

// Tests entries still open and unsettled on the first meeting's side, up to the entry that made
// that meeting. They are settled and tested but not expanded, and at most two meetings are added.
void PATH_SearchPolicy::SweepAfterMeeting(PATH_SearchTree* const trees[2]) {
  PATH_SearchCandidateTable* table = searcher ? searcher->candidates : nullptr;
  if (!table || table->candidateCount == 0 || !conditions) return;
  const PATH_MeetingRecord first = *PATH_Meeting(table, 0);
  const uint32_t side = first.side & 1u;
  conditions->reverse = side;
  PATH_SearchTree* t = trees[side];
  const PATH_TreeData d = PATH_TreeDataOf(searcher->area, *t);
  const uint32_t limit = std::min<uint32_t>(side == 0 ? first.entry0 : first.entry1, t->entriesInUse);
  const uint32_t before = table->candidateCount;
  uint32_t added = 0;
  for (uint32_t e = PATH_FIRST_NETWORK_ENTRY; e < limit; ++e) {
    if (!(d.flags[e] & PATH_ENTRY_OPEN) || (d.flags[e] & PATH_ENTRY_SETTLED)) continue;
    PATH_SearchEntryState st;
    st.entry = e;
    if (searcher->LoadEntryState(t, &st) != 0) continue;
    uint16_t ref[2];
    if (PATH_Net_MakeNodeRef(network, st.section, st.farNode, ref) != 0) continue;
    d.flags[e] |= PATH_ENTRY_SETTLED;
    if (!TestMeeting(trees, PATH_NodeRef(st.section, st.farNode), st, side)) continue;
    // True only if the table was full at the outset, since the loop stops on filling it. The new
    // record, in the spare place, is copied in whatever its cost, and the count stays as it is.
    if (table->candidateCount >= PATH_MEETING_PLACES) {
      // A full table: the new meeting takes the place of the dearest (the last of equal maxima).
      uint32_t worst = 0;
      for (uint32_t i = 1; i < PATH_MEETING_PLACES; ++i)
        if (PATH_Meeting(table, i)->cost >= PATH_Meeting(table, worst)->cost) worst = i;
      *PATH_Meeting(table, worst) = *PATH_Meeting(table, table->candidateCount);
      break;
    }
    ++table->candidateCount;
    if (++added >= kSweepAdds || table->candidateCount >= PATH_MEETING_PLACES) break;
  }
  if (table->candidateCount < before) table->candidateCount = static_cast<uint16_t>(before);
}

// ---- The search loop ----

int PATH_Searcher::SearchBidirectional(uint8_t* result, uint32_t* info) {
  if (!area || !conditions || !network || !policy) return PATH_SEARCH_INCONSISTENT;
  PATH_SearchConditions& c = *conditions;
  // State 0 stops on both the cost band and the entry budget, 2 on the budget alone, and 1 on
  // neither until a meeting without a type-10 link turns it into 2. The meeting limit holds in
  // each.
  uint32_t state = (c.flags & 0x0100) ? 2 : 0;
  uint32_t budget = kFirstBudget, bound = kNoCost;
  meetingState = state;
  meetingBudget = budget;
  meetingBound = bound;
  PATH_MeetLimit = sections ? PATH_GetMeetLimit(c, *sections) : static_cast<uint16_t>(PATH_MEETING_PLACES);
  if (((c.flags & PATH_COND_TWINS) || c.stage == static_cast<int32_t>(c.stageLimit)) && labels) {
    // The search work area is the tables' scratch until the trees are laid out in it.
    const int rc = labels->Build(reinterpret_cast<uint16_t*>(area));
    if (rc != 0) return rc;
  }
  PATH_LayoutTrees(area, 0);
  PATH_SearchTree* trees[2] = {PATH_Tree(area, 0), PATH_Tree(area, 1)};
  const PATH_Coord origin;
  const PATH_Coord& from = startPos ? *startPos : origin;
  const PATH_Coord& to = endPos ? *endPos : origin;
  PATH_ResetTree(area, trees[0], from, to, c);
  PATH_ResetTree(area, trees[1], from, to, c);
  // Both trees share the table that tree 0 points to. TestMeeting finds nothing unless this and
  // policy->searcher are set.
  candidates = PATH_AreaAt<PATH_SearchCandidateTable>(area, trees[0]->candidates);
  policy->searcher = this;
  int rc = 0;
  if (!((c.flags & 0x0100) && c.pass > 1) && driver) {
    rc = driver->FindDirectConnection(endRecords[0], endRecords[1], area, result);
    if (rc != 0) return rc;
  }
  c.reverse = 0;
  rc = SetUp(trees[0], StartList(*trees[0]));
  if (rc != 0) return rc;
  c.reverse = 1;
  rc = SetUp(trees[1], StartList(*trees[1]));
  // Set back before the code is tested, so that a failure also leaves the direction at 0.
  c.reverse = 0;
  if (rc != 0) return rc;
  if ((c.roadPrefs & 0x0020) && !(c.flags & PATH_COND_REPEATED) && startLinks && startLinkInput) {
    rc = startLinks->Collect(StartList(*trees[0]), *startLinkInput);
    if (rc != 0) return rc;
  }
  PATH_SearchCandidateTable* table = candidates;
  uint32_t side = 0, lastNode = 0;
  // Each round pops an entry from the chosen side, tests it for a meeting, expands it and chooses
  // the side again. An entry that fails to load is already popped and is dropped.
  for (;;) {
    Yield();
    PATH_SearchTree* t = trees[side];
    PATH_SearchTree* o = trees[side ^ 1];
    if (t->openCount > 0) {
      PATH_SearchEntryState st;
      st.entry = PopOpen(t);
      if (LoadEntryState(t, &st) == 0) {
        uint16_t ref[2];
        rc = PATH_Net_MakeNodeRef(network, st.section, st.farNode, ref);
        if (rc != 0) return rc;
        const uint32_t r = PATH_NodeRef(st.section, st.farNode);
        lastNode = r;
        const uint32_t before = table->candidateCount;
        if (policy->TestMeeting(trees, r, st, side)) {
          if (before == 0) {
            if (policy->BothEndsHaveNormalRecords(endRecords[0], endRecords[1]) && policy->MeetingUsesType10Link(trees, 0))
              state = 1;
            // The first meeting fixes both limits: with 900 entries in the two trees together the
            // budget is 1,800, with 500 it is the floor of 1,200, and the bound is the meeting's
            // cost times the band factor.
            budget = std::max(2 * (trees[0]->entriesInUse + trees[1]->entriesInUse), kFirstBudget);
            bound = static_cast<uint32_t>(static_cast<double>(PATH_Meeting(table, 0)->cost) * PATH_MEETING_BAND);
          } else if (state != 0 && !policy->MeetingUsesType10Link(trees, before)) {
            state = 2;
          }
          ++table->candidateCount;
          if (table->candidateCount >= PATH_MeetLimit) break;
          // A meeting beyond the band is uncounted and ends the search. The limit is tested first,
          // so the meeting that reaches it stays even if it is dearer.
          if (state == 0 && PATH_Meeting(table, before)->cost > bound) {
            --table->candidateCount;
            break;
          }
        }
        // The budget counts only once a meeting exists; until then the trees may grow past it.
        if (table->candidateCount > 0 && state != 1 && trees[0]->entriesInUse + trees[1]->entriesInUse > budget) break;
        c.reverse = side;
        rc = ExpandNode(t, r, st);
        if (rc != 0) {
          // With a meeting in hand, a failed expansion ends the collecting but the meetings are
          // still used.
          if (table->candidateCount == 0) return rc;
          break;
        }
      }
    }
    if (t->openCount == 0) {
      if (table->candidateCount > 0) break;
      if (meetFlag && o->openCount > 0) {
        side = policy->ChooseSide(trees);
        continue;
      }
      if (o->openCount == 0) return GetFailureCode(*o);
      rc = GetFailureCode(*t);
      // Only exhaustion lets the other tree go on alone.
      if (rc != PATH_SEARCH_EXHAUSTED && rc != 0) return rc;
    }
    side = policy->ChooseSide(trees);
  }
  meetingState = state;
  meetingBudget = budget;
  meetingBound = bound;
  policy->SweepAfterMeeting(trees);
  if ((c.flags & PATH_COND_DIRECT) && driver && driver->DirectIsCheaper(*table)) return driver->FinishDirect(trees[0], result, info);
  // The loop and the sweep may leave side 1 here, so the direction is reset before extraction.
  c.reverse = 0;
  if (!extraction) return 0;
  return extraction->ExtractRoutes(trees[0], lastNode, endRecords[0], endRecords[1], result, info);
}
