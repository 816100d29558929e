// Link cost evaluators: the base turns each link slot's description and flags into a time (tenths of a
// second) and a weighted cost, and holds the turn cost rules; the network evaluator fills the slots
// of one node of the level road network.
#pragma once

#include <cstdint>

#include "routeplan/path_search_records.h"

struct PATH_SearchConditions;
class PATH_SectionList;
class PATH_RoadNetwork;
class PATH_LevelProc;
class PATH_ParcelSearchEngine;
struct PATH_ParcelLabel;
struct PATH_ConnectionScratch;

struct PATH_LinkDesc {
  uint32_t length = 0;  // metres; 0: no link in this slot
  uint16_t linkType = 0;
  uint16_t roadClass = 0;
  uint16_t gradeIndex = 0;
  uint16_t levelFigure = 0;
  uint8_t direction = 0;
  uint16_t delayCount = 0;
};

// A link at a junction, as the turn rules see it.
struct PATH_TurnDesc {
  uint16_t linkType = 0;
  uint16_t roadClass = 0;
  uint16_t grade = 0;
  int16_t angle = 0;              // degrees from the incoming link; 9999 unknown
  uint16_t junctionValue = 0xFFFF;
  uint16_t turnClass = 0;
  uint32_t length = 0;
};
static_assert(sizeof(PATH_TurnDesc) == 16, "turn descriptor is 16 bytes");

constexpr uint32_t PATH_COST_UNSET = 0xFFFFFFFFu;
constexpr int16_t PATH_ANGLE_UNKNOWN = 9999;

class PATH_LinkCost {
 public:
  static constexpr int kSlots = 28;
  static constexpr int kFlags = 12;

  PATH_LinkCost();
  virtual ~PATH_LinkCost() = default;

  virtual void EvaluateFirst() { Evaluate(0); }
  virtual void Evaluate(int slot);
  virtual void PrepareNode() = 0;
  virtual void PrepareLink(int slot, int direction) = 0;
  virtual void AdjustSpeed(int, uint32_t*) {}
  virtual uint32_t GetTurnCost(int32_t toType, int32_t fromType, uint32_t toClass, uint32_t fromClass, uint32_t toMark,
                               uint32_t fromMark);
  virtual void ApplyLinkTypeFactor(int slot);
  virtual void ApplyGradeFactor(int slot);
  virtual void ApplyRoadClassAdjust(int slot);
  virtual void AdjustWorkValues(int) {}
  virtual void ApplyConditionFactors(int slot);
  virtual void AdjustCost(int) {}
  virtual bool IsFixedSpeed(int slot) const;
  virtual bool IsLinkFlagged(int) const { return false; }
  virtual void AdjustForTime(int) {}

  void Reset();
  bool GetCachedCost(int slot, uint32_t* out);
  uint32_t ComputeTime(int slot);
  bool GetTimeSeconds(int slot, uint32_t* out);
  bool GetFirstTimeSeconds(uint32_t* out) { return GetTimeSeconds(0, out); }
  bool GetTimeCopySeconds(int slot, uint32_t* out);
  bool GetTurnCostValue(uint32_t* out) const;
  bool GetTurnSeconds(uint32_t* out) const;
  uint32_t GetJunctionTurnCost(uint32_t junctionMode, PATH_TurnDesc* from, PATH_TurnDesc* to, uint32_t n,
                               PATH_TurnDesc* others);
  uint32_t GetTurnAngleCost(int32_t angle, uint32_t fromType, uint32_t fromGrade, uint32_t toGrade, uint32_t toRoadClass,
                            uint32_t toLength, uint32_t junctionMode, uint32_t fromJunctionValue) const;
  static uint32_t ClassifyTurnLink(uint32_t linkType, uint32_t roadClass, uint32_t grade);
  static uint32_t GetAngleSide(int32_t angle);

  PATH_CostParam* params = nullptr;
  const PATH_SearchSetting* setting = nullptr;
  const PATH_SearchConditions* conditions = nullptr;
  const PATH_SectionList* sections = nullptr;
  PATH_LinkDesc links[kSlots];
  uint32_t flags[kSlots][kFlags];
  uint32_t cost[kSlots];
  uint32_t time[kSlots];
  uint32_t timeCopy[kSlots];
  uint16_t prepared[kSlots];
  uint32_t turnTime = PATH_COST_UNSET;
  uint32_t turnCost = PATH_COST_UNSET;
  uint32_t nodeMode = 0;
  uint32_t hour = 0;
  uint32_t stage = 0;
  uint32_t work[4] = {};
};

// The cost of slot i, evaluated when not yet cached; false when it stays unset.
inline bool PATH_Cost_GetCachedA(PATH_LinkCost* c, int slot, uint32_t* out) { return c->GetCachedCost(slot, out); }
inline uint32_t PATH_Cost_ComputeB(PATH_LinkCost* c, int slot) { return c->ComputeTime(slot); }

// The values of one network link slot (N0-N11).
struct PATH_NetLinkRecord {
  uint32_t n[12];
};

