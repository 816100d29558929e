#include "mapwriter/kwi_guidewriter.h"

#include "mapwriter/be_bytes.h"
#include "mapwriter/kwi_parcelwriter.h"

namespace {
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// Header words: keys at 1-2 and 3-4, the item base at 10-11, the name base at 13-14, the signboard
// base at 16-17.
constexpr size_t kHeaderWords = 18;
constexpr uint16_t kNone = 0xFFFF;

// The reference as three words: block (bits 21-24) and record (bits 9-20) with the point (bits 0-8)
// in the first two, the side code in the top bits of the third.
void PutRef(std::vector<uint16_t>* w, const KWW_GuideRef& r) {
  uint32_t value = (static_cast<uint32_t>(r.block & 0xF) << 21) | (static_cast<uint32_t>(r.record & 0xFFF) << 9) |
                   (r.point & 0x1FFu) | (r.neighbour ? 0x10000000u : 0);
  w->push_back(static_cast<uint16_t>(value >> 16));
  w->push_back(static_cast<uint16_t>(value));
  w->push_back(static_cast<uint16_t>((r.side & 3u) << 14));
}

// A distance as unit index (bits 14-15) and a count of at most 126 units.
bool Distance(uint32_t metres, uint16_t* unit, uint16_t* count) {
  static const uint32_t kUnits[4] = {5, 10, 50, 100};
  for (uint16_t u = 0; u < 4; ++u) {
    if (metres % kUnits[u] == 0 && metres / kUnits[u] <= 126) {
      *unit = u;
      *count = static_cast<uint16_t>(metres / kUnits[u]);
      return true;
    }
  }
  return false;
}

uint16_t SignMag13(int32_t v) {
  return static_cast<uint16_t>(v < 0 ? 0x1000 | (-v & 0xFFF) : (v & 0xFFF));
}

class Layout {
 public:
  // Name list entry of the text; its index from the name base. Equal names share one entry.
  bool Name(const std::string& utf8, uint16_t* index, std::string* error) {
    for (const auto& [text, at] : names_)
      if (text == utf8) {
        *index = at;
        return true;
      }
    std::string sjis = KWW_ToAnsi(utf8);
    std::vector<uint16_t> text = KWW_PairedTextWords(sjis);
    if (text.size() > 0xFF) return Fail(error, "a name longer than 255 words");
    if (nameWords_.size() + text.size() + 2 > 0xFFFF) return Fail(error, "the name list is full");
    *index = static_cast<uint16_t>(nameWords_.size());
    nameWords_.push_back(static_cast<uint16_t>(text.size()));
    nameWords_.push_back(0);
    nameWords_.insert(nameWords_.end(), text.begin(), text.end());
    names_.push_back({utf8, *index});
    return true;
  }
  // A signboard panel name, offset from the signboard base.
  bool Panel(const std::string& utf8, uint16_t* offset, std::string* error) {
    std::string sjis = KWW_ToAnsi(utf8);
    std::vector<uint16_t> text = KWW_PairedTextWords(sjis);
    // Only full-width characters: one per word, each led by a Shift-JIS lead byte.
    bool wide = !text.empty() && text.size() <= 10 && sjis.size() == 2 * text.size();
    for (uint16_t t : text) {
      const uint8_t lead = static_cast<uint8_t>(t >> 8);
      wide = wide && ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC));
    }
    if (!wide) return Fail(error, "a signboard panel needs 1-10 full-width characters: " + utf8);
    *offset = static_cast<uint16_t>(signWords_.size());
    signWords_.push_back(static_cast<uint16_t>(text.size()));
    signWords_.insert(signWords_.end(), text.begin(), text.end());
    return true;
  }

  std::vector<uint16_t> items;      // from the item base
  std::vector<uint16_t> signWords_; // from the signboard base
  std::vector<uint16_t> nameWords_; // from the name base

 private:
  std::vector<std::pair<std::string, uint16_t>> names_;
};

bool Refs(std::vector<uint16_t>* w, const std::vector<KWW_GuideRef>& refs, std::string* error) {
  if (refs.size() > 255) return Fail(error, "more than 255 link references");
  for (const KWW_GuideRef& r : refs) PutRef(w, r);
  return true;
}

