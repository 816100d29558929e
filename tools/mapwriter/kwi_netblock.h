// The writer of route network blocks: the level road network of one area, as the route search reads it
// (section directory, node table, link table with each node's lists, attribute records, shape table
// with the node positions, time-condition records, the links' own shapes), made from the readable map
// text.
//
// A road of the map is cut into links at its nodes. A link has one attribute record per block that
// holds it, seen from both of its nodes through the same record; its identifiers are the same in every
// block, so that twin blocks (overlapping areas) name one link alike. A link that leaves the block
// gives its node 4-word link entries naming the block that holds the far node. A node that a block
// of a higher level holds too gets a level-correspondence record for that level, with the higher
// node's slot order in terms of its own slots. A link through a toll gate of the map is regulated and
// expands into the gate's facility pairs (link expansion records), so that routes over the network
// list their gates.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "maptext/maptext.h"

// A turn value of a node (list B): at node via, for the slots towards the named neighbours (an empty
// name stands for any slot, stored as 15), worth value x 4^exponent.
struct KWW_NetTurnValue {
  std::string via, first, second;
  uint8_t value = 0;
  uint8_t exponent = 0;
  bool inForce = true;
};

// A relation record of a node (list C) for its link towards the named neighbour.
struct KWW_NetRelation {
  std::string node, towards;
  uint8_t kind = 0;     // 0-7
  uint16_t value = 0;   // word 1: a node or link number of the related level
  uint8_t result = 0;   // the 4-bit result value
  uint16_t length = 0;  // word 2, a packed length
  bool hasArea = false;
  bool areaInWord4 = false;
  uint16_t area = 0;
};

// A link expansion record: the link between two named nodes (against its stored sense when asked),
// the mark bit, and the (link, value) pairs that stand for it.
struct KWW_NetExpansion {
  std::string from, to;
  bool against = false;
  bool mark = false;
  std::vector<std::pair<uint16_t, uint16_t>> replacements;
};

// An entry-range record: a 32-bit start, a length and a value word (kind in the top two bits).
struct KWW_NetRange {
  uint32_t start = 0;
  uint16_t length = 0;
  uint16_t value = 0;
};

// The inner links of a complex node for one way through it (arriving from the neighbour `from`,
// leaving towards `to`): the links between the named nodes, in order, each driven from its first
// node to its second.
struct KWW_NetInnerGroup {
  std::string from, to;
  std::vector<std::pair<std::string, std::string>> links;
};

// A complex node's entry of the optional table (directory entry 8); the node itself needs node flag
// 10 (0x400 in nodeFlags).
struct KWW_NetComplexNode {
  std::string node;
  std::vector<KWW_NetInnerGroup> groups;
};

struct KWW_NetBlockLayout {
  int level = 0;             // written at byte 2
  uint16_t blockNo = 0;      // the block's number within its level
  // The nodes inside [southWest, northEast) (1/256 arc-second) belong to the block; without a box,
  // every node of the map does.
  bool box = false;
  MapPoint southWest, northEast;
  uint16_t attrStride = 6;   // words per attribute record (at least 6)
  // The parcel grid the node positions are given in (1/256 arc-second): a grid corner and the
  // parcel size, whole 1/8 arc-seconds. A map set's blocks take their level's parcels, so that a
  // node's parcel code and position name the same place as in the map's parcel records; the
  // default cells of 4,096 x 1/8 arc-second keep every position exact to the unit.
  MapPoint parcelOrigin;
  int32_t parcelWidth = 4096 * 32, parcelHeight = 4096 * 32;
  // The roads of this level; all of them when empty.
  std::function<bool(const MapRoad&)> roads;
  // Time-condition records (three host words each) and the flag index of the first of them.
  std::vector<std::array<uint16_t, 3>> timeRecords;
  uint8_t timeFirstFlag = 0;
  std::vector<KWW_NetTurnValue> turnValues;
  std::vector<KWW_NetRelation> relations;
  // Node record flags (bits 3, 10 and 14 of word 0) by node name.
  std::map<std::string, uint16_t> nodeFlags;
  std::vector<KWW_NetExpansion> expansions;  // directory entry 13
  std::vector<KWW_NetComplexNode> complexNodes;  // directory entry 8
  std::vector<uint16_t> values;              // the 16-bit value table, entry 10
  std::vector<KWW_NetRange> ranges;          // the entry-range block, entry 14 (sorted by start)
  // Adds to the entry-range block one record per link of the block: its identifiers, naming the
  // node the link is listed at (its first node when the block holds it, else its last). Such a
  // block holds at most KWW_NET_MAX_RANGED_NODES nodes.
  bool linkRanges = false;
};

