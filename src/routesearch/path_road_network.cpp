/*
 * Binds the road data blocks of the search sections and answers questions about their nodes, links
 * and attribute records. Init supplies the shared objects, then BindSections turns each block into
 * table views. Getters reach the data in two ways: through Node, which finds or loads a node in a
 * small ring of cache slots, or straight through Views, which leaves the cache alone. Cached
 * entries point into the blocks, so after a new binding ResetCache has to run before the next
 * lookup.
 */
#include "routesearch/path_road_network.h"

#include <cstring>

#include "platform/log.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {
const WCHAR kSource[] = u"PATH_RoadNetwork";

// Shared by all PATH_RoadNetwork objects: binding one of them overwrites the bases set by another.
uint32_t g_keyBase[PATH_NODE_KEY_BASES];

// Node record word 0.
constexpr uint16_t kNodeRefused = 0x8000;
constexpr uint16_t kNodeWideLinks = 0x0200;

// Words of an attribute record that the accessor reads.
constexpr uint32_t kAttrWords = 6;

uint16_t At(const uint16_t* p, int i) { return p[i]; }

// The fourth word of a wide entry is the neighbour's block number. The entry size enters each link
// offset and also the place where the node's lists begin.
uint32_t EntryWords(const uint16_t* record) { return (record[0] & kNodeWideLinks) ? 4 : 3; }
// An 18-bit word offset whose top two bits sit in word 0: low bits of 1 there and 0x0010 in word 1
// give 0x10010.
uint32_t LinkListOffset(const uint16_t* record) { return (static_cast<uint32_t>(record[0] & 3) << 16) | record[1]; }

// The view of the link table from a node's list A to the table's end, with the lengths of lists A and
// B; empty when the node's link entries leave the table.
struct NodeLists {
  KWI_BlockView rest;
  uint32_t aWords = 0, bWords = 0;
  bool corr = false;
};

// A node's data lie one after another in the link table: link entries, list A, list B, an optional
// corr word, then the relation list. Word 2 packs the lengths, A in words and B in two-word
// entries, so 0x0302 gives aWords = 3 and bWords = 4. The lengths are not compared with rest here;
// that is left to the callers.
NodeLists ListsOf(const PATH_NetSectionViews& v, const uint16_t* record, uint32_t linkCount) {
  NodeLists l;
  uint64_t start = 2ull * (LinkListOffset(record) + static_cast<uint64_t>(linkCount) * EntryWords(record));
  l.rest = v.links.From(start);
  l.aWords = record[2] >> 8;
  l.bWords = 2u * (record[2] & 0xFF);
  l.corr = ((record[0] >> 11) & 7) != 0;
  return l;
}
}  // namespace

uint32_t* PATH_NodeKeyBase() { return g_keyBase; }

PATH_RoadNetwork::PATH_RoadNetwork() {
  for (int m = 0; m < PATH_NET_CACHE_SLOTS; ++m) EmptySlot(m);
}

void PATH_RoadNetwork::Init(const PATH_SearchConditions* c, PATH_LinkLabelTable* l, const PATH_SectionList* s,
                            PATH_LevelFlagMap* f, PATH_SearchPolicy* p, const PATH_Coord* ends) {
  conditions = c;
  labels = l;
  sections = s;
  flagMap = f;
  policy = p;
  endPoints = ends;
}

// Keys of 0xFFFF mark a free slot. Lookups compare keys only for sections below 5, so such a slot
// cannot match.
void PATH_RoadNetwork::EmptySlot(int m) {
  cache[m] = PATH_NodeCacheEntry();
  keys[m][0] = 0xFFFF;
  keys[m][1] = 0xFFFF;
}

// Clearing the keys is what makes the old nodes unreachable; the record and link pointers stay in
// the slots. BindSections does not do this itself, and a surviving key would answer with pointers
// into a former block.
void PATH_RoadNetwork::ResetCache() {
  cursor = 0;
  for (int m = 0; m < PATH_NET_CACHE_SLOTS; ++m) {
    cache[m].section = PATH_NET_EMPTY;
    cache[m].node = PATH_NET_EMPTY;
    keys[m][0] = 0xFFFF;
    keys[m][1] = 0xFFFF;
  }
}

// The limit is conditions->sectionCount, while BindSections goes by sections->Count(), so the two
// have to agree.
const PATH_NetSectionViews* PATH_RoadNetwork::Views(uint32_t section) const {
  if (section >= 5 || !conditions || section >= conditions->sectionCount) return nullptr;
  return &views_[section];
}

