/*
 * Collects route sections in one heap block: a section count and table, followed by the id, link,
 * parcel, mark and shape arrays. The table entry at index count is the open section. A writer
 * fills its fields and the free array slots, reports the amounts through the pending counters, and
 * CloseSection turns these into counts and start indexes before raising the section count. Readers
 * then get pointers into the block by closed index. Init has to succeed before anything can be
 * stored.
 */
#include "routesearch/path_section_result.h"

#include <cstring>

#include "platform/log.h"
#include "routeplan/path_work_heap.h"

namespace {
const WCHAR kSource[] = u"PATH_ResultBuffer";

// Fixes the byte order whatever the host uses: 0x11223344 is stored as 44 33 22 11.
void PutLe32(uint8_t out[4], uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}
}  // namespace

// The block is freed through the heap it came from, so that heap must outlive this object.
PATH_ResultBuffer::~PATH_ResultBuffer() {
  if (block_ && heap_) heap_->Free(block_);
}

int PATH_ResultBuffer::Init(PATH_HeapRef* heap) {
  // This has to run before heap_ is replaced, or the old block would go back to the wrong heap.
  if (block_ && heap_) heap_->Free(block_);
  block_ = nullptr;
  heap_ = heap;
  void* p = nullptr;
  // After a failure block_ stays null; the slot methods then give null, the setters do nothing and
  // the section readers return false.
  if (!heap || !heap->AllocZeroed(&p, PATH_RESULT_BLOCK_BYTES) || !p) return PATH_RESULT_NO_MEMORY;
  block_ = static_cast<uint8_t*>(p);
  Clear();
  return 0;
}

void PATH_ResultBuffer::Clear() {
  pendingIds_ = pendingLinks_ = pendingParcels_ = 0;
  nextId_ = nextLink_ = nextParcel_ = 0;
  if (!block_) return;
  // Only the section table and the marks: the entry arrays are overwritten by the next writer and the
  // counts decide what is valid.
  std::memset(block_, 0, PATH_RESULT_AT_IDS);
  // Marks have no count of their own, so a mark that the writer leaves alone reads FF FF 00 00
  // rather than a value from an earlier run.
  uint8_t* marks = block_ + PATH_RESULT_AT_MARKS;
  for (uint32_t i = 0; i < PATH_RESULT_LINKS; ++i) {
    marks[4 * i] = 0xFF;
    marks[4 * i + 1] = 0xFF;
    marks[4 * i + 2] = 0;
    marks[4 * i + 3] = 0;
  }
}

// Copies contents, not ownership: each object keeps its own block and heap.
PATH_ResultBuffer& PATH_ResultBuffer::CopyFrom(const PATH_ResultBuffer& other) {
  pendingIds_ = other.pendingIds_;
  pendingLinks_ = other.pendingLinks_;
  pendingParcels_ = other.pendingParcels_;
  nextId_ = other.nextId_;
  nextLink_ = other.nextLink_;
  nextParcel_ = other.nextParcel_;
  // The whole block is copied, so fields already set in the open section come along. The address
  // test keeps a self-copy away from memcpy, which must not get overlapping ranges.
  if (block_ && other.block_ && block_ != other.block_) std::memcpy(block_, other.block_, PATH_RESULT_BLOCK_BYTES);
  return *this;
}

// Gives the first free link entry and the room left without reserving anything; the position moves
// when CloseSection adds the pending count. With nextLink_ at 10, left is 1014 and the slot lies
// 180 bytes into the link array.
uint8_t* PATH_ResultBuffer::NextLinkSlot(uint16_t* left) {
  if (!block_ || nextLink_ >= PATH_RESULT_LINKS) {
    *left = 0;
    return nullptr;
  }
  *left = static_cast<uint16_t>(PATH_RESULT_LINKS - nextLink_);
  return block_ + PATH_RESULT_AT_LINKS + nextLink_ * PATH_RESULT_LINK_BYTES;
}

uint8_t* PATH_ResultBuffer::NextParcelSlot(uint16_t* left) {
  if (!block_ || nextParcel_ >= PATH_RESULT_PARCELS) {
    *left = 0;
    return nullptr;
  }
  *left = static_cast<uint16_t>(PATH_RESULT_PARCELS - nextParcel_);
  return block_ + PATH_RESULT_AT_PARCELS + nextParcel_ * PATH_RESULT_PARCEL_BYTES;
}

