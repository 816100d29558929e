/*
 * Holds pointers in a block that SetSize allocates and resizes; SetAtGrow and InsertAt call it
 * before they store past the end or open a gap. size_ never exceeds capacity_, and data_ is null
 * exactly while the capacity is 0.
 */
#include "wfc/pointer_array.h"

#include <algorithm>
#include <cstring>
#include <new>

CPointerArray::~CPointerArray() { delete[] data_; }

bool CPointerArray::SetSize(int32_t newSize, int32_t growBy) {
  if (growBy != -1) growBy_ = growBy;
  if (newSize < 0) return false;
  if (newSize == 0) {
    delete[] data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return true;
  }
  if (!data_) {
    data_ = new (std::nothrow) void*[newSize]();
    if (!data_) return false;
    size_ = capacity_ = newSize;
    return true;
  }
  if (newSize <= capacity_) {
    // Slots left by an earlier shrink still hold old pointers.
    if (newSize > size_) std::fill(data_ + size_, data_ + newSize, nullptr);
    size_ = newSize;
    return true;
  }
  // With growBy_ 0 and 100 elements in a full block, asking for 101 gives a step of 100 / 8 = 12
  // and a capacity of 112.
  int32_t grow = growBy_ > 0 ? growBy_ : std::clamp(size_ / 8, 4, 1024);
  int64_t wanted = std::max<int64_t>(newSize, static_cast<int64_t>(capacity_) + grow);
  int32_t capacity = static_cast<int32_t>(std::min<int64_t>(wanted, INT32_MAX));
  void** grown = new (std::nothrow) void*[capacity]();
  if (!grown) return false;
  std::copy(data_, data_ + size_, grown);
  delete[] data_;
  data_ = grown;
  size_ = newSize;
  capacity_ = capacity;
  return true;
}

bool CPointerArray::SetAtGrow(int32_t index, void* pointer) {
  if (index < 0) return false;
  // index + 1 would overflow at INT32_MAX.
  if (index >= size_ && (index == INT32_MAX || !SetSize(index + 1))) return false;
  data_[index] = pointer;
  return true;
}

bool CPointerArray::InsertAt(int32_t index, void* pointer, int32_t count) {
  if (index < 0 || count <= 0) return false;
  if (index < size_) {
    // SetSize changes size_, but the move below must count only the old elements.
    const int32_t oldSize = size_;
    if (count > INT32_MAX - size_ || !SetSize(size_ + count)) return false;
    std::memmove(data_ + index + count, data_ + index, sizeof(void*) * static_cast<size_t>(oldSize - index));
  } else if (count > INT32_MAX - index || !SetSize(index + count)) {
    return false;
  }
  std::fill(data_ + index, data_ + index + count, pointer);
  return true;
}
