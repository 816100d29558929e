/*
 * Fetches map data blocks for parcels through a buffer pool. A position is turned into three cell
 * indexes; the first two select a directory block, the third an entry in it, and that entry leads
 * to the data block directly or through a small division table. Requests run to the end on the
 * calling thread under the server's lock, and their outcome passes through the shared status
 * member to the completion. Blocks taken from the pool must be handed to the completion, released,
 * or freed after a failed read on every way out.
 */
#include "mapdata/kwi_parcelserver.h"

#include <cstring>
#include <memory>
#include <new>

#include "mapdata/kwi_netindex.h"
#include "mapdata/kwi_parcel.h"
#include "mapdata/kwi_view.h"
#include "platform/file_access.h"

namespace {
// A named entry is 30 bytes long: a 4-byte value, a 2-byte size and then these 12 units of 2
// bytes.
constexpr uint32_t kNameUnits = 12;
constexpr uint32_t kNameAt = 6;
// Each star collects one character, so PD012.KWI yields 12 as the folder name.
const char16_t kPattern[] = u"PD0**.KWI";
constexpr uint32_t kPatternLength = 9;

// Entry size of a directory block or division table type; 0 for a type that has none.
uint32_t DirEntrySize(uint8_t type) {
  switch (type) {
    case 0: return 6;
    case 1:
    case 2: return 8;
    case 100: return 30;
    default: return 0;
  }
}

}  // namespace

bool KWI_ResolveDataFileName(const uint8_t* entry, int32_t capacity, WCHAR* path) {
  if (!entry || !path || capacity < 1) return false;
  // The names are stored little-endian inside the big-endian block: read each unit swapped back.
  WCHAR name[kNameUnits + 1] = {};
  for (uint32_t k = 0; k < kNameUnits; ++k) {
    const uint8_t* p = entry + kNameAt + 2 * k;
    WCHAR c = static_cast<WCHAR>((p[0] << 8) | p[1]);
    if (c == 0) break;
    name[k] = c;
  }
  // A name from the data may only name a file beside the directory block's own file.
  if (!KWI_IsPlainFileName(name)) return false;
  WCHAR collected[kNameUnits + 1] = {};
  uint32_t count = 0;
  bool matched = true;
  for (uint32_t k = 0; k < kPatternLength && matched; ++k) {
    if (kPattern[k] == u'*') {
      if (name[k] == 0 || count >= kNameUnits) matched = false;
      else collected[count++] = name[k];
    } else if (name[k] != kPattern[k]) {
      matched = false;
    }
  }
  size_t length = KWI_WLen(path, static_cast<size_t>(capacity));
  // No terminator within the capacity means that the path's end is unknown, so it is refused.
  if (length >= static_cast<size_t>(capacity)) return false;
  // The collected characters name the two-character folder of the block files ("\00\"). A path whose
  // first folder has another length keeps it: rewriting it would point into a folder that is not there.
  if (matched && count > 0 && length > count + 1 && path[0] == u'\\' && path[count + 1] == u'\\') {
    bool plain = true;
    // A separator among these characters would mean that they are not one folder name, and
    // overwriting it would change the depth of the path.
    for (uint32_t k = 0; k < count; ++k) plain = plain && path[k + 1] != u'\\';
    if (plain) {
      for (uint32_t k = 0; k < count; ++k) path[k + 1] = collected[k];
    }
  }
  size_t cut = length;
  while (cut > 0 && path[cut - 1] != u'\\') --cut;
  size_t nameLength = KWI_WLen(name, kNameUnits);
  // Keeps one unit free for the terminator, which is not part of the copied name.
  if (cut + nameLength >= static_cast<size_t>(capacity)) return false;
  for (size_t k = cut; k < length; ++k) path[k] = 0;
  std::memcpy(path + cut, name, nameLength * sizeof(WCHAR));
  path[cut + nameLength] = 0;
  path[capacity - 1] = 0;
  return true;
}

// Directory blocks and data blocks share one pool; the length check keeps their keys apart before
// any bytes are compared.
bool KWI_ParcelRecordKey::Equals(const KWI_BlockKey& other) const {
  return other.GetLength() == sizeof words_ && std::memcmp(other.GetKeyData(), words_, sizeof words_) == 0;
}

uint32_t KWI_ParcelRecordKey::Hash() const { return KWI_HashWords(words_, 3); }

