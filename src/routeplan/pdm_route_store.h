// A store of six route records behind one 16-byte store header, as the main store and every work
// store keep them, and the header handle.
#pragma once

#include <cstdint>

#include "platform/al_status.h"
#include "routeplan/pdm_route_record.h"

class PATH_RouteStoreArea;

constexpr uint32_t PDM_STORE_HEADER_SIZE = 16;
constexpr uint32_t PATH_STORE_SLOTS = 6;
constexpr uint32_t PATH_STORE_BUFFER_SIZE = PDM_STORE_HEADER_SIZE + PATH_STORE_SLOTS * PDM_ROUTE_RECORD_SIZE;
static_assert(PATH_STORE_BUFFER_SIZE == 270856, "a store buffer is 270,856 bytes");

// Store header: u16 flags (bit 15 the mark), the id in two u16 halves (high first), a u16 value and
// an 8-byte reference.
constexpr uint32_t PDM_SH_FLAGS = 0;
constexpr uint32_t PDM_SH_ID_HIGH = 2;
constexpr uint32_t PDM_SH_ID_LOW = 4;
constexpr uint32_t PDM_SH_VALUE = 6;
constexpr uint32_t PDM_SH_REF = 8;
constexpr uint16_t PDM_SH_MARK = 0x8000;
constexpr uint32_t PDM_SH_ID_NONE = 0xFFFFFFFFu;
constexpr uint16_t PDM_SH_VALUE_NONE = 0x7FFF;

class PDM_RouteStoreHeader {
 public:
  PDM_RouteStoreHeader() = default;
  virtual ~PDM_RouteStoreHeader() = default;
  PDM_RouteStoreHeader(const PDM_RouteStoreHeader&) = delete;
  PDM_RouteStoreHeader& operator=(const PDM_RouteStoreHeader&) = delete;

  AL_Status Bind(void* address, uint32_t size);
  bool IsBound() const { return header_ != nullptr; }
  uint8_t* Data() const { return header_; }
  void Assign(const PDM_RouteStoreHeader& other);
  // Flags 0, no id, no value, the reference reset; byte 13 of the reference is left as it was.
  void Clear();
  void GetRef(uint8_t out[8]) const;
  bool IsMarked() const;
  // The id and value; false when the value is none (also on an unbound handle).
  bool GetItemId(uint32_t* id, uint16_t* value) const;
  void SetMark(bool on);

 private:
  uint8_t* header_ = nullptr;
};

class PATH_RouteStore {
 public:
  PATH_RouteStore() = default;
  virtual ~PATH_RouteStore();
  PATH_RouteStore(const PATH_RouteStore&) = delete;
  PATH_RouteStore& operator=(const PATH_RouteStore&) = delete;

  // Binds the header and the six slots over a buffer of at least 270,856 bytes.
  AL_Status Init(void* buffer, uint32_t size, uint32_t* needed);
  // The record handle of slot index; 0xF00A0103 at or above the count.
  AL_Status GetSlot(uint16_t index, PDM_RouteRecord** handle);
  PDM_RouteStoreHeader* GetHeader() { return header_.IsBound() ? &header_ : nullptr; }
  uint16_t GetCount() const { return count_; }
  uint8_t* GetBase() const { return base_; }

  // Clears the records of slots 0..n-1, then the store header.
  void ClearSlots(uint16_t n);
  void MarkHeader(bool on);

 private:
  uint8_t* base_ = nullptr;
  uint16_t count_ = 0;
  PDM_RouteStoreHeader header_;
  PDM_RouteRecord* slots_[PATH_STORE_SLOTS] = {};
};

// Binds a store over a work store's memory; 0xF00A0100 when it has none or too little.
AL_Status PATH_WorkStore_Bind(PATH_RouteStoreArea* area, PATH_RouteStore* store);
