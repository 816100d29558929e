/*
 * Brings the name and id table files into their memory blocks, turns their big-endian numbers into
 * host order in place and answers lookups straight from those bytes. A load runs ReadTableFile,
 * then the class's Convert, then StoreState, and the lookups rely on that swap having happened
 * exactly once. The outcome sits in a static state per class, so a load by one object serves the
 * others. The outermost classes wrap the load in Enter and Leave of their block handle; those of
 * the three file tables also write the loaded size behind the table.
 */
#include "mapdata/kwi_tables.h"

#include <cstring>
#include <string>

#include "mapdata/kwi_blocks.h"
#include "mapdata/kwi_datafile.h"
#include "platform/file_access.h"
#include "wincompat/wstring.h"
#include "wincompat/winnls.h"

KWI_TableState KWI_TableData::s_state;
KWI_TableState KWI_RoadTableData::s_state;
KWI_TableState KWI_HwyIdTableData::s_state;

namespace {
// The last 4 bytes stay reserved for the loaded size: a block of 1000 bytes takes a table of 996.
// A block under 4 bytes gives 0 instead of wrapping to a huge capacity.
uint32_t TableCapacity(uint32_t id) {
  uint32_t s = KWI_BlockSize(id);
  return s >= 4 ? s - 4 : 0;
}

uint32_t Host32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// Reads the whole file at path into the table's block; the loaded size, or -1 with the status.
int64_t ReadTableFile(uint32_t blockId, uint8_t** data, const WCHAR* path, AL_Status* status) {
  // The constructor may have run before the block existed, so a null pointer is looked up again
  // and handed back to the object through data.
  if (!*data) *data = static_cast<uint8_t*>(KWI_BlockAddr(blockId));
  if (!*data) {
    *status = KWI_ST_NO_MEMORY;
    return -1;
  }
  // A path of KWI_PATH_CHARS characters or more would leave no room for the terminator in
  // KWI_TableState::path.
  if (!path || KWI_WLen(path, KWI_PATH_CHARS) >= KWI_PATH_CHARS) {
    *status = KWI_ST_BAD_ARGUMENT;
    return -1;
  }
  KWI_DataFile file;
  if (!file.Open(path)) {
    *status = KWI_ST_FILE;
    return -1;
  }
  int64_t size = file.GetSize();
  if (size < 0) {
    *status = KWI_ST_FILE;
    return -1;
  }
  // Checked before the read, so that an oversized file cannot run over the size word or past the
  // block. A file of exactly the capacity still fits.
  if (size > TableCapacity(blockId)) {
    *status = KWI_ST_NO_MEMORY;
    return -1;
  }
  uint32_t got = 0;
  // The shared file object keeps the file open after a close, so a retry would go on from where the
  // last reader stopped: every whole-file read starts at the beginning.
  bool ok = file.Seek(0, 0) && file.Read(*data, static_cast<uint32_t>(size), &got) && got == size;
  file.Close();
  if (!ok) {
    *status = KWI_ST_FILE;
    return -1;
  }
  return size;
}

void StoreState(KWI_TableState* state, uint32_t size, const WCHAR* path) {
  state->size = size;
  // Clearing the array first supplies the terminator, since at most KWI_PATH_CHARS - 1 characters
  // are copied over it.
  std::memset(state->path, 0, sizeof state->path);
  std::memcpy(state->path, path, KWI_WLen(path, KWI_PATH_CHARS - 1) * sizeof(WCHAR));
  state->loaded = true;
}

// A table file that is there but does not load is damaged, and told by name with why; a missing one
// (or no block to load it into) is not.
void TellUnloaded(uint32_t blockId, const WCHAR* path, bool read) {
  // read tells the stage that failed: true for bringing the file in, false for the conversion of
  // bytes already loaded.
  uint64_t bytes = 0;
  if (!path || !KWI_BlockAddr(blockId) || !AL_File_SizeOf(path, &bytes)) return;
  const std::u16string size = WStr_FromUtf8(std::to_string(bytes));
  std::u16string what;
  if (!read) what = u"its entry count or an entry does not fit the file's " + size + u" bytes";
  else if (bytes > TableCapacity(blockId))
    what = u"the file's " + size + u" bytes do not fit its table (at most " +
           WStr_FromUtf8(std::to_string(TableCapacity(blockId))) + u")";
  else what = u"the file (" + size + u" bytes) cannot be read whole";
  AL_File_TellDamage(path, what);
}

// The three tables load alike: the file into its header block, then the count-driven conversion over
// the loaded size, and only then the class-wide state, so that a failed load leaves the table unloaded.
template <class Convert>
int LoadTable(uint32_t blockId, KWI_TableState* state, const WCHAR* path, uint8_t** data, uint32_t* size,
              AL_Status* status, Convert convert) {
  *status = KWI_ST_BUSY;
  int64_t got = ReadTableFile(blockId, data, path, status);
  if (got < 0) {
    if (*status != KWI_ST_BAD_ARGUMENT) TellUnloaded(blockId, path, true);
    return 0;
  }
  *size = static_cast<uint32_t>(got);
  // Convert takes its limit from GetSize, which returns the class-wide size, so the new size must
  // stand there before the call. The old one comes back if the conversion fails; the status then
  // is the one Convert left.
  uint32_t keep = state->size;
  state->size = *size;
  if (!convert()) {
    state->size = keep;
    TellUnloaded(blockId, path, false);
    return 0;
  }
  StoreState(state, *size, path);
  *status = 0;
  return 1;
}

// Needs both the class-wide flag and the object's own block pointer. The status is written either
// way, replacing the busy code that a caller set just before.
bool TableIsLoaded(const KWI_TableState& state, const uint8_t* data, AL_Status* status) {
  *status = state.loaded && data ? 0 : KWI_ST_FILE;
  return *status == 0;
}

// Converts up to bytes bytes of ANSI text into at most capacity - 1 characters, terminated.
void AnsiToWide(const uint8_t* text, size_t bytes, WCHAR* out, int32_t capacity) {
  out[0] = 0;
  if (bytes == 0 || capacity < 2) return;
  // One wide character per input byte is enough, as no ANSI byte yields more than one. A failed
  // conversion returns 0 and ends as an empty string.
  std::u16string wide(bytes, u'\0');
  int n = MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, reinterpret_cast<const char*>(text),
                              static_cast<int>(bytes), wide.data(), static_cast<int>(bytes));
  if (n < 0) n = 0;
  // Longer text is cut to leave room for the terminator: with capacity 4, ten converted characters
  // become three and out[3] is 0.
  size_t keep = static_cast<size_t>(n) < static_cast<size_t>(capacity - 1) ? static_cast<size_t>(n)
                                                                          : static_cast<size_t>(capacity - 1);
  std::memcpy(out, wide.data(), keep * sizeof(WCHAR));
  out[keep] = 0;
}
}  // namespace