uint8_t* PATH_ResultBuffer::NextIdSlot(uint16_t* left) {
  if (!block_ || nextId_ >= PATH_RESULT_IDS) {
    *left = 0;
    return nullptr;
  }
  *left = static_cast<uint16_t>(PATH_RESULT_IDS - nextId_);
  return block_ + PATH_RESULT_AT_IDS + nextId_ * PATH_RESULT_ID_BYTES;
}

// Marks and shapes run parallel to the links: entry k of each belongs to link k, so nextLink_
// positions all three and they need no room count of their own.
uint8_t* PATH_ResultBuffer::NextLinkMark() {
  if (!block_ || nextLink_ >= PATH_RESULT_LINKS) return nullptr;
  return block_ + PATH_RESULT_AT_MARKS + nextLink_ * PATH_RESULT_MARK_BYTES;
}

uint8_t* PATH_ResultBuffer::NextLinkShape() {
  if (!block_ || nextLink_ >= PATH_RESULT_LINKS) return nullptr;
  return block_ + PATH_RESULT_AT_SHAPES + nextLink_ * PATH_RESULT_SHAPE_BYTES;
}

// Does no checks; Open and Closed test the block and the index before calling it.
PATH_ResultSection* PATH_ResultBuffer::Section(uint32_t i) const {
  return reinterpret_cast<PATH_ResultSection*>(block_ + PATH_RESULT_AT_SECTIONS) + i;
}

PATH_ResultSection* PATH_ResultBuffer::Open() const {
  uint32_t count = GetSectionCount();
  // A 17th section would lie past the table; the writers never open one, so refusing it is silent
  // on every valid run.
  if (!block_ || count >= PATH_RESULT_SECTIONS) return nullptr;
  return Section(count);
}

const PATH_ResultSection* PATH_ResultBuffer::Closed(int i) const {
  // The signed 64-bit comparison keeps the index and the unsigned count from being mixed in one
  // conversion.
  if (!block_ || i < 0 || static_cast<int64_t>(i) >= static_cast<int64_t>(GetSectionCount())) return nullptr;
  return Section(static_cast<uint32_t>(i));
}

// This and the setters below write straight into the open table entry, so they must run before
// CloseSection; afterwards they would hit the next section. Without an open entry the value is
// dropped.
void PATH_ResultBuffer::SetStartCandidate(uint16_t index) {
  if (PATH_ResultSection* s = Open()) s->startCandidate = index;
}
void PATH_ResultBuffer::SetGoalCandidate(uint16_t index) {
  if (PATH_ResultSection* s = Open()) s->goalCandidate = index;
}
void PATH_ResultBuffer::SetEndPositions(const int32_t positions[4]) {
  if (PATH_ResultSection* s = Open()) std::memcpy(s->endPositions, positions, 16);
}
void PATH_ResultBuffer::SetSummary(const PATH_AccessSummary& summary) {
  if (PATH_ResultSection* s = Open()) std::memcpy(&s->summary, &summary, sizeof summary);
}
void PATH_ResultBuffer::SetEndRecord(const PATH_AccessEndRecord& record) {
  if (PATH_ResultSection* s = Open()) std::memcpy(&s->endRecord, &record, sizeof record);
}
void PATH_ResultBuffer::SetSearchWord(uint32_t word) {
  if (PATH_ResultSection* s = Open()) PutLe32(s->searchWord, word);
}
void PATH_ResultBuffer::SetRouteWord(uint32_t word) {
  if (PATH_ResultSection* s = Open()) PutLe32(s->routeWord, word);
}

bool PATH_ResultBuffer::CloseSection() {
  PATH_ResultSection* s = Open();
  if (!s) {
    LOG_ReportError(kSource, __LINE__, PATH_RESULT_SECTIONS, GetSectionCount());
    return false;
  }
  // 16-bit additions: the writers checked the room before writing.
  s->linkCount = pendingLinks_;
  s->firstLink = nextLink_;
  nextLink_ = static_cast<uint16_t>(nextLink_ + pendingLinks_);
  s->parcelCount = pendingParcels_;
  s->firstParcel = nextParcel_;
  nextParcel_ = static_cast<uint16_t>(nextParcel_ + pendingParcels_);
  s->idCount = pendingIds_;
  s->firstId = nextId_;
  nextId_ = static_cast<uint16_t>(nextId_ + pendingIds_);
  // Raising the count is what makes the entry readable as closed and opens the one after it, so it
  // follows the field writes.
  uint32_t count = GetSectionCount() + 1;
  std::memcpy(block_, &count, 4);
  // Without this reset, a following section that sets no amounts would inherit these.
  pendingLinks_ = pendingParcels_ = pendingIds_ = 0;
  return true;
}

