/*
 * Loads the head of a toll table into one memory block, converts it from big-endian in place, and
 * answers gate lookups and fees from it. The control forwards to its manager, whose loader must be
 * created and then attached to its memory before LoadTable can succeed. LoadTable reads the head
 * through the loader, divides the caller's work area and opens the same file for fee reads. GetFee
 * finds both gates in the head and reads just the two bytes of their fee from the file. A table's
 * state points into the loader's block, so its head lasts no longer than the loader and changes
 * when the loader reads again.
 */
#include "routeplan/path_toll_table.h"

#include <cstring>
#include <new>
#include <string>

#include "mapdata/kwi_base.h"
#include "platform/file_access.h"
#include "platform/log.h"
#include "platform/memory_block.h"
#include "routeplan/path_bytes.h"
#include "wincompat/wstring.h"

namespace {
const WCHAR kManagerSource[] = u"TollTableDataManagerBase";
const WCHAR kBlockSource[] = u"CTollControlBlock";
const WCHAR kLoaderSource[] = u"LoadTollHeadBase";

constexpr uint32_t kPathChars = 260;

std::u16string Number(uint64_t value) { return WStr_FromUtf8(std::to_string(value)); }

// A part of a toll table that its head places beyond the file's end: the table is damaged, and told.
void TellBeyondEnd(const WCHAR* path, const char16_t* what, uint64_t at, uint64_t bytes, uint64_t fileSize) {
  // A byte count of 0 leaves out the bracketed size, as for a seek, which has a target but no
  // length.
  AL_File_TellDamage(path, std::u16string(what) + u" at " + Number(at) +
                               (bytes ? u" (" + Number(bytes) + u" bytes)" : std::u16string()) +
                               u" lies beyond the file's end (the file has " + Number(fileSize) + u" bytes)");
}

// The first part of a head as read (its words still big-endian) that its counts place past the
// bytes read, with where it starts and the bytes it needs: the same parts, to the same extent, that
// the conversion of the head leaves unconverted. Null when every part lies within them.
const char16_t* HeadPartCut(const uint8_t* head, uint32_t size, uint64_t* at, uint64_t* bytes) {
  const auto be16 = [&](uint64_t p) -> uint32_t { return (uint32_t{head[p]} << 8) | head[p + 1]; };
  // Writes at and bytes on every test, even one that passes, so the caller may use them only with
  // a non-null answer.
  const auto beyond = [&](uint64_t start, uint64_t need) {
    *at = start;
    *bytes = need;
    return start + need > size;
  };
  // A head this short has no counts to test; LoadKind tells that case itself when SwapHeader
  // refuses it.
  if (size < TOLL_HEADER_SIZE) return nullptr;
  const uint32_t gateCount = be16(TOLL_H_GATE_COUNT);
  if (gateCount && beyond(be16(TOLL_H_GATES), uint64_t{gateCount} * TOLL_GATE_ENTRY_SIZE)) return u"the gate table";
  uint64_t list = be16(TOLL_H_LISTS);
  for (uint32_t i = 0, n = be16(TOLL_H_LIST_COUNT); i < n; ++i) {
    // The order matters: the count word must be known to lie inside before be16 reads it for the
    // full length. A list of 3 gates takes 2 + 2 * 3 = 8 bytes, and the next list starts right
    // behind it.
    if (beyond(list, 2) || beyond(list, 2 + 2ull * be16(list))) return u"a gate list";
    list += 2 + 2ull * be16(list);
  }
  const uint32_t groupCount = be16(TOLL_H_GROUP_COUNT);
  if (groupCount && beyond(be16(TOLL_H_GROUPS), uint64_t{groupCount} * TOLL_GROUP_RECORD_SIZE))
    return u"the group records";
  const uint32_t tableA = be16(TOLL_H_TABLE_A_COUNT), tableB = be16(TOLL_H_TABLE_B_COUNT);
  if (tableA && beyond(be16(TOLL_H_TABLE_A), uint64_t{tableA} * TOLL_TABLE_ENTRY_SIZE)) return u"the first table";
  if (tableB && beyond(be16(TOLL_H_TABLE_B), uint64_t{tableB} * TOLL_TABLE_ENTRY_SIZE)) return u"the second table";
  return nullptr;
}

TollTableDataManagerBase* NewManager() { return new (std::nothrow) TollTableDataManager(); }
LoadTollHeadBase* NewLoader() { return new (std::nothrow) TollHeadLoader(); }

// Made at the first TollControl_GetInstance and kept until TollControl_Destroy.
TollControl* gControl = nullptr;
TollControl* DefaultGetter();
TollControl_Getter gGetter = DefaultGetter;
TollControl_Release gRelease = nullptr;
TollManager_Factory gManagerFactory = NewManager;
TollLoader_Factory gLoaderFactory = NewLoader;

TollControl* DefaultGetter() {
  auto* control = new (std::nothrow) TollControl();
  if (control == nullptr) return nullptr;
  TollTableDataManagerBase* manager = gManagerFactory == nullptr ? nullptr : gManagerFactory();
  // A control without a manager is not handed out: it is deleted, the instance stays null, and a
  // later TollControl_GetInstance tries the factory again.
  if (manager == nullptr) {
    delete control;
    return nullptr;
  }
  control->SetManager(manager);
  return control;
}

// A bounded copy of a terminated text; false when it does not fit with its terminator.
bool CopyPath(WCHAR* destination, const std::u16string& text) {
  // Emptied first, so that a text that is too long leaves an empty path and not the previous one.
  // With 260 places, 259 characters are the longest that fit.
  destination[0] = 0;
  if (text.size() + 1 > kPathChars) return false;
  std::memcpy(destination, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return true;
}

// Swaps the two bytes of each of count words from at, when they all lie within size; false (and
// nothing swapped) otherwise.
bool SwapWords(uint8_t* head, uint32_t size, uint64_t at, uint64_t count) {
  // The 64-bit arithmetic keeps a damaged offset or count from wrapping past this test. Swapping
  // the same words again restores them, which SwapHeader uses to undo a list count.
  if (at + 2 * count > size) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t* p = head + at + 2 * i;
    uint8_t t = p[0];
    p[0] = p[1];
    p[1] = t;
  }
  return true;
}

// Works only on a converted head and checks no bounds: callers must know that the 20 header bytes
// are in memory.
uint16_t HeadWord(const CTollControlBlock::State* s, uint32_t at) { return PATH_Le16(s->head + at); }

// The gate entries of the head that lie wholly in memory.
uint32_t GatesInMemory(const CTollControlBlock::State* s) {
  uint32_t count = HeadWord(s, TOLL_H_GATE_COUNT);
  uint32_t at = HeadWord(s, TOLL_H_GATES);
  // Without this test the subtraction below would wrap for an offset past the end.
  if (at >= s->headSize) return 0;
  // The header's count can exceed what was read. With 14,336 bytes in memory, gates at 20 and a
  // count of 2,000, room is 14,316 / 8 = 1,789, and that is the answer.
  uint32_t room = (s->headSize - at) / TOLL_GATE_ENTRY_SIZE;
  return count < room ? count : room;
}

// Binary search, so the gate entries must be in ascending order of number; of equal numbers the
// first entry is found. A non-null answer also proves that the table is loaded and the header is
// whole, so callers may read header words after it.
const uint8_t* FindExact(const CTollControlBlock::State* s, uint16_t gate) {
  if (s == nullptr || s->tableLoaded == 0 || s->head == nullptr || s->headSize < TOLL_HEADER_SIZE) return nullptr;
  uint32_t count = GatesInMemory(s);
  if (count == 0) return nullptr;
  const uint8_t* gates = s->head + HeadWord(s, TOLL_H_GATES);
  // The first entry whose number is not below the one wanted.
  uint32_t low = 0, high = count;
  while (low < high) {
    uint32_t mid = low + (high - low) / 2;
    if (PATH_Le16(gates + mid * TOLL_GATE_ENTRY_SIZE + TOLL_G_NUMBER) < gate) {
      low = mid + 1;
    } else {
      high = mid;
    }
  }
  if (low >= count) return nullptr;
  const uint8_t* entry = gates + low * TOLL_GATE_ENTRY_SIZE;
  return PATH_Le16(entry + TOLL_G_NUMBER) == gate ? entry : nullptr;
}

// A lookup that tries a number with bit 15 again without it.
const uint8_t* FindWithRetry(const CTollControlBlock::State* s, uint16_t gate) {
  // The number as given wins: 0x8005 is tried first, and 5 only when that is missing.
  const uint8_t* entry = FindExact(s, gate);
  if (entry == nullptr && (gate & 0x8000) != 0) entry = FindExact(s, static_cast<uint16_t>(gate & 0x7FFF));
  return entry;
}
}  // namespace

