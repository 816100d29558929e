// The direct connection of the section ends: a start-side and an end-side record on one link in the
// right order, or on two links that meet at a node, join without a network search.
#include <cstdlib>
#include <cstring>

#include "mapdata/kwi_parcel.h"
#include "platform/geo.h"
#include "routeplan/path_bytes.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_link_cost.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_route_records.h"
#include "routesearch/path_search_candidates.h"
#include "routesearch/path_search_driver.h"
#include "routesearch/path_search_policy.h"
#include "routesearch/path_search_tree.h"
#include "routesearch/path_searcher.h"
#include "routesearch/path_sections.h"

namespace {
// ExitSlot looks at slots 0 to 14 only, which leaves 15 free to mean that no slot was found.
constexpr uint32_t kNoSlot = 15;
constexpr uint32_t kNoNode = 8192;
constexpr uint32_t kUnset = 0xFFFFFFFFu;
constexpr uint32_t kBoth = 0xFFFF;  // start and end at one position: no travel direction

// A start must also lack bit 3 to count as plain, while a goal may carry it. Only a pair that
// passes both tests is written as the final answer during the pair search; the others are just
// recorded.
bool IsPlain(const PATH_RouteHeader& r) { return !(r.recordFlags & (0x0008 | 0x0040 | 0x0080)); }
bool EndIsPlain(const PATH_RouteHeader& r) { return !(r.recordFlags & (0x0040 | 0x0080)); }
// A record of a level above the pass's own ends the route that its side's level search found to it
// (route planning searches on from those records when its points' own ends met nowhere). Only the
// route's extraction adds that route and reads the record number through it; the direct answer's
// record numbers are read as the points' own search ends, and would name some other end or none.
bool AboveThePass(const PATH_RouteHeader& r, int32_t pass) { return r.level > pass; }

// The position of a record along its link, in link end identifiers.
uint32_t PositionOf(const PATH_RouteHeader& r) { return r.startLinkEnd; }

// The absolute position of a record from its parcel code and parcel coordinates.
bool RecordPosition(const PATH_RouteHeader& r, GEO_Pair* out) {
  const uint32_t latWord = PATH_Le32(r.endParcel), lonWord = PATH_Le32(r.endParcel + 4);
  const uint32_t xy = KWI_PackXY(static_cast<int16_t>(r.endNodePos[0]), static_cast<int16_t>(r.endNodePos[1]));
  int32_t lon = 0, lat = 0;
  if (!KWI_ParcelToLonLat(latWord, lonWord, xy, static_cast<int16_t>(r.level), &lon, &lat)) return false;
  out->longitude = lon;
  out->latitude = lat;
  return true;
}

uint32_t Metres(const GEO_Pair& a, const GEO_Pair& b) {
  uint32_t d = 0;
  GEO_Distance(a, b, &d);
  return d;
}
}  // namespace

// Picks the lowest bit of the exit mask that is also a real link slot of node r. With mask 0x6, a
// node of two links gives slot 1 and a node of one link gives kNoSlot.
uint32_t PATH_SearchDriver::ExitSlot(const PATH_RouteHeader& rec, uint32_t r) {
  // Records that are not plain starts of pass 0 have no exit slot here.
  if ((rec.recordFlags & 0x0080) || ((rec.recordFlags & 0x1000) && !(rec.recordFlags & 0x0040))) return kNoSlot;
  const uint32_t links = PATH_Net_GetNodeLinkCount(network, r);
  for (uint32_t k = 0; k < 15 && k < links; ++k)
    if (rec.exitMask & (1u << k)) return k;
  return kNoSlot;
}

// Finds the link from r to node n0 that holds the start position and returns that link's flag 13,
// not its slot number. Two nodes can be joined by more than one link, so the far node alone does
// not settle it; the position has to lie within the link's end identifiers as well.
uint32_t PATH_SearchDriver::FindLinkEndSlot(uint32_t r, uint32_t n0, const PATH_RouteHeader& s, const PATH_RouteHeader& e) {
  if (e.recordFlags & 0x0040) return kUnset;
  const uint32_t links = PATH_Net_GetNodeLinkCount(network, r);
  for (uint32_t k = 0; k < links && k < 16; ++k) {
    if (PATH_Net_GetFarNode(network, r, k) != n0) continue;
    const uint32_t a = PATH_Net_GetLinkEndIndex(network, r, k, 0), b = PATH_Net_GetLinkEndIndex(network, r, k, 1);
    // The two end identifiers can come in either order, so they are sorted before the range test:
    // ends 40 and 25 hold position 30. Both ends count as inside.
    const uint32_t lo = a < b ? a : b, hi = a < b ? b : a, p = PositionOf(s);
    if (p >= lo && p <= hi) return PATH_Net_GetLinkFlag13(network, r, k);
  }
  return kUnset;
}

