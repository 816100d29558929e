/*
 * Answers questions that need more than one node's record. A node is passed as a reference holding
 * its section and node number, and a step to another level or section builds a new reference
 * before that node's links are read. One link seen from two nodes is matched by the indexes of its
 * ends, since its slot can differ between them. Entry resolution combines these steps with the
 * tree's parent and node key arrays to turn a search entry back into a slot. Positions are
 * unpacked from node and parcel records and feed the octant, which is cached in the tree's label
 * bytes.
 */
#include "routesearch/path_net_relations.h"

#include "mapdata/kwi_packed.h"
#include "platform/log.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_label_table.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {
const WCHAR kSource[] = u"PATH_NetRelations";

constexpr uint32_t kRelationValueBound = 50000;
// PATH_Net_MatchLinkPair skips an end with this index; otherwise two unrelated links that both
// lack an index would count as the same one.
constexpr uint32_t kNoId = 0xFFFFFFFFu;

uint32_t LinkCount(PATH_RoadNetwork* net, uint32_t r) { return PATH_Net_GetNodeLinkCount(net, r); }

// Without a section list every section has level 0, so level differences come out as 0.
int Level(PATH_RoadNetwork* net, uint32_t section) {
  return net->sections ? net->sections->GetLevel(static_cast<int>(section)) : 0;
}

// Writes ref only when the node reference could be made, so callers must test the return code
// before using it.
int MakeRef(PATH_RoadNetwork* net, uint32_t section, uint32_t node, uint32_t* ref) {
  uint16_t out[2];
  int rc = PATH_Net_MakeNodeRef(net, section, node, out);
  if (rc == 0) *ref = PATH_NodeRef(out[1], out[0]);
  return rc;
}

// A walk over the records of list C; false at the end or on a record that cannot be read.
struct RelationWalk {
  KWI_BlockView list;
  // Length of the list in words, counting word 0 that holds it. It stays 0 when that word cannot
  // be read, and the walk then ends at once.
  uint32_t length = 0;
  uint32_t at = 1;
  explicit RelationWalk(const KWI_BlockView& l) : list(l) {
    uint16_t n = 0;
    if (list.Word(0, &n)) length = n;
  }
  bool Next(const uint16_t** record, uint32_t* words) {
    if (at >= length) return false;
    uint16_t w0 = 0;
    // A failed read leaves w0 at 0, which the length test below treats as damage. The low 3 bits
    // give the record's length in words: in a list of length 6, records of 2 and 3 words start at
    // 1 and 3, and the walk ends at 6.
    list.Word(at, &w0);
    uint32_t n = w0 & 7;
    // A record of length 0 would hold the walk in place; one that leaves the list is damage.
    if (n == 0 || at + n > length) {
      LOG_ReportError(kSource, __LINE__, 0x2008, at);
      return false;
    }
    *record = reinterpret_cast<const uint16_t*>(list.Base()) + at;
    *words = n;
    at += n;
    return true;
  }
};

uint32_t Id(PATH_RoadNetwork* net, uint32_t r, uint32_t k, int side) { return PATH_Net_GetLinkEndIndex(net, r, k, side); }
}  // namespace

// Relies on the records being sorted by kind and then by slot. The first word holds the kind in
// bits 13-15 and the slot in bits 5-8: 0x2062 is kind 1, slot 3, with 2 words.
const uint16_t* PATH_Net_FindRelation(PATH_RoadNetwork* net, uint32_t r, uint32_t slot, uint32_t kind) {
  RelationWalk walk(net->RelationList(r));
  const PATH_SectionEntry* e = net->sections ? net->sections->Entry(static_cast<int>(PATH_RefSection(r))) : nullptr;
  const uint16_t* rec;
  uint32_t words;
  while (walk.Next(&rec, &words)) {
    // Bit 4 marks a record that carries a check word, at word 3, or at word 4 when bit 3 is set.
    // It must equal the section's recordCount; a mismatch or a record too short for it ends the
    // whole search, not just this record.
    if (rec[0] & 0x10) {
      uint32_t areaWord = (rec[0] & 0x8) ? 4 : 3;
      if (areaWord >= words || !e || rec[areaWord] != e->recordCount) return nullptr;
    }
    uint32_t recKind = rec[0] >> 13, recSlot = (rec[0] >> 5) & 15;
    if (recKind == kind && recSlot == slot) return rec;
    if (recKind > kind || (recKind == kind && recSlot > slot)) return nullptr;
  }
  return nullptr;
}

