// Node expansion of the network searcher: the entry block of a reached node, the admissibility of
// each link leaving it, its price, and the labelling, lowering or reconsidering of its entry, on the
// node's own level and the levels above.
#include <cstring>

#include "routeplan/path_link_info.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_link_cost.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_search_candidates.h"
#include "routesearch/path_search_policy.h"
#include "routesearch/path_searcher.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {
// Marks an absent section, node reference or junction. KeyOf returns it as a key too, and the
// keyCapacity comparisons then reject it like an unmapped node.
constexpr uint32_t kNone = 0xFFFFFFFFu;
// Costs added when a link would run back into ground the tree already covers. They discourage such
// a link without refusing it, so it can still be taken where nothing cheaper exists.
constexpr uint32_t kSettledBackPenalty = 3000000;
constexpr uint32_t kAncestorPenalty = 2000;
constexpr uint32_t kLoopPenalty = 1200;

// The node key of a reference, or kNone for a section the key bases do not cover.
uint64_t KeyOf(uint32_t ref) {
  const uint32_t s = PATH_RefSection(ref);
  if (s >= PATH_NODE_KEY_BASES) return kNone;
  // Summed in 64 bits so that a large base cannot wrap into a valid-looking key. With a base of
  // 5000 for the section, node 12 gets key 5012.
  return static_cast<uint64_t>(PATH_NodeKeyBase()[s]) + PATH_RefNode(ref);
}

// Brings any difference of two headings into 0 to 359, since % keeps the sign of a negative
// operand: 10 - 350 = -340 becomes 20.
uint32_t Headed(int32_t d) { return static_cast<uint32_t>(((d % 360) + 360) % 360); }
}  // namespace

// Index for the per-side counters and start blocks. A one-sided search is told apart by its
// direction, not by the tree it happens to grow in, so this can differ from t.side.
uint32_t PATH_Searcher::Side(const PATH_SearchTree& t) const {
  if (conditions && conditions->oneSided) return conditions->reverse ? 1 : 0;
  return t.side ? 1 : 0;
}

// A one-sided search grows from the first list it is given, whichever end that is (route planning
// puts the searched end's table first); a two-tree search from each tree's own end.
const PATH_EndRecordList* PATH_Searcher::StartList(const PATH_SearchTree& t) const {
  if (conditions && conditions->oneSided) return endRecords[0];
  return endRecords[t.side ? 1 : 0];
}

// Entry numbers below PATH_FIRST_NETWORK_ENTRY double as indexes into the start list. An index
// past the list's end, a missing list or missing conditions count as not plain.
bool PATH_Searcher::IsPlainStart(const PATH_SearchTree& t, uint32_t i) const {
  const PATH_EndRecordList* list = StartList(t);
  if (!list || !conditions || static_cast<int>(i) >= list->Count()) return false;
  return PATH_IsPlainStart(list->Record(static_cast<int>(i))->recordFlags, *conditions);
}

// Follows the parents from e, which itself counts as a match, until g or a start entry is met. The
// step limit of entriesInUse ends the walk even if the parent links formed a ring.
bool PATH_Searcher::IsAncestor(const PATH_SearchTree& t, uint32_t g, uint32_t e) const {
  PATH_TreeData d = PATH_TreeDataOf(area, t);
  uint32_t at = e;
  for (uint32_t steps = 0; steps <= t.entriesInUse && at < t.entryCapacity; ++steps) {
    if (at == g) return true;
    if (at < PATH_FIRST_NETWORK_ENTRY) return false;
    at = d.parent[at];
  }
  return false;
}

// Gives the node one run of consecutive entries, one for each link, and stores the first number
// under the node's key. Slot k of a node is thus entry nodeKeyMap[key] + k, an identity that the
// relaxing, loop and reparenting code relies on. A node that already has its run is left alone and
// reported as success.
int PATH_Searcher::AllocNodeEntries(uint32_t r, PATH_SearchTree* t) {
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  const uint64_t key = KeyOf(r);
  if (key >= t->keyCapacity) return PATH_SEARCH_NO_KEY;
  if (d.nodeKeyMap[key] != 0xFFFF) return 0;
  const int exhausted = conditions && conditions->oneSided ? PATH_SEARCH_INCONSISTENT : PATH_SEARCH_EXHAUSTED;
  const uint32_t section = PATH_RefSection(r), n = PATH_Net_GetNodeLinkCount(network, r);
  // Entry numbers are stored in 16 bits and 0xFFFF means no run, so the run has to fit below that
  // as well as in the tree. This is tested before anything is written.
  if (t->entriesInUse + n > t->entryCapacity || t->entriesInUse + n > 0xFFFF) return exhausted;
  const bool levelNode = PATH_Net_IsNodeFlag9(network, r) != 0;
  const bool mayClimb = PATH_Net_HasFlag14WithoutUpper(network, r) != 0;
  const uint32_t sectionCount = conditions ? conditions->sectionCount : 0;
  const bool twin = sections && PATH_Label_IsSetB(*sections, r);
  d.nodeKeyMap[key] = static_cast<uint16_t>(t->entriesInUse);
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t f = t->entriesInUse;
    uint16_t flags = 0;
    uint32_t target = section;
    if (levelNode && PATH_Net_FindNeighbourSection(network, r, k, &target) != 0) target = kNone;
    // A link leaving the loaded sections may instead go on in the section above, provided a later
    // pass exists and the node lies at least two levels below the limit. With stageLimit 2 that
    // holds for level 0 only. The entry is marked upward here and gets its far node during
    // expansion.
    if (mayClimb && conditions && target != section && (target == kNone || target >= sectionCount) &&
        PATH_Net_GetLinkTop3(network, r, k) != 0 && conditions->pass < conditions->stage &&
        PATH_Net_GetNodeLevel(network, r) + 2 <= conditions->stageLimit) {
      const int up = sections ? sections->FindNext(static_cast<int>(section), 1) : -1;
      flags |= PATH_ENTRY_UPWARD;
      target = up < 0 ? kNone : static_cast<uint32_t>(up);
    }
    uint16_t far = static_cast<uint16_t>(PATH_Net_GetFarNode(network, r, k));
    // Only three bits of the flags hold the section. Sections 8 to 15 keep their low bits and say
    // the rest through PATH_FAR_NODE_ELSEWHERE: section 9 is stored as 1 and read back in
    // ExpandNode as 1 + 8. An unknown section is stored as 0 and therefore reads as 8.
    if (target == kNone || target > 7) {
      far = PATH_FAR_NODE_ELSEWHERE;
      flags = static_cast<uint16_t>(flags | (target == kNone ? 0 : (target & 7)));
      if (twin) {
        // The link goes on in the twin section: name its far node there.
        const uint32_t partner = PATH_NodeRef(section ^ 1, PATH_Label_GetB(section, PATH_RefNode(r)));
        uint32_t j = 0;
        if (PATH_Net_FindSameLink(network, partner, r, k, &j) == 0 && j < 16 && !PATH_Net_IsNodeFlag9(network, partner)) {
          far = static_cast<uint16_t>(PATH_Net_GetFarNode(network, partner, j));
          flags = static_cast<uint16_t>((flags & ~7u) | ((section ^ 1) & 7));
        }
      }
    } else {
      flags = static_cast<uint16_t>(flags | target);
      // The true far node belongs to the level above and is not known yet. ExpandNode fills it in
      // once it has matched the slot to the upper node.
      if (flags & PATH_ENTRY_UPWARD) far = PATH_FAR_NODE_UNKNOWN;
    }
    d.flags[f] = flags;
    d.farNode[f] = far;
    ++t->entriesInUse;
  }
  // A run that fills the tree to the last entry also counts as exhausted: with capacity 104, 100
  // in use and 4 links, the first test passes and this one stops the search. The node then stays
  // without its expanded label.
  if (t->entriesInUse >= t->entryCapacity) return exhausted;
  d.labels[key] = static_cast<uint8_t>(d.labels[key] | PATH_NODE_EXPANDED);
  return 0;
}

