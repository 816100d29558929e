/*
 * Finds which nodes of two road network sections are the same node by comparing link end
 * identifiers, and keeps the answers in per-section tables of node numbers. Build lists the
 * section pairs the search needs, keeps tables of an earlier run whose pairs recur, lays out the
 * others in the work area and fills them: Seed hashes the nodes of one section, Match looks up the
 * nodes of the other. The tables are reached through file-level pointers, so all table objects
 * share them, and before a Build every look-up answers 0xFFFF.
 */
#include "routesearch/path_label_table.h"

#include <cstring>

#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {
constexpr int kMaxPairs = 6;
// The secondary range starts on the last primary slot and ends at 65535 + 0x2FFF = 77822, where
// the overflow run begins; that run has 47 slots, up to 77868. From 65535 on a slot number no
// longer implies the identifier's low half, so X holds it.
constexpr uint32_t kSecondary = 65535;
constexpr uint32_t kOverflowFirst = 77822;
constexpr uint16_t kFree = 0xFFFF;
// A hash value packs the node number in bits 0-13, this mark in bit 14 and the link side in bit
// 15. The mark says that the number belongs to a twin section, not to the section above.
constexpr uint16_t kMark = 0x4000;
constexpr uint16_t kNodeBits = 0x3FFF;

// kModeBoth equals the first two combined because Build ORs together what its pairs need.
// kModeJoin never comes out of that OR; it is the second step of a combined build.
constexpr int kModeUpper = 1, kModeTwin = 2, kModeBoth = 3, kModeJoin = 4;

// The tables of each section and the node count each was sized for.
uint16_t* g_upper[PATH_MAX_SECTIONS];
uint16_t* g_twin[PATH_MAX_SECTIONS];
uint32_t g_upperCount[PATH_MAX_SECTIONS];
uint32_t g_twinCount[PATH_MAX_SECTIONS];

// A missing table or a node beyond its count reads as 0xFFFF, the same as a node without a
// counterpart, so callers need no range check.
uint16_t Entry(uint16_t* const* tables, const uint32_t* counts, uint32_t section, uint32_t node) {
  if (section >= PATH_MAX_SECTIONS || !tables[section] || node >= counts[section]) return kFree;
  return tables[section][node];
}

// Match also writes for section s ^ 1 without asking whether it has a table; a write that hits
// none is dropped here.
void Put(uint16_t* const* tables, const uint32_t* counts, uint32_t section, uint32_t node, uint16_t value) {
  if (section >= PATH_MAX_SECTIONS || !tables[section] || node >= counts[section]) return;
  tables[section][node] = value;
}

// The identifier a node holds of its link: the end identifier when the node is the link's end.
bool NodeLinkId(PATH_RoadNetwork* net, uint32_t ref, uint32_t k, uint32_t* id, uint32_t* side) {
  *side = PATH_Net_GetLinkFlag13(net, ref, k);
  *id = PATH_Net_GetLinkEndIndex(net, ref, k, static_cast<int>(*side));
  return *id != 0xFFFFFFFFu;
}
}  // namespace

uint16_t* PATH_LabelUpperTable(uint32_t section) { return section < PATH_MAX_SECTIONS ? g_upper[section] : nullptr; }
uint16_t* PATH_LabelTwinTable(uint32_t section) { return section < PATH_MAX_SECTIONS ? g_twin[section] : nullptr; }

void PATH_LinkLabelTable::Init(PATH_RoadNetwork* n, PATH_SearchConditions* c, const PATH_SectionList* s) {
  network = n;
  conditions = c;
  sections = s;
}

void PATH_LinkLabelTable::AttachArea(uint8_t* a, uint32_t size) {
  area = a;
  areaSize = size;
}

PATH_LabelDescriptor* PATH_LinkLabelTable::Descriptors() const {
  return reinterpret_cast<PATH_LabelDescriptor*>(area);
}

// Bits 0-11 are the value and bits 12-14 an exponent of 4; bit 15 is ignored. Code 0x2003 gives 3
// << 4 = 48.
uint32_t PATH_LinkLabelTable::DecodeLength(uint16_t code) {
  return static_cast<uint32_t>(code & 0xFFF) << (2 * ((code >> 12) & 7));
}

