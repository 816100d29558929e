/*
 * Works out which traffic marks apply to each link of the current search sections and keeps them
 * between searches. Process matches the sections against five slots, gives a new block a free
 * slot, wipes stale bits, then walks the traffic lists through ProcessSection, MarkRanges,
 * MarkRange and Mark. Globals shared by all instances record which block a slot holds, while the
 * words lie in the attached area, so changing that area needs PATH_LevelProc_ClearCache.
 * AttachStaticArea and Init come before Process, and ResetSlots frees the slots for a new set of
 * sections. The section flag bytes are independent and start with ClearSectionFlags.
 */
#include "routesearch/path_level_proc.h"

#include <cstring>

#include "mapdata/kwi_parcel.h"
#include "platform/log.h"
#include "routesearch/path_conditions.h"
#include "routesearch/path_road_network.h"
#include "routesearch/path_section_table.h"
#include "routesearch/path_sections.h"

namespace {
const WCHAR kSource[] = u"PATH_LevelProc";
constexpr uint16_t kNoSlot = 0xFFFF;
// Each done bit is the kind bit shifted left by one: 0x4 and 0x8, 0x40 and 0x80, 0x200 and 0x400.
// The kind bit says a mark was applied to the slot, the done bit says its lists need no further
// walk.
constexpr uint16_t kCongestionDone = 0x8, kPointsDone = 0x80, kCoverageDone = 0x400;
// These only help Process decide whether there is work; no list is read for them.
constexpr uint16_t kTimeA = 0x1, kTimeB = 0x2;
// In 1/256 arc-second, the unit RawCorner returns: 921600 / 256 = 3600 seconds is one degree, and
// 614400 / 256 = 2400 seconds is 40 minutes.
constexpr int32_t kCellLon = 921600, kCellLat = 614400;

// The blocks the slots hold, named by copies of their section entries.
struct SlotCache {
  // Slots below count have been given a block; it grows to 5 at most and falls back only in
  // PATH_LevelProc_ClearCache.
  uint16_t count = 0;
  PATH_SectionEntry entries[5];
};
SlotCache g_cache;
// Maps a section index to its slot. An entry left out of the initialiser would become 0, which is
// a real slot.
uint16_t g_sectionSlot[PATH_MAX_SECTIONS] = {kNoSlot, kNoSlot, kNoSlot, kNoSlot, kNoSlot};
// Points into the buffer given to ClearSectionFlags, which stays the caller's and must outlive
// every flag access.
uint8_t* g_flagBytes[PATH_MAX_SECTIONS];
uint32_t g_flagCount[PATH_MAX_SECTIONS];

KWI_BlockView BlockOf(const PATH_SectionEntry& e) { return KWI_BlockView(e.record, e.recordSize); }

// The attribute table of a block: its header length and its two group counts.
bool AttrCounts(const PATH_SectionEntry& e, uint16_t* header, uint16_t* count0, uint16_t* count1) {
  KWI_BlockView t = PATH_NetBlock_Table(BlockOf(e), PATH_DIR_ATTRIBUTES);
  *header = *count0 = *count1 = 0;
  // Reading stops at the first failure, and the outputs were zeroed beforehand, so counts not
  // reached stay 0.
  return t.Word(0, header) && t.Word(1, count0) && t.Word(2, count1);
}

// An unreadable table counts as 0 records. Two 16-bit counts can add up to 131070, hence the
// 32-bit sum.
uint32_t LinkRecords(const PATH_SectionEntry& e) {
  uint16_t h, a, b;
  return AttrCounts(e, &h, &a, &b) ? static_cast<uint32_t>(a) + b : 0;
}

// The top bit is the sign, not two's complement: 0x80000010 gives -16, and 0x80000000 gives 0.
int32_t FromSignMag32(uint32_t v) {
  int32_t m = static_cast<int32_t>(v & 0x7FFFFFFF);
  return (v & 0x80000000u) ? -m : m;
}

// A raw corner word (24-bit sign-magnitude of 1/8 arc-second in the upper three bytes) in 1/256.
int32_t RawCorner(uint32_t v) {
  // The lowest byte is dropped. For 0x80000800, n is 0x800008, the magnitude is 8 * 32 = 256, and
  // the result is -256, one arc-second below zero.
  uint32_t n = v >> 8;
  int32_t m = static_cast<int32_t>(n & 0x7FFFFF) * 32;
  return (n & 0x800000) ? -m : m;
}

// A range list entry: first link number (two host words, high first), length, and for congestion a
// level.
struct Range {
  uint32_t first, length, level;
};

// Here word counts 16-bit words from the start of the list, and words is the entry size, 3 or 4.
// With 3 the level is 0. On failure r may be partly filled.
bool ReadRange(const KWI_BlockView& list, uint64_t word, uint32_t words, Range* r) {
  uint16_t length = 0, level = 0;
  if (!list.Dword(word, &r->first) || !list.Word(word + 2, &length)) return false;
  if (words == 4 && !list.Word(word + 3, &level)) return false;
  r->length = length;
  r->level = level;
  return true;
}
}  // namespace