// Decides whether the search may leave node r by slot k after arriving by st.arrivingSlot; each
// refusal below the start-record case raises its own counter. ExpandNode calls it with the node
// and slot of the reached level even while it works on a level above, so that one verdict holds
// for the link on all levels.
int PATH_Searcher::IsLinkAdmissible(PATH_SearchTree* t, uint32_t r, const PATH_SearchEntryState& st, uint32_t k) {
  const uint32_t e = st.entry, a = st.arrivingSlot, v = Side(*t);
  const int dir = conditions && conditions->reverse ? 1 : 0;
  uint16_t* c = counters[v];
  const PATH_EndRecordList* list = StartList(*t);
  if (e < PATH_FIRST_NETWORK_ENTRY && !IsPlainStart(*t, e)) {
    // The start record's own links are the access route already covered.
    if (list && static_cast<int>(e) < list->Count() && k < 16 && (list->Record(static_cast<int>(e))->exitMask & (1u << k))) {
      return 0;
    }
  } else {
    if (k == a) {
      ++c[2];
      return 0;
    }
    // Results 1 and 2 both refuse the turn and differ only in the counter they raise. Any other
    // result lets the link go on to the remaining tests.
    const int reg = TestTurnRegulation(r, a, k, dir);
    if (reg == 2) {
      ++c[0];
      return 0;
    }
    if (reg == 1) {
      ++c[1];
      return 0;
    }
  }
  if (!PATH_Net_GetDirFlag(network, r, k, dir)) {
    ++c[3];
    return 0;
  }
  if (PATH_Net_GetLinkBit15(network, r, k)) {
    ++c[8];
    return 0;
  }
  // The rest applies only to links carrying attribute flag 10 while bit 0x2000 of the route
  // condition is set and neither bit of 0x60 is. Every other link is admitted at this point.
  if (!conditions || !(conditions->routeCondition & 0x2000) || (conditions->flags & 0x60) ||
      !PATH_Net_GetAttrFlag10(network, r, k)) {
    return 1;
  }
  const auto* table = candidates;
  // While fewer than eight entries are open and no candidate exists, flagged links are let
  // through, because refusing them could leave the search with nowhere to go. With eight open
  // entries or one candidate the refusals apply.
  const bool quiet = t->openCount < 8 && (!table || table->candidateCount == 0);
  const uint32_t type = PATH_Net_GetLinkType4(network, r, k);
  if (type == 0 && !quiet) {
    ++c[12];
    return 0;
  }
  // A type 1 link is still admitted when the arriving link carries the same flag, so a path
  // already on such links can continue along them.
  if (type == 1 && !quiet && !(a < PATH_Net_GetNodeLinkCount(network, r) && PATH_Net_GetAttrFlag10(network, r, a))) {
    ++c[12];
    return 0;
  }
  return 1;
}

// Relies on linkCost being bound to the node and prepared for slot k, which ExpandNode does
// beforehand. The two values treat missing data differently: an unknown time, a time of 65536 or
// more, an upward entry or link type 10 gives 0xFFFF, while an unknown turn gives 0 and a large
// one is capped at 0xFFFF.
void PATH_Searcher::SetEntryValues(uint32_t k, PATH_SearchTree* t, uint32_t f, uint32_t linkType) {
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  uint32_t s = 0;
  const bool timed = !(d.flags[f] & PATH_ENTRY_UPWARD) && linkType != 10 && linkCost &&
                     linkCost->GetTimeSeconds(static_cast<int>(k), &s) && s < 65536;
  d.secondValue[f] = timed ? static_cast<uint16_t>(s) : 0xFFFF;
  uint32_t turn = 0;
  if (!linkCost || !linkCost->GetTurnSeconds(&turn)) turn = 0;
  d.thirdValue[f] = turn >= 65536 ? 0xFFFF : static_cast<uint16_t>(turn);
}

// Derives the entry's first value from its parent's, so d.parent[f] has to be set before the call.
// It does nothing unless optionF is 1.
void PATH_Searcher::UpdateFirstValue(PATH_SearchTree* t, uint32_t f, uint32_t v) {
  if (!setting || setting->optionF != 1) return;
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  // A reference, not a copy: the highest value reached goes to the policy's shared counter if
  // there is one, otherwise to the searcher's own.
  uint16_t& m = policy && policy->maxFirstValue ? *policy->maxFirstValue : maxFirstValue;
  const uint32_t p = d.firstValue[d.parent[f]];
  const bool oneSided = conditions && conditions->oneSided;
  const bool towardsEnd = oneSided ? !conditions->reverse : t->side == 0;
  v &= 0xFFFF;
  if (towardsEnd) {
    // The sum saturates instead of wrapping in 16 bits: 65000 + 1000 is stored as 65535. Only
    // growth in this direction raises the shared maximum.
    const uint32_t sum = p + v;
    d.firstValue[f] = static_cast<uint16_t>(sum > 0xFFFF ? 0xFFFF : sum);
    if (d.firstValue[f] > m) m = d.firstValue[f];
    return;
  }
  // Growing the other way, values fall from parent to child and stop at the shared maximum. With a
  // maximum of 300, parent 500 and v 80 give 420. Parent 350 and v 80 give 270, which is too low,
  // so a one-sided search stores 300 and a two-tree search keeps the parent's 350.
  uint16_t value = static_cast<uint16_t>(p > v ? p - v : 0);
  if (value < m) value = oneSided ? m : static_cast<uint16_t>(p);
  d.firstValue[f] = value;
}

// Tells whether f should hang on e although e offers no lower cost. It applies when f was reached
// through a short run of slow-class entries while a continuous chain off those classes leads from
// the same earlier entry through e. It only answers; the callers change the parent.
bool PATH_Searcher::RampReparents(PATH_SearchTree* t, uint32_t f, uint32_t e) {
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  if (f >= t->entryCapacity || e >= t->entryCapacity || (d.flags[f] & PATH_ENTRY_SLOW_CLASS)) return false;
  const uint32_t old = d.parent[f];
  if (old >= t->entryCapacity || !(d.flags[old] & PATH_ENTRY_SLOW_CLASS) || (d.flags[e] & PATH_ENTRY_SLOW_CLASS)) return false;
  // The entry's own link: road class 1 or 2.
  PATH_TreeArrays view = PATH_TreeView(area, *t, StartList(*t));
  // Recovers the node and slot an entry belongs to. The parent's far node is where the link
  // starts, and the slot is the distance from that node's first entry: entry 43 of a run starting
  // at 40 is slot 3. An entry outside the run found this way makes the lookup fail.
  auto linkOf = [&](uint32_t x, uint32_t* ref, uint32_t* slot) {
    if (x < PATH_FIRST_NETWORK_ENTRY) return false;
    const uint32_t p = d.parent[x];
    if (p >= t->entryCapacity) return false;
    *ref = PATH_NodeRef(d.flags[p] & 7, d.farNode[p]);
    const uint64_t key = KeyOf(*ref);
    if (key >= t->keyCapacity || d.nodeKeyMap[key] == 0xFFFF || x < d.nodeKeyMap[key]) return false;
    *slot = x - d.nodeKeyMap[key];
    return *slot < PATH_Net_GetNodeLinkCount(network, *ref);
  };
  uint32_t fr = 0, fk = 0;
  if (!linkOf(f, &fr, &fk)) return false;
  const uint32_t cls = PATH_Net_GetRoadClass(network, fr, fk);
  if (cls != 1 && cls != 2) return false;
  // Climbs the present parent's slow entries to the first one off the slow classes, which is where
  // the two chains must meet. More than eight slow entries in a row end the attempt.
  uint32_t j = old;
  for (int steps = 0; j < t->entryCapacity && (d.flags[j] & PATH_ENTRY_SLOW_CLASS); ++steps) {
    if (steps >= 8 || j < PATH_FIRST_NETWORK_ENTRY) return false;
    j = d.parent[j];
  }
  // From e up to j over entries off the slow classes, each link continuing the one before it.
  const int dir = conditions && conditions->reverse ? 1 : 0;
  // The link code read at a node names the slot that carries a link onwards. Searching forwards,
  // the arriving slot's code must name the later link; in reverse the roles swap and the later
  // link's code must name the arriving slot.
  auto continues = [&](uint32_t later, uint32_t earlier) {
    uint32_t lr = 0, lk = 0, er = 0, ek = 0;
    if (!linkOf(later, &lr, &lk) || !linkOf(earlier, &er, &ek)) return false;
    // The earlier link arrives at the later one's node: its slot there is the arriving slot.
    uint32_t arriving = 0;
    if (PATH_Net_ResolveRecordSlot(network, view, lr, earlier, &arriving) != 0) return false;
    return dir == 0 ? PATH_Net_GetLinkCode(network, lr, arriving) == lk : PATH_Net_GetLinkCode(network, lr, lk) == arriving;
  };
  if (!continues(f, e)) return false;
  uint32_t at = e;
  for (int steps = 0; at != j; ++steps) {
    if (steps >= 8 || at < PATH_FIRST_NETWORK_ENTRY || (d.flags[at] & PATH_ENTRY_SLOW_CLASS)) return false;
    const uint32_t up = d.parent[at];
    if (up >= t->entryCapacity) return false;
    if (up != j && !continues(at, up)) return false;
    at = up;
  }
  // The replacement chain may cost up to eight times the slow one: with 500 at the old parent, e
  // may stand at 4000 but not at 4001. The product is formed in 64 bits so it cannot overflow.
  return static_cast<uint64_t>(d.cost[e]) <= 8ull * d.cost[old];
}