// ---- CTollControlBlock ----
CTollControlBlock::CTollControlBlock() = default;

// Frees the file object only; the work area and the head are not owned here.
CTollControlBlock::~CTollControlBlock() { Close(); }

// Keeps the pointer without copying the area, so the area must outlive the table's use of it.
// LoadTable lays out its parts later.
void CTollControlBlock::SetWorkArea(uint8_t* area, uint32_t size, uint32_t callerWord) {
  state_.workArea = area;
  state_.workAreaSize = area == nullptr ? 0 : size;
  state_.callerWord = callerWord;
}

int CTollControlBlock::Open(const WCHAR* path) {
  Close();
  if (path == nullptr || path[0] == 0) return 0;
  std::u16string text(path);
  if (!CopyPath(path_, text)) return 0;
  file_ = new (std::nothrow) KWI_FileReader();
  if (file_ == nullptr) return 0;
  AL_FileLock lock;
  uint32_t size = file_->GetFileSize(path_);
  // A size of 0xFFFFFFFF stands for failure, as in LoadKind. Close then deletes the file object,
  // so IsOpen answers false after a failed Open.
  if (size == 0xFFFFFFFFu || !file_->Open(path_)) {
    Close();
    return 0;
  }
  fileSize_ = size;
  position_ = 0;
  return 1;
}

