// The tree set-up from a list of end records, the start costs, and the one-sided search with its
// connection candidates: the nodes from which the route can go on at the next level.
#include <cstring>
#include <thread>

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
#include "routesearch/path_start_links.h"

namespace {
// Starting value for an exit slot. Later code tests a slot against the node's link count and not
// against this constant, so a value at or beyond that count is handled as no exit.
constexpr uint32_t kNoSlot = 0x200A;
constexpr uint32_t kMaxStartRecords = 32;

// The search loops give the processor away once per taken entry.
void Yield() { std::this_thread::yield(); }

// Low byte first whatever the host's byte order, and anything above 16 bits is dropped: 0x1234 is
// stored as 34 12.
void PutU16(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v);
  at[1] = static_cast<uint8_t>(v >> 8);
}

// Index of a node in the per-node arrays: the section's base plus the node number. A section
// outside the base table gives all ones, which fails the comparison with keyCapacity that the
// callers make before they index.
uint64_t KeyOf(uint32_t ref) {
  const uint32_t s = PATH_RefSection(ref);
  if (s >= PATH_NODE_KEY_BASES) return ~0ull;
  return static_cast<uint64_t>(PATH_NodeKeyBase()[s]) + PATH_RefNode(ref);
}
}  // namespace

// ---- Start costs ----
uint32_t PATH_SearchPolicy::GetAreaEntryCost(uint32_t r, uint32_t k, uint32_t v) {
  // The stretch of link k between its end index and the index v is looked up as a start and a
  // length. The result is either the whole band cost or 0, so missing data means no surcharge.
  if (!network || !conditions) return 0;
  const uint32_t end = PATH_Net_GetLinkEndIndex(network, r, k, static_cast<int>(PATH_Net_GetLinkFlag13(network, r, k)));
  if (end == 0xFFFFFFFFu) return 0;
  // The two indexes may come in either order, so they are sorted before the length is taken, which
  // is cut to 16 bits. With v = 0x12345 and end = 0x12340, words holds 0x0001, 0x2340 and 5.
  const uint32_t lo = v < end ? v : end, hi = v < end ? end : v;
  const uint32_t length = hi - lo > 0xFFFF ? 0xFFFF : hi - lo;
  const uint16_t words[3] = {static_cast<uint16_t>(lo >> 16), static_cast<uint16_t>(lo), static_cast<uint16_t>(length)};
  // With this preference set and a level processor present, the area test alone decides: both
  // outcomes return here and the record store below is not asked.
  if ((conditions->roadPrefs & 0x0040) && levelProc) {
    int32_t pos[2] = {};
    PATH_Net_GetNodePosition(network, r, pos);
    PATH_Coord at;
    at.x = pos[0];
    at.y = pos[1];
    if (PATH_LevelProc::IsPointMarked(levelProc->GetLinkWord(r, k)) &&
        levelProc->IsInTrafficArea(PATH_RefSection(r), at, words)) {
      return GetAreaBandCost();
    }
    return 0;
  }
  PATH_LinkInfoSource* source = searcher ? searcher->linkInfo : nullptr;
  if (setting && setting->optionC == 1 && source && PATH_Net_GetLinkBit14(network, r, k)) {
    // The range as the record store names it: the start with its halves swapped, then the length.
    uint8_t range[6];
    // On a little-endian host the copy then puts the high half first: 0x00012340 becomes
    // 0x23400001 and is laid down as 01 00 40 23.
    const uint32_t swapped = (lo << 16) | (lo >> 16);
    std::memcpy(range, &swapped, 4);
    std::memcpy(range + 4, &words[2], 2);
    if (source->ReadRecordByRef(range, static_cast<uint8_t>(conditions->reverse ? 1 : 0)) > 0) return GetAreaBandCost();
  }
  return 0;
}

