/*
 * Turns blocks of ".pmm" map files into TileRecords and gives typed views on the shapes stored in
 * them. CPmmReader::GetTile asks the cache first; on a miss Load finds the block through two
 * indexes of the square's file and hands it to CPmmBuilder::Decode, which walks the bytes with a
 * bounded Cursor. Shapes are gathered at shapeOffset_ in one shared scratch: points first, then
 * the head once their box is known. A builder therefore works on one tile at a time. Where there
 * is no map, or a block is refused, Absent supplies a tile-wide area, so Load returns a record
 * either way.
 */
#include "vistrel/pmm_reader.h"

#include <math.h>

#include <string_view>

#include "gridsquare/gridsquare.h"
#include "gridsquare/tile_item.h"
#include "vistrel/detail/tile_file.h"
#include "vistrel/plm_reader.h"
#include "vistrel/style_table.h"
#include "wincompat/winbase.h"
#include "wincompat/winnls.h"
#include "wincompat/wstring.h"

namespace {

// Levels 1 to 7 halve the grid from 64 by 64 cells down to one, and kCellFirst grows by the square
// of the stride: 0 + 64 * 64 = 4096, then 4096 + 32 * 32 = 5120. From level 8 on, a level takes a
// single cell and the stride is 0.
constexpr int kCellStride[kPmmMaxLevel + 1] = {0, 64, 32, 16, 8, 4, 2, 1, 0, 0, 0, 0, 0, 0};
constexpr int kCellFirst[kPmmMaxLevel + 1] = {0,    0,    4096, 5120, 5376, 5440, 5456,
                                              5460, 5461, 5462, 5463, 5464, 5465, 5466};
// Wide characters AddText can convert at once. DecodeLabel passes at most 256 bytes, and a
// character takes at least one.
constexpr int kTextChars = 256;

uint32_t Align4(uint32_t v) { return (v + 3) & ~3u; }
// Reads four bits as two's complement: 0..7 stay and 8..15 become -8..-1, so 0xE is a step of -2.
int Nibble(int v) { return v >= 8 ? v - 16 : v; }
// Every coordinate of the file is a byte: a run of steps that leaves 0..255 is one no writer can
// have stored (the same point written whole would not fit its byte), so it is damage, not a shape
// reaching past its tile.
bool InFileBytes(int32_t v) { return v >= 0 && v <= 255; }
// Saturates where a plain cast would wrap: 40000 becomes 32767 instead of a negative coordinate.
int16_t Clamp16(int64_t v) {
  return static_cast<int16_t>(v < INT16_MIN ? INT16_MIN : (v > INT16_MAX ? INT16_MAX : v));
}
// Clamps, then copies the bytes, so p needs no 16-bit alignment.
void Put16(uint8_t* p, int32_t v) {
  const int16_t s = Clamp16(v);
  memcpy(p, &s, 2);
}

}  // namespace

// Gives -1 for a level outside the table. subX and subY are not checked here, which is why Load
// compares the result with kPmmCellCount. Level 3, subX 5, subY 2 gives 5120 + 16 * 2 + 5 = 5157.
int Pmm_CellOf(int32_t level, int32_t subX, int32_t subY) {
  if (level < 0 || level > kPmmMaxLevel) return -1;
  return kCellFirst[level] + kCellStride[level] * subY + subX;
}

// ---- Views ----

bool ReadPmmShape(const TileRecord& record, uint32_t wordOffset, PmmShapeView* shape) {
  // The head is checked by itself first, since the point count that gives the full length is
  // stored in it.
  const uint8_t* p = record.ShapeAt(wordOffset, kPmmShapeHeadBytes);
  if (!p) return false;
  PmmShapeView s;
  memcpy(&s.minX, p, 2);
  memcpy(&s.minY, p + 2, 2);
  memcpy(&s.maxX, p + 4, 2);
  memcpy(&s.maxY, p + 6, 2);
  memcpy(&s.pointCount, p + 8, 2);
  memcpy(&s.roadTag, p + 12, 4);
  // A negative count has to go before the cast: as an unsigned number it would be huge and the
  // byte length could wrap round to a small one.
  if (s.pointCount < 0 ||
      !record.ShapeAt(wordOffset, kPmmShapeHeadBytes + 4u * static_cast<uint32_t>(s.pointCount)))
    return false;
  // The view borrows the record's bytes, so it must not outlive the record. The caller's view is
  // filled only after both checks have passed.
  s.points = p + kPmmShapeHeadBytes;
  *shape = s;
  return true;
}

bool ReadPmmMark(const TileRecord& record, uint32_t wordOffset, PmmMarkView* mark) {
  // Marks have the fixed size of 8 bytes that AddMark writes, so one check covers the fields.
  const uint8_t* p = record.ShapeAt(wordOffset, 8);
  if (!p) return false;
  memcpy(&mark->x, p, 2);
  memcpy(&mark->y, p + 2, 2);
  mark->markType = p[4];
  mark->direction = p[5];
  return true;
}

bool ReadPmmSheetMark(const TileRecord& record, uint32_t wordOffset, PmmSheetMarkView* mark) {
  const uint8_t* p = record.ShapeAt(wordOffset, 8);
  if (!p) return false;
  memcpy(&mark->x, p, 2);
  memcpy(&mark->y, p + 2, 2);
  mark->markIndex = p[4];
  return true;
}

bool ReadPmmPlate(const TileRecord& record, uint32_t wordOffset, PmmPlateView* plate) {
  const uint8_t* p = record.ShapeAt(wordOffset, 8);
  if (!p) return false;
  memcpy(&plate->x, p, 2);
  memcpy(&plate->y, p + 2, 2);
  memcpy(&plate->roadNumber, p + 4, 2);
  plate->variant = p[6];
  return true;
}

// AddText sizes its shapes with this and ReadPmmText checks them with it, so the two must change
// together. The characters are padded to a multiple of 4, which keeps the path and the next shape
// on word offsets.
uint32_t Pmm_TextShapeBytes(uint32_t length, uint32_t pathCount) {
  return Align4(kPmmTextHeadBytes + 2 * length) + 4 * pathCount;
}

