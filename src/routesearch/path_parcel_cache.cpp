/*
 * Reads links, points and nodes out of parcel blocks that share one arena, and steps from link to
 * link, also across parcel edges. Records are named by handles, which are byte offsets into the
 * arena; a slot table sorted by descending address tells which parcel holds a handle. A read goes
 * from the parcel's directory to a list, along the record lengths to a record, and on to one of
 * its elements. InitSlotIndex must have prepared a slot before record offsets are cached in it.
 * Most failures come back as 0, an empty view or -1, so results need checking before use.
 */
#include "routesearch/path_parcel_cache.h"

#include <algorithm>
#include <cstring>

#include "mapdata/kwi_packed.h"
#include "mapdata/kwi_records.h"
#include "platform/log.h"

namespace {
const WCHAR kSource[] = u"PATH_NetParcelCache";

// Both limits count 7372800 units to a degree, which is 2048 to a second of arc.
constexpr int64_t kLatitudeLimit = 663552000;     // 90 degrees
constexpr int64_t kLongitudeLimit = 1327104000;   // 180 degrees
// Side of one cell in point units. Both 0 and 4096 are valid coordinates, so a point on an edge
// can be written from either side.
constexpr uint32_t kCell = 4096;

// The top bit is the sign and the rest the amount, not two's complement: 0x80000005 is -5.
int64_t FromSignMag(uint32_t w) {
  int64_t m = w & 0x7FFFFFFF;
  return (w & 0x80000000u) ? -m : m;
}
uint32_t ToSignMag(int64_t v) {
  return v < 0 ? 0x80000000u | static_cast<uint32_t>(-v) : static_cast<uint32_t>(v);
}
// The parcel kind is in the top two bits: 0x8000 is kind 2, a parcel of several cells.
uint32_t Kind(uint16_t levelWord) { return levelWord >> 14; }

uint16_t W(const KWI_BlockView& v, uint64_t n) {
  uint16_t w = 0;
  v.Word(n, &w);
  return w;
}
}  // namespace

// ---- PATH_NetParcel ----
KWI_BlockView PATH_NetParcel::SkipRecords(const KWI_BlockView& link, uint32_t n) {
  // Byte 2 of a link record gives the word at which its points begin. They vary in length, so
  // point n is reached only by walking over the ones before it.
  uint8_t first = 0;
  if (!link.Byte(2, &first) || first == 0) return {};
  uint64_t at = first;
  // Each point record is at least 3 words, so n never exceeds the block; the bound keeps the walk short.
  for (uint32_t i = 0; i < n && i < 512; ++i) {
    uint16_t w0;
    if (!link.Word(at, &w0)) return {};
    // The low ten bits count the words beyond the fixed three. With points starting at word 6 and
    // a value of 2 there, the next point is at word 6 + 5 = 11, byte 22.
    at += (w0 & 0x3FFu) + 3;
  }
  if (n >= 512) return {};
  KWI_BlockView p = link.From(2 * at);
  // Three words must be there because the coordinates are read from words 1 and 2.
  return p.Has(0, 6) ? p : KWI_BlockView();
}

bool PATH_NetParcel::DecodeNodeXY(uint16_t levelWord, const KWI_BlockView& point, PATH_ParcelPoint* out) {
  uint16_t x, y;
  if (!point.Word(1, &x) || !point.Word(2, &y)) return false;
  // Parcels of several cells need larger coordinates and use a packed form. The others use the low
  // 13 bits, as 12 would not hold the edge value 4096.
  bool multi = Kind(levelWord) == 2;
  out->x = static_cast<int32_t>(multi ? KWI_DecodePacked16(x) : x & 0x1FFFu);
  out->y = static_cast<int32_t>(multi ? KWI_DecodePacked16(y) : y & 0x1FFFu);
  return true;
}

// ---- Views ----
// One call reads several records of the same parcel (its directory, a list, a link record, an
// element), and each view of a handle needs the handle's slot and the parcel block's extent. The
// lookup finds them once for the call and serves every handle its slot holds from them. It lives no
// longer than the call: the table and the arena are written outside the cache between calls.
class PATH_NetParcelCache::Lookup {
 public:
  explicit Lookup(const PATH_NetParcelCache& cache) : cache_(cache) {}

  // As FindSlot, GetParcelBase, RecordView and DataView answer.
  int Slot(uint32_t handle) { return Find(handle) ? slot_ : -1; }
  uint32_t Base(uint32_t handle) { return Find(handle) ? base_ : 0; }
  KWI_BlockView View(uint32_t handle) { return Find(handle) ? block_.From(handle - base_) : KWI_BlockView(); }
  // The kept block serves only the exact start of the parcel. Another address is read as a block
  // start of its own, not as part of the parcel around it.
  KWI_BlockView Data(uint32_t data) { return Find(data) && data == base_ ? block_ : cache_.DataView(data); }