void* KWI_NetIndexBlockAddr() { return KWI_BlockAddr(KWI_NETINDEX_BLOCK_ID); }
uint32_t KWI_NetIndexBlockSize() { return KWI_BlockSize(KWI_NETINDEX_BLOCK_ID); }
void* KWI_NetFileBlockAddr() { return KWI_BlockAddr(KWI_NETFILES_BLOCK_ID); }
uint32_t KWI_NetFileBlockSize() { return KWI_BlockSize(KWI_NETFILES_BLOCK_ID); }
void* KWI_FacilityBlockAddr() { return KWI_BlockAddr(KWI_FACILITY_BLOCK_ID); }
uint32_t KWI_FacilityBlockSize() { return TableCapacity(KWI_FACILITY_BLOCK_ID); }
void* KWI_RoadBlockAddr() { return KWI_BlockAddr(KWI_ROAD_BLOCK_ID); }
uint32_t KWI_RoadBlockSize() { return TableCapacity(KWI_ROAD_BLOCK_ID); }
void* KWI_HwyIdBlockAddr() { return KWI_BlockAddr(KWI_HWYID_BLOCK_ID); }
uint32_t KWI_HwyIdBlockSize() { return TableCapacity(KWI_HWYID_BLOCK_ID); }

int KWI_CompareEntries(const void* a, const void* b) {
  const uint8_t* x = static_cast<const uint8_t*>(a);
  const uint8_t* y = static_cast<const uint8_t*>(b);
  // Both words are widened to int, so the difference cannot wrap: {5, 2} against {5, 9} gives -7.
  int d = static_cast<int>(KWI_Host16(x)) - static_cast<int>(KWI_Host16(y));
  if (d != 0) return d;
  return static_cast<int>(KWI_Host16(x + 2)) - static_cast<int>(KWI_Host16(y + 2));
}

