/*
 * Carries a voice request from its sentence to the sound device. The sentence is expanded through
 * phrase items into a voice buffer, output elements are added to the request, and Output sends
 * them to the device, queues the voice event and reports to the output manager. State bits record
 * how far a request has come. The shared services pointer must be set before a request is built,
 * because the constructor gets the device from it.
 */
#include "guidance/gud_voice_data.h"

#include <cstring>
#include <new>

#include "guidance/gud_engine_state.h"
#include "guidance/gud_event.h"
#include "guidance/gud_voice_output.h"
#include "guidance/gud_voice_sentence.h"
#include "guidance/gud_voice_table.h"
#include "platform/al_status.h"
#include "platform/log.h"
#include "routeplan/loc_position_if.h"

namespace {

const WCHAR kSource[] = u"GUD_VG_VoiceData";

// Not owned: whoever sets it keeps the object alive. While it is null, sentence and phrase lookups
// find nothing and new requests have no device.
GUD_VG_VoiceServices* gServices = nullptr;

constexpr uint32_t kDefaultSamples = 110250;  // five seconds at 22,050 Hz
constexpr uint32_t kSampleRate = 22050;
constexpr uint32_t kModeKind1 = 16;
constexpr uint32_t kModeOther = 4;
constexpr uint32_t kStartValue = 40;


}  // namespace

void GUD_VG_SetVoiceServices(GUD_VG_VoiceServices* services) { gServices = services; }
GUD_VG_VoiceServices* GUD_VG_GetVoiceServices() { return gServices; }

uint32_t GUD_VG_LookupSentence(uint32_t number, uint32_t* items, uint32_t capacity) {
  size_t size = 0;
  const uint8_t* table = gServices != nullptr ? gServices->SentenceTable(&size) : nullptr;
  if (table == nullptr) return 0;
  return GUD_VG_VoiceTable(table, size).LookupSentence(number, items, capacity);
}

// --- Elements ---

void GUD_VG_PhraseOutElement::Open(GUD_VG_VoiceDevice* device) {
  if (device != nullptr) device->Start(kind_ == 1 ? kModeKind1 : kModeOther, kStartValue);
}

GUD_VG_BufferOutElement::~GUD_VG_BufferOutElement() {
  // Uses device_, not the device passed to Open, so that device must still exist when the element
  // is deleted.
  if (device_ != nullptr) {
    device_->ReleaseState();
    device_->ReleaseData();
  }
}

void GUD_VG_BufferOutElement::Open(GUD_VG_VoiceDevice* device) {
  if (device != nullptr) device->Start(kModeOther, kStartValue);
}

// Plays nothing itself; it only reports whether there is both data and a sample count.
uint32_t GUD_VG_BufferOutElement::Emit(GUD_VG_VoiceDevice*) {
  return (data_ == 0 || samples_ == 0) ? GUD_ERR_VOICE_NO_DATA : 0;
}

// --- Phrase items ---

uint32_t GUD_VG_PhraseItem::AppendPhrase(GUD_VG_VoiceBuffer* list, uint32_t phrase) {
  GUD_VG_BufferSlot* slot = list != nullptr ? list->FreeSlot() : nullptr;
  // A missing list is reported in the same way as a full one.
  if (slot == nullptr) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_VOICE_LIST_FULL, phrase);
    return GUD_ERR_VOICE_LIST_FULL;
  }
  slot->phrase = phrase;
  slot->mark = GUD_VG_PHRASE_MARK;
  return 0;
}

uint32_t GUD_VG_FixedPhraseItem::Append(GUD_VG_VoiceBuffer* list) { return AppendPhrase(list, Number()); }

uint32_t GUD_VG_TablePhraseItem::Append(GUD_VG_VoiceBuffer* list) {
  uint32_t phrases[GUD_VG_SENTENCE_ITEMS];
  // SelectIndex runs only when services are installed. For direction placeholders that call also
  // sets the sentence's direction, so it matters even when the lookup yields no phrases. The count
  // may exceed the array, hence the limit below.
  uint32_t count = gServices != nullptr ? gServices->LookupDetail(Number(), SelectIndex(), phrases, GUD_VG_SENTENCE_ITEMS) : 0;
  if (count > GUD_VG_SENTENCE_ITEMS) count = GUD_VG_SENTENCE_ITEMS;
  for (uint32_t i = 0; i < count; ++i) {
    // Stops at the first failure; phrases appended before it stay in the list.
    if (uint32_t status = AppendPhrase(list, phrases[i])) return status;
  }
  return 0;
}

// --- The request ---

GUD_VG_VoiceData::GUD_VG_VoiceData(GUD_VG_VoiceSentenceInfo* sentenceCopy)
    : sentence_(sentenceCopy),
      kind_(sentenceCopy != nullptr ? sentenceCopy->Kind() : 0),
      device_(gServices != nullptr ? gServices->NewVoiceDevice() : nullptr) {
  for (uint32_t& n : numbers_) n = GUD_VG_NO_NUMBER;
}

