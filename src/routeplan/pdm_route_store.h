// The route store: six route records behind one 16-byte store header (the main store and every work
// store keep them so), the current route with its change counter, and the store implementation
// that the route-data interface reaches by route number.
#pragma once

#include <cstdint>

#include "platform/al_status.h"
#include "routeplan/pdm_route_record.h"

class PATH_RouteArea;
class PATH_RouteStoreArea;
class PATH_RouteStoreRegistry;

constexpr uint32_t PDM_STORE_HEADER_SIZE = 16;
constexpr uint32_t PATH_STORE_SLOTS = 6;
constexpr uint32_t PATH_STORE_BUFFER_SIZE = PDM_STORE_HEADER_SIZE + PATH_STORE_SLOTS * PDM_ROUTE_RECORD_SIZE;
static_assert(PATH_STORE_BUFFER_SIZE == 270856, "a store buffer is 270,856 bytes");

// The current route number, and the same as a signed number.
constexpr uint16_t PDM_CURRENT_ROUTE = 0xFFFF;
constexpr int32_t PDM_CURRENT_ROUTE_SIGNED = -1;

// The current-route area: a 20-byte binding head, then the usable part: the u32 change counter,
// the 16-byte header and the record; the rebuilt link list lies behind the record.
constexpr uint32_t PATH_CURRENT_AREA_SIZE = 135178;
constexpr uint32_t PATH_CURRENT_USABLE_SIZE = 45160;
constexpr uint32_t PATH_CURRENT_COUNTER = 0;  // offsets in the usable part
constexpr uint32_t PATH_CURRENT_HEADER = 4;
constexpr uint32_t PATH_CURRENT_RECORD = 20;
// Bytes from the current record's start to the end of its area: the record and the rebuilt list.
constexpr uint32_t PDM_CURRENT_ROUTE_EXTENT = PATH_CURRENT_AREA_SIZE - 20 - PATH_CURRENT_RECORD;
// A copy of the current route with its rebuilt list needs a destination of this size.
constexpr uint32_t PDM_CURRENT_ROUTE_COPY_SIZE = 135160;
static_assert(PDM_CURRENT_ROUTE_EXTENT <= PDM_CURRENT_ROUTE_COPY_SIZE);
static_assert(PDM_ROUTE_RECORD_SIZE + PDM_REBUILT_MAX_LINKS * PDM_LINK_ENTRY_SIZE <= PDM_CURRENT_ROUTE_EXTENT,
              "the rebuilt list fits behind the record");
// The change counter never takes the values from this one on: it restarts at 1.
constexpr uint32_t PATH_COUNTER_WRAP = 0xFFFFFFF0u;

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
  void SetRef(const uint8_t in[8]);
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
  virtual ~PATH_RouteStore() = default;
  PATH_RouteStore(const PATH_RouteStore&) = delete;
  PATH_RouteStore& operator=(const PATH_RouteStore&) = delete;

  // Binds the six slots and the header over a buffer of at least 270,856 bytes.
  AL_Status Init(void* buffer, uint32_t size, uint32_t* needed);
  // The record handle of slot index; 0xF00A0103 at or above the count.
  AL_Status GetSlot(uint16_t index, PDM_RouteRecord** handle);
  PDM_RouteStoreHeader* GetHeader() { return header_.IsBound() ? &header_ : nullptr; }
  uint16_t GetCount() const { return count_; }
  uint8_t* GetBase() const { return base_; }

 private:
  uint8_t* base_ = nullptr;
  uint16_t count_ = 0;
  PDM_RouteStoreHeader header_;
  PDM_RouteRecord slots_[PATH_STORE_SLOTS];
};

// A work store as the engines write it: the slot operations over the store that lives in a
// registry work area's memory. An area without memory has no slots.
class PATH_WorkStore {
 public:
  explicit PATH_WorkStore(PATH_RouteStoreArea* area);
  PATH_WorkStore(const PATH_WorkStore&) = delete;
  PATH_WorkStore& operator=(const PATH_WorkStore&) = delete;

  AL_Status GetSlot(uint16_t slot, PDM_RouteRecord** handle);
  PDM_RouteStoreHeader* GetHeader() { return store_.GetHeader(); }
  PATH_RouteStore& GetStore() { return store_; }