bool ReadPmmText(const TileRecord& record, uint32_t wordOffset, PmmTextView* text) {
  const uint8_t* p = record.ShapeAt(wordOffset, kPmmTextHeadBytes);
  if (!p) return false;
  PmmTextView t;
  memcpy(&t.x, p, 2);
  memcpy(&t.y, p + 2, 2);
  memcpy(&t.offsetX, p + 4, 2);
  memcpy(&t.offsetY, p + 6, 2);
  memcpy(&t.dirX, p + 8, 2);
  memcpy(&t.dirY, p + 10, 2);
  // Single bytes: AddText caps the length and the path count at 255 to fit them here.
  t.form = p[12];
  t.length = p[13];
  t.pathCount = p[14];
  t.extra = p[15];
  memcpy(&t.raw, p + 16, 2);
  // The lengths come from the record itself, so the whole shape is checked before pointers to its
  // characters and path are handed out.
  if (!record.ShapeAt(wordOffset, Pmm_TextShapeBytes(t.length, t.pathCount))) return false;
  t.chars = p + kPmmTextHeadBytes;
  // Must use the same padding as Pmm_TextShapeBytes, or the path would be read from the wrong
  // bytes.
  t.path = p + Align4(kPmmTextHeadBytes + 2u * t.length);
  *text = t;
  return true;
}

// Makes a copy that no longer depends on the record. The length counts UTF-16 units, hence two
// bytes for each.
std::u16string PmmTextView::Text() const {
  std::u16string s(length, u'\0');
  if (length) memcpy(s.data(), chars, 2u * length);
  return s;
}

// ---- Builder ----

struct CPmmBuilder::Cursor {
  // p stays at or before end, which Left relies on: the difference is cast to unsigned and would
  // become huge if p ran past.
  const uint8_t* p;
  const uint8_t* end;
  uint32_t Left() const { return static_cast<uint32_t>(end - p); }
  bool Byte(uint8_t* v) {
    if (p >= end) return false;
    *v = *p++;
    return true;
  }
  // A request that does not fit leaves p where it was and fails. Zero bytes succeed even at the
  // end, as a table without classes needs.
  bool Take(uint32_t n, const uint8_t** at) {
    if (Left() < n) return false;
    *at = p;
    p += n;
    return true;
  }
};

CPmmBuilder::CPmmBuilder() : scratch_(kPmmRecordScratch, kPmmShapeScratch) {}

// -1 matches no style, kind or open flag, so the next element of any sort has to open a block of
// its own.
void CPmmBuilder::ResetState() {
  blockStyle_ = blockKind_ = blockSubKind_ = textStyle_ = -1;
  plateOpen_ = sheetOpen_ = markOpen_ = -1;
}

// Rewinds the state that belongs to one record. roads_ holds byte offsets into the scratch, so
// entries left from an earlier tile would point at unrelated shapes.
void CPmmBuilder::BeginRecord(uint32_t headWord) {
  scratch_.Begin(headWord);
  shapeOffset_ = 0;
  pointCount_ = 0;
  roads_.clear();
  ++nesting_;
}

void CPmmBuilder::BeginShape() {
  pointCount_ = 0;
  // The maximum starts at 0, not at the lowest 16-bit value, so the box reaches to 0 at least on
  // that side. ReadShape and Absent feed in file bytes of 0..255.
  minX_ = minY_ = 32767;
  maxX_ = maxY_ = 0;
}

// Stores a point behind the space kept for the shape's head; AddShapeToBlock fills that head
// later. The coordinates come in file bytes and are scaled here, and the box grows in the scaled
// units.
void CPmmBuilder::AddPoint(int32_t bx, int32_t by) {
  // The count goes into a signed 16-bit field of the head, so one more point would no longer be
  // countable and the whole tile is failed.
  if (pointCount_ >= INT16_MAX) {
    scratch_.MarkFailed();
    return;
  }
  uint8_t* p = scratch_.ShapeBytes(shapeOffset_, kPmmShapeHeadBytes + 4u * (pointCount_ + 1));
  if (!p) return;
  const int32_t x = Pmm_ScaleX(bx), y = Pmm_ScaleY(by);
  uint8_t* pt = p + kPmmShapeHeadBytes + 4 * pointCount_;
  Put16(pt, x);
  Put16(pt + 2, y);
  ++pointCount_;
  if (x < minX_) minX_ = x;
  if (y < minY_) minY_ = y;
  if (x > maxX_) maxX_ = x;
  if (y > maxY_) maxY_ = y;
}

// Gives a flat box some width: a vertical line with x = 40 throughout gets 39..41. Runs before the
// head is written, as that is where the box is copied.
void CPmmBuilder::EndPoints() {
  if (maxX_ == minX_) {
    ++maxX_;
    --minX_;
  }
  if (maxY_ == minY_) {
    ++maxY_;
    --minY_;
  }
}

// The layer comes from the style table and is fixed once the kind, sub-kind and style are, so
// AddShapeToBlock need not compare it.
uint8_t CPmmBuilder::LayerOf(uint8_t kind, uint8_t subKind, uint8_t styleIndex) const {
  return static_cast<uint8_t>(SelectStyleTable(styles_, kind, subKind).Layer(styleIndex));
}

bool CPmmBuilder::AreaStyleKnown(uint8_t styleIndex) const {
  // Line and text indexes cannot leave their tables (5 and 4 bits for tables of 32 and more);
  // an area's 6 bits can, and an area of a style the engine has not is a changed type byte.
  const StyleTableView table = SelectStyleTable(styles_, kPmmAreas, detailed_ ? 32 : 16);
  // Without a table there is nothing to check against, and the index is let through.
  return !table || styleIndex < table.count;
}

