// Guidance triggers: the trigger table that turns a guide point's kind word into trigger records,
// the trigger data of one coming guide point, and the announcement items that hand sentences to the
// voice output manager.
#pragma once

#include <cstdint>

#include "guidance/gud_locator.h"
#include "guidance/gud_records.h"
#include "guidance/gud_voice_sentence.h"
#include "platform/geo.h"
#include "routeplan/path_request.h"

class GUD_RouteTask;
class GUD_TP_TrigData;
class GUD_VoiceOutputManager;

constexpr uint32_t GUD_ERR_TRIG_ID = 0xF00B0E00u;
constexpr uint32_t GUD_ERR_TRIG_CODES = 0xF00B0E01u;
constexpr uint32_t GUD_ERR_TRIG_ROW = 0xF00B0E02u;
constexpr uint32_t GUD_ERR_TRIG_INDEX = 0xF00B0E03u;
constexpr uint32_t GUD_ERR_TRIG_COUNT = 0xF00B0E04u;
constexpr uint32_t GUD_ERR_TRIG_DISTANCE = 0xF00B0E05u;
constexpr uint32_t GUD_ERR_TRIG_RECORD = 0xF00B1302u;
constexpr uint32_t GUD_ERR_TRIG_NO_ARROW = 0xF00B1303u;

constexpr uint32_t GUD_TP_DEFINITIONS = 68;
constexpr uint32_t GUD_TP_COLUMNS = 6;
constexpr uint32_t GUD_TP_ROW_END = 0xFFFFFFFFu;
constexpr int32_t GUD_TP_NO_DISTANCE = 0x7FFFFFFF;
constexpr uint32_t GUD_TP_MAX_CODES = 6;
constexpr uint32_t GUD_TP_MAX_TRIGGERS = 10;

constexpr uint32_t GUD_TP_CODE_SILENT = 155;
constexpr uint32_t GUD_TP_CODE_KIND = 96;
constexpr uint32_t GUD_TP_CODE_FAR = 97;

enum GUD_TP_Flag : uint32_t {
  GUD_TP_LATE = 0x1,
  GUD_TP_PASS = 0x2,
  GUD_TP_FINAL = 0x8,
  GUD_TP_SHORT_LEAD = 0x10,
  GUD_TP_OPENING = 0x40,
  GUD_TP_EXTRA = 0x80,
  GUD_TP_REMAP = 0x100,
  GUD_TP_ADD_101 = 0x200,
  GUD_TP_REPLACE = 0x400,
  GUD_TP_ADD_114 = 0x800,
};

struct GUD_TP_TrigDef {
  uint32_t code;
  uint32_t flags;
};

struct GUD_TP_TrigRecord {
  uint32_t flags;
  int32_t distance;
  uint16_t codeCount;
  uint32_t codes[GUD_TP_MAX_CODES];
};

// The codes of a record, without flags and distance.
struct GUD_TP_SentencePart {
  uint16_t codeCount;
  uint32_t codes[GUD_TP_MAX_CODES];
};

// A row of six columns and its end mark.
struct GUD_TP_Row {
  uint32_t column[GUD_TP_COLUMNS + 1];
};

class GUD_TP_TrigTableBase {
 public:
  virtual ~GUD_TP_TrigTableBase() = default;
  virtual void AdjustDistanceRow(uint16_t kindWord, GUD_TP_Row* row) = 0;
  virtual void AdjustTriggerRow(uint16_t kindWord, GUD_TP_Row* row) = 0;
  virtual void ReplaceCodes(uint16_t guideNumber, GUD_TP_TrigRecord* record) = 0;
  virtual void AddCodes(uint16_t guideNumber, GUD_TP_TrigRecord* record) = 0;

