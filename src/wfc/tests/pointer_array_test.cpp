/*
 * Checks how the pointer array grows, clears and refuses bad arguments, with addresses inside a
 * static array as recognisable elements. One test follows size and capacity through SetSize; the
 * other follows the order of elements through InsertAt and SetAtGrow, comparing the whole content
 * as a vector.
 */
#include <gtest/gtest.h>

#include <vector>

#include "wfc/pointer_array.h"

namespace {

int g_items[8];
void* P(int i) { return &g_items[i]; }

std::vector<void*> Elements(const CPointerArray& a) {
  std::vector<void*> v;
  for (int32_t i = 0; i < a.GetSize(); ++i) v.push_back(a.GetAt(i));
  return v;
}

TEST(PointerArray, AutomaticGrowthIsAnEighthOfTheSizeWithinFourAndTheStoredGrowBy) {
  // An eighth of 10 is 1, raised to 4, giving 14; 100 adds 12; 10000 would add 1250, cut to 1024.
  // A stored 50 replaces this step, and a request for 40 beats the 14 a step would give.
  struct Case {
    const char* what;
    int32_t size, growBy, newSize, capacity;
  } cases[] = {
      {"10 to 11: at least 4", 10, -1, 11, 14},
      {"100 to 101: an eighth", 100, -1, 101, 112},
      {"10000 to 10001: at most 1024", 10000, -1, 10001, 11024},
      {"a stored grow-by", 10, 50, 11, 60},
      {"more than one step at once", 10, -1, 40, 40},
  };
  for (const Case& c : cases) {
    CPointerArray a;
    ASSERT_TRUE(a.SetSize(c.size, c.growBy)) << c.what;
    EXPECT_EQ(a.GetCapacity(), c.size) << c.what << ": the first storage is exactly the size";
    a.SetAtGrow(0, P(1));
    // Leaving out the grow-by keeps the stored one, or the fourth case would not reach 60.
    ASSERT_TRUE(a.SetSize(c.newSize)) << c.what;
    EXPECT_EQ(a.GetCapacity(), c.capacity) << c.what;
    EXPECT_EQ(a.GetSize(), c.newSize) << c.what;
    EXPECT_EQ(a.GetAt(0), P(1)) << c.what << ": old elements are kept";
    EXPECT_EQ(a.GetAt(c.newSize - 1), nullptr) << c.what << ": new elements are null";
  }
  CPointerArray a;
  a.SetSize(4);
  a.SetAtGrow(3, P(2));
  // Shrinking leaves the capacity alone, so the old pointer could reappear unless growth clears
  // the slot.
  a.SetSize(2);
  a.SetSize(4);
  EXPECT_EQ(a.GetAt(3), nullptr) << "growing back within the capacity clears";
  EXPECT_FALSE(a.SetSize(-1));
  EXPECT_EQ(a.GetSize(), 4);
  a.RemoveAll();
  EXPECT_EQ(a.GetSize(), 0);
  EXPECT_EQ(a.GetCapacity(), 0);
}

TEST(PointerArray, InsertAtAndSetAtGrow) {
  CPointerArray a;
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(a.SetAtGrow(i, P(i)));  // a, b, c
  ASSERT_TRUE(a.InsertAt(1, P(7), 2));
  EXPECT_EQ(Elements(a), (std::vector<void*>{P(0), P(7), P(7), P(1), P(2)}));
  // At or past the end: the array grows to index + count, the rest null.
  ASSERT_TRUE(a.InsertAt(6, P(5), 2));
  EXPECT_EQ(Elements(a), (std::vector<void*>{P(0), P(7), P(7), P(1), P(2), nullptr, P(5), P(5)}));
  ASSERT_TRUE(a.SetAtGrow(9, P(3)));
  EXPECT_EQ(a.GetSize(), 10);
  EXPECT_EQ(a.GetAt(8), nullptr);
  EXPECT_EQ(a.GetAt(9), P(3));
  EXPECT_EQ(a.GetAt(10), nullptr);
  EXPECT_FALSE(a.SetAtGrow(-1, P(0)));
  EXPECT_FALSE(a.InsertAt(0, P(0), 0));
  EXPECT_EQ(a.GetSize(), 10);
}

}  // namespace