 private:
  bool Find(uint32_t handle) {
    // The slots before the found one all lie above the handle, so every handle from the found base up
    // to the lowest of them has the same slot.
    if (slot_ >= 0 && handle >= base_ && handle < limit_) return true;
    uint64_t limit;
    const int slot = cache_.FindSlotBelow(handle, &limit);
    if (slot < 0) return false;
    // The members change only after a slot was found, so a failed lookup leaves the previous hit
    // usable.
    slot_ = slot;
    base_ = cache_.Table()->entries[slot].data;
    limit_ = limit;
    block_ = cache_.DataView(base_);
    return true;
  }

  const PATH_NetParcelCache& cache_;
  int slot_ = -1;
  uint32_t base_ = 0;
  uint64_t limit_ = 0;
  KWI_BlockView block_;
};

KWI_BlockView PATH_NetParcelCache::DataView(uint32_t data) const {
  const PATH_ParcelArena& a = context_->arena;
  if (data == 0 || !a.base || data >= a.size) return {};
  KWI_BlockView rest(a.base + data, a.size - data);
  // The block ends behind its last sub-record (or its directory).
  uint16_t c;
  if (!rest.Word(17, &c)) return {};
  // Word 17 counts two-word items that precede the directory: with c = 3 it starts at word 24. Its
  // entries have three words each: offset high, offset low and size, counted in words.
  const uint64_t dir = 18 + 2ull * c;
  uint64_t end = dir + 3ull * KWI_SUBRECORDS;
  // Every record the search reads comes through here: the directory's words are checked against the
  // arena once, as one run, rather than word by word.
  if (!rest.Has(2 * dir, 6ull * KWI_SUBRECORDS)) return {};
  const uint8_t* entry = rest.Base() + 2 * dir;
  for (int k = 0; k < KWI_SUBRECORDS; ++k, entry += 6) {
    uint16_t hi, lo, size;
    std::memcpy(&hi, entry, 2);
    std::memcpy(&lo, entry + 2, 2);
    std::memcpy(&size, entry + 4, 2);
    const uint32_t off = (static_cast<uint32_t>(hi) << 16) | lo;
    // A size of 0 means the sub-record is absent, so its offset must not stretch the block.
    if (size) end = std::max<uint64_t>(end, static_cast<uint64_t>(off) + size);
  }
  // A directory may claim more than the arena holds; the view is cut at the arena's end.
  return rest.Slice(0, std::min<uint64_t>(2 * end, rest.Size()));
}

KWI_BlockView PATH_NetParcelCache::RecordView(uint32_t record) const {
  Lookup parcel(*this);
  return parcel.View(record);
}

// ---- Slots ----
// Also the lowest address of the slots passed over (all above the address), 2^32 when none was.
int PATH_NetParcelCache::FindSlotBelow(uint32_t address, uint64_t* limit) const {
  *limit = uint64_t{1} << 32;
  // With entries at 0x9000, 0x5000 and 0x1000, address 0x6000 gives slot 1 and limit 0x9000. Only
  // start addresses are compared, so a hit does not prove that the address lies within the block's
  // length.
  const PATH_ParcelTable* t = Table();
  if (!t || address == 0) return -1;
  uint64_t lowest = *limit;
  for (int i = 0; i < PATH_PARCEL_SLOTS; ++i) {
    const uint32_t a = t->entries[i].data;
    // Entries are in descending address order: the first one not above the record holds it. An
    // entry of 0 ends the used part, and 0 is not above any address asked about.
    if (a <= address) {
      *limit = lowest;
      return a ? i : -1;
    }
    lowest = std::min<uint64_t>(lowest, a);
  }
  *limit = lowest;
  return -1;
}

int PATH_NetParcelCache::FindSlot(uint32_t address) const {
  uint64_t limit;
  return FindSlotBelow(address, &limit);
}

uint32_t PATH_NetParcelCache::GetParcelBase(uint32_t address) const {
  int i = FindSlot(address);
  return i < 0 ? 0 : Table()->entries[i].data;
}

uint32_t PATH_NetParcelCache::GetDirectory(uint32_t data) const {
  Lookup parcel(*this);
  return DirectoryIn(parcel, data);
}

uint32_t PATH_NetParcelCache::DirectoryIn(Lookup& parcel, uint32_t data) const {
  KWI_BlockView block = parcel.Data(data);
  KWI_BlockView sub;
  if (block.Empty() || !KWI_GetSubRecord(0, block, &sub)) return 0;
  // The sub-record's distance from the block start is added to the block's handle, which makes it
  // a handle again. As 0 is never a parcel's address, it can mean failure.
  return data + static_cast<uint32_t>(sub.Base() - block.Base());
}