  void LoadDefinitions();
  bool GetDefinition(uint32_t id, GUD_TP_TrigDef* definition) const;
  uint16_t CountTriggers(uint16_t kindWord);
  bool MakeTrigger(uint16_t guideNumber, uint16_t index, GUD_TP_TrigRecord* record);
  bool MakeLastSentence(uint16_t guideNumber, uint16_t index, GUD_TP_SentencePart* part);
  bool TriggerRow(uint16_t kindWord, GUD_TP_Row* row);
  bool DistanceRow(uint16_t kindWord, GUD_TP_Row* row);
  // Column and id of the index-th non-zero entry (column 0 counting as the 0th).
  bool FindTrigger(uint16_t kindWord, uint16_t index, uint32_t* column, uint32_t* id);
  // The id of the index-th non-zero entry counted from 1 (index 0: the first; fewer: the last).
  bool FindSaidTrigger(uint16_t kindWord, uint16_t index, uint32_t* id);

  static uint32_t KindCode(uint16_t kindWord);
  static uint32_t ExtraCode(uint16_t kindWord, uint16_t nextKindWord);
  static uint32_t RemapCode(uint32_t code);

 protected:
  // Appends a code; a seventh reports 0xF00B0E01 and is dropped.
  static bool AppendCode(GUD_TP_TrigRecord* record, uint32_t code);

 private:
  // Steps 3 and 4 of a record: the definition's code and every rule that adds or changes codes.
  bool FillCodes(uint16_t guideNumber, uint16_t kindWord, uint16_t nextKindWord, const GUD_TP_TrigDef& definition,
                 GUD_TP_TrigRecord* record);

  GUD_TP_TrigDef definitions_[GUD_TP_DEFINITIONS] = {};
};

class GUD_TP_TrigTable : public GUD_TP_TrigTableBase {
 public:
  GUD_TP_TrigTable() = default;
  void AdjustDistanceRow(uint16_t kindWord, GUD_TP_Row* row) override;
  void AdjustTriggerRow(uint16_t kindWord, GUD_TP_Row* row) override;
  void ReplaceCodes(uint16_t guideNumber, GUD_TP_TrigRecord* record) override;
  void AddCodes(uint16_t guideNumber, GUD_TP_TrigRecord* record) override;
  uint32_t VariantCode(uint16_t guideNumber, uint32_t code);
  uint16_t Mode() const { return mode_; }

 private:
  // Nothing in the system selects another mode; the mode-0 rows and codes are kept as designed.
  uint16_t mode_ = 1;
};

// The built-in definition of a trigger id (tests compare against it).
const GUD_TP_TrigDef& GUD_TP_BuiltInDefinition(uint32_t id);

// --- The neighbours of the trigger control ---

// The arrival time's figures that the trigger control reads and keeps.
class GUD_GM_ArriveTimeIf {
 public:
  virtual ~GUD_GM_ArriveTimeIf() = default;
  // Recomputes the way-ahead figures from the current guide point's distance.
  virtual void UpdateDistances(int32_t next, const PATH_PointRecord& position) = 0;
  // The next guide point's distance kept for the time off the route.
  virtual void SetNext(int32_t distance, uint32_t flag) = 0;
  virtual bool GetNext(int32_t* distance) = 0;
  virtual void ClearNext() = 0;
  // The off-route reference point: 0 with it and its flag, -1 when none is set.
  virtual int32_t GetReference(GEO_Pair* point, uint32_t* flag) = 0;
  // Metres along the route from the current link to the end of ring link ringIndex.
  virtual uint32_t RouteDistanceTo(uint16_t ringIndex, int16_t branchAttribute) = 0;
  virtual void ResetPrediction() = 0;
};

// The reroute control's state (2: a re-route is running).
class GUD_GM_RerouteControlIf {
 public:
  virtual ~GUD_GM_RerouteControlIf() = default;
  virtual uint32_t GetState() = 0;
};

// The passed route points.
class GUD_GM_DropControlIf {
 public:
  virtual ~GUD_GM_DropControlIf() = default;
  // The via point at route point routePoint is passed.
  virtual void Drop(uint16_t routePoint) = 0;
  virtual void SetPassedCount(int16_t count) = 0;
  virtual int16_t GetPassedCount() = 0;
};

