/*
 * Holds the latest position, sensor data, status and link point in one store and gives access to
 * it through a single shared front. Setters copy into the store and getters copy out, so callers
 * do not share its memory. Storing a position or point also feeds the change tracking, whose
 * pending identifier TakeChange hands out once. The front and store are created together on first
 * use and live until Destroy; a front without a store ignores writes and leaves the outputs of
 * reads untouched.
 */
#include "navcontrol/loc_position_store.h"

#include <cstddef>
#include <cstring>
#include <new>

// The change identifier is read by byte offset by the position record's other users.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
#endif
static_assert(offsetof(PATH_PointRecord, changeId) == 12, "the change identifier lies at offset 12");
// With the point at offset 0, the change identifier lies at offset 12 of the whole position record
// too.
static_assert(offsetof(LOC_PositionRecord, point) == 0, "the point record leads the position record");
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

LOC_SensorData& LOC_SensorData::Assign(const LOC_SensorData& other) {
  // Besides saving work, this keeps memcpy from being called with the same source and target,
  // which it does not allow.
  if (&other == this) return *this;
  headWord = other.headWord;
  std::memcpy(headWords, other.headWords, sizeof headWords);
  std::memcpy(headBytes, other.headBytes, sizeof headBytes);
  // Positions go through their own Assign, the plain arrays through memcpy. A field added to the
  // class must be added here as well, or copies will miss it.
  headPosition.Assign(other.headPosition);
  headValue = other.headValue;
  std::memcpy(headTail, other.headTail, sizeof headTail);
  std::memcpy(secondBytes, other.secondBytes, sizeof secondBytes);
  std::memcpy(secondFlags, other.secondFlags, sizeof secondFlags);
  secondPosition.Assign(other.secondPosition);
  std::memcpy(thirdBytes, other.thirdBytes, sizeof thirdBytes);
  std::memcpy(thirdPair, other.thirdPair, sizeof thirdPair);
  thirdWord = other.thirdWord;
  thirdValue = other.thirdValue;
  for (size_t i = 0; i < 10; ++i) {
    entries[i].word = other.entries[i].word;
    entries[i].position.Assign(other.entries[i].position);
    std::memcpy(entries[i].bytes, other.entries[i].bytes, sizeof entries[i].bytes);
  }
  std::memcpy(tailA, other.tailA, sizeof tailA);
  std::memcpy(tailB, other.tailB, sizeof tailB);
  std::memcpy(tailC, other.tailC, sizeof tailC);
  tailValue = other.tailValue;
  return *this;
}

LOC_LocationBase::LOC_LocationBase() = default;

// Packs the status into 8 bytes: byte 0, then three bytes, then the word at offset 4 in the
// machine's byte order. SetStatus must keep the same layout. memcpy is used because status + 4
// need not be aligned for a word.
void LOC_LocationBase::GetStatus(uint8_t status[8]) const {
  status[0] = statusByte_;
  std::memcpy(status + 1, statusBytes_, 3);
  std::memcpy(status + 4, &statusWord_, 4);
}

void LOC_LocationBase::SetStatus(const uint8_t status[8]) {
  statusByte_ = status[0];
  std::memcpy(statusBytes_, status + 1, 3);
  std::memcpy(&statusWord_, status + 4, 4);
}

void LOC_LocationBase::SetLinkPoint(const uint32_t* word, const GeoPoint& position, const uint8_t link[6],
                                    const uint16_t* value) {
  linkWord_ = *word;
  linkPosition_.Assign(position);
  std::memcpy(linkId_, link, sizeof linkId_);
  linkValue_ = *value;
}

// The word comes back as the return value and the other three parts through the pointers, which
// must not be null.
uint32_t LOC_LocationBase::GetLinkPoint(GeoPoint* position, uint8_t link[6], uint16_t* value) const {
  position->Assign(linkPosition_);
  std::memcpy(link, linkId_, sizeof linkId_);
  *value = linkValue_;
  return linkWord_;
}

void LOC_PositionStore::GetPosition(LOC_PositionRecord* record) const {
  record->point.Assign(current_.point);
  record->word = current_.word;
  record->byte = current_.byte;
}

void LOC_PositionStore::SetPosition(const LOC_PositionRecord& record) {
  current_.point.Assign(record.point);
  current_.word = record.word;
  current_.byte = record.byte;
  // Only storing feeds the change tracking; GetPosition leaves a pending change alone.
  TrackChange(record.point.changeId);
}

void LOC_PositionStore::SetPoint(const PATH_PointRecord& point) {
  // Replaces the point alone; word and byte keep the values of the last SetPosition.
  current_.point.Assign(point);
  TrackChange(point.changeId);
}