// Shares out the slot's offset index: each list starts where the counts of the lists before it
// end. Counts of 10, an absent list and 20 give starts 0, 10 and 10, and 30 for the next one.
// Clearing indexed makes the offsets of a former parcel in this slot unreachable. It must succeed
// before the slot's records are looked up.
int PATH_NetParcelCache::InitSlotIndex(int slot) {
  PATH_ParcelTable* t = Table();
  if (!t || slot < 0 || slot >= PATH_PARCEL_SLOTS) return 0;
  PATH_ParcelEntry& e = t->entries[slot];
  uint32_t dirHandle = GetDirectory(e.data);
  if (!dirHandle) return 0;
  KWI_BlockView dir = RecordView(dirHandle);
  uint8_t lists;
  if (!dir.Byte(5, &lists) || lists > PATH_PARCEL_LISTS) return 0;
  uint32_t sum = 0;
  bool full = false;
  for (int l = 0; l < PATH_PARCEL_LISTS; ++l) {
    e.indexed[l] = 0;
    if (full) {
      e.listStart[l] = PATH_PARCEL_NO_START;
      continue;
    }
    e.listStart[l] = static_cast<uint16_t>(sum);
    // Offset 0xFFFF marks an absent list. It is also the default for lists beyond the directory's
    // number, so neither takes up room.
    uint16_t offset = 0xFFFF, count = 0;
    if (l < lists && (!dir.Word(4 + 2ull * l, &offset) || !dir.Word(5 + 2ull * l, &count))) return 0;
    if (l < lists && offset != 0xFFFF) sum += count & 0xFFFu;
    if (sum > PATH_PARCEL_OFFSETS) full = true;
  }
  // Once the lists before it fill the index, a list (and every later one) is walked uncached.
  for (int l = 0; l < PATH_PARCEL_LISTS; ++l) {
    if (e.listStart[l] == PATH_PARCEL_NO_START) break;
    // Finds the list that crosses the end of the index. If there were 1000 places and counts of
    // 600 and 700, list 0 would end at 600 and stay cached, while list 1 would end at 1300 and
    // lose its start together with the later lists.
    uint32_t end = l + 1 < PATH_PARCEL_LISTS && e.listStart[l + 1] != PATH_PARCEL_NO_START ? e.listStart[l + 1] : sum;
    if (end > PATH_PARCEL_OFFSETS) {
      for (int k = l; k < PATH_PARCEL_LISTS; ++k) e.listStart[k] = PATH_PARCEL_NO_START;
      break;
    }
  }
  return 1;
}

uint32_t PATH_NetParcelCache::GetListStart(uint32_t data, uint32_t position) const {
  Lookup parcel(*this);
  return ListStartIn(parcel, data, position);
}

// Returns the handle of the list that the position names, or 0 if there is none. The directory
// gives the offset in words from its own start, so 20 leads 40 bytes on.
uint32_t PATH_NetParcelCache::ListStartIn(Lookup& parcel, uint32_t data, uint32_t position) const {
  uint32_t dirHandle = DirectoryIn(parcel, data);
  if (!dirHandle) return 0;
  KWI_BlockView dir = parcel.View(dirHandle);
  uint8_t lists;
  uint32_t l = PATH_PosList(position);
  if (!dir.Byte(5, &lists) || lists == 0 || l >= lists) return 0;
  uint16_t offset;
  if (!dir.Word(4 + 2ull * l, &offset) || offset == 0xFFFF || !dir.Has(2ull * offset, 2)) return 0;
  return dirHandle + 2u * offset;
}

int32_t PATH_NetParcelCache::GetRecordOffset(uint32_t records, uint32_t list, uint32_t r) {
  Lookup parcel(*this);
  return RecordOffsetIn(parcel, records, list, r);
}

