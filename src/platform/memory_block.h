// Block objects: small objects constructed from a block id that find the block's descriptor lazily on
// their first use after the memory system has started. Handles reach placed (static and header)
// blocks; on-demand blocks are allocated and freed by their owner.
#pragma once

#include <cstdint>

#include "platform/al_status.h"

class AL_MemAccessor;

class AL_MemoryBase {
 public:
  explicit AL_MemoryBase(uint32_t id, uint32_t state) : id_(id), state_(state) {}
  virtual ~AL_MemoryBase() = default;
  AL_MemoryBase(const AL_MemoryBase&) = delete;
  AL_MemoryBase& operator=(const AL_MemoryBase&) = delete;

  virtual void Attach() = 0;
  virtual void Detach() = 0;
  // Finds and caches the descriptor once the memory system runs; an id outside the plan sets and
  // reports AL_MEM_ERR_NOT_IN_PLAN (on every try, nothing being cached).
  virtual void Resolve();

  void* GetAddr();
  uint32_t GetSize();
  void Lock();
  void Unlock();

  uint32_t GetId() const { return id_; }
  AL_Status GetLastError() const { return lastError_; }
  uint32_t GetState() const { return state_; }
  bool IsAttached() const { return attached_ != nullptr; }

 protected:
  bool Bound() const { return resolved_ != nullptr && attached_ != nullptr; }

  uint32_t id_;
  AL_MemAccessor* attached_ = nullptr;
  AL_MemAccessor* resolved_ = nullptr;
  AL_Status lastError_ = 0;
  uint32_t state_;
};

// On-demand blocks.
class AL_DynamicMemoryBase : public AL_MemoryBase {
 public:
  explicit AL_DynamicMemoryBase(uint32_t id) : AL_MemoryBase(id, 2) {}
  // The block's address, or null (wrong state, availability check, heap refusal).
  void* Alloc();
  // Alloc, then zeroes the block.
  void* AllocClear();
  void Free();
};

class AL_DynamicMemory : public AL_DynamicMemoryBase {
 public:
  explicit AL_DynamicMemory(uint32_t id) : AL_DynamicMemoryBase(id) {}
  ~AL_DynamicMemory() override;
  void Attach() override;
  void Detach() override;
};

// Placed blocks.
class AL_MemBlock : public AL_MemoryBase {
 public:
  explicit AL_MemBlock(uint32_t id) : AL_MemoryBase(id, 1) {}

 protected:
  // What every handle to a placed block does: the block exists from start-up, so attaching needs
  // no Init and letting go frees nothing.
  void AttachPlaced();
  void DetachPlaced();
};

class AL_MemBlockHandle : public AL_MemBlock {
 public:
  explicit AL_MemBlockHandle(uint32_t id) : AL_MemBlock(id) {}
  ~AL_MemBlockHandle() override;
  void Attach() override;
  void Detach() override;
  int Enter(uint32_t argument);
  void Leave();
};

class AL_WorkMemHandle : public AL_MemBlock {
 public:
  explicit AL_WorkMemHandle(uint32_t id) : AL_MemBlock(id) {}
  ~AL_WorkMemHandle() override;
  void Attach() override;
  void Detach() override;
};
