#include "mapdata/kwi_extdata.h"

#include <algorithm>

#include "mapdata/kwi_base.h"
#include "platform/file_access.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {
constexpr uint32_t kDirEntryAt = 2048;
constexpr uint32_t kDirEntrySize = 18;
constexpr uint32_t kIndexHeaderSize = 30;
constexpr uint32_t kLevelRecordMin = 36;  // byte 0 and the division pairs at 24-35
constexpr uint32_t kCellRecordMin = 10;   // byte 0, byte 1 and G at 6-9
constexpr uint32_t kStageEntrySize = 6;
constexpr uint32_t kSizeUnit = 32;
constexpr uint32_t kIndexHeaderBytes = 4;
constexpr uint32_t kRecordHeaderSize = 40;
constexpr uint32_t kRecordCountAt = 34;
constexpr uint32_t kReferenceSize = 6;
constexpr uint32_t kAttrHeaderSize = 16;
constexpr uint32_t kAttrMarkAt = 12;
constexpr uint32_t kAttrMark = 0xCC000100u;
constexpr uint32_t kAttrTableFieldsEnd = 20;  // k at 16, entry count at 18
constexpr uint32_t kAttrEntrySize = 8;
constexpr uint32_t kItemSize = 8;
constexpr uint32_t kNoField = 0xFFFFFFFFu;
// The file is addressed with signed 32-bit seeks.
constexpr uint64_t kMaxOffset = 0x7FFFFFFFu;

// The file's own address units (not those of ALLDATA.KWI): 2,048-byte steps plus 32-byte units.
uint64_t ByteOffset(uint32_t address) {
  return static_cast<uint64_t>(address >> 8) * 2048u + static_cast<uint64_t>(address & 63u) * kSizeUnit;
}
// An offset the file can be sought to, or 0xFFFFFFFF, which no seek reaches.
uint32_t ClampOffset(uint64_t offset) { return offset > kMaxOffset ? 0xFFFFFFFFu : static_cast<uint32_t>(offset); }

// A 24-bit sign-magnitude edge in 1/8 arc-second, in 1/256 arc-second.
int32_t Edge(const uint8_t* p) {
  uint32_t v = (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
  int32_t magnitude = static_cast<int32_t>(v & 0x7FFFFFu) * 32;
  return (v & 0x800000u) ? -magnitude : magnitude;
}

// The level code in bits 2-7 of a record's first byte, a signed 6-bit number.
int16_t LevelCode(uint8_t b) { return static_cast<int16_t>(static_cast<int8_t>(b) >> 2); }

struct CellRecord {
  int16_t level;
  int16_t cell;
  uint32_t words;  // G
};
}  // namespace

// ---- EXTDATA_Reader ----

bool EXTDATA_Reader::Seek(uint32_t offset) {
  if (!file_ || offset > kMaxOffset) return false;
  return file_->Seek(static_cast<int32_t>(offset), FILE_BEGIN) == offset;
}

bool EXTDATA_Reader::ReadAt(uint32_t offset, void* buffer, uint32_t count) {
  if (!Seek(offset)) return false;
  return count == 0 || Read(buffer, count) == count;
}

void EXTDATA_Reader::Clear() {
  originX_ = originY_ = extentX_ = extentY_ = 0;
  divisions_.clear();
  lists_.clear();
}

bool EXTDATA_Reader::LoadIndex() {
  Clear();
  if (LoadIndexSteps()) return true;
  Clear();
  return false;
}

