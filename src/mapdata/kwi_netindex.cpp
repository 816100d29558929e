/*
 * Reads two related tables, each held in its own memory block shared by all objects of its class,
 * and turns their entries into a file offset, a byte size and a path. The index tells where the
 * file table lies and, per level, how the entries are counted and sized; the file table then
 * resolves a byte offset plus a file mode into a place to read. A successful Load must come before
 * the readers of KWI_NetIndex and KWI_NetFileTable give data, and ResetLoaded must come before a
 * different file can be loaded. Failures come back as 0, -1 or null, often with a reason in
 * status_.
 */
#include "mapdata/kwi_netindex.h"

#include <cstring>
#include <string>

#include "mapdata/kwi_blocks.h"
#include "mapdata/kwi_datafile.h"
#include "mapdata/kwi_view.h"
#include "platform/file_access.h"

// Loaded flag, size and source path are class-wide because the data itself sits in one block per
// table; an object created after a load can therefore read it at once.
bool KWI_NetIndex::s_loaded = false;
uint32_t KWI_NetIndex::s_size = 0;
WCHAR KWI_NetIndex::s_path[KWI_PATH_CHARS] = {};
bool KWI_NetFileTable::s_loaded = false;
uint32_t KWI_NetFileTable::s_size = 0;
WCHAR KWI_NetFileTable::s_path[KWI_PATH_CHARS] = {};

namespace {
// Clearing dst first supplies the terminator and makes a null src an empty string. units must be
// at least 1, and src must not overlap dst, or the text is wiped before it is copied. Longer text
// is cut to units - 1 characters.
void CopyPath(WCHAR* dst, const WCHAR* src, size_t units) {
  std::memset(dst, 0, units * sizeof(WCHAR));
  if (!src) return;
  size_t n = KWI_WLen(src, units - 1);
  std::memcpy(dst, src, n * sizeof(WCHAR));
}

// Both tables load the same way: read size bytes at offset into the block, convert every word.
int LoadTable(uint32_t blockId, uint8_t** data, const WCHAR* path, uint32_t size, int64_t offset,
              AL_Status* status) {
  // A block address that was null when the object was constructed gets a second chance here.
  if (!*data) *data = static_cast<uint8_t*>(KWI_BlockAddr(blockId));
  uint32_t blockSize = KWI_BlockSize(blockId);
  if (!*data) {
    *status = KWI_ST_NO_MEMORY;
    return 0;
  }
  // Seek takes a 32-bit offset, hence the upper limit. An overlong path is refused rather than
  // cut, because the path is remembered afterwards and must still name the file that was read.
  if (!path || size == 0 || blockSize < size || offset < 0 || offset > 0x7FFFFFFF ||
      KWI_WLen(path, KWI_PATH_CHARS) >= KWI_PATH_CHARS) {
    *status = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  KWI_DataFile file;
  uint32_t got = 0;
  // The recorded size is rounded up to whole size units, so a table at the end of its file may be
  // read short; the data file zero-fills the tail, which no reader then depends on stale bytes for.
  bool ok = file.Open(path) && file.Seek(0, static_cast<int32_t>(offset)) && file.Read(*data, size, &got);
  file.Close();
  // A short read passes, but a read that delivers nothing counts as a file error.
  if (!ok || got == 0) {
    *status = KWI_ST_FILE;
    return 0;
  }
  // The conversion is done in place, so it must run exactly once per read; a second pass would
  // swap the words back.
  KWI_SwapWords(*data, static_cast<int32_t>(size / 2));
  *status = 0;
  return 1;
}
}  // namespace

// ---- Network index: readers over the loaded words ----
bool KWI_NetIndexBase::Word(uint64_t at, uint16_t* v) {
  // On failure *v is left untouched, which lets LevelWord preset its count to 0 and have every
  // index refused when the count can't be read.
  if (!KWI_BlockView(data_, GetSize()).Has(at, 2)) return false;
  *v = KWI_Host16(data_ + at);
  return true;
}

// Fetches word w of level entry i. The stored entry size is in words and serves as the stride, so
// entries may be longer than the words used here: with size 10, i = 2 and w = 1 the word lies 2 *
// 10 * 2 + 2 = 42 bytes after KWI_NIX_LEVELS.
bool KWI_NetIndexBase::LevelWord(int32_t i, uint32_t w, uint16_t* v) {
  uint16_t size, countWord = 0;
  Word(KWI_NIX_LEVEL_COUNT, &countWord);
  int32_t count = countWord >> 8;
  // A level entry beyond the stored count, or one too short for its words, belongs to nothing.
  if (i < 0 || i >= count || !Word(KWI_NIX_LEVEL_SIZE, &size) || size < KWI_NIX_LEVEL_WORDS ||
      !Word(KWI_NIX_LEVELS + static_cast<uint64_t>(i) * size * 2 + 2ull * w, v)) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return false;
  }
  return true;
}