// Gives the distance in words from the first record of a list to record r, or -1. Records have no
// table of offsets, only a length in the low 12 bits of their first word, so the lengths are added
// up and the sums kept for later calls.
int32_t PATH_NetParcelCache::RecordOffsetIn(Lookup& parcel, uint32_t records, uint32_t list, uint32_t r) {
  if (r == 0) return 0;
  int slot = parcel.Slot(records);
  if (slot < 0 || r >= 4096 || list >= PATH_PARCEL_LISTS) return -1;
  PATH_ParcelEntry& e = Table()->entries[slot];
  KWI_BlockView v = parcel.View(records);
  auto length = [&](uint64_t at, uint32_t* len) {
    uint16_t w0;
    if (!v.Word(at, &w0) || (w0 & 0xFFF) == 0) {  // a zero length would never advance
      LOG_ReportError(kSource, __LINE__, 0xF018, records);
      return false;
    }
    *len = w0 & 0xFFFu;
    return true;
  };
  uint32_t s = e.listStart[list];
  // This list has no share of the index, so the walk starts from record 0 on each call.
  if (s == PATH_PARCEL_NO_START) {
    uint64_t at = 0;
    for (uint32_t k = 0; k < r; ++k) {
      uint32_t len;
      if (!length(at, &len)) return -1;
      at += len;
    }
    return static_cast<int32_t>(at);
  }
  // The highest record whose offset is stored. With 0 nothing is stored yet, and the offset of
  // record 0 is known to be 0 without a look at the index.
  uint32_t known = e.indexed[list];
  if (r <= known) return static_cast<int32_t>(e.offsets[s + r]);
  uint32_t c = s + known;
  if (c > PATH_PARCEL_OFFSETS) return -1;
  uint32_t next = list + 1 < PATH_PARCEL_LISTS ? e.listStart[list + 1] : PATH_PARCEL_NO_START;
  // The number of records that fit before the next list's share begins: with starts 10 and 30 it
  // is 20, and records 1 to 19 use places 11 to 29. Going further would overwrite the neighbour's
  // offsets.
  uint32_t limit = list == PATH_PARCEL_LISTS - 1 ? PATH_PARCEL_OFFSETS - s
                   : next == PATH_PARCEL_NO_START ? 4096 - s
                                                  : next - s;
  if (r >= limit) return -1;
  uint64_t at = known ? e.offsets[c] : 0;
  // Continues from the last known record. If record 2 is known at 14 and records 2 and 3 have
  // lengths 6 and 8, then 20 is stored for record 3 and 28 for record 4.
  for (uint32_t k = known; k < r; ++k) {
    uint32_t len;
    if (!length(at, &len)) return -1;
    at += len;
    if (s + k + 1 >= PATH_PARCEL_OFFSETS) return -1;
    e.offsets[s + k + 1] = static_cast<uint32_t>(at);
  }
  // Raised only after the whole walk succeeded, so a damaged record on the way leaves the former
  // range in force.
  e.indexed[list] = static_cast<uint16_t>(r);
  return static_cast<int32_t>(at);
}

uint32_t PATH_NetParcelCache::GetRecordPtr(uint32_t data, uint32_t position) {
  Lookup parcel(*this);
  return RecordPtrIn(parcel, data, position);
}

uint32_t PATH_NetParcelCache::RecordPtrIn(Lookup& parcel, uint32_t data, uint32_t position) {
  uint32_t r = PATH_PosRecord(position);
  if (r == PATH_POS_NO_RECORD) return 0;
  uint32_t list = ListStartIn(parcel, data, position);
  if (!list) return 0;
  // One word of the list itself comes before its first record.
  uint32_t records = list + 2;
  int32_t offset = RecordOffsetIn(parcel, records, PATH_PosList(position), r);
  if (offset < 0) return 0;
  uint32_t rec = records + 2u * static_cast<uint32_t>(offset);
  // A record must offer its first four words, which LinkEntryIn goes on to read.
  return parcel.View(rec).Has(0, 8) ? rec : 0;
}

uint32_t PATH_NetParcelCache::GetLinkEntry(uint32_t data, uint32_t position) {
  Lookup parcel(*this);
  return LinkEntryIn(parcel, data, position);
}

uint32_t PATH_NetParcelCache::LinkEntryIn(Lookup& parcel, uint32_t data, uint32_t position) {
  uint32_t rec = RecordPtrIn(parcel, data, position);
  if (!rec) return 0;
  KWI_BlockView v = parcel.View(rec);
  uint8_t first;
  uint16_t w0, w3;
  if (!v.Byte(2, &first) || first == 0 || !v.Word(0, &w0) || !v.Word(3, &w3)) return 0;
  // The low 12 bits of word 3 lead from the first point to the elements, which have a fixed size.
  // With first = 6, a distance of 20, point 2 and 4 words per element, the element is at word 34,
  // which is 68 bytes into the record.
  uint64_t at = first + (w3 & 0xFFFu) + static_cast<uint64_t>(PATH_PosPoint(position)) * context_->entryWords;
  // The element must lie inside its record.
  if (at + context_->entryWords > (w0 & 0xFFFu) || !v.Has(2 * at, 2ull * context_->entryWords)) return 0;
  return rec + static_cast<uint32_t>(2 * at);
}

uint32_t PATH_NetParcelCache::GetPointCount(const KWI_BlockView& link) {
  uint16_t w2 = 0;
  if (!link.Word(2, &w2)) return 0;
  uint32_t n = w2 & 0x7FFu;
  // A position has nine bits for the point, so a count of 512 or more cannot be addressed and is
  // treated as no points.
  return n >= 512 ? 0 : n;
}