// Only the file's globals are reset. The in-use bits in the slot table stay as they are;
// ResetSlots is what drops those.
void PATH_LevelProc_ClearCache() {
  g_cache = SlotCache();
  for (int i = 0; i < PATH_MAX_SECTIONS; ++i) {
    g_sectionSlot[i] = kNoSlot;
    g_flagBytes[i] = nullptr;
    g_flagCount[i] = 0;
  }
}

// Keeps pointers into step, so step must outlive this object's use. It also drops the traffic
// source, which therefore has to be assigned after Init.
void PATH_LevelProc::Init(PATH_SearchStep* step) {
  traffic = nullptr;
  setting = &step->setting;
  ends = &step->ends;
  conditions = &step->conditions;
  network = step->network;
}

// Nothing is bound or cleared here; the next Process or ResetSlots computes the table address from
// these values.
void PATH_LevelProc::AttachStaticArea(uint8_t* area, uint32_t size) {
  area_ = area;
  areaSize_ = size;
}

// The area needs at least 61512 + 200044 = 261556 bytes and 4-byte alignment, because the table is
// used in place. Testing for 44 first keeps the unsigned subtraction from wrapping.
int PATH_LevelProc::BindSlotTable() {
  // The table lies behind the label tables, so the whole area must hold both parts; the stored
  // check on the area's size alone would let a smaller area be written past its end.
  if (!area_ || areaSize_ < 44 || (areaSize_ - 44) / 4 / 5 < PATH_LEVEL_MAX_LINKS ||
      areaSize_ < PATH_LEVEL_AREA_OFFSET + sizeof(PATH_LevelSlotTable)) {
    return 0x2002;
  }
  slots_ = reinterpret_cast<PATH_LevelSlotTable*>(area_ + PATH_LEVEL_AREA_OFFSET);
  return 0;
}

// Frees the slots but keeps their contents, so a block that turns up again is still a hit. Process
// only ever sets the in-use bit, so without this call blocks of earlier searches would hold their
// slots.
void PATH_LevelProc::ResetSlots() {
  if (BindSlotTable() != 0) return;
  for (PATH_LevelSlot& s : slots_->slots) s.slotFlags &= static_cast<uint16_t>(~PATH_SLOT_IN_USE);
}

