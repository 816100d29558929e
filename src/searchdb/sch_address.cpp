/*
 * Reads the address hierarchy from two files per region: an index whose blocks link codes to
 * records and child blocks, and a record file with names, readings and positions. Listing children
 * reads one index block, then one record per entry, and joins each name to its parent's. Composing
 * a text first walks the index along a path of codes, then reads the records of the levels it
 * found. A listed record carries its region and child offset, so passing it back as the parent is
 * how a caller descends one level. The exported queries hold the query lock throughout, while the
 * inner compose relies on its caller holding it.
 */
#include "searchdb/sch_address.h"

#include <cstring>

#include "searchdb/detail/sch_inner.h"
#include "searchdb/sch_records.h"
#include "wincompat/wstring.h"

namespace {

// Three little-endian 32-bit values: code, record offset, child offset. The entry's region is
// derived in ReadBlock.
constexpr uint32_t kEntryBytes = 12;
// The longest body a level's fields can use: its codes, two texts of at most 255 bytes behind their
// length bytes, the position. Bytes beyond the fields are not read.
constexpr uint32_t kMaxTextBody = 4 * 4 + 2 * 256 + 8;

// A cursor over a bounded body: each take fails rather than leave it.
struct Body {
  // Borrowed: the buffer must outlive the cursor. Since at stays within size, size - at cannot
  // wrap, which is why the checks subtract instead of adding to at.
  const uint8_t* p;
  uint32_t size;
  uint32_t at = 0;
  bool U32(uint32_t* v) {
    if (size - at < 4) return false;
    *v = SCH_Le32(p + at);
    at += 4;
    return true;
  }
  // The length byte counts bytes, not characters. An odd length still moves the cursor by the full
  // count: 5 yields two characters and skips five bytes.
  bool Text(std::u16string* out) {
    if (size - at < 1) return false;
    uint32_t n = p[at++];
    if (size - at < n) return false;
    out->resize(n / 2);
    for (uint32_t i = 0; i < n / 2; ++i) (*out)[i] = static_cast<char16_t>(SCH_Le16(p + at + 2 * i));
    at += n;
    return true;
  }
};

bool EndsInFullWidthDigit(const WCHAR* s) {
  size_t n = s ? wcslen(s) : 0;
  return n > 0 && s[n - 1] >= u'０' && s[n - 1] <= u'９';
}

std::u16string Joined(const WCHAR* head, const WCHAR* tail, bool dash) {
  std::u16string out(head ? head : u"");
  if (dash) out += u'ー';
  out += tail ? tail : u"";
  return out;
}

// Full name and full reading of a child from its parent's.
void JoinWithParent(const SCH_AddressRecord* parent, LONG level, SCH_AddressRecord* child) {
  // A top-level element has nothing to prepend, so its own name and reading are already the full
  // ones.
  if (!parent) {
    child->SetFullName(child->GetName());
    child->SetFullReading(child->GetReading());
    return;
  }
  // An element with this placeholder name adds no text of its own; its full name and reading are
  // the parent's, so deeper levels join on as if it were absent.
  if ((level == 2 || level == 3) && std::u16string(child->GetName()) == u"（番地へ）") {
    child->SetFullName(parent->GetFullName());
    child->SetFullReading(parent->GetFullReading());
    return;
  }
  // The dash keeps two numbers apart. A level 4 number 12 under a parent ending in "３" becomes
  // "３ー１２", not "３１２"; under a parent ending in another character it follows directly. Level 5
  // follows a number, so it takes the dash regardless.
  bool dash = level == 5 || (level == 4 && EndsInFullWidthDigit(parent->GetFullName()));
  child->SetFullName(Joined(parent->GetFullName(), child->GetName(), dash).c_str());
  child->SetFullReading(Joined(parent->GetFullReading(), child->GetReading(), dash).c_str());
  // Level 4 bodies carry no postal code, so the one read with the level 3 parent is handed down.
  if (level == 4) child->SetZipCode(parent->GetZipCode());
}

}  // namespace