// Several records may share kind and slot and differ in their second word, so only a higher kind
// ends the search early. The result is bits 9-12 of the first word: 0x2A62 is kind 1, slot 3,
// result 5.
int PATH_Net_FindRelationValue(PATH_RoadNetwork* net, uint32_t r, uint32_t slot, uint32_t value, uint32_t kind,
                               uint32_t* out) {
  if (!PATH_Net_HasFlag14WithoutUpper(net, r)) return PATH_NET_NOT_MATCHED;
  RelationWalk walk(net->RelationList(r));
  const uint16_t* rec;
  uint32_t words;
  for (uint32_t passed = 0; passed <= kRelationValueBound && walk.Next(&rec, &words); ++passed) {
    uint32_t recKind = rec[0] >> 13;
    if (recKind > kind) return PATH_NET_NOT_MATCHED;
    // The length is tested before rec[1] is read, because a one-word record has no value and
    // rec[1] would belong to the next record.
    if (recKind == kind && ((rec[0] >> 5) & 15) == slot && words > 1 && rec[1] == value) {
      *out = (rec[0] >> 9) & 15;
      return 0;
    }
  }
  return PATH_NET_NOT_MATCHED;
}

// A node's records form a run with one record per level, and k = 1 is the first. Records take 6
// bytes after a 4-byte head, so index 10 with k = 2 is record 11 at byte 70.
const uint16_t* PATH_Net_GetCorrRecord(PATH_RoadNetwork* net, uint32_t r, uint32_t k) {
  const PATH_NetSectionViews* v = net->Views(PATH_RefSection(r));
  uint32_t index = PATH_Net_GetCorrIndex(net, r);
  uint16_t count = 0;
  if (!v || k < 1 || !v->levelCorr.Word(0, &count) || index >= count) return nullptr;
  // Only the run's first record is checked against the count by the format; the record k levels up
  // must lie inside the table too.
  uint64_t record = index + k - 1ull;
  if (record >= count || !v->levelCorr.Has(4 + 6 * record, 6)) return nullptr;
  return reinterpret_cast<const uint16_t*>(v->levelCorr.Base() + 4 + 6 * record);
}

// Returns the number of the matching node d levels up, or 0x2000 for none. Correspondence records
// serve every step except one that ends exactly at levelCount, where the last level comes from the
// label table.
uint32_t PATH_Net_MapNodeToLevel(PATH_RoadNetwork* net, uint32_t r, int d) {
  constexpr uint32_t kNone = 0x2000;
  if (d < 1 || !net->sections) return kNone;
  uint32_t s = PATH_RefSection(r);
  int level = Level(net, s);
  int levelCount = PATH_SectionList::Table().levelCount;
  uint32_t upper = PATH_Net_GetUpperLevelCount(net, r);
  if (level + d != levelCount) {
    if (static_cast<uint32_t>(d) > upper) return kNone;
    const uint16_t* rec = PATH_Net_GetCorrRecord(net, r, static_cast<uint32_t>(d));
    return rec ? rec[1] : kNone;
  }
  if (net->sections->IsMaxLevel(static_cast<int>(s)) || !net->labels) return kNone;
  // Stepping one level needs no record. For a larger d the records cover the first d - 1 levels
  // and the labels the last: with levelCount 3, level 1 and d = 2, record 1 leads to level 2 and
  // the labels of that section finish the step.
  if (d == 1) return net->labels->HasUpper(r) ? net->labels->GetUpperNode(s, PATH_RefNode(r)) : kNone;
  if (static_cast<uint32_t>(d - 1) > upper) return kNone;
  const uint16_t* rec = PATH_Net_GetCorrRecord(net, r, static_cast<uint32_t>(d - 1));
  int next = net->sections->FindNext(static_cast<int>(s), static_cast<int16_t>(d - 1));
  if (!rec || next < 0) return kNone;
  if (!net->labels->HasUpperAt(static_cast<uint32_t>(next), rec[1])) return kNone;
  return net->labels->GetUpperNode(static_cast<uint32_t>(next), rec[1]);
}

