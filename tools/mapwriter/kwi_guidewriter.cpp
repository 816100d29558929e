/*
 * Turns the guidance lines of a map text into records of 16-bit words, one for each parcel with a
 * guided node, and draws the junction pictures they point to. Build drives it: KWW_MapGuideEntries
 * gathers entries keyed by road and node ordinal, Build groups them by the parcel of their node,
 * and KWW_GuideRecordWords lays out each group. The entries of a record share one Layout, whose
 * item, signboard and name areas are joined behind the entries at the end. Pictures of all records
 * go to one picture file, so their addresses run on from record to record. The lookups answer from
 * what the last Build stored, and a failing step returns false with its reason in error.
 */
#include "mapwriter/kwi_guidewriter.h"

#include <cmath>

#include "mapwriter/be_bytes.h"
#include "mapwriter/kwi_linksection.h"
#include "mapwriter/kwi_mapset.h"
#include "mapwriter/kwi_netblock.h"
#include "mapwriter/kwi_parcelwriter.h"
#include "mapwriter/kwi_writer.h"

namespace {
bool Fail(std::string* error, const std::string& what) {
  if (error) *error = what;
  return false;
}

// Header words: keys at 1-2 and 3-4, the item base at 10-11, the name base at 13-14, the signboard
// base at 16-17.
constexpr size_t kHeaderWords = 18;
// Stands in the signboard list header where there are no picture references.
constexpr uint16_t kNone = 0xFFFF;

// The reference as three words: block (bits 21-24) and record (bits 9-20) with the point (bits 0-8)
// in the first two, for a link of the next parcel its flag (bit 28) and the edge crossed to reach it
// (bits 25-27); the side code in the top bits of the third.
void PutRef(std::vector<uint16_t>* w, const KWW_GuideRef& r) {
  // Each field is masked to its width, so a larger value loses its high bits instead of spilling
  // into the next field. Block 1, record 2, point 3 in the same parcel give 0x00200403, pushed as
  // 0x0020 and 0x0403; side 1 then adds 0x4000.
  uint32_t value = (static_cast<uint32_t>(r.block & 0xF) << 21) | (static_cast<uint32_t>(r.record & 0xFFF) << 9) |
                   (r.point & 0x1FFu) |
                   (r.neighbour ? 0x10000000u | (static_cast<uint32_t>(r.crossing & 7u) << 25) : 0);
  w->push_back(static_cast<uint16_t>(value >> 16));
  w->push_back(static_cast<uint16_t>(value));
  w->push_back(static_cast<uint16_t>((r.side & 3u) << 14));
}

// A distance as unit index (bits 14-15) and a count of at most 126 units.
bool Distance(uint32_t metres, uint16_t* unit, uint16_t* count) {
  // The smallest unit that divides the distance with a count of at most 126 is taken: 300 m is 60
  // units of 5 m, while 700 m would need 140 of those and becomes 70 units of 10 m. Zero is 0
  // units of 5 m.
  static const uint32_t kUnits[4] = {5, 10, 50, 100};
  for (uint16_t u = 0; u < 4; ++u) {
    if (metres % kUnits[u] == 0 && metres / kUnits[u] <= 126) {
      *unit = u;
      *count = static_cast<uint16_t>(metres / kUnits[u]);
      return true;
    }
  }
  // A distance such as 635 m ends here: it needs 127 units of 5 m and is no multiple of the larger
  // units. The longest that fits is 12,600 m.
  return false;
}

// Sign in bit 12 and magnitude in bits 0-11, so -5 gives 0x1005. A magnitude above 4095 would
// wrap, which is why the landmark section checks the range before calling.
uint16_t SignMag13(int32_t v) {
  return static_cast<uint16_t>(v < 0 ? 0x1000 | (-v & 0xFFF) : (v & 0xFFF));
}

// The word areas shared by all entries of one record. Offsets handed out count from the start of
// their own area, so words may only be added at the end; where each area begins is known only once
// all entries are built. Offsets cut to 16 bits here rely on the size check at the end of
// KWW_GuideRecordWords, which rejects a record whose areas grew past that.
class Layout {
 public:
  // Name list entry of the text; its index from the name base. Equal names share one entry.
  bool Name(const std::string& utf8, uint16_t* index, std::string* error) {
    // Compared in UTF-8, before any conversion, so a repeated name costs no new words and gets the
    // index of its first use.
    for (const auto& [text, at] : names_)
      if (text == utf8) {
        *index = at;
        return true;
      }
    std::string sjis = KWW_ToAnsi(utf8);
    std::vector<uint16_t> text = KWW_PairedTextWords(sjis);
    // The length is limited to 255 words, and the whole list is kept within the reach of a 16-bit
    // index; the 2 counts the length word and the zero word ahead of the text.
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
    // The size comparison above rules out an odd number of bytes, which pairing would fill up with
    // a zero. The lead byte test catches what is left, such as "AB", which pairs into one word
    // 0x4142 but is two single-byte characters.
    for (uint16_t t : text) {
      const uint8_t lead = static_cast<uint8_t>(t >> 8);
      wide = wide && ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC));
    }
    if (!wide) return Fail(error, "a signboard panel needs 1-10 full-width characters: " + utf8);
    *offset = static_cast<uint16_t>(signWords_.size());
    // A length word and the text. Unlike names, equal panels are not shared: each call writes its
    // own copy.
    signWords_.push_back(static_cast<uint16_t>(text.size()));
    signWords_.insert(signWords_.end(), text.begin(), text.end());
    return true;
  }

  // Not owned. It may be null as long as no entry has an illustration; Section refuses those
  // without a file.
  KWW_PictureFile* pictures = nullptr;
  std::vector<uint16_t> items;      // from the item base
  std::vector<uint16_t> signWords_; // from the signboard base
  std::vector<uint16_t> nameWords_; // from the name base

 private:
  std::vector<std::pair<std::string, uint16_t>> names_;
};

// Writes the references only; the caller stores their number in a word of its own. In most
// sections that number has eight bits, hence the limit.
bool Refs(std::vector<uint16_t>* w, const std::vector<KWW_GuideRef>& refs, std::string* error) {
  if (refs.size() > 255) return Fail(error, "more than 255 link references");
  for (const KWW_GuideRef& r : refs) PutRef(w, r);
  return true;
}

