/*
 * Serves route network blocks from a shared pool, filling it from file on a miss. A request runs
 * on the calling thread under the servers' lock: Handle looks its key up in the pool or, failing
 * that, derives a file table position from the index, allocates a buffer and has ReadBlock fill
 * and convert it. Address, size and status travel back in the completion, and the accessor holds
 * the block until it releases it. SetIo must have supplied file and pool, and both tables must be
 * loaded, before a read can succeed.
 */
#include "mapdata/kwi_blockserver.h"

#include <cstring>
#include <memory>
#include <new>

#include "platform/file_access.h"

// One mutex shared by every server derived from this base, and recursive, so a thread that already
// holds it may enter again.
std::recursive_mutex& KWI_BlockServerBase::Lock() {
  static std::recursive_mutex m;
  return m;
}

int KWI_BlockServerBase::SetIo(KWI_DataFile* file, KWI_BlockPool* pool) {
  file_ = file;
  pool_ = pool;
  return 0;
}

bool KWI_BlockServerBase::ReadBlock(const WCHAR* path, int64_t offset, uint32_t size, void* buffer,
                                    KWI_Completion* completion, int32_t /*priority*/) {
  // Seek takes a signed 32-bit offset, so a larger one is refused rather than cut short.
  if (!path || !buffer || offset < 0 || offset > 0x7FFFFFFF) return false;
  AL_FileAccess* fa = AL_FileAccess::GetInstance();
  // Taken before Open and kept until return, so the open, seek and read on the shared file object
  // stay together.
  AL_FileLock lock;
  uint32_t got = 0;
  if (!fa->Open(path, u"r") || !fa->Seek(static_cast<int32_t>(offset), 0)) return false;
  // Sizes are rounded up to whole units, so the last block of a file may be read short; the file
  // layer zero-fills the unread tail, so nothing of an evicted block shows through. A block that
  // starts at or past the end of the file has nothing of its own and counts as failed.
  if (!fa->Read(buffer, size, &got) || got == 0) return false;
  KWI_SwapWords(buffer, static_cast<int32_t>(size / 2));
  if (completion) completion->SetStatus(0);
  status_ = 0;
  return true;
}

void KWI_BlockServerBase::Release(const void* address) {
  std::lock_guard<std::recursive_mutex> g(Lock());
  status_ = 0;
  if (!pool_) {
    status_ = KWI_ST_BUSY;
    return;
  }
  if (!address) {
    status_ = KWI_ST_BAD_ARGUMENT;
    return;
  }
  pool_->Release(address);
}

// The length is compared first so that memcmp cannot run past the end of a shorter key.
bool KWI_NetBlockKey::Equals(const KWI_BlockKey& other) const {
  if (other.GetLength() != sizeof words_) return false;
  return std::memcmp(other.GetKeyData(), words_, sizeof words_) == 0;
}

// The pool stores this copy because the key in Handle is a local variable. A null result makes the
// pool's Alloc fail.
KWI_BlockKey* KWI_NetBlockKey::Clone() const { return new (std::nothrow) KWI_NetBlockKey(words_[0], words_[1]); }

uint32_t KWI_NetBlockKey::Hash() const { return KWI_HashWords(words_, 2); }

void KWI_NetReadRequest::Execute(KWI_NetServer* server) { server->HandleRead(this); }

KWI_NetServer* KWI_NetServer::s_instance = nullptr;

KWI_NetServer* KWI_NetServer::Instance() {
  if (!s_instance) s_instance = new (std::nothrow) KWI_NetServer();
  return s_instance;
}

// Accessors keep a plain pointer to the server and release through it, so none may still hold a
// block when this runs.
void KWI_NetServer::Destroy() {
  delete s_instance;
  s_instance = nullptr;
}

AL_Status KWI_NetServer::Read(int32_t level, int32_t unit, KWI_Completion* completion, int32_t priority) {
  std::unique_ptr<KWI_NetReadRequest> r(new (std::nothrow) KWI_NetReadRequest(level, unit, completion, priority));
  if (!r) return KWI_ST_REQUEST_NOT_MADE;
  std::lock_guard<std::recursive_mutex> g(Lock());
  r->Execute(this);
  return 0;
}