// Installed by their owners (tests install doubles); null (the default) is skipped: no figures, the
// reroute control idle, the passed count taken from the engine state.
void GUD_SetArriveTime(GUD_GM_ArriveTimeIf* arrive);
GUD_GM_ArriveTimeIf* GUD_GetArriveTime();
void GUD_SetRerouteControl(GUD_GM_RerouteControlIf* control);
GUD_GM_RerouteControlIf* GUD_GetRerouteControl();
void GUD_SetDropControl(GUD_GM_DropControlIf* control);
GUD_GM_DropControlIf* GUD_GetDropControl();

constexpr uint32_t GUD_ERR_TRIG_CREATE = 0xF00B1300u;
constexpr uint32_t GUD_ERR_TRIG_VARIANT = 0xF00B1301u;
constexpr uint32_t GUD_ERR_TRIG_NO_LIST = 0xF00B1304u;
constexpr uint32_t GUD_TP_WINDOW = 4;
constexpr uint32_t GUD_SENTENCE_VIA_POINT = 125;
constexpr uint32_t GUD_SENTENCE_DESTINATION = 99;
constexpr uint32_t GUD_SENTENCE_NO_POINT = 97;
constexpr uint32_t GUD_ARRIVAL_METRES = 50;
// Announcement kinds of the trigger control's own announcements.
constexpr uint32_t GUD_ANNOUNCE_PASSING = 3;
constexpr uint32_t GUD_ANNOUNCE_ARRIVAL = 4;
constexpr uint32_t GUD_ANNOUNCE_DIRECT = 5;

// The window of coming guide points with their trigger data: the current guide point first, at most
// four, slot (first + i) mod 4 holding window position i. On every position it finds the current
// guide point and its distance, lets its triggers fire, passes what lies behind, refills and
// publishes the window, and makes the announcements no trigger holds (via point, destination, no
// guide point ahead).
class GUD_TP_TrigControl : public GUD_TriggerControlIf {
 public:
  explicit GUD_TP_TrigControl(GUD_RouteTask* task = nullptr) : task_(task) {}
  ~GUD_TP_TrigControl() override;
  GUD_TP_TrigControl(const GUD_TP_TrigControl&) = delete;
  GUD_TP_TrigControl& operator=(const GUD_TP_TrigControl&) = delete;

  void Reset();
  void Update(const GUD_PositionRecord& position);
  bool UpdateWindow(const GUD_PositionRecord& position);
  int32_t DistanceAhead(uint16_t guideNumber, const GUD_PositionRecord& position);
  void PassGuidePoint(uint16_t kindWord);
  void PassViaPoint();
  bool AddGuidePoint(uint16_t guideNumber, int32_t distance, const uint32_t position[2],
                     const GUD_PositionRecord& record);
  void FillWindow(const GUD_PositionRecord& position);
  void PublishGuidePoints();
  void Restart();
  // The trigger data at window position i; null when i is at or beyond the count.
  virtual GUD_TP_TrigData* WindowEntry(uint32_t i);
  int32_t CurrentDistance();
  bool Announce(uint32_t number, uint32_t kind, uint32_t variant);
  void RepeatCurrent();
  void CheckArrival(int32_t distance);
  bool DistanceToRouteEnd(int32_t* distance);
  // Queues the tour-time end (event 19).
  virtual void NotifyTourTimeEnd();
  void MarkPassedEntries(uint32_t ringStart, uint16_t attributeWord) override;
  static uint32_t LinkLengthBetween(uint32_t a, uint32_t b);

  uint16_t First() const { return first_; }
  uint16_t Count() const { return count_; }
  bool IsFinished() const { return finished_ != 0; }
  void SetFinished() { finished_ = 1; }
  uint8_t& OpeningDone() { return openingDone_; }
  uint8_t& TollDisplayOn() { return tollDisplayOn_; }