// Per map node its number in a block, -1 when not in it: looked up in the block's own nodes, so a
// level of thousands of blocks does not keep a table of the whole map for each.
class KWW_NodeNumbers {
 public:
  KWW_NodeNumbers() = default;
  // The block's map nodes in ascending order, of a map of `mapNodes` nodes.
  KWW_NodeNumbers(std::vector<int> blockNodes, size_t mapNodes) : nodes_(std::move(blockNodes)), mapNodes_(mapNodes) {}
  int operator[](size_t mapNode) const {
    const auto it = std::lower_bound(nodes_.begin(), nodes_.end(), static_cast<int>(mapNode));
    return it == nodes_.end() || *it != static_cast<int>(mapNode) ? -1 : static_cast<int>(it - nodes_.begin());
  }
  // Whether the numbers cover no map (a block never built).
  bool empty() const { return mapNodes_ == 0; }
  size_t size() const { return mapNodes_; }

 private:
  std::vector<int> nodes_;
  size_t mapNodes_ = 0;
};

struct KWW_NetBlock {
  std::string bytes;              // the file image (big-endian words)
  KWW_NodeNumbers nodeNumber;     // per map node: its number in this block, -1 when not in it
  std::vector<int> mapNode;       // per block node: the map node
  uint16_t linkRecords = 0;       // attribute records written
  // The region record of the block: its corners (north, south; west, east as 24-bit sign-magnitude
  // pairs of 1/8 arc-second) and its count word, the block number. File image, 14 bytes.
  std::string regionRecord;
  uint16_t recordLengths[5] = {};  // the data entry's record-length attributes (bytes)
};

// The first identifier of every link of the map (numbered over every road in order): multiples of
// 64, each link with an identifier per shape point, so a link of 64 segments or more takes more
// than one block of 64.
std::vector<uint32_t> KWW_NetLinkStartIds(const MapText& map);
// The link whose identifiers hold `id` (the last start at or below it), or SIZE_MAX below the first.
size_t KWW_NetLinkOfId(const std::vector<uint32_t>& startIds, uint32_t id);
// The first identifier of link `link` where every link before it has fewer than 64 segments (the
// drawn fixtures): 64 x (link + 1).
uint32_t KWW_NetLinkStartId(size_t link);
// The link type of a road kind in the network's attribute records (expressway 0 ... ferry 10).
uint16_t KWW_NetLinkType(MapRoadKind kind);

// The most nodes a network block names: the search takes a node's number on the next level up to
// 8,191.
constexpr size_t KWW_NET_MAX_NODES = 8191;
// The most nodes a block with entry ranges may hold: a range names its node in 10 bits.
constexpr size_t KWW_NET_MAX_RANGED_NODES = 1024;
// The most nodes any block of these layouts holds (those inside its box on one of its roads); the
// map's links are cut once for all of them, so a level's hundreds of units are counted quickly.
size_t KWW_NetBlockNodeCount(const MapText& map, const std::vector<KWW_NetBlockLayout>& layouts);

// Builds every block; a node of more than 15 links, more than 8,191 nodes (1,024 with entry ranges),
// a table above 65,535 words or more than 256 position cells fail with a message.
bool KWW_BuildNetBlocks(const MapText& map, const std::vector<KWW_NetBlockLayout>& layouts, std::vector<KWW_NetBlock>* out,
                        std::string* error);
// The block as the map data access hands it to its readers: its 16-bit words in host order.
std::vector<uint16_t> KWW_HostWords(const std::string& fileBytes);
