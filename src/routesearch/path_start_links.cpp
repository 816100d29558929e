/*
 * Traces the road under the start record link by link and sets distance bits for it through the
 * level processor. Collect picks or resumes a start, and Walk follows the straight-on link codes
 * from node to node, leaving seeds for further walks in the walks array. Entry k can seed k + 1 on
 * the next level and k + 3 on the paired section, so a walk has to run before those it seeds. The
 * array outlives the call: pass 0 resets it, and a later pass resumes at the entry with its own
 * number.
 */
#include "routesearch/path_start_links.h"

#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {
// The two distance bits together make 0x0C, for a link within both limits; 0x10 is independent of
// them and is or-ed on.
constexpr uint8_t kWithinFirst = 0x04, kWithinSecond = 0x08, kWithinBoth = 0x0C, kAlongStored = 0x10;
}

// A result of 0 switches the second limit off, as happens outside road mode 1 or with no reroute
// count. A count of 1 gives 500, a count of 3 gives 15000.
uint32_t PATH_StartLinkCollector::GetSecondLimit() const {
  if (!setting || setting->roadMode != 1) return 0;
  uint32_t count = reroute ? reroute->count : 0;
  return count == 1 ? 500 : 5000 * count;
}

// Multiplying before dividing keeps the rounding loss below one: a start value of 60 at stage 2
// without the extra condition gives 11 * 60 / 36 = 18, plus 30, so 48.
uint32_t PATH_StartLinkCollector::GetFirstLimit() const {
  uint32_t v = setting ? setting->startRoadValue : 0;
  uint32_t base = (conditions && conditions->stage < 2 ? 5 : 6) + 5;
  return base * v / 36 + (setting && setting->extraCondition != 0 ? 300 : 30);
}

// Percentage of walk 0's first limit still left, negative beyond it: with a limit of 200, a
// distance of 50 gives 75 and 250 gives -25. The zero test prevents a division by zero.
int16_t PATH_StartLinkCollector::GetRemainingShare(uint32_t distance) const {
  int32_t l = walks[0].firstLimit;
  if (l == 0) return 0;
  return static_cast<int16_t>((l - static_cast<int32_t>(distance)) * 100 / l);
}

// Passes on what is left of each limit: 400 and 5000 with 150 walked become 250 and 4850. A limit
// already used up is not written, so the target keeps its value, 0 after a reset. Indexes past the
// array are ignored, so Walk can ask for k + 3 unchecked.
void PATH_StartLinkCollector::AddWalk(uint32_t from, uint32_t to, uint16_t node, uint16_t slot, uint32_t walked) {
  if (from >= 5 || to >= 5) return;
  PATH_StartWalk& t = walks[to];
  const PATH_StartWalk& f = walks[from];
  t.node = node;
  t.slot = slot;
  if (f.firstLimit > walked) t.firstLimit = static_cast<uint16_t>(f.firstLimit - walked);
  if (f.secondLimit > walked) t.secondLimit = f.secondLimit - walked;
}