// In pass 0 a start without the excluding flags is priced from its distance along the exit link.
// Other starts keep the cost their record carries, plus the area surcharge where flag 0x2000 asks
// for it.
uint32_t PATH_SearchPolicy::GetStartCost(const PATH_RouteHeader& rec, uint32_t r, uint32_t exit) {
  const uint16_t flags = rec.recordFlags;
  const bool exitValid = network && exit < PATH_Net_GetNodeLinkCount(network, r);
  if (conditions && conditions->pass == 0 && !(flags & 0x00C0) && !(conditions->flags & 0x0002)) {
    // The distance itself is the fallback cost when there is no valid exit, no evaluator, a zero
    // link length or no cached cost.
    uint64_t cost = rec.distance;
    if (rec.distance == 0) {
      cost = 0;
    } else if (exitValid && searcher && searcher->linkCost) {
      const uint32_t length = PATH_Net_GetLinkLength(network, r, exit);
      if (length != 0) {
        PATH_NetLinkCost* evaluator = searcher->linkCost;
        PATH_LinkInfoSource* source = searcher->linkInfo;
        evaluator->Bind(r, searcher->ends ? searcher->ends->costParam : nullptr,
                        source ? source->LookupEntryValue(rec.firstValue) : 0);
        // A reverse search drives the link the other way, so the direction flag is inverted: 1
        // becomes 0 and 0 becomes 1.
        const uint32_t direction = PATH_Net_GetLinkFlag13(network, r, exit) ^ (conditions->reverse ? 1u : 0u);
        evaluator->PrepareLink(static_cast<int>(exit), static_cast<int>(direction));
        uint32_t a = 0;
        // The cost of the whole link is scaled to the part driven: distance 300 on a link of
        // length 1200 with cost 800 gives 200. The product is formed in 64 bits because two 32-bit
        // factors can overflow.
        if (evaluator->GetCachedCost(static_cast<int>(exit), &a)) cost = static_cast<uint64_t>(rec.distance) * a / length;
      }
    }
    if (flags & 0x0008) cost += GetStartPenalty();
    // The cap comes before the narrowing to 32 bits; without it a huge sum would wrap round to a
    // small, attractive cost.
    return static_cast<uint32_t>(cost > 0xFFFFFFFEull ? 0xFFFFFFFEull : cost);
  }
  uint64_t cost = rec.cost;
  if ((flags & 0x2000) && exitValid && conditions) {
    // Which end id counts depends on the driving direction. An id of 0 means there is none, and
    // the recorded cost then stays as it is.
    const uint32_t id = conditions->reverse ? rec.startLinkEnd : rec.goalLinkEnd;
    if (id != 0) cost += GetAreaEntryCost(r, exit, id);
  }
  return static_cast<uint32_t>(cost > 0xFFFFFFFEull ? 0xFFFFFFFEull : cost);
}

// ---- Candidates ----
uint16_t PATH_SearchPolicy::LevelExitBit(uint32_t r, uint32_t k) const {
  // Turns a slot at this level into one bit of a 16-bit exit mask: exit 5 gives 0x0020. A slot
  // that cannot be mapped, or an exit of 16 and up, gives 0 and so changes nothing when it is
  // or-ed in.
  uint32_t exit = 0;
  if (PATH_Net_MapSlotByNibbles(network, r, k, &exit) != 0 || exit >= 16) return 0;
  return static_cast<uint16_t>(1u << exit);
}

// Returns whether a link other than the arriving one has the top attribute and may be turned into.
// The mask holds the arriving link's own exit if that link has the attribute, otherwise the exits
// closed by a turn regulation. Example: arriving without the attribute, with slots 1, 2 and 3
// having it and slot 2 regulated and mapped to exit 4, the mask is 0x0010 and the result true.
bool PATH_SearchPolicy::GetExitMask(uint32_t r, uint32_t a, uint16_t* mask, bool* ownTop) {
  *mask = 0;
  *ownTop = PATH_Net_GetLinkTop3(network, r, a) != 0;
  if (*ownTop) *mask = LevelExitBit(r, a);
  const int dir = conditions && conditions->reverse ? 1 : 0;
  uint32_t open = 0;
  for (uint32_t k = 0; k < PATH_Net_GetNodeLinkCount(network, r); ++k) {
    if (k == a || PATH_Net_GetLinkTop3(network, r, k) == 0) continue;
    if (searcher && searcher->TestTurnRegulation(r, a, k, dir) != 0) {
      if (!*ownTop) *mask = static_cast<uint16_t>(*mask | LevelExitBit(r, k));
    } else {
      ++open;
    }
  }
  return open > 0;
}