bool PATH_NetParcelCache::DecodeXY(const KWI_BlockView& point, PATH_ParcelPoint* out) {
  // 0x8000 is kind 2, so the packed form is read here whatever the parcel's own kind.
  return PATH_NetParcel::DecodeNodeXY(0x8000, point, out);
}

void PATH_NetParcelCache::ClampPoint(int32_t x, int32_t y, int16_t out[2]) {
  out[0] = static_cast<int16_t>(std::clamp(x, -32767, 32767));
  out[1] = static_cast<int16_t>(std::clamp(y, -32767, 32767));
}

// ---- Stepping between links ----
int PATH_NetParcelCache::IsEdgeMismatch(bool crossing, const PATH_ParcelPoint& next, const PATH_ParcelPoint& cur,
                                        uint32_t d) const {
  // Checks that a link leaving over an edge goes on at the same spot of the opposite edge: leaving
  // east at (4096, 700), it must resume at (0, 700). Diagonal directions and points off the edge
  // are not judged and pass.
  if (!crossing) return 0;
  const int32_t e = static_cast<int32_t>(kCell);
  if (cur.y == e && d == 0) return next.y == 0 && next.x == cur.x ? 0 : 1;
  if (cur.y == 0 && d == 4) return next.y == e && next.x == cur.x ? 0 : 1;
  if (cur.x == 0 && d == 6) return next.x == e && next.y == cur.y ? 0 : 1;
  if (cur.x == e && d == 2) return next.x == 0 && next.y == cur.y ? 0 : 1;
  return 0;
}

int PATH_NetParcelCache::GetNextLink(uint32_t record, uint32_t position, uint32_t* outRecord, uint32_t* outPosition) {
  Lookup parcel(*this);
  return NextLinkIn(parcel, record, position, outRecord, outPosition);
}

// Returns 0 with the next link, 2 when the link crosses an edge and no parcel could be found for
// the far side, and 1 for other failures. The position may be written even when the step fails,
// the record only on success.
int PATH_NetParcelCache::NextLinkIn(Lookup& parcel, uint32_t record, uint32_t position, uint32_t* outRecord,
                                    uint32_t* outPosition) {
  uint32_t data = parcel.Base(record);
  if (!data) return 1;
  KWI_BlockView link = parcel.View(record);
  uint32_t element = LinkEntryIn(parcel, data, position);
  uint32_t w;
  // The first double word of an element is itself a position, that of the link that follows.
  if (!element || !parcel.View(element).Dword(0, &w)) return 1;
  if (PATH_PosInvalid(w) || PATH_PosRecord(w) == PATH_POS_NO_RECORD) return 1;
  PATH_ParcelPoint cur, next;
  if (!DecodeXY(PATH_NetParcel::SkipRecords(link, PATH_PosPoint(position)), &cur)) return 1;
  // Without a crossing the next link is in the same parcel.
  uint32_t target = data, direction = 0;
  if (PATH_PosCrosses(w) && !FindContinuationIn(parcel, record, position, &target, &direction)) return 2;
  *outPosition = w;
  uint32_t rec = RecordPtrIn(parcel, target, w);
  if (!rec) return 1;
  if (!DecodeXY(PATH_NetParcel::SkipRecords(parcel.View(rec), PATH_PosPoint(w)), &next)) return 1;
  if (IsEdgeMismatch(PATH_PosCrosses(w), next, cur, PATH_PosDirection(w))) return 1;
  *outRecord = rec;
  return 0;
}

// Reads only the element's own word, so it answers even when the neighbouring parcel is not in the
// table.
bool PATH_NetParcelCache::CrossingDirection(uint32_t record, uint32_t position, uint32_t* direction) {
  Lookup parcel(*this);
  const uint32_t data = parcel.Base(record);
  const uint32_t element = data ? LinkEntryIn(parcel, data, position) : 0;
  uint32_t w;
  if (!element || !parcel.View(element).Dword(0, &w) || !PATH_PosCrosses(w)) return false;
  *direction = PATH_PosDirection(w);
  return true;
}

// Moves a sign-and-magnitude latitude by up to four cells of cellSize * 256 units. A step beyond a
// pole fails, and the word then keeps its old value.
int PATH_NetParcelCache::StepLatitude(int direction, uint32_t cellSize, uint32_t count, uint32_t* word) {
  if (count > 4 || (direction != 1 && direction != -1)) return 0;
  int64_t v = FromSignMag(*word);
  for (uint32_t i = 0; i < count; ++i) {
    v += direction * static_cast<int64_t>(cellSize) * 256;
    if (v > kLatitudeLimit || v < -kLatitudeLimit) return 0;
  }
  *word = ToSignMag(v);
  return 1;
}

