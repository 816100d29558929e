/*
 * Loads the marks of a map tile from a .plm file and caches them as tile records. On a cache miss,
 * GetTile has Load turn the key into a mesh number, find the block through the file's index and
 * pass it to CPlmBuilder::Parse, which decodes the points and gathers them through AddPoint into
 * shapes in a reused scratch area. Tiles without data and damaged ones both give an empty record;
 * damage is also reported.
 */
#include "vistrel/plm_reader.h"

#include <string.h>

#include <vector>

#include "gridsquare/gridsquare.h"
#include "gridsquare/tile_item.h"
#include "vistrel/detail/tile_file.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

// Hands out the next n bytes and steps over them. When fewer remain, it moves nothing and leaves
// *at unset.
bool TakeBytes(const uint8_t** cursor, int32_t* remaining, int32_t n, const uint8_t** at) {
  if (*remaining < n) return false;
  *at = *cursor;
  *cursor += n;
  *remaining -= n;
  return true;
}

}  // namespace

CPlmBuilder::CPlmBuilder() : scratch_(kPlmRecordScratch, kPlmShapeScratch) {}

// Appends a point to the current shape, or starts a new shape when the id differs from the last
// one. A shape is a 2-byte id, a 2-byte point count and 8 bytes a point, so an id that returns
// after another one gets a second shape. Failures are left in scratch_, which Parse checks after
// each call.
void CPlmBuilder::AddPoint(int16_t id, int32_t longitude, int32_t latitude) {
  if (!scratch_.HasBlock() && !scratch_.OpenBlock(kPlmBlockKind, kPlmBlockSubKind, 0, kPlmBlockLayer))
    return;
  if (id != shapeId_) {
    // A leading run of id 0 matches the empty start shape and is never listed; the next shape then
    // takes its place.
    if (scratch_.BlockShapeCount() > 0) shapeOffset_ += 4 + 8u * static_cast<uint32_t>(shapePoints_);
    // Shapes are listed by offset in 4-byte words: after a first shape of two points, the next
    // starts at byte 4 + 8 * 2 = 20 and is entered as 5.
    if (!scratch_.AddShapeEntry(shapeOffset_ / 4)) return;
    shapePoints_ = 0;
  }
  // The count is stored in 16 signed bits, so one more point would overflow it.
  if (shapePoints_ == INT16_MAX) {
    scratch_.MarkFailed();
    return;
  }
  // Covers the whole shape with the new point: the third point asks for 4 + 8 * 3 = 28 bytes.
  const uint32_t need = 4 + 8u * (static_cast<uint32_t>(shapePoints_) + 1);
  uint8_t* p = scratch_.ShapeBytes(shapeOffset_, need);
  if (!p) return;
  shapeId_ = id;
  uint8_t* pt = p + 4 + 8 * shapePoints_;
  memcpy(pt, &longitude, 4);
  memcpy(pt + 4, &latitude, 4);
  ++shapePoints_;
  // The head is rewritten with each point, so the shape is complete after every call and needs no
  // closing step.
  memcpy(p, &shapeId_, 2);
  memcpy(p + 2, &shapePoints_, 2);
  scratch_.SetShapeUsed(shapeOffset_ + need);
}

std::unique_ptr<TileRecord> CPlmBuilder::Refuse() {
  // This flag is what lets Load tell a refused block from one that is validly empty.
  parseRefused_ = true;
  return MakeEmptyTileRecord();
}

