// The records the guidance engine hands to the guidance data manager, in the manager's layout. The
// manager keeps them in its display store and passes every byte on to the screens, so their sizes
// and field offsets are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

// A position in the system's coordinates.
struct GDM_Position {
  int32_t longitude;
  int32_t latitude;
};
static_assert(sizeof(GDM_Position) == 8);

// Lanes of a guide point or crossing: bit 7 of a lane byte marks a lane of the route's direction,
// bit 6 the highlighted one.
struct GDM_LaneRecord {
  uint16_t count;
  uint16_t side;
  uint8_t lanes[16];
};
static_assert(sizeof(GDM_LaneRecord) == 20);
constexpr uint8_t GDM_LANE_ROUTE = 0x80;
constexpr uint8_t GDM_LANE_HIGHLIGHT = 0x40;

// Signboards: a header, then entries of 46 bytes, each beginning with a zero-terminated wide text.
// The record ends inside its third entry, so a reader of the third text stays within `entries`.
struct GDM_SignRecord {
  uint16_t count;
  uint16_t boardKind;
  uint16_t boardSide;
  uint8_t reserved[4];
  uint8_t entries[136];
};
static_assert(sizeof(GDM_SignRecord) == 146);
constexpr size_t GDM_SIGN_ENTRY_BYTES = 46;

// One guide point of the display data.
struct GDM_GuidePointEntry {
  uint32_t pointRef;  // upper 16 bits: the guide point id
  uint16_t pointType;  // low five bits: the point type
  int16_t enlargedViewKind;
  uint16_t roadKind;
  uint16_t roadSubKind;
  uint16_t singleWordA;
  uint16_t singleWordB;
  uint16_t pointKind;  // low byte facility kind; bits 13-15 class
  uint16_t auxWord;
  uint8_t reserved1[4];
  int32_t longitude;
  int32_t latitude;
  char16_t name[36];
  char16_t signText[36];
  uint8_t viewMarks[164];
  uint8_t viewGeometry[56];
  GDM_LaneRecord lanes;
  GDM_SignRecord signs;
  uint8_t reserved2[2];
  uint8_t viewData[164];
  uint8_t pointTag[4];
  uint32_t tollFee;
  uint16_t tollFlag;
};
static_assert(sizeof(GDM_GuidePointEntry) == 740);
static_assert(offsetof(GDM_GuidePointEntry, longitude) == 24);
static_assert(offsetof(GDM_GuidePointEntry, name) == 32);
static_assert(offsetof(GDM_GuidePointEntry, viewMarks) == 176);
static_assert(offsetof(GDM_GuidePointEntry, lanes) == 396);
static_assert(offsetof(GDM_GuidePointEntry, signs) == 416);
static_assert(offsetof(GDM_GuidePointEntry, viewData) == 564);
static_assert(offsetof(GDM_GuidePointEntry, tollFee) == 732);

constexpr uint16_t GDM_FACILITY_FERRY = 10;
constexpr uint16_t GDM_FACILITY_TOLL_GATE = 12;
constexpr uint16_t GDM_FACILITY_TOLL_CHANGE = 19;
constexpr uint16_t GDM_POINT_DESTINATION = 12;
constexpr uint16_t GDM_POINT_VIA = 13;

inline uint16_t GDM_FacilityKind(const GDM_GuidePointEntry& entry) { return entry.pointKind & 0xFF; }
inline uint16_t GDM_PointType(const GDM_GuidePointEntry& entry) { return entry.pointType & 31; }
inline bool GDM_IsHighwayPoint(const GDM_GuidePointEntry& entry) {
  return (entry.pointKind & 0xE000) == 0x8000;
}

