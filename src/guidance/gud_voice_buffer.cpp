/*
 * Supplies the objects and lookups that a voice request needs: the slot buffer for phrases, the
 * output device, the phrase elements and the sentence table. GUD_VG_InstallVoiceModule registers
 * one module object as the voice services, and requests reach everything else through it. Created
 * objects are returned as raw pointers, null when memory runs out, so the receiver has to check
 * and delete them.
 */
#include "guidance/gud_voice_buffer.h"

#include <new>

#include "guidance/gud_voice_table.h"
#include "guidance/gud_work_memory.h"

namespace {

constexpr uint16_t kTurnCodeMask = 0x1F;
constexpr uint32_t kTurnCodeStraight = 16;

template <typename Element>
GUD_VG_PhraseItem* Make(uint32_t guideNumber, uint32_t placeholder) {
  return new (std::nothrow) Element(guideNumber, placeholder);
}

}  // namespace

// --- Voice buffer ---

GUD_VG_BufferSlot* GUD_VG_VoiceBuffer::FreeSlot() {
  // Phrase 0 marks a free slot, so 0 cannot be stored as a phrase: its slot would be handed out
  // again by the next call.
  for (GUD_VG_BufferSlot& slot : slots_) {
    if (slot.phrase == 0) return &slot;
  }
  return nullptr;
}

GUD_VG_BufferSlot* GUD_VG_VoiceBuffer::SlotAt(uint32_t index) { return index < kSlots ? &slots_[index] : nullptr; }

void GUD_VG_VoiceBuffer::Clear() {
  for (GUD_VG_BufferSlot& slot : slots_) slot = {};
}

// --- Elements ---

uint32_t GUD_VG_DirectionElement::EntryIndex() {
  const GUD_GuideInfoEntry* entry = GUD_WorkMemory::GuideInfoEntry(GuideNumber());
  // Returns before SetDirection, so without an entry the sentence keeps the direction it had.
  if (entry == nullptr) return 0;
  // Bits above the low five are ignored: 0x32 gives 18, while 0x30 gives 16 and therefore ends up
  // as 0.
  uint32_t code = entry->turnKind & kTurnCodeMask;
  if (code == kTurnCodeStraight) code = 0;
  SetDirection(code);
  return code;
}

GUD_VG_PhraseItem* GUD_VG_MakeElement(GUD_VG_ElementClass elementClass, uint32_t guideNumber, uint32_t placeholder) {
  using C = GUD_VG_ElementClass;
  // There is no default case, so a compiler can warn when a new class lacks its line; a value
  // outside the list gives null.
  switch (elementClass) {
    case C::E0100: return Make<GUD_VG_Element100>(guideNumber, placeholder);
    case C::E811E: return Make<GUD_VG_Element811E>(guideNumber, placeholder);
    case C::E0101: return Make<GUD_VG_DirectionElement>(guideNumber, placeholder);
    case C::E8101: return Make<GUD_VG_Element8101>(guideNumber, placeholder);
    case C::E0108: return Make<GUD_VG_Element108>(guideNumber, placeholder);
    case C::E0119: return Make<GUD_VG_Element119>(guideNumber, placeholder);
    case C::E0106: return Make<GUD_VG_Element106>(guideNumber, placeholder);
    case C::E8106: return Make<GUD_VG_Element8106>(guideNumber, placeholder);
    case C::E0104: return Make<GUD_VG_Element104>(guideNumber, placeholder);
    case C::E0109: return Make<GUD_VG_Element109>(guideNumber, placeholder);
    case C::E0107: return Make<GUD_VG_Element107>(guideNumber, placeholder);
    case C::E0103: return Make<GUD_VG_Element103>(guideNumber, placeholder);
    case C::E0114: return Make<GUD_VG_Element114>(guideNumber, placeholder);
    case C::E011C: return Make<GUD_VG_Element11C>(guideNumber, placeholder);
    case C::E0120: return Make<GUD_VG_Element120>(guideNumber, placeholder);
    case C::E0105: return Make<GUD_VG_Element105>(guideNumber, placeholder);
  }
  return nullptr;
}

// --- Module ---

GUD_VG_VoiceBuffer* GUD_VG_VoiceModule::NewVoiceBuffer() { return new (std::nothrow) GUD_VG_VoiceBuffer(); }

GUD_VG_VoiceDevice* GUD_VG_VoiceModule::NewVoiceDevice() { return new (std::nothrow) GUD_VG_VoiceDevice(); }

GUD_VG_PhraseItem* GUD_VG_VoiceModule::NewElement(GUD_VG_ElementClass elementClass, uint32_t guideNumber,
                                                  uint32_t placeholder, int32_t) {
  return GUD_VG_MakeElement(elementClass, guideNumber, placeholder);
}

uint32_t GUD_VG_VoiceModule::LookupDetail(uint32_t placeholder, uint32_t index, uint32_t* phrases, uint32_t capacity) {
  GUD_VG_PhraseList receiver;
  GUD_VG_VoiceTable().LookupPhraseList(placeholder, index, &receiver);
  const uint32_t count = receiver.Count();
  // Writes at most capacity phrases but returns the full count, so a caller must limit the count
  // before reading, as GUD_VG_TablePhraseItem::Append does.
  for (uint32_t i = 0; i < count && i < capacity; ++i) phrases[i] = receiver.Item(i);
  return count;
}

const uint8_t* GUD_VG_VoiceModule::SentenceTable(size_t* size) {
  *size = RG_VOICE_DATA_SIZE;
  return RG_VOICE_DATA;
}

void GUD_VG_InstallVoiceModule() {
  // Only the pointer is registered, so the module must outlive its users, which static storage
  // ensures. Services installed earlier stay in place.
  static GUD_VG_VoiceModule module;
  if (GUD_VG_GetVoiceServices() == nullptr) GUD_VG_SetVoiceServices(&module);
}