// Sets t to the travel direction along the link: 0 when the goal has the higher position, 1 when
// it has the lower, and kBoth when they are equal, which is accepted without further tests. The
// caller passes t on to DirectCost, so it is only meaningful after this call.
bool PATH_SearchDriver::CheckDirectOrder(uint32_t r, uint32_t w, uint32_t d, uint32_t cs, const PATH_RouteHeader& s,
                                         const PATH_RouteHeader& e, uint32_t* t) {
  const uint32_t ps = PositionOf(s), pe = PositionOf(e);
  const bool marked = (s.recordFlags & 0x0008) != 0;
  if (ps == pe) {
    *t = kBoth;
    return true;
  }
  *t = ps < pe ? 0 : 1;
  // A start without bit 3 is refused when its direction equals w. While w is still kUnset it
  // matches neither 0 nor 1, so this test then refuses nothing.
  if (!marked && w == *t) return false;
  // The direction flag is asked for relative to d: index 0 when travel agrees with it, index 1
  // when it runs the other way.
  return PATH_Net_GetDirFlag(network, r, cs, d != *t ? 1 : 0) != 0;
}

// Prices the stretch between two records on one link from the link's own cost rate. A position,
// section or node that cannot be found gives -1, which the caller takes as a reason to skip the
// pair.
int64_t PATH_SearchDriver::DirectCost(uint32_t r, const PATH_RouteHeader& s, const PATH_RouteHeader& e, uint32_t d,
                                      uint32_t t, uint32_t cs) {
  GEO_Pair sp{}, ep{};
  if (!RecordPosition(s, &sp) || !RecordPosition(e, &ep)) return -1;
  GEO_Pair nodeUsed{}, eNode{};
  // Equal positions need no node positions, since their cost uses only the distance between the
  // two records.
  if (t != kBoth) {
    int32_t pos[2] = {};
    if (PATH_Net_GetNodePosition(network, r, pos) != 0) return -1;
    nodeUsed = {pos[0], pos[1]};
    // The goal's node may be the far end of the link, not r, so it is looked up through the goal's
    // own level and block.
    uint16_t section = 0;
    if (PATH_FindSectionById(*sections, e.level, e.blockNo, &section, conditions->sectionCount) != 0) return -1;
    if (PATH_Net_GetNodePosition(network, PATH_NodeRef(section, e.nodeNo), pos) != 0) return -1;
    eNode = {pos[0], pos[1]};
  }
  const int64_t distance = Metres(sp, ep);
  uint32_t a = 0;
  if (linkCost) {
    // The link's cost per metre in its travel direction; the flip is for the evaluation only.
    const uint32_t saved = conditions->reverse;
    // The conditions record is shared with the searcher and the policy, so the changed direction
    // must be put back before any return. The steps up to the restore therefore have no early
    // exit.
    if (t != d) conditions->reverse = 1;
    linkCost->Bind(r, ends ? ends->costParam : nullptr, 0);
    linkCost->PrepareNode();
    linkCost->PrepareLink(static_cast<int>(cs), static_cast<int>(PATH_Net_GetLinkFlag13(network, r, cs) ^ conditions->reverse));
    if (!linkCost->GetCachedCost(static_cast<int>(cs), &a)) a = 0;
    conditions->reverse = saved;
  }
  const uint32_t length = PATH_Net_GetLinkLength(network, r, cs);
  // The rate is held in hundredths to keep precision in whole numbers: cost 250 over length 50
  // gives 500, and 20 metres at that rate cost 500 * 20 / 100 = 100. A zero length gives rate 0
  // instead of a division by zero.
  const int64_t c = length ? static_cast<int64_t>(a) * 100 / length : 0;
  int64_t cost = 0;
  if (t != kBoth) {
    const int64_t d1 = Metres(sp, nodeUsed), d2 = Metres(ep, eNode);
    // The stretches from each record to its node are taken off the distance, and the records' own
    // costs are added. With distance 100, d1 30, d2 40 and rate 500, the link part is 30 * 500 /
    // 100 = 150.
    cost = (distance - d2 - d1) * c / 100 + e.cost + s.cost;
  } else {
    cost = c * distance / 100;
  }
  // The subtraction above can bring the sum below zero. Returning its magnitude keeps negative
  // results reserved for failure.
  return cost < 0 ? -cost : cost;
}