bool EXTDATA_Reader::LoadIndexSteps() {
  uint8_t dir[kDirEntrySize];
  if (!ReadAt(kDirEntryAt, dir, sizeof dir)) return false;
  uint8_t h[kIndexHeaderSize];
  if (!ReadAt(ClampOffset(ByteOffset(KWI_Be32(dir))), h, sizeof h)) return false;
  int32_t north = Edge(h + 8), south = Edge(h + 11), west = Edge(h + 14), east = Edge(h + 17);
  originX_ = west;
  originY_ = south;
  extentX_ = east - west;  // edges are below 2^28 in magnitude, so the difference fits
  extentY_ = north - south;
  uint32_t levelBytes = 2u * KWI_Be16(h + 20), cellBytes = 2u * KWI_Be16(h + 22);
  uint32_t levelCount = KWI_Be16(h + 26), cellCount = KWI_Be16(h + 28);
  // Records too short for the fields the index needs mean a damaged file, not missing divisions.
  if (levelCount && levelBytes < kLevelRecordMin) return false;
  if (cellCount && cellBytes < kCellRecordMin) return false;

  // One record at a time: the counts and sizes are the file's own, so reading them all at once
  // could ask for gigabytes from a damaged header.
  std::vector<uint8_t> rec(std::max(levelBytes, cellBytes));
  for (uint32_t i = 0; i < levelCount; ++i) {
    if (Read(rec.data(), levelBytes) != levelBytes) return false;
    Divisions d;
    for (int s = 1; s <= 6; ++s) {
      d[s - 1].rows = static_cast<uint16_t>(rec[22 + 2 * s] + 1);
      d[s - 1].columns = static_cast<uint16_t>(rec[23 + 2 * s] + 1);
    }
    divisions_.emplace(LevelCode(rec[0]), d);  // the first record of a level code holds
  }
  std::vector<CellRecord> cells;
  cells.reserve(cellCount);
  for (uint32_t i = 0; i < cellCount; ++i) {
    if (Read(rec.data(), cellBytes) != cellBytes) return false;
    cells.push_back({LevelCode(rec[0]), static_cast<int16_t>(rec[1]), KWI_Be32(rec.data() + 6)});
  }
  // The entry blocks follow the cell records back to back, in record order.
  uint32_t fileSize = file_->Size();
  std::vector<uint8_t> raw;
  for (const CellRecord& c : cells) {
    if (c.words == 0) continue;
    uint64_t count = c.words / 3;
    uint64_t bytes = count * kStageEntrySize;
    uint32_t at = Tell();
    if (at == 0xFFFFFFFFu || fileSize == 0xFFFFFFFFu || at > fileSize || bytes > fileSize - at) return false;
    raw.resize(bytes);
    if (bytes && Read(raw.data(), static_cast<uint32_t>(bytes)) != bytes) return false;
    std::vector<EXTDATA_Entry> list;
    list.reserve(count);
    for (uint64_t k = 0; k < count; ++k) {
      const uint8_t* e = raw.data() + k * kStageEntrySize;
      list.emplace_back(ClampOffset(ByteOffset(KWI_Be32(e))), static_cast<uint32_t>(KWI_Be16(e + 4)) * kSizeUnit);
    }
    lists_.emplace(EXTDATA_Key{c.level, c.cell}, std::move(list));
  }
  return true;
}

bool EXTDATA_Reader::ReadIndexEntry(uint64_t at, uint64_t blockEnd, uint32_t entryBytes, uint32_t n,
                                    uint32_t* field, uint16_t* size) {
  uint64_t entry = at + kIndexHeaderBytes + static_cast<uint64_t>(n) * entryBytes;
  if (entry + entryBytes > blockEnd) return false;
  uint8_t e[6];
  if (!ReadAt(ClampOffset(entry), e, sizeof e)) return false;
  *field = KWI_Be32(e);
  *size = KWI_Be16(e + 4);
  return true;
}