// Writes one record and leaves the place counters to the caller. Indexes below
// PATH_CANDIDATE_PLACES are candidates, the ones behind them side branches. The refusals all come
// before the write, so on a nonzero return the table is as it was.
int PATH_SearchPolicy::StoreCandidate(PATH_SearchTree* t, uint32_t r, const PATH_SearchEntryState& st, uint32_t index) {
  PATH_SearchCandidateTable* table = searcher ? searcher->candidates : nullptr;
  if (!table || index >= PATH_CANDIDATE_PLACES + PATH_SIDE_BRANCH_PLACES) return PATH_SEARCH_NO_NEXT_LEVEL;
  const uint32_t a = st.arrivingSlot;
  if (a >= PATH_Net_GetNodeLinkCount(network, r)) return PATH_SEARCH_NO_NEXT_LEVEL;
  const uint32_t next = PATH_Net_MapNodeToLevel(network, r, 1);
  if (next > 8191) return PATH_SEARCH_NO_NEXT_LEVEL;
  uint16_t mask = 0;
  bool ownTop = false;
  if (!GetExitMask(r, a, &mask, &ownTop)) return PATH_SEARCH_NO_OPEN_EXIT;
  PATH_TreeData d = PATH_TreeDataOf(searcher->area, *t);
  PATH_CandidateRecord rec{};
  rec.firstValue = d.firstValue[st.entry];
  rec.entry = static_cast<uint16_t>(st.entry);
  rec.nextLevelNode = static_cast<uint16_t>(next);
  rec.exitMask = mask;
  rec.node = static_cast<uint16_t>(PATH_RefNode(r));
  rec.section = static_cast<uint16_t>(PATH_RefSection(r));
  const int junction = PATH_Net_ClassifyJunction(network, r, a);
  uint16_t flags = 0;
  if (junction != 0 && junction != 4) flags |= PATH_CAND_BRANCHING;
  // The four type bits take bits 2 to 5 of the flags: type 5 adds 0x0014.
  flags = static_cast<uint16_t>(flags | ((PATH_Net_GetLinkType4(network, r, a) & 15) << 2));
  if (PATH_Net_GetRoadClass(network, r, a) == 2) flags |= PATH_CAND_ROAD_CLASS_2;
  if (PATH_Net_IsLinkUsable(network, r, a)) flags |= PATH_CAND_USABLE;
  if (ownTop) flags |= PATH_CAND_TOP_ATTRIBUTE;
  rec.flags = flags;
  rec.heading = static_cast<uint16_t>(PATH_Net_GetLinkField9(network, r, a));
  PATH_TreeArrays view = PATH_TreeView(searcher->area, *t, searcher->StartList(*t));
  rec.directionClass = static_cast<uint16_t>(PATH_Net_GetOctant(network, view, r) & 7);
  *PATH_Candidate(table, index) = rec;
  // Only candidates are counted by direction class. Side branches stay out, so they do not use up
  // a direction's share in IsExitCandidate.
  if (index < PATH_CANDIDATE_PLACES) {
    if (PATH_ClassBlock* block = PATH_CandidateClassBlock(table, conditions ? conditions->pass : 0)) {
      block->classMask = static_cast<uint16_t>(block->classMask | (1u << rec.directionClass));
      ++block->counters[rec.directionClass];
    }
  }
  return 0;
}

