#include "routeplan/path_section_route.h"

#include <cstring>

#include "routeplan/path_bytes.h"
#include "routeplan/path_route_merge.h"
#include "routeplan/path_work_heap.h"

namespace {
constexpr int32_t kNoMemory = 0x1901;
constexpr uint32_t kMarks = PATH_SECTION_GUIDE_SIZE;
}  // namespace

PATH_SectionRoute::~PATH_SectionRoute() {
  if (buffer_ != nullptr && heap_ != nullptr) heap_->Free(buffer_);
}

int32_t PATH_SectionRoute::Bind(PATH_HeapRef* heap) {
  if (buffer_ != nullptr && heap_ != nullptr) heap_->Free(buffer_);
  buffer_ = nullptr;
  heap_ = heap;
  void* block = nullptr;
  if (heap == nullptr || !heap->Alloc(&block, PATH_SECTION_BUFFER_SIZE)) return kNoMemory;
  buffer_ = static_cast<uint8_t*>(block);
  return 0;
}

int32_t PATH_SectionRoute::Reset(uint16_t index) {
  if (buffer_ == nullptr) return kNoMemory;
  std::memset(buffer_, 0, PATH_SECTION_BUFFER_SIZE);
  for (uint32_t k = 0; k < PATH_SECTION_MAX_LINKS; ++k) {
    buffer_[kMarks + 4 * k] = 0xFF;
    buffer_[kMarks + 4 * k + 1] = 0xFF;
  }
  section = index;
  mode = static_cast<uint16_t>(0xE000 | ((index & 0xF) << 8) | (index == 0 ? 0x1000 : 0));
  startPiece = PATH_PIECE_NONE;
  startKind = goalKind = PATH_PIECE_KIND_NONE;
  startCandidate = goalCandidate = 0;
  return 0;
}

void PATH_SectionRoute::WriteHeaderOffsets() {
  if (buffer_ != nullptr) PATH_WriteGuideOffsets(buffer_);
}