// Appends one kind of section to the item area, chosen by its flag. The offset is where its first
// item lands, and the count is in items, not words, since items of several kinds vary in length.
// On failure the words already appended stay in the layout, which the caller then drops with the
// whole record.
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
        // Kind has bits 3-5 and layer bits 8-11 of the word built below, so larger values would
        // run into the fields beside them. Kind 2, layer 1 and next code 1 with no exit side or
        // suffix give 0x0150.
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
    case 0x100:
      for (const KWW_GuideIllust& il : e.illusts) {
        // Only bits 10-13 may be set, because the direction shares the word in bits 14-15.
        if ((il.entryKind & ~0x3C00u) != 0) return Fail(error, "illustration entry kind");
        if (il.layer > 15) return Fail(error, "illustration layer");
        // Checked here as well as in Refs, because the picture is appended to the file before Refs
        // runs.
        if (il.refs.size() > 255) return Fail(error, "more than 255 link references");
        if (!l->pictures) return Fail(error, "junction pictures need a picture file");
        uint16_t unit, n;
        if (!Distance(il.metres, &unit, &n)) return Fail(error, "illustration display distance");
        KWW_PictureFile& file = *l->pictures;
        if (il.picture.empty()) return Fail(error, "an empty junction picture");
        // Addresses count in whole units, so the picture must start on a multiple of unitS. With a
        // unit of 2048, a file of 5000 bytes gets 1144 zero bytes and the picture starts at 6144;
        // the outer remainder keeps an aligned file from gaining a full unit. unitS divides here
        // and must not be zero.
        file.bytes.append((file.unitS - file.bytes.size() % file.unitS) % file.unitS, '\0');
        // Rounded up to whole units: 3126 bytes with a unit of 2048 take 2.
        uint32_t address, units = static_cast<uint32_t>((il.picture.size() + file.unitS - 1) / file.unitS);
        if (units > 0xFFFF || !KWW_Address(static_cast<uint32_t>(file.bytes.size()), file.unitS, file.unitA, &address))
          return Fail(error, "junction picture address");
        file.bytes += il.picture;
        // Whole units, so that the size read back stays inside the file.
        file.bytes.append((file.unitS - file.bytes.size() % file.unitS) % file.unitS, '\0');
        w.push_back(static_cast<uint16_t>(((il.direction & 3u) << 14) | il.entryKind));
        // The count of at most 126 fits bits 7-13, below the unit index in bits 14-15.
        w.push_back(static_cast<uint16_t>((unit << 14) | (n << 7)));
        w.push_back(1);  // one group of one file picture
        w.push_back(static_cast<uint16_t>(1 | 0x800 | (il.layer << 6) | ((il.nextCode & 3u) << 4)));
        w.push_back(0);
        w.push_back(static_cast<uint16_t>(il.refs.size() << 8));
        // Two zero words, the address with its high word first and the size in units. They bring
        // the item to eleven words ahead of its references.
        w.insert(w.end(), {0, 0, static_cast<uint16_t>(address >> 16), static_cast<uint16_t>(address),
                           static_cast<uint16_t>(units)});
        if (!Refs(&w, il.refs, error)) return false;
      }
      *count = static_cast<uint16_t>(e.illusts.size());
      break;
    case 0x80:
      if (e.lanes.size() > 16) return Fail(error, "more than 16 lane entries");
      for (const KWW_GuideLanes& lanes : e.lanes) {
        // The count has four bits and each edge two in the head word.
        if (lanes.count < 1 || lanes.count > 15 || lanes.leftEdge > 3 || lanes.rightEdge > 3)
          return Fail(error, "lane count or edges");
        if (lanes.patterns.size() > 16) return Fail(error, "more than 16 lane patterns");
        // After the shifts the left edge lies in bits 8-9 and the right edge in bits 6-7.
        // Direction 1, three lanes, left edge 1 and right edge 2 give 0x4D80.
        w.push_back(static_cast<uint16_t>(((lanes.direction & 3u) << 14) | (lanes.count << 10) |
                                          (((lanes.leftEdge << 6) | (lanes.rightEdge << 4)) << 2)));
        w.push_back(static_cast<uint16_t>(lanes.patterns.size()));
        for (const KWW_GuideLanePattern& p : lanes.patterns) {
          // These limits match the field widths of the words below: layer in bits 12-15, shape in
          // bits 1-4, angle in bits 5-13 and kind in bits 14-15. Kind 1 at 90 degrees gives
          // 0x4B40.
          if (p.layer > 15 || p.angle > 359) return Fail(error, "lane pattern layer or angle");
          if (p.kind > 3 || p.shape > 15) return Fail(error, "lane pattern kind or branch shape");
          // Tested before the number is packed into the high byte above the branch type, where
          // more than 255 would not fit.
          if (p.refs.size() > 255) return Fail(error, "more than 255 link references");
          w.push_back(static_cast<uint16_t>((p.layer << 12) | ((p.nextCode & 3u) << 10) | (p.shape << 1)));
          w.push_back(p.laneMask);
          w.push_back(static_cast<uint16_t>((p.refs.size() << 8) | p.branchType));
          w.push_back(static_cast<uint16_t>((p.kind << 14) | (p.angle << 5)));
          if (!Refs(&w, p.refs, error)) return false;
        }
      }
      *count = static_cast<uint16_t>(e.lanes.size());
      break;
    case 0x40:
      for (const KWW_GuideOffset& o : e.offsets) {
        if (o.kind != 0x3000 && o.kind != 0x6000) return Fail(error, "point offset kind");
        if (o.codeA > 2 || o.codeB > 3) return Fail(error, "point offset direction code");
        // Code A lies in bits 10-11 and code B in bits 7-8; bit 9 is set along with code A. The
        // codes also tell which distance words follow, so an item is one to three words long. Kind
        // 0x3000 with only code B = 1 and 300 m gives 0x3080, 0x1E00.
        uint16_t head = static_cast<uint16_t>(o.kind | (o.codeA << 10) | (o.codeB << 7) | (o.codeA ? 0x200 : 0));
        w.push_back(head);
        uint16_t unit, n;
        if (o.codeA) {
          if (!Distance(o.metresA, &unit, &n)) return Fail(error, "point offset distance");
          // Code 1 puts the count in bits 7-13 and code 2 in bits 0-6, the unit index staying in
          // bits 14-15.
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
        // The largest offset whose magnitude fits the 12 bits of SignMag13.
        if (m.dx < -4095 || m.dx > 4095 || m.dy < -4095 || m.dy > 4095) return Fail(error, "landmark too far");
        uint16_t index = 0;
        if (!m.name.empty() && !l->Name(m.name, &index, error)) return false;
        // Bit 9 announces the name index at the end of the item: five words with a name, four
        // without. An unnamed landmark adds nothing to the name list.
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
  // Where this link's signboards begin in the item area; the list header written at the end points
  // back to it.
  uint16_t at = static_cast<uint16_t>(l->items.size());
  for (const KWW_GuideSign& s : e.signs) {
    if (s.panels.empty() || s.panels.size() > 3) return Fail(error, "a signboard has 1-3 panels");
    // The number of patterns and the type have three bits each in the first word, and the number
    // of panels two.
    if (s.patterns.size() > 7 || s.type < 1 || s.type > 7) return Fail(error, "signboard patterns or type");
    // Built apart from the item area because the second word is the length of the entry, known
    // only when panels and patterns are in. Direction 1, two panels, two patterns and type 1 give
    // the first word 0x5201.
    std::vector<uint16_t> w = {static_cast<uint16_t>(((s.direction & 3u) << 14) | (s.panels.size() << 11) |
                                                     (s.patterns.size() << 8) | s.type),
                               0};
    for (const std::string& p : s.panels) {
      uint16_t offset;
      // The panel text goes to the signboard area at once, so the texts of a link stand ahead of
      // its list header there, and the header offset can be taken only after the loop.
      if (!l->Panel(p, &offset, error)) return false;
      w.push_back(offset);
    }
    for (const KWW_GuideSignPattern& p : s.patterns) {
      w.push_back(static_cast<uint16_t>(((p.layer & 0xFu) << 12) | ((p.nextCode & 3u) << 10)));
      // Here the number of references has a word to itself, not a high byte.
      w.push_back(static_cast<uint16_t>(p.refs.size()));
      if (!Refs(&w, p.refs, error)) return false;
    }
    // The length counts the whole entry, including the first word and this one.
    w[1] = static_cast<uint16_t>(w.size());
    l->items.insert(l->items.end(), w.begin(), w.end());
  }
  *headerOffset = static_cast<uint16_t>(l->signWords_.size());
  // No picture references; the signboard list.
  l->signWords_.insert(l->signWords_.end(), {kNone, kNone, 0, at, static_cast<uint16_t>(e.signs.size())});
  return true;
}

// High word first. It overwrites two words that must already exist, so the header is reserved
// before its bases are filled in.
void PutD(std::vector<uint16_t>* w, size_t at, uint32_t v) {
  (*w)[at] = static_cast<uint16_t>(v >> 16);
  (*w)[at + 1] = static_cast<uint16_t>(v);
}
}  // namespace