bool Section(Layout* l, const KWW_GuideEntry& e, uint16_t flag, uint16_t* offset, uint16_t* count,
             std::string* error) {
  std::vector<uint16_t>& w = l->items;
  *offset = static_cast<uint16_t>(w.size());
  switch (flag) {
    case 0x800:
      for (const KWW_GuideRoadName& n : e.roadNames) {
        uint16_t index;
        if (!l->Name(n.name, &index, error)) return false;
        w.push_back(static_cast<uint16_t>((n.direction & 3u) << 14));
        w.push_back(index);
      }
      *count = static_cast<uint16_t>(e.roadNames.size());
      break;
    case 0x200:
      // One facility entry per facility, each with one sub-entry.
      for (const KWW_GuideFacility& f : e.facilities) {
        uint16_t index;
        if (!l->Name(f.name, &index, error)) return false;
        if (f.kind > 7 || f.layer > 15) return Fail(error, "facility kind or layer");
        w.push_back(static_cast<uint16_t>(((f.direction & 3u) << 14) | (1u << 11)));
        w.push_back(0);
        w.push_back(static_cast<uint16_t>((f.exitSide ? 0x8000 : 0) | (f.layer << 8) | ((f.nextCode & 3u) << 6) |
                                          (f.kind << 3) | (f.suffix ? 1 : 0)));
        w.push_back(static_cast<uint16_t>(f.refs.size() << 8));
        w.push_back(index);
        if (!Refs(&w, f.refs, error)) return false;
      }
      *count = static_cast<uint16_t>(e.facilities.size());
      break;
    case 0x40:
      for (const KWW_GuideOffset& o : e.offsets) {
        if (o.kind != 0x3000 && o.kind != 0x6000) return Fail(error, "point offset kind");
        if (o.codeA > 2 || o.codeB > 3) return Fail(error, "point offset direction code");
        uint16_t head = static_cast<uint16_t>(o.kind | (o.codeA << 10) | (o.codeB << 7) | (o.codeA ? 0x200 : 0));
        w.push_back(head);
        uint16_t unit, n;
        if (o.codeA) {
          if (!Distance(o.metresA, &unit, &n)) return Fail(error, "point offset distance");
          w.push_back(static_cast<uint16_t>((unit << 14) | (o.codeA == 1 ? n << 7 : n)));
        }
        if (o.codeB) {
          if (!Distance(o.metresB, &unit, &n)) return Fail(error, "point offset distance");
          w.push_back(static_cast<uint16_t>((unit << 14) | (n << 7)));
        }
      }
      *count = static_cast<uint16_t>(e.offsets.size());
      break;
    case 0x20:
      for (const KWW_GuideLandmark& m : e.landmarks) {
        if (m.dx < -4095 || m.dx > 4095 || m.dy < -4095 || m.dy > 4095) return Fail(error, "landmark too far");
        uint16_t index = 0;
        if (!m.name.empty() && !l->Name(m.name, &index, error)) return false;
        w.push_back(m.name.empty() ? 0 : 0x200);
        w.push_back(m.kind);
        w.push_back(static_cast<uint16_t>(0x8000 | SignMag13(m.dx)));
        w.push_back(SignMag13(m.dy));
        if (!m.name.empty()) w.push_back(index);
      }
      *count = static_cast<uint16_t>(e.landmarks.size());
      break;
    default:
      return Fail(error, "section");
  }
  return true;
}

