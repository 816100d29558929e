// Voice sentences: what an announcement consists of (up to four numbers of the sentence table, its
// distance, its announcement kind) and how it expands into a request's output elements.
#pragma once

#include <cstdint>

#include "guidance/gud_voice_data.h"
#include "wincompat/wintypes.h"

class GUD_RouteTask;
class GUD_TP_TrigControl;

constexpr uint32_t GUD_VG_PHRASE_MARK_BITS = 0xF0000000u;
constexpr uint32_t GUD_VG_SKIP_ITEM = 0xEEEEEEEEu;

class GUD_VG_VoiceSentenceInfo {
 public:
  explicit GUD_VG_VoiceSentenceInfo(GUD_TP_TrigControl* owner);
  virtual ~GUD_VG_VoiceSentenceInfo() = default;
  virtual void Hook() {}
  virtual uint32_t Expand(GUD_VG_VoiceData* request) = 0;
  virtual GUD_VG_VoiceSentenceInfo* Clone() const = 0;
  virtual void Done() {}

  // Slot 0-3, or -1 when all four are used (the number is dropped).
  int32_t AddSentence(uint32_t number);
  // A request made from a clone; its id is written back here. Null when it cannot be made.
  GUD_VG_VoiceData* MakeVoiceData();

  uint32_t Number(uint32_t slot) const { return slot < GUD_VG_SENTENCE_SLOTS ? numbers_[slot] : GUD_VG_NO_NUMBER; }
  const uint32_t* Numbers() const { return numbers_; }
  int32_t Distance() const { return distance_; }
  void SetDistance(int32_t distance) { distance_ = distance; }
  uint32_t RequestId() const { return requestId_; }
  void SetRequestId(uint32_t id) { requestId_ = id; }
  uint32_t Kind() const { return kind_; }
  void SetKind(uint32_t kind) { kind_ = kind; }
  GUD_TP_TrigControl* Owner() const { return owner_; }
  uint32_t Direction() const { return direction_; }
  void SetDirection(uint32_t code) { direction_ = code; }

 protected:
  // Copies everything but the direction code, which starts again at "none".
  void CopyFrom(const GUD_VG_VoiceSentenceInfo& other);
  uint32_t numbers_[GUD_VG_SENTENCE_SLOTS];

 private:
  int32_t distance_ = -1;
  uint32_t requestId_ = GUD_VG_NO_NUMBER;
  uint32_t kind_ = 0;
  GUD_TP_TrigControl* owner_;
  uint32_t direction_ = GUD_VG_NO_DIRECTION;
};

class GUD_VG_GuidePointSentence : public GUD_VG_VoiceSentenceInfo {
 public:
  GUD_VG_GuidePointSentence(uint32_t guideNumber, GUD_TP_TrigControl* owner)
      : GUD_VG_VoiceSentenceInfo(owner), guideNumber_(guideNumber) {}
  uint32_t Expand(GUD_VG_VoiceData* request) override;
  GUD_VG_VoiceSentenceInfo* Clone() const override;
  // The phrase item of one table item; null when none serves it.
  virtual GUD_VG_PhraseItem* MakeItem(uint32_t item);
  virtual GUD_VG_PhraseItem* MakeOwnItem(uint32_t) { return nullptr; }
  virtual void Spare() {}
  uint32_t GuideNumber() const { return guideNumber_; }

 private:
  uint32_t guideNumber_;
};

class GUD_VG_DirectSentence : public GUD_VG_VoiceSentenceInfo {
 public:
  using GUD_VG_VoiceSentenceInfo::GUD_VG_VoiceSentenceInfo;
  uint32_t Expand(GUD_VG_VoiceData* request) override;
  GUD_VG_VoiceSentenceInfo* Clone() const override;
  // The first empty slot takes the phrase number marked 0xF0000000; all used: nothing changes.
  void AddPhrase(uint32_t phrase);
};

// The tour's start time, kept by the trigger control's tour time.
class GUD_GM_TourTime {
 public:
  virtual ~GUD_GM_TourTime() = default;
  // The started flag; the start time is copied out only when the tour has started.
  virtual uint8_t GetStart(SYSTEMTIME* start) = 0;
};

class GUD_VG_ArrivalSentence : public GUD_VG_VoiceSentenceInfo {
 public:
  GUD_VG_ArrivalSentence(GUD_TP_TrigControl* owner, GUD_RouteTask* task)
      : GUD_VG_VoiceSentenceInfo(owner), task_(task) {}
  uint32_t Expand(GUD_VG_VoiceData* request) override;
  GUD_VG_VoiceSentenceInfo* Clone() const override;
  // Lets the owner queue the tour-time end.
  void Done() override;
  // Hours and minutes since the tour started; false when either time is not a valid date.
  bool DrivingTime(uint32_t* hours, uint32_t* minutes) const;

 private:
  GUD_RouteTask* task_;
};

bool GUD_VG_IsLeapYear(uint32_t year);
// DrivingTime's arithmetic on two given times (kept exactly, unsigned: a clock set back yields a
// very large hour count).
bool GUD_VG_DrivingTime(const SYSTEMTIME& start, const SYSTEMTIME& now, uint32_t* hours, uint32_t* minutes);

// The element class serving a placeholder code (the low 16 bits of a 0xFFFFxxxx item); false for a
// code no class serves.
bool GUD_VG_ElementClassOf(uint32_t code, GUD_VG_ElementClass* elementClass);
