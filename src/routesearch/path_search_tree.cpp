/*
 * Places one or two search trees in a single byte area, clears them for a run and hands out typed
 * pointers to their arrays. PATH_LayoutTrees writes the tree records whose offsets and capacities
 * everything else reads, so it has to run first; PATH_ResetTree then fills the arrays, and
 * PATH_TreeView and PATH_TreeDataOf turn offsets into pointers. In a bidirectional search both
 * trees use the same labels, scratch space and candidate table. An offset of 0 stands for an
 * absent array, which clearing skips and the views return as null.
 */
#include "routesearch/path_search_tree.h"

#include <cstring>
#include <initializer_list>

#include "routeplan/path_search_records.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {
struct Places {
  uint32_t cost, parent, farNode, flags, firstValue, secondValue, thirdValue, distance, ring, nodeKeyMap;
};
// Each array starts where the one before it ends. Tree 0's costs start at 176, behind two 88-byte
// records, and 24,000 costs of 4 bytes end at 96,176, where the parents start. Changing a capacity
// in PATH_LayoutTrees therefore means recomputing every later place.
constexpr Places kBidirectional[2] = {
    {176, 96176, 144176, 192176, 240176, 288176, 336176, 384176, 480176, 484272},
    {544272, 640272, 688272, 736272, 784272, 832272, 880272, 928272, 1024272, 1028368},
};
constexpr uint32_t kSharedLabels = 1088368, kSharedScratch = 1118368, kSharedCandidates = 1151088;
// The values follow the field order of Places, not the addresses: the ring at 264,752 lies behind
// the key map and the labels. The candidate table's 1,244 bytes from 268,848 end at 270,092, the
// size of the one-sided area.
constexpr Places kOneSided = {176, 48176, 72176, 96176, 120176, 144176, 168176, 192176, 264752, 240176};
constexpr uint32_t kOneSidedLabels = 256560, kOneSidedCandidates = 268848;

void Place(PATH_SearchTree* t, const Places& p) {
  t->cost = p.cost;
  t->parent = p.parent;
  t->farNode = p.farNode;
  t->flags = p.flags;
  t->firstValue = p.firstValue;
  t->secondValue = p.secondValue;
  t->thirdValue = p.thirdValue;
  t->distance = p.distance;
  t->ring = p.ring;
  t->nodeKeyMap = p.nodeKeyMap;
}

void Fill(uint8_t* area, uint32_t offset, uint8_t value, uint64_t bytes) {
  if (offset) std::memset(area + offset, value, bytes);
}
}  // namespace

PATH_SearchTree* PATH_Tree(uint8_t* area, int side) {
  return reinterpret_cast<PATH_SearchTree*>(area) + (side ? 1 : 0);
}