int PATH_RoadNetwork_CollectBlocks(const PATH_SectionList& list, const uint8_t* out[5]) {
  int n = list.Count();
  for (int i = 0; i < n && i < PATH_MAX_SECTIONS; ++i) out[i] = list.Entry(i)->record;
  return 0;
}

int PATH_RoadNetwork::BindSections(const uint8_t dateTime[8], int16_t dayType, int16_t categoryMask) {
  if (!sections || !conditions) return PATH_NET_BAD_DATA;
  int n = sections->Count();
  if (n < 1 || n > PATH_MAX_SECTIONS) return PATH_NET_BAD_DATA;
  const uint8_t* blocks[5] = {};
  PATH_RoadNetwork_CollectBlocks(*sections, blocks);
  // The tags name the blocks of the last two-sided binding while they are still bound: a one-sided
  // binding (or a failed one) replaces them, so a later two-sided run must bind its own again.
  for (auto& tag : sectionTags) tag[0] = tag[1] = PATH_NET_NO_TAG;
  for (int i = 0; i < 6; ++i) g_keyBase[i] = 0;
  if (flagMap) {
    flagMap->BuildRow(dateTime, static_cast<uint16_t>(dayType), static_cast<uint16_t>(categoryMask),
                      PATH_LevelFlagMap::kCommonRow, KWI_BlockView());
  }
  for (int i = 0; i < n; ++i) {
    const PATH_SectionEntry* e = sections->Entry(i);
    // Emptied before the first check, so a section that fails here keeps no views of its former
    // block. Sections after it are not reached.
    views_[i] = PATH_NetSectionViews();
    if (!blocks[i]) {
      blockStart[i] = nullptr;
      nodeHeader[i] = nullptr;
      return PATH_NET_BAD_DATA;
    }
    KWI_BlockView block(blocks[i], e->recordSize);
    blockStart[i] = blocks[i];
    directory[i] = blocks[i] + PATH_NET_DIRECTORY;
    uint16_t first = 0, nodeCount = 0;
    int rc = PATH_NetBlock_LocateTables(block, &descriptors[i], &first, &nodeCount);
    if (rc != 0) return rc;
    uint32_t nodeOffset = 0;
    uint16_t size = 0;
    if (!PATH_NetBlock_Entry(block, PATH_DIR_NODES, &nodeOffset, &size) || nodeOffset == PATH_NET_NO_TABLE) {
      return PATH_NET_BAD_DATA;
    }
    nodeHeader[i] = reinterpret_cast<const uint16_t*>(blocks[i] + 2ull * nodeOffset);

    PATH_NetSectionViews& v = views_[i];
    v.block = block;
    v.nodeCount = nodeCount;
    KWI_BlockView nodeTable = PATH_NetBlock_Table(block, PATH_DIR_NODES);
    uint16_t nodeHeaderWords = 0;
    nodeTable.Word(0, &nodeHeaderWords);
    v.nodes = nodeTable.Slice(2ull * nodeHeaderWords, 6ull * nodeCount);
    v.links = PATH_NetBlock_Table(block, PATH_DIR_LINKS);
    v.attributes = PATH_NetBlock_Table(block, PATH_DIR_ATTRIBUTES);
    uint16_t countA = 0, countB = 0;
    v.attributes.Word(0, &v.attrHeaderWords);
    v.attributes.Word(1, &countA);
    v.attributes.Word(2, &countB);
    // Attribute indexes run through both counts as one sequence, so range checks use the sum. The
    // stride, in words, comes from the section entry and not from the block.
    v.attrCount = static_cast<uint32_t>(countA) + countB;
    v.attrStride = e->extent[2];
    v.shapes = PATH_NetBlock_Table(block, PATH_DIR_SHAPES);
    v.levelCorr = PATH_NetBlock_Table(block, PATH_DIR_LEVEL_CORR);
    v.corrSlots = PATH_NetBlock_Table(block, PATH_DIR_CORR_SLOTS);
    v.optional = PATH_NetBlock_Table(block, PATH_DIR_OPTIONAL);

    // Bases are running sums, so base[i] + n differs for each node of the bound sections: 100 and
    // 50 nodes yield the bases 0, 100 and 150. The limit below thus applies to the total so far,
    // not to one section.
    g_keyBase[i + 1] = g_keyBase[i] + nodeCount;
    if (flagMap) {
      flagMap->BuildRow(dateTime, static_cast<uint16_t>(dayType), static_cast<uint16_t>(categoryMask), i, block);
    }
    if ((conditions->oneSided == 1 && g_keyBase[i + 1] > PATH_NET_KEYS_ONE_SIDED) ||
        (conditions->oneSided == 0 && g_keyBase[i + 1] > PATH_NET_KEYS_BIDIRECTIONAL)) {
      return PATH_NET_TOO_MANY_NODES;
    }
  }
  // Reached only when each section has bound, so a failure inside the loop above leaves the tags
  // at PATH_NET_NO_TAG.
  if (conditions->oneSided == 0) {
    for (int i = 0; i < n; ++i) {
      sectionTags[i][0] = sections->Entry(i)->level;
      sectionTags[i][1] = sections->Entry(i)->blockNo;
    }
  }
  return 0;
}