int SCH_MakeAddressFileName(const WCHAR* folder, int64_t region, int kind, WCHAR* path) {
  const char16_t* name = SCH_RegionName(region);
  const WCHAR* format = kind == SCH_ADDRESS_RECORDS ? u"%s\\%s.dat.mdf" : u"%s\\%s.lid.mdf";
  if (!name || swprintf(path, MAX_PATH, format, folder, name) < 0) {
    path[0] = 0;
    return 0;
  }
  return 1;
}

// Digits come out lowest first and are then reversed: 205 gives 5, 0, 2 and is written "２０５". The
// do-while makes 0 one digit, and the largest DWORD has ten, which with the terminator fills the
// 11 characters.
void SCH_FormatFullWidthNumber(DWORD number, WCHAR* out) {
  WCHAR digits[11];
  int n = 0;
  do {
    digits[n++] = static_cast<WCHAR>(u'０' + number % 10);
    number /= 10;
  } while (number);
  for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  out[n] = 0;
}

LONG SCH_ReadAddressRecord(SCH_File* f, LONG level, DWORD offset, SCH_AddressRecord* r) {
  if (!f || !f->IsOpen() || level < 1 || level > 5) return SCH_FAIL;
  uint32_t length = 0;
  // The stored length excludes its own four bytes. Adding in 64 bits keeps an offset near
  // 0xFFFFFFFF from wrapping back into the file.
  if (!f->ReadLe32(offset, &length) || !f->Holds(uint64_t(offset) + 4, length)) return SCH_FAIL;
  uint8_t bytes[kMaxTextBody];
  // The length comes from the file, so the copy is cut to the stack buffer. Every level's fields
  // fit in that, and a longer body loses just its unread tail.
  uint32_t take = length < kMaxTextBody ? length : kMaxTextBody;
  if (!f->Read(uint64_t(offset) + 4, bytes, take)) return SCH_FAIL;
  Body b{bytes, take};
  uint32_t path[4] = {};
  // A body starts with the codes of its ancestors: a level 3 record holds two of them, then its
  // own code, name, reading, longitude and latitude.
  int pathCount = level - 1;
  for (int i = 0; i < pathCount; ++i) {
    if (!b.U32(&path[i])) return SCH_FAIL;
  }
  uint32_t code = 0, lon = 0, lat = 0;
  std::u16string name, reading;
  if (!b.U32(&code)) return SCH_FAIL;
  // Levels 4 and 5 store no texts; their name and reading are made from the code below.
  if (level <= 3 && (!b.Text(&name) || !b.Text(&reading))) return SCH_FAIL;
  if (!b.U32(&lon) || !b.U32(&lat)) return SCH_FAIL;
  if (level >= 4) {
    WCHAR digits[12];
    SCH_FormatFullWidthNumber(code, digits);
    name = reading = digits;
  }
  // Nothing is stored in the record before all fields have been read, so a failed read leaves it
  // as it was.
  r->SetCode(code);
  r->SetName(name.c_str());
  r->SetReading(reading.c_str());
  r->SetLongitude(static_cast<LONG>(lon));
  r->SetLatitude(static_cast<LONG>(lat));
  WCHAR text[64];
  static const WCHAR* const kPathFormats[] = {u"", u"%ld", u"%ld,%ld", u"%ld,%ld,%ld", u"%ld,%ld,%ld,%ld"};
  swprintf(text, 64, kPathFormats[pathCount], LONG(path[0]), LONG(path[1]), LONG(path[2]), LONG(path[3]));
  r->SetCodePath(text);
  if (level == 3) {
    // The postal code stands behind the counted body; a file without it leaves the code empty.
    uint32_t zip = 0;
    // Uses the stored length rather than take, because a body larger than the buffer was read in
    // part.
    if (f->ReadLe32(uint64_t(offset) + 4 + length, &zip)) {
      // Padding restores leading zeros lost in the number: 600001 becomes "0600001".
      swprintf(text, 64, u"%07ld", LONG(zip));
      r->SetZipCode(text);
    }
  }
  r->SetLevel(level);
  return SCH_OK;
}

// ---- Index ----

SCH_AddressIndex::SCH_AddressIndex(const WCHAR* folder)
    : folder_(folder ? folder : u""), makeName_(SCH_MakeAddressFileName) {}

void SCH_AddressIndex::Close() {
  file_.Close();
  region_ = -1;
}