// The key bases run on from section to section, so the count is the distance to the next base; the
// last base serves only as an end.
uint32_t PATH_LinkLabelTable::NodeCount(uint32_t section) const {
  if (section + 1 >= PATH_NODE_KEY_BASES) return 0;
  const uint32_t* base = PATH_NodeKeyBase();
  return base[section + 1] >= base[section] ? base[section + 1] - base[section] : 0;
}

bool PATH_LinkLabelTable::HasUpperAt(uint32_t section, uint32_t node) const {
  return sections && sections->IsTopLevel(static_cast<int>(section)) && GetUpperNode(section, node) != kFree;
}

bool PATH_LinkLabelTable::HasUpper(uint32_t ref) const { return HasUpperAt(PATH_RefSection(ref), PATH_RefNode(ref)); }

uint16_t PATH_LinkLabelTable::GetUpperNode(uint32_t section, uint32_t node) const {
  return Entry(g_upper, g_upperCount, section, node);
}

void PATH_LinkLabelTable::SetTwin(uint32_t section, uint32_t node, uint16_t value) {
  Put(g_twin, g_twinCount, section, node, value);
}

void PATH_LinkLabelTable::SetUpper(uint32_t ref, uint16_t value) {
  Put(g_upper, g_upperCount, PATH_RefSection(ref), PATH_RefNode(ref), value);
}

bool PATH_Label_IsSetB(const PATH_SectionList& sections, uint32_t ref) {
  return sections.IsPairOverlapping(static_cast<int>(PATH_RefSection(ref))) &&
         PATH_Label_GetB(PATH_RefSection(ref), PATH_RefNode(ref)) != kFree;
}

uint16_t PATH_Label_GetB(uint32_t section, uint32_t node) { return Entry(g_twin, g_twinCount, section, node); }

// The first entry with this level and block number wins. Without one, `out` keeps its old value,
// so callers must test the status.
int PATH_FindSectionById(const PATH_SectionList& sections, uint16_t level, uint16_t blockNo, uint16_t* out,
                         uint32_t count) {
  if (count < 1) return PATH_LABEL_NO_SECTION;
  for (uint32_t i = 0; i < count && i < sections.Count(); ++i) {
    const PATH_SectionEntry* e = sections.Entry(static_cast<int>(i));
    if (e->level == level && e->blockNo == blockNo) {
      *out = static_cast<uint16_t>(i);
      return 0;
    }
  }
  return PATH_LABEL_NO_SECTION;
}

// In pass 0 bit 0x80 rules a record out, and bit 0x1000 does so unless 0x40 is set too: 0x1000
// fails, 0x1040 passes. In the later passes, up to stageLimit - 1, either 0x2000 or 0x8000 is
// enough.
bool PATH_IsPlainStart(uint16_t flags, const PATH_SearchConditions& c) {
  if (c.pass == 0 && !(flags & 0x80) && (!(flags & 0x1000) || (flags & 0x40))) return true;
  return c.pass >= 1 && static_cast<uint32_t>(c.pass) <= c.stageLimit - 1 && (flags & (0x2000 | 0x8000)) != 0;
}

int PATH_Net_CheckLinkFlags(uint32_t linkCount, const PATH_RouteHeader* record, uint32_t* out,
                            const PATH_SearchConditions* c) {
  *out = 0x200A;
  if (!PATH_IsPlainStart(record->recordFlags, *c)) return 0;
  // The lowest set exit bit wins: mask 0b0110 with three links gives slot 1, with one link it
  // gives nothing. The mask is read for 16 slots at most.
  for (uint32_t k = 0; k < linkCount && k < 16; ++k) {
    if (record->exitMask & (1u << k)) {
      *out = k;
      return 1;
    }
  }
  return 0;
}

// ---- Hash of link end identifiers ----
void PATH_LinkLabelTable::ClearHash() { std::memset(hash, 0xFF, PATH_LABEL_HASH_WORDS * sizeof(uint16_t)); }

