// Voice requests: one announcement on its way from a sentence to the user interface (guidance event
// 33), with its state bits, its output elements, and the phrase items a sentence's expansion uses.
// The voice buffer, the voice device, the placeholder phrase elements and the sentence table belong
// to the voice buffer module; they are reached through GUD_VG_VoiceServices.
#pragma once

#include <cstddef>
#include <cstdint>

class GUD_VG_VoiceSentenceInfo;
class GUD_VG_PhraseItem;

constexpr uint32_t GUD_ERR_VOICE_NO_ELEMENT = 0xF00B0800u;
constexpr uint32_t GUD_ERR_VOICE_LIST_FULL = 0xF00B0801u;
constexpr uint32_t GUD_ERR_VOICE_SENTENCE = 0xF00B0802u;
constexpr uint32_t GUD_ERR_VOICE_NO_DATA = 0xF00B0804u;
constexpr uint32_t GUD_ERR_VOICE_RECORD_COUNT = 0xF00B0805u;

constexpr uint32_t GUD_VG_NO_NUMBER = 0xFFFFFFFFu;
constexpr uint32_t GUD_VG_NO_DIRECTION = 23;
constexpr uint32_t GUD_VG_MAX_ELEMENTS = 16;
constexpr uint32_t GUD_VG_SENTENCE_ITEMS = 16;  // what a sentence lookup may hand back
constexpr uint32_t GUD_VG_SENTENCE_SLOTS = 4;
constexpr uint16_t GUD_VG_PHRASE_MARK = 16;

// One slot of the voice buffer (the phrase list of a sentence's expansion).
struct GUD_VG_BufferSlot {
  uint32_t phrase;  // 0: free
  uint16_t mark;
};

// The voice buffer (a sentence expansion's phrase list): 16 slots, all zero when new. FreeSlot
// answers the first slot whose phrase is 0, null when all are used; SlotAt null beyond slot 15.
class GUD_VG_VoiceBuffer {
 public:
  static constexpr uint32_t kSlots = 16;
  virtual ~GUD_VG_VoiceBuffer() = default;
  virtual GUD_VG_BufferSlot* FreeSlot();
  virtual GUD_VG_BufferSlot* SlotAt(uint32_t index);
  virtual void Clear();

 private:
  GUD_VG_BufferSlot slots_[kSlots] = {};
};

// The phrase buffer each request holds: started by the first element's Open, its state released by
// the buffer elements' destructors. The engine produces no audio of its own, so the device only keeps
// its handle word (-1: none).
class GUD_VG_VoiceDevice {
 public:
  virtual ~GUD_VG_VoiceDevice() = default;
  virtual void Start(uint32_t, uint32_t) {}
  virtual void ReleaseState() { handle_ = -1; }
  virtual void ReleaseData() {}
  int32_t Handle() const { return handle_; }

 private:
  int32_t handle_ = -1;
};

// The placeholder phrase elements, one class per row of the sentence's placeholder table.
enum class GUD_VG_ElementClass : uint32_t {
  E0100, E811E, E0101, E8101, E0108, E0119, E0106, E8106,  // table elements
  E0104, E0109, E0107, E0103, E0114, E011C, E0120, E0105,  // guide-point elements
};

class GUD_VG_VoiceServices {
 public:
  virtual ~GUD_VG_VoiceServices() = default;
  virtual GUD_VG_VoiceBuffer* NewVoiceBuffer() = 0;
  virtual GUD_VG_VoiceDevice* NewVoiceDevice() = 0;
  // The phrase element of a class for a guide number and its placeholder item (0xFFFFxxxx); the
  // distance is the sentence's (the distance element picks its announced distance by it).
  virtual GUD_VG_PhraseItem* NewElement(GUD_VG_ElementClass elementClass, uint32_t guideNumber,
                                        uint32_t placeholder, int32_t distance) = 0;
  // The phrase numbers of detail entry `index` of a placeholder's phrase-list table (at most
  // `capacity`); their count.
  virtual uint32_t LookupDetail(uint32_t placeholder, uint32_t index, uint32_t* phrases, uint32_t capacity) = 0;
  // The built-in sentence table image; null without one.
  virtual const uint8_t* SentenceTable(size_t* size) = 0;
};
// Installed by the voice buffer module at start-up (tests install their doubles); null uninstalls.
void GUD_VG_SetVoiceServices(GUD_VG_VoiceServices* services);
GUD_VG_VoiceServices* GUD_VG_GetVoiceServices();