// Closes the outline by repeating its first point at the end, then files it as an area. The box
// needs no update, as that point is already in it. ReadShape yields at most 4097 points, so the
// extra one still fits the 16-bit count.
void CPmmBuilder::CloseArea(uint8_t styleIndex) {
  if (pointCount_ > 0) {
    const uint8_t* p = scratch_.ShapeBytes(shapeOffset_, kPmmShapeHeadBytes + 4);
    if (!p) return;
    // Copied to locals before ShapeBytes is asked for more room, so nothing depends on the first
    // pointer staying valid.
    int16_t x, y;
    memcpy(&x, p + kPmmShapeHeadBytes, 2);
    memcpy(&y, p + kPmmShapeHeadBytes + 2, 2);
    uint8_t* q = scratch_.ShapeBytes(shapeOffset_, kPmmShapeHeadBytes + 4u * (pointCount_ + 1));
    if (!q) return;
    memcpy(q + kPmmShapeHeadBytes + 4 * pointCount_, &x, 2);
    memcpy(q + kPmmShapeHeadBytes + 4 * pointCount_ + 2, &y, 2);
    ++pointCount_;
  }
  const uint8_t subKind = detailed_ ? 32 : 16;
  AddShapeToBlock(styleIndex, kPmmAreas, subKind, LayerOf(kPmmAreas, subKind, styleIndex), 0);
}

// Resets the state after opening, so callers must set their own style or open flag after this
// call; set before, it would be wiped and each element would get its own block.
void CPmmBuilder::OpenBlock(uint8_t kind, uint8_t subKind, uint8_t styleIndex, uint8_t layer) {
  scratch_.OpenBlock(kind, subKind, styleIndex, layer);
  ResetState();
}

// Files the points gathered since BeginShape. Neighbours of the same style, kind and sub-kind
// share a block; a change in any of the three opens a new one, which keeps the drawing order of
// the file.
void CPmmBuilder::AddShapeToBlock(uint8_t styleIndex, uint8_t kind, uint8_t subKind, uint8_t layer,
                                  uint32_t roadTag) {
  if (styleIndex != blockStyle_ || kind != blockKind_ || subKind != blockSubKind_) {
    OpenBlock(kind, subKind, styleIndex, layer);
    blockStyle_ = styleIndex;
    blockKind_ = kind;
    blockSubKind_ = subKind;
  }
  const uint32_t bytes = kPmmShapeHeadBytes + 4u * static_cast<uint32_t>(pointCount_);
  uint8_t* p = scratch_.ShapeBytes(shapeOffset_, bytes);
  // Entries hold word offsets, which is why shapeOffset_ must remain a multiple of 4.
  if (!p || !scratch_.AddShapeEntry(shapeOffset_ / 4)) return;
  Put16(p, minX_);
  Put16(p + 2, minY_);
  Put16(p + 4, maxX_);
  Put16(p + 6, maxY_);
  Put16(p + 8, pointCount_);
  memset(p + 10, 0, 2);
  memcpy(p + 12, &roadTag, 4);
  // Remembered because the attribute sections come after the shapes and name a road by its tag;
  // MarkRoadAttribute then looks up the offset here.
  if (kind == kPmmLines && subKind == kPmmRoadSubKind) roads_.emplace_back(roadTag, shapeOffset_);
  // Moves on only now. Until then the next BeginShape would reuse the same bytes, which is how a
  // road that is read but not stored disappears.
  shapeOffset_ = Align4(shapeOffset_ + bytes);
  scratch_.SetShapeUsed(shapeOffset_);
}

void CPmmBuilder::AddMark(int32_t bx, int32_t by, uint8_t markType, uint8_t direction) {
  // Consecutive marks share one block. Opening a block for anything else resets markOpen_ through
  // ResetState, and the next mark starts afresh.
  if (markOpen_ < 0) {
    OpenBlock(kPmmMarks, 7, 0, kPmmMarkLayer);
    markOpen_ = 1;
  }
  uint8_t* p = scratch_.ShapeBytes(shapeOffset_, 8);
  if (!p || !scratch_.AddShapeEntry(shapeOffset_ / 4)) return;
  memset(p, 0, 8);
  Put16(p, Pmm_ScaleX(bx));
  Put16(p + 2, Pmm_ScaleY(by));
  p[4] = markType;
  p[5] = direction;
  shapeOffset_ += 8;
  scratch_.SetShapeUsed(shapeOffset_);
}

void CPmmBuilder::AddSheetMark(int32_t bx, int32_t by, uint8_t markIndex) {
  if (sheetOpen_ < 0) {
    OpenBlock(kPmmSheetMarks, 1, 6, kPmmLabelLayer);
    sheetOpen_ = 1;
  }
  uint8_t* p = scratch_.ShapeBytes(shapeOffset_, 8);
  if (!p || !scratch_.AddShapeEntry(shapeOffset_ / 4)) return;
  memset(p, 0, 8);
  Put16(p, Pmm_ScaleX(bx));
  Put16(p + 2, Pmm_ScaleY(by));
  p[4] = markIndex;
  // Eight bytes keep the offset a multiple of 4 without padding.
  shapeOffset_ += 8;
  scratch_.SetShapeUsed(shapeOffset_);
}

void CPmmBuilder::AddPlate(int32_t bx, int32_t by, uint16_t roadNumber, uint8_t variant) {
  if (plateOpen_ < 0) {
    OpenBlock(kPmmPlates, 7, 1, kPmmLabelLayer);
    plateOpen_ = 1;
  }
  uint8_t* p = scratch_.ShapeBytes(shapeOffset_, 8);
  if (!p || !scratch_.AddShapeEntry(shapeOffset_ / 4)) return;
  memset(p, 0, 8);
  Put16(p, Pmm_ScaleX(bx));
  Put16(p + 2, Pmm_ScaleY(by));
  // Copied unclamped: the number is an unsigned 14-bit value from DecodeLabel, not a coordinate.
  memcpy(p + 4, &roadNumber, 2);
  p[6] = variant;
  shapeOffset_ += 8;
  scratch_.SetShapeUsed(shapeOffset_);
}

