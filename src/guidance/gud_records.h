// The records of guidance work memory and of the guidance data area that modules read and write by
// position. Each is defined here once; other modules and the guidance data manager read the same
// bytes by offset, so every size and every offset that is read elsewhere is fixed below. A record
// whose fields belong to a module not built yet is laid out as its size, with the fields that are
// already read by position named.
#pragma once

#include <cstddef>
#include <cstdint>

#include "routeplan/rt_link_item.h"

static_assert(sizeof(RT_LinkItem) == 104);
static_assert(offsetof(RT_LinkItem, head.guideWord) == 38);

// One record of the route-link ring: the link item, then the guidance tail.
struct GUD_LinkRecord {
  RT_LinkItem item;
  uint8_t partialFlag;       // the record covers only part of the link
  uint8_t sectionStartFlag;  // the link starts a route section
  uint8_t viaFlag;           // the link ends at a via point
  uint8_t tailPad;
  int16_t routeLinkIndex;    // index of the link in the stored route
  uint8_t firstLinkFlag;
  uint8_t noJoin;            // non-zero forbids the judgement to join the node with the one before
  uint8_t tailZero[4];
};
static_assert(sizeof(GUD_LinkRecord) == 116);
static_assert(offsetof(GUD_LinkRecord, partialFlag) == 104);
static_assert(offsetof(GUD_LinkRecord, sectionStartFlag) == 105);
static_assert(offsetof(GUD_LinkRecord, viaFlag) == 106);
static_assert(offsetof(GUD_LinkRecord, routeLinkIndex) == 108);
static_assert(offsetof(GUD_LinkRecord, firstLinkFlag) == 110);
static_assert(offsetof(GUD_LinkRecord, noJoin) == 111);
// The link item's segment-attribute summary, read by position by the judgement's road information:
// its head word, the facility key and the facility attribute.
static_assert(offsetof(RT_LinkItem, segAttr) + 2 * RT_SEG_HEAD == 84);
static_assert(offsetof(RT_LinkItem, segAttr) + 2 * RT_SEG_FACILITY_KEY == 88);
static_assert(offsetof(RT_LinkItem, segAttr) + 2 * RT_SEG_FACILITY_ATTR == 90);

// One guide-info entry (16 in the guide-info area; entry index = sequence number AND 15).
constexpr uint16_t GUD_TURN_GUIDE_POINT = 0x8000;  // turn-kind word: the node is a guide point
constexpr uint16_t GUD_TURN_DESTINATION = 0x800C;
constexpr uint16_t GUD_TURN_VIA_POINT = 0x800D;
struct GUD_GuideInfoEntry {
  uint16_t sequence;
  uint16_t ringIndex;       // ring record (records written, not masked) at whose end the point lies
  uint16_t recordsWritten;  // at the time the entry was made
  int16_t incomingAngle;
  int16_t turnAngle;        // GUD_NO_ANGLE for via points and the destination
  uint16_t turnKind;        // bit 15 a guide point, low 5 bits the turn code
  uint16_t guidePointKind;  // low byte the kind, bit 8 a variant, 0x1C00 and 0xE000 continuity flags
  uint16_t linkWord;
  uint16_t sectionWord;     // the section number, for via points
  uint16_t laneCount;
  uint16_t laneValue1;
  uint16_t laneValue2;
  uint32_t prevDistance;    // metres from the previous guide point
  uint8_t flagByte;
  uint8_t holdFlag;         // copied into the pending word
  int16_t branchAttribute;  // -1 none
  uint32_t position;        // packed parcel x/y
  KWI_ParcelCode parcel;
  uint16_t roadWord;
  uint16_t forkCode;
};
static_assert(sizeof(GUD_GuideInfoEntry) == 48);
static_assert(offsetof(GUD_GuideInfoEntry, turnKind) == 10);
static_assert(offsetof(GUD_GuideInfoEntry, guidePointKind) == 12);
static_assert(offsetof(GUD_GuideInfoEntry, sectionWord) == 16);
static_assert(offsetof(GUD_GuideInfoEntry, prevDistance) == 24);
static_assert(offsetof(GUD_GuideInfoEntry, holdFlag) == 29);
static_assert(offsetof(GUD_GuideInfoEntry, branchAttribute) == 30);
static_assert(offsetof(GUD_GuideInfoEntry, position) == 32);
static_assert(offsetof(GUD_GuideInfoEntry, parcel) == 36);
static_assert(offsetof(GUD_GuideInfoEntry, roadWord) == 44);
static_assert(offsetof(GUD_GuideInfoEntry, forkCode) == 46);