// Two bytes to a word, the first in the high half, with a zero for the missing half of an odd
// length: "ABC" becomes 0x4142, 0x4300. Empty text gives no words.
std::vector<uint16_t> KWW_PairedTextWords(const std::string& bytes) {
  std::vector<uint16_t> w;
  for (size_t i = 0; i < bytes.size(); i += 2) {
    uint8_t a = static_cast<uint8_t>(bytes[i]);
    uint8_t b = i + 1 < bytes.size() ? static_cast<uint8_t>(bytes[i + 1]) : 0;
    w.push_back(static_cast<uint16_t>((a << 8) | b));
  }
  return w;
}

// Each name becomes six zero words, a length word, the word 0x3100 and the text closed by a comma;
// indexes receives the start of each, in the order of the names. "AB" takes ten words, its text
// being 0x4142, 0x2C00, so the next name starts at 10. Equal names are not shared. On failure both
// outputs keep the names done so far.
bool KWW_LinkNameWords(const std::vector<std::string>& namesUtf8, std::vector<uint16_t>* words,
                       std::vector<uint16_t>* indexes, std::string* error) {
  constexpr size_t kHeaderWords = 6;
  constexpr size_t kMaxTextBytes = 78;  // what a reader of 80 characters takes
  words->clear();
  indexes->clear();
  for (const std::string& utf8 : namesUtf8) {
    const std::string sjis = KWW_ToAnsi(utf8);
    // The added 1 is the comma, so 77 bytes of name are the most that fit.
    if (sjis.empty() || sjis.size() + 1 > kMaxTextBytes) {
      if (error) *error = "a link name needs 1-77 bytes in Shift-JIS: " + utf8;
      return false;
    }
    const std::vector<uint16_t> text = KWW_PairedTextWords(sjis + ",");
    // Keeps each index below 0xFFFE. The 2 stands for the length word and the 0x3100 word.
    if (words->size() + kHeaderWords + 2 + text.size() > 0xFFFE) {
      if (error) *error = "the link name data are full";
      return false;
    }
    indexes->push_back(static_cast<uint16_t>(words->size()));
    words->insert(words->end(), kHeaderWords, 0);
    // Counts the 0x3100 word and the text, but neither itself nor the six zero words.
    words->push_back(static_cast<uint16_t>(1 + text.size()));
    words->push_back(static_cast<uint16_t>('1' << 8));
    words->insert(words->end(), text.begin(), text.end());
  }
  return true;
}

