/*
 * Turns the finished search's tree entries into route records in a byte buffer. A walk follows
 * parent indices from a candidate's or meeting's entry back to an end record and writes links,
 * marks, shapes, ids and node cell words; later steps settle positions on parcel edges, list the
 * parcels and join stored end routes. ExtractRoutes sends one-sided searches through BuildRoute
 * and the others through ExtractNetRoutes, where BuildNetRoute joins two walks at a meeting link.
 * The cell words overlay the front of tree 0's labels, so nothing may read those labels
 * afterwards. The entry points set parcelLimit and clear the buffer before any route is built.
 */
#include "routesearch/path_extract.h"

#include <cstring>
#include <vector>

#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "routeplan/path_bytes.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_link_shape.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_regulation.h"
#include "routesearch/path_route_choice.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_search_candidates.h"
#include "routesearch/path_search_policy.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {
// Set in a cell word when the node's x or y is 0, so that MarkBoundaryNodes finds edge nodes
// without reading their positions again.
constexpr uint16_t kWestEdge = 0x4000, kSouthEdge = 0x8000;
// The coordinate a node gets when it is moved from edge 0 of its parcel to the opposite edge of
// the neighbouring one. JoinSide recognises moved nodes by this value.
constexpr uint16_t kEdgeValue = 0x0FFF;

// Packs the parcel in bits 0-7, the section in bits 8-11 and the two edge flags in bits 14 and 15.
// Parcel 0x25 of section 3 at x = 0, y = 7 gives 0x4325.
uint16_t CellWord(uint32_t parcel, uint32_t section, uint32_t x, uint32_t y) {
  return static_cast<uint16_t>((parcel & 0xFF) | ((section & 15) << 8) | (x == 0 ? kWestEdge : 0) | (y == 0 ? kSouthEdge : 0));
}
uint32_t CellSection(uint16_t word) { return (word >> 8) & 15; }
uint32_t CellParcel(uint16_t word) { return word & 0xFF; }

// Despite the name this ORs bits into the word, so setting a flag twice does no harm. AddLe32
// below is a real addition.
void AddLe16(uint8_t* p, uint16_t bits) { PATH_PutLe16(p, static_cast<uint16_t>(PATH_Le16(p) | bits)); }
void AddLe32(uint8_t* p, uint32_t v) { PATH_PutLe32(p, PATH_Le32(p) + v); }
}  // namespace

uint16_t* PATH_RouteExtractor::NodeCells(PATH_SearchTree* t) const {
  // The front of tree 0's node label bytes, which the finished search no longer needs.
  return PATH_AreaAt<uint16_t>(searcher->area, t->labels);
}

// Fills the head: the pass level's block id at byte 0, the route count at byte 2 and up to nine
// block numbers from byte 4. It is written even when there are no candidates, in which case the
// result is PATH_EXTRACT_NONE.
int PATH_RouteExtractor::WriteHead(uint8_t* output) {
  const PATH_SearchConditions* c = searcher->conditions;
  const PATH_SectionList* sections = searcher->sections;
  uint16_t passBlock = 0;
  const uint32_t count = sections ? sections->Count() : 0;
  for (uint32_t i = 0; i < count; ++i) {
    const PATH_SectionEntry* e = sections->Entry(static_cast<int>(i));
    // If several sections have the pass level, the last one decides the block id.
    if (c && e->level == static_cast<uint16_t>(c->pass)) passBlock = e->blockId;
    if (i < 9) PATH_PutLe16(output + 4 + 2 * i, e->blockNo);
  }
  PATH_PutLe16(output, passBlock);
  // The count stays 0 until the routes are built; the callers fill it in at the end.
  PATH_PutLe16(output + 2, 0);
  return searcher->candidates && searcher->candidates->candidateCount > 0 ? 0 : PATH_EXTRACT_NONE;
}

// Writes two 24-bit coordinates into the upper three bytes of two 32-bit words, so 0x123456 is
// stored as 0x12345600. Without a shape point, out keeps its old content.
bool PATH_RouteExtractor::ParcelCode(uint32_t section, uint32_t parcel, uint8_t out[8]) {
  const uint8_t* point = PATH_Net_GetShapePoint(searcher->network, section, parcel);
  if (!point) return false;
  uint32_t first = 0, second = 0;
  KWI_Unpack24Pair(point, &first, &second);
  PATH_PutLe32(out, first << 8);
  PATH_PutLe32(out + 4, second << 8);
  return true;
}

// Writes the part of a link entry that comes from the attribute record and the section table. The
// words are overwritten, not merged, so callers must add their own flags after this call.
void PATH_RouteExtractor::FillLinkEntry(uint32_t r, const uint16_t* attr, int direction, uint8_t* entry) {
  for (int w = 0; w < 3; ++w) PATH_PutLe16(entry + 2 * w, attr[w]);
  const PATH_SectionEntry* section = searcher->sections->Entry(static_cast<int>(PATH_RefSection(r)));
  const uint16_t blockId = section ? section->blockId : 0;
  // Low four bits of attr[4], the direction flag, and the low byte of the block id in the upper
  // byte. ListParcels later replaces bits 8-11 with those of the section the link is placed in.
  PATH_PutLe16(entry + PATH_LE_TYPE,
               static_cast<uint16_t>((attr[4] & 15) | (direction ? PATH_LE_AGAINST : 0) | ((blockId & 0xFF) << 8)));
  // Fifteen bits of length, with bit 10 of attr[3] moved up to bit 15. A level change replaces the
  // fifteen bits but keeps the top one.
  PATH_PutLe16(entry + PATH_LE_LENGTH, static_cast<uint16_t>((attr[5] & 0x7FFF) | (((attr[3] >> 10) & 1) << 15)));
  uint16_t kind = 0, value = 0;
  const uint16_t key[3] = {attr[0], attr[1], attr[2]};
  // Stays 0xFFF0 when the section table has no region entry for the link. A found entry puts value
  // in bits 4-13 and kind in bits 14-15: value 5 with kind 2 gives 0x8050.
  uint16_t range = 0xFFF0;
  if (searcher->sections->FindRegionEntry(static_cast<int>(PATH_RefSection(r)), key, &kind, &value)) {
    range = static_cast<uint16_t>(((value & 0x3FF) << 4) | ((kind & 3) << 14));
  }
  PATH_PutLe16(entry + PATH_LE_RANGE, range);
  PATH_PutLe16(entry + PATH_LE_FLAGS, static_cast<uint16_t>((attr[4] >> 4) & 7));
}

// Stores the position of the node in front of link q. The node behind the last possible link has q
// equal to the link capacity and no entry of its own, so its position survives in lastX and lastY,
// from where the header is filled.
void PATH_RouteExtractor::PlaceNode(const PATH_RouteSlot& slot, uint32_t q, uint32_t ref, Walk* w) {
  uint32_t parcel = 0, x = 0, y = 0;
  PATH_Net_GetNodeCell(searcher->network, ref, &parcel, &x, &y);
  if (q < PATH_NODE_CELL_WORDS) cells_[q] = CellWord(parcel, PATH_RefSection(ref), x, y);
  if (q < slot.linkCapacity) {
    PATH_PutLe16(slot.Link(q) + PATH_LE_X, static_cast<uint16_t>(x));
    PATH_PutLe16(slot.Link(q) + PATH_LE_Y, static_cast<uint16_t>(y));
  }
  w->lastX = x;
  w->lastY = y;
}

