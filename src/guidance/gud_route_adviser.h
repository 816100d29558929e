// The route adviser: on every position it looks along the 32-link look-ahead ring and the adviser-area
// entries beside it and turns what lies ahead into short announcements and displays (traffic signals,
// cautions, ramps, point phrases, side features, lanes), names the national road being driven, offers
// a route advice at a marked link, and watches the road mode so that the look-ahead pass is restarted
// or run on. The adviser data beside it holds the route-advice switch, the last two advices and the
// advice road found among the stored branches.
#pragma once

#include <cstdint>
#include <memory>

#include "guidance/gud_locator.h"
#include "guidance/gud_records.h"
#include "guidance/gud_request.h"
#include "guidance/gud_save_file.h"
#include "guidedata/gdm_records.h"

class GUD_RouteTask;
class GUD_GM_RouteAdviser;

// How the adviser reads each feature from an entry (where guide-point creation gives a flag bit a
// meaning of its own, its meaning holds and the feature comes from the field that carries it).
struct GUD_AdviserFeatures {
  static bool Signal(const GUD_AdviserEntry& e);         // a signal entry is present
  static bool Caution(const GUD_AdviserEntry& e);        // creation's highway merge (0x20)
  static uint16_t CautionSelector(const GUD_AdviserEntry& e);  // its merge side
  static bool Ramp(const GUD_LinkRecord& link);          // the link is a connecting link (kind 2)
  static int16_t FeatureOffset(const GUD_AdviserEntry& e);  // creation's point offset when valid
  static bool PointPhrase(const GUD_AdviserEntry& e);    // a phrase number is present
  static uint16_t SideBits(const GUD_AdviserEntry& e);   // 0x100 / 0x200
  static bool AdvicePoint(const GUD_AdviserEntry& e);    // creation's extra mark (0x400)
  static bool Lane(const GUD_AdviserEntry& e);           // the first lane block holds lanes
};

constexpr uint16_t GUD_ADV_DETAIL_NAME = 0x2;   // the 35-byte block (the entry's road name)
constexpr uint16_t GUD_ADV_DETAIL_LANES = 0x4;  // the 20-byte block
constexpr uint16_t GUD_ADV_DETAIL_SIGNS = 0x8;  // the 146-byte block
constexpr uint16_t GUD_ADV_MERGE = 0x20;
constexpr uint16_t GUD_ADV_OFFSET_VALID = 0x40;
constexpr uint16_t GUD_ADV_SIDE_A = 0x100;
constexpr uint16_t GUD_ADV_SIDE_B = 0x200;
constexpr uint16_t GUD_ADV_ADVICE_POINT = 0x400;
// Signal bits (values, not bit numbers).
constexpr uint32_t GUD_SIGNAL_PRESENT = 0x1;
constexpr uint32_t GUD_SIGNAL_LANES = 0x2;
constexpr uint32_t GUD_SIGNAL_SIGNS = 0x4;
constexpr uint32_t GUD_SIGNAL_NAME = 0x8;
constexpr uint32_t GUD_SIGNAL_LANE_FEATURE = 0x10;
// The stored branch's flag word bit that makes it an advice road (the value 16).
constexpr uint16_t GUD_ADVICE_ROAD_FLAG = 0x10;

constexpr uint32_t GUD_ROAD_NAME_KIND = 16;
constexpr uint32_t GUD_ROAD_NAME_RESEND_MS = 3000;
constexpr uint32_t GUD_MAX_SIGNALS = 5;
constexpr int32_t GUD_SHARP_TURN = 10922;  // 60 degrees in 1/65536 of a circle

constexpr uint32_t GUD_ROAD_DECISION_RESET = 64;  // restart the look-ahead pass
constexpr uint32_t GUD_ROAD_DECISION_RUN = 128;   // run it on

// The trigger control's side the adviser uses.
class GUD_GM_AdviserTrigIf {
 public:
  virtual ~GUD_GM_AdviserTrigIf() = default;
  // The current guide point's distance (metres), 0 without one.
  virtual int32_t CurrentDistance() = 0;
  virtual bool HasGuidePoint() = 0;
  // Announcement kind 1; a sentence (variant 0) or a phrase (variant 1).
  virtual void Announce(uint32_t number, uint32_t variant) = 0;
};

// The guidance task's trigger control as that side.
class GUD_GM_AdviserTrig : public GUD_GM_AdviserTrigIf {
 public:
  explicit GUD_GM_AdviserTrig(GUD_RouteTask* task) : task_(task) {}
  int32_t CurrentDistance() override;
  bool HasGuidePoint() override;
  void Announce(uint32_t number, uint32_t variant) override;