// The address is stored as two words, high word first. A missing header or word gives -1 while
// status_ stays 0, so callers must test the return value.
int64_t KWI_NetIndexBase::GetFileTableOffset() {
  uint16_t hi, lo;
  status_ = 0;
  if (!header_ || !Word(KWI_NIX_TABLE_ADDR, &hi) || !Word(KWI_NIX_TABLE_ADDR + 2, &lo)) return -1;
  return header_->AddrToOffset((static_cast<uint32_t>(hi) << 16) | lo);
}

int64_t KWI_NetIndexBase::GetFileTableSize() {
  uint16_t s;
  status_ = 0;
  if (!header_ || !Word(KWI_NIX_TABLE_SIZE, &s)) return -1;
  return header_->SizeToBytes(s);
}

// Yields either the bare name stored in the index, with no data root in front, or the path the
// index itself was loaded from when no name is stored.
int KWI_NetIndexBase::GetFileTableName(WCHAR* buffer, int32_t capacityBytes) {
  status_ = 0;
  if (!data_) {
    status_ = KWI_ST_BUSY;
    return 0;
  }
  if (!buffer || capacityBytes < 13) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  size_t units = static_cast<size_t>(capacityBytes) / 2;
  std::memset(buffer, 0, units * sizeof(WCHAR));
  // The field holds 16 units; a name without its terminator ends with the field.
  size_t n = 0;
  // The bound n + 1 < units keeps the last unit zero as terminator: 13 bytes give 6 units, so at
  // most 5 characters. Names are read with KWI_Be16, unlike the numeric words, because the word
  // conversion also swapped the bytes of each character.
  for (; n + 1 < units && n < KWI_NIX_NAME_UNITS && KWI_NIX_NAME + 2 * n + 2 <= GetSize(); ++n) {
    WCHAR c = static_cast<WCHAR>(KWI_Be16(data_ + KWI_NIX_NAME + 2 * n));
    if (c == 0) break;
    buffer[n] = c;
  }
  if (buffer[0] == 0) {
    CopyPath(buffer, path_, units);
    return 1;
  }
  // The buffer is cleared again so that a refused name can't be used by a caller that ignores the
  // result.
  if (!KWI_IsPlainFileName(buffer)) {
    std::memset(buffer, 0, units * sizeof(WCHAR));
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  return 1;
}

// Collects offset, size and name first and writes to out only when all three are there, so a
// failed call leaves out unchanged.
int KWI_NetIndexBase::GetFileTableEntry(KWI_NetFileEntry* out) {
  status_ = KWI_ST_BUSY;
  if (!data_ || !out) return 0;
  int64_t off = GetFileTableOffset();
  int64_t size = GetFileTableSize();
  WCHAR name[KWI_PATH_CHARS];
  int named = GetFileTableName(name, sizeof name);
  // The three getters overwrite status_, so it is set again; any failure among them is reported as
  // KWI_ST_BUSY.
  status_ = KWI_ST_BUSY;
  if (!named || off == -1 || size == -1) return 0;
  out->offset = off;
  out->size = size;
  std::memcpy(out->path, name, sizeof name);
  status_ = 0;
  return 1;
}

int32_t KWI_NetIndexBase::GetLevelEntryCount() {
  uint16_t w;
  status_ = 0;
  // The count is the file's byte 46, which the word conversion turned into the high byte of word 23.
  return Word(KWI_NIX_LEVEL_COUNT, &w) ? (w >> 8) : -1;
}

int32_t KWI_NetIndexBase::GetLevelEntrySize() {
  uint16_t v;
  status_ = 0;
  return Word(KWI_NIX_LEVEL_SIZE, &v) ? 2 * v : -1;
}

int32_t KWI_NetIndexBase::GetFileMode() {
  uint16_t v;
  status_ = 0;
  if (!Word(KWI_NIX_MODE, &v)) return -1;
  // 255 marks an index without a mode. status_ separates this from an unreadable word, which also
  // returns -1 but leaves status_ at 0.
  if (v == 255) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return -1;
  }
  return v;
}

int32_t KWI_NetIndexBase::GetLevelCodeAt(int32_t i) {
  uint16_t v;
  status_ = 0;
  if (!LevelWord(i, 0, &v)) return -1;
  return KWI_LevelCodeOf(v);
}