// Writes tree entry e at position p and leaves in w what WalkSide needs next: the node reached,
// its replacement if any, and the key of the way through a complex node. Side 0 goes backwards
// along the route and side 1 forwards, which decides the direction, the place of the turn time and
// the order of the ids.
int PATH_RouteExtractor::WriteTreeLink(PATH_SearchTree* t, uint32_t e, const PATH_RouteSlot& slot, uint32_t p, int side,
                                       Walk* w, uint32_t* idPos, bool meetingAgain) {
  PATH_RoadNetwork* net = searcher->network;
  const PATH_SearchConditions* c = searcher->conditions;
  PATH_TreeData d = PATH_TreeDataOf(searcher->area, *t);
  PATH_TreeArrays view = PATH_TreeView(searcher->area, *t, searcher->StartList(*t));
  uint8_t* header = slot.header;
  // With side flag 1 the link's far-end word is tested where the entry arrives, before resolving.
  uint16_t linkFlags = 0;
  if (side == 1) {
    const uint32_t far = PATH_NodeRef(d.flags[e] & 7, d.farNode[e]);
    uint32_t s = 0;
    if (PATH_Net_ResolveRecordSlot(net, view, far, e, &s) == 0 && PATH_Net_GetLinkBit13(net, far, s)) linkFlags |= PATH_LF_BIT13;
  }
  int32_t k = -1;
  uint32_t used = 0, ref = 0, other = 0;
  // The entry is resolved to a node reference and a link slot at that node; nothing below works
  // without both, so a failure ends the route.
  if (PATH_Net_ResolveRecordLink(net, view, 0, e, &k, &used, &ref, &other) != 0 || k < 0) return PATH_EXTRACT_UNRESOLVED;
  const uint32_t slotK = static_cast<uint32_t>(k);
  w->replaced = used != 0;
  w->end = used ? other : ref;
  // On side 1 the route runs along the link opposite to how the tree grew, so the link's own flag
  // is inverted.
  const int direction = static_cast<int>(PATH_Net_GetLinkFlag13(net, ref, slotK)) ^ side;
  if (side == 0 && PATH_Net_GetLinkBit13(net, ref, slotK)) linkFlags |= PATH_LF_BIT13;
  const uint16_t* attr = PATH_Net_GetAttrRecord(net, ref, slotK);
  if (!attr) return PATH_EXTRACT_UNRESOLVED;
  uint8_t* entry = slot.Link(p);
  const bool levelChange = (d.flags[e] & PATH_ENTRY_UPWARD) != 0;
  // The goal tree's meeting entry falls on the link the start tree wrote; only a level change there
  // is written and counted by the goal tree.
  if (!meetingAgain || levelChange) FillLinkEntry(ref, attr, direction, entry);
  // A meeting link known to both trees must add its length, shape and id once. WalkMeeting sets
  // uncounted_ to the start tree's meeting entry when the goal tree's entry is a level change and
  // will do the counting.
  const bool counted = (!meetingAgain || levelChange) && e != uncounted_;
  const uint16_t* relation = nullptr;
  if (levelChange) {
    // The relation record supplies the label and the length of a level-change link further down,
    // so a link without one cannot be written.
    relation = PATH_Net_FindRelation(net, ref, slotK, 1);
    if (!relation) return PATH_EXTRACT_NO_RELATION;
  }
  if (levelChange && !c->oneSided) {
    // The route goes on one level up: remember that level's link end, from which route planning's
    // builders rebuild this entry once the route is written.
    const int up = searcher->sections ? searcher->sections->FindNext(static_cast<int>(PATH_RefSection(ref)), 1) : -1;
    uint16_t made[2] = {};
    if (up < 0 || PATH_Net_MakeNodeRef(net, static_cast<uint32_t>(up), d.farNode[e], made) != 0) return PATH_EXTRACT_NO_REF;
    const uint32_t upper = PATH_NodeRef(made[1], made[0]);
    uint32_t upSlot = 0;
    const int rc = PATH_Net_FindRelationValue(net, ref, slotK, PATH_RefNode(upper), 1, &upSlot);
    if (rc != 0) return rc;
    // Kept per tree until FixLevelEnds, because the entry cannot be rebuilt before ListParcels has
    // fixed its parcel.
    const int tree = side;
    levelEndLink[tree] = PATH_Net_GetLinkEndIndex(net, upper, upSlot, direction ^ 1);
    levelEnd[tree] = true;
  } else if (levelChange) {
    // The candidate's route ends on the level link: the next search starts from its end identifier.
    const uint32_t linkEnd = side == 0 ? PATH_RH_GOAL_LINK_END : PATH_RH_START_LINK_END;
    // In direction 0 the link's own two identifier words are the end identifier: attr[0] = 0x0012
    // and attr[1] = 0x3456 give 0x00123456. In the other direction the end is looked up and the
    // entry's reference is rewritten to match it.
    if (direction == 0) {
      PATH_PutLe16(entry + 4, 0);
      PATH_PutLe32(header + linkEnd, (static_cast<uint32_t>(attr[0]) << 16) | attr[1]);
    } else {
      const uint32_t id = PATH_Net_GetLinkEndIndex(net, ref, slotK, direction);
      PATH_PutLinkRefFirst(entry, id);
      PATH_PutLe16(entry + 4, 0);
      PATH_PutLe32(header + linkEnd, id);
    }
    // ListParcels reads this flag to give the link at the level end a parcel of its own.
    AddLe16(header + PATH_RH_FLAGS, 0x2000);
  }
  if (levelChange) {
    // The length word names the relation record's link label instead.
    PATH_PutLe16(entry + PATH_LE_LENGTH, static_cast<uint16_t>((PATH_Le16(entry + PATH_LE_LENGTH) & 0x8000) | (relation[1] & 0x7FFF)));
    linkFlags |= PATH_LF_LEVEL_CHANGE;
  }
  // Marks: the link's time, and the turn time at the junction in front of the link in route order.
  PATH_PutLe16(slot.Mark(p), d.secondValue[e]);
  if (side == 0) {
    PATH_PutLe16(slot.Mark(p) + 2, d.thirdValue[e]);
  } else if (p + 1 < slot.linkCapacity) {
    PATH_PutLe16(slot.Mark(p + 1) + 2, d.thirdValue[e]);
  }
  if (counted && !levelChange) PATH_Net_GetLinkShapeCode(net, ref, slotK, direction, slot.Shape(p));
  PATH_LevelProc* lp = searcher->levelProc;
  const uint32_t word = lp ? lp->GetLinkWord(ref, slotK) : 0;
  // Regulated links are listed as section, link number with the direction in bit 15, and a zero
  // word. ExpandRegulated works on this list after the route is built.
  if (counted && lp && PATH_LevelProc::IsRegulated(word)) {
    // Has to come before idPos is used: on side 0 idPos counts down from the last place and wraps
    // below zero once the list is full.
    if (w->ids >= slot.idCapacity) return PATH_EXTRACT_IDS;
    uint8_t* id = slot.Id(*idPos);
    PATH_PutLe16(id, static_cast<uint16_t>(PATH_RefSection(ref)));
    PATH_PutLe16(id + 2, static_cast<uint16_t>(PATH_Net_GetLinkNo15(net, ref, slotK) | (direction ? 0x8000 : 0)));
    PATH_PutLe16(id + 4, 0);
    ++w->ids;
    *idPos = side == 0 ? *idPos - 1 : *idPos + 1;
    AddLe16(entry + PATH_LE_RANGE, PATH_LR_ID_LISTED);
  }
  // An uncounted link adds 0. A level-change link takes its length from the relation record
  // instead of the network.
  const uint32_t length = !counted ? 0 : levelChange ? PATH_LinkLabelTable::DecodeLength(relation[2]) : PATH_Net_GetLinkLength(net, ref, slotK);
  AddLe32(header + PATH_RH_DISTANCE, length);
  // The second distance leaves out links that are not usable and entries flagged as ferry.
  // ExtractNetRoutes later asks whether it is zero.
  if (PATH_Net_IsLinkUsable(net, ref, slotK) && !(d.flags[e] & PATH_ENTRY_FERRY)) AddLe32(header + PATH_RH_SECOND_DISTANCE, length);
  if (c && (c->roadPrefs & 0x0040) && PATH_LevelProc::IsPointMarked(word)) {
    linkFlags |= PATH_LF_POINT_MARK;
    AddLe16(header + PATH_RH_FLAGS, 0x0100);
  }
  if (PATH_Le16(entry + PATH_LE_LENGTH) & 0x8000) AddLe16(header + PATH_RH_FLAGS, 0x0800);
  // ExtractNetRoutes looks at this flag on the first route when it decides whether the cost limit
  // holds for certain later meetings.
  if ((attr[4] & 15) == 10) AddLe16(header + PATH_RH_FLAGS, 0x0200);
  if (PATH_Net_GetAttrField11(net, ref, slotK) == 0) AddLe16(header + PATH_RH_FLAGS, 0x0400);
  // ORed in last, because FillLinkEntry overwrites the flags word. At the meeting link the flags
  // join those already written by the start tree.
  AddLe16(entry + PATH_LE_FLAGS, linkFlags);
  w->node = ref;
  // A complex node where the walk goes on: the key of the way through it, arriving and leaving slot
  // in route order.
  w->key = -1;
  const uint32_t complex = w->replaced ? w->end : ref;
  w->keyNode = complex;
  const uint32_t parent = d.parent[e];
  const PATH_EndRecordList* list = searcher->StartList(*t);
  // The parent is usable for a key if it is a network entry, or an end record whose flag 0x0080 is
  // clear.
  const bool plainParent = parent >= PATH_FIRST_NETWORK_ENTRY ||
                           (list && static_cast<int>(parent) < list->Count() &&
                            !(list->Record(static_cast<int>(parent))->recordFlags & 0x0080));
  if (PATH_Net_IsNodeFlag10(net, complex) && plainParent) {
    // A failed key is accepted unless the entry's level is above its parent's: the key then stays
    // -1 and WalkSide adds no inner links. With a level step in between, the key is tried again at
    // the node found by FindUpperNode.
    if (NodeKey(view, complex, ref, slotK, parent, side, &w->key) != 0 && parent < t->entryCapacity &&
        searcher->sections->GetLevel(d.flags[e] & 7) > searcher->sections->GetLevel(d.flags[parent] & 7)) {
      // The way through the node is known on the level the route came from.
      uint32_t number = 0, section = 0;
      int rc = FindUpperNode(t, e, PATH_RefNode(complex), &number, &section);
      if (rc != 0) return rc;
      uint16_t made[2] = {};
      if (PATH_Net_MakeNodeRef(net, section, number, made) != 0) return PATH_EXTRACT_NO_REF;
      // WalkSide expands keyNode and not the node of the link, so the inner links are read from
      // the section in which the key was found.
      w->keyNode = PATH_NodeRef(made[1], made[0]);
      rc = NodeKey(view, w->keyNode, ref, slotK, parent, side, &w->key);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

// Builds the key as arriving slot times 16 plus leaving slot, in route order. With k1 = 3 for the
// link and k2 = 5 for its parent, side 0 gives 0x53 and side 1 gives 0x35. On failure the key is
// -1.
int PATH_RouteExtractor::NodeKey(const PATH_TreeArrays& view, uint32_t node, uint32_t ref, uint32_t k, uint32_t parent,
                                 int side, int32_t* key) {
  PATH_RoadNetwork* net = searcher->network;
  *key = -1;
  uint32_t k1 = k, k2 = 0;
  // Slot k was counted at ref. If node differs from it in both section and number, the link has to
  // be matched to its slot at node first.
  const bool elsewhere = PATH_RefSection(node) != PATH_RefSection(ref) && PATH_RefNode(node) != PATH_RefNode(ref);
  int rc = elsewhere ? PATH_Net_MatchLinkPair(net, node, ref, k, &k1) : 0;
  if (rc == 0) rc = PATH_Net_ResolveRecordSlot(net, view, node, parent, &k2);
  // Both slots must fit in four bits, since ExpandComplexNode compares the key with a single byte.
  if (rc == 0 && (k1 >= 16 || k2 >= 16)) rc = PATH_EXTRACT_NO_SLOT;
  if (rc != 0) return rc;
  *key = static_cast<int32_t>(side ? k1 * 16 + k2 : k2 * 16 + k1);
  return 0;
}

// Finds the node on the parent's level that corresponds to the given node on e's level. An end
// record names it directly; otherwise the far nodes around the beginning of the parent's link are
// mapped to e's level, and the first match is taken.
int PATH_RouteExtractor::FindUpperNode(PATH_SearchTree* t, uint32_t e, uint32_t node, uint32_t* number, uint32_t* section) {
  PATH_RoadNetwork* net = searcher->network;
  const PATH_TreeData d = PATH_TreeDataOf(searcher->area, *t);
  if (e >= t->entryCapacity) return PATH_EXTRACT_NO_UPPER_NODE;
  const uint32_t p = d.parent[e];
  // Indices below PATH_FIRST_NETWORK_ENTRY are end records: the same index is valid in the record
  // list and in the tree's flags.
  if (p < PATH_FIRST_NETWORK_ENTRY) {
    const PATH_EndRecordList* list = searcher->StartList(*t);
    if (!list || static_cast<int>(p) >= list->Count()) return PATH_EXTRACT_NO_UPPER_NODE;
    *number = list->Record(static_cast<int>(p))->nodeNo;
    *section = d.flags[p] & 7;
    return 0;
  }
  if (p >= t->entryCapacity) return PATH_EXTRACT_NO_UPPER_NODE;
  // The node at which p's link begins: where p's parent arrived.
  const uint32_t pp = d.parent[p];
  if (pp >= t->entryCapacity) return PATH_EXTRACT_NO_REF;
  uint16_t made[2] = {};
  if (PATH_Net_MakeNodeRef(net, d.flags[pp] & 7, d.farNode[pp], made) != 0) return PATH_EXTRACT_NO_REF;
  const uint32_t begin = PATH_NodeRef(made[1], made[0]);
  const int level = searcher->sections->GetLevel(d.flags[e] & 7);
  const uint32_t links = PATH_Net_GetNodeLinkCount(net, begin);
  for (uint32_t k = 0; k < links && k < PATH_NET_MAX_LINKS; ++k) {
    uint32_t far = 0;
    if (PATH_Net_GetFarNodeRef(net, begin, k, &far) != 0) continue;
    // The number of levels to climb, taken per far node because its section may differ from that
    // of the begin node.
    const int up = level - searcher->sections->GetLevel(static_cast<int>(PATH_RefSection(far)));
    if (PATH_Net_MapNodeToLevel(net, far, up) != node) continue;
    *number = PATH_RefNode(far);
    *section = PATH_RefSection(far);
    return 0;
  }
  return PATH_EXTRACT_NO_UPPER_NODE;
}

// Inserts the links inside a complex node between the tree link just written and the next one. On
// return p stands on the last inner link, so WalkSide's normal step goes on from there. q is the
// place where the node's position was stored.
int PATH_RouteExtractor::ExpandComplexNode(const PATH_RouteSlot& slot, uint32_t node, int side, int32_t key, int64_t* p,
                                           uint32_t q, Walk* w) {
  PATH_RoadNetwork* net = searcher->network;
  const uint32_t cap = slot.linkCapacity;
  if (side == 1 && *p + 1 >= cap) return PATH_EXTRACT_CAPACITY;
  const uint32_t section = PATH_RefSection(node);
  const PATH_NetSectionViews* v = net->Views(section);
  PATH_PointListHit hit;
  if (!v || !PATH_PointList_Find(v->optional, static_cast<uint16_t>(PATH_RefNode(node)),
                                 static_cast<uint16_t>(PATH_Net_GetNodeLinkCount(net, node)), &hit)) {
    return PATH_EXTRACT_NO_LIST;
  }
  const KWI_BlockView& list = v->optional;
  uint8_t groups = 0;
  if (!list.Byte(hit.entry + 4ull, &groups)) return PATH_EXTRACT_NO_LIST;
  uint64_t at = hit.groups;
  uint32_t n = 0;
  bool found = false;
  for (uint32_t g = 0; g < groups && !found; ++g) {
    uint8_t head = 0, groupKey = 0;
    if (!list.Byte(at, &head) || !list.Byte(at + 1, &groupKey)) return PATH_EXTRACT_NO_LIST;
    n = head >> 4;
    // A group is two bytes plus n items, padded to an even size: three items take 2 + 3 + 1 = 6
    // bytes.
    const uint64_t size = 2 + n + (n & 1);
    if (!list.Has(at, size)) return PATH_EXTRACT_NO_LIST;
    found = groupKey == static_cast<uint32_t>(key);
    if (!found) at += size;
  }
  // A way through the node without a group has no inner links; the route simply continues and
  // nothing has been written.
  if (!found) return 0;
  int64_t pos = *p;
  for (uint32_t i = 0; i < n; ++i) {
    // Along the route the inner links stand in list order; written downward they are taken backwards.
    const uint32_t j = side ? i : n - 1 - i;
    uint8_t item = 0;
    uint16_t index = 0;
    const uint16_t* attr = nullptr;
    pos += side ? 1 : -1;
    if (pos < 0 || pos >= cap) return PATH_EXTRACT_CAPACITY;
    // The item bytes are swapped in pairs, hence j ^ 1: items 0, 1 and 2 lie at bytes 3, 2 and 5
    // of the group. Bits 3-6 of an item select the index table word and bit 7 is the direction.
    // The table offset is halved because Word counts in words.
    if (!list.Byte(at + 2 + (j ^ 1), &item) || !list.Word(hit.indexTable / 2 + ((item >> 3) & 15), &index) ||
        !PATH_Net_GetAttrPtr(net, section, index, &attr) || !attr) {
      return PATH_EXTRACT_NO_LIST;
    }
    uint8_t* entry = slot.Link(static_cast<uint32_t>(pos));
    FillLinkEntry(node, attr, item >> 7, entry);
    uint16_t flags = PATH_LF_INNER;
    if (searcher->conditions && (searcher->conditions->roadPrefs & 0x0040) && searcher->levelProc &&
        searcher->levelProc->IsPointMarkedAt(section, index)) {
      flags |= PATH_LF_POINT_MARK;
    }
    AddLe16(entry + PATH_LE_FLAGS, flags);
  }
  // Inner links count as links of the route, so the link count and the later move to the front
  // include them.
  w->count += n;
  *p = pos;
  // Every inner link begins at the complex node.
  const int64_t step = side ? 1 : -1, nextTo = static_cast<int64_t>(q) + step;
  auto sectionBits = [&](int64_t i) { return i < 0 || i >= cap ? -1 : (PATH_Le16(slot.Link(static_cast<uint32_t>(i)) + PATH_LE_TYPE) >> 8) & 15; };
  // If both entries carry the same section bits, the position already stored at q also holds for
  // the inner links. Otherwise it must be given in the complex node's own section and parcel.
  const bool same = q < cap && sectionBits(q) == sectionBits(nextTo) && sectionBits(q) >= 0;
  uint32_t parcel = 0, x = 0, y = 0;
  PATH_Net_GetNodeCell(net, node, &parcel, &x, &y);
  // With q = 10 and n = 2, side 0 fills positions 9 and 8. Side 1 fills 11 and 12: position 10 is
  // the first inner link, and 12 is the next tree link, which begins at the same node.
  for (uint32_t i = 1; i <= n; ++i) {
    const int64_t at2 = static_cast<int64_t>(q) + step * i;
    if (at2 < 0 || at2 >= cap) continue;
    uint8_t* entry = slot.Link(static_cast<uint32_t>(at2));
    if (same) {
      cells_[at2] = cells_[q];
      PATH_PutLe16(entry + PATH_LE_X, PATH_Le16(slot.Link(q) + PATH_LE_X));
      PATH_PutLe16(entry + PATH_LE_Y, PATH_Le16(slot.Link(q) + PATH_LE_Y));
    } else {
      cells_[at2] = CellWord(parcel, section, x, y);
      PATH_PutLe16(entry + PATH_LE_X, static_cast<uint16_t>(x));
      PATH_PutLe16(entry + PATH_LE_Y, static_cast<uint16_t>(y));
    }
  }
  return 0;
}

// Follows the parents from e until an index below the network entries or outside the tree appears,
// and returns it in reached. The caller passes it to AddEndRecord, which ignores anything that is
// not an end record. goalMeeting names the entry whose link has already been written by the other
// tree.
int PATH_RouteExtractor::WalkSide(PATH_SearchTree* t, const PATH_RouteSlot& slot, uint32_t e, int side, int64_t p,
                                  uint32_t goalMeeting, Walk* w, uint32_t* idPos, uint32_t* reached) {
  PATH_TreeData d = PATH_TreeDataOf(searcher->area, *t);
  const uint32_t cap = slot.linkCapacity;
  w->count = 0;
  for (uint32_t steps = 0; e >= PATH_FIRST_NETWORK_ENTRY && e < t->entryCapacity; ++steps) {
    // Checked before anything is written. The step limit also ends a chain of parents that runs in
    // a circle.
    if (p < 0 || p >= cap || steps >= cap) return PATH_EXTRACT_CAPACITY;
    const uint32_t at = static_cast<uint32_t>(p);
    const int rc = WriteTreeLink(t, e, slot, at, side, w, idPos, e == goalMeeting);
    if (rc != 0) return rc;
    // On side 0 the node reached lies in front of this link, on side 1 behind it, which is the
    // front of link at + 1.
    const uint32_t q = side ? at + 1 : at;
    const bool useEnd = side == 1 && w->replaced && !(d.flags[e] & PATH_ENTRY_UPWARD);
    PlaceNode(slot, q, useEnd ? w->end : w->node, w);
    ++w->count;
    if (w->key >= 0 && PATH_Net_IsNodeFlag10(searcher->network, w->keyNode)) {
      // earlier_ holds the start tree's link count during the goal walk, so both parts together
      // are held against the capacity.
      if (w->count + earlier_ >= cap) return PATH_EXTRACT_CAPACITY;
      const int rc2 = ExpandComplexNode(slot, w->keyNode, side, w->key, &p, q, w);
      if (rc2 != 0) return rc2;
    }
    p += side ? 1 : -1;
    e = d.parent[e];
  }
  *reached = e;
  return 0;
}

// Adds what the end record at index e already covers to the header's distances and notes its index
// there. If e is not a record of the list, the header is left alone and the result is 0.
int PATH_RouteExtractor::AddEndRecord(const PATH_RouteSlot& slot, const PATH_EndRecordList* list, uint32_t e, int side,
                                      bool goalTree, const Walk& w, uint32_t fallback) {
  const PATH_SearchConditions* c = searcher->conditions;
  uint8_t* header = slot.header;
  if (e >= PATH_FIRST_NETWORK_ENTRY || !list || static_cast<int>(e) >= list->Count()) return 0;
  const PATH_RouteHeader* rec = list->Record(static_cast<int>(e));
  AddLe32(header + PATH_RH_DISTANCE, rec->distance);
  AddLe32(header + PATH_RH_SECOND_DISTANCE, rec->secondDistance);
  // goalTree and side are separate because a one-sided search from the end has side 1 but still
  // keeps its record index in the start field, where JoinEndRoutes reads it.
  PATH_PutLe16(header + (goalTree ? PATH_RH_GOAL_RECORD : PATH_RH_START_RECORD), static_cast<uint16_t>(e));
  // The walk's last node can supply the link only below the pass level. From the pass level up,
  // the node is rebuilt from the record's own level, block and node number.
  if (rec->recordFlags & 0x2000) {
    // An area-entry record: the next search needs the identifier of its link.
    uint32_t r = w.count ? w.node : fallback;
    if (searcher->sections->GetLevel(static_cast<int>(PATH_RefSection(r))) >= static_cast<uint32_t>(c->pass)) {
      uint16_t section = 0, out[2];
      if (PATH_FindSectionById(*searcher->sections, rec->level, rec->blockNo, &section, c->sectionCount) != 0 ||
          PATH_Net_MakeNodeRef(searcher->network, section, rec->nodeNo, out) != 0) {
        return PATH_EXTRACT_NO_REF;
      }
      r = PATH_NodeRef(section, rec->nodeNo);
    }
    uint32_t k = 0;
    if (!PATH_Net_CheckLinkFlags(15, rec, &k, c) || k >= PATH_Net_GetNodeLinkCount(searcher->network, r)) return PATH_EXTRACT_NO_SLOT;
    const uint32_t id = PATH_Net_GetLinkEndIndex(searcher->network, r, k, static_cast<int>(PATH_Net_GetLinkFlag13(searcher->network, r, k)));
    PATH_PutLe32(header + (side ? PATH_RH_GOAL_LINK_END : PATH_RH_START_LINK_END), id);
    // These two bits tell JoinSide that the stored route's start or goal link end is filled in and
    // has to be carried over.
    AddLe16(header + PATH_RH_FLAGS, side ? 0x0020 : 0x0010);
  }
  if ((rec->recordFlags & 0x0008) && !(c->flags & 0x0004)) AddLe16(header + PATH_RH_FLAGS, 0x0008);
  return 0;
}

void PATH_RouteExtractor::MoveToFront(const PATH_RouteSlot& slot, uint32_t count, uint32_t ids) {
  // Written downward from the last position: the links, node words, marks, shapes and ids go to the
  // front, and what lies behind them is cleared.
  const uint32_t cap = slot.linkCapacity, from = cap - count;
  std::memmove(slot.Link(0), slot.Link(from), PATH_LINK_ENTRY_BYTES * count);
  std::memmove(slot.Mark(0), slot.Mark(from), PATH_LINK_MARK_BYTES * count);
  std::memmove(slot.Shape(0), slot.Shape(from), PATH_SHAPE_RECORD_BYTES * count);
  std::memmove(cells_, cells_ + from, sizeof(uint16_t) * count);
  std::memset(slot.Link(count), 0, PATH_LINK_ENTRY_BYTES * (cap - count));
  std::memset(slot.Shape(count), 0, PATH_SHAPE_RECORD_BYTES * (cap - count));
  std::memset(cells_ + count, 0, sizeof(uint16_t) * (cap - count));
  // An empty mark is 0xFFFF followed by 0, not all zero, so the marks cannot be cleared with
  // memset like the other arrays.
  for (uint32_t i = count; i < cap; ++i) {
    PATH_PutLe16(slot.Mark(i), 0xFFFF);
    PATH_PutLe16(slot.Mark(i) + 2, 0);
  }
  if (ids > 0) {
    // The ids were written downward as well, but they have their own count and capacity and
    // therefore their own offset.
    const uint32_t idFrom = slot.idCapacity - ids;
    std::memmove(slot.Id(0), slot.Id(idFrom), PATH_ID_ENTRY_BYTES * ids);
    std::memset(slot.Id(ids), 0, PATH_ID_ENTRY_BYTES * (slot.idCapacity - ids));
  }
}

// Walks the single tree of a one-sided search. A forward search is written from the last place
// down and then moved to the front; a search from the end already yields route order from position
// 0.
int PATH_RouteExtractor::WalkTree(PATH_SearchTree* t, const PATH_RouteSlot& slot, const PATH_CandidateRecord& cand,
                                  Walk* w) {
  const int side = searcher->conditions->reverse ? 1 : 0;
  uint32_t idPos = side ? 0 : slot.idCapacity - 1u, reached = 0;
  int rc = WalkSide(t, slot, cand.entry, side, side ? 0 : slot.linkCapacity - 1, 0xFFFFFFFFu, w, &idPos, &reached);
  if (rc != 0) return rc;
  rc = AddEndRecord(slot, searcher->StartList(*t), reached, side, false, *w, PATH_NodeRef(cand.section, cand.node));
  if (rc != 0) return rc;
  if (side == 0 && w->count > 0) MoveToFront(slot, w->count, w->ids);
  PATH_PutLe16(slot.header + PATH_RH_LINK_COUNT, static_cast<uint16_t>(w->count));
  PATH_PutLe16(slot.header + PATH_RH_ID_COUNT, static_cast<uint16_t>(w->ids));
  return 0;
}

// A node on a parcel edge belongs to two parcels. If the neighbouring node lies in another parcel
// to the west or south, the node is given in the parcel on that side: x = 0 becomes 0x0FFF there.
// This must run before ListParcels, which splits the route by these cell words.
void PATH_RouteExtractor::MarkBoundaryNodes(const PATH_RouteSlot& slot, uint32_t count) {
  PATH_RoadNetwork* net = searcher->network;
  // Node number count has no link entry, so its position is read from and written to the header.
  auto position = [&](uint32_t i, uint32_t* x, uint32_t* y) {
    const uint8_t* at = i < count ? slot.Link(i) : slot.header + PATH_RH_END_POSITION;
    *x = PATH_Le16(at + (i < count ? PATH_LE_X : 0));
    *y = PATH_Le16(at + (i < count ? PATH_LE_Y : 2));
  };
  auto setPosition = [&](uint32_t i, int axis, uint16_t v) {
    uint8_t* at = i < count ? slot.Link(i) + (axis ? PATH_LE_Y : PATH_LE_X) : slot.header + PATH_RH_END_POSITION + 2 * axis;
    PATH_PutLe16(at, v);
  };
  // A route without links is skipped; its single node has no neighbour, and i - 1 below would
  // wrap.
  for (uint32_t i = 0; i <= count && count > 0; ++i) {
    const uint16_t word = cells_[i];
    if (!(word & (kWestEdge | kSouthEdge))) continue;
    // Compares with the next node; the last node has none and uses the one before it.
    const uint32_t j = i < count ? i + 1 : i - 1;
    if (CellParcel(cells_[j]) == CellParcel(word) && CellSection(cells_[j]) == CellSection(word)) continue;
    uint32_t nx = 0, ny = 0, x = 0, y = 0;
    position(j, &nx, &ny);
    position(i, &x, &y);
    int32_t neighbour[2], node[2];
    if (PATH_Net_GetCellPosition(net, CellSection(cells_[j]), CellParcel(cells_[j]), nx, ny, neighbour) != 0 ||
        PATH_Net_GetCellPosition(net, CellSection(word), CellParcel(word), x, y, node) != 0) {
      continue;
    }
    // The parcel one cell west (or south) of the node's, in the same section.
    auto twin = [&](int axis, uint32_t* out) {
      const uint8_t* cell = PATH_Net_GetCellSize(net, CellSection(word));
      const uint8_t* own = PATH_Net_GetShapePoint(net, CellSection(word), CellParcel(word));
      if (!cell || !own) return false;
      uint32_t c1, c2, o1, o2;
      KWI_Unpack24Pair(cell, &c1, &c2);
      KWI_Unpack24Pair(own, &o1, &o2);
      // The parcel number has eight bits in a cell word, so 256 is the upper bound. The scan ends
      // early at the first number without a shape point.
      for (uint32_t n = 0; n < 256; ++n) {
        const uint8_t* pt = PATH_Net_GetShapePoint(net, CellSection(word), n);
        if (!pt) break;
        int32_t corner[2], mine[2];
        if (PATH_Net_GetCellPosition(net, CellSection(word), n, 0, 0, corner) != 0 ||
            PATH_Net_GetCellPosition(net, CellSection(word), CellParcel(word), 0, 0, mine) != 0) {
          return false;
        }
        // The cell size is given in units of 32 positions, and the second unpacked value belongs
        // to the x axis. A twin's corner is exactly one such step lower on one axis and equal on
        // the other.
        const int64_t step = 32ll * (axis ? c1 : c2);
        const bool west = axis == 0 && corner[1] == mine[1] && corner[0] + step == mine[0];
        const bool south = axis == 1 && corner[0] == mine[0] && corner[1] + step == mine[1];
        if (west || south) {
          *out = n;
          return true;
        }
      }
      return false;
    };
    uint32_t parcel = 0;
    if ((word & kWestEdge) && neighbour[0] <= node[0] && twin(0, &parcel)) {
      // Replaces the parcel byte alone; section and edge flags stay as they were.
      cells_[i] = static_cast<uint16_t>((cells_[i] & ~0xFFu) | parcel);
      setPosition(i, 0, kEdgeValue);
    }
    if ((word & kSouthEdge) && neighbour[1] <= node[1] && twin(1, &parcel)) {
      cells_[i] = static_cast<uint16_t>((cells_[i] & ~0xFFu) | parcel);
      setPosition(i, 1, kEdgeValue);
    }
  }
}

// Splits the route into runs of links in the same parcel, marks the first link of each run and
// stores one code per run. Link i belongs to the parcel of cells_[i], the node in front of it.
int PATH_RouteExtractor::ListParcels(const PATH_RouteSlot& slot, uint32_t count, const PATH_CandidateRecord& cand) {
  const PATH_SearchConditions* c = searcher->conditions;
  uint8_t* header = slot.header;
  uint32_t parcels = 0;
  // A link's level in the route is the level its position is given at: where the goal tree's walk
  // changes section, a link of one level is placed at its node in the section it came from.
  for (uint32_t i = 0; i < count; ++i) {
    const PATH_SectionEntry* placed = searcher->sections->Entry(static_cast<int>(CellSection(cells_[i])));
    if (!placed) continue;
    const uint16_t type = PATH_Le16(slot.Link(i) + PATH_LE_TYPE);
    PATH_PutLe16(slot.Link(i) + PATH_LE_TYPE,
                 static_cast<uint16_t>((type & ~0x0F00u) | ((placed->blockId & 0x0F) << 8)));
  }
  if (count > 0) {
    // The first link opens a parcel without a comparison. FixLevelEnds relies on this when it
    // counts marks from -1.
    AddLe16(slot.Link(0) + PATH_LE_TYPE, PATH_LE_NEW_PARCEL);
    ParcelCode(CellSection(cells_[0]), CellParcel(cells_[0]), slot.Parcel(0));
    parcels = 1;
    const uint16_t flags = PATH_Le16(header + PATH_RH_FLAGS);
    for (uint32_t i = 1; i < count; ++i) {
      // Compares parcel and section but not the edge flags, which may differ between nodes of one
      // parcel.
      bool start = CellParcel(cells_[i]) != CellParcel(cells_[i - 1]) || CellSection(cells_[i]) != CellSection(cells_[i - 1]);
      // The link at the level end must stand in a parcel of its own. From the end it is link 0, so
      // link 1 starts a new parcel; otherwise it is the last link, which starts one itself.
      if (c->reverse && i == 1 && ((flags & 0x2000) || (c->flags & PATH_COND_RETRY))) start = true;
      if (!c->reverse && i == count - 1 && (flags & 0x2000)) start = true;
      if (!start) continue;
      if (parcels >= parcelLimit || parcels >= slot.parcelCapacity) return PATH_EXTRACT_PARCELS;
      AddLe16(slot.Link(i) + PATH_LE_TYPE, PATH_LE_NEW_PARCEL);
      ParcelCode(CellSection(cells_[i]), CellParcel(cells_[i]), slot.Parcel(parcels));
      ++parcels;
    }
  }
  PATH_PutLe16(header + PATH_RH_PARCEL_COUNT, static_cast<uint16_t>(parcels));
  // The parcel of the route's last node: in its own section from the search from the end, else in
  // the candidate's.
  if (c->reverse) {
    ParcelCode(CellSection(cells_[count]), CellParcel(cells_[count]), header + PATH_RH_END_PARCEL);
  } else if (!(cand.flags & PATH_CAND_FROM_LEVEL_LINK)) {
    ParcelCode(cand.section, CellParcel(cells_[count]), header + PATH_RH_END_PARCEL);
  }
  return 0;
}

// Builds the route of candidate i of a one-sided search. The order matters: the cell words are
// cleared before the walk, the end node is added after it, then edge nodes are moved, and only
// then are parcels listed.
int PATH_RouteExtractor::BuildRoute(PATH_SearchTree* t, const PATH_RouteSlot& slot, uint32_t lastNode, uint32_t i) {
  const PATH_SearchConditions* c = searcher->conditions;
  cells_ = NodeCells(t);
  std::memset(cells_, 0, sizeof(uint16_t) * PATH_NODE_CELL_WORDS);
  slot.PresetMarks();
  const PATH_CandidateRecord cand = *PATH_Candidate(searcher->candidates, i);
  uint8_t* h = slot.header;
  PATH_PutLe16(h + PATH_RH_FLAGS, 0);
  PATH_PutLe16(h + PATH_RH_BLOCK, cand.section);
  PATH_PutLe16(h + PATH_RH_LEVEL, static_cast<uint16_t>(c->pass));
  PATH_PutLe16(h + PATH_RH_NODE, cand.nextLevelNode);
  PATH_PutLe16(h + PATH_RH_EXIT_MASK, cand.exitMask);
  PATH_PutLe16(h + PATH_RH_FIRST_VALUE, cand.firstValue);
  // The sign-extended heading with flags on top: usable in bit 9, four candidate bits in bits
  // 10-13, the road class in bit 14, and bit 15 set in every case. Heading 0x40 with just the
  // usable flag gives 0x8240.
  uint32_t arriving = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(cand.heading)));
  if (cand.flags & PATH_CAND_USABLE) arriving |= 0x0200;
  arriving |= ((cand.flags >> 2) & 15u) << 10;
  if (cand.flags & PATH_CAND_ROAD_CLASS_2) arriving |= 0x4000;
  arriving |= 0x8000;
  PATH_PutLe32(h + PATH_RH_ARRIVING, arriving);
  if (cand.flags & PATH_CAND_TOP_ATTRIBUTE) AddLe16(h + PATH_RH_FLAGS, 0x8000);
  Walk w;
  w.node = w.end = lastNode;
  int rc = WalkTree(t, slot, cand, &w);
  if (rc != 0) return rc;
  PATH_PutLe32(h + PATH_RH_COST, PATH_TreeDataOf(searcher->area, *t).cost[cand.entry]);
  // The route's last node.
  const uint32_t count = w.count;
  const bool inner = count > 0 && (PATH_Le16(slot.Link(count - 1) + PATH_LE_FLAGS) & PATH_LF_INNER);
  // After inner links the route ends at the replacement node if the last tree link had one,
  // otherwise at the node the walk reached.
  const uint32_t endRef = inner && w.replaced ? w.end : w.node;
  uint32_t parcel = 0, x = 0, y = 0;
  uint32_t word = count, section = PATH_RefSection(endRef);
  if (!(cand.flags & PATH_CAND_FROM_LEVEL_LINK)) {
    section = cand.section;
    PATH_Net_GetNodeCell(searcher->network, PATH_NodeRef(cand.section, cand.node), &parcel, &x, &y);
    // The candidate's node is where the search finished. For a search from the end that is the
    // route's beginning, so it goes to link 0, and the walk's last position becomes the end
    // position.
    if (c->reverse) {
      word = 0;
      if (count > 0) {
        PATH_PutLe16(slot.Link(0) + PATH_LE_X, static_cast<uint16_t>(x));
        PATH_PutLe16(slot.Link(0) + PATH_LE_Y, static_cast<uint16_t>(y));
      }
      PATH_PutLe16(h + PATH_RH_END_POSITION, static_cast<uint16_t>(w.lastX));
      PATH_PutLe16(h + PATH_RH_END_POSITION + 2, static_cast<uint16_t>(w.lastY));
    } else {
      PATH_PutLe16(h + PATH_RH_END_POSITION, static_cast<uint16_t>(x));
      PATH_PutLe16(h + PATH_RH_END_POSITION + 2, static_cast<uint16_t>(y));
    }
  } else {
    PATH_Net_GetNodeCell(searcher->network, endRef, &parcel, &x, &y);
    PATH_PutLe16(h + PATH_RH_END_POSITION, static_cast<uint16_t>(x));
    PATH_PutLe16(h + PATH_RH_END_POSITION + 2, static_cast<uint16_t>(y));
  }
  cells_[word] = CellWord(parcel, section, x, y);
  MarkBoundaryNodes(slot, count);
  return ListParcels(slot, count, cand);
}

// Lets the regulation object work directly on the slot's id array. The new count is written back
// on success; on failure the caller discards the route.
int PATH_RouteExtractor::ExpandRegulated(const PATH_RouteSlot& slot) {
  if (!regulation) return 0;
  PATH_RouteLinks links;
  links.links = reinterpret_cast<PATH_RouteLinkItem*>(slot.ids);
  links.linkCount = PATH_Le16(slot.header + PATH_RH_ID_COUNT);
  links.capacity = slot.idCapacity;
  links.points = slot.links;
  links.pointCount = PATH_Le16(slot.header + PATH_RH_LINK_COUNT);
  const int rc = regulation->ExpandRouteLinks(&links);
  if (rc == 0) PATH_PutLe16(slot.header + PATH_RH_ID_COUNT, links.linkCount);
  return rc;
}

// Writes both halves of a route that meets at a link: the start tree backwards and moved to the
// front, then the goal tree forwards from the meeting link. An entry of 0xFFFF means that side has
// no tree links, and directStart or directGoal names its end record.
int PATH_RouteExtractor::WalkMeeting(PATH_SearchTree* t0, const PATH_RouteSlot& slot, const PATH_MeetingRecord& m, Walk* w) {
  PATH_SearchTree* t1 = t0 + 1;
  const PATH_TreeData d1 = PATH_TreeDataOf(searcher->area, *t1);
  const uint32_t cap = slot.linkCapacity;
  const PATH_EndRecordList* starts = searcher->endRecords[0];
  const PATH_EndRecordList* goals = searcher->endRecords[1];
  if (!goals) return PATH_EXTRACT_NO_GOALS;
  earlier_ = 0;
  // Both trees hold the meeting link. When the goal tree's entry is a level change, it writes and
  // counts the link, so the start tree's entry is left out of the sums.
  uncounted_ = m.entry1 < t1->entryCapacity && (d1.flags[m.entry1] & PATH_ENTRY_UPWARD) ? m.entry0 : 0xFFFFFFFFu;
  // The start tree, from position 799 down, then moved to the front.
  // A direct connection has no tree links: its end records are the driver's direct result.
  uint32_t idPos = slot.idCapacity - 1u, reached = m.entry0 == 0xFFFF ? directStart : 0xFFFF;
  Walk start;
  start.node = start.end = w->node;
  int rc = m.entry0 == 0xFFFF ? 0 : WalkSide(t0, slot, m.entry0, 0, cap - 1, 0xFFFFFFFFu, &start, &idPos, &reached);
  if (rc != 0) return rc;
  rc = AddEndRecord(slot, starts, reached, 0, false, start, start.node);
  if (rc != 0) return rc;
  const uint32_t c0 = start.count;
  if (c0 > 0) MoveToFront(slot, c0, start.ids);
  earlier_ = c0;
  // The goal tree from the meeting link's position up.
  Walk goal;
  goal.node = goal.end = start.node;
  // The goal walk continues the id list behind the start tree's ids, with the count carried over
  // so that the capacity check covers both.
  goal.ids = start.ids;
  idPos = start.ids;
  reached = m.entry1 == 0xFFFF ? directGoal : 0xFFFF;
  // The goal walk starts on the last link of the start part, not behind it, so that both write the
  // shared link at the same position.
  rc = m.entry1 == 0xFFFF ? 0 : WalkSide(t1, slot, m.entry1, 1, c0 > 0 ? c0 - 1 : 0, m.entry1, &goal, &idPos, &reached);
  if (rc != 0) return rc;
  earlier_ = 0;
  rc = AddEndRecord(slot, goals, reached, 1, true, goal, goal.node);
  if (rc != 0) return rc;
  const uint32_t c1 = goal.count;
  // The shared link is in both counts. With c0 = 5 and c1 = 4 the goal tree fills positions 4 to
  // 7, which makes 8 links.
  const uint32_t links = c0 + c1 > 0 ? c0 + c1 - (c0 > 0 && c1 > 0 ? 1 : 0) : 0;
  const uint32_t s0 = reached < 32 && static_cast<int>(PATH_Le16(slot.header + PATH_RH_START_RECORD)) < (starts ? starts->Count() : 0)
                          ? starts->Record(PATH_Le16(slot.header + PATH_RH_START_RECORD))->linkCount : 0;
  const uint32_t s1 = goals->Count() > PATH_Le16(slot.header + PATH_RH_GOAL_RECORD) ? goals->Record(PATH_Le16(slot.header + PATH_RH_GOAL_RECORD))->linkCount : 0;
  // The links of the stored end routes are counted as well, since JoinEndRoutes may later add them
  // to the same slot.
  if (links + s0 + s1 > cap) return PATH_EXTRACT_CAPACITY;
  PATH_PutLe16(slot.header + PATH_RH_LINK_COUNT, static_cast<uint16_t>(links));
  PATH_PutLe16(slot.header + PATH_RH_ID_COUNT, static_cast<uint16_t>(goal.ids));
  w->count = links;
  w->ids = goal.ids;
  w->node = goal.count > 0 ? goal.node : start.node;
  w->end = goal.count > 0 ? goal.end : start.end;
  w->replaced = goal.count > 0 ? goal.replaced : start.replaced;
  w->lastX = goal.lastX;
  w->lastY = goal.lastY;
  return 0;
}

// Builds the route of meeting i in a slot. It has the same order as BuildRoute, and ends by
// rebuilding the level-change entries, which needs the finished parcel list.
int PATH_RouteExtractor::BuildNetRoute(PATH_SearchTree* t0, const PATH_RouteSlot& slot, uint32_t i) {
  PATH_MeetingRecord* m = PATH_Meeting(searcher->candidates, i);
  cells_ = NodeCells(t0);
  std::memset(cells_, 0, sizeof(uint16_t) * PATH_NODE_CELL_WORDS);
  slot.PresetMarks();
  levelEnd[0] = levelEnd[1] = false;
  // The first route has nothing to be compared with. It gets a fixed 100, which ExtractNetRoutes
  // later copies into its header.
  if (slot.index == 0) m->difference = 100;
  PATH_PutLe16(slot.header + PATH_RH_FLAGS, 0);
  Walk w;
  w.node = w.end = lastNode_;
  int rc = WalkMeeting(t0, slot, *m, &w);
  if (rc != 0) return rc;
  PATH_PutLe32(slot.header + PATH_RH_COST, m->cost);
  const uint32_t count = w.count;
  const bool inner = count > 0 && (PATH_Le16(slot.Link(count - 1) + PATH_LE_FLAGS) & PATH_LF_INNER);
  const uint32_t endRef = inner && w.replaced ? w.end : w.node;
  uint32_t parcel = 0, x = 0, y = 0;
  PATH_Net_GetNodeCell(searcher->network, endRef, &parcel, &x, &y);
  PATH_PutLe16(slot.header + PATH_RH_END_POSITION, static_cast<uint16_t>(x));
  PATH_PutLe16(slot.header + PATH_RH_END_POSITION + 2, static_cast<uint16_t>(y));
  if (count < PATH_NODE_CELL_WORDS) cells_[count] = CellWord(parcel, PATH_RefSection(endRef), x, y);
  MarkBoundaryNodes(slot, count);
  // An empty candidate with just this flag makes ListParcels leave the end parcel alone; it is
  // written right after from the route's real last node.
  PATH_CandidateRecord none{};
  none.flags = PATH_CAND_FROM_LEVEL_LINK;
  rc = ListParcels(slot, count, none);
  if (rc != 0) return rc;
  ParcelCode(PATH_RefSection(endRef), CellParcel(cells_[count]), slot.header + PATH_RH_END_PARCEL);
  const PATH_EndRecordList* starts = searcher->endRecords[0];
  const PATH_EndRecordList* goals = searcher->endRecords[1];
  const uint32_t sr = PATH_Le16(slot.header + PATH_RH_START_RECORD), gr = PATH_Le16(slot.header + PATH_RH_GOAL_RECORD);
  const uint32_t p0 = starts && static_cast<int>(sr) < starts->Count() ? starts->Record(static_cast<int>(sr))->parcelCount : 0;
  const uint32_t p1 = goals && static_cast<int>(gr) < goals->Count() ? goals->Record(static_cast<int>(gr))->parcelCount : 0;
  // The parcels of both end records are included, so that a route too long in total is refused
  // before it is accepted.
  if (p0 + p1 + PATH_Le16(slot.header + PATH_RH_PARCEL_COUNT) > 160) return PATH_EXTRACT_PARCELS;
  if (levelEnd[0] || levelEnd[1]) return FixLevelEnds(slot, count, cells_);
  return 0;
}

// Rebuilds the entries at which the route changes level, using the link ends noted by
// WriteTreeLink. i and parcel run on from the first tree to the second, so each link is looked at
// once and the parcel number stays in step with the marks.
int PATH_RouteExtractor::FixLevelEnds(const PATH_RouteSlot& slot, uint32_t count, const uint16_t* cells) {
  const uint32_t parcels = PATH_Le16(slot.header + PATH_RH_PARCEL_COUNT);
  uint32_t i = 0;
  int64_t parcel = -1;  // the parcel of the link last looked at
  for (int tree = 0; tree < 2; ++tree) {
    if (!levelEnd[tree]) continue;
    // The goal tree's level-change link lies behind the start tree's.
    for (; i < count; ++i) {
      if (PATH_Le16(slot.Link(i) + PATH_LE_TYPE) & PATH_LE_NEW_PARCEL) ++parcel;
      if (PATH_Le16(slot.Link(i) + PATH_LE_FLAGS) & PATH_LF_LEVEL_CHANGE) break;
    }
    if (i >= count || parcel < 0 || parcel >= static_cast<int64_t>(parcels)) return PATH_EXTRACT_LEVEL_END;
    // The upper level lies behind the start tree's link and in front of the goal tree's, so the
    // section is taken from the node on that side.
    const uint32_t word = tree == 0 ? i + 1 : i;
    const PATH_SectionEntry* section =
        searcher->sections ? searcher->sections->Entry(static_cast<int>(CellSection(cells[word]))) : nullptr;
    if (!section || !entryBuilder) return PATH_EXTRACT_LEVEL_END;
    uint8_t in[PATH_LINK_ENTRY_RECORD_BYTES], out[PATH_LINK_ENTRY_RECORD_BYTES];
    uint8_t* code = slot.Parcel(static_cast<uint32_t>(parcel));
    // The builder takes and returns one record made of the parcel code followed by the link entry;
    // both parts are copied back to their places.
    std::memcpy(in, code, PATH_PARCEL_REF_BYTES);
    std::memcpy(in + PATH_PARCEL_REF_BYTES, slot.Link(i), PATH_LINK_ENTRY_BYTES);
    const int rc = tree == 0 ? entryBuilder->MakeLinkEntry(levelEndLink[0], section->level, in, out)
                             : entryBuilder->MakeLinkEntryFromPoint(levelEndLink[1], section->level, nullptr, in, out);
    if (rc != 0) return rc;
    // The parcel listing's mark stays: the parcels behind are counted by it.
    const uint16_t listed = PATH_Le16(slot.Link(i) + PATH_LE_TYPE) & PATH_LE_NEW_PARCEL;
    std::memcpy(code, out, PATH_PARCEL_REF_BYTES);
    std::memcpy(slot.Link(i), out + PATH_PARCEL_REF_BYTES, PATH_LINK_ENTRY_BYTES);
    PATH_PutLe16(slot.Link(i) + PATH_LE_TYPE,
                 static_cast<uint16_t>((PATH_Le16(slot.Link(i) + PATH_LE_TYPE) & ~PATH_LE_NEW_PARCEL) | listed));
    ++i;
  }
  return 0;
}

// Builds a meeting's route and checks that its ids, with those of both end records, do not exceed
// 64. On failure the slot may be partly filled, and ExtractNetRoutes clears it.
int PATH_RouteExtractor::TakeMeeting(PATH_SearchTree* t0, const PATH_RouteSlot& slot, uint32_t meeting) {
  int rc = BuildNetRoute(t0, slot, meeting);
  if (rc == 0) rc = ExpandRegulated(slot);
  if (rc != 0) return rc;
  const PATH_EndRecordList* starts = searcher->endRecords[0];
  const PATH_EndRecordList* goals = searcher->endRecords[1];
  const uint32_t sr = PATH_Le16(slot.header + PATH_RH_START_RECORD), gr = PATH_Le16(slot.header + PATH_RH_GOAL_RECORD);
  uint32_t ids = PATH_Le16(slot.header + PATH_RH_ID_COUNT);
  if (starts && static_cast<int>(sr) < starts->Count()) ids += starts->Record(static_cast<int>(sr))->idCount;
  if (goals && static_cast<int>(gr) < goals->Count()) ids += goals->Record(static_cast<int>(gr))->idCount;
  return ids > 64 ? PATH_EXTRACT_IDS : 0;
}

// Marks the tree entries of an accepted route so that later ones can be told apart from it. It
// must run while the variant is still applied, because the walk follows the changed parents; the
// undo comes last.
void PATH_RouteExtractor::MarkTakenPaths(PATH_SearchTree* t0, uint32_t meeting, bool variantApplied, uint32_t record) {
  const PATH_MeetingRecord* m = PATH_Meeting(searcher->candidates, meeting);
  // The detour entries of the new route's own part are where its variants branch off.
  PATH_VariantRecord* current = variants.Current();
  if (current) *current = PATH_VariantRecord{};
  uint16_t* detour0 = current ? &current->detour[0] : nullptr;
  uint16_t* detour1 = current ? &current->detour[1] : nullptr;
  PATH_SearchPolicy::MarkPath(searcher->area, t0[0], m->entry0, detour0);
  PATH_SearchPolicy::MarkPath(searcher->area, t0[1], m->entry1, detour1);
  if (!variantApplied) return;
  // Up to the detour the variant's path is the route it was made from; its own part begins at the
  // detour's alternative parent.
  const PATH_VariantRecord& v = variants.records[record];
  const int side = v.side ? 1 : 0;
  uint32_t k = 0;
  if (PATH_ExtractFindDetourSlot(searcher, side, v.detour[side], &k)) {
    PATH_SearchPolicy::MarkPath(searcher->area, t0[side], searcher->detours[side][k].alternativeParent,
                                side ? detour1 : detour0);
  }
  PATH_ExtractUndoVariant(searcher, t0, meeting, v);
}

// Takes up to six routes from the meetings. Each turn accepts the first list entry that passes the
// tests and can be built, marks its path, adds variants branching off it and rates the remaining
// entries again. A failed attempt is remembered and returned only if no route at all is found.
int PATH_RouteExtractor::ExtractNetRoutes(PATH_SearchTree* t0, uint8_t* output, uint32_t* routeCount) {
  PATH_SearchConditions* c = searcher->conditions;
  PATH_SearchCandidateTable* table = searcher->candidates;
  const uint32_t wanted = c->routeCount < 1 ? 1 : static_cast<uint32_t>(c->routeCount);
  variants.Clear();
  type10Switch = false;
  // The route work heap of the run, unless one is bound here.
  PATH_HeapRef* workHeap = heap ? heap : searcher->step ? searcher->step->planning.heap : nullptr;
  PATH_RouteDiff diff(workHeap, searcher, t0);
  diff.Prepare();
  // Detours are the source of variants, so they are prepared when more than one route is wanted
  // and the search is in its last stage.
  if (wanted != 1 && c->stage == static_cast<int32_t>(c->stageLimit)) PATH_ExtractMarkDetours(searcher, t0);
  std::memset(output, 0, PATH_NET_ROUTE_BYTES * PATH_NET_ROUTES);
  for (uint32_t i = 0; i < PATH_NET_ROUTES; ++i) PATH_NetRouteSlot(output, i).PresetMarks();
  int rc = WriteHead(output);
  if (rc != 0) return rc;
  PATH_CandidateListInit(&list, table, table->candidateCount);
  uint32_t taken = 0, withSecond = 0, state = 2;
  int remembered = 0;
  uint64_t firstCost = 0;
  uint16_t firstFlags = 0;
  const uint8_t extraRoute = searcher->step ? searcher->step->extraRoute : 0;
  for (uint32_t turn = 0; turn < 32 && list.count > 0; ++turn) {
    // One route beyond the wanted number is allowed if none so far has a second distance. state
    // leaves 2 as soon as the first route has one or its meeting's type10 is 1 without condition
    // 0x0400.
    const bool extra = taken == wanted && wanted != 1 && extraRoute == 1 && withSecond == 0 && state == 2;
    // Six records: a seventh route would have no place.
    if ((taken >= wanted && !extra) || taken >= PATH_NET_ROUTES) break;
    const PATH_RouteSlot slot = PATH_NetRouteSlot(output, taken);
    uint32_t chosen = list.count, record = 0;
    bool applied = false;
    for (uint32_t at = 0; at < list.count; ++at) {
      const uint32_t index = list.items[at];
      PATH_MeetingRecord* m = PATH_Meeting(table, index);
      if (taken > 0) {
        const uint64_t cost = m->cost;
        const bool anyCost = m->type10 == 2 && (firstFlags & 0x0200);
        // Limits relative to the first route. With a first cost of 1000, up to 1500 passes
        // unchanged, 1600 passes but is raised to 2000, and 1701 is skipped. The raised cost is
        // stored in the meeting record.
        if (!anyCost && cost * 100 > firstCost * 150) {
          if (cost * 100 > firstCost * 170) continue;
          m->cost = static_cast<uint32_t>(cost + cost / 4);
        }
        if (m->difference < 8) continue;
        if (searcher->setting && searcher->setting->pathTest == 1 && PATH_ExtractPathHasUsableEntry(searcher, t0, *m)) continue;
      }
      applied = m->variant == 1;
      // An applied variant changes the trees, so every way out must undo it: the failed build
      // below, the single-route case, or MarkTakenPaths.
      if (applied) {
        rc = PATH_ExtractApplyVariant(searcher, t0, index, &variants, &record);
        if (rc != 0) return rc;
      }
      rc = TakeMeeting(t0, slot, index);
      if (rc != 0) {
        // A failed build leaves the trees as the search grew them.
        if (applied) PATH_ExtractUndoVariant(searcher, t0, index, variants.records[record]);
        // Clears all of the slot from its header on, so that the next candidate does not inherit
        // flags, distances or ids that are added up in place.
        std::memset(slot.header, 0, PATH_NET_ROUTE_BYTES - PATH_ROUTE_HEAD_BYTES);
        slot.PresetMarks();
        remembered = rc;
        continue;
      }
      chosen = at;
      break;
    }
    // Nothing in the list could be used. In the first turn that is the result of the whole call;
    // later the routes already taken stand.
    if (chosen == list.count) {
      if (taken == 0) return remembered ? remembered : PATH_EXTRACT_NONE;
      break;
    }
    const uint32_t index = list.items[chosen];
    const PATH_MeetingRecord* m = PATH_Meeting(table, index);
    if (wanted == 1) {
      if (applied) PATH_ExtractUndoVariant(searcher, t0, index, variants.records[record]);
    } else {
      MarkTakenPaths(t0, index, applied, record);
      // Needs chosen as an index into the current list and therefore comes before DropFront.
      PATH_ExtractAddVariants(searcher, &variants, &list, chosen);
    }
    if (taken == 0) {
      firstCost = m->cost;
      firstFlags = PATH_Le16(slot.header + PATH_RH_FLAGS);
    }
    ++taken;
    if (wanted == 1) continue;
    if (PATH_Le32(slot.header + PATH_RH_SECOND_DISTANCE) != 0) {
      if (taken == 1) state = 1;
      ++withSecond;
    }
    // For these routes the field carries the meeting's difference, sign-extended, and not the
    // packed heading BuildRoute stores there.
    PATH_PutLe32(slot.header + PATH_RH_ARRIVING, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(m->difference))));
    if (taken == 1 && m->type10 == 1 && !(c->routeCondition & 0x0400)) {
      state = 3;
      type10Switch = true;
    } else if (taken > 1 && m->type10 != 1) {
      type10Switch = false;
    }
    // Also removes the entries passed over before the chosen one: with chosen = 2 three entries
    // go.
    list.DropFront(chosen + 1);
    if (list.count == 0) break;
    diff.RateCandidates(taken, list, slot, &variants);
    if (taken == 1) PATH_CandidateRescore(&diff, taken, &list, table, type10Switch);
    PATH_CandidateListUpdate(&diff, taken, &list, table, type10Switch);
    if (PATH_Meeting(table, list.items[0])->score == PATH_SCORE_EXCLUDED) break;
  }
  if (taken == 0) return remembered ? remembered : PATH_EXTRACT_NONE;
  uint32_t count = taken;
  if (wanted != 1 && !(c->flags & PATH_COND_REPEATED)) ArrangeRoutes(output, withSecond, &count);
  diff.Release();
  // Comes after ArrangeRoutes, since each record that counts as a route must be joined with its
  // own end routes.
  if (c->flags & PATH_COND_EXIT_MASK) {
    rc = JoinEndRoutes(output, t0, count);
    if (rc != 0) return rc;
  }
  if (count < wanted) {
    FillMissingRoutes(output, count, wanted);
    count = wanted < PATH_NET_ROUTES ? wanted : PATH_NET_ROUTES;
  } else {
    PATH_PutLe16(output + 2, static_cast<uint16_t>(count));
  }
  if (routeCount) *routeCount = count;
  return 0;
}