// Compares two short ways from the start into the same node and says whether e should replace the
// present parent because of the side from which f turns off. Both ways must be near in cost, at
// most 400 long together, and lead back to a start within three entries.
bool PATH_Searcher::NearStartTurnBack(PATH_SearchTree* t, uint32_t r, uint32_t f, uint32_t e) {
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  const uint32_t p = d.parent[f];
  if (p >= t->entryCapacity || e >= t->entryCapacity) return false;
  if (static_cast<uint64_t>(d.cost[e]) > static_cast<uint64_t>(d.cost[p]) + 1200) return false;
  if (static_cast<uint64_t>(d.distance[e]) + d.distance[p] > 400) return false;
  const PATH_EndRecordList* list = StartList(*t);
  PATH_TreeArrays view = PATH_TreeView(area, *t, list);
  // Accepts x only if its chain reaches a start record with neither bit of 0xC0 set, after at most
  // three network entries, none of a slow class. The nodes passed on the way, other than the one x
  // arrives at, must have exactly two links, so no other road could have been chosen between.
  auto leadsToStart = [&](uint32_t x) {
    uint32_t at = x;
    for (int steps = 0; steps < 3; ++steps) {
      if (at < PATH_FIRST_NETWORK_ENTRY) {
        if (!list || static_cast<int>(at) >= list->Count()) return false;
        return (list->Record(static_cast<int>(at))->recordFlags & 0xC0) == 0;
      }
      if (d.flags[at] & PATH_ENTRY_SLOW_CLASS) return false;
      const uint32_t node = PATH_NodeRef(d.flags[at] & 7, d.farNode[at]);
      if (!network->Node(node) || (steps > 0 && PATH_Net_GetNodeLinkCount(network, node) != 2)) return false;
      at = d.parent[at];
      if (at >= t->entryCapacity) return false;
    }
    return at < PATH_FIRST_NETWORK_ENTRY && list && static_cast<int>(at) < list->Count() &&
           (list->Record(static_cast<int>(at))->recordFlags & 0xC0) == 0;
  };
  if (!leadsToStart(p) || !leadsToStart(e)) return false;
  // Headings at the node towards where e and p came from, and towards f's far node.
  auto headingFrom = [&](uint32_t x, uint32_t* out) {
    uint32_t slot = 0;
    if (PATH_Net_ResolveRecordSlot(network, view, r, x, &slot) != 0 || slot >= PATH_Net_GetNodeLinkCount(network, r)) return false;
    *out = PATH_Net_GetLinkField9(network, r, slot);
    return true;
  };
  uint32_t ha = 0, hb = 0;
  const uint64_t key = KeyOf(r);
  // The run's first entry is compared with f before it is subtracted below. A node without a run
  // holds 0xFFFF there and fails the same test.
  if (!headingFrom(e, &ha) || !headingFrom(p, &hb) || key >= t->keyCapacity || f < d.nodeKeyMap[key]) return false;
  const uint32_t h = PATH_Net_GetLinkField9(network, r, f - d.nodeKeyMap[key]);
  const uint32_t d1 = Headed(static_cast<int32_t>(h) - static_cast<int32_t>(ha));
  const uint32_t d2 = Headed(static_cast<int32_t>(h) - static_cast<int32_t>(hb));
  if (conditions && conditions->reverse) return d2 >= 1 && d2 <= 199 && d1 >= 161 && d1 <= 359 && d2 < d1;
  // Example: f heads 90, the link back towards e heads 0 and the one towards p heads 180. Then d1
  // is 90 and d2 is 270, both in range with d1 the smaller, so e is preferred. The reverse search
  // uses the mirrored ranges.
  return d1 >= 1 && d1 <= 199 && d2 >= 161 && d2 <= 359 && d1 < d2;
}

// Detects a path that curls back to a node it passed at most three entries ago through nodes with
// two links. d.distance[f] must already be set, as it is compared with the distance at the earlier
// visit.
bool PATH_Searcher::LoopTest(PATH_SearchTree* t, uint32_t r, uint32_t k, uint32_t f, uint32_t e) {
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  if (PATH_Net_GetNodeLinkCount(network, r) != 2 || PATH_Net_IsNodeFlag9(network, r)) return false;
  const uint32_t farRef = PATH_NodeRef(d.flags[f] & 7, d.farNode[f]);
  const uint64_t farKey = KeyOf(farRef);
  if (d.farNode[f] >= PATH_FAR_NODE_ELSEWHERE || farKey >= t->keyCapacity || d.nodeKeyMap[farKey] == 0xFFFF) return false;
  // With exactly two links, 0 and 1, flipping the lowest bit of the leaving slot gives the
  // arriving one. A start entry has no arriving link, so a match found from one is not taken as a
  // loop.
  const uint32_t arriving = e < PATH_FIRST_NETWORK_ENTRY ? kNone : k ^ 1;  // the node's other slot
  uint32_t at = e;
  for (int steps = 0; steps < 3 && at < t->entryCapacity; ++steps) {
    if (d.flags[at] & PATH_ENTRY_SLOW_CLASS) return false;
    if (d.farNode[at] == d.farNode[f] && (d.flags[at] & 7) == (d.flags[f] & 7) && at != f) {
      if (arriving == kNone) return false;
      const uint32_t diff = Headed(static_cast<int32_t>(PATH_Net_GetLinkField9(network, r, k)) -
                                   static_cast<int32_t>(PATH_Net_GetLinkField9(network, r, arriving)));
      const bool turned = conditions && conditions->reverse ? diff >= 181 : diff < 180;
      // Both conditions matter: the heading change must be on the side that belongs to the search
      // direction, and the ring must be shorter than 400. The order of the comparisons keeps the
      // unsigned subtraction from wrapping.
      return turned && d.distance[f] >= d.distance[at] && d.distance[f] - d.distance[at] < 400;
    }
    if (at < PATH_FIRST_NETWORK_ENTRY) return false;
    const uint32_t node = PATH_NodeRef(d.flags[at] & 7, d.farNode[at]);
    if (at != e && PATH_Net_GetNodeLinkCount(network, node) != 2) return false;
    at = d.parent[at];
  }
  return false;
}