// Returns 0 on success, 0x2002 for an area that is too small or a block with too many links,
// 0x2004 when a section finds no slot, or the error of ProcessSection.
int PATH_LevelProc::Process(uint16_t skipWhenUnchanged) {
  int rc = BindSlotTable();
  if (rc != 0) return rc;
  const PATH_SectionList list;
  const int n = list.Count();
  uint16_t kinds = 0;
  // Without a setting the point kind is the only one that can be chosen.
  if (setting) {
    if (setting->optionA == 1) kinds |= PATH_TRAFFIC_CONGESTION;
    if (setting->optionB == 1 || setting->optionF == 1) kinds |= kTimeA;
    if (setting->optionC == 1 || setting->optionF == 1) kinds |= kTimeB;
    if ((setting->roadMode == 0 && setting->extraCondition != 0) || setting->roadMode == 2 || setting->roadMode == 3) {
      kinds |= PATH_TRAFFIC_COVERAGE | PATH_TRAFFIC_CONGESTION;
    }
  }
  if (ends && ends->secondWord > 0) kinds |= PATH_TRAFFIC_POINTS;

  auto cached = [&](const PATH_SectionEntry& e) {
    for (uint16_t k = 0; k < g_cache.count; ++k)
      if (g_cache.entries[k].level == e.level && g_cache.entries[k].blockNo == e.blockNo) return static_cast<int>(k);
    return -1;
  };
  // Claims every hit before any slot is handed out. With A and B cached and sections C and A, C
  // would otherwise take slot 0 and push out A, which is still needed.
  for (int i = 0; i < n; ++i) {
    int k = cached(*list.Entry(i));
    if (k >= 0) slots_->slots[k].slotFlags |= PATH_SLOT_IN_USE;
  }
  uint32_t fresh = 0;
  for (int i = 0; i < n; ++i) {
    const PATH_SectionEntry& e = *list.Entry(i);
    int k = cached(e);
    if (k < 0) {
      // Tries the slots given out so far plus one new one: with a count of 2 that is slots 0 to 2,
      // with 5 it is 0 to 4.
      int limit = g_cache.count + 1 < 5 ? g_cache.count + 1 : 5;
      for (int j = 0; j < limit && k < 0; ++j)
        if (!(slots_->slots[j].slotFlags & PATH_SLOT_IN_USE)) k = j;
      if (k >= 0) {
        g_cache.entries[k] = e;
        ++fresh;
        uint32_t records = LinkRecords(e);
        if (records > PATH_LEVEL_MAX_LINKS) return 0x2002;
        PATH_LevelSlot& slot = slots_->slots[k];
        slot.level = static_cast<int16_t>(e.level);
        slot.blockNo = e.blockNo;
        slot.linkCount = static_cast<uint16_t>(records);
        // Plain assignment drops the old block's kind, done and regulation bits, so the lists are
        // walked again for the new block.
        slot.slotFlags = PATH_SLOT_IN_USE;
        // The later mask keeps bits such as the regulation mark, so the old block's words have to
        // be wiped here.
        std::memset(slots_->words[k], 0, sizeof slots_->words[k]);
        // Growing only when the slot just past the end is taken keeps the filled slots contiguous.
        if (k == g_cache.count) ++g_cache.count;
      }
    }
    g_sectionSlot[i] = k < 0 ? kNoSlot : static_cast<uint16_t>(k);
  }
  slots_->slotCount = g_cache.count;
  for (int i = 0; i < n; ++i) {
    if (g_sectionSlot[i] == kNoSlot) return 0x2004;
    words_[i] = wordsUnchecked_[i] = slots_->words[g_sectionSlot[i]];
  }
  // With every block cached the words still hold, so the walk is skipped. The pointers in words_
  // were already set above, so the link word methods work after this return too.
  if (skipWhenUnchanged && fresh == 0 && firstRun == 0) return 0;
  // Coverage is not named because it is only ever chosen together with congestion.
  if (!(kinds & (kTimeA | kTimeB | PATH_TRAFFIC_CONGESTION | PATH_TRAFFIC_POINTS))) return 0;

  uint8_t congestionReset = (kinds & PATH_TRAFFIC_CONGESTION) && traffic ? traffic->CongestionReset() : 0;
  uint8_t pointReset = (kinds & PATH_TRAFFIC_POINTS) && traffic ? traffic->PointReset() : 0;
  firstRun = 0;
  for (int i = 0; i < n; ++i) {
    PATH_LevelSlot& s = slots_->slots[g_sectionSlot[i]];
    if (congestionReset == 1) s.slotFlags &= static_cast<uint16_t>(~kCongestionDone);
    if (pointReset == 1) s.slotFlags &= static_cast<uint16_t>(~kPointsDone);
    // Coverage is walked again on each run that asks for it, whereas the other two kinds wait for
    // the traffic source to report a reset.
    if (kinds & PATH_TRAFFIC_COVERAGE) s.slotFlags &= static_cast<uint16_t>(~kCoverageDone);
  }
  for (uint32_t k = 0; k < slots_->slotCount && k < 5; ++k) {
    const PATH_LevelSlot& s = slots_->slots[k];
    if (s.slotFlags & PATH_SLOT_KEEP) continue;
    // Starts by clearing only the two 4-bit values in the low byte, so SetLinkNibble has to be
    // applied again after each full run.
    uint32_t mask = ~0xFFu;
    // Marks are stale when the kind is wanted, was applied before and has lost its done bit. If
    // the done bit is still set they are kept, since the list will not be walked again.
    auto pending = [&](uint16_t kind, uint16_t done) { return (kinds & kind) && (s.slotFlags & kind) && !(s.slotFlags & done); };
    if (pending(PATH_TRAFFIC_CONGESTION, kCongestionDone)) mask &= ~0xFC00u;
    if (pending(PATH_TRAFFIC_POINTS, kPointsDone)) mask &= ~0x100u;
    if (pending(PATH_TRAFFIC_COVERAGE, kCoverageDone)) mask &= ~0x30000u;
    for (uint32_t w = 0; w < s.linkCount && w < PATH_LEVEL_MAX_LINKS; ++w) slots_->words[k][w] &= mask;
  }
  for (int i = 0; i < n; ++i) {
    current_ = words_[i];
    rc = ProcessSection(static_cast<uint32_t>(i), kinds);
    if (rc != 0) return rc;
  }
  return 0;
}