// Tries the primary slot, indexed by the low half, then the secondary one. The short overflow run
// is used only with `last` set; otherwise false tells the caller to try another link of the node.
// An identifier already present is not looked for, so a second store of it takes a further slot.
bool PATH_LinkLabelTable::Store(uint32_t id, uint16_t value, bool last) {
  uint16_t* h = hash;
  uint16_t* v = hash + PATH_LABEL_SLOTS;
  uint16_t* x = hash + 2 * PATH_LABEL_SLOTS;
  auto put = [&](uint32_t slot) {
    h[slot] = static_cast<uint16_t>(id >> 16);
    v[slot] = value;
    if (slot >= kSecondary) x[slot - kSecondary] = static_cast<uint16_t>(id);
  };
  uint32_t primary = id & 0xFFFF;
  if (h[primary] == kFree) {
    put(primary);
    return true;
  }
  uint32_t secondary = kSecondary + (id & 0x2FFF);
  if (h[secondary] == kFree) {
    put(secondary);
    return true;
  }
  if (!last) return false;
  for (uint32_t slot = kOverflowFirst; slot < PATH_LABEL_SLOTS; ++slot) {
    if (x[slot - kSecondary] == kFree) {
      put(slot);
      return true;
    }
  }
  return false;
}

// Follows the same slot order as Store and also compares the side, because both ends of a link may
// be stored under one identifier. Returns the slot, not the value, so that Match can rewrite the
// entry.
int32_t PATH_LinkLabelTable::Find(uint32_t id, uint32_t side) const {
  const uint16_t* h = hash;
  const uint16_t* v = hash + PATH_LABEL_SLOTS;
  const uint16_t* x = hash + 2 * PATH_LABEL_SLOTS;
  uint16_t high = static_cast<uint16_t>(id >> 16), low = static_cast<uint16_t>(id);
  auto sideOf = [&](uint32_t slot) { return static_cast<uint32_t>(v[slot] >> 15); };
  uint32_t primary = id & 0xFFFF;
  // Slots are never freed between two clears, so a free primary slot proves that the identifier
  // was not stored; the same holds for the secondary slot below.
  if (h[primary] == kFree) return -1;
  if (h[primary] == high && sideOf(primary) == side) return static_cast<int32_t>(primary);
  uint32_t secondary = kSecondary + (id & 0x2FFF);
  if (h[secondary] == kFree) return -1;
  if (h[secondary] == high && sideOf(secondary) == side && x[secondary - kSecondary] == low) {
    return static_cast<int32_t>(secondary);
  }
  for (uint32_t slot = kOverflowFirst; slot < PATH_LABEL_SLOTS; ++slot) {
    if (h[slot] == high && sideOf(slot) == side && x[slot - kSecondary] == low) return static_cast<int32_t>(slot);
    // The run fills from its front, so the first free X word ends the search.
    if (x[slot - kSecondary] == kFree) return -1;
  }
  return -1;
}

// One stored link is enough for each node, because Match tries all links of the other section's
// node. Only the last link may go to the overflow run, which keeps those few slots for nodes that
// found no place with any other link.
void PATH_LinkLabelTable::Seed(uint32_t section, uint16_t mark) {
  for (uint32_t n = 0; n < NodeCount(section); ++n) {
    uint32_t ref = PATH_NodeRef(section, n);
    if (network->LookupNode(ref) >= PATH_NET_CACHE_SLOTS) continue;
    uint32_t links = PATH_Net_GetNodeLinkCount(network, ref);
    for (uint32_t k = 0; k < links; ++k) {
      uint32_t id, side;
      if (!NodeLinkId(network, ref, k, &id, &side)) continue;
      if (Store(id, static_cast<uint16_t>((n & kNodeBits) | mark | (side << 15)), k + 1 == links)) break;
    }
  }
}