// Returns either a slot index or an error code, and callers tell them apart by comparing with
// PATH_NET_CACHE_SLOTS. Section and node are tested before the cache is asked.
int PATH_RoadNetwork::LookupNode(uint32_t ref) {
  uint32_t s = PATH_RefSection(ref), n = PATH_RefNode(ref);
  if (!conditions || s >= conditions->sectionCount || s >= 5) return PATH_NET_NO_SECTION;
  if (n >= views_[s].nodeCount) return PATH_NET_NODE_RANGE;
  if (cursor >= PATH_NET_CACHE_SLOTS) return PATH_NET_BAD_SLOT;
  // A refused node stays cached so that asking again is cheap, but it keeps answering its refusal.
  if (keys[cursor][0] == n && keys[cursor][1] == s)
    return cache[cursor].linkCount == PATH_NET_EMPTY ? PATH_NET_NODE_REFUSED : cursor;
  return LookupOthers(s, n);
}

// Most questions ask about the node asked about last; the other slots and the load are kept out of
// that path.
int PATH_RoadNetwork::LookupOthers(uint32_t s, uint32_t n) {
  auto matches = [&](int m) { return keys[m][0] == n && keys[m][1] == s; };
  auto answer = [&](int m) { return cache[m].linkCount == PATH_NET_EMPTY ? PATH_NET_NODE_REFUSED : m; };
  // Goes backwards from the cursor to meet recent loads first; with the cursor at 0, d = 1 wraps
  // to the last slot. A hit moves the cursor, so that LookupNode answers the next question about
  // this node alone.
  for (int d = 1; d < PATH_NET_CACHE_SLOTS; ++d) {
    int m = (cursor - d + PATH_NET_CACHE_SLOTS) % PATH_NET_CACHE_SLOTS;
    if (matches(m)) {
      cursor = static_cast<uint16_t>(m);
      return answer(m);
    }
  }
  // A miss reuses the slot after the cursor, whatever it holds. The cursor follows only a
  // successful load, so after a refusal or error the next miss takes the same slot unless a hit
  // has moved the cursor.
  int m = (cursor + 1) % PATH_NET_CACHE_SLOTS;
  EmptySlot(m);
  int rc = LoadNode(m, s, n);
  if (rc != 0) return rc;
  cursor = static_cast<uint16_t>(m);
  return m;
}

int PATH_RoadNetwork::LoadNode(int m, uint32_t s, uint32_t n) {
  if (!conditions || s >= conditions->sectionCount || s >= 5) return PATH_NET_NO_SECTION;
  if (m < 0 || m >= PATH_NET_CACHE_SLOTS) return PATH_NET_BAD_SLOT;
  const PATH_NetSectionViews& v = views_[s];
  if (n >= v.nodeCount) return PATH_NET_NODE_RANGE;
  // Set before the refusal test so that a refused node is found again; the failures further down
  // clear the keys through EmptySlot.
  keys[m][0] = static_cast<uint16_t>(n);
  keys[m][1] = static_cast<uint16_t>(s);
  PATH_NodeCacheEntry& c = cache[m];
  c.section = s;
  c.node = n;
  c.record = reinterpret_cast<const uint16_t*>(v.nodes.Base() + 6ull * n);
  const uint16_t w0 = c.record[0];
  if (w0 & kNodeRefused) {
    c.linkCount = PATH_NET_EMPTY;
    return PATH_NET_NODE_REFUSED;
  }
  // Four bits hold the count minus one, giving 1 to 16 links: w0 = 0x0040 means 3.
  uint32_t count = ((w0 >> 5) & 15) + 1;
  // A node of 16 links would not fit the 15 slots of an entry.
  if (count > PATH_NET_MAX_LINKS) {
    LOG_ReportError(kSource, __LINE__, PATH_NET_NODE_RANGE, PATH_NodeRef(s, n));
    EmptySlot(m);
    return PATH_NET_NODE_RANGE;
  }
  const uint32_t words = EntryWords(c.record);
  const uint64_t first = LinkListOffset(c.record);
  if (!v.links.Has(2 * first, 2ull * words * count)) {
    LOG_ReportError(kSource, __LINE__, PATH_NET_NODE_RANGE, PATH_NodeRef(s, n));
    EmptySlot(m);
    return PATH_NET_NODE_RANGE;
  }
  c.linkCount = count;
  for (uint32_t k = 0; k < count; ++k) {
    const uint16_t* link = reinterpret_cast<const uint16_t*>(v.links.Base() + 2 * (first + k * words));
    c.links[k] = link;
    // Bit 15 of this word is a separate flag and must not reach the index. With a header of 4
    // words, a stride of 8 and index 2, the record starts at byte 2 * (4 + 16) = 40.
    uint32_t index = link[1] & 0x7FFF;
    uint64_t at = 2ull * (v.attrHeaderWords + static_cast<uint64_t>(v.attrStride) * index);
    if (index >= v.attrCount || !v.attributes.Has(at, 2 * kAttrWords)) {
      // An entry with a missing attribute record would leave the getters a null record to read.
      LOG_ReportError(kSource, __LINE__, PATH_NET_NODE_RANGE, index);
      EmptySlot(m);
      return PATH_NET_NODE_RANGE;
    }
    c.attributes[k] = reinterpret_cast<const uint16_t*>(v.attributes.Base() + at);
  }
  return 0;
}