// Fills descriptors[i] and then applies the lists to section i. It relies on Process having set
// the slot mapping and cleared stale bits.
int PATH_LevelProc::ProcessSection(uint32_t i, uint16_t kinds) {
  const PATH_SectionEntry& e = *PATH_SectionList().Entry(static_cast<int>(i));
  uint16_t first = 0, nodes = 0;
  int rc = PATH_NetBlock_LocateTables(BlockOf(e), &descriptors[i], &first, &nodes);
  if (rc != 0) return rc;
  PATH_LevelSlot& slot = slots_->slots[g_sectionSlot[i]];
  // An absent traffic source looks like a set of empty lists, so the code below needs no null
  // test.
  auto list = [&](int k) { return traffic ? traffic->List(k) : KWI_BlockView(); };

  // Congestion: an 8-byte head, then 16 entries of forward and backward counts and word offsets.
  if (!(slot.slotFlags & kCongestionDone) && (kinds & PATH_TRAFFIC_CONGESTION)) {
    // Set before reading, so an absent list also counts as handled until CongestionReset returns
    // 1.
    slot.slotFlags |= kCongestionDone;
    KWI_BlockView congestion = list(0);
    for (uint32_t k = 0; !congestion.Empty() && k < 16; ++k) {
      uint16_t w[4];
      bool ok = true;
      // Entry 1 starts at word 8. The order is forward count, backward count, forward offset,
      // backward offset; offsets are in words, hence the doubling for From.
      for (uint32_t j = 0; j < 4; ++j) ok = ok && congestion.Word(4 + 4 * k + j, &w[j]);
      if (!ok) break;
      // Mark reads this member, so it must be set before each MarkRanges call.
      direction = 0;
      MarkRanges(i, PATH_TRAFFIC_CONGESTION, congestion.From(2ull * w[2]), 4, w[0]);
      direction = 1;
      MarkRanges(i, PATH_TRAFFIC_CONGESTION, congestion.From(2ull * w[3]), 4, w[1]);
    }
  }
  // Coverage areas: a 32-bit count, then 28-byte records.
  if (!(slot.slotFlags & kCoverageDone) && (kinds & PATH_TRAFFIC_COVERAGE)) {
    slot.slotFlags |= kCoverageDone;
    KWI_BlockView areas = list(1);
    uint32_t count = 0;
    if (areas.Dword(0, &count)) {
      // CellMeets reads raw bytes, so the whole record is checked first. The 64-bit products keep
      // a huge count from wrapping the offset.
      for (uint32_t k = 0; k < count && areas.Has(4 + 28ull * k, 28); ++k) {
        uint64_t at = 2 + 14ull * k;
        if (!CellMeets(i, areas.Base() + 2 * at)) continue;
        uint16_t fc = 0, fo = 0, bc = 0, bo = 0;
        areas.Word(at + 6, &fc);
        areas.Word(at + 7, &fo);
        areas.Word(at + 8, &bc);
        areas.Word(at + 9, &bo);
        direction = 0;
        MarkRanges(i, PATH_TRAFFIC_COVERAGE, areas.From(2ull * fo), 3, fc);
        direction = 1;
        MarkRanges(i, PATH_TRAFFIC_COVERAGE, areas.From(2ull * bo), 3, bc);
      }
    }
  }
  // Point areas, lists 2-6: a 32-bit count, then 12-byte records.
  for (int stage = 2; stage <= 6; ++stage) {
    if (slot.slotFlags & kPointsDone) break;
    int present = 0;
    for (int k = 0; k <= stage; ++k)
      if (!list(k).Empty()) ++present;
    // Once all lists the source reports have been met, later stages have nothing to add. With
    // lists 0, 2 and 3 and a ListCount of 3, stage 3 sets the bit, still reads list 3, and the
    // loop ends at stage 4.
    if ((kinds & PATH_TRAFFIC_POINTS) && traffic && present == traffic->ListCount()) slot.slotFlags |= kPointsDone;
    KWI_BlockView points = list(stage);
    uint32_t count = 0;
    if (points.Empty() || !points.Dword(0, &count)) continue;
    for (uint32_t k = 0; k < count && points.Has(4 + 12ull * k, 12); ++k) {
      uint64_t at = 2 + 6ull * k;
      if (!CellMeets(i, points.Base() + 2 * at)) continue;
      uint16_t rangeCount = 0, offset = 0;
      points.Word(at + 4, &rangeCount);
      points.Word(at + 5, &offset);
      direction = 0;
      MarkRanges(i, PATH_TRAFFIC_POINTS, points.From(2ull * offset), 3, rangeCount);
    }
  }
  return 0;
}