// Keeps up to eight places where a second way into an entry costs nearly the same yet runs mostly
// apart. It must be called before the entry is lowered, since it reads the old cost and parent as
// one of the two ways.
void PATH_Searcher::OfferDetour(PATH_SearchTree* t, uint32_t f, uint32_t e, uint32_t c) {
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  if ((d.flags[f] & 7) != (d.flags[e] & 7)) return;
  PATH_DetourSlot* slots = detours[t->side ? 1 : 0];
  const uint32_t costF = d.cost[f];
  int place = -1;
  // Takes slot 0 while it is empty, otherwise the first slot whose cost lies below the entry's
  // present cost. If all eight slots are at or above it, the detour is dropped.
  for (int i = 0; i < 8; ++i) {
    if (i == 0 && slots[0].alternativeParent == 0 && slots[0].cost == 0) {
      place = 0;
      break;
    }
    if (slots[i].cost < costF) {
      place = i;
      break;
    }
  }
  if (place < 0) return;
  const uint32_t p = d.parent[f];
  const int64_t diff = static_cast<int64_t>(c) - costF;
  const uint64_t reference = diff < 0 ? d.cost[e] : d.cost[p];
  const uint64_t magnitude = static_cast<uint64_t>(diff < 0 ? -diff : diff);
  // Limits the difference to a 400th of the cost of the cheaper way's last entry. For 40000 the
  // right side is 10000, so a difference of 100 passes and 101 does not. A reference of zero is
  // turned away.
  if (reference == 0 || magnitude * 100 > reference * 25 / 100) return;
  // Walk both chains a step at a time, marking what was walked, until they join.
  uint32_t x = p, y = e, junction = kNone;
  // Room for both chains over 64 steps, one mark for each chain in a step, so the array cannot
  // overrun.
  uint32_t marked[2 * 64];
  uint32_t count = 0;
  auto mark = [&](uint32_t at) {
    if (count < 2 * 64 && !(d.flags[at] & PATH_ENTRY_ON_PATH)) {
      d.flags[at] = static_cast<uint16_t>(d.flags[at] | PATH_ENTRY_ON_PATH);
      marked[count++] = at;
      return true;
    }
    return false;
  };
  for (uint32_t steps = 0; steps < 64 && junction == kNone; ++steps) {
    const bool xStart = x < PATH_FIRST_NETWORK_ENTRY, yStart = y < PATH_FIRST_NETWORK_ENTRY;
    // Chains that both end in start entries count as not joined, even if it is the same start, and
    // unshared then stays at 100.
    if (xStart && yStart) break;
    if (x == y) {
      junction = x;
      break;
    }
    if (!xStart) {
      // An entry already marked was walked by the other chain, which makes it the point where the
      // two join.
      if ((d.flags[x] & PATH_ENTRY_ON_PATH) || !mark(x)) {
        junction = x;
        break;
      }
      x = d.parent[x];
    }
    if (!yStart) {
      if ((d.flags[y] & PATH_ENTRY_ON_PATH) || !mark(y)) {
        junction = y;
        break;
      }
      y = d.parent[y];
    }
    if (x >= t->entryCapacity || y >= t->entryCapacity) break;
  }
  // Removes just the marks set by this walk. Entries that carried the flag beforehand were not put
  // in the array and keep it.
  for (uint32_t i = 0; i < count; ++i) d.flags[marked[i]] = static_cast<uint16_t>(d.flags[marked[i]] & ~PATH_ENTRY_ON_PATH);
  uint32_t unshared = 100;
  if (junction != kNone && junction < t->entryCapacity) {
    const uint32_t start = diff < 0 ? e : p;
    const uint64_t total = d.distance[start];
    // Share of the cheaper way that lies beyond the junction: with 1000 at its end and 400 at the
    // junction, 100 - 40 = 60 percent is separate and the detour is kept. A junction at 500 gives
    // 50, which the next test rejects.
    unshared = total == 0 ? 0 : static_cast<uint32_t>(100 - static_cast<uint64_t>(d.distance[junction]) * 100 / total);
  }
  if (unshared < 51) return;
  for (int i = 7; i > place; --i) slots[i] = slots[i - 1];
  PATH_DetourSlot& s = slots[place];
  s.entry = static_cast<uint16_t>(f);
  // Stored as the 32-bit pattern of a signed value, so a reader has to convert it back: a
  // difference of -5 is held as 4294967291.
  s.difference = static_cast<uint32_t>(diff);
  s.unsharedPercent = static_cast<uint16_t>(unshared);
  const bool settled = (d.flags[f] & PATH_ENTRY_SETTLED) != 0;
  // The slot describes the way that will not be the entry's own. If the entry is about to be
  // lowered, that is its present parent and cost; if it is settled or already as cheap, it is the
  // newly offered one.
  if (!settled && costF > c) {
    s.alternativeParent = static_cast<uint16_t>(p);
    s.cost = costF;
  } else {
    s.alternativeParent = static_cast<uint16_t>(e);
    s.cost = c;
  }
}

// Handles another arrival at an entry that is already open: lower it, change only its parent, or
// leave it. ExpandNode refreshes the first value afterwards, so this method leaves that to it.
int PATH_Searcher::RelaxOpenEntry(PATH_SearchTree* t, uint32_t r, const PATH_SearchEntryState& st, uint32_t k,
                                  uint32_t f, uint32_t c) {
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  const uint32_t e = st.entry;
  if (k >= 32) return PATH_SEARCH_SLOT_RANGE;
  const bool oneSided = conditions && conditions->oneSided;
  const uint32_t level = PATH_Net_GetNodeLevel(network, r);
  if (!oneSided && conditions && conditions->routeCount != 1 && static_cast<uint32_t>(conditions->stage) == conditions->stageLimit &&
      level == conditions->stageLimit && d.distance[f] > detourThreshold) {
    OfferDetour(t, f, e, c);
  }
  if (d.cost[f] <= c) {
    // Only the parent changes here; cost and queue position stay as they are, so the open list
    // needs no reordering.
    if (RampReparents(t, f, e) || (f < 40 && NearStartTurnBack(t, r, f, e))) d.parent[f] = static_cast<uint16_t>(e);
    return 0;
  }
  // Upward entries of a one-sided search carry the open flag without having been put in the queue.
  // Looking for their slot would report an inconsistency, so this has to return first.
  if (oneSided && (d.flags[f] & PATH_ENTRY_UPWARD)) {
    d.parent[f] = static_cast<uint16_t>(e);
    return 0;
  }
  const int32_t slot = FindOpenSlot(*t, static_cast<uint16_t>(f));
  if (slot < 0) return PATH_SEARCH_INCONSISTENT;
  const uint32_t old = d.parent[f];
  // The new cost is handed to MoveOpen and not written here, because the queue is ordered by cost
  // and the entry has to move with it. The old parent was saved above for the candidate update.
  MoveOpen(t, static_cast<uint16_t>(f), static_cast<uint32_t>(slot), c);
  d.parent[f] = static_cast<uint16_t>(e);
  d.distance[f] = PATH_Net_GetLinkLength(network, r, k) + d.distance[e];
  const uint64_t key = KeyOf(r);
  if (oneSided && candidates && key < t->keyCapacity && (d.labels[key] & PATH_NODE_CANDIDATE) && old < t->entryCapacity &&
      d.cost[old] > d.cost[e]) {
    // The node's candidate was taken by the old parent: it now stands for the cheaper one.
    for (uint32_t i = 0; i < candidates->candidateCount && i < PATH_CANDIDATE_PLACES; ++i) {
      PATH_CandidateRecord* rec = PATH_Candidate(candidates, i);
      if (rec->entry != old) continue;
      rec->entry = static_cast<uint16_t>(e);
      rec->firstValue = d.firstValue[e];
    }
  }
  SetEntryValues(k, t, f, PATH_Net_GetLinkType4(network, r, k));
  return 0;
}