bool EXTDATA_Reader::Locate(const GEO_Pair& position, EXTDATA_RecordRef* out) {
  auto level = divisions_.find(0);
  if (level == divisions_.end()) return false;
  const Divisions& d = level->second;
  int64_t dx = static_cast<int64_t>(position.longitude) - originX_;
  int64_t dy = static_cast<int64_t>(position.latitude) - originY_;
  // The far edges belong to the area.
  if (dx < 0 || dy < 0 || dx > extentX_ || dy > extentY_) return false;

  // Every stage clamps its column and row: the far edges belong to the area, and a truncated cell
  // size leaves a remainder past the last cell; unclamped, such a position would take the first cell
  // of the next row or nothing. A cell size of 0 (an extent smaller than the division) has no cell.
  int64_t w = extentX_ / d[0].columns, h = extentY_ / d[0].rows;
  if (w <= 0 || h <= 0) return false;
  int64_t col = std::min<int64_t>(dx / w, d[0].columns - 1), row = std::min<int64_t>(dy / h, d[0].rows - 1);
  int64_t cell = row * d[0].columns + col;
  if (cell > INT16_MAX) return false;
  auto list = lists_.find(EXTDATA_Key{0, static_cast<int16_t>(cell)});
  if (list == lists_.end()) return false;
  dx -= col * w;
  dy -= row * h;

  // Stage 2.
  w /= d[1].columns;
  h /= d[1].rows;
  if (w <= 0 || h <= 0) return false;
  col = std::min<int64_t>(dx / w, d[1].columns - 1);
  row = std::min<int64_t>(dy / h, d[1].rows - 1);
  uint64_t n = static_cast<uint64_t>(row * d[1].columns + col);
  if (n >= list->second.size()) return false;
  const EXTDATA_Entry& entry = list->second[n];
  if (entry.size == 0) return false;
  dx -= col * w;
  dy -= row * h;

  // Stage 3: the index block of the stage-2 cell.
  w /= d[2].columns;
  h /= d[2].rows;
  if (w <= 0 || h <= 0) return false;
  col = std::min<int64_t>(dx / w, d[2].columns - 1);
  row = std::min<int64_t>(dy / h, d[2].rows - 1);
  dx -= col * w;
  dy -= row * h;
  uint64_t blockEnd = static_cast<uint64_t>(entry.offset) + entry.size;
  uint8_t hdr[kIndexHeaderBytes];
  if (entry.size < kIndexHeaderBytes || !ReadAt(entry.offset, hdr, sizeof hdr)) return false;
  uint32_t entryBytes = (hdr[1] & 0x0F) ? 8 : 6;
  uint64_t n3 = static_cast<uint64_t>(row * d[2].columns + col);
  if (n3 > UINT32_MAX) return false;
  uint32_t field;
  uint16_t size;
  if (!ReadIndexEntry(entry.offset, blockEnd, entryBytes, static_cast<uint32_t>(n3), &field, &size)) return false;

  if (size == 0) {
    // A sub-index inside the index block divides the stage-3 cell once more.
    if (field == kNoField) return false;
    uint64_t sub = entry.offset + 2 * static_cast<uint64_t>(field);
    uint8_t sh[kIndexHeaderBytes];
    if (sub + kIndexHeaderBytes > blockEnd || !ReadAt(ClampOffset(sub), sh, sizeof sh)) return false;
    const EXTDATA_Division& p = d[2 + (sh[0] & 3)];
    w /= p.columns;
    h /= p.rows;
    if (w <= 0 || h <= 0) return false;
    col = std::min<int64_t>(dx / w, p.columns - 1);
    row = std::min<int64_t>(dy / h, p.rows - 1);
    if (!ReadIndexEntry(sub, blockEnd, sh[1] ? 8 : 6, static_cast<uint32_t>(row * p.columns + col), &field, &size))
      return false;
    // A record block of no bytes has no header to read.
    if (size == 0) return false;
  }
  out->offset = ClampOffset(ByteOffset(field));
  out->size = static_cast<uint32_t>(size) * kSizeUnit;
  return true;
}

// ---- EXTDATA_BlockCache ----

bool EXTDATA_BlockCache::Load(EXTDATA_Reader& reader, uint32_t offset, uint32_t bytes) {
  // The offset is taken before the mark is checked: a block with a wrong mark stays "cached" empty,
  // so later queries for it answer 0 without reading it again.
  offset_ = offset;
  entries_.clear();
  block_.clear();
  uint8_t head[kAttrHeaderSize];
  if (bytes < kAttrHeaderSize || !reader.ReadAt(offset, head, sizeof head)) return false;
  if (KWI_Be32(head + kAttrMarkAt) != kAttrMark) return false;
  block_.resize(bytes);
  if (!reader.ReadAt(offset, block_.data(), bytes)) {
    block_.clear();
    return false;
  }
  if (bytes < kAttrTableFieldsEnd) return true;
  uint32_t table = kAttrHeaderSize + 2u * KWI_Be16(&block_[16]);
  uint32_t count = KWI_Be16(&block_[18]);
  // Only whole entries inside the block are indexed.
  for (uint32_t i = 0; i < count; ++i) {
    uint64_t at = table + static_cast<uint64_t>(i) * kAttrEntrySize;
    if (at + kAttrEntrySize > bytes) break;
    const uint8_t* e = &block_[at];
    entries_.emplace(KWI_Be32(e), Items{KWI_Be16(e + 4), KWI_Be16(e + 6)});
  }
  return true;
}