// The guide-info header: entry count, index of the first entry, ..., and at byte 36 the search
// parameter byte that the guide-point search leaves at the end of every run.
struct GUD_GuideInfoHeader {
  uint16_t entryCount;
  uint16_t firstIndex;
  uint8_t body[32];
  uint8_t searchSequence;
  uint8_t last;
};
static_assert(sizeof(GUD_GuideInfoHeader) == 38);
static_assert(offsetof(GUD_GuideInfoHeader, searchSequence) == 36);

// The window of the guide-info entries that the display side moves.
struct GUD_ConsumerWindow {
  uint16_t count;
  uint16_t firstIndex;
  uint16_t word;
};
static_assert(sizeof(GUD_ConsumerWindow) == 6);

// A crossing item: its leading word (flag word and the hold-flag byte) and the 1,136 bytes behind
// it that are handed on as a guide point. A lane or sign section has two parts, each led by a word
// that is not 0 when the part holds something.
constexpr uint32_t GUD_CROSSING_LANE_PART_BYTES = 72;
constexpr uint32_t GUD_CROSSING_SIGN_PART_BYTES = 146;
constexpr uint32_t GUD_CROSSING_NAME_BYTES = 164;
constexpr uint32_t GUD_CROSSING_FORK_BYTES = 20;
constexpr uint32_t GUD_CROSSING_LINK_REF_BYTES = 32;
constexpr uint32_t GUD_CROSSING_POINT_BYTES = 56;
struct GUD_CrossingSection {
  struct Part {
    uint16_t word;
    uint8_t body[GUD_CROSSING_LANE_PART_BYTES - 2];
  } part[2];
};
struct GUD_SignSection {
  struct Part {
    uint16_t word;
    uint8_t body[GUD_CROSSING_SIGN_PART_BYTES - 2];
  } part[2];
};
struct GUD_CrossingItem {
  uint16_t flagWord;
  uint8_t holdFlag;
  uint8_t leadPad;
  uint32_t itemId;
  uint16_t turnKind;
  uint16_t linkKind;
  int16_t linkLastWord;
  uint16_t nextLinkKind;
  int16_t nextLinkLastWord;
  uint16_t guidePointKind;
  uint32_t routeId;
  int32_t longitude;
  int32_t latitude;
  GUD_CrossingSection lanes;   // lane section A (first part) and B (second part)
  GUD_SignSection signs;       // sign sections A and B
  uint8_t name[GUD_CROSSING_NAME_BYTES];
  GUD_SignSection directionSigns;
  uint8_t forkList[GUD_CROSSING_FORK_BYTES];  // count word, then direction codes from byte 3 on
  uint16_t extraLanes[2];
  uint16_t laneMaskCount;      // from the extra lane pair; 0xFFFF without lanes
  uint16_t laneMask;
  uint8_t linkRef[GUD_CROSSING_LINK_REF_BYTES];
  uint32_t nameRouteId;        // with the name section: the route and the guide point it names
  uint32_t nameSequence;
  uint32_t laneCountTimes10;
  uint32_t laneValue3;
  uint8_t point[GUD_CROSSING_POINT_BYTES];  // the position part the item helper fills
  uint8_t marker;              // set by the item helper; 1 lets two guide points be heard as one
  uint8_t markerPad[3];
  uint32_t tollFee;            // yen: the fee of the toll gate the route leaves this node through
  uint16_t tollFlag;           // the gate's fee makes the route a toll route
  uint8_t reserved[70];
  uint8_t doubleFlag;          // the last field: two guide points heard as one
  uint8_t tailPad[3];
};
static_assert(sizeof(GUD_CrossingItem) == 1140);
static_assert(offsetof(GUD_CrossingItem, itemId) == 4);
static_assert(offsetof(GUD_CrossingItem, routeId) == 20);
static_assert(offsetof(GUD_CrossingItem, longitude) == 24);
static_assert(offsetof(GUD_CrossingItem, lanes) == 32);
static_assert(offsetof(GUD_CrossingItem, signs) == 176);
static_assert(offsetof(GUD_CrossingItem, name) == 468);
static_assert(offsetof(GUD_CrossingItem, directionSigns) == 632);
static_assert(offsetof(GUD_CrossingItem, forkList) == 924);
static_assert(offsetof(GUD_CrossingItem, extraLanes) == 944);
static_assert(offsetof(GUD_CrossingItem, linkRef) == 952);
static_assert(offsetof(GUD_CrossingItem, nameRouteId) == 984);
static_assert(offsetof(GUD_CrossingItem, laneCountTimes10) == 992);
static_assert(offsetof(GUD_CrossingItem, point) == 1000);
static_assert(offsetof(GUD_CrossingItem, marker) == 1056);
static_assert(offsetof(GUD_CrossingItem, tollFee) == 1060);
static_assert(offsetof(GUD_CrossingItem, doubleFlag) == 1136);

