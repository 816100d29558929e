/*
 * Connects block objects to the shared descriptors of the memory plan and passes their requests
 * on. Most operations first call Attach, which looks up the descriptor when the system runs and
 * drops cached pointers when it does not; work goes ahead if both pointers are set. On-demand
 * objects keep their own state beside the descriptor's and free what they still hold when
 * detached. Placed handles just let go, since the layout owns their memory.
 */
#include "platform/memory_block.h"

#include <atomic>
#include <cstring>

#include "platform/log.h"
#include "platform/memory_plan.h"

namespace {
const WCHAR kSource[] = u"platform/memory_block 1.0";
// The out-of-memory report of on-demand blocks is filed once per run.
std::atomic<bool> g_noMemoryReported{false};
}  // namespace

// ---- AL_MemoryBase ----
void AL_MemoryBase::Resolve() {
  if (!AL_MemorySystem_IsStarted() || resolved_) return;
  if (id_ != AL_ID_END) resolved_ = AL_MemLayout_FindDescriptor(id_);
  if (!resolved_) {
    lastError_ = AL_MEM_ERR_NOT_IN_PLAN;
    LOG_ReportError(kSource, __LINE__, lastError_, id_);
  }
}

void* AL_MemoryBase::GetAddr() {
  Attach();
  if (!Bound()) return nullptr;
  // A failure is left in lastError_; a later success does not clear it, so it tells of the most
  // recent failure and not of the last call.
  if (state_ == AL_MEM_STATE_FREE) {
    lastError_ = AL_MEM_ERR_WRONG_STATE;
    return nullptr;
  }
  void* p = attached_->GetAddr();
  if (!p) lastError_ = AL_MEM_ERR_NO_ADDRESS;
  return p;
}

uint32_t AL_MemoryBase::GetSize() {
  Attach();
  if (!Bound()) return 0;
  uint32_t size = attached_->GetSize();
  if (size == 0) lastError_ = AL_MEM_ERR_NOT_IN_PLAN;
  return size;
}

void AL_MemoryBase::Lock() {
  Attach();
  if (Bound()) attached_->Lock();
}

void AL_MemoryBase::Unlock() {
  Attach();
  if (Bound()) attached_->Unlock();
}

// ---- On-demand blocks ----
void* AL_DynamicMemoryBase::Alloc() {
  Attach();
  if (!Bound()) return nullptr;
  if (state_ != AL_MEM_STATE_FREE) {
    lastError_ = AL_MEM_ERR_WRONG_STATE;
    LOG_ReportError(kSource, __LINE__, lastError_, id_);
    return nullptr;
  }
  uint32_t size = GetSize();
  if (size == 0) return nullptr;
  if (!AL_MemCheck(size)) {
    lastError_ = AL_MEM_ERR_CHECK_REFUSED;
    return nullptr;
  }
  // The descriptor has a state of its own: if another object with the same id has the block in
  // use, this gives null and ends as AL_MEM_ERR_NO_MEMORY.
  void* p = attached_->Alloc();
  LOG_Printf(LOG_CAT_MEM, u"Alloc() --- ID:0x%08xH Size:%d[bytes] Addr:%pH this:%pH",
             static_cast<unsigned>(id_), static_cast<int>(size), p, static_cast<void*>(this));
  if (p) {
    state_ = AL_MEM_STATE_IN_USE;
    return p;
  }
  lastError_ = AL_MEM_ERR_NO_MEMORY;
  if (!g_noMemoryReported.exchange(true)) LOG_ReportNoMemory(kSource, __LINE__, lastError_, id_);
  return nullptr;
}

void* AL_DynamicMemoryBase::AllocClear() {
  void* p = Alloc();
  if (p) std::memset(p, 0, GetSize());
  return p;
}

void AL_DynamicMemoryBase::Free() {
  // Attach is not called here: in a stopped system it would detach, while the cached descriptor
  // can still release the buffer.
  if (!Bound() || state_ != AL_MEM_STATE_IN_USE) return;
  attached_->Free();
  state_ = AL_MEM_STATE_FREE;
  LOG_Printf(LOG_CAT_MEM, u"Free() --- ID:0x%08xH this:%pH", static_cast<unsigned>(id_),
             static_cast<void*>(this));
}

// Detach has to run in this destructor; once the base destructor runs, the override can no longer
// be reached.
AL_DynamicMemory::~AL_DynamicMemory() { Detach(); }

void AL_DynamicMemory::Attach() {
  Resolve();
  if (resolved_ && !attached_) {
    attached_ = resolved_;
    attached_->Init();
  }
  // Resolve does nothing in a stopped system, so pointers cached during an earlier run are dropped
  // here.
  if (!AL_MemorySystem_IsStarted()) Detach();
}

void AL_DynamicMemory::Detach() {
  if (attached_ && state_ == AL_MEM_STATE_IN_USE) {
    attached_->Free();
    // Free comes before Term because Term deletes the heap object that Free works on and leaves
    // the descriptor's state as it is.
    attached_->Term();
    // The memory is gone: a later start must be able to allocate again.
    state_ = AL_MEM_STATE_FREE;
  }
  attached_ = nullptr;
  resolved_ = nullptr;
}

// ---- Placed blocks ----

void AL_MemBlock::AttachPlaced() {
  Resolve();
  if (resolved_ && !attached_) attached_ = resolved_;
  if (!AL_MemorySystem_IsStarted()) DetachPlaced();
}

void AL_MemBlock::DetachPlaced() {
  attached_ = nullptr;
  resolved_ = nullptr;
}

AL_MemBlockHandle::~AL_MemBlockHandle() { Detach(); }
void AL_MemBlockHandle::Attach() { AttachPlaced(); }
void AL_MemBlockHandle::Detach() { DetachPlaced(); }

int AL_MemBlockHandle::Enter(uint32_t argument) {
  Attach();
  if (!Bound()) return 0;
  // The lock covers the descriptor call itself and is not held between Enter and Leave.
  attached_->Lock();
  int r = attached_->Enter(argument);
  attached_->Unlock();
  return r;
}

void AL_MemBlockHandle::Leave() {
  Attach();
  if (!Bound()) return;
  attached_->Lock();
  attached_->Leave();
  attached_->Unlock();
}

AL_WorkMemHandle::~AL_WorkMemHandle() { Detach(); }
void AL_WorkMemHandle::Attach() { AttachPlaced(); }
void AL_WorkMemHandle::Detach() { DetachPlaced(); }
