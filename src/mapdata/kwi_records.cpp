/*
 * Finds records inside a map data block by following its word offsets and counts, and unpacks
 * records with optional words into arrays of fixed layout. The lookups chain: the view one hands
 * back can be the table, list or base of the next, and the part B words that KWI_UnpackLinkRecord
 * fills are what KWI_UnpackLinkShapeRef later combines with the link's two end nodes. Nothing is
 * kept between calls, so the order matters only where one result feeds another. The views' Word
 * and Dword take an index in words, while Has and From take bytes, which is why offsets are
 * doubled on their way into those two.
 */
#include "mapdata/kwi_records.h"

#include <cstring>

#include "mapdata/kwi_base.h"
#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_parcel.h"
#include "platform/alg_sort.h"

namespace {
// Positions in words from the block's start. The counted pairs begin at word 18 and the sub-record
// directory follows them directly, so its place moves with the count.
constexpr uint64_t kHdrAttr = 6, kHdrByteWord = 7, kHdrScaled = 10, kHdrCount = 17, kHdrEntries = 18;

uint16_t Low(uint16_t w) { return w & 0xFF; }
uint16_t High(uint16_t w) { return w >> 8; }
}  // namespace

void KWI_GetScaledPair(float out[2], const KWI_BlockView& header) {
  uint16_t a = 0, b = 0;
  header.Word(kHdrScaled, &a);
  header.Word(kHdrScaled + 1, &b);
  out[0] = KWI_DecodeHundredths(a);
  out[1] = KWI_DecodeHundredths(b);
}

// Reads into locals first, so a block that is too short leaves ids and attribute as the caller had
// them.
int KWI_GetIdAndAttr(const KWI_BlockView& header, uint32_t ids[2], uint16_t* attribute) {
  uint32_t a, b;
  uint16_t attr;
  if (!header.Dword(1, &a) || !header.Dword(3, &b) || !header.Word(kHdrAttr, &attr)) return 0;
  ids[0] = a;
  ids[1] = b;
  if (attribute) *attribute = attr;
  return 1;
}

// Gives the high byte of the word; 0 means either a stored 0 or a header too short to hold it.
int32_t KWI_GetRecordByte15(const KWI_BlockView& header) {
  uint16_t w;
  return header.Word(kHdrByteWord, &w) ? High(w) : 0;
}

// Scans the counted pairs for the lowest level code and returns the attribute beside it. The
// comparison is strict, so the first of several equal codes wins. No pairs, or a pair cut off by
// the block's end, gives -1.
int32_t KWI_GetMinLevelAttr(const KWI_BlockView& header) {
  uint16_t count;
  if (!header.Word(kHdrCount, &count)) return -1;
  int32_t best = 32767, result = -1;
  for (uint32_t k = 0; k < count; ++k) {
    uint16_t code, attr;
    if (!header.Word(kHdrEntries + 2 * k, &code) || !header.Word(kHdrEntries + 2 * k + 1, &attr)) return -1;
    if (KWI_LevelCodeOf(code) < best) {
      best = KWI_LevelCodeOf(code);
      result = attr;
    }
  }
  return result;
}

int KWI_GetSubRecord(int32_t index, const KWI_BlockView& header, KWI_BlockView* out) {
  *out = {};
  uint16_t count;
  if (index < 0 || index >= KWI_SUBRECORDS || !header.Word(kHdrCount, &count)) return 0;
  // Skips the counted pairs, then takes three words per sub-record: with count 2 and index 1 the
  // entry is at word 18 + 4 + 3 = 25, which is byte 50.
  uint64_t entry = kHdrEntries + 2ull * count + 3ull * static_cast<uint32_t>(index);
  // Every record read looks its sub-record up: the entry's three words are checked as one run.
  if (!header.Has(2 * entry, 6)) return 0;
  const uint8_t* at = header.Base() + 2 * entry;
  uint16_t high, low, size;
  std::memcpy(&high, at, 2);
  std::memcpy(&low, at + 2, 2);
  std::memcpy(&size, at + 4, 2);
  // The offset is stored high word first and counts words from the header's start, not from the
  // entry.
  const uint32_t offset = (static_cast<uint32_t>(high) << 16) | low;
  if (size == 0) return 0;
  KWI_BlockView v = header.From(2ull * offset);
  if (v.Empty()) return 0;
  *out = v;
  return 1;
}

