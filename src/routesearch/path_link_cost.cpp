/*
 * Prices links and turns for the route search. A Bind call resets the slot arrays, PrepareLink
 * fills a slot's descriptor and flags from the road network or from parcel labels, and
 * GetCachedCost then runs Evaluate once, which starts from ComputeTime and applies the factors in
 * a fixed order. Times are in tenths of a second, and costs start from the same scale.
 * EvaluateTurn prices a turn at the bound evaluator's node data and leaves its results in turnTime
 * and turnCost. The cost parameters carry running totals from link to link, so the order of
 * evaluation affects results.
 */
#include "routesearch/path_link_cost.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/geo.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_level_proc.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_net_relations.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {
// Link flags.
enum : int {
  // The PrepareLink methods write these flags by plain number, so a renumbering has to be made
  // there as well.
  kFlagFixedSpeed = 0,
  kFlagSecondSpeed = 1,
  kFlagRouteType = 2,
  kFlagPenalty = 5,
  kFlagHalve = 6,
  kFlagCondition = 7,
  kFlagHourly = 9,
  kFlagShortDelay = 10,
  kFlagSlowType = 11,
};

// Indexed by the 4-bit link type, in hundredths of a length unit per second. The last entry is 0,
// which ComputeTime turns into a time of 0 instead of dividing by it.
constexpr uint32_t kSpeed[16] = {1883, 1597, 900, 833, 833, 750, 722, 833, 666, 666, 833, 833, 833, 833, 833, 0};
// Percentages of the base speed: the row is the grade index, the column the second-speed flag.
constexpr uint32_t kSpeedPairs[5][2] = {{40, 54}, {66, 83}, {100, 104}, {113, 118}, {122, 131}};
// Tenths of a second added by hour of day; hour 8, the highest, adds 600, one minute.
constexpr uint32_t kHourAddition[24] = {50,  50,  50,  50,  50,  50,  250, 450, 600, 550, 300, 250,
                                        250, 250, 250, 250, 300, 400, 400, 400, 400, 250, 250, 250};
constexpr uint32_t kConditionPenalty[4] = {200000, 600000, 1000000, 3000000};
constexpr uint32_t kRouteTypeMultiplier[4] = {4, 6, 8, 8};
constexpr uint32_t kFinalW3[4] = {120, 100, 95, 90};
// Columns are 15-degree sectors of the angle between two directions leaving the node, so about 180
// is straight on and costs least. The second row serves links of type 8.
constexpr uint32_t kTurnAngle[2][24] = {
    {2400, 800, 300, 120, 100, 60, 30, 20, 15, 10, 5, 0, 5, 15, 25, 35, 60, 160, 180, 240, 480, 700, 1000, 2800},
    {3600, 1200, 840, 420, 250, 150, 132, 84, 56, 28, 14, 0, 0, 14, 28, 56, 100, 180, 190, 250, 420, 840, 1200, 3600},
};
constexpr uint32_t kJunctionAddition[15] = {0, 0, 0, 0, 0, 0, 4, 8, 12, 16, 20, 40, 60, 70, 80};
// The row is (from class * 3 + other class) * 2 + mode bit, at most (2 * 3 + 2) * 2 + 1 = 17.
// Columns 0 and 1 are the sides, column 2 is straight on.
constexpr uint32_t kThreeColumn[18][3] = {
    {20, 20, 12}, {24, 24, 0},  {50, 90, 36}, {30, 120, 120}, {90, 90, 60}, {30, 360, 360},
    {20, 90, 12}, {0, 230, 0},  {32, 75, 24}, {0, 230, 0},    {48, 90, 36}, {0, 230, 0},
    {15, 90, 10}, {0, 360, 0},  {10, 75, 0},  {0, 360, 0},    {15, 75, 10}, {0, 360, 0},
};
constexpr uint32_t kTwoColumn[18][2] = {
    {36, 12}, {24, 24}, {36, 36}, {30, 120}, {48, 48}, {30, 360}, {12, 12}, {12, 30}, {24, 24},
    {24, 60}, {36, 36}, {20, 240}, {0, 0},   {12, 30}, {0, 0},   {24, 60}, {6, 6},   {36, 240},
};

// 70 percent of the distance between two values in either order: 1000 and 400 give 420. Comparing
// first keeps the unsigned subtraction from wrapping.
uint32_t Diff70(uint32_t x, uint32_t y) { return (x > y ? x - y : y - x) * 70 / 100; }
bool Valid(int slot) { return slot >= 0 && slot < PATH_LinkCost::kSlots; }
}  // namespace

PATH_LinkCost::PATH_LinkCost() { Reset(); }

void PATH_LinkCost::Reset() {
  // Every evaluation starts here: each array is filled as one run rather than slot by slot.
  std::fill(std::begin(links), std::end(links), PATH_LinkDesc());
  std::fill(&flags[0][0], &flags[0][0] + kSlots * kFlags, 0u);
  std::fill(std::begin(prepared), std::end(prepared), uint16_t{0});
  // The unset value is what makes ComputeTime and GetCachedCost calculate; without it they would
  // return the previous node's results.
  std::fill(std::begin(cost), std::end(cost), PATH_COST_UNSET);
  std::fill(std::begin(time), std::end(time), PATH_COST_UNSET);
  std::fill(std::begin(timeCopy), std::end(timeCopy), PATH_COST_UNSET);
  turnTime = turnCost = PATH_COST_UNSET;
  nodeMode = hour = stage = 0;
}

bool PATH_LinkCost::IsFixedSpeed(int i) const { return links[i].linkType > 1 && flags[i][kFlagFixedSpeed] == 1; }

