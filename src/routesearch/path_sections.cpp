/*
 * Selects region records, keeps the global table of search sections built from them, and evaluates
 * time conditions. PATH_RegionData finds a region record, loads its network block and locates the
 * tables; PATH_SectionList copies the results into g_sections, which all list objects share, and
 * answers queries about levels, pairs and coded ranges. Entries point into the network blocks, so
 * those blocks must stay in memory while the table is used. PATH_LevelFlagMap turns time records
 * into flag rows, with the common row built first, and can also test a chain of records directly.
 */
#include "routesearch/path_sections.h"

#include <cstring>

#include "mapdata/kwi_packed.h"
#include "platform/alg_sort.h"
#include "platform/log.h"
#include "routeplan/path_search_records.h"
#include "routesearch/path_section_table.h"

namespace {
const WCHAR kSource[] = u"PATH_SectionList";

PATH_SectionTable g_sections;

// A 24-bit sign-magnitude number (1/8 arc-second) as a signed value.
int32_t SignMag24(uint32_t v) {
  int32_t magnitude = static_cast<int32_t>(v & 0x7FFFFF);
  return (v & 0x800000) ? -magnitude : magnitude;
}

bool CornerPairs(const KWI_BlockView& record, uint32_t p[2], uint32_t q[2]) {
  // Both pairs are packed into 12 bytes, three per number, so the length is checked once here for
  // the two reads.
  if (!record.Has(0, 12)) return false;
  KWI_Unpack24Pair(record.Base(), &p[0], &p[1]);
  KWI_Unpack24Pair(record.Base() + 6, &q[0], &q[1]);
  return true;
}

// Reads two decimal digits from the nibbles: 0x27 becomes 27. ToBcd is the inverse for values up
// to 99.
uint8_t FromBcd(uint8_t v) { return static_cast<uint8_t>((v >> 4) * 10 + (v & 15)); }
uint8_t ToBcd(uint32_t v) { return static_cast<uint8_t>(((v / 10) << 4) | (v % 10)); }

// A range record: 32-bit start (high half first), length, value word.
struct RangeRecord {
  uint32_t start;
  uint16_t length;
  uint16_t value;
};

RangeRecord ReadRange(const uint8_t* at) {
  uint16_t w[4];
  std::memcpy(w, at, sizeof w);
  return {(static_cast<uint32_t>(w[0]) << 16) | w[1], w[2], w[3]};
}

// -1 when the record lies after the key, 0 when they overlap, 1 when it lies before.
int CompareRange(uint64_t keyStart, uint64_t keyLength, const RangeRecord& r) {
  if (keyStart + keyLength < r.start) return -1;
  if (static_cast<uint64_t>(r.start) + r.length >= keyStart) return 0;
  return 1;
}

class RangeTable : public ALG_SortedTable {
 protected:
  int Compare(const void* key, const void* element) const override {
    // The key is three words: high half of the start, low half, length. It has the same word order
    // as a record.
    const uint16_t* k = static_cast<const uint16_t*>(key);
    uint32_t start = (static_cast<uint32_t>(k[0]) << 16) | k[1];
    return CompareRange(start, k[2], ReadRange(static_cast<const uint8_t*>(element)));
  }
};

// In force on a (month, day) in BCD between from and to, both ends included, wrapping over the year.
bool InBcdRange(uint16_t value, uint16_t from, uint16_t to) {
  if (from <= to) return value >= from && value <= to;
  return value >= from || value <= to;
}
}  // namespace