// Converts the text from the system code page and stores it with its head, padding and path as one
// shape. The position is scaled here unless it is raw or already in tile units.
void CPmmBuilder::AddText(uint8_t styleIndex, uint8_t subKind, const Text& text, const uint8_t* sjis,
                          uint32_t bytes) {
  if (styleIndex != textStyle_) {
    OpenBlock(kPmmTexts, subKind, styleIndex, kPmmLabelLayer);
    textStyle_ = styleIndex;
  }
  WCHAR chars[kTextChars];
  int n = bytes ? MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<LPCSTR>(sjis),
                                      static_cast<int>(bytes), chars, kTextChars)
                : 0;
  // The stored length is a byte: a text of 256 single-byte characters keeps its first 255.
  if (n < 0) n = 0;
  if (n > 255) n = 255;
  const uint32_t pathCount = text.path.size() > 255 ? 255 : static_cast<uint32_t>(text.path.size());
  const uint32_t size = Pmm_TextShapeBytes(static_cast<uint32_t>(n), pathCount);
  uint8_t* p = scratch_.ShapeBytes(shapeOffset_, size);
  if (!p || !scratch_.AddShapeEntry(shapeOffset_ / 4)) return;
  memset(p, 0, size);
  // Scaling a path's anchor again would move it away from its first point, and raw positions are
  // kept as stored, with the flag in the head telling a reader so.
  const bool asIs = text.raw || text.anchorInTileUnits;
  Put16(p, asIs ? text.x : Pmm_ScaleX(text.x));
  Put16(p + 2, asIs ? text.y : Pmm_ScaleY(text.y));
  Put16(p + 4, text.offsetX);
  Put16(p + 6, text.offsetY);
  Put16(p + 8, text.dirX);
  Put16(p + 10, text.dirY);
  p[12] = text.form;
  p[13] = static_cast<uint8_t>(n);
  p[14] = static_cast<uint8_t>(pathCount);
  p[15] = text.extra;
  const uint16_t raw = text.raw ? 1 : 0;
  memcpy(p + 16, &raw, 2);
  memcpy(p + kPmmTextHeadBytes, chars, 2u * static_cast<uint32_t>(n));
  uint8_t* path = p + Align4(kPmmTextHeadBytes + 2u * static_cast<uint32_t>(n));
  for (uint32_t i = 0; i < pathCount; ++i) {
    memcpy(path + 4 * i, &text.path[i].x, 2);
    memcpy(path + 4 * i + 2, &text.path[i].y, 2);
  }
  shapeOffset_ += size;
  scratch_.SetShapeUsed(shapeOffset_);
}

// Pairs with BeginRecord and has to run on failed decodes too, or nesting_ would not come back
// down.
std::unique_ptr<TileRecord> CPmmBuilder::FinishRecord() {
  std::unique_ptr<TileRecord> r = scratch_.Finish();
  --nesting_;
  return r;
}

// Builds the record for a tile without map data: one area over the full 0..255 square, in a style
// reserved for it. CloseArea adds the fifth point that closes the four corners. It leaves
// decodeRefused_ alone, so Load can still tell damage from a missing map.
std::unique_ptr<TileRecord> CPmmBuilder::Absent(int32_t level) {
  detailed_ = level < 3;
  ResetState();
  BeginRecord(0);
  BeginShape();
  AddPoint(0, 0);
  AddPoint(255, 0);
  AddPoint(255, 255);
  AddPoint(0, 255);
  EndPoints();
  CloseArea(detailed_ ? kPmmAbsentDetailedStyle : kPmmAbsentStyle);
  return FinishRecord();
}

std::unique_ptr<TileRecord> CPmmBuilder::Decode(const uint8_t* data, uint32_t size, int32_t keyLevel) {
  // Set first, so that each early return below counts as a refusal; it is cleared only once the
  // whole block has been accepted.
  decodeRefused_ = true;
  if (!data || size > 0x7FFFFFFF) return Absent(keyLevel);
  const uint8_t* cur = data;
  int32_t rem = static_cast<int32_t>(size);
  const int tag = ReadBlockHead(&cur, &rem, kZeroTagAsOne);
  uint32_t w1 = 0, w2 = 0;
  if (tag < 0 || !ReadBigEndian32(&cur, &rem, &w1) || !ReadBigEndian32(&cur, &rem, &w2))
    return Absent(keyLevel);
  const bool tagD = tag == 'D';
  uint32_t headWord = 0;
  if (tagD) {
    // Reads ahead on copies, because the same four bytes are also the start of the 6-byte head
    // taken below.
    const uint8_t* peek = cur;
    int32_t peekRem = rem;
    if (!ReadBigEndian32(&peek, &peekRem, &headWord)) return Absent(keyLevel);
  }
  // The top four bits of the first word hold the level. Levels 0 to 2 use the detailed sub-kind 32
  // for lines and areas, the others 16.
  detailed_ = (w1 >> 28) < 3;
  ResetState();
  BeginRecord(headWord);
  Cursor c{cur, cur + rem};
  bool ok = false;
  const uint8_t* head = nullptr;
  bool sections = false;
  if (c.Take(tagD ? 6 : 4, &head)) {
    // A 'D' block has no sections; in the others bit 0x80 of the third head byte announces them.
    sections = !tagD && (head[2] & 0x80) != 0;
    ok = DecodeBody(&c, tagD, sections);
  }
  // Without sections the elements end the block, whose exact size the cell index gives: bytes left
  // after them, other than a filler of zeros, are elements that a changed count or type byte left
  // unread. (A 0 section byte ends a body with sections wherever it stands.)
  for (; ok && !sections && c.p < c.end; ++c.p)
    if (*c.p != 0) ok = false;
  // Finished even when the body failed, to keep BeginRecord and FinishRecord paired. A partly
  // filled record is then dropped in favour of Absent.
  std::unique_ptr<TileRecord> r = FinishRecord();
  if (!ok || scratch_.Failed()) return Absent(keyLevel);
  decodeRefused_ = false;
  return r;
}