// The entry belongs to the cache, and lookups of other nodes can refill its slot, so the pointer
// must not be kept across them. Refused nodes and failed lookups both give null.
const PATH_NodeCacheEntry* PATH_RoadNetwork::Node(uint32_t ref) {
  int m = LookupNode(ref);
  if (m < 0 || m >= PATH_NET_CACHE_SLOTS) return nullptr;
  return &cache[m];
}

const uint16_t* PATH_RoadNetwork::Link(uint32_t ref, uint32_t k) {
  const PATH_NodeCacheEntry* c = Node(ref);
  if (!c || k >= c->linkCount) return nullptr;
  return c->links[k];
}

const uint16_t* PATH_RoadNetwork::Attr(uint32_t ref, uint32_t k) {
  const PATH_NodeCacheEntry* c = Node(ref);
  if (!c || k >= c->linkCount) return nullptr;
  return c->attributes[k];
}

int PATH_Net_MakeNodeRef(PATH_RoadNetwork* net, uint32_t section, uint32_t node, uint16_t out[2]) {
  int m = net->LookupNode(PATH_NodeRef(section, node));
  if (m >= PATH_NET_CACHE_SLOTS) return m;
  out[0] = static_cast<uint16_t>(node);
  out[1] = static_cast<uint16_t>(section);
  return 0;
}

// ---- Node getters ----
uint32_t PATH_Net_GetNodeLinkCount(PATH_RoadNetwork* net, uint32_t r) {
  const PATH_NodeCacheEntry* c = net->Node(r);
  return c ? c->linkCount : 0;
}

int PATH_Net_IsValidLinkSlot(PATH_RoadNetwork* net, uint32_t r, uint32_t k) {
  return k < PATH_Net_GetNodeLinkCount(net, r) ? 1 : 0;
}

// Reads the node table without the cache, so a refused node gives a record too and the cursor
// stays where it is.
const uint16_t* PATH_Net_GetNodeRecord(PATH_RoadNetwork* net, uint32_t section, uint32_t node) {
  const PATH_NetSectionViews* v = net->Views(section);
  if (!v || node >= v->nodeCount) return nullptr;
  return reinterpret_cast<const uint16_t*>(v->nodes.Base() + 6ull * node);
}

// Counts from the record alone, so it can answer for a refused node or give 16, where
// PATH_Net_GetNodeLinkCount answers 0.
uint32_t PATH_Net_CountLinksOfNode(PATH_RoadNetwork* net, uint32_t section, uint32_t node) {
  const uint16_t* record = PATH_Net_GetNodeRecord(net, section, node);
  return record ? ((record[0] >> 5) & 15) + 1 : 0;
}

namespace {
// An unknown or refused node reads as 0, so the flags built on this look unset and the counts look
// like none.
uint32_t NodeWord(PATH_RoadNetwork* net, uint32_t r, int word) {
  const PATH_NodeCacheEntry* c = net->Node(r);
  return c ? At(c->record, word) : 0;
}
}  // namespace