// Leaves state_ alone: tableLoaded is cleared by UnloadTable or the next LoadTable, not here. A
// second call finds file_ null and just resets the fields.
void CTollControlBlock::Close() {
  if (file_ != nullptr) {
    file_->Close();
    delete file_;
    file_ = nullptr;
  }
  path_[0] = 0;
  fileSize_ = 0;
  position_ = 0;
}

// Moves only this block's own position; the file is not touched until Read. The end itself is
// allowed: in a file of 100 bytes, origin 2 with offset -2 gives 98 and with offset 0 gives 100. A
// refused target leaves the position as it was.
int CTollControlBlock::Seek(int64_t offset, uint32_t origin) {
  if (file_ == nullptr || origin > 2) return 0;
  int64_t base = origin == 0 ? 0 : origin == 1 ? static_cast<int64_t>(position_) : static_cast<int64_t>(fileSize_);
  int64_t target = base + offset;
  if (target < 0 || target > static_cast<int64_t>(fileSize_)) {
    if (target > static_cast<int64_t>(fileSize_))
      TellBeyondEnd(path_, u"the place sought", static_cast<uint64_t>(target), 0, fileSize_);
    return 0;
  }
  position_ = static_cast<uint64_t>(target);
  return 1;
}

int CTollControlBlock::Read(void* buffer, uint32_t size, uint32_t count) {
  if (file_ == nullptr || buffer == nullptr) return 0;
  uint64_t total = static_cast<uint64_t>(size) * count;
  if (total == 0) return 1;
  // Passing this test also means that total fits the 32 bits it is narrowed to below, as fileSize_
  // is a 32-bit value.
  if (position_ + total > fileSize_) {
    TellBeyondEnd(path_, u"a read", position_, total, fileSize_);
    return 0;
  }
  // The file object is shared by every reader of the process: open, place and read under its lock,
  // from the position this block keeps itself.
  AL_FileLock lock;
  if (!file_->Open(path_) || !file_->Seek(static_cast<int32_t>(position_), 0)) return 0;
  uint32_t got = 0;
  if (!file_->ReadBytes(buffer, static_cast<uint32_t>(total), &got) || got != total) return 0;
  // Moves on only after a whole read, so a failed one leaves the position where it was.
  position_ += total;
  return 1;
}

// ---- LoadTollHeadBase ----
LoadTollHeadBase::~LoadTollHeadBase() { delete block_; }

// headBuffer_ marks an attached block and is set only after the size test, so a failed call can be
// tried again with the handle already made.
int LoadTollHeadBase::AttachArea() {
  if (headBuffer_ != nullptr) return 1;
  if (block_ == nullptr) block_ = new (std::nothrow) AL_MemBlockHandle(TOLL_HEAD_BLOCK_ID);
  if (block_ == nullptr) return 0;
  auto* memory = static_cast<uint8_t*>(block_->GetAddr());
  uint32_t size = block_->GetSize();
  // More than 1,024 + 20 = 1,044 bytes are needed, so that the head area has room beyond a bare
  // header.
  if (memory == nullptr || size <= TOLL_HEAD_BLOCK_OFFSET + TOLL_HEADER_SIZE) return 0;
  kindWord_ = memory;
  PATH_PutLe16(kindWord_, 0);
  loaded_ = 0;
  headBuffer_ = memory + TOLL_HEAD_BLOCK_OFFSET;
  // The smaller of the two sizes counts: a block of 9,216 bytes leaves 8,192 for the head, while
  // one of 16,384 leaves 15,360 and is held to 14,336.
  blockSize_ = size - TOLL_HEAD_BLOCK_OFFSET < TOLL_HEAD_SIZE ? size - TOLL_HEAD_BLOCK_OFFSET : TOLL_HEAD_SIZE;
  return 1;
}

