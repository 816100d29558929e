/*
 * Answers facility and genre queries straight from the data files, keeping no cache between calls.
 * Each query takes the SCH_QueryLock first and then uses only helpers that leave the lock alone.
 * The facility searches work in two stages: they collect small index entries in memory, then turn
 * each into a full record. A record belongs to the output list once Add succeeds; until then the
 * function that made it must delete it. The nearby search and the genres-around search share one
 * ring walk and differ in what they do with each point and after each ring.
 */
#include "searchdb/sch_search.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "searchdb/detail/sch_inner.h"
#include "searchdb/sch_records.h"
#include "wincompat/wstring.h"

// ---- Telephone ----

namespace {

// Eight bytes of number, four of file code and four of offset.
constexpr uint32_t kPhoneRecordBytes = 16;
// Two class bytes, then longitude, latitude and record offset at four bytes each; NearPointOf
// depends on this layout.
constexpr uint32_t kPointEntryBytes = 14;

SCH_PhoneIndexEntry PhoneEntry(const uint8_t* p) {
  SCH_PhoneIndexEntry e;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  e.number = SCH_Le32(p) | (uint64_t(SCH_Le32(p + 4)) << 32);
  e.fileCode = SCH_Le32(p + 8);
  e.offset = SCH_Le32(p + 12);
  return e;
}

}  // namespace

LONG SCH_PhoneIndex::Open(const WCHAR* path) {
  // Reset first, so that after a failed Open the count is 0 and Find fails at once.
  count_ = 0;
  hits_.clear();
  uint8_t b[8];
  if (!file_.Open(path) || !file_.Read(0, b, 8)) {
    file_.Close();
    return SCH_FAIL;
  }
  // The check below divides the file size instead of multiplying n, so a huge count cannot
  // overflow and slip through.
  uint64_t n = SCH_Le32(b) | (uint64_t(SCH_Le32(b + 4)) << 32);
  // A count whose records cannot all lie in the file makes the index unreadable.
  if (n > (file_.Size() - 8) / kPhoneRecordBytes) {
    file_.Close();
    return SCH_FAIL;
  }
  count_ = n;
  return SCH_OK;
}

bool SCH_PhoneIndex::Number(uint64_t index, uint64_t* number) {
  uint8_t b[kPhoneRecordBytes];
  if (!file_.Read(8 + index * kPhoneRecordBytes, b, kPhoneRecordBytes)) return false;
  *number = PhoneEntry(b).number;
  return true;
}

// Bisects over the file, reading both ends and then the middle in each round. Past the two end
// tests, the key lies strictly between the numbers at lo and hi. A failed read ends the search as
// not found.
LONG SCH_PhoneIndex::Find(uint64_t key) {
  hits_.clear();
  if (!file_.IsOpen() || count_ == 0) return SCH_FAIL;
  uint64_t lo = 0, hi = count_ - 1, at = 0, v = 0;
  bool found = false;
  for (;;) {
    if (!Number(lo, &v) || v > key) break;
    if (v == key) {
      at = lo, found = true;
      break;
    }
    if (!Number(hi, &v) || v < key) break;
    if (v == key) {
      at = hi, found = true;
      break;
    }
    // With lo 4 and hi 5 the middle is 4 again: both ends have already been compared, so the key
    // is absent and the loop must stop here or run forever.
    uint64_t mid = lo + (hi - lo) / 2;
    if (mid == lo || mid == hi) break;
    if (!Number(mid, &v)) break;
    if (v == key) {
      at = mid, found = true;
      break;
    }
    if (v > key) hi = mid;
    else lo = mid;
  }
  if (!found) return SCH_FAIL;
  // Several records may share a number and the bisection can land on any of them, so the run is
  // widened both ways. A read error here fails the whole search instead of returning part of the
  // run.
  uint64_t first = at, last = at;
  while (first > 0) {
    if (!Number(first - 1, &v)) return SCH_FAIL;
    if (v != key) break;
    --first;
  }
  while (last + 1 < count_) {
    if (!Number(last + 1, &v)) return SCH_FAIL;
    if (v != key) break;
    ++last;
  }
  uint64_t bytes = (last - first + 1) * kPhoneRecordBytes;
  std::vector<uint8_t> run(bytes);
  if (!file_.Read(8 + first * kPhoneRecordBytes, run.data(), static_cast<uint32_t>(bytes))) return SCH_FAIL;
  for (uint64_t i = 0; i <= last - first; ++i) hits_.push_back(PhoneEntry(run.data() + i * kPhoneRecordBytes));
  return SCH_OK;
}