// Sets the tables that the mode will write to 0xFFFF, so that nodes without a match read as none.
// A section without a table counts as done; a table reaching outside the area gives 0x2002.
int PATH_LinkLabelTable::Prepare(uint32_t s, int mode) {
  auto fill = [&](uint16_t* table, uint32_t count) {
    if (!table) return true;
    uint8_t* at = reinterpret_cast<uint8_t*>(table);
    if (at < area || at + 2ull * count > area + PATH_LABEL_AREA_BYTES) return false;
    std::memset(table, 0xFF, 2ull * count);
    return true;
  };
  // Twin sections are expected at neighbouring indexes, even then odd: 2 pairs with 3.
  uint32_t twin = s ^ 1;
  bool ok = true;
  switch (mode) {
    case kModeUpper:
      ok = fill(g_upper[s], g_upperCount[s]);
      break;
    case kModeTwin:
      ok = fill(g_twin[s], g_twinCount[s]) && (twin >= PATH_MAX_SECTIONS || fill(g_twin[twin], g_twinCount[twin]));
      break;
    case kModeBoth:
      ok = fill(g_twin[s], g_twinCount[s]) && fill(g_upper[s], g_upperCount[s]) &&
           (twin >= PATH_MAX_SECTIONS || (fill(g_twin[twin], g_twinCount[twin]) && fill(g_upper[twin], g_upperCount[twin])));
      break;
    // The join lands here and must clear nothing: the combined step before it has already filled
    // both twins, and the join reads those upper entries.
    default:
      break;
  }
  return ok ? 0 : PATH_LABEL_NO_ROOM;
}

// Looks up the nodes of s in the hash and records the node number found there as the mode asks.
// Nodes not in the network cache are skipped. The count covers twin matches only, so it stays 0
// for the upper and combined modes.
int PATH_LinkLabelTable::Match(uint32_t s, int mode, uint16_t* count) {
  *count = 0;
  int rc = Prepare(s, mode);
  if (rc != 0) return rc;
  uint16_t* v = hash + PATH_LABEL_SLOTS;
  uint32_t twin = s ^ 1;
  for (uint32_t n = 0; n < NodeCount(s); ++n) {
    uint32_t ref = PATH_NodeRef(s, n);
    if (network->LookupNode(ref) >= PATH_NET_CACHE_SLOTS) continue;
    uint32_t links = PATH_Net_GetNodeLinkCount(network, ref);
    int32_t slot = -1;
    uint32_t firstId = 0, firstSide = 0;
    for (uint32_t k = 0; k < links && slot < 0; ++k) {
      uint32_t id, side;
      if (!NodeLinkId(network, ref, k, &id, &side)) continue;
      if (k == 0) {
        firstId = id;
        firstSide = side;
      }
      slot = Find(id, side);
    }
    if (slot < 0) {
      // A node of the twin section that the upper section does not hold stays findable for the join.
      if (mode == kModeBoth && links > 0) Store(firstId, static_cast<uint16_t>((n & kNodeBits) | kMark | (firstSide << 15)), true);
      continue;
    }
    uint16_t m = v[slot] & kNodeBits;
    switch (mode) {
      case kModeUpper:
        Put(g_upper, g_upperCount, s, n, m);
        break;
      case kModeTwin:
        Put(g_twin, g_twinCount, s, n, m);
        // Both directions are written at once, which is why Build skips the mirrored pair.
        Put(g_twin, g_twinCount, twin, m, static_cast<uint16_t>(n));
        twinFound = 1;
        ++*count;
        break;
      case kModeBoth:
        Put(g_upper, g_upperCount, s, n, m);
        // The upper number is now in the table, so the entry is turned over to this section's node
        // for the join to find. With n = 5, value 0x8012 yields upper node 18 and becomes 0xC005,
        // the side bit kept.
        v[slot] = static_cast<uint16_t>((v[slot] & 0xC000) | (n & kNodeBits) | kMark);
        break;
      case kModeJoin:
        // A marked entry names a node of the first twin, whose upper node, if it has one, is taken
        // over. An unmarked one still names a node of the section above, which the first twin did
        // not match.
        if (v[slot] & kMark) {
          Put(g_twin, g_twinCount, s, n, m);
          Put(g_twin, g_twinCount, twin, m, static_cast<uint16_t>(n));
          uint16_t up = Entry(g_upper, g_upperCount, twin, m);
          if (up != kFree) Put(g_upper, g_upperCount, s, n, up);
          twinFound = 1;
          ++*count;
        } else {
          Put(g_upper, g_upperCount, s, n, m);
        }
        break;
      default:
        break;
    }
  }
  return 0;
}

