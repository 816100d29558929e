#include "platform/route_work_area.h"

#include <new>

#include "platform/memory_block.h"

PATH_WorkArea::~PATH_WorkArea() {
  // A derived area has already torn its structures down in its own destructor; only the block is
  // left to go here.
  if (block_ != nullptr) {
    block_->Free();
    delete block_;
    block_ = nullptr;
  }
}

void* PATH_WorkArea::Alloc() {
  if (block_ != nullptr) return nullptr;
  block_ = new (std::nothrow) AL_DynamicMemory(blockId_);
  if (block_ == nullptr) return nullptr;
  void* memory = block_->AllocClear();
  if (memory == nullptr) {
    delete block_;
    block_ = nullptr;
    return nullptr;
  }
  memory_ = memory;
  memorySize_ = block_->GetSize();
  SetUp(memory_, memorySize_);
  return memory_;
}

void PATH_WorkArea::Free() {
  if (block_ == nullptr) return;
  TearDown();
  block_->Free();
  delete block_;
  block_ = nullptr;
  memory_ = nullptr;
  memorySize_ = 0;
}

PATH_RouteStoreArea::~PATH_RouteStoreArea() { Free(); }

void PATH_RouteStoreArea::SetUp(void* memory, uint32_t size) {
  store_ = memory;
  storeSize_ = size;
}

void PATH_RouteStoreArea::TearDown() {
  store_ = nullptr;
  storeSize_ = 0;
}