// Keeps one region's index open, so successive blocks of the same region share a single open. A
// failed open leaves region_ at -1, and the next call tries again.
LONG SCH_AddressIndex::ReadBlock(int64_t region, DWORD offset, std::vector<SCH_AddressIndexEntry>* out) {
  out->clear();
  if (region != region_ || !file_.IsOpen()) {
    Close();
    WCHAR path[MAX_PATH];
    if (!makeName_(folder_.c_str(), region, SCH_ADDRESS_INDEX, path) || !file_.Open(path)) return SCH_FAIL;
    region_ = region;
  }
  uint32_t n = 0;
  if (offset == SCH_ABSENT || !file_.ReadLe32(offset, &n)) return SCH_FAIL;
  // In 32 bits a count of 0x40000000 times 12 would wrap to 0 and pass the check. Testing the
  // 64-bit product before allocating also limits the buffer to what the file can hold.
  uint64_t bytes = uint64_t(n) * kEntryBytes;
  if (!file_.Holds(uint64_t(offset) + 4, bytes)) return SCH_FAIL;
  std::vector<uint8_t> raw(bytes);
  if (!file_.Read(uint64_t(offset) + 4, raw.data(), static_cast<uint32_t>(bytes))) return SCH_FAIL;
  out->resize(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = raw.data() + size_t(i) * kEntryBytes;
    SCH_AddressIndexEntry& entry = (*out)[i];
    entry.code = SCH_Le32(e);
    entry.recordOffset = SCH_Le32(e + 4);
    entry.childOffset = SCH_Le32(e + 8);
    // The top block lists the prefectures, whose records and children lie in their own regions.
    entry.region = region == 0 ? entry.code : static_cast<DWORD>(region);
  }
  return SCH_OK;
}

// Bisection as the files were sorted for: both ends are tested first; mid = lo means absent.
static int FindCode(const std::vector<SCH_AddressIndexEntry>& block, DWORD code) {
  // Without this test, size() - 1 would wrap for an empty block.
  if (block.empty()) return -1;
  size_t lo = 0, hi = block.size() - 1;
  for (;;) {
    if (block[lo].code == code) return static_cast<int>(lo);
    if (block[hi].code == code) return static_cast<int>(hi);
    size_t mid = (lo + hi) / 2;
    // Here lo and hi are neighbours or equal, and both were compared above. For code 4 in 1, 3, 5,
    // 7 the range 0-3 shrinks to 1-3, then 1-2, where mid is 1 and the search ends.
    if (mid == lo) return -1;
    if (block[mid].code > code) hi = mid;
    else if (block[mid].code < code) lo = mid;
    else return static_cast<int>(mid);
  }
}

// Starts at offset 0 of region 0, then follows child offsets. The first missing code or unreadable
// block ends the walk, and the levels found so far stay in out without gaps.
int SCH_AddressIndex::WalkPath(const DWORD* codes, int count, std::vector<SCH_AddressIndexEntry>* out) {
  int found = 0;
  if (ReadBlock(0, 0, &block_) != SCH_OK) {
    Close();
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    int at = FindCode(block_, codes[i]);
    if (at < 0) break;
    SCH_AddressIndexEntry entry = block_[static_cast<size_t>(at)];
    out->push_back(entry);
    ++found;
    // A leaf has no child block, and the last level's children are not needed, so neither causes
    // another read.
    if (entry.childOffset == SCH_ABSENT || i + 1 == count) break;
    std::vector<SCH_AddressIndexEntry> child;
    // From the second level on, the blocks lie in the index of the first code's region, so this
    // changes file once, after the top block.
    if (ReadBlock(codes[0], entry.childOffset, &child) != SCH_OK) break;
    block_.swap(child);
  }
  Close();
  return found;
}

// ---- Queries ----