// Reads the element table and then, if announced, the sections. These must come second, since
// attribute sections refer to roads that the table has counted.
bool CPmmBuilder::DecodeBody(Cursor* c, bool tagD, bool sectionsFollow) {
  if (!DecodeTable(c, tagD, false)) return false;
  if (!sectionsFollow) return true;
  for (;;) {
    uint8_t s = 0;
    // The body carries no count of its own: the block's end ends it like a 0 section byte.
    if (!c->Byte(&s) || (s & 0x7F) == 0) return true;
    uint32_t length = 0, headBytes = 0;
    // Bit 0x80 selects a two-byte length, high byte first. Either length includes the section's
    // own head: 0x01 0x05 is kind 1 with 5 - 2 = 3 payload bytes.
    if (s & 0x80) {
      const uint8_t* l = nullptr;
      if (!c->Take(2, &l)) return false;
      length = (uint32_t{l[0]} << 8) | l[1];
      headBytes = 3;
    } else {
      uint8_t l = 0;
      if (!c->Byte(&l)) return false;
      length = l;
      headBytes = 2;
    }
    // The first test keeps the subtraction from wrapping for a length shorter than its own head.
    if (length < headBytes || length - headBytes > c->Left()) return false;
    const uint32_t payload = length - headBytes;
    // A cursor of its own stops a damaged section from reading into the next one.
    Cursor body{c->p, c->p + payload};
    if (!DecodeSection(&body, s & 0x7F, payload)) return false;
    // Every section, known or not, is left by its length: a kind this reader does not know is
    // skipped whole instead of being read as section heads.
    c->p += payload;
  }
}

// The layout is a class count, a run count for each class, one type byte for each run, and then
// the elements of the runs in that order. Bits of the type pick the element: 0x80 a label, else
// 0x40 an area, else 0x20 a line, else a road. So 0x45 is an area of style 5 and 0x23 a line of
// style 3.
bool CPmmBuilder::DecodeTable(Cursor* c, bool tagD, bool second) {
  uint8_t n = 0;
  if (!c->Byte(&n) || n > kPmmMaxClasses) return false;
  const uint8_t* counts = nullptr;
  if (!c->Take(n, &counts)) return false;
  uint32_t runs = 0;
  for (int i = 0; i < n; ++i) runs += counts[i];
  const uint8_t* types = nullptr;
  if (!c->Take(runs, &types)) return false;
  // Replaced by a second table as well, so an attribute section is checked against the table read
  // last.
  classCount_ = n;
  memset(roadCounters_, 0, sizeof roadCounters_);
  uint32_t run = 0;
  for (int cls = 0; cls < n; ++cls) {
    for (int k = 0; k < counts[cls]; ++k, ++run) {
      const uint8_t t = types[run];
      bool last = false;
      if ((t & 0x80) == 0) {
        // A type byte says nothing about how many elements follow; the last one of the run carries
        // the flag itself.
        do {
          if (!ReadShape(c, &last)) return false;
          if ((t & 0xC0) == 0x40) {
            if (!AreaStyleKnown(t & 0x3F)) return false;
            CloseArea(t & 0x3F);
          } else if ((t & 0x20) != 0) {
            const uint8_t sub = detailed_ ? 32 : 16;
            AddShapeToBlock(t & 0x1F, kPmmLines, sub, LayerOf(kPmmLines, sub, t & 0x1F), 0);
          } else {
            // Checked before the increment, which would overflow the 16-bit counter.
            if (roadCounters_[cls] == INT16_MAX) return false;
            const int16_t ordinal = ++roadCounters_[cls];
            // In a 'D' block roads are read to keep the cursor in step, and counted, but not
            // stored.
            if (!tagD || second) {
              // The second table's roads use styles 32..63, apart from the first table's 0..31.
              const uint8_t style = static_cast<uint8_t>((t & 0x1F) | (second ? 0x20 : 0));
              // Only the low 4 bits of the class fit the tag; classes 16..23 share its values
              // with 0..7, as the stored attribute sections expect.
              const uint32_t tag = (static_cast<uint32_t>(cls) << 28) |
                                   ((static_cast<uint32_t>(ordinal) & 0xFFFFFF) << 4);
              AddShapeToBlock(style, kPmmLines, kPmmRoadSubKind,
                              LayerOf(kPmmLines, kPmmRoadSubKind, style), tag);
            }
          }
          if (scratch_.Failed()) return false;
        } while (!last);
      } else {
        do {
          // Labels of a 'D' block are read past as well, without being entered.
          if (!DecodeLabel(c, t, second, !tagD, &last)) return false;
          if (scratch_.Failed()) return false;
        } while (!last);
      }
    }
  }
  return true;
}

// Reads one outline or line. In the head byte bit 0x80 marks the last of the run, three bits give
// the encoding and the low four the count n; encodings 4 to 7 add a byte for a 12-bit n. A shape
// has n + 2 points: 0x92 is a last shape in encoding 1, with a first point and three steps.
bool CPmmBuilder::ReadShape(Cursor* c, bool* last) {
  uint8_t h = 0;
  if (!c->Byte(&h)) return false;
  *last = (h & 0x80) != 0;
  const int enc = (h >> 4) & 7;
  uint32_t n = h & 0x0F;
  if (enc >= 4) {
    uint8_t lo = 0;
    if (!c->Byte(&lo)) return false;
    n = (n << 8) | lo;
  }
  const uint8_t* first = nullptr;
  if (!c->Take(2, &first)) return false;
  BeginShape();
  int32_t px = first[0], py = first[1];
  AddPoint(px, py);
  const uint32_t more = n + 1;
  const uint8_t* b = nullptr;
  switch (enc & 3) {
    case 0:
      if (!c->Take(2 * more, &b)) return false;
      for (uint32_t i = 0; i < more; ++i) AddPoint(b[2 * i], b[2 * i + 1]);
      break;
    case 1:
      // Steps add up in file bytes; scaling comes after, so rounding does not drift.
      if (!c->Take(more, &b)) return false;
      for (uint32_t i = 0; i < more; ++i) {
        px += Nibble(b[i] >> 4);
        py += Nibble(b[i] & 15);
        if (!InFileBytes(px) || !InFileBytes(py)) return false;
        AddPoint(px, py);
      }
      break;
    case 2:
    case 3: {
      const uint8_t* steps = nullptr;
      // The whole coordinates come first, then the steps packed two to a byte and rounded up: n =
      // 2 means three coordinates and two step bytes.
      if (!c->Take(more, &b) || !c->Take((n + 2) / 2, &steps)) return false;
      // Encoding 2 stores x whole and y as steps, encoding 3 the reverse; the sum starts from the
      // first point's value on the stepped axis.
      int32_t acc = (enc & 3) == 2 ? py : px;
      for (uint32_t i = 0; i < more; ++i) {
        const uint8_t sb = steps[i / 2];
        acc += Nibble((i & 1) ? (sb & 15) : (sb >> 4));
        if (!InFileBytes(acc)) return false;
        if ((enc & 3) == 2) AddPoint(b[i], acc);
        else AddPoint(acc, b[i]);
      }
      break;
    }
  }
  EndPoints();
  return !scratch_.Failed();
}