bool PATH_LevelProc::CellMeets(uint32_t i, const uint8_t* origin) const {
  uint16_t w[4];
  // Copying avoids an unaligned read; origin must have 8 readable bytes, latitude before
  // longitude.
  std::memcpy(w, origin, sizeof w);
  int32_t lat = FromSignMag32((static_cast<uint32_t>(w[0]) << 16) | w[1]);
  int32_t lon = FromSignMag32((static_cast<uint32_t>(w[2]) << 16) | w[3]);
  const PATH_SectionEntry& e = *PATH_SectionList().Entry(static_cast<int>(i));
  // Raw corners: (south, west) and (north, east).
  int32_t section[4] = {RawCorner(e.cornerLow[1]), RawCorner(e.cornerLow[0]), RawCorner(e.cornerHigh[1]),
                        RawCorner(e.cornerHigh[0])};
  // The cell reaches north and east from its origin. The order, longitude first, must match that
  // of the section array.
  int32_t cell[4] = {lon, lat, lon + kCellLon, lat + kCellLat};
  return PATH_ComparePointPairs(0, cell, section) != 0;
}

// Record index of the attribute table (group 0 first, its records one word longer than the stride):
// its start, end and length.
bool PATH_LevelProc::Record(uint32_t i, uint32_t index, uint64_t* start, uint64_t* end, uint32_t* length) const {
  const PATH_SectionEntry& e = *PATH_SectionList().Entry(static_cast<int>(i));
  KWI_BlockView t = PATH_NetBlock_Table(BlockOf(e), PATH_DIR_ATTRIBUTES);
  uint16_t header, c0, c1;
  if (!AttrCounts(e, &header, &c0, &c1) || index >= static_cast<uint32_t>(c0) + c1) return false;
  uint64_t stride = e.extent[2];
  // With a header of 3, c0 of 2 and a stride of 4, records 0 and 1 start at words 3 and 8, and
  // records 2 and 3 at 13 and 17.
  uint64_t word = index < c0 ? header + (stride + 1) * index : header + (stride + 1) * c0 + stride * (index - c0);
  uint32_t s = 0;
  uint16_t len = 0;
  if (!t.Dword(word, &s) || !t.Word(word + 2, &len)) return false;
  *start = s;
  *end = static_cast<uint64_t>(s) + len;
  *length = len;
  return true;
}

void PATH_LevelProc::MarkRanges(uint32_t i, uint16_t kind, const KWI_BlockView& list, uint32_t rangeWords,
                                uint32_t count) {
  const PATH_SectionEntry& e = *PATH_SectionList().Entry(static_cast<int>(i));
  uint16_t header, c0, c1;
  if (!AttrCounts(e, &header, &c0, &c1)) return;
  const uint32_t groupStart[2] = {0, c0}, groupEnd[2] = {c0, static_cast<uint32_t>(c0) + c1};
  // The search for each range starts where the previous one ended, so the list has to be in
  // ascending order.
  uint32_t lower[2] = {groupStart[0], groupStart[1]};
  int group = 0;
  for (uint32_t k = 0; k < count && group < 2; ++k) {
    Range r;
    if (!ReadRange(list, static_cast<uint64_t>(k) * rangeWords, rangeWords, &r)) {
      // A list cut short ends the walk, but ranges already applied stay marked.
      LOG_ReportError(kSource, __LINE__, 0x2000, k);
      return;
    }
    uint32_t e32 = r.first + r.length;  // unsigned 32-bit: a wrap is refused by MarkRange
    while (group < 2) {
      if (lower[group] >= groupEnd[group]) {
        ++group;
        continue;
      }
      // A result at the group's end means the range lies beyond that group, so the same range is
      // tried again in the next one.
      lower[group] = MarkRange(i, kind, lower[group], groupEnd[group], groupEnd[1], r.first, e32, r.length, r.level);
      if (lower[group] >= groupEnd[group]) {
        ++group;
        continue;
      }
      break;
    }
  }
}