// ---- Facility names ----
bool KWI_FacilityTableBase::Convert() {
  // The table is a count, then count pairs of key and text offset, then the text. A file too short
  // for the count leaves the busy code as the status.
  status_ = KWI_ST_BUSY;
  uint32_t size = GetSize();
  if (!data_ || size < 2) return false;
  uint16_t count = KWI_Be16(data_);
  // The count comes from the file: entries that would run past the loaded bytes are not swapped.
  if (2ull + 4ull * count > size) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  // Only the numbers are swapped, the text bytes stay as they are: a count of 3 makes 7 words, or
  // 14 bytes. A second run over the same bytes would undo the first.
  KWI_SwapWords(data_, 1 + 2 * count);
  status_ = 0;
  return true;
}

int KWI_FacilityTableBase::GetText(uint32_t key, WCHAR* buffer, int32_t capacity) {
  status_ = KWI_ST_BUSY;
  if (!buffer || capacity < 1) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  uint32_t size = GetSize();
  if (!data_ || size < 2) {
    status_ = KWI_ST_NO_MEMORY;
    return 0;
  }
  int32_t count = KWI_Host16(data_);
  if (2ll + 4ll * count > size) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  // Bit 15 is dropped, so 0x8005 finds the same entry as 5.
  uint16_t wanted = static_cast<uint16_t>(key & 0x7FFF);
  // The search needs keys in ascending order, which Convert does not check. An empty table starts
  // with hi at -1, skips the loop and ends as a bad argument.
  int32_t lo = 0, hi = count - 1;
  const uint8_t* found = nullptr;
  while (hi >= lo) {
    int32_t mid = (lo + hi) / 2;
    uint16_t k = KWI_Host16(data_ + 2 + 4 * mid);
    if (k == wanted) {
      found = data_ + 2 + 4 * mid;
      break;
    }
    if (wanted > k) lo = mid + 1;
    else hi = mid - 1;
  }
  if (!found) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  // The offset counts 2-byte units from the end of the entries: with 3 entries and offset 5 the
  // text starts at byte 2 + 12 + 10 = 24.
  uint64_t text = 2ull + 4ull * count + 2ull * KWI_Host16(found + 2);
  if (text >= size) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  // A text without its terminator ends with the loaded data.
  size_t length = 0;
  while (text + length < size && data_[text + length] != 0) ++length;
  AnsiToWide(data_ + text, length, buffer, capacity);
  status_ = 0;
  return 1;
}

// An object made after the load can read at once, because block and state are picked up here.
// path_ points into the shared state and so follows later changes, while size_ is a copy.
KWI_TableData::KWI_TableData() {
  data_ = static_cast<uint8_t*>(KWI_FacilityBlockAddr());
  path_ = s_state.path;
  size_ = s_state.size;
}

bool KWI_TableData::IsLoaded() { return TableIsLoaded(s_state, data_, &status_); }

int KWI_TableData::Load(const WCHAR* path) {
  status_ = KWI_ST_BUSY;
  // Once the table is loaded the path is ignored; another file is read only after ResetLoaded.
  if (IsLoaded()) return 1;
  return LoadTable(KWI_FACILITY_BLOCK_ID, &s_state, path, &data_, &size_, &status_, [this] { return Convert(); });
}

int KWI_TableData::Read(uint32_t key, WCHAR* buffer, int32_t capacity) {
  if (!IsLoaded()) return 0;
  return GetText(key, buffer, capacity);
}

// ---- Road names ----
bool KWI_RoadTableBase::Convert() {
  status_ = KWI_ST_BUSY;
  uint32_t size = GetSize();
  if (!data_ || size < 2) return false;
  uint16_t count = KWI_Be16(data_);
  if (2ull + 2ull * count > size) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  // The count is followed by one offset word per name, so a count of 100 swaps 101 words and
  // leaves the text behind them alone.
  KWI_SwapWords(data_, 1 + count);
  status_ = 0;
  return true;
}