// Decides whether a goal held at another node still lies on the link the start leaves by. The
// start's exit slot must lead to the goal's node, neither record may carry bit 2, and the goal
// must lie strictly between the start and the link end read here.
bool PATH_SearchDriver::IsNextLinkAhead(uint32_t r, uint32_t r2, bool haveR2, const PATH_RouteHeader& s,
                                        const PATH_RouteHeader& e, uint32_t eNode) {
  uint32_t k = ExitSlot(s, r);
  if (k >= kNoSlot) return false;
  uint32_t used = r;
  if (haveR2) {
    // Slot numbers belong to one node, so the slot found at r has to be translated to the same
    // link at the twin node before it is used there.
    uint32_t k2 = 0;
    if (PATH_Net_FindSameLink(network, r2, r, k, &k2) != 0 || k2 >= 16) return false;
    k = k2;
    used = r2;
  }
  if (PATH_Net_GetFarNode(network, used, k) != eNode) return false;
  if ((s.recordFlags & 0x0004) || (e.recordFlags & 0x0004)) return false;
  const uint32_t b = PATH_Net_GetLinkEndIndex(network, used, k, static_cast<int>(PATH_Net_GetLinkFlag13(network, used, k)));
  const uint32_t ps = PositionOf(s), pe = PositionOf(e);
  // With the start at 50 and the goal at 30, a link end of 10 is accepted and one of 30 is not.
  // Equal start and goal positions fail both halves.
  return (ps > pe && b < pe) || (ps < pe && b > pe);
}

// Looks for the goal record that has the same position as record j but is held at the far node of
// the slot. The index is set to j before anything can fail, so a caller may ignore the return code
// and still have a usable record number.
int PATH_SearchDriver::FindEndCandidate(uint32_t r, uint32_t slot, const PATH_EndRecordList* list, uint32_t j,
                                        uint32_t* index) {
  *index = j;
  const uint32_t n = PATH_Net_GetFarNode(network, r, slot);
  if (PATH_Net_IsNodeFlag10(network, r) && !PATH_Net_IsLinkInSection(network, r, slot)) return PATH_DIRECT_NO_END;
  const PATH_RouteHeader* rj = list->Record(static_cast<int>(j));
  for (int i = 0; i < list->Count(); ++i) {
    const PATH_RouteHeader* ri = list->Record(i);
    if (ri->nodeNo == n && PositionOf(*ri) == PositionOf(*rj)) {
      *index = static_cast<uint32_t>(i);
      return 0;
    }
  }
  return PATH_DIRECT_NO_END;
}

void PATH_SearchDriver::ClearRoutes(uint8_t* output, uint32_t count) {
  if (output) std::memset(output, 0, static_cast<size_t>(PATH_NET_ROUTE_BYTES) * count);
}

// Clears the requested routes first and then stores the record numbers, because clearing
// afterwards would wipe them. The first route's head is written even when the requested count is
// zero. Each call also adds one to the candidate count of the area's first tree.
void PATH_SearchDriver::WriteDirect(uint8_t* output, uint32_t start, uint32_t end, uint8_t* area) {
  const uint32_t wanted = conditions->routeCount < 1 ? 0 : static_cast<uint32_t>(conditions->routeCount);
  ClearRoutes(output, wanted < PATH_NET_ROUTES ? wanted : PATH_NET_ROUTES);
  // The record numbers are the whole answer of a direct connection: route planning reads them from
  // the first route's head whatever number of routes it asked for.
  if (output) {
    const PATH_RouteSlot slot = PATH_NetRouteSlot(output, 0);
    PATH_PutLe16(slot.header + PATH_RH_START_RECORD, static_cast<uint16_t>(start));
    PATH_PutLe16(slot.header + PATH_RH_GOAL_RECORD, static_cast<uint16_t>(end));
  }
  if (area) {
    PATH_SearchCandidateTable* table = PATH_AreaAt<PATH_SearchCandidateTable>(area, PATH_Tree(area, 0)->candidates);
    if (table) ++table->candidateCount;
  }
}