// As for latitude, but it goes round the globe instead of failing. The result is at least -180 and
// below 180 degrees, so the date line has one spelling and identities can be compared for
// equality. From 1327103000 one step of 2304000 east gives -1324801000.
int PATH_NetParcelCache::StepLongitude(int direction, uint32_t cellSize, uint32_t count, uint32_t* word) {
  if (count > 4 || (direction != 1 && direction != -1)) return 0;
  int64_t v = FromSignMag(*word);
  for (uint32_t i = 0; i < count; ++i) {
    v += direction * static_cast<int64_t>(cellSize) * 256;
    if (v < -kLongitudeLimit) v += 2 * kLongitudeLimit;  // west of 180 W continues from 180 E
    if (v >= kLongitudeLimit) v -= 2 * kLongitudeLimit;  // 180 E continues as 180 W
  }
  *word = ToSignMag(v);
  return 1;
}

int PATH_NetParcelCache::StepToNeighbour(uint32_t d, uint16_t levelWord, const uint32_t extent[4],
                                         const uint32_t identity[2], uint32_t out[2]) const {
  out[0] = identity[0];
  out[1] = identity[1];
  uint32_t kind = Kind(levelWord);
  if (kind == 0) return 0;
  // Directions run clockwise in eighths from 0 for north, so 2 is east, 4 south and 6 west; the
  // odd ones move on both axes.
  int dx = (d >= 1 && d <= 3) ? 1 : (d >= 5 && d <= 7) ? -1 : 0;
  int dy = (d == 0 || d == 1 || d == 7) ? 1 : (d >= 3 && d <= 5) ? -1 : 0;
  uint32_t edgeX = kCell, edgeY = kCell;
  // The low four bits give the columns beyond the first and the next four the rows: 0x8021 has its
  // edges at 8192 and 12288.
  if (kind == 2) {
    edgeX = ((levelWord & 0xFu) + 1) * kCell;
    edgeY = (((levelWord >> 4) & 0xFu) + 1) * kCell;
  }
  bool stepped = false;
  // The identity moves only if the parcel reaches the cell's edge on that side. The extent is
  // ordered west, south, east, north.
  if (extent[0] == 0 && dx == -1) {
    if (!StepLongitude(-1, context_->cellSize[1], 1, &out[1])) return 0;
    stepped = true;
  } else if (extent[2] == edgeX && dx == 1) {
    if (!StepLongitude(1, context_->cellSize[1], 1, &out[1])) return 0;
    stepped = true;
  }
  if (extent[1] == 0 && dy == -1) {
    if (!StepLatitude(-1, context_->cellSize[0], 1, &out[0])) return 0;
    stepped = true;
  } else if (extent[3] == edgeY && dy == 1) {
    if (!StepLatitude(1, context_->cellSize[0], 1, &out[0])) return 0;
    stepped = true;
  }
  // A kind 1 parcel covers part of a cell, so its neighbour can have the same identity: with an
  // east edge at 2048, going east stays in the cell. For the other kinds, no step means no
  // neighbour.
  return stepped || kind == 1 ? 1 : 0;
}

// Tells whether the target is one of the cells of a parcel: for 0x8021 up to one step east and two
// north are tried. Stepping instead of subtracting keeps this right across the date line.
int PATH_NetParcelCache::CheckStepChain(const uint32_t identity[2], uint16_t levelWord, const uint32_t target[2]) const {
  uint32_t lat = identity[0], lon = identity[1];
  for (uint32_t k = 0; k < (levelWord & 0xFu) && lon != target[1]; ++k)
    if (!StepLongitude(1, context_->cellSize[1], 1, &lon)) return 0;
  for (uint32_t k = 0; k < ((levelWord >> 4) & 0xFu) && lat != target[0]; ++k)
    if (!StepLatitude(1, context_->cellSize[0], 1, &lat)) return 0;
  return lat == target[0] && lon == target[1] ? 1 : 0;
}

int PATH_NetParcelCache::FindContinuationParcel(uint32_t record, uint32_t position, uint32_t* outData,
                                                uint32_t* outDirection) {
  Lookup parcel(*this);
  return FindContinuationIn(parcel, record, position, outData, outDirection);
}