// ---- Region records ----
bool PATH_RegionData::Select(int entry) {
  if (!source || entry < 0) return false;
  uint64_t offset = source->DataBase();
  // The records of the earlier entries lie in front, each entry with its own record length. With
  // base 100, entry 0 holding 3 records of 14, and record 2 of entry 1 with length 20, the offset
  // is 100 + 42 + 40 = 182.
  for (int j = 0; j < entry; ++j) offset += static_cast<uint64_t>(source->EntryCount(j)) * source->RecordLength(j);
  if (recordIndex >= source->EntryCount(entry)) return false;
  selectedOffset = static_cast<uint32_t>(offset + static_cast<uint64_t>(recordIndex) * source->RecordLength(entry));
  source->RecordLengths(entry, recordLengths);
  // An empty view is not treated as a failure here; GetCount then gives 0 and the corner methods
  // return false.
  selected = source->RecordAt(selectedOffset, source->RecordLength(entry));
  KWI_BlockView data;
  if (!source->LoadRecord(blockId, recordIndex, &data)) {
    // The block id passes through uint16_t so that a negative one does not extend its sign into
    // the combined word: block 2, record 5 is logged as 131077.
    LOG_ReportError(u"PATH_RegionData", 384, source->LastError(),
                    static_cast<uint32_t>(static_cast<uint16_t>(blockId)) * 65536u + recordIndex);
    return false;
  }
  record = data;
  if (!LocateTables()) {
    // A block whose tables cannot be located is dropped, so record does not stay set beside
    // unusable tables.
    record = KWI_BlockView();
    return false;
  }
  return true;
}

bool PATH_RegionData::LocateTables() {
  uint16_t first = 0, count = 0;
  tables = PATH_NetBlockTables();
  if (PATH_NetBlock_LocateTables(record, &tables, &first, &count) != 0) return false;
  firstNodeTable = tables.nodes;
  return true;
}

int32_t PATH_RegionData::GetTableEntry(uint32_t i) const {
  KWI_BlockView t = PATH_NetBlock_Table(record, PATH_DIR_VALUE_TABLE);
  uint32_t tag = 0;
  uint16_t start = 0, count = 0, value = 0;
  // Word indexes count 16-bit units: the tag is at byte 12, start at byte 16 and count at byte 18.
  // Start is itself counted in words from byte 16, so start 2 and i 3 read word 13. The result is
  // 32 bits wide so that -1 stays distinct from a stored 0xFFFF.
  if (!t.Dword(6, &tag) || tag != PATH_VALUE_TABLE_TAG || !t.Word(8, &start) || !t.Word(9, &count)) return -1;
  if (i >= count || !t.Word(8 + static_cast<uint64_t>(start) + i, &value)) return -1;
  return value;
}

uint16_t PATH_RegionData::GetCount() const {
  uint16_t v = 0;
  return selected.Word(6, &v) ? v : 0;
}

bool PATH_RegionData::GetCorners(const KWI_BlockView& record, int32_t a[2], int32_t b[2]) {
  uint32_t p[2], q[2];
  if (!CornerPairs(record, p, q)) return false;
  // A factor of 32 takes 1/8 arc-second to 1/256: a stored 8, one arc-second, becomes 256. The
  // largest 23-bit magnitude still fits in an int32_t.
  a[0] = SignMag24(q[0]) * 32;
  a[1] = SignMag24(p[1]) * 32;
  b[0] = SignMag24(q[1]) * 32;
  b[1] = SignMag24(p[0]) * 32;
  return true;
}

bool PATH_RegionData::GetCornersRaw(const KWI_BlockView& record, uint32_t a[2], uint32_t b[2]) {
  uint32_t p[2], q[2];
  if (!CornerPairs(record, p, q)) return false;
  // Index 0 comes from p and index 1 from q, the reverse of GetCorners, so the two forms must not
  // be compared index by index. The shift moves the sign bit to bit 31 but leaves the number in
  // sign-magnitude form.
  a[0] = p[1] << 8;
  a[1] = q[0] << 8;
  b[0] = p[0] << 8;
  b[1] = q[1] << 8;
  return true;
}

KWI_BlockView PATH_RegionData::GetRangeBlock(const KWI_BlockView& block) {
  KWI_BlockView range = PATH_NetBlock_Table(block, PATH_DIR_RANGE);
  uint32_t tag = 0;
  if (!range.Dword(6, &tag) || tag != PATH_RANGE_BLOCK_TAG) return {};
  // Offsets inside the range block count from here, which is why PATH_FindRangeEntry expects this
  // view and not the whole table.
  return range.From(16);
}

// ---- Section list ----
PATH_SectionTable& PATH_SectionList::Table() { return g_sections; }

// Old entries stay in memory but lie beyond count, and Append resets an entry before reusing it.
void PATH_SectionList::Clear() {
  g_sections.count = 0;
  g_sections.pairCount = 0;
  g_sections.maxLevel = 0;
  g_sections.levelCount = 2;
}