// ---- Build ----
int PATH_LinkLabelTable::Collect(Pair* pairs, int* count) {
  int n = sections->Count();
  *count = 0;
  if (n < 1 || n > PATH_MAX_SECTIONS) return PATH_LABEL_NO_SECTION;
  auto add = [&](int s, int t) {
    if (*count >= kMaxPairs) return;
    const PATH_SectionEntry* a = sections->Entry(s);
    const PATH_SectionEntry* b = sections->Entry(t);
    pairs[(*count)++] = {static_cast<uint16_t>(s), static_cast<uint16_t>(t), a->level, a->blockNo, b->level, b->blockNo, 1};
  };
  uint16_t lastLevel = sections->GetLevel(n - 1);
  uint32_t limit = conditions->stageLimit;
  for (int s = 0; s < n && *count < kMaxPairs; ++s) {
    if (sections->IsPairOverlapping(s)) {
      for (int u = s + 1; u < n; ++u) {
        if (sections->IsPairOverlapping(u) && sections->GetLevel(u) == sections->GetLevel(s)) {
          // Each twin has a table of its own, so the pair is listed in both directions.
          add(s, u);
          add(u, s);
        }
      }
    }
    // Links to the section above are wanted only from the level just below the limit, and only
    // when the list really ends at the limit's level.
    if (sections->GetLevel(s) == limit - 1 && lastLevel == limit) {
      int up = sections->FindNext(s, 1);
      if (up >= 0) add(s, up);
    }
  }
  // 30,720 nodes of 2 bytes plus the 72 descriptor bytes fill the 61,512-byte area exactly.
  uint32_t nodes = 0;
  for (int p = 0; p < *count; ++p) nodes += NodeCount(pairs[p].s);
  return nodes > PATH_LABEL_MAX_NODES ? PATH_LABEL_NO_ROOM : 0;
}

// Descriptors and tables stay in the area between builds. A pair is recognised by levels and block
// numbers, since section indexes may differ from run to run. Recurring pairs become kind 0; other
// descriptors are cleared.
int PATH_LinkLabelTable::Reuse(Pair* pairs, int count) {
  PATH_LabelDescriptor* d = Descriptors();
  uint16_t* words = reinterpret_cast<uint16_t*>(area);
  uint32_t nextFree = PATH_LABEL_FIRST_TABLE;
  for (uint32_t i = 0; i < PATH_LABEL_DESCRIPTORS; ++i) {
    if (d[i].offset == 0) continue;
    int match = -1;
    for (int p = 0; p < count && match < 0; ++p) {
      if (pairs[p].sLevel == d[i].firstLevel && pairs[p].sBlockNo == d[i].firstBlockNo &&
          pairs[p].tLevel == d[i].secondLevel && pairs[p].tBlockNo == d[i].secondBlockNo) {
        match = p;
      }
    }
    if (match < 0) {
      d[i] = PATH_LabelDescriptor();
      continue;
    }
    pairs[match].kind = 0;
    if (d[i].matchCount > 0) twinFound = 1;
    uint16_t section = 0;
    if (PATH_FindSectionById(*sections, d[i].firstLevel, d[i].firstBlockNo, &section, sections->Count()) != 0) {
      return PATH_LABEL_NO_SECTION;
    }
    uint32_t nodes = NodeCount(section);
    if (2ull * (nextFree + nodes) > PATH_LABEL_AREA_BYTES || 2ull * (d[i].offset + nodes) > PATH_LABEL_AREA_BYTES) {
      return PATH_LABEL_NO_ROOM;
    }
    // Kept tables close up towards the front. Old and new place may overlap, hence memmove, and
    // the descriptors must be in ascending offset order or a move would overwrite a table not yet
    // moved.
    std::memmove(words + nextFree, words + d[i].offset, 2ull * nodes);
    d[i].offset = static_cast<uint16_t>(nextFree);
    nextFree += nodes;
  }
  // The used descriptors go to the front, in their order.
  uint32_t to = 0;
  for (uint32_t i = 0; i < PATH_LABEL_DESCRIPTORS; ++i) {
    if (d[i].offset == 0) continue;
    if (to != i) {
      d[to] = d[i];
      d[i] = PATH_LabelDescriptor();
    }
    ++to;
  }
  return 0;
}