// An arrow item: 88 bytes of roundabout data, then the 152-byte arrow record the display is given,
// which begins with the guide point's sequence number.
constexpr size_t GUD_ARROW_RECORD_OFFSET = 88;
constexpr size_t GUD_ARROW_RECORD_BYTES = 152;
constexpr uint32_t GUD_ARROW_SIDE_BRANCHES = 2;
struct GUD_ArrowSideBranch {
  uint16_t ringIndex;
  uint16_t passedMark;  // 1 once the branch lies behind the vehicle
  uint32_t linkId;
};
struct GUD_ArrowItem {
  uint16_t exitsPassed;
  uint16_t sideBranchCountCopy;  // side branches still ahead
  uint32_t lengthWalked;
  uint16_t branchLengths[31];
  uint16_t branchPad;
  GUD_ArrowSideBranch sideBranches[GUD_ARROW_SIDE_BRANCHES];
  // The arrow record handed to the display starts here.
  uint16_t sequence;
  uint16_t itemType;       // GUD_ARROW_TYPE_*
  uint16_t turningSide;    // 0 right-hand turn codes, 1 left-hand
  uint16_t sideCode;
  uint16_t turnWord;
  uint16_t turnCode;       // the normalised turn code
  uint16_t branchCount;
  uint16_t branchWord;
  int16_t branchAngles[31];  // incoming minus outgoing direction
  uint16_t branchFlags[31];  // GUD_ARROW_BRANCH_*
  uint16_t sideBranchCount;
  uint16_t sideBranchWord;
  uint16_t sideBranchFlags[4];  // bit 0: an enterable branch on the turning side at that node
};
static_assert(sizeof(GUD_ArrowItem) == 240);
static_assert(offsetof(GUD_ArrowItem, sideBranchCountCopy) == 2);
static_assert(offsetof(GUD_ArrowItem, sideBranches) == 72);
static_assert(offsetof(GUD_ArrowItem, sequence) == 88);
static_assert(offsetof(GUD_ArrowItem, branchAngles) == 104);
static_assert(offsetof(GUD_ArrowItem, branchFlags) == 166);
static_assert(offsetof(GUD_ArrowItem, sideBranchCount) == 228);
static_assert(offsetof(GUD_ArrowItem, sideBranchFlags) == 232);
constexpr uint32_t GUD_ARROW_BRANCHES = 31;
constexpr uint16_t GUD_ARROW_BRANCH_ENTERABLE = 0x1;
constexpr uint16_t GUD_ARROW_BRANCH_ROUTE = 0x2;
constexpr uint16_t GUD_ARROW_BRANCH_TURN_SIDE = 0x4;
constexpr uint16_t GUD_ARROW_BRANCH_ARRIVING = 0x8;
constexpr uint16_t GUD_ARROW_TYPE_ORDINARY = 0;
constexpr uint16_t GUD_ARROW_TYPE_KIND10 = 2;
constexpr uint16_t GUD_ARROW_TYPE_VIA = 3;
constexpr uint16_t GUD_ARROW_TYPE_TURN = 4;
constexpr uint16_t GUD_ARROW_TYPE_ROUNDABOUT = 5;
constexpr uint16_t GUD_ARROW_TYPE_AFTER_ROUNDABOUT = 6;