// Gives one type for each angle, in the same order. Each angle is turned by 180 and takes the
// first sector it lies below: 0 turns into 180 and gets type 0, 90 into 270 and type 3, 270 into
// 90 and type 9. A second step tells several straight exits apart.
std::vector<uint8_t> KWW_LaneBranchTypes(const std::vector<uint16_t>& angles) {
  static constexpr struct { uint16_t below; uint8_t type; } kSectors[] = {
      {35, 8}, {135, 9}, {155, 12}, {204, 0}, {224, 2}, {324, 3}};
  std::vector<uint8_t> types;
  size_t left = angles.size(), right = angles.size(), straight = 0;
  // Brings angles to -180..179, so that 350 counts as -10 and sorts to the left of 10.
  auto signedAngle = [&](size_t i) { return angles[i] % 360 >= 180 ? angles[i] % 360 - 360 : angles[i] % 360; };
  for (size_t i = 0; i < angles.size(); ++i) {
    // Turned so that straight on lies at 180, as the arrow sectors count from the way back.
    const uint16_t r = static_cast<uint16_t>((angles[i] % 360 + 180) % 360);
    // Kept when no sector matches, that is from 324 up: an angle of 150 turns into 330 and stays
    // at 6.
    uint8_t type = 6;
    for (const auto& sector : kSectors)
      if (r < sector.below) {
        type = sector.type;
        break;
      }
    types.push_back(type);
    if (type != 0) continue;
    ++straight;
    // Strictly less here and greater or equal below: with equal angles the first exit becomes the
    // left one and the last the right one, so two straight exits never share one index.
    if (left == angles.size() || signedAngle(i) < signedAngle(left)) left = i;
    if (right == angles.size() || signedAngle(i) >= signedAngle(right)) right = i;
  }
  // A single straight exit keeps type 0. With more, only the outermost change: 350, 0 and 10 give
  // 12, 0 and 2.
  if (straight >= 2) {
    types[left] = 12;
    types[right] = 2;
  }
  return types;
}

// Lays out a record as header, entries, items, signboards and names. Sections are written into the
// layout first, while each entry collects its offsets; the entries go to the output when all have
// succeeded, so an error in a section leaves words and entryOffsets as they were. entryOffsets
// follows the order of record.entries and counts from the start of the record.
bool KWW_GuideRecordWords(const KWW_GuideRecord& record, std::vector<uint16_t>* words,
                          std::vector<uint16_t>* entryOffsets, std::string* error, KWW_PictureFile* pictures) {
  // The entry's sections in the order of their flags.
  static const uint16_t kOrder[6] = {0x800, 0x200, 0x100, 0x80, 0x40, 0x20};
  Layout layout;
  layout.pictures = pictures;
  std::vector<std::vector<uint16_t>> entries;
  for (const KWW_GuideEntry& e : record.entries) {
    uint16_t flags = 0;
    std::vector<uint16_t> pairs;
    const size_t counts[6] = {e.roadNames.size(), e.facilities.size(), e.illusts.size(),
                              e.lanes.size(),     e.offsets.size(),    e.landmarks.size()};
    for (int i = 0; i < 6; ++i) {
      // An empty list gets neither a flag nor a pair, so the flags are needed to tell which
      // section a pair belongs to.
      if (counts[i] == 0) continue;
      if (counts[i] > 0xFFFE) return Fail(error, "too many list entries");
      uint16_t offset, count;
      if (!Section(&layout, e, kOrder[i], &offset, &count, error)) return false;
      flags |= kOrder[i];
      // The offset counts from the item base, which is not known yet; the pairs stand in the order
      // of kOrder.
      pairs.push_back(offset);
      pairs.push_back(count);
    }
    // Signboards come after the six sections and add one word, the offset of their list header
    // from the signboard base, instead of a pair.
    if (!e.signs.empty()) {
      uint16_t header;
      if (!Signs(&layout, e, &header, error)) return false;
      flags |= 0x2000;
      pairs.push_back(header);
    }
    // Four words with the flags in the second, then the pairs. An entry with a single section is
    // thus six words long.
    std::vector<uint16_t> w = {0, flags, 0, 0};
    w.insert(w.end(), pairs.begin(), pairs.end());
    entries.push_back(w);
  }
  // Zeros hold the place of the header until the bases are known. They also put the first entry at
  // 18, so 0 can never be a real entry offset.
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
  // The header could be filled only now, as each base depends on the length of everything ahead of
  // it.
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

// Draws the junction as a 32 x 32 bitmap of 24 bits. The arms are angles in radians, anticlockwise
// from the x axis, and from and to are indexes into them. An index past the end is skipped:
// without from the drawing is not turned, and without to no way out is marked.
std::string KWW_JunctionSketch(const std::vector<double>& arms, size_t from, size_t to) {
  constexpr int kSide = 32;
  constexpr double kPi = 3.14159265358979323846;
  // Turned so that the arriving arm points down (angle -pi/2).
  const double turn = arms.empty() || from >= arms.size() ? 0 : -kPi / 2 - arms[from];
  std::vector<uint8_t> pixels(kSide * kSide, 0);  // 0 ground, 1 road, 2 the way through
  // Walks from the centre outwards along the arm and, at each step, across it to both sides,
  // rounding to the nearest pixel. A half width of 2 thus gives a band of five pixels.
  auto arm = [&](double angle, uint8_t colour, int halfWidth) {
    const double c = std::cos(angle + turn), s = std::sin(angle + turn);
    for (int t = 0; t < kSide / 2; ++t)
      for (int o = -halfWidth; o <= halfWidth; ++o) {
        const int x = static_cast<int>(std::lround(kSide / 2 + t * c - o * s));
        const int y = static_cast<int>(std::lround(kSide / 2 + t * s + o * c));
        if (x >= 0 && x < kSide && y >= 0 && y < kSide) {
          uint8_t& p = pixels[static_cast<size_t>(y * kSide + x)];
          // The higher value stays, so the way through remains on top of the roads whatever the
          // drawing order.
          if (p < colour) p = colour;
        }
      }
  };
  // Roads are five pixels wide and the way through three, which leaves a rim of road visible
  // beside it.
  for (double a : arms) arm(a, 1, 2);
  if (from < arms.size()) arm(arms[from], 2, 1);
  if (to < arms.size()) arm(arms[to], 2, 1);
  static const uint8_t kColours[3][3] = {{0x60, 0x90, 0x60}, {0xF0, 0xF0, 0xF0}, {0x20, 0x40, 0xE0}};  // blue, green, red
  KWW_Bytes b;
  // 54 bytes of headers and 3072 of pixels, 3126 in all. A bitmap row must fill a multiple of four
  // bytes; 32 pixels take 96, so no padding is written. Another kSide may need it.
  const uint32_t image = kSide * kSide * 3, size = 54 + image;
  auto le16 = [&](uint32_t v) { b.Le16(v); };
  // Bitmap fields are little-endian, unlike the record words, so the low half goes first.
  auto le32 = [&](uint32_t v) {
    b.Le16(v & 0xFFFF);
    b.Le16(v >> 16);
  };
  b.U8('B');
  b.U8('M');
  le32(size);
  le32(0);
  le32(54);
  le32(40);
  le32(kSide);
  le32(kSide);  // bottom-up rows
  le16(1);
  le16(24);
  le32(0);
  le32(image);
  le32(2835);
  le32(2835);
  le32(0);
  le32(0);
  // Rows bottom first; y grows upwards in the drawing, so row r is y = r.
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x)
      for (int c = 0; c < 3; ++c) b.U8(kColours[pixels[static_cast<size_t>(y * kSide + x)]][c]);
  return b.Str();
}