// Used descriptors stand in front without gaps, so the scan ends at the pair's kept descriptor or
// at the first free one. Skipped pairs get a table too, because another pair's match fills it.
int PATH_LinkLabelTable::Assign(Pair* pairs, int count) {
  PATH_LabelDescriptor* d = Descriptors();
  for (int p = 0; p < count; ++p) {
    Pair& pr = pairs[p];
    uint32_t i = 0;
    for (; i < PATH_LABEL_DESCRIPTORS; ++i) {
      bool matches = d[i].offset != 0 && d[i].firstLevel == pr.sLevel && d[i].firstBlockNo == pr.sBlockNo &&
                     d[i].secondLevel == pr.tLevel && d[i].secondBlockNo == pr.tBlockNo;
      if (d[i].offset == 0 || matches) break;
    }
    if (i == PATH_LABEL_DESCRIPTORS) return PATH_LABEL_NO_ROOM;
    if (d[i].offset == 0) {
      uint32_t offset = PATH_LABEL_FIRST_TABLE;
      if (i > 0) {
        uint16_t previous = 0;
        if (PATH_FindSectionById(*sections, d[i - 1].firstLevel, d[i - 1].firstBlockNo, &previous, sections->Count()) != 0) {
          return PATH_LABEL_NO_SECTION;
        }
        // A new table starts where the previous one ends: offset 36 with 500 nodes puts the next
        // at word 536.
        offset = d[i - 1].offset + NodeCount(previous);
      }
      if (offset > 0xFFFF) return PATH_LABEL_NO_ROOM;
      d[i] = {pr.sLevel, pr.sBlockNo, pr.tLevel, pr.tBlockNo, static_cast<uint16_t>(offset), 0};
    }
    uint16_t* table = reinterpret_cast<uint16_t*>(area) + d[i].offset;
    // Equal levels mean a twin table, different levels an upper table.
    if (pr.sLevel == pr.tLevel) {
      g_twin[pr.s] = table;
      g_twinCount[pr.s] = NodeCount(pr.s);
    } else {
      g_upper[pr.s] = table;
      g_upperCount[pr.s] = NodeCount(pr.s);
    }
  }
  return 0;
}