// The branch table of a node, shared by position with the guide-point judgement: one column entry
// per link leaving the node.
constexpr uint32_t GUD_BRANCH_MAX = 16;
constexpr uint16_t GUD_NO_BRANCH = 0xFFFF;
constexpr int16_t GUD_NO_ANGLE = 0x7FFF;
struct GUD_BranchTable {
  uint16_t count;
  uint16_t chosen;           // the branch the route (or the straight-on choice) takes
  uint16_t comeFrom;         // the arriving link among the branches
  uint16_t continuing;       // the branch continuing the same stored route link, GUD_NO_BRANCH none
  uint16_t unused0;
  int16_t incomingAngle;
  uint32_t chosenLength;     // metres
  uint8_t flag[GUD_BRANCH_MAX];
  int16_t angle[GUD_BRANCH_MAX];  // incoming minus outgoing direction; GUD_NO_ANGLE for the come-from
  uint16_t attribute[GUD_BRANCH_MAX];
  uint16_t kind[GUD_BRANCH_MAX];
  uint16_t roadClass[GUD_BRANCH_MAX];
  uint16_t p0Word[GUD_BRANCH_MAX];
  uint16_t kindWord[GUD_BRANCH_MAX];
  uint16_t lastWord[GUD_BRANCH_MAX];
  uint16_t road[GUD_BRANCH_MAX];
  uint8_t direction[GUD_BRANCH_MAX];
  uint8_t class4[GUD_BRANCH_MAX];
  uint8_t unused1[GUD_BRANCH_MAX];
  uint8_t restriction[GUD_BRANCH_MAX];
};
static_assert(sizeof(GUD_BranchTable) == 352);
static_assert(offsetof(GUD_BranchTable, incomingAngle) == 10);
static_assert(offsetof(GUD_BranchTable, chosenLength) == 12);
static_assert(offsetof(GUD_BranchTable, flag) == 16);
static_assert(offsetof(GUD_BranchTable, angle) == 32);
static_assert(offsetof(GUD_BranchTable, attribute) == 64);
static_assert(offsetof(GUD_BranchTable, kind) == 96);
static_assert(offsetof(GUD_BranchTable, roadClass) == 128);
static_assert(offsetof(GUD_BranchTable, p0Word) == 160);
static_assert(offsetof(GUD_BranchTable, kindWord) == 192);
static_assert(offsetof(GUD_BranchTable, lastWord) == 224);
static_assert(offsetof(GUD_BranchTable, road) == 256);
static_assert(offsetof(GUD_BranchTable, direction) == 288);
static_assert(offsetof(GUD_BranchTable, class4) == 304);
static_assert(offsetof(GUD_BranchTable, restriction) == 336);

// One entry of the branch store: a count and at most 14 link items.
constexpr uint32_t GUD_BRANCH_STORE_ITEMS = 14;
struct GUD_BranchStoreEntry {
  uint32_t count;
  RT_LinkItem items[GUD_BRANCH_STORE_ITEMS];
};
static_assert(sizeof(GUD_BranchStoreEntry) == 1460);

// The partial-link table: one whole-link record per route section.
constexpr uint32_t GUD_PARTIAL_LINK_ENTRIES = 7;
struct GUD_PartialLinkEntry {
  GUD_LinkRecord link;
  uint32_t word;
};
struct GUD_PartialLinkTable {
  uint32_t count;
  GUD_PartialLinkEntry entries[GUD_PARTIAL_LINK_ENTRIES];
};
static_assert(sizeof(GUD_PartialLinkEntry) == 120);
static_assert(sizeof(GUD_PartialLinkTable) == 844);

