/*
 * Keeps routes in memory: a store of numbered slots behind one shared header, and a separate
 * current route with its own header and change counter. PATH_RouteStoreImpl owns the objects for
 * both and has to be started before use. A route moves in two steps: LoadRouteFromArea copies a
 * slot and header from a work area into the store, and SR_SaveTempRoute copies them on to the
 * current route and bumps the counter. PATH_WorkStore gives slot-by-slot access to a work area's
 * memory for filling it. The handle classes only borrow the memory they are bound to.
 */
#include "routeplan/pdm_route_store.h"

#include <cstring>
#include <new>

#include "platform/log.h"
#include "platform/route_store_registry.h"
#include "platform/route_work_area.h"
#include "routeplan/path_bytes.h"

namespace {

// The current route's own area, for the program's lifetime.
alignas(16) uint8_t g_currentArea[PATH_CURRENT_AREA_SIZE];

// Whether the current record's links lie behind the record, as after a rebuild of its link list.
bool LinksBehindRecord(const uint8_t* record) {
  const uint8_t* g = record + PDM_REC_GUIDE_DATA;
  // The header stores the offset in 16-bit words, hence the doubling below. Links at word 16 with
  // 1024 entries end at 32 + 18432 = 18464, inside the 21632-byte area; at word 10816 they start
  // at 21632, so a single link already ends beyond it.
  uint32_t word = PATH_Le16(g + PDM_GD_LINKS_WORD);
  if (word == 0) return false;
  uint64_t end = 2ull * word + uint64_t{PATH_Le16(g + PDM_GD_LINK_COUNT)} * PDM_LINK_ENTRY_SIZE;
  return end > PDM_GUIDE_DATA_SIZE;
}

}  // namespace

AL_Status PDM_RouteStoreHeader::Bind(void* address, uint32_t size) {
  if (size < PDM_STORE_HEADER_SIZE) return PDM_ERR_BUFFER_TOO_SMALL;
  header_ = static_cast<uint8_t*>(address);
  return 0;
}

void PDM_RouteStoreHeader::Assign(const PDM_RouteStoreHeader& other) {
  if (&other == this || header_ == nullptr || other.header_ == nullptr) return;
  std::memmove(header_, other.header_, PDM_STORE_HEADER_SIZE);
}

// Empty is not all zeros here: the id halves become 0xFFFF and the value PDM_SH_VALUE_NONE, which
// makes GetItemId return false.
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

void PDM_RouteStoreHeader::SetRef(const uint8_t in[8]) {
  if (header_ != nullptr) std::memcpy(header_ + PDM_SH_REF, in, 8);
}

bool PDM_RouteStoreHeader::IsMarked() const {
  return header_ != nullptr && (PATH_Le16(header_ + PDM_SH_FLAGS) & PDM_SH_MARK) != 0;
}

// Fills both outputs in every case, but only the value decides the result; the id is not tested.
// Halves 0x0001 and 0x0002 join to 0x00010002.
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

// Lays the buffer out as the shared header followed by the records end to end, so slot k starts at
// PDM_STORE_HEADER_SIZE + k * 45140. The buffer stays the caller's and must outlive the use of the
// handles bound here. Existing bytes are not cleared.
AL_Status PATH_RouteStore::Init(void* buffer, uint32_t size, uint32_t* needed) {
  if (needed != nullptr) *needed = PATH_STORE_BUFFER_SIZE;
  if (buffer == nullptr || size < PATH_STORE_BUFFER_SIZE) return PDM_ERR_BUFFER_TOO_SMALL;
  base_ = static_cast<uint8_t*>(buffer);
  uint16_t bound = 0;
  for (uint32_t k = 0; k < PATH_STORE_SLOTS; ++k) {
    uint8_t* slot = base_ + PDM_STORE_HEADER_SIZE + k * PDM_ROUTE_RECORD_SIZE;
    if (slots_[k].Bind(slot, PDM_ROUTE_RECORD_SIZE, nullptr) == 0) ++bound;
  }
  header_.Bind(base_, PDM_STORE_HEADER_SIZE);
  count_ = bound;
  return 0;
}