int PATH_Net_MapNodeRefUp(PATH_RoadNetwork* net, uint32_t r, int d, uint32_t* out) {
  if (d < 1 || static_cast<uint32_t>(d) > PATH_Net_GetUpperLevelCount(net, r) || !net->sections) {
    return PATH_NET_NO_HIGHER_NODE;
  }
  uint32_t n = PATH_Net_MapNodeToLevel(net, r, d);
  int next = net->sections->FindNext(static_cast<int>(PATH_RefSection(r)), static_cast<int16_t>(d));
  uint32_t ref = 0;
  // Node numbers stay below 0x2000, so this test also catches the "none" result of
  // PATH_Net_MapNodeToLevel.
  if (n >= 0x2000 || next < 0 || MakeRef(net, static_cast<uint32_t>(next), n, &ref) != 0) return PATH_NET_NO_HIGHER_NODE;
  *out = ref;
  return 0;
}

uint32_t PATH_Net_CountUpperLinks(PATH_RoadNetwork* net, uint32_t r) {
  uint32_t n = 0;
  for (uint32_t k = 0; k < LinkCount(net, r); ++k)
    if (PATH_Net_GetLinkTop3(net, r, k) != 0) ++n;
  return n;
}

// When bit 0x400 of the node's first correspondence record is clear, slots are the same on both
// levels. Otherwise a table of 4-bit values lists the lower slot for each upper slot, and the
// position at which k appears is the answer.
int PATH_Net_MapSlotByNibbles(PATH_RoadNetwork* net, uint32_t r, uint32_t k, uint32_t* out) {
  const uint16_t* rec = PATH_Net_GetCorrRecord(net, r, 1);
  if (!rec) return PATH_NET_NO_SLOT_CORR;
  if (!(rec[0] & 0x400)) {
    *out = k;
    return 0;
  }
  const PATH_NetSectionViews* v = net->Views(PATH_RefSection(r));
  uint32_t count = PATH_Net_CountUpperLinks(net, r);
  for (uint32_t i = 0; i < count; ++i) {
    uint16_t word = 0;
    // Each word holds four nibbles, lowest first: i = 5 reads the word at rec[2] + 1 and takes
    // bits 4-7. The value 15 marks an upper slot without a counterpart and ends the search.
    if (!v->corrSlots.Word(rec[2] + i / 4ull, &word)) return PATH_NET_NO_SLOT_CORR;
    uint32_t nibble = (word >> (4 * (i % 4))) & 15;
    if (nibble == 15) return PATH_NET_NO_SLOT_CORR;
    if (nibble == k) {
      *out = i;
      return 0;
    }
  }
  return PATH_NET_NO_SLOT_CORR;
}

// Takes each end index of the link at rB in turn and looks for it at either end of rA's links.
// Side 0 is tried against all links before side 1, and the first hit wins.
int PATH_Net_MatchLinkPair(PATH_RoadNetwork* net, uint32_t rA, uint32_t rB, uint32_t kB, uint32_t* out) {
  for (int side = 0; side < 2; ++side) {
    uint32_t t = Id(net, rB, kB, side);
    if (t == kNoId) continue;
    for (uint32_t j = 0; j < LinkCount(net, rA); ++j) {
      if (Id(net, rA, j, 0) == t || Id(net, rA, j, 1) == t) {
        *out = j;
        return 0;
      }
    }
  }
  return PATH_NET_NO_COMMON_LINK;
}

int PATH_Net_MapSlotToUpper(PATH_RoadNetwork* net, uint32_t rLink, uint32_t k, uint32_t section, uint32_t node,
                            uint32_t* out) {
  int up = net->sections ? net->sections->FindNext(static_cast<int>(section), 1) : -1;
  // With no section above there is no second node whose links could be compared, so the node's own
  // nibble table decides.
  if (up < 0) return PATH_Net_MapSlotByNibbles(net, rLink, k, out);
  uint32_t ref = 0;
  int rc = MakeRef(net, static_cast<uint32_t>(up), node, &ref);
  if (rc != 0) return rc;
  return PATH_Net_MatchLinkPair(net, ref, rLink, k, out);
}

