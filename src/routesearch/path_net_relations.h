// The road network operations that reach beyond one node record: relation records, the correspondence
// of nodes and slots to the level above or to the twin section, one link seen from two nodes, search
// entries resolved back to their node and slot, node positions and octants.
#pragma once

#include <cstdint>

struct PATH_EndRecordList;
class PATH_RoadNetwork;

constexpr int PATH_NET_NOT_MATCHED = 0x200A;
constexpr int PATH_NET_NO_HIGHER_NODE = 0x200D;
constexpr int PATH_NET_SLOT_RANGE = 0x2013;
constexpr int PATH_NET_NO_COMMON_LINK = 0x2014;
constexpr int PATH_NET_NO_LEVEL_CORR = 0x2015;
constexpr int PATH_NET_NO_SLOT_CORR = 0x2016;
constexpr int PATH_NET_START_NOT_MATCHED = 0x201D;

// The arrays of a search tree that entry resolution reads. Entry flags: bits 0-2 the far node's
// section, 0x1000 an upward level-change entry.
struct PATH_TreeArrays {
  const uint16_t* parent = nullptr;
  const uint16_t* farNode = nullptr;
  const uint16_t* flags = nullptr;
  uint32_t entries = 0;           // entries the arrays hold
  const uint16_t* nodeKeyMap = nullptr;
  uint8_t* labels = nullptr;      // node label bytes
  uint32_t keys = 0;              // node keys the map and labels hold
  const PATH_EndRecordList* startRecords = nullptr;
  uint16_t side = 0;              // the tree's side number
};

constexpr uint16_t PATH_ENTRY_UPWARD = 0x1000;

// The relation record of that kind and slot, or null.
const uint16_t* PATH_Net_FindRelation(PATH_RoadNetwork* net, uint32_t r, uint32_t slot, uint32_t kind);
int PATH_Net_FindRelationValue(PATH_RoadNetwork* net, uint32_t r, uint32_t slot, uint32_t value, uint32_t kind,
                               uint32_t* out);
const uint16_t* PATH_Net_GetCorrRecord(PATH_RoadNetwork* net, uint32_t r, uint32_t k);
uint32_t PATH_Net_MapNodeToLevel(PATH_RoadNetwork* net, uint32_t r, int d);
int PATH_Net_MapNodeRefUp(PATH_RoadNetwork* net, uint32_t r, int d, uint32_t* out);
int PATH_Net_MapSlotByNibbles(PATH_RoadNetwork* net, uint32_t r, uint32_t k, uint32_t* out);
uint32_t PATH_Net_CountUpperLinks(PATH_RoadNetwork* net, uint32_t r);
int PATH_Net_MapSlotToUpper(PATH_RoadNetwork* net, uint32_t rLink, uint32_t k, uint32_t section, uint32_t node,
                            uint32_t* out);
int PATH_Net_MapSlotToTwin(PATH_RoadNetwork* net, uint32_t rLink, uint32_t k, uint32_t section, uint32_t node,
                           uint32_t* out);
int PATH_Net_MatchLinkPair(PATH_RoadNetwork* net, uint32_t rA, uint32_t rB, uint32_t kB, uint32_t* out);
int PATH_Net_FindSameLink(PATH_RoadNetwork* net, uint32_t rA, uint32_t rB, uint32_t kB, uint32_t* out);
int PATH_Net_FindSlotToNode(PATH_RoadNetwork* net, uint32_t r, uint32_t node, uint32_t k, uint32_t* out);
int PATH_Net_FindNeighbourSection(PATH_RoadNetwork* net, uint32_t r, uint32_t k, uint32_t* out);
int PATH_Net_GetFarNodeRef(PATH_RoadNetwork* net, uint32_t r, uint32_t k, uint32_t* out);
int PATH_Net_ResolveRecordSlot(PATH_RoadNetwork* net, const PATH_TreeArrays& tree, uint32_t r, uint32_t e,
                               uint32_t* out);
int PATH_Net_ResolveRecordLink(PATH_RoadNetwork* net, const PATH_TreeArrays& tree, int mode, uint32_t e,
                               int32_t* outSlot, uint32_t* outUsedSecond, uint32_t* ref1, uint32_t* ref2);
// The node's position record: its parcel number (the shape table point of the parcel's corner) and
// its x and y in 1/4096 of the parcel; 0 or 0x2008.
int PATH_Net_GetNodeCell(PATH_RoadNetwork* net, uint32_t r, uint32_t* parcel, uint32_t* x, uint32_t* y);
// The position (x, y) in 1/256 arc-second of a point x, y of a parcel of the section; 0 or 0x2008.
int PATH_Net_GetCellPosition(PATH_RoadNetwork* net, uint32_t section, uint32_t parcel, uint32_t x, uint32_t y,
                             int32_t out[2]);
// Position (x, y) in 1/256 arc-second; 0 or 0x2008 when the position records cannot be read.
int PATH_Net_GetNodePosition(PATH_RoadNetwork* net, uint32_t r, int32_t out[2]);
uint32_t PATH_Net_ComputeOctant(PATH_RoadNetwork* net, uint32_t r, int side);
uint32_t PATH_Net_GetOctant(PATH_RoadNetwork* net, const PATH_TreeArrays& tree, uint32_t r);