int KWI_GetTableEntry(int32_t index, const KWI_BlockView& table, KWI_BlockView* out) {
  *out = {};
  uint16_t w2;
  if (index < 0 || !table.Word(2, &w2)) return 0;
  // One word holds both counts: 0x0305 means three pairs in the first list and five in the second.
  uint32_t countA = High(w2), countB = Low(w2);
  // Count B is the number of entries: an index equal to it would read past the last one.
  if (static_cast<uint32_t>(index) >= countB) return 0;
  // The second list starts right after the first: with countA 3 and index 1, the entry is at word
  // 4 + 6 + 2 = 12. Its offset is relative to the table's start.
  uint64_t entry = 4 + 2ull * countA + 2ull * static_cast<uint32_t>(index);
  uint16_t offset, size;
  if (!table.Word(entry, &offset) || !table.Word(entry + 1, &size) || size == 0) return 0;
  KWI_BlockView v = table.From(2ull * offset);
  if (v.Empty()) return 0;
  *out = v;
  return 1;
}

// Reads the first list, the one KWI_GetTableEntry skips over. A first word of 0xFFFF marks an
// entry without a value and gives 0, with out zeroed.
int KWI_GetListEntry(const KWI_BlockView& table, int32_t index, uint16_t out[2]) {
  out[0] = out[1] = 0;
  uint16_t w2, a, b;
  if (index < 0 || !table.Word(2, &w2) || static_cast<uint32_t>(index) >= High(w2)) return 0;
  uint64_t entry = 4 + 2ull * static_cast<uint32_t>(index);
  if (!table.Word(entry, &a) || !table.Word(entry + 1, &b) || a == 0xFFFF) return 0;
  out[0] = a;
  out[1] = b;
  return 1;
}

int KWI_FindDataIdRecord(const KWI_BlockView& table, KWI_BlockView* out) {
  KWI_BlockView rec;
  uint32_t mark;
  if (!KWI_GetTableEntry(3, table, &rec) || !rec.Dword(0, &mark) || mark != KWI_DATA_ID_MARK) {
    *out = {};
    return 0;
  }
  *out = rec;
  return 1;
}

namespace {
// Orders by the key's low half first and its high half second, matching the word order of an
// element: key 0x00020001 equals the words 1, 2. The table must be sorted the same way for the
// binary search to work.
int CompareKey(const void* key, const void* element) {
  uint32_t k;
  uint16_t e[2];
  std::memcpy(&k, key, 4);
  std::memcpy(e, element, 4);
  uint16_t lo = static_cast<uint16_t>(k), hi = static_cast<uint16_t>(k >> 16);
  if (lo != e[0]) return lo < e[0] ? -1 : 1;
  if (hi != e[1]) return hi < e[1] ? -1 : 1;
  return 0;
}
}  // namespace

int KWI_SearchTable(uint32_t key, uint16_t /*companion*/, const KWI_BlockView& table) {
  uint16_t count;
  // The whole element run is checked up front because the binary search reads raw memory through
  // the base pointer.
  if (!table.Word(2, &count) || !table.Has(8, 4ull * count)) return 0;
  return ALG_BinarySearch(&key, table.Base() + 8, count, 4, CompareKey) ? 1 : 0;
}

KWI_BlockView KWI_ElementAddr(int32_t index, const KWI_BlockView& base, int32_t elementWords) {
  // Only the low 16 bits of the index count, taken as signed: 65537 acts as 1, and 0x8000 becomes
  // -32768, which gives an empty view for a positive element size.
  int64_t at = static_cast<int64_t>(static_cast<int16_t>(index)) * elementWords * 2;
  if (at < 0) return {};
  return base.From(static_cast<uint64_t>(at));
}

// The return value vouches only for the three header words. The start is the low byte of word 1
// plus the low 12 bits of word 3, in words from the list.
int KWI_GetRecordList(const KWI_BlockView& list, int32_t* count, KWI_BlockView* start) {
  uint16_t w1, w2, w3;
  if (!list.Word(1, &w1) || !list.Word(2, &w2) || !list.Word(3, &w3)) return 0;
  if (count) *count = w2 & 0x7FF;
  if (start) *start = list.From(2ull * (Low(w1) + (w3 & 0xFFFu)));
  return 1;
}