uint16_t EXTDATA_BlockCache::Search(uint32_t id) const {
  const uint64_t end = block_.size();
  for (const auto& [key, items] : entries_) {
    (void)key;
    uint64_t p = 2u * static_cast<uint64_t>(items.offsetWords);
    for (uint32_t j = 0; j < items.count; ++j) {
      // A damaged item ends its entry's list: the items behind it cannot be found.
      if (p + kItemSize > end) break;
      uint8_t flags = block_[p + 1];
      uint32_t itemId = KWI_Be32(&block_[p + 2]);
      p += kItemSize;
      if (flags & 2) p += 2;
      if (!(flags & 1)) continue;
      if (p + 4 > end) break;
      uint16_t attribute = KWI_Be16(&block_[p]);
      uint16_t length = KWI_Be16(&block_[p + 2]);
      p += 4 + 2u * static_cast<uint64_t>(length);
      if (p > end) break;
      if (itemId != id) continue;
      uint16_t yield = static_cast<uint16_t>(attribute | (length > 0 ? 8 : 0));
      if (yield != 0) return yield;
    }
  }
  return 0;
}

uint16_t EXTDATA_BlockCache::FindAttribute(EXTDATA_Reader& reader, const EXTDATA_RecordRef& ref, uint32_t id) {
  if (id == 0 || id == 0xFFFFFFFFu) return 0;
  uint8_t head[kRecordHeaderSize];
  if (ref.size < kRecordHeaderSize || !reader.ReadAt(ref.offset, head, sizeof head)) return 0;
  uint64_t refAt = kRecordHeaderSize + 4u * static_cast<uint64_t>(KWI_Be16(head + kRecordCountAt)) + 2;
  if (refAt + kReferenceSize > ref.size) return 0;
  uint8_t r[kReferenceSize];
  if (!reader.ReadAt(ClampOffset(ref.offset + refAt), r, sizeof r)) return 0;
  uint32_t words = KWI_Be32(r);
  uint32_t length = KWI_Be16(r + 4);
  if (length == 0) return 0;
  uint32_t offset = ClampOffset(ref.offset + 2 * static_cast<uint64_t>(words));
  if (offset == 0xFFFFFFFFu) return 0;
  if (offset != offset_ && !Load(reader, offset, 2 * length)) return 0;
  return Search(id);
}

// ---- EXTDATA_Service and the process-wide functions ----

namespace {
std::u16string Number(uint64_t value) { return WStr_FromUtf8(std::to_string(value)); }
}  // namespace

// A file that is there but whose index does not load, or whose index names a record beyond its end,
// is damaged: told by name (the guidance then shows no extension attributes).
EXTDATA_Service::EXTDATA_Service() : path_(DataRoot_MakePath(u"EXTDATA.KWI")), reader_(&file_) {
  if (file_.Open(path_.c_str()) && !reader_.LoadIndex())
    AL_File_TellDamage(path_, u"the index cannot be read (the file has " + Number(file_.Size()) + u" bytes)");
}

uint16_t EXTDATA_Service::Query(const GEO_Pair& position, uint32_t id) {
  if (id == 0 || id == 0xFFFFFFFFu) return 0;
  EXTDATA_RecordRef ref;
  if (!reader_.Locate(position, &ref)) return 0;
  const uint32_t size = file_.Size();
  if (size != 0xFFFFFFFFu && (ref.offset > size || ref.size > size - ref.offset)) {
    AL_File_TellDamage(path_, u"the record at " + Number(ref.offset) + u" (" + Number(ref.size) +
                                  u" bytes) lies beyond the file's end (the file has " + Number(size) + u" bytes)");
    return 0;
  }
  return cache_.FindAttribute(reader_, ref, id);
}

struct EXTDATA_Token {
  int unused = 0;
};

namespace {
EXTDATA_Token* s_token = nullptr;
EXTDATA_Service* s_service = nullptr;
}  // namespace

EXTDATA_Token* EXTDATA_Init() {
  if (!s_token) s_token = new EXTDATA_Token();
  return s_token;
}

uint16_t EXTDATA_Query(EXTDATA_Token* token, const GEO_Pair& position, uint32_t id) {
  (void)token;
  if (!s_service) s_service = new EXTDATA_Service();
  return s_service->Query(position, id);
}

void EXTDATA_Term() {
  if (!s_token) return;
  // Kept as callers rely on it: a term without any query still opens the file and loads the index.
  if (!s_service) s_service = new EXTDATA_Service();
  delete s_service;
  s_service = nullptr;
  delete s_token;
  s_token = nullptr;
}

EXTDATA_Service* EXTDATA_GetService() { return s_service; }
