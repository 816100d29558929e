/*
 * Owns route store areas in a fixed array of slots and finds them again by identifier or address.
 * Creating one takes a free slot, draws the next identifier from a process-wide counter and
 * allocates the work memory; the slot is filled only when all of that has worked. Removing an area
 * or releasing the registry deletes it, so pointers held elsewhere end there. The route area
 * binding at the end is separate and merely points into a caller's buffer.
 */
#include "platform/route_store_registry.h"

#include <new>

#include "platform/route_work_area.h"

namespace {

PATH_RouteStoreRegistry* g_registry = nullptr;
// The last identifier handed out in this process; it keeps rising across removals and registries.
int32_t g_lastIdentifier = 0;

}  // namespace

int32_t PATH_RouteStoreRegistry_StepIdentifier(int32_t counter) {
  // The counter runs on through the negative numbers after the largest one (skipping 0, which
  // names no area); the step is done unsigned so that it wraps instead of overflowing.
  uint32_t from = counter == -1 ? 0u : static_cast<uint32_t>(counter);
  // After 0x7FFFFFFF comes 0x80000000, read as -2147483648; the count then climbs to -1, which was
  // turned into 0 above and so gives 1.
  return static_cast<int32_t>(from + 1u);
}

PATH_RouteStoreRegistry* PATH_RouteStoreRegistry::GetInstance() {
  if (g_registry == nullptr) g_registry = new (std::nothrow) PATH_RouteStoreRegistry();
  return g_registry;
}

void PATH_RouteStoreRegistry::ReleaseInstance() {
  delete g_registry;
  g_registry = nullptr;
}

PATH_RouteStoreRegistry::PATH_RouteStoreRegistry() {
  // The block id stays with the slot for good; a null area is what marks the slot free.
  for (Slot& s : slots_) s = Slot{PATH_ROUTE_STORE_BLOCK_ID, nullptr, 0};
}

PATH_RouteStoreRegistry::~PATH_RouteStoreRegistry() {
  for (Slot& s : slots_) {
    if (s.area == nullptr) continue;
    s.area->Free();
    delete s.area;
    s.area = nullptr;
    s.identifier = 0;
  }
}

PATH_RouteStoreArea* PATH_RouteStoreRegistry::MakeArea(uint32_t blockId) {
  return new (std::nothrow) PATH_RouteStoreArea(blockId);
}

int32_t PATH_RouteStoreRegistry::NextIdentifier() const {
  auto held = [this](int32_t id) {
    for (const Slot& s : slots_) {
      if (s.area != nullptr && s.identifier == id) return true;
    }
    return false;
  };
  // The loop matters once the counter has wrapped and could meet a number still in use; it ends
  // because there are far fewer slots than identifiers.
  do {
    g_lastIdentifier = PATH_RouteStoreRegistry_StepIdentifier(g_lastIdentifier);
  } while (held(g_lastIdentifier));
  return g_lastIdentifier;
}

PATH_RouteStoreArea* PATH_RouteStoreRegistry::Create() {
  Slot* slot = nullptr;
  for (Slot& s : slots_) {
    if (s.area == nullptr) {
      slot = &s;
      break;
    }
  }
  if (slot == nullptr) return nullptr;
  // The number is used up even if the allocation below fails, so identifiers can have gaps.
  int32_t identifier = NextIdentifier();
  PATH_RouteStoreArea* area = MakeArea(slot->blockId);
  if (area == nullptr) return nullptr;
  if (area->Alloc() == nullptr) {
    delete area;
    return nullptr;
  }
  slot->area = area;
  slot->identifier = identifier;
  return area;
}

PATH_RouteStoreArea* PATH_RouteStoreRegistry::Find(int32_t identifier) const {
  for (const Slot& s : slots_) {
    if (s.area != nullptr && s.identifier == identifier) return s.area;
  }
  return nullptr;
}

void PATH_RouteStoreRegistry::Remove(PATH_RouteStoreArea* area) {
  if (area == nullptr) return;
  for (Slot& s : slots_) {
    if (s.area == area) {
      delete area;  // its destructor frees the work memory
      s.area = nullptr;
      s.identifier = 0;
      return;
    }
  }
}

int PATH_RouteStoreRegistry::Contains(const PATH_RouteStoreArea* area) const {
  // Free slots hold null, so without this test a null argument would match one and count as
  // registered.
  if (area == nullptr) return 0;
  for (const Slot& s : slots_) {
    if (s.area == area) return 1;
  }
  return 0;
}

int32_t PATH_RouteStoreRegistry::IdentifierOf(const PATH_RouteStoreArea* area) const {
  if (area == nullptr) return 0;
  for (const Slot& s : slots_) {
    if (s.area == area) return s.identifier;
  }
  return 0;
}

AL_Status PATH_RouteArea::Bind(void* buffer, uint32_t size, uint32_t* needed) {
  // Written before the checks, so a call with a null buffer can be used just to learn the size.
  if (needed != nullptr) *needed = PATH_ROUTE_AREA_SIZE;
  if (size < PATH_ROUTE_AREA_SIZE || buffer == nullptr) return PATH_ERR_ROUTE_AREA_TOO_SMALL;
  buffer_ = static_cast<uint8_t*>(buffer);
  return 0;
}

void PATH_RouteArea::GetUsable(void** start, uint32_t* size) const {
  if (start != nullptr) *start = buffer_ == nullptr ? nullptr : buffer_ + PATH_ROUTE_AREA_HEAD;
  // 45180 - 20 = 45160, reported even while no buffer is bound; only the null start shows that.
  if (size != nullptr) *size = PATH_ROUTE_AREA_SIZE - PATH_ROUTE_AREA_HEAD;
}