AL_Status PATH_RouteStore::GetSlot(uint16_t index, PDM_RouteRecord** handle) {
  if (index >= count_) return PDM_ERR_ROUTE_NUMBER;
  *handle = &slots_[index];
  return 0;
}

// The status of Init is dropped here; a work store that could not be bound shows up as an error
// from the slot calls.
PATH_WorkStore::PATH_WorkStore(PATH_RouteStoreArea* area) {
  if (area != nullptr) store_.Init(area->GetStoreMemory(), area->GetStoreSize(), nullptr);
}

AL_Status PATH_WorkStore::GetSlot(uint16_t slot, PDM_RouteRecord** handle) { return Slot(slot, handle); }

// Adds a test that the handle has memory behind it to the store's index check. *handle is written
// only on success.
AL_Status PATH_WorkStore::Slot(uint16_t slot, PDM_RouteRecord** handle) {
  PDM_RouteRecord* h = nullptr;
  AL_Status s = store_.GetSlot(slot, &h);
  if (s != 0) return s;
  if (h == nullptr || !h->IsBound()) return PDM_ERR_NO_HANDLE;
  *handle = h;
  return 0;
}

// Both slots are resolved before any byte is written. Copying a slot to itself succeeds and
// changes nothing.
AL_Status PATH_WorkStore::CopySlot(uint16_t destination, uint16_t source) {
  PDM_RouteRecord *d = nullptr, *s = nullptr;
  AL_Status st = Slot(destination, &d);
  if (st == 0) st = Slot(source, &s);
  if (st != 0) return st;
  d->Assign(*s);
  return 0;
}

// Clears slots 0 to n - 1, skipping those that cannot be resolved. The shared header is reset even
// when n is 0.
void PATH_WorkStore::ClearSlots(uint16_t n) {
  for (uint16_t k = 0; k < n; ++k) {
    PDM_RouteRecord* h = nullptr;
    if (Slot(k, &h) == 0) h->Clear();
  }
  if (PDM_RouteStoreHeader* header = store_.GetHeader()) header->Clear();
}

AL_Status PATH_WorkStore::GetSlotAreas(uint16_t slot, uint8_t** guideData, uint8_t** linkWords,
                                       uint8_t** linkShapes) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) {
    // A null output pointer means the caller does not want that area.
    if (guideData != nullptr) *guideData = h.GetGuideData();
    if (linkWords != nullptr) *linkWords = h.GetLinkWords();
    if (linkShapes != nullptr) *linkShapes = h.GetLinkShapes();
    return AL_Status{0};
  });
}

AL_Status PATH_WorkStore::GetSlotTollList(uint16_t slot, uint8_t** tollList) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) {
    *tollList = h.GetTollList();
    return AL_Status{0};
  });
}

AL_Status PATH_WorkStore::GetSlotSection(uint16_t slot, uint16_t i, uint8_t out[PDM_SECTION_SIZE]) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) { return h.GetSection(i, out); });
}

AL_Status PATH_WorkStore::GetSlotSummary(uint16_t slot, uint8_t out[PDM_SUMMARY_SIZE]) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) { return h.GetSummary(out); });
}

// Has to come before the section, section box and section start setters on a cleared slot: with a
// count of 3 they accept indexes 0 and 1 and answer PDM_ERR_SECTION_INDEX from 2 on.
AL_Status PATH_WorkStore::SetSlotPointHeader(uint16_t slot, const uint8_t in[PDM_POINT_HEADER_SIZE]) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) { return h.SetPointHeader(in); });
}

AL_Status PATH_WorkStore::SetSlotSection(uint16_t slot, uint16_t i, const uint8_t in[PDM_SECTION_SIZE]) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) { return h.SetSection(i, in); });
}

AL_Status PATH_WorkStore::SetSlotSummary(uint16_t slot, const uint8_t in[PDM_SUMMARY_SIZE]) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) { return h.SetSummary(in); });
}

AL_Status PATH_WorkStore::SetSlotHighway(uint16_t slot, const uint8_t in[PDM_HIGHWAY_SIZE]) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) { return h.SetHighway(in); });
}