 private:
  GUD_RouteTask* task_;
};

// The 8-byte advice: link id (u32, little-endian) and the entry's advice word (u16), then 0.
struct GUD_AdviceRoadHolder {
  uint16_t found = 0;
  GUD_LinkRecord ringLink = {};
  RT_LinkItem branch = {};
};

class GUD_GM_AdviserData : public GUD_AdviceStoreIf {
 public:
  explicit GUD_GM_AdviserData(GUD_RouteTask* /*task*/ = nullptr) {}
  ~GUD_GM_AdviserData() override = default;
  // The index block, the found flag and both advices cleared.
  virtual void Init();
  void SetEnabled(uint32_t on) { enabled_ = on != 0 ? 1 : 0; }
  uint32_t IsEnabled() const { return enabled_; }
  void SetAdviceIndex(uint32_t index) { adviceIndex_ = index & (GUD_ADVISER_ENTRIES_COUNT - 1); }
  uint32_t GetAdviceIndex() const { return adviceIndex_; }
  // The current last advice becomes the previous one.
  void PushAdvice(const uint8_t in[8]) override;
  bool GetLastAdvice(uint8_t out[8]) override;
  const uint8_t* LastAdvice() const { return last_; }
  const uint8_t* PreviousAdvice() const { return previous_; }
  void RestorePreviousAdvice();
  // The advice road among the stored branches of the look-ahead ring link the vehicle was last
  // located on (the ring's first), the next and the previous one.
  void FindAdviceRoad(const PATH_PointRecord& position);
  const GUD_AdviceRoadHolder& GetAdviceRoad() const { return road_; }
  void ClearAdviceRoad() { road_ = {}; }
  // The 20-byte advice record of a link.
  static void FillAdviceRecord(const GUD_LinkRecord& link, uint8_t out[GDM_ADVISER_MESSAGE_BYTES]);
  // The advice road holder as the data manager takes it.
  void FillAdviserState(uint8_t out[GDM_HIGHWAY_BOARDS_BYTES]) const;

  static constexpr uint32_t GUD_ADVISER_ENTRIES_COUNT = 32;

 private:
  uint32_t adviceIndex_ = 0;
  uint32_t enabled_ = 0;
  GUD_AdviceRoadHolder road_;
  uint8_t last_[8] = {};
  uint8_t previous_[8] = {};
};

// One adviser state: its window, feature and repeat guard over the link at the adviser's current index.
class GUD_GM_AdviserState {
 public:
  GUD_GM_AdviserState(GUD_GM_RouteAdviser* owner, uint32_t id) : owner_(owner), id_(id) {}
  virtual ~GUD_GM_AdviserState() = default;
  // Load, Evaluate, Store.
  void Run();
  uint32_t Id() const { return id_; }

 protected:
  void Load();
  void Store();
  // 1 to go on along the ring, 0 to switch this state off.
  virtual uint32_t Evaluate() = 0;
  // The repeat guard: false when this link was spoken of within `guard` metres of driving; otherwise
  // the link becomes the state's last one.
  bool MaySpeak(uint32_t guard);
  // Speed in km/h as the windows divide it: value A is in 0.1 km/h.
  uint32_t Speed() const;

  GUD_GM_RouteAdviser* owner_;
  uint32_t id_;
  uint32_t result_ = 1;
  uint32_t index_ = 0;
  uint32_t distance_ = 0;
  uint32_t previous_ = 0;
  GUD_AdviserEntry* entry_ = nullptr;
  const GUD_LinkRecord* link_ = nullptr;
  uint32_t linkId_ = 0;
};

class GUD_GM_RouteAdviser : public GUD_RouteAdviserIf {
 public:
  struct SignalInfo {
    uint16_t count = 0;
    uint16_t distance = 0;
    uint16_t laneCount = 0;
    uint8_t laneFlag = 0;
    bool operator==(const SignalInfo& o) const {
      return count == o.count && distance == o.distance && laneCount == o.laneCount && laneFlag == o.laneFlag;
    }
  };
  struct RoadName {
    uint8_t kind = 0;
    uint8_t roadClass = 0;
    uint16_t number = 0xFFFF;
    GDM_RoadName record = {};
    bool operator==(const RoadName& o) const;
  };

  explicit GUD_GM_RouteAdviser(GUD_RouteTask* task, GUD_GM_AdviserData* data);
  ~GUD_GM_RouteAdviser() override;
  GUD_GM_RouteAdviser(const GUD_GM_RouteAdviser&) = delete;
  GUD_GM_RouteAdviser& operator=(const GUD_GM_RouteAdviser&) = delete;