namespace {
// The node positions of a road's nodes in order, with each node's index in the shape.
std::vector<int> RoadNodes(const MapRoad& road) {
  // The values are indexes into the shape, and their places in the vector are the node ordinals
  // used as keys elsewhere. A shape with nodes 7, -1, -1, 9 gives {0, 3}: ordinal 1 is shape point
  // 3.
  std::vector<int> out;
  for (size_t s = 0; s < road.shape.size(); ++s)
    if (road.shape[s].node >= 0) out.push_back(static_cast<int>(s));
  return out;
}

// Where the road runs between adjacent nodes a and b: road, ordinals of a and b in its nodes.
struct Segment {
  // The two ordinals are neighbours, and at < other means that leaving a for b follows the stored
  // order of the road.
  int road = -1, at = -1, other = -1;
};
// Matches the pair in either direction, but at always belongs to a and other to b, so callers pass
// the node they look from first. Where several roads join the same two nodes, the first in the map
// is taken.
bool FindSegment(const MapText& map, int a, int b, Segment* out) {
  for (size_t r = 0; r < map.roads.size(); ++r) {
    const std::vector<int> nodes = RoadNodes(map.roads[r]);
    for (size_t j = 0; j + 1 < nodes.size(); ++j) {
      const int n0 = map.roads[r].shape[static_cast<size_t>(nodes[j])].node;
      const int n1 = map.roads[r].shape[static_cast<size_t>(nodes[j + 1])].node;
      if ((n0 == a && n1 == b) || (n0 == b && n1 == a)) {
        out->road = static_cast<int>(r);
        out->at = n0 == a ? static_cast<int>(j) : static_cast<int>(j + 1);
        out->other = n0 == a ? static_cast<int>(j + 1) : static_cast<int>(j);
        return true;
      }
    }
  }
  return false;
}

// The shape point next to the node on the segment, towards the other node: the arm's direction.
MapPoint Towards(const MapText& map, const Segment& s) {
  // Takes the neighbouring shape point and not the other node, because a curved road may leave the
  // junction in quite another direction than the one in which it ends.
  const MapRoad& road = map.roads[static_cast<size_t>(s.road)];
  const std::vector<int> nodes = RoadNodes(road);
  const int from = nodes[static_cast<size_t>(s.at)], to = nodes[static_cast<size_t>(s.other)];
  return road.shape[static_cast<size_t>(from + (to > from ? 1 : -1))].pos;
}

// The angle is in radians, anticlockwise from east, as KWW_JunctionSketch expects. At 60 degrees
// of latitude a difference in longitude counts half.
double Angle(const MapPoint& from, const MapPoint& to) {
  // Longitude shrinks with latitude; a sketch needs no more than this.
  const double c = std::cos(from.lat / static_cast<double>(kMapUnitsPerDegree) * 3.14159265358979323846 / 180);
  return std::atan2(static_cast<double>(to.lat - from.lat), static_cast<double>(to.lon - from.lon) * c);
}

// The sketch of the way through via from `from` to `to`.
std::string Sketch(const MapText& map, int from, int via, int to) {
  std::vector<double> arms;
  size_t a = 0, b = 0;
  for (size_t r = 0; r < map.roads.size(); ++r) {
    const std::vector<int> nodes = RoadNodes(map.roads[r]);
    for (size_t j = 0; j < nodes.size(); ++j) {
      if (map.roads[r].shape[static_cast<size_t>(nodes[j])].node != via) continue;
      // A road passing through the node gives two arms, one that ends there only one.
      for (int d : {-1, 1}) {
        const int k = static_cast<int>(j) + d;
        if (k < 0 || k >= static_cast<int>(nodes.size())) continue;
        const int other = map.roads[r].shape[static_cast<size_t>(nodes[static_cast<size_t>(k)])].node;
        Segment s{static_cast<int>(r), static_cast<int>(j), k};
        // The index is noted before the arm is added, so it is the place the arm is about to take.
        if (other == from) a = arms.size();
        if (other == to) b = arms.size();
        arms.push_back(Angle(map.nodes[static_cast<size_t>(via)].pos, Towards(map, s)));
      }
    }
  }
  return KWW_JunctionSketch(arms, a, b);
}
}  // namespace

