// The records the guidance engine hands to the guidance data manager, in the manager's layout. The
// manager keeps them in its display store and passes every byte on to the screens, so their sizes
// and field offsets are fixed.
#pragma once

#include <cstddef>
#include <cstdint>

// One guide point of the display data.
struct GDM_GuidePointEntry {
  uint32_t pointRef;  // upper 16 bits: the guide point id
  uint16_t pointType;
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
  uint16_t laneCount;
  uint16_t laneSide;
  uint8_t lanes[16];
  uint8_t signs[146];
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
static_assert(offsetof(GDM_GuidePointEntry, laneCount) == 396);
static_assert(offsetof(GDM_GuidePointEntry, signs) == 416);
static_assert(offsetof(GDM_GuidePointEntry, viewData) == 564);
static_assert(offsetof(GDM_GuidePointEntry, tollFee) == 732);

// One arrow record per guide point: the 152 bytes the guidance engine keeps behind the first 88 of
// its arrow item.
struct GDM_ArrowEntry {
  uint8_t bytes[152];
};
static_assert(sizeof(GDM_ArrowEntry) == 152);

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

// The next crossing: signal count, name, five signal positions, lane and sign records and two
// trailing blocks; the manager passes the bytes on.
struct GDM_CrossingDisplay {
  uint8_t bytes[428];
};

// Fixed-size blocks the manager copies as they are.
constexpr size_t GDM_TAG_BYTES = 8;
constexpr size_t GDM_ADVISER_MESSAGE_BYTES = 20;
constexpr size_t GDM_ROUTE_POSITION_BYTES = 40;
constexpr size_t GDM_ROUTE_LINK_POSITION_BYTES = 104;
constexpr size_t GDM_HIGHWAY_BOARDS_BYTES = 212;