// Keys that compare equal must hash alike. An undivided block matches whatever the quadrant, so
// hashing the quadrant would make such a block unfindable from another quadrant.
uint32_t KWI_ParcelBlockKey::Hash() const {
  // Words 0-3 are the parcel, word 6 the mode; the quadrant (4, 5) and the flag (7) are left out.
  return static_cast<uint32_t>((KWI_HashSum(words_, 4) + KWI_HashTerm(words_[6], 4)) >> 32);
}

KWI_BlockKey* KWI_ParcelRecordKey::Clone() const {
  return new (std::nothrow) KWI_ParcelRecordKey(words_[0], words_[1], words_[2]);
}

bool KWI_ParcelBlockKey::Equals(const KWI_BlockKey& other) const {
  if (other.GetLength() != sizeof words_) return false;
  // Every pool hit asks this once: the words are read one by one and their differences gathered,
  // so that the comparison costs neither a copy of the key nor a branch per word.
  const auto* o = static_cast<const uint8_t*>(other.GetKeyData());
  const auto differs = [&](int32_t i) {
    int32_t w;
    std::memcpy(&w, o + i * sizeof w, sizeof w);
    return static_cast<uint32_t>(w ^ words_[i]);
  };
  uint32_t difference = differs(0) | differs(1) | differs(2) | differs(3) | differs(6);
  // The flag is taken from this key alone; the other key's flag is not looked at. Read searches
  // with an undivided key, so quadrants are told apart only when the stored, divided key does the
  // comparing.
  if (words_[7]) difference |= differs(4) | differs(5);
  return difference == 0;
}

// The divided flag is copied too, since without it the copy would match every quadrant of the
// parcel. Null when memory runs out.
KWI_BlockKey* KWI_ParcelBlockKey::Clone() const {
  return new (std::nothrow)
      KWI_ParcelBlockKey(words_[0], words_[1], words_[2], words_[3], words_[4], words_[5], words_[6], words_[7] != 0);
}

void KWI_ParcelReadRequest::Run(KWI_ParcelServer* server) { server->HandleRead(this); }
void KWI_ParcelLocateRequest::Run(KWI_ParcelServer* server) { server->HandleLocate(this); }

KWI_ParcelServer* KWI_ParcelServer::s_instance = nullptr;

KWI_ParcelServer* KWI_ParcelServer::Instance() {
  if (!s_instance) s_instance = new (std::nothrow) KWI_ParcelServer();
  return s_instance;
}

// The previous server is handed back and not deleted. The new one must come from new, because
// Destroy deletes whatever is installed.
KWI_ParcelServer* KWI_ParcelServer::Replace(KWI_ParcelServer* server) {
  KWI_ParcelServer* previous = s_instance;
  s_instance = server;
  return previous;
}

void KWI_ParcelServer::Destroy() {
  delete s_instance;
  s_instance = nullptr;
}

// The return value tells only whether the request could be made. A read that fails still returns
// 0, and its status goes to the completion.
AL_Status KWI_ParcelServer::Read(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t mode,
                                 KWI_Completion* completion, int32_t selectorX, int32_t selectorY,
                                 int32_t priority) {
  std::unique_ptr<KWI_ParcelReadRequest> r(new (std::nothrow) KWI_ParcelReadRequest(
      level, selectorX, selectorY, latWord, lonWord, mode, completion, priority));
  if (!r) return KWI_ST_REQUEST_NOT_MADE;
  // Held for the whole request, because the status, file and pool are shared by all requests. The
  // mutex is recursive, so the same thread may enter again while a request runs.
  std::lock_guard<std::recursive_mutex> g(Lock());
  r->Run(this);
  return 0;
}

AL_Status KWI_ParcelServer::ReadEx(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t x, int32_t y,
                                   int32_t mode, KWI_Completion* completion, int32_t priority) {
  // 2048 is half of the 4096 steps across a parcel, so x 3000 and y 100 select column 1, row 0.
  return Read(level, latWord, lonWord, mode, completion, x >= 2048 ? 1 : 0, y >= 2048 ? 1 : 0, priority);
}

AL_Status KWI_ParcelServer::Locate(int32_t level, uint32_t latWord, uint32_t lonWord, KWI_Completion* completion,
                                   int32_t priority) {
  std::unique_ptr<KWI_ParcelLocateRequest> r(
      new (std::nothrow) KWI_ParcelLocateRequest(level, latWord, lonWord, completion, priority));
  if (!r) return KWI_ST_REQUEST_NOT_MADE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  r->Run(this);
  return 0;
}