// The kind lives in the first two bytes of the memory block, not in the object; the answer is 0
// until the block is attached.
uint16_t LoadTollHeadBase::GetKind() const { return kindWord_ == nullptr ? 0 : PATH_Le16(kindWord_); }

void LoadTollHeadBase::SetKind(uint16_t kind) {
  loaded_ = 0;
  if (kindWord_ != nullptr) PATH_PutLe16(kindWord_, kind);
}

bool LoadTollHeadBase::GetFileName(uint16_t kind, WCHAR* path) const {
  // A kind other than 1 and 2 gives TOLL.TBL. The name has no folder; TollHeadLoader adds one and
  // assigns the kinds differently.
  const char16_t* name = kind == 1 ? u"TOLLMID.TBL" : kind == 2 ? u"TOLLLIG.TBL" : u"TOLL.TBL";
  return CopyPath(path, name);
}

int LoadTollHeadBase::Load() { return LoadKind(GetKind()); }

int LoadTollHeadBase::LoadKind(uint16_t kind) {
  // A head already loaded for this kind is answered without touching the file. A load stores only
  // the low 8 bits of the kind, so a kind above 255 does not match here and is read again.
  if (loaded_ != 0 && kindWord_ != nullptr && GetKind() == kind) return 1;
  if (headBuffer_ == nullptr) {
    LOG_ReportError(kLoaderSource, __LINE__, TOLL_ERR_HEAD_NOT_LOADED, 0xFFFFFFFFu);
    return 0;
  }
  // The head is marked loaded only once it has been read whole and converted: a failed load must
  // not leave a head that the next load of the same kind takes as good.
  loaded_ = 0;
  head_ = nullptr;
  headSize_ = 0;
  // kindWord_ needs no test of its own, since AttachArea sets it before headBuffer_.
  PATH_PutLe16(kindWord_, static_cast<uint16_t>(kind & 0xFF));
  if (!GetFileName(kind, path_)) {
    LOG_ReportError(kLoaderSource, __LINE__, TOLL_ERR_CANNOT_OPEN, 0xFFFFFFFFu);
    return 0;
  }
  KWI_FileReader reader;
  AL_FileLock lock;
  uint32_t size = reader.GetFileSize(path_);
  if (size == 0 || size == 0xFFFFFFFFu) {
    // No file is no fee; a file of no bytes is a damaged one.
    if (size == 0) AL_File_TellDamage(path_, u"the file has 0 bytes");
    LOG_ReportError(kLoaderSource, __LINE__, TOLL_ERR_FILE_MISSING, 0xFFFFFFFFu);
    return 0;
  }
  // A file longer than the head area is no error: only its first part is kept here, and fees are
  // read from the file later.
  uint32_t want = size < blockSize_ ? size : blockSize_;
  uint32_t got = 0;
  if (!reader.Open(path_) || !reader.Seek(0, 0) || !reader.ReadBytes(headBuffer_, want, &got) || got != want) {
    AL_File_TellDamage(path_, u"its head (" + Number(want) + u" bytes) cannot be read");
    LOG_ReportError(kLoaderSource, __LINE__, TOLL_ERR_FILE_MISSING, 0xFFFFFFFFu);
    return 0;
  }
  // A part cut by the bytes read leaves the head loaded for the parts that are whole (their fees
  // are still found), but the file is damaged, and told.
  uint64_t cutAt = 0, cutBytes = 0;
  // Must run before SwapHeader, because it reads the words as big-endian.
  const char16_t* cut = HeadPartCut(headBuffer_, got, &cutAt, &cutBytes);
  TollControl* control = TollControl_GetInstance();
  if (cut && control != nullptr) {
    // When got equals size, the whole file is in memory and the part passes the file's end;
    // otherwise it passes only the bytes kept. With 14,336 of 40,000 bytes read, a part ending at
    // 15,000 is told as beyond the head.
    if (got == size) TellBeyondEnd(path_, cut, cutAt, cutBytes, size);
    else AL_File_TellDamage(path_, std::u16string(cut) + u" at " + Number(cutAt) + u" (" + Number(cutBytes) +
                                       u" bytes) lies beyond the head's " + Number(got) + u" bytes");
  }
  // Conversion goes through the control, so that a manager from another factory can override it.
  // SwapHeader of the base manager refuses a head of under 20 bytes, hence the size told below.
  if (control == nullptr || !control->SwapHeader(headBuffer_, got)) {
    if (control != nullptr) TellBeyondEnd(path_, u"the head", 0, TOLL_HEADER_SIZE, size);
    LOG_ReportError(kLoaderSource, __LINE__, TOLL_ERR_FILE_MISSING, 0xFFFFFFFFu);
    return 0;
  }
  // Set last, so that a failed read leaves GetHead null instead of showing an unconverted head.
  head_ = headBuffer_;
  headSize_ = got;
  loaded_ = 1;
  return 1;
}