// Returns 1 when the caller is to store the entry as a candidate; the path and the node are marked
// by then. A return of 0 means either that the node was refused or that it was already stored here
// as a side branch, so the caller has nothing left to do for it.
int PATH_SearchPolicy::IsExitCandidate(PATH_SearchTree* t, uint32_t r, const PATH_SearchEntryState& st) {
  PATH_SearchCandidateTable* table = searcher ? searcher->candidates : nullptr;
  const uint64_t key = KeyOf(r);
  if (!table || !network || key >= t->keyCapacity) return 0;
  uint8_t* area = searcher->area;
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  const uint32_t e = st.entry, a = st.arrivingSlot;
  const uint32_t upper = PATH_Net_GetUpperLevelCount(network, r), links = PATH_Net_GetNodeLinkCount(network, r);
  // A node is taken as a candidate once. A node with upper levels must also not have been expanded
  // before, and with fewer than two links there is no way on from the arriving one.
  if ((d.labels[key] & PATH_NODE_CANDIDATE) || ((d.labels[key] & PATH_NODE_EXPANDED) && upper != 0) || links < 2) return 0;
  if (upper != 0 && ReturnsToItsStartNode(*t, r, e)) return 0;
  const int32_t pass = conditions ? conditions->pass : 0;
  PATH_TreeArrays view = PATH_TreeView(area, *t, searcher->StartList(*t));
  const uint32_t cls = PATH_Net_GetOctant(network, view, r) & 7;
  PATH_ClassBlock* block = PATH_CandidateClassBlock(table, pass);
  // Once 31 candidates are held while some of the eight direction classes are still missing, a
  // class that already has two gets no more. That leaves the remaining places to other directions.
  if (table->candidateCount >= 31 && block && block->classMask != 255 && block->counters[cls] >= 2) return 0;
  if (a >= links) return 0;
  bool near = false;
  const uint32_t arrivingClass = PATH_Net_GetRoadClass(network, r, a);
  // Arriving on class 3 or 5 marks the node for the side branches. The exception is the very first
  // candidate when one of the bits 0x10000 and 0x20000 is set, which SetUp does when it finds no
  // open start.
  if (arrivingClass == 3 || arrivingClass == 5) {
    const bool openStart = conditions && (conditions->flags & 0x30000u);
    near = !(openStart && table->candidateCount == 0);
  }
  if (arrivingClass == 7) return 0;
  if (PATH_Net_IsNodeFlag10(network, r) && PATH_Net_GetLinkTop3(network, r, a) == 0) return 0;
  const int junction = PATH_Net_ClassifyJunction(network, r, a);
  const bool room = table->candidateCount < PATH_CANDIDATE_PLACES && table->sideBranchCount < PATH_SIDE_BRANCH_PLACES;
  auto sideBranch = [&]() {
    // The count moves only after a successful store, so the side branches stay without gaps.
    if (StoreCandidate(t, r, st, PATH_CANDIDATE_PLACES + table->sideBranchCount) == 0) ++table->sideBranchCount;
  };
  if (upper != 0) {
    // When the limit of branching candidates is reached, junction kinds 1 and 2 can only become
    // side branches, and one that was already marked so is dropped.
    if ((junction == 1 || junction == 2) && table->branchingCount >= branchLimit) {
      if (near) return 0;
      near = true;
    }
    // A short class 4 link never yields a candidate here. It may still yield a side branch if it
    // carries straight on from its parent entry and its path scores at least 1.
    if (junction != 4 && junction != 2 && arrivingClass == 4 && PATH_Net_GetLinkLength(network, r, a) < 80) {
      bool flag = false;
      if (room && !near && e >= PATH_FIRST_NETWORK_ENTRY && ContinuesParent(*t, e) && GetPathShareScore(area, *t, e, &flag) >= 1) {
        sideBranch();
      }
      return 0;
    }
    // After the first candidate the share score of the path decides. A score of 20 or more stays
    // in the running, 1 to 19 becomes a side branch if there is room and the node is not marked
    // near, and the rest is dropped: 12 is stored aside, 0 is not stored. Start entries at a node
    // with flag 9 skip this test.
    if (table->candidateCount >= 1 && !(e < PATH_FIRST_NETWORK_ENTRY && PATH_Net_IsNodeFlag9(network, r))) {
      bool flag = false;
      const int16_t share = GetPathShareScore(area, *t, e, &flag);
      if (share > 0 && share < 20 && room && !near) sideBranch();
      if (share <= -21) {
        // A score of -21 or less is counted in the block behind the one for this pass, under the
        // same direction class.
        if (PATH_ClassBlock* next = PATH_CandidateClassBlock(table, pass)) ++next[1].counters[cls];
      }
      if (share < 20) return 0;
    }
    uint32_t exits = 0;
    for (uint32_t k = 0; k < links; ++k)
      if (k != a && PATH_Net_GetLinkTop3(network, r, k) != 0) ++exits;
    // Without another link that has the top attribute there would be nothing to go on by at the
    // next level.
    if (exits == 0) return 0;
    if (near && room) {
      sideBranch();
      return 0;
    }
  }
  // Only a full candidate marks its path and labels its node; a side branch returns earlier and
  // leaves both alone.
  MarkCandidatePath(area, *t, e);
  d.labels[key] = static_cast<uint8_t>(d.labels[key] | PATH_NODE_CANDIDATE);
  if (junction != 0) ++table->branchingCount;
  return 1;
}