// Returns the index from which the next range should search. The search is bounded by lo and hi,
// but lastEnd lets the marking run from group 0 into group 1.
uint32_t PATH_LevelProc::MarkRange(uint32_t i, uint16_t kind, uint32_t lo, uint32_t hi, uint32_t lastEnd, uint64_t s,
                                   uint64_t e, uint32_t length, uint32_t level) {
  if (e < s || lo > hi) return lo;
  const PATH_SectionEntry& entry = *PATH_SectionList().Entry(static_cast<int>(i));
  const bool scaled = entry.level >= 2;
  int64_t m = -1;
  uint64_t rs = 0, re = 0;
  uint32_t rlen = 0;
  bool readAny = false;
  // Binary search for a record holding either end of the range; the records must ascend by start
  // number.
  while (lo < hi) {
    uint32_t mid = (lo + hi) / 2;
    if (!Record(i, mid, &rs, &re, &rlen)) return hi;
    readAny = true;
    if ((rs <= s && s <= re) || (rs <= e && e <= re)) {
      m = mid;
      break;
    }
    if (re < e) {
      lo = mid + 1;
    } else if (rs > s) {
      hi = mid;
    } else {
      break;
    }
    if (lo >= hi) {
      // The range may swallow a record without either end lying in it: for range 100 to 200 and a
      // lone record 120 to 150, that record is taken as the hit.
      if (rs > s && re < e) m = mid;
      break;
    }
  }
  if (m < 0) return (lo + hi) / 2;
  (void)readAny;
  uint32_t mi = static_cast<uint32_t>(m);
  Record(i, mi, &rs, &re, &rlen);
  // Only congestion on sections of level 2 or more is weighed by the share of the record covered;
  // otherwise a touched record counts in full.
  auto percentOf = [&](uint64_t part, uint32_t whole) -> uint32_t {
    if (!scaled || kind != PATH_TRAFFIC_CONGESTION) return 100;
    return whole ? static_cast<uint32_t>(part * 100 / whole) : 100;
  };
  if (rs == s && re == e) {
    Mark(i, mi, 100, level, kind);
    return mi;
  }
  if (rs > s) {
    if (rs <= e) {
      // Walks back to the record holding the start. For a record from 10 to 20 with length 10 and
      // a range starting at 16, the share is (20 - 16 + 1) * 100 / 10 = 50.
      for (int64_t j = mi; j >= 0; --j) {
        uint64_t js, je;
        uint32_t jl;
        if (!Record(i, static_cast<uint32_t>(j), &js, &je, &jl) || je < s) break;
        Mark(i, static_cast<uint32_t>(j), js < s ? percentOf(je - s + 1, jl) : 100, level, kind);
        if (js <= s) break;
      }
    }
  } else if (re >= e) {
    // The range lies inside one record. Length 30 in a record of 120 gives 25, which lowers a
    // congestion level by two and is just too little for a coverage mark.
    uint32_t p = 100;
    if (scaled && (kind == PATH_TRAFFIC_CONGESTION || kind == PATH_TRAFFIC_COVERAGE)) {
      p = rlen ? static_cast<uint32_t>(static_cast<uint64_t>(length) * 100 / rlen) : 100;
    }
    Mark(i, mi, p, level, kind);
    return mi;
  }
  if (re < s || re >= e) return mi;
  uint32_t marked = 0;
  for (uint32_t j = mi; j < lastEnd; ++j) {
    uint64_t js, je;
    uint32_t jl;
    if (!Record(i, j, &js, &je, &jl) || js > e) break;
    Mark(i, j, je > e ? percentOf(e - js, jl) : 100, level, kind);
    ++marked;
  }
  // The last marked record is returned, not the one after it, because the next range may begin in
  // the same record.
  return marked ? mi + marked - 1 : mi;
}

