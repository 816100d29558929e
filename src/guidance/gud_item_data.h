// The guide item data of a guide point: the decision tables of the crossing-item and arrow-item
// builders (fork shape, lane mask, item id, item type, side code, turning side, enterable branches,
// the roundabout branch order).
#pragma once

#include <cstdint>
#include <utility>

#include "guidance/gud_item_services.h"
#include "guidance/gud_judge_if.h"
#include "guidance/gud_link.h"
#include "guidance/gud_records.h"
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

// --- The builders ---

// The last roundabout's arrow item (its 152-byte record and its 88 bytes of roundabout data), kept
// for the guide point after the roundabout (kind 18). It belongs to the guide-point search, not to a
// builder of one run: the point after a roundabout can be made in a later run than the roundabout.
struct GUD_GP_RoundaboutSave {
  uint8_t record[GUD_ARROW_RECORD_BYTES] = {};
  uint8_t head[GUD_ARROW_RECORD_OFFSET] = {};
  void Clear();
};

// The crossing item of a guide point, at slot sequence AND 15 of the crossing item area.
class GUD_GP_GuideItemData {
 public:
  GUD_GP_GuideItemData();
  virtual ~GUD_GP_GuideItemData() = default;
  // Keeps the route id and the entry; the slot follows from the entry's sequence. Every route id is
  // a route id (the route change counter can reach 0xFFFF): being bound is a flag of its own.
  virtual void Bind(uint32_t routeId, const GUD_GuideInfoEntry* entry);
  virtual uint8_t* AreaBase() const { return area_; }
  // Clears the slot and builds the item; GUD_ERR_ITEM_UNBOUND without a bound entry, else the
  // crossing sections' status (reported when not 0).
  virtual uint32_t Build();
  virtual uint32_t MakeCrossing();
  virtual void MakeBasic();
  virtual void MarkDouble();
  GUD_CrossingItem* Slot() const { return slot_; }

 private:
  const GUD_LinkRecord& RingLink(uint32_t after) const;

  bool bound_ = false;
  uint32_t routeId_ = 0;
  const GUD_GuideInfoEntry* entry_ = nullptr;
  uint8_t* area_ = nullptr;
  GUD_CrossingItem* slot_ = nullptr;
};

// The arrow item of a guide point, at slot sequence AND 15 of the arrow item area.
class GUD_GP_GuideArrowData {
 public:
  explicit GUD_GP_GuideArrowData(GUD_GP_RoundaboutSave* save);
  virtual ~GUD_GP_GuideArrowData() = default;
  // 1 on success or an error code; a failed build leaves the slot cleared but for its sequence.
  virtual uint32_t Build(uint16_t sequence);
  virtual uint8_t* AreaBase() const { return area_; }
  // The branches at the guide point's node: their angles and flags.
  virtual uint32_t NodeArrow(uint16_t sequence, GUD_ArrowItem* item);
  // Up to two nodes before the guide point with a branch on the turning side (400 m, 1,000 m for
  // kinds with bit 8, never behind the previous guide point).
  virtual uint32_t SideBranches(uint16_t sequence, GUD_ArrowItem* item, uint16_t kindWord);
  // The walk round the roundabout entered at the guide point's node.
  virtual uint32_t Roundabout(uint16_t sequence, GUD_ArrowItem* item, uint16_t kindWord);
  // Widens the box by the candidate's shape points.
  virtual void GrowBox(const RT_LinkItem& candidate, const RT_ShapeOutput& shape);
  // Each candidate's departure direction and side flag (1: on the far side of the roundabout's
  // continuation, seen from the ring link the walk arrives on).
  virtual uint32_t RingSides(const RT_LinkItem& current, const RT_LinkItem* candidates, uint32_t count, bool atEntry,
                             const RT_LinkItem& routeNext, uint16_t* directions, uint16_t* sideFlags);
  const GUD_CoordBox& Box() const { return box_; }

  // The walk's cap: a ring that neither returns to the entry nor reaches the exit within it is
  // malformed.
  static constexpr uint32_t kMaxSteps = 64;

 private:
  GUD_GP_RoundaboutSave* save_;
  uint8_t* area_ = nullptr;
  GUD_CoordBox box_ = {};
};

// The search's builders: a crossing item and an arrow item per guide point, made for each run.
class GUD_GP_GuideItemBuilders : public GUD_GP_GuideItemBuilderIf {
 public:
  uint32_t BuildCrossing(uint32_t routeId, const GUD_GuideInfoEntry& entry) override;
  uint32_t BuildArrow(uint32_t sequence, GUD_GP_RoundaboutSave* save) override;
};
GUD_GP_GuideItemBuilders* GUD_DefaultGuideItemBuilders();