int PATH_StartLinkCollector::Walk(uint32_t s, uint32_t k) {
  steps = 0;
  if (k >= 5) return 0;
  PATH_StartWalk& w = walks[k];
  // An entry nobody seeded has both limits 0 and returns before the section is checked, so Collect
  // may try entries blindly.
  if (w.firstLimit == 0 && w.secondLimit == 0) return 0;
  // Entries 3 and 4 seed nothing further. A two-sided search with one section pair has no next
  // level to seed.
  bool aheadDone = k >= 3, upDone = k >= 3;
  if (conditions && conditions->oneSided == 0 && conditions->pairCount == 1) upDone = true;
  if (!conditions || s >= conditions->sectionCount) return 0x2000;
  uint32_t node = w.node, walked = 0, slot = 0, previous = 0, previousSlot = 0;
  auto mark = [&](uint32_t ref, uint32_t link, uint8_t bits) {
    if (levelProc) levelProc->SetSectionFlag(PATH_RefSection(ref), PATH_Net_GetLinkNo15(network, ref, link), bits);
  };
  // Links of length zero add nothing to walked, so the limits could not end a ring of them; the
  // step cap does.
  for (; steps < PATH_WALK_MAX_STEPS; ++steps) {
    uint16_t out[2];
    int rc = PATH_Net_MakeNodeRef(network, s, node, out);
    if (rc != 0) return rc;
    const uint32_t ref = PATH_NodeRef(s, node);
    if (steps == 0) {
      slot = w.slot;
      if (PATH_Net_IsValidLinkSlot(network, ref, slot)) {
        // The first link is driven towards this node, the later ones away from it, so the flag is
        // read here in the opposite sense to the one used for next below.
        mark(ref, slot, static_cast<uint8_t>((w.secondLimit ? kWithinBoth : kWithinFirst) |
                                             (PATH_Net_GetLinkFlag13(network, ref, slot) ? 0 : kAlongStored)));
      }
      if (PATH_Net_GetNodeLevel(network, ref) == 0 && startList && w.record < startList->Count()) {
        walked = startList->Record(w.record)->distance;
      }
    } else {
      // The link just driven has its own slot number at this node, and the straight-on code is
      // looked up by that slot.
      rc = PATH_Net_FindSlotToNode(network, ref, previous, previousSlot, &slot);
      if (rc != 0) return rc;
    }
    // A slot number no link can have ends the walk; it is no result of the search.
    if (slot >= 15) return 0;
    uint32_t next = PATH_Net_GetLinkCode(network, ref, slot);
    if (next == 15 || !PATH_Net_IsValidLinkSlot(network, ref, next)) return 0;
    uint8_t bits;
    // walked does not yet include the link being marked, so the link that crosses a limit still
    // counts. With limits 41 and 500 and links of 30, walked 0 and 30 give both bits, 60 gives
    // only the second, and 510 ends the walk.
    if (walked > w.firstLimit) {
      if (walked > w.secondLimit) return 0;
      bits = kWithinSecond;
    } else {
      bits = w.secondLimit ? kWithinBoth : kWithinFirst;
    }
    if (PATH_Net_GetLinkFlag13(network, ref, next)) bits |= kAlongStored;
    mark(ref, next, bits);
    // A failed mapping leaves upDone false, so the next node is tried; after one success no other
    // seed is made.
    if (!upDone && PATH_Net_GetLinkTop3(network, ref, slot) && PATH_Net_GetLinkTop3(network, ref, next)) {
      uint32_t upper = PATH_Net_MapNodeToLevel(network, ref, 1), upSlot = 15;
      if (upper < 0x2000 && PATH_Net_MapSlotToUpper(network, ref, slot, s, upper, &upSlot) == 0 && upSlot < 15) {
        AddWalk(k, k + 1, static_cast<uint16_t>(upper), static_cast<uint16_t>(upSlot), walked);
        upDone = true;
      }
    }
    if (!aheadDone && sections && PATH_Label_IsSetB(*sections, ref)) {
      uint32_t paired = PATH_Label_GetB(s, node), twinSlot = 15;
      if (PATH_Net_MapSlotToTwin(network, ref, slot, s, paired, &twinSlot) == 0 && twinSlot < 15) {
        AddWalk(k, k + 3, static_cast<uint16_t>(paired), static_cast<uint16_t>(twinSlot), walked);
        aheadDone = true;
      }
    }
    // Added only after seeding, because the seeds need the distance at this node and not at the
    // next one.
    walked += PATH_Net_GetLinkLength(network, ref, next);
    // A flagged node ends the walk once its outgoing link is marked. The walk's own first node is
    // exempt if that link is in the section; otherwise such a start would stop at once.
    if (PATH_Net_IsNodeFlag9(network, ref) && !(node == w.node && PATH_Net_IsLinkInSection(network, ref, next))) return 0;
    previous = node;
    previousSlot = next;
    node = PATH_Net_GetFarNode(network, ref, next);
  }
  return 0;
}