 private:
  GUD_TP_TrigData*& Slot(uint32_t i) { return slots_[(first_ + i) % GUD_TP_WINDOW]; }
  // The guide point's position as longitude and latitude.
  static bool PointPosition(const GUD_GuideInfoEntry& entry, uint32_t out[2]);

  GUD_RouteTask* task_;
  uint16_t first_ = 0;
  uint16_t count_ = 0;
  uint8_t finished_ = 0;
  uint8_t openingDone_ = 0;
  GUD_TP_TrigData* slots_[GUD_TP_WINDOW] = {};
  uint8_t tollDisplayOn_ = 0;
  uint8_t tollBytes_[2] = {};
};

class GUD_TP_DisplayNotice;
class GUD_TP_GuideItem;
class GUD_TP_ArrivalItem;

// One trigger point of a guide point; the trigger data owns it and asks only its current one. It
// prepares its announcement items when made, and on every position decides whether it fires at the
// vehicle's distance to the guide point.
class GUD_TP_TrigPoint {
 public:
  GUD_TP_TrigPoint(GUD_RouteTask* task, GUD_TP_TrigData* data, const GUD_TP_TrigRecord& record)
      : task_(task), data_(data), record_(record) {}
  // Deletes the display notice and both announcement items.
  virtual ~GUD_TP_TrigPoint();
  GUD_TP_TrigPoint(const GUD_TP_TrigPoint&) = delete;
  GUD_TP_TrigPoint& operator=(const GUD_TP_TrigPoint&) = delete;
  // Creates the display notice and the announcement items and prepares them.
  virtual void Init();
  // 1 when the trigger is consumed at distance d (fired, or passed without a word), 0 when not yet.
  virtual int32_t CheckFire(int32_t distance);
  // The lead distance of its announcement item, 0 without one.
  virtual uint32_t OwnLeadDistance();
  bool TestFlag(uint32_t mask) const { return (record_.flags & mask) != 0; }
  bool HasSentence() const { return record_.codeCount != 0; }
  const GUD_TP_TrigRecord& Record() const { return record_; }
  GUD_RouteTask* Task() const { return task_; }
  GUD_TP_TrigData* Data() const { return data_; }

 private:
  uint16_t KindWord() const;
  // Notice (when d > 0), the item and, for the final trigger, the arrival mark and item.
  void Speak(int32_t distance, bool withArrival);
  // Within 50 m of the route's last route point.
  bool NearRouteEnd() const;

  GUD_RouteTask* task_;
  GUD_TP_TrigData* data_;
  GUD_TP_TrigRecord record_;
  GUD_TP_GuideItem* voice_ = nullptr;
  GUD_TP_DisplayNotice* notice_ = nullptr;
  GUD_TP_ArrivalItem* arrivalVoice_ = nullptr;
};

// The display action of a trigger point: the record's flags above 0xFFFF switch display
// information on in the data manager and raise the display events.
class GUD_TP_DisplayNotice {
 public:
  GUD_TP_DisplayNotice(GUD_TP_TrigControl* owner, GUD_RouteTask* task, uint32_t flags)
      : owner_(owner), task_(task), flags_(flags) {}
  virtual ~GUD_TP_DisplayNotice() = default;
  virtual void Reserved() {}
  void Fire(uint16_t kindWord);

 private:
  GUD_TP_TrigControl* owner_;
  GUD_RouteTask* task_;
  uint32_t flags_;
};

using GUD_TP_TrigPointMaker = GUD_TP_TrigPoint* (*)(GUD_RouteTask* task, GUD_TP_TrigData* data,
                                                   const GUD_TP_TrigRecord& record);
// Tests install their double; null (the default) makes the trigger point itself.
void GUD_TP_SetTrigPointMaker(GUD_TP_TrigPointMaker maker);