bool KWI_RoadTableBase::Read(uint32_t id, WCHAR* out, int32_t n) {
  status_ = KWI_ST_BUSY;
  if (!out || n < 1) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return false;
  }
  uint32_t size = GetSize();
  if (!data_ || size < 2) {
    status_ = KWI_ST_NO_MEMORY;
    return false;
  }
  uint32_t count = KWI_Host16(data_);
  // Only the low 14 bits number the name, from 1 up: 0x4003 means name 3, and 0x4000 is refused as
  // 0.
  uint32_t k = id & 0x3FFF;
  if (k < 1 || k > count || 2ull + 2ull * count > size) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return false;
  }
  // Offsets count 2-byte units from the end of the offset list. With 10 names, name 3 has its
  // offset at byte 6; if that is 4, the text starts at 2 + 2 * 14 = 30.
  uint64_t start = 2ull + 2ull * (count + KWI_Host16(data_ + 2 + 2 * (k - 1)));
  if (start >= size) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  uint64_t left = size - start;
  // n limits both the bytes taken and the characters written to out.
  size_t bytes = static_cast<size_t>(left < static_cast<uint64_t>(n) ? left : static_cast<uint64_t>(n));
  // Exactly n bytes are taken (fewer at the end of the table); the text ends at its terminator.
  AnsiToWide(data_ + start, bytes, out, n);
  out[n - 1] = 0;
  status_ = 0;
  return true;
}

KWI_RoadTableData::KWI_RoadTableData() {
  data_ = static_cast<uint8_t*>(KWI_RoadBlockAddr());
  path_ = s_state.path;
  size_ = s_state.size;
}

bool KWI_RoadTableData::IsLoaded() { return TableIsLoaded(s_state, data_, &status_); }

int KWI_RoadTableData::Load(const WCHAR* path) {
  status_ = KWI_ST_BUSY;
  if (IsLoaded()) return 1;
  return LoadTable(KWI_ROAD_BLOCK_ID, &s_state, path, &data_, &size_, &status_, [this] { return Convert(); });
}

bool KWI_RoadTableData::Read(uint32_t id, WCHAR* out, int32_t n) {
  if (!IsLoaded()) return false;
  // The class name is needed: Read is virtual, and a plain call would come back to this method
  // without end.
  return KWI_RoadTableBase::Read(id, out, n);
}

int KWI_RoadTable::Load(const WCHAR* path) {
  status_ = KWI_ST_BUSY;
  if (IsLoaded()) return 1;
  handle_.Enter(0);
  if (!KWI_RoadTableData::Load(path)) {
    // Enter and Leave pair up on every path: a failed load leaves the block as it found it.
    handle_.Leave();
    return 0;
  }
  uint8_t* block = static_cast<uint8_t*>(KWI_RoadBlockAddr());
  uint32_t size = GetSize();
  // KWI_RoadBlockSize is the block size less 4, and so also the offset of the reserved size word.
  // It is written in host order, after a successful load only.
  if (block) std::memcpy(block + KWI_RoadBlockSize(), &size, 4);
  handle_.Leave();
  return 1;
}

// ---- Highway ids ----
bool KWI_HwyIdTableBase::Convert() {
  status_ = KWI_ST_BUSY;
  uint32_t size = GetSize();
  if (!data_ || size < 4) return false;
  // The count is held in 64 bits so that the size check cannot wrap: 0x20000000 entries times 8
  // would be 0 in 32 bits and pass.
  uint64_t count = (static_cast<uint64_t>(KWI_Be16(data_)) << 16) | KWI_Be16(data_ + 2);
  if (4ull + 8ull * count > size) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  // Count, keys and values are all 32-bit numbers: 2 entries make 5 of them, or 20 bytes. The
  // check above also keeps the cast within range.
  KWI_SwapDwords(data_, static_cast<int32_t>(1 + 2 * count));
  status_ = 0;
  return true;
}