// The items of a sentence number, at most `capacity` of them: 0 for number 0 or 0xFFFFFFFF, a
// number beyond the index, an entry that is 0xFFFF or not a multiple of 4, an empty record or a
// record that does not lie inside the table. A record of 151 items or more reports 0xF00B0805 and
// gives 0. A record longer than `capacity` copies nothing and answers capacity + 1, so the caller
// sees "more than it can take" without anything written beyond its array.
uint32_t GUD_VG_LookupSentence(uint32_t number, uint32_t* items, uint32_t capacity);

// --- Output elements ---

class GUD_VG_VoiceElement {
 public:
  virtual ~GUD_VG_VoiceElement() = default;
  virtual void Begin() {}
  virtual void Open(GUD_VG_VoiceDevice* device) = 0;
  virtual uint32_t Emit(GUD_VG_VoiceDevice* device) = 0;
  // Samples at 22,050 Hz.
  virtual uint32_t SampleCount() = 0;
};

class GUD_VG_PhraseOutElement : public GUD_VG_VoiceElement {
 public:
  GUD_VG_PhraseOutElement(uint32_t phrase, uint32_t kind) : phrase_(phrase), kind_(kind) {}
  void Open(GUD_VG_VoiceDevice* device) override;
  uint32_t Emit(GUD_VG_VoiceDevice*) override { return 0; }
  uint32_t SampleCount() override { return 0; }
  uint32_t Phrase() const { return phrase_; }

 private:
  uint32_t phrase_;
  uint32_t kind_;
};

class GUD_VG_BufferOutElement : public GUD_VG_VoiceElement {
 public:
  explicit GUD_VG_BufferOutElement(GUD_VG_VoiceDevice* device) : device_(device) {}
  ~GUD_VG_BufferOutElement() override;
  void Open(GUD_VG_VoiceDevice* device) override;
  uint32_t Emit(GUD_VG_VoiceDevice* device) override;
  uint32_t SampleCount() override { return samples_; }

 private:
  GUD_VG_VoiceDevice* device_;
  // Nothing fills these in this system: the engine produces no audio of its own.
  uint32_t data_ = 0;
  uint32_t samples_ = 0;
};

// --- Phrase items ---

class GUD_VG_PhraseItem {
 public:
  explicit GUD_VG_PhraseItem(uint32_t number) : number_(number) {}
  virtual ~GUD_VG_PhraseItem() = default;
  virtual uint32_t Append(GUD_VG_VoiceBuffer* list) = 0;
  virtual void SetDirection(uint32_t code) { direction_ = code; }
  virtual uint32_t GetDirection() { return direction_; }
  uint32_t Number() const { return number_; }

 protected:
  // A new list entry holding `phrase`; 0xF00B0801 when the list is full.
  static uint32_t AppendPhrase(GUD_VG_VoiceBuffer* list, uint32_t phrase);

 private:
  uint32_t number_;
  uint32_t direction_ = GUD_VG_NO_DIRECTION;
};

class GUD_VG_FixedPhraseItem : public GUD_VG_PhraseItem {
 public:
  using GUD_VG_PhraseItem::GUD_VG_PhraseItem;
  uint32_t Append(GUD_VG_VoiceBuffer* list) override;
};

// Appends every phrase of the detail entry that the derived class selects for its placeholder.
class GUD_VG_TablePhraseItem : public GUD_VG_PhraseItem {
 public:
  GUD_VG_TablePhraseItem(uint32_t guideNumber, uint32_t placeholder)
      : GUD_VG_PhraseItem(placeholder), guideNumber_(guideNumber) {}
  uint32_t Append(GUD_VG_VoiceBuffer* list) override;
  virtual uint32_t SelectIndex() = 0;
  uint32_t GuideNumber() const { return guideNumber_; }

 private:
  uint32_t guideNumber_;
};

// Appends nothing unless the derived class says otherwise.
class GUD_VG_CustomPhraseItem : public GUD_VG_PhraseItem {
 public:
  GUD_VG_CustomPhraseItem(uint32_t guideNumber, uint32_t placeholder)
      : GUD_VG_PhraseItem(placeholder), guideNumber_(guideNumber) {}
  uint32_t Append(GUD_VG_VoiceBuffer*) override { return 0; }
  uint32_t GuideNumber() const { return guideNumber_; }

 private:
  uint32_t guideNumber_;
};

// --- The request ---