// Works in three passes: guide lines, landmarks, then the roads' own names. The order matters,
// because the last pass only completes places that already have an entry, including those created
// by a landmark alone. A key is a road and the ordinal of the node arrived at, and both directions
// of arrival share one entry, told apart by the direction code in its items.
bool KWW_MapGuideEntries(const MapText& map, const KWW_ParcelUnits& parcelUnits,
                         std::map<std::pair<int, int>, KWW_GuideEntry>* entries, std::string* error,
                         const KWW_GuideWayRefs& wayRefs) {
  entries->clear();
  // For leaving a node: 1 along the stored order, 2 against it.
  auto codeOf = [](const Segment& s) -> uint8_t { return s.at < s.other ? 1 : 2; };
  // The way on from via towards `to` after arriving on `in`: its direction code, and its link
  // references where that code does not tell it from another way on.
  auto wayOn = [&](const Segment& in, int via, int to, uint8_t* code, std::vector<KWW_GuideRef>* refs) {
    Segment s;
    if (!FindSegment(map, via, to, &s)) return Fail(error, "no road joins the node to its way on");
    *code = codeOf(s);
    refs->clear();
    // Without a source of references the direction code has to do on its own.
    if (!wayRefs) return true;
    bool alike = false;
    for (size_t r = 0; r < map.roads.size() && !alike; ++r) {
      const MapRoad& road = map.roads[r];
      const std::vector<int> nodes = RoadNodes(road);
      for (size_t j = 0; j < nodes.size() && !alike; ++j) {
        if (road.shape[static_cast<size_t>(nodes[j])].node != via) continue;
        for (int d : {-1, 1}) {
          const int k = static_cast<int>(j) + d;
          if (k < 0 || k >= static_cast<int>(nodes.size())) continue;
          const Segment other{static_cast<int>(r), static_cast<int>(j), k};
          // The way back, the chosen way itself and a road closed to this direction cannot be
          // mistaken for the way on, so they do not count. At a crossing of two roads, both stored
          // away from the arriving side, straight on and the turn both have code 1, and references
          // are asked for.
          const bool back = other.road == in.road && other.at == in.at && other.other == in.other;
          const bool self = other.road == s.road && other.at == s.at && other.other == s.other;
          const bool closed = road.oneway == (d > 0 ? MapOneWay::Backward : MapOneWay::Forward);
          if (!back && !self && !closed && codeOf(other) == *code) alike = true;
        }
      }
    }
    // This may still come back empty, which is not an error; the way then has its code only.
    if (alike) *refs = wayRefs(s.road, s.at, s.other);
    return true;
  };
  // The first flag is for arrivals in stored order (code 1), the second for those against it (code
  // 2).
  std::map<std::pair<int, int>, std::pair<bool, bool>> named;  // arrivals with a road name line
  for (const MapGuide& g : map.guides) {
    Segment at;
    // The node is passed first, so at.at is its ordinal, which becomes part of the key.
    if (!FindSegment(map, g.via, g.from, &at)) return Fail(error, "no road joins the arriving node to the node");
    // Arriving at via from `from`: in stored order when from comes first.
    const uint8_t arrival = at.other < at.at ? 1 : 2;
    // Creates the entry on first use; later guides for the same road and node add to it.
    KWW_GuideEntry& e = (*entries)[{at.road, at.at}];
    switch (g.kind) {
      case MapGuideKind::RoadName:
        e.roadNames.push_back({arrival, g.name});
        (arrival == 1 ? named[{at.road, at.at}].first : named[{at.road, at.at}].second) = true;
        break;
      case MapGuideKind::Facility: {
        KWW_GuideFacility f;
        f.direction = arrival;
        f.kind = static_cast<uint8_t>(g.facility);
        f.exitSide = g.exitSide;
        f.suffix = g.suffix;
        f.name = g.name;
        if (!wayOn(at, g.via, g.to, &f.nextCode, &f.refs)) return false;
        e.facilities.push_back(f);
        break;
      }
      case MapGuideKind::Sign: {
        KWW_GuideSign sign;
        sign.direction = arrival;
        // Panels and patterns are filled in step, so pattern i shows the way for panel i.
        for (const auto& [to, name] : g.panels) {
          sign.panels.push_back(name);
          KWW_GuideSignPattern pattern;
          if (!wayOn(at, g.via, to, &pattern.nextCode, &pattern.refs)) return false;
          sign.patterns.push_back(pattern);
        }
        e.signs.push_back(sign);
        break;
      }
      case MapGuideKind::Offset: {
        KWW_GuideOffset o;
        // Only 3 and 6 give a kind that Section accepts, 0x3000 and 0x6000.
        o.kind = static_cast<uint16_t>(g.offsetKind << 12);
        // The distance travels with code B, which Section writes with its count in bits 7-13.
        o.codeB = arrival;
        o.metresB = static_cast<uint32_t>(g.metres);
        e.offsets.push_back(o);
        break;
      }
      case MapGuideKind::Picture: {
        KWW_GuideIllust il;
        il.direction = arrival;
        // Both values stay within the bits 10-13 that Section allows.
        il.entryKind = g.highway ? 0x2400 : 0;
        il.metres = static_cast<uint32_t>(g.metres);
        if (!wayOn(at, g.via, g.to, &il.nextCode, &il.refs)) return false;
        il.picture = Sketch(map, g.from, g.via, g.to);
        e.illusts.push_back(il);
        break;
      }
      case MapGuideKind::Lanes: {
        KWW_GuideLanes lanes;
        lanes.direction = arrival;
        lanes.count = static_cast<uint8_t>(g.laneCount);
        lanes.leftEdge = static_cast<uint8_t>(g.leftEdge);
        lanes.rightEdge = static_cast<uint8_t>(g.rightEdge);
        for (const MapLaneExit& x : g.exits) {
          KWW_GuideLanePattern p;
          if (!wayOn(at, g.via, x.to, &p.nextCode, &p.refs)) return false;
          // Lane 0 is the top bit, so lanes 0 and 1 give 0xC000.
          for (int lane : x.lanes) p.laneMask = static_cast<uint16_t>(p.laneMask | (0x8000u >> lane));
          p.angle = static_cast<uint16_t>(x.angle);
          p.kind = 1;
          lanes.patterns.push_back(p);
        }
        // Needs the angles of all exits at once, since several straight exits are told apart by
        // comparing them with each other. The types come back in the order of the patterns.
        std::vector<uint16_t> angles;
        for (const KWW_GuideLanePattern& p : lanes.patterns) angles.push_back(p.angle);
        const std::vector<uint8_t> types = KWW_LaneBranchTypes(angles);
        for (size_t i = 0; i < types.size(); ++i) lanes.patterns[i].branchType = types[i];
        e.lanes.push_back(lanes);
        break;
      }
    }
  }
  for (const MapLandmark& m : map.landmarks) {
    const MapPoint& node = map.nodes[static_cast<size_t>(m.node)].pos;
    // The offset is measured from the node to the landmark, in the units of the caller's function.
    const auto [dx, dy] = parcelUnits(m.pos, node);
    // A landmark belongs to the node and not to one road, so it is added for each road that has
    // the node, once for each time the road passes it.
    for (size_t r = 0; r < map.roads.size(); ++r) {
      const std::vector<int> nodes = RoadNodes(map.roads[r]);
      for (size_t j = 0; j < nodes.size(); ++j)
        if (map.roads[r].shape[static_cast<size_t>(nodes[j])].node == m.node)
          (*entries)[{static_cast<int>(r), static_cast<int>(j)}].landmarks.push_back(
              {static_cast<uint16_t>(m.kind), m.name, dx, dy});
    }
  }
  // The road's own name for each arrival at a node with data that the text names no other way.
  for (auto& [place, e] : *entries) {
    // Only existing entries are changed and no key is added to the map being walked.
    const MapRoad& road = map.roads[static_cast<size_t>(place.first)];
    if (road.name.empty()) continue;
    const size_t nodes = RoadNodes(road).size();
    const auto& given = named[place];
    // The first node of a road cannot be reached in stored order, nor the last one against it. On
    // a road with nodes 0 to 2, node 0 gets only direction 2, node 2 only direction 1, and node 1
    // both unless a guide line has named them.
    if (place.second > 0 && !given.first) e.roadNames.push_back({1, road.name});
    if (static_cast<size_t>(place.second) + 1 < nodes && !given.second) e.roadNames.push_back({2, road.name});
  }
  return true;
}

