#include "routeplan/path_bi_section.h"

#include "routeplan/path_bytes.h"
#include "routeplan/path_request.h"
#include "routeplan/path_work_heap.h"

uint16_t PATH_EndTimeValue(uint16_t side, uint32_t startValue, uint32_t endValue, uint32_t v) {
  if (endValue == PATH_END_TIME_NONE) return PATH_END_TIME_NONE;
  const int64_t share = static_cast<int64_t>(v) * 9 / 50;
  const int64_t t = side == 0 ? static_cast<int64_t>(startValue) + share : static_cast<int64_t>(endValue) - share;
  return t < 0 || t >= PATH_END_TIME_NONE ? PATH_END_TIME_NONE : static_cast<uint16_t>(t);
}

// ---- Driver ----

PATH_BiSectionSearch::~PATH_BiSectionSearch() { FreeBlocks(); }

void PATH_BiSectionSearch::FreeBlocks() {
  if (heap_ == nullptr) return;
  for (uint8_t*& b : extraction_) {
    if (b != nullptr) heap_->Free(b);
    b = nullptr;
  }
  if (sectionFlags_ != nullptr) heap_->Free(sectionFlags_);
  sectionFlags_ = nullptr;
}

AL_Status PATH_BiSectionSearch::Init(PATH_HeapRef* heap, PATH_SearchStep* step, uint8_t* abortFlag) {
  FreeBlocks();
  if (heap == nullptr || step == nullptr || abortFlag == nullptr) return PATH_ERR_SECTION_INIT;
  heap_ = heap;
  step_ = step;
  abortFlag_ = abortFlag;
  void* blocks[3] = {nullptr, nullptr, nullptr};
  const uint32_t sizes[3] = {PATH_EXTRACTION_BUFFER_SIZE, PATH_EXTRACTION_BUFFER_SIZE, PATH_SECTION_FLAG_BUFFER_SIZE};
  for (int i = 0; i < 3; ++i) {
    if (!heap->Alloc(&blocks[i], sizes[i])) {
      for (int k = 0; k < i; ++k) heap->Free(blocks[k]);
      return PATH_ERR_SECTION_HEAP;
    }
  }
  extraction_[0] = static_cast<uint8_t*>(blocks[0]);
  extraction_[1] = static_cast<uint8_t*>(blocks[1]);
  sectionFlags_ = static_cast<uint8_t*>(blocks[2]);
  return 0;
}

// ---- Section search object ----

PATH_SectionSearch::~PATH_SectionSearch() {
  if (heap_ != nullptr && work_ != nullptr) heap_->Free(work_);
}

void PATH_SectionSearch::CarveWork() {
  uint8_t* p = work_ + PATH_SECTION_HEAD_SIZE;
  uint8_t* side0 = p;
  uint8_t* side1 = p + PATH_SECTION_SIDE_AREA_SIZE;
  p += 2 * PATH_SECTION_SIDE_AREA_SIZE;
  for (uint32_t i = 0; i < PATH_SECTION_JOIN_PARTS; ++i) areas_[i] = p + i * PATH_SECTION_JOIN_PART_SIZE;
  areas_[PATH_SECTION_JOIN_PARTS] = side0;
  areas_[PATH_SECTION_JOIN_PARTS + 1] = side1;
}

AL_Status PATH_SectionSearch::Init(PATH_HeapRef* heap, PATH_SearchStep* step, uint8_t* abortFlag) {
  if (heap == nullptr || step == nullptr || abortFlag == nullptr) return PATH_ERR_SECTION_INIT;
  if (heap_ != nullptr && work_ != nullptr) heap_->Free(work_);
  work_ = nullptr;
  heap_ = heap;
  step_ = step;
  void* block = nullptr;
  if (!heap->Alloc(&block, PATH_SECTION_WORK_SIZE)) return PATH_ERR_SECTION_HEAP;
  work_ = static_cast<uint8_t*>(block);
  CarveWork();
  return driver_.Init(heap, step, abortFlag);
}

void PATH_SectionSearch::SetSectionValues(const PATH_SearchInput* input, uint32_t limitWord, uint32_t currentRoute,
                                          void* resultViews) {
  input_ = input;
  limitWord_ = limitWord;
  currentRoute_ = currentRoute;
  resultViews_ = resultViews;
}

uint32_t PATH_SectionSearch::PointValue(uint32_t p) const {
  if (p == 0 || p >= PATH_MAX_ROUTE_POINTS || input_ == nullptr) return 0;
  const uint8_t* request = reinterpret_cast<const uint8_t*>(&input_->request);
  return PATH_Le32(request + PATH_SearchRequest::kTollLimit + 4 * p);
}