void PATH_LevelProc::Mark(uint32_t i, uint32_t record, uint32_t percent, uint32_t level, uint16_t kind) {
  PATH_LevelSlot& slot = slots_->slots[g_sectionSlot[i]];
  if (record >= slot.linkCount || !words_[i]) return;
  uint32_t& w = words_[i][record];
  switch (kind) {
    case PATH_TRAFFIC_CONGESTION: {
      // A small share weakens the level: level 5 at 30 percent becomes 3. The clamp keeps it
      // within the three bits of the word.
      int32_t l = static_cast<int32_t>(level);
      if (percent < 10) {
        l -= 4;
      } else if (percent < 20) {
        l -= 3;
      } else if (percent < 40) {
        l -= 2;
      } else if (percent < 60) {
        l -= 1;
      }
      if (l < 0) l = 0;
      if (l > 7) l = 7;
      uint32_t shift = direction ? 13 : 10;
      // Where ranges overlap the highest level stays, whatever their order.
      if (static_cast<uint32_t>(l) > ((w >> shift) & 7)) w = (w & ~(7u << shift)) | (static_cast<uint32_t>(l) << shift);
      break;
    }
    case PATH_TRAFFIC_POINTS:
      w |= PATH_WORD_POINT_MARK;
      break;
    case PATH_TRAFFIC_COVERAGE:
      if (percent > 25) w |= direction ? 0x20000u : 0x10000u;
      break;
    default:
      return;
  }
  slot.slotFlags |= kind;
}

// ---- Section flag bytes ----
void PATH_LevelProc::ClearSectionFlags(uint8_t* buffer) {
  std::memset(buffer, 0, PATH_SECTION_FLAG_BYTES);
  const PATH_SectionList list;
  uint32_t at = 0;
  for (int i = 0; i < PATH_MAX_SECTIONS; ++i) {
    g_flagBytes[i] = nullptr;
    g_flagCount[i] = 0;
    if (i >= list.Count()) continue;
    uint32_t count = LinkRecords(*list.Entry(i));
    // A section that does not fit gets no flag bytes, but a later, smaller one still may. With
    // 30000, 25000 and 20000 records the second is skipped and the third starts at 30000.
    if (at + count > PATH_SECTION_FLAG_BYTES) continue;
    g_flagBytes[i] = buffer + at;
    g_flagCount[i] = count;
    at += count;
  }
}

bool PATH_LevelProc::HasSectionFlags(uint32_t section) const {
  return section < PATH_MAX_SECTIONS && g_flagBytes[section] != nullptr;
}

// Sections without flag bytes and records out of range are ignored silently.
void PATH_LevelProc::SetSectionFlag(uint32_t section, uint32_t record, uint8_t bits) {
  if (HasSectionFlags(section) && record < g_flagCount[section]) g_flagBytes[section][record] |= bits;
}

void PATH_LevelProc::ClearSectionFlagOfLink(uint32_t ref, uint32_t slot, uint8_t bits) {
  uint32_t s = PATH_RefSection(ref);
  if (!HasSectionFlags(s) || !PATH_Net_IsValidLinkSlot(network, ref, slot)) return;
  uint32_t record = PATH_Net_GetLinkNo15(network, ref, slot);
  if (record < g_flagCount[s]) g_flagBytes[s][record] &= static_cast<uint8_t>(~bits);
}

bool PATH_LevelProc::TestSectionFlagOfLink(uint32_t ref, uint32_t slot, uint8_t bits) {
  return (SectionFlagsOfLink(ref, slot) & bits) != 0;
}

uint8_t PATH_LevelProc::SectionFlagsOfLink(uint32_t ref, uint32_t slot) {
  uint32_t s = PATH_RefSection(ref);
  if (!HasSectionFlags(s) || !PATH_Net_IsValidLinkSlot(network, ref, slot)) return 0;
  uint32_t record = PATH_Net_GetLinkNo15(network, ref, slot);
  return record < g_flagCount[s] ? g_flagBytes[s][record] : 0;
}

// ---- Link words ----
uint32_t PATH_LevelProc::GetLinkWord(uint32_t ref, uint32_t slot) {
  uint32_t s = PATH_RefSection(ref);
  // Until Process has bound the section there is nothing to read, and the caller gets 0, the same
  // as for an unmarked link.
  if (s >= PATH_MAX_SECTIONS || !words_[s] || g_sectionSlot[s] == kNoSlot || !PATH_Net_IsValidLinkSlot(network, ref, slot)) {
    return 0;
  }
  uint32_t record = PATH_Net_GetLinkNo15(network, ref, slot);
  return record < slots_->slots[g_sectionSlot[s]].linkCount ? words_[s][record] : 0;
}

bool PATH_LevelProc::IsPointMarkedAt(uint32_t section, uint32_t record) const {
  if (section >= PATH_MAX_SECTIONS || !words_[section] || g_sectionSlot[section] == kNoSlot) return false;
  return record < slots_->slots[g_sectionSlot[section]].linkCount && IsPointMarked(words_[section][record]);
}

