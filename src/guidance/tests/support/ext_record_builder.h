// A word-by-word builder of map extension records for the item maker tests, for the cases the map
// text cannot express (lists that leave the record, zero lengths, broken link lists). The header
// carries the two keys and three different list bases, so that a maker reading from the wrong base
// reads the wrong words.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "guidance/gud_item_maker.h"
#include "mapdata/kwi_view.h"
#include "mapwriter/kwi_guidewriter.h"

class ExtRecordBuilder {
 public:
  static constexpr uint32_t kSignBase = 18;
  static constexpr uint32_t kNameBase = 19;
  static constexpr uint32_t kItemBase = 20;

  explicit ExtRecordBuilder(uint32_t firstKey = 0x00120034u, uint32_t secondKey = 0x00560078u) : words(21, 0) {
    PutD(GUD_EXT_FIRST_KEY, firstKey);
    PutD(GUD_EXT_SECOND_KEY, secondKey);
    PutD(GUD_EXT_ITEM_BASE, kItemBase);
    PutD(GUD_EXT_NAME_BASE, kNameBase);
    PutD(GUD_EXT_SIGN_BASE, kSignBase);
  }

  void PutD(uint32_t at, uint32_t v) {
    words[at] = static_cast<uint16_t>(v >> 16);
    words[at + 1] = static_cast<uint16_t>(v);
  }
  // Appends words; the word offset from the record start.
  uint32_t Add(std::initializer_list<uint16_t> w) { return Add(std::vector<uint16_t>(w)); }
  uint32_t Add(const std::vector<uint16_t>& w) {
    uint32_t at = static_cast<uint32_t>(words.size());
    words.insert(words.end(), w.begin(), w.end());
    return at;
  }
  // Offsets from the bases of the next word appended.
  uint16_t ItemOffset() const { return static_cast<uint16_t>(words.size() - kItemBase); }
  uint16_t NameOffset() const { return static_cast<uint16_t>(words.size() - kNameBase); }
  uint16_t SignOffset() const { return static_cast<uint16_t>(words.size() - kSignBase); }

  // Text bytes as the record keeps them: two per word, swapped (as the map data writer stores them).
  static std::vector<uint16_t> Swapped(const std::string& bytes) { return KWW_PairedTextWords(bytes); }
  // A name list entry of n = bytes / 2 (rounded up) characters; the trailer (first word as read) when given.
  // Answers its name index.
  uint16_t AddName(const std::string& sjis, const std::vector<uint16_t>& trailer = {}, uint8_t a = 0,
                   uint8_t b = 0) {
    uint16_t index = NameOffset();
    uint16_t n = static_cast<uint16_t>((sjis.size() + 1) / 2);  // an odd text ends in a NUL byte
    std::vector<uint16_t> w = {static_cast<uint16_t>(n | (trailer.empty() ? 0 : 0x1000)),
                               static_cast<uint16_t>(a | (b << 8))};
    for (uint16_t t : Swapped(sjis)) w.push_back(t);
    w.resize(static_cast<size_t>(a) + b + n + 3, 0xEEEE);
    if (!trailer.empty()) {
      w.push_back(static_cast<uint16_t>((trailer[0] >> 8) | (trailer[0] << 8)));
      for (size_t i = 1; i < 4; ++i) w.push_back(i < trailer.size() ? trailer[i] : 0);
    }
    Add(w);
    return index;
  }
  // A link entry with the sections given as {flag, offset, count}; the sign list word when asked.
  struct Section {
    uint16_t flag, offset, count;
  };
  uint32_t AddEntry(std::initializer_list<Section> sections, int32_t signList = -1, uint16_t w0 = 0x0101) {
    static const uint16_t kOrder[8] = {0x800, 0x400, 0x200, 0x100, 0x80, 0x40, 0x20, 0x10};
    uint16_t flags = signList >= 0 ? 0x2000 : 0;
    for (const Section& s : sections) flags |= s.flag;
    std::vector<uint16_t> w = {w0, flags, 0x0202, 0x0303};
    for (uint16_t f : kOrder)
      for (const Section& s : sections)
        if (s.flag == f) {
          w.push_back(s.offset);
          w.push_back(s.count);
        }
    if (signList >= 0) w.push_back(static_cast<uint16_t>(signList));
    return Add(w);
  }

  KWI_BlockView View() const { return KWI_BlockView(words.data(), words.size() * 2); }
  GUD_GP_LinkExtEntry Decode(uint32_t entryAt) const {
    GUD_GP_ItemMaker maker;
    GUD_GP_LinkExtEntry e;
    maker.DecodeEntry(View(), static_cast<uint16_t>(entryAt), &e);
    return e;
  }

  std::vector<uint16_t> words;
};

// A reference {w0, w1, w2} that needs no link list: side code 0, this parcel.
constexpr uint16_t kPlainRef[3] = {0x0000, 0x0200, 0x0000};