bool KWI_ParcelServer::CellLookup(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t cells[3]) {
  int32_t lon = 0, lat = 0;
  // The conversion may have written a position even when it fails, so both values are set back to
  // 0 and the management data decides what to make of that position.
  if (!KWI_ParcelToLonLat(latWord, lonWord, 0, level, &lon, &lat)) {
    lon = 0;
    lat = 0;
  }
  if (!mgmt_.GetCellIndexes(level, lon, lat, cells)) {
    status_ = mgmt_.GetStatus();
    return false;
  }
  return true;
}

// On success the caller holds the block and must release it. The path is filled in as well,
// because directory entries without a name of their own refer to the same file.
bool KWI_ParcelServer::GetDirectoryBlock(int32_t level, int32_t cell1, int32_t cell2, KWI_BlockInfo* block,
                                         WCHAR* path) {
  KWI_ParcelRecordKey key(cell1, cell2, level);
  *block = pool_->Find(key);
  // The pool keeps only the block, so on a hit the path is built again from the management data.
  if (block->address) {
    mgmt_.GetBlockFilePath(level, cell1, cell2, path, 2 * KWI_LOCATION_PATH_CHARS);
    return true;
  }
  KWI_BlockLocation where;
  if (!mgmt_.GetBlockLocation(level, cell1, cell2, &where)) {
    status_ = mgmt_.GetStatus();
    return false;
  }
  // The offset is later cast to a signed and the size to an unsigned 32-bit number; values that do
  // not fit are refused here.
  if (where.offset < 0 || where.offset > 0x7FFFFFFF || where.size < 1 || where.size > 0xFFFFFFFFll) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  std::memcpy(path, where.path, sizeof where.path);
  uint32_t size = static_cast<uint32_t>(where.size);
  AL_FileLock lock;
  if (!file_->Open(where.path)) {
    status_ = file_->GetStatus() == AL_FILE_ERR_MAP_FILE_OPEN ? KWI_ST_NO_FILE : KWI_ST_FILE;
    return false;
  }
  // Allocated only once the file is open, so a missing file takes no room in the pool.
  void* buffer = pool_->Alloc(size, &key);
  if (!buffer) {
    file_->Close();
    status_ = KWI_ST_POOL_FULL;
    return false;
  }
  uint32_t got = 0;
  bool ok = file_->Seek(0, static_cast<int32_t>(where.offset)) && file_->Read(buffer, size, &got) && got > 0;
  file_->Close();
  if (!ok) {
    // Freed and not released, since the buffer already carries its key but holds no valid data.
    pool_->Free(buffer);
    status_ = KWI_ST_FILE;
    return false;
  }
  // Swapped in place once, right after reading; a later pool hit returns words already in host
  // order and must not swap them again.
  KWI_SwapWords(buffer, static_cast<int32_t>(size / 2));
  block->address = buffer;
  block->size = size;
  block->used = size;
  return true;
}