// Writes the single route for a start and goal that connect without tree links. The end records in
// directStart and directGoal supply its distances, so both must be set before the call.
int PATH_RouteExtractor::ExtractDirectRoute(PATH_SearchTree* t0, uint32_t lastNode, uint8_t* output) {
  PATH_SearchCandidateTable* table = searcher->candidates;
  if (!table || !output) return PATH_EXTRACT_NONE;
  parcelLimit = 32;
  std::memset(output, 0, PATH_NET_ROUTE_BYTES * PATH_NET_ROUTES);
  for (uint32_t i = 0; i < PATH_NET_ROUTES; ++i) PATH_NetRouteSlot(output, i).PresetMarks();
  // WriteHead reports failure for an empty table, and meeting 0 is filled in below, so one place
  // is claimed first.
  if (table->candidateCount == 0) table->candidateCount = 1;
  int rc = WriteHead(output);
  if (rc != 0) return rc;
  PATH_MeetingRecord* m = PATH_Meeting(table, 0);
  m->entry0 = m->entry1 = 0xFFFF;
  const PATH_RouteSlot slot = PATH_NetRouteSlot(output, 0);
  lastNode_ = lastNode;
  rc = BuildNetRoute(t0, slot, 0);
  if (rc == 0) rc = ExpandRegulated(slot);
  if (rc != 0) return rc;
  PATH_PutLe16(output + 2, 1);
  searcher->conditions->flags |= PATH_COND_OUTPUT_HELD;
  return 0;
}

