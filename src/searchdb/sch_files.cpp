/*
 * Gives the search queries their file names, grid arithmetic, bounded file reads and common lock.
 * SCH_File takes the file's size at open and checks each read against it before seeking; a failed
 * read ends in Damaged, which logs it and tells the listener once per path. SCH_CellReader uses
 * such a file to get from a square and sub-cell to a cell list through two tables of offsets. The
 * query mutex, the open and read counters, the listener and the set of paths already told are
 * shared by the whole process.
 */
#include "searchdb/sch_files.h"

#include <atomic>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "pellock/pellock.h"
#include "platform/log.h"
#include "wincompat/winbase.h"
#include "wincompat/wstring.h"

namespace {

// The position is the region number and the text is the stem of the file name, so order and
// spelling must both match the files.
const char16_t* const kRegionNames[SCH_REGION_COUNT] = {
    u"Zenkoku",  u"Hokkai",    u"Aomori",    u"Iwate",    u"Miyagi",    u"Akita",    u"Yamagata",
    u"Fukushima", u"Ibaraki",  u"Tochigi",   u"Gunma",    u"Saitama",   u"Chiba",    u"Tokyo",
    u"Kanagawa", u"Niigata",   u"Toyama",    u"Ishikawa", u"Fukui",     u"Yamanashi", u"Nagano",
    u"Gifu",     u"Shizuoka",  u"Aichi",     u"Mie",      u"Shiga",     u"Kyoto",    u"Osaka",
    u"Hyogo",    u"Nara",      u"Wakayama",  u"Tottori",  u"Shimane",   u"Okayama",  u"HIroshima",
    u"Yamaguchi", u"Tokushima", u"Kagawa",   u"Ehime",    u"Kochi",     u"Fukuoka",  u"Saga",
    u"Nagasaki", u"Kumamoto",  u"Oita",      u"Miyazaki", u"Kagoshima", u"Okinawa",  u"Biz",
};

// Atomic because the counters can be read or reset without holding the query lock.
std::atomic<uint64_t> g_opens{0};
std::atomic<uint64_t> g_reads{0};

std::mutex& QueryMutex() {
  // Not recursive: a second SCH_QueryLock on the same thread would block on itself, so a query
  // that needs another one must call its inner form.
  static std::mutex m;
  return m;
}

// A floor division for the carries of Move, whose indexes may go below zero.
int32_t FloorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

const char16_t* SCH_RegionName(int64_t region) {
  return region >= 0 && region < SCH_REGION_COUNT ? kRegionNames[region] : nullptr;
}

int SCH_MakePoiFileName(const WCHAR* poiFolder, const WCHAR* addressFolder, DWORD code, WCHAR* path) {
  int family = 1;
  int n;
  // The top four bits choose the family and the low 28 carry a number: 0x1000000D gives
  // "Adr13.psc.mdf" in the address folder.
  if ((code >> 28) == 1) {
    n = swprintf(path, MAX_PATH, u"%s\\%s%02ld.psc.mdf", addressFolder, u"Adr", LONG(code & 0x0FFFFFFF));
  } else if (code == 0x20000000u) {
    n = swprintf(path, MAX_PATH, u"%s\\%s.mdf", addressFolder, u"ZipCode.psc");
  } else if (code == 0x30000000u) {
    n = swprintf(path, MAX_PATH, u"%s\\%s.mdf", poiFolder, u"Genre.psc");
  } else if (code == 0x40000000u) {
    n = swprintf(path, MAX_PATH, u"%s\\%s.mdf", poiFolder, u"Station.psc");
  } else if ((code >> 28) == 5) {
    // For example, 0x50000007 gives "7.psc.mdf".
    n = swprintf(path, MAX_PATH, u"%s\\%ld.psc.mdf", poiFolder, LONG(code & 0x0FFFFFFF));
  } else {
    // Any other code is taken as a second-level square, whose file is named by its first-level
    // square: 533946 gives "5339.ppc.mdf".
    family = 0;
    n = swprintf(path, MAX_PATH, u"%s\\%04ld.ppc.mdf", poiFolder, LONG(code / 100));
  }
  if (n < 0) {
    path[0] = 0;
    return -1;
  }
  return family;
}

// ---- Grid ----

SCH_GridCell::SCH_GridCell(LONG longitude, LONG latitude) {
  // Each level divides the remainder of the one above into eighths. Longitude 139.75 degrees is
  // 128793600 units: lon1 = 139 - 100 = 39, the remainder 691200 / 115200 gives lon2 = 6, and
  // nothing is left for lon3.
  lat1 = latitude / 614400;
  lon1 = longitude / 921600 - 100;
  lat2 = (latitude % 614400) / 76800;
  lon2 = (longitude % 921600) / 115200;
  lat3 = (latitude % 76800) / 9600;
  lon3 = (longitude % 115200) / 14400;
}

void SCH_GridCell::Move(int dx, int dy) {
  lon3 += dx;
  lat3 += dy;
  // Carries run from the finest level up, leaving the lower two in 0-7. One step west from lon3 =
  // 0 gives -1: the carry is -1, lon3 becomes 7 and lon2 drops by one. Plain division would give a
  // carry of 0 and leave -1 standing.
  int32_t carry = FloorDiv(lon3, 8);
  lon3 -= carry * 8;
  lon2 += carry;
  carry = FloorDiv(lon2, 8);
  lon2 -= carry * 8;
  lon1 += carry;
  carry = FloorDiv(lat3, 8);
  lat3 -= carry * 8;
  lat2 += carry;
  carry = FloorDiv(lat2, 8);
  lat2 -= carry * 8;
  lat1 += carry;
}

void SCH_GridCell::NearestPoint(LONG lon, LONG lat, LONG* outLon, LONG* outLat) const {
  // Rebuilds the cell's west edge as a count of sub-cells times their width, in 64 bits so that
  // cells moved far out do not overflow. Each coordinate is then clamped to the cell, so a point
  // inside it comes back unchanged.
  int64_t west = ((int64_t(lon1 + 100) * 8 + lon2) * 8 + lon3) * kCellLongitude;
  int64_t south = ((int64_t(lat1) * 8 + lat2) * 8 + lat3) * kCellLatitude;
  int64_t x = lon < west ? west : (lon > west + kCellLongitude ? west + kCellLongitude : lon);
  int64_t y = lat < south ? south : (lat > south + kCellLatitude ? south + kCellLatitude : lat);
  *outLon = static_cast<LONG>(x);
  *outLat = static_cast<LONG>(y);
}

// ---- Bounded file ----

namespace {
// Atomic so that it can be replaced while a search on another thread reads it.
std::atomic<SCH_DamageListener> g_damageListener{nullptr};
std::mutex& DamageMutex() {
  static std::mutex m;
  return m;
}
std::set<std::u16string>& ToldFiles() {
  static std::set<std::u16string> files;
  return files;
}

void Damaged(const std::u16string& path, const std::u16string& what) {
  try {
    {
      // The lock covers just the set. It is released before logging and calling the listener, so a
      // listener may itself reach code that takes this mutex.
      std::lock_guard<std::mutex> l(DamageMutex());
      // The first damage of a path is the one told; later failures in the same file, even of
      // another kind, stay silent.
      if (!ToldFiles().insert(path).second) return;
    }
    const std::u16string text = path + u": " + what;
    LOG_Printf(LOG_CAT_SRCH, u"%s", text.c_str());
    // The pointer is loaded once, so a listener cleared between the test and the call cannot lead
    // to a null call.
    if (SCH_DamageListener listener = g_damageListener) listener(text.c_str());
  } catch (const std::bad_alloc&) {
  }
}

std::u16string Number(uint64_t value) { return WStr_FromUtf8(std::to_string(value)); }
}  // namespace

void SCH_SetDamageListener(SCH_DamageListener listener) { g_damageListener = listener; }

void SCH_ForgetDamageForTest() {
  std::lock_guard<std::mutex> l(DamageMutex());
  ToldFiles().clear();
}

bool SCH_File::Open(const WCHAR* path) {
  Close();
  ++g_opens;
  stream_ = dmt_fopen(1, path, u"rb");
  if (!stream_) {
    // A file the card lacks is no damage; one that is there and does not open is.
    const DWORD attributes = path ? GetFileAttributesW(path) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
      Damaged(path, u"does not open as a search file (its header or dictionary is damaged)");
    return false;
  }
  path_ = path;
  int32_t size = dmt_fget_file_size(stream_);
  // An unusable size counts as 0, so every read of one byte or more then fails the bounds check.
  size_ = size > 0 ? static_cast<uint64_t>(size) : 0;
  return true;
}

void SCH_File::Close() {
  if (stream_) dmt_fclose(stream_);
  stream_ = nullptr;
  size_ = 0;
  path_.clear();
}

bool SCH_File::Read(uint64_t offset, void* out, uint32_t length) {
  if (!stream_) return false;
  const std::u16string where = u"the " + Number(length) + u" bytes at " + Number(offset);
  // The size came from a 32-bit signed value, so an offset that passes this check also survives
  // the cast in the seek.
  if (!Holds(offset, length)) {
    Damaged(path_, where + u" lie beyond the file's end (the file has " + Number(size_) + u" bytes)");
    return false;
  }
  // An empty read succeeds without touching the stream, even at the very end of the file.
  if (length == 0) return true;
  if (dmt_fseek(stream_, static_cast<int32_t>(offset), 0) == 0) {
    ++g_reads;
    // With an element size of 1 the result counts bytes, so a short read is a failure; out may
    // then be partly filled and must not be used.
    if (dmt_fread(out, 1, length, stream_) == length) return true;
  }
  // A dictionary beside the files that is damaged fails every block read the same way.
  Damaged(path_, where + u" cannot be read (their compressed block, or the dictionary the file is compressed "
                         u"with, is damaged)");
  return false;
}

bool SCH_File::ReadLe32(uint64_t offset, uint32_t* out) {
  uint8_t b[4];
  if (!Read(offset, b, 4)) return false;
  *out = SCH_Le32(b);
  return true;
}

SCH_FileCounters SCH_GetFileCounters() { return {g_opens.load(), g_reads.load()}; }

void SCH_ResetFileCounters() {
  g_opens = 0;
  g_reads = 0;
}

SCH_QueryLock::SCH_QueryLock() { QueryMutex().lock(); }
SCH_QueryLock::~SCH_QueryLock() { QueryMutex().unlock(); }

// ---- Cell reader ----

SCH_File* SCH_CellReader::Open(const WCHAR* poiFolder, LONG secondCode, LONG lon3, LONG lat3,
                               DWORD* blockOffset, DWORD* cellListOffset) {
  // The open file is recognised by its first-level square alone. The folder is not compared, so
  // Close must come before a change of folder.
  LONG first = secondCode / 100;
  if (first != firstCode_) {
    file_.Close();
    firstCode_ = first;
  }
  if (!file_.IsOpen()) {
    WCHAR path[MAX_PATH];
    if (swprintf(path, MAX_PATH, u"%s\\%04d.ppc.mdf", poiFolder, int(first)) < 0 || !file_.Open(path)) {
      // Forgets the square after a failed open; neither output has been written at this point.
      firstCode_ = 0;
      return nullptr;
    }
  }
  *cellListOffset = 0;
  uint32_t block = 0;
  // The first table is ordered by longitude, then latitude: 533946 has lat2 = 4 and lon2 = 6, so
  // its entry is at (6 * 8 + 4) * 4 = 208.
  uint64_t entry = ((secondCode % 10) * 8 + (secondCode % 100) / 10) * 4;
  if (!file_.ReadLe32(entry, &block)) return nullptr;
  *blockOffset = block;
  // The range test keeps a stray index from reading a value outside the block's 64 entries.
  if (block == SCH_ABSENT || lon3 < 0 || lon3 > 7 || lat3 < 0 || lat3 > 7) return nullptr;
  uint32_t cell = 0;
  // This table runs the other way, longitude fastest: lon3 = 3, lat3 = 2 is entry 19, 76 bytes
  // into the block.
  if (!file_.ReadLe32(uint64_t(block) + 4 * uint64_t(lon3 + lat3 * 8), &cell)) return nullptr;
  *cellListOffset = cell;
  if (cell == SCH_ABSENT) return nullptr;
  return &file_;
}

void SCH_CellReader::Close() {
  file_.Close();
  firstCode_ = 0;
}