// Reads one label of the sort given by bits 4 to 6 of t. With enter false it still consumes the
// same bytes, so that the next element starts in the right place, but adds nothing.
bool CPmmBuilder::DecodeLabel(Cursor* c, uint8_t t, bool second, bool enter, bool* last) {
  const int sk = (t >> 4) & 7;
  const uint8_t style = static_cast<uint8_t>((t & 0x0F) | (second ? 0x10 : 0));
  uint8_t h = 0;
  if (!c->Byte(&h)) return false;
  *last = (h & 0x80) != 0;
  if (sk == 7) {
    const uint8_t* bc = nullptr;
    if (!c->Take(2, &bc)) return false;
    // Seven bits doubled: these positions fall on even file units, 0 to 254.
    const int32_t x = (h & 0x7F) * 2, y = (bc[0] & 0x7F) * 2;
    if (bc[0] & 0x80) {
      uint8_t d = 0;
      if (!c->Byte(&d)) return false;
      // The low six bits of bc[1] are the high part of a 14-bit road number and its top two bits
      // the variant: 0x41 followed by 0x02 is number 258, variant 1.
      if (enter) AddPlate(x, y, static_cast<uint16_t>(((bc[1] & 0x3F) << 8) | d), bc[1] >> 6);
    } else if (enter) {
      AddSheetMark(x, y, bc[1]);
    }
    return true;
  }
  uint32_t bytes = 0;
  bool variant = false;
  // Two zero bits announce a long text whose length is split over the low halves of two bytes:
  // 0x02 0x15 gives 0x25 + 1 = 38 bytes with the variant bit set. The short form covers 1 to 16
  // bytes.
  if ((h & 0x60) == 0) {
    uint8_t e = 0;
    if (!c->Byte(&e)) return false;
    bytes = (((h & 0x0F) << 4) | (e & 0x0F)) + 1u;
    variant = (e & 0x10) != 0;
  } else {
    bytes = (h & 0x0Fu) + 1;
    variant = (h & 0x10) != 0;
  }
  Text text;
  const uint8_t* a = nullptr;
  const uint8_t* sjis = nullptr;
  uint8_t subKind = kPmmTextPointSubKind;
  switch (sk) {
    case 0:
    case 1:
      if (!c->Take(2, &a) || !c->Take(bytes, &sjis)) return false;
      text.x = a[0];
      text.y = a[1];
      text.form = sk == 1 ? kPmmTextSecondVariant : kPmmTextPlain;
      break;
    case 2:
    case 3: {
      const uint8_t* head = nullptr;
      if (!c->Take(2, &head)) return false;  // c, x
      int s1 = 0, s2 = 0;
      const uint8_t* off = nullptr;
      // Offsets are two signed nibbles in one byte or, in the variant, two signed bytes.
      if (!variant) {
        if (!c->Take(1, &off)) return false;
        s1 = Nibble(off[0] >> 4);
        s2 = Nibble(off[0] & 15);
      } else {
        if (!c->Take(2, &off)) return false;
        s1 = static_cast<int8_t>(off[0]);
        s2 = static_cast<int8_t>(off[1]);
      }
      const uint8_t* k = nullptr;
      if (!c->Take(1, &k) || !c->Take(bytes, &sjis)) return false;
      text.x = head[1];
      text.y = (head[0] & 0x7F) * 2;
      text.offsetX = 2 * s1;
      // Doubled like x, but with the sign turned round.
      text.offsetY = -2 * s2;
      text.extra = k[0];
      text.form = static_cast<uint8_t>(((head[0] & 0x80) ? kPmmTextOffsetFlagged : kPmmTextOffset) +
                                       (sk == 3 ? kPmmTextSecondVariant : 0));
      subKind = kPmmTextOffsetSubKind;
      break;
    }
    case 4:
      if (!variant) {
        if (!c->Take(3, &a) || !c->Take(bytes, &sjis)) return false;
        text.x = a[0];
        text.y = a[1];
        // The byte counts steps of two degrees, since 90 of them make pi, and the angle is
        // negated.
        const double rad = -(a[2] * 3.1415926 / 90);
        const double co = cos(rad), si = sin(rad);
        // The larger component is pinned to 256 and the other keeps its sine or cosine, so this is
        // a direction and not a unit vector: a byte of 15, or 30 degrees, gives 256 and -127 after
        // truncation.
        if (fabs(co) >= fabs(si)) {
          text.dirX = co < 0 ? -256 : 256;
          text.dirY = static_cast<int32_t>(256 * si);
        } else {
          text.dirX = static_cast<int32_t>(256 * co);
          text.dirY = si < 0 ? -256 : 256;
        }
      } else {
        if (!c->Take(4, &a) || !c->Take(bytes, &sjis)) return false;
        // A byte of 64 stands for 0, so positions can lie left of or above the tile.
        text.x = (a[0] - 64) * 2;
        text.y = (a[1] - 64) * 2;
        text.dirX = (a[2] - 64) * 2;
        text.dirY = (a[3] - 64) * 2;
        text.raw = true;
      }
      break;
    case 5: {
      if (!c->Take(bytes, &sjis)) return false;
      // One path point for every two bytes of text, so a one-byte text has no path.
      const uint32_t points = bytes / 2;
      int32_t p = 0, q = 0;
      for (uint32_t i = 0; i < points; ++i) {
        // The first point is whole in either form, since the steps need a start.
        if (i == 0 || variant) {
          if (!c->Take(2, &a)) return false;
          p = a[0];
          q = a[1];
        } else {
          if (!c->Take(1, &a)) return false;
          p += Nibble(a[0] >> 4);
          q += Nibble(a[0] & 15);
          if (!InFileBytes(p) || !InFileBytes(q)) return false;
        }
        text.path.push_back(
            {Clamp16(Pmm_ScaleX((p - 64) * 2)), Clamp16(Pmm_ScaleY((q - 64) * 2))});
      }
      text.form = kPmmTextPath;
      break;
    }
    case 6: {
      // Unpacks two 12-bit numbers from three bytes, each with an offset of 512: 0x21 0x02 0x00
      // gives x = 528 - 512 = 16 and y = 512 - 512 = 0.
      auto point12 = [&](int32_t* X, int32_t* Y) {
        const uint8_t* b = nullptr;
        if (!c->Take(3, &b)) return false;
        *X = ((b[0] << 4) | (b[1] >> 4)) - 512;
        *Y = (((b[1] & 0x0F) << 8) | b[2]) - 512;
        return true;
      };
      if (!variant) {
        int32_t x1, y1, x2, y2;
        if (!point12(&x1, &y1) || !point12(&x2, &y2) || !c->Take(bytes, &sjis)) return false;
        text.x = x1;
        text.y = y1;
        // The text runs from the first point towards the second, with y negated for the angle. Two
        // equal points give angle 0, a horizontal text.
        const double th = atan2(-static_cast<double>(y2 - y1), static_cast<double>(x2 - x1));
        text.dirX = static_cast<int32_t>(256 * cos(th));
        text.dirY = static_cast<int32_t>(256 * sin(th));
      } else {
        // Here the characters precede the points, unlike in the form with two points.
        if (!c->Take(bytes, &sjis)) return false;
        for (uint32_t i = 0; i < bytes / 2; ++i) {
          int32_t X, Y;
          if (!point12(&X, &Y)) return false;
          text.path.push_back({Clamp16(Pmm_ScaleX(X)), Clamp16(Pmm_ScaleY(Y))});
        }
        text.form = kPmmTextPath;
      }
      break;
    }
  }
  // Has to wait until the label's bytes are consumed; leaving earlier would make the next element
  // start inside this one.
  if (!enter) return true;
  // The writer stores whole characters of the code page: bytes that are none (a changed byte, or a
  // length that cuts a character) are damage, not a name drawn as dots.
  if (bytes && MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, reinterpret_cast<LPCSTR>(sjis),
                                   static_cast<int>(bytes), nullptr, 0) == 0)
    return false;
  if (text.form == kPmmTextPath && !text.path.empty()) {
    // A path text is anchored at its first point, which is already in tile units.
    text.x = text.path[0].x;
    text.y = text.path[0].y;
    text.anchorInTileUnits = true;
  }
  AddText(style, subKind, text, sjis, bytes);
  return true;
}