uint16_t PATH_SectionList::Count() const { return g_sections.count; }
uint16_t PATH_SectionList::PairCount() const { return g_sections.pairCount; }
// While the table has room, a single section adds one to both counters, whereas a pair adds two
// entries and one to pairCount. An empty table also counts as all single.
bool PATH_SectionList::AllSingle() const { return g_sections.count == g_sections.pairCount; }

const PATH_SectionEntry* PATH_SectionList::Entry(int i) const {
  if (i < 0 || i >= g_sections.count) return nullptr;
  return &g_sections.entries[i];
}

uint16_t PATH_SectionList::GetLevel(int i) const {
  const PATH_SectionEntry* e = Entry(i);
  return e ? e->level : 0;
}

uint16_t PATH_SectionList::GetBlockId(int i) const {
  const PATH_SectionEntry* e = Entry(i);
  return e ? e->blockId : 0;
}

bool PATH_SectionList::IsTopLevel(int i) const {
  const PATH_SectionEntry* e = Entry(i);
  // Compares with the configured number of levels, so level 1 is the top when levelCount is 2;
  // IsMaxLevel compares with the highest level actually appended.
  return e && e->level == static_cast<uint16_t>(g_sections.levelCount - 1);
}

bool PATH_SectionList::IsMaxLevel(int i) const {
  const PATH_SectionEntry* e = Entry(i);
  return e && e->level == g_sections.maxLevel;
}

bool PATH_SectionList::IsPairOverlapping(int i) const {
  const PATH_SectionEntry* e = Entry(i);
  // Tests bit 15, the overlap mark that AppendPair sets; the low bits tell the first end from the
  // second.
  return e && e->marker > 32767;
}

// With the table full no entry is stored, but the pair counter still grows and is returned.
uint16_t PATH_SectionList::Append(const PATH_RegionData& r, uint16_t marker) {
  PATH_SectionTable& t = g_sections;
  if (t.count < PATH_MAX_SECTIONS) {
    int i = t.count++;
    PATH_SectionEntry& e = t.entries[i];
    e = PATH_SectionEntry();
    e.level = r.level;
    e.blockId = static_cast<uint16_t>(r.blockId);
    e.blockNo = r.recordIndex;
    e.recordCount = r.GetCount();
    e.marker = marker;
    e.record = r.record.Base();
    e.recordSize = static_cast<uint32_t>(r.record.Size());
    for (int k = 0; k < 5; ++k) e.extent[k] = static_cast<uint16_t>(r.recordLengths[k] >> 1);
    if (!r.GetSelectedCornersRaw(e.cornerLow, e.cornerHigh)) {
      e.cornerLow[0] = e.cornerLow[1] = e.cornerHigh[0] = e.cornerHigh[1] = 0;
    }
    t.regionBlocks[i] = PATH_RegionData::GetRangeBlock(r.record);
    e.tables = r.tables;
    if (e.level > t.maxLevel) t.maxLevel = e.level;
  }
  return ++t.pairCount;
}

int PATH_SectionList::ComparePair(const PATH_RegionData& first, const PATH_RegionData& second) const {
  int32_t a[4], b[4];
  // Missing corners count as not overlapping. Each array holds one region's two corners in a row,
  // and the level of the first region is used for both.
  if (!first.GetSelectedCorners(&a[0], &a[2]) || !second.GetSelectedCorners(&b[0], &b[2])) return 0;
  return PATH_ComparePointPairs(first.level, a, b);
}

int PATH_SectionList::AppendPair(const PATH_RegionData& first, const PATH_RegionData& second) {
  int meet = ComparePair(first, second) ? 1 : 0;
  // Both ends go in as one pair: the pair counter grows once.
  uint16_t pairs = g_sections.pairCount;
  Append(first, meet ? 0x8001 : 1);
  Append(second, meet ? 0x8002 : 2);
  // Both Append calls raised the counter, so it is set back to one step: from 3 it went to 5 and
  // ends at 4.
  g_sections.pairCount = static_cast<uint16_t>(pairs + 1);
  return meet;
}