LONG SCH_SearchTelephone(const WCHAR* poiFolder, const WCHAR* addressFolder, const WCHAR* number, SCH_PoiList* out) {
  SCH_QueryLock lock;
  std::u16string text(number ? number : u"");
  if (text.size() > 11 || text.empty() || text[0] != u'0') return SCH_FAIL;
  WCHAR path[MAX_PATH];
  SCH_PhoneIndex index;
  if (swprintf(path, MAX_PATH, u"%s\\%s.mdf", poiFolder, u"Telephone.pti") < 0 || index.Open(path) != SCH_OK) {
    return SCH_FAIL;
  }
  bool found = false;
  // Drops one character from the end per round until a number is listed. "0312" tries 312, 31, 3
  // and finally 0; the leading zero vanishes in the numeric key. Non-digits are skipped, so
  // dropping a hyphen merely repeats the same key.
  while (!text.empty() && !found) {
    uint64_t key = 0;
    for (char16_t c : text)
      if (c >= u'0' && c <= u'9') key = key * 10 + (c - u'0');
    found = index.Find(key) == SCH_OK;
    if (!found) text.pop_back();
  }
  // Only the file is released; the hits are held in memory and stay readable.
  index.Close();
  // Cleared only now, so that the failures above leave the caller's list as it was.
  out->Clear();
  if (!found) return SCH_OK;
  std::vector<SCH_PhoneIndexEntry> hits = index.Hits();
  out->Reserve(static_cast<DWORD>(hits.size()));
  for (const SCH_PhoneIndexEntry& h : hits) {
    SCH_PoiRecord* r = SCH_PoiRecord::New();
    // A facility that cannot be allocated or read is left out and the others are still returned.
    if (!r) continue;
    if (SCH_ReadPoiRecordInner(poiFolder, addressFolder, h.fileCode, h.offset, r) != SCH_OK || out->Add(r) < 0) {
      SCH_PoiRecord::Delete(r);
    }
  }
  return SCH_OK;
}

// ---- Distance and filter ----

LONG SCH_Distance(LONG lon1, LONG lat1, LONG lon2, LONG lat2) {
  // One degree is 3600 * 256 = 921600 units, and this is its reciprocal.
  const double toDegrees = 1.0850694444444444e-6;
  double la1 = lat1 * toDegrees, la2 = lat2 * toDegrees;
  double lo1 = lon1 * toDegrees, lo2 = lon2 * toDegrees;
  // The mean latitude in radians: the factor is half of the degree-to-radian factor used below,
  // which does the averaging.
  double m = (la1 + la2) * 0.008726646111111111;
  double s = std::sin(m);
  // The mid-latitude formula: w2 feeds the meridian radius of curvature (north) and the prime
  // vertical radius (east). From latitude 0, 256 units north are one arc-second, about 30.7 m, and
  // the result is 30 because the fraction is dropped.
  double w2 = 1 - 0.006674372 * s * s;
  double north = (la2 - la1) * 0.017453292222222222 * 6334832.033995789 / std::sqrt(w2 * w2 * w2);
  double east = (lo2 - lo1) * 0.017453292222222222 * 6377397.155 / std::sqrt(w2) * std::cos(m);
  return static_cast<LONG>(std::floor(std::sqrt(east * east + north * north)));
}