int PATH_Net_IsNodeFlag9(PATH_RoadNetwork* net, uint32_t r) { return (NodeWord(net, r, 0) >> 9) & 1; }
int PATH_Net_IsNodeFlag10(PATH_RoadNetwork* net, uint32_t r) { return (NodeWord(net, r, 0) >> 10) & 1; }
int PATH_Net_IsNodeFlag3(PATH_RoadNetwork* net, uint32_t r) { return (NodeWord(net, r, 0) >> 3) & 1; }
uint32_t PATH_Net_GetUpperLevelCount(PATH_RoadNetwork* net, uint32_t r) { return (NodeWord(net, r, 0) >> 11) & 7; }
int PATH_Net_HasFlag14WithoutUpper(PATH_RoadNetwork* net, uint32_t r) {
  uint32_t w0 = NodeWord(net, r, 0);
  return (w0 & 0x4000) && ((w0 >> 11) & 7) == 0 ? 1 : 0;
}
uint32_t PATH_Net_GetRegulationCount(PATH_RoadNetwork* net, uint32_t r) { return NodeWord(net, r, 2) >> 8; }

const uint16_t* PATH_Net_GetNodeListsStart(PATH_RoadNetwork* net, uint32_t r) {
  const PATH_NodeCacheEntry* c = net->Node(r);
  if (!c) return nullptr;
  NodeLists l = ListsOf(*net->Views(c->section), c->record, c->linkCount);
  if (!l.rest.Has(0, 2ull * (l.aWords + l.bWords))) return nullptr;
  return reinterpret_cast<const uint16_t*>(l.rest.Base());
}

KWI_BlockView PATH_RoadNetwork::RelationList(uint32_t r) {
  const PATH_NodeCacheEntry* c = Node(r);
  if (!c) return {};
  NodeLists l = ListsOf(views_[c->section], c->record, c->linkCount);
  // Lists A and B and the optional corr word come first: 3 + 4 + 1 words put the relation list at
  // byte 16. Its first word is its length in words, that word included; a length of 0 is raised to
  // 1 so that the slice still holds it.
  uint64_t at = 2ull * (l.aWords + l.bWords + (l.corr ? 1 : 0));
  uint16_t length = 0;
  if (!l.rest.Word(at / 2, &length)) return {};
  return l.rest.Slice(at, 2ull * (length ? length : 1));
}

const uint16_t* PATH_Net_GetRelationList(PATH_RoadNetwork* net, uint32_t r) {
  return reinterpret_cast<const uint16_t*>(net->RelationList(r).Base());
}

// 0xFFFF covers a node without a corr word, a failed lookup and a word that lies beyond the table.
uint32_t PATH_Net_GetCorrIndex(PATH_RoadNetwork* net, uint32_t r) {
  const PATH_NodeCacheEntry* c = net->Node(r);
  if (!c) return 0xFFFF;
  NodeLists l = ListsOf(*net->Views(c->section), c->record, c->linkCount);
  uint16_t index = 0xFFFF;
  if (!l.corr || !l.rest.Word(l.aWords + l.bWords, &index)) return 0xFFFF;
  return index;
}

uint32_t PATH_Net_GetNodeLevel(PATH_RoadNetwork* net, uint32_t r) {
  return net->sections ? net->sections->GetLevel(static_cast<int>(PATH_RefSection(r))) : 0;
}

// ---- Link entry getters ----
namespace {
uint32_t LinkWord(PATH_RoadNetwork* net, uint32_t r, uint32_t k, int word) {
  const uint16_t* link = net->Link(r, k);
  return link ? link[word] : 0;
}
uint32_t AttrWord(PATH_RoadNetwork* net, uint32_t r, uint32_t k, int word) {
  const uint16_t* a = net->Attr(r, k);
  return a ? a[word] : 0;
}
}  // namespace

uint32_t PATH_Net_GetFarNode(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return LinkWord(net, r, k, 0) & 0x1FFF; }
// This getter and the next two return the bit in place, such as 0x2000, so test for nonzero and
// not for 1. The flags taken from word 2 are shifted down to 0 or 1.
uint32_t PATH_Net_GetLinkBit13(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return LinkWord(net, r, k, 0) & 0x2000; }
uint32_t PATH_Net_GetLinkBit14(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return LinkWord(net, r, k, 0) & 0x4000; }
uint32_t PATH_Net_GetLinkBit15(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return LinkWord(net, r, k, 0) & 0x8000; }
uint32_t PATH_Net_GetLinkNo15(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return LinkWord(net, r, k, 1) & 0x7FFF; }
uint32_t PATH_Net_GetLinkFlagAttr15(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return LinkWord(net, r, k, 1) & 0x8000; }
uint32_t PATH_Net_GetLinkField9(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return LinkWord(net, r, k, 2) & 0x1FF; }
uint32_t PATH_Net_GetStraightCode(PATH_RoadNetwork* net, uint32_t r, uint32_t k) {
  return (LinkWord(net, r, k, 2) >> 9) & 15;
}
uint32_t PATH_Net_GetLinkFlag13(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return (LinkWord(net, r, k, 2) >> 13) & 1; }
uint32_t PATH_Net_GetLinkFlag14(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return (LinkWord(net, r, k, 2) >> 14) & 1; }

