/*
 * Reads and writes one stored route through a handle that borrows the record's memory, and lends a
 * locked record to readers. A handle has to be bound before use: unbound, copying and clearing do
 * nothing and the status-returning accessors report PDM_ERR_NO_HANDLE. The point count in the
 * point header governs the section accessors, so it is written before sections, their boxes and
 * their starts. PDM_AreaHolder keeps the store locked for as long as it holds a record pointer.
 */
#include "routeplan/pdm_route_record.h"

#include <cstring>
#include <new>

#include "routeplan/path_bytes.h"
#include "routeplan/pdm_if.h"

// Shifting the exponent bits down by 11 instead of 12 leaves twice the exponent, and a left shift
// by 2e multiplies by 4^e. Code 0x2005 has mantissa 5 and exponent 2, so it gives 5 << 4 = 80.
uint32_t PDM_DecodeLength(uint16_t code) {
  return static_cast<uint32_t>(code & 0x0FFFu) << ((code & 0x7000u) >> 11);
}

uint32_t PDM_SectionCountOf(uint16_t pointCount) {
  // Without this test a count of 0 would wrap in the subtraction and come out as six sections.
  if (pointCount < 2) return 0;
  uint32_t sections = pointCount - 1u;
  return sections < PDM_MAX_SECTIONS ? sections : PDM_MAX_SECTIONS;
}

AL_Status PDM_RouteRecord::Bind(void* address, uint32_t size, uint32_t* needed) {
  // The required size is reported even when the call then fails; a failed call keeps the earlier
  // binding.
  if (needed != nullptr) *needed = PDM_ROUTE_RECORD_SIZE;
  if (size < PDM_ROUTE_RECORD_SIZE) return PDM_ERR_BUFFER_TOO_SMALL;
  record_ = static_cast<uint8_t*>(address);
  return 0;
}

void PDM_RouteRecord::Assign(const PDM_RouteRecord& other) {
  if (&other == this || record_ == nullptr || other.record_ == nullptr) return;
  if (other.record_ == record_) return;
  std::memmove(record_, other.record_, PDM_ROUTE_RECORD_SIZE);
}

// The zeroed point count makes CheckSection refuse every index until SetPointHeader stores a new
// count.
void PDM_RouteRecord::Clear() {
  if (record_ == nullptr) return;
  std::memset(record_ + PDM_REC_GUIDE_DATA, 0, PDM_GD_HEADER_SIZE);
  std::memset(record_ + PDM_REC_SUMMARY, 0, PDM_SUMMARY_SIZE);
  std::memset(record_ + PDM_REC_HIGHWAY, 0, PDM_HIGHWAY_SIZE);
  std::memset(record_ + PDM_REC_POINT_HEADER + PDM_PH_COUNT, 0, 2);
  std::memset(record_ + PDM_REC_TOLL_LIST, 0, 4);
  std::memset(record_ + PDM_REC_STATUS, 0, 4);  // both status words
}

uint16_t PDM_RouteRecord::GetPointCount() const {
  return record_ == nullptr ? 0 : PATH_Le16(record_ + PDM_REC_POINT_HEADER + PDM_PH_COUNT);
}

// An unbound handle reads as zero points, so it is tested first to be told apart from a bad index.
// Three points allow indexes 0 and 1.
AL_Status PDM_RouteRecord::CheckSection(uint16_t i) const {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  if (i >= PDM_MAX_SECTIONS || i >= GetSectionCount()) return PDM_ERR_SECTION_INDEX;
  return 0;
}

AL_Status PDM_RouteRecord::GetSection(uint16_t i, uint8_t out[PDM_SECTION_SIZE]) const {
  AL_Status s = CheckSection(i);
  if (s != 0) return s;
  std::memcpy(out, record_ + PDM_REC_SECTIONS + PDM_SECTION_SIZE * i, PDM_SECTION_SIZE);
  return 0;
}

AL_Status PDM_RouteRecord::SetSection(uint16_t i, const uint8_t in[PDM_SECTION_SIZE]) {
  AL_Status s = CheckSection(i);
  if (s != 0) return s;
  std::memcpy(record_ + PDM_REC_SECTIONS + PDM_SECTION_SIZE * i, in, PDM_SECTION_SIZE);
  return 0;
}

AL_Status PDM_RouteRecord::GetSummary(uint8_t out[PDM_SUMMARY_SIZE]) const {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  std::memcpy(out, record_ + PDM_REC_SUMMARY, PDM_SUMMARY_SIZE);
  return 0;
}

AL_Status PDM_RouteRecord::SetSummary(const uint8_t in[PDM_SUMMARY_SIZE]) {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  std::memcpy(record_ + PDM_REC_SUMMARY, in, PDM_SUMMARY_SIZE);
  return 0;
}

AL_Status PDM_RouteRecord::SetPointHeader(const uint8_t in[PDM_POINT_HEADER_SIZE]) {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  std::memcpy(record_ + PDM_REC_POINT_HEADER, in, PDM_POINT_HEADER_SIZE);
  return 0;
}

AL_Status PDM_RouteRecord::SetHighway(const uint8_t in[PDM_HIGHWAY_SIZE]) {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  std::memcpy(record_ + PDM_REC_HIGHWAY, in, PDM_HIGHWAY_SIZE);
  return 0;
}