// Codes are hexadecimal in either case. A null or empty text gives 0 codes, which Selected takes
// as no restriction.
int SCH_ParseClassFilter(const WCHAR* text, DWORD* codes) {
  static const char16_t kSeparator[] = u"&cl=";
  int n = 0;
  DWORD v = 0, saved = 0;
  bool pending = false;
  int k = 0;
  auto emit = [&](DWORD code) {
    // Codes beyond the limit are dropped while parsing goes on, so the caller's array needs
    // SCH_MAX_CLASS_FILTER slots.
    if (n < SCH_MAX_CLASS_FILTER) codes[n++] = code;
  };
  const WCHAR* p = text ? text : u"";
  for (;; ++p) {
    WCHAR c = *p;
    // Tested before the digits, because the c of "&cl=" would otherwise be read as a hexadecimal
    // digit. k counts the separator characters matched so far.
    if (c != 0 && c == kSeparator[k]) {
      if (pending) emit(v);
      v = saved = 0;
      pending = false;
      if (++k == 4) k = 0;
    } else {
      k = 0;
      int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'a' && c <= u'f' ? c - u'a' + 10
                  : c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
      if (digit >= 0) {
        v = v * 16 + static_cast<DWORD>(digit);
        pending = true;
      } else if (c == u',') {
        // The value before the first comma becomes a prefix for those after it, as v keeps it and
        // further digits are appended. "60,10,20" saves 0x60, emits 0x6010 at the second comma,
        // restores 0x60 and emits 0x6020 at the end.
        if (saved != 0) {
          emit(v);
          v = saved;
        } else {
          saved = v;
        }
        pending = false;
      } else {
        if (pending) emit(v);
        v = saved = 0;
        pending = false;
      }
    }
    // Checked last, so that the terminator first passes through the branch above and emits a
    // pending code.
    if (c == 0) break;
  }
  return n;
}

// ---- The ring walk ----

bool SCH_NearPointList::Offer(const SCH_NearPoint& p) {
  // Each round first settles the cases at or outside the ends, so p then lies strictly between lo
  // and hi. The middle rounds up so that lo = mid always advances. Offering 30 to 10, 20, 40 moves
  // lo to 1, then hi to 1, and inserts at 2.
  size_t at = 0;
  if (!points_.empty()) {
    size_t lo = 0, hi = points_.size() - 1;
    for (;;) {
      if (points_[lo].distance >= p.distance) {
        at = lo;
        break;
      }
      if (points_[hi].distance <= p.distance) {
        at = hi + 1;
        break;
      }
      size_t mid = (lo + hi + 1) / 2;
      if (points_[mid].distance == p.distance) {
        at = mid;
        break;
      }
      if (points_[mid].distance > p.distance) hi = mid - 1;
      else lo = mid;
    }
  }
  if (at >= capacity_) return false;
  // The insertion index is below the capacity, so it is still valid after the last element has
  // gone.
  if (Full()) points_.pop_back();
  points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(at), p);
  return true;
}

namespace {

// Rings of sub-cells around the position's cell, south to north and west to east within a ring; a
// cell is read when its nearest point lies within *radius. visit(point entry bytes, block offset)
// returns false to end the walk; afterRing() likewise. SCH_FAIL only when the point buffer cannot
// be had.
template <class Visit, class AfterRing>
LONG WalkRings(const WCHAR* poiFolder, LONG lon, LONG lat, const LONG* radius, Visit visit, AfterRing afterRing) {
  SCH_GridCell centre(lon, lat);
  SCH_CellReader reader;
  uint8_t* buffer = nullptr;
  uint64_t bufferSize = 0;
  LONG result = SCH_OK;
  bool go = true;
  // Ring 0 is the centre cell alone. *radius is read afresh for each cell, so a value changed by
  // afterRing already limits the next ring.
  for (int r = 0; go; ++r) {
    bool inRange = false;
    for (int dy = -r; dy <= r && go; ++dy) {
      for (int dx = -r; dx <= r && go; ++dx) {
        // Keeps only the border of the square: for r = 2, 16 of the 25 cells, the inner 9 having
        // been covered by earlier rings.
        if (std::abs(dx) != r && std::abs(dy) != r) continue;
        SCH_GridCell cell = centre;
        cell.Move(dx, dy);
        LONG nx = 0, ny = 0;
        cell.NearestPoint(lon, lat, &nx, &ny);
        if (SCH_Distance(lon, lat, nx, ny) > *radius) continue;
        // Set before the cell is opened, so that a ring without data still lets the walk continue
        // to cells farther out.
        inRange = true;
        DWORD block = 0, list = 0;
        SCH_File* f = reader.Open(poiFolder, cell.SecondCode(), cell.lon3, cell.lat3, &block, &list);
        if (!f) continue;
        // The list offset counts from the block; the sum is made in 64 bits so that it cannot
        // wrap.
        uint64_t at = uint64_t(block) + list;
        uint32_t n = 0;
        if (!f->ReadLe32(at, &n)) continue;
        uint64_t bytes = uint64_t(n) * kPointEntryBytes;
        // A count whose entries cannot lie in the file is not used.
        if (!f->Holds(at + 4, bytes)) continue;
        // The buffer is reused from cell to cell and only grows. Its old contents are not needed,
        // so it is freed before the larger one is requested.
        if (bytes > bufferSize) {
          std::free(buffer);
          buffer = static_cast<uint8_t*>(std::malloc(bytes));
          bufferSize = buffer ? bytes : 0;
          if (!buffer) {
            result = SCH_FAIL;
            go = false;
            break;
          }
        }
        if (!f->Read(at + 4, buffer, static_cast<uint32_t>(bytes))) continue;
        for (uint32_t i = 0; i < n && go; ++i) go = visit(buffer + size_t(i) * kPointEntryBytes, block);
      }
    }
    if (result != SCH_OK) break;
    // A ring with no cell in reach ends the walk; this is what stops it when neither callback
    // does.
    if (!inRange) break;
    if (go) go = afterRing();
  }
  std::free(buffer);
  reader.Close();
  return result;
}

SCH_NearPoint NearPointOf(const uint8_t* e, DWORD block) {
  SCH_NearPoint p;
  p.classHigh = e[0];
  p.classLow = e[1];
  p.longitude = static_cast<LONG>(SCH_Le32(e + 2));
  p.latitude = static_cast<LONG>(SCH_Le32(e + 6));
  // Stored relative to the block, and made absolute here for the record reader.
  p.recordOffset = block + SCH_Le32(e + 10);
  return p;
}

bool Selected(const DWORD* codes, int n, uint16_t cls) {
  if (n == 0) return true;
  for (int i = 0; i < n; ++i) {
    // A code below 256 selects a whole major class, a larger one a single class: 0x60 accepts
    // 0x6010 and 0x6020, while 0x6010 accepts only itself.
    if (codes[i] < 256 ? (cls >> 8) == codes[i] : cls == codes[i]) return true;
  }
  return false;
}

}  // namespace