// Keeps the routes of a one-sided search as the end set of its side, from which JoinEndRoutes
// later extends other routes. The slot number must stay the same, as end records refer to it by
// index.
int PATH_RouteExtractor::StoreEndSets(uint8_t* output, uint32_t slots) {
  const PATH_SectionEnds* ends = searcher->ends;
  const uint32_t which = searcher->setting && searcher->setting->side != 0 ? 1 : 0;
  PATH_EndRouteSet* set = ends ? ends->endSets[which] : nullptr;
  if (!set) return PATH_EXTRACT_NO_END_SET;
  uint8_t* bytes = reinterpret_cast<uint8_t*>(set);
  std::memcpy(bytes, output, PATH_ROUTE_HEAD_BYTES);
  const bool reverse = searcher->conditions->reverse != 0;
  for (uint32_t i = 0; i < slots && i < PATH_END_SET_SLOTS; ++i) {
    const PATH_RouteSlot from = PATH_CandidateSlot(output, i), to = PATH_EndSetSlot(bytes, i);
    const uint32_t count = PATH_Le16(from.header + PATH_RH_LINK_COUNT);
    if (count > 0) {
      // The link end at the search's far end: the last link's, or the first's from the end.
      const uint8_t* link = from.Link(reverse ? 0 : count - 1);
      uint32_t id = PATH_LinkRefFirst(link);
      // The entry holds the identifier of the link's first end; against the link the third word is
      // the distance to the other end. Reference 0x1000 with third word 3 gives 0x1003.
      if (PATH_Le16(link + PATH_LE_TYPE) & PATH_LE_AGAINST) id += PATH_Le16(link + 4);
      PATH_PutLe32(from.header + (reverse ? PATH_RH_START_LINK_END : PATH_RH_GOAL_LINK_END), id);
    }
    // Marks the route as stored. JoinSide removes this bit when it takes over the flags.
    AddLe16(from.header + PATH_RH_FLAGS, 0x4000);
    std::memcpy(to.header, from.header, PATH_ROUTE_HEADER_BYTES);
    std::memcpy(to.links, from.links, PATH_LINK_ENTRY_BYTES * from.linkCapacity);
    std::memcpy(to.parcels, from.parcels, PATH_PARCEL_REF_BYTES * parcelLimit);
    std::memcpy(to.ids, from.ids, PATH_ID_ENTRY_BYTES * from.idCapacity);
    std::memcpy(to.marks, from.marks, PATH_LINK_MARK_BYTES * from.linkCapacity);
    std::memcpy(to.shapes, from.shapes, PATH_SHAPE_RECORD_BYTES * from.linkCapacity);
  }
  return 0;
}

