/*
 * Finds numbered records inside a constant byte image and hands out their contents. Both lookups
 * go through Record, which checks the index and the record's full extent against the image size
 * before it returns a pointer, so the code after it reads items without further bounds checks.
 * Sentence items are copied to the caller's array, while a phrase-list entry is passed as a
 * pointer into the image and stays usable only as long as the image does.
 */
#include "guidance/gud_voice_table.h"

#include "guidance/gud_voice_data.h"
#include "platform/log.h"

namespace {

const WCHAR kSource[] = u"GUD_VG_VoiceBuffer";

constexpr size_t kHeaderBytes = 100;
constexpr size_t kIndexStartAt = 40;
constexpr size_t kIndexEndAt = 44;
constexpr uint32_t kMaxSentenceItems = 150;
constexpr uint32_t kFirstList = 256;
constexpr uint32_t kLastList = 293;

// Assembled byte by byte, so neither the host's byte order nor the alignment of the image matters.
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

bool IsPairTable(uint32_t number) { return number == 260 || number == 290; }

}  // namespace

const uint8_t* GUD_VG_VoiceTable::Record(uint32_t number, uint32_t unitBytes, uint32_t* count, bool sentence) const {
  *count = 0;
  if (image_ == nullptr || size_ < kHeaderBytes) return nullptr;
  if (number == 0 || number == 0xFFFFFFFFu) return nullptr;
  const uint32_t indexStart = Le32(image_ + kIndexStartAt);
  const uint32_t indexEnd = Le32(image_ + kIndexEndAt);
  if (indexEnd < indexStart || indexEnd > size_) return nullptr;
  // Index slots are two bytes wide: an index of 588 bytes has 294 slots, so 293 is the highest
  // number accepted.
  if (number >= (indexEnd - indexStart) / 2) return nullptr;
  const uint16_t offset = Le16(image_ + indexStart + 2 * static_cast<size_t>(number));
  if ((offset & 3) != 0) return nullptr;  // 0xFFFF included
  if (static_cast<size_t>(offset) + 4 > size_) return nullptr;
  const uint32_t n = Le32(image_ + offset) & 0xFFFFu;
  if (sentence && n > kMaxSentenceItems) {
    LOG_ReportError(kSource, __LINE__, GUD_ERR_VOICE_RECORD_COUNT, number);
    return nullptr;
  }
  // A record running past the image is damaged data, not a record.
  if (static_cast<size_t>(offset) + 4 + static_cast<size_t>(unitBytes) * n > size_) return nullptr;
  *count = n;
  return image_ + offset;
}

uint32_t GUD_VG_VoiceTable::LookupSentence(uint32_t number, uint32_t* items, uint32_t capacity) const {
  // The number alone says what is read: any indexed record is copied as a sentence's items.
  uint32_t count = 0;
  const uint8_t* record = Record(number, 4, &count, true);
  if (record == nullptr || count == 0) return 0;
  if (count > capacity) return capacity + 1;
  for (uint32_t i = 0; i < count; ++i) items[i] = Le32(record + 4 + 4 * static_cast<size_t>(i));
  return count;
}

void GUD_VG_VoiceTable::LookupPhraseList(uint32_t code, uint32_t entryIndex, GUD_VG_PhraseList* receiver) const {
  if (receiver == nullptr) return;
  // For example, 0xFFFF8105 leaves 0x0105, table 261. Pair tables are refused below because their
  // 8-byte elements do not fit the 24-byte entry stride.
  const uint32_t number = code & 0x7FFFu;
  if (number < kFirstList || number > kLastList || IsPairTable(number)) return;
  uint32_t count = 0;
  const uint8_t* record = Record(number, GUD_VG_PHRASE_LIST_ENTRY_BYTES, &count, false);
  if (record == nullptr || entryIndex >= count) return;
  receiver->SetEntry(record + 4 + static_cast<size_t>(GUD_VG_PHRASE_LIST_ENTRY_BYTES) * entryIndex);
}
