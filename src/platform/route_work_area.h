// Route planning's work areas: an object bound to an on-demand memory block that builds its own
// structures on that memory when the memory is allocated, and the route store area among them.
#pragma once

#include <cstdint>

class AL_DynamicMemory;

constexpr uint32_t PATH_ROUTE_STORE_BLOCK_ID = 0x12020047u;

class PATH_WorkArea {
 public:
  explicit PATH_WorkArea(uint32_t blockId) : blockId_(blockId) {}
  PATH_WorkArea(const PATH_WorkArea&) = delete;
  PATH_WorkArea& operator=(const PATH_WorkArea&) = delete;
  // Frees the work memory still held.
  virtual ~PATH_WorkArea();

  // Sets the area up on its freshly zeroed memory.
  virtual void SetUp(void* memory, uint32_t size) = 0;
  // Releases what SetUp built, before the memory goes.
  virtual void TearDown() = 0;

  // Makes the block object, allocates and zero-fills the block and sets the area up on it. The
  // memory address, or null when the block object or its memory cannot be had (or the area already
  // holds its memory).
  void* Alloc();
  // Tears the area down, frees the block and deletes the block object; nothing without one.
  void Free();

  uint32_t GetBlockId() const { return blockId_; }
  void* GetMemory() const { return memory_; }
  uint32_t GetMemorySize() const { return memorySize_; }

 private:
  uint32_t blockId_;
  AL_DynamicMemory* block_ = nullptr;
  void* memory_ = nullptr;
  uint32_t memorySize_ = 0;
};

// The area that holds route planning's computed routes. Its memory is handed out zero-filled; the
// route container that route planning keeps there is laid out by its owner on first use.
class PATH_RouteStoreArea : public PATH_WorkArea {
 public:
  explicit PATH_RouteStoreArea(uint32_t blockId) : PATH_WorkArea(blockId) {}
  ~PATH_RouteStoreArea() override;

  void SetUp(void* memory, uint32_t size) override;
  void TearDown() override;

  // The memory the route container lives in while the area is set up; null otherwise.
  void* GetStoreMemory() const { return store_; }
  uint32_t GetStoreSize() const { return storeSize_; }

 private:
  void* store_ = nullptr;
  uint32_t storeSize_ = 0;
};