LONG SCH_SearchPoiAround(const WCHAR* poiFolder, const WCHAR* addressFolder, LONG lon, LONG lat, LONG radius,
                         LONG maxCount, const WCHAR* classFilter, SCH_PoiList* out) {
  SCH_QueryLock lock;
  if (maxCount < 1) {
    out->Clear();
    return SCH_OK;
  }
  DWORD codes[SCH_MAX_CLASS_FILTER];
  int codeCount = SCH_ParseClassFilter(classFilter, codes);
  SCH_NearPointList list(static_cast<size_t>(maxCount));
  // Starts as the requested radius and shrinks once the list is full.
  LONG current = radius;
  LONG r = WalkRings(
      poiFolder, lon, lat, &current,
      [&](const uint8_t* e, DWORD block) {
        SCH_NearPoint p = NearPointOf(e, block);
        uint16_t cls = static_cast<uint16_t>(p.classHigh << 8 | p.classLow);
        // Class 0x60FF is passed over even when the filter names it; returning true just moves on
        // to the next point.
        if (cls == 0x60FF || !Selected(codes, codeCount, cls)) return true;
        p.distance = SCH_Distance(lon, lat, p.longitude, p.latitude);
        // Strict, so a facility exactly at the radius is left out.
        if (p.distance < current) list.Offer(p);
        return true;
      },
      [&] {
        // With the list full, only something nearer than its last entry can still get in, so cells
        // beyond that distance need not be read.
        if (list.Full()) current = list.Points().back().distance;
        return true;
      });
  if (r != SCH_OK) return r;
  out->Clear();
  out->Reserve(static_cast<DWORD>(list.Points().size()));
  // Appending in list order keeps the nearest first; records that cannot be read are dropped, so
  // fewer than maxCount may come back.
  for (const SCH_NearPoint& p : list.Points()) {
    SCH_PoiRecord* rec = SCH_PoiRecord::New();
    if (!rec) continue;
    rec->SetLongitude(p.longitude);
    rec->SetLatitude(p.latitude);
    rec->SetClassCode(static_cast<SHORT>(p.classHigh << 8 | p.classLow));
    if (SCH_ReadPoiRecordAtInner(poiFolder, addressFolder, p.longitude, p.latitude, p.recordOffset, rec) != SCH_OK ||
        out->Add(rec) < 0) {
      SCH_PoiRecord::Delete(rec);
    }
  }
  return SCH_OK;
}