  virtual void Init();
  virtual void ClearAccumulators();
  // A test gives its own trigger side; null: the guidance task's trigger control.
  void SetTrig(GUD_GM_AdviserTrigIf* trig) { trig_ = trig != nullptr ? trig : &ownTrig_; }

  void Evaluate(const GUD_PositionRecord& position);
  void ClearSignals();
  void TakeOffRoutePosition(const GUD_PositionRecord& position) override;

  int32_t GetRoadMode() const { return roadMode_; }
  void SetLatch(uint32_t latch) { latch_ = latch; }
  uint32_t GetLatch() const { return latch_; }
  void ResetRoadMode();
  uint32_t GetDecisionTick() const { return decisionTick_; }
  uint32_t RoadModeCheck(const GUD_PositionRecord& position, int32_t s1, int32_t s2, int32_t s3);
  void UpdateRoadName(const GUD_PositionRecord& position, const GUD_AdviserEntry* first);
  void PublishSignals();
  // 1 to go on, 0 to stop.
  uint32_t Check(const GUD_PositionRecord& position, GUD_AdviserEntry* entry, uint32_t distance, uint32_t index);

  // What the states read and write.
  GUD_RouteTask* Task() const { return task_; }
  GUD_GM_AdviserData* Data() const { return data_; }
  GUD_GM_AdviserTrigIf* Trig() const { return trig_; }
  uint32_t& LastId(uint32_t state) { return lastId_[state]; }
  uint32_t& Accumulator(uint32_t state) { return accumulator_[state]; }
  uint32_t CurrentIndex() const { return currentIndex_; }
  uint32_t Distance() const { return distance_; }
  uint32_t PreviousDistance() const { return previousDistance_; }
  uint8_t& Switch(uint32_t state) { return switches_[state]; }
  const GUD_PositionRecord& Position() const { return position_; }
  GDM_CrossingDisplay& Crossing() { return crossing_; }
  SignalInfo& Signals() { return signalInfo_; }
  uint32_t& SignalBits() { return signalBits_; }
  uint16_t& FirstSignalDistance() { return firstSignalDistance_; }
  const RoadName& LastRoadName() const { return roadName_; }

 private:
  void EvaluateRoadMode(const GUD_PositionRecord& position);
  // True when the change of road mode counts.
  bool SetRoadMode(int32_t mode);
  void ClearCrossing();

  GUD_RouteTask* task_;
  GUD_GM_AdviserData* data_;
  GUD_GM_AdviserTrig ownTrig_;
  GUD_GM_AdviserTrigIf* trig_;
  uint32_t lastId_[8] = {};
  uint32_t accumulator_[8] = {};
  uint32_t currentIndex_ = 0;
  uint32_t distance_ = 0;
  uint32_t previousDistance_ = 0;
  uint8_t switches_[8] = {};
  uint16_t signalsCleared_ = 0;
  uint16_t lastResets_ = 0;
  // Road mode.
  uint32_t driven_ = 0;
  uint32_t latch_ = 0;
  int32_t roadMode_ = -4;
  int32_t lastCounted_ = -4;
  uint32_t pending_ = 0;
  uint32_t decisionTick_ = 0;
  GUD_RingDistanceCache cache_;
  uint16_t cacheResets_ = 0;  // the pass resets the kept sum belongs to
  GUD_PositionRecord position_;
  uint32_t signalBits_ = 0;
  uint16_t firstSignalDistance_ = 0;
  SignalInfo signalInfo_;
  SignalInfo previousSignalInfo_;
  GDM_CrossingDisplay crossing_ = {};
  RoadName roadName_;
  uint32_t roadNameLinkId_ = 0;
  uint32_t roadNameTick_ = 0;
  std::unique_ptr<GUD_GM_AdviserState> states_[7];
};

// The road name of national road n: "国道" n "号線" in wide characters.
void GUD_NationalRoadName(uint16_t number, char16_t* out, uint32_t capacity);

// The look-ahead entry's road-name block from the link name guide-point creation read into the
// entry: the name as UTF-8 and its byte count as the length word. A name longer than the block's 35
// bytes is cut at the end of its last word that fits, or, with no space in what fits, before the
// first character that would not fit whole. An entry without a name (or with a name that has no character
// to keep) gets an empty block, so the adviser falls back to a national road's number.
void GUD_SetRoadNameBlock(GUD_AdviserEntry* entry);