uint32_t PATH_Net_GetLinkNeighbourId(PATH_RoadNetwork* net, uint32_t r, uint32_t k) {
  const PATH_NodeCacheEntry* c = net->Node(r);
  if (!c || k >= c->linkCount) return 0;
  // A three-word entry names no neighbour, so the section's own block number is answered, and
  // PATH_Net_IsLinkInSection then reports 1 for the links of such a node.
  if (EntryWords(c->record) == 4) return c->links[k][3];
  const PATH_SectionEntry* e = net->sections ? net->sections->Entry(static_cast<int>(c->section)) : nullptr;
  return e ? e->blockNo : 0;
}

int PATH_Net_IsLinkInSection(PATH_RoadNetwork* net, uint32_t r, uint32_t k) {
  // Tested first because the neighbour query answers 0 for a bad slot, which could equal a block
  // number of 0.
  if (!PATH_Net_IsValidLinkSlot(net, r, k)) return 0;
  const PATH_SectionEntry* e = net->sections ? net->sections->Entry(static_cast<int>(PATH_RefSection(r))) : nullptr;
  return e && PATH_Net_GetLinkNeighbourId(net, r, k) == e->blockNo ? 1 : 0;
}

const uint16_t* PATH_Net_GetLinkEntry(PATH_RoadNetwork* net, uint32_t section, uint32_t r, uint32_t k) {
  const uint16_t* record = PATH_Net_GetNodeRecord(net, section, PATH_RefNode(r));
  if (!record || k >= ((record[0] >> 5) & 15) + 1u) return nullptr;
  const PATH_NetSectionViews* v = net->Views(section);
  uint32_t words = EntryWords(record);
  uint64_t at = 2ull * (LinkListOffset(record) + static_cast<uint64_t>(k) * words);
  if (!v->links.Has(at, 2ull * words)) return nullptr;
  return reinterpret_cast<const uint16_t*>(v->links.Base() + at);
}

const uint16_t* PATH_Net_GetAttrRecord(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return net->Attr(r, k); }

// If the link is missing, out keeps its former content and nothing reports it.
void PATH_Net_CopyLinkEnds(PATH_RoadNetwork* net, uint8_t out[6], uint32_t r, uint32_t k) {
  const uint16_t* a = net->Attr(r, k);
  if (a) std::memcpy(out, a, 6);
}

uint32_t PATH_Net_GetLinkEndIndex(PATH_RoadNetwork* net, uint32_t r, uint32_t k, int side) {
  if (k >= PATH_NET_MAX_LINKS) return 0xFFFFFFFFu;
  const uint16_t* a = net->Attr(r, k);
  if (!a) return 0xFFFFFFFFu;
  // Words 0 and 1 form a 32-bit start, high half first, and word 2 is the distance to the other
  // end: {1, 2, 5} gives 65538, or 65543 for side 1.
  uint32_t start = (static_cast<uint32_t>(a[0]) << 16) | a[1];
  return side == 1 ? start + a[2] : start;
}

uint32_t PATH_Net_GetAttrField0(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return AttrWord(net, r, k, 3) & 0x1FF; }
uint32_t PATH_Net_GetAttrFlag9(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return (AttrWord(net, r, k, 3) >> 9) & 1; }
uint32_t PATH_Net_GetAttrFlag10(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return (AttrWord(net, r, k, 3) >> 10) & 1; }
uint32_t PATH_Net_GetAttrField11(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return (AttrWord(net, r, k, 3) >> 11) & 3; }
uint32_t PATH_Net_GetLinkTop3(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return AttrWord(net, r, k, 3) >> 13; }
uint32_t PATH_Net_GetLinkType4(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return AttrWord(net, r, k, 4) & 15; }
uint32_t PATH_Net_GetRoadClass(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return (AttrWord(net, r, k, 4) >> 4) & 7; }
uint32_t PATH_Net_GetAttrField7(PATH_RoadNetwork* net, uint32_t r, uint32_t k) { return (AttrWord(net, r, k, 4) >> 7) & 7; }

uint32_t PATH_Net_GetLinkLength(PATH_RoadNetwork* net, uint32_t r, uint32_t k) {
  uint32_t w = AttrWord(net, r, k, 5);
  // Twelve bits of value are scaled by 4 to the power of a three-bit exponent. 0x2003 gives 3 << 4
  // = 48, and the largest result, 4095 << 14, still fits in 32 bits.
  return (w & 0xFFF) << (2 * ((w >> 12) & 7));
}