// One arrow record per guide point: the 152 bytes the guidance engine keeps behind the first 88 of
// its arrow item. The fields the detailed list reads lie at the offsets below.
struct GDM_ArrowEntry {
  uint8_t bytes[152];
};
static_assert(sizeof(GDM_ArrowEntry) == 152);
constexpr size_t GDM_ARROW_WORD_A = 0;
constexpr size_t GDM_ARROW_WORD_B = 4;
constexpr size_t GDM_ARROW_WORD_C = 6;
constexpr size_t GDM_ARROW_SHAPE = 12;
constexpr size_t GDM_ARROW_SHAPE_BYTES = 128;
constexpr size_t GDM_ARROW_BUFFER = 140;
constexpr size_t GDM_ARROW_BUFFER_BYTES = 8;
constexpr size_t GDM_ARROW_WORD_D = 148;

// Distances and times to the guide points, the destination and the next via point.
struct GDM_TargetPart {
  uint32_t status;
  uint32_t distance;
  uint32_t time;
  uint16_t heading;
};
struct GDM_TargetBlock {
  int32_t pointDistance[4];
  GDM_TargetPart destination;
  GDM_TargetPart via;
};
static_assert(sizeof(GDM_TargetBlock) == 48);

// The road name: a code (16 or 32) and the text.
struct GDM_RoadName {
  uint32_t code;
  char16_t text[196];
};
static_assert(sizeof(GDM_RoadName) == 396);

// A crossing display without its two trailing texts: what the extra crossing and the lane-highlight
// caches hold.
struct GDM_CrossingBody {
  uint32_t count;  // signal positions
  char16_t name[36];
  GDM_Position signalPositions[5];  // the first is the crossing's own position
  GDM_LaneRecord lanes;
  GDM_SignRecord signs;
  uint8_t reserved[2];
};
static_assert(sizeof(GDM_CrossingBody) == 284);
static_assert(offsetof(GDM_CrossingBody, signalPositions) == 76);

// The next crossing: the body and two trailing blocks the manager passes on (the seventeenth u32
// of the first is nonzero for an electronic toll lane).
struct GDM_CrossingDisplay {
  GDM_CrossingBody body;
  uint8_t tailA[72];
  uint8_t tailB[72];
};
static_assert(sizeof(GDM_CrossingDisplay) == 428);

// Fixed-size blocks the manager copies as they are.
constexpr size_t GDM_TAG_BYTES = 8;
constexpr size_t GDM_TARGET_TAG_BYTES = 4;
constexpr size_t GDM_ADVISER_MESSAGE_BYTES = 20;
constexpr size_t GDM_ROUTE_POSITION_BYTES = 40;
constexpr size_t GDM_ROUTE_LINK_POSITION_BYTES = 104;
constexpr size_t GDM_HIGHWAY_BOARDS_BYTES = 212;
constexpr size_t GDM_HIGHWAY_BOARD_BYTES = 104;

// The present flag (1 = present), two bytes, and the two boards.
struct GDM_HighwayBoards {
  int16_t present;
  uint8_t reserved[2];
  uint8_t boards[2][GDM_HIGHWAY_BOARD_BYTES];
};
static_assert(sizeof(GDM_HighwayBoards) == GDM_HIGHWAY_BOARDS_BYTES);

constexpr uint32_t GDM_POINTS = 4;

// The display record; the store keeps a staged and a published copy.
struct GDM_DisplayRecord {
  uint32_t publishKind;  // staged half only: the kind of the last publication
  uint8_t dispInfoFlag;
  uint8_t dispSubFlag;
  int16_t dispLevel;
  uint16_t passedViaCount;
  uint16_t spareWord;
  int16_t linkWordA;
  int16_t linkWordB;
  uint16_t pointCount;
  uint16_t arrowCount;
  int16_t stateWord;
  int16_t tourWord;
  uint16_t listId;
  uint16_t tollAux;
  uint32_t tollFee;
  uint32_t routeState;
  uint32_t linkIndex;
  uint32_t dispInfoWord;
  uint32_t signalWord;
  int16_t pointListEnabled;
  uint16_t firstPointPassed;
  uint8_t targetTag[GDM_TARGET_TAG_BYTES];
  GDM_CrossingBody extraCrossing;
  GDM_CrossingDisplay nextCrossing;
  uint8_t routePosition[GDM_ROUTE_POSITION_BYTES];
  uint8_t adviserMessage[GDM_ADVISER_MESSAGE_BYTES];
  GDM_HighwayBoards highwayBoards;
  GDM_TargetBlock target;
  GDM_ArrowEntry arrows[GDM_POINTS];
  GDM_RoadName roadName;
  GDM_GuidePointEntry points[GDM_POINTS];
  uint8_t routeLinkPosition[GDM_ROUTE_LINK_POSITION_BYTES];
  uint8_t adviserTag[GDM_TAG_BYTES];
  uint8_t arrivalTag[GDM_TAG_BYTES];
  // What the engine hands over for which the screens have no reader: kept in the staged half only.
  int16_t positionStatus;
  uint32_t routeDistance;
};