// Works once per slot and then returns the stored time. PrepareLink must have run before. Lengths
// above 4294967 would overflow the product with 1000.
uint32_t PATH_LinkCost::ComputeTime(int i) {
  if (!Valid(i)) return 0;
  if (time[i] != PATH_COST_UNSET) return time[i];
  const PATH_LinkDesc& d = links[i];
  if (d.length == 0) return time[i] = timeCopy[i] = 0;
  // Type 10 has a fixed speed and takes no grade, delay or hour adjustment.
  if (d.linkType == 10) return time[i] = timeCopy[i] = d.length * 1000 / 833;
  uint32_t speed = IsFixedSpeed(i) ? 1333 : kSpeed[d.linkType & 15];
  const uint32_t* pair = kSpeedPairs[d.gradeIndex < 5 ? d.gradeIndex : 4];
  // A type 2 link with grade index 2 and no second-speed flag keeps 900 * 100 / 100 = 900. At
  // length 450 that is 500 tenths, and three delays add 300, or 150 with the short-delay flag.
  speed = pair[flags[i][kFlagSecondSpeed] ? 1 : 0] * speed / 100;
  AdjustSpeed(i, &speed);
  if (speed == 0) return time[i] = timeCopy[i] = 0;
  uint32_t t = d.length * 1000 / speed;
  t += d.delayCount * (flags[i][kFlagShortDelay] ? 50u : 100u);
  if (flags[i][kFlagHourly]) t += kHourAddition[hour % 24];
  return time[i] = timeCopy[i] = t;
}

// Needs params; without them the cost stays unset and GetCachedCost returns false.
void PATH_LinkCost::Evaluate(int i) {
  if (!Valid(i) || !params) return;
  const PATH_LinkDesc& d = links[i];
  // Leaves before ApplyLinkTypeFactor, so an empty link does not touch the running totals.
  if (d.length == 0) {
    cost[i] = 0;
    return;
  }
  uint32_t t = ComputeTime(i);
  cost[i] = t;
  // Three of the four values start as time and work[1] as 1.2 times the length. The helpers below
  // change them separately before they are weighted.
  work[0] = t;
  work[1] = d.length * 12 / 10;
  work[2] = work[3] = t;
  ApplyLinkTypeFactor(i);
  ApplyGradeFactor(i);
  AdjustWorkValues(i);
  // The weights are percentages: with 50 on work[3] = 500, 50 on work[1] = 540 and 0 on the
  // others, the cost is 520.
  cost[i] = (params->weight3 * work[3] + params->weight2 * work[2] + params->weight1 * work[1] + params->weight0 * work[0]) / 100;
  ApplyRoadClassAdjust(i);
  if ((flags[i][kFlagFixedSpeed] && params->switchA == 1) || (d.linkType <= 1 && params->switchB == 1)) cost[i] *= 6;
  ApplyConditionFactors(i);
  // Comes last, so its percentages also apply to the penalties added by ApplyConditionFactors.
  if (setting && setting->switchR == 1) AdjustForTime(i);
}

void PATH_LinkCost::ApplyLinkTypeFactor(int i) {
  const PATH_LinkDesc& d = links[i];
  if (d.linkType <= 1) {
    work[3] = work[3] * 80 / 100;
  } else if (flags[i][kFlagFixedSpeed]) {
    work[2] = work[2] * 450 / 100;
  }
  if (d.linkType == 1) work[2] = work[2] * 450 / 100;
  if (d.linkType == 0) {
    uint32_t& sum = params->offsetValues[0];
    // The sum lives in params and outlasts this node, so a link's factor depends on what was
    // evaluated before it. The cached cost keeps a slot from being added twice within one binding.
    sum += d.length;
    int32_t f = d.length < 10000 ? 480 : d.length < 20000 ? 464 : 450;
    if (sum > 100000) {
      // After a long total the factor drops: length 12000 with a sum of 800000 gives 464 - 50 =
      // 414. A settingWord of 800000 then divides the gap to 450 by 3, giving 438.
      f -= static_cast<int32_t>(sum / 16000);
      uint32_t pull = setting ? setting->settingWord : 0;
      if (pull > 400000) f = 450 - (450 - f) / static_cast<int32_t>(pull / 400000 + 1);
      if (f < 100) f = 100;
    }
    work[2] = work[2] * static_cast<uint32_t>(f) / 100;
  }
}

void PATH_LinkCost::ApplyGradeFactor(int i) {
  if (work[3] == 0) return;
  const PATH_LinkDesc& d = links[i];
  if (flags[i][kFlagSlowType] && (d.linkType == 8 || d.linkType == 9)) {
    // The slow type flag lowers work[0] instead, and work[3] takes neither the grade nor the level
    // factor.
    work[0] = work[0] * 78 / 100;
    return;
  }
  const uint32_t* pair = kSpeedPairs[d.gradeIndex < 5 ? d.gradeIndex : 4];
  int32_t p = static_cast<int32_t>(pair[flags[i][kFlagSecondSpeed] == 1 ? 1 : 0]);
  // Faster grades make work[3] smaller: 122 gives r = 44 and leaves 56 percent, while 40 gives
  // -120 and raises it to 220 percent. The cap of 90 keeps at least a tenth, should a table entry
  // exceed 145.
  int32_t r = 2 * (p - 100);
  if (r > 90) r = 90;
  int64_t w3 = static_cast<int64_t>(work[3]);
  work[3] = static_cast<uint32_t>(w3 - r * w3 / 100);
  if (d.levelFigure < 4) work[3] = work[3] * kFinalW3[d.levelFigure] / 100;
}