// The signboard entries of a link in the item list and their list header in the signboard area.
bool Signs(Layout* l, const KWW_GuideEntry& e, uint16_t* headerOffset, std::string* error) {
  uint16_t at = static_cast<uint16_t>(l->items.size());
  for (const KWW_GuideSign& s : e.signs) {
    if (s.panels.empty() || s.panels.size() > 3) return Fail(error, "a signboard has 1-3 panels");
    if (s.patterns.size() > 7 || s.type < 1 || s.type > 7) return Fail(error, "signboard patterns or type");
    std::vector<uint16_t> w = {static_cast<uint16_t>(((s.direction & 3u) << 14) | (s.panels.size() << 11) |
                                                     (s.patterns.size() << 8) | s.type),
                               0};
    for (const std::string& p : s.panels) {
      uint16_t offset;
      if (!l->Panel(p, &offset, error)) return false;
      w.push_back(offset);
    }
    for (const KWW_GuideSignPattern& p : s.patterns) {
      w.push_back(static_cast<uint16_t>(((p.layer & 0xFu) << 12) | ((p.nextCode & 3u) << 10)));
      w.push_back(static_cast<uint16_t>(p.refs.size()));
      if (!Refs(&w, p.refs, error)) return false;
    }
    w[1] = static_cast<uint16_t>(w.size());
    l->items.insert(l->items.end(), w.begin(), w.end());
  }
  *headerOffset = static_cast<uint16_t>(l->signWords_.size());
  // No picture references; the signboard list.
  l->signWords_.insert(l->signWords_.end(), {kNone, kNone, 0, at, static_cast<uint16_t>(e.signs.size())});
  return true;
}

void PutD(std::vector<uint16_t>* w, size_t at, uint32_t v) {
  (*w)[at] = static_cast<uint16_t>(v >> 16);
  (*w)[at + 1] = static_cast<uint16_t>(v);
}
}  // namespace

std::vector<uint16_t> KWW_PairedTextWords(const std::string& bytes) {
  std::vector<uint16_t> w;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint8_t a = static_cast<uint8_t>(bytes[i]);
    uint8_t b = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    w.push_back(static_cast<uint16_t>((a << 8) | b));
  }
  return w;
}

bool KWW_GuideRecordWords(const KWW_GuideRecord& record, std::vector<uint16_t>* words,
                          std::vector<uint16_t>* entryOffsets, std::string* error) {
  static const uint16_t kOrder[4] = {0x800, 0x200, 0x40, 0x20};
  Layout layout;
  std::vector<std::vector<uint16_t>> entries;
  for (const KWW_GuideEntry& e : record.entries) {
    uint16_t flags = 0;
    std::vector<uint16_t> pairs;
    const size_t counts[4] = {e.roadNames.size(), e.facilities.size(), e.offsets.size(), e.landmarks.size()};
    for (int i = 0; i < 4; ++i) {
      if (counts[i] == 0) continue;
      if (counts[i] > 0xFFFE) return Fail(error, "too many list entries");
      uint16_t offset, count;
      if (!Section(&layout, e, kOrder[i], &offset, &count, error)) return false;
      flags |= kOrder[i];
      pairs.push_back(offset);
      pairs.push_back(count);
    }
    if (!e.signs.empty()) {
      uint16_t header;
      if (!Signs(&layout, e, &header, error)) return false;
      flags |= 0x2000;
      pairs.push_back(header);
    }
    std::vector<uint16_t> w = {0, flags, 0, 0};
    w.insert(w.end(), pairs.begin(), pairs.end());
    entries.push_back(w);
  }
  words->assign(kHeaderWords, 0);
  entryOffsets->clear();
  for (const auto& e : entries) {
    entryOffsets->push_back(static_cast<uint16_t>(words->size()));
    words->insert(words->end(), e.begin(), e.end());
  }
  size_t itemBase = words->size();
  words->insert(words->end(), layout.items.begin(), layout.items.end());
  size_t signBase = words->size();
  words->insert(words->end(), layout.signWords_.begin(), layout.signWords_.end());
  size_t nameBase = words->size();
  words->insert(words->end(), layout.nameWords_.begin(), layout.nameWords_.end());
  // Offsets from the bases are 16-bit, and so is every entry offset a link carries.
  if (words->size() > 0xFFFF) return Fail(error, "a guidance record of more than 65,535 words");
  PutD(words, 1, record.firstKey);
  PutD(words, 3, record.secondKey);
  PutD(words, 10, static_cast<uint32_t>(itemBase));
  PutD(words, 13, static_cast<uint32_t>(nameBase));
  PutD(words, 16, static_cast<uint32_t>(signBase));
  return true;
}

std::string KWW_GuideRecordBytes(const std::vector<uint16_t>& words) {
  KWW_Bytes b;
  for (uint16_t w : words) b.Be16(w);
  return b.Str();
}