// Linear search in which the first match wins. A count of -1 skips the loop and ends as not found.
int32_t KWI_NetIndexBase::FindLevelEntry(int32_t levelCode) {
  int32_t count = GetLevelEntryCount();
  for (int32_t i = 0; i < count; ++i) {
    if (GetLevelCodeAt(i) == levelCode) {
      status_ = 0;
      return i;
    }
  }
  status_ = KWI_ST_BAD_ARGUMENT;
  return -1;
}

int32_t KWI_NetIndexBase::GetFileEntryCount(int32_t i) {
  uint16_t v;
  status_ = 0;
  return LevelWord(i, 1, &v) ? v : -1;
}

// Stored in words and returned in bytes, so a stored 12 becomes 24.
int32_t KWI_NetIndexBase::GetFileEntrySize(int32_t i) {
  uint16_t v;
  status_ = 0;
  return LevelWord(i, 2, &v) ? 2 * v : -1;
}

// which is the word number within the level entry itself; words 0 to 2 hold the code, entry count
// and entry size and have their own getters.
int32_t KWI_NetIndexBase::GetLevelSize(int32_t i, int32_t which) {
  uint16_t v;
  status_ = 0;
  if (which < 3 || which > 7) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return -1;
  }
  return LevelWord(i, static_cast<uint32_t>(which), &v) ? 2 * v : -1;
}

// ---- Network index with the loaded check ----
KWI_NetIndex::KWI_NetIndex() {
  header_ = &header_object_;
  path_ = s_path;
  data_ = static_cast<uint8_t*>(KWI_BlockAddr(KWI_NETINDEX_BLOCK_ID));
  size_ = s_size;
}

// The flag belongs to the class but the pointer to the object, so both are tested.
bool KWI_NetIndex::IsLoaded() { return s_loaded && data_; }
void KWI_NetIndex::SetPath(const WCHAR* path) { CopyPath(s_path, path, KWI_PATH_CHARS); }
// The block's contents stay in place; clearing the flag is what makes the checked readers refuse
// them and the next Load read again.
void KWI_NetIndex::ResetLoaded() {
  s_loaded = false;
  s_size = 0;
  s_path[0] = 0;
}

// Once loaded, further calls succeed without looking at their arguments, even for another path.
int KWI_NetIndex::Load(const WCHAR* path, uint32_t size, int64_t offset) {
  status_ = KWI_ST_BUSY;
  if (s_loaded) {
    status_ = 0;
    return 1;
  }
  if (!LoadTable(KWI_NETINDEX_BLOCK_ID, &data_, path, size, offset, &status_)) return 0;
  SetSize(size);
  SetPath(path);
  // Set last, so a failed read leaves the table marked as not loaded.
  s_loaded = true;
  return 1;
}

// Expands to a whole function body. The call is qualified with the base class so that the wrapper
// doesn't call itself.
#define KWI_NIX_CHECKED(type, call, notLoaded) \
  if (!IsLoaded()) {                           \
    status_ = KWI_ST_FILE;                     \
    return notLoaded;                          \
  }                                            \
  return KWI_NetIndexBase::call

int KWI_NetIndex::GetFileTableEntry(KWI_NetFileEntry* out) { KWI_NIX_CHECKED(int, GetFileTableEntry(out), 0); }
int64_t KWI_NetIndex::GetFileTableOffset() { KWI_NIX_CHECKED(int64_t, GetFileTableOffset(), -1); }
int64_t KWI_NetIndex::GetFileTableSize() { KWI_NIX_CHECKED(int64_t, GetFileTableSize(), -1); }
int KWI_NetIndex::GetFileTableName(WCHAR* b, int32_t c) { KWI_NIX_CHECKED(int, GetFileTableName(b, c), 0); }
int32_t KWI_NetIndex::GetLevelEntryCount() { KWI_NIX_CHECKED(int32_t, GetLevelEntryCount(), -1); }
int32_t KWI_NetIndex::GetLevelEntrySize() { KWI_NIX_CHECKED(int32_t, GetLevelEntrySize(), -1); }
int32_t KWI_NetIndex::GetFileMode() { KWI_NIX_CHECKED(int32_t, GetFileMode(), -1); }
int32_t KWI_NetIndex::GetLevelCodeAt(int32_t i) { KWI_NIX_CHECKED(int32_t, GetLevelCodeAt(i), -1); }
int32_t KWI_NetIndex::FindLevelEntry(int32_t c) { KWI_NIX_CHECKED(int32_t, FindLevelEntry(c), -1); }
int32_t KWI_NetIndex::GetFileEntryCount(int32_t i) { KWI_NIX_CHECKED(int32_t, GetFileEntryCount(i), -1); }
int32_t KWI_NetIndex::GetFileEntrySize(int32_t i) { KWI_NIX_CHECKED(int32_t, GetFileEntrySize(i), -1); }
int32_t KWI_NetIndex::GetLevelSize(int32_t i, int32_t w) { KWI_NIX_CHECKED(int32_t, GetLevelSize(i, w), -1); }