// This bit survives later runs and goes only when the slot takes another block, exactly as the
// flag of SetRegulationDone does, so the two stay in step.
void PATH_LevelProc::MarkRegulated(uint32_t section, uint32_t record) {
  if (section >= PATH_MAX_SECTIONS || !words_[section] || g_sectionSlot[section] == kNoSlot) return;
  if (record < slots_->slots[g_sectionSlot[section]].linkCount) words_[section][record] |= PATH_WORD_REGULATED;
}

void PATH_LevelProc::SetRegulationDone(uint32_t section) {
  if (section < PATH_MAX_SECTIONS && slots_ && g_sectionSlot[section] != kNoSlot) {
    slots_->slots[g_sectionSlot[section]].slotFlags |= PATH_SLOT_REGULATED;
  }
}

bool PATH_LevelProc::IsRegulationDone(uint32_t section) const {
  return section < PATH_MAX_SECTIONS && slots_ && g_sectionSlot[section] != kNoSlot &&
         (slots_->slots[g_sectionSlot[section]].slotFlags & PATH_SLOT_REGULATED);
}

void PATH_LevelProc::SetLinkNibble(uint32_t ref, uint32_t slot, uint32_t value) {
  uint32_t s = PATH_RefSection(ref);
  if (s >= PATH_MAX_SECTIONS || !words_[s] || g_sectionSlot[s] == kNoSlot || !PATH_Net_IsValidLinkSlot(network, ref, slot)) {
    return;
  }
  uint32_t record = PATH_Net_GetLinkNo15(network, ref, slot);
  if (record >= slots_->slots[g_sectionSlot[s]].linkCount) return;
  // A reverse search travels the link the other way, so the nibble is swapped to match.
  uint32_t dir = PATH_Net_GetLinkFlag13(network, ref, slot) ^ (conditions && conditions->reverse ? 1u : 0u);
  uint32_t shift = dir ? 4 : 0;
  uint32_t& w = words_[s][record];
  // 15 is final: no later value replaces it until Process clears the nibble.
  if (((w >> shift) & 15) == 15) return;
  w = (w & ~(15u << shift)) | ((value & 15) << shift);
}

bool PATH_LevelProc::IsInTrafficArea(uint32_t section, const PATH_Coord& position, const uint16_t range[3]) const {
  if (!traffic || section >= PATH_SectionList().Count()) return false;
  KWI_ParcelCode code;
  int16_t xy[2];
  bool haveCode = KWI_ToLocalXY(position.x, position.y, 2, &code, xy) != 0;
  uint32_t first = (static_cast<uint32_t>(range[0]) << 16) | range[1];
  // Both ranges include their last number: 100 to 102 meets 102 to 110 at 102. The 64-bit counter
  // lets the loop end even when the sum passes 32 bits.
  auto holds = [&](const KWI_BlockView& list, uint64_t at) {
    uint16_t count = 0, offset = 0;
    if (!list.Word(at + 4, &count) || !list.Word(at + 5, &offset)) return false;
    for (uint32_t r = 0; r < count; ++r) {
      Range g;
      if (!ReadRange(list, offset + 3ull * r, 3, &g)) return false;
      for (uint64_t number = first; number <= static_cast<uint64_t>(first) + range[2]; ++number)
        if (number >= g.first && number <= static_cast<uint64_t>(g.first) + g.length) return true;
    }
    return false;
  };
  // The first pass takes only areas whose cell is that of the position; the second takes areas
  // whose cell meets the section. Without a local code the first pass finds nothing.
  for (int pass = 0; pass < 2; ++pass) {
    for (int k = 2; k <= 6; ++k) {
      KWI_BlockView list = traffic->List(k);
      uint32_t count = 0;
      if (list.Empty() || !list.Dword(0, &count)) continue;
      for (uint32_t r = 0; r < count && list.Has(4 + 12ull * r, 12); ++r) {
        uint64_t at = 2 + 6ull * r;
        uint32_t lat = 0, lon = 0;
        list.Dword(at, &lat);
        list.Dword(at + 2, &lon);
        bool candidate = pass == 0 ? haveCode && lat == code.latWord && lon == code.lonWord
                                   : CellMeets(section, list.Base() + 2 * at);
        if (candidate && holds(list, at)) return true;
      }
    }
  }
  return false;
}