// Finds the loaded parcel on the far side of the edge that the link crosses. It works out the
// identity of the neighbouring cell and then tests the table's entries against it by their kind.
int PATH_NetParcelCache::FindContinuationIn(Lookup& parcel, uint32_t record, uint32_t position, uint32_t* outData,
                                            uint32_t* outDirection) {
  int slot = parcel.Slot(record);
  if (slot < 0) return 0;
  const PATH_ParcelTable* t = Table();
  const PATH_ParcelEntry& src = t->entries[slot];
  uint32_t element = LinkEntryIn(parcel, src.data, position);
  uint32_t w;
  if (!element || !parcel.View(element).Dword(0, &w) || !PATH_PosCrosses(w)) return 0;
  uint32_t d = PATH_PosDirection(w);
  PATH_ParcelPoint p;
  if (!PATH_NetParcel::DecodeNodeXY(src.levelWord, PATH_NetParcel::SkipRecords(parcel.View(record), PATH_PosPoint(position)),
                                    &p))
    return 0;
  // Inside a multi-cell parcel the identity is first moved to the point's own cell.
  uint32_t identity[2] = {src.identity[0], src.identity[1]};
  // The 1 is taken off so that a point on a far edge still belongs to the cell before it: 4096
  // needs no step, 4097 and 8192 need one.
  if (p.x > static_cast<int32_t>(kCell) &&
      !StepLongitude(1, context_->cellSize[1], static_cast<uint32_t>(p.x - 1) / kCell, &identity[1]))
    return 0;
  if (p.y > static_cast<int32_t>(kCell) &&
      !StepLatitude(1, context_->cellSize[0], static_cast<uint32_t>(p.y - 1) / kCell, &identity[0]))
    return 0;
  uint32_t neighbour[2];
  if (!StepToNeighbour(d, src.levelWord, src.extent, identity, neighbour)) return 0;
  // The point one unit across the edge, for sub-parcels.
  int32_t mx = p.x, my = p.y;
  if (d >= 5) mx -= 1;
  if (d >= 3 && d <= 5) my -= 1;
  if (d >= 1 && d <= 3) mx += 1;
  if (d == 0 || d == 1 || d == 7) my += 1;
  // Brings the moved point into the neighbour's coordinates: -1 becomes 4095 and 4097 becomes 1.
  if (mx < 0) mx += kCell;
  if (my < 0) my += kCell;
  if (mx > static_cast<int32_t>(kCell)) mx -= kCell;
  if (my > static_cast<int32_t>(kCell)) my -= kCell;
  for (int i = 0; i < PATH_PARCEL_SLOTS && t->entries[i].data; ++i) {
    const PATH_ParcelEntry& e = t->entries[i];
    bool same = e.identity[0] == neighbour[0] && e.identity[1] == neighbour[1];
    bool match = false;
    switch (Kind(e.levelWord)) {
      // A parcel of several cells has the identity of its first cell only, so its other cells are
      // reached by stepping.
      case 2:
        match = CheckStepChain(e.identity, e.levelWord, neighbour) != 0;
        break;
      case 3:
        match = same;
        break;
      case 1: {
        if (!same) break;
        uint32_t ux = static_cast<uint32_t>(mx), uy = static_cast<uint32_t>(my);
        if (ux < e.extent[0] || ux > e.extent[2] || uy < e.extent[1] || uy > e.extent[3]) break;
        // Two sub-parcels side by side must have edges of which one contains the other: 0-2048 and
        // 0-4096 fit, 0-2048 and 1024-3072 merely overlap and are refused.
        auto covers = [](uint32_t a0, uint32_t a1, uint32_t b0, uint32_t b1) {
          return (a0 <= b0 && a1 >= b1) || (a0 >= b0 && a1 <= b1);
        };
        if ((d == 0 || d == 4) && !covers(e.extent[0], e.extent[2], src.extent[0], src.extent[2])) break;
        if ((d == 2 || d == 6) && !covers(e.extent[1], e.extent[3], src.extent[1], src.extent[3])) break;
        match = true;
        break;
      }
      default:
        break;
    }
    if (match) {
      *outData = e.data;
      *outDirection = d;
      return 1;
    }
  }
  return 0;
}

// ---- Records for the search ----
void PATH_NetParcelCache::GetNodeWords(const KWI_BlockView& directory, const KWI_BlockView& element, uint16_t out[2]) {
  // 0xFFFF stands for no word. The second word is read at index + 2 whether or not the first is
  // present.
  out[0] = out[1] = 0xFFFF;
  uint16_t flags, index;
  if (!element.Word(2, &flags) || !element.Word(3, &index)) return;
  if (flags & 0x8000) out[0] = directory.Word(index + 1ull, &out[0]) ? out[0] : 0xFFFF;
  if (flags & 0x4000) out[1] = directory.Word(index + 2ull, &out[1]) ? out[1] : 0xFFFF;
}