// Needs walks[k] filled. It crosses that entry's link to the far node and looks there for the link
// whose straight-on code leads back into it; finding none counts as a hit.
bool PATH_StartLinkCollector::IsPointOnContinuation(uint32_t node, uint32_t section, uint32_t k,
                                                    const PATH_StartLinkInput& input) {
  if (input.distance < 20 || k >= 5) return false;
  const uint32_t ref = PATH_NodeRef(section, node);
  const uint32_t slot = walks[k].slot;
  if (!PATH_Net_IsValidLinkSlot(network, ref, slot)) return false;
  uint32_t far = 0, back = 0;
  if (PATH_Net_GetFarNodeRef(network, ref, slot, &far) != 0) return false;
  if (PATH_Net_FindSlotToNode(network, far, node, slot, &back) != 0) return false;
  uint32_t continuation = 15;
  for (uint32_t j = 0; j < PATH_Net_GetNodeLinkCount(network, far); ++j)
    if (PATH_Net_GetLinkCode(network, far, j) == back) continuation = j;
  if (continuation == 15) return true;
  if (input.link[0] == 0xFFFF) return false;
  // The continuation link's range of identifiers against the request point's position and offset.
  const uint64_t start = PATH_Net_GetLinkEndIndex(network, far, continuation, 0);
  const uint64_t end = PATH_Net_GetLinkEndIndex(network, far, continuation, 1);
  // The two words form one position, so 2 and 5 give 131077, and 64-bit sums cannot wrap. The
  // stretch from at to to must overlap the link: one running from 131000 to 131100 is hit even
  // with offset 0.
  const uint64_t at = (static_cast<uint64_t>(input.link[0]) << 16) | input.link[1];
  const uint64_t to = at + input.offset;
  return at < end && to > start;
}

int PATH_StartLinkCollector::Collect(const PATH_EndRecordList* list, const PATH_StartLinkInput& input) {
  if (!conditions || !sections || !network) return 0;
  if (conditions->flags & (0x0004 | 0x0002 | 0x2000)) return 0;
  startList = list;
  const uint32_t second = GetSecondLimit();
  const uint32_t p = static_cast<uint32_t>(conditions->pass);
  uint16_t section = 0;
  int rc = 0;
  if (p != 0) {
    if (!list || list->Count() < 1) return 0x2000;
    const PATH_RouteHeader* first = list->Record(0);
    if (PATH_FindSectionById(*sections, first->level, first->blockNo, &section, conditions->sectionCount) != 0) return 0x2000;
    rc = Walk(section, p);
    if (rc != 0) return rc;
  } else {
    for (PATH_StartWalk& w : walks) w = PATH_StartWalk();
    bool found = false;
    for (int i = 0; list && i < list->Count() && i < 32 && !found; ++i) {
      const PATH_RouteHeader* r = list->Record(i);
      const uint16_t f = r->recordFlags;
      // 0x08 excludes a record outright, 0xC0 only while 0x02 is clear: 0x40 is skipped, 0x42
      // kept, 0x4A skipped.
      if (((f & 0xC0) && !(f & 0x2)) || (f & 0x8)) continue;
      if (PATH_FindSectionById(*sections, r->level, r->blockNo, &section, conditions->sectionCount) != 0) continue;
      uint16_t out[2];
      rc = PATH_Net_MakeNodeRef(network, section, r->nodeNo, out);
      if (rc != 0) return rc;
      uint32_t exit = 0;
      if (!PATH_Net_CheckLinkFlags(PATH_Net_GetNodeLinkCount(network, PATH_NodeRef(section, r->nodeNo)), r, &exit, conditions)) continue;
      walks[0] = {r->nodeNo, static_cast<uint16_t>(exit), static_cast<uint16_t>(i), static_cast<uint16_t>(GetFirstLimit()), second};
      found = true;
    }
    if (found) {
      if (IsPointOnContinuation(walks[0].node, section, 0, input) && reroute) {
        reroute->traceFlag = 1;
        reroute->count = 1;
        // The new count changes what GetSecondLimit returns, 500 in road mode 1, so the limit
        // stored before is replaced ahead of the walk.
        walks[0].secondLimit = GetSecondLimit();
      }
      rc = Walk(section, 0);
      if (rc != 0) return rc;
    }
  }
  // In pass 0 with two pairs the entries run in the order 0, 3, 1, 4, each after the one that
  // seeds it. Without a usable start they are all blank and nothing is marked.
  for (uint32_t k = 0; k < conditions->pairCount && k < 5; ++k) {
    if (k > 0) {
      int next = sections->FindNext(section, 1);
      if (next < 0) break;
      section = static_cast<uint16_t>(next);
      rc = Walk(section, p + k);
      if (rc != 0) return rc;
    }
    uint32_t ahead = p + k + 3;
    if (ahead < 5 && (walks[ahead].firstLimit || walks[ahead].secondLimit)) {
      rc = Walk(static_cast<uint32_t>(PATH_SectionList::OtherEnd(section)), ahead);
      if (rc != 0) return rc;
    }
  }
  return 0;
}