int KWI_FindRecordInList(const KWI_BlockView& base, uint32_t startAndCount, int32_t index,
                         KWI_BlockView* record, uint16_t* flags) {
  *record = {};
  // The low half is the list's word offset, with 0xFFFF for no list, and the high half is the
  // number of records.
  uint32_t start = startAndCount & 0xFFFF, count = startAndCount >> 16;
  if (start == 0xFFFF || index < 0 || static_cast<uint32_t>(index) >= count) return 0;
  KWI_BlockView list = base.From(2ull * start);
  uint16_t f;
  if (!list.Word(0, &f)) return 0;
  if (flags) *flags = f;
  uint64_t at = 1;  // words from the list start
  // Records have no index, so each earlier one is stepped over by the length in its low 12 bits,
  // which includes the length word itself. Lengths 5 and 7 put record 2 at word 1 + 5 + 7 = 13.
  for (int32_t i = 0; i < index; ++i) {
    uint16_t w0;
    if (!list.Word(at, &w0) || (w0 & 0xFFF) == 0) return 0;  // a zero length would never advance
    at += w0 & 0xFFF;
  }
  KWI_BlockView r = list.From(2 * at);
  if (!r.Has(0, 2)) return 0;
  *record = r;
  return 1;
}

// Spreads a packed link record over fixed slots. Absent tail words become 0xFFFF in part B, but
// absent words of part A (slots 4 to 6 and 8) are not written, so the caller must preset them or
// test the same bits before using them.
int KWI_UnpackLinkRecord(const KWI_BlockView& rec, uint16_t f, uint16_t a[KWI_LINK_PART_A_WORDS],
                         uint16_t b[KWI_LINK_PART_B_WORDS]) {
  // The search unpacks a link record at nearly every step. Its words are read front to back, so the
  // record holds them all exactly when it holds the last one: the block is checked once up to word
  // G (whose bits name the rest) and once up to the last word, instead of at every word.
  auto word = [&](uint64_t n) {
    uint16_t v;
    std::memcpy(&v, rec.Base() + 2 * n, 2);
    return v;
  };
  bool has[3];
  const int bits[3] = {2, 1, 0};
  uint64_t at = 4;
  for (int i = 0; i < 3; ++i) {
    // These bits are inverted: a set bit means the word is missing. With f = 5 only the middle
    // word is stored, so it is word 4, goes to slot 5 of part A, and G is word 5.
    has[i] = !(f & (1u << bits[i]));
    if (has[i]) ++at;
  }
  if (!rec.Has(0, 2 * (at + 1))) return 0;
  const uint16_t g = word(at);
  const bool hasTail[6] = {(g & 0x800) != 0, (g & 0x800) != 0, (g & 0x800) != 0,
                           (g & 0x200) != 0, (g & 0x200) != 0, (g & 0x2) != 0};
  // Word 1 can be read here because the check above already covers at least words 0 to 4.
  const bool hasTrailing = (word(1) & 0x8000) != 0;
  uint64_t end = at + 1 + (hasTrailing ? 1 : 0);
  for (bool t : hasTail) end += t ? 1 : 0;
  if (!rec.Has(0, 2 * end)) return 0;
  // Everything is there: now write, so a failure leaves both parts untouched.
  for (int i = 0; i < 4; ++i) a[i] = word(static_cast<uint64_t>(i));
  uint64_t next = 4;
  for (int i = 0; i < 3; ++i)
    if (has[i]) a[4 + i] = word(next++);
  a[7] = g;
  next = at + 1;
  b[0] = g;
  for (int i = 0; i < 6; ++i) b[1 + i] = hasTail[i] ? word(next++) : 0xFFFF;
  if (hasTrailing) a[8] = word(next);
  return 1;
}

// Expands a node record, whose stored words are named by the flags in the reference rather than in
// the record. Everything is gathered in v and copied at the end, so a failure leaves out
// untouched.
int KWI_UnpackNodeRecord(const KWI_BlockView& nodeBase, const KWI_BlockView& ref, uint16_t out[KWI_NODE_WORDS]) {
  uint32_t id;
  uint16_t flags, offset;
  if (!ref.Dword(0, &id) || !ref.Word(2, &flags) || !ref.Word(3, &offset)) return 0;
  KWI_BlockView rec = nodeBase.From(2ull * offset);
  uint16_t v[KWI_NODE_WORDS];
  uint64_t at = 0;
  if (!rec.Word(at++, &v[0])) return 0;
  // Defaults to 0 rather than 0xFFFF because KWI_UnpackLinkShapeRef does arithmetic with this
  // word.
  v[1] = 0;
  if ((flags & 0x8000) && !rec.Word(at++, &v[1])) return 0;
  for (int bit = 14, i = 2; bit >= 9; --bit, ++i) {
    v[i] = 0xFFFF;
    if ((flags & (1u << bit)) && !rec.Word(at++, &v[i])) return 0;
  }
  v[8] = 0xFFFF;
  v[9] = 0xFFFF;
  if (flags & 0x40) {
    if (!rec.Word(at++, &v[8])) return 0;
    // The last word exists only when the id's top two bits are 01 and the bit below them is set as
    // well; for other ids the slot stays 0xFFFF.
    if ((id >> 30) == 1 && (id & 0x20000000u) && !rec.Word(at++, &v[9])) return 0;
  }
  std::memcpy(out, v, sizeof v);
  return 1;
}