// ---- TollHeadLoader ----
int TollHeadLoader::Load() {
  // SetKind clears loaded_, which defeats the shortcut in LoadKind. Kind 1 means TOLL.TBL in this
  // class's GetFileName, where the base gives TOLLMID.TBL.
  SetKind(1);
  return LoadKind(1);
}

bool TollHeadLoader::GetFileName(uint16_t kind, WCHAR* path) const {
  const char16_t* name = kind == 0 ? u"TOLLMID.TBL" : kind == 2 ? u"TOLLLIG.TBL" : u"TOLL.TBL";
  // The folder counts towards the 260 places; a path that is too long makes LoadKind report that
  // the file cannot be opened.
  return CopyPath(path, DataRoot_Get() + name);
}

// ---- TollTableDataManagerBase ----
TollTableDataManagerBase::~TollTableDataManagerBase() { delete loader_; }

void TollTableDataManagerBase::CreateHeadLoader() {
  // Made once: a loader factory set later has no effect on a manager that already has its loader.
  if (loader_ == nullptr && gLoaderFactory != nullptr) loader_ = gLoaderFactory();
}

// Without a loader this only records 0, so CreateHeadLoader has to come first. LoadTable does not
// look at attached_; an unattached loader fails by itself in LoadKind.
void TollTableDataManagerBase::AttachHeadArea() { attached_ = loader_ != nullptr && loader_->AttachArea() ? 1 : 0; }

int TollTableDataManagerBase::LoadTable(CTollControlBlock* table) {
  if (table == nullptr) return 0;
  if (loader_ == nullptr) {
    LOG_ReportError(kManagerSource, __LINE__, TOLL_ERR_NO_HEAD_LOADER, 0xFFFFFFFFu);
    return 0;
  }
  CTollControlBlock::State* s = table->GetState();
  // Cleared before anything can fail: with tableLoaded at 0 the lookups and GetFee refuse the
  // table, whichever step ends the load.
  s->tableLoaded = 0;
  s->furtherWord = 0;
  s->dataSize = 0;
  s->dataStart = nullptr;
  s->head = nullptr;
  s->headSize = 0;
  if (!loader_->Load()) {
    LOG_ReportError(kManagerSource, __LINE__, TOLL_ERR_HEAD_NOT_LOADED, 0xFFFFFFFFu);
    return 0;
  }
  if (s->workArea == nullptr) return 0;
  s->resultArea = s->workArea;
  auto start = reinterpret_cast<uintptr_t>(s->workArea) + TOLL_RESULT_AREA_SIZE;
  // The data area starts behind the 1,020 result bytes, rounded up to a multiple of 4. A work area
  // of 35,784 bytes at 0x1001 gives 0x13FD, rounded to 0x1400, and leaves 34,761 bytes; at an
  // address divisible by 4 it leaves 34,764.
  start = (start + 3) & ~static_cast<uintptr_t>(3);
  uintptr_t end = reinterpret_cast<uintptr_t>(s->workArea) + s->workAreaSize;
  // A work area that ends before the rounded start gives 0 and not a wrapped size, and so fails
  // the test below.
  uint32_t data = start < end ? static_cast<uint32_t>(end - start) : 0;
  if (data < TOLL_MIN_DATA_AREA) {
    LOG_ReportError(kManagerSource, __LINE__, TOLL_ERR_DATA_AREA_SMALL, 0xFFFFFFFFu);
    return 0;
  }
  s->dataStart = s->workArea + (start - reinterpret_cast<uintptr_t>(s->workArea));
  s->dataSize = data;
  // Uses the path the loader has just read, so that head and fees come from the same file name.
  if (!table->Open(loader_->GetPath())) {
    LOG_ReportError(kBlockSource, __LINE__, TOLL_ERR_CANNOT_OPEN, 0xFFFFFFFFu);
    return 0;
  }
  s->head = loader_->GetHead();
  s->headSize = loader_->GetHeadSize();
  s->listHead = nullptr;
  // A head without gates could answer no lookup, so the file is closed again and the head dropped.
  if (PATH_Le16(s->head + TOLL_H_GATE_COUNT) == 0) {
    table->Close();
    s->head = nullptr;
    s->headSize = 0;
    LOG_ReportError(kManagerSource, __LINE__, TOLL_ERR_NO_GATES, 0xFFFFFFFFu);
    return 0;
  }
  s->tableLoaded = 1;
  return 1;
}