AL_Status PATH_WorkStore::SetSlotSectionBox(uint16_t slot, uint16_t i, const uint8_t in[PDM_BOX_SIZE]) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) { return h.SetSectionBox(i, in); });
}

AL_Status PATH_WorkStore::SetSlotBoundingBox(uint16_t slot, const uint8_t in[PDM_BOX_SIZE]) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) { return h.SetBoundingBox(in); });
}

AL_Status PATH_WorkStore::SetSlotSectionStart(uint16_t slot, uint16_t i, uint16_t firstLink,
                                              uint16_t parcelIndex) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) { return h.SetSectionStart(i, firstLink, parcelIndex); });
}

AL_Status PATH_WorkStore::SetSlotStatus2(uint16_t slot, uint16_t value) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) { return h.SetStatus2(value); });
}

// The record's flag setters return nothing, so the lambda reports success itself.
AL_Status PATH_WorkStore::SetSlotFlag4000(uint16_t slot, bool on) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) {
    h.SetFlag4000(on);
    return AL_Status{0};
  });
}

AL_Status PATH_WorkStore::SetSlotFlag2000(uint16_t slot, bool on) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) {
    h.SetFlag2000(on);
    return AL_Status{0};
  });
}

AL_Status PATH_WorkStore::SetSlotFlag8000(uint16_t slot, bool on) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) {
    h.SetFlag8000(on);
    return AL_Status{0};
  });
}

AL_Status PATH_WorkStore::SetSlotFlag1000(uint16_t slot, bool on) {
  return WithSlot(slot, [&](PDM_RouteRecord& h) {
    h.SetFlag1000(on);
    return AL_Status{0};
  });
}

// The mark lies in the header shared by the slots, so it counts for the whole store;
// SR_SaveTempRoute carries it with the header to the current route, where IsCurrentRouteMarked
// reads it.
void PATH_WorkStore::MarkHeader(bool on) {
  if (PDM_RouteStoreHeader* header = store_.GetHeader()) header->SetMark(on);
}

AL_Status PATH_CurrentRoute::Bind(void* usable, uint32_t size, uint32_t* needed) {
  if (needed != nullptr) *needed = PATH_CURRENT_USABLE_SIZE;
  if (usable == nullptr || size < PATH_CURRENT_USABLE_SIZE) return PDM_ERR_BUFFER_TOO_SMALL;
  usable_ = static_cast<uint8_t*>(usable);
  PATH_PutLe32(usable_ + PATH_CURRENT_COUNTER, 0);
  header_.Bind(usable_ + PATH_CURRENT_HEADER, PDM_STORE_HEADER_SIZE);
  record_.Bind(usable_ + PATH_CURRENT_RECORD, PDM_ROUTE_RECORD_SIZE, nullptr);
  return 0;
}

uint32_t PATH_CurrentRoute::GetCounter() const {
  return usable_ == nullptr ? 0 : PATH_Le32(usable_ + PATH_CURRENT_COUNTER);
}

// The counter runs from 1 to PATH_COUNTER_WRAP and then returns to 1, not to 0, so 0 means that
// nothing was saved since Bind or that the area is unbound.
void PATH_CurrentRoute::BumpCounter() {
  if (usable_ == nullptr) return;
  uint32_t c = PATH_Le32(usable_ + PATH_CURRENT_COUNTER);
  if (c >= PATH_COUNTER_WRAP) c = 0;
  PATH_PutLe32(usable_ + PATH_CURRENT_COUNTER, c + 1);
}

uint8_t* PATH_RouteStoreImpl::GetCurrentArea() { return g_currentArea; }

PATH_RouteStoreImpl::PATH_RouteStoreImpl() = default;

PATH_RouteStoreImpl::~PATH_RouteStoreImpl() {
  delete area_;
  delete current_;
  delete store_;
  // The store's handles point into this buffer, so the store goes first. The current route's
  // static area is not freed.
  delete[] buffer_;
  if (registry_ != nullptr) PATH_RouteStoreRegistry::ReleaseInstance();
}