// Sets attribute bits in the stored head of a road. Only the shape's copy of the tag changes; the
// one in roads_ keeps its low four bits clear, so a second attribute for the same road still
// matches.
void CPmmBuilder::MarkRoadAttribute(int cls, int ordinal, uint8_t value) {
  const uint32_t want = (static_cast<uint32_t>(cls) << 28) | (static_cast<uint32_t>(ordinal) << 4);
  for (const auto& road : roads_) {
    if (road.first != want) continue;
    uint8_t* p = scratch_.ShapeBytes(road.second, kPmmShapeHeadBytes);
    if (!p) return;
    uint32_t tag;
    memcpy(&tag, p + 12, 4);
    tag |= value;
    memcpy(p + 12, &tag, 4);
    return;
  }
}

bool CPmmBuilder::DecodeSection(Cursor* c, int kind, uint32_t payload) {
  switch (kind) {
    case 1: {
      uint8_t head = 0;
      if (!c->Byte(&head)) return false;
      const int cls = head & 0x7F;
      // Also guards the index into roadCounters_ below.
      if (cls >= classCount_) return false;
      const uint8_t value = (head & 0x80) ? 2 : 1;
      // Cannot wrap: reading the head byte has shown that the payload holds at least one.
      const uint32_t flagBytes = payload - 1;
      const uint8_t* flags = nullptr;
      if (!c->Take(flagBytes, &flags)) return false;
      for (uint32_t j = 0; j < flagBytes; ++j) {
        for (int k = 0; k < 8; ++k) {
          if (!(flags[j] & (0x80 >> k))) continue;
          // Flags run from the highest bit down and ordinals start at 1: bit 0x20 of the second
          // byte is 8 * 1 + 2 + 1 = 11. Bits past the last road of the class only fill up the byte
          // and are skipped.
          const uint32_t ordinal = 8 * j + static_cast<uint32_t>(k) + 1;
          if (ordinal > static_cast<uint32_t>(roadCounters_[cls])) continue;
          MarkRoadAttribute(cls, static_cast<int>(ordinal), value);
        }
      }
      return true;
    }
    case 2: {
      // The group bytes stand together in front of the points, so they are collected first and
      // then matched with one run of points each.
      std::vector<uint8_t> groups;
      for (;;) {
        uint8_t g = 0;
        if (!c->Byte(&g)) return false;
        groups.push_back(g);
        if (g & 0x80) break;
      }
      for (uint8_t g : groups) {
        for (;;) {
          const uint8_t* b = nullptr;
          if (!c->Take(2, &b)) return false;
          // Bits 5 and 6 of the group choose mark types 0x90 to 0x93 and the low five bits the
          // direction, counted backwards from 8: group 0xA3 gives type 0x91 and direction 8 - 3 =
          // 5.
          AddMark(b[1], (b[0] & 0x7F) * 2, static_cast<uint8_t>(0x90 + ((g >> 5) & 3)),
                  static_cast<uint8_t>((8 - g) & 0x1F));
          if (scratch_.Failed()) return false;
          if (b[0] & 0x80) break;
        }
      }
      return true;
    }
    // Groups follow each other with their points directly behind the head byte, whose bit 0x80
    // marks the last group. Type and direction are fixed.
    case 3:
      for (;;) {
        uint8_t head = 0;
        if (!c->Byte(&head)) return false;
        for (;;) {
          const uint8_t* b = nullptr;
          if (!c->Take(2, &b)) return false;
          AddMark(b[1], (b[0] & 0x7F) * 2, 0x93, 0);
          if (scratch_.Failed()) return false;
          if (b[0] & 0x80) break;
        }
        if (head & 0x80) return true;
      }
    // Adds a second element table to the same record; the true argument moves its roads and labels
    // to their own style ranges.
    case 99: {
      uint8_t skipped = 0;
      if (!c->Byte(&skipped)) return false;
      return DecodeTable(c, false, true);
    }
    default:
      return true;
  }
}

