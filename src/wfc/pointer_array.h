// A growable array of pointers (the animation control keeps its frames in one). The array owns its
// storage, not what the pointers point to.
#pragma once

#include <cstdint>

class CPointerArray {
 public:
  CPointerArray() = default;
  ~CPointerArray();
  CPointerArray(const CPointerArray&) = delete;
  CPointerArray& operator=(const CPointerArray&) = delete;

  // growBy other than -1 is kept first (0: automatic, an eighth of the size within 4..1024). Size 0
  // frees the storage; new elements are null. False (the array unchanged) when newSize is negative
  // or the storage cannot be had.
  bool SetSize(int32_t newSize, int32_t growBy = -1);
  // Stores at index, growing the size to index + 1 first when needed.
  bool SetAtGrow(int32_t index, void* pointer);
  // Inside the array: moves the elements from index up by count and fills the gap with count copies
  // of pointer; at or past the end: grows to index + count and fills from index.
  bool InsertAt(int32_t index, void* pointer, int32_t count = 1);
  void RemoveAll() { SetSize(0); }

  int32_t GetSize() const { return size_; }
  int32_t GetCapacity() const { return capacity_; }
  // The element at index; null outside the array.
  void* GetAt(int32_t index) const { return index >= 0 && index < size_ ? data_[index] : nullptr; }

 private:
  void** data_ = nullptr;
  int32_t size_ = 0;
  int32_t capacity_ = 0;
  int32_t growBy_ = 0;
};