// Tries start and goal records in pairs, looking at the first 32 of each. A plain pair on one link
// is written and returned at once; a plain pair meeting at a node is written while the loop goes
// on looking for a cheaper one. Other pairs are only stored in the direct members, which
// DirectIsCheaper and FinishDirect read later. The result is 0 when no pair was written, and a
// failed node reference ends the search with its own code.
int PATH_SearchDriver::FindDirectConnection(const PATH_EndRecordList* starts, const PATH_EndRecordList* goals,
                                            uint8_t* area, uint8_t* output) {
  if (conditions->routeCount > 6) conditions->routeCount = 6;
  if (conditions->pass != 0 || !starts || !goals) return 0;
  uint32_t best = PATH_NO_DIRECT_COST;
  int result = 0;
  uint32_t n0 = kNoNode;
  // The node of the first start record with bit 3 is the reference from which w is worked out
  // below.
  for (int i = 0; i < starts->Count(); ++i)
    if (starts->Record(i)->recordFlags & 0x0008) {
      n0 = starts->Record(i)->nodeNo;
      break;
    }
  uint32_t w = kUnset;
  for (int i = 0; i < starts->Count() && i < 32; ++i) {
    const PATH_RouteHeader& s = *starts->Record(i);
    if (AboveThePass(s, conditions->pass)) continue;
    uint16_t section = 0;
    // A record whose section is not in the table is passed over, whereas a node reference that
    // cannot be made ends the whole search.
    if (PATH_FindSectionById(*sections, s.level, s.blockNo, &section, conditions->sectionCount) != 0) continue;
    uint16_t ref[2];
    int rc = PATH_Net_MakeNodeRef(network, section, s.nodeNo, ref);
    if (rc != 0) return rc;
    const uint32_t r = PATH_NodeRef(section, s.nodeNo);
    uint32_t sNode = s.nodeNo, sSection = section, r2 = 0;
    bool haveR2 = false;
    if ((conditions->flags & PATH_COND_TWINS) && PATH_Label_IsSetB(*sections, r)) {
      sNode = PATH_Label_GetB(section, s.nodeNo);
      // The twin node lies in the neighbouring section of a pair whose numbers differ in the
      // lowest bit, such as 6 and 7. Goals are then matched in that section.
      sSection = section ^ 1u;
      rc = PATH_Net_MakeNodeRef(network, sSection, sNode, ref);
      if (rc != 0) return rc;
      r2 = PATH_NodeRef(sSection, sNode);
      haveR2 = true;
    }
    for (int j = 0; j < goals->Count() && j < 32; ++j) {
      const PATH_RouteHeader& e = *goals->Record(j);
      if (AboveThePass(e, conditions->pass)) continue;
      uint16_t eSection = 0;
      if (PATH_FindSectionById(*sections, e.level, e.blockNo, &eSection, conditions->sectionCount) != 0 ||
          eSection != sSection)
        continue;
      const bool sameNode = e.nodeNo == sNode;
      if (!sameNode && !IsNextLinkAhead(r, r2, haveR2, s, e, e.nodeNo)) continue;
      uint32_t cs = ExitSlot(s, r);
      const uint32_t ce = ExitSlot(e, haveR2 ? r2 : r);
      // w is computed once and kept for all later pairs; the lookup is repeated only while it has
      // found nothing.
      if (w == kUnset && n0 < kNoNode) w = FindLinkEndSlot(r, n0, s, e);
      uint32_t used = r;
      // ce was already taken at the twin node, so cs must be translated to it too before the two
      // can be compared. If the link is not found there, the start counts as having no slot.
      if (haveR2 && cs < kNoSlot) {
        uint32_t k2 = 0;
        cs = PATH_Net_FindSameLink(network, r2, r, cs, &k2) == 0 && k2 < 16 ? k2 : kNoSlot;
        used = r2;
      } else if (haveR2) {
        used = r2;
      }
      bool sameLink = false;
      // A record that takes no slot here (one with its own regulation) still names in its mask the
      // links its access route uses at the node: a join there drives a turn from one of them, or
      // into one, and is refused when the node regulates every such turn.
      auto turnsClosed = [&](uint16_t mask, uint32_t slot, bool maskArrives) {
        if (!sameNode || haveR2) return false;
        bool any = false;
        for (uint32_t k = 0; k < 15 && k < PATH_Net_GetNodeLinkCount(network, used); ++k) {
          if (!(mask & (1u << k)) || k == slot) continue;
          // A zero result means the turn is open, and one open turn is enough to keep the pair. If
          // the mask names no other link, nothing was tested and the pair is not refused.
          if (searcher->TestTurnRegulation(used, maskArrives ? k : slot, maskArrives ? slot : k, 0) == 0) return false;
          any = true;
        }
        return any;
      };
      if (cs >= kNoSlot) {
        // Without a start slot the pair needs a goal slot that is not among the start's own exit
        // links.
        if (ce >= kNoSlot || (s.exitMask & (1u << ce)) || turnsClosed(s.exitMask, ce, true)) continue;
      } else if (ce >= kNoSlot) {
        if ((e.exitMask & (1u << cs)) || (s.recordFlags & 0x0004) || (e.recordFlags & 0x0004) ||
            turnsClosed(e.exitMask, cs, false))
          continue;
      } else if (sameNode) {
        if (cs != ce) {
          // The start side's access route arrives on its slot and the goal side's leaves on its own:
          // that is the turn the joined route drives.
          if (searcher->TestTurnRegulation(used, cs, ce, 0) != 0 || (s.recordFlags & 0x0004) || (e.recordFlags & 0x0004))
            continue;
        } else {
          if ((s.recordFlags | e.recordFlags) & (0x0040 | 0x0080)) continue;
          sameLink = true;
        }
      } else {
        // IsNextLinkAhead has already shown that the start's link runs to the goal's node and that
        // both records lie on it.
        sameLink = true;
      }
      uint32_t cost = 0;
      if (sameLink) {
        const uint32_t d = PATH_Net_GetLinkFlag13(network, used, cs);
        uint32_t t = 0;
        if (!CheckDirectOrder(used, w, d, cs, s, e, &t)) continue;
        const int64_t c = DirectCost(used, s, e, d, t, cs);
        // Since best never exceeds PATH_NO_DIRECT_COST, a cost that passes this test also fits the
        // 32-bit value it is stored in.
        if (c < 0 || static_cast<uint64_t>(c) >= best) continue;
        cost = static_cast<uint32_t>(c);
        uint32_t endIndex = static_cast<uint32_t>(j);
        // When travel runs against d, the goal record at the link's far node is preferred. If
        // there is none, endIndex stays at j.
        if (d != t) FindEndCandidate(used, cs, goals, static_cast<uint32_t>(j), &endIndex);
        if (IsPlain(s) && EndIsPlain(e)) {
          WriteDirect(output, static_cast<uint32_t>(i), endIndex, area);
          return PATH_DIRECT_ON_LINK;
        }
        directCode = PATH_DIRECT_ON_LINK;
        directStart = static_cast<int16_t>(i);
        directEnd = static_cast<int16_t>(endIndex);
      } else {
        // The sum is formed in 64 bits so that it cannot wrap before it is compared with best.
        const uint64_t c = static_cast<uint64_t>(policy->GetStartCost(s, r, cs < kNoSlot ? cs : 0x200A)) +
                           policy->GetStartCost(e, used, ce < kNoSlot ? ce : 0x200A);
        if (c >= best) continue;
        cost = c < PATH_NO_DIRECT_COST ? static_cast<uint32_t>(c) : PATH_NO_DIRECT_COST - 1;
        directStart = static_cast<int16_t>(i);
        directEnd = static_cast<int16_t>(j);
        if (PATH_Net_IsNodeFlag10(network, r)) {
          // Both slots are packed into one word, the goal's in the low four bits and the start's
          // above it: cs 2 and ce 5 give 37. kNoSlot is 15 and still fits.
          directLevelBits = static_cast<uint16_t>(ce + 16 * cs);
          directCode = PATH_DIRECT_COMPLEX;
        } else {
          directCode = PATH_DIRECT_AT_NODE;
        }
        if (IsPlain(s) && EndIsPlain(e)) {
          best = cost;
          WriteDirect(output, static_cast<uint32_t>(i), static_cast<uint32_t>(j), area);
          result = directCode;
          continue;
        }
      }
      // Recorded only; best stays, so a later pair below it replaces this one even when dearer.
      directCost = cost + ((s.recordFlags & 0x0008) ? policy->GetStartPenalty() : 0);
      conditions->flags |= PATH_COND_DIRECT;
    }
  }
  return result;
}