// Turns a node with a link to the level above into a candidate for the next pass. The candidate
// refers to the entry that reached the node, st.entry, not to the upward entry. Without
// candidates, a policy or a valid key it does nothing and returns 0.
int PATH_Searcher::RecordUpwardCandidate(PATH_SearchTree* t, uint32_t r, const PATH_SearchEntryState& st, uint32_t k,
                                         uint32_t f, uint32_t upper, uint32_t upperSlot) {
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  const uint64_t key = KeyOf(r);
  if (!candidates || !policy || key >= t->keyCapacity) return 0;
  // The label is taken off first and set again only if the node passes the tests again, so a node
  // that no longer qualifies loses it.
  d.labels[key] = static_cast<uint8_t>(d.labels[key] & ~PATH_NODE_CANDIDATE);
  if (!policy->IsExitCandidate(t, r, st)) return 0;
  bool usablePath = false;
  if (st.entry >= PATH_FIRST_NETWORK_ENTRY && policy->GetPathShareScore(area, *t, st.entry, &usablePath) == 0) return 0;
  policy->MarkCandidatePath(area, *t, st.entry);
  d.labels[key] = static_cast<uint8_t>(d.labels[key] | PATH_NODE_CANDIDATE);
  const bool usable = PATH_Net_IsLinkUsable(network, r, k) != 0;
  if (usable) ++candidates->branchingCount;
  const uint32_t place = policy->MakeCandidateRoom(candidates);
  // No place means the table is full, which is reported as success of the search step, not as an
  // error.
  if (place >= PATH_CANDIDATE_PLACES) return PATH_SEARCH_LEVEL_LINKS_FOUND;
  PATH_CandidateRecord* rec = PATH_Candidate(candidates, place);
  *rec = PATH_CandidateRecord{};
  const uint32_t type = PATH_Net_GetLinkType4(network, r, k);
  // In a retry the candidate names the link on its own level together with the neighbour's number.
  // Otherwise it names the matching link of the upper node, and an upper section above 7 is
  // written as 8.
  if (conditions && (conditions->flags & PATH_COND_RETRY)) {
    rec->nextLevelNode = static_cast<uint16_t>(PATH_Net_GetFarNode(network, r, k));
    rec->node = static_cast<uint16_t>(PATH_RefNode(r));
    rec->section = static_cast<uint16_t>(PATH_Net_GetLinkNeighbourId(network, r, k));
  } else {
    rec->nextLevelNode = static_cast<uint16_t>(PATH_Net_GetFarNode(network, upper, upperSlot));
    rec->exitMask = policy->LevelExitBit(r, k);
    rec->node = static_cast<uint16_t>(PATH_Net_GetFarNode(network, r, k));
    (void)f;
    rec->section = static_cast<uint16_t>(PATH_RefSection(upper) <= 7 ? PATH_RefSection(upper) : 8);
  }
  rec->entry = static_cast<uint16_t>(st.entry);
  // The link type sits in the four bits from bit 2 upwards, so type 10 contributes 40. A usable
  // link of type 10 gets the usable bit but not the branching bit.
  rec->flags = static_cast<uint16_t>(PATH_CAND_FROM_LEVEL_LINK | (usable && type != 10 ? PATH_CAND_BRANCHING : 0) |
                                     ((type & 15) << 2) |
                                     (PATH_Net_GetRoadClass(network, r, k) == 2 ? PATH_CAND_ROAD_CLASS_2 : 0) |
                                     (usable ? PATH_CAND_USABLE : 0));
  rec->heading = 511;
  PATH_TreeArrays view = PATH_TreeView(area, *t, StartList(*t));
  rec->directionClass = static_cast<uint16_t>(PATH_Net_GetOctant(network, view, r));
  rec->firstValue = d.firstValue[st.entry];
  if (PATH_ClassBlock* block = PATH_CandidateClassBlock(candidates, conditions ? conditions->pass : 0)) {
    // Records which directions have candidates at all and how many: direction 3 sets bit value 8
    // in the mask and raises counter 3.
    block->classMask = static_cast<uint16_t>(block->classMask | (1u << rec->directionClass));
    ++block->counters[rec->directionClass & 7];
  }
  ++candidates->candidateCount;
  return IsCandidateTableComplete() ? PATH_SEARCH_LEVEL_LINKS_FOUND : 0;
}

// Used in a retry for links that leave the loaded sections. Returns 1 only if a candidate was
// written; 0 means the table is missing or full, or the neighbour is one the search started from.
// The conditions must exist, which ExpandNode checks on entry.
int PATH_Searcher::RecordLevelLinkCandidate(PATH_SearchTree* t, uint32_t r, uint32_t k, uint32_t f) {
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  if (!candidates || candidates->candidateCount >= PATH_CANDIDATE_PLACES) return 0;
  const uint32_t neighbour = PATH_Net_GetLinkNeighbourId(network, r, k);
  const PATH_EndRecordList* list = StartList(*t);
  const uint32_t v = Side(*t);
  if (conditions->flags & 0x0002) {
    if (list && neighbour == list->head.sectionBlocks[0]) return 0;
    const PATH_SectionEntry* first = sections ? sections->Entry(0) : nullptr;
    for (int i = 0; list && first && i < list->Count() && i < 32; ++i) {
      const uint16_t block = list->Record(i)->blockNo;
      if (block == first->blockNo) break;
      if (block == neighbour) return 0;
    }
  }
  if ((conditions->flags & 0x2000) && neighbour == startBlock[v]) return 0;
  PATH_CandidateRecord* rec = PATH_Candidate(candidates, candidates->candidateCount);
  *rec = PATH_CandidateRecord{};
  const uint32_t type = PATH_Net_GetLinkType4(network, r, k);
  const bool usable = PATH_Net_IsLinkUsable(network, r, k) != 0;
  rec->node = static_cast<uint16_t>(PATH_RefNode(r));
  rec->section = static_cast<uint16_t>(neighbour);
  // Here the candidate refers to the link's own entry f, unlike an upward candidate, which refers
  // to the entry before it.
  rec->entry = static_cast<uint16_t>(f);
  rec->nextLevelNode = static_cast<uint16_t>(PATH_Net_GetFarNode(network, r, k));
  rec->flags = static_cast<uint16_t>(PATH_CAND_FROM_LEVEL_LINK | (usable && type != 10 ? PATH_CAND_BRANCHING : 0) |
                                     ((type & 15) << 2) |
                                     (PATH_Net_GetRoadClass(network, r, k) == 2 ? PATH_CAND_ROAD_CLASS_2 : 0) |
                                     (usable ? PATH_CAND_USABLE : 0));
  rec->heading = 511;
  PATH_TreeArrays view = PATH_TreeView(area, *t, list);
  rec->directionClass = static_cast<uint16_t>(PATH_Net_GetOctant(network, view, r));
  rec->firstValue = d.firstValue[f];
  if (PATH_ClassBlock* block = PATH_CandidateClassBlock(candidates, conditions->pass)) {
    block->classMask = static_cast<uint16_t>(block->classMask | (1u << rec->directionClass));
    ++block->counters[rec->directionClass & 7];
  }
  ++candidates->candidateCount;
  // Blocks the entry so that neither a later arrival nor an expansion goes beyond it in this pass.
  d.flags[f] = static_cast<uint16_t>(d.flags[f] | PATH_ENTRY_BLOCKED);
  return 1;
}