void PATH_LinkCost::ApplyRoadClassAdjust(int i) {
  uint32_t& c = cost[i];
  switch (links[i].roadClass) {
    case 0:
    case 3:
    case 4:
    case 5:
    case 6: {
      int64_t fifth = c / 5;
      // Adds a fifth, less three quarters of weight1's share of it. For a cost of 1000 and weight1
      // of 40: 1000 - 60 + 200 = 1140.
      c = static_cast<uint32_t>(static_cast<int64_t>(c) - (params->weight1 * fifth / 100) * 75 / 100 + fifth);
      break;
    }
    case 7:
      c *= 7;
      break;
    default:
      break;
  }
}

void PATH_LinkCost::ApplyConditionFactors(int i) {
  uint32_t& c = cost[i];
  // The tables have four entries, so a later stage uses the last.
  const uint32_t s = stage < 4 ? stage : 3;
  // Added before the multipliers, so they scale the penalty too: a cost of 1000 at stage 0 becomes
  // 201000, and the default route type multiplier then makes it 804000.
  if (flags[i][kFlagPenalty] && setting && setting->optionC == 1) c += kConditionPenalty[s];
  if (flags[i][kFlagRouteType]) {
    uint16_t mode = setting ? setting->roadMode : 0;
    if (mode == 1) {
      c = c * 130 / 100;
    } else if (mode == 2) {
      c = c * 105 / 100;
    } else {
      c *= kRouteTypeMultiplier[s];
    }
    if (links[i].roadClass == 3 || links[i].roadClass == 5) c += 1200;
  }
  if (links[i].linkType == 10) c = c * params->modeValueA / 100;
  if (flags[i][kFlagHalve]) c /= 2;
  if (flags[i][kFlagCondition]) {
    // Stage 0 has its own weight; stages 1 to 3 use entries 0 to 2. The value must not exceed 100,
    // or the unsigned subtraction wraps.
    uint32_t v = s == 0 ? params->conditionWeight : params->conditionFactors[s - 1];
    c -= c * v / 100;
  }
  AdjustCost(i);
}

// Evaluates on first use. When it returns false for a valid slot, out still receives the unset
// value, so callers must test the result.
bool PATH_LinkCost::GetCachedCost(int i, uint32_t* out) {
  if (!Valid(i)) return false;
  if (cost[i] == PATH_COST_UNSET) Evaluate(i);
  *out = cost[i];
  return cost[i] != PATH_COST_UNSET;
}

// Rounds tenths to whole seconds: 504 gives 50 and 505 gives 51.
bool PATH_LinkCost::GetTimeSeconds(int i, uint32_t* out) {
  if (!Valid(i)) return false;
  uint32_t t = ComputeTime(i);
  if (t == PATH_COST_UNSET) return false;
  *out = (t + 5) / 10;
  return true;
}

bool PATH_LinkCost::GetTimeCopySeconds(int i, uint32_t* out) {
  if (!Valid(i)) return false;
  ComputeTime(i);
  if (timeCopy[i] == PATH_COST_UNSET) return false;
  *out = (timeCopy[i] + 5) / 10;
  return true;
}

// Unlike GetTurnSeconds, which leaves out alone on failure, this writes 0.
bool PATH_LinkCost::GetTurnCostValue(uint32_t* out) const {
  if (turnCost == PATH_COST_UNSET) {
    *out = 0;
    return false;
  }
  *out = turnCost;
  return true;
}

bool PATH_LinkCost::GetTurnSeconds(uint32_t* out) const {
  if (turnTime == PATH_COST_UNSET) return false;
  // Rounded like link times, then limited to 90 seconds.
  uint32_t s = (turnTime + 5) / 10;
  *out = s > 90 ? 90 : s;
  return true;
}

// The result indexes the junction tables, so it must stay within 0 to 2. Grade 3 and road class 2
// are tested first and win over types 8 and 9.
uint32_t PATH_LinkCost::ClassifyTurnLink(uint32_t linkType, uint32_t roadClass, uint32_t grade) {
  if (grade == 3 || roadClass == 2) return 2;
  if (grade == 0 || linkType == 8 || linkType == 9) return 0;
  return 1;
}

// Under 120 degrees is 0, from 240 up is 1, and the band between is 2, straight on.
// GetJunctionTurnCost uses the result as a table column.
uint32_t PATH_LinkCost::GetAngleSide(int32_t angle) {
  int32_t sector = angle / 15;
  if (sector > 15) return 1;
  if (sector < 8) return 0;
  return 2;
}

// EvaluateTurn passes the entered link's type, class and mark as a, c and e, and those of the link
// being left as b, d and f. Charges come from params->transition and add up.
uint32_t PATH_LinkCost::GetTurnCost(int32_t a, int32_t b, uint32_t c, uint32_t d, uint32_t e, uint32_t f) {
  const uint32_t* T = params->transition;
  uint32_t t = 0;
  if (f && !e) {
    t = T[0];
  } else if (e && !f) {
    t = T[1];
  }
  if (a == 10 && b != 10) t += params->modeValueB;
  bool toStep6 = false;
  if (b == 0 && a >= 1) {
    if (!e) {
      t += T[2];
    } else if (a == 1) {
      t += Diff70(T[2], T[3]);
      toStep6 = true;
    } else {
      t += Diff70(T[2], T[0]);
    }
  } else if (b == 1 && a > 1) {
    t += e ? Diff70(T[3], T[0]) : T[3];
  }
  if (!toStep6) {
    if (a == 0 && b >= 1) {
      if (!f) {
        t += T[2];
      } else if (b == 1) {
        return t + Diff70(T[2], T[3]);
      } else {
        t += Diff70(T[2], T[0]);
      }
    } else if (a == 1 && b > 1) {
      t += f ? Diff70(T[3], T[0]) : T[3];
    }
    // The last charge is for moving to a higher type number only.
    if (a <= b) return t;
  }
  // A class of 255 stands for a side that is no real link slot, which never takes the last charge.
  if (c == 255 || d == 255 || c == 5 || c == 3) return t;
  if (b >= 2 && b <= 4) t += T[4];
  return t;
}