// Keeps existing objects when called again, but binding the current route again sets its counter
// to 0. A failed allocation is not reported here; it leaves a null member, which the other methods
// test for.
void PATH_RouteStoreImpl::Start() {
  if (area_ == nullptr) area_ = new (std::nothrow) PATH_RouteArea();
  if (current_ == nullptr) current_ = new (std::nothrow) PATH_CurrentRoute();
  if (store_ == nullptr) store_ = new (std::nothrow) PATH_RouteStore();
  // The trailing parentheses zero the buffer, so a slot that was never loaded has a point count of
  // 0 and hence no sections.
  if (buffer_ == nullptr) buffer_ = new (std::nothrow) uint8_t[PATH_STORE_BUFFER_SIZE]();
  if (area_ != nullptr && area_->Bind(g_currentArea, PATH_CURRENT_AREA_SIZE, nullptr) == 0 &&
      current_ != nullptr) {
    void* usable = nullptr;
    uint32_t size = 0;
    area_->GetUsable(&usable, &size);
    current_->Bind(usable, size, nullptr);
  }
  if (store_ != nullptr && buffer_ != nullptr) store_->Init(buffer_, PATH_STORE_BUFFER_SIZE, nullptr);
  registry_ = PATH_RouteStoreRegistry::GetInstance();
}

// Returns a pointer into the live record, not a copy, and takes no lock itself; PDM_AreaHolder
// holds the store lock around its call and its use of the pointer.
AL_Status PATH_RouteStoreImpl::GetRouteSlot(uint16_t routeNumber, uint8_t** record) {
  PDM_RouteRecord* h = nullptr;
  if (routeNumber == PDM_CURRENT_ROUTE) {
    if (current_ != nullptr) h = &current_->GetRecord();
  } else if (routeNumber >= PATH_STORE_SLOTS) {
    return PDM_ERR_ROUTE_NUMBER;
  } else if (store_ != nullptr) {
    AL_Status s = store_->GetSlot(routeNumber, &h);
    if (s != 0) return s;
  } else {
    return PDM_ERR_ROUTE_NUMBER;
  }
  if (h == nullptr || !h->IsBound()) return PDM_ERR_NO_HANDLE;
  *record = h->Data();
  return 0;
}

AL_Status PATH_RouteStoreImpl::CopyRoute(uint16_t routeNumber, void* destination, uint32_t size) {
  if (size < PDM_ROUTE_RECORD_SIZE) return PDM_ERR_BUFFER_TOO_SMALL;
  uint8_t* record = nullptr;
  AL_Status s = GetRouteSlot(routeNumber, &record);
  if (s != 0) return s;
  uint32_t bytes = PDM_ROUTE_RECORD_SIZE;
  // Only the current route is tested for links behind the record; behind a stored slot the next
  // slot begins, so its copy stays at the record size.
  if (routeNumber == PDM_CURRENT_ROUTE && LinksBehindRecord(record)) {
    if (size < PDM_CURRENT_ROUTE_COPY_SIZE) return PDM_ERR_BUFFER_TOO_SMALL;
    bytes = PDM_CURRENT_ROUTE_EXTENT;
  }
  std::memmove(destination, record, bytes);
  return 0;
}

void PATH_RouteStoreImpl::GetCurrentRouteRef(uint8_t out[8]) {
  if (current_ != nullptr) current_->GetHeader().GetRef(out);
}

// Writes the reference to all three headers because LoadRouteFromArea and SR_SaveTempRoute copy
// whole headers: one left out would bring the old reference back with the next copy.
void PATH_RouteStoreImpl::SetCurrentRouteRef(const uint8_t in[8], PATH_RouteStoreArea* searchStore) {
  if (searchStore != nullptr && ContainsStoreArea(searchStore)) {
    PATH_WorkStore work(searchStore);
    if (PDM_RouteStoreHeader* header = work.GetHeader()) header->SetRef(in);
  }
  if (store_ != nullptr)
    if (PDM_RouteStoreHeader* header = store_->GetHeader()) header->SetRef(in);
  if (current_ != nullptr) current_->GetHeader().SetRef(in);
}