bool KWI_HwyIdTableBase::Lookup(uint32_t key, uint32_t* value) {
  status_ = KWI_ST_BUSY;
  uint32_t size = GetSize();
  if (!data_ || size < 4) {
    status_ = KWI_ST_NO_MEMORY;
    return false;
  }
  int64_t count = Host32(data_);
  if (4 + 8 * count > static_cast<int64_t>(size)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  // Keys must ascend. With equal keys the entry the halving meets first wins, not necessarily the
  // first in the table.
  int64_t low = 0, high = count - 1;
  while (low <= high) {
    int64_t middle = (low + high) / 2;
    uint32_t k = Host32(data_ + 4 + 8 * middle);
    if (k == key) {
      // Entry 2 has its key at byte 20 and its value at 24. A null value asks only whether the key
      // exists; on failure *value is left untouched.
      if (value) *value = Host32(data_ + 8 + 8 * middle);
      status_ = 0;
      return true;
    }
    if (key < k) high = middle - 1;
    else low = middle + 1;
  }
  status_ = KWI_ST_EMPTY_ENTRY;
  return false;
}

KWI_HwyIdTableData::KWI_HwyIdTableData() {
  data_ = static_cast<uint8_t*>(KWI_HwyIdBlockAddr());
  path_ = s_state.path;
  size_ = s_state.size;
}

bool KWI_HwyIdTableData::IsLoaded() { return TableIsLoaded(s_state, data_, &status_); }

int KWI_HwyIdTableData::Load(const WCHAR* path) {
  status_ = KWI_ST_BUSY;
  if (IsLoaded()) return 1;
  return LoadTable(KWI_HWYID_BLOCK_ID, &s_state, path, &data_, &size_, &status_, [this] { return Convert(); });
}

bool KWI_HwyIdTableData::Lookup(uint32_t key, uint32_t* value) {
  if (!IsLoaded()) return false;
  return KWI_HwyIdTableBase::Lookup(key, value);
}

int KWI_HwyIdTable::Load(const WCHAR* path) {
  status_ = KWI_ST_BUSY;
  if (IsLoaded()) return 1;
  handle_.Enter(0);
  if (!KWI_HwyIdTableData::Load(path)) {
    handle_.Leave();
    return 0;
  }
  uint8_t* block = static_cast<uint8_t*>(KWI_HwyIdBlockAddr());
  uint32_t size = GetSize();
  if (block) std::memcpy(block + KWI_HwyIdBlockSize(), &size, 4);
  handle_.Leave();
  return 1;
}

// ---- Fronts ----
int KWI_AllDataHeaderFront::Load(const WCHAR* path) {
  status_ = KWI_ST_BUSY;
  // A header already loaded returns before Enter, so no Leave is owed on this path.
  if (LoadedFlag()) {
    status_ = 0;
    return 1;
  }
  handle_.Enter(0);
  if (!KWI_AllDataHeader::Load(path)) {
    handle_.Leave();
    return 0;
  }
  handle_.Leave();
  return 1;
}

int KWI_MgmtDataFront::Load(const WCHAR* path, uint32_t size, int64_t offset) {
  status_ = KWI_ST_BUSY;
  if (IsLoaded()) return 1;
  handle_.Enter(0);
  if (!KWI_MgmtData::Load(path, size, offset)) {
    handle_.Leave();
    return 0;
  }
  handle_.Leave();
  return 1;
}

int KWI_NetIndexFront::Load(const WCHAR* path, uint32_t size, int64_t offset) {
  status_ = KWI_ST_BUSY;
  if (IsLoaded()) {
    status_ = 0;
    return 1;
  }
  handle_.Enter(0);
  if (!KWI_NetIndex::Load(path, size, offset)) {
    handle_.Leave();
    return 0;
  }
  handle_.Leave();
  return 1;
}

int KWI_NetFileTableFront::Load(const WCHAR* path, uint32_t size, int64_t offset) {
  status_ = KWI_ST_BUSY;
  if (IsLoaded()) {
    status_ = 0;
    return 1;
  }
  handle_.Enter(0);
  if (!KWI_NetFileTable::Load(path, size, offset)) {
    handle_.Leave();
    return 0;
  }
  handle_.Leave();
  return 1;
}

int KWI_FacilityFront::Load(const WCHAR* path) {
  status_ = KWI_ST_BUSY;
  if (IsLoaded()) return 1;
  handle_.Enter(0);
  if (!KWI_TableData::Load(path)) {
    handle_.Leave();
    return 0;
  }
  // The size goes into the reserved word while the block is still entered, hence before Leave.
  uint8_t* block = static_cast<uint8_t*>(KWI_FacilityBlockAddr());
  uint32_t size = GetSize();
  if (block) std::memcpy(block + KWI_FacilityBlockSize(), &size, 4);
  handle_.Leave();
  return 1;
}

// For the three file tables only the state is cleared, not the block. Objects still alive keep
// their data_, but Read and Lookup refuse until a new Load has read and converted the file afresh.
void KWI_ResetStartupTables() {
  KWI_AllDataHeader::ResetLoaded();
  KWI_MgmtData::ResetLoaded();
  KWI_ResetLevelTable();
  KWI_NetIndex::ResetLoaded();
  KWI_NetFileTable::ResetLoaded();
  KWI_TableData::ResetLoaded();
  KWI_RoadTableData::ResetLoaded();
  KWI_HwyIdTableData::ResetLoaded();
}