// Tells on which side the second cell touches the first, clockwise from 0 for north to 7 for
// north-west, even numbers being edges and odd ones corners. The result is -1 for cells that
// overlap or lie apart, and for an empty division.
int KWW_CellSide(const KWW_LinkCell& from, const KWW_LinkCell& to, int subColumns, int subRows) {
  if (subColumns < 1 || subRows < 1) return -1;
  // Each cell as a box of sub-parcel units: a whole parcel is subColumns x subRows of them.
  struct Box {
    int64_t x0, y0, x1, y1;
  };
  auto box = [&](const KWW_LinkCell& c) {
    const auto [column, row, sub] = c;
    const int64_t x = static_cast<int64_t>(column) * subColumns, y = static_cast<int64_t>(row) * subRows;
    // A negative sub means the whole parcel.
    if (sub < 0) return Box{x, y, x + subColumns, y + subRows};
    // Sub-parcels count along the row first, so with two columns sub 3 is the second column of the
    // second row.
    return Box{x + sub % subColumns, y + sub / subColumns, x + sub % subColumns + 1, y + sub / subColumns + 1};
  };
  const Box f = box(from), t = box(to);
  const bool east = t.x0 == f.x1, west = t.x1 == f.x0, north = t.y0 == f.y1, south = t.y1 == f.y0;
  // An edge is shared when the boxes touch on one axis and overlap on the other; a corner touches
  // on both. Comparing boxes lets a sub-parcel meet a whole parcel: with 2 x 2, sub 1 of parcel
  // (0, 0) has the whole parcel (1, 0) to its east.
  const bool overlapX = t.x0 < f.x1 && f.x0 < t.x1, overlapY = t.y0 < f.y1 && f.y0 < t.y1;
  if (north && overlapX) return 0;
  if (east && overlapY) return 2;
  if (south && overlapX) return 4;
  if (west && overlapY) return 6;
  if (north && east) return 1;
  if (south && east) return 3;
  if (south && west) return 5;
  if (north && west) return 7;
  return -1;
}

// Builds the function that KWW_MapGuideEntries calls for ways their code does not tell apart. It
// finds the segment ids of the way and of what follows, then looks up where these were written.
// The result has one reference or none.
KWW_GuideWayRefs KWW_LinkSectionWayRefs(const MapText& map, const KWW_MapLinkSections& links, int subColumns,
                                        int subRows) {
  // Per road, its links in order: link k joins node ordinals k and k + 1; each has its first id
  // and one id per shape segment.
  struct Ids {
    uint32_t first;
    uint32_t segments;
  };
  std::vector<std::vector<Ids>> byRoad(map.roads.size());
  const std::vector<uint32_t> startIds = KWW_NetLinkStartIds(map);
  // The road's index comes from its address, so the links must point into map.roads itself. A link
  // of four points has three segments.
  for (const KWW_MapLink& l : KWW_MapLinks(map))
    byRoad[static_cast<size_t>(l.road - map.roads.data())].push_back(
        {startIds[l.number], static_cast<uint32_t>(l.points.size() - 1)});
  // The returned function copies the ids but keeps only this pointer to the places, so links must
  // outlive it.
  const std::map<uint32_t, std::vector<KWW_LinkPlace>>* places = &links.places;
  return [byRoad, places, subColumns, subRows](int road, int at, int other) {
    std::vector<KWW_GuideRef> refs;
    const std::vector<Ids>& ids = byRoad[static_cast<size_t>(road)];
    const bool forward = other > at;
    // A link is numbered by its lower ordinal, whichever way it is travelled.
    const size_t k = static_cast<size_t>(forward ? at : other);
    if (k >= ids.size()) return refs;
    // The way's first segment and the one it goes on to, both in travel order.
    uint32_t first = 0, next = 0;
    // With a first id of 10 and three segments, travel in stored order starts at 10 and goes on to
    // 11. When the link has only one segment, the next is the first of the following link, and at
    // the end of the road there is no reference.
    if (forward) {
      first = ids[k].first;
      if (ids[k].segments > 1) next = first + 1;
      else if (k + 1 < ids.size()) next = ids[k + 1].first;
      else return refs;
    } else {
      // Against the stored order the same link starts at 12 and goes on to 11, and after a link of
      // one segment comes the last segment of the link before it.
      first = ids[k].first + ids[k].segments - 1;
      if (ids[k].segments > 1) next = first - 1;
      else if (k > 0) next = ids[k - 1].first + ids[k - 1].segments - 1;
      else return refs;
    }
    // The route's runs split where a record edge cuts a segment, so the route link after the first
    // piece of the way is the first segment's piece across that edge where one cuts it, else the next
    // segment where travel enters it. The check starts where the first piece is left in the
    // junction's record and reads the link section of that link's record, crossing the edge between
    // the two when they differ.
    auto a = places->find(first), b = places->find(next);
    if (a == places->end() || b == places->end() || a->second.empty() || b->second.empty()) return refs;
    // The pieces of a segment are taken in stored order, so travel against it meets the last piece
    // first.
    const KWW_LinkPlace& from = forward ? a->second.front() : a->second.back();
    const KWW_LinkPlace& entered =
        a->second.size() > 1 ? (forward ? a->second[1] : a->second[a->second.size() - 2])
                             : (forward ? b->second.front() : b->second.back());
    KWW_GuideRef ref;
    if (from.cell != entered.cell) {
      const int side = KWW_CellSide(from.cell, entered.cell, subColumns, subRows);
      // Cells that do not touch cannot be expressed by a crossed side, so the way gets no
      // reference.
      if (side < 0) return refs;
      ref.neighbour = true;
      ref.crossing = static_cast<uint8_t>(side);
    }
    const uint32_t position = entered.position;
    // Unpacks the position into the fields that PutRef packs again: point in bits 0-8, record in
    // bits 9-20, block in bits 21-24.
    ref.block = static_cast<uint16_t>((position >> 21) & 0xF);
    ref.record = static_cast<uint16_t>((position >> 9) & 0xFFF);
    // Against stored order the segment is left at its end point, the one after its start.
    ref.point = static_cast<uint16_t>((position & 0x1FF) + (forward ? 0 : 1));
    ref.side = forward ? 1 : 2;
    refs.push_back(ref);
    return refs;
  };
}