// Needs Init and AttachArea first, else 0x2002. The hash buffer is scratch for this call, while
// the area must keep its content for the next build to reuse.
int PATH_LinkLabelTable::Build(uint16_t* hashBuffer) {
  if (!area || areaSize < PATH_LABEL_AREA_BYTES || !network || !conditions || !sections) return PATH_LABEL_NO_ROOM;
  hash = hashBuffer;
  ClearHash();
  twinFound = 0;
  // Pointers of the last run would refer to tables that Reuse is about to move or drop.
  for (uint32_t s = 0; s < PATH_MAX_SECTIONS; ++s) {
    g_upper[s] = g_twin[s] = nullptr;
    g_upperCount[s] = g_twinCount[s] = 0;
  }
  Pair pairs[kMaxPairs];
  int count = 0;
  int rc = Collect(pairs, &count);
  if (rc == 0) rc = Reuse(pairs, count);
  int mode = 0;
  if (rc == 0) {
    for (int p = 0; p < count; ++p) {
      if (pairs[p].kind != 1) continue;
      if (pairs[p].sLevel == pairs[p].tLevel) {
        // The first of two mirrored twin pairs fills both tables, so the second is skipped.
        mode |= kModeTwin;
        for (int q = p + 1; q < count; ++q)
          if (pairs[q].kind == 1 && pairs[q].s == pairs[p].t && pairs[q].t == pairs[p].s) pairs[q].kind = 2;
      } else {
        mode |= kModeUpper;
      }
    }
    if (mode == kModeBoth) {
      for (int p = 0; p < count; ++p) {
        // In a combined build the twins just below the limit get their twin tables from the join,
        // so their own pairs are skipped; twins of lower levels are still built on their own.
        if (pairs[p].kind == 1 && pairs[p].sLevel == pairs[p].tLevel && pairs[p].sLevel == conditions->stageLimit - 1) {
          pairs[p].kind = 2;
        }
        // The combined step fills the upper tables of both twins afresh before it matches them, so
        // a kept upper table of either twin is built again with it: kept as it was, it would be left
        // without a single entry (the goal's unit of a far search that the last one shared, whose
        // tree then never found a node of the join level).
        if (pairs[p].kind == 0 && pairs[p].sLevel != pairs[p].tLevel && sections->IsPairOverlapping(pairs[p].s)) {
          pairs[p].kind = 1;
        }
      }
    }
    rc = Assign(pairs, count);
  }
  PATH_LabelDescriptor* d = Descriptors();
  uint16_t matched = 0;
  if (rc == 0 && mode == kModeUpper) {
    int first = -1;
    for (int p = 0; p < count && first < 0; ++p)
      if (pairs[p].kind == 1) first = p;
    // The hash is seeded once, from the first pair's upper section, so the other upper pairs must
    // lead to that same section.
    Seed(pairs[first].t, 0);
    for (int p = first; p < count && rc == 0; ++p)
      if (pairs[p].kind == 1) rc = Match(pairs[p].s, kModeUpper, &matched);
  } else if (rc == 0 && mode == kModeTwin) {
    for (int p = 0; p < count && rc == 0; ++p) {
      if (pairs[p].kind == 1) {
        // Build has already cleared the hash for the first pair; later pairs must not find nodes
        // of the pair before.
        if (p != 0) ClearHash();
        Seed(pairs[p].s, kMark);
        rc = Match(pairs[p].t, kModeTwin, &matched);
      }
      d[p].matchCount = matched;
    }
  } else if (rc == 0 && mode == kModeBoth) {
    const uint32_t top = conditions->stageLimit - 1;
    for (int p = 0; p < count && rc == 0; ++p) {
      if (pairs[p].kind != 1) continue;
      const Pair& pr = pairs[p];
      // Lower twins are finished first and the hash is cleared behind them, so that the upper
      // section is seeded into an empty one. This relies on their pairs standing ahead of the
      // upper pairs.
      if (pr.sLevel < top) {
        Seed(pr.s, kMark);
        rc = Match(pr.t, kModeTwin, &matched);
        ClearHash();
        d[p].matchCount = matched;
        continue;
      }
      Seed(pr.t, 0);
      // For overlapping sections the first twin is matched against the section above, then the
      // next pair to build is joined through the rewritten hash. Without an overlap, all remaining
      // pairs are matched against the same seed.
      if (sections->IsPairOverlapping(pr.s) || pr.sLevel == pr.tLevel) {
        rc = Match(pr.s, kModeBoth, &matched);
        d[p].matchCount = matched;
        for (int q = p + 1; q < count && rc == 0; ++q) {
          if (pairs[q].kind != 1) continue;
          rc = Match(pairs[q].s, kModeJoin, &matched);
          d[q].matchCount = matched;
          break;
        }
      } else {
        for (int q = p; q < count && rc == 0; ++q)
          if (pairs[q].kind == 1) rc = Match(pairs[q].s, kModeUpper, &matched);
      }
      // The branches above have dealt with the remaining pairs, so the outer loop must not seed
      // again.
      break;
    }
  }
  // Cleared descriptors keep the next build from reusing tables that were only partly filled.
  if (rc != 0) {
    std::memset(area, 0, PATH_LABEL_DESCRIPTORS * sizeof(PATH_LabelDescriptor));
    return rc;
  }
  // Twins count as found through a match made now or through a kept table with a match count above
  // 0. After a failure the flag stays unchanged.
  if (twinFound) {
    conditions->flags |= PATH_COND_TWINS;
  } else {
    conditions->flags &= ~PATH_COND_TWINS;
  }
  return 0;
}