CTollControlBlock::State* TollTableDataManagerBase::UnloadTable(CTollControlBlock* table) {
  if (table == nullptr) return nullptr;
  table->Close();
  // The head pointer and the areas stay in the state; tableLoaded at 0 is what keeps the lookups
  // from using them.
  table->GetState()->tableLoaded = 0;
  return table->GetState();
}

int TollTableDataManagerBase::SwapHeader(uint8_t* head, uint32_t size) {
  if (head == nullptr || size < TOLL_HEADER_SIZE) return 0;
  // The header's ten words go first, because the counts and offsets of the other parts are read
  // from them as little-endian below. The conversion is its own inverse, so it must run exactly
  // once for each read of the file.
  SwapWords(head, size, 0, TOLL_HEADER_SIZE / 2);
  // Every part is converted only where it lies wholly within the bytes read, so that a damaged or
  // cut head never has bytes swapped outside the buffer; the readers bound themselves the same way.
  uint32_t gateCount = PATH_Le16(head + TOLL_H_GATE_COUNT);
  uint32_t gates = PATH_Le16(head + TOLL_H_GATES);
  for (uint32_t i = 0; i < gateCount; ++i) {
    uint64_t at = gates + static_cast<uint64_t>(i) * TOLL_GATE_ENTRY_SIZE;
    if (at + TOLL_GATE_ENTRY_SIZE > size) break;
    // Only the number, position and value words are swapped; the flags and the group at offsets 2
    // and 3 are single bytes.
    SwapWords(head, size, at + TOLL_G_NUMBER, 1);
    SwapWords(head, size, at + TOLL_G_POSITION, 2);
  }
  uint32_t listCount = PATH_Le16(head + TOLL_H_LIST_COUNT);
  uint64_t at = PATH_Le16(head + TOLL_H_LISTS);
  for (uint32_t i = 0; i < listCount; ++i) {
    // The count has to be converted before the list's length is known. Each list is found only
    // through the length of the one before it, so the first that does not fit ends the loop.
    if (!SwapWords(head, size, at, 1)) break;
    uint32_t n = PATH_Le16(head + at);
    if (!SwapWords(head, size, at + 2, n)) {
      SwapWords(head, size, at, 1);  // a list cut by the end stays unconverted, count and all
      break;
    }
    at += 2 + 2ull * n;
  }
  uint32_t groupCount = PATH_Le16(head + TOLL_H_GROUP_COUNT);
  uint32_t groups = PATH_Le16(head + TOLL_H_GROUPS);
  for (uint32_t i = 0; i < groupCount; ++i) {
    if (!SwapWords(head, size, groups + static_cast<uint64_t>(i) * TOLL_GROUP_RECORD_SIZE, 3)) break;
  }
  const uint32_t tables[2][2] = {{TOLL_H_TABLE_A_COUNT, TOLL_H_TABLE_A}, {TOLL_H_TABLE_B_COUNT, TOLL_H_TABLE_B}};
  for (const auto& t : tables) {
    uint32_t count = PATH_Le16(head + t[0]);
    uint32_t offset = PATH_Le16(head + t[1]);
    for (uint32_t i = 0; i < count; ++i) {
      // The break ends only this table; the other has its own offset and is still converted.
      if (!SwapWords(head, size, offset + static_cast<uint64_t>(i) * TOLL_TABLE_ENTRY_SIZE, 2)) break;
    }
  }
  return 1;
}

