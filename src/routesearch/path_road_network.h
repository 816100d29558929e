// The route search engine's view of the level road network: the network blocks of the current search
// sections, a node cache of the six nodes asked about last, and the questions the searcher, the cost
// evaluators, the label tables and route extraction ask about nodes and links.
//
// A node reference is 32 bits: the section index in bits 16-31, the node number in bits 0-15. Written
// to memory it is two 16-bit words, the node number first.
#pragma once

#include <cstdint>

#include "mapdata/kwi_view.h"
#include "routeplan/path_search_records.h"

struct PATH_SearchConditions;
class PATH_LinkLabelTable;
class PATH_SectionList;
class PATH_LevelFlagMap;
class PATH_SearchPolicy;

inline uint32_t PATH_NodeRef(uint32_t section, uint32_t node) { return (section << 16) | (node & 0xFFFF); }
inline uint32_t PATH_RefSection(uint32_t ref) { return ref >> 16; }
inline uint32_t PATH_RefNode(uint32_t ref) { return ref & 0xFFFF; }

// Status codes of the accessor.
constexpr int PATH_NET_NO_SECTION = 0x2004;
constexpr int PATH_NET_TOO_MANY_NODES = 0x2006;
constexpr int PATH_NET_NODE_RANGE = 0x2008;
constexpr int PATH_NET_BAD_SLOT = 0x2009;
constexpr int PATH_NET_NODE_REFUSED = 0x201A;

// A section tag that names no block (no two-sided binding holds that section).
constexpr uint16_t PATH_NET_NO_TAG = 0xFFFF;

constexpr int PATH_NET_CACHE_SLOTS = 6;
constexpr int PATH_NET_MAX_LINKS = 15;
constexpr uint32_t PATH_NET_EMPTY = 0x0000FFFF;
// Node-key capacities of the searcher's trees.
constexpr uint32_t PATH_NET_KEYS_ONE_SIDED = 8192;
constexpr uint32_t PATH_NET_KEYS_BIDIRECTIONAL = 30000;

// The node-key base of each section index, shared with the searcher: base + node number is a node's
// index in the per-node arrays that span all sections.
constexpr int PATH_NODE_KEY_BASES = 8;
uint32_t* PATH_NodeKeyBase();

struct PATH_NodeCacheEntry {
  uint32_t section = PATH_NET_EMPTY;
  uint32_t node = PATH_NET_EMPTY;
  uint32_t linkCount = 0;
  const uint16_t* record = nullptr;
  const uint16_t* links[PATH_NET_MAX_LINKS] = {};
  const uint16_t* attributes[PATH_NET_MAX_LINKS] = {};
};

// The bounded tables of one bound section.
struct PATH_NetSectionViews {
  KWI_BlockView block;
  KWI_BlockView nodes;       // the node records
  KWI_BlockView links;
  KWI_BlockView attributes;  // the attribute table from its header
  uint16_t attrHeaderWords = 0;
  uint32_t attrCount = 0;    // the sum of the two record counts
  uint16_t attrStride = 0;   // words per record
  KWI_BlockView shapes;
  KWI_BlockView levelCorr;
  KWI_BlockView corrSlots;
  KWI_BlockView optional;
  uint16_t nodeCount = 0;
};

// The shape work area of the link shape code.
struct PATH_ShapeWork {
  uint16_t count = 0;
  uint16_t shift = 0;
  int8_t pairs[10][2] = {};
};

class PATH_RoadNetwork {
 public:
  PATH_RoadNetwork();
  virtual ~PATH_RoadNetwork() = default;

  void Init(const PATH_SearchConditions* conditions, PATH_LinkLabelTable* labels, const PATH_SectionList* sections,
            PATH_LevelFlagMap* flagMap, PATH_SearchPolicy* policy, const PATH_Coord* endPoints);
  // The departure date-time (8 BCD bytes), day type and regulation category mask go to the level
  // flag map unchanged.
  int BindSections(const uint8_t dateTime[8], int16_t dayType, int16_t categoryMask);
  void ResetCache();

  // The cache slot 0-5 of the node, or an error code (6 and above).
  int LookupNode(uint32_t ref);
  int LoadNode(int slot, uint32_t section, uint32_t node);

  // For the getters: the cache entry of a reference, or null when it cannot be looked up.
  const PATH_NodeCacheEntry* Node(uint32_t ref);
  // Link entry and attribute record of slot k, or null.
  const uint16_t* Link(uint32_t ref, uint32_t k);
  const uint16_t* Attr(uint32_t ref, uint32_t k);
  const PATH_NetSectionViews* Views(uint32_t section) const;
  // List C of the node, from its length word to its stated end; empty when absent or outside the table.
  KWI_BlockView RelationList(uint32_t ref);

  const PATH_SearchConditions* conditions = nullptr;
  PATH_LinkLabelTable* labels = nullptr;
  const PATH_SectionList* sections = nullptr;
  PATH_SearchPolicy* policy = nullptr;
  PATH_LevelFlagMap* flagMap = nullptr;
  uint16_t cursor = 0;
  PATH_NodeCacheEntry cache[PATH_NET_CACHE_SLOTS];
  uint16_t keys[PATH_NET_CACHE_SLOTS][2];  // node number, section index
  PATH_NetBlockTables descriptors[5];
  const uint8_t* blockStart[5] = {};
  const uint8_t* directory[5] = {};
  const uint16_t* nodeHeader[5] = {};
  uint16_t sectionTags[6][2] = {};  // level, blockNo
  const PATH_Coord* endPoints = nullptr;
  PATH_ShapeWork shapeWork;

