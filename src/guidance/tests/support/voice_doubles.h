// The guidance test support for voice and triggers: a synthetic sentence table in the built-in
// table's format, doubles of the voice buffer module (phrase list, phrase buffer, placeholder phrase
// elements), of the trigger point and its display notice, of the trigger control's window and tour
// time, and the voice listener that hands every event 33 to the real voice engine.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "guidance/gud_event.h"
#include "guidance/gud_trigger.h"
#include "guidance/gud_voice_data.h"
#include "guidance/gud_voice_sentence.h"
#include "guidance/tests/support/guidance_doubles.h"

class CChorvel;
class TempDeviceRoot;

constexpr uint32_t Placeholder(uint32_t code) { return 0xFFFF0000u | code; }

// A sentence table image: the 100-byte header, the 294-entry index from byte 100 to 688, and the
// records from 688 on, each at a multiple of 4.
class SyntheticSentenceTable {
 public:
  // The rows the guidance tests speak (sentence numbers of the trigger table's codes).
  static SyntheticSentenceTable Standard();
  void Set(uint32_t number, std::vector<uint32_t> items) { records_[number] = std::move(items); }
  // An index entry written as given (damaged tables).
  void SetRawIndex(uint32_t number, uint16_t offset) { rawIndex_[number] = offset; }
  std::vector<uint8_t> Build() const;

 private:
  std::map<uint32_t, std::vector<uint32_t>> records_;
  std::map<uint32_t, uint16_t> rawIndex_;
};

// What the voice buffer module's doubles saw.
struct MadeElement {
  GUD_VG_ElementClass elementClass;
  uint32_t guideNumber;
  uint32_t placeholder;
  int32_t distance;
};

class VoiceServicesDouble : public GUD_VG_VoiceServices {
 public:
  // Installs itself with the standard table; uninstalls in the destructor.
  VoiceServicesDouble();
  ~VoiceServicesDouble() override;
  VoiceServicesDouble(const VoiceServicesDouble&) = delete;
  VoiceServicesDouble& operator=(const VoiceServicesDouble&) = delete;

  GUD_VG_VoiceBuffer* NewVoiceBuffer() override;
  GUD_VG_VoiceDevice* NewVoiceDevice() override;
  GUD_VG_PhraseItem* NewElement(GUD_VG_ElementClass elementClass, uint32_t guideNumber, uint32_t placeholder,
                                int32_t distance) override;
  uint32_t LookupDetail(uint32_t placeholder, uint32_t index, uint32_t* phrases, uint32_t capacity) override;
  const uint8_t* SentenceTable(size_t* size) override;

  void UseTable(const SyntheticSentenceTable& table) { image = table.Build(); }

  std::vector<uint8_t> image;
  // Scripted answers of the placeholder elements, by placeholder item (0xFFFFxxxx).
  std::map<uint32_t, uint32_t> appendStatus;
  std::map<uint32_t, uint32_t> direction;
  // Scripted detail entries by (placeholder, index).
  std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> details;
  // Runs inside every phrase buffer start (the moment a request begins to speak).
  std::function<void()> onStart;
  // Buffers with fewer slots than 16 (a nearly full list).
  uint32_t bufferSlots = 16;

  std::vector<MadeElement> made;
  std::vector<std::vector<uint32_t>> lists;  // each phrase list's phrases when it was dropped
  std::vector<std::pair<uint32_t, uint32_t>> starts;  // (mode, value) of each start
  uint32_t releases = 0;
};

// The trigger control's window and tour-time end, as the trigger data and the sentences reach them.
class TrigControlDouble : public GUD_TP_TrigControl {
 public:
  GUD_TP_TrigData* WindowEntry(uint32_t i) override { return i < window.size() ? window[i] : nullptr; }
  void NotifyTourTimeEnd() override { ++tourTimeEnds; }
  void MarkPassedEntries(uint32_t ringStart, uint16_t) override { markedFrom.push_back(ringStart); }
  std::vector<GUD_TP_TrigData*> window;
  uint32_t tourTimeEnds = 0;
  std::vector<uint32_t> markedFrom;
};

class TourTimeDouble : public GUD_GM_TourTime {
 public:
  uint8_t GetStart(SYSTEMTIME* out) override {
    if (started) *out = start;
    return started ? 1 : 0;
  }
  bool started = false;
  SYSTEMTIME start = {};
};

// The trigger point double: its Init makes the announcement items as the trigger point does
// (display notice for flags above 0xFFFF; final: guide item and arrival item of kind 4; via point
// with pass marker: kind 3; else kind 2; the guide item prepared). Its fire check answers what the
// script says, by default 1 once the distance is at or below the record's distance, speaking the
// item (and the arrival item) and firing the notice.
class TrigPointDouble : public GUD_TP_TrigPoint {
 public:
  TrigPointDouble(GUD_RouteTask* task, GUD_TP_TrigData* data, const GUD_TP_TrigRecord& record)
      : GUD_TP_TrigPoint(task, data, record) {}
  ~TrigPointDouble() override;
  void Init() override;
  int32_t CheckFire(int32_t distance) override;
  uint32_t OwnLeadDistance() override;
  // What the default fire does.
  void Fire();

