// The voice sentence table: the built-in constant image RG_VOICE_DATA (generated at build time from
// data/voice_table.txt) and its stateless reader. The image is a 100-byte header, an index of u16
// record offsets from byte `indexStart` to `indexEnd` (0xFFFF: no record) and the records, each a
// u32 header whose low 16 bits are the count n, then:
//   numbers 1-255          a sentence: n u32 items (phrase numbers, placeholders 0xFFFFxxxx)
//   numbers 256-293        a phrase-list table: n entries of 24 bytes {u32 count, five u32 items}
//   numbers 260 and 290    a pair table: n pairs {u32 value, u32 phrase}
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t RG_VOICE_DATA_SIZE = 16672;
extern const uint8_t RG_VOICE_DATA[RG_VOICE_DATA_SIZE];

constexpr uint32_t GUD_VG_PHRASE_LIST_ENTRY_BYTES = 24;

// The receiver of a phrase-list lookup: it keeps the entry it was handed, but its count and items
// answer 0, so a lookup contributes no phrases to a sentence.
class GUD_VG_PhraseList {
 public:
  virtual ~GUD_VG_PhraseList() = default;
  virtual void SetEntry(const uint8_t* entry) { entry_ = entry; }
  virtual uint32_t Count() const { return 0; }
  virtual uint32_t Item(uint32_t) const { return 0; }
  // The 24-byte entry last handed over; null before any.
  const uint8_t* Entry() const { return entry_; }

 private:
  const uint8_t* entry_ = nullptr;
};

class GUD_VG_VoiceTable {
 public:
  // The built-in table.
  GUD_VG_VoiceTable() : GUD_VG_VoiceTable(RG_VOICE_DATA, RG_VOICE_DATA_SIZE) {}
  GUD_VG_VoiceTable(const uint8_t* image, size_t size) : image_(image), size_(size) {}

  // The items of sentence `number` copied to `items`, and their count: 0 when there is no such
  // sentence (number 0 or 0xFFFFFFFF, beyond the index, an index entry with a low bit set, an empty
  // record, a record leaving the image). A record of more than 150 items reports 0xF00B0805 and gives
  // 0. A record longer than `capacity` copies nothing and answers capacity + 1.
  uint32_t LookupSentence(uint32_t number, uint32_t* items, uint32_t capacity) const;
  // Hands the receiver entry `entryIndex` of phrase-list table `code` (bit 15 masked off; a
  // placeholder item 0xFFFFxxxx is taken by its code) when both exist; otherwise nothing happens.
  void LookupPhraseList(uint32_t code, uint32_t entryIndex, GUD_VG_PhraseList* receiver) const;

  // The record of index number `number` and its count n, checked to lie in the image with
  // `unitBytes` per element; null when there is none. A sentence of more than 150 items is reported.
  const uint8_t* Record(uint32_t number, uint32_t unitBytes, uint32_t* count, bool sentence) const;

 private:
  const uint8_t* image_;
  size_t size_;
};