LONG SCH_ListAddressChildren(const WCHAR* addressFolder, const SCH_AddressRecord* parent, SCH_AddressList* out) {
  SCH_QueryLock lock;
  out->Clear();
  // A listed prefecture carries its own code as region, which leads from the top index to the
  // prefecture's file. The child offset travels as a LONG and the cast restores its bits, so a
  // leaf arrives as SCH_ABSENT and ReadBlock fails.
  int64_t region = parent ? parent->GetRegion() : 0;
  DWORD blockOffset = parent ? static_cast<DWORD>(parent->GetChildOffset()) : 0;
  LONG level = parent ? parent->GetLevel() + 1 : 1;
  SCH_AddressIndex index(addressFolder);
  std::vector<SCH_AddressIndexEntry> entries;
  if (index.ReadBlock(region, blockOffset, &entries) != SCH_OK) return SCH_FAIL;
  index.Close();
  out->Reserve(static_cast<DWORD>(entries.size()));
  SCH_File records;
  int64_t recordRegion = -1;
  for (const SCH_AddressIndexEntry& e : entries) {
    // Entries of the top block each name their own region, so the record file changes with them;
    // deeper entries share one file and one open.
    if (int64_t(e.region) != recordRegion || !records.IsOpen()) {
      records.Close();
      recordRegion = e.region;
      WCHAR path[MAX_PATH];
      if (SCH_MakeAddressFileName(addressFolder, e.region, SCH_ADDRESS_RECORDS, path)) records.Open(path);
    }
    SCH_AddressRecord* r = SCH_AddressRecord::New();
    if (!r) continue;
    // An unreadable record, or a region whose file did not open, drops that entry alone. The list
    // can therefore be shorter than the block although the result is SCH_OK.
    if (SCH_ReadAddressRecord(&records, level, e.recordOffset, r) != SCH_OK) {
      SCH_AddressRecord::Delete(r);
      continue;
    }
    JoinWithParent(parent, level, r);
    r->SetRegion(static_cast<LONG>(e.region));
    r->SetChildOffset(static_cast<LONG>(e.childOffset));
    // A record the list did not take still belongs to this function.
    if (out->Add(r) < 0) SCH_AddressRecord::Delete(r);
  }
  return SCH_OK;
}

LONG SCH_ComposeAddressTextInner(const WCHAR* addressFolder, const DWORD* codes, int count, WCHAR* out,
                                    size_t outCount) {
  if (count <= 0 || !codes) return SCH_FAIL;
  // Emptied first, so every early SCH_OK below leaves a valid empty text.
  if (outCount > 0) out[0] = 0;
  SCH_AddressIndex index(addressFolder);
  std::vector<SCH_AddressIndexEntry> walked;
  index.WalkPath(codes, count, &walked);
  if (walked.empty()) return SCH_OK;
  WCHAR path[MAX_PATH];
  SCH_File records;
  // The records of all levels, the prefecture's included, are read from the first code's region,
  // so one open serves the whole path.
  if (!SCH_MakeAddressFileName(addressFolder, codes[0], SCH_ADDRESS_RECORDS, path) || !records.Open(path)) {
    return SCH_OK;
  }
  SCH_AddressRecord* scratch = SCH_AddressRecord::New();
  if (!scratch) return SCH_OK;
  std::u16string full;
  for (size_t i = 0; i < walked.size(); ++i) {
    // The walk appends levels in order from 1, so the index plus one is the level. A record that
    // cannot be read contributes no text.
    if (SCH_ReadAddressRecord(&records, static_cast<LONG>(i + 1), walked[i].recordOffset, scratch) == SCH_OK) {
      full += scratch->GetName();
    }
  }
  SCH_AddressRecord::Delete(scratch);
  records.Close();
  if (outCount > 0) {
    // One place is kept for the terminator: an outCount of 10 takes at most 9 characters.
    size_t n = full.size() < outCount - 1 ? full.size() : outCount - 1;
    // A cut never leaves half a surrogate pair.
    if (n < full.size() && n > 0 && full[n - 1] >= 0xD800 && full[n - 1] <= 0xDBFF) --n;
    std::memcpy(out, full.data(), n * sizeof(WCHAR));
    out[n] = 0;
  }
  return SCH_OK;
}

LONG SCH_ComposeAddressText(const WCHAR* addressFolder, const DWORD* codes, int count, WCHAR* out,
                               size_t outCount) {
  SCH_QueryLock lock;
  return SCH_ComposeAddressTextInner(addressFolder, codes, count, out, outCount);
}