uint32_t PATH_LinkCost::GetTurnAngleCost(int32_t angle, uint32_t fromType, uint32_t fromGrade, uint32_t toGrade,
                                         uint32_t toRoadClass, uint32_t toLength, uint32_t junctionMode,
                                         uint32_t fromJunctionValue) const {
  // Clamping keeps odd angles inside the 24 columns.
  int32_t sector = angle / 15;
  if (sector < 0) sector = 0;
  if (sector > 23) sector = 23;
  uint32_t v = kTurnAngle[fromType == 8 ? 1 : 0][sector];
  if (junctionMode == 1) {
    // Flattens steep values: 700 becomes 270, while 200 or less and 2000 or more stay as they are.
    if (v >= 201 && v < 2000) v = v / 10 + 200;
    if (!(toRoadClass == 4 && toLength < 16)) {
      if (fromJunctionValue == 0xFFFF) {
        v += 100;
      } else if (fromJunctionValue == 0) {
        v += 50;
      } else {
        // At 90 degrees the table gives 30 for most types; a junction value of 10 adds 20 + 50,
        // making 100. Values above 14 use the last entry.
        v += kJunctionAddition[fromJunctionValue < 15 ? fromJunctionValue : 14] + 50;
      }
    }
  }
  if (fromGrade != 0 && toGrade == 0) v += 240;
  return v;
}

// Writes turnClass into the descriptors passed in and may change to->angle, so callers should not
// reuse them as input.
uint32_t PATH_LinkCost::GetJunctionTurnCost(uint32_t mode, PATH_TurnDesc* from, PATH_TurnDesc* to, uint32_t n,
                                            PATH_TurnDesc* others) {
  if (from->angle == PATH_ANGLE_UNKNOWN || to->angle == PATH_ANGLE_UNKNOWN || from->linkType == 10 || to->linkType == 10) {
    return 0;
  }
  // Selects the odd table rows when mode is 0.
  const uint32_t m = mode == 0 ? 1 : 0;
  from->turnClass = static_cast<uint16_t>(ClassifyTurnLink(from->linkType, from->roadClass, from->grade));
  to->turnClass = static_cast<uint16_t>(ClassifyTurnLink(to->linkType, to->roadClass, to->grade));
  for (uint32_t k = 0; k < n; ++k)
    others[k].turnClass = static_cast<uint16_t>(ClassifyTurnLink(others[k].linkType, others[k].roadClass, others[k].grade));
  const uint32_t side = GetAngleSide(to->angle);
  auto angleCost = [&]() {
    return GetTurnAngleCost(to->angle, from->linkType, from->grade, to->grade, to->roadClass, to->length, mode,
                            from->junctionValue);
  };
  if (n == 0 || from->roadClass == 5 || to->roadClass == 5) return angleCost();
  const uint32_t fc = from->turnClass, tc = to->turnClass;
  if (side == 2) {
    uint32_t c = angleCost();
    if (from->roadClass == 4) return c;
    bool left = false, right = false;
    uint32_t largest = 0;
    for (uint32_t k = 0; k < n; ++k) {
      uint32_t s = GetAngleSide(others[k].angle);
      if (s == 2) continue;
      (s == 1 ? right : left) = true;
      if (others[k].turnClass > largest) largest = others[k].turnClass;
    }
    // Going straight costs extra only if other links leave on both sides; the highest class among
    // them picks the row.
    if (left && right) c += kThreeColumn[(fc * 3 + largest) * 2 + m][2];
    return c;
  }
  uint32_t extra = 0;
  // 0xFFFF means no junction value and must not pass as a large one.
  if (to->junctionValue >= 10 && to->junctionValue != 0xFFFF) extra = 150;
  if (from->junctionValue >= 10 && from->junctionValue != 0xFFFF && side == 1) extra += 200;
  bool straightOther = false;
  for (uint32_t k = 0; k < n; ++k) straightOther = straightOther || GetAngleSide(others[k].angle) == 2;
  if (straightOther) {
    uint32_t r = extra + angleCost() + kThreeColumn[(fc * 3 + tc) * 2 + m][side];
    // Each other link beyond the second adds 25, so four add 50, except when leaving a class 2
    // link.
    if (n > 2 && fc != 2) r += (n - 2) * 25;
    return r;
  }
  // Mirrors the angle after side was taken: 270 is priced as 90, 30 instead of 180 in the first
  // row, yet still uses column 1 below.
  if (to->angle > 180 && mode != 0) to->angle = static_cast<int16_t>(360 - to->angle);
  return extra + angleCost() + kTwoColumn[(fc * 3 + tc) * 2 + m][side];
}

// ---- Network evaluator ----
namespace {
// Places in records[k].n, written by PrepareLink and read by the adjusting methods.
enum : int { N0 = 0, N1, N2, N3, N4, N5, N6, N7, N8, N9, N10, N11 };
}

// Stores the pointers only, so everything passed must outlive the evaluator. The transition switch
// is read at each turn, so later changes to it take effect.
void PATH_NetLinkCost::Init(PATH_RoadNetwork* net, const PATH_SearchConditions* c, const PATH_SectionList* s,
                            const PATH_SearchSetting* set, PATH_LevelProc* lp, const uint8_t* transition) {
  network = net;
  conditions = c;
  sections = s;
  setting = set;
  levelProc = lp;
  transitionSwitch = transition;
}

