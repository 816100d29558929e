/*
 * Stores what is to be announced and expands it into the output elements of a voice request.
 * MakeVoiceData clones a sentence, so the request works on its own copy, and records the request's
 * id in the original, by which the output manager finds the request again. The three Expand
 * methods differ in their source: guide-point sentences resolve placeholders through a phrase
 * list, direct sentences add phrases straight from their slots, and arrival sentences build
 * phrases from the time since the tour began. Slots fill from the front, and the first empty one
 * ends an expansion.
 */
#include "guidance/gud_voice_sentence.h"

#include <new>

#include "guidance/gud_clock.h"
#include "guidance/gud_route_task.h"
#include "guidance/gud_trigger.h"
#include "platform/log.h"

namespace {

const WCHAR kSource[] = u"GUD_VG_VoiceSentence";

constexpr uint32_t kPlaceholderHigh = 0xFFFF0000u;
constexpr uint32_t kDistancePlaceholder = 0xFFFF0100u;

// Arrival phrases.
constexpr uint32_t kPhraseDrivingTime = 0x102A0;
// Hours and minutes are added to their base: 23 hours gives 0x100A0 and 59 minutes gives 0x1023E,
// just below the phrase for full hours. Zero is not announced through either base.
constexpr uint32_t kPhraseHourBase = 0x10089;
constexpr uint32_t kPhraseDayOrMore = 0x102A1;
constexpr uint32_t kPhraseMinuteBase = 0x10203;
constexpr uint32_t kPhraseHoursSharp = 0x1023F;
constexpr uint32_t kPhraseClosing = 0x102A2;

struct PlaceholderRow {
  uint16_t code;
  GUD_VG_ElementClass elementClass;
};
// Maps the low 16 bits of a placeholder to its element class. Codes may share a class, and a code
// with the top bit set may share its partner's class (0x8108) or have its own (0x8101), so the
// class cannot be computed from the code.
constexpr PlaceholderRow kPlaceholders[] = {
    {0x0100, GUD_VG_ElementClass::E0100}, {0x0102, GUD_VG_ElementClass::E0100},
    {0x811E, GUD_VG_ElementClass::E811E}, {0x0101, GUD_VG_ElementClass::E0101},
    {0x010D, GUD_VG_ElementClass::E0101}, {0x010E, GUD_VG_ElementClass::E0101},
    {0x010F, GUD_VG_ElementClass::E0101}, {0x011D, GUD_VG_ElementClass::E0101},
    {0x8101, GUD_VG_ElementClass::E8101}, {0x810D, GUD_VG_ElementClass::E8101},
    {0x810E, GUD_VG_ElementClass::E8101}, {0x810F, GUD_VG_ElementClass::E8101},
    {0x811D, GUD_VG_ElementClass::E8101}, {0x0108, GUD_VG_ElementClass::E0108},
    {0x8108, GUD_VG_ElementClass::E0108}, {0x0119, GUD_VG_ElementClass::E0119},
    {0x0106, GUD_VG_ElementClass::E0106}, {0x8106, GUD_VG_ElementClass::E8106},
    {0x0104, GUD_VG_ElementClass::E0104}, {0x0109, GUD_VG_ElementClass::E0109},
    {0x8109, GUD_VG_ElementClass::E0109}, {0x0107, GUD_VG_ElementClass::E0107},
    {0x010C, GUD_VG_ElementClass::E0107}, {0x8107, GUD_VG_ElementClass::E0107},
    {0x810C, GUD_VG_ElementClass::E0107}, {0x0103, GUD_VG_ElementClass::E0103},
    {0x8103, GUD_VG_ElementClass::E0103}, {0x0114, GUD_VG_ElementClass::E0114},
    {0x8114, GUD_VG_ElementClass::E0114}, {0x011C, GUD_VG_ElementClass::E011C},
    {0x0120, GUD_VG_ElementClass::E0120}, {0x0105, GUD_VG_ElementClass::E0105},
};

// February has its common-year length here; GUD_VG_DrivingTime handles a start in a leap February
// itself.
constexpr uint32_t kDaysOfMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

void AddPhraseElement(GUD_VG_VoiceData* request, uint32_t phrase, uint32_t kind) {
  auto* element = new (std::nothrow) GUD_VG_PhraseOutElement(phrase, kind);
  // Ownership passes to the request only when AddElement accepts the element; a refused one is
  // still ours to delete.
  if (!request->AddElement(element)) delete element;
}

}  // namespace

