/*
 * Turns a position into the road polylines stored around it. Snaptor_CellWindow names the cells to
 * hold, and Snaptor_LoadCell finds a cell's index entry through Snaptor_CellMesh and
 * Snaptor_CellEntry, reads its block and has Snaptor_ParseBlock append the polylines. No state is
 * kept between calls and no lock is taken, so the loader thread can do this slow work outside the
 * engine lock.
 */
#include "snaptor/road_file.h"

#include "gridsquare/gridsquare.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

// Floor division: the window's corner can lie west or south of coordinate 0 near the origin.
int64_t FloorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t CeilDiv(int64_t a, int64_t b) { return -FloorDiv(-a, b); }

uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// A 7-bit two's complement value.
int32_t Delta7(uint8_t b) {
  // Bit 7 is a flag that the parser reads separately, so it is masked off here; 0x7F gives -1 and
  // 0x40 gives -64.
  const int32_t v = b & 0x7F;
  return v >= 64 ? v - 128 : v;
}

// Multiplying before dividing, in 64 bits, keeps the fraction of a cell that dividing first would
// lose.
int32_t CellToLon(int32_t corner, int64_t x) { return static_cast<int32_t>(corner + (x * kCellWidth) / kCellUnits); }
int32_t CellToLat(int32_t corner, int64_t y) { return static_cast<int32_t>(corner + (y * kCellHeight) / kCellUnits); }

bool ReadExact(HANDLE h, uint32_t offset, void* buffer, DWORD bytes) {
  // Seeking past the end can succeed, so it is the byte count below that catches a truncated file.
  if (SetFilePointer(h, static_cast<LONG>(offset), nullptr, FILE_BEGIN) != offset) return false;
  DWORD got = 0;
  return ReadFile(h, buffer, bytes, &got, nullptr) && got == bytes;
}

}  // namespace

// The window is one cell in size and centred on the position, so it touches one or two columns and
// rows. At a cell's exact middle left equals alignedLon and cols is 1; any other offset makes it
// 2.
std::vector<CellKey> Snaptor_CellWindow(int32_t lon, int32_t lat) {
  const int64_t left = int64_t{lon} - kCellWidth / 2;
  const int64_t bottom = int64_t{lat} - kCellHeight / 2;
  const int64_t alignedLon = FloorDiv(left, kCellWidth) * kCellWidth;
  const int64_t alignedLat = FloorDiv(bottom, kCellHeight) * kCellHeight;
  const int64_t cols = CeilDiv(left + kCellWidth - alignedLon, kCellWidth);
  const int64_t rows = CeilDiv(bottom + kCellHeight - alignedLat, kCellHeight);
  std::vector<CellKey> cells;
  for (int64_t i = 0; i < rows; ++i)
    for (int64_t j = 0; j < cols; ++j)
      cells.push_back(CellKey{static_cast<int32_t>(alignedLon + j * kCellWidth),
                              static_cast<int32_t>(alignedLat + i * kCellHeight)});
  return cells;
}

bool Snaptor_CellMesh(int32_t cornerLon, int32_t cornerLat, int32_t* mesh, int32_t* subCol,
                      int32_t* subRow) {
  const int32_t scale = ScaleOfLevel(kCellLevel);
  const int32_t gx = AlignGridX(scale, cornerLon);
  const int32_t gy = AlignGridY(scale, cornerLat);
  return GridToMesh(gx, gy, kCellLevel, mesh, subCol, subRow) == 1;
}

// Mesh 533945 with subCol 3 and subRow 2 has row 4 and column 5: 37, then 298, then entry 2387.
int32_t Snaptor_CellEntry(int32_t mesh, int32_t subCol, int32_t subRow) {
  const int32_t row = (mesh / 10) % 10;
  const int32_t col = mesh % 10;
  return ((row * 8 + col) * 8 + subRow) * 8 + subCol;
}