void PATH_NetLinkCost::Bind(uint32_t ref, PATH_CostParam* p, uint32_t h) {
  node = ref;
  params = p;
  Reset();
  // Has to follow Reset, which sets the hour to 0.
  hour = h;
  // PrepareLink can leave early, and zeros then stand for no special treatment.
  std::memset(records, 0, sizeof records);
}

void PATH_NetLinkCost::PrepareNode() {
  uint32_t count = PATH_Net_GetNodeLinkCount(network, node);
  uint32_t reverse = conditions && conditions->reverse ? 1 : 0;
  for (uint32_t k = 0; k < count && k < static_cast<uint32_t>(kSlots); ++k)
    PrepareLink(static_cast<int>(k), static_cast<int>(PATH_Net_GetLinkFlag13(network, node, k) ^ reverse));
}

void PATH_NetLinkCost::PrepareLink(int k, int dir) {
  if (!Valid(k) || prepared[k]) return;
  // Set before the lookups, so a link without records is not tried again and keeps its reset
  // descriptor.
  prepared[k] = 1;
  const uint32_t r = node, slot = static_cast<uint32_t>(k);
  const uint16_t* attr = PATH_Net_GetAttrRecord(network, r, slot);
  const uint16_t* link = network->Link(r, slot);
  if (!attr || !link) return;
  const uint32_t reverse = conditions && conditions->reverse ? 1 : 0;
  stage = conditions ? static_cast<uint32_t>(conditions->stage) & 3 : 0;
  PATH_LinkDesc& d = links[k];
  uint32_t* fl = flags[k];
  d.length = PATH_Net_GetLinkLength(network, r, slot);
  d.linkType = static_cast<uint16_t>(attr[4] & 15);
  d.roadClass = static_cast<uint16_t>((attr[4] >> 4) & 7);
  uint32_t g = (attr[4] >> 7) & 7;
  // Grades from 4 up are treated as 2, and road class 2 moves one row on. The largest result is 3
  // + 1 = 4, the last row of kSpeedPairs.
  d.gradeIndex = static_cast<uint16_t>((g < 4 ? g : 2) + (d.roadClass == 2 ? 1 : 0));
  nodeMode = static_cast<uint32_t>(PATH_Net_IsNodeFlag3(network, r));
  d.delayCount = static_cast<uint16_t>(attr[3] & 0x1FF);
  d.direction = dir != 0 ? 1 : 0;
  fl[1] = PATH_Net_GetDirFlag(network, r, slot, static_cast<int>(reverse ^ 1)) ? 0 : 1;
  fl[0] = (attr[3] >> 10) & 1;
  d.levelFigure = static_cast<uint16_t>((attr[3] >> 13) + PATH_Net_GetNodeLevel(network, r) + 1);
  fl[9] = (link[1] >> 15) & 1;
  fl[10] = (link[0] >> 14) & 1;
  fl[3] = fl[4] = 0;
  // Five of the link's section flags are asked for: its flag byte is looked up once.
  const uint8_t sectionFlags = levelProc ? levelProc->SectionFlagsOfLink(r, slot) : 0;
  if (levelProc) {
    uint32_t word = levelProc->GetLinkWord(r, slot);
    // 15 is the value SetLinkNibble never overwrites; here it becomes the penalty flag.
    fl[5] = PATH_LevelProc::GetNibble(word, d.direction) == 15 ? 1 : 0;
    fl[6] = (sectionFlags & 4) ? 1 : 0;
    fl[2] = (sectionFlags & 2) ? 1 : 0;
    fl[7] = (sectionFlags & 1) ? 1 : 0;
  }
  uint32_t* n = records[k].n;
  n[N0] = (attr[3] >> 9) & 1;
  n[N1] = ((attr[3] >> 11) & 3) == 0 ? 1 : 0;
  n[N2] = (link[0] >> 13) & 1;
  n[N3] = (link[2] >> 14) & 1;
  n[N4] = conditions && (conditions->roadPrefs & 0x400) && ((attr[3] >> 11) & 3) == 2 ? 1 : 0;
  bool f8 = (sectionFlags & 8) != 0;
  bool f16 = (sectionFlags & 16) != 0;
  // Section flag 8 enables the reduction and flag 16 tells which direction gets it, so only a link
  // travelled that way qualifies.
  n[N5] = f8 && (d.direction == 0 ? !f16 : f16) ? 1 : 0;
  n[N6] = n[N7] = 0;
  // The first bit counts in a normal search, the second in a reverse one.
  auto sideFlag = [&](uint32_t forward, uint32_t backward) -> uint32_t {
    if (!conditions) return 0;
    if ((conditions->flags & forward) && reverse == 0) return 1;
    if (conditions->flags & backward) return reverse == 1 ? 1 : 0;
    return 0;
  };
  n[N8] = sideFlag(0x40, 0x20);
  n[N9] = sideFlag(0x10000, 0x20000);
  // Turns such a link into type 1, which changes its base speed and every type test that follows.
  if (n[N3] && d.linkType >= 2 && fl[0]) d.linkType = 1;
  if (setting && setting->switchR == 1) {
    int32_t pos[2];
    if (PATH_Net_GetNodePosition(network, r, pos) == 0) {
      GEO_Pair at{pos[0], pos[1]};
      uint32_t toStart = 0, toEnd = 0;
      GEO_Distance(at, GEO_Pair{setting->sectionStart.x, setting->sectionStart.y}, &toStart);
      GEO_Distance(at, GEO_Pair{setting->sectionEnd.x, setting->sectionEnd.y}, &toEnd);
      // If the position cannot be read both distances stay 0, and AdjustForTime then leaves the
      // cost alone for positive offsets.
      n[N10] = toStart + toEnd;
      n[N11] = toStart < toEnd ? toStart : toEnd;
    }
  }
}