class GUD_TP_TrigData {
 public:
  GUD_TP_TrigData(GUD_RouteTask* task, GUD_TP_TrigControl* control, uint16_t guideNumber);
  virtual ~GUD_TP_TrigData();
  GUD_TP_TrigData(const GUD_TP_TrigData&) = delete;
  GUD_TP_TrigData& operator=(const GUD_TP_TrigData&) = delete;
  virtual void Build(const uint32_t position[2], int32_t distance);

  void Rebuild();
  bool CheckCurrent();
  bool HasRoom(int32_t distance, uint32_t speedKmh);
  void RepeatLast();
  void MarkPassedEntries(uint32_t ringStart, uint16_t attributeWord);

  int32_t Distance() const { return distance_; }
  void SetDistance(int32_t distance) { distance_ = distance; }
  uint16_t Count() const { return count_; }
  uint16_t CurrentIndex() const { return current_; }
  GUD_TP_TrigPoint* Point(uint32_t i) const { return i < GUD_TP_MAX_TRIGGERS ? points_[i] : nullptr; }
  uint16_t GuideNumber() const { return guideNumber_; }
  GUD_RouteTask* Task() const { return task_; }
  GUD_TP_TrigControl* Control() const { return control_; }
  GUD_GuideInfoEntry* Entry() const { return entry_; }
  GUD_CrossingItem* Crossing() const { return crossing_; }
  GUD_ArrowItem* Arrow() const { return arrow_; }

 private:
  // Makes the trigger points of the first count slots; false (count 0, reported) when a record
  // cannot be made.
  bool MakePoints(bool farCode);
  void DeletePoints();

  GUD_RouteTask* task_;
  GUD_TP_TrigControl* control_;
  uint16_t guideNumber_;
  GUD_GuideInfoEntry* entry_;
  GUD_CrossingItem* crossing_;
  GUD_ArrowItem* arrow_;
  uint32_t position_[2] = {};
  uint16_t current_ = 0;
  uint16_t count_ = 0;
  int32_t distance_ = 0;
  GUD_TP_TrigPoint* points_[GUD_TP_MAX_TRIGGERS] = {};
};

// --- Announcement items ---

class GUD_TP_TrigItem {
 public:
  explicit GUD_TP_TrigItem(GUD_VG_VoiceSentenceInfo* sentence);
  virtual ~GUD_TP_TrigItem() = default;
  GUD_TP_TrigItem(const GUD_TP_TrigItem&) = delete;
  GUD_TP_TrigItem& operator=(const GUD_TP_TrigItem&) = delete;

  // The request is made, queued and prepared.
  bool Prepare();
  void Speak();
  uint32_t LeadDistance();
  // A new distance sends the request back to preparation.
  void SetDistance(int32_t distance);
  GUD_VG_VoiceSentenceInfo* Sentence() const { return sentence_; }

 protected:
  GUD_VoiceOutputManager* manager_;
  GUD_VG_VoiceSentenceInfo* sentence_;
};

class GUD_TP_GuideItem : public GUD_TP_TrigItem {
 public:
  GUD_TP_GuideItem(uint16_t guideNumber, const GUD_TP_TrigRecord& record, GUD_TP_TrigControl* owner, uint32_t kind);
  // Withdraws the sentence's request.
  ~GUD_TP_GuideItem() override;

 private:
  GUD_VG_GuidePointSentence own_;
};

class GUD_TP_DirectItem : public GUD_TP_TrigItem {
 public:
  GUD_TP_DirectItem(GUD_TP_TrigControl* owner, uint32_t kind);
  int32_t AddSentence(uint32_t number) { return own_.AddSentence(number); }
  void AddPhrase(uint32_t phrase) { own_.AddPhrase(phrase); }

 private:
  GUD_VG_DirectSentence own_;
};

class GUD_TP_ArrivalItem : public GUD_TP_TrigItem {
 public:
  GUD_TP_ArrivalItem(GUD_TP_TrigControl* owner, GUD_RouteTask* task, uint32_t kind);

 private:
  GUD_VG_ArrivalSentence own_;
};