// A record without an identifier only forgets the last one, so the same identifier stored again
// afterwards counts as a new change; a pending change is kept until it is taken.
void LOC_PositionStore::TrackChange(uint32_t id) {
  // Storing 7, 7, 0, 7 reports 7 at the first and at the last step. If 8 follows before 7 is
  // taken, only 8 is handed out.
  if (id == 0) {
    lastChange_ = 0;
  } else if (id != lastChange_) {
    lastChange_ = id;
    pendingChange_ = id;
  }
}

// Reading clears the pending identifier, so only one caller gets each change, and 0 means none.
// lastChange_ stays, so storing the same identifier again is not a new change.
uint32_t LOC_PositionStore::TakeChange() {
  const uint32_t change = pendingChange_;
  pendingChange_ = 0;
  return change;
}

void LOC_PositionFront::Start1() {
  if (store_ != nullptr) store_->Start1();
}
void LOC_PositionFront::Start2() {
  if (store_ != nullptr) store_->Start2();
}
void LOC_PositionFront::Stop() {
  if (store_ != nullptr) store_->Stop();
}
void LOC_PositionFront::GetRecord(PATH_PointRecord* destination) {
  // Without a store the destination is not written, so callers should initialise it beforehand.
  if (store_ != nullptr) store_->GetPoint(destination);
}
void LOC_PositionFront::CopyCurrentPosition(PATH_PointRecord* destination, uint32_t) { GetRecord(destination); }
void LOC_PositionFront::GetStatus(uint8_t status[8]) {
  if (store_ != nullptr) store_->GetStatus(status);
}
void LOC_PositionFront::GetSensorData(LOC_SensorData* data) {
  if (store_ != nullptr) store_->GetSensorData(data);
}
uint32_t LOC_PositionFront::TakeChange(uint32_t* change) {
  // Here the return value is 0 but *change is not written, so the return value is the one to test.
  if (store_ == nullptr) return 0;
  *change = store_->TakeChange();
  return *change;
}
void LOC_PositionFront::SetRecord(const PATH_PointRecord& record) {
  if (store_ != nullptr) store_->SetPoint(record);
}
void LOC_PositionFront::SetRecord(const PATH_PointRecord& record, uint32_t) { SetRecord(record); }
void LOC_PositionFront::SetStatus(const uint8_t status[8]) {
  if (store_ != nullptr) store_->SetStatus(status);
}
void LOC_PositionFront::SetSensorData(const LOC_SensorData& data) {
  if (store_ != nullptr) store_->SetSensorData(data);
}
void LOC_PositionFront::SetLinkPoint(const uint32_t* word, const GeoPoint& position, const uint8_t link[6],
                                     const uint16_t* value) {
  if (store_ != nullptr) store_->SetLinkPoint(word, position, link, value);
}
uint32_t LOC_PositionFront::GetLinkPoint(GeoPoint* position, uint8_t link[6], uint16_t* value) {
  // The 0 returned without a store can also be a stored word; position, link and value stay
  // unwritten.
  if (store_ == nullptr) return 0;
  return store_->GetLinkPoint(position, link, value);
}

namespace {
LOC_PositionFront* g_front = nullptr;
LOC_PositionStore* g_store = nullptr;
// The wrapper is needed because a pointer to a function returning LOC_PositionFront* does not
// convert to one returning the interface pointer.
LOC_PositionIf* InstanceEntry() { return LOC_PositionFront::Instance(); }
}  // namespace

LOC_PositionFront* LOC_PositionFront::Instance() {
  if (g_front == nullptr) {
    g_store = new (std::nothrow) LOC_PositionStore();
    // The store comes first because the front receives it on construction. If only the store
    // fails, the front is kept and works as an empty shell; if the front fails, the store is freed
    // so that the next call starts afresh.
    g_front = new (std::nothrow) LOC_PositionFront(g_store);
    if (g_front == nullptr) {
      delete g_store;
      g_store = nullptr;
    }
  }
  return g_front;
}

void LOC_PositionFront::Destroy() {
  // The front goes first since it points to the store. Pointers obtained from Instance earlier
  // become invalid, and the next Instance builds a new pair without the old position.
  delete g_front;
  g_front = nullptr;
  delete g_store;
  g_store = nullptr;
}

const LOC_PositionAccess LOC_PositionTable = {&InstanceEntry, &LOC_PositionFront::Destroy};

void LOC_PositionFront::InstallAccess() { LOC_SetPositionAccess(LOC_PositionTable); }
// Goes through the access table instead of calling Instance directly.
LOC_PositionIf* LOC_PositionFront::InstanceViaTable() { return LOC_PositionInstanceViaTable(); }
void LOC_PositionFront::DestroyViaTable() { LOC_PositionDestroyViaTable(); }

void LOC_PositionFront::GetPosition(LOC_PositionRecord* record, uint32_t) {
  // The second argument has no effect, here and in SetPosition.
  if (store_ != nullptr) store_->GetPosition(record);
}

void LOC_PositionFront::SetPosition(const LOC_PositionRecord& record, uint32_t) {
  if (store_ != nullptr) store_->SetPosition(record);
}