// Finds the entry whose level is step away, keeping the two ends of a pair apart. With levels 0,
// 0, 1, 1 and step 1, entry 0 leads to entry 2 and entry 1 to entry 3. Returns -1 when there is
// none; entries before the starting point are not searched.
int PATH_SectionList::FindNext(int i, int16_t step) const {
  const PATH_SectionTable& t = g_sections;
  if (i < 0 || i >= t.count) return -1;
  int start = i;
  bool skip = false;
  // An earlier entry of the same level means that i is a second end, so the search starts at the
  // first end and passes over one match.
  for (int j = 0; j < i; ++j) {
    if (t.entries[j].level == t.entries[i].level) {
      start = j;
      skip = true;
      break;
    }
  }
  if (start >= t.count) return -1;
  uint16_t target = static_cast<uint16_t>(t.entries[i].level + step);
  for (int j = start; j < t.count; ++j) {
    if (t.entries[j].level != target) continue;
    bool last = j + 1 >= t.count;
    // The first match is still taken when no second one can follow directly: with levels 0, 0, 1,
    // entry 1 also leads to entry 2.
    if (!skip || last || t.entries[j + 1].level > target) return j;
    skip = false;
  }
  return -1;
}

bool PATH_FindRangeEntry(const KWI_BlockView& range, const uint16_t key[3], uint16_t* kind, uint16_t* value) {
  uint16_t offset = 0, count = 0;
  if (!range.Word(0, &offset) || !range.Word(1, &count)) return false;
  if (count == 0) return false;
  // The offset is in words and a record takes 8 bytes; the slice bounds the later reads.
  KWI_BlockView records = range.Slice(2ull * offset, 8ull * count);
  if (records.Empty()) {
    LOG_ReportError(kSource, __LINE__, 0x2000, count);
    return false;
  }
  RangeTable table;
  table.Init(records.Base(), count, 8);
  uint16_t found = 0;
  if (!table.Find(key, &found)) return false;
  uint32_t keyStart = (static_cast<uint32_t>(key[0]) << 16) | key[1];
  RangeRecord r = ReadRange(records.Base() + 8u * found);
  uint16_t k = 0;
  // The top two bits of the value word are the kind. On kind 0 the walk moves to the next record
  // as long as it still overlaps the key. If none has another kind, the last overlapping record is
  // returned with kind 0 and the result is still true.
  for (uint32_t i = found;;) {
    k = r.value >> 14;
    if (k != 0 || i + 1 >= count) break;
    RangeRecord next = ReadRange(records.Base() + 8u * (i + 1));
    if (CompareRange(keyStart, key[2], next) != 0) break;
    r = next;
    ++i;
  }
  *kind = k;
  *value = r.value & 0x3FF;
  return true;
}

bool PATH_SectionList::FindRegionEntry(int i, const uint16_t key[3], uint16_t* kind, uint16_t* value) const {
  if (i < 0 || i >= g_sections.count) return false;
  const KWI_BlockView& range = g_sections.regionBlocks[i];
  if (range.Empty()) return false;
  return PATH_FindRangeEntry(range, key, kind, value);
}

// ---- Level flag map ----
PATH_LevelFlagMap::PATH_LevelFlagMap() { std::memset(rows, 0, sizeof rows); }

int PATH_LevelFlagMap::Test(int row, int flag) const {
  if (row < 0 || row >= kRows) return 0;
  // Flags are stored with the highest bit first: flag 10 is bit 0x20 of byte 1. An index above 255
  // wraps here, while Set ignores an index outside the row.
  int b = flag & 255;
  return (rows[row][b >> 3] >> (7 - (b & 7))) & 1;
}

void PATH_LevelFlagMap::Set(int row, int flag, bool on) {
  if (row < 0 || row >= kRows || flag < 0 || flag >= kRowBytes * 8) return;
  uint8_t bit = static_cast<uint8_t>(0x80 >> (flag & 7));
  if (on) {
    rows[row][flag >> 3] |= bit;
  } else {
    rows[row][flag >> 3] &= static_cast<uint8_t>(~bit);
  }
}