class PATH_NetLinkCost : public PATH_LinkCost {
 public:
  PATH_NetLinkCost() = default;
  ~PATH_NetLinkCost() override = default;

  void Init(PATH_RoadNetwork* network, const PATH_SearchConditions* conditions, const PATH_SectionList* sections,
            const PATH_SearchSetting* setting, PATH_LevelProc* levelProc, const uint8_t* transitionSwitch);
  void Bind(uint32_t ref, PATH_CostParam* params, uint32_t hour);
  void PrepareNode() override;
  void PrepareLink(int slot, int direction) override;
  void AdjustSpeed(int slot, uint32_t* speed) override;
  void AdjustWorkValues(int slot) override;
  void AdjustCost(int slot) override;
  bool IsFixedSpeed(int slot) const override;
  bool IsLinkFlagged(int slot) const override;
  void AdjustForTime(int slot) override;
  // The turn at node r between slots a and b (order 0: a outgoing, b incoming; 1: swapped); a slot
  // with bit 15 is a pseudo-slot: bits 0-8 direction, bit 9 mark, bits 10-13 link type. Returns the
  // transition part; sets the turn time and the turn cost.
  uint32_t EvaluateTurn(uint32_t r, uint32_t a, uint32_t b, int order);

  PATH_RoadNetwork* network = nullptr;
  PATH_LevelProc* levelProc = nullptr;
  const uint8_t* transitionSwitch = nullptr;  // the search step's byte
  uint32_t node = 0;
  PATH_NetLinkRecord records[kSlots];
};

// What the parcel evaluator reads of the parcel-road search's label it is bound to: the label's
// current step, the cached network parcel records at its point and the engine's own words.
class PATH_ParcelLabelSource {
 public:
  virtual ~PATH_ParcelLabelSource() = default;
  // Metres of the label's current step (0 when there is none or its parcel is not cached).
  virtual uint32_t StepLength() const = 0;
  // The unpacked link record's flag word and the grade word at the label; false when the cache has no
  // record for it.
  virtual bool NodeRecord(uint16_t* flagWord, uint16_t* gradeWord) const = 0;
  virtual uint16_t NodeKind() const = 0;
  // The first word of the label's current point record and the node flags of its current element.
  virtual uint16_t PointWord() const = 0;
  virtual uint16_t NodeFlags() const = 0;
  virtual uint16_t AttributeWord() const = 0;
};

// The evaluator of the link one parcel-road label stands on. Its turn evaluation comes with the
// parcel-road search, whose labels and connection scratch it reads.
class PATH_ParcelLinkCost : public PATH_LinkCost {
 public:
  PATH_ParcelLinkCost() = default;
  ~PATH_ParcelLinkCost() override = default;

  // Binds the label, the cost parameters and the switch word (0 allows link flag 11).
  void Bind(const PATH_ParcelLabelSource* label, PATH_CostParam* params, uint32_t switchWord);
  void PrepareNode() override { PrepareLink(0, 0); }
  void PrepareLink(int slot, int direction) override;
  // The turn from the bound label (first) into the entered label, the move extending `previous`;
  // order 0 forward, 1 reverse. Sets the turn time and the turn cost.
  void EvaluateTurn(PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* first, const PATH_ParcelLabel* entered,
                    const PATH_ParcelLabel* previous, int order, const PATH_ConnectionScratch* scratch);

  const PATH_ParcelLabelSource* label = nullptr;
  uint32_t switchWord = 0;
  // The time-dependent value and the position value of link queries.
  uint32_t timeValue = 0;
  uint32_t positionValue = 0;
};

// Geometry of parcel-road labels: the metres of a label's current step, its first shape step in
// coordinate units (|dx| + |dy|), and the shape angle between two positions (0-359, 9999 unknown).
uint32_t PATH_ParcelStepLength(const PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* label);
// The metres of a label's current step as a route stores them: each piece of the step weighed by the
// metres per unit of the link's own parcel in x and y and measured straight (the cost length above is
// a quick upper bound with coarser scales, up to 8 % long on a diagonal). 0 without a step.
uint32_t PATH_ParcelStepMetres(const PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* label);
uint32_t PATH_ParcelFirstStep(const PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* label);
int32_t PATH_ParcelShapeAngle(const PATH_ParcelSearchEngine* engine, const PATH_ParcelLabel* a,
                              const PATH_ParcelLabel* b);

// Pure parts of the parcel evaluator that do not need the parcel-road search's labels: the length
// of one shape piece, the arctangent approximation, and the U-turn cost ladder.
uint32_t PATH_ParcelPieceLength(int32_t dx, int32_t dy, uint32_t scaleX, uint32_t scaleY);
int32_t PATH_ParcelArctan(int32_t dx, int32_t dy);
uint32_t PATH_ParcelUTurnCost(uint32_t firstStep);
constexpr uint32_t PATH_PARCEL_TURN_DEFAULT = 17;
constexpr uint32_t PATH_PARCEL_TURN_SHORT = 47;