  std::unique_ptr<GUD_TP_GuideItem> item;
  std::unique_ptr<GUD_TP_ArrivalItem> arrival;
  bool notice = false;
};

// Installs the trigger point maker while it lives and records what was made and fired.
class TrigPoints {
 public:
  TrigPoints();
  ~TrigPoints();
  TrigPoints(const TrigPoints&) = delete;
  TrigPoints& operator=(const TrigPoints&) = delete;

  static TrigPoints* Current();
  std::vector<GUD_TP_TrigRecord> made;
  std::vector<uint32_t> noticeFlags;  // flags of each display notice fired
  std::vector<uint32_t> itemKinds;    // announcement kind of each item made
  // Replaces the default fire check: (point, distance) -> answer.
  std::function<int32_t(TrigPointDouble&, int32_t)> script;
  // When set, a record for which it answers false gets no trigger point (its slot stays empty).
  std::function<bool(const GUD_TP_TrigRecord&)> make;
};

// A guide point written into guidance work memory: its guide-info entry (sequence, kind word, lane
// values), crossing item flags and arrow item.
void WriteGuidePoint(uint16_t guideNumber, uint16_t kindWord, uint16_t crossingFlags = 0);

// Hands every voice event to the voice engine on the headless sound backend, with the sample voice
// set copied into a device folder, and waits until each announcement has played.
class VoiceListener {
 public:
  VoiceListener();
  ~VoiceListener();
  VoiceListener(const VoiceListener&) = delete;
  VoiceListener& operator=(const VoiceListener&) = delete;
  // Pops every queued event (as the display controller does after each step); what GuideSound
  // answered for each event 33.
  std::vector<int> Drain();
  // The file names played so far ("030.wav", ...).
  std::vector<std::string> Played() const;

  std::vector<GUD_Event> voiceEvents;
  std::vector<GUD_Event> otherEvents;  // every other event popped, in order

 private:
  std::unique_ptr<TempDeviceRoot> device_;
  std::unique_ptr<CChorvel> engine_;
};

// The guidance harness with the voice doubles installed, work memory located and the voice output
// manager initialised; the manager is released with it.
class VoiceHarness {
 public:
  VoiceHarness();
  ~VoiceHarness();
  VoiceHarness(const VoiceHarness&) = delete;
  VoiceHarness& operator=(const VoiceHarness&) = delete;
  GUD_VoiceOutputManager& Manager();
  // The vehicle speed the position store gives, in 0.1 km/h.
  void SetSpeed(uint16_t tenthKmh);
  // The ids of the voice events queued so far (p1 of each), popping every event.
  std::vector<uint32_t> SpokenSentences();

  GuidanceHarness harness;
  VoiceServicesDouble services;
};

// The arrival time as the trigger control sees it: records every figure update and the next-point
// distance kept; the off-route reference point and the route distance are scripted. Installs itself
// for its lifetime.
class ArriveTimeDouble : public GUD_GM_ArriveTimeIf {
 public:
  ArriveTimeDouble() { GUD_SetArriveTime(this); }
  ~ArriveTimeDouble() override { GUD_SetArriveTime(nullptr); }
  void UpdateDistances(int32_t next, const PATH_PointRecord&) override { updates.push_back(next); }
  void SetNext(int32_t distance, uint32_t) override {
    hasNext = true;
    next = distance;
  }
  bool GetNext(int32_t* distance) override {
    if (hasNext) *distance = next;
    return hasNext;
  }
  void ClearNext() override { hasNext = false; }
  int32_t GetReference(GEO_Pair* point, uint32_t* flag) override {
    if (!hasReference) return -1;
    *point = reference;
    *flag = referenceFlag;
    return 0;
  }
  uint32_t RouteDistanceTo(uint16_t ringIndex, int16_t) override {
    routeDistanceAsked.push_back(ringIndex);
    return routeDistance;
  }
  void ResetPrediction() override { ++resets; }

  std::vector<int32_t> updates;
  bool hasNext = false;
  int32_t next = 0;
  bool hasReference = false;
  GEO_Pair reference = {};
  uint32_t referenceFlag = 0;
  uint32_t routeDistance = 0;
  std::vector<uint16_t> routeDistanceAsked;
  uint32_t resets = 0;
};

// The drop and reroute controls: records the via points dropped; the passed route-point count and
// the reroute state are scripted. Installs itself for its lifetime.
class RouteControlsDouble : public GUD_GM_DropControlIf, public GUD_GM_RerouteControlIf {
 public:
  RouteControlsDouble() {
    GUD_SetDropControl(this);
    GUD_SetRerouteControl(this);
  }
  ~RouteControlsDouble() override {
    GUD_SetDropControl(nullptr);
    GUD_SetRerouteControl(nullptr);
  }
  void Drop(uint16_t routePoint) override {
    dropped.push_back(routePoint);
    ++passed;
  }
  void SetPassedCount(int16_t count) override { passed = count; }
  int16_t GetPassedCount() override { return passed; }
  uint32_t GetState() override { return state; }

  std::vector<uint16_t> dropped;
  int16_t passed = 0;
  uint32_t state = 0;
};