// On false the output is left unwritten, so callers must check the result before using it.
bool GUD_VG_ElementClassOf(uint32_t code, GUD_VG_ElementClass* elementClass) {
  for (const PlaceholderRow& row : kPlaceholders) {
    if (row.code == code) {
      *elementClass = row.elementClass;
      return true;
    }
  }
  return false;
}

// --- Base ---

GUD_VG_VoiceSentenceInfo::GUD_VG_VoiceSentenceInfo(GUD_TP_TrigControl* owner) : owner_(owner) {
  for (uint32_t& n : numbers_) n = GUD_VG_NO_NUMBER;
}

void GUD_VG_VoiceSentenceInfo::CopyFrom(const GUD_VG_VoiceSentenceInfo& other) {
  for (uint32_t i = 0; i < GUD_VG_SENTENCE_SLOTS; ++i) numbers_[i] = other.numbers_[i];
  distance_ = other.distance_;
  requestId_ = other.requestId_;
  kind_ = other.kind_;
  owner_ = other.owner_;
  // The direction is a result of expansion, not part of the message, so a copy starts without one.
  direction_ = GUD_VG_NO_DIRECTION;
}

// Answers the slot used, 0 to 3, or -1 when all four are taken.
int32_t GUD_VG_VoiceSentenceInfo::AddSentence(uint32_t number) {
  for (uint32_t i = 0; i < GUD_VG_SENTENCE_SLOTS; ++i) {
    if (numbers_[i] == GUD_VG_NO_NUMBER) {
      numbers_[i] = number;
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

GUD_VG_VoiceData* GUD_VG_VoiceSentenceInfo::MakeVoiceData() {
  GUD_VG_VoiceSentenceInfo* copy = Clone();
  if (copy == nullptr) return nullptr;
  auto* request = new (std::nothrow) GUD_VG_VoiceData(copy);
  if (request == nullptr) {
    // The request takes over the copy only once it has been constructed, so on this path it must
    // be freed here.
    delete copy;
    return nullptr;
  }
  request->AssignId();
  // Stored in this sentence, the one callers keep, so that a later Speak, Cancel or Reprepare
  // reaches the new request.
  requestId_ = request->Id();
  request->SetNumbers(numbers_);
  return request;
}

// --- Guide-point sentence ---

GUD_VG_VoiceSentenceInfo* GUD_VG_GuidePointSentence::Clone() const {
  auto* copy = new (std::nothrow) GUD_VG_GuidePointSentence(guideNumber_, Owner());
  if (copy != nullptr) copy->CopyFrom(*this);
  return copy;
}

// An item whose upper half is 0xFFFF is a placeholder, any other a phrase number. 0x10089 becomes
// a fixed phrase; 0xFFFF0102 has code 0x0102, class E0100, and is requested as 0xFFFF0100. Codes
// outside the table go to MakeOwnItem. The caller owns the result, and null makes Expand fail.
GUD_VG_PhraseItem* GUD_VG_GuidePointSentence::MakeItem(uint32_t item) {
  if ((item & kPlaceholderHigh) != kPlaceholderHigh) return new (std::nothrow) GUD_VG_FixedPhraseItem(item);
  GUD_VG_ElementClass elementClass;
  if (!GUD_VG_ElementClassOf(item & 0xFFFFu, &elementClass)) return MakeOwnItem(item);
  GUD_VG_VoiceServices* services = GUD_VG_GetVoiceServices();
  if (services == nullptr) return nullptr;
  // Both distance codes are served as the one distance placeholder.
  const uint32_t placeholder = elementClass == GUD_VG_ElementClass::E0100 ? kDistancePlaceholder : item;
  return services->NewElement(elementClass, guideNumber_, placeholder, Distance());
}

// Works in two passes: every slot's items first append their phrases to a temporary list, and only
// if all succeed does the request receive elements. A failed sentence thus adds no partial
// announcement.
uint32_t GUD_VG_GuidePointSentence::Expand(GUD_VG_VoiceData* request) {
  SetDirection(GUD_VG_NO_DIRECTION);
  GUD_VG_VoiceServices* services = GUD_VG_GetVoiceServices();
  GUD_VG_VoiceBuffer* list = services != nullptr ? services->NewVoiceBuffer() : nullptr;
  if (list == nullptr) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_VOICE_SENTENCE, AL_NO_OPTION);
    return GUD_ERR_VOICE_SENTENCE;
  }
  list->Clear();
  uint32_t status = 0;
  for (uint32_t slot = 0; slot < GUD_VG_SENTENCE_SLOTS && status == 0; ++slot) {
    const uint32_t number = numbers_[slot];
    if (number == GUD_VG_NO_NUMBER) break;
    uint32_t items[GUD_VG_SENTENCE_ITEMS];
    const uint32_t count = GUD_VG_LookupSentence(number, items, GUD_VG_SENTENCE_ITEMS);
    // A count of 17 is the lookup's answer for a record too long for the array; nothing was copied
    // then, so items must not be read.
    if (count == 0 || count > GUD_VG_SENTENCE_ITEMS) {
      LOG_ReportError(kSource, __LINE__, GUD_ERR_VOICE_SENTENCE, number);
      status = GUD_ERR_VOICE_SENTENCE;
      break;
    }
    for (uint32_t i = 0; i < count; ++i) {
      GUD_VG_PhraseItem* phrase = MakeItem(items[i]);
      if (phrase == nullptr) {
        LOG_ReportError(kSource, __LINE__, GUD_ERR_VOICE_SENTENCE, items[i]);
        status = GUD_ERR_VOICE_SENTENCE;
        break;
      }
      status = phrase->Append(list);
      const uint32_t code = phrase->GetDirection();
      // The last item that reports a direction decides the sentence's direction; items without one
      // leave it alone.
      if (code != GUD_VG_NO_DIRECTION) SetDirection(code);
      // Deleted before the status is checked, so a failed Append does not leak the item.
      delete phrase;
      if (status != 0) break;
    }
  }
  if (status == 0) {
    for (uint32_t i = 0; i < GUD_VG_MAX_ELEMENTS; ++i) {
      GUD_VG_BufferSlot* entry = list->SlotAt(i);
      if (entry == nullptr || entry->phrase == 0) break;
      // One element for each used list slot: three phrases give three elements. They carry the
      // request's device, not the phrase number.
      auto* element = new (std::nothrow) GUD_VG_BufferOutElement(request->Device());
      if (!request->AddElement(element)) delete element;
    }
  }
  delete list;
  return status;
}

// --- Direct sentence ---

GUD_VG_VoiceSentenceInfo* GUD_VG_DirectSentence::Clone() const {
  auto* copy = new (std::nothrow) GUD_VG_DirectSentence(Owner());
  if (copy != nullptr) copy->CopyFrom(*this);
  return copy;
}

void GUD_VG_DirectSentence::AddPhrase(uint32_t phrase) {
  for (uint32_t& n : numbers_) {
    if (n == GUD_VG_NO_NUMBER) {
      // The mark bits let Expand tell a phrase from a sentence number in the same slots. When all
      // four slots are taken, the phrase is dropped without notice.
      n = phrase | GUD_VG_PHRASE_MARK_BITS;
      return;
    }
  }
}

uint32_t GUD_VG_DirectSentence::Expand(GUD_VG_VoiceData* request) {
  for (uint32_t number : numbers_) {
    // Must come before the mark test: the empty value has all bits set and would pass as a marked
    // phrase.
    if (number == GUD_VG_NO_NUMBER) break;
    if ((number & GUD_VG_PHRASE_MARK_BITS) == GUD_VG_PHRASE_MARK_BITS) {
      AddPhraseElement(request, number & ~GUD_VG_PHRASE_MARK_BITS, Kind());
      continue;
    }
    uint32_t items[GUD_VG_SENTENCE_ITEMS];
    const uint32_t count = GUD_VG_LookupSentence(number, items, GUD_VG_SENTENCE_ITEMS);
    // Unlike in a guide-point sentence, a number that cannot be resolved is no error: expansion
    // stops there, and the elements already added remain.
    if (count == 0 || count > GUD_VG_SENTENCE_ITEMS) break;
    for (uint32_t i = 0; i < count; ++i) {
      if (items[i] != GUD_VG_SKIP_ITEM) AddPhraseElement(request, items[i], Kind());
    }
  }
  return 0;
}

// --- Arrival sentence ---

GUD_VG_VoiceSentenceInfo* GUD_VG_ArrivalSentence::Clone() const {
  auto* copy = new (std::nothrow) GUD_VG_ArrivalSentence(Owner(), task_);
  if (copy != nullptr) copy->CopyFrom(*this);
  return copy;
}

void GUD_VG_ArrivalSentence::Done() {
  if (Owner() != nullptr) Owner()->NotifyTourTimeEnd();
}

bool GUD_VG_IsLeapYear(uint32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Computes the time from s to n. False means an invalid field or an end before the start, by month
// or day. Gaps of two calendar days or more are not worked out but reported as 24 hours, 0
// minutes.
bool GUD_VG_DrivingTime(const SYSTEMTIME& s, const SYSTEMTIME& n, uint32_t* hours, uint32_t* minutes) {
  if (s.wMonth < 1 || s.wMonth > 12 || s.wDay < 1 || s.wDay > 31 || s.wHour > 23 || s.wMinute > 59 ||
      s.wSecond > 59)
    return false;
  if (n.wMonth < 1 || n.wMonth > 12 || n.wDay < 1 || n.wDay > 31 || n.wYear < s.wYear) return false;
  if (n.wYear - s.wYear <= 1) {
    // Months are counted from January of the start year, so January after a December start is 13,
    // one month on.
    const uint32_t m = n.wMonth + 12u * (n.wYear - s.wYear);
    if (m < s.wMonth) return false;
    if (m - s.wMonth < 2) {
      uint32_t d;
      if (GUD_VG_IsLeapYear(s.wYear) && s.wMonth == 2) {
        // 29 days are added only when the end lies in March: from 29 February to 1 March, d is 30,
        // one day later.
        d = n.wDay + (m - 2) * 29;
      } else {
        d = n.wDay + kDaysOfMonth[s.wMonth - 1] * (m - s.wMonth);
      }
      if (d < s.wDay) return false;
      if (d - s.wDay <= 1) {
        // From 31 December 23:50 to 1 January 00:10, d is 32 and the total is (24 - 23 + 0) * 60 -
        // 50 + 10 = 20 minutes. A start at 00:00 can reach 47:59 the next day, so hours may exceed
        // 24.
        const uint32_t total = ((d - s.wDay) * 24u - s.wHour + n.wHour) * 60u - s.wMinute + n.wMinute;
        *hours = total / 60u;
        *minutes = total % 60u;
        return true;
      }
    }
  }
  *hours = 24;
  *minutes = 0;
  return true;
}

bool GUD_VG_ArrivalSentence::DrivingTime(uint32_t* hours, uint32_t* minutes) const {
  // Without a task or tour the start stays all zero; its month 0 fails the range check, and only
  // the closing phrase is spoken.
  SYSTEMTIME start = {};
  if (task_ != nullptr) {
    if (GUD_GM_TourTime* tour = task_->GetTourTime()) tour->GetStart(&start);
  }
  SYSTEMTIME now = {};
  GUD_GetLocalTime(&now);
  return GUD_VG_DrivingTime(start, now, hours, minutes);
}

// 2 hours 5 minutes gives the driving-time phrase, 0x1008B, 0x10208 and the closing one; exactly 3
// hours puts the full-hours phrase in place of the minutes. From 24 hours on, minutes are left
// out, and a time of zero leaves just the closing phrase.
uint32_t GUD_VG_ArrivalSentence::Expand(GUD_VG_VoiceData* request) {
  uint32_t h = 0;
  uint32_t m = 0;
  if (DrivingTime(&h, &m)) {
    if (h > 0 || m > 0) AddPhraseElement(request, kPhraseDrivingTime, Kind());
    if (h > 0) AddPhraseElement(request, h < 24 ? kPhraseHourBase + h : kPhraseDayOrMore, Kind());
    if (h < 24) {
      if (m > 0) {
        AddPhraseElement(request, kPhraseMinuteBase + m, Kind());
      } else if (h > 0) {
        AddPhraseElement(request, kPhraseHoursSharp, Kind());
      }
    }
  }
  AddPhraseElement(request, kPhraseClosing, Kind());
  return 0;
}