// A path that left its start node and comes back to it: a climb there drives out and back again.
// The start's own expansion leaves its node free to climb when the start has no arriving link (see
// the one-sided search), so such a path is told apart from one that reaches the node from another
// end record.
bool PATH_SearchPolicy::ReturnsToItsStartNode(const PATH_SearchTree& t, uint32_t r, uint32_t e) const {
  uint8_t* area = searcher ? searcher->area : nullptr;
  if (!area || e < PATH_FIRST_NETWORK_ENTRY || e >= t.entryCapacity) return false;
  PATH_TreeData d = PATH_TreeDataOf(area, t);
  uint32_t at = d.parent[e];
  // Start entries have indexes below PATH_FIRST_NETWORK_ENTRY, so the walk ends at the first of
  // them. The step bound ends it too if the parent links should form a ring.
  for (uint32_t steps = 0; at >= PATH_FIRST_NETWORK_ENTRY && at < t.entryCapacity && steps <= t.entriesInUse;
       ++steps)
    at = d.parent[at];
  if (at >= PATH_FIRST_NETWORK_ENTRY) return false;
  // The low three bits of an entry's flags are its section, which together with farNode gives the
  // node again.
  return PATH_NodeRef(d.flags[at] & 7, d.farNode[at]) == r;
}

// Tells whether entry e is the natural continuation of its parent entry: the link code of one slot
// at the shared node must name the other slot.
bool PATH_SearchPolicy::ContinuesParent(const PATH_SearchTree& t, uint32_t e) const {
  uint8_t* area = searcher ? searcher->area : nullptr;
  if (!area || e < PATH_FIRST_NETWORK_ENTRY || e >= t.entryCapacity) return false;
  PATH_TreeData d = PATH_TreeDataOf(area, t);
  const uint32_t p = d.parent[e];
  if (p >= t.entryCapacity) return false;
  // e leaves the node its parent reached: its slot there, and the slot the parent arrived by.
  const uint32_t node = PATH_NodeRef(d.flags[p] & 7, d.farNode[p]);
  const uint64_t key = KeyOf(node);
  // A node's entries lie in one run from nodeKeyMap on, so the slot is the distance from there: a
  // run starting at 500 makes entry 503 slot 3. An entry before the run is refused, as the
  // unsigned subtraction would wrap.
  if (key >= t.keyCapacity || d.nodeKeyMap[key] == 0xFFFF || e < d.nodeKeyMap[key]) return false;
  const uint32_t slot = e - d.nodeKeyMap[key];
  uint32_t arriving = 0;
  PATH_TreeArrays view = PATH_TreeView(area, t, searcher->StartList(t));
  if (PATH_Net_ResolveRecordSlot(network, view, node, p, &arriving) != 0) return false;
  // In reverse the route is driven from e's link into the parent's, so the two slots swap roles in
  // the comparison.
  if (conditions && conditions->reverse) return PATH_Net_GetLinkCode(network, node, slot) == arriving;
  return PATH_Net_GetLinkCode(network, node, arriving) == slot;
}