// The kinds are set after closing, by closed index; an index that is not closed is ignored. Closed
// returns a const entry for the readers, hence the cast.
void PATH_ResultBuffer::SetStartKind(int i, uint16_t kind) {
  if (const PATH_ResultSection* s = Closed(i)) const_cast<PATH_ResultSection*>(s)->startKind = kind;
}
void PATH_ResultBuffer::SetGoalKind(int i, uint16_t kind) {
  if (const PATH_ResultSection* s = Closed(i)) const_cast<PATH_ResultSection*>(s)->goalKind = kind;
}

uint32_t PATH_ResultBuffer::GetSectionCount() const {
  if (!block_) return 0;
  uint32_t count;
  std::memcpy(&count, block_, 4);
  return count;
}

// The pointer leads into the block itself, so it lasts until the block is freed, and Clear or
// CopyFrom can change what it shows. On false the outputs are left untouched, as in the other
// readers.
bool PATH_ResultBuffer::GetSectionLinks(int i, const uint8_t** links, uint16_t* count) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  *links = block_ + PATH_RESULT_AT_LINKS + s->firstLink * PATH_RESULT_LINK_BYTES;
  *count = s->linkCount;
  return true;
}
bool PATH_ResultBuffer::GetSectionParcels(int i, const uint8_t** parcels, uint16_t* count) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  *parcels = block_ + PATH_RESULT_AT_PARCELS + s->firstParcel * PATH_RESULT_PARCEL_BYTES;
  *count = s->parcelCount;
  return true;
}
bool PATH_ResultBuffer::GetSectionIds(int i, const uint8_t** ids, uint16_t* count) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  *ids = block_ + PATH_RESULT_AT_IDS + s->firstId * PATH_RESULT_ID_BYTES;
  *count = s->idCount;
  return true;
}
// No count is returned: the marks, like the shapes, start at firstLink and number as many as the
// section's links.
bool PATH_ResultBuffer::GetSectionLinkMarks(int i, const uint8_t** marks) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  *marks = block_ + PATH_RESULT_AT_MARKS + s->firstLink * PATH_RESULT_MARK_BYTES;
  return true;
}
bool PATH_ResultBuffer::GetSectionLinkShapes(int i, const uint8_t** shapes) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  *shapes = block_ + PATH_RESULT_AT_SHAPES + s->firstLink * PATH_RESULT_SHAPE_BYTES;
  return true;
}
bool PATH_ResultBuffer::GetStartCandidate(int i, uint16_t* index) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  *index = s->startCandidate;
  return true;
}
bool PATH_ResultBuffer::GetGoalCandidate(int i, uint16_t* index) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  *index = s->goalCandidate;
  return true;
}
bool PATH_ResultBuffer::GetStartKind(int i, uint16_t* kind) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  *kind = s->startKind;
  return true;
}
bool PATH_ResultBuffer::GetGoalKind(int i, uint16_t* kind) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  *kind = s->goalKind;
  return true;
}
bool PATH_ResultBuffer::GetSummary(int i, PATH_AccessSummary* summary) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  // Copied out, so unlike the array pointers the result does not depend on the block afterwards.
  std::memcpy(summary, &s->summary, sizeof *summary);
  return true;
}
bool PATH_ResultBuffer::GetEndRecord(int i, PATH_AccessEndRecord* record) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  std::memcpy(record, &s->endRecord, sizeof *record);
  return true;
}
bool PATH_ResultBuffer::GetRouteWord(int i, uint8_t word[4]) const {
  const PATH_ResultSection* s = Closed(i);
  if (!s) return false;
  // The four bytes come out in stored order, least significant first, not as a host integer.
  std::memcpy(word, s->routeWord, 4);
  return true;
}