// Spreads the search from node r, reached by st.entry, over its links. Pass 0 works on the node's
// own level, and each further pass on its counterpart one section up. For each link it tests
// admissibility, adds up the price, then lowers an open entry, reconsiders a settled one or opens
// a new one. Returns 0, an error, or PATH_SEARCH_LEVEL_LINKS_FOUND once enough candidates exist.
int PATH_Searcher::ExpandNode(PATH_SearchTree* t, uint32_t r, const PATH_SearchEntryState& st) {
  if (!conditions || !network) return PATH_SEARCH_INCONSISTENT;
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  const uint32_t e = st.entry, a = st.arrivingSlot, v = Side(*t);
  if (e >= t->entryCapacity) return PATH_SEARCH_INCONSISTENT;
  if (d.flags[e] & PATH_ENTRY_BLOCKED) return 0;
  const bool oneSided = conditions->oneSided != 0;
  const int dir = conditions->reverse ? 1 : 0;
  const uint64_t key0 = KeyOf(r);
  if (key0 >= t->keyCapacity) return PATH_SEARCH_NO_KEY;
  if (!oneSided) {
    if (d.labels[key0] & PATH_NODE_CANDIDATE) return 0;
    // The other tree has already labelled this node, so the two searches have met. The expansion
    // still goes on.
    if (d.labels[key0] & (dir == 0 ? PATH_NODE_END_SIDE : PATH_NODE_START_SIDE)) meetFlag = 1;
  }
  uint16_t* c = counters[v];
  int junction = PATH_Net_ClassifyJunction(network, r, a);
  if (junction == 0) conditions->flags &= ~(dir == 0 ? 0x10000u : 0x20000u);
  // Both are indexed by the slot on the reached level. A verdict of 0 means untested, 1 admitted
  // and 2 refused; failed marks links whose section query changed nothing, so passes above need
  // not repeat it.
  uint8_t verdict[PATH_NET_MAX_LINKS] = {}, failed[PATH_NET_MAX_LINKS] = {};
  const uint32_t level = PATH_Net_GetNodeLevel(network, r);
  const uint32_t linkCount0 = PATH_Net_GetNodeLinkCount(network, r);
  const bool arrivingValid = a < linkCount0;
  const PATH_EndRecordList* list = StartList(*t);
  const PATH_RouteHeader* record =
      e < PATH_FIRST_NETWORK_ENTRY && list && static_cast<int>(e) < list->Count() ? list->Record(static_cast<int>(e)) : nullptr;
  const uint32_t sectionCount = conditions->sectionCount;
  const uint32_t passes = conditions->pairCount > 0 ? conditions->pairCount : 1;
  PATH_CostParam* params = ends ? ends->costParam : nullptr;
  PATH_TreeArrays view = PATH_TreeView(area, *t, list);
  int result = 0;
  uint32_t passNode = r;
  for (uint32_t p = 0; p < passes; ++p) {
    int decision = 0;
    // Leaving out a level is considered only while a later level follows and more than 300 entries
    // are in use, which keeps the area around the start fully searched.
    if (static_cast<int64_t>(conditions->pass) + p < conditions->stage && t->entriesInUse > 300) {
      decision = DecideLevelChange(t, passNode, st, level + p);
      // A skipped pass finds no node above, so the passes end with it.
      if (decision == 3) break;
    }
    bool lookUp = true;
    if (record && (record->recordFlags & 0x2000) && !PATH_Net_IsNodeFlag9(network, r)) {
      if (p > 0) break;
      lookUp = false;
    }
    uint32_t next = kNone;
    if (lookUp) {
      const uint32_t upper = PATH_Net_MapNodeToLevel(network, passNode, 1);
      if (upper < 8192) {
        const uint32_t blockLevel = level + p;
        if (candidates && blockLevel < 3) {
          const uint32_t octant = PATH_Net_GetOctant(network, view, passNode) & 7;
          // Two blocks for each of three levels, one per tree: side 1 on level 2 uses block 5. A
          // one-sided search uses the even blocks.
          const uint32_t b = oneSided ? 2 * blockLevel : t->side + 2 * blockLevel;
          ++candidates->blocks[b].counters[octant];
          if (junction == 2) ++candidates->blocks[b].secondCounters[octant];
        }
        // The counterpart lies in the next section up (found through the label table on the
        // highest level but one, where the node itself counts no upper level). A one-sided search
        // runs on the regions of its ends alone: without a section above there is no next pass to
        // resolve the counterpart for, and the node is expanded on its own level as any other.
        const int up = sections ? sections->FindNext(static_cast<int>(PATH_RefSection(passNode)), 1) : -1;
        if (up < 0 && !oneSided) return PATH_NET_NO_HIGHER_NODE;
        if (up >= 0) {
          uint16_t ref[2];
          const int rc = PATH_Net_MakeNodeRef(network, static_cast<uint32_t>(up), upper, ref);
          if (rc != 0) return rc;
          next = PATH_NodeRef(static_cast<uint32_t>(up), upper);
        }
      } else if (decision == 1) {
        // Decision 1 leaves this level to the one above. With no counterpart there the node would
        // not be expanded at all, so it becomes decision 2, which expands it here with fewer
        // links.
        decision = 2;
        if (p == 0) junction = PATH_Net_ClassifyJunction(network, r, a);
      }
    }
    bool skip = false;
    if (decision == 1) {
      bool marked = false;
      for (uint32_t at = d.parent[e], steps = 0; !marked && e >= PATH_FIRST_NETWORK_ENTRY && at < t->entryCapacity &&
                                                 steps <= t->entriesInUse;
           at = d.parent[at], ++steps) {
        marked = (d.flags[at] & PATH_ENTRY_ON_PATH) != 0;
        if (at < PATH_FIRST_NETWORK_ENTRY) break;
      }
      // A two-tree search skips this level outright. A one-sided search skips it only if an
      // ancestor of the entry lies on a marked path, and otherwise still expands it.
      skip = !oneSided || marked;
    }
    if (!skip) {
      int rc = AllocNodeEntries(passNode, t);
      if (rc != 0) return rc;
      const uint64_t passKey = KeyOf(passNode);
      const uint32_t f0 = d.nodeKeyMap[passKey], n = PATH_Net_GetNodeLinkCount(network, passNode);
      const uint32_t passSection = PATH_RefSection(passNode);
      const uint32_t passLevel = PATH_Net_GetNodeLevel(network, passNode);
      const uint32_t hour = linkInfo ? linkInfo->LookupEntryValue(d.firstValue[e]) : 0;
      if (linkCost) {
        linkCost->Bind(passNode, params, hour);
        linkCost->PrepareNode();
      }
      for (uint32_t k = 0; k < n && k < PATH_NET_MAX_LINKS; ++k) {
        const uint32_t f = f0 + k;
        uint32_t k0 = k;
        if (p > 0) {
          // Links are matched by identity since slot numbers can differ between levels. A link of
          // the upper node with no counterpart at r cannot be judged and is left out.
          if (PATH_Net_FindSameLink(network, r, passNode, k, &k0) != 0 || k0 >= PATH_NET_MAX_LINKS) continue;
          if (verdict[k0] == 2) continue;
          if (verdict[k0] == 0) {
            verdict[k0] = IsLinkAdmissible(t, r, st, k0) ? 1 : 2;
            if (verdict[k0] == 2) continue;
          }
        } else {
          if (!IsLinkAdmissible(t, r, st, k)) {
            verdict[k] = 2;
            continue;
          }
          verdict[k] = 1;
        }
        const bool continuesArriving =
            arrivingValid && (dir == 0 ? PATH_Net_GetLinkCode(network, r, a) == k0 : PATH_Net_GetLinkCode(network, r, k0) == a);
        if (decision == 2) {
          // The reduced expansion: away from junctions of kind 1 or 2 only links that also belong
          // to higher levels remain, and after a valid arrival a link that is not usable stays
          // only if it continues the arriving one.
          if (junction != 1 && junction != 2 && PATH_Net_GetLinkTop3(network, passNode, k) == 0) continue;
          if (arrivingValid && !PATH_Net_IsLinkUsable(network, passNode, k) && !continuesArriving) continue;
        }
        // Marks links that also exist on the level above. Below the top section the link's own
        // bits tell; on the top one the slot is matched with the upper node, or the mark is
        // inherited from the arriving link when this one continues it on the same level.
        if (next != kNone && arrivingValid) {
          uint32_t j = 0;
          if (sections && !sections->IsTopLevel(static_cast<int>(passSection))) {
            if (PATH_Net_GetLinkTop3(network, passNode, k)) d.flags[f] |= PATH_ENTRY_LEVEL_LINK;
          } else if (sections && PATH_Net_MapSlotToUpper(network, passNode, k, passSection, PATH_RefNode(next), &j) == 0) {
            d.flags[f] |= PATH_ENTRY_LEVEL_LINK;
          } else if (e >= PATH_FIRST_NETWORK_ENTRY && (d.flags[e] & PATH_ENTRY_LEVEL_LINK) && continuesArriving &&
                     PATH_Net_GetNodeLevel(network, PATH_NodeRef(d.flags[e] & 7, d.farNode[e])) == passLevel) {
            d.flags[f] |= PATH_ENTRY_LEVEL_LINK;
          }
        }
        if (!linkRestriction.Empty() && passLevel == conditions->stageLimit) {
          uint16_t word = 0;
          const uint64_t at = 2ull * PATH_Net_GetLinkNo15(network, passNode, k);
          // A link with no restriction word is left out just like one whose word shares no bit
          // with the mask.
          if (!linkRestriction.Word(at / 2, &word) || !(word & linkRestrictionMask)) continue;
        }
        const bool upward = (d.flags[f] & PATH_ENTRY_UPWARD) != 0;
        const uint32_t effective = (d.flags[f] & 7u) + (d.farNode[f] == PATH_FAR_NODE_ELSEWHERE ? 8u : 0u);
        if (PATH_Net_IsNodeFlag9(network, passNode) && effective != passSection && !upward && effective >= sectionCount &&
            !(conditions->flags & PATH_COND_RETRY)) {
          ++c[7];
          continue;
        }
        // Leaves out links into a node with a single link, a dead end, except in sections on the
        // limiting level.
        if (effective < sectionCount && !upward && sections &&
            sections->GetLevel(static_cast<int>(effective)) != conditions->stageLimit &&
            PATH_Net_CountLinksOfNode(network, effective, d.farNode[f]) == 1) {
          ++c[14];
          continue;
        }
        if (d.flags[f] & PATH_ENTRY_BLOCKED) {
          if (p == 0) {
            verdict[k] = 2;
          } else {
            d.flags[d.nodeKeyMap[key0] + k0] |= PATH_ENTRY_BLOCKED;
          }
          ++c[11];
          continue;
        }
        uint64_t penalty = 0;
        const uint32_t farRef = PATH_NodeRef(effective, d.farNode[f]);
        const uint64_t farKey = effective < sectionCount ? KeyOf(farRef) : kNone;
        if (farKey < t->keyCapacity && d.nodeKeyMap[farKey] != 0xFFFF) {
          uint32_t j = 0;
          if (PATH_Net_FindSameLink(network, farRef, passNode, k, &j) == 0) {
            const uint32_t g = d.nodeKeyMap[farKey] + j;
            // g is the same link seen from its far end. If that entry is settled and the level is
            // above 0, the link has already been used the other way and gets the heavy penalty. If
            // it is instead an ancestor of e, the path would turn back on itself: 2000, and with
            // road mode 1 and an option of 3 another 6000.
            if (g < t->entryCapacity && (d.flags[g] & PATH_ENTRY_SETTLED) && passLevel > 0) {
              penalty += kSettledBackPenalty;
            } else if (g < t->entryCapacity && IsAncestor(*t, g, e)) {
              penalty += kAncestorPenalty;
              const uint8_t option = step ? step->optionBytes[1] : 0;
              if (setting && setting->roadMode == 1 && option >= 2) penalty += static_cast<uint64_t>(kAncestorPenalty) * option;
            }
          }
        }
        const int direction = static_cast<int>(PATH_Net_GetLinkFlag13(network, passNode, k)) ^ dir;
        uint32_t linkA = 0;
        bool haveA = false;
        uint32_t infoValue = 0;
        const uint32_t length = PATH_Net_GetLinkLength(network, passNode, k);
        if (linkCost) {
          linkCost->PrepareLink(static_cast<int>(k), direction);
          haveA = linkCost->GetCachedCost(static_cast<int>(k), &linkA);
        }
        if (setting && (setting->optionF == 1 || setting->optionB == 1)) {
          uint32_t own = 0;
          if (!linkCost || !linkCost->GetTimeSeconds(static_cast<int>(k), &own)) own = 0;
          infoValue = own;
          // The query already brought no change for this link on the reached level, and the equal
          // length shows it is the same stretch here.
          const bool memo = p > 0 && failed[k0] && length == PATH_Net_GetLinkLength(network, r, k0);
          if (!memo && linkInfo && PATH_Net_GetLinkBit14(network, passNode, k)) {
            PATH_LinkQuery q;
            PATH_Net_CopyLinkEnds(network, q.recordRef, passNode, k);
            q.length = length;
            q.linkType = static_cast<uint16_t>(PATH_Net_GetLinkType4(network, passNode, k));
            q.attributeBit = static_cast<uint8_t>(PATH_Net_GetAttrFlag10(network, passNode, k));
            q.direction = static_cast<uint8_t>(direction);
            q.nodeValue = static_cast<uint16_t>(PATH_RefNode(passNode));
            const uint32_t field7 = PATH_Net_GetAttrField7(network, passNode, k);
            const uint32_t grade = (field7 >= 4 ? 2 : field7) + (PATH_Net_GetRoadClass(network, passNode, k) == 2 ? 1 : 0);
            // The parent's value is withheld, as -1, when it is not in use or unset, and for short
            // or low-grade links under certain weights. The query then has to work without it.
            const bool noParent = setting->optionF != 1 || d.firstValue[e] == 0xFFFF ||
                                  (q.attributeBit && (conditions->routeCondition & 0x2000)) ||
                                  (params && params->weight1 > 50 && length < 500) || (params && params->weight3 > 30 && grade < 2);
            q.parentValue = noParent ? -1 : d.firstValue[e];
            q.ownValue = own;
            int32_t pos[2] = {};
            PATH_Net_GetNodePosition(network, passNode, pos);
            q.coords[0][0] = pos[0];
            q.coords[0][1] = pos[1];
            if (length > 1000 && effective < sectionCount && PATH_Net_GetNodePosition(network, farRef, pos) == 0) {
              q.coordCount = 2;
              q.coords[1][0] = pos[0];
              q.coords[1][1] = pos[1];
            }
            q.result = own;
            linkInfo->EvalSection(&q);
            infoValue = q.result;
            if (q.result != own) {
              if (haveA && linkCost) {
                // Mixes the cached cost with the queried value and takes a quarter: cost 2000 and
                // result 60 give (2000 + 1800) * 25 / 100 = 950. The cache entry is overwritten as
                // well, so it agrees with the local value used below.
                linkA = static_cast<uint32_t>((static_cast<uint64_t>(linkA) + 30ull * q.result) * 25 / 100);
                linkCost->cost[k] = linkA;
              }
              if (p == 0 && q.code != 255 && levelProc) levelProc->SetLinkNibble(passNode, k, q.code);
            } else if (p == 0) {
              failed[k] = 1;
            }
          }
        } else if (setting && setting->optionC == 1 && linkInfo && PATH_Net_GetLinkBit14(network, passNode, k)) {
          uint8_t range[6];
          PATH_Net_CopyLinkEnds(network, range, passNode, k);
          if (linkInfo->ReadRecordByRef(range, static_cast<uint8_t>(dir)) > 0 && haveA && linkCost) {
            // The same formula with a fixed value of 100000: a cost of 2000 becomes 750500. The
            // link stays possible but is taken only when little else leads on.
            linkA = static_cast<uint32_t>((static_cast<uint64_t>(linkA) + 30ull * 100000) * 25 / 100);
            linkCost->cost[k] = linkA;
          }
        }
        // A settled entry is not lowered any more. It may still get a better-suited parent, or the
        // new arrival is priced from link, turn and junction and offered as a detour.
        if (d.flags[f] & PATH_ENTRY_SETTLED) {
          ++c[6];
          if (RampReparents(t, f, e)) {
            d.parent[f] = static_cast<uint16_t>(e);
          } else if (f < 40 && NearStartTurnBack(t, passNode, f, e)) {
            d.parent[f] = static_cast<uint16_t>(e);
          } else if (!oneSided && conditions->routeCount != 1 && static_cast<uint32_t>(conditions->stage) == conditions->stageLimit &&
                     passLevel == conditions->stageLimit && d.distance[f] > detourThreshold) {
            uint64_t alt = static_cast<uint64_t>(d.cost[e]) + (haveA ? linkA : 0);
            uint32_t turn = 0;
            if (linkCost) {
              linkCost->EvaluateTurn(r, k0, a, dir);
              if (linkCost->GetTurnCostValue(&turn)) alt += turn;
            }
            const uint32_t cls = PATH_Net_GetRoadClass(network, passNode, k);
            if (policy && (cls == 2 || cls == 4)) alt += policy->GetJunctionCost(r, k0, a, dir, e, area, *t);
            OfferDetour(t, f, e, static_cast<uint32_t>(alt > 0xFFFFFFFEull ? 0xFFFFFFFEull : alt));
          }
          continue;
        }
        if (haveA) penalty += linkA;
        uint32_t upper = kNone, upperSlot = 0;
        if (upward) {
          if (next == kNone ||
              PATH_Net_MapSlotToUpper(network, passNode, k, passSection, PATH_RefNode(next), &upperSlot) != 0) {
            ++c[7];
            continue;
          }
          upper = next;
          // Completes the entry that AllocNodeEntries left without a far node, replacing the
          // section bits with those of the upper section.
          d.farNode[f] = static_cast<uint16_t>(PATH_Net_GetFarNode(network, upper, upperSlot));
          d.flags[f] = static_cast<uint16_t>((d.flags[f] & ~7u) | (PATH_RefSection(upper) & 7));
          if (oneSided) {
            rc = RecordUpwardCandidate(t, r, st, k, f, upper, upperSlot);
            if (rc != 0) result = rc;
          }
          const uint32_t upperLength = PATH_Net_GetLinkLength(network, upper, upperSlot);
          // The price so far was for the link on this level, so it is scaled to the length of the
          // upper one: 1200 over 300 becomes 3600 over 900. A length of zero leaves it unscaled.
          if (length != 0) penalty = penalty * upperLength / length;
          if (PATH_RefSection(upper) != passSection && policy) {
            const uint32_t id = PATH_Net_GetLinkEndIndex(network, upper, upperSlot, dir ^ 1);
            if (id != kNone && id != 0) penalty += policy->GetAreaEntryCost(upper, upperSlot, id);
          }
        }
        uint64_t cost = static_cast<uint64_t>(d.cost[e]) + penalty;
        if (linkCost && arrivingValid) {
          uint32_t turn = 0;
          // Turns are judged at the reached node with its own slots, also when the link was taken
          // from a level above, because the arriving slot is only known there.
          linkCost->EvaluateTurn(r, k0, a, dir);
          if (linkCost->GetTurnCostValue(&turn)) cost += turn;
        }
        // Flag 0x04 belongs to the link that is driven first at the turn: the arriving one when
        // searching forwards, the leaving one in reverse.
        if (policy && levelProc &&
            ((dir == 0 && arrivingValid && levelProc->TestSectionFlagOfLink(r, a, 0x04)) ||
             (dir == 1 && levelProc->TestSectionFlagOfLink(r, k0, 0x04)))) {
          cost += policy->GetThroughTurnCost(r, k0, a, dir, d.distance[e]);
        }
        const uint32_t roadClass = PATH_Net_GetRoadClass(network, passNode, k);
        if (policy && (roadClass == 2 || roadClass == 4)) cost += policy->GetJunctionCost(r, k0, a, dir, e, area, *t);
        // Makes links shared with the level above slightly dearer in a two-tree search: a penalty
        // of 1280 adds 10.
        if (!oneSided && (d.flags[f] & PATH_ENTRY_LEVEL_LINK)) cost += penalty / 128;
        // Capped one below 0xFFFFFFFF, so that an overflowing sum stays the highest cost instead
        // of wrapping to a cheap one.
        const uint32_t newCost = static_cast<uint32_t>(cost > 0xFFFFFFFEull ? 0xFFFFFFFEull : cost);
        if (d.flags[f] & PATH_ENTRY_OPEN) {
          ++c[5];
          rc = RelaxOpenEntry(t, passNode, st, k, f, newCost);
          if (rc != 0) return rc;
          UpdateFirstValue(t, f, infoValue);
          continue;
        }
        d.cost[f] = newCost;
        // Set before UpdateFirstValue, which reads the value through the parent.
        d.parent[f] = static_cast<uint16_t>(e);
        const uint32_t type = PATH_Net_GetLinkType4(network, passNode, k);
        SetEntryValues(k, t, f, type);
        UpdateFirstValue(t, f, infoValue);
        d.distance[f] = length + d.distance[e];
        if (oneSided && upward) {
          // Flagged as open without being queued: the one-sided search continues from the
          // candidate, not from this entry. RelaxOpenEntry allows for this.
          d.flags[f] |= PATH_ENTRY_OPEN;
          ++c[7];
          if (result == PATH_SEARCH_LEVEL_LINKS_FOUND) break;
          continue;
        }
        if (type == 10) d.flags[f] |= PATH_ENTRY_FERRY;
        if (PATH_Net_IsLinkUsable(network, passNode, k)) d.flags[f] |= PATH_ENTRY_USABLE;
        if (oneSided && PATH_Net_GetLinkTop3(network, passNode, k)) d.flags[f] |= PATH_ENTRY_LEVEL_LINK;
        if (roadClass >= 4) d.flags[f] |= PATH_ENTRY_SLOW_CLASS;
        if ((conditions->flags & PATH_COND_RETRY) && d.farNode[f] == PATH_FAR_NODE_ELSEWHERE) {
          if (RecordLevelLinkCandidate(t, passNode, k, f) && candidates->candidateCount >= 8) {
            result = PATH_SEARCH_LEVEL_LINKS_FOUND;
            break;
          }
          continue;
        }
        if (conditions->pass == 0 && f < 100 && LoopTest(t, passNode, k, f, e)) {
          // The loop surcharge is added before the entry is queued, as the queue places it by
          // cost.
          d.cost[f] = newCost > 0xFFFFFFFEu - kLoopPenalty ? 0xFFFFFFFEu : newCost + kLoopPenalty;
        }
        rc = InsertOpen(t, static_cast<uint16_t>(f));
        if (rc != 0) return rc;
        d.flags[f] |= PATH_ENTRY_OPEN;
      }
    }
    // Without a further counterpart there is no next pass. A counterpart equal to the present or
    // the reached node would only repeat the work.
    if (next == kNone || next == passNode || next == r) break;
    passNode = next;
  }
  // Cleared after all passes, because each link and level above tests the arriving link's flag for
  // the through-turn cost.
  if (arrivingValid && levelProc && levelProc->TestSectionFlagOfLink(r, a, 0x04)) levelProc->ClearSectionFlagOfLink(r, a, 0x04);
  return result;
}
