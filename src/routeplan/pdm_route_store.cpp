#include "routeplan/pdm_route_store.h"

#include <cstring>

#include "platform/route_work_area.h"
#include "routeplan/path_bytes.h"

AL_Status PDM_RouteStoreHeader::Bind(void* address, uint32_t size) {
  if (size < PDM_STORE_HEADER_SIZE) return PDM_ERR_BUFFER_TOO_SMALL;
  header_ = static_cast<uint8_t*>(address);
  return 0;
}

void PDM_RouteStoreHeader::Assign(const PDM_RouteStoreHeader& other) {
  if (&other == this || header_ == nullptr || other.header_ == nullptr) return;
  std::memmove(header_, other.header_, PDM_STORE_HEADER_SIZE);
}

void PDM_RouteStoreHeader::Clear() {
  if (header_ == nullptr) return;
  PATH_PutLe16(header_ + PDM_SH_FLAGS, 0);
  PATH_PutLe16(header_ + PDM_SH_ID_HIGH, 0xFFFF);
  PATH_PutLe16(header_ + PDM_SH_ID_LOW, 0xFFFF);
  PATH_PutLe16(header_ + PDM_SH_VALUE, PDM_SH_VALUE_NONE);
  std::memset(header_ + PDM_SH_REF, 0, 5);
  PATH_PutLe16(header_ + PDM_SH_REF + 6, 255);
}

void PDM_RouteStoreHeader::GetRef(uint8_t out[8]) const {
  if (header_ != nullptr) std::memcpy(out, header_ + PDM_SH_REF, 8);
}

bool PDM_RouteStoreHeader::IsMarked() const {
  return header_ != nullptr && (PATH_Le16(header_ + PDM_SH_FLAGS) & PDM_SH_MARK) != 0;
}

bool PDM_RouteStoreHeader::GetItemId(uint32_t* id, uint16_t* value) const {
  if (header_ == nullptr) {
    *id = PDM_SH_ID_NONE;
    *value = PDM_SH_VALUE_NONE;
    return false;
  }
  *id = (static_cast<uint32_t>(PATH_Le16(header_ + PDM_SH_ID_HIGH)) << 16) |
        PATH_Le16(header_ + PDM_SH_ID_LOW);
  *value = PATH_Le16(header_ + PDM_SH_VALUE);
  return *value != PDM_SH_VALUE_NONE;
}

void PDM_RouteStoreHeader::SetMark(bool on) {
  if (header_ == nullptr) return;
  uint16_t f = PATH_Le16(header_ + PDM_SH_FLAGS);
  f = on ? static_cast<uint16_t>(f | PDM_SH_MARK) : static_cast<uint16_t>(f & ~PDM_SH_MARK);
  PATH_PutLe16(header_ + PDM_SH_FLAGS, f);
}

PATH_RouteStore::~PATH_RouteStore() {
  for (PDM_RouteRecord*& s : slots_) PDM_RouteRecord::DeleteHandle(&s);
}

AL_Status PATH_RouteStore::Init(void* buffer, uint32_t size, uint32_t* needed) {
  if (needed != nullptr) *needed = PATH_STORE_BUFFER_SIZE;
  if (buffer == nullptr || size < PATH_STORE_BUFFER_SIZE) return PDM_ERR_BUFFER_TOO_SMALL;
  base_ = static_cast<uint8_t*>(buffer);
  uint16_t bound = 0;
  for (uint32_t k = 0; k < PATH_STORE_SLOTS; ++k) {
    uint8_t* slot = base_ + PDM_STORE_HEADER_SIZE + k * PDM_ROUTE_RECORD_SIZE;
    if (PDM_RouteRecord::EnsureBind(&slots_[k], slot, PDM_ROUTE_RECORD_SIZE) == 0) ++bound;
  }
  header_.Bind(base_, PDM_STORE_HEADER_SIZE);
  count_ = bound;
  return 0;
}

AL_Status PATH_RouteStore::GetSlot(uint16_t index, PDM_RouteRecord** handle) {
  if (index >= count_) return PDM_ERR_ROUTE_NUMBER;
  *handle = slots_[index];
  return 0;
}

void PATH_RouteStore::ClearSlots(uint16_t n) {
  for (uint16_t k = 0; k < n; ++k) {
    PDM_RouteRecord* slot = nullptr;
    if (GetSlot(k, &slot) == 0 && slot != nullptr) slot->Clear();
  }
  header_.Clear();
}

void PATH_RouteStore::MarkHeader(bool on) { header_.SetMark(on); }

AL_Status PATH_WorkStore_Bind(PATH_RouteStoreArea* area, PATH_RouteStore* store) {
  if (area == nullptr) return PDM_ERR_BUFFER_TOO_SMALL;
  return store->Init(area->GetStoreMemory(), area->GetStoreSize(), nullptr);
}
