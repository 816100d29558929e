// The network search of one section: the section search object's work block and the bidirectional
// driver's heap blocks, and the driver's end-table values. The driver's searches (end set-up, the
// per-end and join phases) are not built yet.
#pragma once

#include <cstdint>

#include "platform/al_status.h"

class PATH_HeapRef;
class PATH_SearchStep;
struct PATH_SearchInput;

constexpr AL_Status PATH_ERR_SECTION_INIT = 0x1009;
constexpr AL_Status PATH_ERR_SECTION_HEAP = 0x1901;
constexpr uint16_t PATH_END_TIME_NONE = 0xFFFF;

// The section search's work block and its parts, in this order.
constexpr uint32_t PATH_SECTION_HEAD_SIZE = 3756;
constexpr uint32_t PATH_SECTION_SIDE_AREA_SIZE = 141142;
constexpr uint32_t PATH_SECTION_JOIN_PART_SIZE = 32720;
constexpr uint32_t PATH_SECTION_JOIN_PARTS = 6;
constexpr uint32_t PATH_SECTION_JOIN_AREA_SIZE = PATH_SECTION_JOIN_PARTS * PATH_SECTION_JOIN_PART_SIZE;
constexpr uint32_t PATH_SECTION_WORK_SIZE =
    PATH_SECTION_HEAD_SIZE + 2 * PATH_SECTION_SIDE_AREA_SIZE + PATH_SECTION_JOIN_AREA_SIZE;
static_assert(PATH_SECTION_WORK_SIZE == 482360, "the section work block is 482,360 bytes");
// The driver's own blocks.
constexpr uint32_t PATH_EXTRACTION_BUFFER_SIZE = 35302;
constexpr uint32_t PATH_SECTION_FLAG_BUFFER_SIZE = 51200;

// The time value of an end record: the section's start value plus 9/50 of the end's parcel-section
// value v on side 0, the end value minus it on side 1; 0xFFFF when that reaches 65,535 or falls
// below 0, or when the section's end value is itself 0xFFFF.
uint16_t PATH_EndTimeValue(uint16_t side, uint32_t startValue, uint32_t endValue, uint32_t v);

class PATH_BiSectionSearch {
 public:
  PATH_BiSectionSearch() = default;
  virtual ~PATH_BiSectionSearch();
  PATH_BiSectionSearch(const PATH_BiSectionSearch&) = delete;
  PATH_BiSectionSearch& operator=(const PATH_BiSectionSearch&) = delete;

  // 0; 0x1009 without heap, step or abort flag; 0x1901 when a block cannot be had (none is kept).
  AL_Status Init(PATH_HeapRef* heap, PATH_SearchStep* step, uint8_t* abortFlag);
  uint8_t* ExtractionBuffer(int i) const { return i == 0 || i == 1 ? extraction_[i] : nullptr; }
  uint8_t* SectionFlags() const { return sectionFlags_; }
  PATH_SearchStep* Step() const { return step_; }
  const uint8_t* AbortFlag() const { return abortFlag_; }

 private:
  void FreeBlocks();

  PATH_HeapRef* heap_ = nullptr;
  PATH_SearchStep* step_ = nullptr;
  uint8_t* abortFlag_ = nullptr;  // held; no step of a section search depends on it
  uint8_t* extraction_[2] = {nullptr, nullptr};
  uint8_t* sectionFlags_ = nullptr;
};

class PATH_SectionSearch {
 public:
  enum Status : uint16_t { kFound = 0, kReported200B = 1, kReported200C = 2 };
  // The areas in the order the driver takes them: the six join parts, then side 0 and side 1.
  static constexpr int kAreas = PATH_SECTION_JOIN_PARTS + 2;

  PATH_SectionSearch() = default;
  virtual ~PATH_SectionSearch();
  PATH_SectionSearch(const PATH_SectionSearch&) = delete;
  PATH_SectionSearch& operator=(const PATH_SectionSearch&) = delete;

  // 0, 0x1009 or 0x1901; the work block and the driver's blocks come from the heap.
  AL_Status Init(PATH_HeapRef* heap, PATH_SearchStep* step, uint8_t* abortFlag);
  uint8_t* Area(int i) const { return i >= 0 && i < kAreas ? areas_[i] : nullptr; }
  uint8_t* Head() const { return work_; }
  const PATH_BiSectionSearch& Driver() const { return driver_; }

  // What the route pieces object hands over before every section.
  void SetSectionValues(const PATH_SearchInput* input, uint32_t limitWord, uint32_t currentRoute, void* resultViews);
  // The value of route point p from the request (the u32 at byte 1,336 + 4p); 0 for point 0.
  uint32_t PointValue(uint32_t p) const;
  uint16_t GetStatus() const { return status_; }
  PATH_SearchStep* Step() const { return step_; }
  uint32_t LimitWord() const { return limitWord_; }
  uint32_t CurrentRoute() const { return currentRoute_; }
  void* ResultViews() const { return resultViews_; }

 private:
  void CarveWork();

  PATH_HeapRef* heap_ = nullptr;
  PATH_SearchStep* step_ = nullptr;
  uint8_t* work_ = nullptr;
  uint8_t* areas_[kAreas] = {};
  PATH_BiSectionSearch driver_;
  uint16_t status_ = kFound;
  const PATH_SearchInput* input_ = nullptr;
  uint32_t limitWord_ = 0;
  uint32_t currentRoute_ = 0;
  void* resultViews_ = nullptr;
};
