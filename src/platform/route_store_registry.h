// The process-wide registry of route store areas under small integer identifiers, and the binding
// of the fixed-size buffer that holds one stored route.
#pragma once

#include <cstdint>

#include "platform/al_status.h"

class PATH_RouteStoreArea;

constexpr AL_Status PATH_ERR_ROUTE_AREA_TOO_SMALL = 0xF00A0100u;
constexpr uint32_t PATH_ROUTE_AREA_SIZE = 45180;  // 20-byte head + 45,160 usable bytes
constexpr uint32_t PATH_ROUTE_AREA_HEAD = 20;

// One step of the process-wide identifier counter: the identifier after counter (never 0).
int32_t PATH_RouteStoreRegistry_StepIdentifier(int32_t counter);

class PATH_RouteStoreRegistry {
 public:
  static PATH_RouteStoreRegistry* GetInstance();
  static void ReleaseInstance();

  PATH_RouteStoreRegistry(const PATH_RouteStoreRegistry&) = delete;
  PATH_RouteStoreRegistry& operator=(const PATH_RouteStoreRegistry&) = delete;
  // Frees and deletes every area still registered.
  virtual ~PATH_RouteStoreRegistry();
  // A new area on the block; null when memory is exhausted.
  virtual PATH_RouteStoreArea* MakeArea(uint32_t blockId);

  // A new area with its work memory allocated, in a free slot; null without a slot or memory.
  PATH_RouteStoreArea* Create();
  PATH_RouteStoreArea* Find(int32_t identifier) const;
  void Remove(PATH_RouteStoreArea* area);
  int Contains(const PATH_RouteStoreArea* area) const;
  // The identifier of a registered area, 0 for any other.
  int32_t IdentifierOf(const PATH_RouteStoreArea* area) const;

  static constexpr int kSlotCount = 1;

 protected:
  PATH_RouteStoreRegistry();

 private:
  struct Slot {
    uint32_t blockId;
    PATH_RouteStoreArea* area;
    int32_t identifier;
  };
  int32_t NextIdentifier() const;

  Slot slots_[kSlotCount];
};

class PATH_RouteArea {
 public:
  PATH_RouteArea() = default;
  ~PATH_RouteArea() = default;

  // Reports the needed size; binds the buffer when it holds a stored route.
  AL_Status Bind(void* buffer, uint32_t size, uint32_t* needed);
  void GetUsable(void** start, uint32_t* size) const;
  AL_Status Reset() { return 0; }
  void* GetBuffer() const { return buffer_; }

 private:
  uint8_t* buffer_ = nullptr;
};