// Decodes one block: its head, two words with level and biased position, five more head bytes,
// then the items. Each read is checked against the bytes left, and a shortfall ends in Refuse,
// dropping points already gathered.
std::unique_ptr<TileRecord> CPlmBuilder::Parse(const uint8_t* data, uint32_t size) {
  // The remaining length is counted in a signed 32-bit number, so larger sizes are refused.
  if (!data || size > 0x7FFFFFFF) return Refuse();
  const uint8_t* cur = data;
  int32_t rem = static_cast<int32_t>(size);

  const int tag = ReadBlockHead(&cur, &rem, kZeroTagAsOne);
  uint32_t w1 = 0, w2 = 0;
  if (tag < 0 || !ReadBigEndian32(&cur, &rem, &w1) || !ReadBigEndian32(&cur, &rem, &w2))
    return Refuse();
  uint32_t headWord = 0;
  if (tag == 'D') {
    // Read through copies of the cursor, so these four bytes are still there as the first of the
    // five head bytes taken below.
    const uint8_t* peek = cur;
    int32_t peekRem = rem;
    if (!ReadBigEndian32(&peek, &peekRem, &headWord)) return Refuse();
  }
  // The top 4 bits hold the level and the other 28 the biased latitude.
  const int32_t level = static_cast<int32_t>(w1 >> 28);
  const int64_t lat = static_cast<int64_t>(w1 & 0x0FFFFFFF) - kPlmLatitudeBias;
  const int64_t lon = static_cast<int64_t>(w2) - kPlmLongitudeBias;
  // The biased longitude field can name a value past the 32-bit range: no real tile does.
  if (lon > INT32_MAX) return Refuse();
  const int32_t scale = ScaleOfLevel(level);
  const int64_t xa = AlignGridX(scale, static_cast<int32_t>(lon));
  const int64_t ya = AlignGridY(scale, static_cast<int32_t>(lat));

  scratch_.Begin(headWord);
  shapeOffset_ = 0;
  shapeId_ = 0;
  shapePoints_ = 0;

  const uint8_t* head = nullptr;
  if (!TakeBytes(&cur, &rem, 5, &head)) return Refuse();
  const bool coords = (head[4] & kPlmHasCoordinates) != 0;
  const int32_t itemBytes = coords ? 3 : 2;

  if ((head[4] & kPlmGrouped) == 0) {
    for (;;) {
      const uint8_t* pq = nullptr;
      const uint8_t* b = nullptr;
      if (!TakeBytes(&cur, &rem, 2, &pq) || !TakeBytes(&cur, &rem, itemBytes, &b))
        return Refuse();
      if (coords) {
        // The top bit of the first byte marks the last item and the other 15 are the id: 0x81 0x05
        // is id 261 and ends the list.
        const int16_t id = static_cast<int16_t>(((pq[0] & 0x7F) << 8) | pq[1]);
        // Three bytes pack two 12-bit fractions of a 115200 by 76800 cell: 0x80 0x08 0x00 gives
        // 2048 and 2048, half way along each side, so 57600 and 38400 are added to the corner.
        const int64_t x12 = (int64_t{b[0]} << 4) | (b[1] >> 4);
        const int64_t y12 = (int64_t{b[1] & 15} << 8) | b[2];
        const int64_t lonP = xa * kGridUnitX + (x12 * 115200) / 4096;
        const int64_t latP = ya * kGridUnitY + (y12 * 76800) / 4096;
        // The sums are made in 64 bits and checked here, before the casts could cut them.
        if (lonP < INT32_MIN || lonP > INT32_MAX || latP < INT32_MIN || latP > INT32_MAX)
          return Refuse();
        AddPoint(id, static_cast<int32_t>(lonP), static_cast<int32_t>(latP));
        if (scratch_.Failed()) return Refuse();
      }
      // Tested after the item is used, so the marked item counts and a list holds at least one.
      if (pq[0] & 0x80) break;
    }
  } else {
    // The grouped form carries nothing the map draws; it is walked to its end to check it.
    for (;;) {
      const uint8_t* g = nullptr;
      if (!TakeBytes(&cur, &rem, 1, &g)) return Refuse();
      for (;;) {
        const uint8_t* c = nullptr;
        const uint8_t* items = nullptr;
        if (!TakeBytes(&cur, &rem, 2, &c)) return Refuse();
        // The low 7 bits are the item count less one: 0x83 means four items, 12 bytes with
        // coordinates, and the last run of its group.
        if (!TakeBytes(&cur, &rem, ((c[0] & 0x7F) + 1) * itemBytes, &items)) return Refuse();
        if (c[0] & 0x80) break;
      }
      if (g[0] & 0x80) break;
    }
  }
  if (!scratch_.HasBlock()) scratch_.SetShapeUsed(0);
  parseRefused_ = false;
  return scratch_.Finish();
}