int PATH_Net_GetAttrPtr(PATH_RoadNetwork* net, uint32_t section, uint32_t index, const uint16_t** out) {
  *out = nullptr;
  const PATH_NetSectionViews* v = net->Views(section);
  if (!v || index >= v->attrCount) return 0;
  uint64_t at = 2ull * (v->attrHeaderWords + static_cast<uint64_t>(v->attrStride) * index);
  if (!v->attributes.Has(at, 2 * kAttrWords)) return 0;
  *out = reinterpret_cast<const uint16_t*>(v->attributes.Base() + at);
  return 1;
}

namespace {
const uint16_t* TableOf(PATH_RoadNetwork* net, uint32_t section, KWI_BlockView PATH_NetSectionViews::*table) {
  const PATH_NetSectionViews* v = net->Views(section);
  return v ? reinterpret_cast<const uint16_t*>((v->*table).Base()) : nullptr;
}
}  // namespace

const uint16_t* PATH_Net_GetAttrSectionHeader(PATH_RoadNetwork* net, uint32_t section) {
  return TableOf(net, section, &PATH_NetSectionViews::attributes);
}
const uint16_t* PATH_Net_GetOptionalSection(PATH_RoadNetwork* net, uint32_t section) {
  return TableOf(net, section, &PATH_NetSectionViews::optional);
}
const uint16_t* PATH_Net_GetCorrSection(PATH_RoadNetwork* net, uint32_t section) {
  return TableOf(net, section, &PATH_NetSectionViews::levelCorr);
}
const uint16_t* PATH_Net_GetCorrSlotSection(PATH_RoadNetwork* net, uint32_t section) {
  return TableOf(net, section, &PATH_NetSectionViews::corrSlots);
}

// ---- Shape table ----
namespace {
// Shape table words: point-table word offset at byte 10, its size in words at 12, node positions at 14.
constexpr uint32_t kShapePointTable = 5;
constexpr uint32_t kShapePointWords = 6;
constexpr uint32_t kShapeNodePositions = 7;
}  // namespace

const uint8_t* PATH_Net_GetShapePoint(PATH_RoadNetwork* net, uint32_t section, uint32_t j) {
  const PATH_NetSectionViews* v = net->Views(section);
  uint16_t offset = 0, size = 0;
  if (!v || !v->shapes.Word(kShapePointTable, &offset) || !v->shapes.Word(kShapePointWords, &size)) return nullptr;
  // The size is in words and a point takes 6 bytes, so 10 words give 20 / 6 = 3 points and the
  // remainder is ignored.
  uint32_t count = size * 2u / 6;
  uint64_t at = 2ull * offset + 6ull * j;
  if (j >= count || !v->shapes.Has(at, 6)) return nullptr;
  return v->shapes.Base() + at;
}

uint32_t PATH_Net_GetShapePointCount(PATH_RoadNetwork* net, uint32_t r) {
  const PATH_NetSectionViews* v = net->Views(PATH_RefSection(r));
  uint16_t size = 0;
  if (!v || !v->shapes.Word(kShapePointWords, &size)) return 0;
  return size * 2u / 6;
}

const uint8_t* PATH_Net_GetCellSize(PATH_RoadNetwork* net, uint32_t section) {
  const PATH_NetSectionViews* v = net->Views(section);
  if (!v || !v->shapes.Has(2, 6)) return nullptr;
  return v->shapes.Base() + 2;
}

const uint8_t* PATH_Net_GetNodePosRecord(PATH_RoadNetwork* net, uint32_t section, uint32_t r) {
  const PATH_NetSectionViews* own = net->Views(PATH_RefSection(r));
  const PATH_NetSectionViews* v = net->Views(section);
  uint16_t offset = 0;
  if (!own || !v || !own->shapes.Word(kShapeNodePositions, &offset)) return nullptr;
  uint64_t at = 2ull * offset + 4ull * PATH_RefNode(r);
  if (!v->shapes.Has(at, 4)) return nullptr;
  return v->shapes.Base() + at;
}

// After a one-sided binding the tags read PATH_NET_NO_TAG. A section of 6 or more leaves out
// untouched.
void PATH_Net_GetSectionTag(PATH_RoadNetwork* net, uint16_t out[2], uint32_t section) {
  if (section >= 6) return;
  out[0] = net->sectionTags[section][0];
  out[1] = net->sectionTags[section][1];
}