void PATH_LayoutTrees(uint8_t* area, uint32_t oneSided) {
  PATH_SearchTree* t0 = PATH_Tree(area, 0);
  PATH_SearchTree* t1 = PATH_Tree(area, 1);
  // In a one-sided search tree 1 stays all zero, so each of its arrays counts as absent.
  std::memset(t0, 0, 2 * sizeof(PATH_SearchTree));
  if (oneSided == 1) {
    *t0 = PATH_SearchTree{0, 12000, 8192, 2048, 0, 0, 0, 2047, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    Place(t0, kOneSided);
    t0->labels = kOneSidedLabels;
    t0->startRecords = 1;
    t0->candidates = kOneSidedCandidates;
    return;
  }
  for (int side = 0; side < 2; ++side) {
    PATH_SearchTree* t = side ? t1 : t0;
    *t = PATH_SearchTree{static_cast<uint32_t>(side), 24000, 30000, 2048, 0, 0, 0, 2047, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0, 0, 0, 0};
    Place(t, kBidirectional[side]);
    t->labels = kSharedLabels;
    t->scratch = kSharedScratch;
    t->startRecords = static_cast<uint32_t>(side + 1);
    t->candidates = kSharedCandidates;
  }
}

// The signs of dx and dy pick the quadrant and the longer axis picks the half of it: from (0,0) to
// (-30,-10) gives 0, to (10,30) gives 5. A tie goes to the north or south half, so two equal
// points give 5.
uint32_t PATH_DirectionClass(const PATH_Coord& a, const PATH_Coord& b) {
  int64_t dx = static_cast<int64_t>(b.x) - a.x, dy = static_cast<int64_t>(b.y) - a.y;
  int64_t ax = dx < 0 ? -dx : dx, ay = dy < 0 ? -dy : dy;
  if (dx < 0 && dy < 0) return ax > ay ? 0 : 1;
  if (dx < 0) return ax > dy ? 7 : 6;
  if (dy < 0) return dx > ay ? 3 : 2;
  return dx > dy ? 4 : 5;
}

// Opens the class that points to the other end and its two neighbours, alike on all three levels.
// With d = 3, side 0 gets classes 2, 3 and 4 (0x1C) and side 1 gets 6, 7 and 0 (0xC1). The bits
// are or-ed in, so old ones stay unless the table was cleared first.
void PATH_SetDirectionMasks(uint8_t* area, const PATH_SearchTree* tree0, const PATH_Coord& start, const PATH_Coord& end,
                            const PATH_SearchConditions& c) {
  auto* table = PATH_AreaAt<PATH_SearchCandidateTable>(area, tree0->candidates);
  if (!table) return;
  const uint32_t d = PATH_DirectionClass(start, end);
  const uint32_t opposite = d < 4 ? d + 4 : d - 4;
  const int sides = c.oneSided ? 1 : 2;
  for (int s = 0; s < sides; ++s) {
    // A one-sided backward search still uses the blocks of side 0 but grows from the end, hence
    // the opposite class.
    uint32_t cls = (s == 1 || (c.oneSided && c.reverse == 1)) ? opposite : d;
    uint16_t mask = static_cast<uint16_t>((1u << cls) | (1u << ((cls + 1) % 8)) | (1u << ((cls + 7) % 8)));
    table->blocks[s].openMask |= mask;
    table->blocks[s + 2].openMask = table->blocks[s].openMask;
    table->blocks[s + 4].openMask = table->blocks[s].openMask;
  }
}

void PATH_ResetTree(uint8_t* area, PATH_SearchTree* t, const PATH_Coord& start, const PATH_Coord& end,
                    const PATH_SearchConditions& c) {
  const uint64_t entries = t->entryCapacity, keys = t->keyCapacity;
  // Bytes of 0xFF give each entry the highest 32-bit cost; the second values and the key map
  // likewise start at 0xFFFF, not at 0.
  Fill(area, t->cost, 0xFF, 4 * entries);
  for (uint32_t offset : {t->parent, t->farNode, t->flags, t->firstValue, t->thirdValue}) Fill(area, offset, 0, 2 * entries);
  Fill(area, t->secondValue, 0xFF, 2 * entries);
  Fill(area, t->distance, 0, 4 * entries);
  Fill(area, t->nodeKeyMap, 0xFF, 2 * keys);
  // With shared labels this wipes the marks of both trees, so both resets belong before the first
  // label is set.
  Fill(area, t->labels, 0, keys);
  Fill(area, t->ring, 0, 2ull * t->ringCapacity);
  // Only tree 0 clears the shared table; resetting tree 1 leaves its contents alone.
  if (t->side == 0) {
    Fill(area, t->candidates, 0, sizeof(PATH_SearchCandidateTable));
    PATH_SetDirectionMasks(area, t, start, end, c);
  }
  t->entriesInUse = t->openCount = t->ringHead = 0;
}

// The first rule that fits decides. No result exceeds 32, the number of 20-byte meeting records
// the candidate table provides for.
uint16_t PATH_GetMeetLimit(const PATH_SearchConditions& c, const PATH_SectionList& sections) {
  if (c.routeCount == 1) return 20;
  if (static_cast<uint32_t>(c.stage) != c.stageLimit || (c.flags & PATH_COND_TWINS)) return 32;
  return sections.AllSingle() ? 32 : 26;
}

PATH_TreeArrays PATH_TreeView(uint8_t* area, const PATH_SearchTree& t, const PATH_EndRecordList* startRecords) {
  PATH_TreeArrays v;
  v.parent = PATH_AreaAt<uint16_t>(area, t.parent);
  v.farNode = PATH_AreaAt<uint16_t>(area, t.farNode);
  v.flags = PATH_AreaAt<uint16_t>(area, t.flags);
  v.entries = t.entryCapacity;
  v.nodeKeyMap = PATH_AreaAt<uint16_t>(area, t.nodeKeyMap);
  v.labels = PATH_AreaAt<uint8_t>(area, t.labels);
  v.keys = t.keyCapacity;
  v.startRecords = startRecords;
  v.side = static_cast<uint16_t>(t.side);
  return v;
}

PATH_TreeData PATH_TreeDataOf(uint8_t* area, const PATH_SearchTree& t) {
  PATH_TreeData d;
  d.cost = PATH_AreaAt<uint32_t>(area, t.cost);
  d.parent = PATH_AreaAt<uint16_t>(area, t.parent);
  d.farNode = PATH_AreaAt<uint16_t>(area, t.farNode);
  d.flags = PATH_AreaAt<uint16_t>(area, t.flags);
  d.firstValue = PATH_AreaAt<uint16_t>(area, t.firstValue);
  d.secondValue = PATH_AreaAt<uint16_t>(area, t.secondValue);
  d.thirdValue = PATH_AreaAt<uint16_t>(area, t.thirdValue);
  d.distance = PATH_AreaAt<uint32_t>(area, t.distance);
  d.nodeKeyMap = PATH_AreaAt<uint16_t>(area, t.nodeKeyMap);
  d.labels = PATH_AreaAt<uint8_t>(area, t.labels);
  return d;
}
