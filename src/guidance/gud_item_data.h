// The guide item data of a guide point: the decision tables of the crossing-item and arrow-item
// builders (fork shape, lane mask, item id, item type, side code, turning side, enterable branches,
// the roundabout branch order).
#pragma once

#include <cstdint>
#include <utility>

#include "guidance/gud_records.h"
#include "guidance/gud_link.h"
#include "routeplan/rt_link_item.h"

constexpr uint32_t GUD_ERR_ITEM_UNBOUND = 0xF00B0006u;
constexpr uint32_t GUD_ERR_ARROW_ARRIVING_SEGMENT = 0xF00B0902u;
constexpr uint32_t GUD_ERR_ARROW_BRANCH_SEGMENT = 0xF00B0903u;
constexpr uint32_t GUD_ERR_ARROW_NO_ROUTE_LINK = 0xF00B0904u;
constexpr uint32_t GUD_ERR_ARROW_NO_SIDE = 0xF00B0905u;
constexpr uint32_t GUD_ERR_ARROW_NO_CONTINUATION = 0xF00B0906u;

// The crossing item's flag word.
constexpr uint16_t GUD_CROSSING_LANE_A = 0x1;
constexpr uint16_t GUD_CROSSING_LANE_B = 0x2;
constexpr uint16_t GUD_CROSSING_SIGN_A = 0x4;
constexpr uint16_t GUD_CROSSING_SIGN_B = 0x8;
constexpr uint16_t GUD_CROSSING_NAME = 0x10;
constexpr uint16_t GUD_CROSSING_EXTRA_LANE = 0x20;
constexpr uint16_t GUD_CROSSING_DIRECTION_SIGN = 0x80;
constexpr uint16_t GUD_CROSSING_BASIC = 0x100;
constexpr uint16_t GUD_CROSSING_DIRECTION_EXTRA = 0x400;

// The fork direction list of a crossing item: a count word, then direction codes from byte 3 on.
constexpr uint32_t GUD_FORK_LIST_BYTES = 20;
constexpr uint32_t GUD_FORK_LIST_CODES = GUD_FORK_LIST_BYTES - 3;

struct GUD_LaneMask {
  uint16_t count;
  uint16_t mask;
};

// The decision steps of the crossing-item builder that depend on nothing but their arguments.
struct GUD_CrossingTables {
  // Bits 0-2: which of the fork's directions (left, middle, right) the listed codes reach.
  static uint16_t ForkMask(const uint8_t list[GUD_FORK_LIST_BYTES]);
  // The guide-info entry's fork code narrowed by the fork mask.
  static uint16_t RefineFork(uint16_t forkCode, uint16_t mask);
  // Count from bits 8-11 of the first word; the mask is bits 15..8 of the second word reversed.
  // A count of 0 gives count 0xFFFF and -1.
  static int32_t DecodeLaneMask(const uint16_t descriptor[2], GUD_LaneMask* out);
  static bool IsSpecialKind(uint16_t kindWord);
  static uint32_t MakeItemId(uint16_t sequence, uint16_t kindWord);
};

// The turning side of a guide point's turn code and the code the arrow picture draws.
struct GUD_TurnSide {
  int32_t answer;        // 0 right-hand, 1 left-hand, -1 no side (straight on), -2 a code without a side
  bool writesSide;       // the item's turning side is set
  uint16_t side;
  bool writesCode;       // the item's normalised turn code is set
  uint16_t code;
};

struct GUD_ArrowTables {
  static uint16_t ItemType(uint16_t kindWord);
  static uint16_t SideCode(uint16_t kindWord);
  // itemType: the arrow item's type (roundabout types accept only the roundabout codes).
  static GUD_TurnSide Side(uint16_t itemType, uint16_t turnKind, uint16_t kindWord);
  // Applies Side to the item and answers its answer.
  static int32_t TurnSide(GUD_ArrowItem* item, uint16_t turnKind, uint16_t kindWord);
  static bool CanEnter(const RT_LinkItem& branch);
  // The order key of a roundabout branch: d is the branch's direction against the reversed
  // reference direction; referenceSide the reference branch's side flag.
  static uint16_t SortKey(uint16_t d, uint16_t referenceSide);
  // Orders a node's candidates round the roundabout from the reference candidate's reversed
  // direction: a bubble sort on the keys that moves the directions, the candidates, the side flags
  // and the shape points with them (equal keys keep their order). Answers 0.
  template <typename Shape>
  static int32_t SortBranches(RT_LinkItem* candidates, uint32_t count, uint32_t reference, uint16_t* directions,
                              uint16_t* sideFlags, Shape* shapes);
};

template <typename Shape>
int32_t GUD_ArrowTables::SortBranches(RT_LinkItem* candidates, uint32_t count, uint32_t reference,
                                      uint16_t* directions, uint16_t* sideFlags, Shape* shapes) {
  if (count > GUD_ARROW_BRANCHES + 1 || reference >= count) return 0;
  uint16_t keys[GUD_ARROW_BRANCHES + 1];
  const uint16_t back = static_cast<uint16_t>(directions[reference] - 0x8000);
  const uint16_t referenceSide = sideFlags[reference];
  for (uint32_t i = 0; i < count; ++i) keys[i] = SortKey(static_cast<uint16_t>(GUD_AngleDiff(back, directions[i])), referenceSide);
  for (uint32_t pass = 1; pass < count; ++pass) {
    for (uint32_t i = 0; i + pass < count; ++i) {
      if (keys[i] <= keys[i + 1]) continue;
      std::swap(keys[i], keys[i + 1]);
      std::swap(directions[i], directions[i + 1]);
      std::swap(candidates[i], candidates[i + 1]);
      std::swap(sideFlags[i], sideFlags[i + 1]);
      std::swap(shapes[i], shapes[i + 1]);
    }
  }
  return 0;
}