// The twin node has the same number in the section that OtherEnd names, so only the section
// changes before the links are compared.
int PATH_Net_MapSlotToTwin(PATH_RoadNetwork* net, uint32_t rLink, uint32_t k, uint32_t section, uint32_t node,
                           uint32_t* out) {
  uint32_t ref = 0;
  int rc = MakeRef(net, static_cast<uint32_t>(PATH_SectionList::OtherEnd(static_cast<int>(section))), node, &ref);
  if (rc != 0) return rc;
  return PATH_Net_MatchLinkPair(net, ref, rLink, k, out);
}

int PATH_Net_FindSameLink(PATH_RoadNetwork* net, uint32_t rA, uint32_t rB, uint32_t kB, uint32_t* out) {
  if (!PATH_Net_IsValidLinkSlot(net, rB, kB)) return PATH_NET_NOT_MATCHED;
  // Flag 13 picks which end index identifies the link: 0 takes side 1 and 1 takes side 0. The same
  // side is then compared at rA.
  int side = static_cast<int>(PATH_Net_GetLinkFlag13(net, rB, kB) ^ 1);
  uint32_t t = Id(net, rB, kB, side);
  for (uint32_t j = 0; j < LinkCount(net, rA); ++j) {
    if (Id(net, rA, j, side) == t) {
      *out = j;
      return 0;
    }
  }
  return PATH_NET_NOT_MATCHED;
}

int PATH_Net_FindSlotToNode(PATH_RoadNetwork* net, uint32_t r, uint32_t node, uint32_t k, uint32_t* out) {
  uint32_t found = 0, first = 0;
  for (uint32_t j = 0; j < LinkCount(net, r); ++j) {
    if (PATH_Net_GetFarNode(net, r, j) != node) continue;
    // Only the first hit is kept; the total decides whether that hit is unambiguous. With exactly
    // one, k is never looked at.
    if (found++ == 0) first = j;
  }
  if (found == 0) return PATH_NET_NOT_MATCHED;
  if (found == 1) {
    *out = first;
    return 0;
  }
  // Several links lead to that neighbour: the one the neighbour's slot k names.
  uint32_t other = 0;
  int rc = MakeRef(net, PATH_RefSection(r), node, &other);
  if (rc != 0) return rc;
  if (k >= LinkCount(net, other)) return PATH_NET_NOT_MATCHED;
  int side = static_cast<int>(PATH_Net_GetLinkFlag13(net, other, k) ^ 1);
  uint32_t t = Id(net, other, k, side);
  for (uint32_t j = 0; j < LinkCount(net, r); ++j) {
    if (Id(net, r, j, side) == t) {
      *out = j;
      return 0;
    }
  }
  return PATH_NET_NOT_MATCHED;
}

int PATH_Net_FindNeighbourSection(PATH_RoadNetwork* net, uint32_t r, uint32_t k, uint32_t* out) {
  uint32_t count = net->conditions ? net->conditions->sectionCount : 0;
  if (count < 1 || !net->sections) return PATH_NET_NO_SECTION;
  uint32_t block = PATH_Net_GetLinkNeighbourId(net, r, k);
  int level = Level(net, PATH_RefSection(r));
  for (uint32_t i = 0; i < count && i < net->sections->Count(); ++i) {
    const PATH_SectionEntry* e = net->sections->Entry(static_cast<int>(i));
    // The block number alone does not settle the section; the level must agree with that of r's
    // section as well.
    if (e->blockNo == block && e->level == level) {
      *out = i;
      return 0;
    }
  }
  return PATH_NET_NO_SECTION;
}

int PATH_Net_GetFarNodeRef(PATH_RoadNetwork* net, uint32_t r, uint32_t k, uint32_t* out) {
  uint32_t section = PATH_RefSection(r);
  // Only nodes with flag 9 have their far node looked up in a neighbouring section. For the others
  // the far node lies in r's own section, which is already set.
  if (PATH_Net_IsNodeFlag9(net, r) && PATH_Net_FindNeighbourSection(net, r, k, &section) != 0) {
    return PATH_NET_NO_SECTION;
  }
  return MakeRef(net, section, PATH_Net_GetFarNode(net, r, k), out);
}