// ---- Compound operations ----
uint32_t PATH_Net_GetLinkCode(PATH_RoadNetwork* net, uint32_t r, uint32_t k) {
  const PATH_NodeCacheEntry* c = net->Node(r);
  if (!c || k >= c->linkCount) return 15;
  // 15 means that no code is stored. Only then, and only for a link whose road class is 5, is a
  // partner worked out from the other links.
  uint32_t code = (c->links[k][2] >> 9) & 15;
  if (code != 15) return code;
  if (((c->attributes[k][4] >> 4) & 7) != 5) return 15;
  if (c->linkCount == 2) return k ^ 1;
  int32_t a = c->links[k][2] & 0x1FF;
  int32_t best = 360;
  uint32_t winner = 15;
  for (uint32_t j = 0; j < c->linkCount; ++j) {
    if (j == k) continue;
    // Measures how far link j is from pointing straight away from link k. For k at 350 and j at
    // 160 the difference is -190, wrapped to 170, so the deviation is 10. A tie goes to the lower
    // slot, and the best one is accepted up to a deviation of 20.
    int32_t d = static_cast<int32_t>(c->links[j][2] & 0x1FF) - a;
    if (d < 0) d += 360;
    int32_t deviation = d > 180 ? d - 180 : 180 - d;
    if (deviation < best) {
      best = deviation;
      winner = j;
    }
  }
  return best > 20 ? 15 : winner;
}

uint32_t PATH_Net_GetTurnValue(PATH_RoadNetwork* net, uint32_t r, uint32_t first, uint32_t second) {
  const PATH_NodeCacheEntry* c = net->Node(r);
  if (!c) return 0;
  NodeLists l = ListsOf(*net->Views(c->section), c->record, c->linkCount);
  KWI_BlockView turns = l.rest.Slice(2ull * l.aWords, 2ull * l.bWords);
  if (turns.Empty()) return 0;
  // List B holds 4-byte entries: bit 4 of byte 0 enables an entry, and byte 1 has the from number
  // in its low half and the to number in its high half. An argument of 15 matches any number, and
  // the first match wins. Byte 0 = 0x14 with byte 3 = 10 gives 10 << 2 = 40.
  for (uint64_t at = 0; at + 4 <= turns.Size(); at += 4) {
    const uint8_t* e = turns.Base() + at;
    if (!(e[0] & 0x10)) continue;
    uint32_t from = e[1] & 15, to = e[1] >> 4;
    if ((first == 15 || from == first) && (second == 15 || to == second)) return static_cast<uint32_t>(e[3]) << (2 * ((e[0] >> 2) & 3));
  }
  return 0;
}

uint32_t PATH_Net_GetDirFlag(PATH_RoadNetwork* net, uint32_t r, uint32_t k, int side) {
  const uint16_t* link = net->Link(r, k);
  const uint16_t* a = net->Attr(r, k);
  if (!link || !a) return 0;
  // Bit 13 of link word 2 swaps the sides: side 0 reads attribute bit 15 when it is clear and bit
  // 14 when it is set, and side 1 the other way round.
  uint32_t e = (side != 0 ? 1u : 0u) ^ ((link[2] >> 13) & 1u);
  return e == 0 ? (a[4] >> 15) & 1 : (a[4] >> 14) & 1;
}

// Two separate rules: with PATH_COND_TYPES_0_1 set only the link type counts, otherwise only bit
// 10 of attribute word 3.
int PATH_Net_IsLinkUsable(PATH_RoadNetwork* net, uint32_t r, uint32_t k) {
  const uint16_t* a = net->Attr(r, k);
  if (!a) return 0;
  if (net->conditions && (net->conditions->flags & PATH_COND_TYPES_0_1)) return (a[4] & 15) <= 1 ? 1 : 0;
  return (a[3] >> 10) & 1;
}

int PATH_Net_ClassifyJunction(PATH_RoadNetwork* net, uint32_t r, uint32_t k) {
  uint32_t count = PATH_Net_GetNodeLinkCount(net, r);
  if (count == PATH_NET_EMPTY) count = 0;
  int side = net->conditions && net->conditions->reverse ? 1 : 0;
  int c = 0;
  uint32_t stop = 0;
  // Looks at the usable links other than k. The class stays 0 if there are none, is 3 if none has
  // the direction flag for this side, and becomes 2 at the first that has it, whose slot is kept
  // in stop.
  for (uint32_t j = 0; j < count; ++j) {
    if (j == k || !PATH_Net_IsLinkUsable(net, r, j)) continue;
    if (PATH_Net_GetDirFlag(net, r, j, side)) {
      c = 2;
      stop = j;
      break;
    }
    c = 3;
  }
  if (c == 2 && PATH_Net_GetLinkType4(net, r, stop) == 10) return 4;
  if (k >= count || !PATH_Net_IsLinkUsable(net, r, k)) return c;
  // For a usable k, class 2 turns into 1 while 0 and 3 both become 3; an unusable or invalid k has
  // returned the class unchanged above.
  return c == 2 ? 1 : 3;
}
