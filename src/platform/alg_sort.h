// Sorting and binary searching of fixed-width records with a caller's comparison.
#pragma once

#include <cstdint>

// (element a, element b, context) -> negative, 0 or positive.
typedef int (*ALG_CompareFn)(const void* a, const void* b, void* context);
// (key, element) -> negative, 0 or positive.
typedef int (*ALG_KeyCompareFn)(const void* key, const void* element);

// Sorts count elements of size bytes in place, ascending by compare (not stable); returns count.
// A count or size below 1 sorts nothing.
int16_t ALG_QuickSort(void* context, void* base, int16_t count, int16_t size, ALG_CompareFn compare);

// A pointer to an element that compares equal to the key, or null (also for count 0).
void* ALG_BinarySearch(const void* key, const void* base, uint32_t count, uint32_t size,
                       ALG_KeyCompareFn compare);

// A sorted table searched through the derived table's own comparison.
class ALG_SortedTable {
 public:
  ALG_SortedTable() = default;
  virtual ~ALG_SortedTable() = default;

  void Init(const void* base, uint16_t count, uint16_t size);
  // On a hit stores the index and returns 1; else stores 0 and returns 0.
  int Find(const void* key, uint16_t* index) const;
  // As Find, but the index of the first of the equal elements.
  int FindFirst(const void* key, uint16_t* index) const;

 protected:
  virtual int Compare(const void* key, const void* element) const = 0;
  const uint8_t* Element(uint32_t i) const { return base_ + static_cast<uint32_t>(i) * size_; }

 private:
  const uint8_t* base_ = nullptr;
  uint16_t count_ = 0;
  uint16_t size_ = 0;
};