namespace {
// The parent of entry e: its node, section and the slot of e at that node.
struct ParentOf {
  uint32_t node = 0, section = 0;
  int32_t slot = -1;
};

// Entry e starts at the far node of its parent entry. nodeKeyMap gives the first entry number of
// that node, so the distance from it is the slot: map value 40 and e = 43 give slot 3. The slot
// may be negative, and callers test for that.
bool Parent(PATH_RoadNetwork* net, const PATH_TreeArrays& t, uint32_t e, ParentOf* p) {
  if (e >= t.entries) return false;
  uint32_t parent = t.parent[e];
  if (parent >= t.entries) return false;
  p->node = t.farNode[parent];
  p->section = t.flags[parent] & 7;
  // The modulo keeps the table read in bounds for section values up to 7; the line below then
  // rejects a section that was out of range.
  uint64_t key = static_cast<uint64_t>(PATH_NodeKeyBase()[p->section % PATH_NODE_KEY_BASES]) + p->node;
  if (p->section >= PATH_NODE_KEY_BASES || key >= t.keys) return false;
  p->slot = static_cast<int32_t>(e) - static_cast<int32_t>(t.nodeKeyMap[key]);
  (void)net;
  return true;
}

// Gives the slot of e counted from another node's first entry, for use once a node has been mapped
// to a different level. -1 means that the node has no key in the map.
int32_t SlotAt(const PATH_TreeArrays& t, uint32_t e, uint32_t section, uint32_t node) {
  uint64_t key = static_cast<uint64_t>(PATH_NodeKeyBase()[section % PATH_NODE_KEY_BASES]) + node;
  if (key >= t.keys) return -1;
  return static_cast<int32_t>(e) - static_cast<int32_t>(t.nodeKeyMap[key]);
}
}  // namespace

int PATH_Net_ResolveRecordSlot(PATH_RoadNetwork* net, const PATH_TreeArrays& t, uint32_t r, uint32_t e, uint32_t* out) {
  // Entries below 32 are start entries without a parent to go back to. They are matched against
  // the start record of the same number, and the flag of r only chooses the error code.
  if (e < 32) {
    if (t.startRecords && static_cast<int>(e) < t.startRecords->Count() && net->conditions &&
        PATH_Net_CheckLinkFlags(LinkCount(net, r), t.startRecords->Record(static_cast<int>(e)), out, net->conditions)) {
      return 0;
    }
    return PATH_Net_IsNodeFlag10(net, r) ? PATH_NET_START_NOT_MATCHED : PATH_NET_NOT_MATCHED;
  }
  ParentOf p;
  if (!Parent(net, t, e, &p)) return PATH_NET_NOT_MATCHED;
  uint32_t pref = 0;
  int rc = MakeRef(net, p.section, p.node, &pref);
  if (rc != 0) return rc;
  const uint32_t rs = PATH_RefSection(r);
  if (t.flags[e] & PATH_ENTRY_UPWARD) {
    if (!PATH_Net_HasFlag14WithoutUpper(net, pref)) {
      uint32_t up = 0;
      // The relation may belong to the node one level above the parent. This is tried only when r
      // lies at least two levels above the parent: levels 0 and 2 pass, 0 and 1 do not.
      if (Level(net, p.section) + 2 > Level(net, rs) || PATH_Net_MapNodeRefUp(net, pref, 1, &up) != 0 ||
          !PATH_Net_HasFlag14WithoutUpper(net, up)) {
        return PATH_NET_NOT_MATCHED;
      }
      pref = up;
    }
    uint32_t slot = 0;
    // The relation of kind 1 names the target node as its value and yields the slot at r, which
    // must still be one of r's links.
    if (p.slot >= 0 && PATH_Net_FindRelationValue(net, pref, static_cast<uint32_t>(p.slot), PATH_RefNode(r), 1, &slot) == 0 &&
        slot < LinkCount(net, r)) {
      *out = slot;
      return 0;
    }
    return PATH_NET_NOT_MATCHED;
  }
  uint32_t ps = p.section, pn = p.node;
  int32_t slot = p.slot;
  if (ps < rs) {
    int d = Level(net, rs) - Level(net, ps);
    uint32_t n = PATH_Net_MapNodeToLevel(net, pref, d);
    // With no matching node on r's level, the link is compared directly from the parent's own node
    // by its end index.
    if (n == 0x2000) return PATH_Net_FindSameLink(net, r, pref, static_cast<uint32_t>(slot), out);
    // net->sections cannot be null here, since PATH_Net_MapNodeToLevel returns 0x2000 without it.
    int next = net->sections->FindNext(static_cast<int>(ps), static_cast<int16_t>(d));
    if (next < 0) return PATH_NET_NOT_MATCHED;
    ps = static_cast<uint32_t>(next);
    // The entry is numbered from the mapped node's first entry, so the slot has to be worked out
    // again for that node.
    slot = SlotAt(t, e, ps, n);
    pn = n;
  }
  if (slot < 0) return PATH_NET_NOT_MATCHED;
  if (ps != rs) return PATH_Net_FindSameLink(net, r, pref, static_cast<uint32_t>(slot), out);
  // Both nodes are now in the same section, so r's link leading to pn is wanted, and slot settles
  // the choice between parallel links. Other error codes are folded into one.
  return PATH_Net_FindSlotToNode(net, r, pn, static_cast<uint32_t>(slot), out) == 0 ? 0 : PATH_NET_NOT_MATCHED;
}