// Puts a stored end route in front of a route or behind it. All sizes are checked before the first
// array changes, so a refused join leaves the route as it was.
int PATH_RouteExtractor::JoinSide(const PATH_RouteSlot& route, const PATH_RouteSlot& stored, bool front, bool repair,
                                  uint16_t passBlock, uint32_t recordField) {
  uint8_t* h = route.header;
  const uint8_t* sh = stored.header;
  const uint32_t links = PATH_Le16(h + PATH_RH_LINK_COUNT), addLinks = PATH_Le16(sh + PATH_RH_LINK_COUNT);
  const uint32_t parcels = PATH_Le16(h + PATH_RH_PARCEL_COUNT), addParcels = PATH_Le16(sh + PATH_RH_PARCEL_COUNT);
  const uint32_t ids = PATH_Le16(h + PATH_RH_ID_COUNT), addIds = PATH_Le16(sh + PATH_RH_ID_COUNT);
  if (links + addLinks > route.linkCapacity || addLinks > stored.linkCapacity) return PATH_EXTRACT_CAPACITY;
  if (parcels + addParcels > parcelLimit || addParcels > stored.parcelCapacity) return PATH_EXTRACT_PARCELS;
  if (ids + addIds > route.idCapacity || addIds > stored.idCapacity) return PATH_EXTRACT_PARCELS;
  // The stored route goes in front of the route (its own arrays move up) or behind it.
  auto join = [&](uint8_t* to, const uint8_t* from, uint32_t have, uint32_t add, uint32_t size) {
    // In front, the route's own elements must move up before the stored ones are copied in, or
    // they would be overwritten.
    if (front) {
      std::memmove(to + size * add, to, size * have);
      std::memcpy(to, from, size * add);
    } else {
      std::memcpy(to + size * have, from, size * add);
    }
  };
  join(route.links, stored.links, links, addLinks, PATH_LINK_ENTRY_BYTES);
  join(route.marks, stored.marks, links, addLinks, PATH_LINK_MARK_BYTES);
  join(route.shapes, stored.shapes, links, addLinks, PATH_SHAPE_RECORD_BYTES);
  join(route.parcels, stored.parcels, parcels, addParcels, PATH_PARCEL_REF_BYTES);
  join(route.ids, stored.ids, ids, addIds, PATH_ID_ENTRY_BYTES);
  PATH_PutLe16(h + PATH_RH_LINK_COUNT, static_cast<uint16_t>(links + addLinks));
  PATH_PutLe16(h + PATH_RH_PARCEL_COUNT, static_cast<uint16_t>(parcels + addParcels));
  PATH_PutLe16(h + PATH_RH_ID_COUNT, static_cast<uint16_t>(ids + addIds));
  const uint16_t storedFlags = PATH_Le16(sh + PATH_RH_FLAGS);
  AddLe16(h + PATH_RH_FLAGS, static_cast<uint16_t>(storedFlags & ~0x4000));
  if (storedFlags & 0x0010) PATH_PutLe32(h + PATH_RH_START_LINK_END, PATH_Le32(sh + PATH_RH_START_LINK_END));
  if (storedFlags & 0x0020) PATH_PutLe32(h + PATH_RH_GOAL_LINK_END, PATH_Le32(sh + PATH_RH_GOAL_LINK_END));
  // The route now begins or ends where the stored one does, so it takes over that route's record
  // index. The source is the start field for both sides, since a one-sided search keeps its index
  // there.
  PATH_PutLe16(h + recordField, PATH_Le16(sh + PATH_RH_START_RECORD));
  if (repair && addLinks > 0) {
    // The first added link begins where the route ends, in the route's end parcel.
    uint8_t* first = route.Link(links);
    // The stored position is read before it is overwritten: a value of 0x0FFF shows that the node
    // had been moved to the neighbouring parcel's edge.
    const uint16_t x = PATH_Le16(first + PATH_LE_X), y = PATH_Le16(first + PATH_LE_Y);
    PATH_PutLe16(first + PATH_LE_X, PATH_Le16(h + PATH_RH_END_POSITION));
    PATH_PutLe16(first + PATH_LE_Y, PATH_Le16(h + PATH_RH_END_POSITION + 2));
    uint8_t* parcel = addParcels > 0 ? route.Parcel(parcels) : nullptr;
    if (parcel && std::memcmp(parcel, h + PATH_RH_END_PARCEL, 8) != 0) {
      std::memcpy(parcel, h + PATH_RH_END_PARCEL, 8);
      KWI_ParcelCode moved;
      // A node on the far edge has to be given in the next parcel instead: the coordinate becomes
      // 0 and the parcel code moves one column or row on. If no neighbour is found, the end
      // parcel's code stays.
      const int dCol = x == kEdgeValue ? 1 : 0, dRow = y == kEdgeValue ? 1 : 0;
      if (dCol) PATH_PutLe16(first + PATH_LE_X, 0);
      if (dRow) PATH_PutLe16(first + PATH_LE_Y, 0);
      if ((dCol || dRow) &&
          KWI_NeighbourParcel(dRow, dCol, static_cast<int16_t>(passBlock), PATH_Le32(parcel), PATH_Le32(parcel + 4), &moved)) {
        PATH_PutLe32(parcel, moved.latWord);
        PATH_PutLe32(parcel + 4, moved.lonWord);
      }
    }
    // Must follow the repair above, which still needs the route's old end.
    std::memcpy(h + PATH_RH_END_PARCEL, sh + PATH_RH_END_PARCEL, 8);
    std::memcpy(h + PATH_RH_END_POSITION, sh + PATH_RH_END_POSITION, 4);
  }
  return 0;
}

