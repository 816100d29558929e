/*
 * Sorts fixed-width records in place and searches sorted arrays of them, treating each record as
 * plain bytes that only the caller's comparison understands. The quicksort leaves short ranges
 * unsorted and one insertion pass over the whole array finishes them. ALG_SortedTable borrows its
 * array through Init and compares through the derived class; FindFirst builds on Find. The
 * searches need the array ascending under the same comparison they use.
 */
#include "platform/alg_sort.h"

namespace {

// Going byte by byte asks for no alignment of the records. With a equal to b nothing changes.
void SwapBytes(uint8_t* a, uint8_t* b, int32_t size) {
  for (int32_t k = 0; k < size; ++k) {
    uint8_t t = a[k];
    a[k] = b[k];
    b[k] = t;
  }
}

// Ranges of this many elements or fewer are left to the final insertion sort.
constexpr int32_t kSmallRange = 10;
constexpr int kStackSlots = 31;

}  // namespace

int16_t ALG_QuickSort(void* context, void* base, int16_t count, int16_t size, ALG_CompareFn compare) {
  if (count < 2 || size < 1 || base == nullptr || compare == nullptr) return count;
  uint8_t* data = static_cast<uint8_t*>(base);
  // The largest offset, 32,766 * 32,767 = 1,073,643,522, still fits in int32_t.
  auto at = [data, size](int32_t i) { return data + i * size; };

  int32_t stackLo[kStackSlots];
  int32_t stackHi[kStackSlots];
  int depth = 0;
  int32_t lo = 0;
  int32_t hi = count - 1;
  for (;;) {
    // hi - lo is one less than the number of elements, so a range 0 to 10, eleven elements, is
    // already left alone.
    if (hi - lo <= kSmallRange) {
      if (depth == 0) break;
      --depth;
      lo = stackLo[depth];
      hi = stackHi[depth];
      continue;
    }
    int32_t pivot = (lo + hi) / 2;
    int32_t i = lo;
    int32_t j = hi;
    for (;;) {
      // The bounds only matter for a comparison that is not a consistent order.
      while (i < hi && compare(at(i), at(pivot), context) < 0) ++i;
      while (j > lo && compare(at(j), at(pivot), context) > 0) --j;
      if (i >= j) break;
      SwapBytes(at(i), at(j), size);
      // The pivot is an index, not a copy, so it must follow its element. With pivot 6, i 2 and j
      // 6, the swap moves the pivot element to 2.
      if (pivot == i) {
        pivot = j;
      } else if (pivot == j) {
        pivot = i;
      }
      ++i;
      --j;
    }
    // If the scans met on one element (i == j), it is already in place and belongs to neither
    // part; if they crossed, the parts adjoin.
    int32_t leftLo = lo, leftHi = i - 1;
    int32_t rightLo = j + 1, rightHi = hi;
    int32_t leftCount = leftHi - leftLo + 1;
    int32_t rightCount = rightHi - rightLo + 1;
    bool leftLarger = leftCount > rightCount;
    int32_t bigLo = leftLarger ? leftLo : rightLo, bigHi = leftLarger ? leftHi : rightHi;
    int32_t bigCount = leftLarger ? leftCount : rightCount;
    // When the stack is full the larger part is left to the insertion sort; with the smaller part
    // taken first the stack never fills for 32,767 elements.
    if (bigCount > kSmallRange && depth < kStackSlots) {
      stackLo[depth] = bigLo;
      stackHi[depth] = bigHi;
      ++depth;
    }
    lo = leftLarger ? rightLo : leftLo;
    hi = leftLarger ? rightHi : leftHi;
  }

  // Elements are by now near their final places, so the moves are short. Any range skipped above
  // is also put in order here.
  for (int32_t k = 1; k < count; ++k) {
    for (int32_t m = k; m > 0 && compare(at(m - 1), at(m), context) > 0; --m) SwapBytes(at(m - 1), at(m), size);
  }
  return count;
}

// Among several equal elements it returns whichever the halving meets first.
void* ALG_BinarySearch(const void* key, const void* base, uint32_t count, uint32_t size,
                       ALG_KeyCompareFn compare) {
  if (base == nullptr || compare == nullptr) return nullptr;
  const uint8_t* data = static_cast<const uint8_t*>(base);
  // Signed bounds: hi = count - 1 must be able to go below lo.
  int64_t lo = 0;
  int64_t hi = static_cast<int64_t>(count) - 1;
  while (lo <= hi) {
    int64_t mid = (lo + hi) / 2;
    const uint8_t* element = data + mid * size;
    int c = compare(key, element);
    if (c == 0) return const_cast<uint8_t*>(element);
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  return nullptr;
}

void ALG_SortedTable::Init(const void* base, uint16_t count, uint16_t size) {
  base_ = static_cast<const uint8_t*>(base);
  count_ = count;
  size_ = size;
}

int ALG_SortedTable::Find(const void* key, uint16_t* index) const {
  int32_t lo = 0;
  // Without a base, hi starts below lo and the search misses at once.
  int32_t hi = base_ ? static_cast<int32_t>(count_) - 1 : -1;
  while (lo <= hi) {
    int32_t mid = (lo + hi) / 2;
    int c = Compare(key, Element(static_cast<uint32_t>(mid)));
    if (c == 0) {
      if (index) *index = static_cast<uint16_t>(mid);
      return 1;
    }
    if (c < 0) {
      hi = mid - 1;
    } else {
      lo = mid + 1;
    }
  }
  if (index) *index = 0;
  return 0;
}

// Find may land inside a run of equals. In 3, 5, 5, 5, 8 it hits index 2 for key 5, and the steps
// back give 1. The cost grows with the length of the run.
int ALG_SortedTable::FindFirst(const void* key, uint16_t* index) const {
  uint16_t hit = 0;
  if (!Find(key, &hit)) {
    if (index) *index = 0;
    return 0;
  }
  while (hit > 0 && Compare(key, Element(hit - 1u)) == 0) --hit;
  if (index) *index = hit;
  return 1;
}