// ---- Genres ----

namespace {

constexpr uint32_t kNodeEntryBytes = 16;
// A two-byte code, then the offsets of the name and of the child list, four bytes each.
constexpr uint32_t kGenreEntryBytes = 10;
constexpr uint32_t kMaxGenreNameBytes = 510;
constexpr DWORD kTopGenreKey = 40;

// Checks that the entries fit in the file before allocating, so a bad count cannot demand a huge
// buffer. On failure *out is empty.
bool ReadNode(SCH_File& f, DWORD offset, std::vector<SCH_GenreNodeEntry>* out) {
  out->clear();
  uint32_t n = 0;
  if (offset == SCH_ABSENT || !f.ReadLe32(offset, &n)) return false;
  uint64_t bytes = uint64_t(n) * kNodeEntryBytes;
  if (!f.Holds(uint64_t(offset) + 4, bytes)) return false;
  std::vector<uint8_t> raw(bytes);
  if (!f.Read(uint64_t(offset) + 4, raw.data(), static_cast<uint32_t>(bytes))) return false;
  out->resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = raw.data() + size_t(i) * kNodeEntryBytes;
    (*out)[i] = {SCH_Le32(e), SCH_Le32(e + 4), SCH_Le32(e + 8), SCH_Le32(e + 12)};
  }
  return true;
}

// Takes no lock, since both callers already hold it. The list is cleared before parent is read, so
// parent must not be one of its entries.
LONG ReadGenreCodesInner(const WCHAR* poiFolder, const SCH_GenreEntry* parent, SCH_GenreList* out) {
  out->Clear();
  WCHAR path[MAX_PATH];
  SCH_File f;
  if (swprintf(path, MAX_PATH, u"%s\\%s.mdf", poiFolder, u"GenreCode.glc") < 0 || !f.Open(path)) return SCH_FAIL;
  uint64_t list = parent ? static_cast<DWORD>(parent->GetChildOffset()) : 0;
  uint8_t b[kGenreEntryBytes];
  // An entry without a child list gives an empty list and success, as does a list whose count
  // cannot be read.
  if (list == SCH_ABSENT || !f.Read(list, b, 2)) return SCH_OK;
  uint32_t n = SCH_Le16(b);
  if (!f.Holds(list + 2, uint64_t(n) * kGenreEntryBytes)) return SCH_OK;
  out->Reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    if (!f.Read(list + 2 + uint64_t(i) * kGenreEntryBytes, b, kGenreEntryBytes)) break;
    // Names lie elsewhere in the file, each behind a two-byte length in bytes. If one cannot be
    // read, the genre is still listed with an empty name.
    uint32_t nameAt = SCH_Le32(b + 2);
    uint8_t len[2];
    std::u16string name;
    if (f.Read(nameAt, len, 2)) {
      uint32_t bytes = SCH_Le16(len);
      if (bytes > kMaxGenreNameBytes) bytes = kMaxGenreNameBytes;
      // Rounds down to whole UTF-16 units: a length of 7 reads 6 bytes.
      bytes &= ~1u;
      uint8_t raw[kMaxGenreNameBytes];
      if (f.Read(uint64_t(nameAt) + 2, raw, bytes)) {
        for (uint32_t k = 0; k < bytes / 2; ++k) name += static_cast<char16_t>(SCH_Le16(raw + 2 * k));
      }
    }
    SCH_GenreEntry* g = SCH_GenreEntry::New();
    if (!g) continue;
    g->SetCode(SCH_Le16(b));
    g->SetName(name.c_str());
    g->SetChildOffset(static_cast<LONG>(SCH_Le32(b + 6)));
    // The position in the file's list, by which SCH_ListGenresAround restores the order.
    g->SetIndex(i);
    if (out->Add(g) < 0) SCH_GenreEntry::Delete(g);
  }
  return SCH_OK;
}

}  // namespace