uint16_t TollTableDataManagerBase::GetHeadKind() { return loader_ == nullptr ? 0 : loader_->GetKind(); }

const uint8_t* TollTableDataManagerBase::FindGate(const CTollControlBlock::State* state, uint16_t gate) {
  // No second try here: with only gate 5 in the index, 0x8005 gives null, while IsGateKnown
  // answers 1.
  return FindExact(state, gate);
}

int TollTableDataManagerBase::IsGateKnown(const CTollControlBlock::State* state, uint16_t gate) {
  return FindWithRetry(state, gate) != nullptr ? 1 : 0;
}

uint64_t TollTableDataManagerBase::FeeOffset(uint16_t block, uint16_t offset, uint32_t n, uint32_t e, uint32_t x) {
  // A group's fees form n rows, one for each entry position, of n - 1 two-byte fees, as there is
  // none from a position to itself. Exit positions after the entry's own therefore move down one
  // place. With n = 4, e = 1 and x = 3 the distance is 2 * (3 * 1 + 3) - 2 = 10, the sixth fee; x
  // = 0 gives 6, the fourth. e and x must differ and lie below n.
  uint64_t at = static_cast<uint64_t>(block) * 65536u + offset + 2ull * ((static_cast<uint64_t>(n) - 1) * e + x);
  return e < x ? at - 2 : at;
}

int16_t TollTableDataManagerBase::GetFee(CTollControlBlock* table, uint16_t entryGate, uint16_t exitGate,
                                         uint8_t* flagB, uint8_t* flagA) {
  const CTollControlBlock::State* s = table == nullptr ? nullptr : table->GetState();
  if (s == nullptr || s->tableLoaded == 0) return TOLL_FEE_NOT_LOADED;
  // Tested before any lookup, so two equal numbers get this code even when the gate is not in the
  // index.
  if (entryGate == exitGate) return TOLL_FEE_SAME_GATE;
  const uint8_t* entry = FindWithRetry(s, entryGate);
  if (entry == nullptr) return TOLL_FEE_UNKNOWN_GATE;
  *flagA = (entry[TOLL_G_FLAGS] & TOLL_GATE_FLAG_A) != 0 ? 1 : 0;
  // This fee is held in the head, so the file is not read. Only here does the entry gate's flag B
  // count; between two gates the exit gate decides it.
  if (exitGate == 0) {
    if ((entry[TOLL_G_FLAGS] & TOLL_GATE_FLAG_B) != 0) *flagB = 1;
    // The value word is a fee here, but IsGateListed takes the same word as the offset of a gate
    // list.
    return PATH_LeI16(entry + TOLL_G_VALUE);
  }
  const uint8_t* exit = FindWithRetry(s, exitGate);
  if (exit == nullptr) return TOLL_FEE_UNKNOWN_GATE;
  if (entry[TOLL_G_GROUP] != exit[TOLL_G_GROUP]) return TOLL_FEE_OTHER_GROUP;
  // The group record and both positions come from the card: a number outside the group table or a
  // position outside the group would address a fee of another journey.
  uint32_t group = entry[TOLL_G_GROUP];
  uint32_t groupCount = HeadWord(s, TOLL_H_GROUP_COUNT);
  // Groups are numbered from 1: with the records at 1,000, group 3 is at 1,000 + 2 * 6 = 1,012.
  // For group 0 the subtraction wraps, but the test below refuses it before the record is used.
  uint64_t record = HeadWord(s, TOLL_H_GROUPS) + static_cast<uint64_t>(group - 1) * TOLL_GROUP_RECORD_SIZE;
  if (group < 1 || group > groupCount || record + TOLL_GROUP_RECORD_SIZE > s->headSize) return TOLL_FEE_UNKNOWN_GATE;
  const uint8_t* r = s->head + record;
  uint32_t n = PATH_Le16(r + TOLL_R_GATES);
  int32_t e = PATH_LeI16(entry + TOLL_G_POSITION);
  int32_t x = PATH_LeI16(exit + TOLL_G_POSITION);
  if (e < 0 || x < 0 || static_cast<uint32_t>(e) >= n || static_cast<uint32_t>(x) >= n) return TOLL_FEE_UNKNOWN_GATE;
  uint64_t at = FeeOffset(PATH_Le16(r + TOLL_R_BLOCK), PATH_Le16(r + TOLL_R_OFFSET), n, static_cast<uint32_t>(e),
                          static_cast<uint32_t>(x));
  if (!table->Seek(static_cast<int64_t>(at), 0)) return TOLL_FEE_SEEK_FAILED;
  uint8_t bytes[2];
  if (!table->Read(bytes, 1, 2)) return TOLL_FEE_READ_FAILED;
  // The exit gate's flags are added only after the fee was read, so a failure code past the entry
  // lookup leaves flagA with the entry gate's flag alone.
  if ((exit[TOLL_G_FLAGS] & TOLL_GATE_FLAG_B) != 0) *flagB = 1;
  if ((exit[TOLL_G_FLAGS] & TOLL_GATE_FLAG_A) != 0) *flagA = 1;
  // SwapHeader does not reach the fees, which come straight from the file in big-endian: bytes
  // 0x01 0xF4 give 500.
  return static_cast<int16_t>((bytes[0] << 8) | bytes[1]);
}