// ref1 becomes the node at which the slot counts. When the entry changes level, ref2 may hold the
// parent's node before mapping, and outUsedSecond tells whether it does. Outputs can already be
// written when an error is returned.
int PATH_Net_ResolveRecordLink(PATH_RoadNetwork* net, const PATH_TreeArrays& t, int mode, uint32_t e, int32_t* outSlot,
                               uint32_t* outUsedSecond, uint32_t* ref1, uint32_t* ref2) {
  *outUsedSecond = 0;
  ParentOf p;
  if (!Parent(net, t, e, &p)) return PATH_NET_BAD_SLOT;
  uint32_t ps = p.section, pn = p.node;
  *outSlot = p.slot;
  if (!(t.flags[e] & PATH_ENTRY_UPWARD)) {
    int d = Level(net, t.flags[e] & 7) - Level(net, ps);
    // A difference also proves that net->sections exists, since without it every level is 0.
    if (d != 0) {
      uint32_t ref = 0;
      if (MakeRef(net, ps, pn, &ref) != 0) return PATH_NET_BAD_SLOT;
      // For a top-level section outside mode 1, ref2 is set only if the node has flag 10. ref1 is
      // overwritten further down, so its value from here remains only if a later step fails.
      if (net->sections->IsTopLevel(static_cast<int>(ps)) && mode != 1) {
        *ref1 = ref;
        if (PATH_Net_IsNodeFlag10(net, ref)) {
          *ref2 = ref;
          *outUsedSecond = 1;
        }
      } else {
        *ref2 = ref;
        *outUsedSecond = 1;
      }
      uint32_t n = PATH_Net_MapNodeToLevel(net, ref, d);
      if (n == 0xFFFF || n > 0x1FFF) return PATH_NET_NO_LEVEL_CORR;
      int next = net->sections->FindNext(static_cast<int>(ps), static_cast<int16_t>(d));
      if (next < 0) return PATH_NET_NO_LEVEL_CORR;
      ps = static_cast<uint32_t>(next);
      *outSlot = SlotAt(t, e, ps, n);
      pn = n;
    }
  }
  if (MakeRef(net, ps, pn, ref1) != 0) return PATH_NET_BAD_SLOT;
  if (*outSlot < 0 || static_cast<uint32_t>(*outSlot) >= LinkCount(net, *ref1)) return PATH_NET_SLOT_RANGE;
  return 0;
}

// x is split over two places: byte 0 holds its upper 8 bits and the top nibble of the word its
// lower 4. Bytes 0x12, 0x05, 0x56, 0x34 give parcel 5, x = 0x123 and y = 0x456.
int PATH_Net_GetNodeCell(PATH_RoadNetwork* net, uint32_t r, uint32_t* parcel, uint32_t* x, uint32_t* y) {
  const uint8_t* pos = PATH_Net_GetNodePosRecord(net, PATH_RefSection(r), r);
  if (!pos) return PATH_NET_NODE_RANGE;
  const uint16_t word = static_cast<uint16_t>(pos[2] | (pos[3] << 8));
  *parcel = pos[1];
  *x = (static_cast<uint32_t>(pos[0]) << 4) | (word >> 12);
  *y = word & 0xFFFu;
  return 0;
}