// One entry of the adviser area: the guide-point record that guide-point creation writes for a link
// of the look-ahead ring (same index), read by the route adviser and the look-ahead walker. The
// creator's fields lie where it puts them, in its order; the fields only the adviser names lie in
// the gaps, in the adviser's order. Where both name one thing the creator's field carries it:
//   offset  size  field                 written by creation / read by the adviser as
//        0     2  flags                 creation's flags (0x01 sequence, 0x02 road name, 0x04 lanes,
//                                       0x08 signboard, 0x10 signboard entry, 0x20 merge, 0x40 point
//                                       offset, 0x400 extra mark, 0x800 illustration); the adviser's
//                                       feature bits where creation gives a bit no other meaning
//        2     2  linkLength            the link's length (metres)
//        4     4  turnAngle             adviser only (1/65536 circle)
//        8     2  tag
//       10     2  pointOffset           creation's point offset = the adviser's feature offset
//       12     2  cautionSelector       adviser only (0, 1, 2)
//       14     2  mergeSide
//       16     8  longitude, latitude   the node's position
//       24     2  sequence
//       26     2  signalDistance        adviser only
//       28     8  signalEntry           adviser only
//       36    72  roadName              36 wide characters (the adviser's 35-byte detail block)
//      108    20  laneInfo              (the adviser's 20-byte detail block)
//      128   146  signs                 (the adviser's 146-byte detail block)
//      276     8  signEntry             u32, u16, u16 (2 pad bytes before)
//      284   162  linkName              80 wide characters and the terminator
//      446     2  linkNameState         0 none, 1 from the map, 2 from the cache
//      448   117  road-name block       adviser only: length word, 35-byte text, 80-byte block
//      568     4  phraseNumber          adviser only (3 pad bytes before)
//      572     1  said                  adviser only (state 4), one pad byte
//      574     2  extraMarkWord         cleared by creation when flag 0x400 is set
//      576     2  adviserWord           the adviser's "u16 before the advised mark"
//      578     2  advisedMark           1 once the advice is given; both cleared by the retry request
//      580   144  laneBlocks            adviser only: two 72-byte lane blocks
//      724    20  reserved
constexpr uint32_t GUD_ADVISER_ROAD_TEXT_BYTES = 35;
struct GUD_AdviserEntry {
  uint16_t flags;
  uint16_t linkLength;
  int32_t turnAngle;
  uint16_t tag;
  int16_t pointOffset;
  int16_t cautionSelector;
  uint16_t mergeSide;
  int32_t longitude;
  int32_t latitude;
  uint16_t sequence;
  uint16_t signalDistance;
  uint8_t signalEntry[8];
  uint16_t roadName[36];
  uint8_t laneInfo[20];
  uint8_t signs[146];
  uint16_t signEntryPad;
  uint32_t signEntryWord;
  uint16_t signEntry1, signEntry2;
  uint16_t linkName[81];
  uint16_t linkNameState;
  uint16_t roadNameLength;
  uint8_t roadNameText[GUD_ADVISER_ROAD_TEXT_BYTES];
  uint8_t roadNameBlock[80];
  uint8_t roadNamePad[3];
  uint32_t phraseNumber;
  uint8_t said;
  uint8_t saidPad;
  uint16_t extraMarkWord;
  uint16_t adviserWord;
  uint16_t advisedMark;
  uint8_t laneBlocks[2][72];
  uint8_t reserved[20];
};
static_assert(sizeof(GUD_AdviserEntry) == 744);
static_assert(offsetof(GUD_AdviserEntry, turnAngle) == 4);
static_assert(offsetof(GUD_AdviserEntry, longitude) == 16);
static_assert(offsetof(GUD_AdviserEntry, sequence) == 24);
static_assert(offsetof(GUD_AdviserEntry, roadName) == 36);
static_assert(offsetof(GUD_AdviserEntry, laneInfo) == 108);
static_assert(offsetof(GUD_AdviserEntry, signs) == 128);
static_assert(offsetof(GUD_AdviserEntry, signEntryWord) == 276);
static_assert(offsetof(GUD_AdviserEntry, linkName) == 284);
static_assert(offsetof(GUD_AdviserEntry, linkNameState) == 446);
static_assert(offsetof(GUD_AdviserEntry, roadNameLength) == 448);
static_assert(offsetof(GUD_AdviserEntry, roadNameText) == 450);
static_assert(offsetof(GUD_AdviserEntry, phraseNumber) == 568);
static_assert(offsetof(GUD_AdviserEntry, said) == 572);
static_assert(offsetof(GUD_AdviserEntry, extraMarkWord) == 574);
static_assert(offsetof(GUD_AdviserEntry, adviserWord) == 576);
static_assert(offsetof(GUD_AdviserEntry, advisedMark) == 578);
static_assert(offsetof(GUD_AdviserEntry, laneBlocks) == 580);

// One entry of the pass-cross link list: a link id (two u16 words, high first), a second link id and
// a flag word (bit 4: the reverse direction).
struct GUD_PassCrossLink {
  uint16_t idHigh, idLow;
  uint16_t secondHigh, secondLow;
  uint16_t flags;
  uint16_t word;
};
static_assert(sizeof(GUD_PassCrossLink) == 12);