void PATH_RouteStoreImpl::GetCurrentRouteWord(uint32_t* counter) {
  *counter = current_ == nullptr ? 0 : current_->GetCounter();
}

int PATH_RouteStoreImpl::IsCurrentRouteMarked() {
  return current_ != nullptr && current_->GetHeader().IsMarked() ? 1 : 0;
}

bool PATH_RouteStoreImpl::GetCurrentRouteItemId(uint32_t* id, uint16_t* value) {
  if (current_ == nullptr) {
    *id = PDM_SH_ID_NONE;
    *value = PDM_SH_VALUE_NONE;
    return false;
  }
  return current_->GetHeader().GetItemId(id, value);
}

AL_Status PATH_RouteStoreImpl::ResetCurrentArea() { return area_ == nullptr ? 0 : area_->Reset(); }

// Copies from the stored slot to the current route, in that direction. Every check comes before
// the first write, so a refused call leaves the current route as it was.
AL_Status PATH_RouteStoreImpl::SR_SaveTempRoute(uint16_t routeNumber) {
  if (store_ == nullptr || current_ == nullptr) return PDM_ERR_NO_HANDLE;
  PDM_RouteRecord* slot = nullptr;
  AL_Status s = store_->GetSlot(routeNumber, &slot);
  if (s != 0) return s;
  PDM_RouteStoreHeader* header = store_->GetHeader();
  if (slot == nullptr || header == nullptr) return PDM_ERR_NO_HANDLE;
  current_->GetRecord().Assign(*slot);
  current_->GetHeader().Assign(*header);
  // Bumped after both copies, so a changed counter stands for a record and header already
  // replaced.
  current_->BumpCounter();
  return 0;
}

PATH_RouteStoreArea* PATH_RouteStoreImpl::CreateStoreArea() {
  return registry_ == nullptr ? nullptr : registry_->Create();
}

PATH_RouteStoreArea* PATH_RouteStoreImpl::FindStoreArea(int32_t id) {
  return registry_ == nullptr ? nullptr : registry_->Find(id);
}

void PATH_RouteStoreImpl::RemoveStoreArea(PATH_RouteStoreArea* area) {
  if (registry_ != nullptr) registry_->Remove(area);
}

int PATH_RouteStoreImpl::ContainsStoreArea(const PATH_RouteStoreArea* area) {
  return registry_ == nullptr ? 0 : registry_->Contains(area);
}

// Copies a slot to the slot of the same number. The store has one header for its slots, so loading
// one route replaces the header for the others too.
AL_Status PATH_RouteStoreImpl::LoadRouteFromArea(uint16_t routeNumber, PATH_RouteStoreArea* area) {
  if (routeNumber >= PATH_STORE_SLOTS) return PDM_ERR_ROUTE_NUMBER;
  if (area == nullptr) return PATH_ERR_WORK_STORE_UNKNOWN;
  if (store_ == nullptr) return PDM_ERR_NO_HANDLE;
  PATH_WorkStore work(area);
  PDM_RouteRecord* from = nullptr;
  AL_Status s = work.GetSlot(routeNumber, &from);
  if (s != 0) return s;
  PDM_RouteRecord* to = nullptr;
  s = store_->GetSlot(routeNumber, &to);
  if (s != 0) return s;
  PDM_RouteStoreHeader* fromHeader = work.GetHeader();
  PDM_RouteStoreHeader* toHeader = store_->GetHeader();
  if (to == nullptr || fromHeader == nullptr || toHeader == nullptr) return PDM_ERR_NO_HANDLE;
  to->Assign(*from);
  toHeader->Assign(*fromHeader);
  return 0;
}

// Writes a log line only; the copy is done by PATH_RouteStoreImpl::SR_SaveTempRoute.
void PDM_LogSaveTempRoute(uint16_t routeNumber) {
  LOG_Printf(LOG_CAT_PATH, u"%s CALL:SR_SaveTempRoute RouteNo=%u", u"PDM:", static_cast<uint32_t>(routeNumber));
}