int KWI_UnpackLinkShapeRef(const KWI_BlockView& nodeBase, const uint16_t b[KWI_LINK_PART_B_WORDS],
                           uint32_t extra, const KWI_BlockView& startRef, const KWI_BlockView& endRef,
                           uint8_t out[6]) {
  uint16_t g = b[0];
  // This bit says that b[1] to b[3] were stored; without it they hold 0xFFFF and give no position.
  if (!(g & 0x800)) return 0;
  uint32_t s = (static_cast<uint32_t>(b[1]) << 16) | b[2];
  uint32_t n = b[3];
  uint32_t startId, endId;
  if (!startRef.Dword(0, &startId) || !endRef.Dword(0, &endId)) return 0;
  uint32_t startType = startId >> 30, endType = endId >> 30;
  if (startType == 2 || endType == 1) return 0;
  uint32_t start, count;
  if (g & 0x40) {
    start = s + (extra & 0xFFFF);
    count = 0;
  } else {
    // The range runs from the start node's word 1 to one below the end node's, and s is the base
    // it counts from. With s = 1000 and node words 3 and 9, start is 1003, n is 8 and count is 5.
    // A start of type 1 uses 0 and an end of type 2 uses the stored b[3], so neither node is read.
    // Differences wrap at 16 bits.
    uint32_t first = 0;
    if (startType != 1) {
      uint16_t node[KWI_NODE_WORDS];
      if (!KWI_UnpackNodeRecord(nodeBase, startRef, node)) return 0;
      first = node[1];
    }
    start = s + first;
    if (endType != 2) {
      uint16_t node[KWI_NODE_WORDS];
      if (!KWI_UnpackNodeRecord(nodeBase, endRef, node)) return 0;
      n = (node[1] - 1u) & 0xFFFF;
    }
    count = (n - first) & 0xFFFF;
  }
  KWI_MakeId6(out, start, static_cast<uint16_t>(count));
  return 1;
}

namespace {
struct Range {
  bool extended;
  int32_t max;
};

bool DecodeCoord(uint16_t v, const Range& r, int32_t* c) {
  if (r.extended) {
    // In the extended form, a value whose top bit is set (0x8000 and up) is refused; the plain
    // form just drops the top three bits.
    uint32_t e = (v >> 13) & 7;
    if (e > 3) return false;
    *c = static_cast<int32_t>(KWI_DecodePacked16(v));
  } else {
    *c = v & 0x1FFF;
  }
  return true;
}

// The interpolation of p0 and p1 by f (0 to 255); false for a negative coordinate.
bool Interpolate(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t f, int32_t* x, int32_t* y) {
  if (x0 < 0 || y0 < 0 || x1 < 0 || y1 < 0) return false;
  if (f == 128) {
    *x = (x0 + x1 + 1) / 2;
    *y = (y0 + y1 + 1) / 2;
    return true;
  }
  auto one = [f](int32_t c0, int32_t c1) {
    int64_t d = c1 - c0;
    int64_t ff = f;
    // Rounding depends on direction, since the division truncates towards zero. With f = 64, going
    // from 10 to 20 gives 13, but from 20 to 10 gives 18: 2.5 rounds up to 3 on the way up and
    // down to 2 on the way down.
    return static_cast<int32_t>(c0 + (d >= 0 ? (ff * d + 128) / 256 : (10 * ff * d - 1024) / 2560));
  };
  *x = one(x0, x1);
  *y = one(y0, y1);
  return true;
}
}  // namespace