// Clears the results of an earlier run first, so the lookups never mix two maps. A failure part
// way leaves the parcels done until then, so the results count only when it returns true.
bool KWW_MapGuidance::Build(const MapText& map, int64_t west, int64_t south, int64_t pw, int64_t ph, uint16_t unitS,
                            uint16_t unitA, std::string* error, const KWW_GuideWayRefs& wayRefs) {
  records_.clear();
  offsets_.clear();
  atNode_.clear();
  pictures_ = KWW_PictureFile();
  pictures_.unitS = unitS;
  pictures_.unitA = unitA;
  // Both divide below.
  if (pw <= 0 || ph <= 0) return Fail(error, "parcel size");
  // A parcel measures 4096 units each way, and the division cuts towards zero. With a parcel width
  // of 8192, a landmark 100 to the east is at 50.
  auto units = [&](const MapPoint& p, const MapPoint& node) {
    return std::make_pair(static_cast<int32_t>((p.lon - node.lon) * 4096 / pw),
                          static_cast<int32_t>((p.lat - node.lat) * 4096 / ph));
  };
  std::map<std::pair<int, int>, KWW_GuideEntry> entries;
  if (!KWW_MapGuideEntries(map, units, &entries, error, wayRefs)) return false;
  // By the parcel of the node each entry belongs to.
  std::map<std::pair<int64_t, int64_t>, std::vector<std::pair<int, int>>> byParcel;
  for (const auto& [place, entry] : entries) {
    const MapRoad& road = map.roads[static_cast<size_t>(place.first)];
    const MapPoint& p = map.nodes[static_cast<size_t>(road.shape[static_cast<size_t>(RoadNodes(road)[static_cast<size_t>(place.second)])].node)].pos;
    const int64_t dx = p.lon - west, dy = p.lat - south;
    // Tested before dividing, because division cuts towards zero and would put a node just outside
    // the west or south edge into parcel 0.
    if (dx < 0 || dy < 0) return Fail(error, "a node with guidance data lies outside the data set");
    // A node exactly on a shared edge falls to the parcel east or north of it.
    byParcel[{dx / pw, dy / ph}].push_back(place);
  }
  for (const auto& [parcel, places] : byParcel) {
    KWW_GuideRecord record;
    // The keys are made from the south-west corner of the parcel, latitude first.
    record.firstKey = KWW_CodeWord(static_cast<int32_t>(south + parcel.second * ph));
    record.secondKey = KWW_CodeWord(static_cast<int32_t>(west + parcel.first * pw));
    // Added in the order of places, on which the pairing of at[k] with places[k] below depends.
    for (const auto& place : places) record.entries.push_back(entries[place]);
    std::vector<uint16_t> words, at;
    if (!KWW_GuideRecordWords(record, &words, &at, error, &pictures_)) return false;
    for (size_t k = 0; k < places.size(); ++k) {
      offsets_[places[k]] = at[k];
      const MapRoad& road = map.roads[static_cast<size_t>(places[k].first)];
      const int node = road.shape[static_cast<size_t>(RoadNodes(road)[static_cast<size_t>(places[k].second)])].node;
      // emplace keeps the first entry, so for a road that passes a node twice the lower ordinal
      // answers EntryAtNode, while offsets_ has both.
      atNode_.emplace(std::make_pair(places[k].first, node), at[k]);
    }
    records_[parcel] = KWW_GuideRecordBytes(words);
  }
  return true;
}

// Null for a parcel without guidance. The pointer leads into records_ and must not be used after
// the next Build, which clears it.
const std::string* KWW_MapGuidance::Record(int64_t column, int64_t row) const {
  auto it = records_.find({column, row});
  return it == records_.end() ? nullptr : &it->second;
}

// 0 means no entry; real offsets start behind the 18 header words.
uint16_t KWW_MapGuidance::EntryAtNode(int road, int node) const {
  auto it = atNode_.find({road, node});
  return it == atNode_.end() ? 0 : it->second;
}

// Takes the ordinal of the node on the road, which also tells apart two passes of one road through
// the same node. 0 again means no entry.
uint16_t KWW_MapGuidance::EntryOffset(int road, int ordinal) const {
  auto it = offsets_.find({road, ordinal});
  return it == offsets_.end() ? 0 : it->second;
}