void KWI_NetServer::HandleRead(KWI_NetReadRequest* r) {
  if (!r) {
    status_ = KWI_ST_NO_REQUEST;
    return;
  }
  Handle(r);
  // The next request overwrites status_, so it is copied to the completion while the caller still
  // holds the lock.
  if (r->completion) r->completion->SetStatus(status_);
}

void KWI_NetServer::Handle(KWI_NetReadRequest* r) {
  if (!pool_) {
    status_ = KWI_ST_NO_READER;
    return;
  }
  // This is the status reported if either table is not loaded.
  status_ = KWI_ST_BUSY;
  if (!index_.IsLoaded() || !files_.IsLoaded()) return;
  KWI_NetBlockKey key(r->level, r->unit);
  KWI_BlockInfo hit = pool_->Find(key);
  if (hit.address) {
    // Find has added a reference. Without a completion nobody could give it back, so it is dropped
    // here and the block merely stays in the pool.
    if (!r->completion) {
      pool_->Release(hit.address);
      status_ = 0;
      return;
    }
    status_ = 0;
    r->completion->SetData(hit.address, hit.used);
    return;
  }
  // The unit's entry: the units of every earlier level entry, then unit x entry size in its own.
  int64_t position = 0;
  // For example, if the first level has 10 units of 8 bytes and the second has 6-byte entries,
  // unit 3 of the second is at 10 * 8 + 3 * 6 = 98.
  int32_t count = index_.GetLevelEntryCount();
  for (int32_t i = 0; i < count; ++i) {
    int64_t entrySize = index_.GetFileEntrySize(i);
    if (entrySize < 0) break;
    if (index_.GetLevelCodeAt(i) == r->level) {
      position += static_cast<int64_t>(r->unit) * entrySize;
      break;
    }
    position += static_cast<int64_t>(index_.GetFileEntryCount(i)) * entrySize;
  }
  int32_t mode = index_.GetFileMode();
  if (!file_) {
    status_ = KWI_ST_NO_READER;
    return;
  }
  KWI_NetFileEntry entry;
  if (!files_.GetEntry(position, mode, &entry)) {
    status_ = files_.GetStatus();
    return;
  }
  // The size must fit the 32-bit value it is cast to below.
  if (entry.size < 1 || entry.size > 0xFFFFFFFFll) {
    status_ = KWI_ST_EMPTY_ENTRY;
    return;
  }
  uint32_t size = static_cast<uint32_t>(entry.size);
  // May evict released blocks, oldest first, to make room. The new buffer starts with one
  // reference, which passes to the holder of the completion.
  void* buffer = pool_->Alloc(size, &key);
  if (!buffer) {
    status_ = KWI_ST_POOL_FULL;
    return;
  }
  if (ReadBlock(entry.path, entry.offset, size, buffer, r->completion, r->priority)) {
    if (r->completion) r->completion->SetData(buffer, size);
    else pool_->Release(buffer);  // nobody holds a block read without a completion
    return;
  }
  // Free rather than Release: a released buffer would stay in the pool under its key, and a later
  // Find would return its unread contents as a hit.
  pool_->Free(buffer);
  status_ = KWI_ST_FILE;
}

bool KWI_NetAccessor::Read(int32_t levelCode, int32_t unit) {
  status_ = KWI_ST_BUSY;
  if (!server_) server_ = KWI_NetServer::Instance();
  if (!server_) return false;
  Release();
  KWI_Completion c;
  status_ = server_->Read(levelCode, unit, &c, priority_);
  if (status_ == 0 && c.Wait(0xFFFFFFFFu)) {
    status_ = c.GetStatus();
    if (status_ == 0) {
      data_ = static_cast<uint8_t*>(c.GetData());
      size_ = c.GetSize();
      return true;
    }
  }
  return false;
}

// Clearing data_ makes a repeated call harmless, so the destructor may follow an explicit release
// without giving the block back twice.
void KWI_NetAccessor::Release() {
  if (data_ && server_) server_->Release(data_);
  data_ = nullptr;
  size_ = 0;
}