void PATH_NetLinkCost::AdjustSpeed(int k, uint32_t* speed) {
  if (records[k].n[N0] == 1) {
    *speed = *speed * 133 / 100;
  } else if (records[k].n[N4] == 1) {
    *speed = *speed * 115 / 100;
  }
}

void PATH_NetLinkCost::AdjustWorkValues(int k) {
  if (records[k].n[N1] == 1) work[2] *= 10;
}

void PATH_NetLinkCost::AdjustCost(int k) {
  uint32_t& c = cost[k];
  const uint32_t* n = records[k].n;
  if (n[N5] == 1) c -= c * 40 / 100;
  if (setting && setting->switchR == 1 && n[N2]) c += 12000;
  // Takes back most of the factor 6 that Evaluate applied under the same switch: 1000 became 6000
  // and ends at 1200.
  if (params->switchA == 1 && flags[k][0] == 1 && n[N8] && (n[N9] == 1 || links[k].roadClass == 3 || links[k].roadClass == 5)) {
    c /= 5;
  }
}

// As in the base class, except that links with N3 set keep their table speed.
bool PATH_NetLinkCost::IsFixedSpeed(int k) const {
  return links[k].linkType > 1 && flags[k][0] == 1 && records[k].n[N3] == 0;
}

bool PATH_NetLinkCost::IsLinkFlagged(int k) const { return records[k].n[N3] != 0; }

// Picks two percentages, a for type 0 links and b for type 1 or N3 links. Offsets -1 to -5 are
// fixed cases; positive ones depend on how near the node is to either end of the route section.
void PATH_NetLinkCost::AdjustForTime(int k) {
  const int32_t o = params->offset;
  const uint32_t* n = records[k].n;
  int32_t a = 0, b = 0;
  bool change = true;
  if (o == -1) {
    a = 600;
    b = 125;
  } else if (o == -2 || o == -3) {
    a = 600;
    b = 100;
  } else if (o == -4) {
    a = b = 600;
  } else if (o == -5) {
    b = 600;
    a = links[k].length >= 1000 && links[k].length <= 20000 ? 260 : 100;
  } else {
    int32_t F = 0, G = 0, L = 0, U = 0;
    if (o >= 1 && o <= 16) {
      F = 20 * o;
      G = o / 2;
      U = 25;
    } else if (o >= 17 && o <= 32) {
      F = o + 304;
      G = o / 2;
      U = (o - 16) * 25 / 16 + 25;
    } else if (o > 32) {
      F = o + 304;
      G = o / 2;
      L = (o - 32) * 50 / 32;
      U = 50;
    }
    if (n[N10] == 0) {
      change = false;
    } else {
      // The nearer end's share of both distances, 0 to 50 percent, so small means close to an end.
      int32_t q = static_cast<int32_t>(static_cast<uint64_t>(n[N11]) * 100 / n[N10]);
      if (q < L) {
        a = b = F;
      } else if (q > U) {
        // Reached when both limits meet, as at an offset of 64, and keeps the division below from
        // being by zero.
        a = b = G;
      } else if (U == L) {
        a = b = 0;
      } else {
        // Falls evenly from F near an end to G in the middle. Offset 16 gives F = 320, G = 8, L =
        // 0 and U = 25, so q = 10 yields 320 - 124 = 196 percent.
        a = b = F - (F - G) * (q - L) / (U - L);
      }
    }
  }
  if (!change) return;
  if (n[N1] == 1) {
    a += 10;
    b += 10;
  }
  uint32_t& c = cost[k];
  if (links[k].linkType == 0) {
    ++params->offsetValues[1];
    c = static_cast<uint32_t>(static_cast<uint64_t>(c) * static_cast<uint32_t>(a) / 100);
    return;
  }
  // The first matching rule wins. At offsets -1 and -2 a link with N3 skips both b rules and is
  // multiplied by 6 if its fixed-speed flag is set.
  if (links[k].linkType == 1 && !((o == -1 || o == -2) && n[N3])) {
    ++params->offsetValues[2];
    c = static_cast<uint32_t>(static_cast<uint64_t>(c) * static_cast<uint32_t>(b) / 100);
    return;
  }
  if (IsLinkFlagged(k) && o != -1 && o != -2) {
    ++params->offsetValues[2];
    c = static_cast<uint32_t>(static_cast<uint64_t>(c) * static_cast<uint32_t>(b) / 100);
    return;
  }
  if (flags[k][0] == 1) c = c * 600 / 100;
}