int TollTableDataManagerBase::IsGateListed(const CTollControlBlock::State* s, uint16_t gate, uint16_t otherGate) {
  if (s == nullptr || s->tableLoaded == 0 || gate == otherGate) return 0;
  const uint8_t* entry = FindExact(s, gate);
  if (entry == nullptr) return 0;
  // Taken as an unsigned offset in the head, where a count is followed by that many gate numbers.
  // With at = 200 and n = 3 the list covers bytes 200 to 207.
  uint32_t at = static_cast<uint16_t>(PATH_LeI16(entry + TOLL_G_VALUE));
  if (at + 2ull > s->headSize) return 0;
  uint32_t n = PATH_Le16(s->head + at);
  // Both tests are needed: the first allows the count to be read, this one the numbers behind it.
  if (at + 2ull + 2ull * n > s->headSize) return 0;
  for (uint32_t i = 0; i < n; ++i) {
    if (PATH_Le16(s->head + at + 2 + 2 * i) == otherGate) return 1;
  }
  return 0;
}

// ---- TollControl ----
void TollControl::CreateHeadLoader() {
  // Without a manager nothing happens; the forwarders that return something answer 0 or null then.
  if (manager_ != nullptr) manager_->CreateHeadLoader();
}
void TollControl::AttachHeadArea() {
  if (manager_ != nullptr) manager_->AttachHeadArea();
}
void TollControl::Reserved() {
  if (manager_ != nullptr) manager_->Reserved();
}
int TollControl::LoadTable(CTollControlBlock* table) { return manager_ == nullptr ? 0 : manager_->LoadTable(table); }
void TollControl::UnloadTable(CTollControlBlock* table) {
  if (manager_ != nullptr) manager_->UnloadTable(table);
}
uint8_t* TollControl::CalcRouteToll(CTollControlBlock* table, int16_t gateCount, const TollGate* gates) {
  return manager_ == nullptr ? nullptr : manager_->CalcRouteToll(table, gateCount, gates);
}
int TollControl::SwapHeader(uint8_t* head, uint32_t size) {
  return manager_ == nullptr ? 0 : manager_->SwapHeader(head, size);
}
uint16_t TollControl::GetHeadKind() { return manager_ == nullptr ? 0 : manager_->GetHeadKind(); }

void TollControl_SetGetterPair(TollControl_Getter get, TollControl_Release release) {
  // An instance already made stays in use; the new getter counts from the next creation. Null is
  // kept as null, unlike in TollControl_SetFactories, and then no instance can be made.
  gGetter = get;
  gRelease = release;
}

void TollControl_SetFactories(TollManager_Factory manager, TollLoader_Factory loader) {
  // Null brings back the built-in factory. A manager or loader that already exists is not
  // replaced.
  gManagerFactory = manager == nullptr ? NewManager : manager;
  gLoaderFactory = loader == nullptr ? NewLoader : loader;
}

TollControl* TollControl_GetInstance() {
  if (gControl == nullptr && gGetter != nullptr) gControl = gGetter();
  return gControl;
}

void TollControl_Destroy() {
  // A release function takes over the whole destruction and is called even when no instance
  // exists. Otherwise the manager is deleted here, because the control's destructor does not do
  // it; the loader and its memory handle go with the manager.
  if (gRelease != nullptr) {
    gRelease();
  } else if (gControl != nullptr) {
    delete gControl->GetManager();
    gControl->SetManager(nullptr);
    delete gControl;
  }
  // Cleared on both paths, so that the next TollControl_GetInstance asks the getter again.
  gControl = nullptr;
}