bool PATH_LevelFlagMap::IsTimeConditionActive(const uint16_t record[3], const uint8_t d[8], uint16_t dayType) {
  uint16_t w0 = record[0], w1 = record[1], w2 = record[2];
  // Bit h of this 24-bit mask stands for hour h: the third word holds hours 0 to 15, the low byte
  // of the second holds 16 to 23.
  uint32_t hours = w2 | (static_cast<uint32_t>(w1 & 0xFF) << 16);
  bool weekdayRecord = (w0 & 0x400) != 0;
  bool inForce;
  if (weekdayRecord) {
    uint8_t weekday = FromBcd(d[4]);
    // Weekdays 0 to 6 use bits 14 down to 8 of the second word. Day types 1 and 2 have bits of
    // their own and can put the record in force whatever the weekday.
    inForce = (weekday <= 6 && (w1 >> (14 - weekday)) & 1) || (dayType == 1 && (w1 & 0x8000)) ||
              (dayType == 2 && (w0 & 1));
  } else {
    uint32_t fromMonth = (w0 >> 6) & 15, fromDay = (w0 >> 1) & 31;
    // The end month is split over two words: month 12 has 1 in the low bit of w0 and 4 in the top
    // three bits of w1, 8 + 4.
    uint32_t toMonth = (w0 & 1) * 8 + ((w1 >> 13) & 7), toDay = (w1 >> 8) & 31;
    uint8_t month = d[2], day = d[3];
    // Month 15 with day 31 at both ends means no date limit. Zero months leave a day range valid
    // in every month, and zero days leave a range of whole months.
    if (fromMonth == 15 && fromDay == 31 && toMonth == 15 && toDay == 31) {
      inForce = true;
    } else if (fromMonth == 0 && toMonth == 0 && fromDay != 0 && toDay != 0) {
      inForce = InBcdRange(day, ToBcd(fromDay), ToBcd(toDay));
    } else if (fromDay == 0 && toDay == 0 && fromMonth != 0 && toMonth != 0) {
      inForce = InBcdRange(month, ToBcd(fromMonth), ToBcd(toMonth));
    } else {
      uint16_t at = static_cast<uint16_t>((month << 8) | day);
      inForce = InBcdRange(at, static_cast<uint16_t>((ToBcd(fromMonth) << 8) | ToBcd(fromDay)),
                           static_cast<uint16_t>((ToBcd(toMonth) << 8) | ToBcd(toDay)));
    }
  }
  uint32_t hour = FromBcd(d[5]);
  if (!inForce || hour > 23 || !((hours >> hour) & 1)) return false;
  // Date records stop here because their start month occupies the bits tested below.
  if (!weekdayRecord) return true;
  uint8_t minute = d[6];
  // These bits shift the ends of an hour run by half an hour; the minute is BCD, so 0x30 is 30.
  // With hours 8 to 10 set, 0x100 delays the start to 8:30 and 0x80 ends it at 10:30. The
  // neighbouring hour wraps at midnight within the same mask.
  if ((w0 & 0x100) && minute < 0x30 && !((hours >> (hour == 0 ? 23 : hour - 1)) & 1)) return false;
  if ((w0 & 0x80) && minute >= 0x30 && !((hours >> (hour == 23 ? 0 : hour + 1)) & 1)) return false;
  return true;
}