AL_Status PDM_RouteRecord::SetSectionBox(uint16_t i, const uint8_t in[PDM_BOX_SIZE]) {
  AL_Status s = CheckSection(i);
  if (s != 0) return s;
  std::memcpy(record_ + PDM_REC_SECTION_BOXES + PDM_BOX_SIZE * i, in, PDM_BOX_SIZE);
  return 0;
}

AL_Status PDM_RouteRecord::SetBoundingBox(const uint8_t in[PDM_BOX_SIZE]) {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  std::memcpy(record_ + PDM_REC_ROUTE_BOX, in, PDM_BOX_SIZE);
  return 0;
}

AL_Status PDM_RouteRecord::SetSectionStart(uint16_t i, uint16_t firstLink, uint16_t parcelIndex) {
  AL_Status s = CheckSection(i);
  if (s != 0) return s;
  uint8_t* p = record_ + PDM_REC_SECTION_STARTS + PDM_SECTION_START_SIZE * i;
  PATH_PutLe16(p, firstLink);
  PATH_PutLe16(p + 2, parcelIndex);
  return 0;
}

AL_Status PDM_RouteRecord::SetStatus2(uint16_t value) {
  if (record_ == nullptr) return PDM_ERR_NO_HANDLE;
  PATH_PutLe16(record_ + PDM_REC_STATUS2, value);
  return 0;
}

uint16_t PDM_RouteRecord::GetStatus() const {
  return record_ == nullptr ? 0 : PATH_Le16(record_ + PDM_REC_STATUS);
}

uint16_t PDM_RouteRecord::GetStatus2() const {
  return record_ == nullptr ? 0 : PATH_Le16(record_ + PDM_REC_STATUS2);
}

// Changes the given bits of the first status word and keeps the rest: clearing 0x4000 in 0xC000
// leaves 0x8000.
void PDM_RouteRecord::SetStatusBit(uint16_t bit, bool on) {
  if (record_ == nullptr) return;
  uint16_t w = PATH_Le16(record_ + PDM_REC_STATUS);
  w = on ? static_cast<uint16_t>(w | bit) : static_cast<uint16_t>(w & ~bit);
  PATH_PutLe16(record_ + PDM_REC_STATUS, w);
}

// If Bind refuses the size, a newly created object stays in the slot unbound, and a later call
// reuses it.
AL_Status PDM_RouteRecord::EnsureBind(PDM_RouteRecord** slot, void* address, uint32_t size) {
  if (*slot == nullptr) {
    *slot = new (std::nothrow) PDM_RouteRecord();
    if (*slot == nullptr) return PDM_ERR_NO_HANDLE_OBJECT;
  }
  return (*slot)->Bind(address, size, nullptr);
}

// Frees the handle only, not the record memory it borrowed. The slot is nulled so that EnsureBind
// can create a new handle in it.
void PDM_RouteRecord::DeleteHandle(PDM_RouteRecord** slot) {
  delete *slot;
  *slot = nullptr;
}

// Reads the full 21,632 bytes from the source whatever the counts say; memmove lets the source
// overlap the record.
void PDM_RouteRecord::LoadGuideData(const uint8_t in[PDM_GUIDE_DATA_SIZE]) {
  if (record_ != nullptr) std::memmove(record_ + PDM_REC_GUIDE_DATA, in, PDM_GUIDE_DATA_SIZE);
}

void PDM_RouteRecord::LoadLinkWords(const uint8_t in[PDM_LINK_WORDS_SIZE]) {
  if (record_ != nullptr) std::memmove(record_ + PDM_REC_LINK_WORDS, in, PDM_LINK_WORDS_SIZE);
}

void PDM_RouteRecord::LoadLinkShapes(const uint8_t in[PDM_LINK_SHAPES_SIZE]) {
  if (record_ != nullptr) std::memmove(record_ + PDM_REC_LINK_SHAPES, in, PDM_LINK_SHAPES_SIZE);
}

PDM_AreaHolder::~PDM_AreaHolder() { Unlock(); }

int PDM_AreaHolder::Lock(int32_t routeNumber) {
  Unlock();
  PDM_If* pdm = PATH_ServiceTable.get();
  if (pdm == nullptr) return 0;
  // The lock is taken before the record is looked up and given back on failure, so no pointer is
  // kept without it.
  pdm->LockRouteStore();
  uint8_t* record = nullptr;
  if (pdm->GetRouteSlot(static_cast<uint16_t>(routeNumber), &record) != 0 || record == nullptr) {
    pdm->UnlockRouteStore();
    return 0;
  }
  routeNumber_ = routeNumber;
  record_ = record;
  return 1;
}

void PDM_AreaHolder::Unlock() {
  // record_ also tells whether the lock is held, so a second Unlock, or the destructor after
  // Unlock, releases nothing.
  if (record_ == nullptr) return;
  if (PDM_If* pdm = PATH_ServiceTable.get()) pdm->UnlockRouteStore();
  record_ = nullptr;
}

uint8_t* PDM_AreaHolder::GetRouteArea() const {
  return record_ == nullptr ? nullptr : record_ + PDM_REC_GUIDE_DATA;
}

uint8_t* PDM_AreaHolder::GetPointHeader() const {
  return record_ == nullptr ? nullptr : record_ + PDM_REC_POINT_HEADER;
}