// Returns only the transition charge; the full price is in turnCost. A nonzero order means the
// turn goes from a to b, zero the reverse.
uint32_t PATH_NetLinkCost::EvaluateTurn(uint32_t r, uint32_t a, uint32_t b, int order) {
  const uint32_t to = order ? b : a, from = order ? a : b;
  const uint32_t count = PATH_Net_GetNodeLinkCount(network, r);
  const bool toValid = to < count, fromValid = from < count;
  // A number that is no slot of the node is accepted only with bit 0x8000, and then carries its
  // own data: 0x8A5A is direction 90, marked, type 2. Otherwise the turn fields stay untouched.
  if ((!toValid && !(to & 0x8000)) || (!fromValid && !(from & 0x8000))) return 0;
  const uint32_t reverse = conditions && conditions->reverse ? 1 : 0;
  const uint32_t cTo = toValid ? PATH_Net_GetRoadClass(network, r, to) : 255;
  const uint32_t cFrom = fromValid ? PATH_Net_GetRoadClass(network, r, from) : 255;
  auto directionOf = [&](uint32_t s, bool valid) { return valid ? PATH_Net_GetLinkField9(network, r, s) : s & 0x1FF; };
  const int32_t dTo = static_cast<int32_t>(directionOf(to, toValid)), dFrom = static_cast<int32_t>(directionOf(from, fromValid));
  uint32_t c = 0;
  // 511 means the direction is unknown, so no angle cost is charged.
  if (dTo != 511 && dFrom != 511) {
    int32_t angle = dTo - dFrom;
    // Brings the angle into 0 to 359: directions 30 and 300 give -270, which becomes 90.
    if (angle < 0) angle += 360;
    if (!toValid || !fromValid) {
      // A packed side has no attributes to read, so fixed neutral ones stand in.
      c = GetTurnAngleCost(angle, 5, 2, 2, 1, 0, nodeMode, 0);
    } else {
      auto junctionValue = [&](uint32_t s) -> uint16_t {
        if (!PATH_Net_GetLinkBit14(network, r, s)) return 0xFFFF;
        if (conditions && (conditions->roadPrefs & (0x1 | 0x2 | 0x800)) && levelProc) {
          uint32_t dir = PATH_Net_GetLinkFlag13(network, r, s) ^ reverse;
          return static_cast<uint16_t>(PATH_LevelProc::GetNibble(levelProc->GetLinkWord(r, s), static_cast<int>(dir)));
        }
        return 0;
      };
      auto descriptor = [&](uint32_t s, int32_t ang) {
        PATH_TurnDesc t;
        t.linkType = static_cast<uint16_t>(PATH_Net_GetLinkType4(network, r, s));
        t.roadClass = static_cast<uint16_t>(PATH_Net_GetRoadClass(network, r, s));
        t.grade = static_cast<uint16_t>(PATH_Net_GetAttrField7(network, r, s));
        t.angle = static_cast<int16_t>(ang);
        t.length = PATH_Net_GetLinkLength(network, r, s);
        return t;
      };
      PATH_TurnDesc fromD = descriptor(from, 0), toD = descriptor(to, angle);
      fromD.junctionValue = junctionValue(from);
      toD.junctionValue = junctionValue(to);
      PATH_TurnDesc others[kSlots];
      uint32_t n = 0;
      bool parallel = false;
      const uint32_t toFar = PATH_Net_GetFarNode(network, r, to);
      const bool wide = PATH_Net_IsNodeFlag9(network, r) != 0;
      for (uint32_t s = 0; s < count && n < static_cast<uint32_t>(kSlots); ++s) {
        if (s == from || s == to) continue;
        int32_t ang = static_cast<int32_t>(PATH_Net_GetLinkField9(network, r, s)) - dFrom;
        if (ang < 0) ang += 360;
        others[n] = descriptor(s, ang);
        others[n].junctionValue = 0;
        ++n;
        // Another usable link to the same far node makes the junction no real choice, so only the
        // angle is charged and the junction tables are skipped.
        if (PATH_Net_GetFarNode(network, r, s) == toFar && PATH_Net_GetDirFlag(network, r, s, static_cast<int>(reverse ^ 1)) &&
            PATH_Net_GetDirFlag(network, r, to, static_cast<int>(reverse ^ 1)) &&
            (!wide || PATH_Net_GetLinkNeighbourId(network, r, s) == PATH_Net_GetLinkNeighbourId(network, r, to))) {
          parallel = true;
        }
      }
      c = parallel ? GetTurnAngleCost(toD.angle, fromD.linkType, fromD.grade, toD.grade, toD.roadClass, toD.length,
                                      nodeMode, fromD.junctionValue)
                   : GetJunctionTurnCost(nodeMode, &fromD, &toD, n, others);
    }
  }
  if (cTo == 0 || cFrom == 0) c += 12;
  if (toValid && fromValid) {
    uint32_t s = PATH_Net_GetLinkCode(network, r, from);
    // The slot named by the link code is free of this surcharge. If another is taken, two links of
    // the same class 4 or 5 cost 48, others 120 unless both carry section flag 4.
    if (s != to) {
      if (s < count) {
        bool bothFlagged = levelProc && levelProc->TestSectionFlagOfLink(r, from, 4) && levelProc->TestSectionFlagOfLink(r, s, 4);
        if (!bothFlagged) c += (cTo == 4 || cTo == 5) && PATH_Net_GetRoadClass(network, r, s) == cTo ? 48 : 120;
      } else {
        c += cFrom == 4 || cFrom == 5 ? 24 : 48;
      }
    }
  }
  if (PATH_Net_IsNodeFlag10(network, r)) c += PATH_Net_GetTurnValue(network, r, to, from);
  // Taken before weighting and transition charges, so it remains a time.
  turnTime = c;
  // A heavier length weight makes turns count less: weight1 of 75 leaves 50 percent. It must not
  // exceed 125, or the subtraction wraps.
  if (params->weight1 > 25) c = (125u - params->weight1) * c / 100;
  auto markOf = [&](uint32_t s, bool valid) -> uint32_t {
    if (!valid) return (s >> 9) & 1;
    return PATH_Net_GetLinkType4(network, r, s) == 10 ? 0 : PATH_Net_GetAttrFlag10(network, r, s);
  };
  auto typeOf = [&](uint32_t s, bool valid) -> int32_t {
    return static_cast<int32_t>(valid ? PATH_Net_GetLinkType4(network, r, s) : (s >> 10) & 15);
  };
  uint32_t e = markOf(to, toValid), f = markOf(from, fromValid);
  int32_t tt = typeOf(to, toValid), tf = typeOf(from, fromValid);
  if (tt == 1 && tf > 1 && f == 0 && fromValid && !PATH_Net_GetLinkFlag14(network, r, from) && transitionSwitch &&
      *transitionSwitch == 1) {
    c += params->transition[3];
  }
  // Must follow the test above, which needs the type as stored; changed earlier, these links would
  // also take that charge.
  if (e && tt != 0 && toValid && PATH_Net_GetLinkFlag14(network, r, to)) tt = 1;
  if (f && tf != 0 && fromValid && PATH_Net_GetLinkFlag14(network, r, from)) tf = 1;
  uint32_t t = GetTurnCost(tt, tf, cTo, cFrom, e, f);
  turnCost = t + c;
  return t;
}