// Compares the recorded direct cost with the cheapest meeting place of the network search. A tie
// goes to the network route. With no candidates, any recorded cost below PATH_NO_DIRECT_COST wins.
bool PATH_SearchDriver::DirectIsCheaper(const PATH_SearchCandidateTable& table) const {
  // The count is limited to PATH_MEETING_PLACES so that the loop does not index past that many
  // records.
  const uint32_t n = table.candidateCount < PATH_MEETING_PLACES ? table.candidateCount : PATH_MEETING_PLACES;
  if (n == 0) return directCost < PATH_NO_DIRECT_COST;
  uint32_t cheapest = PATH_NO_DIRECT_COST;
  auto* records = const_cast<PATH_SearchCandidateTable*>(&table);
  for (uint32_t i = 0; i < n; ++i)
    if (PATH_Meeting(records, i)->cost < cheapest) cheapest = PATH_Meeting(records, i)->cost;
  return cheapest > directCost;
}

// Turns the recorded pair into output. For codes other than PATH_DIRECT_COMPLEX the record numbers
// in the first route's head are the answer and the count is 0; the complex case has the extractor
// build a real route. It relies on the direct members that FindDirectConnection filled.
int PATH_SearchDriver::FinishDirect(PATH_SearchTree* tree0, uint8_t* output, uint32_t* count) {
  if (conditions->routeCount > 6) conditions->routeCount = 6;
  const uint32_t wanted = conditions->routeCount < 1 ? 0 : static_cast<uint32_t>(conditions->routeCount);
  ClearRoutes(output, wanted);
  if (directCode != PATH_DIRECT_COMPLEX) {
    if (output) {
      const PATH_RouteSlot slot = PATH_NetRouteSlot(output, 0);
      PATH_PutLe16(slot.header + PATH_RH_START_RECORD, static_cast<uint16_t>(directStart));
      PATH_PutLe16(slot.header + PATH_RH_GOAL_RECORD, static_cast<uint16_t>(directEnd));
    }
    if (count) *count = 0;
    return directCode;
  }
  if (!tree0) return PATH_EXTRACT_NONE;
  const PATH_EndRecordList* starts = ends->startRecords;
  // The index is signed and may not match the present list, so it is checked against both ends
  // before the record is read.
  if (!starts || directStart < 0 || directStart >= starts->Count()) return PATH_EXTRACT_NONE;
  const PATH_RouteHeader& s = *starts->Record(directStart);
  uint16_t section = 0;
  int rc = PATH_FindSectionById(*sections, s.level, s.blockNo, &section, conditions->sectionCount);
  if (rc != 0) return rc;
  uint16_t ref[2];
  rc = PATH_Net_MakeNodeRef(network, section, s.nodeNo, ref);
  if (rc != 0) return rc;
  extractor.directStart = static_cast<uint16_t>(directStart);
  extractor.directGoal = static_cast<uint16_t>(directEnd);
  rc = extractor.ExtractDirectRoute(tree0, PATH_NodeRef(section, s.nodeNo), output);
  if (rc != 0) return rc;
  const PATH_RouteSlot first = PATH_NetRouteSlot(output, 0);
  // A route extracted without links is reported like a plain join at a node, with count 0.
  if (PATH_Le16(first.header + PATH_RH_LINK_COUNT) == 0) {
    if (count) *count = 0;
    return PATH_DIRECT_AT_NODE;
  }
  if (count) *count = wanted;
  if (wanted < 1) return 0;
  // The other requested routes become copies of the first: a count of 3 fills slots 1 and 2.
  for (uint32_t i = 1; i < wanted; ++i) {
    const PATH_RouteSlot to = PATH_NetRouteSlot(output, i);
    std::memcpy(to.header, first.header, PATH_NET_ROUTE_BYTES - PATH_ROUTE_HEAD_BYTES);
  }
  return 0;
}