// ---- Records the readers build for the screens ----

struct GDM_GuidePointInfoEntry {
  char16_t name[36];
  uint16_t roadKind;
  uint16_t roadSubKind;
  uint16_t displayCode;
  uint16_t pointKind;
  int32_t distance;
};
struct GDM_GuidePointInfo {
  int32_t state;  // 1 list; 0 a single point of facility kind 1 or 5; -2 none
  uint32_t count;
  GDM_GuidePointInfoEntry entries[GDM_POINTS];
};

struct GDM_GuidePointListEntry {
  uint16_t arrowWordA;
  uint16_t pointKind;
  uint16_t roadKind;
  uint16_t roadSubKind;
  GDM_Position position;
  char16_t name[10];
  uint8_t geometryHead[8];
  int16_t enlargedViewKind;
  uint16_t arrowWordA2;
  uint16_t geometryWord24;
  uint16_t geometryWord52;
  GDM_LaneRecord lanes;
  uint8_t signCount;
  uint8_t signKind;
  uint8_t signSide;
  char16_t signNames[3][12];
  char16_t signText[10];
  uint32_t tollFee;
  uint16_t tollFlag;
  uint16_t arrowWordB;
  uint16_t arrowWordC;
  uint16_t displayCode;
  uint8_t arrowShape[GDM_ARROW_SHAPE_BYTES];
  uint8_t arrowBuffer[GDM_ARROW_BUFFER_BYTES];
  uint16_t arrowWordD;
  int16_t geometryWord16;
};
struct GDM_GuidePointList {
  uint32_t count;
  GDM_GuidePointListEntry entries[GDM_POINTS];
};

struct GDM_GuidePointDisplay {
  char16_t name[36];
  GDM_LaneRecord lanes;
  GDM_SignRecord signs;
};

struct GDM_SignTexts {
  uint32_t count;
  char16_t first[36];
  char16_t second[36];
};

struct GDM_Signal {
  uint32_t code;
  int32_t longitude;
  int32_t latitude;
};
struct GDM_SignalList {
  uint32_t count;
  GDM_Signal entries[5];
};

struct GDM_NamedPoint {
  GDM_Position position;
  char16_t name[36];
};
struct GDM_NamedPoints {
  uint32_t count;
  GDM_NamedPoint entries[2];
};

struct GDM_FacilityMark {
  int32_t longitude;
  int32_t latitude;
  uint32_t mark;
};

// All enlarged-view data blocks at once.
struct GDM_ViewDataArray {
  uint8_t blocks[GDM_POINTS][164];
};

// A time pair of the via-point table: the value is `time` unless that is -1, then `alternative`.
struct GDM_TimePair {
  int32_t time;
  int32_t alternative;
};
// The identifier item of an identified time (its first u16 is the identifier).
struct GDM_TimeItem {
  uint8_t bytes[8];
};

// The speed samples of both road classes, as the learner hands them out.
struct GDM_SpeedSamples {
  uint32_t samples[16];
};

// Status codes.
constexpr uint32_t GDM_ERR_LIST_ID = 0xF00B0005u;
constexpr uint32_t GDM_ERR_NOTHING_SET = 0xF00B0C00u;
constexpr uint32_t GDM_ERR_BAD_ARGUMENT = 0xF00B0C01u;
constexpr uint32_t GDM_ERR_NO_TASK = 0xF00B0F02u;
constexpr uint32_t GDM_ERR_NO_STORE = 0xF00B0F03u;