LONG SCH_ListGenrePois(const WCHAR* poiFolder, const WCHAR* addressFolder, const SCH_PoiRecord* parent,
                       SCH_PoiList* out) {
  SCH_QueryLock lock;
  WCHAR path[MAX_PATH];
  SCH_File f;
  if (swprintf(path, MAX_PATH, u"%s\\%s.mdf", poiFolder, u"Genre.pli") < 0 || !f.Open(path)) return SCH_FAIL;
  std::vector<SCH_GenreNodeEntry> node;
  // The parent's node is taken before the output list is cleared, and parent is not dereferenced
  // again.
  DWORD at = parent ? static_cast<DWORD>(parent->GetGenreNode()) : 0;
  if (!ReadNode(f, at, &node)) return SCH_FAIL;
  if (!parent) {
    const SCH_GenreNodeEntry* top = nullptr;
    for (const SCH_GenreNodeEntry& e : node) {
      if (e.key == kTopGenreKey) {
        top = &e;
        break;
      }
    }
    if (!top) return SCH_FAIL;
    // Copied out first, because ReadNode clears the vector that top points into.
    DWORD below = top->node;
    if (!ReadNode(f, below, &node)) return SCH_FAIL;
  }
  f.Close();
  out->Clear();
  out->Reserve(static_cast<DWORD>(node.size()));
  for (const SCH_GenreNodeEntry& e : node) {
    SCH_PoiRecord* r = SCH_PoiRecord::New();
    if (!r) continue;
    if (SCH_ReadPoiRecordInner(poiFolder, addressFolder, e.fileCode, e.offset, r) != SCH_OK) {
      SCH_PoiRecord::Delete(r);
      continue;
    }
    r->SetTag(0);
    // Lets the caller pass this row back as parent to go one level down.
    r->SetGenreNode(static_cast<LONG>(e.node));
    if (out->Add(r) < 0) SCH_PoiRecord::Delete(r);
  }
  return SCH_OK;
}

LONG SCH_ReadGenreCodes(const WCHAR* poiFolder, const SCH_GenreEntry* parent, SCH_GenreList* out) {
  SCH_QueryLock lock;
  return ReadGenreCodesInner(poiFolder, parent, out);
}

LONG SCH_ListGenresAround(const WCHAR* poiFolder, LONG lon, LONG lat, LONG radius, const SCH_GenreEntry* parent,
                          SCH_GenreList* out) {
  SCH_QueryLock lock;
  SCH_GenreList candidates;
  // If this yields nothing, the walk ends after the first ring at the latest.
  ReadGenreCodesInner(poiFolder, parent, &candidates);
  out->Clear();
  out->Reserve(candidates.GetCount());
  // Stays constant, unlike in the nearby search: a genre still missing may turn up anywhere within
  // the radius.
  LONG fixedRadius = radius;
  // Moves the first candidate with this code to the output. Once moved it is no longer a
  // candidate, so further facilities of the genre do not list it again, and the walk can stop when
  // no candidates remain.
  auto moveFound = [&](uint16_t code) {
    for (DWORD i = 0; i < candidates.GetCount(); ++i) {
      SCH_GenreEntry* g = candidates.At(i);
      if (g->GetCode() != code) continue;
      // Genres are found in order of distance, so each is inserted by its index: with 1 and 4
      // already listed, 3 goes to position 1.
      DWORD at = 0;
      while (at < out->GetCount() && out->At(at)->GetIndex() <= g->GetIndex()) ++at;
      // RemoveAt hands the record over without deleting it, leaving out as sole owner. If the
      // insertion fails, the record stays with the candidates and is freed with them.
      if (out->InsertAt(at, g) >= 0) candidates.RemoveAt(i);
      return;
    }
  };
  LONG r = WalkRings(
      poiFolder, lon, lat, &fixedRadius,
      [&](const uint8_t* e, DWORD block) {
        SCH_NearPoint p = NearPointOf(e, block);
        uint16_t cls = static_cast<uint16_t>(p.classHigh << 8 | p.classLow);
        // A genre whose facilities the nearby search never returns is not listed either.
        if (cls == 0x60FF) return candidates.GetCount() > 0;
        // Top-level genres are compared by the high byte alone, those below a parent by the full
        // class: 0x6010 counts as 0x60 without a parent and as 0x6010 under parent 0x60.
        uint16_t code = cls;
        if (!parent) code = p.classHigh;
        else if (p.classHigh != parent->GetCode()) return true;
        if (SCH_Distance(lon, lat, p.longitude, p.latitude) < fixedRadius) moveFound(code);
        return candidates.GetCount() > 0;
      },
      [&] { return candidates.GetCount() > 0; });
  return r;
}