// ---- Tree set-up ----
int PATH_Searcher::SetUp(PATH_SearchTree* t, const PATH_EndRecordList* list) {
  if (!conditions || !network || !sections || !area) return PATH_SEARCH_INCONSISTENT;
  const int16_t stored = list ? list->Count() : 0;
  if (stored == 0) return PATH_SEARCH_NO_START;
  // Entries 0-31 are the start entries: records beyond them have no entry to take.
  const uint32_t n = static_cast<uint32_t>(stored) < kMaxStartRecords ? static_cast<uint32_t>(stored) : kMaxStartRecords;
  PATH_TreeData d = PATH_TreeDataOf(area, *t);
  const bool oneSided = conditions->oneSided != 0;
  const uint32_t s = Side(*t);
  const int dir = conditions->reverse ? 1 : 0;
  // In a one-sided search the driving direction decides which side the nodes are labelled with; in
  // a two-sided one it is the tree's own side.
  const uint8_t sideLabel = (oneSided ? conditions->reverse != 0 : t->side != 0) ? PATH_NODE_END_SIDE : PATH_NODE_START_SIDE;
  uint32_t skipped = 0, unusable = 0, openStarts = 0;
  uint32_t firstNode = 0, firstExit = kNoSlot;
  for (uint32_t i = 0; i < n; ++i) {
    // The list is route planning's; the set-up completes two of its fields, as the next search expects.
    auto* rec = const_cast<PATH_RouteHeader*>(list->Record(static_cast<int>(i)));
    uint16_t section = 0;
    // A record whose section is not loaded is passed over and the others can still serve. Only
    // when this happens to all of them is there no start.
    if (PATH_FindSectionById(*sections, rec->level, rec->blockNo, &section, conditions->sectionCount) != 0) {
      ++skipped;
      continue;
    }
    uint16_t ref[2];
    const int rc = PATH_Net_MakeNodeRef(network, section, rec->nodeNo, ref);
    if (rc != 0) return rc;
    const uint32_t r = PATH_NodeRef(section, rec->nodeNo);
    const uint32_t links = PATH_Net_GetNodeLinkCount(network, r);
    // Looks for the slot that has the wanted id at either end and sets its bit: a match at slot 3
    // adds 0x0008. The search stops at 16 slots because the mask has 16 bits.
    if (rec->recordFlags & PATH_END_EXIT_MASK_PENDING) {
      const uint32_t id = dir == 0 ? rec->goalLinkEnd : rec->startLinkEnd;
      for (uint32_t k = 0; k < links && k < 16; ++k) {
        if (PATH_Net_GetLinkEndIndex(network, r, k, 0) == id || PATH_Net_GetLinkEndIndex(network, r, k, 1) == id) {
          rec->exitMask = static_cast<uint16_t>(rec->exitMask | (1u << k));
          break;
        }
      }
    }
    uint32_t exit = kNoSlot;
    PATH_Net_CheckLinkFlags(links, rec, &exit, conditions);
    // Kept for the single-start test after the loop. If record 0 is skipped, firstExit stays at
    // kNoSlot and that test fails.
    if (i == 0) {
      firstNode = r;
      firstExit = exit;
    }
    // Bit 0x0004 takes a record out of the search. It is tested again below because the direction
    // check in between can set it.
    if (rec->recordFlags & 0x0004) {
      ++unusable;
      continue;
    }
    const int junction = PATH_Net_ClassifyJunction(network, r, exit);
    if (junction != 1 && junction != 2) ++openStarts;
    const bool exitValid = exit < links;
    if (conditions->pass == 0 && dir == 0 && t->side == 0 && PATH_IsPlainStart(rec->recordFlags, *conditions)) {
      // The mark is written into the list's record, so it outlasts this set-up.
      if (exitValid && !PATH_Net_GetDirFlag(network, r, exit, dir ^ 1)) rec->recordFlags |= 0x0004;
      if (!(rec->recordFlags & 0x00C0) && !(conditions->flags & 0x0004) && exitValid &&
          PATH_Net_GetAttrField11(network, r, exit) == 2 && setting && setting->roadMode == 1) {
        conditions->roadPrefs |= 0x0400;
      }
    }
    if (rec->recordFlags & 0x0004) {
      ++unusable;
      continue;
    }
    d.cost[i] = policy ? policy->GetStartCost(*rec, r, exit) : rec->cost;
    d.firstValue[i] = rec->firstValue;
    d.farNode[i] = rec->nodeNo;
    d.distance[i] = rec->distance;
    // A start entry is its own parent, so following the parents never leads out of the start
    // range.
    d.parent[i] = static_cast<uint16_t>(i);
    d.flags[i] = section;
    // The section shares the flags with other bits and has three of them, so only sections 0 to 7
    // can be labelled and queued.
    if (section < 8) {
      if (rec->recordFlags & 0x0200) d.flags[i] |= PATH_ENTRY_FERRY;
      d.flags[i] |= PATH_ENTRY_OPEN;
      const uint64_t key = KeyOf(r);
      if (key < t->keyCapacity) d.labels[key] = static_cast<uint8_t>(d.labels[key] | sideLabel);
      const int inserted = InsertOpen(t, static_cast<uint16_t>(i));
      if (inserted != 0) return inserted;
      if (PATH_Label_IsSetB(*sections, r)) conditions->flags |= 0x0080;
    }
  }
  if (skipped == n) return PATH_SEARCH_NO_START;
  startState[s] = 0;
  const PATH_RouteHeader* first = list->Record(0);
  // State 1 is for a single start in pass 0 that has a valid exit at a node with flag 9. Such a
  // start can end the set-up early below.
  if (n == 1 && firstExit < PATH_Net_GetNodeLinkCount(network, firstNode) && PATH_Net_IsNodeFlag9(network, firstNode) &&
      conditions->pass == 0 && !(conditions->flags & 0x0002) && !(conditions->flags & 0x2000)) {
    startState[s] = 1;
    PATH_EndRouteSet* set = ends ? ends->endSets[0] : nullptr;
    if (set) {
      uint8_t* bytes = reinterpret_cast<uint8_t*>(set);
      // The set is written by byte position: 1 at byte 2, and the neighbour's id directly behind
      // the PATH_RouteHead.
      PutU16(bytes + 2, 1);
      PutU16(bytes + sizeof(PATH_RouteHead), PATH_Net_GetLinkNeighbourId(network, firstNode, firstExit));
    }
  }
  if (startState[s] == 1) {
    startBlock[s] = first->blockNo;
    if (unusable == n || ((first->recordFlags & 0x0008) && !(conditions->flags & 0x0004))) return GetFailureCode(*t);
    // The first and last sections belong to the two ends. If both have the same level and the
    // other end lies in this start's block, the state becomes 2 and the tree is not searched.
    if (!oneSided && conditions->sectionCount >= 2) {
      const PATH_SectionEntry* own = sections->Entry(t->side ? static_cast<int>(conditions->sectionCount) - 1 : 0);
      const PATH_SectionEntry* other = sections->Entry(t->side ? 0 : static_cast<int>(conditions->sectionCount) - 1);
      if (own && other && other->blockNo == first->blockNo && other->level == own->level) {
        startState[s] = 2;
        return GetFailureCode(*t);
      }
    }
  }
  if (unusable == n) {
    if ((!oneSided && t->side == 1) || (oneSided && conditions->reverse)) SetPlanningFlag(1);
    return PATH_SEARCH_ALL_UNUSABLE;
  }
  // Network entries begin behind the reserved start range however few starts there are; the tests
  // against PATH_FIRST_NETWORK_ENTRY depend on that.
  t->entriesInUse = PATH_FIRST_NETWORK_ENTRY;
  const uint32_t openBit = s == 0 ? 0x0040u : 0x0020u, wideBit = s == 0 ? 0x10000u : 0x20000u;
  if (openStarts == 0) {
    conditions->flags |= openBit | wideBit;
  } else {
    // Only the narrow bit is taken back here; the wide one keeps the value it had.
    conditions->flags &= ~openBit;
  }
  SetLevelChangeLimits();
  meetFlag = 0;
  return 0;
}