// ---- Parcel evaluator ----
void PATH_ParcelLinkCost::Bind(const PATH_ParcelLabelSource* l, PATH_CostParam* p, uint32_t sw) {
  label = l;
  params = p;
  switchWord = sw;
  // Drops the costs of the previous label; PrepareLink must run again before any cost is read.
  Reset();
}

void PATH_ParcelLinkCost::PrepareLink(int k, int dir) {
  if (!Valid(k) || prepared[k] || !label) return;
  prepared[k] = 1;
  stage = 0;
  PATH_LinkDesc& d = links[k];
  uint32_t* fl = flags[k];
  d.length = label->StepLength();
  uint16_t flagWord = 0, w = 0;
  // Without a node record only the length is filled in.
  if (!label->NodeRecord(&flagWord, &w)) return;
  d.linkType = static_cast<uint16_t>(flagWord >> 12);
  fl[10] = (flagWord & 0x400) ? 1 : 0;
  d.roadClass = label->NodeKind();
  if (w == 0xFFFF) {
    d.gradeIndex = 1;
    fl[1] = 0;
  } else {
    // Bits 0 to 2 hold the grade for the opposite direction, used only if 0x6000 is set; otherwise
    // bits 6 to 8 serve both.
    uint32_t g = ((w & 0x6000) && dir != 0) ? (w & 7) : ((w >> 6) & 7);
    if (g >= 4) {
      d.gradeIndex = 1;
      fl[1] = 0;
    } else if (w & 0x1000) {
      d.gradeIndex = static_cast<uint16_t>(g + 1);
      fl[1] = 0;
    } else {
      d.gradeIndex = static_cast<uint16_t>(g);
      fl[1] = (label->PointWord() & 0x6000) ? 1 : 0;
    }
  }
  nodeMode = (label->NodeFlags() >> 3) & 1;
  d.delayCount = 0;
  d.direction = dir != 0 ? 1 : 0;
  fl[0] = (label->AttributeWord() & 0x100) ? 1 : 0;
  // Ranks the types for the last factor on work[3]: 3 leaves 90 percent, 0 raises it to 120.
  switch (d.linkType) {
    case 0:
    case 1:
    case 2:
      d.levelFigure = 3;
      break;
    case 3:
    case 4:
      d.levelFigure = 2;
      break;
    case 5:
    case 6:
    case 10:
      d.levelFigure = 1;
      break;
    default:
      d.levelFigure = 0;
      break;
  }
  fl[2] = fl[3] = fl[4] = fl[5] = fl[6] = 0;
  // Lets types 8 and 9 take the shortcut in ApplyGradeFactor.
  if (setting && setting->roadMode == 1 && switchWord == 0) fl[11] = 1;
}

// ---- Parcel evaluator, pure parts ----
uint32_t PATH_ParcelPieceLength(int32_t dx, int32_t dy, uint32_t sx, uint32_t sy) {
  // The scales are fixed point with 8 fraction bits, so 256 means 1. The product is 64-bit to
  // avoid overflow.
  uint32_t a = static_cast<uint32_t>((static_cast<uint64_t>(std::abs(dx)) * sx) >> 8);
  uint32_t b = static_cast<uint32_t>((static_cast<uint64_t>(std::abs(dy)) * sy) >> 8);
  uint32_t hi = a > b ? a : b, lo = a > b ? b : a;
  // Estimates the diagonal without a root: 100 and 100 give 100 + 41 = 141, while 300 and 400 give
  // 524 instead of 500.
  return hi + ((lo * 53) >> 7);
}

// Returns the middle of a 5-degree step, not the exact angle: equal positive dx and dy give bin 9,
// so 47. With dx negative it is 133. Two zeros give 180.
int32_t PATH_ParcelArctan(int32_t dx, int32_t dy) {
  if (dx == 0) return dy == 0 ? 180 : dy > 0 ? 90 : -90;
  static constexpr int32_t kBounds[17] = {9, 17, 27, 36, 47, 57, 71, 83, 100, 119, 143, 173, 215, 290, 374, 567, 1143};
  int64_t ratio = static_cast<int64_t>(dy) * 100 / dx;
  if (ratio < 0) ratio = -ratio;
  int32_t bin = 0;
  while (bin < 17 && ratio >= kBounds[bin]) ++bin;
  int32_t r = 2 + 5 * bin;
  if (dx > 0) return dy > 0 ? r : -r;
  return dy > 0 ? 180 - r : r - 180;
}

// The shorter the segment, the dearer the turn. Limits belong to the next step: 67 costs 4017 and
// 68 costs 2017.
uint32_t PATH_ParcelUTurnCost(uint32_t seg) {
  if (seg < 34) return 8017;
  if (seg < 68) return 4017;
  if (seg < 182) return 2017;
  return 117;
}