int PATH_Net_GetCellPosition(PATH_RoadNetwork* net, uint32_t s, uint32_t parcel, uint32_t x, uint32_t y, int32_t out[2]) {
  const uint8_t* cell = PATH_Net_GetCellSize(net, s);
  const uint8_t* base = PATH_Net_GetShapePoint(net, s, parcel);
  if (!cell || !base) return PATH_NET_NODE_RANGE;
  uint32_t b1, b2, c1, c2;
  KWI_Unpack24Pair(base, &b1, &b2);
  KWI_Unpack24Pair(cell, &c1, &c2);
  // The 24-bit values are sign and magnitude, not two's complement: 0x800005 means -5.
  auto signedOf = [](uint32_t v) { return (v & 0x800000) ? -static_cast<int64_t>(v & 0x7FFFFF) : static_cast<int64_t>(v & 0x7FFFFF); };
  // x counts 4096ths of the cell size, hence the shift by 12; x = 2048, size 1000 and base 100
  // give 600 * 32 = 19200. The product can need 36 bits, so it is formed in 64. The sum is
  // unsigned, but the low 32 bits kept by the cast are also right for a negative position.
  out[0] = static_cast<int32_t>((signedOf(b2) + ((static_cast<uint64_t>(x) * c2) >> 12)) * 32);
  out[1] = static_cast<int32_t>((signedOf(b1) + ((static_cast<uint64_t>(y) * c1) >> 12)) * 32);
  return 0;
}

int PATH_Net_GetNodePosition(PATH_RoadNetwork* net, uint32_t r, int32_t out[2]) {
  uint32_t parcel = 0, x = 0, y = 0;
  if (PATH_Net_GetNodeCell(net, r, &parcel, &x, &y) != 0) return PATH_NET_NODE_RANGE;
  return PATH_Net_GetCellPosition(net, PATH_RefSection(r), parcel, x, y, out);
}

uint32_t PATH_Net_ComputeOctant(PATH_RoadNetwork* net, uint32_t r, int side) {
  int32_t p[2] = {0, 0};
  // The return code is not used: an unreadable position leaves p at (0, 0), and an octant is still
  // returned.
  PATH_Net_GetNodePosition(net, r, p);
  PATH_Coord end;
  if (net->endPoints && (side == 0 || side == 1)) end = net->endPoints[side];
  int64_t dx = static_cast<int64_t>(p[0]) - end.x, dy = static_cast<int64_t>(p[1]) - end.y;
  // Equal distances count as not wide. An offset of (-10, -3) from the end point gives octant 0,
  // (5, -8) gives 2, and (0, 0) gives 5.
  bool wide = (dx < 0 ? -dx : dx) > (dy < 0 ? -dy : dy);
  if (dx < 0 && dy < 0) return wide ? 0 : 1;
  if (dy < 0) return wide ? 3 : 2;
  if (dx >= 0) return wide ? 4 : 5;
  return wide ? 7 : 6;
}

uint32_t PATH_Net_GetOctant(PATH_RoadNetwork* net, const PATH_TreeArrays& t, uint32_t r) {
  uint32_t s = PATH_RefSection(r);
  uint64_t key = static_cast<uint64_t>(PATH_NodeKeyBase()[s % PATH_NODE_KEY_BASES]) + PATH_RefNode(r);
  if (!t.labels || key >= t.keys) return PATH_Net_ComputeOctant(net, r, t.side);
  uint8_t& label = t.labels[key];
  // Bit 3 says that bits 0-2 already hold the octant. A stored octant is returned without looking
  // at the end points again, so the labels must be reset when those change.
  if (label & 0x08) return label & 7;
  int side = t.side;
  if (net->conditions && net->conditions->oneSided) side = static_cast<int>(net->conditions->reverse);
  uint32_t octant = PATH_Net_ComputeOctant(net, r, side);
  // The other label bits are kept: 0x20 with octant 5 becomes 0x2D. Because the octant is merged
  // with OR, bits 0-2 must be zero as long as bit 3 is clear.
  label = static_cast<uint8_t>(label | octant | 0x08);
  return octant;
}
