// What every query of the search database shares: the result codes, the file names (region names
// and facility file codes), the search grid of squares and sub-cells, the bounded reader every
// search file is read through, and the grid-file cell reader of the nearby searches.
#pragma once

#include <cstdint>
#include <string>

#include "wincompat/wintypes.h"

struct dmt_file;

constexpr LONG SCH_OK = 0;
constexpr LONG SCH_FAIL = static_cast<LONG>(0x80004005L);

// 0xFFFFFFFF marks an absent block or list in every search file.
constexpr uint32_t SCH_ABSENT = 0xFFFFFFFFu;

// The region names of the address files, indexed by 0-48 (1-47 the prefectures in JIS X 0401
// order); null for any other number, which callers treat as a missing file.
const char16_t* SCH_RegionName(int64_t region);
constexpr int SCH_REGION_COUNT = 49;

// Facility file codes: writes the file's device path into path (MAX_PATH characters) and returns
// 1 for the ".psc" families, 0 for a grid file, -1 when the name does not fit (the path is then
// empty and the query fails rather than open a cut name).
int SCH_MakePoiFileName(const WCHAR* poiFolder, const WCHAR* addressFolder, DWORD fileCode, WCHAR* path);

// One sub-cell of the search grid (1/256 arc-second coordinates): 8 x 8 sub-cells of a second-level
// square of 8 x 8 per first-level square.
struct SCH_GridCell {
  int32_t lat1 = 0, lon1 = 0, lat2 = 0, lon2 = 0, lat3 = 0, lon3 = 0;

  SCH_GridCell() = default;
  SCH_GridCell(LONG longitude, LONG latitude);
  LONG FirstCode() const { return lat1 * 100 + lon1; }
  LONG SecondCode() const { return (FirstCode() * 10 + lat2) * 10 + lon2; }
  void Move(int dx, int dy);
  // The point of the cell's closed rectangle nearest to (longitude, latitude).
  void NearestPoint(LONG longitude, LONG latitude, LONG* outLongitude, LONG* outLatitude) const;

  static constexpr int32_t kCellLongitude = 14400;
  static constexpr int32_t kCellLatitude = 9600;
};

// A search file opened through the stream functions, read only through bounded reads: every read
// names its byte order and is checked against the file's decoded size before it is made, offsets
// being 64-bit so that no sum of stored values can wrap. A read that leaves the file fails and
// reads nothing. A file that is there but does not open as a search file, a read that leaves it and
// a read whose bytes do not decode are damage: told once per file and run (SCH_SetDamageListener).
class SCH_File {
 public:
  SCH_File() = default;
  ~SCH_File() { Close(); }
  SCH_File(const SCH_File&) = delete;
  SCH_File& operator=(const SCH_File&) = delete;

  bool Open(const WCHAR* path);
  void Close();
  bool IsOpen() const { return stream_ != nullptr; }
  uint64_t Size() const { return size_; }
  // Whether [offset, offset + length) lies in the file.
  bool Holds(uint64_t offset, uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  bool Read(uint64_t offset, void* out, uint32_t length);
  bool ReadLe32(uint64_t offset, uint32_t* out);

 private:
  dmt_file* stream_ = nullptr;
  uint64_t size_ = 0;
  std::u16string path_;
};

// Where damaged search files are told, with a text naming the file and what is wrong (null: nobody).
// Called on the thread that searches: it must not show a window or wait.
using SCH_DamageListener = void (*)(const WCHAR* text);
void SCH_SetDamageListener(SCH_DamageListener listener);
// Tests: every file may be told again.
void SCH_ForgetDamageForTest();

// Counters of the stream calls the module made, for tests that show how a query uses its files.
struct SCH_FileCounters {
  uint64_t opens = 0;
  uint64_t reads = 0;
};
SCH_FileCounters SCH_GetFileCounters();
void SCH_ResetFileCounters();

// Queries are serialised on one process-wide lock, held from a query's first open to its last
// close, so that a search worker and the map screen's place name never interleave their use of the
// stream functions. Only the exported query calls take it; their inner calls do not.
class SCH_QueryLock {
 public:
  SCH_QueryLock();
  ~SCH_QueryLock();
  SCH_QueryLock(const SCH_QueryLock&) = delete;
  SCH_QueryLock& operator=(const SCH_QueryLock&) = delete;
};

// Reads the cell lists of grid facility files; keeps at most one file open and reopens only when
// the first-level square changes.
class SCH_CellReader {
 public:
  SCH_CellReader() = default;
  ~SCH_CellReader() { Close(); }
  SCH_CellReader(const SCH_CellReader&) = delete;
  SCH_CellReader& operator=(const SCH_CellReader&) = delete;

  // The open file, or null when the sub-cell has no list (no file, absent block or cell). The
  // file stays owned by the reader.
  SCH_File* Open(const WCHAR* poiFolder, LONG secondCode, LONG lon3, LONG lat3, DWORD* blockOffset,
                 DWORD* cellListOffset);
  void Close();

 private:
  SCH_File file_;
  LONG firstCode_ = 0;
};

// Little-endian and big-endian values of a byte buffer the caller has bounded.
inline uint16_t SCH_Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t SCH_Le32(const uint8_t* p) {
  return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t SCH_Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