void PATH_LevelFlagMap::BuildRow(const uint8_t dateTime[8], uint16_t dayType, uint16_t categoryMask, int row,
                                 const KWI_BlockView& block) {
  // Building the common row wipes all rows, so it must come before the others.
  if (row == kCommonRow) {
    std::memset(rows, 0, sizeof rows);
    return;
  }
  if (row < 0 || row >= kCommonRow || block.Empty()) return;
  uint32_t offset = 0;
  uint16_t size = 0;
  if (!PATH_NetBlock_Entry(block, PATH_DIR_TIME_RECORDS, &offset, &size) || offset == PATH_NET_NO_TABLE) return;
  KWI_BlockView list = block.From(2ull * offset);
  uint16_t header = 0;
  if (!list.Word(0, &header)) {
    LOG_ReportError(kSource, __LINE__, 0x2000, static_cast<uint32_t>(row));
    return;
  }
  // The low byte is the number of records, the high byte the flag of the first one; record k
  // controls flag first + k.
  uint32_t n = header & 0xFF, first = header >> 8;
  if (!list.Has(4, 6ull * n)) {
    LOG_ReportError(kSource, __LINE__, 0x2000, static_cast<uint32_t>(row));
    return;
  }
  // Flags below first are inherited from the common row; those from first on are cleared and
  // decided by this block's records.
  std::memcpy(rows[row], rows[kCommonRow], kRowBytes);
  for (int f = static_cast<int>(first); f < kRowBytes * 8; ++f) Set(row, f, false);
  for (uint32_t k = 0; k < n; ++k) {
    uint16_t rec[3];
    std::memcpy(rec, list.Base() + 4 + 6 * k, sizeof rec);
    // A record with its top five bits clear continues the one before it. Record 0 is forced to be
    // a head, so it never looks at the flag before first.
    bool head = k == 0 || (rec[0] & 0xF800) != 0;
    bool candidate = head ? (rec[0] & categoryMask) != 0 : Test(row, static_cast<int>(first + k - 1)) != 0;
    if (!candidate) continue;
    if (IsTimeConditionActive(rec, dateTime, dayType)) {
      Set(row, static_cast<int>(first + k), true);
    } else if (!head) {
      // A failed continuation takes back the flag directly before it. With first 4, an active head
      // sets flag 4; if record 1 is not active, flag 4 is cleared and flag 5 stays off.
      Set(row, static_cast<int>(first + k - 1), false);
    }
  }
}

bool PATH_LevelFlagMap::IsChainActive(const KWI_BlockView& x, uint16_t firstIndex) const {
  if (!clock) return false;
  uint16_t n = 0;
  uint32_t regOffset = 0;
  uint16_t present = 0;
  // A list of n four-byte items precedes these fields, so their position depends on n.
  if (!x.Word(17, &n) || !x.Dword(18 + 2ull * n, &regOffset) || !x.Word(20 + 2ull * n, &present)) {
    LOG_ReportError(kSource, __LINE__, 0x2000, n);
    return false;
  }
  if (present == 0) return false;
  KWI_BlockView reg = x.From(2ull * regOffset);
  uint8_t used = 0, select = 0;
  if (!reg.Byte(4, &used) || !reg.Byte(5, &select)) {
    LOG_ReportError(kSource, __LINE__, 0x2000, regOffset);
    return false;
  }
  if (used == 0) return false;
  uint16_t tableOffset = 0;
  // Table offsets are two words apart from byte 8 on: select 3 reads word 10. The offset found
  // counts in words from reg.
  if (!reg.Word(4 + 2ull * select, &tableOffset)) {
    LOG_ReportError(kSource, __LINE__, 0x2000, select);
    return false;
  }
  if (tableOffset == 0xFFFF) return false;
  KWI_BlockView table = reg.From(2ull * tableOffset);
  uint8_t count = 0, first = 0;
  uint16_t stride = 0;
  if (!table.Byte(0, &count) || !table.Byte(1, &first) || !table.Word(1, &stride)) {
    LOG_ReportError(kSource, __LINE__, 0x2000, tableOffset);
    return false;
  }
  // This must precede the size check, where count - 1 would otherwise go negative.
  if (count == 0) return false;
  // Every record must lie inside the parcel data, and a stride of 0 would read one record for all.
  if (stride < 3 || !table.Has(4, 2ull * stride * (count - 1) + 6)) {
    LOG_ReportError(kSource, __LINE__, 0x2000, stride);
    return false;
  }
  bool result = false;
  for (uint32_t k = 0; k < count; ++k) {
    // Record indexes wrap at 256, so a chain starting at 255 goes on at 0.
    uint32_t index = (firstIndex + k) & 255;
    if (index < first) return false;
    // Running past the table ends the chain: true if at least one record was active, false if the
    // first index already lay outside.
    if (index - first >= count) return result;
    uint16_t rec[3];
    std::memcpy(rec, table.Base() + 4 + 2ull * stride * (index - first), sizeof rec);
    if (k == 0) {
      // The first record must carry this bit; a later one with any of the top five bits set starts
      // another chain and ends this one.
      if (!(rec[0] & 0x2000)) return false;
    } else if (rec[0] & 0xF800) {
      return result;
    }
    // All records of the chain have to be active at departure; one failure decides the result.
    if (!IsTimeConditionActive(rec, clock->departure, clock->dayType)) return false;
    result = true;
  }
  return true;
}