  AL_Status CopySlot(uint16_t destination, uint16_t source);
  // Clears the records of slots 0..n-1 (failures ignored), then the store header.
  void ClearSlots(uint16_t n);
  AL_Status GetSlotAreas(uint16_t slot, uint8_t** guideData, uint8_t** linkWords, uint8_t** linkShapes);
  AL_Status GetSlotTollList(uint16_t slot, uint8_t** tollList);
  AL_Status GetSlotSection(uint16_t slot, uint16_t i, uint8_t out[PDM_SECTION_SIZE]);
  AL_Status GetSlotSummary(uint16_t slot, uint8_t out[PDM_SUMMARY_SIZE]);
  AL_Status SetSlotPointHeader(uint16_t slot, const uint8_t in[PDM_POINT_HEADER_SIZE]);
  AL_Status SetSlotSection(uint16_t slot, uint16_t i, const uint8_t in[PDM_SECTION_SIZE]);
  AL_Status SetSlotSummary(uint16_t slot, const uint8_t in[PDM_SUMMARY_SIZE]);
  AL_Status SetSlotHighway(uint16_t slot, const uint8_t in[PDM_HIGHWAY_SIZE]);
  AL_Status SetSlotSectionBox(uint16_t slot, uint16_t i, const uint8_t in[PDM_BOX_SIZE]);
  AL_Status SetSlotBoundingBox(uint16_t slot, const uint8_t in[PDM_BOX_SIZE]);
  AL_Status SetSlotSectionStart(uint16_t slot, uint16_t i, uint16_t firstLink, uint16_t parcelIndex);
  AL_Status SetSlotStatus2(uint16_t slot, uint16_t value);
  AL_Status SetSlotFlag4000(uint16_t slot, bool on);
  AL_Status SetSlotFlag2000(uint16_t slot, bool on);
  AL_Status SetSlotFlag8000(uint16_t slot, bool on);
  AL_Status SetSlotFlag1000(uint16_t slot, bool on);
  void MarkHeader(bool on);

 private:
  AL_Status Slot(uint16_t slot, PDM_RouteRecord** handle);
  // Runs op on the slot's record, or answers the lookup's failure.
  template <typename Op>
  AL_Status WithSlot(uint16_t slot, Op op) {
    PDM_RouteRecord* h = nullptr;
    AL_Status s = Slot(slot, &h);
    return s != 0 ? s : op(*h);
  }
  PATH_RouteStore store_;
};

// The current route: the change counter, the header and the record in the usable part of the
// current-route area.
class PATH_CurrentRoute {
 public:
  PATH_CurrentRoute() = default;
  virtual ~PATH_CurrentRoute() = default;
  PATH_CurrentRoute(const PATH_CurrentRoute&) = delete;
  PATH_CurrentRoute& operator=(const PATH_CurrentRoute&) = delete;

  // Sets the counter to 0 and binds the header and the record; they keep their contents.
  AL_Status Bind(void* usable, uint32_t size, uint32_t* needed);
  uint32_t GetCounter() const;
  void BumpCounter();
  PDM_RouteRecord& GetRecord() { return record_; }
  PDM_RouteStoreHeader& GetHeader() { return header_; }

 private:
  uint8_t* usable_ = nullptr;
  PDM_RouteRecord record_;
  PDM_RouteStoreHeader header_;
};

// The route store implementation: the main store of the committed routes, the current route and the
// registry of work stores.
class PATH_RouteStoreImpl {
 public:
  PATH_RouteStoreImpl();
  virtual ~PATH_RouteStoreImpl();
  PATH_RouteStoreImpl(const PATH_RouteStoreImpl&) = delete;
  PATH_RouteStoreImpl& operator=(const PATH_RouteStoreImpl&) = delete;

  void Start();

  // Copies a route record into the caller's buffer. The current route with a rebuilt link list
  // comes with its list, which needs 135,160 bytes; a smaller buffer is refused, since a copy
  // without the list would point its links past its end.
  AL_Status CopyRoute(uint16_t routeNumber, void* destination, uint32_t size);
  // Route numbers 0-5 and 65,535 (the current route).
  AL_Status GetRouteSlot(uint16_t routeNumber, uint8_t** record);
  void LockRouteStore() {}
  void UnlockRouteStore() {}
  void GetCurrentRouteRef(uint8_t out[8]);
  // Writes the reference after a search: into the header of the work store the search wrote (it
  // travels with whichever of its routes is committed), the main store header and the current-route
  // header (it stays with the route being guided when none is). A work store that is not registered
  // is left alone.
  void SetCurrentRouteRef(const uint8_t in[8], PATH_RouteStoreArea* searchStore);
  void GetCurrentRouteWord(uint32_t* counter);
  int IsCurrentRouteMarked();
  bool GetCurrentRouteItemId(uint32_t* id, uint16_t* value);
  AL_Status ResetCurrentArea();
  // Makes stored route i the current route: record and main header; the counter advances.
  AL_Status SR_SaveTempRoute(uint16_t routeNumber);

  PATH_RouteStoreArea* CreateStoreArea();
  PATH_RouteStoreArea* FindStoreArea(int32_t id);
  void RemoveStoreArea(PATH_RouteStoreArea* area);
  // Copies slot i of a work store and its store header into the main store.
  AL_Status LoadRouteFromArea(uint16_t routeNumber, PATH_RouteStoreArea* area);
  int ContainsStoreArea(const PATH_RouteStoreArea* area);
  void* GetAuxObject() { return nullptr; }

  PATH_RouteStore* GetMainStore() { return store_; }
  PATH_CurrentRoute* GetCurrentRoute() { return current_; }
  // The whole current-route area (135,178 bytes), where the rebuilt link list is written.
  static uint8_t* GetCurrentArea();

 private:
  PATH_RouteArea* area_ = nullptr;
  PATH_CurrentRoute* current_ = nullptr;
  PATH_RouteStore* store_ = nullptr;
  PATH_RouteStoreRegistry* registry_ = nullptr;
  uint8_t* buffer_ = nullptr;  // the main store's 270,856 bytes
};

// The trace line of a call that makes a stored route the current one.
void PDM_LogSaveTempRoute(uint16_t routeNumber);