// Joins every route with the stored routes its end records point to. Two-sided routes get the
// start set in front and the goal set behind; one-sided ones use the set of their own side, in
// front for a forward search and behind for one from the end.
int PATH_RouteExtractor::JoinEndRoutes(uint8_t* output, PATH_SearchTree* t, uint32_t routes) {
  const PATH_SearchConditions* c = searcher->conditions;
  const bool oneSided = c->oneSided != 0;
  const uint32_t sides = oneSided ? 1 : 2;
  const uint16_t passBlock = PATH_Le16(output);
  for (uint32_t side = 0; side < sides; ++side) {
    // A candidate set joins the end set of its own section end.
    const uint32_t which = oneSided ? (searcher->setting && searcher->setting->side != 0 ? 1 : 0) : side;
    PATH_EndRouteSet* set = searcher->ends ? searcher->ends->endSets[which] : nullptr;
    if (!set) return PATH_EXTRACT_NO_END_SET;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(set);
    const PATH_EndRecordList* list = oneSided ? searcher->StartList(*t) : searcher->endRecords[side];
    const bool goalSide = !oneSided && side == 1;
    const uint32_t field = goalSide ? PATH_RH_GOAL_RECORD : PATH_RH_START_RECORD;
    for (uint32_t i = 0; i < routes; ++i) {
      const PATH_RouteSlot route = oneSided ? PATH_CandidateSlot(output, i) : PATH_NetRouteSlot(output, i);
      const uint32_t r = PATH_Le16(route.header + field);
      // A record without flag 0x4000, or with an index outside the set, has no stored route, and
      // the route stays as it is on that side.
      if (!list || static_cast<int>(r) >= list->Count() || r >= PATH_END_SET_SLOTS ||
          !(list->Record(static_cast<int>(r))->recordFlags & 0x4000)) {
        continue;
      }
      const bool front = goalSide ? false : (oneSided ? c->reverse == 0 : true);
      const bool repair = goalSide || (oneSided && c->reverse != 0);
      const int rc = JoinSide(route, PATH_EndSetSlot(bytes, r), front, repair, passBlock, field);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

// Lays the records out in a fixed order for the output. withSecond is the number of routes with a
// second distance. Flag 0x0400 turns this off.
void PATH_RouteExtractor::ArrangeRoutes(uint8_t* output, uint32_t withSecond, uint32_t* count) {
  const PATH_SearchConditions* c = searcher->conditions;
  if (!c || (c->flags & 0x0400)) return;
  const uint32_t n = *count;
  auto copy = [&](uint32_t to, const std::vector<uint8_t>& from) {
    std::memcpy(output + PATH_NET_ROUTE_BYTES * to, from.data(), PATH_NET_ROUTE_BYTES);
  };
  auto record = [&](uint32_t i) {
    return std::vector<uint8_t>(output + PATH_NET_ROUTE_BYTES * i, output + PATH_NET_ROUTE_BYTES * (i + 1));
  };
  // One or two routes without a second distance are repeated behind themselves: with n = 2,
  // records 2 and 3 repeat 0 and 1. The count is not changed.
  if (n >= 1 && n <= 2 && withSecond == 0) {
    for (uint32_t i = 0; i < n; ++i) copy(n + i, record(i));
    searcher->conditions->flags |= PATH_COND_OUTPUT_HELD;
    return;
  }
  if (n <= static_cast<uint32_t>(c->routeCount) || n < 3) return;
  // Copied out first, because the targets below overwrite records that are still needed.
  const std::vector<uint8_t> first = record(0), second = record(1), third = record(2);
  copy(0, first);
  // With a second distance among the routes the order becomes first, third, first, second; without
  // one it is first, second, first, third.
  copy(1, withSecond ? third : second);
  copy(2, first);
  copy(3, withSecond ? second : third);
  *count = 4;
  PATH_PutLe16(output + 2, 4);
  searcher->conditions->flags |= PATH_COND_OUTPUT_HELD;
}

// Fills the places up to the wanted number with copies of the first route. With 2 taken and 4
// wanted, records 2 and 3 repeat record 0 and the count becomes 4.
void PATH_RouteExtractor::FillMissingRoutes(uint8_t* output, uint32_t taken, uint32_t wanted) {
  if (taken == 0 || wanted <= taken) return;
  const uint32_t n = wanted < PATH_NET_ROUTES ? wanted : PATH_NET_ROUTES;
  PATH_PutLe16(output + 2, static_cast<uint16_t>(n));
  for (uint32_t i = taken; i < n; ++i) std::memcpy(output + PATH_NET_ROUTE_BYTES * i, output, PATH_NET_ROUTE_BYTES);
}

int PATH_RouteExtractor::ExtractRoutes(PATH_SearchTree* t, uint32_t lastNode, const PATH_EndRecordList* starts,
                                       const PATH_EndRecordList* goals, uint8_t* output, uint32_t* routeCount) {
  (void)starts;
  (void)goals;
  // Limits the parcels per route in ListParcels, JoinSide and StoreEndSets, and must therefore be
  // set before any of them runs.
  parcelLimit = 32;
  const PATH_SearchConditions* c = searcher ? searcher->conditions : nullptr;
  if (!c || !output || !searcher->candidates) return PATH_EXTRACT_NONE;
  lastNode_ = lastNode;
  if (!c->oneSided) return ExtractNetRoutes(t, output, routeCount);
  std::memset(output, 0, PATH_CANDIDATE_ROUTES_BYTES);
  for (uint32_t i = 0; i < PATH_CANDIDATE_SLOTS; ++i) PATH_CandidateSlot(output, i).PresetMarks();
  int rc = WriteHead(output);
  if (rc != 0) return rc;
  uint32_t taken = 0;
  int remembered = 0;
  for (uint32_t i = 0; i < searcher->candidates->candidateCount && i < PATH_CANDIDATE_PLACES; ++i) {
    // The slot number follows taken and not i, so the finished routes lie without gaps even when
    // candidates in between fail.
    const PATH_RouteSlot slot = PATH_CandidateSlot(output, taken);
    rc = BuildRoute(t, slot, lastNode, i);
    if (rc == 0) rc = ExpandRegulated(slot);
    if (rc == 0) {
      ++taken;
      continue;
    }
    // The same slot serves the next candidate. Distances and flags are added to what is there, so
    // the remains of the failed route must go.
    std::memset(slot.header, 0, PATH_ROUTE_HEADER_BYTES);
    std::memset(slot.links, 0, PATH_LINK_ENTRY_BYTES * slot.linkCapacity);
    std::memset(slot.parcels, 0, PATH_PARCEL_REF_BYTES * parcelLimit);
    std::memset(slot.ids, 0, PATH_ID_ENTRY_BYTES * slot.idCapacity);
    std::memset(slot.shapes, 0, PATH_SHAPE_RECORD_BYTES * slot.linkCapacity);
    slot.PresetMarks();
    remembered = rc;
  }
  PATH_PutLe16(output + 2, static_cast<uint16_t>(taken));
  if (taken == 0) return remembered ? remembered : PATH_EXTRACT_NONE;
  // Joining comes before storing, so the end set receives routes that already include the earlier
  // end routes.
  if (c->flags & PATH_COND_EXIT_MASK) {
    rc = JoinEndRoutes(output, t, taken);
    if (rc != 0) return rc;
  }
  if (c->flags & PATH_COND_RETRY) {
    rc = StoreEndSets(output, taken);
    if (rc != 0) return rc;
  }
  if (routeCount) *routeCount = taken;
  return 0;
}