int KWI_GetLinkPointOfList(const KWI_BlockView& header, const KWI_BlockView& list, uint32_t i,
                           uint32_t f, uint32_t* out) {
  uint16_t attr, w1, w2;
  // Testing the low half of i also refuses 0xFFFFFFFF, whose i + 1 would wrap to 0 and pass the
  // count test below.
  if (header.Empty() || list.Empty() || (i & 0xFFFF) > 511 || !header.Word(6, &attr) || attr < 16384)
    return 0;
  if (!list.Word(1, &w1) || !list.Word(2, &w2)) return 0;
  Range range{(attr & 0xC000) == 0x8000, 0};
  range.max = range.extended ? 16384 : 4096;
  uint32_t count = w2 & 0x7FF;
  // The fraction runs from record i to the next one, so the last record cannot be asked for: a
  // count of 5 allows i from 0 to 3.
  if (i + 1 >= count) return 0;
  // Walk to record i; each record is n + 3 words.
  uint64_t at = Low(w1);
  for (uint32_t k = 0; k < i; ++k) {
    uint16_t w0;
    if (!list.Word(at, &w0)) return 0;
    at += (w0 & 0x3FFu) + 3;
  }
  uint16_t r0, rx, ry, nx, ny, n1;
  if (!list.Word(at, &r0) || !list.Word(at + 1, &rx) || !list.Word(at + 2, &ry)) return 0;
  uint32_t n = r0 & 0x3FF;
  uint64_t next = at + n + 3;
  if (!list.Word(next, &n1) || !list.Word(next + 1, &nx) || !list.Word(next + 2, &ny)) return 0;
  int32_t x0, y0, x1, y1;
  if (!DecodeCoord(rx, range, &x0) || !DecodeCoord(ry, range, &y0) || !DecodeCoord(nx, range, &x1) ||
      !DecodeCoord(ny, range, &y1))
    return 0;
  f &= 0xFF;
  // The interpolation divides by 256, so 255 would stop just short of the end; both ends are
  // therefore answered with the stored points.
  if (f == 0 || f == 255) {
    *out = f == 0 ? KWI_PackXY(static_cast<int16_t>(x0), static_cast<int16_t>(y0))
                  : KWI_PackXY(static_cast<int16_t>(x1), static_cast<int16_t>(y1));
    return 1;
  }
  int32_t x, y;
  if (n == 0) {
    if (!Interpolate(x0, y0, x1, y1, f, &x, &y)) return 0;
  } else {
    // Segments: the n deltas, then the closing one to the next record's point. They are weighed by
    // their squared lengths; 64-bit sums keep long shapes from overflowing.
    int32_t px[1025], py[1025];
    px[0] = x0;
    py[0] = y0;
    for (uint32_t k = 0; k < n; ++k) {
      uint16_t d;
      if (!list.Word(at + 3 + k, &d)) return 0;
      // Each delta word holds two signed bytes, x in the high one: 0xFF02 moves x by -1 and y by
      // +2.
      px[k + 1] = px[k] + static_cast<int8_t>(High(d));
      py[k + 1] = py[k] + static_cast<int8_t>(Low(d));
    }
    px[n + 1] = x1;
    py[n + 1] = y1;
    int64_t total = 0;
    for (uint32_t k = 0; k <= n; ++k) {
      int64_t dx = px[k + 1] - px[k], dy = py[k + 1] - py[k];
      total += dx * dx + dy * dy;
    }
    // Turns the fraction into a distance along the summed squares. Segments of 3 and 4 units weigh
    // 9 and 16; f = 128 gives t = 13, which passes the first segment and leaves 4 of 16 in the
    // second, so r becomes 64, a quarter of the way.
    int64_t t = (total * f + 128) / 256;
    uint32_t k = 0;
    int64_t d = 0;
    for (; k <= n; ++k) {
      int64_t dx = px[k + 1] - px[k], dy = py[k + 1] - py[k];
      d = dx * dx + dy * dy;
      if (t <= d) break;
      t -= d;
    }
    // A stop on a segment without length, as when all points coincide, gives 0 and keeps the
    // division below from dividing by zero.
    if (k > n || d == 0) return 0;
    uint32_t r = static_cast<uint32_t>(((t * 2550) / d + 5) / 10) & 0xFF;
    if (r == 0) {
      x = px[k];
      y = py[k];
    } else if (r >= 255) {
      x = px[k + 1];
      y = py[k + 1];
    } else if (!Interpolate(px[k], py[k], px[k + 1], py[k + 1], r, &x, &y)) {
      return 0;
    }
  }
  // The deltas can lead a point out of the parcel's range, and the two snapped cases above bypass
  // the negative test in Interpolate.
  if (x < 0 || y < 0 || x > range.max || y > range.max) return 0;
  *out = KWI_PackXY(static_cast<int16_t>(x), static_cast<int16_t>(y));
  return 1;
}