 private:
  void EmptySlot(int slot);
  int LookupOthers(uint32_t section, uint32_t node);
  PATH_NetSectionViews views_[5];
};

// Copies each section's network-block pointer into out[0 .. count - 1]; always 0.
int PATH_RoadNetwork_CollectBlocks(const PATH_SectionList& sections, const uint8_t* out[5]);
int PATH_Net_MakeNodeRef(PATH_RoadNetwork* net, uint32_t section, uint32_t node, uint16_t out[2]);

// Getters: r is a reference PATH_Net_MakeNodeRef accepted, k a link slot below the node's link count.
// A refused reference or slot answers 0 (or the value named) and reads nothing outside the cache.
uint32_t PATH_Net_GetNodeLinkCount(PATH_RoadNetwork* net, uint32_t r);
int PATH_Net_IsValidLinkSlot(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_CountLinksOfNode(PATH_RoadNetwork* net, uint32_t section, uint32_t node);
int PATH_Net_IsNodeFlag9(PATH_RoadNetwork* net, uint32_t r);
int PATH_Net_IsNodeFlag10(PATH_RoadNetwork* net, uint32_t r);
int PATH_Net_IsNodeFlag3(PATH_RoadNetwork* net, uint32_t r);
uint32_t PATH_Net_GetUpperLevelCount(PATH_RoadNetwork* net, uint32_t r);
int PATH_Net_HasFlag14WithoutUpper(PATH_RoadNetwork* net, uint32_t r);
uint32_t PATH_Net_GetRegulationCount(PATH_RoadNetwork* net, uint32_t r);
// List A of the node; null when the node's lists leave the link table.
const uint16_t* PATH_Net_GetNodeListsStart(PATH_RoadNetwork* net, uint32_t r);
// List C (its length word); null when absent or when the list leaves the link table.
const uint16_t* PATH_Net_GetRelationList(PATH_RoadNetwork* net, uint32_t r);
const uint16_t* PATH_Net_GetNodeRecord(PATH_RoadNetwork* net, uint32_t section, uint32_t node);
uint32_t PATH_Net_GetNodeLevel(PATH_RoadNetwork* net, uint32_t r);
uint32_t PATH_Net_GetFarNode(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetLinkBit13(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetLinkBit14(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetLinkBit15(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetLinkNo15(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetLinkFlagAttr15(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetLinkField9(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetStraightCode(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetLinkFlag13(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetLinkFlag14(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
// Word 3 of a 4-word entry; the blockNo of r's own section for a node of 3-word entries, whose links
// all stay in their section.
uint32_t PATH_Net_GetLinkNeighbourId(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
int PATH_Net_IsLinkInSection(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
const uint16_t* PATH_Net_GetLinkEntry(PATH_RoadNetwork* net, uint32_t section, uint32_t r, uint32_t k);
const uint16_t* PATH_Net_GetAttrRecord(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
void PATH_Net_CopyLinkEnds(PATH_RoadNetwork* net, uint8_t out[6], uint32_t r, uint32_t k);
// 0xFFFFFFFF (-1) when the slot cannot be read.
uint32_t PATH_Net_GetLinkEndIndex(PATH_RoadNetwork* net, uint32_t r, uint32_t k, int side);
uint32_t PATH_Net_GetAttrField0(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetAttrFlag9(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetAttrFlag10(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetAttrField11(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetLinkTop3(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetLinkType4(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetRoadClass(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetAttrField7(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetLinkLength(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
int PATH_Net_GetAttrPtr(PATH_RoadNetwork* net, uint32_t section, uint32_t index, const uint16_t** out);
const uint16_t* PATH_Net_GetAttrSectionHeader(PATH_RoadNetwork* net, uint32_t section);
const uint16_t* PATH_Net_GetOptionalSection(PATH_RoadNetwork* net, uint32_t section);
const uint16_t* PATH_Net_GetCorrSection(PATH_RoadNetwork* net, uint32_t section);
const uint16_t* PATH_Net_GetCorrSlotSection(PATH_RoadNetwork* net, uint32_t section);
// The node's correspondence index; 0xFFFF when it has none.
uint32_t PATH_Net_GetCorrIndex(PATH_RoadNetwork* net, uint32_t r);
const uint8_t* PATH_Net_GetShapePoint(PATH_RoadNetwork* net, uint32_t section, uint32_t j);
uint32_t PATH_Net_GetShapePointCount(PATH_RoadNetwork* net, uint32_t r);
const uint8_t* PATH_Net_GetCellSize(PATH_RoadNetwork* net, uint32_t section);
const uint8_t* PATH_Net_GetNodePosRecord(PATH_RoadNetwork* net, uint32_t section, uint32_t r);
void PATH_Net_GetSectionTag(PATH_RoadNetwork* net, uint16_t out[2], uint32_t section);

// Compound operations.
uint32_t PATH_Net_GetLinkCode(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_GetTurnValue(PATH_RoadNetwork* net, uint32_t r, uint32_t first, uint32_t second);
uint32_t PATH_Net_GetDirFlag(PATH_RoadNetwork* net, uint32_t r, uint32_t k, int side);
int PATH_Net_IsLinkUsable(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
int PATH_Net_ClassifyJunction(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