std::u16string Vistrel_TileFileName(const std::u16string& folder, int32_t firstLevelCode,
                                    const char16_t* extension) {
  std::u16string name = folder;
  name += u'\\';
  std::string digits = std::to_string(firstLevelCode);
  const bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  if (negative) name += u'-';
  // The minus sign counts towards the four places: 53 becomes 0053 and -53 becomes -053. Longer
  // numbers are kept whole.
  for (size_t i = digits.size() + (negative ? 1 : 0); i < 4; ++i) name += u'0';
  for (char c : digits) name += static_cast<char16_t>(c);
  name += extension;
  return name;
}

CPlmReader::CPlmReader() = default;
CPlmReader::~CPlmReader() = default;

void CPlmReader::SetFolder(const WCHAR* folder) {
  folder_.clear();
  if (folder) folder_ = folder;
}

// Empty records are stored as well, so a tile without a file is not looked for again while the
// cache holds it. The record stays owned by the cache.
int CPlmReader::GetTile(uint32_t keyLow, uint32_t keyHigh, const TileRecord** record) {
  const TileKey key{keyLow, keyHigh};
  const TileRecord* r = cache_.Find(key);
  if (!r) r = cache_.Store(key, Load(key));
  if (record) *record = r;
  return 0;
}

std::unique_ptr<TileRecord> CPlmReader::Load(TileKey key) {
  int32_t x = 0, y = 0, level = 0, mesh = 0;
  SplitTileKey(key, &x, &y, &level);
  if (!GridToMesh(x, y, level, &mesh, nullptr, nullptr)) return MakeEmptyTileRecord();
  if (folder_.empty()) return MakeEmptyTileRecord();
  const std::u16string path = Vistrel_TileFileName(folder_, mesh / 100, u".plm");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return MakeEmptyTileRecord();

  // The last two mesh digits are row and column in rows of 8: mesh 533946 is in file 5339 at entry
  // 4 * 8 + 6 = 38.
  const int entry = ((mesh % 100) / 10) * 8 + mesh % 10;
  uint8_t idx[kPlmIndexEntryBytes];
  std::vector<uint8_t> block;
  // An index entry or a block that the file does not hold is damage, and is told; an entry that
  // names no block is the file's own "no marks here".
  const auto beyondEnd = [&](const char16_t* what, uint64_t at, uint32_t bytes) {
    WCHAR text[160];
    swprintf(text, 160, u": the %s of square %d at %llu (%u bytes) lies beyond the file's end (the file has %lu bytes)",
             what, entry, static_cast<unsigned long long>(at), bytes, static_cast<unsigned long>(GetFileSize(h, nullptr)));
    Vistrel_ReportDamage(path, text);
    // Closed after the report, whose text asks the open file for its size.
    CloseHandle(h);
    return MakeEmptyTileRecord();
  };
  const uint64_t entryAt = uint64_t{kPlmIndexEntryBytes} * static_cast<uint32_t>(entry);
  if (!Vistrel_ReadAt(h, entryAt, idx, sizeof idx)) return beyondEnd(u"index entry", entryAt, sizeof idx);
  const uint32_t offset = Vistrel_Le32(idx);
  const uint32_t size = Vistrel_Le16(idx + 4);
  // These values mean that the square has no block, so the tile is empty and no damage is
  // reported.
  bool ok = offset != 0xFFFFFFFFu && size != 0xFFFFu && size != 0;
  if (ok) {
    block.resize(size);
    if (!Vistrel_ReadAt(h, offset, block.data(), size)) return beyondEnd(u"block", offset, size);
  }
  if (!ok) {
    CloseHandle(h);
    return MakeEmptyTileRecord();
  }
  std::unique_ptr<TileRecord> record = builder_.Parse(block.data(), size);
  // The flag describes the latest Parse, so it is read before the builder is used again.
  if (builder_.ParseRefused()) {
    // The block is there and whole, but its bytes are not a block: as damaged as a cut one.
    WCHAR text[160];
    swprintf(text, 160, u": the block of square %d at %lu (%u bytes) does not parse", entry,
             static_cast<unsigned long>(offset), size);
    Vistrel_ReportDamage(path, text);
  }
  CloseHandle(h);
  return record;
}