GUD_VG_VoiceData::~GUD_VG_VoiceData() {
  // Elements go first, since their destructors may still call a device. The sentence copy passed
  // to the constructor is owned here and deleted too.
  ClearElements();
  delete sentence_;
  delete device_;
}

void GUD_VG_VoiceData::AssignId() {
  uint32_t& counter = GUD_State().voiceRequestCounter;
  counter += 1;
  // The value that stands for no number is never given out as an id; the counter continues from 0
  // instead.
  if (counter == GUD_VG_NO_NUMBER) counter = 0;
  id_ = counter;
}

void GUD_VG_VoiceData::SetNumbers(const uint32_t numbers[GUD_VG_SENTENCE_SLOTS]) {
  // The size is that of the member array, as the parameter is just a pointer; the caller must
  // supply a full set of numbers.
  std::memcpy(numbers_, numbers, sizeof numbers_);
}

// On true the request owns the element and deletes it later; on false it stays with the caller.
bool GUD_VG_VoiceData::AddElement(GUD_VG_VoiceElement* element) {
  if (element == nullptr || elementCount_ >= GUD_VG_MAX_ELEMENTS) return false;
  elements_[elementCount_++] = element;
  return true;
}

void GUD_VG_VoiceData::ClearElements() {
  for (GUD_VG_VoiceElement*& e : elements_) {
    delete e;
    e = nullptr;
  }
  elementCount_ = 0;
}

uint32_t GUD_VG_VoiceData::Expand() { return sentence_ != nullptr ? sentence_->Expand(this) : GUD_ERR_VOICE_SENTENCE; }

void GUD_VG_VoiceData::NotifySentence() {
  if (sentence_ != nullptr) sentence_->Done();
}

bool GUD_VG_VoiceData::Withdraw() {
  // The flag is set in either case; the result is true only if the request is neither spoken nor
  // being prepared.
  state_ |= GUD_VG_WITHDRAWN;
  return (state_ & (GUD_VG_SPOKEN | GUD_VG_PREPARING)) == 0;
}

void GUD_VG_VoiceData::ResetForPrepare() {
  state_ = 0;
  ClearElements();
  // Assigned rather than added, so earlier flags, a withdrawal included, are gone.
  state_ = GUD_VG_NEEDS_PREPARE | GUD_VG_QUEUED;
}

void GUD_VG_VoiceData::Output() {
  if (!IsPrepared() || IsSpoken()) return;
  // Marked as spoken before any output, so a second call returns at the check above.
  state_ = (state_ & ~(GUD_VG_SPEAK_REQUESTED | GUD_VG_PREEMPTING)) | GUD_VG_SPOKEN;
  // The manager may delete this request inside Finish; nothing of it is touched afterwards.
  const uint32_t id = id_;
  GUD_VoiceOutputManager* manager = GUD_VoiceOutputManager::Instance();
  // Elements fill the array from index 0, so an empty first place means there are none. The
  // manager is still told that the request is finished.
  if (elements_[0] == nullptr) {
    if (manager != nullptr) manager->Finish(id);
    LOG_ReportError(kSource, __LINE__, GUD_ERR_VOICE_NO_ELEMENT, id);
    return;
  }
  elements_[0]->Open(device_);
  for (GUD_VG_VoiceElement* e : elements_) {
    if (e != nullptr) e->Emit(device_);
  }
  const int32_t distance = sentence_ != nullptr ? sentence_->Distance() : -1;
  const uint32_t direction = sentence_ != nullptr ? sentence_->Direction() : GUD_VG_NO_DIRECTION;
  GUD_GM_QueueVoiceEvent(numbers_[0], static_cast<uint32_t>(distance), direction);
  if (manager != nullptr) manager->Finish(id);
}

uint32_t GUD_VG_VoiceData::LeadDistance() {
  uint32_t samples = 0;
  for (GUD_VG_VoiceElement* e : elements_) {
    if (e != nullptr) samples += e->SampleCount();
  }
  if (samples == 0) samples = kDefaultSamples;
  // One record for the whole run, as the store's reader expects a live record to copy into.
  static LOC_PositionRecord position;
  if (LOC_PositionIf* store = LOC_PositionInstanceViaTable()) store->GetPosition(&position, 0);
  const uint32_t kmh = position.point.valueA / 10u;
  // Each division drops its remainder. With valueA 600 and no samples known, 60 * 900 / 3600 is 15
  // and 110250 * 2 / 22050 is 10, giving 150. Fewer than 11025 samples, or a speed below 4, give
  // 0.
  return (kmh * 900u / 3600u) * (samples * 2u / kSampleRate);
}