// ---- Network file table ----
const uint8_t* KWI_NetFileTableBase::GetTableData() { return data_; }

// off is a byte offset into the table, not an entry number, and mode decides where the path comes
// from. A mode of -1, as GetFileMode returns on failure, is refused.
int KWI_NetFileTableBase::GetEntry(int64_t off, int32_t mode, KWI_NetFileEntry* out) {
  status_ = KWI_ST_BUSY;
  if (!data_) return 0;
  uint32_t size = GetSize();
  if (off < 0 || off >= size || mode < 0 || !out) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return 0;
  }
  // An entry computed from a damaged index may start inside the table but end past it.
  if (static_cast<uint64_t>(off) + KWI_NFT_MIN_ENTRY > size || !header_) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return 0;
  }
  const uint8_t* e = data_ + off;
  uint32_t addr = (static_cast<uint32_t>(KWI_Host16(e + KWI_NFT_ADDR)) << 16) | KWI_Host16(e + KWI_NFT_ADDR + 2);
  int64_t offset = header_->AddrToOffset(addr);
  int64_t bytes = header_->SizeToBytes(KWI_Host16(e + KWI_NFT_SIZE));
  WCHAR path[KWI_PATH_CHARS] = {};
  // In these two modes the entry carries no name of its own to read; the data lies in the file
  // this table was loaded from.
  if (mode == KWI_NET_MODE_SAME_FILE || mode == KWI_NET_MODE_OWN_FILE) {
    CopyPath(path, path_, KWI_PATH_CHARS);
  } else if (mode == KWI_NET_MODE_NAMED_FILES) {
    std::u16string name;
    uint64_t at = static_cast<uint64_t>(off) + KWI_NFT_NAME;
    bool terminated = false;
    // The name has no fixed length, so the table's end is the only bound; reaching it without a
    // terminator rejects the entry.
    for (; at + 2 <= size; at += 2) {
      WCHAR c = static_cast<WCHAR>(KWI_Be16(data_ + at));
      if (c == 0) {
        terminated = true;
        break;
      }
      name.push_back(c);
    }
    if (!terminated || !KWI_IsPlainFileName(name.c_str())) {
      status_ = KWI_ST_EMPTY_ENTRY;
      return 0;
    }
    // The name is checked before the data root is put in front, since the check applies to a bare
    // file name.
    std::u16string full = DataRoot_Get() + name;
    CopyPath(path, full.c_str(), KWI_PATH_CHARS);
  } else {
    // An unknown mode leaves status_ at the KWI_ST_BUSY set on entry.
    return 0;
  }
  out->offset = offset;
  out->size = bytes;
  std::memcpy(out->path, path, sizeof path);
  status_ = 0;
  return 1;
}

KWI_NetFileTable::KWI_NetFileTable() {
  header_ = &header_object_;
  path_ = s_path;
  data_ = static_cast<uint8_t*>(KWI_BlockAddr(KWI_NETFILES_BLOCK_ID));
  size_ = s_size;
}

bool KWI_NetFileTable::IsLoaded() { return s_loaded && data_; }
void KWI_NetFileTable::SetPath(const WCHAR* path) { CopyPath(s_path, path, KWI_PATH_CHARS); }
void KWI_NetFileTable::ResetLoaded() {
  s_loaded = false;
  s_size = 0;
  s_path[0] = 0;
}

// Follows the same once-only rule as the index, but with its own flag, so the two tables are
// loaded and reset independently.
int KWI_NetFileTable::Load(const WCHAR* path, uint32_t size, int64_t offset) {
  status_ = KWI_ST_BUSY;
  if (s_loaded) {
    status_ = 0;
    return 1;
  }
  if (!LoadTable(KWI_NETFILES_BLOCK_ID, &data_, path, size, offset, &status_)) return 0;
  SetSize(size);
  SetPath(path);
  s_loaded = true;
  return 1;
}

int KWI_NetFileTable::GetEntry(int64_t off, int32_t mode, KWI_NetFileEntry* out) {
  if (!IsLoaded()) {
    status_ = KWI_ST_FILE;
    return 0;
  }
  return KWI_NetFileTableBase::GetEntry(off, mode, out);
}

// Hides the block until a load has succeeded, as data_ may already point to it before then.
const uint8_t* KWI_NetFileTable::GetTableData() { return IsLoaded() ? data_ : nullptr; }