// Appends to out without clearing it. When the data ends early, the polylines already finished
// stay and the one in progress is dropped.
void Snaptor_ParseBlock(const uint8_t* block, int32_t size, int32_t cornerLon, int32_t cornerLat,
                        std::vector<MatchPolyline>* out) {
  int32_t pos = 0;
  if (size >= 2 && block[0] == 0x16) pos = 2 + (block[1] >> 6);
  pos += 13;
  if (pos >= size) return;
  const int32_t groups = block[pos++];
  if (pos + groups > size) return;
  const uint8_t* attrs = block + pos;
  pos += groups;
  for (int32_t g = 0; g < groups; ++g) {
    bool lastOfGroup = false;
    while (!lastOfGroup) {
      if (pos + 4 > size) return;
      const uint8_t* h = block + pos;
      pos += 4;
      lastOfGroup = (h[0] & 0x80) != 0;
      int32_t nibbles = (h[0] & 0x40) ? 1 : 0;
      int64_t x = ((h[0] & 0x3F) << 5) | (h[1] >> 3);
      int64_t y = ((h[1] & 0x07) << 8) | h[2];
      // A polyline's end is set by its count of flagged points, not of all points: h[3] = 0 ends
      // it at the first point with bit 7 set in b0.
      const int32_t marksWanted = h[3] + 1;
      MatchPolyline line;
      const int32_t attr = attrs[g];
      line.Append(CellToLon(cornerLon, x), CellToLat(cornerLat, y), attr);
      int32_t marks = 0;
      while (marks < marksWanted) {
        if (pos + 2 > size) return;
        const uint8_t b0 = block[pos], b1 = block[pos + 1];
        pos += 2;
        if (b0 & 0x80) ++marks;
        if (b1 & 0x80) ++nibbles;
        // Deltas add up in cell units and each point is converted from the sum, so rounding errors
        // don't accumulate along the line.
        x += Delta7(b0);
        y += Delta7(b1);
        line.Append(CellToLon(cornerLon, x), CellToLat(cornerLat, y), attr);
      }
      // The half-byte items after the points are skipped, rounded up to whole bytes: 3 take 2
      // bytes. Without this the next header would be read from the wrong place.
      const int32_t extra = (nibbles + 1) / 2;
      if (pos + extra > size) return;
      pos += extra;
      out->push_back(std::move(line));
    }
  }
}

int32_t Snaptor_LoadCell(const std::u16string& folder, int32_t level, int32_t cornerLon,
                         int32_t cornerLat, std::vector<MatchPolyline>* out) {
  int32_t mesh = 0, subCol = 0, subRow = 0;
  // Only the cell level has files; any other level has no grid code here.
  if (level != kCellLevel || !Snaptor_CellMesh(cornerLon, cornerLat, &mesh, &subCol, &subRow))
    return kSnaptorFail;
  // path.back() below needs a non-empty string.
  if (folder.empty()) return kSnaptorFail;
  WCHAR name[32];
  swprintf(name, 32, u"%04ld.prm", static_cast<long>(mesh / 100));
  std::u16string path = folder;
  if (path.back() != u'\\' && path.back() != u'/') path += u'\\';
  path += name;
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  // Any non-zero result keeps RunPass from marking the cell loaded, so a later pass tries it
  // again.
  if (h == INVALID_HANDLE_VALUE) return 1;
  uint8_t entry[kPrmIndexEntrySize];
  const uint32_t entryAt = static_cast<uint32_t>(Snaptor_CellEntry(mesh, subCol, subRow) * kPrmIndexEntrySize);
  if (!ReadExact(h, entryAt, entry, sizeof entry)) {
    CloseHandle(h);
    return 1;
  }
  const uint32_t offset = Le32(entry);
  const uint16_t size = Le16(entry + 4);
  if (offset == 0xFFFFFFFFu || size == 0xFFFF) {
    CloseHandle(h);
    return 1;
  }
  // The block must fit the fixed buffer below. Returning 0 makes the cell count as loaded without
  // roads, so it isn't reread on each pass.
  if (size >= kPrmMaxBlock) {
    CloseHandle(h);
    return 0;
  }
  uint8_t block[kPrmMaxBlock];
  // A block that lies past the file's end is a damaged or half-copied file: leave the cell unloaded so
  // that the next pass tries again.
  const bool read = ReadExact(h, offset, block, size);
  CloseHandle(h);
  if (!read) return 1;
  Snaptor_ParseBlock(block, size, cornerLon, cornerLat, out);
  return 0;
}