// Finds entry n and fills division with one sub-block or with up to four. A non-zero size word
// means that the entry addresses the data itself; with a zero size, a value of all ones marks an
// empty entry and another value points to a division table in the same block.
bool KWI_ParcelServer::ParseDirectory(const uint8_t* block, uint32_t blockSize, int32_t n, int32_t level,
                                      int32_t mode, KWI_BlockDivision* division, const WCHAR* path) {
  status_ = KWI_ST_BUSY;
  if (!block || !path || !division || n < 0) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return false;
  }
  if (!mgmt_.IsLoaded()) {
    status_ = KWI_ST_BUSY;
    return false;
  }
  KWI_BlockView view(block, blockSize);
  uint16_t first = 0, lengthWord = 0;
  if (!view.Word(0, &first)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  uint64_t headerLength = 4;
  // In mode 1 the header gives its own length in words, so a length word of 6 puts the first entry
  // at byte 12; otherwise the entries start at byte 4.
  if (mode == 1) {
    if (!view.Word(1, &lengthWord) || lengthWord == 0xFFFF) {
      status_ = KWI_ST_EMPTY_ENTRY;
      return false;
    }
    headerLength = 2ull * lengthWord;
  }
  WCHAR local[KWI_DIVISION_PATH_CHARS] = {};
  size_t pathLength = KWI_WLen(path, KWI_DIVISION_PATH_CHARS);
  if (pathLength >= KWI_DIVISION_PATH_CHARS) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return false;
  }
  // Name resolution works on this copy, so the caller's path stays unchanged.
  std::memcpy(local, path, pathLength * sizeof(WCHAR));
  uint8_t type = static_cast<uint8_t>(first & 0xFF);
  uint32_t entrySize = DirEntrySize(type);
  if (entrySize == 0) {
    status_ = KWI_ST_BUSY;
    return false;
  }
  // The sum is formed in 64 bits and checked against the block before the entry is read. With type
  // 0 and a 4-byte header, entry 5 starts at byte 34.
  uint64_t at = headerLength + static_cast<uint64_t>(n) * entrySize;
  if (!view.Has(at, entrySize)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  const uint8_t* entry = block + at;
  if (type == 100 && !KWI_ResolveDataFileName(entry, KWI_DIVISION_PATH_CHARS, local)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  *division = KWI_BlockDivision();
  uint32_t value = KWI_Host32Pair(entry);
  uint16_t units = KWI_Host16(entry + 4);
  // Copies the path as it stands at the time of the call, so names must be resolved before this is
  // used.
  auto fill = [&](KWI_DivisionEntry* d, const uint8_t* e) {
    d->offset = header_.AddrToOffset(KWI_Host32Pair(e));
    d->size = header_.SizeToBytes(KWI_Host16(e + 4));
    std::memcpy(d->path, local, sizeof local);
  };
  if (units != 0) {
    division->columns = division->rows = division->count = 1;
    fill(&division->entries[0], entry);
    status_ = 0;
    return true;
  }
  if (value == 0xFFFFFFFFu) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  // The value counts words from the start of the block, so 100 means byte 200. The table's entries
  // follow 4 bytes later.
  uint64_t table = 2ull * value;
  uint16_t tableWord = 0;
  if (!view.Word(value, &tableWord)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  // Bits 8 and 9 choose one of the level's subdivisions, which gives the columns and rows of the
  // table.
  int32_t which = (tableWord >> 8) & 3;
  int32_t levelIndex = mgmt_.FindLevel(level);
  int32_t columns = mgmt_.GetSubColumns(which, levelIndex);
  int32_t rows = mgmt_.GetSubRows(which, levelIndex);
  // The division record holds four sub-blocks; a larger division read from the data is refused.
  if (levelIndex < 0 || columns < 1 || rows < 1 || columns * rows > static_cast<int32_t>(KWI_DIVISION_ENTRIES)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  int32_t count = columns * rows;
  uint8_t tableType = static_cast<uint8_t>(tableWord & 0xFF);
  uint32_t tableEntry = tableType == 0 ? 6 : tableType == 100 ? 30 : 0;
  if (tableEntry == 0) {
    status_ = KWI_ST_BUSY;
    return false;
  }
  if (!view.Has(table + 4, static_cast<uint64_t>(count) * tableEntry)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  // The name in the first table entry serves for all sub-blocks; names in the later entries are
  // not read.
  if (tableType == 100 && !KWI_ResolveDataFileName(block + table + 4, KWI_DIVISION_PATH_CHARS, local)) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return false;
  }
  division->columns = columns;
  division->rows = rows;
  division->count = count;
  // The entries lie row by row, the order in which Read computes its sub-block index.
  for (int32_t k = 0; k < count; ++k) fill(&division->entries[k], block + table + 4 + k * tableEntry);
  status_ = 0;
  return true;
}

// Every read and locate first needs a wired server, the loaded header and management data, and the
// cells of the position; the status says which was missing.
bool KWI_ParcelServer::BeginRequest(int32_t level, uint32_t latWord, uint32_t lonWord, int32_t cells[3]) {
  if (!file_ || !pool_) {
    status_ = KWI_ST_NO_READER;
    return false;
  }
  status_ = KWI_ST_BUSY;
  if (!header_.IsLoaded() || !mgmt_.IsLoaded()) {
    status_ = KWI_ST_BUSY;
    return false;
  }
  return CellLookup(level, latWord, lonWord, cells);
}

void KWI_ParcelServer::HandleRead(KWI_ParcelReadRequest* r) {
  if (!r) {
    status_ = KWI_ST_NO_REQUEST;
    return;
  }
  Read(r);
  // The status follows the data, so every way out of Read must have set the status before it
  // returns.
  if (r->completion) r->completion->SetStatus(status_);
}

void KWI_ParcelServer::Read(KWI_ParcelReadRequest* r) {
  int32_t cells[3];
  if (!BeginRequest(r->level, r->latWord, r->lonWord, cells)) return;
  // Whether the parcel is divided is known only after its directory is parsed, so the search
  // starts with the flag clear.
  KWI_ParcelBlockKey key(cells[0], cells[1], cells[2], r->level, r->selectorX, r->selectorY, r->mode, false);
  KWI_BlockInfo hit = pool_->Find(key);
  if (hit.address) {
    // BeginRequest leaves the status at busy, so a hit must clear it. The held block then passes
    // to the completion, or is released when there is none.
    status_ = 0;
    if (r->completion) r->completion->SetData(hit.address, hit.used);
    else pool_->Release(hit.address);
    return;
  }
  KWI_BlockInfo dir;
  WCHAR path[KWI_LOCATION_PATH_CHARS] = {};
  // From here on the directory block is held, and each later exit has to release it.
  if (!GetDirectoryBlock(r->level, cells[0], cells[1], &dir, path)) return;
  KWI_BlockDivision division;
  if (!ParseDirectory(static_cast<const uint8_t*>(dir.address), dir.used, cells[2], r->level, r->mode, &division,
                      path)) {
    pool_->Release(dir.address);
    return;
  }
  int32_t sub = 0;
  if (division.count != 1) {
    // Clamped per axis: a parcel split only one way takes the half its position lies in.
    int32_t sx = r->selectorX < division.columns - 1 ? r->selectorX : division.columns - 1;
    int32_t sy = r->selectorY < division.rows - 1 ? r->selectorY : division.rows - 1;
    // With two columns and one row, selectors 1 and 1 clamp to 1 and 0 and pick sub-block 1.
    sub = sx + sy * division.columns;
    // Must come before Alloc, which receives the key; otherwise the block would be filed as valid
    // for the whole parcel.
    key.SetDivided(true);
    if (sx < 0 || sy < 0 || sub < 0 || sub > 3 || sub >= division.count) {
      status_ = KWI_ST_BAD_ARGUMENT;
      pool_->Release(dir.address);
      return;
    }
  }
  const KWI_DivisionEntry& e = division.entries[sub];
  // An entry that is present but has no usable size or offset counts as empty, and the size must
  // fit the 32-bit cast below.
  if (e.size <= 0 || e.size > 0xFFFFFFFFll || e.offset < 0) {
    status_ = KWI_ST_EMPTY_ENTRY;
    pool_->Release(dir.address);
    return;
  }
  uint32_t size = static_cast<uint32_t>(e.size);
  void* buffer = pool_->Alloc(size, &key);
  if (!buffer) {
    status_ = KWI_ST_POOL_FULL;
    pool_->Release(dir.address);
    return;
  }
  bool ok = ReadBlock(e.path, e.offset, size, buffer, r->completion, r->priority);
  if (ok) {
    if (r->completion) r->completion->SetData(buffer, size);
    else pool_->Release(buffer);  // nobody would hold a block read without a completion
  } else {
    pool_->Free(buffer);
    status_ = KWI_ST_FILE;
  }
  pool_->Release(dir.address);
}

void KWI_ParcelServer::HandleLocate(KWI_ParcelLocateRequest* r) {
  if (!r) {
    status_ = KWI_ST_NO_REQUEST;
    return;
  }
  Locate(r);
  if (r->completion) r->completion->SetStatus(status_);
}

// Stops at the directory block and delivers all of it; the third cell index, which would pick the
// parcel's entry, is not used.
void KWI_ParcelServer::Locate(KWI_ParcelLocateRequest* r) {
  int32_t cells[3];
  if (!BeginRequest(r->level, r->latWord, r->lonWord, cells)) return;
  KWI_BlockInfo dir;
  WCHAR path[KWI_LOCATION_PATH_CHARS] = {};
  if (!GetDirectoryBlock(r->level, cells[0], cells[1], &dir, path)) return;
  // Neither step before this one reports success in the status, which still says busy from
  // BeginRequest.
  status_ = 0;
  if (r->completion) r->completion->SetData(dir.address, dir.used);
  else pool_->Release(dir.address);
}
