/*
 * Checks the quicksort, the binary search and the sorted table against answers worked out
 * independently: std::sort for the sort, small hand-made arrays for the searches. The sort's
 * comparison counts its calls through the context pointer, so a test can bound the work done as
 * well as the order reached. Both searches use one int comparison, passed directly to the binary
 * search and through an overridden Compare to the table.
 */
#include "platform/alg_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A 6-byte link id, as route assembly sorts them.
using Id6 = std::array<uint8_t, 6>;

// The context must point to an int, which goes up by one per comparison. memcmp compares unsigned
// bytes from the first on, so a number stored high byte first sorts by its value.
int CompareIds(const void* a, const void* b, void* context) {
  ++*static_cast<int*>(context);
  return std::memcmp(a, b, 6);
}

// The key comes first and the element second, so the sign says on which side of the element the
// key lies. Comparing instead of subtracting cannot overflow.
int CompareIntKey(const void* key, const void* element) {
  int k = *static_cast<const int*>(key);
  int e;
  std::memcpy(&e, element, sizeof e);
  return k < e ? -1 : (k > e ? 1 : 0);
}

TEST(AlgSort, RandomArraysWithManyDuplicatesEndSortedAndPermuted) {
  std::mt19937 rng(3);
  for (int count : {0, 1, 2, 10, 11, 12, 13, 50, 257, 1000, 2000}) {
    for (int distinct : {1, 3, 40, 100000}) {
      std::uniform_int_distribution<int> d(0, distinct - 1);
      std::vector<Id6> ids(static_cast<size_t>(count));
      for (Id6& id : ids) {
        int v = d(rng);
        // High byte first, so byte order is number order: 99999 is 0x01869F and gives 0x01, 0x86,
        // 0x9F. With distinct 1 all ids are equal.
        id = Id6{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 0x11, 0, 0x22};
      }
      std::vector<Id6> want = ids;
      // std::array compares its bytes in the order memcmp does. Equal ids are identical in all six
      // bytes, so the result is unique even for an unstable sort, and one comparison with it
      // proves both order and permutation.
      std::sort(want.begin(), want.end());
      int calls = 0;
      EXPECT_EQ(ALG_QuickSort(&calls, ids.data(), static_cast<int16_t>(count), 6, CompareIds), count);
      ASSERT_EQ(ids, want) << "count " << count << " distinct " << distinct;
    }
  }
}

TEST(AlgSort, SortedAndReversedInputsStayFast) {
  // A partition that does not advance after a swap or loses the pivot still ends sorted, thanks to
  // the final insertion sort, but needs quadratically many comparisons.
  for (bool reversed : {false, true}) {
    std::vector<Id6> ids(2000);
    for (int k = 0; k < 2000; ++k) {
      int v = reversed ? 2000 - k : k;
      ids[k] = Id6{0, 0, static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 0, 0};
    }
    int calls = 0;
    ALG_QuickSort(&calls, ids.data(), 2000, 6, CompareIds);
    EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));
    // 2000 elements need about 22,000 comparisons at n log2 n, while comparing every pair takes
    // 1,999,000, so the limit leaves room for overhead but not for quadratic work.
    EXPECT_LT(calls, 60000) << (reversed ? "reversed" : "sorted");
  }
}

TEST(AlgSort, BinarySearchFindsEveryElementAndNothingElse) {
  std::vector<int> values = {1, 3, 5, 7, 9, 11, 13};
  for (int key = 0; key <= 14; ++key) {
    void* hit = ALG_BinarySearch(&key, values.data(), static_cast<uint32_t>(values.size()), sizeof(int), CompareIntKey);
    if (key % 2 == 1) {
      ASSERT_NE(hit, nullptr) << key;
      EXPECT_EQ(*static_cast<int*>(hit), key);
    } else {
      EXPECT_EQ(hit, nullptr) << key;
    }
  }
  int key = 1;
  // The array does hold 1, so a search that ignored the count of 0 would find it.
  EXPECT_EQ(ALG_BinarySearch(&key, values.data(), 0, sizeof(int), CompareIntKey), nullptr);
}

class IntTable : public ALG_SortedTable {
 protected:
  int Compare(const void* key, const void* element) const override { return CompareIntKey(key, element); }
};

TEST(AlgSort, SortedTableFindFirstStepsBackOverEqualRuns) {
  struct Case {
    std::vector<int> values;
    int key;
    int found;
    uint16_t index;
  } cases[] = {
      {{}, 4, 0, 0},                       // count 0
      {{4, 4, 4, 4, 4, 4, 4}, 4, 1, 0},    // all equal: the first element
      {{1, 2, 4, 4, 4, 4, 9}, 4, 1, 2},    // a run in the middle
      {{1, 2, 4, 4, 4, 4, 9}, 3, 0, 0},    // missing: index 0
      {{1, 2, 4, 4, 4, 4, 9}, 9, 1, 6},
  };
  for (const Case& c : cases) {
    IntTable table;
    table.Init(c.values.data(), static_cast<uint16_t>(c.values.size()), sizeof(int));
    // 77 is no case's answer, so the index of 0 expected for a missing key has to be written by
    // FindFirst.
    uint16_t index = 77;
    EXPECT_EQ(table.FindFirst(&c.key, &index), c.found) << c.key;
    EXPECT_EQ(index, c.index) << c.key;
    uint16_t any = 77;
    EXPECT_EQ(table.Find(&c.key, &any), c.found);
    // Find may land anywhere in a run of equal values, so the value at its index is checked and
    // not the index itself.
    if (c.found) {
      EXPECT_EQ(c.values[any], c.key);
    }
  }
}

}  // namespace