enum GUD_VG_StateBit : uint32_t {
  GUD_VG_QUEUED = 0x1,
  GUD_VG_PREPARING = 0x2,
  GUD_VG_PREPARED = 0x4,
  GUD_VG_SPEAK_REQUESTED = 0x8,
  GUD_VG_SPOKEN = 0x10,
  GUD_VG_WITHDRAWN = 0x20,
  GUD_VG_FAILED = 0x40,
  GUD_VG_UNUSED = 0x80,
  GUD_VG_NEEDS_PREPARE = 0x100,
  GUD_VG_PREEMPTING = 0x200,
};

class GUD_VG_VoiceData {
 public:
  // Takes over the sentence copy; kind from it.
  explicit GUD_VG_VoiceData(GUD_VG_VoiceSentenceInfo* sentenceCopy);
  virtual ~GUD_VG_VoiceData();
  GUD_VG_VoiceData(const GUD_VG_VoiceData&) = delete;
  GUD_VG_VoiceData& operator=(const GUD_VG_VoiceData&) = delete;
  // The next id of the engine's one counter; 0xFFFFFFFF is never handed out.
  virtual void AssignId();

  bool AddElement(GUD_VG_VoiceElement* element);
  void ClearElements();
  uint32_t Expand();
  void Output();
  uint32_t LeadDistance();
  void NotifySentence();
  bool Withdraw();
  void ResetForPrepare();

  void ClearState() { state_ = 0; }
  void MarkQueued() { state_ |= GUD_VG_QUEUED; }
  void MarkPreparing() { state_ = (state_ & ~GUD_VG_QUEUED) | GUD_VG_PREPARING; }
  void MarkPrepared() { state_ = (state_ & ~(GUD_VG_PREPARING | GUD_VG_NEEDS_PREPARE)) | GUD_VG_PREPARED; }
  void MarkFailed() { state_ = (state_ & ~(GUD_VG_PREPARING | GUD_VG_NEEDS_PREPARE)) | GUD_VG_FAILED; }
  void MarkSpeakRequested() { state_ |= GUD_VG_SPEAK_REQUESTED; }
  void ClearSpeakRequest() { state_ &= ~GUD_VG_SPEAK_REQUESTED; }
  void ClearSpoken() { state_ &= ~(GUD_VG_SPOKEN | GUD_VG_UNUSED); }
  void MarkPreempting() { state_ |= GUD_VG_PREEMPTING; }
  bool IsQueued() const { return (state_ & GUD_VG_QUEUED) != 0; }
  bool IsPrepared() const { return (state_ & GUD_VG_PREPARED) != 0; }
  bool IsSpeakRequested() const { return (state_ & GUD_VG_SPEAK_REQUESTED) != 0; }
  bool IsWithdrawn() const { return (state_ & GUD_VG_WITHDRAWN) != 0; }
  bool IsSpoken() const { return (state_ & GUD_VG_SPOKEN) != 0; }
  bool IsFailed() const { return (state_ & GUD_VG_FAILED) != 0; }
  bool NeedsPrepare() const { return (state_ & GUD_VG_NEEDS_PREPARE) != 0; }
  bool IsPreempting() const { return (state_ & GUD_VG_PREEMPTING) != 0; }

  uint32_t State() const { return state_; }
  uint32_t Id() const { return id_; }
  uint32_t Kind() const { return kind_; }
  uint32_t ElementCount() const { return elementCount_; }
  GUD_VG_VoiceElement* Element(uint32_t i) const { return i < GUD_VG_MAX_ELEMENTS ? elements_[i] : nullptr; }
  GUD_VG_VoiceSentenceInfo* Sentence() const { return sentence_; }
  GUD_VG_VoiceDevice* Device() const { return device_; }
  void SetNumbers(const uint32_t numbers[GUD_VG_SENTENCE_SLOTS]);
  uint32_t Number(uint32_t slot) const { return slot < GUD_VG_SENTENCE_SLOTS ? numbers_[slot] : GUD_VG_NO_NUMBER; }

 private:
  GUD_VG_VoiceSentenceInfo* sentence_;
  uint32_t numbers_[GUD_VG_SENTENCE_SLOTS];
  uint32_t kind_;
  uint32_t elementCount_ = 0;
  GUD_VG_VoiceElement* elements_[GUD_VG_MAX_ELEMENTS] = {};
  uint32_t state_ = 0;
  uint32_t id_ = GUD_VG_NO_NUMBER;
  uint32_t reserved_ = 0;
  GUD_VG_VoiceDevice* device_;
};