int PATH_NetParcelCache::GetNodeRecord(const PATH_ParcelPlace& place, uint16_t link[7], uint16_t node[10], int mode) {
  Lookup parcel(*this);
  uint32_t data = parcel.Base(place.record);
  uint32_t dirHandle = data ? DirectoryIn(parcel, data) : 0;
  if (!dirHandle) return 0;
  KWI_BlockView rec = parcel.View(place.record);
  uint16_t partA[KWI_LINK_PART_A_WORDS] = {};
  uint16_t partB[KWI_LINK_PART_B_WORDS];
  uint8_t first;
  // A record without bit 0x800 in the first word of part B is not accepted here, and neither is it
  // in GetLinkRecord.
  if (!KWI_UnpackLinkRecord(rec, place.listWord, partA, partB) || !(partB[0] & 0x800) || !rec.Byte(2, &first) ||
      first == 0)
    return 0;
  std::memcpy(link, partB, sizeof partB);
  uint32_t element = LinkEntryIn(parcel, data, place.position);
  if (!element) return 0;
  KWI_BlockView dir = parcel.View(dirHandle);
  if (mode == 1) return KWI_UnpackNodeRecord(dir, parcel.View(element), node);
  const uint32_t step = 2u * context_->entryWords;
  // Goes back from the asked point towards point 0 and takes the nearest second word: point 3
  // tries 3, 2, 1, 0. Only node[2] is written, and if nothing is found it stays as the caller left
  // it while the result is still 1.
  for (uint32_t k = 0; k <= PATH_PosPoint(place.position); ++k) {
    uint16_t words[2];
    GetNodeWords(dir, parcel.View(element - k * step), words);
    if (words[1] != 0xFFFF) {
      node[2] = words[1];
      break;
    }
  }
  return 1;
}

int64_t PATH_NetParcelCache::GetLinkRecord(const PATH_ParcelPlace& place) const {
  Lookup parcel(*this);
  if (!parcel.Base(place.record)) return -1;
  uint16_t partA[KWI_LINK_PART_A_WORDS] = {};
  uint16_t partB[KWI_LINK_PART_B_WORDS];
  if (!KWI_UnpackLinkRecord(parcel.View(place.record), place.listWord, partA, partB) || !(partB[0] & 0x800))
    return -1;
  // The 64-bit result keeps -1 apart from all 32-bit values. Words 0x0012 and 0x3456 give
  // 0x00123456.
  return static_cast<int64_t>(static_cast<uint32_t>(partB[1]) << 16 | partB[2]);
}

bool PATH_NetParcelCache::ReadElement(uint32_t record, uint32_t position, Element* out) {
  Lookup parcel(*this);
  return ElementIn(parcel, record, position, out, true);
}

// The output is reset first, so after a failure it is an empty element and not the former one.
bool PATH_NetParcelCache::ElementIn(Lookup& parcel, uint32_t record, uint32_t position, Element* out,
                                    bool withDirectory) {
  *out = Element();
  const uint32_t data = parcel.Base(record);
  const uint32_t element = data ? LinkEntryIn(parcel, data, position) : 0;
  if (!element) return false;
  out->handle = element;
  out->view = parcel.View(element);
  // An element is found through its parcel's directory, so the directory is there whenever it is.
  if (withDirectory) out->directory = parcel.View(DirectoryIn(parcel, data));
  return true;
}

int PATH_NetParcelCache::CopyRecord(const PATH_ParcelPlace& place, uint8_t out[8]) {
  Lookup parcel(*this);
  Element element;
  // The result can be ignored, because a failed read leaves an empty view and the size test below
  // then refuses it.
  ElementIn(parcel, place.record, place.position, &element, false);
  const KWI_BlockView& v = element.view;
  if (!v.Has(0, 8)) return 0;
  std::memcpy(out, v.Base(), 8);
  return 1;
}

// Moves a place on by one: mode 1 to the next point, mode 2 to the previous point, mode 3 to the
// next link. The target begins as a copy of the source, so it holds the old place when a move is
// refused.
int PATH_NetParcelCache::ExpandLink(int mode, const PATH_ParcelPlace& source, PATH_ParcelPlace* target) {
  *target = source;
  uint32_t point = PATH_PosPoint(source.position);
  switch (mode) {
    case 1:
      if (point + 1 >= GetPointCount(RecordView(source.record))) return 1;
      // The point is in the low nine bits, so list and record stay the same.
      target->position = (source.position & ~0x1FFu) | (point + 1);
      return 0;
    case 2:
      if (point == 0) return 1;
      target->position = (source.position & ~0x1FFu) | (point - 1);
      return 0;
    case 3: {
      Lookup parcel(*this);
      uint32_t rec, pos;
      int rc = NextLinkIn(parcel, source.record, source.position, &rec, &pos);
      if (rc) return rc;
      target->record = rec;
      target->position = pos;
      // The next link can be in another list or parcel, so the list word is fetched anew through
      // the parcel that holds the new record.
      uint32_t list = ListStartIn(parcel, parcel.Base(rec), pos);
      if (list) target->listWord = W(parcel.View(list), 0);
      return 0;
    }
    default:
      return 1;
  }
}