// ---- The one-sided search ----
int PATH_Searcher::SearchOneSided(uint8_t* result, uint32_t* info) {
  // Grows one tree from the start entries, cheapest handling left to the queue, and collects
  // candidates until the table is complete, an early end applies or the queue is empty. Routes are
  // then extracted from what was found.
  if (!area || !conditions || !network || !policy) return PATH_SEARCH_INCONSISTENT;
  PATH_LayoutTrees(area, 1);
  PATH_SearchTree* t = PATH_Tree(area, 0);
  const PATH_Coord origin;
  PATH_ResetTree(area, t, startPos ? *startPos : origin, endPos ? *endPos : origin, *conditions);
  // The table lies inside the work area at an offset held by the tree, so the pointer is taken
  // after the layout and the reset.
  candidates = PATH_AreaAt<PATH_SearchCandidateTable>(area, t->candidates);
  const PATH_EndRecordList* list = StartList(*t);
  int rc = SetUp(t, list);
  if (rc != 0) return rc;
  if ((conditions->roadPrefs & 0x0020) && !conditions->reverse && startLinks && startLinkInput) {
    rc = startLinks->Collect(list, *startLinkInput);
    if (rc != 0) return rc;
  }
  Yield();
  uint32_t lastNode = 0;
  bool ended = false;
  while (t->openCount > 0) {
    PATH_SearchEntryState st;
    st.entry = PopOpen(t);
    if (LoadEntryState(t, &st) != 0) {
      Yield();
      continue;
    }
    uint16_t ref[2];
    rc = PATH_Net_MakeNodeRef(network, st.section, st.farNode, ref);
    if (rc != 0) return rc;
    const uint32_t r = PATH_NodeRef(st.section, st.farNode);
    lastNode = r;
    // The candidate test comes before the expansion because it turns down a node with upper levels
    // that is already marked expanded.
    if (PATH_Net_GetUpperLevelCount(network, r) != 0 && policy->IsExitCandidate(t, r, st)) {
      const uint32_t k = policy->MakeCandidateRoom(candidates);
      if (k >= PATH_CANDIDATE_PLACES) {
        ended = true;
        break;
      }
      if (policy->StoreCandidate(t, r, st, k) == 0) ++candidates->candidateCount;
      if (IsCandidateTableComplete()) {
        ended = true;
        break;
      }
    }
    if (IsEarlyEnd(t->entriesInUse, candidates->candidateCount)) {
      ended = true;
      break;
    }
    // A start entry that the road network gives no arriving link (an end whose access route
    // reached its node off the network) is never an exit candidate itself, so its expansion must
    // not count as the node's: the node can still climb when the tree comes back to it by a link.
    // Otherwise a start whose access route ends at a level node climbs only at the nodes beyond,
    // each arrived at heading away from the node, and a far route whose goal lies the other way
    // finds the upper tree run dry on U-turns.
    const uint64_t key = KeyOf(r);
    // The state before the expansion is remembered so that the mark is removed only if this very
    // expansion set it. A mark left by an earlier entry stays.
    uint8_t* label = key < t->keyCapacity ? &PATH_TreeDataOf(area, *t).labels[key] : nullptr;
    const bool expandedBefore = label != nullptr && (*label & PATH_NODE_EXPANDED) != 0;
    rc = ExpandNode(t, r, st);
    if (label != nullptr && !expandedBefore && st.entry < PATH_FIRST_NETWORK_ENTRY &&
        st.arrivingSlot >= PATH_Net_GetNodeLinkCount(network, r)) {
      *label = static_cast<uint8_t>(*label & ~PATH_NODE_EXPANDED);
    }
    // A failed expansion ends the search but is no error once there is a candidate; the routes
    // found so far are still extracted.
    if (rc != 0) {
      if (candidates->candidateCount > 0) {
        ended = true;
        break;
      }
      return rc;
    }
    Yield();
  }
  if (!ended && candidates->candidateCount == 0) return GetFailureCode(*t);
  // Promotion waits until the loop is over, when the number of regular candidates is final, and
  // precedes the extraction.
  policy->PromoteSideBranches(area, *t, candidates);
  if (!extraction) return 0;
  return extraction->ExtractRoutes(t, lastNode, list, nullptr, result, info);
}