// ---- Reader ----

CPmmReader::CPmmReader() = default;
CPmmReader::~CPmmReader() = default;

// The old path is cleared first, so a null folder leaves an empty one, for which Load opens no
// file.
void CPmmReader::SetFolder(const WCHAR* folder) {
  folder_.clear();
  if (folder) folder_ = folder;
}

// Tiles without a map are stored in the cache like the others, so a missing file is not opened
// again while its tile stays there. record may be null, which just loads the tile.
int CPmmReader::GetTile(uint32_t keyLow, uint32_t keyHigh, const TileRecord** record) {
  const TileKey key{keyLow, keyHigh};
  const TileRecord* r = cache_.Find(key);
  if (!r) r = cache_.Store(key, Load(key));
  if (record) *record = r;
  return 0;
}

// Goes from the file's table of section offsets to the section's cell index and from there to the
// block. Each exit after the file is open must close h once, either directly or through damaged.
std::unique_ptr<TileRecord> CPmmReader::Load(TileKey key) {
  int32_t x = 0, y = 0, level = 0, mesh = 0, subX = 0, subY = 0;
  SplitTileKey(key, &x, &y, &level);
  // Levels past the cell table (the two smallest scales) have no stored tiles.
  const int cell = Pmm_CellOf(level, 0, 0);
  if (cell < 0 || folder_.empty() || !GridToMesh(x, y, level, &mesh, &subX, &subY))
    return builder_.Absent(level);
  const std::u16string path = Vistrel_TileFileName(folder_, mesh / 100, u".pmm");
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // No file: the card has no map of that square, which is no damage.
  if (h == INVALID_HANDLE_VALUE) return builder_.Absent(level);
  // The last two digits of the square code are its row and column in an 8 by 8 grid: 533945 is
  // section 4 * 8 + 5 = 37 in the file for 5339, with its offset at byte 148.
  const int section = ((mesh % 100) / 10) * 8 + mesh % 10;
  // A missing section or block is the file's own "no data"; an index or block that the file does not
  // hold, or a block that does not decode, is damage, and is told.
  const auto damaged = [&](const char16_t* what, uint64_t at, uint32_t size) {
    const bool cut = std::u16string_view(what) != u"block";
    WCHAR text[200];
    swprintf(text, 200, u": the %s of square %d, cell %d, at %llu (%u bytes) %s (the file has %lu bytes)", what,
             section, Pmm_CellOf(level, subX, subY), static_cast<unsigned long long>(at), size,
             cut ? u"lies beyond the file's end" : u"does not decode", static_cast<unsigned long>(GetFileSize(h, nullptr)));
    Vistrel_ReportDamage(path, text);
    CloseHandle(h);
    return builder_.Absent(level);
  };
  uint8_t w[kPmmCellEntryBytes];
  if (!Vistrel_ReadAt(h, 4u * static_cast<uint32_t>(section), w, 4))
    return damaged(u"section offset", 4u * static_cast<uint32_t>(section), 4);
  const uint32_t sectionOffset = Vistrel_Le32(w);
  const int cellNo = Pmm_CellOf(level, subX, subY);
  if (sectionOffset == 0xFFFFFFFFu || cellNo < 0 || cellNo >= kPmmCellCount) {
    CloseHandle(h);
    return builder_.Absent(level);
  }
  // Added in 64 bits, so a damaged offset near the 32-bit limit ends up beyond the file instead of
  // wrapping to its start.
  const uint64_t entryAt = uint64_t{sectionOffset} + kPmmCellEntryBytes * static_cast<uint32_t>(cellNo);
  if (!Vistrel_ReadAt(h, entryAt, w, 6)) return damaged(u"cell index entry", entryAt, 6);
  const uint32_t offset = Vistrel_Le32(w);
  const uint32_t size = Vistrel_Le16(w + 4);
  if (offset == 0xFFFFFFFFu || size == 0xFFFFu || size == 0) {
    CloseHandle(h);
    return builder_.Absent(level);
  }
  std::vector<uint8_t> block(size);
  // Block offsets count from the start of the section, not of the file.
  const uint64_t blockAt = uint64_t{sectionOffset} + offset;
  if (!Vistrel_ReadAt(h, blockAt, block.data(), size)) return damaged(u"block's bytes", blockAt, size);
  std::unique_ptr<TileRecord> record = builder_.Decode(block.data(), size, level);
  // Asked right after Decode, as the record itself looks the same as that of a square without a
  // map.
  if (builder_.DecodeRefused()) return damaged(u"block", blockAt, size);
  CloseHandle(h);
  return record;
}
